// Probability distributions: normal, Student's t, chi-squared, F, binomial,
// Poisson, exponential, gamma, beta, log-normal and Weibull, their inverses,
// and the confidence intervals built on them. The inverses search the
// cumulative function, so that a distribution and its inverse agree to the
// last digits.

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"

#include <cmath>
#include <functional>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// Relative convergence tolerance for the series and continued fractions below, close to double
// precision.
constexpr double kEps = 1e-16;

// Uses erfc of -z/√2 so the far lower tail keeps its precision instead of cancelling in 1 + erf.
// At z = 0 it gives 0.5 · erfc(0) = 0.5.
double normCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
double normPdf(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI); }

// Regularised lower incomplete gamma P(a, x).
double gammaP(double a, double x) {
  // lead is the logarithm of x^a e^(-x) / Γ(a), kept in logs so large a or x do not overflow.
  // Below x = a + 1 the power series converges quickly and gives P directly. Above it, the
  // continued fraction gives the upper part Q, and P = 1 - Q. Both loops stop after at most 10000
  // terms, and the results are clamped into [0, 1].
  if (x <= 0) return 0;
  const double lead = a * std::log(x) - x - std::lgamma(a);
  if (x < a + 1) {
    // The series terms are x^n / (a (a + 1) … (a + n)), each obtained from the previous one by a
    // single multiplication.
    double term = 1 / a, sum = term;
    for (int n = 1; n < 10000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kEps) break;
    }
    return std::min(1.0, sum * std::exp(lead));
  }
  // Continued fraction for Q(a, x) (modified Lentz).
  double b = x + 1 - a, c = 1 / 1e-300, d = 1 / b, h = d;
  for (int i = 1; i < 10000; ++i) {
    // The numerator of the i-th term of the fraction is -i (i - a), and b grows by 2 each step.
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < 1e-300) d = 1e-300;
    c = b + an / c;
    if (std::fabs(c) < 1e-300) c = 1e-300;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < kEps) break;
  }
  return std::max(0.0, 1 - std::exp(lead) * h);
}

// Evaluates the continued fraction of the incomplete beta with the same modified Lentz scheme.
// Each pass applies the even term m (b - m) x / … and then the odd term -(a + m)(a + b + m) x / ….
// The loop stops once the odd step changes the product by less than kEps.
double betaCf(double a, double b, double x) {
  double c = 1, d = 1 - (a + b) * x / (a + 1);
  if (std::fabs(d) < 1e-300) d = 1e-300;
  d = 1 / d;
  double h = d;
  for (int m = 1; m < 10000; ++m) {
    const int m2 = 2 * m;
    double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
    d = 1 + aa * d;
    if (std::fabs(d) < 1e-300) d = 1e-300;
    c = 1 + aa / c;
    if (std::fabs(c) < 1e-300) c = 1e-300;
    d = 1 / d;
    h *= d * c;
    aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
    d = 1 + aa * d;
    if (std::fabs(d) < 1e-300) d = 1e-300;
    c = 1 + aa / c;
    if (std::fabs(c) < 1e-300) c = 1e-300;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < kEps) break;
  }
  return h;
}

// Regularised incomplete beta I_x(a, b).
double betaI(double a, double b, double x) {
  // Outside (0, 1) the integral is 0 or 1 outright.
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // front is x^a (1 - x)^b / B(a, b), computed in logs; log1p keeps (1 - x) accurate for small x.
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  // The fraction converges fast only below (a + 1) / (a + b + 2). Above it, the symmetry I_x(a, b)
  // = 1 - I_{1-x}(b, a) is used instead.
  if (x < (a + 1) / (a + b + 2)) return front * betaCf(a, b, x) / a;
  return 1 - front * betaCf(b, a, 1 - x) / b;
}

double tCdf(double t, double df) {
  // tail is P(T > |t|) = ½ I_{df/(df+t²)}(df/2, ½). At t = 0 the argument is 1, betaI gives 1,
  // tail is 0.5, and the result is 0.5.
  const double tail = 0.5 * betaI(df / 2, 0.5, df / (df + t * t));
  return t >= 0 ? 1 - tail : tail;
}
double tPdf(double t, double df) {
  // The gamma ratio is taken as a difference of lgamma values, which keeps it finite for large df.
  return std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2)) / std::sqrt(df * M_PI) * std::pow(1 + t * t / df, -(df + 1) / 2);
}
// Chi-squared with k degrees of freedom is the gamma distribution of shape k/2 and scale 2.
double chiCdf(double x, double k) { return gammaP(k / 2, x / 2); }
// The F cumulative value is I_{d1x/(d1x+d2)}(d1/2, d2/2), and zero for x ≤ 0.
double fCdf(double x, double d1, double d2) { return x <= 0 ? 0 : betaI(d1 / 2, d2 / 2, d1 * x / (d1 * x + d2)); }
// b is the scale. At x = 0 the density is 1/b for shape 1, infinite for shapes below 1 and 0
// above; the log form cannot handle these cases.
double gammaPdf(double x, double a, double b) {
  if (x < 0) return 0;
  if (x == 0) return a == 1 ? 1 / b : (a < 1 ? INFINITY : 0);
  return std::exp((a - 1) * std::log(x) - x / b - std::lgamma(a) - a * std::log(b));
}
// The density on [0, 1] is computed in logs and is zero outside.
double betaPdf(double x, double a, double b) {
  if (x < 0 || x > 1) return 0;
  return std::exp((a - 1) * std::log(x) + (b - 1) * std::log1p(-x) + std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b));
}

// The x in [lo, hi] (hi grown while the function is still below p) where an
// increasing cdf reaches p; nothing when no bracket is found.
std::optional<double> invert(const std::function<double(double)>& cdf, double p, double lo, double hi, bool growHi = true) {
  // Doubling hi only widens a positive bound, at most 1100 times; if no bracket is found, the
  // caller gets nothing. lo is widened only when it is below -1; other lower bounds are used as
  // given. Bisection then halves the bracket up to 400 times. It stops early when the midpoint
  // equals an end, meaning the two bounds are adjacent doubles.
  for (int i = 0; growHi && cdf(hi) < p && i < 1100; ++i) hi *= 2;
  if (cdf(hi) < p) return std::nullopt;
  if (lo < -1) {
    for (int i = 0; cdf(lo) > p && i < 1100; ++i) lo *= 2;
  }
  for (int i = 0; i < 400; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid == lo || mid == hi) break;
    if (cdf(mid) < p) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// Maps an empty search result to #NUM!.
Value fromOpt(std::optional<double> x) { return x ? num(*x) : err(ErrorValue::Num); }

// --- normal and log-normal ----------------------------------------------------------

Value normDist(Call& c) {
  // The fourth argument chooses the cumulative value. The density is the standard one at z divided
  // by sd; x = 1, mean 0 and sd 2 give z = 0.5.
  const double x = c.num(0), mean = c.num(1), sd = c.num(2);
  if (sd <= 0) return err(ErrorValue::Num);
  const double z = (x - mean) / sd;
  return num(c.flag(3) ? normCdf(z) : normPdf(z) / sd);
}

double normSInv(double p) {
  // The bracket never grows. The dereference relies on normCdf(40) rounding to 1, which no p below
  // 1 exceeds.
  return *invert([](double z) { return normCdf(z); }, p, -40, 40, false);
}

Value normInv(Call& c) {
  const double p = c.num(0), mean = c.num(1), sd = c.num(2);
  if (p <= 0 || p >= 1 || sd <= 0) return err(ErrorValue::Num);
  // The standard quantile is scaled back: NORM.INV(0.975, 10, 2) is about 10 + 2 × 1.96 = 13.92.
  return num(mean + sd * normSInv(p));
}

Value normSDist(Call& c) {
  const double z = c.num(0);
  // Takes z directly, with no scale to divide by.
  return num(c.flag(1) ? normCdf(z) : normPdf(z));
}

Value normSInvFn(Call& c) {
  const double p = c.num(0);
  if (p <= 0 || p >= 1) return err(ErrorValue::Num);
  return num(normSInv(p));
}

Value lognormDist(Call& c) {
  // log(x) is normal with the given mean and sd. The density gains the factor 1/x from that change
  // of variable, so x must be positive.
  const double x = c.num(0), mean = c.num(1), sd = c.num(2);
  if (x <= 0 || sd <= 0) return err(ErrorValue::Num);
  const double z = (std::log(x) - mean) / sd;
  return num(c.flag(3) ? normCdf(z) : normPdf(z) / (x * sd));
}

Value lognormInv(Call& c) {
  const double p = c.num(0), mean = c.num(1), sd = c.num(2);
  if (p <= 0 || p >= 1 || sd <= 0) return err(ErrorValue::Num);
  // The normal quantile of log(x) is mapped back through exp.
  return num(std::exp(mean + sd * normSInv(p)));
}

// --- Student's t ----------------------------------------------------------------------

Value tDist(Call& c) {
  // Degrees of freedom are truncated, so 2.9 becomes 2; fewer than 1 is #NUM!.
  const double x = c.num(0), df = std::trunc(c.num(1));
  if (df < 1) return err(ErrorValue::Num);
  return num(c.flag(2) ? tCdf(x, df) : tPdf(x, df));
}

Value tDistRt(Call& c) {
  const double x = c.num(0), df = std::trunc(c.num(1));
  if (df < 1) return err(ErrorValue::Num);
  // Right tail, P(T > x).
  return num(1 - tCdf(x, df));
}

Value tDist2t(Call& c) {
  const double x = c.num(0), df = std::trunc(c.num(1));
  if (df < 1 || x < 0) return err(ErrorValue::Num);
  // The two-tailed value 2 · P(T > x) equals betaI without the halving used in tCdf. Negative x is
  // rejected.
  return num(betaI(df / 2, 0.5, df / (df + x * x)));
}

std::optional<double> tInv(double p, double df) {
  // Starting at ±1000, both bounds can grow by doubling; the lower one can because it is below -1.
  return invert([df](double t) { return tCdf(t, df); }, p, -1e3, 1e3);
}

Value tInvFn(Call& c) {
  const double p = c.num(0), df = std::trunc(c.num(1));
  if (p <= 0 || p >= 1 || df < 1) return err(ErrorValue::Num);
  return fromOpt(tInv(p, df));
}

Value tInv2t(Call& c) {
  const double p = c.num(0), df = std::trunc(c.num(1));
  // p is the two-tailed probability, so the search is for the 1 - p/2 quantile. p = 0.05 with df =
  // 10 gives about 2.228, and p = 1 gives the median, 0.
  if (p <= 0 || p > 1 || df < 1) return err(ErrorValue::Num);
  return fromOpt(tInv(1 - p / 2, df));
}

// --- chi-squared and F ------------------------------------------------------------------

Value chisqDist(Call& c) {
  // k is truncated and bounded by 1e10. The density is gammaPdf with shape k/2 and scale 2.
  const double x = c.num(0), k = std::trunc(c.num(1));
  if (x < 0 || k < 1 || k > 1e10) return err(ErrorValue::Num);
  return num(c.flag(2) ? chiCdf(x, k) : gammaPdf(x, k / 2, 2));
}

Value chisqDistRt(Call& c) {
  const double x = c.num(0), k = std::trunc(c.num(1));
  if (x < 0 || k < 1 || k > 1e10) return err(ErrorValue::Num);
  return num(1 - chiCdf(x, k));
}

// The right-tailed form first turns p into its left-tailed counterpart. The probability whose
// quantile is infinite (1 on the left, 0 on the right) is rejected, and a left p of 0 makes the
// bisection shrink toward 0. The search starts with hi = max(1, k), near the mean k.
Value chisqInv(Call& c, bool right) {
  double p = c.num(0);
  const double k = std::trunc(c.num(1));
  if (p < 0 || p > 1 || (right ? p == 0 : p == 1) || k < 1 || k > 1e10) return err(ErrorValue::Num);
  if (right) p = 1 - p;
  return fromOpt(invert([k](double x) { return chiCdf(x, k); }, p, 0, std::max(1.0, k)));
}

Value fDist(Call& c) {
  // Degrees of freedom are truncated; x may be 0 but not negative.
  const double x = c.num(0), d1 = std::trunc(c.num(1)), d2 = std::trunc(c.num(2));
  if (x < 0 || d1 < 1 || d2 < 1) return err(ErrorValue::Num);
  if (c.flag(3)) return num(fCdf(x, d1, d2));
  // At x = 0 the density is returned as 1 for d1 = 2 and as 0 otherwise, since the logarithms
  // below are undefined there.
  if (x == 0) return num(d1 == 2 ? 1 : 0);
  // lp is the log density: half of d1 log(d1 x) + d2 log d2 - (d1 + d2) log(d1 x + d2), less log x
  // and less log B(d1/2, d2/2), the beta function taken via lgamma.
  const double lp = 0.5 * (d1 * std::log(d1 * x) + d2 * std::log(d2) - (d1 + d2) * std::log(d1 * x + d2)) - std::log(x) -
                    (std::lgamma(d1 / 2) + std::lgamma(d2 / 2) - std::lgamma((d1 + d2) / 2));
  return num(std::exp(lp));
}

Value fDistRt(Call& c) {
  const double x = c.num(0), d1 = std::trunc(c.num(1)), d2 = std::trunc(c.num(2));
  if (x < 0 || d1 < 1 || d2 < 1) return err(ErrorValue::Num);
  return num(1 - fCdf(x, d1, d2));
}

// Mirrors chisqInv, using the F cumulative value and a first upper bound of 10 that invert doubles
// as needed.
Value fInv(Call& c, bool right) {
  double p = c.num(0);
  const double d1 = std::trunc(c.num(1)), d2 = std::trunc(c.num(2));
  if (p < 0 || p > 1 || (right ? p == 0 : p == 1) || d1 < 1 || d2 < 1) return err(ErrorValue::Num);
  if (right) p = 1 - p;
  return fromOpt(invert([d1, d2](double x) { return fCdf(x, d1, d2); }, p, 0, 10));
}

// --- discrete -------------------------------------------------------------------------------

double binomPmf(double k, double n, double p) {
  // A p of 0 or 1 is settled before the logs, where 0 × log 0 would give NaN instead of the
  // certain outcome.
  if (p == 0) return k == 0 ? 1 : 0;
  if (p == 1) return k == n ? 1 : 0;
  return std::exp(std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1) + k * std::log(p) + (n - k) * std::log1p(-p));
}

Value binomDist(Call& c) {
  const double k = std::trunc(c.num(0)), n = std::trunc(c.num(1)), p = c.num(2);
  // k and n are truncated. A k above n, or a p outside [0, 1], is #NUM!.
  if (k < 0 || k > n || p < 0 || p > 1) return err(ErrorValue::Num);
  if (!c.flag(3)) return num(binomPmf(k, n, p));
  // P(X ≤ k) = I_{1−p}(n − k, k + 1), without summing k terms.
  if (k == n || p == 0) return num(1);
  if (p == 1) return num(0);
  return num(betaI(n - k, k + 1, 1 - p));
}

Value poissonDist(Call& c) {
  const double k = std::trunc(c.num(0)), mean = c.num(1);
  if (k < 0 || mean < 0) return err(ErrorValue::Num);
  // The cumulative value is the upper incomplete gamma Q(k + 1, mean) = 1 - P. For example, k = 0
  // with mean 1 gives 1 - (1 - e^(-1)), about 0.368. A mean of 0 puts all the probability at 0.
  if (c.flag(2)) return num(mean == 0 ? 1 : 1 - gammaP(k + 1, mean));
  if (mean == 0) return num(k == 0 ? 1 : 0);
  // The density e^(-mean) mean^k / k!, computed in logs.
  return num(std::exp(k * std::log(mean) - mean - std::lgamma(k + 1)));
}

// --- further discrete distributions ---------------------------------------------------

double lchoose(double n, double k) { return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1); }

// Models k successes in a sample of n drawn without replacement from N items, of which K are
// successes. The checks reject counts that no such draw can produce. The cumulative sum starts at
// the least possible k, max(0, n - (N - K)), since fewer successes would need more failures than
// exist. The sum is capped at 1 against rounding.
Value hypgeomDist(Call& c) {
  const double k = std::trunc(c.num(0)), n = std::trunc(c.num(1)), K = std::trunc(c.num(2)), N = std::trunc(c.num(3));
  if (k < 0 || n <= 0 || K <= 0 || N <= 0 || n > N || K > N || k > n || k > K || n - k > N - K) return err(ErrorValue::Num);
  auto pmf = [&](double i) { return std::exp(lchoose(K, i) + lchoose(N - K, n - i) - lchoose(N, n)); };
  if (!c.flag(4)) return num(pmf(k));
  double s = 0;
  for (double i = std::max(0.0, n - (N - K)); i <= k; ++i) {
    c.evaluator().checkBudget();
    s += pmf(i);
  }
  return num(std::min(1.0, s));
}

Value negbinomDist(Call& c) {
  // Models f failures before the s-th success, with success probability p. The cumulative value is
  // I_p(s, f + 1), and the density is C(f + s - 1, s - 1) p^s (1 - p)^f.
  const double f = std::trunc(c.num(0)), s = std::trunc(c.num(1)), p = c.num(2);
  if (f < 0 || s < 1 || p < 0 || p > 1) return err(ErrorValue::Num);
  if (c.flag(3)) return num(betaI(s, f + 1, p));
  return num(std::exp(lchoose(f + s - 1, s - 1) + s * std::log(p) + f * std::log1p(-p)));
}

// The smallest k whose cumulative binomial probability reaches alpha.
Value binomInv(Call& c) {
  // n is truncated, and alpha must lie strictly inside (0, 1).
  const double n = std::trunc(c.num(0)), p = c.num(1), alpha = c.num(2);
  if (n < 0 || p < 0 || p > 1 || alpha <= 0 || alpha >= 1) return err(ErrorValue::Num);
  // Uses the same beta form and end cases as binomDist. cdf(n) is 1, so the answer always lies in
  // [0, n].
  auto cdf = [&](double k) { return k >= n ? 1.0 : (p == 0 ? 1.0 : p == 1 ? 0.0 : betaI(n - k, k + 1, 1 - p)); };
  double lo = 0, hi = n;
  // Binary search over whole k, keeping cdf(hi) ≥ alpha and cdf(lo - 1) < alpha until lo = hi.
  // With n = 10, p = 0.5 and alpha = 0.5: mid 5 (0.623) sets hi to 5, mid 2 (0.055) sets lo to 3,
  // mid 4 (0.377) sets lo to 5, and the result is 5.
  while (lo < hi) {
    const double mid = std::floor((lo + hi) / 2);
    if (cdf(mid) >= alpha) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return num(lo);
}

Value binomDistRange(Call& c) {
  const double n = std::trunc(c.num(0)), p = c.num(1), s1 = std::trunc(c.num(2));
  // Without a fourth argument the range is the single outcome s1, giving its probability alone.
  const double s2 = c.has(3) ? std::trunc(c.num(3)) : s1;
  if (n < 0 || p < 0 || p > 1 || s1 < 0 || s1 > n || s2 < s1 || s2 > n) return err(ErrorValue::Num);
  double sum = 0;
  // Sums the individual probabilities from s1 to s2, capped at 1 against rounding.
  for (double k = s1; k <= s2; ++k) {
    c.evaluator().checkBudget();
    sum += binomPmf(k, n, p);
  }
  return num(std::min(1.0, sum));
}

// --- tests of hypotheses -------------------------------------------------------------------

std::optional<ErrorValue> sampleOf(Call& c, std::size_t i, std::vector<double>& out) {
  // Flattens argument i through grid and appends its numbers to out. The first error cell is
  // returned; other non-numbers are skipped.
  const Grid g = grid(c, c.arg(i));
  for (const Value& v : g.cells) {
    if (v.isError()) return v.error();
    if (v.isNumber()) out.push_back(v.num());
  }
  return std::nullopt;
}

double meanOf(const std::vector<double>& v) {
  // Empty input gives 0/0, so callers check sizes first.
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

double sampleVariance(const std::vector<double>& v) {
  const double m = meanOf(v);
  double ss = 0;
  for (double x : v) ss += (x - m) * (x - m);
  // Divides by n - 1, so at least two values are needed; callers check this.
  return ss / static_cast<double>(v.size() - 1);
}

Value zTest(Call& c) {
  std::vector<double> v;
  if (auto e = sampleOf(c, 0, v)) return err(*e);
  // Without sigma, the sample's own deviation needs two values, or the result is #DIV/0!. With
  // sigma, one value suffices and only an empty sample is #N/A. Because of this order, an empty
  // sample without sigma gives #DIV/0!.
  if (v.size() < 2 && !c.has(2)) return err(ErrorValue::Div0);
  if (v.empty()) return err(ErrorValue::NA);
  const double sigma = c.has(2) ? c.num(2) : std::sqrt(sampleVariance(v));
  if (sigma <= 0) return err(ErrorValue::Div0);
  // Returns P(Z ≥ z) for z = (mean - x) / (sigma / √n), the upper one-tailed probability.
  return num(1 - normCdf((meanOf(v) - c.num(1)) / (sigma / std::sqrt(static_cast<double>(v.size())))));
}

Value tTest(Call& c) {
  // tails must be 1 or 2. type 1 is paired, 2 is two samples of equal variance, and 3 is unequal
  // variance. Other values are #NUM!.
  const double tails = std::trunc(c.num(2)), type = std::trunc(c.num(3));
  if ((tails != 1 && tails != 2) || type < 1 || type > 3) return err(ErrorValue::Num);
  double t = 0, df = 0;
  if (type == 1) {
    // Paired samples must have the same cell count. Only positions where both cells are numbers
    // form differences, and an error cell in either is returned as it stands.
    const Grid a = grid(c, c.arg(0)), b = grid(c, c.arg(1));
    if (a.cells.size() != b.cells.size()) return err(ErrorValue::NA);
    std::vector<double> d;
    for (std::size_t k = 0; k < a.cells.size(); ++k) {
      if (a.cells[k].isError()) return a.cells[k];
      if (b.cells[k].isError()) return b.cells[k];
      if (a.cells[k].isNumber() && b.cells[k].isNumber()) d.push_back(a.cells[k].num() - b.cells[k].num());
    }
    if (d.size() < 2) return err(ErrorValue::Div0);
    const double var = sampleVariance(d);
    if (var == 0) return err(ErrorValue::Div0);
    t = meanOf(d) / std::sqrt(var / static_cast<double>(d.size()));
    df = static_cast<double>(d.size()) - 1;
  } else {
    std::vector<double> a, b;
    if (auto e = sampleOf(c, 0, a)) return err(*e);
    if (auto e = sampleOf(c, 1, b)) return err(*e);
    if (a.size() < 2 || b.size() < 2) return err(ErrorValue::Div0);
    const auto na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
    const double va = sampleVariance(a), vb = sampleVariance(b);
    if (type == 2) {
      // The pooled variance weights each sample's variance by its degrees of freedom.
      const double pooled = ((na - 1) * va + (nb - 1) * vb) / (na + nb - 2);
      if (pooled == 0) return err(ErrorValue::Div0);
      t = (meanOf(a) - meanOf(b)) / std::sqrt(pooled * (1 / na + 1 / nb));
      df = na + nb - 2;
    } else {
      const double sa = va / na, sb = vb / nb;
      if (sa + sb == 0) return err(ErrorValue::Div0);
      t = (meanOf(a) - meanOf(b)) / std::sqrt(sa + sb);
      // These are the Welch–Satterthwaite degrees of freedom, usually not a whole number; tCdf
      // accepts that.
      df = (sa + sb) * (sa + sb) / (sa * sa / (na - 1) + sb * sb / (nb - 1));
    }
  }
  // Uses |t|, so the sign of the difference does not matter; two tails double the one-tailed
  // value.
  const double oneTail = 1 - tCdf(std::fabs(t), df);
  return num(tails * oneTail);
}

Value fTest(Call& c) {
  std::vector<double> a, b;
  if (auto e = sampleOf(c, 0, a)) return err(*e);
  if (auto e = sampleOf(c, 1, b)) return err(*e);
  if (a.size() < 2 || b.size() < 2) return err(ErrorValue::Div0);
  const double va = sampleVariance(a), vb = sampleVariance(b);
  if (va == 0 || vb == 0) return err(ErrorValue::Div0);
  // F is the ratio of the first sample variance to the second, with n - 1 degrees of freedom each.
  const double f = va / vb, d1 = static_cast<double>(a.size()) - 1, d2 = static_cast<double>(b.size()) - 1;
  const double p = fCdf(f, d1, d2);
  // Two-tailed: twice the smaller tail, so swapping the samples gives the same result.
  return num(2 * std::min(p, 1 - p));
}

Value chisqTest(Call& c) {
  const Grid a = grid(c, c.arg(0)), e = grid(c, c.arg(1));
  // Both ranges must have the same shape, or the result is #N/A. Cells pair up by position.
  if (a.rows != e.rows || a.cols != e.cols) return err(ErrorValue::NA);
  double chi = 0;
  for (std::size_t k = 0; k < a.cells.size(); ++k) {
    if (a.cells[k].isError()) return a.cells[k];
    if (e.cells[k].isError()) return e.cells[k];
    // Pairs with a non-number on either side are skipped, but an expected value of 0 is #DIV/0!.
    if (!a.cells[k].isNumber() || !e.cells[k].isNumber()) continue;
    const double x = a.cells[k].num(), m = e.cells[k].num();
    if (m == 0) return err(ErrorValue::Div0);
    chi += (x - m) * (x - m) / m;
  }
  // A table with at least two rows and two columns has (rows - 1)(cols - 1) degrees of freedom, so
  // a 2 × 3 table has 2. A single row or column has cells - 1, counting skipped cells too, so five
  // cells give 4. A single cell leaves 0 and gives #N/A.
  const double df = a.rows > 1 && a.cols > 1 ? (a.rows - 1.0) * (a.cols - 1.0) : static_cast<double>(a.cells.size()) - 1;
  if (df < 1) return err(ErrorValue::NA);
  return num(1 - chiCdf(chi, df));
}

// --- exponential, gamma, beta, Weibull --------------------------------------------------

Value exponDist(Call& c) {
  const double x = c.num(0), l = c.num(1);
  if (x < 0 || l <= 0) return err(ErrorValue::Num);
  // expm1 keeps 1 - e^(-λx) accurate when λx is small.
  return num(c.flag(2) ? -std::expm1(-l * x) : l * std::exp(-l * x));
}

Value gammaDist(Call& c) {
  const double x = c.num(0), a = c.num(1), b = c.num(2);
  if (x < 0 || a <= 0 || b <= 0) return err(ErrorValue::Num);
  // b is the scale, so the cumulative value is P(a, x / b).
  return num(c.flag(3) ? gammaP(a, x / b) : gammaPdf(x, a, b));
}

Value gammaInv(Call& c) {
  const double p = c.num(0), a = c.num(1), b = c.num(2);
  if (p < 0 || p >= 1 || a <= 0 || b <= 0) return err(ErrorValue::Num);
  // p = 0 is answered directly as 0. The search starts with hi = max(1, a b), near the mean a b.
  if (p == 0) return num(0);
  return fromOpt(invert([a, b](double x) { return gammaP(a, x / b); }, p, 0, std::max(1.0, a * b)));
}

Value betaDist(Call& c) {
  const double x = c.num(0), a = c.num(1), b = c.num(2);
  // A and B, the fifth and sixth arguments, default to 0 and 1. x is mapped into [0, 1], and the
  // density is divided by the interval width.
  const double lo = c.num(4, 0), hi = c.num(5, 1);
  if (a <= 0 || b <= 0 || lo >= hi || x < lo || x > hi) return err(ErrorValue::Num);
  const double t = (x - lo) / (hi - lo);
  return num(c.flag(3) ? betaI(a, b, t) : betaPdf(t, a, b) / (hi - lo));
}

Value betaInv(Call& c) {
  const double p = c.num(0), a = c.num(1), b = c.num(2);
  // Here A and B are the fourth and fifth arguments, because there is no cumulative flag.
  const double lo = c.num(3, 0), hi = c.num(4, 1);
  if (p <= 0 || p > 1 || a <= 0 || b <= 0 || lo >= hi) return err(ErrorValue::Num);
  // The bracket [0, 1] is fixed; betaI(a, b, 1) is 1, which no p up to 1 exceeds. The result is
  // scaled back onto [A, B].
  auto t = invert([a, b](double x) { return betaI(a, b, x); }, p, 0, 1, false);
  return t ? num(lo + *t * (hi - lo)) : err(ErrorValue::Num);
}

Value weibullDist(Call& c) {
  const double x = c.num(0), a = c.num(1), b = c.num(2);
  if (x < 0 || a <= 0 || b <= 0) return err(ErrorValue::Num);
  // a is the shape and b the scale, with r = (x / b)^a. The cumulative value 1 - e^(-r) again goes
  // through expm1.
  const double r = std::pow(x / b, a);
  return num(c.flag(3) ? -std::expm1(-r) : a / b * std::pow(x / b, a - 1) * std::exp(-r));
}

// --- confidence intervals and helpers ---------------------------------------------------

Value confidenceNorm(Call& c) {
  const double alpha = c.num(0), sd = c.num(1), n = std::trunc(c.num(2));
  if (alpha <= 0 || alpha >= 1 || sd <= 0 || n < 1) return err(ErrorValue::Num);
  // The half-width is z_(1-α/2) · sd / √n: alpha 0.05, sd 1 and n 100 give about 1.96 × 0.1 =
  // 0.196.
  return num(normSInv(1 - alpha / 2) * sd / std::sqrt(n));
}

Value confidenceT(Call& c) {
  const double alpha = c.num(0), sd = c.num(1), n = std::trunc(c.num(2));
  if (alpha <= 0 || alpha >= 1 || sd <= 0 || n < 1) return err(ErrorValue::Num);
  // A single observation leaves no degrees of freedom.
  if (n == 1) return err(ErrorValue::Div0);
  // The same half-width, using the t quantile for n - 1 degrees of freedom.
  auto t = tInv(1 - alpha / 2, n - 1);
  return t ? num(*t * sd / std::sqrt(n)) : err(ErrorValue::Num);
}

Value standardize(Call& c) {
  // Only the standard deviation is checked; it must be positive.
  if (c.num(2) <= 0) return err(ErrorValue::Num);
  return num((c.num(0) - c.num(1)) / c.num(2));
}

Value gammaFn(Call& c) {
  const double x = c.num(0);
  // Zero and the negative integers are the poles of the gamma function. Other negative values pass
  // to tgamma.
  if (x <= 0 && x == std::floor(x)) return err(ErrorValue::Num);
  return num(std::tgamma(x));
}

Value gammaLn(Call& c) {
  // Defined here only for positive x.
  if (c.num(0) <= 0) return err(ErrorValue::Num);
  return num(std::lgamma(c.num(0)));
}

Value fisher(Call& c) {
  const double x = c.num(0);
  // atanh exists only on the open interval (-1, 1).
  if (x <= -1 || x >= 1) return err(ErrorValue::Num);
  return num(std::atanh(x));
}

}  // namespace

// Adds each distribution function. Names without dots, such as NORMDIST, BINOMDIST or CONFIDENCE,
// share the implementation of their dotted forms. The four tests that take ranges are added with
// arrays set.
void registerDistributionFunctions(FunctionTable& t) {
  using P = Param;
  const auto S = Category::Statistical;
  const auto n = P::number();
  const auto l = P::logical();
  t.add({.name = "NORM.DIST", .category = S, .params = {n, n, n, l}, .impl = normDist, .args = "x, mean, standard_dev, cumulative", .abstract = "Normal distribution"});
  t.add({.name = "NORMDIST", .category = S, .params = {n, n, n, l}, .impl = normDist, .args = "x, mean, standard_dev, cumulative", .abstract = "Normal distribution"});
  t.add({.name = "NORM.INV", .category = S, .params = {n, n, n}, .impl = normInv, .args = "probability, mean, standard_dev", .abstract = "Inverse of the normal distribution"});
  t.add({.name = "NORMINV", .category = S, .params = {n, n, n}, .impl = normInv, .args = "probability, mean, standard_dev", .abstract = "Inverse of the normal distribution"});
  t.add({.name = "NORM.S.DIST", .category = S, .params = {n, l}, .impl = normSDist, .args = "z, cumulative", .abstract = "Standard normal distribution"});
  // NORMSDIST has no cumulative flag and always returns the cumulative value.
  t.add({.name = "NORMSDIST", .category = S, .params = {n}, .impl = [](Call& c) { return num(normCdf(c.num(0))); }, .args = "z", .abstract = "Standard normal cumulative distribution"});
  t.add({.name = "NORM.S.INV", .category = S, .params = {n}, .impl = normSInvFn, .args = "probability", .abstract = "Inverse of the standard normal distribution"});
  t.add({.name = "NORMSINV", .category = S, .params = {n}, .impl = normSInvFn, .args = "probability", .abstract = "Inverse of the standard normal distribution"});
  t.add({.name = "LOGNORM.DIST", .category = S, .params = {n, n, n, l}, .impl = lognormDist, .args = "x, mean, standard_dev, cumulative", .abstract = "Log-normal distribution"});
  t.add({.name = "LOGNORM.INV", .category = S, .params = {n, n, n}, .impl = lognormInv, .args = "probability, mean, standard_dev", .abstract = "Inverse of the log-normal distribution"});
  t.add({.name = "T.DIST", .category = S, .params = {n, n, l}, .impl = tDist, .args = "x, deg_freedom, cumulative", .abstract = "Student's left-tailed t-distribution"});
  t.add({.name = "T.DIST.RT", .category = S, .params = {n, n}, .impl = tDistRt, .args = "x, deg_freedom", .abstract = "Student's right-tailed t-distribution"});
  t.add({.name = "T.DIST.2T", .category = S, .params = {n, n}, .impl = tDist2t, .args = "x, deg_freedom", .abstract = "Student's two-tailed t-distribution"});
  t.add({.name = "T.INV", .category = S, .params = {n, n}, .impl = tInvFn, .args = "probability, deg_freedom", .abstract = "Inverse of the left-tailed t-distribution"});
  t.add({.name = "T.INV.2T", .category = S, .params = {n, n}, .impl = tInv2t, .args = "probability, deg_freedom", .abstract = "Inverse of the two-tailed t-distribution"});
  t.add({.name = "CHISQ.DIST", .category = S, .params = {n, n, l}, .impl = chisqDist, .args = "x, deg_freedom, cumulative", .abstract = "Chi-squared distribution"});
  t.add({.name = "CHISQ.DIST.RT", .category = S, .params = {n, n}, .impl = chisqDistRt, .args = "x, deg_freedom", .abstract = "Right-tailed chi-squared distribution"});
  t.add({.name = "CHISQ.INV", .category = S, .params = {n, n}, .impl = [](Call& c) { return chisqInv(c, false); }, .args = "probability, deg_freedom", .abstract = "Inverse of the chi-squared distribution"});
  t.add({.name = "CHISQ.INV.RT", .category = S, .params = {n, n}, .impl = [](Call& c) { return chisqInv(c, true); }, .args = "probability, deg_freedom", .abstract = "Inverse of the right-tailed chi-squared distribution"});
  t.add({.name = "F.DIST", .category = S, .params = {n, n, n, l}, .impl = fDist, .args = "x, deg_freedom1, deg_freedom2, cumulative", .abstract = "F distribution"});
  t.add({.name = "F.DIST.RT", .category = S, .params = {n, n, n}, .impl = fDistRt, .args = "x, deg_freedom1, deg_freedom2", .abstract = "Right-tailed F distribution"});
  t.add({.name = "F.INV", .category = S, .params = {n, n, n}, .impl = [](Call& c) { return fInv(c, false); }, .args = "probability, deg_freedom1, deg_freedom2", .abstract = "Inverse of the F distribution"});
  t.add({.name = "F.INV.RT", .category = S, .params = {n, n, n}, .impl = [](Call& c) { return fInv(c, true); }, .args = "probability, deg_freedom1, deg_freedom2", .abstract = "Inverse of the right-tailed F distribution"});
  t.add({.name = "BINOM.DIST", .category = S, .params = {n, n, n, l}, .impl = binomDist, .args = "number_s, trials, probability_s, cumulative", .abstract = "Binomial distribution"});
  t.add({.name = "BINOMDIST", .category = S, .params = {n, n, n, l}, .impl = binomDist, .args = "number_s, trials, probability_s, cumulative", .abstract = "Binomial distribution"});
  t.add({.name = "HYPGEOM.DIST", .category = S, .params = {n, n, n, n, l}, .impl = hypgeomDist, .args = "sample_s, number_sample, population_s, number_pop, cumulative", .abstract = "Hypergeometric distribution"});
  t.add({.name = "NEGBINOM.DIST", .category = S, .params = {n, n, n, l}, .impl = negbinomDist, .args = "number_f, number_s, probability_s, cumulative", .abstract = "Negative binomial distribution"});
  t.add({.name = "BINOM.INV", .category = S, .params = {n, n, n}, .impl = binomInv, .args = "trials, probability_s, alpha", .abstract = "Smallest value whose cumulative binomial distribution reaches a criterion"});
  t.add({.name = "CRITBINOM", .category = S, .params = {n, n, n}, .impl = binomInv, .args = "trials, probability_s, alpha", .abstract = "Smallest value whose cumulative binomial distribution reaches a criterion"});
  t.add({.name = "BINOM.DIST.RANGE", .category = S, .params = {n, n, n, n.optional()}, .impl = binomDistRange, .args = "trials, probability_s, number_s, [number_s2]", .abstract = "Probability of a range of binomial outcomes"});
  t.add({.name = "POISSON.DIST", .category = S, .params = {n, n, l}, .impl = poissonDist, .args = "x, mean, cumulative", .abstract = "Poisson distribution"});
  t.add({.name = "POISSON", .category = S, .params = {n, n, l}, .impl = poissonDist, .args = "x, mean, cumulative", .abstract = "Poisson distribution"});
  t.add({.name = "EXPON.DIST", .category = S, .params = {n, n, l}, .impl = exponDist, .args = "x, lambda, cumulative", .abstract = "Exponential distribution"});
  t.add({.name = "EXPONDIST", .category = S, .params = {n, n, l}, .impl = exponDist, .args = "x, lambda, cumulative", .abstract = "Exponential distribution"});
  t.add({.name = "GAMMA.DIST", .category = S, .params = {n, n, n, l}, .impl = gammaDist, .args = "x, alpha, beta, cumulative", .abstract = "Gamma distribution"});
  t.add({.name = "GAMMA.INV", .category = S, .params = {n, n, n}, .impl = gammaInv, .args = "probability, alpha, beta", .abstract = "Inverse of the gamma distribution"});
  t.add({.name = "BETA.DIST", .category = S, .params = {n, n, n, l, n.optional(), n.optional()}, .impl = betaDist, .args = "x, alpha, beta, cumulative, [A], [B]", .abstract = "Beta distribution"});
  t.add({.name = "BETA.INV", .category = S, .params = {n, n, n, n.optional(), n.optional()}, .impl = betaInv, .args = "probability, alpha, beta, [A], [B]", .abstract = "Inverse of the beta distribution"});
  t.add({.name = "WEIBULL.DIST", .category = S, .params = {n, n, n, l}, .impl = weibullDist, .args = "x, alpha, beta, cumulative", .abstract = "Weibull distribution"});
  t.add({.name = "CONFIDENCE.NORM", .category = S, .params = {n, n, n}, .impl = confidenceNorm, .args = "alpha, standard_dev, size", .abstract = "Confidence interval of a mean, normal distribution"});
  t.add({.name = "CONFIDENCE", .category = S, .params = {n, n, n}, .impl = confidenceNorm, .args = "alpha, standard_dev, size", .abstract = "Confidence interval of a mean, normal distribution"});
  t.add({.name = "CONFIDENCE.T", .category = S, .params = {n, n, n}, .impl = confidenceT, .args = "alpha, standard_dev, size", .abstract = "Confidence interval of a mean, t-distribution"});
  t.add({.name = "Z.TEST", .category = S, .params = {P::range(), n, n.optional()}, .impl = zTest, .args = "array, x, [sigma]", .abstract = "One-tailed probability of a z-test", .arrays = true});
  t.add({.name = "T.TEST", .category = S, .params = {P::range(), P::range(), n, n}, .impl = tTest, .args = "array1, array2, tails, type", .abstract = "Probability of a Student's t-test", .arrays = true});
  t.add({.name = "F.TEST", .category = S, .params = {P::range(), P::range()}, .impl = fTest, .args = "array1, array2", .abstract = "Result of an F-test", .arrays = true});
  t.add({.name = "CHISQ.TEST", .category = S, .params = {P::range(), P::range()}, .impl = chisqTest, .args = "actual_range, expected_range", .abstract = "Test for independence", .arrays = true});
  t.add({.name = "STANDARDIZE", .category = S, .params = {n, n, n}, .impl = standardize, .args = "x, mean, standard_dev", .abstract = "A normalised value"});
  t.add({.name = "GAMMA", .category = S, .params = {n}, .impl = gammaFn, .args = "number", .abstract = "The gamma function"});
  t.add({.name = "GAMMALN", .category = S, .params = {n}, .impl = gammaLn, .args = "x", .abstract = "Natural logarithm of the gamma function"});
  t.add({.name = "GAMMALN.PRECISE", .category = S, .params = {n}, .impl = gammaLn, .args = "x", .abstract = "Natural logarithm of the gamma function"});
  t.add({.name = "FISHER", .category = S, .params = {n}, .impl = fisher, .args = "x", .abstract = "Fisher transformation"});
  t.add({.name = "FISHERINV", .category = S, .params = {n}, .impl = [](Call& c) { return num(std::tanh(c.num(0))); }, .args = "y", .abstract = "Inverse of the Fisher transformation"});
  t.add({.name = "PHI", .category = S, .params = {n}, .impl = [](Call& c) { return num(normPdf(c.num(0))); }, .args = "x", .abstract = "Standard normal density"});
  // The probability of lying between 0 and x standard deviations, Φ(x) - 0.5.
  t.add({.name = "GAUSS", .category = S, .params = {n}, .impl = [](Call& c) { return num(normCdf(c.num(0)) - 0.5); }, .args = "x", .abstract = "0.5 less than the standard normal cumulative distribution"});
  // With two arguments the result is erf(upper) - erf(lower); with one, it is the integral from 0.
  t.add({.name = "ERF", .category = S, .params = {n, n.optional()}, .impl = [](Call& c) { return num(c.has(1) ? std::erf(c.num(1)) - std::erf(c.num(0)) : std::erf(c.num(0))); }, .args = "lower_limit, [upper_limit]", .abstract = "The error function"});
  t.add({.name = "ERF.PRECISE", .category = S, .params = {n}, .impl = [](Call& c) { return num(std::erf(c.num(0))); }, .args = "x", .abstract = "The error function"});
  t.add({.name = "ERFC", .category = S, .params = {n}, .impl = [](Call& c) { return num(std::erfc(c.num(0))); }, .args = "x", .abstract = "The complementary error function"});
  t.add({.name = "ERFC.PRECISE", .category = S, .params = {n}, .impl = [](Call& c) { return num(std::erfc(c.num(0))); }, .args = "x", .abstract = "The complementary error function"});
}

}  // namespace telvo::kit::formula
