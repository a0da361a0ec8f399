#pragma once
// Side records following structural edits: when a command inserts, removes
// or moves rows or columns, or renames or removes a sheet, the defined names,
// data validations, conditional formats, notes, pictures, print areas and
// breaks move with the cells, and the edit joins the journal of the parts
// carried from a package (replayed on them when the package is written).

#include "kit/carried.hpp"
#include "kit/commands.hpp"
#include "kit/side_records.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace telvo::kit {

class Kit;

/// The structural edit a sheet mutation makes ("sheet.mutation.insert-row",
/// "remove-rows", "move-rows", "insert-col", "remove-col", "move-columns",
/// "set-worksheet-name", "remove-sheet"), in the numbering before it; nothing
/// for other mutations or parameters that name no edit.
std::optional<StructuralEdit> structuralEditOf(const Mutation& m);

/// A "sheet.mutation.set-side-records" that replaces the workbook's defined
/// names with `names` (the commands of the names dialog use it).
Mutation definedNamesMutation(const std::string& unitId, std::vector<DefinedName> names);

/// A "sheet.mutation.set-side-records" that replaces the passthrough's sheet
/// entries and, when `setWorkbook`, its workbook record (nothing = none).
Mutation passthroughMutation(const std::string& unitId, json::object sheets, bool setWorkbook = false,
                             std::optional<json::object> workbook = std::nullopt);

/// A "sheet.mutation.set-side-records" that replaces every sheet's data
/// validations with `validations` (by sheet id), for commands that add rules.
Mutation validationsMutation(const Workbook& book, std::map<std::string, std::vector<DataValidation>> validations);

/// Registers "sheet.mutation.set-side-records" (replaces the categories its
/// payload holds; the inverse holds the previous ones) and the follower that
/// applies it after every structural mutation a command makes. Undo and redo
/// replay that mutation with the rest of the step, so they restore the
/// records exactly. A record that cannot be rewritten fails the command.
void registerStructureFollower(Kit& kit);

/// A "sheet.mutation.set-side-records" that replaces the workbook's AutoFilters.
Mutation filtersMutation(const Workbook& book, std::map<std::string, SheetFilter> filters);

/// A "sheet.mutation.set-side-records" that replaces the workbook's tables.
Mutation tablesMutation(const Workbook& book, std::vector<Table> tables);

}  // namespace telvo::kit
