// Further math functions: RANDARRAY, hyperbolic and reciprocal trigonometry,
// double factorials, combinations with repetition, BASE and DECIMAL, and
// Roman numerals.

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"

#include <cmath>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// RANDARRAY([rows]; [columns]; [min]; [max]; [whole_number]): omitted numbers take their defaults.
Value randarray(Call& c) {
  // Defaults for rows, columns, min and max, in that order; an omitted argument keeps its slot's
  // default. RANDARRAY() therefore gives a 1 × 1 array holding lo + r · (hi − lo) with lo 0 and hi
  // 1, which is the draw r itself.
  double a[4] = {1, 1, 0, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!c.has(i)) continue;
    // Each present argument is dereferenced and converted to a number, and the first conversion
    // error is returned unchanged.
    const Num n = toNumber(c.deref(c.arg(i)));
    if (n.err) return err(*n.err);
    a[i] = n.v;
  }
  bool whole = false;
  if (c.has(4)) {
    const Bool b = toBool(c.deref(c.arg(4)));
    if (b.err) return err(*b.err);
    whole = b.v;
  }
  // Sizes are truncated toward zero, so 2.9 rows become 2; min and max are kept as given.
  const double rows = std::trunc(a[0]), cols = std::trunc(a[1]), lo = a[2], hi = a[3];
  // A size that truncates to exactly zero, such as 0.5 rows, gives ErrorValue::Calc. A negative
  // size, or min above max, gives #VALUE!.
  if (rows < 1 || cols < 1 || lo > hi) return err(rows == 0 || cols == 0 ? ErrorValue::Calc : ErrorValue::Value);
  // Whole-number mode needs integral bounds, because lo plus the floored offset below would
  // otherwise not be an integer.
  if (whole && (lo != std::floor(lo) || hi != std::floor(hi))) return err(ErrorValue::Value);
  // Checked before the casts to int32, so an oversized request fails with #NUM! instead of being
  // narrowed.
  if (!fitsArray(static_cast<std::int64_t>(rows), static_cast<std::int64_t>(cols))) return err(ErrorValue::Num);
  Array* o = nullptr;
  // makeArray reports the new array through o. Its cells are filled in place, while out is the
  // value returned.
  Value out = makeArray(static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols), &o);
  for (auto& cell : o->cells) {
    const double r = c.random();
    // Whole numbers are spread over lo..hi inclusive by scaling with hi − lo + 1. With lo 1, hi 6
    // and r in [0, 1), floor(r · 6) runs 0 to 5, giving 1 to 6.
    cell = Value(whole ? lo + std::floor(r * (hi - lo + 1)) : lo + r * (hi - lo));
  }
  return out;
}

Value factdouble(Call& c) {
  // After truncation, -1, 0 and 1 skip the loop and give 1. Any other value multiplies every
  // second integer downwards: 7 gives 7 · 5 · 3 = 105.
  const double x = std::trunc(c.num(0));
  if (x < -1 || x > 300) return err(ErrorValue::Num);  // beyond 300!! no double holds it
  double r = 1;
  for (double k = x; k > 1; k -= 2) r *= k;
  return num(r);
}

Value combina(Call& c) {
  const double n = std::trunc(c.num(0)), k = std::trunc(c.num(1));
  if (n == 0 && k == 0) return num(1);
  if (n < 0 || k < 0 || n < k) return err(ErrorValue::Num);
  // C(n + k − 1, k)
  const double top = n + k - 1;
  // Using the smaller of k and top − k keeps the loop short, since C(top, k) = C(top, top − k).
  const double m = std::min(k, top - k);
  double r = 1;
  // After each step r equals C(top − m + i, i), so the partial results stay whole in exact
  // arithmetic. For n 4 and k 3: top is 6, m is 3, and r runs 4, 10, 20. The loop stops as soon as
  // r overflows to infinity.
  for (double i = 1; i <= m && std::isfinite(r); ++i) r = r * (top - m + i) / i;
  // Rounding removes the small error that the divisions leave behind.
  return num(std::round(r));
}

Value baseFn(Call& c) {
  const double x = std::trunc(c.num(0)), radix = std::trunc(c.num(1));
  // Negative numbers, values at or beyond the upper bound, and radixes outside 2..36 give #NUM!.
  // This happens before the cast to an unsigned 64-bit integer.
  if (x < 0 || x >= 9007199254740992.0 || radix < 2 || radix > 36) return err(ErrorValue::Num);
  auto u = static_cast<std::uint64_t>(x);
  const auto b = static_cast<std::uint64_t>(radix);
  std::string out;
  // The do-while emits one digit even for 0, so BASE(0; 2) is "0".
  do {
    // Digits come out least significant first, so each one is inserted at the front. 255 in radix
    // 16 gives 15 → "F", then 15 → "FF".
    out.insert(out.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[u % b]);
    u /= b;
  } while (u > 0);
  if (c.has(2)) {
    const double len = std::trunc(c.num(2));
    // min_length is truncated and must lie in 0..255.
    if (len < 0 || len > 255) return err(ErrorValue::Num);
    // Only pads with leading zeros; a result already longer than min_length is kept whole.
    if (static_cast<double>(out.size()) < len) out.insert(0, static_cast<std::size_t>(len) - out.size(), '0');
  }
  return Value(out);
}

Value decimalFn(Call& c) {
  const std::string_view s = c.str(0);
  const double radix = std::trunc(c.num(1));
  // A radix outside 2..36, or a text longer than 255 characters, gives #NUM!.
  if (radix < 2 || radix > 36 || s.size() > 255) return err(ErrorValue::Num);
  double v = 0;
  for (char ch : s) {
    // d stays -1 for any character that is not an ASCII digit or Latin letter, and the check below
    // turns that into #NUM!.
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'z') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'Z') d = ch - 'A' + 10;
    // Letters match in either case. A digit not below the radix is rejected, so "G" fails in radix
    // 16.
    if (d < 0 || d >= radix) return err(ErrorValue::Num);
    // Horner's rule: "ff" in radix 16 gives 0 · 16 + 15 = 15, then 15 · 16 + 15 = 255. An empty
    // text stays 0.
    v = v * radix + d;
  }
  return num(v);
}

// Classic Roman numerals (form 0) for 0–3999.
Value roman(Call& c) {
  const double x = std::trunc(c.num(0));
  // Truncated first, so 3999.9 passes as 3999; values outside 0..3999 give #VALUE!.
  if (x < 0 || x > 3999) return err(ErrorValue::Value);
  static constexpr std::pair<int, const char*> kParts[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                                                          {40, "XL"},   {10, "X"},   {9, "IX"},   {5, "V"},    {4, "IV"},   {1, "I"}};
  auto n = static_cast<int>(x);
  std::string out;
  // Greedy: the largest part that still fits is taken repeatedly. 1994 becomes M, CM, XC, IV, i.e.
  // MCMXCIV, and 0 yields an empty text.
  for (const auto& [v, s] : kParts) {
    while (n >= v) out += s, n -= v;
  }
  return Value(out);
}

Value arabic(Call& c) {
  std::string_view s = c.str(0);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  bool negative = false;
  // Only outer spaces are trimmed; one leading minus sign then makes the result negative.
  if (!s.empty() && s.front() == '-') negative = true, s.remove_prefix(1);
  auto value = [](char ch) {
    // Lowercase ASCII letters are shifted down by 32 to their uppercase forms, so "mcm" reads like
    // "MCM". Any other character maps to 0.
    switch (ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch) {
      case 'I': return 1;
      case 'V': return 5;
      case 'X': return 10;
      case 'L': return 50;
      case 'C': return 100;
      case 'D': return 500;
      case 'M': return 1000;
      default: return 0;
    }
  };
  double total = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int v = value(s[i]);
    // Any character that is not a Roman symbol gives #VALUE!. This includes an inner space or a
    // second minus sign.
    if (v == 0) return err(ErrorValue::Value);
    const int next = i + 1 < s.size() ? value(s[i + 1]) : 0;
    // A symbol followed by a larger one is subtracted. MCMXCIV adds 1000, subtracts 100, adds
    // 1000, subtracts 10, adds 100, subtracts 1 and adds 5, for 1994. A text reduced to nothing
    // returns 0.
    total += next > v ? -v : v;
  }
  return num(negative ? -total : total);
}

Value pairedSums(Call& c, int kind) {
  // Both arguments are flattened into grids and walked in parallel by cell index, so only their
  // cell counts must match, not their shapes.
  const Grid a = grid(c, c.arg(0)), b = grid(c, c.arg(1));
  if (a.cells.size() != b.cells.size()) return err(ErrorValue::NA);
  double s = 0;
  for (std::size_t k = 0; k < a.cells.size(); ++k) {
    // Errors propagate in cell order; at the same index the first argument's error wins.
    if (a.cells[k].isError()) return a.cells[k];
    if (b.cells[k].isError()) return b.cells[k];
    // A pair where either side is not a number is skipped entirely.
    if (!a.cells[k].isNumber() || !b.cells[k].isNumber()) continue;
    const double x = a.cells[k].num(), y = b.cells[k].num();
    // kind 0 adds x² − y², 1 adds x² + y², and 2 adds (x − y)². For x 3 and y 1 these are 8, 10
    // and 4.
    s += kind == 0 ? x * x - y * y : kind == 1 ? x * x + y * y : (x - y) * (x - y);
  }
  return num(s);
}

// Adapts any double-to-double function into an implementation that reads its first argument as a
// number.
template <double (*F)(double)>
Value unary(Call& c) {
  return num(F(c.num(0)));
}


// A numeric matrix of an argument; nothing when a cell is not a number.
std::optional<Grid> matrix(Call& c, std::size_t i) {
  Grid g = grid(c, c.arg(i));
  for (const Value& v : g.cells) {
    // A single non-number cell rejects the whole matrix, and every caller turns that into #VALUE!.
    if (!v.isNumber()) return std::nullopt;
  }
  return g;
}

// Builds a rows × cols array from m, read in row-major order, so m must hold rows · cols values.
Value fromMatrix(std::int32_t rows, std::int32_t cols, const std::vector<double>& m) {
  if (!fitsArray(rows, cols)) return err(ErrorValue::Num);
  Array* o = nullptr;
  Value out = makeArray(rows, cols, &o);
  for (std::size_t k = 0; k < m.size(); ++k) o->cells[k] = num(m[k]);
  return out;
}

Value mmult(Call& c) {
  auto a = matrix(c, 0), b = matrix(c, 1);
  if (!a || !b || a->cols != b->rows) return err(ErrorValue::Value);
  if (!fitsArray(a->rows, b->cols)) return err(ErrorValue::Num);
  // The product is a->rows × b->cols, stored row-major.
  std::vector<double> m(static_cast<std::size_t>(a->rows) * b->cols, 0.0);
  for (std::int32_t r = 0; r < a->rows; ++r) {
    for (std::int32_t k = 0; k < b->cols; ++k) {
      // checkBudget is consulted once per output cell, before that cell's inner product of a->cols
      // terms.
      c.evaluator().checkBudget();
      double s = 0;
      for (std::int32_t j = 0; j < a->cols; ++j) s += a->at(r, j).num() * b->at(j, k).num();
      m[static_cast<std::size_t>(r) * b->cols + k] = s;
    }
  }
  return fromMatrix(a->rows, b->cols, m);
}

// Gauss–Jordan elimination with partial pivoting: the determinant, and the inverse when asked.
std::optional<double> eliminate(std::vector<double> a, std::int32_t n, std::vector<double>* inverse, Call& c) {
  // The inverse starts as the identity and receives every row operation applied to a. Once a is
  // reduced to the identity, it holds a's inverse.
  if (inverse) {
    inverse->assign(static_cast<std::size_t>(n) * n, 0.0);
    for (std::int32_t i = 0; i < n; ++i) (*inverse)[static_cast<std::size_t>(i) * n + i] = 1;
  }
  // at indexes the row-major n × n buffers by row and column, returning a reference so entries can
  // be changed in place.
  auto at = [n](std::vector<double>& m, std::int32_t r, std::int32_t k) -> double& { return m[static_cast<std::size_t>(r) * n + k]; };
  // det picks up a sign flip for each row swap, and each pivot just before its row is scaled to 1.
  double det = 1;
  for (std::int32_t col = 0; col < n; ++col) {
    c.evaluator().checkBudget();
    std::int32_t pivot = col;
    for (std::int32_t r = col + 1; r < n; ++r) {
      // Partial pivoting: of the rows at or below col, the one with the largest absolute entry in
      // this column is chosen.
      if (std::fabs(at(a, r, col)) > std::fabs(at(a, pivot, col))) pivot = r;
    }
    // A zero pivot here means the matrix is singular. The result is determinant 0, or no value
    // when an inverse was asked for.
    if (at(a, pivot, col) == 0) return inverse ? std::nullopt : std::optional<double>(0.0);
    if (pivot != col) {
      det = -det;
      for (std::int32_t k = 0; k < n; ++k) {
        std::swap(at(a, pivot, k), at(a, col, k));
        if (inverse) std::swap(at(*inverse, pivot, k), at(*inverse, col, k));
      }
    }
    const double p = at(a, col, col);
    // For [[0, 2], [3, 4]], column 0 swaps the rows (det −1) and multiplies by 3 (−3). Column 1's
    // pivot 2 then gives −6 = 0 · 4 − 2 · 3.
    det *= p;
    for (std::int32_t k = 0; k < n; ++k) {
      at(a, col, k) /= p;
      if (inverse) at(*inverse, col, k) /= p;
    }
    // The column is cleared in every other row, above as well as below, so a ends as the identity.
    for (std::int32_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = at(a, r, col);
      if (f == 0) continue;
      for (std::int32_t k = 0; k < n; ++k) {
        at(a, r, k) -= f * at(a, col, k);
        if (inverse) at(*inverse, r, k) -= f * at(*inverse, col, k);
      }
    }
  }
  return det;
}

Value mdeterm(Call& c) {
  auto a = matrix(c, 0);
  if (!a || a->rows != a->cols) return err(ErrorValue::Value);
  std::vector<double> m;
  for (const Value& v : a->cells) m.push_back(v.num());
  // With no inverse requested, eliminate always returns a value, so the dereference holds; a
  // singular matrix gives 0.
  return num(to15(*eliminate(std::move(m), a->rows, nullptr, c)));
}

Value minverse(Call& c) {
  auto a = matrix(c, 0);
  if (!a || a->rows != a->cols) return err(ErrorValue::Value);
  std::vector<double> m, inv;
  for (const Value& v : a->cells) m.push_back(v.num());
  // A singular matrix leaves eliminate empty when an inverse is requested, giving #NUM!.
  if (!eliminate(std::move(m), a->rows, &inv, c)) return err(ErrorValue::Num);
  return fromMatrix(a->rows, a->rows, inv);
}

Value munit(Call& c) {
  const double n = std::trunc(c.num(0));
  // The dimension is truncated: below 1 gives #VALUE!, and a size fitsArray refuses gives #NUM!.
  if (n < 1) return err(ErrorValue::Value);
  if (!fitsArray(static_cast<std::int64_t>(n), static_cast<std::int64_t>(n))) return err(ErrorValue::Num);
  const auto k = static_cast<std::int32_t>(n);
  std::vector<double> m(static_cast<std::size_t>(k) * k, 0.0);
  for (std::int32_t i = 0; i < k; ++i) m[static_cast<std::size_t>(i) * k + i] = 1;
  return fromMatrix(k, k, m);
}


// CEILING.PRECISE, ISO.CEILING and FLOOR.PRECISE: multiples of |significance|, whatever the sign.
Value precise(Call& c, bool up) {
  // The significance is taken as an absolute value, with 1 passed to num as the fallback.
  const double x = c.num(0), sig = std::fabs(c.num(1, 1));
  // A significance of 0 returns 0 whatever x is.
  if (sig == 0) return num(0);
  const double q = to15(x / sig);
  // For x −4.5 and significance −2, q is −2.25. Rounding up gives −2, so −4; rounding down gives
  // −3, so −6.
  return num((up ? std::ceil(q) : std::floor(q)) * sig);
}

Value multinomial(Call& c) {
  auto g = collectNumbers(c);
  if (g.err) return err(*g.err);
  double sum = 0, logs = 0;
  for (double x : g.values) {
    const double k = std::trunc(x);
    if (k < 0) return err(ErrorValue::Num);
    sum += k;
    // Built from log-gamma, since lgamma(k + 1) = ln k!, so (Σk)! / Πk! never forms large
    // factorials. For 2, 3, 4: 9! / (2! · 3! · 4!) = 362880 / 288 = 1260.
    logs -= std::lgamma(k + 1);
  }
  // Rounding removes the exp and lgamma error. With no numbers the exponent is 0 and the result is
  // 1.
  return num(std::round(std::exp(std::lgamma(sum + 1) + logs)));
}

Value seriessum(Call& c) {
  const double x = c.num(0), n = c.num(1), m = c.num(2);
  const Grid g = grid(c, c.arg(3));
  double s = 0, k = 0;
  for (const Value& a : g.cells) {
    if (a.isError()) return a;
    // Any non-number coefficient, a blank included, gives #VALUE!.
    if (!a.isNumber()) return err(ErrorValue::Value);
    // Coefficient k multiplies x raised to n + k · m. With x 2, n 1, m 2 and coefficients 1, 1 the
    // sum is 2¹ + 2³ = 10.
    s += a.num() * std::pow(x, n + k * m);
    ++k;
  }
  return num(s);
}

}  // namespace

void registerMoreMathFunctions(FunctionTable& t) {
  using P = Param;
  const auto M = Category::Math;
  const auto n = P::number();
  // Every parameter is taken as any value, so randarray does its own conversions and error checks.
  // The entry is marked volatile and returns an array.
  t.add({.name = "RANDARRAY", .category = M, .params = {P::any().optional(), P::any().optional(), P::any().optional(), P::any().optional(), P::any().optional()}, .impl = randarray, .args = "[rows], [columns], [min], [max], [whole_number]", .abstract = "An array of random numbers", .isVolatile = true, .arrays = true, .arrayResult = true});
  t.add({.name = "SINH", .category = M, .params = {n}, .impl = unary<std::sinh>, .args = "number", .abstract = "Hyperbolic sine"});
  t.add({.name = "COSH", .category = M, .params = {n}, .impl = unary<std::cosh>, .args = "number", .abstract = "Hyperbolic cosine"});
  t.add({.name = "TANH", .category = M, .params = {n}, .impl = unary<std::tanh>, .args = "number", .abstract = "Hyperbolic tangent"});
  t.add({.name = "ASINH", .category = M, .params = {n}, .impl = unary<std::asinh>, .args = "number", .abstract = "Inverse hyperbolic sine"});
  // ACOSH rejects inputs below 1, and ATANH rejects inputs with magnitude 1 or more, both with
  // #NUM!.
  t.add({.name = "ACOSH", .category = M, .params = {n}, .impl = [](Call& c) { return c.num(0) < 1 ? err(ErrorValue::Num) : num(std::acosh(c.num(0))); }, .args = "number", .abstract = "Inverse hyperbolic cosine"});
  t.add({.name = "ATANH", .category = M, .params = {n}, .impl = [](Call& c) { return std::fabs(c.num(0)) >= 1 ? err(ErrorValue::Num) : num(std::atanh(c.num(0))); }, .args = "number", .abstract = "Inverse hyperbolic tangent"});
  // COT and CSC reject exactly 0 with #DIV/0!, while SEC performs no such check.
  t.add({.name = "COT", .category = M, .params = {n}, .impl = [](Call& c) { return c.num(0) == 0 ? err(ErrorValue::Div0) : num(1 / std::tan(c.num(0))); }, .args = "number", .abstract = "Cotangent"});
  t.add({.name = "SEC", .category = M, .params = {n}, .impl = [](Call& c) { return num(1 / std::cos(c.num(0))); }, .args = "number", .abstract = "Secant"});
  t.add({.name = "CSC", .category = M, .params = {n}, .impl = [](Call& c) { return c.num(0) == 0 ? err(ErrorValue::Div0) : num(1 / std::sin(c.num(0))); }, .args = "number", .abstract = "Cosecant"});
  // Negative inputs give #NUM! before the square root is taken.
  t.add({.name = "SQRTPI", .category = M, .params = {n}, .impl = [](Call& c) { return c.num(0) < 0 ? err(ErrorValue::Num) : num(std::sqrt(c.num(0) * M_PI)); }, .args = "number", .abstract = "Square root of a number times pi"});
  t.add({.name = "FACTDOUBLE", .category = M, .params = {n}, .impl = factdouble, .args = "number", .abstract = "Double factorial"});
  t.add({.name = "COMBINA", .category = M, .params = {n, n}, .impl = combina, .args = "number, number_chosen", .abstract = "Number of combinations with repetitions"});
  t.add({.name = "BASE", .category = M, .params = {n, n, n.optional()}, .impl = baseFn, .args = "number, radix, [min_length]", .abstract = "A number as text in another base"});
  t.add({.name = "DECIMAL", .category = M, .params = {P::text(), n}, .impl = decimalFn, .args = "text, radix", .abstract = "A number in another base as a decimal number"});
  t.add({.name = "ROMAN", .category = M, .params = {n, P::any().optional()}, .impl = roman, .args = "number, [form]", .abstract = "Roman numeral as text"});
  t.add({.name = "ARABIC", .category = M, .params = {P::text()}, .impl = arabic, .args = "text", .abstract = "A Roman numeral as a number"});
  t.add({.name = "MMULT", .category = M, .params = {P::range(), P::range()}, .impl = mmult, .args = "array1, array2", .abstract = "Matrix product of two arrays", .arrays = true, .arrayResult = true});
  t.add({.name = "MDETERM", .category = M, .params = {P::range()}, .impl = mdeterm, .args = "array", .abstract = "Determinant of a matrix", .arrays = true});
  t.add({.name = "MINVERSE", .category = M, .params = {P::range()}, .impl = minverse, .args = "array", .abstract = "Inverse of a matrix", .arrays = true, .arrayResult = true});
  t.add({.name = "MUNIT", .category = M, .params = {n}, .impl = munit, .args = "dimension", .abstract = "The unit matrix of a dimension", .arrayResult = true});
  t.add({.name = "CEILING.PRECISE", .category = M, .params = {n, n.optional()}, .impl = [](Call& c) { return precise(c, true); }, .args = "number, [significance]", .abstract = "Rounds up to a multiple, whatever the sign"});
  // ISO.CEILING shares CEILING.PRECISE's implementation.
  t.add({.name = "ISO.CEILING", .category = M, .params = {n, n.optional()}, .impl = [](Call& c) { return precise(c, true); }, .args = "number, [significance]", .abstract = "Rounds up to a multiple, whatever the sign"});
  t.add({.name = "FLOOR.PRECISE", .category = M, .params = {n, n.optional()}, .impl = [](Call& c) { return precise(c, false); }, .args = "number, [significance]", .abstract = "Rounds down to a multiple, whatever the sign"});
  t.add({.name = "MULTINOMIAL", .category = M, .params = {P::range(), P::range().repeating()}, .impl = multinomial, .args = "number1, [number2], ...", .abstract = "Multinomial of a set of numbers", .arrays = true});
  t.add({.name = "SERIESSUM", .category = M, .params = {n, n, n, P::range()}, .impl = seriessum, .args = "x, n, m, coefficients", .abstract = "Sum of a power series"});
  t.add({.name = "SUMX2MY2", .category = M, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairedSums(c, 0); }, .args = "array_x, array_y", .abstract = "Sum of the differences of squares", .arrays = true});
  t.add({.name = "SUMX2PY2", .category = M, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairedSums(c, 1); }, .args = "array_x, array_y", .abstract = "Sum of the sums of squares", .arrays = true});
  t.add({.name = "SUMXMY2", .category = M, .params = {P::range(), P::range()}, .impl = [](Call& c) { return pairedSums(c, 2); }, .args = "array_x, array_y", .abstract = "Sum of squares of differences", .arrays = true});
}

}  // namespace telvo::kit::formula
