#pragma once
// Formula text as files hold it: the function-name prefixes newer Excel
// versions write. Shared formulas move with kit::formula::shiftReferences.

#include <string>
#include <string_view>

namespace telvo::excel {

/// Removes the `_xlfn.`, `_xlfn._xlws.` and `_xlpm.` prefixes (outside string
/// literals); `_xlfn.SINGLE(` becomes the "@" operator.
std::string stripFunctionPrefixes(std::string_view formula);

/// Adds the prefixes back for the functions (and LET/LAMBDA parameters) that need them.
std::string addFunctionPrefixes(std::string_view formula);

/// The file form of a stored formula (without "="): canonical function names,
/// then prefixes; "@" as SINGLE() where a plain formula of the file would not
/// read the range as one cell anyway (or in an array formula).
std::string fileFormula(std::string_view formula, bool arrayFormula = false);

/// Structured references in the file form: English item specifiers, ","
/// between items, "this row" spelled [#This Row] and every reference
/// qualified (unqualified ones by `ownTable`, the table holding the cell).
std::string fileStructuredRefs(std::string_view formula, std::string_view ownTable);

}  // namespace telvo::excel
