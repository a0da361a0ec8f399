#pragma once
// Checkbox cells: logical cells inside a "checkbox" data validation, drawn as
// a box that a click or Space ticks.

#include "kit/types.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace telvo::kit {

class Kit;
class Workbook;

/// The checkbox areas of a sheet that meet `block`, cut to it.
std::vector<CellRange> checkboxAreas(const Workbook& book, std::string_view sheetId, const CellRange& block);

/// Registers "sheet.command.insert-checkbox" (the selection or `ranges`
/// become checkboxes; their empty cells become FALSE, at most 100 000 cells)
/// and "sheet.command.toggle-checkbox" (row, col; or every checkbox cell of
/// the selection: all become TRUE unless all are TRUE already).
void registerCheckboxCommands(Kit& kit);

}  // namespace telvo::kit
