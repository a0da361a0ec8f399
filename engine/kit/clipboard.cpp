// The kit's own copy, cut and paste: values, formulas (moved like Excel
// moves them) and styles, inside the program.

#include "kit/formula/shift.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"

#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace telvo::kit {

namespace {

// Builds the invalid-params error that the commands below return for bad input.
Error badParams(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }

/// The row object of a row → column map, created when missing.
json::object& rowOf(json::object& value, std::int32_t row) {
  // Keys are row numbers written as decimal text. An entry that exists but is not an object, such
  // as a null, is replaced by an empty object.
  auto& v = value[std::to_string(row)];
  if (!v.is_object()) v = json::object{};
  return v.as_object();
}

// Copy and cut both only fill the kit's clipboard. The sheet itself is not changed here, even for
// a cut.
Status copy(CommandContext& ctx, json::object& params, bool cut) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("copy: subUnitId");
  CellRange r = rangeFromJson(params.if_contains("range")).value_or(sheet->selection().activeRange());
  r.endRow = std::min(r.endRow, sheet->config().rowCount - 1);
  r.endColumn = std::min(r.endColumn, sheet->config().columnCount - 1);
  if (!r.valid()) return badParams("copy: range");
  auto& clip = ctx.kit().clipboard();
  // Raising the id lets a paste that names an older copyId be refused as stale.
  clip.id += 1;
  clip.unitId = ctx.workbook().id();
  clip.sheetId = sheet->id();
  clip.range = r;
  clip.cut = cut;
  clip.rows = json::array{};
  for (std::int32_t row = r.startRow; row <= r.endRow; ++row) {
    // Each row holds one slot per column. A cell with nothing stored stays an empty object, which
    // paste later turns into a clearing null.
    json::array cells(static_cast<std::size_t>(r.columnCount()), json::object{});
    sheet->forEachCell(CellRange{row, r.startColumn, row, r.endColumn}, [&](std::int32_t, const Cell& c) {
      // Columns are made relative to the range. A cell in column 5 of a range starting at column 3
      // lands in slot 2.
      cells[c.col - static_cast<std::uint32_t>(r.startColumn)] = cellToJson(ctx.workbook(), c);
    });
    clip.rows.push_back(std::move(cells));
  }
  return {};
}

Status paste(CommandContext& ctx, json::object& params) {
  auto& clip = ctx.kit().clipboard();
  if (clip.id == 0 || clip.rows.empty()) return makeError("empty-clipboard", "");
  // A copyId is checked only when the caller sends one.
  if (auto id = numberField(params, "copyId"); id && static_cast<std::uint64_t>(*id) != clip.id) return makeError("stale-clipboard", "");
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("paste: subUnitId");
  const auto& a = sheet->selection().active;
  const auto row0 = static_cast<std::int32_t>(numberField(params, "row").value_or(a.row));
  const auto col0 = static_cast<std::int32_t>(numberField(params, "col").value_or(a.col));
  const std::string mode(stringField(params, "mode").value_or("all"));
  // This is the offset from the copied block's top left to the target. Copying from (1,1) and
  // pasting at (4,3) gives dRow 3 and dCol 2.
  const std::int32_t dRow = row0 - clip.range.startRow, dCol = col0 - clip.range.startColumn;
  // The whole block must fit. For example, a 3-row clip on a 100-row sheet may start at row 97 at
  // most, since 98 + 3 = 101 > 100 is refused.
  if (row0 < 0 || col0 < 0 || row0 + clip.range.rowCount() > sheet->config().rowCount ||
      col0 + clip.range.columnCount() > sheet->config().columnCount) {
    return badParams("paste: outside the sheet");
  }
  const bool sameSheet = clip.unitId == ctx.workbook().id() && clip.sheetId == sheet->id();
  json::object value;
  // A cut empties its source first, so the pasted block wins where the two overlap.
  if (clip.cut && sameSheet) {
    // Only a cut within the same sheet clears its source here. A cut pasted into another sheet or
    // workbook leaves its source cells as they are.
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
      // Values mode drops the style, the formula and the shared and array markers. If nothing is
      // left, the cell is written as {"v": null}, which still clears the target's value.
      if (mode == "values") {
        cell.erase("s");
        cell.erase("f");
        cell.erase("si");
        cell.erase("ar");
        if (cell.empty()) cell["v"] = nullptr;
      } else if (mode == "formats") {
        json::object only;
        // Formats mode sends only the style, as null when the source cell had none.
        only["s"] = cell.contains("s") ? cell["s"] : json::value(nullptr);
        cell = std::move(only);
      } else {
        // A copied formula is shifted by the paste offset, while a cut keeps its text as it was.
        // In both cases the source's cached value and type are not carried when the formula is
        // shifted.
        if (const auto* f = cell.if_contains("f"); f && f->is_string() && !clip.cut) {
          cell["f"] = shiftFormulaText(f->get_string(), dRow, dCol);
          cell.erase("v");
          cell.erase("t");
        }
        cell.erase("si");  // a shared formula's members paste as plain formulas
        cell.erase("ar");  // and so does an array formula's anchor
        // An empty source cell becomes a null entry, which clears the target cell.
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
    // Only object styles get the full key list. A null style is passed through unchanged.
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
  // The range is the target block. For example, a 3×2 clip at (4,3) gives rows 4–6 and columns
  // 3–4.
  json::object p{{"unitId", ctx.workbook().id()}, {"subUnitId", sheet->id()}, {"value", std::move(value)},
                 {"range", rangeToJson({row0, col0, row0 + clip.range.rowCount() - 1, col0 + clip.range.columnCount() - 1})}};
  auto r = ctx.execute("sheet.command.set-range-values", std::move(p));
  // On failure the clipboard is left untouched, so a cut is still pending.
  if (!r) return makeError("paste-failed", r.message);
  if (clip.cut) clip = ClipboardContent{clip.id, {}, {}, {}, false, {}};  // a cut pastes once
  return {};
}

/// Cells dragged by their border: the source empties and the block lands at
/// the target in one step. Formulas keep their references, as a cut does.
Status moveRange(CommandContext& ctx, json::object& params) {
  // Both ranges must be the same size and lie inside the sheet. An identical source and target
  // does nothing.
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("move-range: subUnitId");
  auto from = rangeFromJson(params.if_contains("fromRange"));
  auto to = rangeFromJson(params.if_contains("toRange"));
  if (!from || !to || !from->valid() || to->rowCount() != from->rowCount() || to->columnCount() != from->columnCount()) {
    return badParams("move-range: fromRange/toRange");
  }
  const auto& cfg = sheet->config();
  for (const auto& r : {*from, *to}) {
    if (r.startRow < 0 || r.startColumn < 0 || r.endRow >= cfg.rowCount || r.endColumn >= cfg.columnCount) {
      return badParams("move-range: outside the sheet");
    }
  }
  if (*from == *to) return {};
  Workbook& book = ctx.workbook();
  // Moving rows 2–4 to rows 10–12 gives dRow 8. A move within the same columns gives dCol 0.
  const std::int32_t dRow = to->startRow - from->startRow, dCol = to->startColumn - from->startColumn;
  // This is true only for cells of the moved sheet inside the source block.
  const auto inFrom = [&](const Worksheet& ws, std::int32_t row, std::int32_t col) {
    return &ws == sheet && row >= from->startRow && row <= from->endRow && col >= from->startColumn && col <= from->endColumn;
  };
  // Formulas pointing at the moved cells follow them, on every sheet. A shared
  // formula with a member that moves or changes is written out member by member.
  struct Master {
    // The formula text and position of the cell that holds a shared formula's own text.
    std::string text;
    std::int32_t row, col;
  };
  // Masters are keyed by shared id across all sheets. If several cells of one id carry text, the
  // last one visited wins. `broken` holds the shared ids whose members must each be written out.
  std::unordered_map<StrId, Master> masters;
  std::set<StrId> broken;
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    const Worksheet& ws = book.sheetAt(i);
    ws.forEachCell(CellRange{0, 0, ws.config().rowCount - 1, ws.config().columnCount - 1}, [&](std::int32_t row, const Cell& c) {
      if (!c.content) return;
      const auto& content = book.contents().get(c.content);
      if (content.formula && content.sharedId) masters[content.sharedId] = Master{std::string(book.text(content.formula)), row, static_cast<std::int32_t>(c.col)};
    });
  }
  // sheet index → row → column → rewritten formula text
  std::map<std::size_t, std::map<std::int32_t, std::map<std::int32_t, std::string>>> rewritten;
  // Every formula cell, and every member whose master was found, gets an entry here, changed or
  // not.
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    const Worksheet& ws = book.sheetAt(i);
    ws.forEachCell(CellRange{0, 0, ws.config().rowCount - 1, ws.config().columnCount - 1}, [&](std::int32_t row, const Cell& c) {
      if (!c.content) return;
      const auto& content = book.contents().get(c.content);
      const auto col = static_cast<std::int32_t>(c.col);
      std::string text;
      if (content.formula) {
        text = std::string(book.text(content.formula));
      } else if (auto m = masters.find(content.sharedId); content.sharedId && m != masters.end()) {
        // A member's text is derived from its master's text, shifted by the member's offset. A
        // master at (2,1) with a member at (5,1) shifts by 3 rows and 0 columns.
        text = formula::shiftReferences(m->second.text, row - m->second.row, col - m->second.col);
      } else {
        return;
      }
      bool changed = false;
      std::string next = formula::moveReferences(text, ws.name(), sheet->name(), *from, dRow, dCol, &changed);
      // A group breaks when any member's references change, or when a member sits inside the moved
      // block.
      if (changed || (content.sharedId && inFrom(ws, row, col))) {
        if (content.sharedId) broken.insert(content.sharedId);
      }
      rewritten[i][row][col] = std::move(next);
    });
  }
  // Looks up the rewritten formula of a cell, or returns nullptr when there is none.
  const auto textAt = [&](std::size_t i, std::int32_t row, std::int32_t col) -> const std::string* {
    auto s = rewritten.find(i);
    if (s == rewritten.end()) return nullptr;
    auto r = s->second.find(row);
    if (r == s->second.end()) return nullptr;
    auto c = r->second.find(col);
    return c == r->second.end() ? nullptr : &c->second;
  };
  std::size_t movedIndex = 0;
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    if (&book.sheetAt(i) == sheet) movedIndex = i;
  }

  json::object value;
  // The source is nulled first. The moved cells are then written at their offset positions,
  // replacing those nulls where source and target overlap.
  for (std::int32_t r = from->startRow; r <= from->endRow; ++r) {
    for (std::int32_t c = from->startColumn; c <= from->endColumn; ++c) rowOf(value, r)[std::to_string(c)] = nullptr;
  }
  sheet->forEachCell(*from, [&](std::int32_t row, const Cell& c) {
    json::object cell = cellToJson(book, c);
    // A moved formula takes its rewritten text. Dropping si and ar makes it a plain formula.
    if (const auto* text = textAt(movedIndex, row, static_cast<std::int32_t>(c.col))) {
      cell["f"] = *text;
      cell.erase("v");
      cell.erase("t");
    }
    cell.erase("si");
    cell.erase("ar");
    if (!cell.contains("s")) cell["s"] = nullptr;
    rowOf(value, row + dRow)[std::to_string(static_cast<std::int32_t>(c.col) + dCol)] = std::move(cell);
  });
  // The target takes the source's look exactly, "none" included.
  for (std::int32_t r = to->startRow; r <= to->endRow; ++r) {
    auto& row = rowOf(value, r);
    for (std::int32_t c = to->startColumn; c <= to->endColumn; ++c) {
      auto& v = row[std::to_string(c)];
      // A target cell that received nothing from the source is written with a null value and a
      // null style, so it ends up cleared.
      if (v.is_null()) v = json::object{{"v", nullptr}, {"s", nullptr}};
      auto& s = v.as_object()["s"];
      if (s.is_object()) {
        for (const char* key : {"ff", "fs", "bl", "it", "ul", "st", "cl", "bg", "ht", "vt", "tb", "tr", "n", "bd"}) {
          if (!s.as_object().contains(key)) s.as_object()[key] = nullptr;
        }
      }
    }
  }
  // Formulas elsewhere whose references changed, and members of broken shared formulas.
  std::map<std::size_t, json::object> others;
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    const Worksheet& ws = book.sheetAt(i);
    ws.forEachCell(CellRange{0, 0, ws.config().rowCount - 1, ws.config().columnCount - 1}, [&](std::int32_t row, const Cell& c) {
      const auto col = static_cast<std::int32_t>(c.col);
      // Cells of the source block are skipped here, because they were already written above.
      if (!c.content || inFrom(ws, row, col)) return;
      const auto* text = textAt(i, row, col);
      if (!text) return;
      const auto& content = book.contents().get(c.content);
      const bool memberOfBroken = content.sharedId && broken.count(content.sharedId);
      // A member has no text of its own, so it always counts as changed. A formula cell counts as
      // changed only when its text differs from the stored one.
      const bool changed = !content.formula || *text != book.text(content.formula);
      // A cell is written only when it belongs to a broken group, or when it is a formula whose
      // text changed.
      if (!memberOfBroken && !(content.formula && changed)) return;
      // Cells the block lands on are overwritten: nothing to rewrite there.
      if (&ws == sheet && row >= to->startRow && row <= to->endRow && col >= to->startColumn && col <= to->endColumn) return;
      // The cell is written with its formula alone, and ar when it is an array anchor. With no si,
      // a member becomes a standalone formula.
      json::object cell{{"f", *text}};
      if (content.arrayRef) cell["ar"] = std::string(book.text(content.arrayRef));
      // Cells on the moved sheet join the main write. Cells on other sheets are collected per
      // sheet.
      rowOf(i == movedIndex ? value : others[i], row)[std::to_string(col)] = std::move(cell);
    });
  }
  // The range covers both blocks and then every cell in `value`. A move from rows 2–4 to rows
  // 10–12, with a rewritten cell at row 20, spans rows 2–20.
  CellRange whole{std::min(from->startRow, to->startRow), std::min(from->startColumn, to->startColumn),
                  std::max(from->endRow, to->endRow), std::max(from->endColumn, to->endColumn)};
  for (const auto& [row, cols] : value) {
    const auto r = std::stoi(std::string(row));
    whole.startRow = std::min(whole.startRow, r), whole.endRow = std::max(whole.endRow, r);
    for (const auto& [col, _] : cols.as_object()) {
      const auto c = std::stoi(std::string(col));
      whole.startColumn = std::min(whole.startColumn, c), whole.endColumn = std::max(whole.endColumn, c);
    }
  }
  json::object p{{"unitId", book.id()}, {"subUnitId", sheet->id()}, {"value", std::move(value)}, {"range", rangeToJson(whole)}};
  auto r = ctx.execute("sheet.command.set-range-values", std::move(p));
  if (!r) return makeError("move-failed", r.message);
  // Each other sheet gets its own set-range-values, after the moved sheet has been written. An
  // error returns at that point, and sheets already written keep their changes.
  for (auto& [i, cells] : others) {
    // The span starts at the largest int for its starts and at 0 for its ends, so the first key
    // sets all four.
    CellRange span{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(), 0, 0};
    for (const auto& [row, cols] : cells) {
      const auto rr = std::stoi(std::string(row));
      span.startRow = std::min(span.startRow, rr), span.endRow = std::max(span.endRow, rr);
      for (const auto& [col, _] : cols.as_object()) {
        const auto cc = std::stoi(std::string(col));
        span.startColumn = std::min(span.startColumn, cc), span.endColumn = std::max(span.endColumn, cc);
      }
    }
    json::object q{{"unitId", book.id()}, {"subUnitId", book.sheetAt(i).id()}, {"value", std::move(cells)}, {"range", rangeToJson(span)}};
    if (auto done = ctx.execute("sheet.command.set-range-values", std::move(q)); !done) return makeError("move-failed", done.message);
  }
  // The selection follows the block to its target. The result of this call is ignored.
  json::object sel{{"unitId", ctx.workbook().id()}, {"subUnitId", sheet->id()}, {"selections", json::array{json::object{{"range", rangeToJson(*to)}}}}};
  (void)ctx.execute("sheet.operation.set-selections", std::move(sel));
  return {};
}

}  // namespace

namespace {

/// Picks up the look of a range (the selection's by default) for the format painter.
Status pickUpFormat(CommandContext& ctx, json::object& params, bool sticky) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("format painter: subUnitId");
  CellRange r = rangeFromJson(params.if_contains("range")).value_or(sheet->selection().activeRange());
  r.endRow = std::min(r.endRow, sheet->config().rowCount - 1);
  r.endColumn = std::min(r.endColumn, sheet->config().columnCount - 1);
  if (!r.valid()) return badParams("format painter: range");
  // Whole rows or columns paint what their used part looks like.
  if (auto last = sheet->lastUsed()) {
    r.endRow = std::max(r.startRow, std::min(r.endRow, last->row));
    r.endColumn = std::max(r.startColumn, std::min(r.endColumn, last->col));
  }
  auto& painter = ctx.kit().painter();
  painter.rows = json::array{};
  for (std::int32_t row = r.startRow; row <= r.endRow; ++row) {
    // Each slot stays null unless a stored cell there has an object style.
    json::array styles(static_cast<std::size_t>(r.columnCount()), json::value(nullptr));
    sheet->forEachCell(CellRange{row, r.startColumn, row, r.endColumn}, [&](std::int32_t, const Cell& c) {
      json::object cell = cellToJson(ctx.workbook(), c);
      if (auto* st = cell.if_contains("s"); st && st->is_object()) styles[c.col - static_cast<std::uint32_t>(r.startColumn)] = *st;
    });
    painter.rows.push_back(std::move(styles));
  }
  // This painter state lives in the kit and is what paintFormat reads. `sticky` decides whether it
  // survives a paint.
  painter.range = r;
  painter.sticky = sticky;
  painter.active = true;
  return {};
}

/// Paints the picked-up look over a range: a single cell takes the source's size, a larger range
/// repeats the source's pattern across it. A one-time painter switches off afterwards.
Status paintFormat(CommandContext& ctx, json::object& params) {
  auto& painter = ctx.kit().painter();
  if (!painter.active || painter.rows.empty()) return makeError("no-format-painter", "");
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("format painter: subUnitId");
  auto target = rangeFromJson(params.if_contains("range"));
  if (!target || !target->valid()) return badParams("format painter: range");
  const std::int32_t h = painter.range.rowCount(), w = painter.range.columnCount();
  CellRange to = *target;
  // A single cell takes the picked-up size. A 2×3 source painted at (5,5) covers rows 5–6 and
  // columns 5–7.
  if (to.rowCount() == 1 && to.columnCount() == 1) {
    to.endRow = to.startRow + h - 1;
    to.endColumn = to.startColumn + w - 1;
  } else if (auto last = sheet->lastUsed()) {
    // Whole rows or columns: the painted part ends where the sheet's data does.
    to.endRow = std::min(to.endRow, std::max(last->row, to.startRow + h - 1));
    // At least one full copy of the pattern is painted. With h 2, start row 10 and data ending at
    // row 0, the end is max(0, 11) = 11.
    to.endColumn = std::min(to.endColumn, std::max(last->col, to.startColumn + w - 1));
  }
  to.endRow = std::min(to.endRow, sheet->config().rowCount - 1);
  to.endColumn = std::min(to.endColumn, sheet->config().columnCount - 1);
  json::object value;
  for (std::int32_t row = to.startRow; row <= to.endRow; ++row) {
    auto& line = rowOf(value, row);
    // The pattern repeats by modulo. With h 2, the fifth row after the start, 5 % 2 = 1, uses the
    // second picked-up row.
    const auto& styles = painter.rows[static_cast<std::size_t>((row - to.startRow) % h)].as_array();
    for (std::int32_t col = to.startColumn; col <= to.endColumn; ++col) {
      json::value s = styles[static_cast<std::size_t>((col - to.startColumn) % w)];
      // Style records merge into a cell's style: every key is named so the copy is exact.
      if (s.is_object()) {
        for (const char* key : {"ff", "fs", "bl", "it", "ul", "st", "cl", "bg", "ht", "vt", "tb", "tr", "n", "bd"}) {
          if (!s.as_object().contains(key)) s.as_object()[key] = nullptr;
        }
      }
      // Each target cell gets only a style. A null slot sends a null style.
      line[std::to_string(col)] = json::object{{"s", std::move(s)}};
    }
  }
  json::object p{{"unitId", ctx.workbook().id()}, {"subUnitId", sheet->id()}, {"value", std::move(value)}, {"range", rangeToJson(to)}};
  if (auto r = ctx.execute("sheet.command.set-range-values", std::move(p)); !r) return makeError("paint-failed", r.message);
  // A one-time painter is cleared only after a successful paint. If the paint fails, it stays
  // active.
  if (!painter.sticky) painter = FormatPainter{};
  return {};
}

}  // namespace

/// Whether dropping `from` onto `to` would overwrite a filled cell outside `from`.
bool moveOverwrites(const Worksheet& sheet, const CellRange& from, const CellRange& to) {
  bool found = false;
  sheet.forEachCell(to, [&](std::int32_t row, const Cell& c) {
    const auto col = static_cast<std::int32_t>(c.col);
    const bool inSource = row >= from.startRow && row <= from.endRow && col >= from.startColumn && col <= from.endColumn;
    if (!inSource && c.hasContent()) found = true;
  });
  return found;
}

void registerClipboardCommands(Kit& kit) {
  kit.registerCommand("sheet.command.move-range", moveRange);
  // Copy and cut share one handler and differ only in the cut flag.
  kit.registerCommand("sheet.command.copy", [](CommandContext& ctx, json::object& p) { return copy(ctx, p, false); });
  kit.registerCommand("sheet.command.cut", [](CommandContext& ctx, json::object& p) { return copy(ctx, p, true); });
  kit.registerCommand("sheet.command.paste", paste);
  kit.registerCommand("sheet.command.set-once-format-painter", [](CommandContext& ctx, json::object& p) { return pickUpFormat(ctx, p, false); });
  kit.registerCommand("sheet.command.set-infinite-format-painter", [](CommandContext& ctx, json::object& p) { return pickUpFormat(ctx, p, true); });
  kit.registerCommand("sheet.command.apply-format-painter", paintFormat);
  kit.registerCommand("sheet.command.cancel-format-painter", [](CommandContext& ctx, json::object&) {
    // Cancelling resets the painter, so a later apply returns no-format-painter.
    ctx.kit().painter() = FormatPainter{};
    return Status{};
  });
}

}  // namespace telvo::kit
