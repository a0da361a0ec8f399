#pragma once
// Defined names: the rules a name must follow, and the commands that define,
// change, delete and create names from a selection's labels. Each command is
// one undo step (it replaces the workbook's names in one mutation).

#include "kit/side_records.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace telvo::kit {

class Kit;
class Workbook;
struct CellRange;

namespace texts {
inline constexpr std::string_view kNameInvalid = "telvo.names.invalid";
inline constexpr std::string_view kNameExists = "telvo.names.exists";
inline constexpr std::string_view kNameReference = "telvo.names.reference";
}  // namespace texts

/// Scope of a workbook-wide name, as the snapshot records it.
inline constexpr std::string_view kWorkbookScope = "AllDefaultWorkbook";

/// Whether `name` may be a defined name: 1–255 characters, a letter,
/// underscore or backslash first, then letters, digits, "_", ".", "\\" or "?";
/// not "R"/"C" and nothing that reads as a cell reference (A1, XFD1048576, R1C1).
bool validDefinedName(std::string_view name);

/// A defined name made from a label: spaces and other characters a name
/// cannot hold become "_", a leading digit gets "_" before it; empty when
/// nothing usable is left.
std::string nameFromLabel(std::string_view label);

/// Names compare without regard to case (the formula engine's plain rule).
bool sameName(std::string_view a, std::string_view b);

/// The name `name` in the scope `scope` (kWorkbookScope or a sheet id; empty = workbook).
const DefinedName* findDefinedName(const Workbook& book, std::string_view name, std::string_view scope);

/// "'Sheet name'!$A$1:$B$2": an absolute reference for a name.
std::string absoluteReference(std::string_view sheetName, const CellRange& range);

/// Registers sheet.command.define-name {name, ref, scope?, id?} (with `id`
/// it changes that name), sheet.command.remove-defined-name {id} and
/// sheet.command.create-names-from-selection {subUnitId, range?, top, left}.
void registerNameCommands(Kit& kit);

}  // namespace telvo::kit
