#pragma once
// What printing reads of a sheet: the cells with their resolved styles,
// sizes, hidden rows and columns, merges, notes and the extent of printable
// content; built from the open workbook, one model per printed sheet.

#include "kit/types.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace telvo::kit {
class Kit;
class Workbook;
class Worksheet;
}  // namespace telvo::kit

namespace telvo::print {

namespace json = boost::json;

struct PrintCell {
  std::string text;        ///< raw value as text (empty without value)
  std::uint32_t style = 0; ///< index into PrintSheetModel::styles (0 = none)
  bool num = false, boolean = false, err = false;
};

struct PrintNote {
  std::int32_t row = 0, col = 0;
  std::string text;
  bool shown = false;
  double width = 0, height = 0;  ///< 0 when the record has none
};

/// A chart over the sheet: its corners (cells and pixel offsets), record and values.
struct PrintChart {
  std::int32_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
  double dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
  json::object chart, data;
};

struct PrintSheetModel {
  std::string id, name;
  std::map<std::int32_t, std::map<std::int32_t, PrintCell>> cells;  ///< row → column → cell
  std::map<std::int32_t, double> colWidths, rowHeights;              ///< explicit sizes, pixels
  double defaultColWidth = 64, defaultRowHeight = 20;
  std::set<std::int32_t> hiddenRows, hiddenCols;
  std::vector<kit::CellRange> merges;
  std::int32_t lastRow = -1, lastCol = -1;
  std::vector<PrintNote> notes;
  std::vector<PrintChart> charts;
  std::vector<json::object> styles{json::object{}};  ///< resolved style records; [0] is empty
  /// The displayed text of a cell (number formats applied), or nothing to
  /// keep the raw text; unset when there is no kit to ask.
  std::function<std::optional<std::string>(std::int32_t row, std::int32_t col)> display;

  double colWidth(std::int32_t c) const {
    auto it = colWidths.find(c);
    return it != colWidths.end() ? it->second : defaultColWidth;
  }
  double rowHeight(std::int32_t r) const {
    auto it = rowHeights.find(r);
    return it != rowHeights.end() ? it->second : defaultRowHeight;
  }
  const PrintCell* cell(std::int32_t r, std::int32_t c) const {
    auto row = cells.find(r);
    if (row == cells.end()) return nullptr;
    auto it = row->second.find(c);
    return it == row->second.end() ? nullptr : &it->second;
  }
  const json::object& style(const PrintCell& c) const { return styles[c.style < styles.size() ? c.style : 0]; }
};

enum class Scope { Active, Workbook, Selection };

struct PrintSources {
  std::vector<PrintSheetModel> models;
  std::optional<kit::CellRange> selection;  ///< the active range of the active sheet
  std::map<std::string, json::object> pictures;  ///< sheet id → header/footer pictures
};

/// True for the error texts the print flags as errors (English and Turkish spellings).
bool isPrintErrorText(std::string_view text);

/// One sheet's print model. `kit`, when given, supplies the displayed texts.
/// Without `withCells` only the extent, sizes, merges and notes are taken:
/// enough to cut pages, at a fraction of the memory.
PrintSheetModel buildPrintModel(const kit::Workbook& book, const kit::Worksheet& sheet, const kit::Kit* kit, bool withCells = true);

/// Models of the sheets in `scope`: every visible sheet in tab order for the
/// workbook, else the active sheet.
PrintSources buildPrintSources(const kit::Workbook& book, Scope scope, const kit::Kit* kit);

/// The sheet's effective page setup (file record and the user's edits).
json::object sheetPageSetup(const kit::Workbook& book, std::string_view sheetId);

}  // namespace telvo::print
