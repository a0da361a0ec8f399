// Math functions: sums, products, rounding, powers and logarithms,
// integer arithmetic, random numbers and trigonometry.

#include "kit/formula/functions/common.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace telvo::kit::formula {

namespace {
using namespace fn;

Value sum(Call& c) {
  double total = 0;
  // forEachNumber feeds every number from argument 0 onward to the lambda. The first error it
  // reports aborts the sum with that error.
  if (auto e = forEachNumber(c, 0, [&](double x) { total += x; })) return err(*e);
  return num(total);
}

Value sumsq(Call& c) {
  double total = 0;
  if (auto e = forEachNumber(c, 0, [&](double x) { total += x * x; })) return err(*e);
  return num(total);
}

Value product(Call& c) {
  double p = 1;
  bool any = false;
  if (auto e = forEachNumber(c, 0, [&](double x) { p *= x, any = true; })) return err(*e);
  // With no numbers at all, the result is 0 and not 1.
  return num(any ? p : 0);
}

// Every argument is turned into a Grid of the first one's shape, and any other shape gives
// #VALUE!. An error cell returns immediately. A non-numeric cell counts as 0, which zeroes that
// position's product, so {1,2} with {3,"x"} gives 3.
Value sumproduct(Call& c) {
  std::vector<Grid> grids;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c.arg(i).isError()) return c.arg(i);
    grids.push_back(grid(c, c.arg(i)));
    if (grids.back().rows != grids[0].rows || grids.back().cols != grids[0].cols) return err(ErrorValue::Value);
  }
  double total = 0;
  const std::size_t n = grids[0].cells.size();
  for (std::size_t k = 0; k < n; ++k) {
    double p = 1;
    for (const auto& g : grids) {
      const Value& v = g.cells[k];
      if (v.isError()) return v;
      p *= v.isNumber() ? v.num() : 0;
    }
    total += p;
  }
  return num(total);
}

Value roundFn(Call& c, int mode) {
  const double digits = c.num(1, 0);
  // Digits are truncated to an integer. The mode is 0 for nearest, 1 for away from zero and -1 for
  // toward zero, as chosen in the registrations.
  return num(roundDigits(c.num(0), toInt32(digits), mode));
}

Value ceilingFn(Call& c) {
  const double x = c.num(0);
  // Significance defaults to ±1 with the number's sign. A positive number with negative
  // significance gives #NUM!, but a negative number with positive significance is allowed.
  const double sig = c.num(1, x < 0 ? -1 : 1);
  if (sig == 0 || x == 0) return num(0);
  if (x > 0 && sig < 0) return err(ErrorValue::Num);
  // to15 removes binary noise before rounding up. 6.3/2.1 is 3.0000000000000004, which would round
  // up to 4, so CEILING(6.3, 2.1) gives 6.3 rather than 8.4.
  return num(std::ceil(to15(x / sig)) * sig);
}

Value floorFn(Call& c) {
  const double x = c.num(0);
  const double sig = c.num(1, x < 0 ? -1 : 1);
  // Zero significance gives 0 only when the number is 0, and #DIV/0! otherwise.
  if (sig == 0) return x == 0 ? num(0) : err(ErrorValue::Div0);
  if (x > 0 && sig < 0) return err(ErrorValue::Num);
  // 0.3/0.1 is 2.9999999999999996 in binary. to15 makes it 3, so FLOOR(0.3, 0.1) does not drop to
  // 0.2.
  return num(std::floor(to15(x / sig)) * sig);
}

Value ceilingMath(Call& c) {
  const double x = c.num(0);
  // The sign of the significance is ignored, and it defaults to 1.
  const double sig = std::fabs(c.num(1, 1));
  const bool away = c.has(2) && c.num(2) != 0;
  if (sig == 0) return num(0);
  const double q = to15(x / sig);
  // A nonzero mode rounds negative numbers away from zero. CEILING.MATH(-2.5) gives -2, while with
  // mode 1 it gives -ceil(2.5), which is -3.
  if (x < 0 && away) return num(-std::ceil(-q) * sig);
  return num(std::ceil(q) * sig);
}

Value floorMath(Call& c) {
  const double x = c.num(0);
  const double sig = std::fabs(c.num(1, 1));
  const bool toward = c.has(2) && c.num(2) != 0;
  if (sig == 0) return num(0);
  const double q = to15(x / sig);
  // A nonzero mode rounds negative numbers toward zero. FLOOR.MATH(-2.5) gives -3, while with mode
  // 1 it gives -2.
  if (x < 0 && toward) return num(-std::floor(-q) * sig);
  return num(std::floor(q) * sig);
}

Value mround(Call& c) {
  const double x = c.num(0), m = c.num(1);
  if (m == 0) return num(0);
  // A multiple of 0 gives 0, and signs that differ give #NUM!.
  if ((x > 0 && m < 0) || (x < 0 && m > 0)) return err(ErrorValue::Num);
  // std::round rounds halves away from zero, so MROUND(5, 2) gives round(2.5)=3 times 2, which is
  // 6.
  return num(std::round(to15(x / m)) * m);
}

Value evenOdd(Call& c, bool even) {
  const double x = c.num(0);
  const double sign = x < 0 ? -1 : 1;
  // The magnitude is rounded up, its parity adjusted, then the sign restored. EVEN(-1.5) gives -2,
  // ODD(2) gives 3 and ODD(0) gives 1.
  double a = std::ceil(to15(std::fabs(x)));
  if (even) {
    if (std::fmod(a, 2) != 0) a += 1;
  } else {
    if (std::fmod(a, 2) == 0) a += 1;
  }
  return num(sign * a);
}

Value gcdLcm(Call& c, bool lcm) {
  auto nums = collectNumbers(c);
  if (nums.err) return err(*nums.err);
  // The starting value 0 works for GCD because gcd(0, b) is b, and 1 works for LCM.
  double acc = lcm ? 1 : 0;
  for (double x : nums.values) {
    if (x < 0) return err(ErrorValue::Num);
    const double v = std::trunc(x);
    if (v > 9007199254740992.0) return err(ErrorValue::Num);
    auto a = static_cast<std::uint64_t>(acc), b = static_cast<std::uint64_t>(v);
    if (lcm) {
      // A zero argument makes the LCM 0 at once.
      if (b == 0) return num(0);
      const std::uint64_t g = std::gcd(a, b);
      // Dividing by the gcd before multiplying keeps the intermediate small. LCM(4, 6) takes acc
      // from 1 to 4, then 4/2·6 = 12.
      acc = static_cast<double>(a / g) * static_cast<double>(b);
      // Beyond 2^53 the multiple cannot be exact (and would not fit the next step).
      if (acc > 9007199254740992.0) return err(ErrorValue::Num);
    } else {
      acc = static_cast<double>(std::gcd(a, b));
    }
  }
  return num(acc);
}

Value fact(Call& c) {
  const double x = std::trunc(c.num(0));
  if (x < 0) return err(ErrorValue::Num);
  // Above 170 the factorial exceeds the largest double, so it gives #NUM!.
  if (x > 170) return err(ErrorValue::Num);
  double r = 1;
  for (int i = 2; i <= static_cast<int>(x); ++i) r *= i;
  return num(r);
}

Value mod(Call& c) {
  const double n = c.num(0), d = c.num(1);
  if (d == 0) return err(ErrorValue::Div0);
  // n − d·INT(n/d), the quotient seen to 15 digits as Excel sees it: 6.3/2.1 is
  // 3.0000000000000004 in binary but 3 on the sheet, so MOD(6.3;2.1) is 0.
  const double q = std::floor(to15(n / d));
  double r = n - d * q;
  // What is left of binary rounding next to 0 or next to the divisor is 0;
  // the result takes the divisor's sign.
  const double noise = std::max(std::fabs(n), std::fabs(d)) * 1e-14;
  if (std::fabs(r) <= noise || std::fabs(r - d) <= noise) r = 0;
  // MOD(-1, 3): q is floor(-1/3), which is -1, so r is -1+3 = 2. This step only corrects a
  // remainder left with the wrong sign.
  if (r != 0 && (r < 0) != (d < 0)) r += d;
  // This turns a negative zero into 0.
  return num(r == 0 ? 0 : r);
}

Value quotient(Call& c) {
  if (c.num(1) == 0) return err(ErrorValue::Div0);
  // The result is truncated toward zero, so QUOTIENT(-7, 2) gives -3 and not -4.
  return num(std::trunc(c.num(0) / c.num(1)));
}

Value power(Call& c) {
  const double x = c.num(0), y = c.num(1);
  if (x == 0 && y == 0) return err(ErrorValue::Num);
  if (x == 0 && y < 0) return err(ErrorValue::Div0);
  // A negative base with a fractional exponent gives #NUM!, for example POWER(-8, 1/3).
  if (x < 0 && y != std::floor(y)) return err(ErrorValue::Num);
  return num(std::pow(x, y));
}

Value logFn(Call& c) {
  const double x = c.num(0);
  // The base defaults to 10. Base 1 would divide by log(1) = 0, hence #DIV/0!.
  const double base = c.num(1, 10);
  if (x <= 0 || base <= 0) return err(ErrorValue::Num);
  if (base == 1) return err(ErrorValue::Div0);
  return num(std::log(x) / std::log(base));
}

Value randBetween(Call& c) {
  // Bounds are rounded inward, so RANDBETWEEN(1.2, 3.8) draws from 2 and 3. lo > hi after rounding
  // gives #NUM!.
  const double lo = std::ceil(c.num(0)), hi = std::floor(c.num(1));
  if (lo > hi) return err(ErrorValue::Num);
  return num(lo + std::floor(c.random() * (hi - lo + 1)));
}

Value combin(Call& c) {
  const double n = std::trunc(c.num(0)), k = std::trunc(c.num(1));
  if (n < 0 || k < 0 || k > n) return err(ErrorValue::Num);
  // C(n, k) = C(n, n−k), so only min(k, n−k) factors are multiplied.
  const double m = std::min(k, n - k);
  // C(n, m) >= C(2m, m) >= 4^m / (2m + 1): from m = 520 on no double holds it.
  if (m > 520) return err(ErrorValue::Num);
  double r = 1;
  // Each step leaves C(n−m+i, i), so COMBIN(5, 2) goes 4, then 4·5/2 = 10. The final round removes
  // floating drift, and the loop stops once r is no longer finite.
  for (double i = 1; i <= m && std::isfinite(r); ++i) r = r * (n - m + i) / i;
  return num(std::round(r));
}

// Wraps any double(double) function pointer as a one-argument formula function.
template <double (*F)(double)>
Value unaryFn(Call& c) {
  return num(F(c.num(0)));
}

double sign(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }
double radians(double x) { return x * M_PI / 180.0; }
double degrees(double x) { return x * 180.0 / M_PI; }

}  // namespace

void registerMathFunctions(FunctionTable& t) {
  using P = Param;
  const auto M = Category::Math;
  t.add({.name = "SUM", .category = M, .params = {P::range(), P::range().repeating()}, .impl = sum, .args = "number1, [number2], ...", .abstract = "Adds its arguments", .arrays = true});
  t.add({.name = "SUMSQ", .category = M, .params = {P::range(), P::range().repeating()}, .impl = sumsq, .args = "number1, [number2], ...", .abstract = "Sum of the squares of the arguments", .arrays = true});
  t.add({.name = "PRODUCT", .category = M, .params = {P::range(), P::range().repeating()}, .impl = product, .args = "number1, [number2], ...", .abstract = "Multiplies its arguments", .arrays = true});
  t.add({.name = "SUMPRODUCT", .category = M, .params = {P::range(), P::range().repeating()}, .impl = sumproduct, .args = "array1, [array2], ...", .abstract = "Sum of the products of corresponding elements", .arrays = true});
  t.add({.name = "ROUND", .category = M, .params = {P::number(), P::number()}, .impl = [](Call& c) { return roundFn(c, 0); }, .args = "number, num_digits", .abstract = "Rounds a number to a number of digits"});
  t.add({.name = "ROUNDUP", .category = M, .params = {P::number(), P::number()}, .impl = [](Call& c) { return roundFn(c, 1); }, .args = "number, num_digits", .abstract = "Rounds a number away from zero"});
  t.add({.name = "ROUNDDOWN", .category = M, .params = {P::number(), P::number()}, .impl = [](Call& c) { return roundFn(c, -1); }, .args = "number, num_digits", .abstract = "Rounds a number toward zero"});
  // TRUNC shares ROUNDDOWN's mode. Its digits are optional because roundFn defaults them to 0.
  t.add({.name = "TRUNC", .category = M, .params = {P::number(), P::number().optional()}, .impl = [](Call& c) { return roundFn(c, -1); }, .args = "number, [num_digits]", .abstract = "Truncates a number"});
  // to15 comes before floor, so INT(0.3/0.1) gives 3 and not 2.
  t.add({.name = "INT", .category = M, .params = {P::number()}, .impl = [](Call& c) { return num(std::floor(to15(c.num(0)))); }, .args = "number", .abstract = "Rounds a number down to an integer"});
  t.add({.name = "CEILING", .category = M, .params = {P::number(), P::number().optional()}, .impl = ceilingFn, .args = "number, significance", .abstract = "Rounds up to a multiple of significance"});
  t.add({.name = "FLOOR", .category = M, .params = {P::number(), P::number().optional()}, .impl = floorFn, .args = "number, significance", .abstract = "Rounds down to a multiple of significance"});
  t.add({.name = "CEILING.MATH", .category = M, .params = {P::number(), P::number().optional(), P::number().optional()}, .impl = ceilingMath, .args = "number, [significance], [mode]", .abstract = "Rounds up to a multiple"});
  t.add({.name = "FLOOR.MATH", .category = M, .params = {P::number(), P::number().optional(), P::number().optional()}, .impl = floorMath, .args = "number, [significance], [mode]", .abstract = "Rounds down to a multiple"});
  t.add({.name = "MROUND", .category = M, .params = {P::number(), P::number()}, .impl = mround, .args = "number, multiple", .abstract = "Rounds to the nearest multiple"});
  t.add({.name = "ABS", .category = M, .params = {P::number()}, .impl = unaryFn<std::fabs>, .args = "number", .abstract = "Absolute value"});
  t.add({.name = "SIGN", .category = M, .params = {P::number()}, .impl = unaryFn<sign>, .args = "number", .abstract = "Sign of a number"});
  t.add({.name = "POWER", .category = M, .params = {P::number(), P::number()}, .impl = power, .args = "number, power", .abstract = "A number raised to a power"});
  t.add({.name = "SQRT", .category = M, .params = {P::number()}, .impl = [](Call& c) { return c.num(0) < 0 ? err(ErrorValue::Num) : num(std::sqrt(c.num(0))); }, .args = "number", .abstract = "Square root"});
  t.add({.name = "EXP", .category = M, .params = {P::number()}, .impl = unaryFn<std::exp>, .args = "number", .abstract = "e raised to a power"});
  t.add({.name = "LN", .category = M, .params = {P::number()}, .impl = [](Call& c) { return c.num(0) <= 0 ? err(ErrorValue::Num) : num(std::log(c.num(0))); }, .args = "number", .abstract = "Natural logarithm"});
  t.add({.name = "LOG10", .category = M, .params = {P::number()}, .impl = [](Call& c) { return c.num(0) <= 0 ? err(ErrorValue::Num) : num(std::log10(c.num(0))); }, .args = "number", .abstract = "Base-10 logarithm"});
  t.add({.name = "LOG", .category = M, .params = {P::number(), P::number().optional()}, .impl = logFn, .args = "number, [base]", .abstract = "Logarithm to a base"});
  t.add({.name = "PI", .category = M, .params = {}, .impl = [](Call&) { return Value(M_PI); }, .args = "", .abstract = "The number pi"});
  t.add({.name = "RAND", .category = M, .params = {}, .impl = [](Call& c) { return Value(c.random()); }, .args = "", .abstract = "A random number between 0 and 1", .isVolatile = true});
  t.add({.name = "RANDBETWEEN", .category = M, .params = {P::number(), P::number()}, .impl = randBetween, .args = "bottom, top", .abstract = "A random integer between two numbers", .isVolatile = true});
  t.add({.name = "EVEN", .category = M, .params = {P::number()}, .impl = [](Call& c) { return evenOdd(c, true); }, .args = "number", .abstract = "Rounds up to an even integer"});
  t.add({.name = "ODD", .category = M, .params = {P::number()}, .impl = [](Call& c) { return evenOdd(c, false); }, .args = "number", .abstract = "Rounds up to an odd integer"});
  t.add({.name = "GCD", .category = M, .params = {P::range(), P::range().repeating()}, .impl = [](Call& c) { return gcdLcm(c, false); }, .args = "number1, [number2], ...", .abstract = "Greatest common divisor", .arrays = true});
  t.add({.name = "LCM", .category = M, .params = {P::range(), P::range().repeating()}, .impl = [](Call& c) { return gcdLcm(c, true); }, .args = "number1, [number2], ...", .abstract = "Least common multiple", .arrays = true});
  t.add({.name = "FACT", .category = M, .params = {P::number()}, .impl = fact, .args = "number", .abstract = "Factorial"});
  t.add({.name = "MOD", .category = M, .params = {P::number(), P::number()}, .impl = mod, .args = "number, divisor", .abstract = "Remainder of a division"});
  t.add({.name = "QUOTIENT", .category = M, .params = {P::number(), P::number()}, .impl = quotient, .args = "numerator, denominator", .abstract = "Integer part of a division"});
  t.add({.name = "COMBIN", .category = M, .params = {P::number(), P::number()}, .impl = combin, .args = "number, number_chosen", .abstract = "Number of combinations"});
  t.add({.name = "RADIANS", .category = M, .params = {P::number()}, .impl = unaryFn<radians>, .args = "angle", .abstract = "Degrees to radians"});
  t.add({.name = "DEGREES", .category = M, .params = {P::number()}, .impl = unaryFn<degrees>, .args = "angle", .abstract = "Radians to degrees"});
  t.add({.name = "SIN", .category = M, .params = {P::number()}, .impl = unaryFn<std::sin>, .args = "number", .abstract = "Sine"});
  t.add({.name = "COS", .category = M, .params = {P::number()}, .impl = unaryFn<std::cos>, .args = "number", .abstract = "Cosine"});
  t.add({.name = "TAN", .category = M, .params = {P::number()}, .impl = unaryFn<std::tan>, .args = "number", .abstract = "Tangent"});
  t.add({.name = "ASIN", .category = M, .params = {P::number()}, .impl = [](Call& c) { return std::fabs(c.num(0)) > 1 ? err(ErrorValue::Num) : num(std::asin(c.num(0))); }, .args = "number", .abstract = "Arcsine"});
  t.add({.name = "ACOS", .category = M, .params = {P::number()}, .impl = [](Call& c) { return std::fabs(c.num(0)) > 1 ? err(ErrorValue::Num) : num(std::acos(c.num(0))); }, .args = "number", .abstract = "Arccosine"});
  t.add({.name = "ATAN", .category = M, .params = {P::number()}, .impl = unaryFn<std::atan>, .args = "number", .abstract = "Arctangent"});
  // The first argument is x and is passed second to std::atan2. Both zero gives #DIV/0!.
  t.add({.name = "ATAN2", .category = M, .params = {P::number(), P::number()}, .impl = [](Call& c) { return c.num(0) == 0 && c.num(1) == 0 ? err(ErrorValue::Div0) : num(std::atan2(c.num(1), c.num(0))); }, .args = "x_num, y_num", .abstract = "Arctangent from coordinates"});
}

}  // namespace telvo::kit::formula
