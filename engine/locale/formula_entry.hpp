#pragma once
// Formulas committed from the cell editor or the formula bar: Turkish
// separators and logical words become the stored form, and a formula made of
// one date cell plus or minus numbers takes over that cell's date format.

#include "kit/kit.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace telvo::locale {

/// The priority of the formula-entry interceptor: before value recognition.
inline constexpr double kFormulaEntryPriority = 100;

/// The stored form of a typed formula (with its "="): ";" between arguments
/// and the decimal comma become "," and "."; DOĞRU and YANLIŞ become TRUE and
/// FALSE. When something changed, function names and references are
/// upper-cased (a sheet name stays as typed); otherwise the text comes back
/// unchanged. Strings, quoted sheet names and array constants are never touched.
std::string convertFormulaEntry(std::string_view formula);

/// The date pattern a cell with `formula` (with its "=") takes over: the
/// formula must be one or more single-cell references, numbers, white space,
/// ".", "+", "-" and parentheses, and exactly one of the referenced cells
/// must have a date format. References without a sheet name are read on `sheet`.
std::optional<std::string> inheritedDatePattern(const kit::Workbook& book, const kit::Worksheet& sheet,
                                                std::string_view formula);

/// Converts the formula of a committed cell record (`f`), and gives the cell
/// an inherited date format when it has no number format of its own. Other
/// records pass untouched.
void applyFormulaEntry(const kit::CellEditContext& ctx, kit::json::object& cellValue);

/// Installs applyFormulaEntry as a cell-edit interceptor of `kit`.
[[nodiscard]] kit::Subscription installFormulaEntry(kit::Kit& kit);

}  // namespace telvo::locale
