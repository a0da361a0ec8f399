/*
 * Registers a command that merges a page setup edit into a sheet's stored record, and the mutation
 * that writes that record. The command reads the current record from the workbook's side records,
 * lays the given keys over it and sends the whole result through ctx.apply. The mutation stores or
 * erases the record and returns its own inverse, which holds the previous record.
 */
#include "kit/page_setup_commands.hpp"

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"

namespace telvo::kit {

namespace {

/// params: unitId, subUnitId, edits: the sheet's whole edit record, or null for none.
Expected<Mutation> setPageSetupEdits(Workbook& book, const Mutation& m, ChangeSet& changes) {
  const auto sheetId = stringField(m.params, "subUnitId");
  const Worksheet* sheet = sheetId ? book.sheetById(*sheetId) : nullptr;
  const auto* edits = m.params.if_contains("edits");
  // edits must be an object or null. Any other type, or an unknown sheet, is rejected before
  // anything changes.
  if (!sheet || !edits || !(edits->is_object() || edits->is_null())) return makeError("invalid-params", "", m.id + ": sheet or edits");
  auto& all = book.sideRecords().pageSetupEdits;
  json::value previous = all.contains(sheet->id()) ? all.at(sheet->id()) : json::value(nullptr);
  // An empty object or null erases the sheet's entry, so no empty records are kept.
  if (edits->is_object() && !edits->get_object().empty()) all[sheet->id()] = *edits;
  else all.erase(sheet->id());
  changes.push_back(Change{book.id(), sheet->id(), {0, 0, -1, -1}, false});
  // The inverse is the same mutation carrying the previous record, or null when there was none, so
  // applying it restores or erases exactly.
  return Mutation{m.id, {{"unitId", book.id()}, {"subUnitId", sheet->id()}, {"edits", std::move(previous)}}, nullptr};
}

Status setPageSetup(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  const auto* edit = params.if_contains("edit");
  if (!edit || !edit->is_object()) return makeError("invalid-params", "", "set-page-setup: edit");
  // An empty edit succeeds as a no-op and records no step.
  if (edit->get_object().empty()) return {};
  const auto& all = ctx.workbook().sideRecords().pageSetupEdits;
  json::object next = all.contains(sheet->id()) && all.at(sheet->id()).is_object() ? all.at(sheet->id()).get_object() : json::object{};
  // Given keys overwrite the old ones; a null value is stored as null here rather than removed.
  for (const auto& kv : edit->get_object()) next[kv.key()] = kv.value();
  return ctx.apply(Mutation{"sheet.mutation.set-page-setup-edits",
                            {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet->id()}, {"edits", std::move(next)}}, nullptr});
}

}  // namespace

void registerPageSetupCommands(Kit& kit) {
  kit.registerMutation("sheet.mutation.set-page-setup-edits", setPageSetupEdits);
  kit.registerCommand("sheet.command.set-page-setup", setPageSetup);
}

}  // namespace telvo::kit
