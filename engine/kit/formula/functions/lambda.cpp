// Functions that run an inline LAMBDA over arrays: MAP, REDUCE, SCAN, BYROW,
// BYCOL, MAKEARRAY. The parser binds the LAMBDA's parameters to locals; a
// LAMBDA that no such function calls gives #CALC!.

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace telvo::kit::formula {

namespace {
using namespace fn;

/// One element of a LAMBDA's result: arrays inside arrays are #CALC!.
Value single(Value v) {
  if (v.isArray()) return v.array().cells.size() == 1 ? Value(v.array().cells[0]) : err(ErrorValue::Calc);
  return v;
}

/// The value of argument `i`, and its rows and columns.
struct Arg {
  Value v;
  std::int32_t rows = 1, cols = 1;
};
Arg argument(Call& c, std::size_t i) {
  Arg a{c.eval(i)};
  if (a.v.isRef() && a.v.ref().isCell()) a.v = c.deref(a.v);
  std::tie(a.rows, a.cols) = c.dims(a.v);
  return a;
}

Value mapFn(Call& c) {
  const std::size_t n = c.size();
  if (n < 2 || c.lambdaArity(n - 1) != static_cast<int>(n - 1)) return err(ErrorValue::Value);
  std::vector<Arg> args;
  std::int32_t rows = 0, cols = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    args.push_back(argument(c, i));
    if (args.back().v.isError()) return args.back().v;
    rows = std::max(rows, args.back().rows);
    cols = std::max(cols, args.back().cols);
  }
  if (!fitsArray(rows, cols)) return err(ErrorValue::Num);
  Array* o = nullptr;
  Value out = makeArray(rows, cols, &o);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t col = 0; col < cols; ++col) {
      c.evaluator().checkBudget();
      // Arrays of other sizes give #N/A where they have no element, as Excel's MAP does.
      auto at = [&](const Arg& a) { return r < a.rows && col < a.cols ? c.element(a.v, r, col) : err(ErrorValue::NA); };
      Value v;
      switch (args.size()) {
        case 1: v = c.apply(n - 1, {at(args[0])}); break;
        case 2: v = c.apply(n - 1, {at(args[0]), at(args[1])}); break;
        case 3: v = c.apply(n - 1, {at(args[0]), at(args[1]), at(args[2])}); break;
        default: v = err(ErrorValue::Value); break;
      }
      o->at(r, col) = single(std::move(v));
    }
  }
  return out;
}

/// REDUCE (scan = false) or SCAN (scan = true): initial value, array, LAMBDA(accumulator, value).
Value fold(Call& c, bool scan) {
  if (c.size() != 3 || c.lambdaArity(2) != 2) return err(ErrorValue::Value);
  // Arguments of a lazy call are read through eval: an omitted one comes back missing.
  Value acc = single(c.evalValue(0));
  if (acc.isMissing()) acc = Value();
  const Arg a = argument(c, 1);
  if (a.v.isError()) return a.v;
  Array* o = nullptr;
  Value out;
  if (scan) out = makeArray(a.rows, a.cols, &o);
  for (std::int32_t r = 0; r < a.rows; ++r) {
    for (std::int32_t col = 0; col < a.cols; ++col) {
      c.evaluator().checkBudget();
      acc = single(c.apply(2, {acc, c.element(a.v, r, col)}));
      if (scan) o->at(r, col) = acc;
    }
  }
  return scan ? out : acc;
}

/// BYROW (rows = true) or BYCOL: the LAMBDA gets each row (column) as an array and gives one value.
Value byLine(Call& c, bool rows) {
  if (c.size() != 2 || c.lambdaArity(1) != 1) return err(ErrorValue::Value);
  const Arg a = argument(c, 0);
  if (a.v.isError()) return a.v;
  const std::int32_t lines = rows ? a.rows : a.cols, length = rows ? a.cols : a.rows;
  Array* o = nullptr;
  Value out = makeArray(rows ? lines : 1, rows ? 1 : lines, &o);
  for (std::int32_t k = 0; k < lines; ++k) {
    c.evaluator().checkBudget();
    Array* line = nullptr;
    Value lineValue = makeArray(rows ? 1 : length, rows ? length : 1, &line);
    for (std::int32_t j = 0; j < length; ++j) line->cells[static_cast<std::size_t>(j)] = rows ? c.element(a.v, k, j) : c.element(a.v, j, k);
    o->cells[static_cast<std::size_t>(k)] = single(c.apply(1, {lineValue}));
  }
  return out;
}

Value makeArrayFn(Call& c) {
  if (c.size() != 3 || c.lambdaArity(2) != 2) return err(ErrorValue::Value);
  const Value rv = single(c.evalValue(0)), cv = single(c.evalValue(1));
  const Num rn = toNumber(rv), cn = toNumber(cv);
  if (!rn.ok()) return err(*rn.err);
  if (!cn.ok()) return err(*cn.err);
  const double rows = std::trunc(rn.v), cols = std::trunc(cn.v);
  if (rows < 1 || cols < 1) return err(ErrorValue::Value);
  if (rows > kMaxRows || cols > kMaxColumns || !fitsArray(static_cast<std::int64_t>(rows), static_cast<std::int64_t>(cols))) {
    return err(ErrorValue::Num);
  }
  Array* o = nullptr;
  Value out = makeArray(static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols), &o);
  for (std::int32_t r = 0; r < o->rows; ++r) {
    for (std::int32_t col = 0; col < o->cols; ++col) {
      c.evaluator().checkBudget();
      o->at(r, col) = single(c.apply(2, {Value(r + 1.0), Value(col + 1.0)}));
    }
  }
  return out;
}

}  // namespace

void registerLambdaFunctions(FunctionTable& t) {
  using P = Param;
  const auto L = Category::Logical;
  // Lazy: the LAMBDA argument runs once per element; `arrays`: never lifted.
  t.add({.name = "MAP", .category = L, .params = {P::range(), P::any().repeating()}, .impl = mapFn, .args = "array1, [array2], ..., lambda", .abstract = "Applies a LAMBDA to each element of arrays", .lazy = true, .arrays = true, .arrayResult = true});
  t.add({.name = "REDUCE", .category = L, .params = {P::any(), P::range(), P::any()}, .impl = [](Call& c) { return fold(c, false); }, .args = "[initial_value], array, lambda", .abstract = "Reduces an array to one value with a LAMBDA", .lazy = true, .arrays = true});
  t.add({.name = "SCAN", .category = L, .params = {P::any(), P::range(), P::any()}, .impl = [](Call& c) { return fold(c, true); }, .args = "[initial_value], array, lambda", .abstract = "The running values of a LAMBDA over an array", .lazy = true, .arrays = true, .arrayResult = true});
  t.add({.name = "BYROW", .category = L, .params = {P::range(), P::any()}, .impl = [](Call& c) { return byLine(c, true); }, .args = "array, lambda", .abstract = "Applies a LAMBDA to each row", .lazy = true, .arrays = true, .arrayResult = true});
  t.add({.name = "BYCOL", .category = L, .params = {P::range(), P::any()}, .impl = [](Call& c) { return byLine(c, false); }, .args = "array, lambda", .abstract = "Applies a LAMBDA to each column", .lazy = true, .arrays = true, .arrayResult = true});
  t.add({.name = "MAKEARRAY", .category = L, .params = {P::number(), P::number(), P::any()}, .impl = makeArrayFn, .args = "rows, columns, lambda", .abstract = "An array computed by a LAMBDA from row and column numbers", .lazy = true, .arrays = true, .arrayResult = true});
  // A LAMBDA that is not called here is a function value a cell cannot hold.
  t.add({.name = "LAMBDA", .category = L, .params = {P::any().repeating()}, .impl = [](Call&) { return err(ErrorValue::Calc); }, .args = "[parameter1, ...], calculation", .abstract = "A function defined in the formula", .lazy = true, .arrays = true});
}

}  // namespace telvo::kit::formula
