/*
 * Implements the facade's workbook, sheet and range handles. Reads go straight to the Workbook and
 * Worksheet models, while every change is packed as a JSON parameter object and sent through
 * Kit::executeCommand under a command id, so a setter's result is whatever that command returns.
 * Each handle holds only pointers to the kit, book and sheet (plus a CellRange for ranges), so
 * handles are cheap to copy and are built on demand by sheets(), sheetById(), range() and similar
 * calls. Range commands all start from the unitId/subUnitId/range block built by target(), to
 * which each setter adds its own keys.
 */
#include "kit/facade.hpp"

#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"

#include <charconv>
#include <cmath>

namespace telvo::kit {

// Returns empty unless the document is an object with an object body holding a dataStream string.
// Every trailing CR and LF is stripped, not only the last pair, so a stream "Hello\r\n" gives
// "Hello".
std::string richPlainText(const json::value& doc) {
  if (!doc.is_object()) return {};
  const auto* body = doc.get_object().if_contains("body");
  if (!body || !body->is_object()) return {};
  auto stream = stringField(body->get_object(), "dataStream");
  if (!stream) return {};
  std::string text(*stream);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// --- workbook -------------------------------------------------------------------

CommandResult FWorkbook::rename(std::string_view name) {
  // Renaming is a command keyed by the book id in unitId, not a direct model write.
  return kit_->executeCommand("sheet.command.set-workbook-name", {{"unitId", book_->id()}, {"name", name}});
}

std::vector<FWorksheet> FWorkbook::sheets() const {
  std::vector<FWorksheet> out;
  // Builds one handle per sheet in index order; the handles point at the model's sheets rather
  // than at copies.
  for (std::size_t i = 0; i < book_->sheetCount(); ++i) out.emplace_back(*kit_, *book_, book_->sheetAt(i));
  return out;
}

std::optional<FWorksheet> FWorkbook::activeSheet() const {
  // Empty when the book reports no active sheet.
  if (auto* s = book_->activeSheet()) return FWorksheet(*kit_, *book_, *s);
  return std::nullopt;
}

CommandResult FWorkbook::setActiveSheet(std::string_view sheetId) {
  // The sheet id goes in as subUnitId and is not checked here against the book's sheets.
  return kit_->executeCommand("sheet.command.set-worksheet-activate", {{"unitId", book_->id()}, {"subUnitId", sheetId}});
}

std::optional<FWorksheet> FWorkbook::sheetById(std::string_view id) const {
  // The lookups by id and by name return nothing when the model finds no such sheet.
  if (auto* s = book_->sheetById(id)) return FWorksheet(*kit_, *book_, *s);
  return std::nullopt;
}

std::optional<FWorksheet> FWorkbook::sheetByName(std::string_view name) const {
  if (auto* s = book_->sheetByName(name)) return FWorksheet(*kit_, *book_, *s);
  return std::nullopt;
}

// Serialises the whole book through writeSnapshot and returns the resulting object by value.
json::object FWorkbook::save() const { return writeSnapshot(*book_); }

// --- sheet -------------------------------------------------------------------------

FRange FWorksheet::activeRange() const { return FRange(*kit_, *book_, *sheet_, sheet_->selection().activeRange()); }

std::vector<FRange> FWorksheet::selectionRanges() const {
  std::vector<FRange> out;
  // One handle per selected range, in the order the selection stores them.
  for (const auto& r : sheet_->selection().ranges) out.emplace_back(*kit_, *book_, *sheet_, r);
  return out;
}

FRange FWorksheet::range(std::int32_t row, std::int32_t col, std::int32_t rows, std::int32_t cols) const {
  // A rows or cols value below 1 is raised to 1, so the range always has at least one cell. For
  // example, range(2, 3, 0, 4) covers row 2 only and columns 3 to 6.
  return FRange(*kit_, *book_, *sheet_, {row, col, row + std::max(1, rows) - 1, col + std::max(1, cols) - 1});
}

std::optional<FRange> FWorksheet::range(std::string_view a1) const {
  auto ref = parseA1(a1, sheet_->config().rowCount, sheet_->config().columnCount);
  // Returns nothing when parseA1 does. Only ref->range is kept, so the handle always stays on this
  // sheet.
  if (!ref) return std::nullopt;
  return FRange(*kit_, *book_, *sheet_, ref->range);
}

json::object FWorksheet::cellRecord(std::int32_t row, std::int32_t col) const {
  const Cell* c = sheet_->cell(row, col);
  // A missing cell gives an empty object rather than null.
  return c ? cellToJson(*book_, *c) : json::object{};
}

json::object FWorksheet::config() const { return writeSheetRecord(*book_, *sheet_); }

CommandResult FWorksheet::setDefaultStyle(const json::object& style) {
  return kit_->executeCommand("sheet.command.set-worksheet-default-style",
                              {{"unitId", book_->id()}, {"subUnitId", sheet_->id()}, {"defaultStyle", style}});
}

// --- range -----------------------------------------------------------------------------

json::object FRange::target() const {
  // The common parameter block of every range command. Callers take a copy and add their own keys
  // to it.
  return {{"unitId", book_->id()}, {"subUnitId", sheet_->id()}, {"range", rangeToJson(range_)}};
}

bool FRange::isMerged() const {
  // Compares the whole merge that contains the first cell with the range. A range that is smaller
  // than that merge, larger than it, or spans several merges is therefore not merged.
  const CellRange* m = sheet_->mergeAt(range_.startRow, range_.startColumn);
  return m && *m == range_;
}

namespace {
// A null pointer gives JSON null. Logical values become 1 or 0 and errors become their error text.
// A cell of kind None falls back to the plain text of its rich content, so rich-text cells read as
// strings; otherwise it gives null.
json::value rawOf(const Workbook& book, const Cell* c) {
  if (!c) return nullptr;
  switch (c->kind) {
    case ValueKind::Number: return c->v.number;
    case ValueKind::Text: return json::string(book.text(c->v.text));
    case ValueKind::Bool: return c->v.boolean ? 1 : 0;
    case ValueKind::Error: return json::string(errorText(c->v.error));
    case ValueKind::None: break;
  }
  if (c->content) {
    const auto& content = book.contents().get(c->content);
    if (content.rich) return json::string(richPlainText(book.contents().rich(content.rich)));
  }
  return nullptr;
}

std::string shortest(double x) {
  char buf[32];
  // to_chars without a format writes the shortest text that reads back to the same double, so 0.1
  // gives "0.1". On failure the result is an empty string.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return ec == std::errc() ? std::string(buf, p) : std::string();
}
}  // namespace

std::vector<std::vector<json::value>> FRange::rawValues() const {
  // Every slot starts as null. forEachCell visits only stored cells, and each overwrites its own
  // slot, indexed relative to the range's first row and column.
  std::vector<std::vector<json::value>> out(static_cast<std::size_t>(range_.rowCount()),
                                            std::vector<json::value>(static_cast<std::size_t>(range_.columnCount())));
  sheet_->forEachCell(range_, [&](std::int32_t r, const Cell& c) {
    // Cell::col is unsigned, so the start column is converted to unsigned before the subtraction.
    out[static_cast<std::size_t>(r - range_.startRow)][c.col - static_cast<std::uint32_t>(range_.startColumn)] = rawOf(*book_, &c);
  });
  return out;
}

std::vector<std::vector<std::string>> FRange::displayValues() const {
  std::vector<std::vector<std::string>> out(static_cast<std::size_t>(range_.rowCount()),
                                            std::vector<std::string>(static_cast<std::size_t>(range_.columnCount())));
  sheet_->forEachCell(range_, [&](std::int32_t r, const Cell& c) {
    std::string text;
    // A cell counts as logical when its value is Bool or its type is Logical. A Logical-typed
    // number shows TRUE unless it is 0.
    if (c.kind == ValueKind::Bool || c.type == static_cast<std::uint8_t>(CellType::Logical)) {
      text = (c.kind == ValueKind::Bool ? c.v.boolean : c.kind == ValueKind::Number && c.v.number != 0) ? "TRUE" : "FALSE";
    } else {
      // Otherwise strings show as stored, numbers that asNumber accepts show in shortest form, and
      // nulls stay empty.
      const auto v = rawOf(*book_, &c);
      if (v.is_string()) text = v.get_string();
      else if (auto n = asNumber(&v)) text = shortest(*n);
    }
    out[static_cast<std::size_t>(r - range_.startRow)][c.col - static_cast<std::uint32_t>(range_.startColumn)] = std::move(text);
  });
  return out;
}

std::string FRange::formula() const {
  // Reads only the range's first cell. An empty cell, or one with no content or no formula, gives
  // an empty string.
  const Cell* c = sheet_->cell(range_.startRow, range_.startColumn);
  if (!c || !c->content) return {};
  const auto& content = book_->contents().get(c->content);
  return content.formula ? std::string(book_->text(content.formula)) : std::string();
}

// The raw value of the first cell only, with the same mapping as rawValues.
json::value FRange::value() const { return rawOf(*book_, sheet_->cell(range_.startRow, range_.startColumn)); }

CommandResult FRange::setValues(const std::vector<std::vector<json::value>>& values) {
  json::array rows;
  for (const auto& row : values) {
    json::array cells;
    for (const auto& v : row) {
      // A non-empty string starting with '=' is sent under "f" as a formula; everything else,
      // including null and "", goes under "v". For example, "=A1+1" becomes {"f":"=A1+1"}.
      if (v.is_string() && !v.get_string().empty() && v.get_string().front() == '=') {
        cells.push_back(json::object{{"f", v}});
      } else {
        cells.push_back(json::object{{"v", v}});
      }
    }
    rows.push_back(std::move(cells));
  }
  json::object p = target();
  // The rows keep the shape of `values`, which is not checked against the range's size.
  p["value"] = std::move(rows);
  return kit_->executeCommand("sheet.command.set-range-values", std::move(p));
}

CommandResult FRange::setValue(const json::value& value) {
  // Repeats one value into a height × width grid, so every cell of the range is given it.
  return setValues(std::vector<std::vector<json::value>>(static_cast<std::size_t>(height()),
                                                        std::vector<json::value>(static_cast<std::size_t>(width()), value)));
}

CommandResult FRange::setNumberFormat(std::string_view pattern) {
  json::object p = target();
  p["pattern"] = pattern;
  return kit_->executeCommand("sheet.command.numfmt.set.numfmt", std::move(p));
}

CommandResult FRange::style(json::object patch) {
  json::object p = target();
  // Only the first key of `patch` is sent, as the style type, with its value. Each public setter
  // builds a one-key patch.
  const auto& kv = *patch.begin();
  p["style"] = json::object{{"type", kv.key()}, {"value", kv.value()}};
  return kit_->executeCommand("sheet.command.set-style", std::move(p));
}

CommandResult FRange::setFontColor(std::string_view rgb) {
  // An empty rgb sends null, which removes the colour; any other value is wrapped as {"rgb": …}.
  return style({{"cl", rgb.empty() ? json::value(nullptr) : json::value(json::object{{"rgb", rgb}})}});
}
CommandResult FRange::setFontSize(double points) { return style({{"fs", numberValue(points)}}); }
// Booleans are sent as 1 or 0.
CommandResult FRange::setFontWeight(bool bold) { return style({{"bl", bold ? 1 : 0}}); }
CommandResult FRange::setFontStyle(bool italic) { return style({{"it", italic ? 1 : 0}}); }
CommandResult FRange::setFontLine(std::string_view line) {
  // "underline" and "line-through" each set one style key. Any other text clears both keys in two
  // commands, and stops after the first if its result converts to false.
  if (line == "underline") return style({{"ul", json::object{{"s", 1}}}});
  if (line == "line-through") return style({{"st", json::object{{"s", 1}}}});
  json::object p = target();
  p["style"] = json::object{{"type", "ul"}, {"value", nullptr}};
  auto r = kit_->executeCommand("sheet.command.set-style", p);
  if (!r) return r;
  p["style"] = json::object{{"type", "st"}, {"value", nullptr}};
  return kit_->executeCommand("sheet.command.set-style", std::move(p));
}
CommandResult FRange::setBackground(std::string_view rgb) {
  return style({{"bg", rgb.empty() ? json::value(nullptr) : json::value(json::object{{"rgb", rgb}})}});
}
// Code 0 sends null, which removes the alignment; other codes are passed through unchanged.
CommandResult FRange::setHorizontalAlignment(int code) { return style({{"ht", code ? json::value(code) : json::value(nullptr)}}); }
CommandResult FRange::setVerticalAlignment(int code) { return style({{"vt", code ? json::value(code) : json::value(nullptr)}}); }

CommandResult FRange::setBorder(std::string_view position, int styleCode, std::string_view color) {
  json::object p = target();
  // The position, style code and colour go in as separate keys next to the target.
  p["value"] = position;
  p["style"] = styleCode;
  p["color"] = color;
  return kit_->executeCommand("sheet.command.set-border-position", std::move(p));
}

CommandResult FRange::setHyperlink(std::string_view url, std::string_view label) {
  // The shown text is the label, or the url when no label is given.
  const std::string text(label.empty() ? url : label);
  const auto length = static_cast<std::int64_t>(text.size());
  // A one-paragraph document whose whole text is one link range.
  json::object doc{
      {"id", "d"},
      {"documentStyle", json::object{}},
      {"body",
       json::object{{"dataStream", text + "\r\n"},
                    {"textRuns", json::array{}},
                    {"paragraphs", json::array{json::object{{"startIndex", length}, {"paragraphStyle", json::object{{"horizontalAlign", 0}}}}}},
                    {"sectionBreaks", json::array{json::object{{"startIndex", length + 1}}}},
                    {"customDecorations", json::array{}},
                    {"customRanges", json::array{json::object{{"startIndex", 0},
                                                              {"endIndex", length - 1},
                                                              {"rangeType", 0},
                                                              {"rangeId", "hl-" + std::to_string(length) + "-" + std::to_string(url.size())},
                                                              {"properties", json::object{{"url", url}}}}}}}}};
  // Only the first cell is written, whatever the range. For example, label "Docs" gives dataStream
  // "Docs\r\n", a paragraph at index 4, a section break at 5, a link over indices 0 to 3 and
  // rangeId "hl-4-" followed by the url's length.
  json::object p = target();
  p["range"] = rangeToJson(CellRange::cell(range_.startRow, range_.startColumn));
  // The value carries both the plain text and the rich document.
  p["value"] = json::object{{"v", text}, {"p", std::move(doc)}};
  return kit_->executeCommand("sheet.command.set-range-values", std::move(p));
}

// The structural and merge commands take the range's target unchanged.
CommandResult FRange::insertRowsBefore() { return kit_->executeCommand("sheet.command.insert-row", target()); }
CommandResult FRange::insertColumnsBefore() { return kit_->executeCommand("sheet.command.insert-col", target()); }
CommandResult FRange::deleteRows() { return kit_->executeCommand("sheet.command.remove-row", target()); }
CommandResult FRange::deleteColumns() { return kit_->executeCommand("sheet.command.remove-col", target()); }
CommandResult FRange::merge() { return kit_->executeCommand("sheet.command.add-worksheet-merge", target()); }
CommandResult FRange::unmerge() { return kit_->executeCommand("sheet.command.remove-worksheet-merge", target()); }

}  // namespace telvo::kit
