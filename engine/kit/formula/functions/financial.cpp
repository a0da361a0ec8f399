// Financial functions: annuities (PMT, FV, PV, NPER, RATE, IPMT, PPMT) and
// discounted cash flows (NPV, IRR).

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"
#include "kit/formula/limits.hpp"

#include <cmath>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// This solves pv·(1+r)^n + pmt·(1+r·type)·((1+r)^n − 1)/r + fv = 0 for pmt. At a zero rate it
// falls back to the linear form. For example, r = 0, n = 10, pv = 1000 gives −100. n must not be
// zero.
double pmtOf(double r, double n, double pv, double fv, double type) {
  if (r == 0) return -(pv + fv) / n;
  const double g = std::pow(1 + r, n);
  return -(r * (fv + pv * g)) / ((1 + r * type) * (g - 1));
}

// This solves the same annuity equation for fv. With n = 0 it returns −pv.
double fvOf(double r, double n, double pmt, double pv, double type) {
  if (r == 0) return -(pv + pmt * n);
  const double g = std::pow(1 + r, n);
  return -(pv * g + pmt * (1 + r * type) * (g - 1) / r);
}

Value pmt(Call& c) {
  const double n = c.num(1);
  if (n == 0) return err(ErrorValue::Num);
  // Any non-zero type counts as payment at the start of each period.
  return num(pmtOf(c.num(0), n, c.num(2), c.num(3, 0), c.num(4, 0) != 0 ? 1 : 0));
}

Value fv(Call& c) { return num(fvOf(c.num(0), c.num(1), c.num(2), c.num(3, 0), c.num(4, 0) != 0 ? 1 : 0)); }

Value pv(Call& c) {
  const double r = c.num(0), n = c.num(1), p = c.num(2), f = c.num(3, 0), type = c.num(4, 0) != 0 ? 1 : 0;
  if (r == 0) return num(-(f + p * n));
  const double g = std::pow(1 + r, n);
  // This solves the annuity equation for pv, discounting by (1+r)^n.
  return num(-(f + p * (1 + r * type) * (g - 1) / r) / g);
}

// The arguments are read in the order rate, pmt, pv, fv, type, matching the registered argument
// list.
Value nper(Call& c) {
  const double r = c.num(0), p = c.num(1), v = c.num(2), f = c.num(3, 0), type = c.num(4, 0) != 0 ? 1 : 0;
  if (r == 0) {
    if (p == 0) return err(ErrorValue::Num);
    return num(-(v + f) / p);
  }
  // (1+r)^n equals a/b, so n is log(a/b)/log(1+r). The ratio must be positive for the logarithm.
  const double a = p * (1 + r * type) - f * r;
  const double b = p * (1 + r * type) + v * r;
  if (a / b <= 0) return err(ErrorValue::Num);
  return num(std::log(a / b) / std::log(1 + r));
}

Value rate(Call& c) {
  const double n = c.num(0), p = c.num(1), v = c.num(2), f = c.num(3, 0), type = c.num(4, 0) != 0 ? 1 : 0;
  // The optional guess at index 5 seeds the iteration and defaults to 0.1.
  double r = c.num(5, 0.1);
  auto f0 = [&](double x) {
    // Near zero rate, the annuity equation is replaced by its linear limit, which avoids dividing
    // by x.
    if (std::fabs(x) < 1e-12) return v + p * n + f;
    const double g = std::pow(1 + x, n);
    return v * g + p * (1 + x * type) * (g - 1) / x + f;
  };
  // This is Newton's method on f0, using a central difference for the slope. The step h is at
  // least 1e-7 and grows with |r|.
  for (int i = 0; i < limits::kMaxIterations; ++i) {
    const double y = f0(r);
    const double h = std::max(1e-7, std::fabs(r) * 1e-6);
    const double d = (f0(r + h) - f0(r - h)) / (2 * h);
    if (d == 0 || !std::isfinite(d)) return err(ErrorValue::Num);
    const double next = r - y / d;
    // A rate of −1 or below makes 1 + r non-positive, so that iterate fails.
    if (!std::isfinite(next) || next <= -1) return err(ErrorValue::Num);
    // It converges when a step moves the rate by less than 1e-10. Running out of iterations gives
    // #NUM.
    if (std::fabs(next - r) < 1e-10) return num(next);
    r = next;
  }
  return err(ErrorValue::Num);
}

Value ipmtPpmt(Call& c, bool interest) {
  const double r = c.num(0), per = c.num(1), n = c.num(2), v = c.num(3), f = c.num(4, 0), type = c.num(5, 0) != 0 ? 1 : 0;
  // The period must lie from 1 to nper.
  if (per < 1 || per > n) return err(ErrorValue::Num);
  const double payment = pmtOf(r, n, v, f, type);
  double ip;
  if (type == 1 && per == 1) {
    ip = 0;
  } else {
    // Interest is charged on the balance after per − 1 payments, or after per − 2 payments when
    // payments are due at the start. For example, r = 0.1, n = 2, pv = 1000, type 0 gives a
    // payment of about −576.19. In period 1 the balance is −1000, so IPMT is −100 and PPMT is
    // about −476.19.
    const double balance = fvOf(r, type == 1 ? per - 2 : per - 1, payment, v, type);
    ip = balance * r;
    // With start-of-period payments the interest is discounted one period.
    if (type == 1) ip /= 1 + r;
  }
  return num(interest ? ip : payment - ip);
}

// Each value i, counted from 1, is divided by (1+r)^i, so the first value is already one period
// out.
Value npv(Call& c) {
  const double r = c.num(0);
  if (r == -1) return err(ErrorValue::Div0);
  double total = 0;
  int i = 1;
  // The first error met while walking the values is returned in place of a total.
  auto e = forEachNumber(c, 1, [&](double x) { total += x / std::pow(1 + r, i++); });
  if (e) return err(*e);
  return num(total);
}

Value irr(Call& c) {
  std::vector<double> flows;
  std::optional<ErrorValue> error;
  // Only numeric entries become flows. Other entries are skipped, and the first error stops the
  // walk and is returned.
  c.forEach(c.arg(0), [&](const Value& x, std::int32_t, std::int32_t) {
    if (x.isError()) {
      error = x.error();
      return false;
    }
    if (x.isNumber()) flows.push_back(x.num());
    return true;
  });
  if (error) return err(*error);
  bool pos = false, neg = false;
  for (double x : flows) pos |= x > 0, neg |= x < 0;
  // A rate can only make the sum zero when the flows include both a positive and a negative value.
  if (!pos || !neg) return err(ErrorValue::Num);
  double r = c.num(1, 0.1);
  for (int it = 0; it < limits::kMaxIterations; ++it) {
    // The evaluator's budget check runs on every iteration.
    c.evaluator().checkBudget();
    double f = 0, d = 0;
    // Flow i is discounted by (1+r)^i from i = 0, so the first flow is not discounted. d is the
    // exact derivative, −i·flow/(1+r)^(i+1).
    for (std::size_t i = 0; i < flows.size(); ++i) {
      const double g = std::pow(1 + r, static_cast<double>(i));
      f += flows[i] / g;
      d -= static_cast<double>(i) * flows[i] / (g * (1 + r));
    }
    if (d == 0) return err(ErrorValue::Num);
    const double next = r - f / d;
    // The same guard as RATE: a non-finite step or a rate of −1 or below fails.
    if (!std::isfinite(next) || next <= -1) return err(ErrorValue::Num);
    if (std::fabs(next - r) < 1e-10) return num(next);
    r = next;
  }
  return err(ErrorValue::Num);
}

}  // namespace

void registerFinancialFunctions(FunctionTable& t) {
  using P = Param;
  const auto F = Category::Financial;
  t.add({.name = "PMT", .category = F, .params = {P::number(), P::number(), P::number(), P::number().optional(), P::number().optional()}, .impl = pmt, .args = "rate, nper, pv, [fv], [type]", .abstract = "Payment of a loan"});
  t.add({.name = "FV", .category = F, .params = {P::number(), P::number(), P::number(), P::number().optional(), P::number().optional()}, .impl = fv, .args = "rate, nper, pmt, [pv], [type]", .abstract = "Future value of an investment"});
  t.add({.name = "PV", .category = F, .params = {P::number(), P::number(), P::number(), P::number().optional(), P::number().optional()}, .impl = pv, .args = "rate, nper, pmt, [fv], [type]", .abstract = "Present value of an investment"});
  t.add({.name = "NPER", .category = F, .params = {P::number(), P::number(), P::number(), P::number().optional(), P::number().optional()}, .impl = nper, .args = "rate, pmt, pv, [fv], [type]", .abstract = "Number of periods of an investment"});
  t.add({.name = "RATE", .category = F, .params = {P::number(), P::number(), P::number(), P::number().optional(), P::number().optional(), P::number().optional()}, .impl = rate, .args = "nper, pmt, pv, [fv], [type], [guess]", .abstract = "Interest rate per period"});
  t.add({.name = "IPMT", .category = F, .params = {P::number(), P::number(), P::number(), P::number(), P::number().optional(), P::number().optional()}, .impl = [](Call& c) { return ipmtPpmt(c, true); }, .args = "rate, per, nper, pv, [fv], [type]", .abstract = "Interest part of a payment"});
  t.add({.name = "PPMT", .category = F, .params = {P::number(), P::number(), P::number(), P::number(), P::number().optional(), P::number().optional()}, .impl = [](Call& c) { return ipmtPpmt(c, false); }, .args = "rate, per, nper, pv, [fv], [type]", .abstract = "Principal part of a payment"});
  // NPV takes one or more ranges after the rate.
  t.add({.name = "NPV", .category = F, .params = {P::number(), P::range(), P::range().repeating()}, .impl = npv, .args = "rate, value1, [value2], ...", .abstract = "Net present value", .arrays = true});
  t.add({.name = "IRR", .category = F, .params = {P::range(), P::number().optional()}, .impl = irr, .args = "values, [guess]", .abstract = "Internal rate of return", .arrays = true});
}

}  // namespace telvo::kit::formula
