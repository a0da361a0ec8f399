#pragma once
// Tables (list objects): a named rectangle of a sheet with an optional header
// row and totals row, its column names and its style. Tables read from a
// package remember their part, which is written back byte for byte while the
// table is unchanged. Formulas refer to tables by name (Tablo1[Tutar]).

#include "kit/types.hpp"

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit {

namespace json = boost::json;

class Kit;
class Workbook;

inline constexpr std::string_view kTablesResource = "TELVO_TABLES";
/// Header of a column without one: "Sütun1", "Sütun2" …
inline constexpr std::string_view kTableColumnBase = "Sütun";

namespace texts {
inline constexpr std::string_view kTableName = "telvo.tables.name";
inline constexpr std::string_view kTableOverlap = "telvo.tables.overlap";
inline constexpr std::string_view kTableResize = "telvo.tables.resize";
}  // namespace texts

struct Table {
  std::string sheetId;
  std::string name;  ///< the display name formulas use
  std::int32_t id = 0;  ///< the package's table id
  CellRange range;      ///< header row (if any) through totals row (if any)
  bool headerRow = true;
  std::int32_t totalsRows = 0;  ///< 0 or 1
  std::vector<std::string> columns;
  std::string style = "TableStyleMedium2";
  bool bandedRows = true, bandedColumns = false, firstColumn = false, lastColumn = false;
  /// The package part it came from ("xl/tables/table1.xml"); empty for tables made here.
  std::string part;
  /// The name and range the part was read with: while both are unchanged the
  /// carried part is written back as it came.
  std::string partName;
  CellRange partRange;
  bool operator==(const Table&) const = default;

  /// Rows holding data: below the header, above the totals (may be empty).
  std::int32_t firstDataRow() const { return range.startRow + (headerRow ? 1 : 0); }
  std::int32_t lastDataRow() const { return range.endRow - totalsRows; }
  /// Index of the column named `name` (case-insensitive), or -1.
  std::int32_t columnIndex(std::string_view name) const;
  /// Changed since it was read from its part (or made here).
  bool changedSinceRead() const { return part.empty() || name != partName || !(range == partRange); }
};

json::object toJson(const Table& t);
std::optional<Table> tableFromJson(const json::object& o);

/// The table of `book` named `name` (case-insensitive), or nullptr.
const Table* findTable(const std::vector<Table>& tables, std::string_view name);
/// The table of a sheet holding the cell, or nullptr.
const Table* tableAt(const std::vector<Table>& tables, std::string_view sheetId, std::int32_t row, std::int32_t col);

/// Whether `name` may name a table: a valid defined name not used by another table or defined name.
bool validTableName(const Workbook& book, std::string_view name, std::string_view except = {});

/// Rewrites the structured references to table `oldName` in a formula text (without "=").
std::string renameTableInFormula(std::string_view formula, std::string_view oldName, std::string_view newName);

/// Registers sheet.command.insert-table {unitId?, subUnitId?, range, name?},
/// sheet.command.rename-table {name, newName} and sheet.command.resize-table {name, range}.
void registerTableCommands(Kit& kit);

}  // namespace telvo::kit
