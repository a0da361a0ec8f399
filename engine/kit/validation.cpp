// Data validation rules: lookup, checking, list choices and their commands.

#include "kit/validation.hpp"

#include "kit/extensions.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/structure_follow.hpp"
#include "kit/texts.hpp"
#include "kit/value_input.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace telvo::kit {

namespace json = boost::json;

namespace {

// Caps on the entries a choice list returns, on the rows a range-sourced list reads past its start
// row, and on the cells one command may place under a rule.
constexpr std::size_t kMaxChoices = 1000;
constexpr std::int64_t kMaxChoiceCells = 10'000;
constexpr std::int64_t kMaxRuleCells = 5'000'000;

// Checkbox rules share the validation list but are passed over by lookup, checking and removal
// here.
bool isCheckbox(const DataValidation& v) { return v.type && *v.type == "checkbox"; }

/// A flag or text of the rule: its top level first, then the file's record.
const json::value* ruleField(const DataValidation& rule, std::string_view key) {
  // A key at the rule's top level wins over the same key in its "xlsx" record; nothing when
  // neither holds it.
  if (const auto* v = rule.rest.if_contains(key)) return v;
  if (const auto* x = rule.rest.if_contains("xlsx"); x && x->is_object()) return x->get_object().if_contains(key);
  return nullptr;
}

std::string ruleText(const DataValidation& rule, std::string_view key) {
  const auto* v = ruleField(rule, key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

/// "1"/"true"/true/1 read as set; `fallback` when the rule does not say.
bool ruleFlag(const DataValidation& rule, std::string_view key, bool fallback) {
  // Strings count as set only when "1" or "true", so "0" or "yes" read as unset; other kinds go
  // through truthy.
  const auto* v = ruleField(rule, key);
  if (!v || v->is_null()) return fallback;
  if (v->is_string()) return v->get_string() == "1" || v->get_string() == "true";
  return truthy(v);
}

ValidationStyle styleOf(const DataValidation& rule) {
  // Any style other than warning or information, including none at all, is Stop.
  const auto s = ruleText(rule, "errorStyle");
  if (s == "warning") return ValidationStyle::Warning;
  if (s == "information") return ValidationStyle::Information;
  return ValidationStyle::Stop;
}

// Only spaces are trimmed, and a leading '+' is dropped because from_chars refuses it; the whole
// rest must parse, so " +3.5 " gives 3.5 and "12abc" gives nothing.
std::optional<double> plainNumber(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double x = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return x;
}

/// The first cell of the rule's first range: where its formulas are written.
CellAddress anchorOf(const DataValidation& rule) {
  // A rule without ranges anchors at A1.
  auto ranges = rangesFromJson(rule.rest.if_contains("ranges"));
  if (ranges.empty()) return {0, 0};
  return {ranges.front().startRow, ranges.front().startColumn};
}

/// A bound of the rule (formula1/formula2) as a number: a number, a Turkish
/// date or time, or a formula read at the cell. Nothing when unreadable.
std::optional<double> boundValue(const Workbook& book, const Worksheet& sheet, const DataValidation& rule, std::string_view key,
                                 std::int32_t row, std::int32_t col, const CfFormulaHook& formulas) {
  // Tried in order: a JSON number; a string with '=' removed read as a plain number; a recognized
  // non-logical value; the same inside double quotes; last, the formula hook, given the rule's
  // anchor and the checked cell. "=10" gives 10 at the second step.
  const auto* f = rule.rest.if_contains(key);
  if (!f) return std::nullopt;
  if (auto n = asNumber(f)) return n;
  if (!f->is_string()) return std::nullopt;
  std::string_view text = f->get_string();
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  if (auto n = plainNumber(text)) return n;
  if (auto r = recognizeValue(text); r && !r->logical) return r->value;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    if (auto r = recognizeValue(text.substr(1, text.size() - 2)); r && !r->logical) return r->value;
  }
  if (!formulas || text.empty()) return std::nullopt;
  auto v = formulas(book, sheet, std::string(text), anchorOf(rule), CellAddress{row, col});
  // A formula result counts only when it is a number.
  if (v && v->kind == CfValue::Kind::Number) return v->number;
  return std::nullopt;
}

// Names other than the six single-bound operators and notBetween fall back to between.
bool compare(std::string_view op, double x, double a, std::optional<double> b) {
  if (op == "equal") return x == a;
  if (op == "notEqual") return x != a;
  if (op == "greaterThan") return x > a;
  if (op == "lessThan") return x < a;
  if (op == "greaterThanOrEqual") return x >= a;
  if (op == "lessThanOrEqual") return x <= a;
  // Bounds are ordered with min and max, so between 10 and 5 accepts 7 (lo 5, hi 10); without
  // formula2 both bounds are formula1 and between means equal.
  const double lo = b ? std::min(a, *b) : a, hi = b ? std::max(a, *b) : a;
  if (op == "notBetween") return x < lo || x > hi;
  return x >= lo && x <= hi;  // between, the default
}

std::size_t codePoints(std::string_view s) {
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so length is in code points:
  // "Şu" counts 2, not 3.
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

/// Lower case for comparing list entries (ASCII and the Turkish letters).
std::string folded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      continue;
    }
    // Near the end of the string the pair may hold only one byte, which then matches none of the
    // pairs.
    auto two = s.substr(i, 2);
    if (two == "\xC4\xB0") { out += "i"; ++i; continue; }            // İ
    if (two == "\xC3\x87") { out += "\xC3\xA7"; ++i; continue; }     // Ç
    if (two == "\xC4\x9E") { out += "\xC4\x9F"; ++i; continue; }     // Ğ
    if (two == "\xC3\x96") { out += "\xC3\xB6"; ++i; continue; }     // Ö
    if (two == "\xC5\x9E") { out += "\xC5\x9F"; ++i; continue; }     // Ş
    if (two == "\xC3\x9C") { out += "\xC3\xBC"; ++i; continue; }     // Ü
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string numberText(double x) {
  char buf[32];
  // to_chars gives the shortest text that reads back to the same double: 3.0 becomes "3", 0.5
  // stays "0.5"; an empty string on failure.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return ec == std::errc() ? std::string(buf, p) : std::string();
}

ValidationVerdict failed(const DataValidation& rule) {
  ValidationVerdict v;
  v.ok = false;
  // Enforced when showErrorMessage is set; without it the default is on for rules with no "xlsx"
  // record and off for rules with one. A missing title or message falls back to the kit texts.
  v.enforced = ruleFlag(rule, "showErrorMessage", !rule.rest.contains("xlsx"));
  v.style = styleOf(rule);
  v.title = ruleText(rule, "errorTitle");
  v.message = ruleText(rule, "error");
  if (v.title.empty()) v.title = std::string(texts::kValidationTitle);
  if (v.message.empty()) v.message = std::string(texts::kValidationMessage);
  return v;
}

}  // namespace

std::vector<CellRange> subtractRange(const CellRange& r, const CellRange& cut) {
  // The overlap of r and cut; when they do not meet it is invalid and r comes back whole.
  const CellRange both{std::max(r.startRow, cut.startRow), std::max(r.startColumn, cut.startColumn), std::min(r.endRow, cut.endRow),
                       std::min(r.endColumn, cut.endColumn)};
  if (!both.valid()) return {r};
  std::vector<CellRange> out;
  // Pieces are full-width bands above and below the overlap, then left and right strips limited to
  // the overlap's rows, so no two pieces share a cell. A1:C3 minus B2 gives A1:C1, A3:C3, A2 and
  // C2; a cut covering r gives nothing.
  if (r.startRow < both.startRow) out.push_back({r.startRow, r.startColumn, both.startRow - 1, r.endColumn});
  if (both.endRow < r.endRow) out.push_back({both.endRow + 1, r.startColumn, r.endRow, r.endColumn});
  if (r.startColumn < both.startColumn) out.push_back({both.startRow, r.startColumn, both.endRow, both.startColumn - 1});
  if (both.endColumn < r.endColumn) out.push_back({both.startRow, both.endColumn + 1, both.endRow, r.endColumn});
  return out;
}

const DataValidation* validationAt(const Workbook& book, std::string_view sheetId, std::int32_t row, std::int32_t col) {
  const auto& all = book.sideRecords().validations;
  auto it = all.find(std::string(sheetId));
  if (it == all.end()) return nullptr;
  const DataValidation* found = nullptr;
  // Each matching rule overwrites the last, so where rules overlap the one latest in the list
  // governs, which is where the add and update commands place new rules.
  for (const auto& rule : it->second) {
    if (isCheckbox(rule)) continue;
    for (const auto& r : rangesFromJson(rule.rest.if_contains("ranges"))) {
      if (r.contains(row, col)) found = &rule;
    }
  }
  return found;
}

std::vector<std::string> validationChoices(const Kit& kit, const Workbook& book, const Worksheet& sheet, const DataValidation& rule) {
  std::vector<std::string> out;
  // Only list rules have choices. Sources are tried in order: stored listItems, a quoted
  // comma-separated formula1, then a reference or defined name read from cells.
  if (!rule.type || *rule.type != "list") return out;
  if (rule.listItems) {
    for (const auto& item : *rule.listItems) {
      if (item.is_string()) out.emplace_back(item.get_string());
      else if (auto n = asNumber(&item)) out.push_back(numberText(*n));
      if (out.size() >= kMaxChoices) break;
    }
    return out;
  }
  const auto* f = rule.rest.if_contains("formula1");
  if (!f || !f->is_string()) return out;
  std::string_view text = f->get_string();
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    // A quoted list the rule kept as written.
    std::string_view inner = text.substr(1, text.size() - 2);
    // Splits on every comma without trimming, so a quoted "a, ,b" gives "a", " " and "b"; empty
    // entries are kept.
    for (std::size_t i = 0;;) {
      const auto comma = inner.find(',', i);
      out.emplace_back(inner.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
      if (comma == std::string_view::npos || out.size() >= kMaxChoices) break;
      i = comma + 1;
    }
    return out;
  }
  std::string refText(text);
  // A defined name stands for its reference.
  for (const auto& n : book.sideRecords().definedNames) {
    // Names match case-insensitively through folded; the first match is used, its leading '='
    // dropped.
    if (folded(n.name) == folded(refText)) {
      refText = n.formulaOrRefString;
      if (!refText.empty() && refText.front() == '=') refText.erase(0, 1);
      break;
    }
  }
  auto ref = parseA1(refText);
  if (!ref) return out;
  const Worksheet* source = &sheet;
  if (!ref->sheetName.empty()) {
    source = nullptr;
    for (std::size_t i = 0; i < book.sheetCount(); ++i) {
      // Sheets match by exact name; with several of one name the last is read, and an unknown name
      // yields no choices.
      if (book.sheetAt(i).config().name == ref->sheetName) source = &book.sheetAt(i);
    }
    if (!source) return out;
  }
  CellRange r = ref->range;
  // Clipped to the source sheet and to kMaxChoiceCells rows past the start: "A:A" on a sheet of
  // 50000 rows reads rows 0 to 10000.
  r.endRow = std::min(r.endRow, std::min(source->config().rowCount - 1, r.startRow + static_cast<std::int32_t>(kMaxChoiceCells)));
  r.endColumn = std::min(r.endColumn, source->config().columnCount - 1);
  for (std::int32_t row = r.startRow; row <= r.endRow && out.size() < kMaxChoices; ++row) {
    for (std::int32_t col = r.startColumn; col <= r.endColumn && out.size() < kMaxChoices; ++col) {
      const Cell* c = source->cell(row, col);
      if (!c || !c->hasContent()) continue;
      // Choices are the texts cells show through the extensions' cell view, so a formatted number
      // appears as displayed; cells that show nothing are skipped.
      auto shown = kit.extensions().cellView({book, *source, row, col, *c}).text;
      if (!shown.empty()) out.push_back(std::move(shown));
    }
  }
  return out;
}

ValidationVerdict checkValidation(const Kit& kit, const Workbook& book, const Worksheet& sheet, const DataValidation& rule,
                                  std::int32_t row, std::int32_t col, const json::object& value, const CfFormulaHook& formulas) {
  // A missing type is "any"; "any" and checkbox rules always pass.
  const std::string type = rule.type.value_or("any");
  if (type == "any" || type == "checkbox") return {};
  // A value entered as a non-empty formula passes unless the rule is custom.
  if (const auto* f = value.if_contains("f"); f && f->is_string() && !f->get_string().empty()) {
    if (type != "custom") return {};
  }
  const auto* v = value.if_contains("v");
  const bool blank = !v || v->is_null() || (v->is_string() && v->get_string().empty());
  // Blank values, null or empty text, always pass; allowBlank is not consulted here.
  if (blank) return {};
  const std::string op(rule.operatorName.value_or("between"));
  std::optional<double> number = asNumber(v);
  // Booleans also count as 1 or 0, but the logical flag below makes the numeric types refuse them.
  if (v->is_bool()) number = v->get_bool() ? 1.0 : 0.0;
  // Logical also when the "t" field holds CellType::Logical.
  const bool logical = v->is_bool() || (numberField(value, "t") && *numberField(value, "t") == static_cast<int>(CellType::Logical));
  std::string text = v->is_string() ? std::string(v->get_string()) : number ? numberText(*number) : std::string();

  if (type == "whole" || type == "decimal" || type == "date" || type == "time") {
    // Non-numbers and logicals fail; whole also needs an integer, so 2.5 fails.
    if (!number || logical) return failed(rule);
    if (type == "whole" && std::floor(*number) != *number) return failed(rule);
    auto a = boundValue(book, sheet, rule, "formula1", row, col, formulas);
    // An unreadable first bound lets the value pass rather than fail.
    if (!a) return {};
    auto b = boundValue(book, sheet, rule, "formula2", row, col, formulas);
    double x = *number;
    if (type == "time") {
      // A time is the day's fraction; bounds may carry a date part too.
      x = x - std::floor(x);
      a = *a - std::floor(*a);
      if (b) b = *b - std::floor(*b);
    }
    return compare(op, x, *a, b) ? ValidationVerdict{} : failed(rule);
  }
  if (type == "textLength") {
    auto a = boundValue(book, sheet, rule, "formula1", row, col, formulas);
    if (!a) return {};
    auto b = boundValue(book, sheet, rule, "formula2", row, col, formulas);
    // Length in code points, compared with the bounds as a number.
    return compare(op, static_cast<double>(codePoints(text)), *a, b) ? ValidationVerdict{} : failed(rule);
  }
  if (type == "list") {
    const auto choices = validationChoices(kit, book, sheet, rule);
    // A list with no readable choices accepts anything.
    if (choices.empty()) return {};
    const auto want = folded(text);
    for (const auto& c : choices) {
      if (folded(c) == want) return {};
      // Numbers also match numerically: 3 matches "3.0" through plainNumber, and a recognized date
      // text matches its serial number.
      if (number) {
        if (auto n = plainNumber(c); n && *n == *number) return {};
        if (auto r = recognizeValue(c); r && !r->logical && r->value == *number) return {};
      }
    }
    return failed(rule);
  }
  if (type == "custom") {
    const auto* f = rule.rest.if_contains("formula1");
    if (!formulas || !f || !f->is_string() || f->get_string().empty()) return {};
    auto r = formulas(book, sheet, std::string(f->get_string()), anchorOf(rule), CellAddress{row, col});
    if (!r) return {};
    // Passes only on a nonzero boolean or number; text or other results fail. No hook, no formula
    // or no result passes.
    const bool pass = (r->kind == CfValue::Kind::Bool || r->kind == CfValue::Kind::Number) ? r->number != 0 : false;
    return pass ? ValidationVerdict{} : failed(rule);
  }
  // Types not handled above pass.
  return {};
}

std::vector<CellAddress> invalidCells(const Kit& kit, const Workbook& book, const Worksheet& sheet, const CfFormulaHook& formulas,
                                      std::size_t limit) {
  // Walks each non-checkbox rule's ranges, clipped to the sheet, over cells with content, and
  // judges a cell only under the rule validationAt picks for it. Past limit nothing more is added,
  // though the walk goes on.
  std::vector<CellAddress> out;
  const auto& all = book.sideRecords().validations;
  auto it = all.find(sheet.id());
  if (it == all.end()) return out;
  for (const auto& rule : it->second) {
    if (isCheckbox(rule)) continue;
    for (auto r : rangesFromJson(rule.rest.if_contains("ranges"))) {
      r.endRow = std::min(r.endRow, sheet.config().rowCount - 1);
      r.endColumn = std::min(r.endColumn, sheet.config().columnCount - 1);
      if (!r.valid()) continue;
      sheet.forEachCell(r, [&](std::int32_t row, const Cell& c) {
        if (out.size() >= limit || !c.hasContent()) return;
        const auto col = static_cast<std::int32_t>(c.col);
        if (validationAt(book, sheet.id(), row, col) != &rule) return;  // a later rule governs it
        json::object record = cellToJson(book, c);
        record.erase("f");  // the value a formula shows is what is judged here
        if (!checkValidation(kit, book, sheet, rule, row, col, record, formulas).ok) out.push_back({row, col});
      });
    }
  }
  // Row-major order; unique drops a cell reached through two overlapping ranges of the same rule.
  std::sort(out.begin(), out.end(), [](const CellAddress& a, const CellAddress& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  out.erase(std::unique(out.begin(), out.end(), [](const CellAddress& a, const CellAddress& b) { return a.row == b.row && a.col == b.col; }),
            out.end());
  return out;
}

json::object validationView(const DataValidation& rule) {
  // Flattens the "xlsx" record into top-level fields with defaults filled in: allowBlank and
  // showInputMessage true, showErrorMessage as failed() decides it, errorStyle named, absent texts
  // as empty strings, listItems as "items", and showDropDown true for list rules that don't say.
  json::object o = toJson(rule);
  o.erase("xlsx");
  o["allowBlank"] = ruleFlag(rule, "allowBlank", true);
  o["showErrorMessage"] = ruleFlag(rule, "showErrorMessage", !rule.rest.contains("xlsx"));
  o["showInputMessage"] = ruleFlag(rule, "showInputMessage", true);
  const auto style = styleOf(rule);
  o["errorStyle"] = style == ValidationStyle::Warning ? "warning" : style == ValidationStyle::Information ? "information" : "stop";
  for (auto key : {"errorTitle", "error", "promptTitle", "prompt"}) o[key] = ruleText(rule, key);
  if (rule.listItems) {
    json::array items;
    for (const auto& i : *rule.listItems) items.push_back(i);
    o["items"] = std::move(items);
  }
  if (!o.contains("showDropDown") && rule.type && *rule.type == "list") o["showDropDown"] = true;
  return o;
}

namespace {

// Types and operators the commands accept; checkbox is not among them, so these commands never
// create checkbox rules.
const std::vector<std::string_view> kTypes = {"any", "whole", "decimal", "list", "date", "time", "textLength", "custom"};
const std::vector<std::string_view> kOperators = {"between", "notBetween", "equal", "notEqual", "greaterThan",
                                                  "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};

Error badParams(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }

std::string nextUid(const std::map<std::string, std::vector<DataValidation>>& all) {
  // Starts at the total rule count across sheets and counts up to the first "dv-N" no rule on any
  // sheet holds: three rules with uids dv-1, dv-2 and dv-4 give dv-5.
  std::size_t n = 0;
  for (const auto& [_, list] : all) n += list.size();
  for (;; ++n) {
    std::string uid = "dv-" + std::to_string(n + 1);
    bool used = false;
    for (const auto& [_, list] : all) {
      for (const auto& r : list) {
        if (auto u = stringField(r.rest, "uid"); u && *u == uid) used = true;
      }
    }
    if (!used) return uid;
  }
}

/// A formula bound as given: numbers stay numbers' text, "=" is dropped.
std::optional<std::string> boundText(const json::object& p, std::string_view key) {
  // Accepts text or numbers; spaces are trimmed and '=' dropped, and empty gives nothing. Text
  // that is no plain number but is recognized as a non-logical value is stored as its serial
  // number; other text, such as a formula, stays as written.
  const auto* v = p.if_contains(key);
  if (!v) return std::nullopt;
  std::string s;
  if (v->is_string()) s = std::string(v->get_string());
  else if (auto n = asNumber(v)) s = numberText(*n);
  else return std::nullopt;
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (!s.empty() && s.front() == '=') s.erase(0, 1);
  if (s.empty()) return std::nullopt;
  // A Turkish date or time bound is kept as its serial number, the form files carry.
  if (!plainNumber(s)) {
    if (auto r = recognizeValue(s); r && !r->logical) return numberText(r->value);
  }
  return s;
}

/// The rule record made from the panel's parameters; an error text when incomplete.
Expected<DataValidation> ruleFromParams(const json::object& p, std::string uid, const std::vector<CellRange>& ranges) {
  // Builds the rule as JSON and reads it back through dataValidationFromJson; an unknown type or
  // operator or a missing bound comes back as an invalid-params error.
  const std::string type(stringField(p, "type").value_or("any"));
  if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end()) return badParams("data-validation: type");
  json::object o;
  o["type"] = type;
  o["uid"] = std::move(uid);
  json::array list;
  for (const auto& r : ranges) list.push_back(rangeToJson(r));
  o["ranges"] = std::move(list);
  if (type == "list") {
    if (const auto* items = p.if_contains("items"); items && items->is_array()) {
      // Items are trimmed strings, with empties and non-strings dropped, stored in formula1 as
      // serialized JSON array text: [" a ","b",""] gives ["a","b"].
      json::array clean;
      for (const auto& i : items->get_array()) {
        if (!i.is_string()) continue;
        std::string s(i.get_string());
        while (!s.empty() && s.front() == ' ') s.erase(0, 1);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        if (!s.empty()) clean.emplace_back(s);
      }
      if (clean.empty()) return badParams("data-validation: items");
      o["formula1"] = json::serialize(clean);
    } else if (auto f = boundText(p, "formula1")) {
      o["formula1"] = *f;
    } else {
      return badParams("data-validation: formula1");
    }
    // The drop-down is on unless the params give it and it is falsy.
    o["showDropDown"] = !p.contains("showDropDown") || truthy(p.if_contains("showDropDown"));
  } else if (type == "custom") {
    auto f = boundText(p, "formula1");
    if (!f) return badParams("data-validation: formula1");
    o["formula1"] = *f;
  } else if (type != "any") {
    const std::string op(stringField(p, "operator").value_or("between"));
    if (std::find(kOperators.begin(), kOperators.end(), op) == kOperators.end()) return badParams("data-validation: operator");
    o["operator"] = op;
    auto f1 = boundText(p, "formula1");
    if (!f1) return badParams("data-validation: formula1");
    o["formula1"] = *f1;
    // Only the two range operators need formula2.
    if (op == "between" || op == "notBetween") {
      auto f2 = boundText(p, "formula2");
      if (!f2) return badParams("data-validation: formula2");
      o["formula2"] = *f2;
    }
  }
  // Flags and messages go into the "xlsx" record as "1"/"0" strings, where ruleField and ruleFlag
  // read them; errorStyle is written only when not stop, and each message keeps its first 255
  // bytes.
  json::object x;
  auto flag = [&](std::string_view key, bool fallback) {
    const auto* v = p.if_contains(key);
    x[key] = (v ? truthy(v) : fallback) ? "1" : "0";
  };
  flag("allowBlank", true);
  flag("showInputMessage", true);
  flag("showErrorMessage", true);
  const std::string style(stringField(p, "errorStyle").value_or("stop"));
  if (style == "warning" || style == "information") x["errorStyle"] = style;
  for (auto key : {"errorTitle", "error", "promptTitle", "prompt"}) {
    if (auto s = stringField(p, key); s && !s->empty()) x[key] = std::string(s->substr(0, 255));
  }
  o["xlsx"] = std::move(x);
  return dataValidationFromJson(std::move(o));
}

/// Every rule of the sheet with the cells of `cut` taken out; rules left without cells go.
bool cutRules(std::vector<DataValidation>& rules, const std::vector<CellRange>& cut) {
  // Each cut is subtracted from every remaining piece in turn. A rule counts as changed when its
  // range list differs in count or in any range; rules left with no cells are dropped, and each
  // kept rule has its ranges rewritten.
  bool changed = false;
  std::vector<DataValidation> kept;
  for (auto& rule : rules) {
    auto ranges = rangesFromJson(rule.rest.if_contains("ranges"));
    std::vector<CellRange> left = ranges;
    for (const auto& c : cut) {
      std::vector<CellRange> next;
      for (const auto& r : left) {
        for (const auto& piece : subtractRange(r, c)) next.push_back(piece);
      }
      left = std::move(next);
    }
    if (left.size() != ranges.size() || !std::equal(left.begin(), left.end(), ranges.begin(), [](const CellRange& a, const CellRange& b) {
          return a.startRow == b.startRow && a.endRow == b.endRow && a.startColumn == b.startColumn && a.endColumn == b.endColumn;
        })) {
      changed = true;
    }
    if (left.empty()) continue;
    json::array list;
    for (const auto& r : left) list.push_back(rangeToJson(r));
    rule.rest["ranges"] = std::move(list);
    kept.push_back(std::move(rule));
  }
  rules = std::move(kept);
  return changed;
}

std::vector<CellRange> targetRanges(const json::object& params, const Worksheet& sheet) {
  // A single "range" beats "ranges", which beats the sheet's selection. Ranges are clipped to the
  // sheet and dropped when nothing is left; more than kMaxRuleCells in total gives none, which
  // callers treat as missing ranges: 3000 rows by 2000 columns, 6,000,000 cells, is refused.
  auto ranges = params.contains("ranges") ? rangesFromJson(params.if_contains("ranges")) : sheet.selection().ranges;
  if (auto one = rangeFromJson(params.if_contains("range"))) ranges = {*one};
  std::vector<CellRange> out;
  std::int64_t cells = 0;
  for (auto r : ranges) {
    r.endRow = std::min(r.endRow, sheet.config().rowCount - 1);
    r.endColumn = std::min(r.endColumn, sheet.config().columnCount - 1);
    if (!r.valid()) continue;
    cells += static_cast<std::int64_t>(r.rowCount()) * r.columnCount();
    out.push_back(r);
  }
  if (cells > kMaxRuleCells) return {};
  return out;
}

const json::object& ruleParams(const json::object& params) {
  static const json::object empty;
  // A missing or non-object "rule" gives the static empty object, so every default applies and the
  // type is "any".
  const auto* r = params.if_contains("rule");
  return r && r->is_object() ? r->get_object() : empty;
}

Status addValidation(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  const auto ranges = targetRanges(params, *sheet);
  if (ranges.empty()) return badParams("add-data-validation: ranges");
  Workbook& book = ctx.workbook();
  // Works on a copy of every sheet's rules and applies it as one mutation, so an error before
  // apply leaves the book as it was.
  auto all = book.sideRecords().validations;
  auto rule = ruleFromParams(ruleParams(params), nextUid(all), ranges);
  if (!rule) return rule.error();
  auto& list = all[sheet->id()];
  // The new rule's cells are cut out of every existing rule on the sheet, checkboxes included,
  // before it is appended last and so governs them.
  cutRules(list, ranges);
  // "Any value" without a message is no rule at all: the cells are only cleared.
  const bool any = *rule->type == "any";
  const auto* x = rule->rest.if_contains("xlsx");
  const bool hasPrompt = x && x->is_object() && x->get_object().contains("prompt");
  if (!any || hasPrompt) list.push_back(std::move(*rule));
  if (list.empty()) all.erase(sheet->id());
  return ctx.apply(validationsMutation(book, std::move(all)));
}

Status updateValidation(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  const auto uid = stringField(params, "uid");
  if (!uid) return badParams("update-data-validation: uid");
  Workbook& book = ctx.workbook();
  auto all = book.sideRecords().validations;
  auto& list = all[sheet->id()];
  // Optionals are compared, so rules without a uid never match.
  auto it = std::find_if(list.begin(), list.end(), [&](const DataValidation& r) { return stringField(r.rest, "uid") == uid; });
  if (it == list.end()) return makeError("refused", "", "update-data-validation: no such rule");
  // New ranges only when the params give them; otherwise the rule keeps its own.
  auto ranges = params.contains("ranges") || params.contains("range") ? targetRanges(params, *sheet) : rangesFromJson(it->rest.if_contains("ranges"));
  if (ranges.empty()) return badParams("update-data-validation: ranges");
  // The rule is rebuilt wholly from the params under the same uid, so settings they leave out
  // revert to defaults; it moves to the end of the list after the other rules are cut.
  auto rule = ruleFromParams(ruleParams(params), std::string(*uid), ranges);
  if (!rule) return rule.error();
  list.erase(it);
  cutRules(list, ranges);
  list.push_back(std::move(*rule));
  return ctx.apply(validationsMutation(book, std::move(all)));
}

Status removeValidation(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  const auto uid = stringField(params, "uid");
  Workbook& book = ctx.workbook();
  auto all = book.sideRecords().validations;
  auto found = all.find(sheet->id());
  if (found == all.end()) return makeError("refused", "", "remove-data-validation: no rules");
  const auto before = found->second.size();
  // Without a uid every non-checkbox rule of the sheet goes; checkbox rules are never removed
  // here, and removing nothing is refused.
  std::erase_if(found->second, [&](const DataValidation& r) { return !isCheckbox(r) && (!uid || stringField(r.rest, "uid") == uid); });
  if (found->second.size() == before) return makeError("refused", "", "remove-data-validation: no such rule");
  if (found->second.empty()) all.erase(found);
  return ctx.apply(validationsMutation(book, std::move(all)));
}

Status clearRangeValidation(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  const auto ranges = targetRanges(params, *sheet);
  Workbook& book = ctx.workbook();
  auto all = book.sideRecords().validations;
  auto found = all.find(sheet->id());
  // No rules or no target ranges is success without a mutation, as is a cut that changes nothing.
  if (found == all.end() || ranges.empty()) return {};
  // Checkboxes are cleared through their own command; they keep their areas here.
  std::vector<DataValidation> boxes, rules;
  for (auto& r : found->second) (isCheckbox(r) ? boxes : rules).push_back(std::move(r));
  if (!cutRules(rules, ranges)) return {};
  // Checkbox rules go back after the others, untouched.
  for (auto& b : boxes) rules.push_back(std::move(b));
  found->second = std::move(rules);
  if (found->second.empty()) all.erase(found);
  return ctx.apply(validationsMutation(book, std::move(all)));
}

}  // namespace

void registerValidationCommands(Kit& kit) {
  kit.registerCommand("sheet.command.add-data-validation", addValidation);
  kit.registerCommand("sheet.command.update-data-validation", updateValidation);
  kit.registerCommand("sheet.command.remove-data-validation", removeValidation);
  // Dropping the uid makes removeValidation remove every non-checkbox rule of the sheet.
  kit.registerCommand("sheet.command.remove-all-data-validation", [](CommandContext& ctx, json::object& params) {
    params.erase("uid");
    return removeValidation(ctx, params);
  });
  kit.registerCommand("sheet.command.clear-range-data-validation", clearRangeValidation);
}

}  // namespace telvo::kit
