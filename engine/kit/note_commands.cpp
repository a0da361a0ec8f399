// Note commands and the mutation that sets or removes notes cell by cell.

#include "kit/notes.hpp"

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace telvo::kit {

namespace {

// Width and height given to each note that add-note creates; setNotes stores whatever record it is
// passed, so these sizes apply only to new notes.
constexpr std::int64_t kNoteWidth = 180;
constexpr std::int64_t kNoteHeight = 100;

// Returns the sheet's map of rows in the side records. With create it first replaces a missing or
// non-object entry by an empty object; without it, it returns nullptr so that a removal never
// leaves an empty sheet entry behind.
json::object* sheetNotes(Workbook& book, const std::string& sheetId, bool create) {
  auto& notes = book.sideRecords().notes;
  auto* held = notes.if_contains(sheetId);
  if (!held || !held->is_object()) {
    if (!create) return nullptr;
    notes[sheetId] = json::object{};
    held = notes.if_contains(sheetId);
  }
  return &held->get_object();
}

/// Sets (an object) or removes (null) the note of one cell; returns the previous value.
json::value putNote(Workbook& book, const std::string& sheetId, std::int32_t row, std::int32_t col, const json::value& note) {
  // Only setting a note may create the sheet's map; removing a note from a sheet with no notes
  // returns null at once, so its inverse entry removes nothing.
  json::object* sheet = sheetNotes(book, sheetId, note.is_object());
  if (!sheet) return nullptr;
  // Rows and columns are keys as decimal strings, e.g. row 3, column 12 is stored at
  // notes[sheetId]["3"]["12"].
  const std::string r = std::to_string(row), c = std::to_string(col);
  // Stays null when the cell had no note, so applying the inverse removes the note again.
  json::value previous = nullptr;
  auto* byRow = sheet->if_contains(r);
  if (byRow && byRow->is_object()) {
    if (auto* old = byRow->get_object().if_contains(c)) previous = *old;
  }
  if (note.is_object()) {
    if (!byRow || !byRow->is_object()) {
      (*sheet)[r] = json::object{};
      byRow = sheet->if_contains(r);
    }
    byRow->get_object()[c] = note;
  } else if (byRow && byRow->is_object()) {
    // Removal prunes upward: an emptied row map is erased, then an emptied sheet map, so noteAt
    // and forEachNote never meet empty shells.
    byRow->get_object().erase(c);
    if (byRow->get_object().empty()) sheet->erase(r);
    if (sheet->empty()) book.sideRecords().notes.erase(sheetId);
  }
  return previous;
}

/// params: unitId, subUnitId, notes: [[row, col, note or null] …].
Expected<Mutation> setNotes(Workbook& book, const Mutation& m, ChangeSet& changes) {
  // Parameters are checked before any note is touched, so a bad sheet or notes list changes
  // nothing.
  const auto sheetId = stringField(m.params, "subUnitId");
  const Worksheet* sheet = sheetId ? book.sheetById(*sheetId) : nullptr;
  const auto* list = m.params.if_contains("notes");
  if (!sheet || !list || !list->is_array()) return makeError("invalid-params", "", m.id + ": sheet or notes");
  json::array inverse;
  // Starts invalid (end before start) and grows to the bounding box of every cell named, e.g.
  // cells (2,5) and (7,1) give rows 2–7, columns 1–5; it becomes a Change only if at least one
  // entry was applied.
  CellRange touched{0, 0, -1, -1};
  for (const auto& item : list->get_array()) {
    const auto* entry = item.if_array();
    if (!entry || entry->size() != 3 || !(*entry)[0].is_int64() || !(*entry)[1].is_int64()) {
      return makeError("invalid-params", "", m.id + ": note entry");
    }
    const auto row = static_cast<std::int32_t>((*entry)[0].get_int64()), col = static_cast<std::int32_t>((*entry)[1].get_int64());
    if (row < 0 || col < 0) return makeError("invalid-params", "", m.id + ": note cell");
    // The third element goes to putNote as it is: any non-object value counts as a removal. The
    // inverse pairs the cell with its previous value.
    inverse.push_back(json::array{row, col, putNote(book, sheet->id(), row, col, (*entry)[2])});
    touched = touched.valid() ? CellRange{std::min(touched.startRow, row), std::min(touched.startColumn, col),
                                          std::max(touched.endRow, row), std::max(touched.endColumn, col)}
                              : CellRange::cell(row, col);
  }
  // Undo restores in reverse order, so a cell named twice ends as it began.
  std::reverse(inverse.begin(), inverse.end());
  if (touched.valid()) changes.push_back(Change{book.id(), sheet->id(), touched, false});
  // The returned mutation is the inverse: the same id, with each cell's previous note or null.
  return Mutation{m.id, {{"unitId", book.id()}, {"subUnitId", sheet->id()}, {"notes", std::move(inverse)}}, nullptr};
}

Status applyNotes(CommandContext& ctx, const Worksheet& sheet, json::array notes) {
  // An empty list applies nothing and returns success, so a command that finds no notes makes no
  // undo step.
  if (notes.empty()) return {};
  return ctx.apply(Mutation{"sheet.mutation.set-notes",
                            {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet.id()}, {"notes", std::move(notes)}}, nullptr});
}

/// Every note of a sheet as (row, col, record).
template <typename F>
void forEachNote(const Workbook& book, const std::string& sheetId, F&& f) {
  const auto* sheet = book.sideRecords().notes.if_contains(sheetId);
  if (!sheet || !sheet->is_object()) return;
  for (const auto& row : sheet->get_object()) {
    if (!row.value().is_object()) continue;
    for (const auto& col : row.value().get_object()) {
      if (!col.value().is_object()) continue;
      // Keys are read back as numbers with atoi; rows and cells that are not objects are skipped.
      f(std::atoi(std::string(row.key()).c_str()), std::atoi(std::string(col.key()).c_str()), col.value().get_object());
    }
  }
}

Status addNote(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  const auto text = stringField(params, "text");
  if (!text) return makeError("invalid-params", "", "add-note: text");
  // Defaults to the active cell; row and col each override it separately.
  std::int32_t row = sheet->selection().active.row, col = sheet->selection().active.col;
  if (const auto r = numberField(params, "row")) row = static_cast<std::int32_t>(*r);
  if (const auto c = numberField(params, "col")) col = static_cast<std::int32_t>(*c);
  // The cell must lie inside the sheet's configured row and column counts.
  if (row < 0 || col < 0 || row >= sheet->config().rowCount || col >= sheet->config().columnCount) {
    return makeError("invalid-params", "", "add-note: cell");
  }
  // A new note starts hidden and carries its own row and column.
  json::object note{{"note", *text}, {"width", kNoteWidth}, {"height", kNoteHeight}, {"show", false}, {"row", row}, {"col", col}};
  return applyNotes(ctx, *sheet, json::array{json::array{row, col, std::move(note)}});
}

Status deleteNote(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  std::vector<CellRange> ranges;
  // A single range wins, then a ranges list, and only without either the current selection.
  if (auto r = rangeFromJson(params.if_contains("range"))) ranges.push_back(*r);
  else if (params.contains("ranges")) ranges = rangesFromJson(params.if_contains("ranges"));
  else ranges = sheet->selection().ranges;
  json::array removed;
  // Each note inside any of the ranges gets a null entry, so one mutation removes them all.
  forEachNote(ctx.workbook(), sheet->id(), [&](std::int32_t row, std::int32_t col, const json::object&) {
    if (std::any_of(ranges.begin(), ranges.end(), [&](const CellRange& r) { return r.contains(row, col); })) {
      removed.push_back(json::array{row, col, nullptr});
    }
  });
  return applyNotes(ctx, *sheet, std::move(removed));
}

Status toggleNotePopup(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  // Stays true for a sheet with no notes, but then the second pass collects nothing and nothing is
  // applied.
  bool allShown = true;
  forEachNote(ctx.workbook(), sheet->id(), [&](std::int32_t, std::int32_t, const json::object& n) {
    if (!truthy(n.if_contains("show"))) allShown = false;
  });
  json::array changed;
  // Copies each record with show flipped as a group: all false when every note was shown,
  // otherwise all true.
  forEachNote(ctx.workbook(), sheet->id(), [&](std::int32_t row, std::int32_t col, const json::object& n) {
    json::object next = n;
    next["show"] = !allShown;
    changed.push_back(json::array{row, col, std::move(next)});
  });
  return applyNotes(ctx, *sheet, std::move(changed));
}

}  // namespace

// Returns nullptr when the sheet, row or cell entry is missing or is not an object.
const json::object* noteAt(const Workbook& book, std::string_view sheetId, std::int32_t row, std::int32_t col) {
  const auto* sheet = book.sideRecords().notes.if_contains(sheetId);
  if (!sheet || !sheet->is_object()) return nullptr;
  const auto* byRow = sheet->get_object().if_contains(std::to_string(row));
  if (!byRow || !byRow->is_object()) return nullptr;
  const auto* note = byRow->get_object().if_contains(std::to_string(col));
  return note && note->is_object() ? &note->get_object() : nullptr;
}

// The mutation is registered with the commands because each command applies its change only
// through sheet.mutation.set-notes.
void registerNoteCommands(Kit& kit) {
  kit.registerMutation("sheet.mutation.set-notes", setNotes);
  kit.registerCommand("sheet.command.add-note", addNote);
  kit.registerCommand("sheet.command.delete-note", deleteNote);
  kit.registerCommand("sheet.command.toggle-note-popup", toggleNotePopup);
}

}  // namespace telvo::kit
