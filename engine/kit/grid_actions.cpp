/*
 * Implements the grid's key actions: where Ctrl+arrow lands, the nearest content beside a cell,
 * and committing editor text. jumpTarget first checks the start cell and its neighbour. If both
 * are filled it walks to the end of the run. Otherwise it searches for the next filled cell,
 * falling back to the sheet's edge. A commit turns the text into a record, passes it through the
 * kit's edit path, and then writes it with the set-range-values command so it becomes one undoable
 * step.
 */
#include "kit/grid_actions.hpp"

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"

#include <algorithm>
#include <string>

namespace telvo::kit {

std::optional<JumpDirection> parseJumpDirection(std::string_view name) {
  if (name == "up") return JumpDirection::Up;
  if (name == "down") return JumpDirection::Down;
  if (name == "left") return JumpDirection::Left;
  if (name == "right") return JumpDirection::Right;
  return std::nullopt;
}

// lower_bound finds the first stored cell at or right of max(0, col), so the row's cells must stay
// sorted by column. Any step that is not positive searches leftward.
const Cell* nearestContentBeside(const Worksheet& sheet, std::int32_t row, std::int32_t col, int step) {
  if (row < 0 || row >= sheet.rowSpan()) return nullptr;
  const auto& cells = sheet.rowCells(row);
  const auto at = static_cast<std::uint32_t>(std::max(0, col));
  auto it = std::lower_bound(cells.begin(), cells.end(), at, [](const Cell& c, std::uint32_t v) { return c.col < v; });
  if (step > 0) {
    // A cell exactly at col is skipped so the result lies strictly to the right; with col = -3 the
    // lookup starts at column 0, and a cell there counts.
    if (it != cells.end() && it->col == at && col >= 0) ++it;
    for (; it != cells.end(); ++it) if (it->hasContent()) return &*it;
    return nullptr;
  }
  // At column 0 or before nothing lies to the left; otherwise stepping back from the lower bound
  // visits only columns below col.
  if (col <= 0) return nullptr;
  while (it != cells.begin()) {
    --it;
    if (it->hasContent()) return &*it;
  }
  return nullptr;
}

CellAddress jumpTarget(const Worksheet& sheet, std::int32_t row, std::int32_t col, JumpDirection direction) {
  // Exactly one of dr and dc is nonzero, as a unit step along the direction.
  const int dr = direction == JumpDirection::Down ? 1 : direction == JumpDirection::Up ? -1 : 0;
  const int dc = direction == JumpDirection::Right ? 1 : direction == JumpDirection::Left ? -1 : 0;
  const auto maxRow = sheet.config().rowCount - 1, maxCol = sheet.config().columnCount - 1;
  auto filled = [&](std::int32_t r, std::int32_t c) {
    const Cell* cell = sheet.cell(r, c);
    return cell && cell->hasContent();
  };
  auto inside = [&](std::int32_t r, std::int32_t c) { return r >= 0 && c >= 0 && r <= maxRow && c <= maxCol; };
  const bool startFilled = filled(row, col);
  const bool nextFilled = inside(row + dr, col + dc) && filled(row + dr, col + dc);
  // Inside a filled run the jump goes to its last filled cell: from A1 down, with A1 to A3 filled
  // and A4 empty, it lands on A3.
  if (startFilled && nextFilled) {
    while (inside(row + dr, col + dc) && filled(row + dr, col + dc)) row += dr, col += dc;
    return {row, col};
  }
  // Skip the gap up to the next filled cell. Along a row the cells are sparse
  // and sorted, so this is a search, not a walk over a million rows.
  std::optional<CellAddress> found;
  if (dc != 0) {
    const auto& cells = sheet.rowCells(row);
    if (dc > 0) {
      for (const auto& cell : cells) {
        if (static_cast<std::int32_t>(cell.col) > col && cell.hasContent()) { found = CellAddress{row, static_cast<std::int32_t>(cell.col)}; break; }
      }
    } else {
      for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
        if (static_cast<std::int32_t>(it->col) < col && it->hasContent()) { found = CellAddress{row, static_cast<std::int32_t>(it->col)}; break; }
      }
    }
  } else {
    // Rows past rowSpan are not scanned, so the vertical search stops at the last such row rather
    // than the sheet's last row.
    const std::int32_t last = std::min(maxRow, sheet.rowSpan() - 1);
    for (std::int32_t r = row + dr; r >= 0 && r <= last; r += dr) {
      if (filled(r, col)) { found = CellAddress{r, col}; break; }
    }
  }
  if (found) return *found;
  // No filled cell ahead means the sheet's edge in that direction; the other coordinate stays put.
  return {dr > 0 ? maxRow : dr < 0 ? 0 : row, dc > 0 ? maxCol : dc < 0 ? 0 : col};
}

boost::json::object editorTextRecord(std::string_view text) {
  boost::json::object value;
  // A lone "=" is kept as a value, so "=" gives {"v":"="} while "=A1" gives {"f":"=A1"}; empty
  // text gives {"v":null}.
  if (text.size() > 1 && text.front() == '=') {
    value["f"] = text;
  } else if (text.empty()) {
    value["v"] = nullptr;
  } else {
    value["v"] = text;  // recognised on the kit's edit path
  }
  return value;
}

CommandResult commitEditorText(Kit& kit, Workbook& book, Worksheet& sheet, std::int32_t row, std::int32_t col,
                               std::string_view text) {
  // Coordinates outside the configured grid are refused before any interceptor or command runs.
  if (row < 0 || col < 0 || row >= sheet.config().rowCount || col >= sheet.config().columnCount) {
    return CommandResult::failure("");
  }
  // Interceptors and value recognition may rewrite the record before it is written.
  auto value = kit.commitCellEdit(CellEditContext{book, sheet, row, col}, editorTextRecord(text));
  return kit.executeCommand("sheet.command.set-range-values", {{"unitId", book.id()},
                                                               {"subUnitId", sheet.id()},
                                                               {"range", rangeToJson(CellRange::cell(row, col))},
                                                               {"value", std::move(value)}});
}

}  // namespace telvo::kit
