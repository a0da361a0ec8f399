/*
 * Converts between boost::json records and the kit's cells and ranges. The readers accept only
 * well-formed input and give nothing, or an error text, for the rest. The writers emit the
 * snapshot form, leaving out empty fields. editFromJson builds a masked edit for set-range-values,
 * and cellFromJson builds a complete cell when a snapshot is loaded. Both intern strings, content
 * and styles into the workbook and finish with adoptErrorValue.
 */
#include "kit/json_util.hpp"

#include "kit/workbook.hpp"

#include <charconv>
#include <cmath>

namespace telvo::kit {

// Booleans and strings are not numbers here, and a null pointer gives nothing.
std::optional<double> asNumber(const json::value* v) {
  if (!v) return std::nullopt;
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return std::nullopt;
}

std::optional<double> numberField(const json::object& o, std::string_view key) { return asNumber(o.if_contains(key)); }

std::optional<std::string_view> stringField(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string_view(v->get_string());
}

// NaN counts as false, and any object or array counts as true, even an empty one.
bool truthy(const json::value* v) {
  if (!v || v->is_null()) return false;
  if (v->is_bool()) return v->get_bool();
  if (auto n = asNumber(v)) return *n != 0 && !std::isnan(*n);
  if (v->is_string()) return !v->get_string().empty();
  return true;
}

json::value numberValue(double x) {
  // Whole numbers below 2^53 in magnitude become int64, so 3.0 is written as 3; 2.5, 1e16 and -0.0
  // stay doubles, the last keeping its sign.
  if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 9007199254740992.0 && !(x == 0 && std::signbit(x))) {
    return static_cast<std::int64_t>(x);
  }
  return x;
}

json::object rangeToJson(const CellRange& r) {
  return {{"startRow", r.startRow}, {"startColumn", r.startColumn}, {"endRow", r.endRow}, {"endColumn", r.endColumn}};
}

std::optional<CellRange> rangeFromJson(const json::value* v) {
  if (!v || !v->is_object()) return std::nullopt;
  const auto& o = v->get_object();
  // Whole numbers inside the grid only: anything else is not a range.
  const auto index = [](std::optional<double> x) -> std::optional<std::int32_t> {
    // The negated comparison also rejects NaN; 2.5 or -1 make the whole record fail.
    if (!x || !(*x >= 0) || *x > 2147483647.0 || *x != std::floor(*x)) return std::nullopt;
    return static_cast<std::int32_t>(*x);
  };
  auto sr = index(numberField(o, "startRow"));
  auto sc = index(numberField(o, "startColumn"));
  if (!sr || !sc) return std::nullopt;
  const auto erField = numberField(o, "endRow");
  const auto ecField = numberField(o, "endColumn");
  // A missing end takes its start, so {"startRow":2,"startColumn":1} is the single cell (2,1,2,1).
  // An end that is present but invalid fails rather than defaulting.
  auto er = erField ? index(erField) : sr;
  auto ec = ecField ? index(ecField) : sc;
  if (!er || !ec) return std::nullopt;
  CellRange r{*sr, *sc, *er, *ec};
  if (!r.withinGrid()) return std::nullopt;
  return r;
}

std::vector<CellRange> rangesFromJson(const json::value* v) {
  std::vector<CellRange> out;
  if (!v) return out;
  if (v->is_array()) {
    for (const auto& e : v->get_array()) {
      // Selections carry their range under "range".
      const json::value* inner = e.is_object() && e.get_object().contains("range") ? e.get_object().if_contains("range") : &e;
      if (auto r = rangeFromJson(inner)) out.push_back(*r);
    }
  } else if (auto r = rangeFromJson(v)) {
    out.push_back(*r);
  }
  return out;
}

// Type 0, content id 0 and style 0 mean "absent" and are not written.
json::object cellToJson(const Workbook& book, const Cell& cell) {
  json::object o;
  switch (cell.kind) {
    case ValueKind::None: break;
    case ValueKind::Number: o["v"] = numberValue(cell.v.number); break;
    case ValueKind::Text: o["v"] = book.text(cell.v.text); break;
    case ValueKind::Bool: o["v"] = cell.v.boolean; break;
    case ValueKind::Error: o["v"] = errorText(cell.v.error); break;
  }
  if (cell.type != 0) o["t"] = cell.type;
  if (cell.content != 0) {
    const auto& c = book.contents().get(cell.content);
    if (c.formula) o["f"] = book.text(c.formula);
    if (c.sharedId) o["si"] = book.text(c.sharedId);
    if (c.arrayRef) o["ar"] = book.text(c.arrayRef);
    if (c.rich) o["p"] = book.contents().rich(c.rich);
  }
  if (cell.style != 0) {
    // A named style is written by its name, any other style as its full record.
    if (book.styles().isNamed(cell.style)) {
      o["s"] = book.styles().name(cell.style);
    } else {
      o["s"] = book.styles().record(cell.style);
    }
  }
  return o;
}

namespace {

// Booleans are tested before numbers. A failed read leaves an error text only when the caller
// passed a place for it.
bool readValue(Workbook& book, const json::value& v, Cell& cell, std::string* error) {
  if (v.is_null()) {
    cell.kind = ValueKind::None;
  } else if (v.is_string()) {
    cell.kind = ValueKind::Text;
    cell.v.text = book.strings().intern(v.get_string());
  } else if (v.is_bool()) {
    cell.kind = ValueKind::Bool;
    cell.v.boolean = v.get_bool();
  } else if (auto n = asNumber(&v)) {
    // Infinity and NaN are refused, since they cannot be written back as JSON numbers.
    if (!std::isfinite(*n)) {
      if (error) *error = "non-finite number";
      return false;
    }
    cell.kind = ValueKind::Number;
    cell.v.number = *n;
  } else {
    if (error) *error = "cell value must be a number, a text or a logical value";
    return false;
  }
  return true;
}

std::uint8_t readType(const json::value* t) { return detail::cellTypeFrom(asNumber(t)); }

}  // namespace

namespace detail {

// The value is truncated when cast, so 3.7 gives 3. A missing value, NaN, a negative value or one
// above 255 gives 0.
std::uint8_t cellTypeFrom(std::optional<double> n) {
  if (!n || !(*n >= 0) || *n > 255) return 0;
  return static_cast<std::uint8_t>(*n);
}

void adoptErrorValue(const Workbook& book, Cell& cell, const CellContent& content) {
  const bool errorCell = cell.type == static_cast<std::uint8_t>(CellType::Error);
  // Only text values qualify, and only on a formula cell, a shared-formula cell or a cell typed as
  // an error. Text that parseErrorText does not accept stays text.
  if (cell.kind != ValueKind::Text || (!content.formula && !content.sharedId && !errorCell)) return;
  if (auto e = parseErrorText(book.text(cell.v.text))) {
    cell.kind = ValueKind::Error;
    cell.v.error = *e;
  }
}

}  // namespace detail

std::optional<CellRange> arrayRangeAt(std::string_view text, std::int32_t row, std::int32_t col) {
  auto ref = parseA1(text);
  // Sheet-qualified references, and ranges not anchored at (row, col), yield nothing.
  if (!ref || !ref->sheetName.empty() || ref->range.startRow != row || ref->range.startColumn != col) return std::nullopt;
  return ref->range;
}

std::optional<CellEdit> editFromJson(Workbook& book, const json::value& record, std::int32_t row, std::uint32_t col,
                                     std::string* error) {
  CellEdit edit;
  edit.row = row;
  edit.cell.col = col;
  if (record.is_null()) {
    // The cell keeps its default fields, so applying this edit leaves a void cell.
    edit.mask = kEditReplace;  // void cell: removed
    return edit;
  }
  if (!record.is_object()) {
    if (error) *error = "cell record must be an object";
    return std::nullopt;
  }
  const auto& o = record.get_object();
  const auto* v = o.if_contains("v");
  const auto* f = o.if_contains("f");
  const auto* si = o.if_contains("si");
  const auto* p = o.if_contains("p");
  const auto* t = o.if_contains("t");
  // Content fields not given stay default in CellContent, so a record with only "v" also clears
  // the formula and rich text.
  if (v || f || si || p) {
    edit.mask |= kEditContent;
    if (v && !readValue(book, *v, edit.cell, error)) return std::nullopt;
    CellContent content;
    if (f && f->is_string() && !f->get_string().empty()) content.formula = book.strings().intern(f->get_string());
    if (si && si->is_string() && !si->get_string().empty()) content.sharedId = book.strings().intern(si->get_string());
    if (auto ar = stringField(o, "ar"); ar && content.formula) {
      // The range is stored through formatA1, so an accepted "ar" is kept in its formatted form
      // rather than as given.
      if (auto range = arrayRangeAt(*ar, row, static_cast<std::int32_t>(col))) content.arrayRef = book.strings().intern(formatA1(*range));
    }
    if (p && !p->is_null()) content.rich = book.contents().addRich(*p);
    edit.cell.content = book.contents().intern(content);
    edit.cell.type = readType(t);
    detail::adoptErrorValue(book, edit.cell, content);
  } else if (t) {
    edit.mask |= kEditType;
    edit.cell.type = readType(t);
  }
  // The style is handled apart from the content mask. A value of any other JSON type is ignored.
  if (const auto* s = o.if_contains("s")) {
    if (s->is_null()) {
      edit.mask |= kEditStyleSet;
      edit.cell.style = 0;
    } else if (s->is_string()) {
      edit.mask |= kEditStyleSet;
      edit.cell.style = book.styles().findNamed(s->get_string());
    } else if (s->is_object()) {
      edit.mask |= kEditStyleMerge;
      edit.stylePatch = book.styles().internPatch(s->get_object());
    }
  }
  return edit;
}

Cell cellFromJson(Workbook& book, const json::object& o, std::uint32_t col) {
  Cell cell;
  cell.col = col;
  if (const auto* v = o.if_contains("v")) {
    // An unreadable value leaves the cell empty instead of failing the whole snapshot.
    if (!readValue(book, *v, cell, nullptr)) cell.kind = ValueKind::None;
  }
  cell.type = readType(o.if_contains("t"));
  CellContent content;
  if (auto f = stringField(o, "f"); f && !f->empty()) content.formula = book.strings().intern(*f);
  if (auto si = stringField(o, "si"); si && !si->empty()) content.sharedId = book.strings().intern(*si);
  // Unlike editFromJson, "ar" is interned as given, without checking that the cell anchors it.
  if (auto ar = stringField(o, "ar"); ar && !ar->empty()) content.arrayRef = book.strings().intern(*ar);
  if (const auto* p = o.if_contains("p"); p && !p->is_null()) content.rich = book.contents().addRich(*p);
  cell.content = book.contents().intern(content);
  detail::adoptErrorValue(book, cell, content);
  if (const auto* s = o.if_contains("s")) {
    if (s->is_string()) {
      cell.style = book.styles().findNamed(s->get_string());
    } else if (s->is_object()) {
      // A style record is interned as the cell's own style rather than merged, and "s" of another
      // kind leaves the style untouched.
      cell.style = book.styles().internInline(s->get_object());
    }
  }
  return cell;
}

}  // namespace telvo::kit
