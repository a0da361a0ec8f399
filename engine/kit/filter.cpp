/*
 * Decides which data rows of a sheet's filter pass and builds a column's drop-down list. It does
 * the date math on serial days counted from 1899-12-30, the case-folded and wildcard text
 * matching, and the JSON round trip of criteria. passingRows computes columnStats once for each
 * criterion and then asks passes about every row still visible, so a row survives only if every
 * column accepts it. filterList reruns passingRows with its own column removed and then groups the
 * remaining texts. The name tables near the end of the helpers are shared by toJson and the
 * parsers, so their order must follow the enums.
 */
#include "kit/filter.hpp"

#include "kit/extensions.hpp"
#include "kit/json_util.hpp"
#include "kit/value_input.hpp"
#include "kit/worksheet.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

namespace telvo::kit {

namespace {

// --- dates -------------------------------------------------------------------------------------

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months 13 and 14 of the previous year, which puts the leap day
  // last and lets the day-of-year formula skip any leap test.
  y -= m <= 2;
  // Eras of 400 years of 146097 days each; subtracting 399 makes the division round down for
  // negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 +
  // 135080 - 719468 gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int32_t y, m, d;
};
// Inverse of daysFromCivil: splits days into 400-year eras, then year of era, day of the
// March-based year and month.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp 0..9 are March to December and 10, 11 are January and February, which belong to the next
  // calendar year; the return adds that year.
  const unsigned m = mp + (mp < 10 ? 3 : -9);
  return {static_cast<std::int32_t>(y + (m <= 2)), static_cast<std::int32_t>(m), static_cast<std::int32_t>(d)};
}

// Serial dates count days from 1899-12-30.
const std::int64_t kSerialEpoch = daysFromCivil(1899, 12, 30);
// Example: (2024, 13, 1) becomes 2025-01-01, and (2024, 0, 1) becomes 2023-12-01. The day is
// passed on unchanged.
double serialOf(std::int32_t y, std::int32_t m, std::int32_t d) {
  // Months past December roll into the next years, as DATE() does.
  y += (m - 1) / 12 - (m < 1 ? 1 : 0);
  // Keeps the month in 1..12 even for negative input; -3 gives 10 after the year has already been
  // moved back by one.
  m = ((m - 1) % 12 + 12) % 12 + 1;
  return static_cast<double>(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kSerialEpoch);
}
// The time of day is dropped, so 1.75 falls on serial day 1, 1899-12-31.
Civil civilOfSerial(double serial) { return civilFromDays(static_cast<std::int64_t>(std::floor(serial)) + kSerialEpoch); }

/// [from, to) of a dynamic date rule around `today`; nothing for other rules.
std::optional<std::pair<double, double>> datePeriod(std::string_view type, double today) {
  // Every period is half-open and whole-day, built from the calendar date of `today`, whatever its
  // time fraction.
  const Civil t = civilOfSerial(today);
  const double day = std::floor(today);
  // Weeks start on Sunday, as the file format's week rules do.
  const auto weekday = static_cast<std::int64_t>(day + kSerialEpoch + 4) % 7;  // 1970-01-01 was a Thursday
  // Adding 7 before the modulo keeps the offset in 0..6 for days before 1970, where % can give a
  // negative result. Weekday 0 is Sunday.
  const double weekStart = day - static_cast<double>((weekday + 7) % 7);
  // Zero-based quarter: August (8) gives q = 2, so thisQuarter is [July 1, October 1).
  const std::int32_t q = (t.m - 1) / 3;
  if (type == "today") return std::pair{day, day + 1};
  if (type == "yesterday") return std::pair{day - 1, day};
  if (type == "tomorrow") return std::pair{day + 1, day + 2};
  if (type == "thisWeek") return std::pair{weekStart, weekStart + 7};
  if (type == "lastWeek") return std::pair{weekStart - 7, weekStart};
  if (type == "nextWeek") return std::pair{weekStart + 7, weekStart + 14};
  if (type == "thisMonth") return std::pair{serialOf(t.y, t.m, 1), serialOf(t.y, t.m + 1, 1)};
  if (type == "lastMonth") return std::pair{serialOf(t.y, t.m - 1, 1), serialOf(t.y, t.m, 1)};
  if (type == "nextMonth") return std::pair{serialOf(t.y, t.m + 1, 1), serialOf(t.y, t.m + 2, 1)};
  if (type == "thisQuarter") return std::pair{serialOf(t.y, q * 3 + 1, 1), serialOf(t.y, q * 3 + 4, 1)};
  // In the first quarter q * 3 - 2 is -2, which serialOf moves to October 1 of the previous year.
  if (type == "lastQuarter") return std::pair{serialOf(t.y, q * 3 - 2, 1), serialOf(t.y, q * 3 + 1, 1)};
  if (type == "nextQuarter") return std::pair{serialOf(t.y, q * 3 + 4, 1), serialOf(t.y, q * 3 + 7, 1)};
  if (type == "thisYear") return std::pair{serialOf(t.y, 1, 1), serialOf(t.y + 1, 1, 1)};
  if (type == "lastYear") return std::pair{serialOf(t.y - 1, 1, 1), serialOf(t.y, 1, 1)};
  if (type == "nextYear") return std::pair{serialOf(t.y + 1, 1, 1), serialOf(t.y + 2, 1, 1)};
  // Ends after today, so today counts as part of the year to date.
  if (type == "yearToDate") return std::pair{serialOf(t.y, 1, 1), day + 1};
  return std::nullopt;
}

// --- cell values ---------------------------------------------------------------------------------

bool isNumber(const Cell* c) { return c && c->kind == ValueKind::Number; }

// The text the extensions render for the cell. Missing or empty cells give "", which the callers
// treat as blank.
std::string displayText(const FilterEnv& env, std::int32_t row, std::int32_t col, const Cell* c) {
  if (!c || !c->hasContent()) return {};
  return env.ext.cellView(CellViewContext{env.book, env.sheet, row, col, *c}).text;
}

std::u16string folded(std::string_view s) {
  // Plain ASCII (numbers, dates, most codes) folds without ICU.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // Each ASCII byte becomes one UTF-16 unit and only A–Z change. ASCII case folding does just
    // that, so both paths give matching results.
    std::u16string out(s.size(), u'\0');
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      out[i] = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
  }
  // Full case folding of the UTF-8 text, so "straße" folds to "strasse", the same as "STRASSE"
  // through the ASCII path.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  u.foldCase();
  return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<std::size_t>(u.length()));
}

// Wildcard match: * any run, ? one character, ~ escapes the next one.
bool wildMatch(std::u16string_view p, std::u16string_view s) {
  // starP is the pattern position just after the last '*' seen, and starS is the last subject
  // position that star has absorbed.
  std::size_t pi = 0, si = 0, starP = std::u16string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == u'*') {
      starP = ++pi;
      starS = si;
      continue;
    }
    if (pi < p.size()) {
      char16_t pc = p[pi];
      std::size_t step = 1;
      // A '~' that ends the pattern has nothing to escape and is compared literally.
      if (pc == u'~' && pi + 1 < p.size()) pc = p[pi + 1], step = 2;
      else if (pc == u'?') {
        pi += 1, si += 1;
        continue;
      }
      if (pc == s[si]) {
        pi += step, si += 1;
        continue;
      }
    }
    // On a mismatch, go back to the last star and let it swallow one more subject character.
    // Example "a*c" against "abc": 'c' fails against 'b', the star takes 'b', and 'c' then
    // matches.
    if (starP == std::u16string_view::npos) return false;
    pi = starP;
    si = ++starS;
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

// Only * and ? count, so a pattern whose only special character is '~' is compared as plain text.
bool hasWildcards(std::u16string_view p) { return p.find_first_of(u"*?") != std::u16string_view::npos; }

// The value counts as a number only if strtod consumes the whole text: "12" and "1e3" do, "12 "
// does not, and "inf" is rejected as not finite.
std::optional<double> plainNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // A copy gives strtod the terminating NUL it needs.
  std::string text(s);
  char* end = nullptr;
  const double x = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

// A criterion value that parses as a number is compared numerically against a numeric cell;
// otherwise the cell's displayed text is compared.
bool comparisonPasses(const FilterEnv& env, const CustomComparison& cmp, std::int32_t row, std::int32_t col, const Cell* c) {
  using Op = CustomComparison::Op;
  if (auto x = plainNumber(cmp.value); x && isNumber(c)) {
    const double v = c->v.number;
    switch (cmp.op) {
      case Op::Equal: return v == *x;
      case Op::NotEqual: return v != *x;
      case Op::Less: return v < *x;
      case Op::LessOrEqual: return v <= *x;
      case Op::Greater: return v > *x;
      case Op::GreaterOrEqual: return v >= *x;
    }
  }
  const std::string text = displayText(env, row, col, c);
  // Both sides are case-folded, so "ABC" equals "abc" in every text comparison below.
  const std::u16string a = folded(text), b = folded(cmp.value);
  if (cmp.op == Op::Equal || cmp.op == Op::NotEqual) {
    // "=" alone means blank cells; a pattern matches the whole text.
    const bool eq = hasWildcards(b) ? wildMatch(b, a) : a == b;
    return (cmp.op == Op::Equal) == eq;
  }
  // Orderings between a number and a text, or texts, compare the texts.
  if (text.empty() || (isNumber(c) && plainNumber(cmp.value))) return false;
  if (isNumber(c)) return false;
  // The order is that of folded UTF-16 code units, not of any locale.
  const int r = a < b ? -1 : a > b ? 1 : 0;
  switch (cmp.op) {
    case Op::Less: return r < 0;
    case Op::LessOrEqual: return r <= 0;
    case Op::Greater: return r > 0;
    case Op::GreaterOrEqual: return r >= 0;
    default: return false;
  }
}

// Accepts "#RRGGBB", "RRGGBB" or 8-digit ARGB, and returns "#" plus six upper-case characters.
// Only the length is checked; any other length gives "".
std::string normColor(std::string_view rgb) {
  std::string s(rgb);
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  if (s.size() == 8) s.erase(0, 2);  // ARGB
  if (s.size() != 6) return {};
  for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return "#" + s;
}

// Style 0, a missing cell or a missing or non-object entry under `key` all mean no colour, "".
std::string styleColor(const Workbook& book, const Cell* cell, std::string_view key) {
  if (!cell || cell->style == 0) return {};
  const auto* v = book.styles().record(cell->style).if_contains(key);
  if (!v || !v->is_object()) return {};
  auto rgb = stringField(v->get_object(), "rgb");
  return rgb ? normColor(*rgb) : std::string();
}

// Checks the levels from year downward and stops at the group's grouping, so a Month group ignores
// day and time.
bool dateGroupMatches(const DateGroup& g, double serial) {
  using L = DateGroup::Level;
  const Civil c = civilOfSerial(serial);
  if (c.y != g.year) return false;
  if (g.grouping == L::Year) return true;
  if (c.m != g.month) return false;
  if (g.grouping == L::Month) return true;
  if (c.d != g.day) return false;
  if (g.grouping == L::Day) return true;
  // The time fraction is rounded to whole seconds: 0.75 gives 64800 s, hour 18, minute 0, second
  // 0.
  const double secs = std::round((serial - std::floor(serial)) * 86400.0);
  const auto total = static_cast<std::int64_t>(secs);
  if (total / 3600 != g.hour) return false;
  if (g.grouping == L::Hour) return true;
  if (total / 60 % 60 != g.minute) return false;
  if (g.grouping == L::Minute) return true;
  return total % 60 == g.second;
}

// A number counts as a date when its cell's pattern is a date-time pattern.
bool isDateCell(const Workbook& book, const Cell* c) { return isNumber(c) && isDateTimePattern(cellPattern(book, *c)); }

// Each array lists the names in the same order as its enum. toJson indexes these arrays by enum
// value and the parsers cast the found index back, so both must change together.
constexpr std::string_view kLevels[] = {"year", "month", "day", "hour", "minute", "second"};
constexpr std::string_view kOps[] = {"equal", "notEqual", "lessThan", "lessThanOrEqual", "greaterThan", "greaterThanOrEqual"};
constexpr std::string_view kKinds[] = {"values", "custom", "top10", "dynamic", "color", "unknown"};

template <std::size_t N>
std::optional<std::size_t> indexOf(const std::string_view (&list)[N], std::string_view s) {
  for (std::size_t i = 0; i < N; ++i) {
    if (list[i] == s) return i;
  }
  return std::nullopt;
}

}  // namespace

// --- model and JSON ------------------------------------------------------------------------------

const FilterColumn* SheetFilter::column(std::int32_t colId) const {
  // Linear scan returning the first match; sheetFilterFromJson keeps colIds unique.
  for (const auto& c : columns) {
    if (c.colId == colId) return &c;
  }
  return nullptr;
}

json::object toJson(const FilterColumn& c) {
  // Only the keys of the column's own kind follow. Optional flags and lists are written only when
  // set or non-empty.
  json::object o{{"colId", c.colId}, {"kind", kKinds[static_cast<int>(c.kind)]}};
  switch (c.kind) {
    case FilterColumn::Kind::Values: {
      json::array values;
      for (const auto& v : c.values) values.emplace_back(v);
      o["values"] = std::move(values);
      if (c.blank) o["blank"] = true;
      if (!c.dateGroups.empty()) {
        json::array groups;
        for (const auto& g : c.dateGroups) {
          groups.push_back(json::object{{"grouping", kLevels[static_cast<int>(g.grouping)]}, {"year", g.year}, {"month", g.month},
                                        {"day", g.day}, {"hour", g.hour}, {"minute", g.minute}, {"second", g.second}});
        }
        o["dateGroups"] = std::move(groups);
      }
      break;
    }
    case FilterColumn::Kind::Custom: {
      json::array list;
      for (const auto& cmp : c.custom) list.push_back(json::object{{"op", kOps[static_cast<int>(cmp.op)]}, {"value", cmp.value}});
      o["custom"] = std::move(list);
      if (c.matchAll) o["and"] = true;
      break;
    }
    case FilterColumn::Kind::Top10:
      o["top"] = c.top;
      o["percent"] = c.percent;
      o["count"] = c.count;
      break;
    case FilterColumn::Kind::Dynamic: o["type"] = c.dynamicType; break;
    case FilterColumn::Kind::Color:
      o["cellColor"] = c.cellColor;
      o["color"] = c.color;
      break;
    case FilterColumn::Kind::Unknown: break;
  }
  if (!c.xml.empty()) o["xml"] = c.xml;
  return o;
}

// Returns nothing for a missing or out-of-grid colId, an unknown kind, a custom criterion with no
// usable comparison, an empty dynamic type, or an Unknown kind without xml.
std::optional<FilterColumn> filterColumnFromJson(const json::object& o) {
  FilterColumn c;
  auto colId = numberField(o, "colId");
  auto kind = stringField(o, "kind");
  if (!colId || *colId < 0 || *colId >= kMaxColumns || !kind) return std::nullopt;
  auto k = indexOf(kKinds, *kind);
  if (!k) return std::nullopt;
  c.colId = static_cast<std::int32_t>(*colId);
  c.kind = static_cast<FilterColumn::Kind>(*k);
  // A missing key, or a value that is not a bool, yields the fallback.
  auto flag = [&](std::string_view key, bool fallback) {
    const auto* v = o.if_contains(key);
    return v && v->is_bool() ? v->get_bool() : fallback;
  };
  switch (c.kind) {
    case FilterColumn::Kind::Values: {
      if (const auto* v = o.if_contains("values"); v && v->is_array()) {
        for (const auto& x : v->get_array()) {
          if (x.is_string()) c.values.emplace_back(x.get_string());
        }
      }
      c.blank = flag("blank", false);
      if (const auto* v = o.if_contains("dateGroups"); v && v->is_array()) {
        for (const auto& x : v->get_array()) {
          if (!x.is_object()) continue;
          const auto& g = x.get_object();
          DateGroup d;
          // Groups with a missing or unknown grouping are skipped; missing fields default to year
          // 0, month 1, day 1 and a time of 0.
          auto level = indexOf(kLevels, stringField(g, "grouping").value_or(""));
          if (!level) continue;
          d.grouping = static_cast<DateGroup::Level>(*level);
          d.year = static_cast<std::int32_t>(numberField(g, "year").value_or(0));
          d.month = static_cast<std::int32_t>(numberField(g, "month").value_or(1));
          d.day = static_cast<std::int32_t>(numberField(g, "day").value_or(1));
          d.hour = static_cast<std::int32_t>(numberField(g, "hour").value_or(0));
          d.minute = static_cast<std::int32_t>(numberField(g, "minute").value_or(0));
          d.second = static_cast<std::int32_t>(numberField(g, "second").value_or(0));
          c.dateGroups.push_back(d);
        }
      }
      break;
    }
    case FilterColumn::Kind::Custom: {
      if (const auto* v = o.if_contains("custom"); v && v->is_array()) {
        for (const auto& x : v->get_array()) {
          if (!x.is_object()) continue;
          auto op = indexOf(kOps, stringField(x.get_object(), "op").value_or(""));
          auto value = stringField(x.get_object(), "value");
          if (!op || !value) continue;
          c.custom.push_back({static_cast<CustomComparison::Op>(*op), std::string(*value)});
          // At most two comparisons are kept; later entries are ignored.
          if (c.custom.size() == 2) break;
        }
      }
      if (c.custom.empty()) return std::nullopt;
      c.matchAll = flag("and", false);
      break;
    }
    case FilterColumn::Kind::Top10:
      c.top = flag("top", true);
      c.percent = flag("percent", false);
      // count is limited to 1..100 for percent and 1..500 otherwise: 0 becomes 1, and 750 without
      // percent becomes 500.
      c.count = std::clamp(numberField(o, "count").value_or(10), 1.0, c.percent ? 100.0 : 500.0);
      break;
    case FilterColumn::Kind::Dynamic:
      c.dynamicType = std::string(stringField(o, "type").value_or(""));
      if (c.dynamicType.empty()) return std::nullopt;
      break;
    case FilterColumn::Kind::Color:
      c.cellColor = flag("cellColor", true);
      // A malformed colour normalizes to "", which matches cells with no colour.
      c.color = normColor(stringField(o, "color").value_or(""));
      break;
    case FilterColumn::Kind::Unknown: break;
  }
  if (auto xml = stringField(o, "xml")) c.xml = std::string(*xml);
  if (c.kind == FilterColumn::Kind::Unknown && c.xml.empty()) return std::nullopt;
  return c;
}

json::object toJson(const SheetFilter& f) {
  json::array cols;
  for (const auto& c : f.columns) cols.push_back(toJson(c));
  json::object o{{"range", rangeToJson(f.range)}, {"columns", std::move(cols)}};
  if (!f.extraXml.empty()) o["extraXml"] = f.extraXml;
  if (!f.rootAttrs.empty()) o["rootAttrs"] = f.rootAttrs;
  return o;
}

// Fails only when the range is missing or outside the grid. Bad columns are dropped rather than
// failing the filter.
std::optional<SheetFilter> sheetFilterFromJson(const json::object& o) {
  SheetFilter f;
  auto range = rangeFromJson(o.if_contains("range"));
  if (!range || !range->withinGrid()) return std::nullopt;
  f.range = *range;
  if (const auto* v = o.if_contains("columns"); v && v->is_array()) {
    for (const auto& x : v->get_array()) {
      if (!x.is_object()) continue;
      auto c = filterColumnFromJson(x.get_object());
      // Drops columns outside the range's width and any later column repeating a colId, so the
      // first one read wins.
      if (!c || c->colId >= f.range.columnCount() || f.column(c->colId)) continue;
      f.columns.push_back(std::move(*c));
    }
  }
  // Restores the sorted-by-colId order regardless of the order in the JSON.
  std::sort(f.columns.begin(), f.columns.end(), [](const FilterColumn& a, const FilterColumn& b) { return a.colId < b.colId; });
  if (auto x = stringField(o, "extraXml")) f.extraXml = std::string(*x);
  if (auto x = stringField(o, "rootAttrs")) f.rootAttrs = std::string(*x);
  return f;
}

// --- deciding rows -------------------------------------------------------------------------------

double todaySerial() {
  // Serial of local midnight for today's date; the time of day is not kept.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return serialOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// The numbers are gathered from every data row of the column, including rows that other criteria
// hide.
ColumnStats columnStats(const FilterEnv& env, const SheetFilter& filter, const FilterColumn& column) {
  ColumnStats s;
  if (column.kind == FilterColumn::Kind::Values) {
    for (const auto& v : column.values) s.chosen.insert(folded(v));
  }
  if (column.kind != FilterColumn::Kind::Top10 && column.kind != FilterColumn::Kind::Dynamic) return s;
  const std::int32_t col = filter.range.startColumn + column.colId;
  std::vector<double> numbers;
  // Only numeric cells the sheet reports in the column count; texts and empty cells do not add to
  // the average.
  env.sheet.forEachCell({filter.range.startRow + 1, col, filter.range.endRow, col}, [&](std::int32_t, const Cell& c) {
    if (c.kind == ValueKind::Number) numbers.push_back(c.v.number);
  });
  if (numbers.empty()) return s;
  s.hasNumbers = true;
  double sum = 0;
  for (double x : numbers) sum += x;
  s.average = sum / static_cast<double>(numbers.size());
  if (column.kind == FilterColumn::Kind::Top10) {
    const auto n = numbers.size();
    // With percent the count is n * count / 100 rounded down; otherwise it is the count truncated
    // to an integer.
    std::size_t keep = column.percent ? static_cast<std::size_t>(std::floor(static_cast<double>(n) * column.count / 100.0))
                                      : static_cast<std::size_t>(column.count);
    // At least one value is kept: 7 numbers at 10 percent give 0, raised to 1.
    keep = std::clamp<std::size_t>(keep, 1, n);
    auto nth = numbers.begin() + static_cast<std::ptrdiff_t>(keep - 1);
    // After nth_element the kept-th largest (or smallest) value sits at nth, and that value
    // becomes the threshold.
    if (column.top) std::nth_element(numbers.begin(), nth, numbers.end(), std::greater<double>());
    else std::nth_element(numbers.begin(), nth, numbers.end());
    // Ties pass too: with 9, 9, 5, 2 and top 1, the threshold is 9 and both 9s pass.
    s.topThreshold = *nth;
  }
  return s;
}

// Evaluates one criterion for one cell, using stats from columnStats for the same column.
bool passes(const FilterEnv& env, const FilterColumn& column, const ColumnStats& stats, std::int32_t row, std::int32_t col) {
  const Cell* c = env.sheet.cell(row, col);
  switch (column.kind) {
    case FilterColumn::Kind::Values: {
      const std::string text = displayText(env, row, col, c);
      if (text.empty()) return column.blank;
      // A date cell passes if any date group holds its serial. Otherwise it still passes if its
      // text was chosen.
      if (isDateCell(env.book, c)) {
        for (const auto& g : column.dateGroups) {
          if (dateGroupMatches(g, c->v.number)) return true;
        }
      }
      return stats.chosen.contains(folded(text));
    }
    case FilterColumn::Kind::Custom: {
      // With matchAll every comparison must pass, otherwise any one is enough.
      bool all = true, any = false;
      for (const auto& cmp : column.custom) {
        const bool ok = comparisonPasses(env, cmp, row, col, c);
        all = all && ok;
        any = any || ok;
      }
      return column.matchAll ? all : any;
    }
    case FilterColumn::Kind::Top10:
      if (!isNumber(c)) return false;
      return column.top ? c->v.number >= stats.topThreshold : c->v.number <= stats.topThreshold;
    case FilterColumn::Kind::Dynamic: {
      const std::string& t = column.dynamicType;
      if (!isNumber(c)) return false;
      const double v = c->v.number;
      if (t == "aboveAverage") return v > stats.average;
      if (t == "belowAverage") return v < stats.average;
      // Q1–Q4 treat any numeric cell as a serial date and compare its quarter; March falls in Q1.
      if (t.size() == 2 && t[0] == 'Q' && t[1] >= '1' && t[1] <= '4') return (civilOfSerial(v).m - 1) / 3 == t[1] - '1';
      if (t.size() >= 2 && t[0] == 'M') {
        // atoi reads the digits after 'M'. A type like "Mx" gives 0, which is out of range and
        // passes nothing.
        const int m = std::atoi(t.c_str() + 1);
        return m >= 1 && m <= 12 && civilOfSerial(v).m == m;
      }
      // Date periods are half-open: a value at the period's end belongs to the next period.
      if (auto p = datePeriod(t, env.today)) return v >= p->first && v < p->second;
      return true;  // a rule we do not know hides nothing
    }
    case FilterColumn::Kind::Color: {
      const std::string have = column.cellColor ? cellFillColor(env.book, c) : cellFontColor(env.book, c);
      return have == column.color;
    }
    case FilterColumn::Kind::Unknown: return true;
  }
  return true;
}

// Starts with every data row passing and applies each criterion in turn, so the result is the AND
// of all columns.
std::vector<bool> passingRows(const FilterEnv& env, const SheetFilter& filter) {
  const std::int32_t first = filter.range.startRow + 1;
  // A range with only its header row gives no rows at all.
  const std::int32_t count = std::max(0, filter.range.endRow - first + 1);
  std::vector<bool> out(static_cast<std::size_t>(count), true);
  for (const auto& column : filter.columns) {
    const ColumnStats stats = columnStats(env, filter, column);
    const std::int32_t col = filter.range.startColumn + column.colId;
    for (std::int32_t i = 0; i < count; ++i) {
      // Rows already rejected are not evaluated again.
      if (out[static_cast<std::size_t>(i)] && !passes(env, column, stats, first + i, col)) out[static_cast<std::size_t>(i)] = false;
    }
  }
  return out;
}

// --- the drop-down list ---------------------------------------------------------------------------

std::string cellFillColor(const Workbook& book, const Cell* cell) { return styleColor(book, cell, "bg"); }
std::string cellFontColor(const Workbook& book, const Cell* cell) { return styleColor(book, cell, "cl"); }

// `col` is a sheet column. Its offset into the range selects the column's own criterion, if it has
// one.
FilterList filterList(const FilterEnv& env, const SheetFilter& filter, std::int32_t col, std::size_t limit) {
  FilterList out;
  const std::int32_t colId = col - filter.range.startColumn;
  // Rows the other columns leave visible.
  SheetFilter others = filter;
  // Without its own criterion, the list shows values the user could check back in, not just those
  // now visible.
  std::erase_if(others.columns, [&](const FilterColumn& c) { return c.colId == colId; });
  const auto visible = passingRows(env, others);
  const FilterColumn* own = filter.column(colId);
  // With no own criterion the default stats are used and every item stays checked.
  const ColumnStats ownStats = own ? columnStats(env, filter, *own) : ColumnStats{};

  // The row and cell of a text's first visible occurrence, plus how often that exact text occurs.
  struct Entry {
    std::int32_t row;
    const Cell* cell;
    std::size_t count;
  };
  // Texts are grouped by their exact display text, so "Abc" and "abc" become separate items even
  // though checking compares folded text.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::string> texts;
  std::vector<Entry> entries;
  std::size_t blanks = 0;
  // The first blank row stands for all blanks when deciding whether the blank item is checked.
  std::int32_t blankRow = -1;
  std::unordered_set<std::string> fills, fonts;
  std::size_t numbers = 0, dates = 0, valued = 0;
  const std::int32_t first = filter.range.startRow + 1;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(visible.size()); ++i) {
    if (!visible[static_cast<std::size_t>(i)]) continue;
    const std::int32_t row = first + i;
    const Cell* c = env.sheet.cell(row, col);
    // Colours come from every visible row, blanks included; "" records cells with no colour.
    fills.insert(cellFillColor(env.book, c));
    fonts.insert(cellFontColor(env.book, c));
    std::string text = displayText(env, row, col, c);
    if (text.empty()) {
      if (blanks++ == 0) blankRow = row;
      continue;
    }
    ++valued;
    if (isNumber(c)) ++numbers;
    if (isDateCell(env.book, c)) ++dates;
    // try_emplace stores the new entry's index only when the text is seen for the first time.
    auto [it, added] = index.try_emplace(std::move(text), entries.size());
    if (added) {
      texts.push_back(it->first);
      entries.push_back({row, c, 1});
    } else {
      ++entries[it->second].count;
    }
  }
  // Numbers in value order, then the rest by the kit's sort comparison (the
  // Turkish alphabet once the locale has registered it).
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto num = [&](std::size_t i) { return isNumber(entries[i].cell); };
  // The partition moves numeric entries in front, keeping the relative order of the rest.
  auto mid = std::stable_partition(order.begin(), order.end(), num);
  // Numbers sort by the value of their first occurrence's cell.
  std::sort(order.begin(), mid, [&](std::size_t a, std::size_t b) { return entries[a].cell->v.number < entries[b].cell->v.number; });
  std::stable_sort(mid, order.end(), [&](std::size_t a, std::size_t b) {
    return env.ext.compare(SortOrder::Ascending, SortItem{env.book, entries[a].cell}, SortItem{env.book, entries[b].cell}) < 0;
  });
  std::unordered_set<std::u16string> chosen;
  if (own && own->kind == FilterColumn::Kind::Values) {
    for (const auto& v : own->values) chosen.insert(folded(v));
  }
  // Tells whether an item's checkbox is ticked under the column's current criterion.
  auto checkedOf = [&](std::int32_t row, const std::string& text) {
    if (!own) return true;
    // A non-date value criterion is judged on the folded text alone, matching how passes looks up
    // chosen texts.
    if (own->kind == FilterColumn::Kind::Values && !text.empty() && !isDateCell(env.book, env.sheet.cell(row, col))) {
      return chosen.contains(folded(text));
    }
    // Other kinds, and dates, use the first row carrying the text, so ties between rows are
    // settled by that row alone.
    return passes(env, *own, ownStats, row, col);
  };
  for (std::size_t i : order) {
    // Stops after `limit` items and flags the rest as cut off. The blank item below is still added
    // past the limit.
    if (out.items.size() >= limit) {
      out.truncated = true;
      break;
    }
    out.items.push_back({texts[i], checkedOf(entries[i].row, texts[i]), entries[i].count});
  }
  if (blanks > 0) out.items.push_back({"", checkedOf(blankRow, {}), blanks});
  out.fillColors.assign(fills.begin(), fills.end());
  out.fontColors.assign(fonts.begin(), fonts.end());
  std::sort(out.fillColors.begin(), out.fillColors.end());
  std::sort(out.fontColors.begin(), out.fontColors.end());
  // More than half of the non-blank values must be numbers: 3 of 5 gives 6 > 5, but 2 of 4 gives 4
  // > 4, false.
  out.numeric = valued > 0 && numbers * 2 > valued;
  out.dates = valued > 0 && dates * 2 > valued;
  return out;
}

// --- current region -------------------------------------------------------------------------------

CellRange currentRegion(const Worksheet& sheet, CellRange r) {
  // Grows the range one row or column at a time while a neighbouring line, widened by one cell at
  // each end so diagonals count, holds content.
  const std::int32_t maxRow = sheet.config().rowCount - 1, maxCol = sheet.config().columnCount - 1;
  auto rowHas = [&](std::int32_t row, std::int32_t c0, std::int32_t c1) {
    bool found = false;
    if (row < 0 || row > maxRow) return false;
    // Columns are clamped to the grid and rows outside it count as empty.
    sheet.forEachCell({row, std::max(0, c0), row, std::min(maxCol, c1)}, [&](std::int32_t, const Cell& c) { found = found || c.hasContent(); });
    return found;
  };
  auto colHas = [&](std::int32_t col, std::int32_t r0, std::int32_t r1) {
    if (col < 0 || col > maxCol) return false;
    // Rows past the sheet's row span hold no cells, so the scan stops there.
    for (std::int32_t row = std::max(0, r0); row <= std::min({r1, maxRow, sheet.rowSpan() - 1}); ++row) {
      if (const Cell* c = sheet.cell(row, col); c && c->hasContent()) return true;
    }
    return false;
  };
  // Repeats until a full pass adds nothing, since growing in one direction can expose content next
  // to another. Example: from A1 with only B2 filled, the bottom step reaches row 2, then the
  // right step reaches column B, giving A1:B2.
  for (bool changed = true; changed;) {
    changed = false;
    while (rowHas(r.endRow + 1, r.startColumn - 1, r.endColumn + 1)) ++r.endRow, changed = true;
    while (rowHas(r.startRow - 1, r.startColumn - 1, r.endColumn + 1)) --r.startRow, changed = true;
    while (colHas(r.endColumn + 1, r.startRow - 1, r.endRow + 1)) ++r.endColumn, changed = true;
    while (colHas(r.startColumn - 1, r.startRow - 1, r.endRow + 1)) --r.startColumn, changed = true;
  }
  return r;
}

}  // namespace telvo::kit
