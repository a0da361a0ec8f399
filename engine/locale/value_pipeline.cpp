/*
 * Connects the Turkish value readings to the kit's cell edits, editor text, paste hook and
 * programmatic writes. Entry runs in two stages around the kit's own recognition. Stage 1
 * classifies the committed text, stores any number it recognised in a PendingEntries map under a
 * workbook|sheet|row|col key, and marks the cell forced text so the kit leaves it unchanged. Stage
 * 2 takes that number back out, or reads logical words and Turkish values itself. The stages and
 * the paste hook read process-wide options held in function-local statics; cell values are JSON
 * objects whose v, t, f, p and s fields carry value, type, formula, rich text and style.
 */
#include "locale/value_pipeline.hpp"

#include "kit/json_util.hpp"
#include "kit/numfmt/numfmt.hpp"
#include "kit/value_input.hpp"

#include <charconv>
#include <cmath>

namespace telvo::locale {

namespace json = boost::json;

namespace {

// Function-local statics give one copy per process, created on first use; every stage reads them
// at each call, so a change applies from the next edit on.
ConversionOptions& currentConversion() {
  static ConversionOptions options;
  return options;
}

EditingOptions& currentEditing() {
  static EditingOptions options;
  return options;
}

// The kit's cell type codes, as the integers stored in a value's t field.
constexpr int kForcedText = static_cast<int>(kit::CellType::ForcedText);
constexpr int kLogical = static_cast<int>(kit::CellType::Logical);
constexpr int kNumber = static_cast<int>(kit::CellType::Number);

bool hasFormula(const json::object& v) {
  const auto* f = v.if_contains("f");
  return f && f->is_string() && !f->get_string().empty();
}

bool hasRich(const json::object& v) {
  const auto* p = v.if_contains("p");
  return p && !p->is_null();
}

bool isForcedText(const json::object& v) {
  auto t = kit::numberField(v, "t");
  return t && *t == kForcedText;
}

// A value is empty only when it has neither rich text nor a formula and its v is missing, null or
// an empty string.
bool isEmpty(const json::object& v) {
  if (hasRich(v) || hasFormula(v)) return false;
  const auto* value = v.if_contains("v");
  return !value || value->is_null() || (value->is_string() && value->get_string().empty());
}

/// The number format of a pattern-bearing style value (a record or a named style).
std::optional<std::string_view> ownPattern(const kit::Workbook& book, const json::object& value) {
  // An inline style record yields its n.pattern. A named style yields its pattern only when that
  // pattern is non-empty, so a named style without a format counts as having none and
  // committedPattern falls back to the cell's.
  const auto* s = value.if_contains("s");
  if (!s) return std::nullopt;
  if (s->is_object()) {
    if (const auto* n = s->get_object().if_contains("n"); n && n->is_object()) {
      if (auto p = kit::stringField(n->get_object(), "pattern")) return *p;
    }
    return std::nullopt;
  }
  if (s->is_string()) {
    const auto p = kit::stylePattern(book, book.styles().findNamed(s->get_string()));
    if (!p.empty()) return p;
  }
  return std::nullopt;
}

/// The number format the committed cell will have: the value's own, else the cell's.
std::string_view committedPattern(const kit::CellEditContext& ctx, const json::object& value) {
  if (auto own = ownPattern(ctx.workbook, value)) return *own;
  // With no format of its own, the value takes the pattern of the cell already at the edit
  // position; a position without a cell has no pattern.
  const kit::Cell* c = ctx.sheet.cell(ctx.row, ctx.col);
  return c ? kit::cellPattern(ctx.workbook, *c) : std::string_view();
}

/// The text of a committed value: a string, or rich text of one paragraph
/// without formatting runs or links.
std::optional<std::string> plainText(const json::object& value) {
  // Rich text is accepted only when its body has no non-empty textRuns or customRanges and its
  // dataStream is a single line once trailing line breaks are dropped: "12\r\n" gives "12", "1\n2"
  // gives nothing. Nothing makes both stages leave the value alone.
  if (hasRich(value)) {
    const auto& doc = value.at("p");
    if (!doc.is_object()) return std::nullopt;
    const auto* body = doc.get_object().if_contains("body");
    if (!body || !body->is_object()) return std::nullopt;
    const auto& b = body->get_object();
    for (const char* key : {"textRuns", "customRanges"}) {
      const auto* list = b.if_contains(key);
      if (list && list->is_array() && !list->get_array().empty()) return std::nullopt;
    }
    auto stream = kit::stringField(b, "dataStream");
    if (!stream) return std::nullopt;
    std::string text(*stream);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return text;
  }
  if (const auto* v = value.if_contains("v"); v && v->is_string()) return std::string(v->get_string());
  return std::nullopt;
}

// The key ties stage 1's recognition to the same cell in stage 2; the same workbook, sheet and
// position always give the same key.
std::string cellKey(const kit::CellEditContext& ctx) {
  return ctx.workbook.id() + "|" + ctx.sheet.id() + "|" + std::to_string(ctx.row) + "|" + std::to_string(ctx.col);
}

// Removing p makes the plain string the whole value, so accepted rich text is replaced by its
// text.
void setForcedText(json::object& value, std::string_view text) {
  value["v"] = text;
  value["t"] = kForcedText;
  value.erase("p");
}

// Erasing t drops the forced-text mark stage 1 may have set, and erasing p keeps no rich text
// beside the number.
void setNumber(json::object& value, double x) {
  value["v"] = kit::numberValue(x);
  value.erase("t");
  value.erase("p");
}

/// Lays a number format over the value's style (a named style is copied inline first).
void setPattern(const kit::Workbook& book, json::object& value, const std::string& pattern) {
  // A named style is replaced by a copy of its record, so the new n changes only this value and
  // not the shared named style. An unknown name, or an s of another shape, starts from an empty
  // style.
  json::object style;
  if (const auto* s = value.if_contains("s")) {
    if (s->is_object()) {
      style = s->get_object();
    } else if (s->is_string()) {
      if (const auto id = book.styles().findNamed(s->get_string())) style = book.styles().record(id);
    }
  }
  style["n"] = json::object{{"pattern", pattern}};
  value["s"] = std::move(style);
}

// True when exactly one of the two is a date-time pattern for entry, e.g. "dd.mm.yyyy" against
// "0.00".
bool differInKind(std::string_view a, std::string_view b) { return isEntryDatePattern(a) != isEntryDatePattern(b); }

/// Drops the noise of binary arithmetic, as typed numbers have at most 15 digits.
double round15(double x) {
  // Printing with 15 significant digits and reading the result back drops binary noise:
  // 0.30000000000000004 becomes 0.3. Zero, infinities and NaN pass unchanged, and so does x when
  // printing fails.
  if (!std::isfinite(x) || x == 0) return x;
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  double out = x;
  if (ec == std::errc()) std::from_chars(buf, end, out);
  return out;
}

/// A number written with "," for ".", without exponent; nothing when it
/// would need one.
std::optional<std::string> commaDecimal(double x) {
  // Fixed to_chars without a precision writes the shortest digits that read back exactly, so 12.5
  // gives "12,5" and 3 gives "3". Magnitudes of 1e21 and up, or non-zero below 1e-6, give nothing.
  const double a = std::abs(x);
  if (a >= 1e21 || (a != 0 && a < 1e-6)) return std::nullopt;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (ec != std::errc()) return std::nullopt;
  std::string out(buf, end);
  for (char& c : out) {
    if (c == '.') c = ',';
  }
  return out;
}

}  // namespace

void setConversionOptions(const ConversionOptions& options) { currentConversion() = options; }
void setEditingOptions(const EditingOptions& options) {
  EditingOptions o = options;
  // An out-of-range place count is clamped rather than rejected: 20 becomes 15.
  o.autoDecimalPlaces = std::clamp(o.autoDecimalPlaces, -15, 15);
  currentEditing() = o;
}
const ConversionOptions& conversionOptions() { return currentConversion(); }
const EditingOptions& editingOptions() { return currentEditing(); }

void entryStage1(PendingEntries& pending, const kit::CellEditContext& ctx, json::object& value) {
  // Formulas, values already forced to text, empty values and cells whose committed format is a
  // text format are left untouched.
  if (isEmpty(value) || hasFormula(value) || isForcedText(value)) return;
  if (kit::isTextPattern(committedPattern(ctx, value))) return;
  const auto text = plainText(value);
  if (!text) return;
  const std::string trimmed(kit::trimText(*text));
  const auto cls = classifyEntry(trimmed, conversionOptions());
  const auto& editing = editingOptions();
  // Automatic decimals apply to anything the classifier did not pin as text, including entries it
  // read as numbers. With 2 places, "1234" is stored as 12.34 without a pattern, and the cell is
  // forced to text so the kit's recognition leaves the digits alone until stage 2 writes the
  // number.
  if (editing.autoDecimal && !(cls && cls->kind == EntryClass::Kind::Text)) {
    if (auto shifted = autoDecimalValue(trimmed, editing.autoDecimalPlaces)) {
      pending[cellKey(ctx)] = Recognition{*shifted, {}};
      setForcedText(value, trimmed);
      return;
    }
  }
  // A recognised number is queued and the cell forced to text below. Text the classifier pinned is
  // forced to text too, and so is text forcesText guards, such as 3.14, which would otherwise read
  // as 314. Anything else is left to the kit.
  if (cls && cls->kind == EntryClass::Kind::Number) pending[cellKey(ctx)] = Recognition{cls->value, cls->pattern};
  if (!cls && !forcesText(trimmed)) return;
  setForcedText(value, trimmed);
}

void entryStage2(PendingEntries& pending, const kit::CellEditContext& ctx, json::object& value) {
  // A pending entry is erased even when the value now has a formula; the recognition below then
  // runs instead.
  if (auto it = pending.find(cellKey(ctx)); it != pending.end()) {
    const Recognition entry = std::move(it->second);
    pending.erase(it);
    if (!hasFormula(value)) {
      // The pattern is read before setNumber, which leaves s untouched. The recognised pattern is
      // laid only over a cell with no format or with a format of the other kind: a date typed into
      // a "0.00" cell gets the date pattern, but a cell formatted "d mmm yyyy" keeps its own.
      const std::string pattern(committedPattern(ctx, value));
      setNumber(value, entry.value);
      if (!entry.pattern.empty() && (pattern.empty() || differInKind(pattern, entry.pattern))) {
        setPattern(ctx.workbook, value, entry.pattern);
      }
      return;
    }
  }
  if (isEmpty(value) || hasFormula(value) || isForcedText(value)) return;
  const auto text = plainText(value);
  if (!text) return;
  const auto trimmed = kit::trimText(*text);
  // Text beginning with = is never read as a logical word or a value.
  if (trimmed.empty() || trimmed.front() == '=') return;
  const std::string pattern(committedPattern(ctx, value));
  if (kit::isTextPattern(pattern)) return;
  // Logical words are checked before numbers: DOĞRU stores 1 and YANLIŞ stores 0 under the logical
  // cell type.
  if (auto b = booleanWord(trimmed)) {
    value["v"] = *b ? 1 : 0;
    value["t"] = kLogical;
    value.erase("p");
    return;
  }
  auto r = parseTurkishValue(trimmed);
  if (!r) return;
  setNumber(value, r->value);
  // Unlike the pending path, a parsed value's pattern is laid only where the cell has no format at
  // all.
  if (!r->pattern.empty() && pattern.empty()) setPattern(ctx.workbook, value, r->pattern);
}

std::optional<std::string> turkishEditorText(const kit::Workbook& book, const kit::Cell& cell) {
  // Booleans, formulas, rich text, logical and forced-text cells keep the kit's own editor text.
  if (cell.kind == kit::ValueKind::None || cell.kind == kit::ValueKind::Bool) return std::nullopt;
  if (cell.content) {
    const auto& content = book.contents().get(cell.content);
    if (content.formula || content.rich) return std::nullopt;
  }
  if (cell.type == kLogical || cell.type == kForcedText) return std::nullopt;
  std::optional<double> value;
  if (cell.kind == kit::ValueKind::Number) {
    value = cell.v.number;
  } else if (cell.kind == kit::ValueKind::Text && cell.type == kNumber) {
    const auto t = kit::trimText(book.text(cell.v.text));
    double x = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) value = x;
  }
  if (!value || !std::isfinite(*value)) return std::nullopt;
  const std::string pattern(kit::cellPattern(book, cell));
  if (kit::isTextPattern(pattern)) return std::nullopt;
  const double x = *value;

  std::string text;
  std::string expected;  // the pattern the Turkish value parser must read back
  const auto parts = kit::numfmt::dateParts(pattern);
  // Any date pattern with a year, month or day part is rewritten day-first in tr-TR. A whole
  // serial gets dd.mm.yyyy, one with a fraction also gets hh:mm:ss, and negative serials keep the
  // kit's text.
  if (!pattern.empty() && kit::numfmt::isDatePattern(pattern) && (parts.year || parts.month || parts.day)) {
    if (x < 0) return std::nullopt;
    expected = x == std::floor(x) ? "dd.mm.yyyy" : "dd.mm.yyyy hh:mm:ss";
    text = kit::numfmt::format(kit::numfmt::Value(x), expected, "tr-TR").text;
  } else if (!pattern.empty() && kit::numfmt::isDatePattern(pattern)) {
    return std::nullopt;  // time-only formats keep the kit's text
  } else if (!pattern.empty() && kit::numfmt::isPercentPattern(pattern)) {
    // Percentages are shown after multiplying by 100 and rounding to 15 digits: 0.155 shows as
    // "15,5%" and must read back as 0.00%, while 0.15 shows as "15%" and must read back as 0%.
    auto digits = commaDecimal(round15(x * 100));
    if (!digits) return std::nullopt;
    text = *digits + "%";
    expected = digits->find(',') != std::string::npos ? "0.00%" : "0%";
  } else if (x == std::floor(x)) {
    // Whole numbers get text here only under a General format and from 1e10 up to below 1e21,
    // where commaDecimal writes every digit, e.g. 12345678901. Smaller integers and other formats
    // keep the kit's text, and the read-back check is skipped.
    const bool general = pattern.empty() || pattern == "General" || pattern == "general";
    if (!general || std::abs(x) < 1e10 || std::abs(x) >= 1e21) return std::nullopt;
    return commaDecimal(x);  // all the digits, without the round trip
  } else {
    // Other fractions are written with a decimal comma and no grouping, and must read back with no
    // pattern.
    auto digits = commaDecimal(x);
    if (!digits) return std::nullopt;
    text = *digits;
  }
  // The text is offered only if parseTurkishValue reads it back to within 1e-9 with exactly the
  // expected pattern, so committing it unchanged gives back the same value and format.
  const auto back = parseTurkishValue(text);
  if (!back || back->pattern != expected || std::abs(back->value - x) > 1e-9) return std::nullopt;
  return text;
}

std::optional<kit::PasteAnswer> turkishPasteAnswer(std::string_view text) {
  // Pasted text is classified as given, without trimming; nothing leaves the paste to the kit's
  // other recognisers.
  auto cls = classifyEntry(text, conversionOptions());
  if (!cls) return std::nullopt;
  kit::PasteAnswer answer;
  answer.kind = cls->kind == EntryClass::Kind::Text ? kit::PasteAnswer::Kind::Text : kit::PasteAnswer::Kind::Number;
  answer.value = cls->value;
  answer.pattern = cls->pattern;
  return answer;
}

namespace {

/// One cell value of a programmatic write; `current` is the pattern of the
/// cell it lands on.
void normaliseRecord(const kit::Workbook& book, json::value& record, std::string_view current) {
  // Only a string v without a formula, rich text or forced-text mark is read. The value's own
  // format decides the text-format check when present, else the format of the target cell does.
  if (!record.is_object()) return;
  auto& value = record.get_object();
  const auto* v = value.if_contains("v");
  if (!v || !v->is_string() || hasFormula(value) || hasRich(value) || isForcedText(value)) return;
  const auto own = ownPattern(book, value);
  if (kit::isTextPattern(own.value_or(current))) return;
  auto r = parseTurkishValue(v->get_string());
  if (!r) return;
  // Unlike setNumber, t is set to the number type explicitly. The pattern is laid only when the
  // record has no format of its own, even if the target cell has one.
  value["v"] = kit::numberValue(r->value);
  value["t"] = kNumber;
  if (!r->pattern.empty() && !own) setPattern(book, value, r->pattern);
}

// A top-level object is a single cell record when it has v, f or p; otherwise it is read as a
// row-keyed map.
bool isCellRecord(const json::object& o) { return o.contains("v") || o.contains("f") || o.contains("p"); }

}  // namespace

void normaliseRangeValues(kit::Kit& kit, json::object& params) {
  try {
    // The value comes in three shapes. A single record is written at the top-left cell, a 2D array
    // is offset from that corner, and an object keyed by row then column numbers uses its keys as
    // absolute positions.
    auto* value = params.if_contains("value");
    if (!value) return;
    const kit::Workbook* book = kit.resolveWorkbook(params);
    if (!book) return;
    const kit::Worksheet* sheet = nullptr;
    if (auto id = kit::stringField(params, "subUnitId")) sheet = book->sheetById(*id);
    else sheet = book->activeSheet();
    const auto range = kit::rangeFromJson(params.if_contains("range"));
    auto patternAt = [&](std::int64_t row, std::int64_t col) -> std::string_view {
      // Positions outside the sheet limits, or any position when there is no sheet, have no
      // pattern, so their records are checked only against their own format.
      if (!sheet || row < 0 || col < 0 || row >= kit::kMaxRows || col >= kit::kMaxColumns) return {};
      const kit::Cell* c = sheet->cell(static_cast<std::int32_t>(row), static_cast<std::int32_t>(col));
      return c ? kit::cellPattern(*book, *c) : std::string_view();
    };
    // Without a range, the corner is the start of the sheet's active selection, or 0,0 when there
    // is no sheet.
    const std::int64_t top = range ? range->startRow : (sheet ? sheet->selection().activeRange().startRow : 0);
    const std::int64_t left = range ? range->startColumn : (sheet ? sheet->selection().activeRange().startColumn : 0);
    if (value->is_object() && isCellRecord(value->get_object())) {
      normaliseRecord(*book, *value, patternAt(top, left));
    } else if (value->is_array()) {
      auto& rows = value->get_array();
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].is_array()) continue;
        auto& cols = rows[i].get_array();
        for (std::size_t j = 0; j < cols.size(); ++j) {
          normaliseRecord(*book, cols[j], patternAt(top + static_cast<std::int64_t>(i), left + static_cast<std::int64_t>(j)));
        }
      }
    } else if (value->is_object()) {
      for (auto& row : value->get_object()) {
        if (!row.value().is_object()) continue;
        const auto r = std::strtoll(std::string(row.key()).c_str(), nullptr, 10);
        for (auto& col : row.value().get_object()) {
          normaliseRecord(*book, col.value(), patternAt(r, std::strtoll(std::string(col.key()).c_str(), nullptr, 10)));
        }
      }
    }
  } catch (const std::exception&) {
    // A write is never stopped by its normalisation.
  }
}

}  // namespace telvo::locale
