// Order statistics beyond the basic ones: quartiles, exclusive percentiles,
// average ranks, every mode, and AGGREGATE, which runs nineteen of these
// functions while leaving out errors, hidden rows or nested subtotals.

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"
#include "kit/workbook.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// The numbers of a range or array argument (texts and logical values in it
// are left out); the first error stops the collection.
std::optional<ErrorValue> numbersOf(Call& c, const Value& v, std::vector<double>& out) {
  std::optional<ErrorValue> error;
  // forEach stops when the callback returns false, which happens at the first error; every other
  // non-number is passed over.
  c.forEach(v, [&](const Value& x, std::int32_t, std::int32_t) {
    if (x.isError()) {
      error = x.error();
      return false;
    }
    if (x.isNumber()) out.push_back(x.num());
    return true;
  });
  return error;
}

std::optional<double> percentileInc(std::vector<double> v, double k) {
  // Empty data, or k outside 0..1, yields no value, and callers turn that into #NUM!.
  if (v.empty() || k < 0 || k > 1) return std::nullopt;
  std::sort(v.begin(), v.end());
  // Zero-based position h = (n − 1) · k, interpolated between its neighbours. For {1, 2, 3, 4}
  // with k 0.4, h is 1.2, giving 2 + 0.2 · (3 − 2) = 2.2.
  const double h = (static_cast<double>(v.size()) - 1) * k;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  // hi is clamped, so k = 1 reads the last element for both neighbours instead of stepping past
  // the end.
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (h - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

// Excel's exclusive rank: the k-th percentile with k strictly inside (1/(n+1), n/(n+1)).
std::optional<double> percentileExc(std::vector<double> v, double k) {
  const auto n = static_cast<double>(v.size());
  if (v.empty() || k <= 0 || k >= 1) return std::nullopt;
  const double h = (n + 1) * k;  // 1-based position
  // For {1, 2, 3, 4}, k 0.1 gives h 0.5 and fails. k 0.25 gives h 1.25, so the result is 1 + 0.25
  // · (2 − 1) = 1.25.
  if (h < 1 || h > n) return std::nullopt;
  std::sort(v.begin(), v.end());
  // h is one-based, hence the −1 to get a zero-based index.
  const auto lo = static_cast<std::size_t>(std::floor(h)) - 1;
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (h - std::floor(h)) * (v[hi] - v[lo]);
}

Value percentileFn(Call& c, bool exclusive, bool quartile) {
  std::vector<double> v;
  // An error in the data is returned before k is read.
  if (auto e = numbersOf(c, c.arg(0), v)) return err(*e);
  double k = c.num(1);
  if (quartile) {
    k = std::trunc(k);
    // quart is truncated, then must lie in 0..4 (inclusive) or 1..3 (exclusive). For example 2.7
    // becomes 2, then k is 0.5.
    if (k < (exclusive ? 1 : 0) || k > (exclusive ? 3 : 4)) return err(ErrorValue::Num);
    k /= 4;
  }
  const auto r = exclusive ? percentileExc(std::move(v), k) : percentileInc(std::move(v), k);
  return r ? num(*r) : err(ErrorValue::Num);
}

Value rankAvg(Call& c) {
  const double x = c.num(0);
  // Ranking is descending unless a non-zero third argument is given.
  const bool ascending = c.has(2) && c.num(2) != 0;
  std::vector<double> values;
  c.forEach(c.arg(1), [&](const Value& v, std::int32_t, std::int32_t) {
    // Only numbers are collected; texts, blanks and errors in the range are all passed over.
    if (v.isNumber()) values.push_back(v.num());
    return true;
  });
  double before = 0, same = 0;
  for (double v : values) {
    if (v == x) {
      ++same;
    } else if (ascending ? v < x : v > x) {
      ++before;
    }
  }
  // x must equal one of the numbers exactly, otherwise #N/A.
  if (same == 0) return err(ErrorValue::NA);
  // Ties share the average of the ranks they occupy. For {7, 5, 5, 3} descending with x 5, before
  // is 1 and same is 2, so 1 + 3/2 = 2.5.
  return num(before + (same + 1) / 2);
}

// Every most frequent value, in the order each is first met, as a column.
Value modeMult(Call& c) {
  auto g = aggregate(c, 0, false);
  if (g.err) return err(*g.err);
  std::map<double, std::size_t> counts;
  // best starts at 1, so data without any repeat leaves it at 1 and gives #N/A.
  std::size_t best = 1;
  for (double x : g.values) best = std::max(best, ++counts[x]);
  if (best < 2) return err(ErrorValue::NA);
  std::vector<double> modes;
  // A second pass in input order emits each value holding the top count, then zeroes its count so
  // later copies are skipped; {2, 1, 2, 1, 3} yields 2 then 1.
  for (double x : g.values) {
    auto it = counts.find(x);
    if (it->second == best) {
      modes.push_back(x);
      it->second = 0;  // once
    }
  }
  Array* o = nullptr;
  Value out = makeArray(static_cast<std::int32_t>(modes.size()), 1, &o);
  for (std::size_t i = 0; i < modes.size(); ++i) o->at(static_cast<std::int32_t>(i), 0) = Value(modes[i]);
  return out;
}

std::optional<double> varianceOf(const std::vector<double>& v, bool sample) {
  const std::size_t n = v.size();
  // Population variance needs one value and sample variance two, otherwise no value is returned.
  if (n == 0 || (sample && n < 2)) return std::nullopt;
  const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(n);
  double ss = 0;
  for (double x : v) ss += (x - mean) * (x - mean);
  return ss / static_cast<double>(sample ? n - 1 : n);
}

bool isSubtotalCell(Call& c, std::uint32_t sheet, std::int32_t row, std::int32_t col) {
  detail::Book& book = c.evaluator().book();
  // A negative node means the cell holds no formula, so it cannot be a nested subtotal.
  const std::int64_t node = book.nodeAt(sheet, row, col);
  if (node < 0) return false;
  // Any slot of the cell's program whose kind is SUBTOTAL or AGGREGATE marks the cell. A call
  // anywhere in the formula counts, not only at its top.
  for (const auto* s : book.nodes[static_cast<std::size_t>(node)].program->slots) {
    if (s->kind && (s->kind->spec.name == "SUBTOTAL" || s->kind->spec.name == "AGGREGATE")) return true;
  }
  return false;
}

// AGGREGATE(function_num; options; ref1; [ref2 or k]).
Value aggregateFn(Call& c) {
  const int fn = toInt32(c.num(0));
  // options defaults to 0 when absent.
  const int options = c.has(1) ? toInt32(c.num(1)) : 0;
  if (fn < 1 || fn > 19 || options < 0 || options > 7) return err(ErrorValue::Value);
  // Options 0–3 skip nested subtotals. Odd options skip hidden rows. Options 2, 3, 6 and 7 skip
  // errors. Option 4 skips nothing, and 5 skips hidden rows only.
  const bool skipNested = options <= 3;
  const bool skipHidden = options == 1 || options == 3 || options == 5 || options == 7;
  const bool skipErrors = options == 2 || options == 3 || options == 6 || options == 7;
  // Functions 14 to 19 read k from the fourth argument, so only the third argument is data for
  // them. Every other function takes all arguments from the third on.
  const bool takesK = fn >= 14;
  if (takesK && c.size() < 4) return err(ErrorValue::Value);
  const std::size_t lastData = takesK ? 3 : c.size();
  std::vector<double> values;
  double nonEmpty = 0;
  std::optional<ErrorValue> error;
  // Returns false only once an error has been recorded, which stops forEach and the outer loop; a
  // skipped error is simply dropped.
  auto take = [&](const Value& x) {
    if (x.isError()) {
      if (!skipErrors) error = x.error();
      return !error;
    }
    if (x.isNumber()) values.push_back(x.num());
    // nonEmpty counts texts and logical values as well as numbers, for function 3.
    if (!x.isEmpty()) ++nonEmpty;
    return true;
  };
  for (std::size_t i = 2; i < lastData && !error; ++i) {
    const Value& v = c.arg(i);
    // Arrays and single values have no sheet cells, so the hidden-row and nested checks do not
    // apply to them; a missing argument is ignored.
    if (!v.isRef()) {
      if (v.isArray()) {
        c.forEach(v, [&](const Value& x, std::int32_t, std::int32_t) { return take(x); });
      } else if (!v.isMissing()) {
        take(v);
      }
      continue;
    }
    const Ref ref = v.ref();
    const Worksheet& ws = c.evaluator().book().sheet(ref.sheet);
    c.forEach(v, [&](const Value& x, std::int32_t r, std::int32_t col) {
      // forEach reports offsets inside the range, so the range start is added to get the sheet row
      // and column for the row info and node lookups.
      const std::int32_t row = ref.range.startRow + r, column = ref.range.startColumn + col;
      if (skipHidden) {
        // Only rows are looked up for hidden state.
        if (const RowInfo* info = ws.rowInfo().find(row); info && info->hidden()) return true;
      }
      if (skipNested && isSubtotalCell(c, ref.sheet, row, column)) return true;
      return take(x);
    });
  }
  if (error) return err(*error);
  const double s = std::accumulate(values.begin(), values.end(), 0.0);
  double k = 0;
  if (takesK) {
    // Read only for functions 14–19; a conversion error in k is returned.
    const Value kv = c.deref(c.arg(3));
    const Num kn = toNumber(kv);
    if (kn.err) return err(*kn.err);
    k = kn.v;
  }
  auto fromOpt = [](std::optional<double> x) { return x ? num(*x) : err(ErrorValue::Num); };
  switch (fn) {
    // Function 1 is the mean, and no numbers gives #DIV/0!.
    case 1: return values.empty() ? err(ErrorValue::Div0) : num(s / static_cast<double>(values.size()));
    // Function 2 counts numbers only, 3 counts every non-empty value, and 4 and 5 give 0 on empty
    // data.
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
      // 7 uses the sample variance and 8 the population variance; 10 and 11 follow the same split
      // without the square root.
      auto var = varianceOf(values, fn == 7);
      return var ? num(std::sqrt(*var)) : err(ErrorValue::Div0);
    }
    case 9: return num(s);
    case 10:
    case 11: {
      auto var = varianceOf(values, fn == 10);
      return var ? num(*var) : err(ErrorValue::Div0);
    }
    // Function 12 is the inclusive percentile at 0.5, i.e. the median.
    case 12: return fromOpt(percentileInc(values, 0.5));
    case 13: {
      std::map<double, std::size_t> counts;
      std::size_t best = 1;
      for (double x : values) best = std::max(best, ++counts[x]);
      for (double x : values) {
        // Returns the first value in input order that holds the top count, provided some value
        // repeats.
        if (best > 1 && counts[x] == best) return num(x);
      }
      return err(ErrorValue::NA);
    }
    case 14:
    case 15: {
      // k is rounded up, so 2.1 selects position 3. 14 counts from the largest and 15 from the
      // smallest, so {4, 1, 3} with k 1 gives 4 and 1.
      const double kk = std::ceil(k);
      if (kk < 1 || kk > static_cast<double>(values.size())) return err(ErrorValue::Num);
      std::sort(values.begin(), values.end());
      const auto idx = static_cast<std::size_t>(kk - 1);
      return num(fn == 15 ? values[idx] : values[values.size() - 1 - idx]);
    }
    case 16: return fromOpt(percentileInc(values, k));
    case 17: {
      const double q = std::trunc(k);
      // Quartile numbers are truncated, range-checked, then divided by 4, like percentileFn.
      return q < 0 || q > 4 ? err(ErrorValue::Num) : fromOpt(percentileInc(values, q / 4));
    }
    case 18: return fromOpt(percentileExc(values, k));
    case 19: {
      const double q = std::trunc(k);
      return q < 1 || q > 3 ? err(ErrorValue::Num) : fromOpt(percentileExc(values, q / 4));
    }
  }
  return err(ErrorValue::Value);
}

// Mean, product and square sums over every number of the arguments.
Value geomean(Call& c) {
  auto g = aggregate(c, 0, false);
  if (g.err) return err(*g.err);
  if (g.values.empty()) return err(ErrorValue::Num);
  double logs = 0;
  for (double x : g.values) {
    if (x <= 0) return err(ErrorValue::Num);
    // Summing logarithms and exponentiating their mean avoids forming the product. {2, 8} gives
    // exp(ln 16 / 2) = 4, and any value at or below 0 gives #NUM!.
    logs += std::log(x);
  }
  return num(std::exp(logs / static_cast<double>(g.values.size())));
}

Value harmean(Call& c) {
  auto g = aggregate(c, 0, false);
  if (g.err) return err(*g.err);
  if (g.values.empty()) return err(ErrorValue::Num);
  double inv = 0;
  for (double x : g.values) {
    if (x <= 0) return err(ErrorValue::Num);
    inv += 1 / x;
  }
  // {1, 2, 4} gives 3 / (1 + 0.5 + 0.25) ≈ 1.714.
  return num(static_cast<double>(g.values.size()) / inv);
}

Value deviations(Call& c, bool squares) {
  auto g = aggregate(c, 0, false);
  if (g.err) return err(*g.err);
  if (g.values.empty()) return err(ErrorValue::Num);
  const double mean = std::accumulate(g.values.begin(), g.values.end(), 0.0) / static_cast<double>(g.values.size());
  double s = 0;
  for (double x : g.values) s += squares ? (x - mean) * (x - mean) : std::fabs(x - mean);
  // DEVSQ returns the sum of squared deviations, AVEDEV the mean absolute deviation. {1, 2, 3, 6}
  // has mean 3 and gives 14 and 6 / 4 = 1.5.
  return num(squares ? s : s / static_cast<double>(g.values.size()));
}

// Paired numbers of two equally sized arguments: pairs where either side is not a number are left out.
std::optional<ErrorValue> pairs(Call& c, std::vector<double>& xs, std::vector<double>& ys, std::size_t yi = 0, std::size_t xi = 1) {
  // yi and xi are argument indexes, 0 and 1 by default. FORECAST passes 1 and 2 because its first
  // argument is x.
  const Grid gy = grid(c, c.arg(yi)), gx = grid(c, c.arg(xi));
  // Only the cell counts must match; a mismatch gives #N/A.
  if (gy.cells.size() != gx.cells.size()) return ErrorValue::NA;
  for (std::size_t k = 0; k < gy.cells.size(); ++k) {
    if (gy.cells[k].isError()) return gy.cells[k].error();
    if (gx.cells[k].isError()) return gx.cells[k].error();
    // A pair is kept only when both sides are numbers, so xs and ys always stay the same length.
    if (gy.cells[k].isNumber() && gx.cells[k].isNumber()) {
      ys.push_back(gy.cells[k].num());
      xs.push_back(gx.cells[k].num());
    }
  }
  return std::nullopt;
}

// Sums of squared deviations of x and y, their cross-deviation sum, both means and the pair count.
// All stay zero when there are no pairs.
struct Fit {
  double sxx = 0, syy = 0, sxy = 0, mx = 0, my = 0;
  std::size_t n = 0;
};
Fit fitOf(const std::vector<double>& xs, const std::vector<double>& ys) {
  Fit f;
  f.n = xs.size();
  if (f.n == 0) return f;
  f.mx = std::accumulate(xs.begin(), xs.end(), 0.0) / static_cast<double>(f.n);
  f.my = std::accumulate(ys.begin(), ys.end(), 0.0) / static_cast<double>(f.n);
  for (std::size_t i = 0; i < f.n; ++i) {
    f.sxx += (xs[i] - f.mx) * (xs[i] - f.mx);
    f.syy += (ys[i] - f.my) * (ys[i] - f.my);
    f.sxy += (xs[i] - f.mx) * (ys[i] - f.my);
  }
  return f;
}

// CORREL/PEARSON (0), SLOPE (1), INTERCEPT (2), RSQ (3), COVARIANCE.P (4), COVARIANCE.S (5).
Value pairStat(Call& c, int what, std::size_t yi = 0, std::size_t xi = 1) {
  std::vector<double> xs, ys;
  if (auto e = pairs(c, xs, ys, yi, xi)) return err(*e);
  const Fit f = fitOf(xs, ys);
  switch (what) {
    case 0:
    case 3: {
      if (f.n == 0 || f.sxx == 0 || f.syy == 0) return err(ErrorValue::Div0);
      // Pearson r; RSQ squares it. Constant x or y data gives #DIV/0!.
      const double r = f.sxy / std::sqrt(f.sxx * f.syy);
      return num(what == 0 ? r : r * r);
    }
    // For xs {1, 2, 3} and ys {2, 4, 6}: mx 2, my 4, sxx 2, sxy 4. That gives slope 2 and
    // intercept 4 − 2 · 2 = 0.
    case 1: return f.n == 0 || f.sxx == 0 ? err(ErrorValue::Div0) : num(f.sxy / f.sxx);
    case 2: return f.n == 0 || f.sxx == 0 ? err(ErrorValue::Div0) : num(f.my - f.sxy / f.sxx * f.mx);
    // Population covariance divides by n, sample covariance by n − 1, which needs two pairs.
    case 4: return f.n == 0 ? err(ErrorValue::Div0) : num(f.sxy / static_cast<double>(f.n));
    case 5: return f.n < 2 ? err(ErrorValue::Div0) : num(f.sxy / static_cast<double>(f.n - 1));
  }
  return err(ErrorValue::Value);
}

Value forecast(Call& c) {
  const double x = c.num(0);
  std::vector<double> xs, ys;
  if (auto e = pairs(c, xs, ys, 1, 2)) return err(*e);
  const Fit f = fitOf(xs, ys);
  if (f.n == 0 || f.sxx == 0) return err(ErrorValue::Div0);
  const double b = f.sxy / f.sxx;
  // Intercept plus slope times x; with the data {1, 2, 3} → {2, 4, 6}, x 5 gives 10.
  return num(f.my - b * f.mx + b * x);
}

Value moments(Call& c, bool kurtosis) {
  auto g = aggregate(c, 0, false);
  if (g.err) return err(*g.err);
  const auto n = static_cast<double>(g.values.size());
  auto var = varianceOf(g.values, true);
  // The sample variance must exist and be non-zero. Skewness needs three points and kurtosis four;
  // each failure gives #DIV/0!.
  if (!var || *var == 0 || n < (kurtosis ? 4 : 3)) return err(ErrorValue::Div0);
  const double mean = std::accumulate(g.values.begin(), g.values.end(), 0.0) / n;
  const double sd = std::sqrt(*var);
  double s = 0;
  // Deviations are standardised with the sample standard deviation, then cubed for skewness or
  // raised to the fourth power for kurtosis.
  for (double x : g.values) s += std::pow((x - mean) / sd, kurtosis ? 4 : 3);
  if (!kurtosis) return num(n / ((n - 1) * (n - 2)) * s);
  // Excess kurtosis: the bias-corrected fourth-moment sum minus the correction term that makes a
  // normal sample score about 0.
  return num(n * (n + 1) / ((n - 1) * (n - 2) * (n - 3)) * s - 3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3)));
}

Value permut(Call& c) {
  const double n = std::trunc(c.num(0)), k = std::trunc(c.num(1));
  if (n < 0 || k < 0 || k > n) return err(ErrorValue::Num);
  double r = 1;
  // Multiplies n(n − 1)…(n − k + 1) = n! / (n − k)!, so 5 and 2 give 20 and k 0 gives 1. The loop
  // stops once r overflows.
  for (double i = 0; i < k && std::isfinite(r); ++i) r *= n - i;
  return num(r);
}


Value trimmean(Call& c) {
  std::vector<double> v;
  if (auto e = numbersOf(c, c.arg(0), v)) return err(*e);
  const double p = c.num(1);
  if (p < 0 || p >= 1 || v.empty()) return err(ErrorValue::Num);
  // The excluded points, rounded down to an even count, half from each end.
  const auto cut = static_cast<std::size_t>(std::floor(static_cast<double>(v.size()) * p / 2));
  // For n 10 and p 0.25, cut is floor(1.25) = 1, so sorted positions 1 to 8 are averaged. Since p
  // < 1, 2 · cut stays below n and at least one value remains.
  std::sort(v.begin(), v.end());
  const double s = std::accumulate(v.begin() + static_cast<std::ptrdiff_t>(cut), v.end() - static_cast<std::ptrdiff_t>(cut), 0.0);
  return num(s / static_cast<double>(v.size() - 2 * cut));
}

// PERCENTRANK: the relative standing of x, interpolated between neighbours,
// truncated to `significance` digits.
Value percentrank(Call& c, bool exclusive) {
  std::vector<double> v;
  if (auto e = numbersOf(c, c.arg(0), v)) return err(*e);
  const double x = c.num(1);
  // significance defaults to 3 digits, and truncates to below 1 gives #NUM!.
  const double digits = c.has(2) ? std::trunc(c.num(2)) : 3;
  if (v.empty() || digits < 1) return err(ErrorValue::Num);
  std::sort(v.begin(), v.end());
  // x outside the data gives #N/A. Otherwise lower_bound below always finds an element, and in the
  // interpolating branch it is not the first.
  if (x < v.front() || x > v.back()) return err(ErrorValue::NA);
  const auto n = static_cast<double>(v.size());
  auto rankOf = [&](double value) {
    // below counts values strictly less, so duplicates share the rank of their first position.
    const auto below = static_cast<double>(std::lower_bound(v.begin(), v.end(), value) - v.begin());
    // Inclusive rank is below / (n − 1), with a single value ranking 1. Exclusive rank is (below +
    // 1) / (n + 1).
    return exclusive ? (below + 1) / (n + 1) : (n == 1 ? 1.0 : below / (n - 1));
  };
  double r;
  const auto hi = std::lower_bound(v.begin(), v.end(), x);
  if (*hi == x) {
    r = rankOf(x);
  } else {
    const double b = *hi, a = *(hi - 1);
    // Linear interpolation between the neighbours' ranks. For {1, 2, 3, 4, 5} and x 2.5, rank(2)
    // is 0.25 and rank(3) is 0.5, so r is 0.375.
    r = rankOf(a) + (x - a) / (b - a) * (rankOf(b) - rankOf(a));
  }
  const double scale = std::pow(10.0, digits);
  // Truncated, not rounded: 0.3759 with 3 digits gives 0.375. to15 is applied before the floor.
  return num(std::floor(to15(r * scale)) / scale);
}


// FREQUENCY: how many values fall at or below each bin and above the one before, plus those above the last.
Value frequency(Call& c) {
  std::vector<double> data, bins;
  if (auto e = numbersOf(c, c.arg(0), data)) return err(*e);
  if (auto e = numbersOf(c, c.arg(1), bins)) return err(*e);
  std::vector<double> sorted = bins;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> counts(sorted.size() + 1, 0);
  // lower_bound counts bins strictly below x, so x lands in the first bin at or above it, or in
  // the extra last slot when above every bin.
  for (double x : data) counts[static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin())] += 1;
  // In the order the bins were given.
  Array* o = nullptr;
  Value out = makeArray(static_cast<std::int32_t>(bins.size() + 1), 1, &o);
  std::vector<bool> used(sorted.size(), false);
  for (std::size_t i = 0; i < bins.size(); ++i) {
    auto at = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), bins[i]) - sorted.begin());
    while (used[at]) ++at;  // a repeated bin counts once, then 0
    used[at] = true;
    // Only the first copy of a repeated bin value reports the count; later copies take the next
    // slot and show 0.
    const bool first = at == 0 || sorted[at - 1] != sorted[at];
    // For data {1, 2, 2, 5} and bins {2, 1}: sorted bins {1, 2} give counts {1, 2, 1}, and the
    // output in given order is 2, 1, then 1.
    o->at(static_cast<std::int32_t>(i), 0) = Value(first ? counts[at] : 0.0);
  }
  o->at(static_cast<std::int32_t>(bins.size()), 0) = Value(counts.back());
  return out;
}


Value prob(Call& c) {
  const Grid xs = grid(c, c.arg(0)), ps = grid(c, c.arg(1));
  // Cell counts of values and probabilities must match, otherwise #N/A.
  if (xs.cells.size() != ps.cells.size()) return err(ErrorValue::NA);
  // upper_limit defaults to lower_limit, giving the probability of exactly that value.
  const double lower = c.num(2), upper = c.has(3) ? c.num(3) : lower;
  double total = 0, s = 0;
  for (std::size_t k = 0; k < xs.cells.size(); ++k) {
    if (xs.cells[k].isError()) return xs.cells[k];
    if (ps.cells[k].isError()) return ps.cells[k];
    if (!ps.cells[k].isNumber()) continue;
    const double p = ps.cells[k].num();
    // Each numeric probability must lie in (0, 1]; non-numeric ones are skipped altogether.
    if (p <= 0 || p > 1) return err(ErrorValue::Num);
    total += p;
    // Values inside the inclusive limits add their probability; a non-numeric value still counts
    // toward the total.
    if (xs.cells[k].isNumber() && xs.cells[k].num() >= lower && xs.cells[k].num() <= upper) s += p;
  }
  // The probabilities must sum to 1 within 1e-9, otherwise #NUM!.
  if (std::fabs(total - 1) > 1e-9) return err(ErrorValue::Num);
  return num(s);
}

}  // namespace

void registerOrderStatisticFunctions(FunctionTable& t) {
  using P = Param;
  const auto S = Category::Statistical;
  // One range followed by any number of further ranges, shared by the variadic functions below.
  const std::vector<Param> many = {P::range(), P::range().repeating()};
  // QUARTILE shares QUARTILE.INC's inclusive behaviour.
  t.add({.name = "QUARTILE", .category = S, .params = {P::range(), P::number()}, .impl = [](Call& c) { return percentileFn(c, false, true); }, .args = "array, quart", .abstract = "Quartile of a data set"});
  t.add({.name = "QUARTILE.INC", .category = S, .params = {P::range(), P::number()}, .impl = [](Call& c) { return percentileFn(c, false, true); }, .args = "array, quart", .abstract = "Quartile of a data set, 0 and 4 included"});
  t.add({.name = "QUARTILE.EXC", .category = S, .params = {P::range(), P::number()}, .impl = [](Call& c) { return percentileFn(c, true, true); }, .args = "array, quart", .abstract = "Quartile of a data set, ends excluded"});
  t.add({.name = "PERCENTILE.EXC", .category = S, .params = {P::range(), P::number()}, .impl = [](Call& c) { return percentileFn(c, true, false); }, .args = "array, k", .abstract = "The k-th percentile, ends excluded"});
  t.add({.name = "RANK.AVG", .category = S, .params = {P::number(), P::range(), P::number().optional()}, .impl = rankAvg, .args = "number, ref, [order]", .abstract = "Rank of a number, ties sharing their average rank"});
  t.add({.name = "MODE.MULT", .category = S, .params = many, .impl = modeMult, .args = "number1, [number2], ...", .abstract = "Every most frequent value, as a column", .arrays = true, .arrayResult = true});
  // Registered under the Math category, unlike the statistical functions around it.
  t.add({.name = "AGGREGATE", .category = Category::Math, .params = {P::number(), P::number(), P::range(), P::range().repeating()}, .impl = aggregateFn, .args = "function_num, options, ref1, [ref2], ...", .abstract = "An aggregate that can leave out errors and hidden rows", .arrays = true});
  t.add({.name = "GEOMEAN", .category = S, .params = many, .impl = geomean, .args = "number1, [number2], ...", .abstract = "Geometric mean", .arrays = true});
  t.add({.name = "HARMEAN", .category = S, .params = many, .impl = harmean, .args = "number1, [number2], ...", .abstract = "Harmonic mean", .arrays = true});
  t.add({.name = "AVEDEV", .category = S, .params = many, .impl = [](Call& c) { return deviations(c, false); }, .args = "number1, [number2], ...", .abstract = "Average absolute deviation from the mean", .arrays = true});
  t.add({.name = "DEVSQ", .category = S, .params = many, .impl = [](Call& c) { return deviations(c, true); }, .args = "number1, [number2], ...", .abstract = "Sum of squared deviations from the mean", .arrays = true});
  t.add({.name = "SKEW", .category = S, .params = many, .impl = [](Call& c) { return moments(c, false); }, .args = "number1, [number2], ...", .abstract = "Skewness of a distribution", .arrays = true});
  t.add({.name = "KURT", .category = S, .params = many, .impl = [](Call& c) { return moments(c, true); }, .args = "number1, [number2], ...", .abstract = "Kurtosis of a data set", .arrays = true});
  t.add({.name = "CORREL", .category = S, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairStat(c, 0); }, .args = "array1, array2", .abstract = "Correlation coefficient", .arrays = true});
  t.add({.name = "PEARSON", .category = S, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairStat(c, 0); }, .args = "array1, array2", .abstract = "Pearson correlation coefficient", .arrays = true});
  t.add({.name = "SLOPE", .category = S, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairStat(c, 1); }, .args = "known_y's, known_x's", .abstract = "Slope of the regression line", .arrays = true});
  t.add({.name = "INTERCEPT", .category = S, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairStat(c, 2); }, .args = "known_y's, known_x's", .abstract = "Intercept of the regression line", .arrays = true});
  t.add({.name = "RSQ", .category = S, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairStat(c, 3); }, .args = "known_y's, known_x's", .abstract = "Square of the correlation coefficient", .arrays = true});
  t.add({.name = "COVARIANCE.P", .category = S, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairStat(c, 4); }, .args = "array1, array2", .abstract = "Population covariance", .arrays = true});
  // COVAR shares COVARIANCE.P's population covariance.
  t.add({.name = "COVAR", .category = S, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairStat(c, 4); }, .args = "array1, array2", .abstract = "Population covariance", .arrays = true});
  t.add({.name = "COVARIANCE.S", .category = S, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairStat(c, 5); }, .args = "array1, array2", .abstract = "Sample covariance", .arrays = true});
  t.add({.name = "FORECAST", .category = S, .params = {P::number(), P::range(), P::range()}, .impl = forecast, .args = "x, known_y's, known_x's", .abstract = "A value on the regression line", .arrays = true});
  t.add({.name = "FORECAST.LINEAR", .category = S, .params = {P::number(), P::range(), P::range()}, .impl = forecast, .args = "x, known_y's, known_x's", .abstract = "A value on the regression line", .arrays = true});
  t.add({.name = "TRIMMEAN", .category = S, .params = {P::range(), P::number()}, .impl = trimmean, .args = "array, percent", .abstract = "Mean of the interior of a data set"});
  // PERCENTRANK shares PERCENTRANK.INC's inclusive behaviour.
  t.add({.name = "PERCENTRANK", .category = S, .params = {P::range(), P::number(), P::number().optional()}, .impl = [](Call& c) { return percentrank(c, false); }, .args = "array, x, [significance]", .abstract = "Percentage rank of a value"});
  t.add({.name = "PERCENTRANK.INC", .category = S, .params = {P::range(), P::number(), P::number().optional()}, .impl = [](Call& c) { return percentrank(c, false); }, .args = "array, x, [significance]", .abstract = "Percentage rank of a value, 0 and 1 included"});
  t.add({.name = "PERCENTRANK.EXC", .category = S, .params = {P::range(), P::number(), P::number().optional()}, .impl = [](Call& c) { return percentrank(c, true); }, .args = "array, x, [significance]", .abstract = "Percentage rank of a value, 0 and 1 excluded"});
  t.add({.name = "FREQUENCY", .category = S, .params = {P::range(), P::range()}, .impl = frequency, .args = "data_array, bins_array", .abstract = "How often values fall into ranges, as a column", .arrays = true, .arrayResult = true});
  t.add({.name = "PROB", .category = S, .params = {P::range(), P::range(), P::number(), P::number().optional()}, .impl = prob, .args = "x_range, prob_range, lower_limit, [upper_limit]", .abstract = "Probability that values lie between two limits", .arrays = true});
  t.add({.name = "PERMUT", .category = S, .params = {P::number(), P::number()}, .impl = permut, .args = "number, number_chosen", .abstract = "Number of permutations"});
}

}  // namespace telvo::kit::formula
