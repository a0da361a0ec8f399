/*
 * Searches cell text and replaces matches. Texts are compared as code points after case folding
 * one character at a time, and each match is mapped back to byte offsets so replacements splice
 * the original UTF-8. findAll walks each searched sheet from the top-left cell to the last used
 * cell, takes each cell's editor text or displayed text, and keeps the cells with a match.
 * replaceAll runs that search over editor text, rewrites the matching texts, turns them into edits
 * through the kit's cell-edit path, and applies one set-range-values mutation per sheet.
 */
#include "kit/find_replace.hpp"

#include "kit/extensions.hpp"
#include "kit/grid_actions.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace telvo::kit {

namespace {

/// Code points of a text, case-folded by Turkish rules unless `matchCase`,
/// with the byte offset each one starts at (plus the end).
struct Folded {
  // One folded code point per decoded character; folding maps one code point to exactly one, so
  // positions never shift between the folded and original text.
  std::u32string chars;
  // offsets[k] is the byte where chars[k] starts, and the last entry is text.size(): "aé" gives
  // chars {a, é} and offsets {0, 1, 3}.
  std::vector<std::size_t> offsets;
};

// Dotted and dotless letters fold apart, so without matchCase the query "istanbul" finds
// "İstanbul" but not "Istanbul", which folds to "ıstanbul".
char32_t foldChar(char32_t c) {
  if (c == U'I') return U'ı';
  if (c == U'İ') return U'i';
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

Folded fold(std::string_view text, bool matchCase) {
  Folded out;
  out.chars.reserve(text.size());
  out.offsets.reserve(text.size() + 1);
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    out.offsets.push_back(static_cast<std::size_t>(i));
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // A malformed byte sequence yields a negative code point; it becomes U+FFFD and still takes
    // one position, so offsets stay one per character.
    if (c < 0) c = 0xFFFD;
    out.chars.push_back(matchCase ? static_cast<char32_t>(c) : foldChar(static_cast<char32_t>(c)));
  }
  out.offsets.push_back(text.size());
  return out;
}

Error badParams(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }

bool boolParam(const json::object& p, std::string_view key) { return truthy(p.if_contains(key)); }

std::vector<const Worksheet*> searchedSheets(const Workbook& book, const FindOptions& o) {
  std::vector<const Worksheet*> out;
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    const Worksheet& s = book.sheetAt(i);
    // A sheetId that names no sheet leaves the list empty.
    if (o.allSheets || s.id() == o.sheetId) out.push_back(&s);
  }
  // The active sheet stands in only when no sheet is named at all.
  if (out.empty() && !o.allSheets && o.sheetId.empty()) {
    if (const auto* a = book.activeSheet()) out.push_back(a);
  }
  return out;
}

std::string searchedText(const Kit& kit, const Workbook& book, const Worksheet& sheet, std::int32_t row, const Cell& c,
                         bool inFormulas) {
  const CellViewContext ctx{book, sheet, row, static_cast<std::int32_t>(c.col), c};
  // Formula search reads what the editor would show; value search reads the displayed text.
  return inFormulas ? kit.extensions().editorText(ctx) : kit.extensions().cellView(ctx).text;
}

}  // namespace

FindOptions findOptionsFromJson(const json::object& p) {
  FindOptions o;
  o.query = std::string(stringField(p, "query").value_or(""));
  o.matchCase = boolParam(p, "matchCase");
  o.wholeCell = boolParam(p, "wholeCell");
  o.inFormulas = stringField(p, "lookIn").value_or("values") == "formulas";
  o.allSheets = stringField(p, "scope").value_or("sheet") == "workbook";
  o.sheetId = std::string(stringField(p, "subUnitId").value_or(""));
  return o;
}

std::vector<std::pair<std::size_t, std::size_t>> findMatches(std::string_view text, std::string_view query, bool matchCase,
                                                             bool wholeCell) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // An empty query matches nothing.
  if (query.empty()) return out;
  const Folded t = fold(text, matchCase);
  const Folded q = fold(query, matchCase);
  if (wholeCell) {
    // A whole-cell match compares the folded texts in full and covers every byte of the original.
    if (t.chars == q.chars) out.emplace_back(0, text.size());
    return out;
  }
  // Each search resumes after the previous match, so "aaaa" with query "aa" gives [0,2) and [2,4),
  // never the overlap starting at 1.
  for (std::size_t at = t.chars.find(q.chars); at != std::u32string::npos; at = t.chars.find(q.chars, at + q.chars.size())) {
    out.emplace_back(t.offsets[at], t.offsets[at + q.chars.size()]);
  }
  return out;
}

std::string replaceMatches(std::string_view text, std::string_view query, std::string_view replacement, bool matchCase,
                           bool wholeCell) {
  std::string out;
  std::size_t from = 0;
  for (const auto& [a, b] : findMatches(text, query, matchCase, wholeCell)) {
    // Copies the text between matches and substitutes each match: "a-b-c" with "-" replaced by "+"
    // gives "a+b+c".
    out.append(text.substr(from, a - from));
    out.append(replacement);
    from = b;
  }
  out.append(text.substr(from));
  return out;
}

std::vector<FindHit> findAll(const Kit& kit, const Workbook& book, const FindOptions& options, std::size_t limit) {
  std::vector<FindHit> hits;
  if (options.query.empty()) return hits;
  for (const Worksheet* sheet : searchedSheets(book, options)) {
    const auto used = sheet->lastUsed();
    if (!used) continue;
    bool full = false;
    // The scan runs from row 0, column 0 to the last used cell; forEachCell cannot be stopped, so
    // `full` makes the remaining calls return early and the outer loop then breaks.
    sheet->forEachCell(CellRange{0, 0, used->row, used->col}, [&](std::int32_t row, const Cell& c) {
      if (full || !c.hasContent()) return;
      std::string text = searchedText(kit, book, *sheet, row, c, options.inFormulas);
      if (findMatches(text, options.query, options.matchCase, options.wholeCell).empty()) return;
      hits.push_back(FindHit{sheet->id(), sheet->name(), row, static_cast<std::int32_t>(c.col), std::move(text)});
      // The limit is checked only after a hit has been added.
      full = hits.size() >= limit;
    });
    if (full) break;
  }
  return hits;
}

json::object toJson(const FindHit& hit) {
  return {{"sheetId", hit.sheetId}, {"sheetName", hit.sheetName}, {"row", hit.row}, {"col", hit.col}, {"text", hit.text}};
}

namespace {

/// Replaces in the editor text of every matching cell (or of the listed
/// cells), one set-range-values per sheet, so the whole replace is one undo step.
Status replaceAll(CommandContext& ctx, json::object& params) {
  FindOptions o = findOptionsFromJson(params);
  if (o.query.empty()) return badParams("replace-all: query");
  const std::string replacement(stringField(params, "replacement").value_or(""));
  // Replacing works on what the cell editor shows, as typing it would.
  o.inFormulas = true;
  if (o.sheetId.empty() && !o.allSheets) {
    if (auto* a = ctx.workbook().activeSheet()) o.sheetId = a->id();
  }
  // The Replace button names its one cell.
  std::optional<std::vector<std::tuple<std::string, std::int32_t, std::int32_t>>> only;
  if (const auto* cells = params.if_contains("cells"); cells && cells->is_array()) {
    only.emplace();
    for (const auto& v : cells->get_array()) {
      if (!v.is_object()) return badParams("replace-all: cells");
      const auto& c = v.get_object();
      // Missing fields become an empty id and -1, which no hit carries, so such an entry selects
      // nothing.
      only->emplace_back(std::string(stringField(c, "sheetId").value_or("")), static_cast<std::int32_t>(numberField(c, "row").value_or(-1)),
                         static_cast<std::int32_t>(numberField(c, "col").value_or(-1)));
    }
  }
  Kit& kit = ctx.kit();
  Workbook& book = ctx.workbook();
  // Every edit is built before any mutation is applied here, so a value that fails to convert ends
  // the command before the sheets are written.
  const auto hits = findAll(kit, book, o, std::numeric_limits<std::size_t>::max());
  std::map<std::string, CellBlock> blocks;
  for (const auto& hit : hits) {
    if (only && std::find(only->begin(), only->end(), std::tuple{hit.sheetId, hit.row, hit.col}) == only->end()) continue;
    Worksheet* sheet = book.sheetById(hit.sheetId);
    if (!sheet) continue;
    // Inside a merge, only its top-left cell is rewritten.
    if (const auto* m = sheet->mergeAt(hit.row, hit.col); m && !(m->startRow == hit.row && m->startColumn == hit.col)) continue;
    const std::string text = replaceMatches(hit.text, o.query, replacement, o.matchCase, o.wholeCell);
    // Cells whose text comes out unchanged are skipped, for example a whole-cell match replaced by
    // the same text.
    if (text == hit.text) continue;
    // The new text is committed as an editor entry, and editFromJson turns the resulting value
    // into an edit at that cell; its error text is passed on when it fails.
    auto value = kit.commitCellEdit(CellEditContext{book, *sheet, hit.row, hit.col}, editorTextRecord(text));
    std::string error;
    auto edit = editFromJson(book, value, hit.row, static_cast<std::uint32_t>(hit.col), &error);
    if (!edit) return badParams("replace-all: " + error);
    blocks[hit.sheetId].edits.push_back(*edit);
  }
  // The std::map applies sheets in id order, and each sheet's edits are sorted before going into
  // its mutation.
  for (auto& [sheetId, block] : blocks) {
    block.sort();
    auto payload = std::make_shared<CellsPayload>();
    payload->block = std::move(block);
    if (auto s = ctx.apply(Mutation{"sheet.mutation.set-range-values", {{"unitId", book.id()}, {"subUnitId", sheetId}}, std::move(payload)}); !s) {
      return s;
    }
  }
  return {};
}

}  // namespace

void registerFindCommands(Kit& kit) { kit.registerCommand("sheet.command.replace-all", replaceAll); }

}  // namespace telvo::kit
