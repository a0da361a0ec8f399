// Sheet commands: validate parameters, read the selection where a command
// acts on it, and apply mutations (one undo step per command).

#include "kit/kit.hpp"

#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace telvo::kit {

namespace {

// Every refusal a user sees goes through fail: it builds a "refused" error whose message is
// usually a localized text from ctx.text, with an optional detail.
Error fail(std::string message, std::string detail = {}) { return makeError("refused", std::move(message), std::move(detail)); }
// Malformed input goes through badParams instead: it builds an "invalid-params" error with an
// empty message and the short description as its detail, for example "move: fromRange/toRange".
Error badParams(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }

// Addressing keys that each sheet mutation here starts from: the workbook id as unitId and the
// sheet id as subUnitId. Callers add their mutation-specific keys to the returned object.
json::object target(CommandContext& ctx, const Worksheet& sheet) {
  return {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet.id()}};
}

// Only the end row and end column are trimmed to the sheet's current last index; the start is
// kept. Example: on a sheet of 1000 rows, rows 990–1500 become 990–999. A range lying wholly
// beyond the sheet keeps its start and ends up inverted, so callers must check valid().
CellRange clip(CellRange r, const Worksheet& sheet) {
  r.endRow = std::min(r.endRow, sheet.config().rowCount - 1);
  r.endColumn = std::min(r.endColumn, sheet.config().columnCount - 1);
  return r;
}

/// The ranges a command acts on: `range`, else `ranges`, else the selection.
std::vector<CellRange> targetRanges(const json::object& params, const Worksheet& sheet) {
  // Precedence follows the keys, not their contents. A `range` that parses wins. If `ranges` or
  // `selections` is present it is used even when it parses to nothing. The sheet's selection is
  // used only when none of the three keys exists.
  std::vector<CellRange> out;
  if (auto r = rangeFromJson(params.if_contains("range"))) {
    out.push_back(*r);
  } else if (params.contains("ranges")) {
    out = rangesFromJson(params.if_contains("ranges"));
  } else if (params.contains("selections")) {
    out = rangesFromJson(params.if_contains("selections"));
  } else {
    out = sheet.selection().ranges;
  }
  // Each range is clipped, and only those still valid are kept. The result can be empty, and then
  // the command acts on no cells.
  std::vector<CellRange> clipped;
  for (auto& r : out) {
    r = clip(r, sheet);
    if (r.valid()) clipped.push_back(r);
  }
  return clipped;
}

// An empty block returns success without applying a mutation, so commands that find nothing to
// change leave nothing behind. The edits are sorted before they are moved into the payload.
Status applyCells(CommandContext& ctx, const Worksheet& sheet, CellBlock block) {
  if (block.edits.empty()) return {};
  block.sort();
  auto payload = std::make_shared<CellsPayload>();
  payload->block = std::move(block);
  return ctx.apply(Mutation{"sheet.mutation.set-range-values", target(ctx, sheet), std::move(payload)});
}

/// Lays a style patch over every cell of the ranges.
Status applyStylePatch(CommandContext& ctx, const Worksheet& sheet, const std::vector<CellRange>& ranges, const json::object& patch) {
  // The patch is interned once, so every cell of every range merges the same style id instead of
  // each cell interning its own copy.
  const StyleId patchId = ctx.workbook().styles().internPatch(patch);
  CellBlock block;
  for (const auto& r : ranges) block.mergeStyle(r, patchId);
  return applyCells(ctx, sheet, std::move(block));
}

/// The style record of the active cell (empty when it has none).
json::object activeStyle(const Workbook& book, const Worksheet& sheet) {
  // Only the active cell is consulted. A missing cell or a style id of 0 yields an empty object,
  // which the toggles below read as "flag off".
  const auto& a = sheet.selection().active;
  const Cell* c = sheet.cell(a.row, a.col);
  return c && c->style ? book.styles().record(c->style) : json::object{};
}

// ctx.sheet resolves the sheet from the params. A null result makes TELVO_SHEET return a
// "no-sheet" error.
Worksheet* sheetOrFail(CommandContext& ctx, const json::object& params) { return ctx.sheet(params); }

// The macro declares locals named sheetPtr and sheet in the calling function and returns early
// when no sheet resolves. It can therefore appear once per scope, and only in code that returns
// Status.
#define TELVO_SHEET(ctx, params)                                \
  Worksheet* sheetPtr = sheetOrFail(ctx, params);               \
  if (!sheetPtr) return makeError("no-sheet", "", "no sheet");  \
  Worksheet& sheet = *sheetPtr

// --- values ---------------------------------------------------------------------

Status setRangeValues(CommandContext& ctx, json::object& params) {
  // When the context already carries a prepared CellsPayload, that block is applied unchanged as a
  // set-range-values mutation. `value` and `range` are then not read at all.
  TELVO_SHEET(ctx, params);
  if (auto p = std::dynamic_pointer_cast<const CellsPayload>(ctx.payload())) {
    return ctx.apply(Mutation{"sheet.mutation.set-range-values", target(ctx, sheet), p});
  }
  const auto* value = params.if_contains("value");
  if (!value) return badParams("set-range-values: value");
  std::optional<CellRange> range = rangeFromJson(params.if_contains("range"));
  // Without a parsable `range`, the active range of the selection is used. The list and sparse
  // forms use only its start (or nothing of it); the single-record form fills all of it.
  if (!range) range = sheet.selection().activeRange();
  Workbook& book = ctx.workbook();
  CellBlock block;
  std::string error;
  // Coordinates are checked against the absolute limits kMaxRows and kMaxColumns, not the sheet's
  // current size. The column is taken as 64-bit so that a huge key parsed by strtoll is caught
  // before it is narrowed. The first failing cell aborts the command before anything is applied,
  // with editFromJson's reason in `error`.
  auto add = [&](const json::value& record, std::int32_t r, std::int64_t c) -> bool {
    if (r < 0 || c < 0 || r >= kMaxRows || c >= kMaxColumns) {
      error = "cell outside the sheet";
      return false;
    }
    auto e = editFromJson(book, record, r, static_cast<std::uint32_t>(c), &error);
    if (!e) return false;
    block.edits.push_back(*e);
    return true;
  };
  if (value->is_array()) {
    // Rows of cells from the range's top-left cell.
    const auto& rows = value->get_array();
    // Example: a range starting at B3 (row 2, column 1) with value [[1,2],[3]] yields edits at
    // (2,1), (2,2) and (3,1). Rows may differ in length, and cells past the range's end are still
    // written.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].is_array()) return badParams("set-range-values: row is not a list");
      const auto& cols = rows[i].get_array();
      for (std::size_t j = 0; j < cols.size(); ++j) {
        if (!add(cols[j], range->startRow + static_cast<std::int32_t>(i), range->startColumn + static_cast<std::int64_t>(j)))
          return badParams("set-range-values: " + error);
      }
    }
  } else if (value->is_object() && (value->get_object().contains("v") || value->get_object().contains("f") ||
                                    value->get_object().contains("p") || value->get_object().contains("si") ||
                                    value->get_object().contains("s") || value->get_object().contains("t") ||
                                    value->get_object().empty())) {
    // One cell record for every cell of the range.
    for (std::int32_t r = range->startRow; r <= range->endRow; ++r) {
      // The key test above decides the form. An object holding any of v, f, p, si, s or t, or
      // holding no keys at all, is one record copied into every cell. Any other object is read as
      // the sparse row-to-column map below.
      for (std::int32_t c = range->startColumn; c <= range->endColumn; ++c) {
        if (!add(*value, r, c)) return badParams("set-range-values: " + error);
      }
    }
  } else if (value->is_object()) {
    // Row → column → cell record, absolute indexes.
    for (const auto& row : value->get_object()) {
      // Keys are parsed base 10. A key with no digits parses as 0, so it addresses row or column
      // 0; negative keys are rejected by add. Example: {"4": {"2": {"v": 7}}} writes row 4, column
      // 2, whatever the range says. A row whose value is not an object is skipped without error.
      const auto r = std::strtol(std::string(row.key()).c_str(), nullptr, 10);
      if (!row.value().is_object()) continue;
      for (const auto& col : row.value().get_object()) {
        if (!add(col.value(), static_cast<std::int32_t>(r), std::strtoll(std::string(col.key()).c_str(), nullptr, 10)))
          return badParams("set-range-values: " + error);
      }
    }
  } else {
    // Scalars, strings and other non-list, non-object values are refused here.
    return badParams("set-range-values: value");
  }
  // Whichever form was used, all collected edits go out as a single set-range-values mutation.
  return applyCells(ctx, sheet, std::move(block));
}

// --- styles ---------------------------------------------------------------------------

Status setStyle(CommandContext& ctx, json::object& params) {
  // The patch has one key named by style.type, for example {"type":"bl","value":1} gives {"bl":1}.
  // The key is not checked against any list of known style keys.
  TELVO_SHEET(ctx, params);
  const auto* style = params.if_contains("style");
  if (!style || !style->is_object()) return badParams("set-style: style");
  auto type = stringField(style->get_object(), "type");
  const auto* value = style->get_object().if_contains("value");
  if (!type || !value) return badParams("set-style: style.type/value");
  return applyStylePatch(ctx, sheet, targetRanges(params, sheet), json::object{{*type, *value}});
}

/// A style command with a fixed key whose value comes from `value`.
CommandHandler styleValue(std::string key, std::function<json::value(const json::value&)> map = nullptr) {
  // The style key and the optional mapping are captured by value when the command is registered.
  // When a map is given it rewrites the raw value before patching, as the colour commands do.
  return [key = std::move(key), map = std::move(map)](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    const auto* value = params.if_contains("value");
    if (!value) return badParams(key + ": value");
    return applyStylePatch(ctx, sheet, targetRanges(params, sheet), json::object{{key, map ? map(*value) : *value}});
  };
}

/// A toggled flag style: on when the active cell has it off.
CommandHandler styleToggle(std::string key, bool nested) {
  // The new state is decided from the active cell alone and written to all target ranges, so a
  // mixed selection follows its active cell. Nested flags are stored as {"s": n}.
  return [key = std::move(key), nested](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    const json::object current = activeStyle(ctx.workbook(), sheet);
    const json::value* cur = current.if_contains(key);
    bool on = nested ? (cur && cur->is_object() && truthy(cur->get_object().if_contains("s"))) : truthy(cur);
    // `on` means "currently on", and the written value is its opposite. Trace: with no `value` and
    // an active cell whose bl is 1, on is true, so 0 is written everywhere. A truthy explicit
    // `value` makes on false, so 1 is written.
    if (const auto* v = params.if_contains("value")) on = !truthy(v);  // explicit value wins
    const int next = on ? 0 : 1;
    json::value styled = nested ? json::value(json::object{{"s", next}}) : json::value(next);
    return applyStylePatch(ctx, sheet, targetRanges(params, sheet), json::object{{key, styled}});
  };
}

// Each cell steps from its own size rather than the active cell's. So a range holding sizes 10 and
// 14 becomes 11 and 15 under a delta of +1.
CommandHandler fontStep(int delta) {
  return [delta](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    Workbook& book = ctx.workbook();
    CellBlock block;
    std::map<int, StyleId> patches;
    for (const auto& r : targetRanges(params, sheet)) {
      for (std::int32_t row = r.startRow; row <= r.endRow; ++row) {
        for (std::int32_t col = r.startColumn; col <= r.endColumn; ++col) {
          // Every address in the ranges gets an edit, including addresses with no cell or no fs.
          // These start from 11, so +1 gives them size 12.
          const Cell* c = sheet.cell(row, col);
          double size = 11;
          if (c && c->style) {
            if (auto fs = numberField(book.styles().record(c->style), "fs")) size = *fs;
          }
          // The size is rounded, shifted and clamped to 1..409. Example: 10.6 with +1 rounds to 11
          // and becomes 12; 409 with +1 stays 409.
          const int next = std::clamp(static_cast<int>(std::lround(size)) + delta, 1, 409);
          // Patches are cached by resulting size. The placeholder 0 is replaced only on first
          // insertion, so each distinct size is interned once per command.
          auto [it, fresh] = patches.try_emplace(next, 0);
          if (fresh) it->second = book.styles().internPatch(json::object{{"fs", next}});
          block.edits.push_back(CellEdit::styleMerge(row, col, it->second));
        }
      }
    }
    return applyCells(ctx, sheet, std::move(block));
  };
}

// An explicit value is written as given, with no range check.
Status setTextWrap(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  json::value value;
  if (const auto* v = params.if_contains("value")) {
    value = *v;
  } else {
    // Without a value the button toggles wrapping (3) against overflow (1).
    const auto current = numberField(activeStyle(ctx.workbook(), sheet), "tb");
    // Example: an active cell with tb 3 toggles to 1. Any other tb, including none, toggles to 3.
    value = current && *current == 3 ? 1 : 3;
  }
  return applyStylePatch(ctx, sheet, targetRanges(params, sheet), json::object{{"tb", value}});
}

// A `value` of "v" gives the vertical-text form {a:0, v:1}. A number becomes an angle clamped to
// -90..90 with v 0, so 120 is written as 90. Anything else is refused.
Status setTextRotation(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  const auto* v = params.if_contains("value");
  if (!v) return badParams("set-text-rotation: value");
  json::object tr;
  if (v->is_string() && v->get_string() == "v") {
    tr = {{"a", 0}, {"v", 1}};
  } else if (auto a = asNumber(v)) {
    tr = {{"a", numberValue(std::clamp(*a, -90.0, 90.0))}, {"v", 0}};
  } else {
    return badParams("set-text-rotation: value");
  }
  return applyStylePatch(ctx, sheet, targetRanges(params, sheet), json::object{{"tr", std::move(tr)}});
}

// The border weight defaults to 1 and is truncated to int; the colour defaults to "#000000". Both
// are shared by every side this command writes.
Status setBorderPosition(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  auto position = stringField(params, "value");
  if (!position) return badParams("set-border-position: value");
  const int style = static_cast<int>(numberField(params, "style").value_or(1));
  const std::string color(stringField(params, "color").value_or("#000000"));
  const json::object side{{"s", style}, {"cl", json::object{{"rgb", color}}}};
  Workbook& book = ctx.workbook();
  CellBlock block;
  // Patches are keyed by the canonical JSON of the cell's border object, so cells needing the same
  // side set share one interned patch. Example: "outside" on a 3×3 block interns eight patches
  // (four corners, four edges), and the centre cell gets none.
  std::map<std::string, StyleId> patches;
  auto add = [&](std::int32_t row, std::int32_t col, const json::object& bd) {
    const std::string key = canonicalJson(bd);
    auto [it, fresh] = patches.try_emplace(key, 0);
    if (fresh) it->second = book.styles().internPatch(json::object{{"bd", bd}});
    block.edits.push_back(CellEdit::styleMerge(row, col, it->second));
  };
  const std::string_view pos = *position;
  for (const auto& r : targetRanges(params, sheet)) {
    for (std::int32_t row = r.startRow; row <= r.endRow; ++row) {
      for (std::int32_t col = r.startColumn; col <= r.endColumn; ++col) {
        json::object bd;
        // Edge flags are relative to the cell's own target range. A single-cell range is top,
        // bottom, left and right at once, so "inside" gives it no sides and "outside" gives it all
        // four.
        const bool top = row == r.startRow, bottom = row == r.endRow, left = col == r.startColumn, right = col == r.endColumn;
        if (pos == "all") {
          bd = {{"t", side}, {"b", side}, {"l", side}, {"r", side}};
        } else if (pos == "outside") {
          if (top) bd["t"] = side;
          if (bottom) bd["b"] = side;
          if (left) bd["l"] = side;
          if (right) bd["r"] = side;
        } else if (pos == "inside") {
          if (!top) bd["t"] = side;
          if (!bottom) bd["b"] = side;
          if (!left) bd["l"] = side;
          if (!right) bd["r"] = side;
        } else if (pos == "horizontal") {
          if (!top) bd["t"] = side;
          if (!bottom) bd["b"] = side;
        } else if (pos == "vertical") {
          if (!left) bd["l"] = side;
          if (!right) bd["r"] = side;
        } else if (pos == "top") {
          if (top) bd["t"] = side;
        } else if (pos == "bottom") {
          if (bottom) bd["b"] = side;
        } else if (pos == "left") {
          if (left) bd["l"] = side;
        } else if (pos == "right") {
          if (right) bd["r"] = side;
        } else if (pos == "none") {
          // All four sides are named with null values, so the patch covers every side instead of
          // leaving any out.
          bd = {{"t", nullptr}, {"b", nullptr}, {"l", nullptr}, {"r", nullptr}};
        } else {
          // The position is checked inside the cell loop, before any edit is applied. An unknown
          // name refuses the whole command at the first cell visited.
          return badParams("set-border-position: unknown position");
        }
        // A cell that gets no side under the chosen position, such as an interior cell under
        // "outside", receives no edit and keeps its existing borders.
        if (!bd.empty()) add(row, col, bd);
      }
    }
  }
  return applyCells(ctx, sheet, std::move(block));
}

// --- number formats ------------------------------------------------------------------

Status setNumfmt(CommandContext& ctx, json::object& params) {
  // A `values` list takes precedence over `pattern`. Each entry becomes a single-cell range filed
  // under its pattern, and an entry without a pattern is filed under the empty string. Non-object
  // entries are skipped. The first entry with a missing or negative row or col refuses the
  // command.
  TELVO_SHEET(ctx, params);
  std::map<std::string, json::array> byPattern;
  if (const auto* values = params.if_contains("values"); values && values->is_array()) {
    for (const auto& v : values->get_array()) {
      if (!v.is_object()) continue;
      const auto& o = v.get_object();
      auto row = numberField(o, "row");
      auto col = numberField(o, "col");
      if (!row || !col || *row < 0 || *col < 0) return badParams("numfmt: row/col");
      const std::string pattern(stringField(o, "pattern").value_or(""));
      byPattern[pattern].push_back(rangeToJson(CellRange::cell(static_cast<std::int32_t>(*row), static_cast<std::int32_t>(*col))));
    }
  } else if (auto pattern = stringField(params, "pattern")) {
    // The single-pattern form applies one pattern to every target range.
    for (const auto& r : targetRanges(params, sheet)) byPattern[std::string(*pattern)].push_back(rangeToJson(r));
  } else {
    return badParams("numfmt: values");
  }
  // Ids follow the std::map's sorted pattern order. Example: patterns "0.00" and "#,##0" yield
  // numfmt-1 for "#,##0", since '#' sorts before '0', and numfmt-2 for "0.00". Each id pairs its
  // ranges under `values` with its pattern under `refMap`.
  json::object values, refMap;
  int n = 0;
  for (auto& [pattern, ranges] : byPattern) {
    const std::string id = "numfmt-" + std::to_string(++n);
    values[id] = json::object{{"ranges", std::move(ranges)}};
    refMap[id] = json::object{{"pattern", pattern}};
  }
  json::object p = target(ctx, sheet);
  p["values"] = std::move(values);
  p["refMap"] = std::move(refMap);
  // With a null payload, the mutation is described entirely by its params.
  return ctx.apply(Mutation{"sheet.mutation.set.numfmt", std::move(p), nullptr});
}

// --- clearing ---------------------------------------------------------------------------

enum class Clear { Content, Format, All };

// Only the cells forEachCell yields for each range are visited. Content skips cells with no
// content and type 0. Format skips cells with style 0. All emits an edit for every visited cell.
CommandHandler clearSelection(Clear what) {
  return [what](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    CellBlock block;
    for (const auto& r : targetRanges(params, sheet)) {
      sheet.forEachCell(r, [&](std::int32_t row, const Cell& c) {
        if (what == Clear::Content && !c.hasContent() && c.type == 0) return;
        if (what == Clear::Format && c.style == 0) return;
        CellEdit e;
        e.row = row;
        e.cell.col = c.col;
        // The mask picks what the otherwise default-built edit resets: content only, the style, or
        // the whole cell.
        e.mask = what == Clear::Content ? kEditContent : what == Clear::Format ? kEditStyleSet : kEditReplace;
        block.edits.push_back(e);
      });
    }
    return applyCells(ctx, sheet, std::move(block));
  };
}

// --- rows and columns -------------------------------------------------------------------

Status insertAxis(CommandContext& ctx, json::object& params, bool rows, int where /* -1 before, 1 after, 0 exact */) {
  // Without a parsable `range`, the selection's active range decides both the position and how
  // many rows or columns are inserted.
  TELVO_SHEET(ctx, params);
  CellRange r;
  if (auto given = rangeFromJson(params.if_contains("range"))) {
    r = *given;
  } else {
    r = sheet.selection().activeRange();
  }
  const std::int32_t count = rows ? r.rowCount() : r.columnCount();
  std::int32_t at = rows ? r.startRow : r.startColumn;
  // The insertion point is the range's start, or one past its end for the "after" variants and for
  // direction down or right. A `where` of -1 and a `where` of 0 both insert at the start. Example:
  // rows 4–6 with insert-row-after insert three rows at 7–9.
  if (where > 0) at = (rows ? r.endRow : r.endColumn) + 1;
  if (auto dir = stringField(params, "direction"); dir && (*dir == "down" || *dir == "right")) at = (rows ? r.endRow : r.endColumn) + 1;
  const std::int32_t limit = rows ? kMaxRows : kMaxColumns;
  const std::int32_t current = rows ? sheet.config().rowCount : sheet.config().columnCount;
  // The sheet may grow only up to the absolute limit: current count plus inserted count must not
  // exceed kMaxRows or kMaxColumns.
  if (count <= 0 || at < 0 || current + count > limit) return badParams("insert: size");
  json::object p = target(ctx, sheet);
  // The inserted block spans the full other axis of the sheet as it is now.
  p["range"] = rows ? rangeToJson({at, 0, at + count - 1, sheet.config().columnCount - 1})
                    : rangeToJson({0, at, sheet.config().rowCount - 1, at + count - 1});
  return ctx.apply(Mutation{rows ? "sheet.mutation.insert-row" : "sheet.mutation.insert-col", std::move(p), nullptr});
}

Status removeAxis(CommandContext& ctx, json::object& params, bool rows) {
  TELVO_SHEET(ctx, params);
  std::vector<CellRange> ranges = targetRanges(params, sheet);
  if (ranges.empty()) return badParams("remove: range");
  // Remove from the bottom (right) so earlier indexes stay valid.
  std::vector<std::pair<std::int32_t, std::int32_t>> spans;
  // Spans are sorted, then overlapping or adjacent ones are joined. Example: rows 2–4, 5–6 and 9
  // become 2–6 and 9, so each row is removed once.
  for (const auto& r : ranges) spans.emplace_back(rows ? r.startRow : r.startColumn, rows ? r.endRow : r.endColumn);
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<std::int32_t, std::int32_t>> merged;
  for (const auto& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  std::int32_t total = 0;
  for (const auto& s : merged) total += s.second - s.first + 1;
  const std::int32_t current = rows ? sheet.config().rowCount : sheet.config().columnCount;
  // Removing as many rows or columns as the sheet has, or more, is refused before anything
  // changes.
  if (total >= current) return fail(ctx.text(rows ? texts::kDeleteAllRows : texts::kDeleteAllColumns));
  // Each span gets its own mutation, applied from the highest span down. A failure returns at
  // once, leaving the lower spans in place while higher ones are already gone.
  for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
    json::object p = target(ctx, sheet);
    p["range"] = rows ? rangeToJson({it->first, 0, it->second, sheet.config().columnCount - 1})
                      : rangeToJson({0, it->first, sheet.config().rowCount - 1, it->second});
    if (auto s = ctx.apply(Mutation{rows ? "sheet.mutation.remove-rows" : "sheet.mutation.remove-col", std::move(p), nullptr}); !s)
      return s;
  }
  return {};
}

Status moveAxis(CommandContext& ctx, json::object& params, bool rows) {
  TELVO_SHEET(ctx, params);
  auto from = rangeFromJson(params.if_contains("fromRange"));
  auto to = rangeFromJson(params.if_contains("toRange"));
  if (!from || !to) return badParams("move: fromRange/toRange");
  // a is the first moved index, k the count and b the target start. Only the target's start enters
  // the checks, but the full toRange is passed on.
  const std::int32_t a = rows ? from->startRow : from->startColumn;
  const std::int32_t k = rows ? from->rowCount() : from->columnCount();
  const std::int32_t b = rows ? to->startRow : to->startColumn;
  const std::int32_t limit = rows ? sheet.config().rowCount : sheet.config().columnCount;
  // The source must lie inside the sheet. The target start may range from 0 to the count,
  // inclusive.
  if (a < 0 || a + k > limit || b < 0 || b > limit) return badParams("move: outside the sheet");
  // Example: moving rows 3–4 (a 3, k 2) to b 3, 4 or 5 returns success without a mutation, since
  // each of those leaves the block where it was.
  if (b >= a && b <= a + k) return {};  // lands where it is
  json::object p = target(ctx, sheet);
  p["sourceRange"] = rangeToJson(*from);
  p["targetRange"] = rangeToJson(*to);
  return ctx.apply(Mutation{rows ? "sheet.mutation.move-rows" : "sheet.mutation.move-columns", std::move(p), nullptr});
}

Status setAxisSize(CommandContext& ctx, json::object& params, bool rows) {
  TELVO_SHEET(ctx, params);
  auto value = numberField(params, "value");
  // Heights above 545 or widths above 2038, negative values, and a missing value are refused with
  // the localized limit text, not as bad params.
  const double limit = rows ? 545 : 2038;
  if (!value || *value < 0 || *value > limit) return fail(ctx.text(rows ? texts::kRowHeightLimit : texts::kColumnWidthLimit));
  json::object p = target(ctx, sheet);
  json::array list;
  // One mutation carries every target range with the same size.
  for (const auto& r : targetRanges(params, sheet)) list.push_back(rangeToJson(r));
  p["ranges"] = std::move(list);
  p[rows ? "rowHeight" : "colWidth"] = numberValue(*value);
  return ctx.apply(Mutation{rows ? "sheet.mutation.set-worksheet-row-height" : "sheet.mutation.set-worksheet-col-width", std::move(p), nullptr});
}

/// Sizes of single rows or columns, each its own (autofit): one undo step.
Status setAxisSizes(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  // Any axis other than "row", including a missing one, means columns.
  const bool rows = stringField(params, "axis").value_or("") == "row";
  const auto* list = params.if_contains("sizes");
  if (!list || !list->is_array()) return badParams("set-axis-sizes: sizes");
  const double limit = rows ? 545 : 2038;
  const std::int32_t count = rows ? sheet.config().rowCount : sheet.config().columnCount;
  // Sizes are grouped by their rounded value, and each group becomes one mutation. Example:
  // [[0,20.4],[3,20],[5,30]] on rows gives a 20 mutation for rows 0 and 3 and a 30 mutation for
  // row 5.
  std::map<double, json::array> byValue;
  for (const auto& item : list->get_array()) {
    const auto* pair = item.if_array();
    if (!pair || pair->size() != 2) return badParams("set-axis-sizes: sizes");
    const auto index = asNumber(&(*pair)[0]);
    const auto value = asNumber(&(*pair)[1]);
    // Every pair is validated before any mutation is applied. The index is truncated when cast,
    // and the limit check runs on the unrounded value.
    if (!index || !value || *index < 0 || *index >= count) return badParams("set-axis-sizes: sizes");
    if (*value < 0 || *value > limit) return fail(ctx.text(rows ? texts::kRowHeightLimit : texts::kColumnWidthLimit));
    const auto i = static_cast<std::int32_t>(*index);
    byValue[std::round(*value)].push_back(rangeToJson(rows ? CellRange{i, 0, i, sheet.config().columnCount - 1}
                                                           : CellRange{0, i, sheet.config().rowCount - 1, i}));
  }
  for (auto& [value, ranges] : byValue) {
    json::object p = target(ctx, sheet);
    p["ranges"] = std::move(ranges);
    p[rows ? "rowHeight" : "colWidth"] = numberValue(value);
    // Groups are applied in ascending size order, and the first failing mutation's status is
    // returned.
    if (auto st = ctx.apply(Mutation{rows ? "sheet.mutation.set-worksheet-row-height" : "sheet.mutation.set-worksheet-col-width", std::move(p), nullptr}); !st) {
      return st;
    }
  }
  return {};
}

// The mutation name is fixed at registration. The clipped target ranges are passed through with no
// further checks here.
CommandHandler axisVisibility(std::string mutation) {
  return [mutation = std::move(mutation)](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    json::object p = target(ctx, sheet);
    json::array list;
    for (const auto& r : targetRanges(params, sheet)) list.push_back(rangeToJson(r));
    p["ranges"] = std::move(list);
    return ctx.apply(Mutation{mutation, std::move(p), nullptr});
  };
}

// --- merges ---------------------------------------------------------------------------------

enum class MergeKind { All, Vertical, Horizontal };

CommandHandler addMerge(MergeKind kind) {
  return [kind](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    std::vector<CellRange> ranges;
    // Vertical yields one range per column of the target and Horizontal one per row, so B2:C3
    // vertical becomes B2:B3 and C2:C3.
    for (const auto& r : targetRanges(params, sheet)) {
      if (kind == MergeKind::All) {
        ranges.push_back(r);
      } else if (kind == MergeKind::Vertical) {
        for (std::int32_t c = r.startColumn; c <= r.endColumn; ++c) ranges.push_back({r.startRow, c, r.endRow, c});
      } else {
        for (std::int32_t row = r.startRow; row <= r.endRow; ++row) ranges.push_back({row, r.startColumn, row, r.endColumn});
      }
    }
    // Single-cell pieces are dropped, because a one-cell merge has nothing to join. If none
    // remain, the command succeeds doing nothing.
    std::erase_if(ranges, [](const CellRange& r) { return r.isSingleCell(); });
    if (ranges.empty()) return {};
    // Overlap with any existing merge refuses the whole command before any content is cleared.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      for (const auto& m : sheet.merges()) {
        if (m.intersects(ranges[i])) return fail(ctx.text(texts::kMergeOverlapKey));
      }
    }
    // A merged area keeps only its top-left content; the other cells keep their styles.
    CellBlock cleared;
    json::array list;
    for (const auto& r : ranges) {
      list.push_back(rangeToJson(r));
      sheet.forEachCell(r, [&](std::int32_t row, const Cell& c) {
        // Example: merging A1:B2 with values in A1 and B2 clears B2's content and keeps A1's.
        // Cells without content need no edit.
        if ((row == r.startRow && static_cast<std::int32_t>(c.col) == r.startColumn) || !c.hasContent()) return;
        CellEdit e;
        e.row = row;
        e.cell.col = c.col;
        e.mask = kEditContent;
        cleared.edits.push_back(e);
      });
    }
    // Content is cleared in a mutation of its own before the merge is added. If clearing fails, no
    // merge is added.
    if (auto s = applyCells(ctx, sheet, std::move(cleared)); !s) return s;
    json::object p = target(ctx, sheet);
    p["ranges"] = std::move(list);
    return ctx.apply(Mutation{"sheet.mutation.add-worksheet-merge", std::move(p), nullptr});
  };
}

Status removeMerge(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  json::object p = target(ctx, sheet);
  json::array list;
  // The target ranges are passed as given. Which existing merges they remove is left to the
  // mutation.
  for (const auto& r : targetRanges(params, sheet)) list.push_back(rangeToJson(r));
  p["ranges"] = std::move(list);
  return ctx.apply(Mutation{"sheet.mutation.remove-worksheet-merge", std::move(p), nullptr});
}

// --- sheet view -------------------------------------------------------------------------------

Status toggleGridlines(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  // With no `showGridlines` the setting flips; an explicit value sets it. If nothing would change,
  // no mutation is applied.
  bool show = !sheet.config().showGridlines;
  if (const auto* v = params.if_contains("showGridlines")) show = truthy(v);
  if (show == static_cast<bool>(sheet.config().showGridlines)) return {};
  json::object p = target(ctx, sheet);
  p["showGridlines"] = show ? 1 : 0;
  return ctx.apply(Mutation{"sheet.mutation.toggle-gridlines", std::move(p), nullptr});
}

Status applyFreeze(CommandContext& ctx, const Worksheet& sheet, std::int32_t rows, std::int32_t cols) {
  json::object p = target(ctx, sheet);
  // Rows and columns both at or below zero cancel the freeze, with starts of -1 and splits of 0.
  // Otherwise a negative count is raised to 0, and each start equals its split.
  if (rows <= 0 && cols <= 0) {
    p["startRow"] = -1, p["startColumn"] = -1, p["xSplit"] = 0, p["ySplit"] = 0;
  } else {
    rows = std::max(0, rows);
    cols = std::max(0, cols);
    p["startRow"] = rows, p["startColumn"] = cols, p["xSplit"] = cols, p["ySplit"] = rows;
  }
  return ctx.apply(Mutation{"sheet.mutation.set-frozen", std::move(p), nullptr});
}

// --- sheets -------------------------------------------------------------------------------------

std::u16string foldCase(std::string_view utf8) {
  // UTF-16 never needs more code units than UTF-8 has bytes, so size+1 units always hold the
  // conversion. Invalid UTF-8 returns an empty string.
  std::u16string s(utf8.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(s.data()), static_cast<int32_t>(s.size()), &len, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return {};
  s.resize(static_cast<std::size_t>(len));
  // Case folding can lengthen text ("ß" folds to "ss"), so three units per input unit are
  // reserved. If folding fails, the unfolded text is returned.
  std::u16string folded(s.size() * 3 + 1, u'\0');
  status = U_ZERO_ERROR;
  const int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                                  reinterpret_cast<const UChar*>(s.data()), len, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return s;
  folded.resize(static_cast<std::size_t>(n));
  return folded;
}

std::size_t codePoints(std::string_view utf8) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is the code point
  // count for valid UTF-8. Example: "Résumé" is 8 bytes but 6 code points.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

/// Checks a sheet name for `sheetId` (empty for a new sheet); returns the refusal text or nothing.
std::optional<std::string> sheetNameProblem(CommandContext& ctx, std::string_view name, std::string_view sheetId) {
  constexpr std::string_view kForbidden = "[]:\\?*/";
  if (name.empty() || codePoints(name) > 31 || name.front() == '\'' || name.back() == '\'' ||
      name.find_first_of(kForbidden) != std::string_view::npos) {
    return ctx.text(texts::kSheetNameSpecChar);
  }
  const auto folded = foldCase(name);
  Workbook& book = ctx.workbook();
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    const auto& s = book.sheetAt(i);
    // Uniqueness ignores case and skips the sheet being renamed. Renaming "data" to "Data" is
    // therefore allowed, while a new sheet named "DATA" beside "data" is refused.
    if (s.id() != sheetId && foldCase(s.name()) == folded) return ctx.text(texts::kSheetNameExists);
  }
  return std::nullopt;
}

std::string newSheetName(CommandContext& ctx) {
  const std::string prefix = ctx.text(texts::kSheetTab);
  Workbook& book = ctx.workbook();
  // Numbering starts one past the current sheet count and climbs until a name passes the checks.
  // Example: with three sheets the prefix followed by 4 is tried first, then 5.
  for (std::size_t n = book.sheetCount() + 1;; ++n) {
    std::string name = prefix + std::to_string(n);
    if (!sheetNameProblem(ctx, name, {})) return name;
  }
}

Status insertSheet(CommandContext& ctx, json::object& params) {
  Workbook& book = ctx.workbook();
  json::object record;
  // The sheet record is copied from params.sheet. A non-object or missing `sheet` starts from an
  // empty record.
  if (const auto* s = params.if_contains("sheet"); s && s->is_object()) record = s->get_object();
  // The id is replaced with a fresh one when it is missing, not a string, empty, or already used
  // by a sheet.
  if (!record.contains("id") || !record["id"].is_string() || record["id"].get_string().empty() ||
      book.sheetById(record["id"].get_string())) {
    record["id"] = book.newSheetId();
  }
  // A given name must pass the same checks as a rename. A record without a string name gets a
  // generated one.
  if (auto name = stringField(record, "name")) {
    if (auto problem = sheetNameProblem(ctx, *name, {})) return fail(*problem);
  } else {
    record["name"] = newSheetName(ctx);
  }
  std::size_t index = book.sheetCount();
  // A missing or negative index appends the sheet at the end. Larger indexes are clamped to the
  // end.
  if (auto i = numberField(params, "index"); i && *i >= 0) index = std::min(index, static_cast<std::size_t>(*i));
  const std::string id(record["id"].get_string());
  json::object p{{"unitId", book.id()}, {"index", static_cast<std::int64_t>(index)}, {"sheet", std::move(record)}};
  if (auto s = ctx.apply(Mutation{"sheet.mutation.insert-sheet", std::move(p), nullptr}); !s) return s;
  // The id is copied out before the record is moved into the params, so the new sheet can be
  // activated once the mutation succeeds.
  ctx.kit().setActiveSheet(book, id);
  return {};
}

Status removeSheet(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  // The last remaining sheet cannot be removed; the command is refused with the localized text.
  if (ctx.workbook().sheetCount() <= 1) return fail(ctx.text(texts::kNoDelete));
  return ctx.apply(Mutation{"sheet.mutation.remove-sheet", target(ctx, sheet), nullptr});
}

Status renameSheet(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  auto name = stringField(params, "name");
  if (!name) return badParams("set-worksheet-name: name");
  // Renaming to the identical name (case included) succeeds without a mutation.
  if (*name == sheet.name()) return {};
  if (auto problem = sheetNameProblem(ctx, *name, sheet.id())) return fail(*problem);
  json::object p = target(ctx, sheet);
  p["name"] = *name;
  return ctx.apply(Mutation{"sheet.mutation.set-worksheet-name", std::move(p), nullptr});
}

Status moveSheet(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  auto order = numberField(params, "order");
  if (!order || *order < 0) return badParams("set-worksheet-order: order");
  // The order is clamped to the last index, so order 9 on five sheets moves the sheet to index 4.
  // A move to the current position is a no-op.
  const auto to = std::min<std::size_t>(static_cast<std::size_t>(*order), ctx.workbook().sheetCount() - 1);
  if (static_cast<int>(to) == ctx.workbook().indexOf(sheet.id())) return {};
  json::object p = target(ctx, sheet);
  p["fromOrder"] = ctx.workbook().indexOf(sheet.id());
  p["toOrder"] = static_cast<std::int64_t>(to);
  return ctx.apply(Mutation{"sheet.mutation.set-worksheet-order", std::move(p), nullptr});
}

Status setSheetHidden(CommandContext& ctx, json::object& params, bool hide) {
  TELVO_SHEET(ctx, params);
  Workbook& book = ctx.workbook();
  // Hiding a hidden sheet, or showing a visible one, succeeds without a mutation.
  if (hide == static_cast<bool>(sheet.config().hidden)) return {};
  if (hide) {
    std::size_t visible = 0;
    // The count includes this sheet. A count of one or less means hiding it would leave no sheet
    // visible, so the command is refused.
    for (std::size_t i = 0; i < book.sheetCount(); ++i) visible += book.sheetAt(i).config().hidden ? 0 : 1;
    if (visible <= 1) return fail(ctx.text(texts::kNoHide));
  }
  const bool wasActive = book.activeSheet() == &sheet;
  json::object p = target(ctx, sheet);
  p["hidden"] = hide ? 1 : 0;
  if (auto s = ctx.apply(Mutation{"sheet.mutation.set-worksheet-hidden", std::move(p), nullptr}); !s) return s;
  // Only when the hidden sheet was active does another sheet become active. The search walks
  // forward from the hidden sheet and wraps, so hiding active C in [A, B, C] activates A if it is
  // visible, else B.
  if (hide && wasActive) {
    const int at = book.indexOf(sheet.id());
    for (std::size_t k = 1; k < book.sheetCount(); ++k) {
      const auto& next = book.sheetAt((static_cast<std::size_t>(at) + k) % book.sheetCount());
      if (!next.config().hidden) {
        ctx.kit().setActiveSheet(book, next.id());
        break;
      }
    }
  } else if (!hide) {
    // Showing a sheet also makes it the active sheet.
    ctx.kit().setActiveSheet(book, sheet.id());
  }
  return {};
}

// The given keys form the config patch for a single set-worksheet-config mutation.
Status setSheetConfig(CommandContext& ctx, const Worksheet& sheet, json::object config) {
  json::object p = target(ctx, sheet);
  p["config"] = std::move(config);
  return ctx.apply(Mutation{"sheet.mutation.set-worksheet-config", std::move(p), nullptr});
}

// --- selection ------------------------------------------------------------------------------------

enum class Direction { Up, Right, Down, Left };

std::optional<Direction> directionOf(const json::value* v) {
  if (!v) return std::nullopt;
  if (auto n = asNumber(v)) {
    // The grid's numeric directions: 0 up, 1 right, 2 down, 3 left.
    switch (static_cast<int>(*n)) {
      case 0: return Direction::Up;
      case 1: return Direction::Right;
      case 2: return Direction::Down;
      case 3: return Direction::Left;
      default: return std::nullopt;
    }
  }
  if (!v->is_string()) return std::nullopt;
  const std::string_view s = v->get_string();
  if (s == "up") return Direction::Up;
  if (s == "right") return Direction::Right;
  if (s == "down") return Direction::Down;
  if (s == "left") return Direction::Left;
  return std::nullopt;
}

void selectCell(Worksheet& sheet, std::int32_t row, std::int32_t col) {
  CellRange r = CellRange::cell(row, col);
  // A cell inside a merge selects the whole merged area, with the active cell at its top-left.
  if (const CellRange* m = sheet.mergeAt(row, col)) r = *m;
  sheet.selection().ranges = {r};
  sheet.selection().active = {r.startRow, r.startColumn};
}

CellAddress step(const Worksheet& sheet, CellAddress a, Direction d) {
  // Leave a merged area from its far edge.
  CellRange here = CellRange::cell(a.row, a.col);
  if (const CellRange* m = sheet.mergeAt(a.row, a.col)) here = *m;
  const auto& cfg = sheet.config();
  switch (d) {
    // Movement starts from the far edge of the merged area containing the cell and is clamped to
    // the sheet. Example: from merge B2:C3, Right lands on column D with the row unchanged. Up
    // from row 0 stays on row 0.
    case Direction::Up: a.row = std::max(0, here.startRow - 1); break;
    case Direction::Down: a.row = std::min(cfg.rowCount - 1, here.endRow + 1); break;
    case Direction::Left: a.col = std::max(0, here.startColumn - 1); break;
    case Direction::Right: a.col = std::min(cfg.columnCount - 1, here.endColumn + 1); break;
  }
  return a;
}

Status moveSelection(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  auto d = directionOf(params.if_contains("direction"));
  if (!d) return badParams("move-selection: direction");
  // The step starts from the active cell, and the whole selection is replaced by the cell or merge
  // reached.
  const auto a = step(sheet, sheet.selection().active, *d);
  selectCell(sheet, a.row, a.col);
  return {};
}

Status moveSelectionEnterTab(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  auto d = directionOf(params.if_contains("direction"));
  if (!d) return badParams("move-selection-enter-tab: direction");
  auto& sel = sheet.selection();
  const CellRange range = sel.activeRange();
  const CellRange* merged = sheet.mergeAt(range.startRow, range.startColumn);
  // A selection counts as one cell when its active range is a single cell or exactly a merged
  // area.
  const bool single = range.isSingleCell() || (merged && *merged == range);
  // A single cell, or a selection of several ranges, moves like an arrow key and replaces the
  // selection.
  if (single || sel.ranges.size() != 1) {
    const auto a = step(sheet, sel.active, *d);
    selectCell(sheet, a.row, a.col);
    return {};
  }
  // Inside a block selection the active cell walks the block and wraps.
  CellAddress a = sel.active;
  const bool vertical = *d == Direction::Up || *d == Direction::Down;
  const int delta = (*d == Direction::Down || *d == Direction::Right) ? 1 : -1;
  if (vertical) {
    a.row += delta;
    // Vertical moves wrap to the next column, and from the last column back to the first. Example:
    // in block B2:C3 with C3 active, Down gives B2.
    if (a.row > range.endRow) a.row = range.startRow, a.col = a.col + 1 > range.endColumn ? range.startColumn : a.col + 1;
    if (a.row < range.startRow) a.row = range.endRow, a.col = a.col - 1 < range.startColumn ? range.endColumn : a.col - 1;
  } else {
    a.col += delta;
    // Horizontal moves wrap row-wise. Example: in B2:C3 with C2 active, Right gives B3; from C3 it
    // gives B2.
    if (a.col > range.endColumn) a.col = range.startColumn, a.row = a.row + 1 > range.endRow ? range.startRow : a.row + 1;
    if (a.col < range.startColumn) a.col = range.endColumn, a.row = a.row - 1 < range.startRow ? range.endRow : a.row - 1;
  }
  // Only the active cell changes; the block selection itself stays as it was.
  sel.active = a;
  return {};
}

Status setSelections(CommandContext& ctx, json::object& params) {
  TELVO_SHEET(ctx, params);
  const auto* list = params.if_contains("selections");
  if (!list || !list->is_array()) return badParams("set-selections: selections");
  Selection sel;
  // The list starts empty, so only the given ranges end up in the selection.
  sel.ranges.clear();
  for (const auto& item : list->get_array()) {
    // Items that are not objects, or that lack a parsable range, are skipped.
    if (!item.is_object()) continue;
    auto r = rangeFromJson(item.get_object().if_contains("range"));
    if (!r) continue;
    sel.ranges.push_back(clip(*r, sheet));
    // Each item sets the active cell, so the last valid item's active cell wins. Missing actualRow
    // or actualColumn default to the unclipped range start.
    if (const auto* primary = item.get_object().if_contains("primary"); primary && primary->is_object()) {
      const auto& p = primary->get_object();
      sel.active = {static_cast<std::int32_t>(numberField(p, "actualRow").value_or(r->startRow)),
                    static_cast<std::int32_t>(numberField(p, "actualColumn").value_or(r->startColumn))};
    } else {
      sel.active = {r->startRow, r->startColumn};
    }
  }
  // If no valid range was given, the command fails and the current selection is left as it was.
  // Otherwise the new selection replaces it directly, with no mutation.
  if (sel.ranges.empty()) return badParams("set-selections: no range");
  sheet.selection() = std::move(sel);
  return {};
}

}  // namespace

void registerSheetCommands(Kit& kit) {
  kit.registerCommand("sheet.command.set-range-values", setRangeValues);
  kit.registerCommand("sheet.command.set-style", setStyle);
  // Bold and italic are plain flags. Underline and strikethrough are stored nested as {"s": n}.
  kit.registerCommand("sheet.command.set-bold", styleToggle("bl", false));
  kit.registerCommand("sheet.command.set-italic", styleToggle("it", false));
  kit.registerCommand("sheet.command.set-underline", styleToggle("ul", true));
  kit.registerCommand("sheet.command.set-range-stroke", styleToggle("st", true));
  kit.registerCommand("sheet.command.set-range-font-increase", fontStep(1));
  kit.registerCommand("sheet.command.set-range-font-decrease", fontStep(-1));
  kit.registerCommand("sheet.command.set-font-family", styleValue("ff"));
  kit.registerCommand("sheet.command.set-font-size", styleValue("fs"));
  // A non-empty string colour becomes {"rgb": value}, an empty string becomes null, and any other
  // value is passed through unchanged.
  const auto colour = [](const json::value& v) -> json::value {
    if (v.is_string() && v.get_string().empty()) return nullptr;  // an empty colour removes it
    return v.is_string() ? json::value(json::object{{"rgb", v}}) : v;
  };
  kit.registerCommand("sheet.command.set-text-color", styleValue("cl", colour));
  kit.registerCommand("sheet.command.set-background-color", styleValue("bg", colour));
  // Resetting writes a null colour over every target cell, the same patch an empty colour string
  // produces.
  kit.registerCommand("sheet.command.reset-text-color", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    return applyStylePatch(ctx, sheet, targetRanges(params, sheet), json::object{{"cl", nullptr}});
  });
  kit.registerCommand("sheet.command.reset-background-color", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    return applyStylePatch(ctx, sheet, targetRanges(params, sheet), json::object{{"bg", nullptr}});
  });
  kit.registerCommand("sheet.command.set-horizontal-text-align", styleValue("ht"));
  kit.registerCommand("sheet.command.set-vertical-text-align", styleValue("vt"));
  kit.registerCommand("sheet.command.set-text-wrap", setTextWrap);
  kit.registerCommand("sheet.command.set-text-rotation", setTextRotation);
  kit.registerCommand("sheet.command.set-border-position", setBorderPosition);
  kit.registerCommand("sheet.command.numfmt.set.numfmt", setNumfmt);

  kit.registerCommand("sheet.command.clear-selection-content", clearSelection(Clear::Content));
  kit.registerCommand("sheet.command.clear-selection-format", clearSelection(Clear::Format));
  kit.registerCommand("sheet.command.clear-selection-all", clearSelection(Clear::All));

  // insert-row and insert-row-before behave the same: both insert at the start of the range.
  kit.registerCommand("sheet.command.insert-row", [](CommandContext& c, json::object& p) { return insertAxis(c, p, true, 0); });
  kit.registerCommand("sheet.command.insert-row-before", [](CommandContext& c, json::object& p) { return insertAxis(c, p, true, -1); });
  kit.registerCommand("sheet.command.insert-row-after", [](CommandContext& c, json::object& p) { return insertAxis(c, p, true, 1); });
  kit.registerCommand("sheet.command.insert-col", [](CommandContext& c, json::object& p) { return insertAxis(c, p, false, 0); });
  kit.registerCommand("sheet.command.insert-col-before", [](CommandContext& c, json::object& p) { return insertAxis(c, p, false, -1); });
  kit.registerCommand("sheet.command.insert-col-after", [](CommandContext& c, json::object& p) { return insertAxis(c, p, false, 1); });
  kit.registerCommand("sheet.command.remove-row", [](CommandContext& c, json::object& p) { return removeAxis(c, p, true); });
  kit.registerCommand("sheet.command.remove-col", [](CommandContext& c, json::object& p) { return removeAxis(c, p, false); });
  kit.registerCommand("sheet.command.move-rows", [](CommandContext& c, json::object& p) { return moveAxis(c, p, true); });
  kit.registerCommand("sheet.command.move-cols", [](CommandContext& c, json::object& p) { return moveAxis(c, p, false); });
  kit.registerCommand("sheet.command.set-worksheet-row-height", [](CommandContext& c, json::object& p) { return setAxisSize(c, p, true); });
  kit.registerCommand("sheet.command.set-worksheet-col-width", [](CommandContext& c, json::object& p) { return setAxisSize(c, p, false); });
  kit.registerCommand("sheet.command.set-axis-sizes", setAxisSizes);
  kit.registerCommand("sheet.command.set-row-hidden", axisVisibility("sheet.mutation.set-row-hidden"));
  kit.registerCommand("sheet.command.set-specific-rows-visible", axisVisibility("sheet.mutation.set-row-visible"));
  kit.registerCommand("sheet.command.set-col-hidden", axisVisibility("sheet.mutation.set-col-hidden"));
  kit.registerCommand("sheet.command.set-specific-cols-visible", axisVisibility("sheet.mutation.set-col-visible"));

  // The plain merge command and the merge-all command register the same handler.
  kit.registerCommand("sheet.command.add-worksheet-merge", addMerge(MergeKind::All));
  kit.registerCommand("sheet.command.add-worksheet-merge-all", addMerge(MergeKind::All));
  kit.registerCommand("sheet.command.add-worksheet-merge-vertical", addMerge(MergeKind::Vertical));
  kit.registerCommand("sheet.command.add-worksheet-merge-horizontal", addMerge(MergeKind::Horizontal));
  kit.registerCommand("sheet.command.remove-worksheet-merge", removeMerge);

  kit.registerCommand("sheet.command.toggle-gridlines", toggleGridlines);
  kit.registerCommand("sheet.command.set-frozen", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    // ySplit is preferred over startRow, and xSplit over startColumn, each defaulting to 0. With
    // neither pair given, the freeze is cancelled.
    return applyFreeze(ctx, sheet, static_cast<std::int32_t>(numberField(params, "ySplit").value_or(numberField(params, "startRow").value_or(0))),
                       static_cast<std::int32_t>(numberField(params, "xSplit").value_or(numberField(params, "startColumn").value_or(0))));
  });
  kit.registerCommand("sheet.command.set-selection-frozen", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    // The active cell's row and column are used as counts, freezing everything above and to the
    // left of it. Example: active C5 (row 4, column 2) freezes 4 rows and 2 columns.
    return applyFreeze(ctx, sheet, sheet.selection().active.row, sheet.selection().active.col);
  });
  kit.registerCommand("sheet.command.set-first-row-frozen", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    return applyFreeze(ctx, sheet, 1, 0);
  });
  kit.registerCommand("sheet.command.set-first-column-frozen", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    return applyFreeze(ctx, sheet, 0, 1);
  });
  kit.registerCommand("sheet.command.set-row-frozen", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    // A value of −1 (or 0) removes the freeze; a positive value freezes that many rows.
    if (auto v = numberField(params, "value")) return applyFreeze(ctx, sheet, static_cast<std::int32_t>(*v), 0);
    // Without a value, the rows above the active cell are frozen and any column freeze is dropped.
    return applyFreeze(ctx, sheet, sheet.selection().active.row, 0);
  });
  kit.registerCommand("sheet.command.set-col-frozen", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    // A positive value freezes that many columns and drops any row freeze; without a value the
    // columns left of the active cell are frozen.
    if (auto v = numberField(params, "value")) return applyFreeze(ctx, sheet, 0, static_cast<std::int32_t>(*v));
    return applyFreeze(ctx, sheet, 0, sheet.selection().active.col);
  });
  kit.registerCommand("sheet.command.cancel-frozen", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    // Zero for both counts takes applyFreeze's cancel branch.
    return applyFreeze(ctx, sheet, 0, 0);
  });

  kit.registerCommand("sheet.command.insert-sheet", insertSheet);
  kit.registerCommand("sheet.command.remove-sheet", removeSheet);
  kit.registerCommand("sheet.command.set-worksheet-name", renameSheet);
  kit.registerCommand("sheet.command.set-worksheet-order", moveSheet);
  kit.registerCommand("sheet.command.set-worksheet-hide", [](CommandContext& c, json::object& p) { return setSheetHidden(c, p, true); });
  kit.registerCommand("sheet.command.set-worksheet-show", [](CommandContext& c, json::object& p) { return setSheetHidden(c, p, false); });
  kit.registerCommand("sheet.command.set-tab-color", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    // A missing or non-string value sends an empty tab colour.
    return setSheetConfig(ctx, sheet, {{"tabColor", stringField(params, "value").value_or("")}});
  });
  kit.registerCommand("sheet.command.set-worksheet-default-style", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    const auto* v = params.if_contains("defaultStyle");
    // A missing defaultStyle sends null in the config patch.
    return setSheetConfig(ctx, sheet, {{"defaultStyle", v ? *v : json::value(nullptr)}});
  });
  kit.registerCommand("sheet.command.set-workbook-name", [](CommandContext& ctx, json::object& params) -> Status {
    auto name = stringField(params, "name");
    if (!name) return badParams("set-workbook-name: name");
    // Any string is accepted as the workbook name; no naming checks run here.
    return ctx.apply(Mutation{"sheet.mutation.set-workbook-name", {{"unitId", ctx.workbook().id()}, {"name", *name}}, nullptr});
  });

  kit.registerCommand("sheet.command.set-worksheet-activate", [](CommandContext& ctx, json::object& params) -> Status {
    // The command delegates to the operation below. Any failure there surfaces as invalid-params
    // with the detail "activate".
    return ctx.execute("sheet.operation.set-worksheet-active", params).ok ? Status{} : badParams("activate");
  });
  kit.registerCommand("sheet.operation.set-worksheet-active", [](CommandContext& ctx, json::object& params) -> Status {
    auto id = stringField(params, "subUnitId");
    // The sheet must exist in this workbook. It is activated directly, with no mutation.
    if (!id || !ctx.workbook().sheetById(*id)) return badParams("set-worksheet-active: subUnitId");
    ctx.kit().setActiveSheet(ctx.workbook(), *id);
    return {};
  });
  kit.registerCommand("sheet.operation.set-selections", setSelections);
  kit.registerCommand("sheet.command.move-selection", moveSelection);
  kit.registerCommand("sheet.command.move-selection-enter-tab", moveSelectionEnterTab);
  kit.registerCommand("sheet.operation.set-zoom-ratio", [](CommandContext& ctx, json::object& params) -> Status {
    TELVO_SHEET(ctx, params);
    auto z = numberField(params, "zoomRatio");
    if (!z || !std::isfinite(*z)) return badParams("set-zoom-ratio: zoomRatio");
    // The ratio is clamped to 0.1–4 and rounded to two decimals, so 1.234 becomes 1.23 and 7
    // becomes 4. The sheet's config is changed directly, with no mutation.
    sheet.config().zoomRatio = std::round(std::clamp(*z, 0.1, 4.0) * 100) / 100;
    return {};
  });
  kit.registerCommand("sheet.command.change-zoom-ratio", [](CommandContext& ctx, json::object& params) -> Status {
    // Zoom changes from the command name go through the same operation, with any failure reported
    // as "change-zoom-ratio".
    return ctx.execute("sheet.operation.set-zoom-ratio", params).ok ? Status{} : badParams("change-zoom-ratio");
  });
}

}  // namespace telvo::kit
