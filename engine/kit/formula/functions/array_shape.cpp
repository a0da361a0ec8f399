// Array shaping: picking rows and columns (CHOOSEROWS, CHOOSECOLS, TAKE,
// DROP), growing (EXPAND), stacking (VSTACK, HSTACK), flattening (TOCOL,
// TOROW) and wrapping (WRAPROWS, WRAPCOLS). Their results spill.

#include "kit/formula/functions/common.hpp"

#include <cmath>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// Builds a rows × cols array by calling `at` for each cell in row-major order; a zero or negative
// size, such as TOCOL with every item ignored, gives #CALC!, and one too large for an array gives
// #NUM!.
Value toValue(std::int32_t rows, std::int32_t cols, const std::function<Value(std::int32_t, std::int32_t)>& at) {
  if (rows <= 0 || cols <= 0) return err(ErrorValue::Calc);
  if (!fitsArray(rows, cols)) return err(ErrorValue::Num);
  Array* o = nullptr;
  Value out = makeArray(rows, cols, &o);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t k = 0; k < cols; ++k) o->at(r, k) = at(r, k);
  }
  return out;
}

// A scalar numeric argument (a cell or a value); `given` is false when omitted.
std::optional<ErrorValue> number(Call& c, std::size_t i, double& out, bool& given) {
  // References are read with deref, so a single cell gives its value; the number is truncated (2.9
  // becomes 2), and `out` keeps its old value when the argument is omitted or fails.
  given = c.has(i);
  if (!given) return std::nullopt;
  const Num n = toNumber(c.deref(c.arg(i)));
  if (n.err) return n.err;
  out = std::trunc(n.v);
  return std::nullopt;
}

Value choose(Call& c, bool columns) {
  if (c.arg(0).isError()) return c.arg(0);
  const Grid g = grid(c, c.arg(0));
  const std::int32_t size = columns ? g.cols : g.rows;
  std::vector<std::int32_t> picked;
  for (std::size_t i = 1; i < c.size(); ++i) {
    double k = 0;
    bool given = false;
    if (auto e = number(c, i, k, given)) return err(*e);
    // An omitted index, zero, or one beyond the size gives #VALUE!; indexes may repeat, and each
    // one is picked again.
    if (!given || k == 0 || std::fabs(k) > size) return err(ErrorValue::Value);
    // Negative indexes count from the end: with 5 rows, -1 picks index 4 and -5 picks index 0.
    picked.push_back(static_cast<std::int32_t>(k > 0 ? k - 1 : size + k));
  }
  const auto n = static_cast<std::int32_t>(picked.size());
  if (columns) return toValue(g.rows, n, [&](std::int32_t r, std::int32_t k) { return g.at(r, picked[static_cast<std::size_t>(k)]); });
  return toValue(n, g.cols, [&](std::int32_t r, std::int32_t k) { return g.at(picked[static_cast<std::size_t>(r)], k); });
}

// TAKE (keep) and DROP: the kept span [from, from + count) along one dimension.
std::optional<ErrorValue> span(double k, bool given, std::int32_t size, bool take, std::int32_t& from, std::int32_t& count) {
  from = 0, count = size;
  // An omitted count keeps the whole dimension, so TAKE(A1:C5, , 2) keeps every row.
  if (!given) return std::nullopt;
  // m is |k| capped at the size, so TAKE(A1:A5, 10) keeps all five rows.
  const auto m = static_cast<std::int32_t>(std::min<double>(std::fabs(k), size));
  // Examples with size 5: TAKE -2 gives from 3, count 2; DROP 2 gives from 2, count 3; DROP -2
  // gives from 0, count 3; DROP 0 keeps everything. TAKE 0 and dropping every row give #CALC!.
  if (take) {
    if (k == 0) return ErrorValue::Calc;
    count = m;
    from = k > 0 ? 0 : size - m;
  } else {
    count = size - m;
    from = k > 0 ? m : 0;
    if (count == 0) return ErrorValue::Calc;
  }
  return std::nullopt;
}

Value takeDrop(Call& c, bool take) {
  if (c.arg(0).isError()) return c.arg(0);
  const Grid g = grid(c, c.arg(0));
  double rk = 0, ck = 0;
  bool rGiven = false, cGiven = false;
  if (auto e = number(c, 1, rk, rGiven)) return err(*e);
  if (auto e = number(c, 2, ck, cGiven)) return err(*e);
  std::int32_t r0, rn, c0, cn;
  if (auto e = span(rk, rGiven, g.rows, take, r0, rn)) return err(*e);
  if (auto e = span(ck, cGiven, g.cols, take, c0, cn)) return err(*e);
  // The kept block starts at (r0, c0), so r and k are offsets into it.
  return toValue(rn, cn, [&](std::int32_t r, std::int32_t k) { return g.at(r0 + r, c0 + k); });
}

Value expand(Call& c) {
  if (c.arg(0).isError()) return c.arg(0);
  const Grid g = grid(c, c.arg(0));
  double rows = g.rows, cols = g.cols;
  bool given = false;
  if (auto e = number(c, 1, rows, given)) return err(*e);
  // An omitted size keeps the array's own, so EXPAND(A1:B2, 4) grows only the rows.
  if (!given) rows = g.rows;
  if (auto e = number(c, 2, cols, given)) return err(*e);
  if (!given) cols = g.cols;
  // Shrinking either dimension gives #VALUE!.
  if (rows < g.rows || cols < g.cols) return err(ErrorValue::Value);
  // Checked on 64-bit values before the narrowing casts below.
  if (!fitsArray(static_cast<std::int64_t>(rows), static_cast<std::int64_t>(cols))) return err(ErrorValue::Num);
  // pad_with defaults to #N/A; a single-cell reference given as the pad is read to its value.
  const Value pad = c.has(3) ? c.deref(c.arg(3)) : err(ErrorValue::NA);
  return toValue(static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols),
                 [&](std::int32_t r, std::int32_t k) { return r < g.rows && k < g.cols ? g.at(r, k) : pad; });
}

Value stack(Call& c, bool vertical) {
  std::vector<Grid> parts;
  // Sizes are summed in 64 bits, so many large parts cannot overflow before fitsArray sees them;
  // VSTACK adds heights and takes the widest width, HSTACK the reverse.
  std::int64_t rows = 0, cols = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    // Omitted arguments add no part.
    if (!c.has(i)) continue;
    parts.push_back(grid(c, c.arg(i)));
    const Grid& g = parts.back();
    if (vertical) {
      rows += g.rows, cols = std::max<std::int64_t>(cols, g.cols);
    } else {
      cols += g.cols, rows = std::max<std::int64_t>(rows, g.rows);
    }
  }
  if (!fitsArray(rows, cols)) return err(ErrorValue::Num);
  Array* o = nullptr;
  Value out = makeArray(static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols), &o);
  for (auto& cell : o->cells) cell = err(ErrorValue::NA);  // shorter parts are padded with #N/A
  std::int32_t at = 0;
  for (const Grid& g : parts) {
    for (std::int32_t r = 0; r < g.rows; ++r) {
      for (std::int32_t k = 0; k < g.cols; ++k) {
        if (vertical) o->at(at + r, k) = g.at(r, k);
        else o->at(r, at + k) = g.at(r, k);
      }
    }
    // `at` is where the next part starts: VSTACK of a 2 × 1 and a 1 × 3 array makes 3 × 3, the
    // second part goes in row 2, and cells in rows 0 to 1, columns 1 to 2 keep #N/A.
    at += vertical ? g.rows : g.cols;
  }
  return out;
}

Value flatten(Call& c, bool toColumn) {
  if (c.arg(0).isError()) return c.arg(0);
  const Grid g = grid(c, c.arg(0));
  double ignore = 0, scan = 0;
  bool given = false;
  if (auto e = number(c, 1, ignore, given)) return err(*e);
  if (c.has(2)) {
    const Bool b = toBool(c.deref(c.arg(2)));
    if (b.err) return err(*b.err);
    scan = b.v ? 1 : 0;
  }
  // ignore has already been truncated, so 1.5 counts as 1; 0 keeps all, 1 skips blanks, 2 skips
  // errors, 3 skips both.
  if (ignore < 0 || ignore > 3) return err(ErrorValue::Value);
  std::vector<Value> items;
  auto add = [&](const Value& v) {
    if ((ignore == 1 || ignore == 3) && v.isEmpty()) return;
    if ((ignore == 2 || ignore == 3) && v.isError()) return;
    items.push_back(v);
  };
  // scan_by_column reads down each column in turn; otherwise cells go in their stored row-major
  // order.
  if (scan != 0) {
    for (std::int32_t k = 0; k < g.cols; ++k) {
      for (std::int32_t r = 0; r < g.rows; ++r) add(g.at(r, k));
    }
  } else {
    for (const Value& v : g.cells) add(v);
  }
  const auto n = static_cast<std::int32_t>(items.size());
  if (toColumn) return toValue(n, 1, [&](std::int32_t r, std::int32_t) { return items[static_cast<std::size_t>(r)]; });
  return toValue(1, n, [&](std::int32_t, std::int32_t k) { return items[static_cast<std::size_t>(k)]; });
}

Value wrap(Call& c, bool rows) {
  if (c.arg(0).isError()) return c.arg(0);
  const Grid g = grid(c, c.arg(0));
  // Only a single row or column is accepted; a 2 × 2 array gives #VALUE!.
  if (g.rows != 1 && g.cols != 1) return err(ErrorValue::Value);
  double count = 0;
  bool given = false;
  if (auto e = number(c, 1, count, given)) return err(*e);
  // An omitted count, or one below 1 after truncation, gives #NUM!.
  if (!given || count < 1) return err(ErrorValue::Num);
  const auto n = static_cast<std::int64_t>(g.cells.size());
  // The width is capped at the item count, so three items with a count of 10 make one line of
  // three without padding.
  const auto w = static_cast<std::int64_t>(std::min<double>(count, static_cast<double>(n)));
  // lines is n / w rounded up: five items with a count of 2 give three lines, the last holding one
  // item and one pad.
  const std::int64_t lines = (n + w - 1) / w;
  const Value pad = c.has(2) ? c.deref(c.arg(2)) : err(ErrorValue::NA);
  auto item = [&](std::int64_t i) { return i < n ? g.cells[static_cast<std::size_t>(i)] : pad; };
  // WRAPROWS fills row r from item r * w onward and WRAPCOLS fills column k from item k * w
  // onward, so both keep the items' order along each line.
  if (rows) return toValue(static_cast<std::int32_t>(lines), static_cast<std::int32_t>(w), [&](std::int32_t r, std::int32_t k) { return item(r * w + k); });
  return toValue(static_cast<std::int32_t>(w), static_cast<std::int32_t>(lines), [&](std::int32_t r, std::int32_t k) { return item(k * w + r); });
}

}  // namespace

void registerArrayShapeFunctions(FunctionTable& t) {
  using P = Param;
  const auto L = Category::Lookup;
  // Most shape arguments are declared Any and read by number(), which truncates them and turns
  // their errors into the result.
  const auto opt = P::any().optional();
  // After the array and one required index, the remaining indexes repeat as optional arguments.
  t.add({.name = "CHOOSECOLS", .category = L, .params = {P::range(), P::any(), opt.repeating()}, .impl = [](Call& c) { return choose(c, true); }, .args = "array, col_num1, [col_num2], ...", .abstract = "Chosen columns of an array", .arrays = true, .arrayResult = true});
  t.add({.name = "CHOOSEROWS", .category = L, .params = {P::range(), P::any(), opt.repeating()}, .impl = [](Call& c) { return choose(c, false); }, .args = "array, row_num1, [row_num2], ...", .abstract = "Chosen rows of an array", .arrays = true, .arrayResult = true});
  t.add({.name = "TAKE", .category = L, .params = {P::range(), opt, opt}, .impl = [](Call& c) { return takeDrop(c, true); }, .args = "array, rows, [columns]", .abstract = "Rows or columns from the start or end of an array", .arrays = true, .arrayResult = true});
  t.add({.name = "DROP", .category = L, .params = {P::range(), opt, opt}, .impl = [](Call& c) { return takeDrop(c, false); }, .args = "array, rows, [columns]", .abstract = "An array without rows or columns at its start or end", .arrays = true, .arrayResult = true});
  t.add({.name = "EXPAND", .category = L, .params = {P::range(), opt, opt, P::scalar().optional()}, .impl = expand, .args = "array, rows, [columns], [pad_with]", .abstract = "An array grown to a size", .arrays = true, .arrayResult = true});
  t.add({.name = "VSTACK", .category = L, .params = {P::range(), P::range().repeating()}, .impl = [](Call& c) { return stack(c, true); }, .args = "array1, [array2], ...", .abstract = "Arrays stacked one below the other", .arrays = true, .arrayResult = true});
  t.add({.name = "HSTACK", .category = L, .params = {P::range(), P::range().repeating()}, .impl = [](Call& c) { return stack(c, false); }, .args = "array1, [array2], ...", .abstract = "Arrays placed side by side", .arrays = true, .arrayResult = true});
  t.add({.name = "TOCOL", .category = L, .params = {P::range(), opt, opt}, .impl = [](Call& c) { return flatten(c, true); }, .args = "array, [ignore], [scan_by_column]", .abstract = "An array as one column", .arrays = true, .arrayResult = true});
  t.add({.name = "TOROW", .category = L, .params = {P::range(), opt, opt}, .impl = [](Call& c) { return flatten(c, false); }, .args = "array, [ignore], [scan_by_column]", .abstract = "An array as one row", .arrays = true, .arrayResult = true});
  t.add({.name = "WRAPROWS", .category = L, .params = {P::range(), P::any(), P::scalar().optional()}, .impl = [](Call& c) { return wrap(c, true); }, .args = "vector, wrap_count, [pad_with]", .abstract = "A row or column wrapped into rows", .arrays = true, .arrayResult = true});
  t.add({.name = "WRAPCOLS", .category = L, .params = {P::range(), P::any(), P::scalar().optional()}, .impl = [](Call& c) { return wrap(c, false); }, .args = "vector, wrap_count, [pad_with]", .abstract = "A row or column wrapped into columns", .arrays = true, .arrayResult = true});
}

}  // namespace telvo::kit::formula
