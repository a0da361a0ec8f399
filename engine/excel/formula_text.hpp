#pragma once
// Formula text as files hold it: shared-formula translation and the
// function-name prefixes newer Excel versions write.

#include <string>
#include <string_view>

namespace telvo::excel {

/// `formula` (without "=") as written for a cell `dRow` rows and `dCol`
/// columns away from the cell it was written for: relative references move,
/// `$`-fixed parts stay; a reference pushed off the sheet becomes #REF!.
std::string shiftFormula(std::string_view formula, int dRow, int dCol);

/// Removes the `_xlfn.`, `_xlfn._xlws.` and `_xlpm.` prefixes (outside string literals).
std::string stripFunctionPrefixes(std::string_view formula);

/// Adds the prefixes back for the functions (and LET/LAMBDA parameters) that need them.
std::string addFunctionPrefixes(std::string_view formula);

/// The file form of a stored formula (without "="): canonical function names, then prefixes.
std::string fileFormula(std::string_view formula);

}  // namespace telvo::excel
