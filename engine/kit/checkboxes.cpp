// Checkbox areas and the commands that make and tick them.

#include "kit/checkboxes.hpp"

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/structure_follow.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"

#include <algorithm>

namespace telvo::kit {

namespace {

// A single insert may cover at most this many cells, counted as rows times columns and summed over
// all its ranges. For example, 10 columns by 10 000 rows is exactly 100 000 and still allowed,
// while one row more is refused.
constexpr std::int64_t kMaxCheckboxCells = 100'000;

// A rule whose optional type is absent never counts as a checkbox rule.
bool isCheckboxRule(const DataValidation& v) { return v.type && *v.type == "checkbox"; }

// An empty block returns success without sending a mutation. Otherwise the edits are sorted and
// sent as one set-range-values mutation for this sheet.
Status applyBlock(CommandContext& ctx, const Worksheet& sheet, CellBlock block) {
  if (block.edits.empty()) return {};
  block.sort();
  auto payload = std::make_shared<CellsPayload>();
  payload->block = std::move(block);
  return ctx.apply(Mutation{"sheet.mutation.set-range-values", {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet.id()}}, std::move(payload)});
}

// The mask marks only the content for change, and the value is a boolean in the given column.
CellEdit boolEdit(std::int32_t row, std::int32_t col, bool value) {
  CellEdit e;
  e.row = row;
  e.mask = kEditContent;
  e.cell.col = static_cast<std::uint32_t>(col);
  e.cell.kind = ValueKind::Bool;
  e.cell.v.boolean = value;
  return e;
}

// Only the ends are trimmed, to the sheet's last row and column. For example, with 1000 rows, rows
// 990–1200 become 990–999. A range that starts past the sheet ends up invalid and is dropped.
std::vector<CellRange> clipped(std::vector<CellRange> ranges, const Worksheet& sheet) {
  std::vector<CellRange> out;
  for (auto r : ranges) {
    r.endRow = std::min(r.endRow, sheet.config().rowCount - 1);
    r.endColumn = std::min(r.endColumn, sheet.config().columnCount - 1);
    if (r.valid()) out.push_back(r);
  }
  return out;
}

Status insertCheckbox(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  // With no "ranges" given, the sheet's current selection is used.
  auto ranges = clipped(params.contains("ranges") ? rangesFromJson(params.if_contains("ranges")) : sheet->selection().ranges, *sheet);
  if (ranges.empty()) return makeError("invalid-params", "", "insert-checkbox: ranges");
  std::int64_t cells = 0;
  // The product is taken in 64 bits so that large ranges cannot overflow before the limit check.
  for (const auto& r : ranges) cells += static_cast<std::int64_t>(r.rowCount()) * r.columnCount();
  if (cells > kMaxCheckboxCells) return makeError("refused", "", "insert-checkbox: too many cells");
  Workbook& book = ctx.workbook();
  // `auto` copies the whole validations map. The new rule is added to the copy, and the copy is
  // applied as one mutation.
  auto all = book.sideRecords().validations;
  DataValidation rule;
  rule.type = "checkbox";
  json::array list;
  for (const auto& r : ranges) list.push_back(rangeToJson(r));
  rule.rest["ranges"] = std::move(list);
  // The uid counts the rules already on this sheet, plus one. With two rules present, the new rule
  // becomes "cb-3".
  rule.rest["uid"] = "cb-" + std::to_string(all[sheet->id()].size() + 1);
  all[sheet->id()].push_back(std::move(rule));
  // The rule is applied before any cell changes, so if it fails, no cell has been touched.
  if (auto s = ctx.apply(validationsMutation(book, std::move(all))); !s) return s;
  // Empty cells start unticked; existing values stay.
  CellBlock block;
  for (const auto& r : ranges) {
    for (std::int32_t row = r.startRow; row <= r.endRow; ++row) {
      for (std::int32_t col = r.startColumn; col <= r.endColumn; ++col) {
        const Cell* c = sheet->cell(row, col);
        if (!c || !c->hasContent()) block.edits.push_back(boolEdit(row, col, false));
      }
    }
  }
  return applyBlock(ctx, *sheet, std::move(block));
}

Status toggleCheckbox(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  std::vector<CellRange> ranges;
  // A single cell is used only when both row and col are given. Otherwise every selected range is
  // searched.
  const auto row = numberField(params, "row"), col = numberField(params, "col");
  if (row && col) ranges.push_back(CellRange::cell(static_cast<std::int32_t>(*row), static_cast<std::int32_t>(*col)));
  else ranges = clipped(sheet->selection().ranges, *sheet);
  std::vector<CellAddress> boxes;
  bool allTicked = true;
  for (const auto& r : ranges) {
    for (const auto& area : checkboxAreas(ctx.workbook(), sheet->id(), r)) {
      for (std::int32_t rr = area.startRow; rr <= area.endRow; ++rr) {
        for (std::int32_t cc = area.startColumn; cc <= area.endColumn; ++cc) {
          const Cell* c = sheet->cell(rr, cc);
          // A cell counts as ticked only if it holds a TRUE boolean. A missing cell, text, a
          // number or FALSE clears allTicked.
          if (!(c && c->kind == ValueKind::Bool && c->v.boolean)) allTicked = false;
          boxes.push_back({rr, cc});
        }
      }
    }
  }
  if (boxes.empty()) return makeError("refused", "", "toggle-checkbox: no checkbox there");
  CellBlock block;
  // Every box found gets the same value. TRUE, FALSE and an empty cell all become TRUE; boxes that
  // are all TRUE all become FALSE.
  for (const auto& b : boxes) block.edits.push_back(boolEdit(b.row, b.col, !allTicked));
  return applyBlock(ctx, *sheet, std::move(block));
}

}  // namespace

// Each range of each checkbox rule on the sheet is intersected with `block`. For example, a rule
// over rows 0–9 and columns 0–2 cut by rows 5–20 of column 1 gives rows 5–9 of column 1. Rules
// that overlap can yield the same cells twice.
std::vector<CellRange> checkboxAreas(const Workbook& book, std::string_view sheetId, const CellRange& block) {
  std::vector<CellRange> out;
  auto it = book.sideRecords().validations.find(std::string(sheetId));
  if (it == book.sideRecords().validations.end()) return out;
  for (const auto& rule : it->second) {
    if (!isCheckboxRule(rule)) continue;
    for (const auto& r : rangesFromJson(rule.rest.if_contains("ranges"))) {
      CellRange cut{std::max(r.startRow, block.startRow), std::max(r.startColumn, block.startColumn), std::min(r.endRow, block.endRow),
                    std::min(r.endColumn, block.endColumn)};
      if (cut.valid()) out.push_back(cut);
    }
  }
  return out;
}

void registerCheckboxCommands(Kit& kit) {
  kit.registerCommand("sheet.command.insert-checkbox", insertCheckbox);
  kit.registerCommand("sheet.command.toggle-checkbox", toggleCheckbox);
}

}  // namespace telvo::kit
