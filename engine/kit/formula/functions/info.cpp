// Information functions: IS* tests, N, NA, ERROR.TYPE, ISFORMULA, ISREF,
// FORMULATEXT, SHEET, SHEETS.

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"
#include "kit/workbook.hpp"

#include <cmath>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// The wrapped predicate sees argument 0 as passed and turns its bool into a logical Value. The IS*
// tests below all share this wrapper.
template <typename Pred>
Impl test(Pred p) {
  return [p](Call& c) { return Value(p(c.arg(0))); };
}

Value parity(Call& c, bool even) {
  // The number is truncated toward zero and then taken as an absolute value, so -3.7 becomes -3,
  // which is odd.
  const double x = std::trunc(c.num(0));
  const bool isEven = std::fmod(std::fabs(x), 2.0) == 0;
  return Value(even == isEven);
}

// Numbers and errors pass through, logical values become 1 or 0, and text or any other kind
// becomes 0.
Value nFn(Call& c) {
  const Value& v = c.arg(0);
  switch (v.kind()) {
    case Kind::Number: return v;
    case Kind::Bool: return num(v.boolean() ? 1 : 0);
    case Kind::Error: return v;
    default: return num(0);
  }
}

Value errorType(Call& c) {
  const Value& v = c.arg(0);
  if (!v.isError()) return err(ErrorValue::NA);
  // The result is the integer value of the ErrorValue enumerator, so the enum's order fixes the
  // numbers ERROR.TYPE reports.
  return num(static_cast<double>(static_cast<int>(v.error())));
}

Value isFormula(Call& c) {
  const Value& v = c.arg(0);
  // A non-reference gives #VALUE!. For a range, only its top-left cell is tested.
  if (!v.isRef()) return err(ErrorValue::Value);
  const Ref r = v.ref();
  return Value(c.evaluator().isFormula(r.sheet, r.range.startRow, r.range.startColumn));
}

Value formulaText(Call& c) {
  const Value& v = c.arg(0);
  // A non-reference gives #N/A here, unlike ISFORMULA's #VALUE!.
  if (!v.isRef()) return err(ErrorValue::NA);
  const Ref r = v.ref();
  auto& book = c.evaluator().book();
  // The sheet index is checked against the engine's sheets before nodeAt looks up the cell.
  if (r.sheet >= book.sheets.size()) return err(ErrorValue::Ref);
  const std::int64_t node = book.nodeAt(r.sheet, r.range.startRow, r.range.startColumn);
  // A negative node means no formula is at that cell.
  if (node < 0) return err(ErrorValue::NA);
  return Value(book.formulaText(static_cast<std::uint32_t>(node)));
}

/// 1-based position of the engine's sheet `no` among the workbook's tabs.
Value tabPosition(detail::Book& book, std::uint32_t no) {
  if (no >= book.sheets.size()) return err(ErrorValue::Ref);
  // The tab position comes from the workbook's order by sheet id, so it can differ from the
  // engine's index. An id the workbook does not list gives #REF!.
  const int at = book.workbook.indexOf(book.sheets[no].id);
  return at < 0 ? err(ErrorValue::Ref) : num(at + 1);
}

Value sheetFn(Call& c) {
  auto& book = c.evaluator().book();
  // With no argument, the result is the calling formula's own sheet.
  if (!c.has(0)) return tabPosition(book, c.evaluator().sheetNo());
  const Value& v = c.arg(0);
  if (v.isRef()) return tabPosition(book, v.ref().sheet);
  if (v.isError()) return v;
  if (v.isText()) {
    // Text is looked up as a sheet name, and an unknown name gives #N/A.
    const std::int64_t no = book.sheetNamed(v.text());
    return no < 0 ? err(ErrorValue::NA) : tabPosition(book, static_cast<std::uint32_t>(no));
  }
  // Numbers, logical values and other kinds give #N/A.
  return err(ErrorValue::NA);
}

Value sheetsFn(Call& c) {
  // With no argument, the result counts the workbook's sheets. Otherwise any reference counts as
  // 1, and a non-reference gives #REF!.
  if (!c.has(0)) return num(static_cast<double>(c.evaluator().book().workbook.sheetCount()));
  // A reference lies on one sheet (there are no three-dimensional references).
  return c.arg(0).isRef() ? num(1) : err(ErrorValue::Ref);
}

}  // namespace

void registerInformationFunctions(FunctionTable& t) {
  using P = Param;
  const auto I = Category::Information;
  t.add({.name = "ISBLANK", .category = I, .params = {P::scalar()}, .impl = test([](const Value& v) { return v.isEmpty() || v.isMissing(); }), .args = "value", .abstract = "Whether a cell is empty"});
  t.add({.name = "ISERROR", .category = I, .params = {P::scalar()}, .impl = test([](const Value& v) { return v.isError(); }), .args = "value", .abstract = "Whether a value is any error"});
  t.add({.name = "ISERR", .category = I, .params = {P::scalar()}, .impl = test([](const Value& v) { return v.isError() && v.error() != ErrorValue::NA; }), .args = "value", .abstract = "Whether a value is an error other than #N/A"});
  t.add({.name = "ISNA", .category = I, .params = {P::scalar()}, .impl = test([](const Value& v) { return v.isError() && v.error() == ErrorValue::NA; }), .args = "value", .abstract = "Whether a value is #N/A"});
  t.add({.name = "ISNUMBER", .category = I, .params = {P::scalar()}, .impl = test([](const Value& v) { return v.isNumber(); }), .args = "value", .abstract = "Whether a value is a number"});
  t.add({.name = "ISTEXT", .category = I, .params = {P::scalar()}, .impl = test([](const Value& v) { return v.isText(); }), .args = "value", .abstract = "Whether a value is text"});
  t.add({.name = "ISNONTEXT", .category = I, .params = {P::scalar()}, .impl = test([](const Value& v) { return !v.isText(); }), .args = "value", .abstract = "Whether a value is not text"});
  t.add({.name = "ISLOGICAL", .category = I, .params = {P::scalar()}, .impl = test([](const Value& v) { return v.isBool(); }), .args = "value", .abstract = "Whether a value is logical"});
  t.add({.name = "ISEVEN", .category = I, .params = {P::number()}, .impl = [](Call& c) { return parity(c, true); }, .args = "number", .abstract = "Whether a number is even"});
  t.add({.name = "ISODD", .category = I, .params = {P::number()}, .impl = [](Call& c) { return parity(c, false); }, .args = "number", .abstract = "Whether a number is odd"});
  // ISREF is true for a single reference and for a multi-area reference alike.
  t.add({.name = "ISREF", .category = I, .params = {P::range()}, .impl = [](Call& c) { return Value(c.arg(0).isRef() || c.arg(0).isAreas()); }, .args = "value", .abstract = "Whether a value is a reference"});
  t.add({.name = "ISFORMULA", .category = I, .params = {P::range()}, .impl = isFormula, .args = "reference", .abstract = "Whether a cell holds a formula"});
  t.add({.name = "FORMULATEXT", .category = Category::Lookup, .params = {P::range()}, .impl = formulaText, .args = "reference", .abstract = "The formula of a cell as text"});
  t.add({.name = "SHEET", .category = I, .params = {P::range().optional()}, .impl = sheetFn, .args = "[value]", .abstract = "The number of a sheet"});
  t.add({.name = "SHEETS", .category = I, .params = {P::range().optional()}, .impl = sheetsFn, .args = "[reference]", .abstract = "The number of sheets"});
  t.add({.name = "N", .category = I, .params = {P::scalar()}, .impl = nFn, .args = "value", .abstract = "A value converted to a number"});
  t.add({.name = "NA", .category = I, .params = {}, .impl = [](Call&) { return err(ErrorValue::NA); }, .args = "", .abstract = "The error value #N/A"});
  t.add({.name = "ERROR.TYPE", .category = I, .params = {P::scalar()}, .impl = errorType, .args = "error_val", .abstract = "The number of an error value"});
}

}  // namespace telvo::kit::formula
