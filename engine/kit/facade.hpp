#pragma once
// The C++ facade over the kit: workbook, sheet and range objects that read
// the model directly and change it only through commands.

#include "kit/kit.hpp"

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace telvo::kit {

class FRange;
class FWorksheet;

/// Plain text of a rich-text document (its data stream without the closing
/// paragraph marks).
std::string richPlainText(const json::value& doc);

class FWorkbook {
 public:
  FWorkbook(Kit& kit, Workbook& book) : kit_(&kit), book_(&book) {}
  const std::string& id() const { return book_->id(); }
  const std::string& name() const { return book_->name(); }
  CommandResult rename(std::string_view name);
  std::vector<FWorksheet> sheets() const;
  std::optional<FWorksheet> activeSheet() const;
  CommandResult setActiveSheet(std::string_view sheetId);
  std::optional<FWorksheet> sheetById(std::string_view id) const;
  std::optional<FWorksheet> sheetByName(std::string_view name) const;
  /// The workbook snapshot.
  json::object save() const;
  Workbook& model() const { return *book_; }
  Kit& kit() const { return *kit_; }

 private:
  Kit* kit_;
  Workbook* book_;
};

class FWorksheet {
 public:
  FWorksheet(Kit& kit, Workbook& book, Worksheet& sheet) : kit_(&kit), book_(&book), sheet_(&sheet) {}
  const std::string& id() const { return sheet_->id(); }
  const std::string& name() const { return sheet_->name(); }
  /// The range of the active selection.
  FRange activeRange() const;
  std::vector<FRange> selectionRanges() const;
  FRange range(std::int32_t row, std::int32_t col, std::int32_t rows = 1, std::int32_t cols = 1) const;
  /// A range from A1 text on this sheet; nothing for malformed text.
  std::optional<FRange> range(std::string_view a1) const;
  double rowHeight(std::int32_t row) const { return sheet_->rowHeight(row); }
  /// The raw cell record (empty object for an empty cell).
  json::object cellRecord(std::int32_t row, std::int32_t col) const;
  /// The sheet record of the snapshot.
  json::object config() const;
  CommandResult setDefaultStyle(const json::object& style);
  Worksheet& model() const { return *sheet_; }

 private:
  Kit* kit_;
  Workbook* book_;
  Worksheet* sheet_;
};

class FRange {
 public:
  FRange(Kit& kit, Workbook& book, Worksheet& sheet, CellRange range) : kit_(&kit), book_(&book), sheet_(&sheet), range_(range) {}
  std::int32_t row() const { return range_.startRow; }
  std::int32_t column() const { return range_.startColumn; }
  std::int32_t lastRow() const { return range_.endRow; }
  std::int32_t lastColumn() const { return range_.endColumn; }
  std::int32_t width() const { return range_.columnCount(); }
  std::int32_t height() const { return range_.rowCount(); }
  const CellRange& cells() const { return range_; }
  std::string a1() const { return formatA1(range_); }
  /// True when the range is exactly one merged area.
  bool isMerged() const;

  /// Raw values row by row: numbers, texts (plain text of rich cells),
  /// logical values as 1/0, null for empty cells.
  std::vector<std::vector<json::value>> rawValues() const;
  /// Texts as displayed (until number formats are applied: the raw value as text).
  std::vector<std::vector<std::string>> displayValues() const;
  /// Formula of the first cell ("" when none) and its raw value.
  std::string formula() const;
  json::value value() const;

  /// Writes values (numbers, texts, logical values, null to clear, or texts
  /// beginning with "=" as formulas) from the first cell.
  CommandResult setValues(const std::vector<std::vector<json::value>>& values);
  CommandResult setValue(const json::value& value);
  CommandResult setNumberFormat(std::string_view pattern);
  CommandResult setFontColor(std::string_view rgb);
  CommandResult setFontSize(double points);
  CommandResult setFontWeight(bool bold);
  CommandResult setFontStyle(bool italic);
  /// "underline", "line-through" or "none".
  CommandResult setFontLine(std::string_view line);
  CommandResult setBackground(std::string_view rgb);
  /// 1 left, 2 center, 3 right (0 removes) and 1 top, 2 middle, 3 bottom.
  CommandResult setHorizontalAlignment(int code);
  CommandResult setVerticalAlignment(int code);
  /// position as for set-border-position; style code as in the snapshot.
  CommandResult setBorder(std::string_view position, int style = 1, std::string_view color = "#000000");
  /// Links the first cell to `url`, showing `label` (the address when empty).
  CommandResult setHyperlink(std::string_view url, std::string_view label = {});
  CommandResult insertRowsBefore();
  CommandResult insertColumnsBefore();
  CommandResult deleteRows();
  CommandResult deleteColumns();
  CommandResult merge();
  CommandResult unmerge();

 private:
  json::object target() const;
  CommandResult style(json::object patch);
  Kit* kit_;
  Workbook* book_;
  Worksheet* sheet_;
  CellRange range_;
};

}  // namespace telvo::kit
