// The kit's own copy, cut and paste: values, formulas (moved like Excel
// moves them) and styles, inside the program.

#include "kit/json_util.hpp"
#include "kit/kit.hpp"

namespace telvo::kit {

namespace {

Error badParams(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }

/// The row object of a row → column map, created when missing.
json::object& rowOf(json::object& value, std::int32_t row) {
  auto& v = value[std::to_string(row)];
  if (!v.is_object()) v = json::object{};
  return v.as_object();
}

Status copy(CommandContext& ctx, json::object& params, bool cut) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("copy: subUnitId");
  CellRange r = rangeFromJson(params.if_contains("range")).value_or(sheet->selection().activeRange());
  r.endRow = std::min(r.endRow, sheet->config().rowCount - 1);
  r.endColumn = std::min(r.endColumn, sheet->config().columnCount - 1);
  if (!r.valid()) return badParams("copy: range");
  auto& clip = ctx.kit().clipboard();
  clip.id += 1;
  clip.unitId = ctx.workbook().id();
  clip.sheetId = sheet->id();
  clip.range = r;
  clip.cut = cut;
  clip.rows = json::array{};
  for (std::int32_t row = r.startRow; row <= r.endRow; ++row) {
    json::array cells(static_cast<std::size_t>(r.columnCount()), json::object{});
    sheet->forEachCell(CellRange{row, r.startColumn, row, r.endColumn}, [&](std::int32_t, const Cell& c) {
      cells[c.col - static_cast<std::uint32_t>(r.startColumn)] = cellToJson(ctx.workbook(), c);
    });
    clip.rows.push_back(std::move(cells));
  }
  return {};
}

Status paste(CommandContext& ctx, json::object& params) {
  auto& clip = ctx.kit().clipboard();
  if (clip.id == 0 || clip.rows.empty()) return makeError("empty-clipboard", "");
  if (auto id = numberField(params, "copyId"); id && static_cast<std::uint64_t>(*id) != clip.id) return makeError("stale-clipboard", "");
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("paste: subUnitId");
  const auto& a = sheet->selection().active;
  const auto row0 = static_cast<std::int32_t>(numberField(params, "row").value_or(a.row));
  const auto col0 = static_cast<std::int32_t>(numberField(params, "col").value_or(a.col));
  const std::string mode(stringField(params, "mode").value_or("all"));
  const std::int32_t dRow = row0 - clip.range.startRow, dCol = col0 - clip.range.startColumn;
  if (row0 < 0 || col0 < 0 || row0 + clip.range.rowCount() > sheet->config().rowCount ||
      col0 + clip.range.columnCount() > sheet->config().columnCount) {
    return badParams("paste: outside the sheet");
  }
  const bool sameSheet = clip.unitId == ctx.workbook().id() && clip.sheetId == sheet->id();
  json::object value;
  // A cut empties its source first, so the pasted block wins where the two overlap.
  if (clip.cut && sameSheet) {
    for (std::int32_t r = 0; r < clip.range.rowCount(); ++r) {
      for (std::int32_t c = 0; c < clip.range.columnCount(); ++c) {
        rowOf(value, clip.range.startRow + r)[std::to_string(clip.range.startColumn + c)] = nullptr;
      }
    }
  }
  for (std::size_t r = 0; r < clip.rows.size(); ++r) {
    const auto& cells = clip.rows[r].as_array();
    for (std::size_t c = 0; c < cells.size(); ++c) {
      json::object cell = cells[c].as_object();
      if (mode == "values") {
        cell.erase("s");
        cell.erase("f");
        cell.erase("si");
        cell.erase("ar");
        if (cell.empty()) cell["v"] = nullptr;
      } else if (mode == "formats") {
        json::object only;
        only["s"] = cell.contains("s") ? cell["s"] : json::value(nullptr);
        cell = std::move(only);
      } else {
        if (const auto* f = cell.if_contains("f"); f && f->is_string() && !clip.cut) {
          cell["f"] = shiftFormulaText(f->get_string(), dRow, dCol);
          cell.erase("v");
          cell.erase("t");
        }
        cell.erase("si");  // a shared formula's members paste as plain formulas
        cell.erase("ar");  // and so does an array formula's anchor
        if (cell.empty()) {
          rowOf(value, row0 + static_cast<std::int32_t>(r))[std::to_string(col0 + static_cast<std::int32_t>(c))] = nullptr;
          continue;
        }
        if (!cell.contains("s")) cell["s"] = nullptr;  // the target takes the source's look, also "none"
      }
      rowOf(value, row0 + static_cast<std::int32_t>(r))[std::to_string(col0 + static_cast<std::int32_t>(c))] = std::move(cell);
    }
  }
  // Style records merge into a cell's style: clear it first so the copy is exact.
  if (mode == "all" || mode == "formats") {
    for (auto& row : value) {
      for (auto& col : row.value().as_object()) {
        if (!col.value().is_object()) continue;
        auto& o = col.value().as_object();
        if (auto* s = o.if_contains("s"); s && s->is_object()) {
          json::object replaced = s->as_object();
          for (const char* key : {"ff", "fs", "bl", "it", "ul", "st", "cl", "bg", "ht", "vt", "tb", "tr", "n", "bd"}) {
            if (!replaced.contains(key)) replaced[key] = nullptr;
          }
          *s = std::move(replaced);
        }
      }
    }
  }
  json::object p{{"unitId", ctx.workbook().id()}, {"subUnitId", sheet->id()}, {"value", std::move(value)},
                 {"range", rangeToJson({row0, col0, row0 + clip.range.rowCount() - 1, col0 + clip.range.columnCount() - 1})}};
  auto r = ctx.execute("sheet.command.set-range-values", std::move(p));
  if (!r) return makeError("paste-failed", r.message);
  if (clip.cut) clip = ClipboardContent{clip.id, {}, {}, {}, false, {}};  // a cut pastes once
  return {};
}

}  // namespace

void registerClipboardCommands(Kit& kit) {
  kit.registerCommand("sheet.command.copy", [](CommandContext& ctx, json::object& p) { return copy(ctx, p, false); });
  kit.registerCommand("sheet.command.cut", [](CommandContext& ctx, json::object& p) { return copy(ctx, p, true); });
  kit.registerCommand("sheet.command.paste", paste);
}

}  // namespace telvo::kit
