#pragma once
// What the grid's keys ask of a sheet: where Ctrl+arrow lands, and how the
// cell editor's text becomes a cell value when it is committed.

#include "kit/commands.hpp"
#include "kit/types.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace telvo::kit {

class Kit;
class Workbook;
class Worksheet;

enum class JumpDirection { Up, Down, Left, Right };

/// "up", "down", "left", "right"; nothing for anything else.
std::optional<JumpDirection> parseJumpDirection(std::string_view name);

/// Ctrl+arrow from (row, col): along a filled run to its last cell; from an
/// empty cell or a run's end, to the next filled cell; with none, to the
/// sheet's edge.
CellAddress jumpTarget(const Worksheet& sheet, std::int32_t row, std::int32_t col, JumpDirection direction);

/// The nearest cell holding content in `row` strictly left of `col` (step -1)
/// or right of it (step +1), skipping style-only cells; nullptr when none.
/// The grid asks it for the cells whose text may run into the view from outside.
const Cell* nearestContentBeside(const Worksheet& sheet, std::int32_t row, std::int32_t col, int step);

/// The cell record the editor's text stands for before recognition: "=…"
/// (more than "=") a formula, "" a cleared value, anything else a value the
/// kit's edit path recognises (number, logical, date …).
boost::json::object editorTextRecord(std::string_view text);

/// Commits the editor's text to one cell: the record above, through the
/// kit's edit path (interceptors and value recognition), then written as one
/// undoable command. A cell outside the sheet is refused.
CommandResult commitEditorText(Kit& kit, Workbook& book, Worksheet& sheet, std::int32_t row, std::int32_t col,
                               std::string_view text);

}  // namespace telvo::kit
