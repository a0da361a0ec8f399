// Commands over blocks of data: sorting the selection, the fill handle and
// text pasted from other programs; and the kit's own recognition of
// committed text on the edit path.

#include "kit/extensions.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/value_input.hpp"

#include <algorithm>
#include <numeric>

namespace telvo::kit {

namespace {

// Every argument error of these commands shares the "invalid-params" code; the text names the
// command and the field at fault.
Error badParams(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }

// The unit and sub-unit ids that address a mutation to this workbook and sheet.
json::object target(CommandContext& ctx, const Worksheet& sheet) {
  return {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet.id()}};
}

// Sends all edits of a command as one set-range-values mutation. An empty block applies nothing
// and reports success, so a command that changes no cell leaves no mutation behind. The block is
// sorted before it goes into the payload.
Status applyBlock(CommandContext& ctx, const Worksheet& sheet, CellBlock block) {
  if (block.edits.empty()) return {};
  block.sort();
  auto payload = std::make_shared<CellsPayload>();
  payload->block = std::move(block);
  return ctx.apply(Mutation{"sheet.mutation.set-range-values", target(ctx, sheet), std::move(payload)});
}

/// An edit that makes the cell at (row, col) exactly `cell`, unless it already is.
void replaceCell(CellBlock& block, const Worksheet& sheet, std::int32_t row, std::int32_t col, Cell cell) {
  // The column is stamped on the cell here, so callers may pass cells read from any other
  // position.
  cell.col = static_cast<std::uint32_t>(col);
  const Cell* now = sheet.cell(row, col);
  // A missing cell counts as equal to a void cell, so writing emptiness over emptiness adds no
  // edit; e.g. a fill that produces a blank into an unstored cell is skipped.
  if (now ? sameCell(*now, cell) : cell.isVoid()) return;
  CellEdit e;
  e.row = row;
  e.cell = cell;
  e.mask = kEditReplace;
  block.edits.push_back(e);
}

// A copy of the stored cell, or a default cell when none is stored, always labelled with the given
// column.
Cell cellAt(const Worksheet& sheet, std::int32_t row, std::int32_t col) {
  const Cell* c = sheet.cell(row, col);
  Cell out = c ? *c : Cell{};
  out.col = static_cast<std::uint32_t>(col);
  return out;
}

// Only the far edges are cut to the sheet and the start is left as given, so a range that starts
// outside the sheet comes back invalid and the caller rejects it.
CellRange clipped(CellRange r, const Worksheet& sheet) {
  r.endRow = std::min(r.endRow, sheet.config().rowCount - 1);
  r.endColumn = std::min(r.endColumn, sheet.config().columnCount - 1);
  return r;
}

// --- sort -------------------------------------------------------------------------------------

CommandHandler sortRange(SortOrder order) {
  // The order is captured by value, so one function builds both the ascending and the descending
  // handler.
  return [order](CommandContext& ctx, json::object& params) -> Status {
    Worksheet* sheet = ctx.sheet(params);
    if (!sheet) return badParams("sort: subUnitId");
    // An explicit "range" wins; otherwise the active range of the selection is sorted.
    CellRange range = rangeFromJson(params.if_contains("range")).value_or(sheet->selection().activeRange());
    range = clipped(range, *sheet);
    if (!range.valid()) return badParams("sort: range");
    // Rows below the last stored cell are all empty and stay where they are.
    const auto used = sheet->lastUsed();
    // A sheet with no stored cell has nothing to sort and succeeds without a mutation.
    if (!used) return {};
    range.endRow = std::min(range.endRow, used->row);
    // When the whole range lies below the last used row, the trimmed range is inverted and the
    // command does nothing.
    if (!range.valid()) return {};
    for (const auto& m : sheet->merges()) {
      // A merge reaching out of the range cannot move with its rows, and a merge spanning several
      // rows would be torn apart by the reordering, so both refuse the sort; a single-row merge
      // wholly inside moves with its row.
      if (m.intersects(range) && !range.contains(m)) return makeError("refused", "", "sort: merge across the range");
      if (m.intersects(range) && m.rowCount() > 1) return makeError("refused", "", "sort: merged rows");
    }
    // The key is the active cell's column when it lies in the range.
    std::int32_t key = range.startColumn;
    // An explicit "column" is an absolute column index, not an offset into the range; e.g. for
    // range columns 2..5, column 3 sorts by the block's second column.
    if (auto k = numberField(params, "column")) {
      key = static_cast<std::int32_t>(*k);
    } else if (const auto& a = sheet->selection().active; range.contains(range.startRow, a.col)) {
      key = a.col;
    }
    if (key < range.startColumn || key > range.endColumn) return badParams("sort: column");

    const Workbook& book = ctx.workbook();
    const Extensions& ext = ctx.kit().extensions();
    // rows starts as the order startRow..endRow and is permuted by key; entry i then names the
    // source row that lands at position i.
    std::vector<std::int32_t> rows(static_cast<std::size_t>(range.rowCount()));
    std::iota(rows.begin(), rows.end(), range.startRow);
    // Stable sorting keeps rows with equal keys in their present order; how values compare, empty
    // cells included, is left to the extensions.
    std::stable_sort(rows.begin(), rows.end(), [&](std::int32_t a, std::int32_t b) {
      return ext.compare(order, SortItem{book, sheet->cell(a, key)}, SortItem{book, sheet->cell(b, key)}) < 0;
    });
    // Every column of the range is rewritten, not just the key, so whole rows move together.
    return applyRowOrder(ctx, *sheet, range, rows);
  };
}

// --- auto-fill ------------------------------------------------------------------------------------

std::optional<FillDirection> fillDirection(const json::value* v, const CellRange& source, const CellRange& target) {
  // An explicit direction must be one of the four words; any other string is an error rather than
  // a fall back to the geometry.
  if (v && v->is_string()) {
    const std::string_view s = v->get_string();
    if (s == "down") return FillDirection::Down;
    if (s == "up") return FillDirection::Up;
    if (s == "right") return FillDirection::Right;
    if (s == "left") return FillDirection::Left;
    return std::nullopt;
  }
  // Without a given direction it is read from where the target lies; e.g. source rows 2..4 and
  // target rows 5..9 give Down. A target that overlaps the source's rows and columns yields none.
  if (target.startRow > source.endRow) return FillDirection::Down;
  if (target.endRow < source.startRow) return FillDirection::Up;
  if (target.startColumn > source.endColumn) return FillDirection::Right;
  if (target.endColumn < source.startColumn) return FillDirection::Left;
  return std::nullopt;
}

/// The produced cells of one line (a column of a vertical fill, a row of a
/// horizontal one), counted away from the source.
std::vector<Cell> fillLine(Workbook& book, const Extensions& ext, const std::vector<Cell>& sources, std::size_t count,
                           FillDirection direction) {
  // Rules are tried in the order the extensions list them; the first whose match accepts a cell
  // owns the run starting there.
  const auto rules = ext.fillRules();
  const std::size_t m = sources.size();
  std::vector<Cell> away(count);
  std::size_t start = 0;
  // The sources are cut into consecutive runs, each handled by one rule or, when no rule matches,
  // copied as a one-cell run.
  while (start < m) {
    const FillRule* rule = nullptr;
    for (const auto& e : rules) {
      if (e.fn->match && e.fn->match(book, sources[start])) {
        rule = e.fn.get();
        break;
      }
    }
    std::size_t end = start + 1;
    if (rule) {
      // A rule with continues decides pairwise whether the next source still belongs to its run;
      // otherwise each further cell only has to match on its own.
      while (end < m && (rule->continues ? rule->continues(book, sources[end - 1], sources[end])
                                        : rule->match(book, sources[end]))) {
        ++end;
      }
    }
    // Produced cells whose source position falls in [start, end), in away order.
    std::vector<std::size_t> slots;
    for (std::size_t k = 0; k < count; ++k) {
      // Produced cell k repeats the source pattern cyclically, and backward fills walk the sources
      // from the end. E.g. with m = 3 and count = 5, down gives positions 0,1,2,0,1 and up gives
      // 2,1,0,2,1.
      const std::size_t pos = fillsBackwards(direction) ? m - 1 - k % m : k % m;
      // With a run covering positions 0 and 1 of those three sources, a downward fill collects
      // slots 0,1,3,4 and an upward one slots 1,2,4.
      if (pos >= start && pos < end) slots.push_back(k);
    }
    if (!slots.empty()) {
      const std::span<const Cell> run(sources.data() + start, end - start);
      std::vector<Cell> made;
      // The rule gets its run, how many cells to make, the direction and the full source length.
      if (rule && rule->apply) made = rule->apply(book, FillRun{run, slots.size(), direction, m});
      // A rule's output is used only when it has exactly one cell per slot.
      if (made.size() == slots.size()) {
        // For backward fills the rule's cells are reversed so they line up with the slots, which
        // are counted away from the source.
        if (fillsBackwards(direction)) std::reverse(made.begin(), made.end());  // to away order
        for (std::size_t j = 0; j < slots.size(); ++j) away[slots[j]] = made[j];
      } else {
        // A rule that misbehaves leaves the cells copied.
        for (std::size_t j = 0; j < slots.size(); ++j) {
          // The fallback cycles through the run itself, from its end for backward fills.
          away[slots[j]] = run[fillsBackwards(direction) ? run.size() - 1 - j % run.size() : j % run.size()];
        }
      }
    }
    // The runs cover every source position, so each of the count cells is written by exactly one
    // run.
    start = end;
  }
  return away;
}

Status autoFill(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("auto-fill: subUnitId");
  auto source = rangeFromJson(params.if_contains("sourceRange"));
  auto target = rangeFromJson(params.if_contains("targetRange"));
  // Both ranges are required; only the direction may be inferred.
  if (!source || !target || !source->valid() || !target->valid()) return badParams("auto-fill: sourceRange/targetRange");
  auto direction = fillDirection(params.if_contains("direction"), *source, *target);
  if (!direction) return badParams("auto-fill: direction");
  // A vertical fill works column by column, a horizontal one row by row.
  const bool vertical = *direction == FillDirection::Down || *direction == FillDirection::Up;
  // The target lies beside the source and spans the same lines.
  const bool aligned = vertical ? (target->startColumn == source->startColumn && target->endColumn == source->endColumn &&
                                   (*direction == FillDirection::Down ? target->startRow == source->endRow + 1
                                                                      : target->endRow == source->startRow - 1))
                                : (target->startRow == source->startRow && target->endRow == source->endRow &&
                                   (*direction == FillDirection::Right ? target->startColumn == source->endColumn + 1
                                                                       : target->endColumn == source->startColumn - 1));
  // E.g. a downward fill from rows 2..4, columns 1..3 needs a target starting at row 5 over
  // exactly columns 1..3; a gap or a wider target is refused.
  if (!aligned) return badParams("auto-fill: target not beside the source");
  // Nothing is written when the target runs past the sheet's last row or column.
  if (target->endRow >= sheet->config().rowCount || target->endColumn >= sheet->config().columnCount) {
    return badParams("auto-fill: target outside the sheet");
  }
  Workbook& book = ctx.workbook();
  const Extensions& ext = ctx.kit().extensions();
  CellBlock block;
  // lines is the number of parallel lines filled independently, length the number of sources per
  // line, count the number of cells made per line.
  const std::int32_t lines = vertical ? source->columnCount() : source->rowCount();
  const std::int32_t length = vertical ? source->rowCount() : source->columnCount();
  const std::size_t count = static_cast<std::size_t>(vertical ? target->rowCount() : target->columnCount());
  for (std::int32_t line = 0; line < lines; ++line) {
    std::vector<Cell> sources;
    for (std::int32_t i = 0; i < length; ++i) {
      // Sources are read in sheet order, top to bottom or left to right, whatever the direction;
      // fillLine reverses them itself for up and left.
      sources.push_back(vertical ? cellAt(*sheet, source->startRow + i, source->startColumn + line)
                                 : cellAt(*sheet, source->startRow + line, source->startColumn + i));
    }
    const auto made = fillLine(book, ext, sources, count, *direction);
    for (std::size_t k = 0; k < count; ++k) {
      const auto step = static_cast<std::int32_t>(k);
      std::int32_t row = 0, col = 0;
      // Step k is counted away from the source, matching fillLine's order; e.g. an upward fill
      // from source row 10 writes k = 0 at row 9 and k = 1 at row 8.
      switch (*direction) {
        case FillDirection::Down: row = source->endRow + 1 + step, col = source->startColumn + line; break;
        case FillDirection::Up: row = source->startRow - 1 - step, col = source->startColumn + line; break;
        case FillDirection::Right: row = source->startRow + line, col = source->endColumn + 1 + step; break;
        case FillDirection::Left: row = source->startRow + line, col = source->startColumn - 1 - step; break;
      }
      replaceCell(block, *sheet, row, col, made[k]);
    }
  }
  // The whole target goes out as one mutation.
  return applyBlock(ctx, *sheet, std::move(block));
}

// --- paste from other programs ------------------------------------------------------------------------

enum class PastePart : std::uint8_t { All, Values, Formats };

/// What one pasted text becomes: the cell value record and the number format to set.
struct PastedCell {
  json::object value;                 ///< empty: value unchanged
  std::optional<std::string> format;  ///< set: the number format to give the cell
};

// textTarget means the target cell already has a text format; plainTextPath is set only by the
// plain-text paste command.
PastedCell readPasted(std::string_view raw, bool textTarget, bool plainTextPath) {
  PastedCell out;
  const std::string_view text = trimText(raw);
  // A blank or whitespace-only text clears the value with an explicit null rather than writing
  // spaces.
  if (text.empty()) {
    out.value = {{"v", nullptr}};
    return out;
  }
  // A text-formatted target keeps the untrimmed original, with no recognition.
  if (textTarget) {
    out.value = {{"v", raw}};
    return out;
  }
  // A paste hook, when it answers, overrides the kit's own recognition; a text answer forces the
  // trimmed text to stay text.
  if (auto answer = askPasteHook(text)) {
    if (answer->kind == PasteAnswer::Kind::Text) {
      out.value = {{"v", text}, {"t", static_cast<int>(CellType::ForcedText)}};
    } else {
      out.value = {{"v", numberValue(answer->value)}};
      if (!answer->pattern.empty()) {
        out.format = answer->pattern;
      } else if (plainTextPath) {
        out.format = "General";
      }
    }
    return out;
  }
  // Then the kit's own recognition: the value is stored as a number, flagged logical when
  // recognised so, with the recognised pattern as the format.
  if (auto r = recognizeValue(text)) {
    out.value = {{"v", numberValue(r->value)}};
    if (r->logical) out.value["t"] = static_cast<int>(CellType::Logical);
    if (!r->pattern.empty()) out.format = r->pattern;
    return out;
  }
  // Unrecognised text is stored untrimmed.
  out.value = {{"v", raw}};
  return out;
}

// rows[i][j] lands at (top + i, left + j); the grid may be ragged.
Status pasteCells(CommandContext& ctx, const Worksheet& sheet, std::int32_t top, std::int32_t left,
                  const std::vector<std::vector<std::string>>& rows, PastePart part, bool plainTextPath) {
  Workbook& book = ctx.workbook();
  CellBlock block;
  std::string error;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      const auto row = top + static_cast<std::int32_t>(i);
      const auto col = left + static_cast<std::int32_t>(j);
      // Cells past the sheet's last row or column are dropped, so an oversized paste is cut rather
      // than refused.
      if (row >= sheet.config().rowCount || col >= sheet.config().columnCount) continue;
      const Cell* now = sheet.cell(row, col);
      // The current cell's pattern decides whether the text is taken literally.
      const bool textTarget = now && isTextPattern(cellPattern(book, *now));
      PastedCell pasted = readPasted(rows[i][j], textTarget, plainTextPath);
      json::object record;
      // Formats mode keeps only the number format, Values mode only the value record, All both.
      if (part != PastePart::Formats) record = std::move(pasted.value);
      if (part != PastePart::Values && pasted.format) {
        record["s"] = json::object{{"n", json::object{{"pattern", *pasted.format}}}};
      }
      // In Formats mode a text that brings no format gives an empty record and leaves the cell
      // untouched.
      if (record.empty()) continue;
      auto edit = editFromJson(book, record, row, static_cast<std::uint32_t>(col), &error);
      // One unreadable record fails the whole paste before anything is applied.
      if (!edit) return badParams("paste: " + error);
      block.edits.push_back(*edit);
    }
  }
  return applyBlock(ctx, sheet, std::move(block));
}

// Explicit "row" and "col" each override the active cell separately, so one can be given alone.
std::pair<std::int32_t, std::int32_t> pasteOrigin(const json::object& params, const Worksheet& sheet) {
  const auto& a = sheet.selection().active;
  return {static_cast<std::int32_t>(numberField(params, "row").value_or(a.row)),
          static_cast<std::int32_t>(numberField(params, "col").value_or(a.col))};
}

// "cells" is an array of rows; a non-string entry is pasted as empty text, which clears that cell.
Status pasteText(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("paste: subUnitId");
  const auto* cells = params.if_contains("cells");
  if (!cells || !cells->is_array()) return badParams("paste: cells");
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : cells->get_array()) {
    if (!r.is_array()) return badParams("paste: row");
    auto& out = rows.emplace_back();
    for (const auto& v : r.get_array()) out.emplace_back(v.is_string() ? std::string_view(v.get_string()) : std::string_view());
  }
  PastePart part = PastePart::All;
  // The mode defaults to all; an unknown mode is an error.
  if (auto mode = stringField(params, "mode")) {
    if (*mode == "values") part = PastePart::Values;
    else if (*mode == "formats") part = PastePart::Formats;
    else if (*mode != "all") return badParams("paste: mode");
  }
  const auto [row, col] = pasteOrigin(params, *sheet);
  // Negative origins are refused; overflow past the sheet is handled per cell in pasteCells.
  if (row < 0 || col < 0) return badParams("paste: row/col");
  return pasteCells(ctx, *sheet, row, col, rows, part, false);
}

bool looksLikeLink(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://", "ftp://", "mailto:", "www."}) {
    if (text.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      return true;
    }
  }
  return false;
}

Status pastePlainText(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("paste-plain-text: subUnitId");
  auto text = stringField(params, "text");
  if (!text) return badParams("paste-plain-text: text");
  const auto [row, col] = pasteOrigin(params, *sheet);
  if (row < 0 || col < 0) return badParams("paste-plain-text: row/col");
  const std::string_view trimmed = trimText(*text);
  // A newline anywhere in the untrimmed text, a link-like start, or a leading "=" bypasses
  // recognition and pasteCells.
  if (text->find('\n') != std::string_view::npos || looksLikeLink(trimmed) || (!trimmed.empty() && trimmed.front() == '=')) {
    // Formulas, links and several lines are not values to recognise.
    json::object record = !trimmed.empty() && trimmed.front() == '=' && trimmed.size() > 1 ? json::object{{"f", trimmed}}
                                                                                           : json::object{{"v", *text}};
    CellBlock block;
    std::string error;
    auto edit = editFromJson(ctx.workbook(), record, row, static_cast<std::uint32_t>(col), &error);
    if (!edit) return badParams("paste-plain-text: " + error);
    block.edits.push_back(*edit);
    return applyBlock(ctx, *sheet, std::move(block));
  }
  // The text goes through the cell-grid path as a one-cell grid, with plainTextPath set.
  return pasteCells(ctx, *sheet, row, col, {{std::string(*text)}}, PastePart::All, true);
}

// --- the kit's own recognition of committed text ---------------------------------------------------------

/// The number format a committed record will end up with: its own, else the cell's.
std::string_view committedPattern(const CellEditContext& ctx, const json::object& value) {
  // "s" may be an inline style object whose "n.pattern" gives the format, or a string naming a
  // workbook style.
  if (const auto* s = value.if_contains("s")) {
    if (s->is_object()) {
      if (const auto* n = s->get_object().if_contains("n"); n && n->is_object()) {
        // An inline style without a pattern falls through to the cell's current pattern below.
        if (auto p = stringField(n->get_object(), "pattern")) return *p;
      }
    } else if (s->is_string()) {
      // A named style's pattern is final here; the cell's own format is not consulted.
      return stylePattern(ctx.workbook, ctx.workbook.styles().findNamed(s->get_string()));
    }
  }
  const Cell* c = ctx.sheet.cell(ctx.row, ctx.col);
  // With no stored cell and no pattern in the record the result is empty, which recognizeCommitted
  // treats like General.
  return c ? cellPattern(ctx.workbook, *c) : std::string_view();
}

void recognizeCommitted(const CellEditContext& ctx, json::object& value) {
  // Formulas, records carrying a non-null "p" and values forced to text are left as typed.
  if (const auto* f = value.if_contains("f"); f && f->is_string() && !f->get_string().empty()) return;
  if (const auto* p = value.if_contains("p"); p && !p->is_null()) return;
  if (auto t = numberField(value, "t"); t && *t == static_cast<int>(CellType::ForcedText)) return;
  const auto* v = value.if_contains("v");
  // Only string values are recognised; numbers and booleans are kept.
  if (!v || !v->is_string()) return;
  const std::string_view pattern = committedPattern(ctx, value);
  // A text-formatted target keeps the text.
  if (isTextPattern(pattern)) return;
  auto r = recognizeValue(v->get_string());
  if (!r) return;
  value["v"] = numberValue(r->value);
  // A logical result needs no format change.
  if (r->logical) {
    value["t"] = static_cast<int>(CellType::Logical);
    return;
  }
  // Any type left from the edit is dropped so the value reads as a plain number.
  value.erase("t");
  if (r->pattern.empty()) return;
  const bool percent = r->pattern.find('%') != std::string::npos;
  // The recognised pattern replaces the effective one only when there is none, it is General, just
  // one of them is a date or time pattern, or the value is a percentage over a format without "%".
  // E.g. a percentage typed into a cell formatted "0.00" sets the percentage pattern, while a date
  // typed over another date pattern keeps the cell's.
  const bool replace = pattern.empty() || pattern == "General" || isDateTimePattern(pattern) != isDateTimePattern(r->pattern) ||
                       (percent && pattern.find('%') == std::string_view::npos);
  if (!replace) return;
  auto* s = value.if_contains("s");
  if (s && s->is_string()) return;  // a named style chosen with the value stays as it is
  // An inline style keeps its other entries; only its number part is replaced.
  if (s && s->is_object()) {
    s->get_object()["n"] = json::object{{"pattern", r->pattern}};
  } else {
    value["s"] = json::object{{"n", json::object{{"pattern", r->pattern}}}};
  }
}

}  // namespace

// rows[i] is the source row for position startRow + i; each column of the range is rewritten for
// every row that moves.
Status applyRowOrder(CommandContext& ctx, const Worksheet& sheet, const CellRange& range, const std::vector<std::int32_t>& rows) {
  Workbook& book = ctx.workbook();
  CellBlock block;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto to = range.startRow + static_cast<std::int32_t>(i);
    // Rows already in place produce no edits.
    if (rows[i] == to) continue;
    for (std::int32_t col = range.startColumn; col <= range.endColumn; ++col) {
      Cell moved = cellAt(sheet, rows[i], col);
      // Only formula cells are rebuilt; other cells move as copied.
      if (moved.content && book.contents().get(moved.content).formula) {
        // A formula moves with its row: its relative references keep pointing
        // along the row, as when the row is cut and pasted.
        json::object record = cellToJson(book, moved);
        if (const auto* f = record.if_contains("f"); f && f->is_string()) {
          // The shift is the row distance; e.g. a row moving from 7 to 3 shifts its formula by -4
          // rows and no columns.
          record["f"] = shiftFormulaText(f->get_string(), to - rows[i], 0);
          record.erase("si");
          moved = cellFromJson(book, record, static_cast<std::uint32_t>(col));
        }
      }
      // All cells are read from the sheet as it stands before the block applies, so swapped rows
      // need no temporary copy.
      replaceCell(block, sheet, to, col, moved);
    }
  }
  return applyBlock(ctx, sheet, std::move(block));
}

json::object Kit::commitCellEdit(const CellEditContext& ctx, json::object cellValue) const {
  // The interceptors are copied first so the loop runs over a fixed list.
  const auto snapshot = *editInterceptors_;
  bool recognized = false;
  for (const auto& e : snapshot) {
    // The kit's recognition runs just before the first interceptor of priority zero or below;
    // earlier entries see the typed text, later ones the recognised value.
    if (!recognized && e.priority <= 0) {
      recognizeCommitted(ctx, cellValue);
      recognized = true;
    }
    (*e.fn)(ctx, cellValue);
  }
  // With no such interceptor, or none at all, recognition runs after all of them.
  if (!recognized) recognizeCommitted(ctx, cellValue);
  return cellValue;
}

// The extensions slot is filled first; the sort and fill handlers read it through the kit when
// they run. The filter commands are registered last.
void registerDataCommands(Kit& kit, std::unique_ptr<Extensions>& slot) {
  slot = std::make_unique<Extensions>();
  kit.registerCommand("sheet.command.sort-range-asc", sortRange(SortOrder::Ascending));
  kit.registerCommand("sheet.command.sort-range-desc", sortRange(SortOrder::Descending));
  kit.registerCommand("sheet.command.auto-fill", autoFill);
  kit.registerCommand("sheet.command.paste-text", pasteText);
  kit.registerCommand("sheet.command.paste-plain-text", pastePlainText);
  registerFilterCommands(kit);
}

}  // namespace telvo::kit
