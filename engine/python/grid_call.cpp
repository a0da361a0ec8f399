/*
 * Carries out the grid.* calls a script makes on the spreadsheet. execute checks the payload
 * object, picks the workbook by unit id or the active one, resolves the sheet and A1 range, and
 * dispatches to one function per method; each function either runs kit commands or reads cells.
 * Every outcome reaches the caller once through done as a GridResult, and executeJson and
 * replyText wrap the call in JSON text. Only grid.read is asynchronous: it waits for the formula
 * engine to go idle, then looks the workbook and sheet up again by id. The constructor registers
 * the insert, remove and merge helper commands that the methods run by id.
 */
#include "python/grid_call.hpp"

#include "kit/facade.hpp"
#include "kit/formula/engine.hpp"
#include "kit/json_util.hpp"
#include "python/texts.hpp"

#include <cmath>
#include <memory>

namespace telvo::python {

namespace {

using kit::CellRange;
using kit::CommandContext;
using kit::Workbook;
using kit::Worksheet;

// This is the longest a grid.read waits for the formula engine before replying with a timeout
// error.
constexpr std::chrono::milliseconds kReadWaitLimit{5000};

Error gridError(std::string_view code, std::string message) { return makeError(std::string(code), std::move(message)); }
Error gridError(std::string_view code, std::string_view message) { return gridError(code, std::string(message)); }

// A string gives its text without quotes, and any other value gives its serialized form, so a
// numeric sheet or op still reads sensibly in error messages.
std::string textOf(const json::value& v) { return v.is_string() ? std::string(v.get_string()) : json::serialize(v); }

// This is the unitId/subUnitId pair that every kit command here uses to address a sheet.
json::object target(const Workbook& book, const Worksheet& sheet) { return {{"unitId", book.id()}, {"subUnitId", sheet.id()}}; }
json::object target(const Workbook& book, const Worksheet& sheet, const CellRange& range) {
  json::object p = target(book, sheet);
  p["range"] = kit::rangeToJson(range);
  return p;
}

/// Runs a kit command; a refusal becomes an `internal` error with its text.
Status run(kit::Kit& kit, std::string_view id, json::object params) {
  // When kit gives no message, the error text names the refused command id instead.
  auto r = kit.executeCommand(id, std::move(params));
  if (r.ok) return {};
  return gridError(kInternalCode, r.message.empty() ? std::string(texts::kCommandFailed) + std::string(id) : r.message);
}

/// Sheet named by `sheet` (null or absent: the active one).
Expected<Worksheet*> resolveSheet(Workbook* book, const json::object& p) {
  if (!book) return gridError(kNoWorkbookCode, texts::kNoWorkbook);
  const json::value* name = p.if_contains("sheet");
  // A missing or null sheet falls back to the active sheet; a workbook with no active sheet is
  // reported like a missing workbook.
  if (!name || name->is_null()) {
    if (auto* s = book->activeSheet()) return s;
    return gridError(kNoWorkbookCode, texts::kNoWorkbook);
  }
  const std::string text = textOf(*name);
  // Only a string can name a sheet. A number or other value is reported as not found, using its
  // serialized text.
  if (name->is_string()) {
    if (auto* s = book->sheetByName(text)) return s;
  }
  return gridError(kSheetNotFoundCode, std::string(texts::kSheetNotFound) + text);
}

/// Integer at least `min` (JSON integers, or floating values without a fraction).
std::optional<std::int64_t> integerField(const json::object& p, std::string_view key, std::int64_t min) {
  // A missing key and an invalid value both give nothing, so callers treat them alike; every value
  // returned fits in int32.
  const json::value* v = p.if_contains(key);
  if (!v) return std::nullopt;
  std::int64_t n = 0;
  if (v->is_int64()) {
    n = v->get_int64();
  } else if (v->is_uint64()) {
    // This is checked before the cast, so a huge unsigned value cannot wrap to a negative number.
    if (v->get_uint64() > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
    n = static_cast<std::int64_t>(v->get_uint64());
  } else if (v->is_double()) {
    const double d = v->get_double();
    // Example: 3.0 gives 3, while 2.5 and 1e10 give nothing; a negative start then fails the min
    // check below.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > INT32_MAX) return std::nullopt;
    n = static_cast<std::int64_t>(d);
  } else {
    return std::nullopt;
  }
  if (n < min || n > INT32_MAX) return std::nullopt;
  return n;
}

/// The rectangle of `range` and the sheet it names (a sheet prefix wins over
/// `sheet` unless `anchorOnly`, where only the coordinates matter).
struct Target {
  Worksheet* sheet;
  CellRange range;
};
// The range is first parsed against the given sheet's row and column counts.
Expected<Target> resolveRange(Workbook& book, Worksheet& sheet, std::string_view text, bool anchorOnly) {
  auto ref = kit::parseA1(text, sheet.config().rowCount, sheet.config().columnCount);
  if (!ref) return gridError(kInvalidPayloadCode, std::string(texts::kRangeMalformed) + std::string(text));
  Worksheet* on = &sheet;
  // For grid.write (anchorOnly), a sheet prefix is ignored and only the coordinates are used.
  if (!ref->sheetName.empty() && !anchorOnly) {
    on = book.sheetByName(ref->sheetName);
    if (!on) return gridError(kInternalCode, std::string(texts::kSheetNotFound) + ref->sheetName);
    // When the first parse reaches the last row or column kit allows, the text is parsed again
    // with the named sheet's own counts.
    if (ref->range.endRow >= kit::kMaxRows - 1 || ref->range.endColumn >= kit::kMaxColumns - 1) {
      ref = kit::parseA1(text, on->config().rowCount, on->config().columnCount);
    }
  }
  return Target{on, ref->range};
}

// --- the methods -------------------------------------------------------------------

GridResult sheets(Workbook* book) {
  // Names are listed in workbook order; active is null when no sheet is active.
  if (!book) return gridError(kNoWorkbookCode, texts::kNoWorkbook);
  json::array names;
  for (std::size_t i = 0; i < book->sheetCount(); ++i) names.push_back(json::string(book->sheetAt(i).name()));
  const auto* active = book->activeSheet();
  return json::object{{"sheets", std::move(names)}, {"active", active ? json::value(active->name()) : json::value(nullptr)}};
}

GridResult selection(Workbook* book) {
  const auto* sheet = book ? book->activeSheet() : nullptr;
  if (!sheet) return gridError(kNoWorkbookCode, texts::kNoWorkbook);
  const auto& sel = sheet->selection();
  // The reply falls back to A1 when nothing is selected or the active range is invalid.
  const std::string a1 = sel.ranges.empty() || !sel.activeRange().valid() ? std::string("A1") : kit::formatA1(sel.activeRange());
  return json::object{{"sheet", sheet->name()}, {"range", a1}};
}

GridResult structure(kit::Kit& kit, Workbook& book, Worksheet& sheet, const json::object& p) {
  // start must be at least 0 and count at least 1; a missing, fractional or out-of-range value
  // gives the start/count error.
  const auto start = integerField(p, "start", 0);
  const auto count = integerField(p, "count", 1);
  if (!start || !count) return gridError(kInvalidPayloadCode, texts::kStartCount);
  const json::value* opValue = p.if_contains("op");
  const std::string op = opValue ? textOf(*opValue) : std::string("undefined");
  const auto s = static_cast<std::int32_t>(*start);
  // e is the last affected index, capped at INT32_MAX. Example: start 2 with count 3 affects
  // indexes 2 to 4.
  const auto e = static_cast<std::int32_t>(std::min<std::int64_t>(*start + *count - 1, INT32_MAX));
  // Rows span every column and columns span every row. std::max keeps an empty sheet's range from
  // ending at -1.
  const CellRange rows{s, 0, e, std::max(0, sheet.config().columnCount - 1)};
  const CellRange cols{0, s, std::max(0, sheet.config().rowCount - 1), e};
  Status status;
  // A missing op reads as "undefined" and matches no name; only a string op is accepted.
  if (op == "insertRows" && opValue->is_string()) {
    status = run(kit, kInsertRowsCommand, target(book, sheet, rows));
  } else if (op == "deleteRows" && opValue->is_string()) {
    status = run(kit, kRemoveRowsCommand, target(book, sheet, rows));
  } else if (op == "insertCols" && opValue->is_string()) {
    status = run(kit, kInsertColsCommand, target(book, sheet, cols));
  } else if (op == "deleteCols" && opValue->is_string()) {
    status = run(kit, kRemoveColsCommand, target(book, sheet, cols));
  } else {
    return gridError(kInvalidPayloadCode, std::string(texts::kUnknownStructureOp) + op);
  }
  if (!status) return status.error();
  return json::object{};
}

GridResult write(kit::Kit& kit, Workbook& book, Worksheet& sheet, const CellRange& anchor, const json::object& p) {
  // When values is absent, a null value is used, and it is wrapped like any scalar into a single
  // cell.
  static const json::value kUndefined;
  const json::value* given = p.if_contains("values");
  const json::value& values = given ? *given : kUndefined;
  json::array single;
  const json::array* block = nullptr;
  // An array is taken as rows of cells, and any other value becomes a 1×1 block. A flat array such
  // as [1,2] is refused below, because its rows are not arrays.
  if (values.is_array()) {
    block = &values.get_array();
  } else {
    single.push_back(json::array{values});
    block = &single;
  }
  if (block->empty()) return gridError(kInvalidPayloadCode, texts::kValuesNotRectangular);
  std::size_t cols = 0;
  // Every row must be an array as long as the first one; for example, [[1,2],[3]] is refused.
  for (std::size_t i = 0; i < block->size(); ++i) {
    if (!(*block)[i].is_array()) return gridError(kInvalidPayloadCode, texts::kValuesNotRectangular);
    const std::size_t n = (*block)[i].get_array().size();
    if (i == 0) cols = n;
    if (n != cols) return gridError(kInvalidPayloadCode, texts::kValuesNotRectangular);
  }
  json::array rows;
  rows.reserve(block->size());
  for (const auto& row : *block) {
    json::array cells;
    cells.reserve(cols);
    for (const auto& v : row.get_array()) {
      if (v.is_null()) {
        cells.push_back(json::object{});  // leaves the cell's value in place
      } else if (v.is_string() && !v.get_string().empty() && v.get_string().front() == '=') {
        cells.push_back(json::object{{"f", v}});
      } else if (v.is_double() && !std::isfinite(v.get_double())) {
        return gridError(kInvalidPayloadCode, texts::kNotFinite);
      } else {
        cells.push_back(json::object{{"v", v}});
      }
    }
    rows.push_back(std::move(cells));
  }
  // height and width are reported even when nothing is written. For example, [[]] sends no command
  // but still answers rows 1, cols 0.
  const auto height = static_cast<std::int64_t>(block->size());
  const auto width = static_cast<std::int64_t>(cols);
  if (width > 0) {
    // Only the top-left cell of the parsed range goes into the command, together with the whole
    // block; the rest of the range text plays no part.
    json::object params = target(book, sheet, CellRange::cell(anchor.startRow, anchor.startColumn));
    params["value"] = std::move(rows);
    if (auto s = run(kit, "sheet.command.set-range-values", std::move(params)); !s) return s.error();
  }
  return json::object{{"rows", height}, {"cols", width}};
}

GridResult read(kit::Kit& kit, Workbook& book, Worksheet& sheet, const CellRange& range) {
  const kit::FRange r(kit, book, sheet, range);
  json::array rows;
  for (auto& row : r.rawValues()) {
    json::array cells;
    cells.reserve(row.size());
    for (auto& v : row) {
      // Values that kit::asNumber reads as numbers are emitted again through kit::numberValue; all
      // other values are moved into the reply unchanged.
      if (auto n = kit::asNumber(&v)) cells.push_back(kit::numberValue(*n));
      else cells.push_back(std::move(v));
    }
    rows.push_back(std::move(cells));
  }
  return json::object{{"values", std::move(rows)}};
}

GridResult clear(kit::Kit& kit, Workbook& book, Worksheet& sheet, const CellRange& range) {
  if (auto s = run(kit, "sheet.command.clear-selection-content", target(book, sheet, range)); !s) return s.error();
  return json::object{};
}

// Builds one set-style payload: a single style key with its value, applied to the whole range.
json::object styleParams(const Workbook& book, const Worksheet& sheet, const CellRange& range, std::string_view key, json::value value) {
  json::object p = target(book, sheet, range);
  p["style"] = json::object{{"type", key}, {"value", std::move(value)}};
  return p;
}

bool nonEmptyText(const json::value* v) { return v && v->is_string() && !v->get_string().empty(); }

GridResult format(kit::Kit& kit, Workbook& book, Worksheet& sheet, const CellRange& range, const json::object& p) {
  static const json::object kEmpty;
  const json::value* given = p.if_contains("style");
  // A missing style, or one that is not an object, applies nothing and still succeeds.
  const json::object& style = given && given->is_object() ? given->get_object() : kEmpty;
  const std::string_view setStyle = "sheet.command.set-style";
  auto apply = [&](std::string_view id, json::object params) -> Status { return run(kit, id, std::move(params)); };
  // Any truthy value becomes 1, and anything else becomes 0.
  auto flag = [](const json::value* v) { return kit::truthy(v) ? 1 : 0; };
  // Each attribute is its own command (its own undo step), in this order.
  if (const auto* v = style.if_contains("bold")) {
    // Earlier commands are not undone when a later attribute fails, so an invalid hAlign after a
    // valid bold returns an error with bold already applied.
    if (auto s = apply(setStyle, styleParams(book, sheet, range, "bl", flag(v))); !s) return s.error();
  }
  if (const auto* v = style.if_contains("italic")) {
    if (auto s = apply(setStyle, styleParams(book, sheet, range, "it", flag(v))); !s) return s.error();
  }
  // Turning underline off also clears st with a second command; turning it on sets only ul.
  if (const auto* v = style.if_contains("underline")) {
    if (kit::truthy(v)) {
      if (auto s = apply(setStyle, styleParams(book, sheet, range, "ul", json::object{{"s", 1}})); !s) return s.error();
    } else {
      if (auto s = apply(setStyle, styleParams(book, sheet, range, "ul", json::object{{"s", 0}})); !s) return s.error();
      if (auto s = apply(setStyle, styleParams(book, sheet, range, "st", json::object{{"s", 0}})); !s) return s.error();
    }
  }
  if (const auto* v = style.if_contains("color"); nonEmptyText(v)) {
    if (auto s = apply(setStyle, styleParams(book, sheet, range, "cl", json::object{{"rgb", *v}})); !s) return s.error();
  }
  if (const auto* v = style.if_contains("fill"); nonEmptyText(v)) {
    if (auto s = apply(setStyle, styleParams(book, sheet, range, "bg", json::object{{"rgb", *v}})); !s) return s.error();
  }
  // Booleans are skipped before asNumber is tried. A size that is zero, negative or not finite is
  // ignored without an error.
  if (const auto* v = style.if_contains("size"); v && !v->is_bool()) {
    if (auto n = kit::asNumber(v); n && std::isfinite(*n) && *n > 0) {
      if (auto s = apply(setStyle, styleParams(book, sheet, range, "fs", kit::numberValue(*n))); !s) return s.error();
    }
  }
  if (const auto* v = style.if_contains("numberFormat"); nonEmptyText(v)) {
    json::object params = target(book, sheet, range);
    params["pattern"] = *v;
    if (auto s = apply("sheet.command.numfmt.set.numfmt", std::move(params)); !s) return s.error();
  }
  if (const auto* v = style.if_contains("hAlign"); nonEmptyText(v)) {
    const std::string_view a = v->get_string();
    // Only these three words are accepted, mapping to codes 1 to 3; any other text is refused with
    // an error that quotes it.
    const int code = a == "sol" ? 1 : a == "orta" ? 2 : a == "sag" ? 3 : 0;
    if (code == 0) return gridError(kInvalidPayloadCode, std::string(texts::kHAlignBefore) + std::string(a) + std::string(texts::kAlignAfter));
    json::object params = target(book, sheet, range);
    params["value"] = code;
    if (auto s = apply("sheet.command.set-horizontal-text-align", std::move(params)); !s) return s.error();
  }
  if (const auto* v = style.if_contains("vAlign"); nonEmptyText(v)) {
    const std::string_view a = v->get_string();
    // The same rule applies as for hAlign, with its own three words and codes 1 to 3.
    const int code = a == "ust" ? 1 : a == "orta" ? 2 : a == "alt" ? 3 : 0;
    if (code == 0) return gridError(kInvalidPayloadCode, std::string(texts::kVAlignBefore) + std::string(a) + std::string(texts::kAlignAfter));
    json::object params = target(book, sheet, range);
    params["value"] = code;
    if (auto s = apply("sheet.command.set-vertical-text-align", std::move(params)); !s) return s.error();
  }
  return json::object{};
}

GridResult merge(kit::Kit& kit, Workbook& book, Worksheet& sheet, const CellRange& range) {
  // Any overlap with an existing merge refuses the whole call before a command runs.
  for (const auto& m : sheet.merges()) {
    if (m.intersects(range)) return gridError(kInternalCode, texts::kMergeOverlap);
  }
  if (auto s = run(kit, kMergeKeepingContentCommand, target(book, sheet, range)); !s) return s.error();
  return json::object{};
}

// --- helper commands ------------------------------------------------------------------

Error commandFailure(std::string_view id, const kit::CommandResult& r) {
  return makeError("refused", r.message, std::string(id));
}

// Runs a command through the current command's context; a refusal is reported with the code
// "refused" and the command id.
Status nested(CommandContext& ctx, std::string_view id, json::object params) {
  auto r = ctx.execute(id, std::move(params));
  if (!r.ok) return commandFailure(id, r);
  return {};
}

/// Inserts whole rows (or columns) given by `range`; the new ones take the
/// cell styles of the row above (the column to the left).
Status insertByRange(CommandContext& ctx, json::object& params, bool rows) {
  // The sheet comes from the params' ids. A missing sheet or an unreadable range gives
  // invalid-params.
  Worksheet* sheet = ctx.sheet(params);
  auto range = kit::rangeFromJson(params.if_contains("range"));
  if (!sheet || !range) return makeError("invalid-params", "", "insert-by-range: range");
  json::object inner{{"unitId", ctx.workbook().id()}, {"subUnitId", sheet->id()}, {"range", kit::rangeToJson(*range)}};
  if (auto s = nested(ctx, rows ? "sheet.command.insert-row" : "sheet.command.insert-col", std::move(inner)); !s) return s;
  const std::int32_t at = rows ? range->startRow : range->startColumn;
  const std::int32_t count = rows ? range->rowCount() : range->columnCount();
  // At row or column 0 there is nothing above or to the left to copy, so only the plain insert
  // happens.
  if (at == 0) return {};
  kit::CellBlock block;
  if (rows) {
    // This is read after the insert, so row at-1 is still the row just above the new ones.
    // Example: inserting 2 rows at 5 copies each styled cell of row 4 into rows 5 and 6.
    for (const auto& c : sheet->rowCells(at - 1)) {
      // Only styled cells produce edits.
      if (c.style == 0) continue;
      for (std::int32_t r = at; r < at + count; ++r) {
        kit::CellEdit e;
        e.row = r;
        e.cell.col = c.col;
        e.cell.style = c.style;
        e.mask = kit::kEditStyleSet;
        block.edits.push_back(e);
      }
    }
  } else {
    // Column at-1 is scanned over all rows, and each styled cell gives one edit per new column.
    sheet->forEachCell({0, at - 1, sheet->config().rowCount - 1, at - 1}, [&](std::int32_t r, const kit::Cell& c) {
      if (c.style == 0) return;
      for (std::int32_t col = at; col < at + count; ++col) {
        kit::CellEdit e;
        e.row = r;
        e.cell.col = static_cast<std::uint32_t>(col);
        e.cell.style = c.style;
        e.mask = kit::kEditStyleSet;
        block.edits.push_back(e);
      }
    });
  }
  // When there are no styled cells, the insert stands alone and no empty mutation is applied.
  if (block.edits.empty()) return {};
  // The rows branch emits edits grouped by column rather than by row, and the block is sorted
  // before it is applied.
  block.sort();
  auto payload = std::make_shared<kit::CellsPayload>();
  payload->block = std::move(block);
  // The style copy is applied through the same context, after the nested insert.
  return ctx.apply(kit::Mutation{"sheet.mutation.set-range-values", {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet->id()}}, std::move(payload)});
}

Status removeByRange(CommandContext& ctx, json::object& params, bool rows) {
  Worksheet* sheet = ctx.sheet(params);
  auto range = kit::rangeFromJson(params.if_contains("range"));
  if (!sheet || !range) return makeError("invalid-params", "", "remove-by-range: range");
  json::object inner{{"unitId", ctx.workbook().id()}, {"subUnitId", sheet->id()}, {"range", kit::rangeToJson(*range)}};
  return nested(ctx, rows ? "sheet.command.remove-row" : "sheet.command.remove-col", std::move(inner));
}

/// Merges `range`; the merged cell gets the first content of the rectangle,
/// read row by row from the top-left, and the other contents go.
Status mergeKeepingContent(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  auto range = kit::rangeFromJson(params.if_contains("range"));
  if (!sheet || !range) return makeError("invalid-params", "", "merge-keep-content: range");
  // first keeps only the first cell with content that forEachCell reports; later cells are
  // ignored.
  std::optional<std::pair<std::int32_t, std::int32_t>> first;
  sheet->forEachCell(*range, [&](std::int32_t r, const kit::Cell& c) {
    if (!first && c.hasContent()) first = {r, static_cast<std::int32_t>(c.col)};
  });
  // Nothing is copied when the first content is already at the top-left. Example: A1:C3 with
  // content only in B2 copies B2's record into A1 before merging.
  if (first && (first->first != range->startRow || first->second != range->startColumn)) {
    json::object record = kit::cellToJson(ctx.workbook(), *sheet->cell(first->first, first->second));
    // The s key is dropped, so the copy carries the content but not the source cell's style.
    record.erase("s");
    json::object inner{{"unitId", ctx.workbook().id()},
                       {"subUnitId", sheet->id()},
                       {"range", kit::rangeToJson(CellRange::cell(range->startRow, range->startColumn))},
                       {"value", std::move(record)}};
    if (auto s = nested(ctx, "sheet.command.set-range-values", std::move(inner)); !s) return s;
  }
  json::object inner{{"unitId", ctx.workbook().id()}, {"subUnitId", sheet->id()}, {"range", kit::rangeToJson(*range)}};
  // The merge itself runs last, after the content has moved.
  return nested(ctx, "sheet.command.add-worksheet-merge", std::move(inner));
}

void registerHelperCommands(kit::Kit& kit) {
  // Only the merge command is checked. Since it is registered last, a kit that has it is taken to
  // have all five, and a second GridCalls on the same kit registers nothing.
  if (kit.hasCommand(kMergeKeepingContentCommand)) return;
  kit.registerCommand(std::string(kInsertRowsCommand), [](CommandContext& c, json::object& p) { return insertByRange(c, p, true); });
  kit.registerCommand(std::string(kInsertColsCommand), [](CommandContext& c, json::object& p) { return insertByRange(c, p, false); });
  kit.registerCommand(std::string(kRemoveRowsCommand), [](CommandContext& c, json::object& p) { return removeByRange(c, p, true); });
  kit.registerCommand(std::string(kRemoveColsCommand), [](CommandContext& c, json::object& p) { return removeByRange(c, p, false); });
  kit.registerCommand(std::string(kMergeKeepingContentCommand), mergeKeepingContent);
}

/// Python's json module writes NaN and ±Infinity as bare words; they become
/// numbers out of range here, so a write refuses them as non-finite.
std::string withNonFiniteNumbers(std::string_view text) {
  // Words are replaced only outside string literals, and escaped characters are copied in pairs so
  // that \" does not end a string. Example: {"v": -Infinity} becomes {"v": -1e999}, while "NaN"
  // inside quotes stays as it is.
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) out += text[++i];
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (text.substr(i, 3) == "NaN") {
      out += "1e999";
      i += 2;
      continue;
    } else if (text.substr(i, 8) == "Infinity") {
      out += "1e999";
      i += 7;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

// execute checks this only after the range and sheet, so an unknown method with a bad range
// reports the range error first.
bool isGridMethod(std::string_view m) {
  return m == "grid.sheets" || m == "grid.selection" || m == "grid.structure" || m == "grid.write" || m == "grid.read" ||
         m == "grid.clear" || m == "grid.format" || m == "grid.merge";
}

// engine is captured by reference, so it must outlive every GridCalls holding the returned wait.
CalculationWait waitForFormulaEngine(kit::formula::Engine& engine) {
  return [&engine](std::chrono::milliseconds limit, std::function<void(bool)> done) { engine.whenIdle(limit, std::move(done)); };
}

// The helper commands are registered here, before any execute can run them.
GridCalls::GridCalls(kit::Kit& kit, CalculationWait wait) : kit_(kit), wait_(std::move(wait)) { registerHelperCommands(kit_); }

void GridCalls::execute(std::string_view unitId, std::string_view method, const json::value& payload, std::function<void(GridResult)> done) {
  // Counts nested execute calls in depth_ while this call runs, including when it returns early or
  // throws.
  struct Depth {
    int& n;
    explicit Depth(int& d) : n(++d) {}
    ~Depth() { --n; }
  } depth(depth_);
  try {
    // Every branch returns right after calling done, except grid.read, whose done runs from the
    // wait callback.
    if (!payload.is_object()) return done(gridError(kInternalCode, texts::kPayloadNotObject));
    const json::object& p = payload.get_object();
    // An empty unit id selects the active workbook. book may be null: sheets and selection report
    // that themselves, and resolveSheet refuses it.
    Workbook* book = unitId.empty() ? kit_.activeWorkbook() : kit_.workbook(unitId);
    if (method == "grid.sheets") return done(sheets(book));
    if (method == "grid.selection") return done(selection(book));
    if (method == "grid.structure") {
      auto sheet = resolveSheet(book, p);
      if (!sheet) return done(sheet.error());
      return done(structure(kit_, *book, **sheet, p));
    }
    // Every remaining method needs a string range, and it is checked before the sheet.
    const json::value* rangeValue = p.if_contains("range");
    if (!rangeValue || !rangeValue->is_string()) return done(gridError(kInvalidPayloadCode, texts::kRangeNotText));
    auto sheet = resolveSheet(book, p);
    if (!sheet) return done(sheet.error());
    if (!isGridMethod(method)) return done(gridError(kUnknownTypeCode, std::string(texts::kUnknownMethod) + std::string(method)));
    const std::string_view text = rangeValue->get_string();
    // grid.write passes anchorOnly, so it writes to the resolved sheet; the other methods use the
    // sheet a prefix names.
    auto where = resolveRange(*book, **sheet, text, method == "grid.write");
    if (!where) return done(where.error());
    if (method == "grid.write") return done(write(kit_, *book, **sheet, where->range, p));
    if (method == "grid.clear") return done(clear(kit_, *book, *where->sheet, where->range));
    if (method == "grid.format") return done(format(kit_, *book, *where->sheet, where->range, p));
    if (method == "grid.merge") return done(merge(kit_, *book, *where->sheet, where->range));
    // grid.read: the values once the formula engine has applied its results.
    auto finish = [this, unit = book->id(), sheetId = where->sheet->id(), range = where->range, done](bool idle) {
      if (!idle) return done(gridError(kInternalCode, texts::kCalculationTimeout));
      // The workbook may have been replaced while waiting.
      Workbook* b = kit_.workbook(unit);
      if (!b) return done(gridError(kNoWorkbookCode, texts::kNoWorkbook));
      Worksheet* s = b->sheetById(sheetId);
      if (!s) return done(gridError(kSheetNotFoundCode, std::string(texts::kSheetNotFound) + sheetId));
      done(read(kit_, *b, *s, range));
    };
    // Without a configured wait, the read happens at once, inside this call.
    if (!wait_) return finish(true);
    wait_(kReadWaitLimit, std::move(finish));
  } catch (const std::exception& e) {
    // Any std::exception from kit or JSON access becomes an internal error carrying its what()
    // text.
    done(gridError(kInternalCode, std::string(e.what())));
  }
}

void GridCalls::executeJson(std::string_view unitId, std::string_view method, std::string_view payloadText, std::function<void(std::string)> done) {
  boost::system::error_code ec;
  // Non-finite words are rewritten before parsing; any parse failure is answered as an internal
  // error with the parser's message.
  json::value payload = json::parse(withNonFiniteNumbers(payloadText), ec);
  if (ec) return done(replyText(gridError(kInternalCode, ec.message())));
  execute(unitId, method, payload, [done = std::move(done)](GridResult r) { done(replyText(r)); });
}

std::string GridCalls::replyText(const GridResult& result) {
  // Success serializes the result object as it is; failure becomes
  // {"error":{"code":…,"message":…}}.
  if (result) return json::serialize(*result);
  return json::serialize(json::object{{"error", json::object{{"code", result.error().code}, {"message", result.error().message}}}});
}

}  // namespace telvo::python
