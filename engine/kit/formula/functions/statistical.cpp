// Statistical functions: averages, extremes, counts, order statistics,
// spread, and SUBTOTAL.

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"
#include "kit/workbook.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// Returns the first error reported by aggregate. Otherwise it returns the plain mean of the values
// it collected, and #DIV/0! when there are none. For example, 2, 4 and 9 give 15 / 3 = 5. The flag
// `a` is passed straight to aggregate, and only the A variants set it.
Value average(Call& c, bool a) {
  auto g = aggregate(c, 0, a);
  if (g.err) return err(*g.err);
  if (g.values.empty()) return err(ErrorValue::Div0);
  double s = 0;
  for (double x : g.values) s += x;
  return num(s / static_cast<double>(g.values.size()));
}

// Picks the largest value when `max` is set and the smallest otherwise, from what aggregate
// collected. An empty set gives 0 rather than an error, and an error from aggregate is returned
// first.
Value extreme(Call& c, bool a, bool max) {
  auto g = aggregate(c, 0, a);
  if (g.err) return err(*g.err);
  if (g.values.empty()) return num(0);
  return num(max ? *std::max_element(g.values.begin(), g.values.end()) : *std::min_element(g.values.begin(), g.values.end()));
}

// How an item counts depends on where it comes from. A direct number or boolean counts one, and a
// direct text counts only when parseNumber accepts it. Inside a reference or array only true
// numbers count, so a boolean stored in a cell adds nothing. Errors and every other direct kind
// fall to default and add nothing.
Value count(Call& c) {
  double n = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Value& v = c.arg(i);
    switch (v.kind()) {
      case Kind::Number:
      case Kind::Bool: ++n; break;
      case Kind::Text:
        if (parseNumber(v.text())) ++n;
        break;
      case Kind::Ref:
      case Kind::Array:
        // The callback always returns true, so the walk never stops early, not even at an error
        // cell.
        c.forEach(v, [&](const Value& x, std::int32_t, std::int32_t) {
          if (x.isNumber()) ++n;
          return true;
        });
        break;
      default: break;
    }
  }
  return num(n);
}

// An omitted argument (Missing) adds nothing. Every other direct argument counts one, errors and
// empty texts included. Inside references and arrays, each visited item that is not empty counts.
Value counta(Call& c) {
  double n = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Value& v = c.arg(i);
    switch (v.kind()) {
      case Kind::Missing: break;
      case Kind::Ref:
      case Kind::Array:
        c.forEach(v, [&](const Value& x, std::int32_t, std::int32_t) {
          if (!x.isEmpty()) ++n;
          return true;
        });
        break;
      default: ++n;
    }
  }
  return num(n);
}

// For a reference, the count starts from every cell of the range and subtracts each visited item
// that is neither empty nor empty text. Cells the walk never visits therefore stay counted as
// blank: A1:B3 with two filled cells gives 6 - 2 = 4. Any other argument counts its blank items
// directly.
Value countblank(Call& c) {
  const Value& v = c.arg(0);
  if (v.isRef()) {
    const CellRange r = v.ref().range;
    // The product is taken in double so that a very large range cannot overflow an integer
    // multiplication.
    double total = static_cast<double>(r.rowCount()) * r.columnCount();
    c.forEach(v, [&](const Value& x, std::int32_t, std::int32_t) {
      if (!x.isEmpty() && !(x.isText() && x.text().empty())) --total;
      return true;
    });
    return num(total);
  }
  double n = 0;
  c.forEach(v, [&](const Value& x, std::int32_t, std::int32_t) {
    if (x.isEmpty() || (x.isText() && x.text().empty())) ++n;
    return true;
  });
  return num(n);
}

// Collects the numbers of the first argument and stops at the first error, which is then returned.
Value kth(Call& c, bool largest) {
  std::vector<double> values;
  std::optional<ErrorValue> error;
  c.forEach(c.arg(0), [&](const Value& x, std::int32_t, std::int32_t) {
    if (x.isError()) {
      error = x.error();
      return false;
    }
    if (x.isNumber()) values.push_back(x.num());
    return true;
  });
  if (error) return err(*error);
  // k is rounded up, so 2.1 acts as 3. Any k outside 1..count gives #NUM!, and so does an empty
  // list for every k.
  const double k = std::ceil(c.num(1));
  if (k < 1 || k > static_cast<double>(values.size())) return err(ErrorValue::Num);
  const auto idx = static_cast<std::size_t>(k - 1);
  // nth_element only puts the k-th item in place without sorting the rest. For example, LARGE of
  // {5,1,9,7} with k = 2 orders by greater and leaves 7 at index 1.
  if (largest) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(idx), values.end(), std::greater<>());
  } else {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(idx), values.end());
  }
  return num(values[idx]);
}

// Errors from aggregate come first, and no values gives #NUM!. After sorting, an odd count takes
// the middle value and an even count averages the two middle ones. For example, {1,3,8,10} gives
// (3 + 8) / 2 = 5.5.
Value median(Call& c) {
  auto g = aggregate(c, 0, false);
  if (g.err) return err(*g.err);
  auto& v = g.values;
  if (v.empty()) return err(ErrorValue::Num);
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return num(n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Occurrences are counted by exact double equality. Because `best` starts at 1, a value seen only
// once can never win, so input where every value is distinct, or empty input, gives #N/A.
Value mode(Call& c) {
  auto g = aggregate(c, 0, false);
  if (g.err) return err(*g.err);
  std::map<double, std::size_t> counts;
  for (double x : g.values) ++counts[x];
  // Among the most frequent values, the one met first.
  std::size_t best = 1;
  double value = 0;
  bool found = false;
  // The strict > keeps the earliest value in input order for each count. For 3,5,5,3, both values
  // occur twice: 3 is met first and is returned.
  for (double x : g.values) {
    const std::size_t n = counts[x];
    if (n > best) {
      best = n;
      value = x;
      found = true;
    }
  }
  return found ? num(value) : err(ErrorValue::NA);
}

// Works in two passes: the mean first, then the sum of squared deviations. Sample variance divides
// by n - 1 and needs at least two values, while population variance divides by n. Empty input
// gives nullopt. For example, {2,4,6} has mean 4 and squares summing to 8, which gives sample 4
// and population 8/3.
std::optional<double> variance(const std::vector<double>& v, bool sample) {
  const std::size_t n = v.size();
  if (n == 0 || (sample && n < 2)) return std::nullopt;
  double mean = 0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(n);
  double ss = 0;
  for (double x : v) ss += (x - mean) * (x - mean);
  return ss / static_cast<double>(sample ? n - 1 : n);
}

// Shared by all the VAR and STDEV entries. `sample` picks the n - 1 divisor, `root` takes the
// square root for the deviations, and `a` goes to aggregate. When variance has too few values, the
// result is #DIV/0!.
Value spread(Call& c, bool sample, bool root, bool a = false) {
  auto g = aggregate(c, 0, a);
  if (g.err) return err(*g.err);
  auto var = variance(g.values, sample);
  if (!var) return err(ErrorValue::Div0);
  return num(root ? std::sqrt(*var) : *var);
}

// The order flag counts as ascending only when the third argument is present and nonzero. The
// number must equal one of the numbers in the second argument exactly, or the result is #N/A.
Value rank(Call& c) {
  const double x = c.num(0);
  const bool ascending = c.has(2) && c.num(2) != 0;
  std::vector<double> values;
  c.forEach(c.arg(1), [&](const Value& v, std::int32_t, std::int32_t) {
    if (v.isNumber()) values.push_back(v.num());
    return true;
  });
  if (std::find(values.begin(), values.end(), x) == values.end()) return err(ErrorValue::NA);
  // The rank is 1 plus the count of values strictly beyond x in the chosen order, so ties share a
  // rank. For example, 5 in {9,5,5,1} in descending order gives 1 + 1 = 2 for both fives.
  double r = 1;
  for (double v : values) r += ascending ? (v < x) : (v > x);
  return num(r);
}

// p is checked before the data is read, and anything outside 0..1 gives #NUM!. An error in the
// data stops the walk and is returned. No numbers at all gives #NUM!.
Value percentile(Call& c) {
  const double p = c.num(1);
  if (p < 0 || p > 1) return err(ErrorValue::Num);
  std::vector<double> v;
  std::optional<ErrorValue> error;
  c.forEach(c.arg(0), [&](const Value& x, std::int32_t, std::int32_t) {
    if (x.isError()) {
      error = x.error();
      return false;
    }
    if (x.isNumber()) v.push_back(x.num());
    return true;
  });
  if (error) return err(*error);
  if (v.empty()) return err(ErrorValue::Num);
  std::sort(v.begin(), v.end());
  // The position is (n - 1) × p in the sorted list, and the value is interpolated between its
  // floor and the next item. For example, {10,20,30,40} with p = 0.5 gives h = 1.5, lo = 1 and hi
  // = 2, so 20 + 0.5 × 10 = 25.
  const double h = (static_cast<double>(v.size()) - 1) * p;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  // hi is clamped to the last index, so p = 1 (or a single value) gives lo = hi and no read past
  // the end.
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return num(v[lo] + (h - static_cast<double>(lo)) * (v[hi] - v[lo]));
}

// SUBTOTAL: ignores cells that hold SUBTOTAL formulas themselves; 101–111 also skip hidden rows.
Value subtotal(Call& c) {
  // Only codes 1..11 and 101..111 are accepted, and `fn` is the code with 100 removed. For
  // example, 109 gives fn 9 (sum) with hidden rows skipped, while 0, 12..100 and anything over 111
  // give #VALUE!.
  const int code = toInt32(c.num(0));
  const int fn = code > 100 ? code - 100 : code;
  if (fn < 1 || fn > 11 || (code > 11 && code < 101) || code > 111) return err(ErrorValue::Value);
  const bool skipHidden = code > 100;
  detail::Evaluator& ev = c.evaluator();
  std::vector<double> values;
  double nonEmpty = 0;
  std::optional<ErrorValue> error;
  // The loop starts after the code argument and ends as soon as any argument has produced an
  // error.
  for (std::size_t i = 1; i < c.size() && !error; ++i) {
    const Value& v = c.arg(i);
    // Arrays and scalars have no rows or stored formulas to inspect, so every item is taken as it
    // comes. An error item still records itself and stops that walk.
    if (!v.isRef()) {
      c.forEach(v, [&](const Value& x, std::int32_t, std::int32_t) {
        if (x.isError()) error = x.error();
        if (x.isNumber()) values.push_back(x.num());
        if (!x.isEmpty()) ++nonEmpty;
        return !error;
      });
      continue;
    }
    const Ref ref = v.ref();
    detail::Book& book = ev.book();
    const Worksheet& ws = book.sheet(ref.sheet);
    // Positions passed to the callback are relative to the range, so they are shifted by its start
    // to get sheet row and column. The hidden-row and nested-SUBTOTAL checks run before the error
    // check, so an error in a skipped cell never surfaces.
    c.forEach(v, [&](const Value& x, std::int32_t r, std::int32_t col) {
      const std::int32_t row = ref.range.startRow + r, column = ref.range.startColumn + col;
      // Rows a filter hides never count; rows hidden by hand only for the 10x codes.
      if (const RowInfo* info = ws.rowInfo().find(row); info && (info->filtered() || (skipHidden && info->hidden()))) return true;
      // A non-negative node index means the cell has a formula program. A slot whose kind is the
      // same object as this call's kind means the cell holds a SUBTOTAL itself, so that cell is
      // skipped.
      const std::int64_t node = book.nodeAt(ref.sheet, row, column);
      if (node >= 0) {
        for (const auto* s : book.nodes[static_cast<std::size_t>(node)].program->slots) {
          if (s->kind == &c.kind()) return true;
        }
      }
      if (x.isError()) {
        error = x.error();
        return false;
      }
      if (x.isNumber()) values.push_back(x.num());
      if (!x.isEmpty()) ++nonEmpty;
      return true;
    });
  }
  if (error) return err(*error);
  // The sum is computed once and serves both code 1 (average) and code 9 (sum).
  double s = 0;
  for (double x : values) s += x;
  // Code 2 counts numbers and 3 counts non-empty items. Codes 4 and 5 give 0 when there are no
  // numbers, and 6 gives 0 rather than the empty product 1. Codes 7 and 8 are sample and
  // population deviation, and 10 and 11 the matching variances. Those four give #DIV/0! when there
  // are too few values.
  switch (fn) {
    case 1: return values.empty() ? err(ErrorValue::Div0) : num(s / static_cast<double>(values.size()));
    case 2: return num(static_cast<double>(values.size()));
    case 3: return num(nonEmpty);
    case 4: return num(values.empty() ? 0 : *std::max_element(values.begin(), values.end()));
    case 5: return num(values.empty() ? 0 : *std::min_element(values.begin(), values.end()));
    case 6: {
      double p = 1;
      for (double x : values) p *= x;
      return num(values.empty() ? 0 : p);
    }
    case 7:
    case 8: {
      auto var = variance(values, fn == 7);
      return var ? num(std::sqrt(*var)) : err(ErrorValue::Div0);
    }
    case 9: return num(s);
    case 10:
    case 11: {
      auto var = variance(values, fn == 10);
      return var ? num(*var) : err(ErrorValue::Div0);
    }
  }
  return err(ErrorValue::Value);
}

}  // namespace

// Each name is bound to its implementation with fixed flags through a small lambda, and aliases
// such as MODE.SNGL, STDEV.S and VAR.P share a single routine. `many` is one required range
// parameter followed by repeating ones. LARGE, SMALL, RANK and PERCENTILE take a range plus
// numbers and do not set `.arrays`, and SUBTOTAL is filed under the Math category.
void registerStatisticalFunctions(FunctionTable& t) {
  using P = Param;
  const auto S = Category::Statistical;
  const std::vector<Param> many = {P::range(), P::range().repeating()};
  t.add({.name = "AVERAGE", .category = S, .params = many, .impl = [](Call& c) { return average(c, false); }, .args = "number1, [number2], ...", .abstract = "Arithmetic mean", .arrays = true});
  t.add({.name = "AVERAGEA", .category = S, .params = many, .impl = [](Call& c) { return average(c, true); }, .args = "value1, [value2], ...", .abstract = "Mean counting texts as 0 and logical values", .arrays = true});
  t.add({.name = "MAX", .category = S, .params = many, .impl = [](Call& c) { return extreme(c, false, true); }, .args = "number1, [number2], ...", .abstract = "Largest value", .arrays = true});
  t.add({.name = "MAXA", .category = S, .params = many, .impl = [](Call& c) { return extreme(c, true, true); }, .args = "value1, [value2], ...", .abstract = "Largest value, counting texts and logical values", .arrays = true});
  t.add({.name = "MIN", .category = S, .params = many, .impl = [](Call& c) { return extreme(c, false, false); }, .args = "number1, [number2], ...", .abstract = "Smallest value", .arrays = true});
  t.add({.name = "MINA", .category = S, .params = many, .impl = [](Call& c) { return extreme(c, true, false); }, .args = "value1, [value2], ...", .abstract = "Smallest value, counting texts and logical values", .arrays = true});
  t.add({.name = "COUNT", .category = S, .params = many, .impl = count, .args = "value1, [value2], ...", .abstract = "Counts numbers", .arrays = true});
  t.add({.name = "COUNTA", .category = S, .params = many, .impl = counta, .args = "value1, [value2], ...", .abstract = "Counts cells that are not empty", .arrays = true});
  t.add({.name = "COUNTBLANK", .category = S, .params = {P::range()}, .impl = countblank, .args = "range", .abstract = "Counts empty cells", .arrays = true});
  t.add({.name = "LARGE", .category = S, .params = {P::range(), P::number()}, .impl = [](Call& c) { return kth(c, true); }, .args = "array, k", .abstract = "The k-th largest value"});
  t.add({.name = "SMALL", .category = S, .params = {P::range(), P::number()}, .impl = [](Call& c) { return kth(c, false); }, .args = "array, k", .abstract = "The k-th smallest value"});
  t.add({.name = "MEDIAN", .category = S, .params = many, .impl = median, .args = "number1, [number2], ...", .abstract = "Median", .arrays = true});
  t.add({.name = "MODE", .category = S, .params = many, .impl = mode, .args = "number1, [number2], ...", .abstract = "Most frequent value", .arrays = true});
  t.add({.name = "MODE.SNGL", .category = S, .params = many, .impl = mode, .args = "number1, [number2], ...", .abstract = "Most frequent value", .arrays = true});
  t.add({.name = "STDEV", .category = S, .params = many, .impl = [](Call& c) { return spread(c, true, true); }, .args = "number1, [number2], ...", .abstract = "Standard deviation of a sample", .arrays = true});
  t.add({.name = "STDEV.S", .category = S, .params = many, .impl = [](Call& c) { return spread(c, true, true); }, .args = "number1, [number2], ...", .abstract = "Standard deviation of a sample", .arrays = true});
  t.add({.name = "STDEV.P", .category = S, .params = many, .impl = [](Call& c) { return spread(c, false, true); }, .args = "number1, [number2], ...", .abstract = "Standard deviation of a population", .arrays = true});
  t.add({.name = "STDEVP", .category = S, .params = many, .impl = [](Call& c) { return spread(c, false, true); }, .args = "number1, [number2], ...", .abstract = "Standard deviation of a population", .arrays = true});
  t.add({.name = "STDEVA", .category = S, .params = many, .impl = [](Call& c) { return spread(c, true, true, true); }, .args = "value1, [value2], ...", .abstract = "Standard deviation counting texts and logical values", .arrays = true});
  t.add({.name = "STDEVPA", .category = S, .params = many, .impl = [](Call& c) { return spread(c, false, true, true); }, .args = "value1, [value2], ...", .abstract = "Standard deviation of a population counting texts and logical values", .arrays = true});
  t.add({.name = "VARA", .category = S, .params = many, .impl = [](Call& c) { return spread(c, true, false, true); }, .args = "value1, [value2], ...", .abstract = "Variance of a sample counting texts and logical values", .arrays = true});
  t.add({.name = "VARPA", .category = S, .params = many, .impl = [](Call& c) { return spread(c, false, false, true); }, .args = "value1, [value2], ...", .abstract = "Variance of a population counting texts and logical values", .arrays = true});
  t.add({.name = "VAR", .category = S, .params = many, .impl = [](Call& c) { return spread(c, true, false); }, .args = "number1, [number2], ...", .abstract = "Variance of a sample", .arrays = true});
  t.add({.name = "VAR.S", .category = S, .params = many, .impl = [](Call& c) { return spread(c, true, false); }, .args = "number1, [number2], ...", .abstract = "Variance of a sample", .arrays = true});
  t.add({.name = "VAR.P", .category = S, .params = many, .impl = [](Call& c) { return spread(c, false, false); }, .args = "number1, [number2], ...", .abstract = "Variance of a population", .arrays = true});
  t.add({.name = "VARP", .category = S, .params = many, .impl = [](Call& c) { return spread(c, false, false); }, .args = "number1, [number2], ...", .abstract = "Variance of a population", .arrays = true});
  t.add({.name = "RANK", .category = S, .params = {P::number(), P::range(), P::number().optional()}, .impl = rank, .args = "number, ref, [order]", .abstract = "Rank of a number in a list"});
  t.add({.name = "RANK.EQ", .category = S, .params = {P::number(), P::range(), P::number().optional()}, .impl = rank, .args = "number, ref, [order]", .abstract = "Rank of a number in a list"});
  t.add({.name = "PERCENTILE", .category = S, .params = {P::range(), P::number()}, .impl = percentile, .args = "array, k", .abstract = "The k-th percentile"});
  t.add({.name = "PERCENTILE.INC", .category = S, .params = {P::range(), P::number()}, .impl = percentile, .args = "array, k", .abstract = "The k-th percentile"});
  t.add({.name = "SUBTOTAL", .category = Category::Math, .params = {P::number(), P::range(), P::range().repeating()}, .impl = subtotal, .args = "function_num, ref1, [ref2], ...", .abstract = "A subtotal of a list", .arrays = true});
}

}  // namespace telvo::kit::formula
