#pragma once
// Conditional formats evaluated for the cells the grid shows. The rules are
// the sheet's `SHEET_CONDITIONAL_FORMATTING_PLUGIN` entries, first entry first
// (highest priority). Rule records (`rule` of an entry):
//
//   highlightCell  subType "number" (operator, value [a, b]: numbers, or texts
//                  read as formulas written at the range's top-left cell),
//                  containsText / notContainsText / beginsWith / endsWith (text),
//                  timePeriod (operator today, yesterday, tomorrow, last7Days,
//                  thisWeek, lastWeek, nextWeek, thisMonth, lastMonth, nextMonth),
//                  containsBlanks / notContainsBlanks / containsErrors /
//                  notContainsErrors; `style`
//   formula        formula (true for a cell when its value is true or a non-zero number), style
//   duplicateValues, uniqueValues   style
//   rank           value N, isPercent, isBottom, style
//   average        operator greaterThan / lessThan / greaterThanOrEqual /
//                  lessThanOrEqual, stdDev (0 for the plain average), style
//   dataBar        config {min, max: {type, value}, positiveColor, negativeColor,
//                  isGradient, axisPosition automatic/middle/none, axisColor,
//                  isShowValue, minLength, maxLength}
//   colorScale     config [{value: {type, value}, color}] (two or three stops)
//   iconSet        iconSet (the set's name), reverse, isShowValue,
//                  config [{value: {type, value}, operator}] lowest threshold first
//
// Threshold types: min, max, autoMin, autoMax, num, percent, percentile, formula.
// Statistics of range-wide rules (ranks, averages, duplicates, scales, bars,
// icons) are computed once per rule and kept until a cell of its ranges changes.

#include "kit/side_records.hpp"
#include "kit/types.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace telvo::kit {

class Kit;
class Workbook;
class Worksheet;

/// Registers "sheet.mutation.set-conditional-rules" (replaces a sheet's rule
/// list; the inverse holds the previous one) and the commands built on it:
/// add-conditional-rule {rule, ranges?} (first in priority, on the selection
/// when no ranges are given), set-conditional-rule {cfId, rule},
/// delete-conditional-rule {cfId}, move-conditional-rule {cfId, index},
/// clear-range-conditional-rule {ranges?} and clear-worksheet-conditional-rule.
void registerConditionalFormatCommands(Kit& kit);

/// A value as the rules compare it.
struct CfValue {
  enum class Kind { Empty, Number, Text, Bool, Error } kind = Kind::Empty;
  double number = 0;
  std::string text;
  static CfValue num(double x) { return {Kind::Number, x, {}}; }
  static CfValue str(std::string s) { return {Kind::Text, 0, std::move(s)}; }
};

/// Evaluates `formula` as written at `anchor` of `sheet` and moved to `at`
/// (relative references follow). Nothing when it cannot be evaluated yet.
using CfFormulaHook = std::function<std::optional<CfValue>(const Workbook&, const Worksheet& sheet, const std::string& formula,
                                                           CellAddress anchor, CellAddress at)>;

struct CfDataBar {
  double start = 0, end = 0;  ///< where the bar runs, as fractions of the cell's width
  double axis = -1;           ///< the axis as a fraction of the width; −1 without one
  std::string color;          ///< "#RRGGBB"
  std::string axisColor;
  bool gradient = true;
  bool negative = false;
};

struct CfIcon {
  std::string set;  ///< "3Arrows" …
  int index = 0;    ///< 0 = the set's lowest icon
};

/// What the rules give one cell.
struct CfCellFormat {
  json::object style;                 ///< style keys of the highlight rules that hold (bg, cl, bl, it, st, ul, bd)
  std::optional<std::string> fill;    ///< a colour scale's colour
  std::optional<CfDataBar> bar;
  std::optional<CfIcon> icon;
  bool hideValue = false;             ///< a bar or icon rule that shows no value
  bool empty() const { return style.empty() && !fill && !bar && !icon; }
};

/// The cell format as the bridge sends it: {s, fill, bar, icon, hide}.
json::object toJson(const CfCellFormat& f);

/// Parses "#RRGGBB", "RRGGBB", "AARRGGBB" and "rgb(r,g,b)" into "#RRGGBB"; empty when unreadable.
std::string normaliseColor(std::string_view text);

class ConditionalFormats {
 public:
  explicit ConditionalFormats(CfFormulaHook hook = {});
  ~ConditionalFormats();

  /// The day serial "today" means for date rules (tests fix it; by default the local date).
  void setToday(std::optional<double> serial) { today_ = serial; }

  /// Calls `f(row, col, format)` for every cell of `area` a rule gives a format.
  void evaluate(const Workbook& book, const Worksheet& sheet, const CellRange& area,
                const std::function<void(std::int32_t, std::int32_t, const CfCellFormat&)>& f);
  /// The format of one cell (empty when no rule holds).
  CfCellFormat cellFormat(const Workbook& book, const Worksheet& sheet, std::int32_t row, std::int32_t col);

  /// Cells of `sheetId` in `changed` were written: drops the statistics of the
  /// rules whose ranges meet them and returns the areas to draw again, by
  /// sheet id: the ranges of those range-wide rules, and of the formula rules
  /// (on any sheet of the workbook) that may read the cells.
  std::vector<std::pair<std::string, CellRange>> cellsChanged(const Workbook& book, std::string_view sheetId, const CellRange& changed);
  /// Forgets everything known of a workbook (rules replaced, workbook closed).
  void forget(std::string_view unitId);

  /// How many times range statistics were computed (for tests of the cache).
  std::size_t statisticsBuilt() const { return built_; }

 private:
  struct Rule;
  struct SheetRules;
  SheetRules& rulesOf(const Workbook& book, const Worksheet& sheet);
  CfCellFormat formatAt(const Workbook& book, const Worksheet& sheet, SheetRules& rules, std::int32_t row, std::int32_t col);
  double today() const;

  CfFormulaHook hook_;
  std::optional<double> today_;
  std::map<std::string, std::unique_ptr<SheetRules>, std::less<>> sheets_;  ///< "unit\nsheet" → rules
  std::size_t built_ = 0;
};

}  // namespace telvo::kit
