#pragma once
// Moving a formula text relatively: the one reference shifter behind the fill
// handle, paste, shared formulas (in the engine and in XLSX files).

#include <cstdint>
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

}  // namespace telvo::kit::formula
