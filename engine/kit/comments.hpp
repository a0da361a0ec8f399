#pragma once
// Threaded comments: kept in the workbook's side records with the notes,
// under the key "@threads" (no sheet id starts with "@"), as
// sheet id → { row → { column → thread } }, so snapshots, undo steps and
// structural edits carry them as they carry notes. A thread is
// {id, author, time, text, resolved, replies: [{id, author, time, text}], row, col}.
// Commands change them through "sheet.mutation.set-comments", so every change
// is one undo step.

#include <boost/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace telvo::kit {

class Kit;
class Workbook;

/// The key of the threads inside the notes record.
inline constexpr std::string_view kThreadsKey = "@threads";

/// The threads of every sheet (sheet id → …), or nullptr.
const boost::json::object* allComments(const Workbook& book);

/// The thread of one cell, or nullptr.
const boost::json::object* commentAt(const Workbook& book, std::string_view sheetId, std::int32_t row, std::int32_t col);

/// Every thread of a sheet, ordered by row then column.
boost::json::array sheetComments(const Workbook& book, std::string_view sheetId);

/// A new comment id in the braced GUID form spreadsheet packages use.
std::string newCommentId();

/// Registers "sheet.mutation.set-comments" and the commands
/// "sheet.command.add-comment" (text, author?; the active cell or row/col; a
/// cell that has a thread gets a reply), "sheet.command.reply-comment"
/// (row, col, text, author?), "sheet.command.edit-comment" (row, col, id?, text:
/// the thread's text, or the reply `id`'s), "sheet.command.delete-comment"
/// (row/col with id: one reply; row/col alone: the thread; otherwise the
/// threads inside `range`, `ranges` or the selection) and "sheet.command.resolve-comment"
/// (row, col, resolved?: toggles without it).
void registerCommentCommands(Kit& kit);

}  // namespace telvo::kit
