#pragma once
// Formulas written by spreadsheets without dynamic arrays. Where such a
// spreadsheet reads a range as the one cell in the formula's row or column
// (implicit intersection), the formula gets an explicit "@", as Excel shows
// these formulas; everything else reads the same with dynamic arrays.

#include <string>
#include <string_view>

namespace telvo::kit::formula {

/// `formula` (without "=") with "@" before each range reference in a place
/// that takes one value: an operand of an operator, an argument of a
/// parameter that takes a single value, the whole formula. Ranges given to
/// parameters that take ranges (SUM(A1:A9)) stay, and so does everything
/// inside arguments that such spreadsheets evaluate as arrays
/// (SUMPRODUCT((A1:A9>0)*B1:B9)). Unknown functions keep their arguments.
std::string markImplicitIntersections(std::string_view formula);

/// The text that markImplicitIntersections turns into `formula`, when there
/// is one: the "@" it would insert are dropped. Otherwise `formula` itself.
std::string unmarkImplicitIntersections(std::string_view formula);

}  // namespace telvo::kit::formula
