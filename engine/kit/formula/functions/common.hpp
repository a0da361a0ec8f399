#pragma once
// Helpers shared by the function families.

#include "kit/formula/function.hpp"
#include "kit/formula/functions/wildcard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace telvo::kit::formula::fn {

inline Value err(ErrorValue e) { return Value(e); }
inline Value num(double x) {
  if (!std::isfinite(x)) return Value(ErrorValue::Num);
  return Value(x);
}

/// `x` rounded to 15 significant digits: what Excel sees of a binary fraction
/// before rounding (2.675 * 100 is 267.5, not 267.49999999999997).
inline double to15(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  return std::strtod(buf, nullptr);
}

inline double pow10(int n) { return std::pow(10.0, n); }

/// Rounds half away from zero to `digits` decimals (negative digits round to tens …).
inline double roundDigits(double x, int digits, int mode /* 0 nearest, 1 up (away), -1 down (toward 0) */) {
  if (digits > 15) return x;
  if (digits < -308) return 0;
  const double p = pow10(std::abs(digits));
  double scaled = digits >= 0 ? x * p : x / p;
  if (!std::isfinite(scaled)) return x;
  scaled = to15(scaled);
  double r;
  if (mode == 0) {
    r = std::round(scaled);
  } else if (mode > 0) {
    r = scaled < 0 ? -std::ceil(-scaled) : std::ceil(scaled);
  } else {
    r = std::trunc(scaled);
  }
  return digits >= 0 ? r / p : r * p;
}

/// Truncates a number to an integer argument the way Excel reads counts and
/// indexes, clamped to ±2^53 (every argument that large is out of range anyway).
inline std::int64_t toInt(double x) {
  constexpr double kLimit = 9007199254740992.0;
  if (!(x == x)) return 0;
  return static_cast<std::int64_t>(std::trunc(std::clamp(x, -kLimit, kLimit)));
}
/// As toInt, clamped to the range of int (for codes, modes and digit counts).
inline int toInt32(double x) {
  return static_cast<int>(std::clamp<std::int64_t>(toInt(x), -2147483647, 2147483647));
}

/// Every element of a reference or array, or the scalar itself, in row-major
/// order, empty cells included (for functions that care about positions).
struct Grid {
  std::int32_t rows = 1, cols = 1;
  std::vector<Value> cells;
  const Value& at(std::int32_t r, std::int32_t c) const { return cells[static_cast<std::size_t>(r) * cols + c]; }
};
Grid grid(Call& call, const Value& v);

/// A parsed criterion of the *IF and *IFS functions: "=5", ">=10", "<>a*", "ab?c", "", 5, TRUE.
struct Criterion {
  enum class Op : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };
  Op op = Op::Eq;
  Value value;           ///< number, text (folded for matching), logical, error or empty
  bool wildcard = false; ///< text with ? or * (not escaped)
  std::string pattern;   ///< folded pattern for wildcard matching
  std::shared_ptr<const Wildcard> compiled;  ///< `pattern` compiled, when wildcard
  /// Whether a cell matches; with `folded`, the cell's text is already case-folded.
  bool matches(const Value& cell, bool folded = false) const;
};
Criterion parseCriterion(const Value& v);

/// Whether a text contains unescaped wildcards.
bool hasWildcards(std::string_view text);

/// The numbers of a reference or array argument for aggregations, with the
/// "A" variants' rules when `textAndLogical` is set.
struct Aggregate {
  std::vector<double> values;
  std::optional<ErrorValue> err;
};
Aggregate aggregate(Call& call, std::size_t first, bool textAndLogical);

/// Appends the UTF-8 bytes of one code point.
void appendUtf8(std::string& out, char32_t u);

}  // namespace telvo::kit::formula::fn
