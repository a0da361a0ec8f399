// The data tools over a block of the sheet: remove duplicate rows, split a
// column's texts into columns, and subtotals per group. Each is one command,
// so one undo step; each reports what it did through the command's reply.

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/texts.hpp"
#include "kit/validation.hpp"
#include "kit/value_input.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace telvo::kit {

namespace {

// Upper limit on the cells of a tool's block, checked before the block is cut to the used rows.
constexpr std::int64_t kMaxToolCells = 2'000'000;
// Most groups one subtotal run may create; each group inserts one row.
constexpr std::size_t kMaxSubtotalGroups = 10'000;
// Most columns text-to-columns writes per row; parts beyond this are dropped.
constexpr std::int32_t kMaxSplitColumns = 1000;

// Every argument error of these tools shares the "invalid-params" code, with the tool and field
// named in the text.
Error badParams(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }

// The unit and sub-unit ids that address a mutation to this workbook and sheet.
json::object target(CommandContext& ctx, const Worksheet& sheet) {
  return {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet.id()}};
}

// All edits go out as one set-range-values mutation; an empty block succeeds with no mutation.
Status applyBlock(CommandContext& ctx, const Worksheet& sheet, CellBlock block) {
  if (block.edits.empty()) return {};
  block.sort();
  auto payload = std::make_shared<CellsPayload>();
  payload->block = std::move(block);
  return ctx.apply(Mutation{"sheet.mutation.set-range-values", target(ctx, sheet), std::move(payload)});
}

// Adds a replacing edit only when the cell would change; a void cell over a missing one is no
// change.
void replaceCell(CellBlock& block, const Worksheet& sheet, std::int32_t row, std::int32_t col, Cell cell) {
  cell.col = static_cast<std::uint32_t>(col);
  const Cell* now = sheet.cell(row, col);
  if (now ? sameCell(*now, cell) : cell.isVoid()) return;
  CellEdit e;
  e.row = row;
  e.cell = cell;
  e.mask = kEditReplace;
  block.edits.push_back(e);
}

/// The block a tool works on: `range`, else the active range, cut to the sheet.
std::optional<CellRange> toolRange(const json::object& params, const Worksheet& sheet) {
  // The active range is the default, replaced wholesale by a given "range".
  CellRange r = sheet.selection().activeRange();
  if (auto given = rangeFromJson(params.if_contains("range"))) r = *given;
  r.endRow = std::min(r.endRow, sheet.config().rowCount - 1);
  r.endColumn = std::min(r.endColumn, sheet.config().columnCount - 1);
  // The size limit applies to the range as selected, cut to the sheet but not yet to the used
  // rows; e.g. 3,000 rows by 1,000 columns is refused even if only a few rows hold data.
  if (!r.valid() || static_cast<std::int64_t>(r.rowCount()) * r.columnCount() > kMaxToolCells) return std::nullopt;
  // A whole-column selection stops at the last row holding data.
  r.endRow = std::min(r.endRow, std::max(r.startRow, sheet.rowSpan() - 1));
  return r;
}

/// The raw value of a cell as the tools compare it (JSON null when empty).
json::value rawValue(const Workbook& book, const Cell* c) {
  // A cell without content compares as null.
  if (!c || !c->hasContent()) return nullptr;
  auto record = cellToJson(book, *c);
  if (const auto* v = record.if_contains("v")) {
    // An empty string is treated like an empty cell, so both fall into one duplicate key or one
    // group.
    if (v->is_string() && v->get_string().empty()) return nullptr;
    return *v;
  }
  return nullptr;
}

/// The cell moved from `from` to `to` rows, a formula keeping its relative references along.
Cell movedCell(Workbook& book, const Worksheet& sheet, std::int32_t from, std::int32_t to, std::int32_t col) {
  const Cell* c = sheet.cell(from, col);
  Cell moved = c ? *c : Cell{};
  moved.col = static_cast<std::uint32_t>(col);
  // Cells that do not move, or hold no formula, come back as stored with the column set.
  if (from != to && moved.content && book.contents().get(moved.content).formula) {
    json::object record = cellToJson(book, moved);
    if (const auto* f = record.if_contains("f"); f && f->is_string()) {
      // The row offset is to - from; columns do not change.
      record["f"] = shiftFormulaText(f->get_string(), to - from, 0);
      record.erase("si");
      moved = cellFromJson(book, record, static_cast<std::uint32_t>(col));
    }
  }
  return moved;
}

// --- remove duplicates -----------------------------------------------------------------------

Status removeDuplicates(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  auto range = toolRange(params, *sheet);
  if (!range) return badParams("remove-duplicates: range");
  // The header flag defaults to true when absent; the header row is never compared or moved.
  const bool header = !params.contains("header") || truthy(params.if_contains("header"));
  std::vector<std::int32_t> columns;
  if (const auto* cols = params.if_contains("columns"); cols && cols->is_array()) {
    for (const auto& c : cols->get_array()) {
      // Given columns are absolute indices; ones outside the range are ignored, and a list with
      // none valid is an error.
      if (auto n = asNumber(&c); n && *n >= range->startColumn && *n <= range->endColumn) columns.push_back(static_cast<std::int32_t>(*n));
    }
    if (columns.empty()) return badParams("remove-duplicates: columns");
  } else {
    for (std::int32_t c = range->startColumn; c <= range->endColumn; ++c) columns.push_back(c);
  }
  Workbook& book = ctx.workbook();
  // The reply is filled before any change, so a run that removes nothing still reports its counts.
  json::object& result = params["result"].emplace_object();
  const std::int32_t first = range->startRow + (header ? 1 : 0);
  std::set<std::string> seen;
  std::vector<std::int32_t> kept;
  for (std::int32_t row = first; row <= range->endRow; ++row) {
    json::array key;
    for (auto c : columns) key.push_back(rawValue(book, sheet->cell(row, c)));
    // The key is the JSON text of the row's values in the chosen columns, so the number 1 and the
    // text "1" differ; the first row with a key is kept and later ones are dropped.
    if (seen.insert(json::serialize(key)).second) kept.push_back(row);
  }
  // E.g. data rows 1..5 holding A, B, A, C, B: kept is 1, 2, 4 and removed is 2.
  const auto removed = static_cast<std::int64_t>(range->endRow - first + 1) - static_cast<std::int64_t>(kept.size());
  result["removed"] = removed;
  result["kept"] = static_cast<std::int64_t>(kept.size());
  if (removed <= 0) return {};
  CellBlock block;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto to = first + static_cast<std::int32_t>(i);
    if (kept[i] == to) continue;
    // Kept rows slide up in order; in the example row 4 moves to row 3 while rows 1 and 2 stay.
    // All columns of the range move, not only the compared ones.
    for (std::int32_t col = range->startColumn; col <= range->endColumn; ++col) replaceCell(block, *sheet, to, col, movedCell(book, *sheet, kept[i], to, col));
  }
  // The rows freed at the bottom are emptied (their formats stay).
  for (std::int32_t row = first + static_cast<std::int32_t>(kept.size()); row <= range->endRow; ++row) {
    for (std::int32_t col = range->startColumn; col <= range->endColumn; ++col) {
      const Cell* c = sheet->cell(row, col);
      if (!c || !c->hasContent()) continue;
      Cell empty;
      // The emptied cell keeps only the old cell's style.
      empty.style = c->style;
      replaceCell(block, *sheet, row, col, empty);
    }
  }
  return applyBlock(ctx, *sheet, std::move(block));
}

// --- text to columns --------------------------------------------------------------------------

/// "\t" typed as two characters means a tab.
std::string delimiterSet(const json::object& params) {
  // Both "delimiter" and "delimiters" are read and joined; with neither, or only empty ones, the
  // set is a semicolon.
  std::string out;
  for (auto key : {"delimiter", "delimiters"}) {
    if (auto d = stringField(params, key)) {
      std::string s(*d);
      for (std::size_t i = 0; (i = s.find("\\t", i)) != std::string::npos;) s.replace(i, 2, "\t");
      out += s;
    }
  }
  return out.empty() ? std::string(";") : out;
}

/// Splits at any of the delimiter characters (each a whole UTF-8 sequence);
/// a double-quoted part keeps its delimiters.
std::vector<std::string> splitDelimited(std::string_view text, const std::vector<std::string>& delims, bool mergeRuns, bool quotes) {
  // There is always at least one part; an empty text gives one empty part.
  std::vector<std::string> out(1);
  bool inQuote = false, lastWasDelim = false;
  for (std::size_t i = 0; i < text.size();) {
    // Quote marks are dropped from the output; inside quotes a doubled quote yields one literal
    // quote.
    if (quotes && text[i] == '"') {
      if (inQuote && i + 1 < text.size() && text[i + 1] == '"') {
        out.back().push_back('"');
        i += 2;
        continue;
      }
      inQuote = !inQuote;
      ++i;
      lastWasDelim = false;
      continue;
    }
    bool hit = false;
    if (!inQuote) {
      for (const auto& d : delims) {
        // Delimiters are compared as byte strings at the current position, so a multibyte
        // delimiter matches only its whole sequence.
        if (!d.empty() && text.substr(i, d.size()) == d) {
          // With mergeRuns a run of delimiters gives one break: "a;;b" yields "a","","b" normally
          // and "a","b" when merged. A leading delimiter still opens after an empty first part.
          if (!(mergeRuns && lastWasDelim)) out.emplace_back();
          i += d.size();
          hit = true;
          break;
        }
      }
    }
    if (hit) {
      lastWasDelim = true;
      continue;
    }
    // Anything else, including delimiters inside quotes, is copied one byte at a time.
    out.back().push_back(text[i++]);
    lastWasDelim = false;
  }
  return out;
}

/// Splits at the given character positions (code points), in order.
std::vector<std::string> splitFixed(std::string_view text, const std::vector<std::int32_t>& breaks) {
  std::vector<std::string> out(1);
  std::int32_t index = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes never start a character, so a break never splits a multibyte
    // character.
    const bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (lead) {
      // Before character number index is copied, every break at or below it is consumed; a break
      // equal to index opens a new part, one at zero opens none.
      while (next < breaks.size() && breaks[next] <= index) {
        if (breaks[next] == index && index > 0) out.emplace_back();
        ++next;
      }
      ++index;
    }
    out.back().push_back(text[i]);
  }
  // E.g. "abcdef" with breaks 2 and 4 gives "ab","cd","ef"; breaks past the text's end add no
  // part.
  return out;
}

// Strips spaces, tabs and line breaks at both ends; other whitespace stays.
std::string trimmed(std::string s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && ws(s[i])) ++i;
  return s.substr(i);
}

/// A plain decimal ("-12", "1,5", "1.234") with one mark read as the decimal point.
std::optional<double> plainDecimal(const std::string& s) {
  std::size_t i = 0;
  // Accepts an optional minus, at least one digit, and optionally one '.' or ',' followed by at
  // least one digit; nothing else may follow, so "12." and "+1" are rejected.
  if (i < s.size() && s[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == digits) return std::nullopt;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    const std::size_t mark = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == mark) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string c = s;
  // Either mark is read as the decimal point, so "1,5" and "1.5" both give 1.5 and "1.234" gives
  // 1.234.
  std::replace(c.begin(), c.end(), ',', '.');
  return std::stod(c);
}

/// The cell record of one split part: a number, a Turkish number or date (with
/// its format), or the text.
json::object partRecord(const std::string& part, bool convert) {
  json::object o;
  // An empty part gives an empty record, which clears the cell's value.
  if (part.empty()) return o;
  if (convert) {
    // A plain decimal is tried before the general recognition and carries no format.
    if (auto n = plainDecimal(part)) {
      o["v"] = numberValue(*n);
      return o;
    }
    if (auto r = recognizeValue(part)) {
      o["v"] = numberValue(r->value);
      if (r->logical) o["t"] = static_cast<int>(CellType::Logical);
      else if (!r->pattern.empty()) o["s"] = json::object{{"n", json::object{{"pattern", r->pattern}}}};
      return o;
    }
  }
  o["v"] = part;
  // Without conversion a part is forced to stay text even if it looks like a number.
  if (!convert) o["t"] = static_cast<int>(CellType::ForcedText);
  return o;
}

Status textToColumns(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  auto range = toolRange(params, *sheet);
  if (!range) return badParams("text-to-columns: range");
  // Any mode other than "fixed" splits on delimiters.
  const std::string mode(stringField(params, "mode").value_or("delimited"));
  // Conversion and quote handling default on; merging consecutive delimiters defaults off.
  const bool convert = !params.contains("convert") || truthy(params.if_contains("convert"));
  std::vector<std::string> delims;
  std::vector<std::int32_t> breaks;
  if (mode == "fixed") {
    if (const auto* w = params.if_contains("breaks"); w && w->is_array()) {
      for (const auto& b : w->get_array()) {
        // Breaks must be positive; they are sorted and de-duplicated, so their order in the
        // request does not matter.
        if (auto n = asNumber(&b); n && *n > 0) breaks.push_back(static_cast<std::int32_t>(*n));
      }
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    if (breaks.empty()) return badParams("text-to-columns: breaks");
  } else {
    const std::string set = delimiterSet(params);
    // The delimiter set is cut into characters by the UTF-8 lead byte: from 0xF0 four bytes, from
    // 0xE0 three, from 0xC0 two, otherwise one.
    for (std::size_t i = 0; i < set.size();) {
      std::size_t len = 1;
      const auto c = static_cast<unsigned char>(set[i]);
      if (c >= 0xF0) len = 4;
      else if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      delims.push_back(set.substr(i, len));
      i += len;
    }
  }
  const bool mergeRuns = truthy(params.if_contains("consecutive"));
  const bool quotes = !params.contains("quotes") || truthy(params.if_contains("quotes"));
  Workbook& book = ctx.workbook();
  json::object& result = params["result"].emplace_object();
  const std::int32_t col0 = range->startColumn;
  std::vector<std::pair<std::int32_t, std::vector<std::string>>> rows;
  std::size_t widest = 1;
  for (std::int32_t row = range->startRow; row <= range->endRow; ++row) {
    const Cell* c = sheet->cell(row, col0);
    // Only the range's first column is split, and only its non-formula text cells; the columns to
    // its right are overwritten by the parts.
    if (!c || c->kind != ValueKind::Text || (c->content && book.contents().get(c->content).formula)) continue;
    const std::string text(book.strings().get(c->v.text));
    auto parts = mode == "fixed" ? splitFixed(text, breaks) : splitDelimited(text, delims, mergeRuns, quotes);
    for (auto& p : parts) p = trimmed(std::move(p));
    // widest starts at 1 and grows to the most parts in any row.
    widest = std::max(widest, parts.size());
    rows.emplace_back(row, std::move(parts));
  }
  widest = std::min<std::size_t>(widest, static_cast<std::size_t>(kMaxSplitColumns));
  // Refused before any change when the widest split would run past the sheet's last column.
  if (col0 + static_cast<std::int32_t>(widest) > sheet->config().columnCount) return makeError("refused", "", "text-to-columns: beyond the sheet");
  CellBlock block;
  for (const auto& [row, parts] : rows) {
    // Every split row is written across the full width, so a row with fewer parts has its later
    // columns cleared; e.g. with widest 3, "a;b" writes a, b and an empty cell.
    for (std::size_t i = 0; i < widest; ++i) {
      const auto col = col0 + static_cast<std::int32_t>(i);
      json::object record = i < parts.size() ? partRecord(parts[i], convert) : json::object{};
      const Cell* now = sheet->cell(row, col);
      // The cell keeps its own format unless the part brings a date or number format.
      if (now && now->style && !record.contains("s")) record["s"] = book.styles().record(now->style);
      replaceCell(block, *sheet, row, col, cellFromJson(book, record, static_cast<std::uint32_t>(col)));
    }
  }
  // The reply counts the split rows and the width written.
  result["rows"] = static_cast<std::int64_t>(rows.size());
  result["columns"] = static_cast<std::int64_t>(widest);
  return applyBlock(ctx, *sheet, std::move(block));
}

// --- subtotals --------------------------------------------------------------------------------

/// Label of a SUBTOTAL function number (1–11, or 101–111 ignoring hidden rows).
std::string_view functionLabel(int fn) {
  // 101 to 111 map onto the same labels as 1 to 11; 2 and 3 share a label, and anything else falls
  // back to the label of 9.
  switch (fn % 100) {
    case 1: return "Ortalama";
    case 2: return "Say";
    case 3: return "Say";
    case 4: return "Maks";
    case 5: return "Min";
    case 6: return "Çarpım";
    case 7: return "StdSapma";
    case 8: return "StdSapmaS";
    case 9: return "Toplam";
    case 10: return "Var";
    case 11: return "VarS";
  }
  return "Toplam";
}

// Rows are 0-based here and 1-based in the reference; e.g. function 9 over rows 4..7 gives
// "=SUBTOTAL(9," then the column letters with 5, a colon, the letters with 8, and ")".
std::string subtotalFormula(int fn, std::int32_t col, std::int32_t top, std::int32_t bottom) {
  const auto c = columnLetters(col);
  return "=SUBTOTAL(" + std::to_string(fn) + "," + c + std::to_string(top + 1) + ":" + c + std::to_string(bottom + 1) + ")";
}

// The group value as written into its total label; booleans get fixed words and null gives an
// empty string.
std::string shownText(const json::value& v) {
  if (v.is_string()) return std::string(v.get_string());
  if (auto n = asNumber(&v)) {
    auto s = json::serialize(numberValue(*n));
    return s;
  }
  if (v.is_bool()) return v.get_bool() ? "DOĞRU" : "YANLIŞ";
  return {};
}

Status subtotal(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  auto range = toolRange(params, *sheet);
  if (!range) return badParams("subtotal: range");
  // The function defaults to 9; accepted numbers are 1..11 and 101..111.
  const auto fnField = numberField(params, "function").value_or(9);
  const int fn = static_cast<int>(fnField);
  if (!((fn >= 1 && fn <= 11) || (fn >= 101 && fn <= 111))) return badParams("subtotal: function");
  const auto groupField = numberField(params, "groupBy");
  // groupBy is an absolute column, defaulting to the range's first column.
  const std::int32_t groupBy = groupField ? static_cast<std::int32_t>(*groupField) : range->startColumn;
  if (groupBy < range->startColumn || groupBy > range->endColumn) return badParams("subtotal: groupBy");
  std::vector<std::int32_t> columns;
  if (const auto* cols = params.if_contains("columns"); cols && cols->is_array()) {
    for (const auto& c : cols->get_array()) {
      // A given list drops the grouping column; without a list the range's last column is
      // totalled.
      if (auto n = asNumber(&c); n && *n >= range->startColumn && *n <= range->endColumn && *n != groupBy) columns.push_back(static_cast<std::int32_t>(*n));
    }
  } else {
    columns.push_back(range->endColumn == groupBy ? groupBy : range->endColumn);
  }
  if (columns.empty()) return badParams("subtotal: columns");
  const bool header = !params.contains("header") || truthy(params.if_contains("header"));
  const std::int32_t first = range->startRow + (header ? 1 : 0);
  // The header flag defaults to true; a range holding only the header is refused.
  if (first > range->endRow) return badParams("subtotal: no data rows");
  // Refused when the sheet has no room for one more row.
  if (sheet->config().rowCount + 1 > kMaxRows) return makeError("refused", "", "subtotal: sheet full");
  Workbook& book = ctx.workbook();
  json::object& result = params["result"].emplace_object();

  struct Group {
    std::int32_t top, bottom;
    std::string label;
  };
  std::vector<Group> groups;
  json::value current;
  for (std::int32_t row = first; row <= range->endRow; ++row) {
    auto v = rawValue(book, sheet->cell(row, groupBy));
    // Groups are runs of equal adjacent values, not all rows sharing a value; unsorted data such
    // as A, A, B, A makes three groups.
    if (groups.empty() || v != current) {
      if (groups.size() >= kMaxSubtotalGroups) return makeError("refused", "", "subtotal: too many groups");
      groups.push_back({row, row, shownText(v)});
      current = v;
    } else {
      groups.back().bottom = row;
    }
  }
  // Rows go in from the bottom so the rows above keep their places.
  const std::int32_t inserted = static_cast<std::int32_t>(groups.size()) + 1;
  const auto insertRow = [&](std::int32_t at) {
    json::object p = target(ctx, *sheet);
    p["range"] = rangeToJson({at, 0, at, sheet->config().columnCount - 1});
    return ctx.apply(Mutation{"sheet.mutation.insert-row", std::move(p), nullptr});
  };
  // The grand total row goes in first, right below the range; then each group's total row, from
  // the last group up.
  if (auto s = insertRow(range->endRow + 1); !s) return s;
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    // Inserting below a lower group first leaves the rows of the groups above in place, so their
    // stored top and bottom still hold.
    if (auto s = insertRow(it->bottom + 1); !s) return s;
  }
  const std::string label(functionLabel(fn));
  // Each total cell gets the same inline style, replacing any style the record had.
  const auto totalCell = [&](json::object record) {
    record["s"] = json::object{{"bl", 1}};
    return record;
  };
  CellBlock block;
  std::int32_t shift = 0;
  for (const auto& g : groups) {
    // shift counts the total rows inserted above this group; e.g. groups at rows 1..2 and 3..5 get
    // totals at rows 3 and 7.
    const std::int32_t top = g.top + shift, bottom = g.bottom + shift, at = bottom + 1;
    // An empty group value gives just the function label.
    const auto name = g.label.empty() ? label : g.label + " " + label;
    replaceCell(block, *sheet, at, groupBy, cellFromJson(book, totalCell({{"v", name}}), static_cast<std::uint32_t>(groupBy)));
    for (auto c : columns) {
      replaceCell(block, *sheet, at, c, cellFromJson(book, totalCell({{"f", subtotalFormula(fn, c, top, bottom)}}), static_cast<std::uint32_t>(c)));
    }
    ++shift;
  }
  // In that example the range ended at row 5 and 3 rows were added, so the grand total lands at
  // row 8.
  const std::int32_t grand = range->endRow + inserted;
  const std::string grandName = std::string(texts::kSubtotalGrand) + " " + label;
  replaceCell(block, *sheet, grand, groupBy, cellFromJson(book, totalCell({{"v", grandName}}), static_cast<std::uint32_t>(groupBy)));
  for (auto c : columns) {
    // SUBTOTAL leaves out the SUBTOTALs inside its range: the group totals do not count twice.
    replaceCell(block, *sheet, grand, c, cellFromJson(book, totalCell({{"f", subtotalFormula(fn, c, first, grand - 1)}}), static_cast<std::uint32_t>(c)));
  }
  result["groups"] = static_cast<std::int64_t>(groups.size());
  // The reply gives the group count and the range grown to include the grand total row.
  result["range"] = rangeToJson({range->startRow, range->startColumn, grand, range->endColumn});
  // The labels and formulas go in after all rows are inserted, addressed in the new row positions.
  return applyBlock(ctx, *sheet, std::move(block));
}

}  // namespace

void registerDataToolCommands(Kit& kit) {
  kit.registerCommand("sheet.command.remove-duplicates", removeDuplicates);
  kit.registerCommand("sheet.command.text-to-columns", textToColumns);
  kit.registerCommand("sheet.command.subtotal", subtotal);
}

}  // namespace telvo::kit
