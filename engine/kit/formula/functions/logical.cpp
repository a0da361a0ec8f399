// Logical functions. IF, IFS, IFERROR, IFNA, SWITCH and CHOOSE evaluate
// only the arguments they need.

#include "kit/formula/functions/common.hpp"

namespace telvo::kit::formula {

namespace {
using namespace fn;

// The branch value of IF and friends: an omitted branch gives 0, references stay references.
Value branch(Call& c, std::size_t i) {
  // The argument is read with eval rather than evalValue, so a reference branch stays a reference
  // and IF can return it.
  Value v = c.eval(i);
  if (v.isMissing()) return Value(0.0);
  return v;
}

Value ifFn(Call& c) {
  const Value cond = c.evalValue(0);
  if (cond.isError()) return cond;
  if (cond.isArray()) {
    // An array condition chooses element by element between both branches.
    const Array& a = cond.array();
    // In the array case both branches are evaluated once, before the loop. A branch that is not
    // given defaults to TRUE or FALSE.
    const Value yes = c.size() > 1 ? c.deref(branch(c, 1)) : Value(true);
    const Value no = c.size() > 2 ? c.deref(branch(c, 2)) : Value(false);
    Array* out = nullptr;
    Value result = makeArray(a.rows, a.cols, &out);
    for (std::int32_t r = 0; r < a.rows; ++r) {
      for (std::int32_t col = 0; col < a.cols; ++col) {
        const Value& x = a.at(r, col);
        if (x.isError()) {
          out->at(r, col) = x;
          continue;
        }
        // Each element is converted separately, so a non-logical text yields an error in that
        // element only.
        const Bool b = toBool(x);
        if (b.err) {
          out->at(r, col) = err(*b.err);
          continue;
        }
        const Value& pickFrom = b.v ? yes : no;
        // A branch array with one row reuses row 0 for every row, and one with one column reuses
        // column 0, spreading it over the condition's shape.
        Value e = c.element(pickFrom, pickFrom.isArray() && pickFrom.array().rows == 1 ? 0 : r,
                            pickFrom.isArray() && pickFrom.array().cols == 1 ? 0 : col);
        out->at(r, col) = e;
      }
    }
    return result;
  }
  const Bool b = toBool(cond);
  if (b.err) return err(*b.err);
  // For a scalar condition, only the chosen branch is ever evaluated.
  if (b.v) return c.size() > 1 ? branch(c, 1) : Value(true);
  return c.size() > 2 ? branch(c, 2) : Value(false);
}

Value ifs(Call& c) {
  // An odd number of arguments gives #N/A before any condition is evaluated.
  if (c.size() % 2 != 0) return err(ErrorValue::NA);
  for (std::size_t i = 0; i + 1 < c.size(); i += 2) {
    const Value cond = c.evalValue(i);
    if (cond.isError()) return cond;
    // An array condition is decided by its first element only.
    const Bool b = toBool(cond.isArray() && !cond.array().cells.empty() ? cond.array().cells[0] : cond);
    if (b.err) return err(*b.err);
    // The first true condition wins, and later pairs are never evaluated. If none holds, the
    // result is #N/A.
    if (b.v) return branch(c, i + 1);
  }
  return err(ErrorValue::NA);
}

Value ifError(Call& c, bool onlyNA) {
  Value v = c.evalValue(0);
  // caught matches any error, or only #N/A when onlyNA is set.
  auto caught = [&](const Value& x) { return x.isError() && (!onlyNA || x.error() == ErrorValue::NA); };
  if (v.isArray()) {
    const Array& a = v.array();
    bool any = false;
    for (const auto& x : a.cells) any |= caught(x);
    // If no element is caught, the array returns unchanged and the fallback is never evaluated.
    if (!any) return v;
    // The fallback is evaluated once and spread over the array by the same one-row and one-column
    // rule as IF.
    const Value alt = c.deref(branch(c, 1));
    Array* out = nullptr;
    Value result = makeArray(a.rows, a.cols, &out);
    for (std::int32_t r = 0; r < a.rows; ++r) {
      for (std::int32_t col = 0; col < a.cols; ++col) {
        const Value& x = a.at(r, col);
        out->at(r, col) = caught(x) ? c.element(alt, alt.isArray() && alt.array().rows == 1 ? 0 : r,
                                                alt.isArray() && alt.array().cols == 1 ? 0 : col)
                                    : x;
      }
    }
    return result;
  }
  if (caught(v)) return branch(c, 1);
  // An empty result becomes 0, so IFERROR on a blank cell gives 0 rather than a blank.
  return v.isEmpty() ? Value(0.0) : v;
}

// AND, OR, XOR over logical values; texts in references are skipped.
Value logical(Call& c, int mode /* 0 and, 1 or, 2 xor */) {
  // any records whether any logical value was seen. With none seen, the result is #VALUE!.
  bool any = false;
  // acc starts TRUE for AND and FALSE for OR. XOR ignores acc and counts TRUE values instead.
  bool acc = mode == 0;
  int trues = 0;
  std::optional<ErrorValue> error;
  auto take = [&](bool b) {
    any = true;
    if (b) ++trues;
    if (mode == 0) acc = acc && b;
    if (mode == 1) acc = acc || b;
  };
  // The loop stops at the first error, so errors in later arguments are never read.
  for (std::size_t i = 0; i < c.size() && !error; ++i) {
    const Value& v = c.arg(i);
    switch (v.kind()) {
      case Kind::Bool: take(v.boolean()); break;
      case Kind::Number: take(v.num() != 0); break;
      // Text given directly goes through toBool, and text that does not convert gives its error.
      // Text inside references or arrays is skipped.
      case Kind::Text: {
        const Bool b = toBool(v);
        if (b.err) {
          error = *b.err;
        } else {
          take(b.v);
        }
        break;
      }
      case Kind::Error: error = v.error(); break;
      case Kind::Ref:
      case Kind::Array:
        // Returning false stops forEach at the first error cell.
        c.forEach(v, [&](const Value& x, std::int32_t, std::int32_t) {
          if (x.isError()) {
            error = x.error();
            return false;
          }
          if (x.isBool()) take(x.boolean());
          if (x.isNumber()) take(x.num() != 0);
          return true;
        });
        break;
      default: break;
    }
  }
  if (error) return err(*error);
  if (!any) return err(ErrorValue::Value);
  // XOR is true when the count of TRUE values is odd: three TRUE values give TRUE.
  if (mode == 2) return Value(trues % 2 == 1);
  return Value(acc);
}

Value switchFn(Call& c) {
  const Value expr = c.evalValue(0);
  if (expr.isError()) return expr;
  std::size_t i = 1;
  for (; i + 1 < c.size(); i += 2) {
    const Value candidate = c.evalValue(i);
    if (candidate.isError()) return candidate;
    // A match needs the same kind and equal values, so the number 1 does not match the text "1".
    if (candidate.kind() == expr.kind() && compareScalars(candidate, expr) == 0) return branch(c, i + 1);
    // An empty expression also matches a candidate of 0.
    if (expr.isEmpty() && candidate.isNumber() && candidate.num() == 0) return branch(c, i + 1);
  }
  // A leftover unpaired argument is the default. For example, SWITCH(x, 1, "a", 2, "b", "z") has 6
  // arguments, so the loop ends at i = 5 and returns "z".
  if (i < c.size()) return branch(c, i);  // the default
  return err(ErrorValue::NA);
}

Value choose(Call& c) {
  Value index = c.evalValue(0);
  if (index.isError()) return index;
  // An array index uses only its first element, and an empty array becomes an empty value.
  if (index.isArray()) index = index.array().cells.empty() ? Value() : index.array().cells[0];
  const Num n = toNumber(index);
  if (!n.ok()) return err(*n.err);
  const std::int64_t k = toInt(n.v);
  // Argument 0 is the index itself, so k must lie in 1..size − 1 and selects argument k.
  if (k < 1 || k >= static_cast<std::int64_t>(c.size())) return err(ErrorValue::Value);
  return branch(c, static_cast<std::size_t>(k));
}

}  // namespace

// The lazy functions receive unevaluated arguments and call eval only on the ones they use.
void registerLogicalFunctions(FunctionTable& t) {
  using P = Param;
  const auto L = Category::Logical;
  t.add({.name = "IF", .category = L, .params = {P::scalar(), P::scalar().optional(), P::scalar().optional()}, .impl = ifFn, .args = "logical_test, [value_if_true], [value_if_false]", .abstract = "One value when a condition holds, another when not", .lazy = true});
  t.add({.name = "IFS", .category = L, .params = {P::scalar(), P::scalar(), P::scalar().repeating(), P::scalar().repeating()}, .impl = ifs, .args = "logical_test1, value_if_true1, ...", .abstract = "The value of the first condition that holds", .lazy = true});
  t.add({.name = "IFERROR", .category = L, .params = {P::scalar(), P::scalar()}, .impl = [](Call& c) { return ifError(c, false); }, .args = "value, value_if_error", .abstract = "A replacement for error values", .lazy = true});
  t.add({.name = "IFNA", .category = L, .params = {P::scalar(), P::scalar()}, .impl = [](Call& c) { return ifError(c, true); }, .args = "value, value_if_na", .abstract = "A replacement for #N/A", .lazy = true});
  t.add({.name = "AND", .category = L, .params = {P::range(), P::range().repeating()}, .impl = [](Call& c) { return logical(c, 0); }, .args = "logical1, [logical2], ...", .abstract = "TRUE when all arguments are TRUE", .arrays = true});
  t.add({.name = "OR", .category = L, .params = {P::range(), P::range().repeating()}, .impl = [](Call& c) { return logical(c, 1); }, .args = "logical1, [logical2], ...", .abstract = "TRUE when any argument is TRUE", .arrays = true});
  t.add({.name = "XOR", .category = L, .params = {P::range(), P::range().repeating()}, .impl = [](Call& c) { return logical(c, 2); }, .args = "logical1, [logical2], ...", .abstract = "Exclusive or", .arrays = true});
  // NOT reads its single logical argument through flag and inverts it.
  t.add({.name = "NOT", .category = L, .params = {P::logical()}, .impl = [](Call& c) { return Value(!c.flag(0)); }, .args = "logical", .abstract = "Reverses a logical value"});
  t.add({.name = "TRUE", .category = L, .params = {}, .impl = [](Call&) { return Value(true); }, .args = "", .abstract = "The logical value TRUE"});
  t.add({.name = "FALSE", .category = L, .params = {}, .impl = [](Call&) { return Value(false); }, .args = "", .abstract = "The logical value FALSE"});
  t.add({.name = "SWITCH", .category = L, .params = {P::scalar(), P::scalar(), P::scalar(), P::scalar().repeating()}, .impl = switchFn, .args = "expression, value1, result1, [default_or_value2], ...", .abstract = "The result matching an expression", .lazy = true});
  t.add({.name = "CHOOSE", .category = Category::Lookup, .params = {P::scalar(), P::scalar(), P::scalar().repeating()}, .impl = choose, .args = "index_num, value1, [value2], ...", .abstract = "The value at an index", .lazy = true});
}

}  // namespace telvo::kit::formula
