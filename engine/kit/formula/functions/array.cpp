// Dynamic-array functions: their results spill from the formula's cell.

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// Builds an array from row vectors, reading the first `cols` entries of each row, so every row
// must hold at least that many; no rows or zero columns gives #CALC!, which is FILTER's empty
// result.
Value fromRows(const std::vector<std::vector<Value>>& rows, std::int32_t cols) {
  if (rows.empty() || cols == 0) return err(ErrorValue::Calc);
  Array* o = nullptr;
  Value out = makeArray(static_cast<std::int32_t>(rows.size()), cols, &o);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::int32_t c = 0; c < cols; ++c) o->at(static_cast<std::int32_t>(r), c) = rows[r][static_cast<std::size_t>(c)];
  }
  return out;
}

Grid transposed(const Grid& g) {
  Grid t;
  t.rows = g.cols;
  t.cols = g.rows;
  t.cells.resize(g.cells.size());
  for (std::int32_t r = 0; r < g.rows; ++r) {
    // Cell (r, c) lands at index c * g.rows + r, which is row c, column r of the row-major result
    // whose width is g.rows; for a 2 × 3 grid, cell (1, 2) goes to index 2 * 2 + 1 = 5, the last
    // cell of the 3 × 2 result.
    for (std::int32_t c = 0; c < g.cols; ++c) t.cells[static_cast<std::size_t>(c) * g.rows + r] = g.at(r, c);
  }
  return t;
}

Value toValue(const Grid& g) {
  Array* o = nullptr;
  Value out = makeArray(g.rows, g.cols, &o);
  // The grid's cells are copied as they stand, so the array takes the grid's row-major order and
  // size.
  o->cells = g.cells;
  return out;
}

// A row as a byte string that is equal for rows UNIQUE counts as equal:
// numbers at 15 significant digits, texts case-folded.
std::string rowKey(const Grid& g, std::int32_t r) {
  // Each column adds its kind byte first, so a number and a text never produce the same bytes;
  // blanks and other kinds add only that byte.
  std::string key;
  for (std::int32_t c = 0; c < g.cols; ++c) {
    const Value& x = g.at(r, c);
    key.push_back(static_cast<char>(x.kind()));
    switch (x.kind()) {
      case Kind::Number: {
        double v = to15(x.num());
        // Negative zero has other bytes than zero, so it is turned into zero and -0 and 0 make one
        // key.
        if (v == 0) v = 0;  // one zero
        key.append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
      }
      case Kind::Text: {
        const std::string folded = foldCase(x.text());
        const auto n = static_cast<std::uint32_t>(folded.size());
        // The length before the text keeps column boundaries apart: ("a", "bc") and ("ab", "c")
        // give different keys.
        key.append(reinterpret_cast<const char*>(&n), sizeof n);
        key += folded;
        break;
      }
      case Kind::Bool: key.push_back(x.boolean() ? 1 : 0); break;
      case Kind::Error: key.push_back(static_cast<char>(x.error())); break;
      default: break;
    }
  }
  return key;
}

Value unique(Call& c) {
  if (c.arg(0).isError()) return c.arg(0);
  Grid g = grid(c, c.arg(0));
  const bool byCol = c.flag(1);
  const bool once = c.flag(2);
  // With by_col, columns are handled as the rows of the transposed grid and turned back at the
  // end.
  if (byCol) g = transposed(g);
  // Rows counted by key in one pass, not compared pairwise.
  std::vector<std::string> keys(static_cast<std::size_t>(g.rows));
  // The map holds views into `keys`, which is sized once before the loop and never resized, so the
  // views stay valid.
  std::unordered_map<std::string_view, std::int32_t> counts;
  for (std::int32_t r = 0; r < g.rows; ++r) {
    keys[static_cast<std::size_t>(r)] = rowKey(g, r);
    ++counts[keys[static_cast<std::size_t>(r)]];
  }
  std::vector<std::int32_t> keep;
  for (std::int32_t r = 0; r < g.rows; ++r) {
    auto it = counts.find(keys[static_cast<std::size_t>(r)]);
    // With exactly_once, only rows whose key occurs once are kept; otherwise the first row of each
    // key is kept and its count set to zero so its later copies fail the test.
    if (once) {
      if (it->second == 1) keep.push_back(r);
    } else if (it->second > 0) {
      keep.push_back(r);
      it->second = 0;  // later copies are left out
    }
  }
  if (keep.empty()) return err(ErrorValue::Calc);
  Grid out;
  out.rows = static_cast<std::int32_t>(keep.size());
  out.cols = g.cols;
  for (auto r : keep) {
    for (std::int32_t col = 0; col < g.cols; ++col) out.cells.push_back(g.at(r, col));
  }
  return toValue(byCol ? transposed(out) : out);
}

// Sort order of Excel: numbers, texts, logical values, errors; blanks always last.
int sortCompare(const Value& a, const Value& b) {
  // Blanks get rank 4, but the sort lambdas place them before calling this; all errors compare
  // equal, so a stable sort keeps their order.
  auto rank = [](const Value& v) {
    switch (v.kind()) {
      case Kind::Number: return 0;
      case Kind::Text: return 1;
      case Kind::Bool: return 2;
      case Kind::Error: return 3;
      default: return 4;
    }
  };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 3) return 0;
  return compareScalars(a, b);
}

Value sortFn(Call& c) {
  if (c.arg(0).isError()) return c.arg(0);
  Grid g = grid(c, c.arg(0));
  // Omitted arguments (SORT(A1:B9;;-1)) take their defaults; given ones are read as Excel reads them.
  double given[3] = {1, 1, 0};
  for (std::size_t i = 1; i <= 3; ++i) {
    if (!c.has(i)) continue;
    const Value v = c.deref(c.arg(i));
    if (i == 3) {
      const Bool b = toBool(v);
      if (b.err) return err(*b.err);
      given[2] = b.v ? 1 : 0;
      continue;
    }
    const Num n = toNumber(v);
    if (n.err) return err(*n.err);
    given[i - 1] = n.v;
  }
  const bool byCol = given[2] != 0;
  // After transposing, sort_index counts rows of the original array and is checked against the
  // transposed width.
  if (byCol) g = transposed(g);
  const auto index = toInt32(given[0]);
  const double order = given[1];
  // Only exactly 1 or -1 is accepted as the order; 2 or 0 gives #VALUE!.
  if (index < 1 || index > g.cols || (order != 1 && order != -1)) return err(ErrorValue::Value);
  std::vector<std::int32_t> rows(static_cast<std::size_t>(g.rows));
  std::iota(rows.begin(), rows.end(), 0);
  detail::Evaluator& ev = c.evaluator();
  std::stable_sort(rows.begin(), rows.end(), [&](std::int32_t a, std::int32_t b) {
    ev.checkBudget();  // millions of rows of texts take their time
    const Value& x = g.at(a, index - 1);
    const Value& y = g.at(b, index - 1);
    const bool xb = x.isEmpty(), yb = y.isEmpty();
    // A blank sorts after any non-blank whatever the order, and two blanks are not less than each
    // other, so they keep their order.
    if (xb || yb) return !xb && yb;
    const int cmp = sortCompare(x, y);
    return order > 0 ? cmp < 0 : cmp > 0;
  });
  Grid out;
  out.rows = g.rows;
  out.cols = g.cols;
  for (auto r : rows) {
    for (std::int32_t col = 0; col < g.cols; ++col) out.cells.push_back(g.at(r, col));
  }
  return toValue(byCol ? transposed(out) : out);
}

Value sortBy(Call& c) {
  if (c.arg(0).isError()) return c.arg(0);
  const Grid g = grid(c, c.arg(0));
  std::vector<std::pair<Grid, double>> keys;
  // Arguments after the array come in pairs (by_array, sort_order); a missing order means
  // ascending.
  for (std::size_t i = 1; i < c.size(); i += 2) {
    Grid k = grid(c, c.arg(i));
    const double order = i + 1 < c.size() && c.has(i + 1) ? toNumber(c.deref(c.arg(i + 1))).v : 1;
    // A key must be one column as tall as the array, or one row as long as its row count, which is
    // transposed into a column; any other shape gives #VALUE!.
    if (k.cols == 1 && k.rows == g.rows) {
      keys.emplace_back(std::move(k), order);
    } else if (k.rows == 1 && k.cols == g.rows) {
      keys.emplace_back(transposed(k), order);
    } else {
      return err(ErrorValue::Value);
    }
  }
  std::vector<std::int32_t> rows(static_cast<std::size_t>(g.rows));
  std::iota(rows.begin(), rows.end(), 0);
  detail::Evaluator& ev = c.evaluator();
  std::stable_sort(rows.begin(), rows.end(), [&](std::int32_t a, std::int32_t b) {
    ev.checkBudget();
    for (const auto& [k, order] : keys) {
      const Value& x = k.at(a, 0);
      const Value& y = k.at(b, 0);
      // A blank key sorts last: x comes first only when y is the blank one.
      if (x.isEmpty() != y.isEmpty()) return y.isEmpty();
      const int cmp = sortCompare(x, y);
      // Unlike SORT, any non-negative order sorts ascending and any negative one descending; a tie
      // passes on to the next key, and a full tie returns false so the stable sort keeps the
      // original order.
      if (cmp != 0) return order >= 0 ? cmp < 0 : cmp > 0;
    }
    return false;
  });
  Grid out;
  out.rows = g.rows;
  out.cols = g.cols;
  for (auto r : rows) {
    for (std::int32_t col = 0; col < g.cols; ++col) out.cells.push_back(g.at(r, col));
  }
  return toValue(out);
}

Value filter(Call& c) {
  if (c.arg(0).isError()) return c.arg(0);
  const Grid g = grid(c, c.arg(0));
  const Grid include = grid(c, c.arg(1));
  std::vector<std::vector<Value>> rows;
  auto keep = [&](const Value& v, bool& out) -> std::optional<ErrorValue> {
    // An error in include becomes the result rather than being treated as false.
    if (v.isError()) return v.error();
    const Bool b = toBool(v);
    if (b.err) return b.err;
    out = b.v;
    return std::nullopt;
  };
  // An include column as tall as the array picks rows and an include row as wide as it picks
  // columns; for a one-row array with a 1 × 1 include the row test wins. Any other shape gives
  // #VALUE!.
  if (include.cols == 1 && include.rows == g.rows) {
    for (std::int32_t r = 0; r < g.rows; ++r) {
      bool k = false;
      if (auto e = keep(include.at(r, 0), k)) return err(*e);
      if (!k) continue;
      std::vector<Value> row;
      for (std::int32_t col = 0; col < g.cols; ++col) row.push_back(g.at(r, col));
      rows.push_back(std::move(row));
    }
    // When no row is kept, the result is if_empty if it was given, else #CALC!.
    if (rows.empty()) return c.has(2) ? c.arg(2) : err(ErrorValue::Calc);
    return fromRows(rows, g.cols);
  }
  if (include.rows == 1 && include.cols == g.cols) {
    std::vector<std::int32_t> cols;
    for (std::int32_t col = 0; col < g.cols; ++col) {
      bool k = false;
      if (auto e = keep(include.at(0, col), k)) return err(*e);
      if (k) cols.push_back(col);
    }
    if (cols.empty()) return c.has(2) ? c.arg(2) : err(ErrorValue::Calc);
    for (std::int32_t r = 0; r < g.rows; ++r) {
      std::vector<Value> row;
      for (auto col : cols) row.push_back(g.at(r, col));
      rows.push_back(std::move(row));
    }
    return fromRows(rows, static_cast<std::int32_t>(cols.size()));
  }
  return err(ErrorValue::Value);
}

Value transpose(Call& c) {
  if (c.arg(0).isError()) return c.arg(0);
  return toValue(transposed(grid(c, c.arg(0))));
}

Value sequence(Call& c) {
  // Rows and columns are truncated; columns, start and step default to 1.
  const double rows = std::trunc(c.num(0)), cols = std::trunc(c.num(1, 1));
  const double start = c.num(2, 1), step = c.num(3, 1);
  if (rows < 1 || cols < 1) return err(ErrorValue::Calc);
  // The limits are checked on the doubles before the casts to 32-bit integers below.
  if (rows > kMaxRows || cols > kMaxColumns || !fitsArray(static_cast<std::int64_t>(rows), static_cast<std::int64_t>(cols))) {
    return err(ErrorValue::Num);
  }
  Array* o = nullptr;
  Value out = makeArray(static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols), &o);
  // Elements are filled in row-major order: SEQUENCE(2, 3, 10, 5) gives 10, 15, 20 in the first
  // row and 25, 30, 35 in the second.
  for (std::size_t i = 0; i < o->cells.size(); ++i) o->cells[i] = Value(start + step * static_cast<double>(i));
  return out;
}

}  // namespace

void registerArrayFunctions(FunctionTable& t) {
  using P = Param;
  const auto L = Category::Lookup;
  t.add({.name = "UNIQUE", .category = L, .params = {P::range(), P::logical().optional(), P::logical().optional()}, .impl = unique, .args = "array, [by_col], [exactly_once]", .abstract = "The distinct rows of an array", .arrays = true, .arrayResult = true});
  t.add({.name = "SORT", .category = L, .params = {P::range(), P::any().optional(), P::any().optional(), P::any().optional()}, .impl = sortFn, .args = "array, [sort_index], [sort_order], [by_col]", .abstract = "Sorts an array", .arrays = true, .arrayResult = true});
  t.add({.name = "SORTBY", .category = L, .params = {P::range(), P::range(), P::range().optional(), P::range().repeating(), P::range().repeating()}, .impl = sortBy, .args = "array, by_array1, [sort_order1], ...", .abstract = "Sorts an array by other arrays", .arrays = true, .arrayResult = true});
  t.add({.name = "FILTER", .category = L, .params = {P::range(), P::range(), P::scalar().optional()}, .impl = filter, .args = "array, include, [if_empty]", .abstract = "The rows of an array that meet a condition", .arrays = true, .arrayResult = true});
  t.add({.name = "TRANSPOSE", .category = L, .params = {P::range()}, .impl = transpose, .args = "array", .abstract = "Swaps rows and columns", .arrays = true, .arrayResult = true});
  // SEQUENCE is not marked arrays, so its Number parameters are coerced, with their errors
  // returned, before sequence runs, which is why it reads them straight with num().
  t.add({.name = "SEQUENCE", .category = Category::Math, .params = {P::number(), P::number().optional(), P::number().optional(), P::number().optional()}, .impl = sequence, .args = "rows, [columns], [start], [step]", .abstract = "A sequence of numbers", .arrayResult = true});
}

}  // namespace telvo::kit::formula
