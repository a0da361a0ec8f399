#pragma once
// Cell notes (the plain comments of a cell): kept in the workbook's side
// records as sheet id → { row → { column → note } }, each note a record
// {note, width, height, show, row, col}. Commands change them through
// "sheet.mutation.set-notes", so every change is one undo step.

#include <boost/json.hpp>

#include <cstdint>
#include <string_view>

namespace telvo::kit {

class Kit;
class Workbook;

/// The note record of one cell, or nullptr.
const boost::json::object* noteAt(const Workbook& book, std::string_view sheetId, std::int32_t row, std::int32_t col);

/// Registers "sheet.mutation.set-notes" and the commands "sheet.command.add-note"
/// (text; the active cell or row/col), "sheet.command.delete-note" (the notes
/// inside the selection or `range`) and "sheet.command.toggle-note-popup"
/// (shows every note of the sheet, or hides them all when all are shown).
void registerNoteCommands(Kit& kit);

}  // namespace telvo::kit
