/*
 * Turns the conditional-format records a workbook keeps per sheet into a format for each cell:
 * style keys from rules that hold, plus a colour-scale fill, a data bar and an icon.
 * ConditionalFormats parses a sheet's records into Rule values and caches them under "book id +
 * newline + sheet id", parsing again only when the records' serialized JSON changes. Rules that
 * depend on all of their ranges build Stats lazily and keep them inside the rule. cellsChanged
 * drops those stats and reports the ranges to redraw, and forget drops a whole book from the
 * cache. Operands that are not plain numbers go to the formula hook given at construction.
 */
#include "kit/cond_format.hpp"

#include "kit/formula/value.hpp"
#include "kit/json_util.hpp"
#include "kit/workbook.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <unordered_map>

namespace telvo::kit {

namespace {

enum class RuleKind { Number, Text, TimePeriod, Blanks, NoBlanks, Errors, NoErrors, Formula, Duplicate, Unique, Rank, Average, DataBar, ColorScale, IconSet, Unknown };

// These kinds judge a cell against the values of all their ranges, so a change anywhere in those
// ranges makes their cached stats out of date.
bool rangeWide(RuleKind k) {
  return k == RuleKind::Duplicate || k == RuleKind::Unique || k == RuleKind::Rank || k == RuleKind::Average || k == RuleKind::DataBar ||
         k == RuleKind::ColorScale || k == RuleKind::IconSet;
}

// Folds ASCII letters only; every other byte, including UTF-8 sequences, is left as it is.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// to_chars gives the shortest text that round-trips, so 2.0 becomes "2". Duplicate counting
// therefore sees the number 2 and the text "2" as the same key.
std::string numberText(double x) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// A missing cell or a None cell reads as Empty. Booleans keep their Bool kind but carry 1 or 0 in
// `number`, and errors carry their display text, which valueText returns.
CfValue readCell(const Workbook& book, const Worksheet& sheet, std::int32_t row, std::int32_t col) {
  const Cell* c = sheet.cell(row, col);
  if (!c) return {};
  switch (c->kind) {
    case ValueKind::Number: return CfValue::num(c->v.number);
    case ValueKind::Text: return CfValue::str(std::string(book.text(c->v.text)));
    case ValueKind::Bool: return {CfValue::Kind::Bool, c->v.boolean ? 1.0 : 0.0, {}};
    case ValueKind::Error: return {CfValue::Kind::Error, 0, std::string(errorText(c->v.error))};
    case ValueKind::None: break;
  }
  return {};
}

std::string valueText(const CfValue& v) {
  switch (v.kind) {
    case CfValue::Kind::Number: return numberText(v.number);
    case CfValue::Kind::Bool: return v.number != 0 ? "TRUE" : "FALSE";
    case CfValue::Kind::Text:
    case CfValue::Kind::Error: return v.text;
    case CfValue::Kind::Empty: break;
  }
  return {};
}

// Only a nonzero number or TRUE counts as true; text, errors and empty values never do.
bool truthyValue(const CfValue& v) {
  return (v.kind == CfValue::Kind::Bool || v.kind == CfValue::Kind::Number) && v.number != 0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// normaliseColor returns either "" or "#RRGGBB" with validated hex digits, so positions 1 to 6
// always decode.
std::optional<Rgb> parseRgb(std::string_view s) {
  const std::string n = normaliseColor(s);
  if (n.empty()) return std::nullopt;
  return Rgb{hexDigit(n[1]) * 16 + hexDigit(n[2]), hexDigit(n[3]) * 16 + hexDigit(n[4]), hexDigit(n[5]) * 16 + hexDigit(n[6])};
}

// Each channel is clamped before encoding, so 300 becomes FF and -5 becomes 00.
std::string hexColor(Rgb c) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "#";
  for (int v : {c.r, c.g, c.b}) {
    v = std::clamp(v, 0, 255);
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

// Interpolates each channel linearly and rounds. Halfway between 0 and 255 is 127.5, which lround
// turns into 128.
Rgb mix(Rgb a, Rgb b, double t) {
  auto m = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Interpolates linearly at position p·(n−1) in the sorted list. For {10, 20, 30, 40} and p = 0.5,
// pos = 1.5, which gives 20 + (30 − 20)·0.5 = 25. An empty list gives 0.
double percentileInc(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  p = std::clamp(p, 0.0, 1.0);
  const double pos = p * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const auto hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

// The count is the set name's leading digit when it is 3, 4 or 5; any other name counts as 3.
int iconCount(std::string_view set) {
  if (!set.empty() && set[0] >= '3' && set[0] <= '5') return set[0] - '0';
  return 3;
}

}  // namespace

// Accepts "rgb…(" followed by the first three integers, or 6 hex digits with or without a "#", or
// 8 hex digits whose first pair is dropped. For example, "rgb(255, 0, 10)" becomes "#FF000A". Only
// leading spaces are skipped, and anything unparsable gives "".
std::string normaliseColor(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.rfind("rgb", 0) == 0) {
    const auto open = s.find('(');
    if (open == std::string_view::npos) return {};
    int parts[3] = {0, 0, 0};
    std::size_t i = open + 1;
    for (int k = 0; k < 3; ++k) {
      while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
      auto r = std::from_chars(s.data() + i, s.data() + s.size(), parts[k]);
      if (r.ec != std::errc()) return {};
      i = static_cast<std::size_t>(r.ptr - s.data());
    }
    return hexColor({parts[0], parts[1], parts[2]});
  }
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() == 8) s.remove_prefix(2);  // ARGB
  if (s.size() != 6) return {};
  for (char c : s) {
    if (hexDigit(c) < 0) return {};
  }
  std::string out = "#";
  for (char c : s) out += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  return out;
}

// Writes only the parts that are set: the icon as [set, index] and "hide" only when true, so an
// empty format gives an empty object.
json::object toJson(const CfCellFormat& f) {
  json::object o;
  if (!f.style.empty()) o["s"] = f.style;
  if (f.fill) o["fill"] = *f.fill;
  if (f.bar) {
    o["bar"] = json::object{{"start", f.bar->start}, {"end", f.bar->end},   {"axis", f.bar->axis},
                            {"color", f.bar->color}, {"axisColor", f.bar->axisColor}, {"gradient", f.bar->gradient},
                            {"negative", f.bar->negative}};
  }
  if (f.icon) o["icon"] = json::array{json::value(f.icon->set), f.icon->index};
  if (f.hideValue) o["hide"] = true;
  return o;
}

// --- parsed rules ------------------------------------------------------------------------

struct ConditionalFormats::Rule {
  RuleKind kind = RuleKind::Unknown;
  std::string op, text;
  json::object r;  ///< the rule record
  json::object style;
  std::vector<CellRange> ranges;
  CellAddress anchor;
  bool stopIfTrue = false;
  bool usesFormula = false;

  // `sorted` holds only the numeric cells. `counts` keys are the lowercased text of numbers,
  // booleans and non-empty texts, so the number 5 and the text "5" share one key.
  struct Stats {
    std::vector<double> sorted;  ///< the numbers of the ranges
    double mean = 0, sd = 0;
    std::unordered_map<std::string, int> counts;  ///< values by their folded text
  };
  std::optional<Stats> stats;

  // True when any of the rule's ranges holds the cell; ranges may overlap.
  bool covers(std::int32_t row, std::int32_t col) const {
    for (const auto& g : ranges) {
      if (g.contains(row, col)) return true;
    }
    return false;
  }
  // True when the area overlaps any range, which is the test cellsChanged uses to find rules hit
  // by an edit.
  bool meets(const CellRange& area) const {
    for (const auto& g : ranges) {
      if (g.intersects(area)) return true;
    }
    return false;
  }
};

struct ConditionalFormats::SheetRules {
  // rulesOf compares this text with the current records to decide whether the parsed rules and
  // their stats can be reused.
  std::string key;  ///< the rules' JSON text they were parsed from
  std::vector<Rule> rules;
  // The bounding box of every kept rule's ranges. It stays invalid when no rule is kept, and
  // evaluate uses it to skip areas outside it.
  CellRange box{0, 0, -1, -1};  ///< what the rules cover together
};

namespace {

// A highlightCell rule with an unrecognised subtype becomes Unknown, and rulesOf drops Unknown
// rules, so such rules never format anything.
RuleKind kindOf(const ConditionalRule& rule) {
  const std::string type = rule.type.value_or("");
  const std::string sub = rule.subType.value_or("");
  if (type == "highlightCell") {
    if (sub == "number") return RuleKind::Number;
    if (sub == "containsText" || sub == "notContainsText" || sub == "beginsWith" || sub == "endsWith" || sub == "text") return RuleKind::Text;
    if (sub == "timePeriod") return RuleKind::TimePeriod;
    if (sub == "containsBlanks") return RuleKind::Blanks;
    if (sub == "notContainsBlanks") return RuleKind::NoBlanks;
    if (sub == "containsErrors") return RuleKind::Errors;
    if (sub == "notContainsErrors") return RuleKind::NoErrors;
    return RuleKind::Unknown;
  }
  if (type == "formula") return RuleKind::Formula;
  if (type == "duplicateValues") return RuleKind::Duplicate;
  if (type == "uniqueValues") return RuleKind::Unique;
  if (type == "rank") return RuleKind::Rank;
  if (type == "average") return RuleKind::Average;
  if (type == "dataBar") return RuleKind::DataBar;
  if (type == "colorScale") return RuleKind::ColorScale;
  if (type == "iconSet") return RuleKind::IconSet;
  return RuleKind::Unknown;
}

bool formulaText(const json::value& v) { return v.is_string() && !v.get_string().empty(); }

// True only when a min, max or percent-style threshold holds text that does not parse wholly as a
// number. "50" gives false, while "=A1" and "5x" give true. Such thresholds make the rule depend
// on cells outside its own ranges.
bool thresholdUsesFormula(const json::value* t) {
  if (!t || !t->is_object()) return false;
  const auto type = stringField(t->get_object(), "type").value_or("");
  const auto* v = t->get_object().if_contains("value");
  if (type != "formula" && type != "num" && type != "percent" && type != "percentile") return false;
  if (!v || !v->is_string() || v->get_string().empty()) return false;
  const std::string_view text(v->get_string());
  double x = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), x);
  return r.ec != std::errc() || r.ptr != text.data() + text.size();
}

}  // namespace

ConditionalFormats::ConditionalFormats(CfFormulaHook hook) : hook_(std::move(hook)) {}
ConditionalFormats::~ConditionalFormats() = default;

// A set today_ overrides the clock. Otherwise this is the serial number of the local calendar
// date, or 0 if the date cannot be converted.
double ConditionalFormats::today() const {
  if (today_) return *today_;
  const auto t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return formula::serialFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).value_or(0);
}

// Finds or creates the cache slot, then serializes the sheet's format records and compares that
// text with the slot's key. If they are equal, the parsed rules and any stats built so far are
// reused. If not, every rule is parsed again from scratch and its stats start empty. A sheet with
// no records has an empty key.
ConditionalFormats::SheetRules& ConditionalFormats::rulesOf(const Workbook& book, const Worksheet& sheet) {
  std::string id = book.id() + "\n" + sheet.id();
  auto& slot = sheets_[id];
  if (!slot) slot = std::make_unique<SheetRules>();
  const auto& all = book.sideRecords().conditionalFormats;
  const auto it = all.find(sheet.id());
  std::string key;
  if (it != all.end()) {
    json::array list;
    for (const auto& f : it->second) list.push_back(toJson(f));
    key = json::serialize(list);
  }
  if (key == slot->key) return *slot;
  slot->key = std::move(key);
  slot->rules.clear();
  slot->box = {0, 0, -1, -1};
  if (it == all.end()) return *slot;
  for (const auto& f : it->second) {
    // Entries without a rule, with an unknown kind or with no valid range are skipped, so they add
    // nothing to `box`.
    if (!f.rule) continue;
    Rule rule;
    rule.kind = kindOf(*f.rule);
    if (rule.kind == RuleKind::Unknown) continue;
    rule.ranges = rangesFromJson(f.rest.if_contains("ranges"));
    std::erase_if(rule.ranges, [](const CellRange& g) { return !g.valid(); });
    if (rule.ranges.empty()) continue;
    rule.anchor = {rule.ranges.front().startRow, rule.ranges.front().startColumn};
    rule.stopIfTrue = truthy(f.rest.if_contains("stopIfTrue"));
    rule.r = f.rule->rest;
    rule.op = f.rule->operatorName.value_or("");
    rule.text = f.rule->text.value_or("");
    // kindOf returns Text only when a subtype is present, so the dereference has a value. The
    // operator name is kept only for the subtype "text"; otherwise the subtype itself is the test.
    if (rule.kind == RuleKind::Text) rule.op = f.rule->subType.value_or("containsText") == "text" ? rule.op : *f.rule->subType;
    if (const auto* s = rule.r.if_contains("style"); s && s->is_object()) rule.style = s->get_object();
    if (rule.kind == RuleKind::Formula) rule.usesFormula = true;
    // Any non-empty string operand of a Number rule counts, even numeric text such as "5".
    if (const auto* vals = rule.r.if_contains("value"); vals && vals->is_array() && rule.kind == RuleKind::Number) {
      for (const auto& v : vals->get_array()) rule.usesFormula = rule.usesFormula || formulaText(v);
    }
    // An object config holds the min and max thresholds of a data bar. An array config holds
    // per-stop thresholds (colour scale, icon set).
    if (const auto* cfg = rule.r.if_contains("config")) {
      if (cfg->is_object()) {
        rule.usesFormula = thresholdUsesFormula(cfg->get_object().if_contains("min")) || thresholdUsesFormula(cfg->get_object().if_contains("max"));
      } else if (cfg->is_array()) {
        for (const auto& c : cfg->get_array()) {
          if (c.is_object()) rule.usesFormula = rule.usesFormula || thresholdUsesFormula(c.get_object().if_contains("value"));
        }
      }
    }
    // Grows the sheet's box to cover every range. For example, A1:B2 and D5:D9 give rows 0–8 and
    // columns 0–3.
    for (const auto& g : rule.ranges) {
      if (slot->box.valid()) {
        slot->box = {std::min(slot->box.startRow, g.startRow), std::min(slot->box.startColumn, g.startColumn),
                     std::max(slot->box.endRow, g.endRow), std::max(slot->box.endColumn, g.endColumn)};
      } else {
        slot->box = g;
      }
    }
    slot->rules.push_back(std::move(rule));
  }
  return *slot;
}

// --- evaluation --------------------------------------------------------------------------

namespace {

// What operand needs to call the formula hook; built once per formatAt call.
struct Ctx {
  const Workbook& book;
  const Worksheet& sheet;
  const CfFormulaHook& hook;
};

/// A rule operand: a number, or a formula written at the rule's anchor.
std::optional<CfValue> operand(const Ctx& ctx, const json::value& v, CellAddress anchor, CellAddress at) {
  if (auto n = asNumber(&v)) return CfValue::num(*n);
  if (v.is_bool()) return CfValue{CfValue::Kind::Bool, v.get_bool() ? 1.0 : 0.0, {}};
  if (!v.is_string()) return std::nullopt;
  std::string text(v.get_string());
  if (text.empty()) return std::nullopt;
  const std::string body = text[0] == '=' ? text.substr(1) : text;
  double x = 0;
  if (auto r = std::from_chars(body.data(), body.data() + body.size(), x); r.ec == std::errc() && r.ptr == body.data() + body.size()) {
    return CfValue::num(x);
  }
  if (ctx.hook) return ctx.hook(ctx.book, ctx.sheet, body, anchor, at);
  if (body.size() >= 2 && body.front() == '"' && body.back() == '"') return CfValue::str(body.substr(1, body.size() - 2));
  return CfValue::str(body);
}

/// −1, 0, 1 as Excel orders values of different kinds: numbers < texts < logicals.
int compare(const CfValue& a, const CfValue& b) {
  auto rank = [](const CfValue& v) {
    switch (v.kind) {
      case CfValue::Kind::Empty:
      case CfValue::Kind::Number: return 0;
      case CfValue::Kind::Text: return 1;
      case CfValue::Kind::Bool: return 2;
      case CfValue::Kind::Error: return 3;
    }
    return 0;
  };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 1) {
    const auto la = lower(a.text), lb = lower(b.text);
    return la < lb ? -1 : (la > lb ? 1 : 0);
  }
  const double x = a.kind == CfValue::Kind::Empty ? 0 : a.number, y = b.kind == CfValue::Kind::Empty ? 0 : b.number;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Both dates are floored to whole days, and weeks start on Sunday. For example, on a Wednesday wd
// is 4, so weekStart is t − 3. "last7Days" covers today and the six days before it. Month periods
// compare year·12 + month, so December and the following January are one month apart.
bool timePeriodHolds(std::string_view op, double value, double today) {
  const double d = std::floor(value);
  const double t = std::floor(today);
  const int wd = formula::weekdaySunday(t);  // 1 = Sunday
  const double weekStart = t - (wd - 1);
  if (op == "today") return d == t;
  if (op == "yesterday") return d == t - 1;
  if (op == "tomorrow") return d == t + 1;
  if (op == "last7Days") return d >= t - 6 && d <= t;
  if (op == "thisWeek") return d >= weekStart && d <= weekStart + 6;
  if (op == "lastWeek") return d >= weekStart - 7 && d <= weekStart - 1;
  if (op == "nextWeek") return d >= weekStart + 7 && d <= weekStart + 13;
  const auto td = formula::dateFromSerial(t), vd = formula::dateFromSerial(d);
  const int months = (vd.year - td.year) * 12 + (vd.month - td.month);
  if (op == "thisMonth") return months == 0;
  if (op == "lastMonth") return months == -1;
  if (op == "nextMonth") return months == 1;
  return false;
}

}  // namespace

// Walks the sheet's rules in stored order. Style keys merge with the first rule that set a key
// winning. A colour scale, data bar or icon is taken from the first rule that yields one; those
// cases `continue`, so they neither merge a style nor honour stopIfTrue.
CfCellFormat ConditionalFormats::formatAt(const Workbook& book, const Worksheet& sheet, SheetRules& rules, std::int32_t row,
                                          std::int32_t col) {
  CfCellFormat out;
  const Ctx ctx{book, sheet, hook_};
  std::optional<CfValue> value;
  // The cell is read at most once, and only if some rule covers it.
  auto cellValue = [&]() -> const CfValue& {
    if (!value) value = readCell(book, sheet, row, col);
    return *value;
  };
  // Builds a rule's stats on first use and stores them in the rule, so later cells of the same
  // rule reuse them until rulesOf parses again or cellsChanged resets them. Each build increments
  // built_.
  auto stats = [&](Rule& rule) -> const Rule::Stats& {
    if (rule.stats) return *rule.stats;
    ++built_;
    Rule::Stats s;
    double sum = 0;
    for (const auto& g : rule.ranges) {
      sheet.forEachCell(g, [&](std::int32_t r, const Cell& c) {
        // Overlapping ranges count a cell once: only the first range that holds it reads it.
        for (const auto& before : rule.ranges) {
          if (&before == &g) break;
          if (before.contains(r, static_cast<std::int32_t>(c.col))) return;
        }
        const auto v = readCell(book, sheet, r, static_cast<std::int32_t>(c.col));
        if (v.kind == CfValue::Kind::Number) {
          s.sorted.push_back(v.number);
          sum += v.number;
        }
        if (v.kind == CfValue::Kind::Number || v.kind == CfValue::Kind::Text || v.kind == CfValue::Kind::Bool) {
          // Empty texts are not counted, so they are neither duplicate nor unique.
          if (v.kind != CfValue::Kind::Text || !v.text.empty()) ++s.counts[lower(valueText(v))];
        }
      });
    }
    std::sort(s.sorted.begin(), s.sorted.end());
    if (!s.sorted.empty()) {
      s.mean = sum / static_cast<double>(s.sorted.size());
      double sq = 0;
      for (double x : s.sorted) sq += (x - s.mean) * (x - s.mean);
      // The sample deviation, as STDEV gives it.
      s.sd = s.sorted.size() > 1 ? std::sqrt(sq / static_cast<double>(s.sorted.size() - 1)) : 0;
    }
    rule.stats = std::move(s);
    return *rule.stats;
  };
  // A threshold of a scale, bar or icon set, as a number.
  auto threshold = [&](Rule& rule, const json::value* t, bool isMax, bool bar) -> std::optional<double> {
    const auto& s = stats(rule);
    if (s.sorted.empty()) return std::nullopt;
    const double lo = s.sorted.front(), hi = s.sorted.back();
    std::string type = isMax ? "max" : "min";
    const json::value* v = nullptr;
    if (t && t->is_object()) {
      type = std::string(stringField(t->get_object(), "type").value_or(type));
      v = t->get_object().if_contains("value");
    }
    auto num = [&]() -> std::optional<double> {
      if (!v) return std::nullopt;
      // Evaluated at the anchor, not at the cell, so a threshold is the same for every cell of the
      // rule.
      auto x = operand(ctx, *v, rule.anchor, rule.anchor);
      if (!x || x->kind != CfValue::Kind::Number) return std::nullopt;
      return x->number;
    };
    if (type == "min") return lo;
    if (type == "max") return hi;
    if (type == "autoMin") return bar ? std::min(lo, 0.0) : lo;
    if (type == "autoMax") return bar ? std::max(hi, 0.0) : hi;
    if (type == "num" || type == "formula") return num();
    if (type == "percent") {
      auto p = num();
      return p ? std::optional<double>(lo + (hi - lo) * *p / 100.0) : std::nullopt;
    }
    if (type == "percentile") {
      auto p = num();
      return p ? std::optional<double>(percentileInc(s.sorted, *p / 100.0)) : std::nullopt;
    }
    return std::nullopt;
  };

  for (auto& rule : rules.rules) {
    if (!rule.covers(row, col)) continue;
    const CfValue& v = cellValue();
    const bool isNum = v.kind == CfValue::Kind::Number;
    bool holds = false;
    switch (rule.kind) {
      // The operator defaults to greaterThan. Values of different kinds compare by kind rank, so a
      // text cell is greater than any number and "greaterThan 5" holds for it.
      case RuleKind::Number: {
        const auto* vals = rule.r.if_contains("value");
        const json::array empty;
        const auto& list = vals && vals->is_array() ? vals->get_array() : empty;
        if (list.empty()) break;
        const auto a = operand(ctx, list[0], rule.anchor, {row, col});
        if (!a || a->kind == CfValue::Kind::Error || v.kind == CfValue::Kind::Error) break;
        const std::string op = rule.op.empty() ? "greaterThan" : rule.op;
        if (op == "between" || op == "notBetween") {
          // A single operand makes between test equality. The two bounds are put in order first,
          // so "between 10 and 5" tests 5..10.
          const auto b = list.size() > 1 ? operand(ctx, list[1], rule.anchor, {row, col}) : a;
          if (!b || b->kind == CfValue::Kind::Error) break;
          const bool lowFirst = compare(*a, *b) <= 0;
          const CfValue& lo = lowFirst ? *a : *b;
          const CfValue& hi = lowFirst ? *b : *a;
          const bool inside = compare(v, lo) >= 0 && compare(v, hi) <= 0;
          holds = op == "between" ? inside : !inside;
          break;
        }
        const int c = compare(v, *a);
        if (op == "equal") holds = c == 0;
        else if (op == "notEqual") holds = c != 0;
        else if (op == "greaterThan") holds = c > 0;
        else if (op == "greaterThanOrEqual") holds = c >= 0;
        else if (op == "lessThan") holds = c < 0;
        else if (op == "lessThanOrEqual") holds = c <= 0;
        break;
      }
      case RuleKind::Text: {
        if (v.kind == CfValue::Kind::Error) break;
        // The cell is matched through its text form, folded to lowercase, so the number 12.5
        // contains "2.5". An empty needle makes containsText hold for every cell that is not an
        // error.
        const std::string hay = lower(valueText(v)), needle = lower(rule.text);
        if (rule.op == "containsText") holds = hay.find(needle) != std::string::npos;
        else if (rule.op == "notContainsText") holds = hay.find(needle) == std::string::npos;
        else if (rule.op == "beginsWith") holds = hay.rfind(needle, 0) == 0;
        else if (rule.op == "endsWith") holds = hay.size() >= needle.size() && hay.compare(hay.size() - needle.size(), needle.size(), needle) == 0;
        break;
      }
      case RuleKind::TimePeriod: holds = isNum && timePeriodHolds(rule.op, v.number, today()); break;
      case RuleKind::Blanks:
      case RuleKind::NoBlanks: {
        bool blank = v.kind == CfValue::Kind::Empty;
        // Text made only of spaces counts as blank as well as an empty cell.
        if (v.kind == CfValue::Kind::Text) blank = v.text.find_first_not_of(' ') == std::string::npos;
        holds = rule.kind == RuleKind::Blanks ? blank : !blank;
        break;
      }
      case RuleKind::Errors: holds = v.kind == CfValue::Kind::Error; break;
      case RuleKind::NoErrors: holds = v.kind != CfValue::Kind::Error; break;
      case RuleKind::Formula: {
        const auto* f = rule.r.if_contains("formula");
        if (!f) f = rule.r.if_contains("value");
        if (f && f->is_array() && !f->get_array().empty()) f = &f->get_array()[0];
        if (!f || !f->is_string()) break;
        auto x = operand(ctx, *f, rule.anchor, {row, col});
        holds = x && truthyValue(*x);
        break;
      }
      case RuleKind::Duplicate:
      case RuleKind::Unique: {
        // Empty cells, errors and empty texts are never flagged as duplicate or unique.
        if (v.kind == CfValue::Kind::Empty || v.kind == CfValue::Kind::Error || (v.kind == CfValue::Kind::Text && v.text.empty())) break;
        const auto& s = stats(rule);
        const auto it = s.counts.find(lower(valueText(v)));
        const int n = it == s.counts.end() ? 0 : it->second;
        holds = rule.kind == RuleKind::Duplicate ? n > 1 : n == 1;
        break;
      }
      case RuleKind::Rank: {
        if (!isNum) break;
        const auto& s = stats(rule);
        if (s.sorted.empty()) break;
        // n is the count, 10 by default, or a percentage of the numbers, floored and clamped to
        // 1..count. For example, with 8 numbers, top 25% gives n = 2, and the cell holds when it
        // is at least the second largest, ties included.
        const double given = numberField(rule.r, "value").value_or(10);
        const bool percent = truthy(rule.r.if_contains("isPercent"));
        const bool bottom = truthy(rule.r.if_contains("isBottom"));
        const auto size = static_cast<double>(s.sorted.size());
        double n = percent ? std::floor(size * given / 100.0) : std::floor(given);
        n = std::clamp(n, 1.0, size);
        const auto k = static_cast<std::size_t>(n) - 1;
        holds = bottom ? v.number <= s.sorted[k] : v.number >= s.sorted[s.sorted.size() - 1 - k];
        break;
      }
      case RuleKind::Average: {
        if (!isNum) break;
        const auto& s = stats(rule);
        if (s.sorted.empty()) break;
        // stdDev is a multiplier of the sample deviation; 0 compares with the mean alone.
        const double k = numberField(rule.r, "stdDev").value_or(0);
        const std::string op = rule.op.empty() ? "greaterThan" : rule.op;
        if (op == "greaterThan") holds = v.number > s.mean + k * s.sd;
        else if (op == "greaterThanOrEqual") holds = v.number >= s.mean + k * s.sd;
        else if (op == "lessThan") holds = v.number < s.mean - k * s.sd;
        else if (op == "lessThanOrEqual") holds = v.number <= s.mean - k * s.sd;
        break;
      }
      case RuleKind::ColorScale: {
        // Up to three stops are used, and the last stop defaults to max. If any stop lacks a
        // threshold or a parsable colour, the cell gets no fill. Values below the first stop take
        // its colour and values above the last take the last colour. For example, with 0 as red
        // and 100 as green, 25 mixes a quarter of the way.
        if (!isNum || out.fill) break;
        const auto* cfg = rule.r.if_contains("config");
        if (!cfg || !cfg->is_array()) break;
        const auto& stops = cfg->get_array();
        if (stops.size() < 2) break;
        std::vector<std::pair<double, Rgb>> points;
        for (std::size_t i = 0; i < stops.size() && i < 3; ++i) {
          if (!stops[i].is_object()) break;
          const auto& o = stops[i].get_object();
          auto at = threshold(rule, o.if_contains("value"), i + 1 == stops.size(), false);
          auto color = parseRgb(stringField(o, "color").value_or(""));
          if (!at || !color) break;
          points.emplace_back(*at, *color);
        }
        if (points.size() != std::min<std::size_t>(stops.size(), 3)) break;
        Rgb c = points.front().second;
        if (v.number >= points.back().first) {
          c = points.back().second;
        } else if (v.number > points.front().first) {
          for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const auto& [a, ca] = points[i];
            const auto& [b, cb] = points[i + 1];
            if (v.number <= b) {
              c = b > a ? mix(ca, cb, (v.number - a) / (b - a)) : cb;
              break;
            }
          }
        }
        out.fill = hexColor(c);
        continue;
      }
      case RuleKind::DataBar: {
        // Without an axis the bar runs from minLength to maxLength percent; for example, range
        // 0..200 and value 50 give an end at 0.25. Out-of-range values are clamped first.
        if (!isNum || out.bar) break;
        const auto* cfgv = rule.r.if_contains("config");
        const json::object none;
        const auto& cfg = cfgv && cfgv->is_object() ? cfgv->get_object() : none;
        auto lo = threshold(rule, cfg.if_contains("min"), false, true);
        auto hi = threshold(rule, cfg.if_contains("max"), true, true);
        if (!lo || !hi) break;
        if (*hi < *lo) std::swap(*lo, *hi);
        const double minLen = numberField(cfg, "minLength").value_or(0) / 100.0;
        const double maxLen = numberField(cfg, "maxLength").value_or(100) / 100.0;
        const std::string axisMode(stringField(cfg, "axisPosition").value_or("automatic"));
        const double x = std::clamp(v.number, *lo, *hi);
        CfDataBar bar;
        // An absent isGradient means a gradient bar.
        bar.gradient = !cfg.contains("isGradient") || truthy(cfg.if_contains("isGradient"));
        bar.color = normaliseColor(stringField(cfg, "positiveColor").value_or("#638EC6"));
        if (bar.color.empty()) bar.color = "#638EC6";
        // With a negative minimum the automatic axis sits at −lo/(hi−lo). For example, −50..150
        // puts the axis at 0.25; 75 then ends at 0.25 + 0.5·0.75 = 0.625, and −25 starts at 0.25 −
        // 0.5·0.25 = 0.125.
        if (axisMode != "none" && (*lo < 0 || axisMode == "middle")) {
          // An axis: positive bars run right of it, negative ones left, each
          // scaled to its side's largest magnitude.
          double axis = axisMode == "middle" ? 0.5 : (*hi <= 0 ? 1.0 : -*lo / (*hi - *lo));
          bar.axis = axis;
          bar.axisColor = normaliseColor(stringField(cfg, "axisColor").value_or("#000000"));
          if (x >= 0) {
            const double span = axisMode == "middle" ? std::max(std::abs(*lo), std::abs(*hi)) : *hi;
            bar.start = axis;
            bar.end = axis + (span > 0 ? x / span : 0) * (1 - axis);
          } else {
            const double span = axisMode == "middle" ? std::max(std::abs(*lo), std::abs(*hi)) : -*lo;
            bar.negative = true;
            bar.end = axis;
            bar.start = axis - (span > 0 ? -x / span : 0) * axis;
            const auto neg = normaliseColor(stringField(cfg, "negativeColor").value_or("#FF0000"));
            bar.color = neg.empty() ? "#FF0000" : neg;
          }
        } else {
          const double t = *hi > *lo ? (x - *lo) / (*hi - *lo) : 1.0;
          bar.start = 0;
          bar.end = minLen + t * (maxLen - minLen);
        }
        out.bar = bar;
        // The value is hidden only when isShowValue is present and false; one hiding rule is
        // enough.
        out.hideValue = out.hideValue || (cfg.contains("isShowValue") && !truthy(cfg.if_contains("isShowValue")));
        continue;
      }
      case RuleKind::IconSet: {
        // Thresholds are tried from the highest icon down, and the first one met gives the index;
        // none gives 0. config[i] sets the threshold for icon i, so config[0] is never read. The
        // defaults are percents round(100·i/n): for 3 icons they are 33 and 67, so 50 on 0..100
        // gets index 1.
        if (!isNum || out.icon) break;
        const std::string set(stringField(rule.r, "iconSet").value_or("3TrafficLights1"));
        const int n = iconCount(set);
        const auto* cfg = rule.r.if_contains("config");
        int index = 0;
        for (int i = n - 1; i >= 1; --i) {
          const json::value* t = nullptr;
          std::string op = "greaterThanOrEqual";
          json::value fallback = json::object{{"type", "percent"}, {"value", std::round(100.0 * i / n)}};
          if (cfg && cfg->is_array() && static_cast<std::size_t>(i) < cfg->get_array().size() && cfg->get_array()[i].is_object()) {
            const auto& o = cfg->get_array()[i].get_object();
            t = o.if_contains("value");
            op = std::string(stringField(o, "operator").value_or(op));
          }
          auto at = threshold(rule, t ? t : &fallback, false, false);
          // An icon whose threshold cannot be worked out is skipped rather than stopping the
          // search.
          if (!at) continue;
          if (op == "greaterThan" ? v.number > *at : v.number >= *at) {
            index = i;
            break;
          }
        }
        // Reversal mirrors the index: with 3 icons, 2 becomes 0 and 1 stays 1.
        if (truthy(rule.r.if_contains("reverse"))) index = n - 1 - index;
        out.icon = CfIcon{set, index};
        out.hideValue = out.hideValue || (rule.r.contains("isShowValue") && !truthy(rule.r.if_contains("isShowValue")));
        continue;
      }
      case RuleKind::Unknown: break;
    }
    if (!holds) continue;
    // Keys already set by an earlier rule are kept.
    for (const auto& [k, val] : rule.style) {
      if (!out.style.contains(k)) out.style[k] = val;
    }
    // stopIfTrue ends the walk only when the rule held.
    if (rule.stopIfTrue) break;
  }
  return out;
}

// Clips the area to the rules' box and then judges every cell in it, empty cells included, so
// blank rules can match. The callback runs only for cells whose format is not empty.
void ConditionalFormats::evaluate(const Workbook& book, const Worksheet& sheet, const CellRange& area,
                                  const std::function<void(std::int32_t, std::int32_t, const CfCellFormat&)>& f) {
  auto& rules = rulesOf(book, sheet);
  if (rules.rules.empty() || !rules.box.intersects(area)) return;
  const CellRange box{std::max(area.startRow, rules.box.startRow), std::max(area.startColumn, rules.box.startColumn),
                      std::min(area.endRow, rules.box.endRow), std::min(area.endColumn, rules.box.endColumn)};
  for (std::int32_t r = box.startRow; r <= box.endRow; ++r) {
    for (std::int32_t c = box.startColumn; c <= box.endColumn; ++c) {
      auto fmt = formatAt(book, sheet, rules, r, c);
      if (!fmt.empty()) f(r, c, fmt);
    }
  }
}

// Uses the same cache as evaluate, so the first call after a records change parses the rules
// again.
CfCellFormat ConditionalFormats::cellFormat(const Workbook& book, const Worksheet& sheet, std::int32_t row, std::int32_t col) {
  auto& rules = rulesOf(book, sheet);
  return formatAt(book, sheet, rules, row, col);
}

// Looks only at sheets of this book that are already cached. Rules whose formulas or thresholds
// depend on formulas are reported on every change, whichever sheet changed. Whole rule ranges are
// returned, and overlapping rules may repeat areas.
std::vector<std::pair<std::string, CellRange>> ConditionalFormats::cellsChanged(const Workbook& book, std::string_view sheetId,
                                                                                const CellRange& changed) {
  std::vector<std::pair<std::string, CellRange>> out;
  const std::string prefix = book.id() + "\n";
  for (auto& [key, rules] : sheets_) {
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string sheet = key.substr(prefix.size());
    for (auto& rule : rules->rules) {
      const bool here = sheet == sheetId && rule.meets(changed);
      if (here && rangeWide(rule.kind)) rule.stats.reset();
      if ((here && rangeWide(rule.kind)) || rule.usesFormula) {
        // Thresholds given as formulas may read the changed cells too.
        if (rule.usesFormula) rule.stats.reset();
        for (const auto& g : rule.ranges) out.emplace_back(sheet, g);
      }
    }
  }
  return out;
}

// The newline after the id keeps book "a" from matching the keys of book "ab".
void ConditionalFormats::forget(std::string_view unitId) {
  const std::string prefix = std::string(unitId) + "\n";
  for (auto it = sheets_.begin(); it != sheets_.end();) {
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? sheets_.erase(it) : std::next(it);
  }
}

}  // namespace telvo::kit
