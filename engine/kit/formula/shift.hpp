#pragma once
// Moving references: relatively (the fill handle, paste, shared formulas in
// the engine and in XLSX files) and by structural edits (inserted, removed
// and moved rows and columns, renamed and removed sheets) — one shifter for
// cell formulas, the side records and the parts carried from a package.

#include "kit/carried.hpp"
#include "kit/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::kit::formula {

/// `text` as written for a cell `dRow` rows and `dCol` columns away: relative
/// row and column parts move, `$` parts stay; whole rows move only down or up,
/// whole columns only sideways. A reference with a part pushed off the sheet
/// becomes #REF! (keeping its sheet prefix, "Sheet1!#REF!"). Sheet names,
/// string literals and function names are kept as written. Works with or
/// without the leading "=" and on file text with `_xlfn.` prefixes.
std::string shiftReferences(std::string_view text, std::int32_t dRow, std::int32_t dCol);

/// The formula `text`, living on the sheet named `formulaSheet`, after the
/// cells `from` of the sheet named `movedSheet` were dragged `dRow` rows and
/// `dCol` columns away: a reference lying wholly inside `from` moves with them
/// ($ marks or not), one lying wholly inside the cells they landed on (and not
/// in `from`) becomes #REF!, as Excel does. Other references stay.
std::string moveReferences(std::string_view text, std::string_view formulaSheet, std::string_view movedSheet, const CellRange& from,
                           std::int32_t dRow, std::int32_t dCol, bool* changed = nullptr);

/// The formula `text`, living on the sheet named `formulaSheet` (empty: on no
/// sheet, so only sheet-qualified references can match), after `edit` of the
/// sheet named `editedSheet` (its name before the edit; a rename's new name is
/// `edit.newName`). References to removed cells become #REF! (keeping their
/// sheet prefix), references qualified with a removed sheet "#REF!". Names
/// compare without case, as Excel compares them. `changed`, when given, tells
/// whether any reference was rewritten.
std::string followFormula(const StructuralEdit& edit, std::string_view editedSheet, std::string_view formulaSheet,
                          std::string_view text, bool* changed = nullptr);

/// A range of the edited sheet after a row or column edit: inserted lines
/// push it or (inside it) grow it, removed lines shrink it, moved blocks take
/// it along. Nothing when every row (or column) of it was removed. Sheet
/// edits (rename, remove) leave it as it is.
std::optional<CellRange> followRange(const StructuralEdit& edit, CellRange range);

/// A list of ranges separated by spaces ("A1:B2 D4", no sheet part) of the
/// edited sheet after `edit`, each as `followRange` moves it and written as
/// it was (`$` marks kept); removed pieces are left out. Nothing when none is
/// left. Text that is not a reference list stays as it is.
std::optional<std::string> followSqref(const StructuralEdit& edit, std::string_view sqref);

/// Where a shape's corner cell goes: inserted lines push it, moved blocks take
/// it along, and a corner in a removed line moves to the first line after the
/// removed block (`removed` is then set: its offset inside the cell no longer
/// holds).
struct AnchorPoint {
  std::int32_t row = 0, col = 0;
  bool removed = false;
};
AnchorPoint followAnchor(const StructuralEdit& edit, std::int32_t row, std::int32_t col);

/// A row or column index of a page break ("a page starts at this line").
/// Nothing when the line it sits at was removed.
std::optional<std::int32_t> followBreak(const StructuralEdit& edit, std::int32_t index, bool rows);

/// True for the kinds that move rows, false for columns and sheet edits.
bool editsRows(StructuralEdit::Kind kind);
bool editsColumns(StructuralEdit::Kind kind);

}  // namespace telvo::kit::formula
