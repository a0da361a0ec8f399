#pragma once
// A sheet's AutoFilter: the filtered rectangle (its first row holds the
// headers), one criterion per filtered column, which rows pass, and the
// drop-down's list of a column's values. Rows a filter hides carry their own
// flag (RowInfo::fh), apart from rows hidden by hand.
//
// Criteria mirror what spreadsheet files store: a list of values (and date
// groups), one or two custom comparisons, top/bottom N (or percent), a
// dynamic rule (above average, dates of a period) and a colour. A column read
// from a file keeps the element it came from; it is written back as it came
// until its criterion changes, so criteria the kit does not model survive.

#include "kit/types.hpp"

#include <boost/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace telvo::kit {

namespace json = boost::json;

class Workbook;
class Worksheet;
class Extensions;
struct Cell;

inline constexpr std::string_view kFiltersResource = "SHEET_FILTER_PLUGIN";

/// A date group of a values criterion: every date in the named year (and
/// month, day … down to `grouping`).
struct DateGroup {
  enum class Level : std::uint8_t { Year, Month, Day, Hour, Minute, Second };
  Level grouping = Level::Year;
  std::int32_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool operator==(const DateGroup&) const = default;
};

/// One comparison of a custom criterion. Text values may hold the wildcards
/// * and ? ("abc*" begins with abc); "~" escapes them.
struct CustomComparison {
  enum class Op : std::uint8_t { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };
  Op op = Op::Equal;
  std::string value;
  bool operator==(const CustomComparison&) const = default;
};

struct FilterColumn {
  enum class Kind : std::uint8_t { Values, Custom, Top10, Dynamic, Color, Unknown };
  std::int32_t colId = 0;  ///< offset from the filter's first column
  Kind kind = Kind::Unknown;
  // Values: displayed texts that pass; blank cells pass when `blank`.
  std::vector<std::string> values;
  std::vector<DateGroup> dateGroups;
  bool blank = false;
  // Custom: one or two comparisons, both (and) or either (or).
  std::vector<CustomComparison> custom;
  bool matchAll = false;
  // Top10: the `count` largest (smallest) values, or that percent of them.
  bool top = true, percent = false;
  double count = 10;
  // Dynamic: aboveAverage, belowAverage, today, thisMonth, lastYear, Q1…Q4, M1…M12 …
  std::string dynamicType;
  // Color: fill colour (else font colour) as "#RRGGBB"; empty = no fill.
  bool cellColor = true;
  std::string color;
  /// The file's `filterColumn` element in carried form (placeholders for
  /// styles), written back while the criterion is unchanged. Empty for
  /// criteria made here.
  std::string xml;
  bool operator==(const FilterColumn&) const = default;
};

struct SheetFilter {
  CellRange range;  ///< first row: the headers
  std::vector<FilterColumn> columns;  ///< sorted by colId
  /// Children of the file's autoFilter other than filterColumn (sortState,
  /// extLst), carried form, written back as they came.
  std::string extraXml;
  /// The file's attributes of the autoFilter tag other than its range
  /// (namespace declarations …), written back as they came.
  std::string rootAttrs;
  bool operator==(const SheetFilter&) const = default;

  const FilterColumn* column(std::int32_t colId) const;
  bool hasCriteria() const { return !columns.empty(); }
};

/// The criterion of one column as JSON (the snapshot and the bridge), and back.
json::object toJson(const FilterColumn& column);
std::optional<FilterColumn> filterColumnFromJson(const json::object& o);
json::object toJson(const SheetFilter& filter);
std::optional<SheetFilter> sheetFilterFromJson(const json::object& o);

/// What deciding a row needs beside the cells.
struct FilterEnv {
  const Workbook& book;
  const Worksheet& sheet;
  const Extensions& ext;
  double today = 0;  ///< serial date of today (dynamic date rules)
};

/// Today's serial date on this machine's clock.
double todaySerial();

/// For every data row of the filter (below the header, through range.endRow),
/// whether it passes every criterion; index 0 is range.startRow + 1.
std::vector<bool> passingRows(const FilterEnv& env, const SheetFilter& filter);

/// Whether a cell passes one criterion; `stats` holds what top/average rules need.
struct ColumnStats {
  double average = 0;
  double topThreshold = 0;  ///< top: values ≥ it pass; bottom: values ≤ it pass
  bool hasNumbers = false;
  std::unordered_set<std::u16string> chosen;  ///< a values criterion's texts, case-folded
};
ColumnStats columnStats(const FilterEnv& env, const SheetFilter& filter, const FilterColumn& column);
bool passes(const FilterEnv& env, const FilterColumn& column, const ColumnStats& stats, std::int32_t row, std::int32_t col);

/// One entry of a column's drop-down list.
struct FilterListItem {
  std::string text;  ///< the displayed text; empty for blank cells
  bool checked = true;
  std::size_t count = 0;
};
struct FilterList {
  std::vector<FilterListItem> items;  ///< Turkish order (the kit's sort comparison), blanks last
  bool truncated = false;             ///< more distinct values than `limit`
  std::vector<std::string> fillColors, fontColors;  ///< "#RRGGBB"; "" = none
  bool numeric = false, dates = false;  ///< most values are numbers / dates
};
/// The distinct values of `col` among the data rows that other columns'
/// criteria leave visible, at most `limit` of them.
FilterList filterList(const FilterEnv& env, const SheetFilter& filter, std::int32_t col, std::size_t limit = 10000);

/// The cell's fill and font colour as "#RRGGBB" ("" when none).
std::string cellFillColor(const Workbook& book, const Cell* cell);
std::string cellFontColor(const Workbook& book, const Cell* cell);

/// The block of filled cells around `range` (Excel's current region): grows
/// while a neighbouring row or column holds a cell next to it.
CellRange currentRegion(const Worksheet& sheet, CellRange range);

}  // namespace telvo::kit
