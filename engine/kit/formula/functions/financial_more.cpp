// Further financial functions: cash flows on dates (XNPV, XIRR), cumulative
// interest and principal of an annuity, effective and nominal rates, and
// depreciation (SLN, SYD, DDB, DB).

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"

#include <cmath>

namespace telvo::kit::formula {

namespace {
using namespace fn;

struct Flows {
  std::vector<double> values, dates;
};

// Values and dates of XNPV and XIRR: equal counts, numbers only, no date before the first.
std::optional<ErrorValue> flowsOf(Call& c, std::size_t vi, std::size_t di, Flows& f) {
  // Both arguments are read as grids and only their cell counts are compared, so the shapes may
  // differ: a 1×4 range of values pairs with a 4×1 range of dates cell by cell in order.
  const Grid gv = grid(c, c.arg(vi)), gd = grid(c, c.arg(di));
  if (gv.cells.size() != gd.cells.size()) return ErrorValue::Num;
  for (std::size_t k = 0; k < gv.cells.size(); ++k) {
    const Value& v = gv.cells[k];
    const Value& d = gd.cells[k];
    // At one index, an error in the value comes before an error in the date. Type errors return
    // during this loop, so they win over the date-range check that runs after it.
    if (v.isError()) return v.error();
    if (d.isError()) return d.error();
    if (!v.isNumber() || !d.isNumber()) return ErrorValue::Value;
    f.values.push_back(v.num());
    // Dates are floored to whole days, so a serial of 45000.75 counts as day 45000.
    f.dates.push_back(std::floor(d.num()));
  }
  if (f.values.empty()) return ErrorValue::Num;
  for (double d : f.dates) {
    // The first date is the origin of every exponent. Any date before it, any negative date and
    // any date past kMaxSerial gives #NUM!.
    if (d < f.dates[0] || d < 0 || d > kMaxSerial) return ErrorValue::Num;
  }
  return std::nullopt;
}

double xnpvOf(double r, const Flows& f) {
  double s = 0;
  // Each flow is discounted by (1 + r) raised to its days since the first date divided by 365. For
  // example, at r = 0.1 a flow of 110 dated 365 days after the first contributes 110 / 1.1 = 100.
  for (std::size_t k = 0; k < f.values.size(); ++k) s += f.values[k] / std::pow(1 + r, (f.dates[k] - f.dates[0]) / 365);
  return s;
}

// This is the derivative of xnpvOf with respect to r. Each term is -t·v / (1 + r)^(t + 1), with t
// in 365-day years. xirr uses it as the slope of its Newton steps.
double xnpvSlope(double r, const Flows& f) {
  double s = 0;
  for (std::size_t k = 0; k < f.values.size(); ++k) {
    const double t = (f.dates[k] - f.dates[0]) / 365;
    s -= t * f.values[k] / std::pow(1 + r, t + 1);
  }
  return s;
}

Value xnpv(Call& c) {
  const double r = c.num(0);
  // A rate at or below -1 makes 1 + r zero or negative, so the powers in xnpvOf are rejected
  // before any flow is read.
  if (r <= -1) return err(ErrorValue::Num);
  Flows f;
  if (auto e = flowsOf(c, 1, 2, f)) return err(*e);
  return num(xnpvOf(r, f));
}

Value xirr(Call& c) {
  Flows f;
  if (auto e = flowsOf(c, 0, 1, f)) return err(*e);
  // A root needs at least one positive and one negative flow. Zero flows count as neither.
  const bool positive = std::any_of(f.values.begin(), f.values.end(), [](double x) { return x > 0; });
  const bool negative = std::any_of(f.values.begin(), f.values.end(), [](double x) { return x < 0; });
  if (!positive || !negative) return err(ErrorValue::Num);
  // The guess defaults to 0.1. Newton's method runs at most 100 steps, and a zero slope or a
  // non-finite value breaks out to the bisection below.
  double r = c.num(2, 0.1);
  for (int i = 0; i < 100; ++i) {
    const double v = xnpvOf(r, f), d = xnpvSlope(r, f);
    if (d == 0 || !std::isfinite(v)) break;
    double next = r - v / d;
    // The fallback is the midpoint between r and -1. For example, from r = 0.1 the next rate is
    // -0.45.
    if (next <= -1) next = (r - 1) / 2;  // stay where the rate means something
    // Convergence means two successive rates differ by less than 1e-12, and the newer one is
    // returned.
    if (std::fabs(next - r) < 1e-12) return num(next);
    r = next;
  }
  // Newton's steps wandered: bisect over a wide bracket instead.
  double lo = -0.999999, hi = 100;
  double flo = xnpvOf(lo, f), fhi = xnpvOf(hi, f);
  // Bisection needs opposite signs at the two ends. A value of exactly zero counts as
  // non-positive, and no sign change in the bracket gives #NUM!.
  if (!std::isfinite(flo) || !std::isfinite(fhi) || (flo > 0) == (fhi > 0)) return err(ErrorValue::Num);
  // The loop always runs all 300 halvings with no early exit. That shrinks the bracket of width
  // about 100 far below double precision.
  for (int i = 0; i < 300; ++i) {
    const double mid = 0.5 * (lo + hi), fm = xnpvOf(mid, f);
    // Only the sign of flo is compared, so fhi is never updated. The root stays between lo and hi
    // throughout.
    if ((fm > 0) == (flo > 0)) {
      lo = mid, flo = fm;
    } else {
      hi = mid;
    }
  }
  return num(0.5 * (lo + hi));
}

// This is the level payment under the usual sign convention. For example, with r = 0, n = 10, pv =
// 1000 and fv = 0 it returns -100. With type 1, payments fall at the start of each period, which
// divides by 1 + r.
double pmtOf(double r, double n, double pv, double fv, int type) {
  if (r == 0) return -(pv + fv) / n;
  const double g = std::pow(1 + r, n);
  return -(r * (fv + pv * g)) / ((1 + r * type) * (g - 1));
}

// This is the future value after n periods of payment pmt, with its sign flipped like pmtOf. With
// r = 0 it is simply -(pv + pmt·n).
double fvOf(double r, double n, double pmt, double pv, int type) {
  if (r == 0) return -(pv + pmt * n);
  const double g = std::pow(1 + r, n);
  return -(pv * g + pmt * (1 + r * type) * (g - 1) / r);
}

// Interest part of payment `per` (1-based).
double ipmtOf(double r, double per, double n, double pv, int type) {
  // p is the loan's level payment with a future value of zero, recomputed on every call.
  const double p = pmtOf(r, n, pv, 0, type);
  // In period 1 with payments in advance, the payment precedes any interest, so the interest is 0.
  // Otherwise it is interest on the full pv: pv = 1000 at r = 0.01 gives -10.
  if (per == 1) return type == 1 ? 0 : -pv * r;
  // With payments in advance, the balance carried over per − 2 periods is adjusted by one more
  // payment p and then multiplied by r.
  if (type == 1) return (fvOf(r, per - 2, p, pv, 1) - p) * r;
  // For ordinary payments, the interest is r times the balance from fvOf after per − 1 periods,
  // that is, before payment per.
  return fvOf(r, per - 1, p, pv, 0) * r;
}

Value cumulative(Call& c, bool principal) {
  const double r = c.num(0), n = c.num(1), pv = c.num(2);
  // The start is rounded up and the end down, so a start of 1.5 and an end of 3.9 sum periods 2
  // and 3 only.
  const double first = std::ceil(c.num(3)), last = std::floor(c.num(4));
  const double typeArg = c.num(5);
  // Rate, nper and pv must all be positive, type must be exactly 0 or 1, and the periods must lie
  // within 1..nper.
  if (r <= 0 || n <= 0 || pv <= 0 || first < 1 || last < first || last > n || (typeArg != 0 && typeArg != 1)) return err(ErrorValue::Num);
  const int type = static_cast<int>(typeArg);
  const double p = pmtOf(r, n, pv, 0, type);
  double total = 0;
  for (double per = first; per <= last; ++per) {
    c.evaluator().checkBudget();  // a payment count of millions takes its time
    const double interest = ipmtOf(r, per, n, pv, type);
    // The principal part of each payment is the level payment minus that period's interest.
    total += principal ? p - interest : interest;
  }
  return num(total);
}

Value effect(Call& c) {
  // npery is truncated, so 12.9 counts as 12. For example, a rate of 0.12 with 12 periods gives
  // 1.01^12 − 1 ≈ 0.1268.
  const double rate = c.num(0), n = std::trunc(c.num(1));
  if (rate <= 0 || n < 1) return err(ErrorValue::Num);
  return num(std::pow(1 + rate / n, n) - 1);
}

Value nominal(Call& c) {
  const double rate = c.num(0), n = std::trunc(c.num(1));
  if (rate <= 0 || n < 1) return err(ErrorValue::Num);
  // This inverts EFFECT: 0.1268 with 12 periods gives back about 0.12.
  return num(n * (std::pow(1 + rate, 1 / n) - 1));
}

Value sln(Call& c) {
  // Only a life of zero is rejected. For example, cost 1000, salvage 100 and life 9 give 100.
  if (c.num(2) == 0) return err(ErrorValue::Div0);
  return num((c.num(0) - c.num(1)) / c.num(2));
}

Value syd(Call& c) {
  const double cost = c.num(0), salvage = c.num(1), life = c.num(2), per = c.num(3);
  // Life and period are not truncated, and period must lie in (0, life]. For example, cost 1000,
  // salvage 100, life 3 and period 1 give 900·3·2/12 = 450.
  if (life <= 0 || per <= 0 || per > life) return err(ErrorValue::Num);
  return num((cost - salvage) * (life - per + 1) * 2 / (life * (life + 1)));
}

Value ddb(Call& c) {
  const double cost = c.num(0), salvage = c.num(1), life = c.num(2), period = c.num(3), factor = c.num(4, 2);
  if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || period > life || factor <= 0) return err(ErrorValue::Num);
  double book = cost, dep = 0;
  // The loop runs ceil(period) times, so a period of 2.5 returns period 3's depreciation. The min
  // keeps the book value from falling below salvage, and the max keeps each step non-negative. For
  // example, cost 1000, salvage 100, life 5 and factor 2 give 400, then 240.
  for (double p = 1; p <= std::ceil(period); ++p) {
    c.evaluator().checkBudget();
    dep = std::min(book * factor / life, std::max(0.0, book - salvage));
    book -= dep;
  }
  return num(dep);
}

Value db(Call& c) {
  // Life, period and month are truncated, and month defaults to 12.
  const double cost = c.num(0), salvage = c.num(1), life = std::trunc(c.num(2)), period = std::trunc(c.num(3));
  const double month = std::trunc(c.num(4, 12));
  // A partial first year (month < 12) allows one extra period, life + 1.
  if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || month < 1 || month > 12 || period > life + (month < 12 ? 1 : 0)) return err(ErrorValue::Num);
  // A zero cost returns 0 before salvage / cost is ever divided.
  if (cost == 0) return num(0);
  // The rate is rounded to three decimals. For example, cost 1000, salvage 100 and life 5 give 1 −
  // 0.1^0.2 ≈ 0.369043, which becomes 0.369.
  const double rate = std::round((1 - std::pow(salvage / cost, 1 / life)) * 1000) / 1000;
  // The first year is prorated by month / 12, so month 6 takes half a year's depreciation.
  double total = 0, dep = cost * rate * month / 12;
  if (period == 1) return num(dep);
  total = dep;
  for (double p = 2; p <= period; ++p) {
    c.evaluator().checkBudget();
    // Each later year applies the rate to cost minus the depreciation so far. The extra year life
    // + 1 takes only the remaining 12 − month months.
    dep = p == life + 1 ? (cost - total) * rate * (12 - month) / 12 : (cost - total) * rate;
    total += dep;
  }
  return num(dep);
}


Value mirr(Call& c) {
  const Grid g = grid(c, c.arg(0));
  const double frate = c.num(1), rrate = c.num(2);
  std::vector<double> v;
  // Errors in the range return at once. Any other non-number is skipped, so n counts numbers only.
  for (const Value& x : g.cells) {
    if (x.isError()) return x;
    if (x.isNumber()) v.push_back(x.num());
  }
  const auto n = static_cast<double>(v.size());
  double pos = 0, neg = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto t = static_cast<double>(i);
    // Positive flows are compounded forward to the last period at the reinvestment rate. Negative
    // flows are discounted to period 0 at the finance rate.
    if (v[i] > 0) pos += v[i] * std::pow(1 + rrate, n - 1 - t);
    if (v[i] < 0) neg += v[i] / std::pow(1 + frate, t);
  }
  // At least one positive flow, one negative flow and two numbers are needed, or the result is
  // #DIV/0!.
  if (pos == 0 || neg == 0 || n < 2) return err(ErrorValue::Div0);
  // For example, the flows -100 and 121 with both rates at 0 give pos = 121, neg = -100 and n = 2,
  // so the result is 1.21 − 1 = 0.21.
  return num(std::pow(-pos / neg, 1 / (n - 1)) - 1);
}

Value fvschedule(Call& c) {
  double p = c.num(0);
  const Grid g = grid(c, c.arg(1));
  for (const Value& x : g.cells) {
    if (x.isError()) return x;
    // Empty cells are skipped, and other cells go through toNumber, whose failure returns its
    // error. For example, 1000 with the rates 0.1 and 0.2 gives 1000·1.1·1.2 = 1320.
    if (x.isEmpty()) continue;
    const Num r = toNumber(x);
    if (r.err) return err(*r.err);
    p *= 1 + r.v;
  }
  return num(p);
}

// YEARFRAC's day counts: 0 US 30/360, 1 actual/actual, 2 actual/360, 3 actual/365, 4 European 30/360.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The last day of February is the 29th in leap years, as leap decides, and the 28th otherwise.
bool lastOfFebruary(const Ymd& d) { return d.month == 2 && d.day == (leap(d.year) ? 29 : 28); }

Value yearfrac(Call& c) {
  // Both dates are floored to whole days and swapped into order, so the result is never negative.
  double a = std::floor(c.num(0)), b = std::floor(c.num(1));
  const double basis = std::trunc(c.num(2, 0));
  if (a < 0 || b < 0 || a > kMaxSerial || b > kMaxSerial) return err(ErrorValue::Num);
  if (basis < 0 || basis > 4) return err(ErrorValue::Num);
  if (a > b) std::swap(a, b);
  const Ymd s = dateFromSerial(a), e = dateFromSerial(b);
  if (basis == 0 || basis == 4) {
    int d1 = s.day, d2 = e.day;
    if (basis == 0) {
      // The rules run in this order, each seeing the last one's changes. For example, 28 Feb 2023
      // to 31 Mar 2023 sets d1 = 30, then d2 = 30, which gives 30/360.
      if (lastOfFebruary(s) && lastOfFebruary(e)) d2 = 30;
      if (lastOfFebruary(s)) d1 = 30;
      if (d2 == 31 && d1 >= 30) d2 = 30;
      if (d1 == 31) d1 = 30;
    } else {
      // The European rule moves any 31st to the 30th, on each end independently.
      if (d1 == 31) d1 = 30;
      if (d2 == 31) d2 = 30;
    }
    // Years count 360 days and months 30, plus the adjusted day difference.
    return num((360.0 * (e.year - s.year) + 30.0 * (e.month - s.month) + (d2 - d1)) / 360);
  }
  const double days = b - a;
  if (basis == 2) return num(days / 360);
  if (basis == 3) return num(days / 365);
  // Actual/actual: within a year the length of that year (366 when a 29 February
  // lies in the span), else the average length of the years touched.
  const bool withinYear = e.year == s.year || (e.year == s.year + 1 && (e.month < s.month || (e.month == s.month && e.day <= s.day)));
  if (withinYear) {
    bool has29 = false;
    if (e.year == s.year) {
      // When both dates fall in one calendar year, the divisor is 366 for a leap year, whatever
      // months the span covers.
      has29 = leap(s.year);
    } else {
      // Across two years, 29 February counts when the start year is leap and the start is before
      // March, or the end year is leap and the end is after February or on 29 February.
      has29 = (leap(s.year) && (s.month < 3)) || (leap(e.year) && (e.month > 2 || (e.month == 2 && e.day == 29)));
    }
    return num(days / (has29 ? 366 : 365));
  }
  double total = 0;
  // The divisor is the average length of every year touched, inclusive. For example, 2023 to 2025
  // gives (365 + 366 + 365) / 3 ≈ 365.33.
  for (int y = s.year; y <= e.year; ++y) total += leap(y) ? 366 : 365;
  return num(days / (total / (e.year - s.year + 1)));
}


Value pduration(Call& c) {
  const double r = c.num(0), pv = c.num(1), fv = c.num(2);
  if (r <= 0 || pv <= 0 || fv <= 0) return err(ErrorValue::Num);
  // For example, r = 0.1, pv = 100 and fv = 121 give ln(1.21) / ln(1.1) = 2 periods.
  return num((std::log(fv) - std::log(pv)) / std::log1p(r));
}

Value rri(Call& c) {
  const double n = c.num(0), pv = c.num(1), fv = c.num(2);
  // For example, n = 2, pv = 100 and fv = 121 give 1.21^(1/2) − 1 = 0.1.
  if (n <= 0 || pv == 0) return err(ErrorValue::Num);
  return num(std::pow(fv / pv, 1 / n) - 1);
}

// DOLLARDE and DOLLARFR: a price written as whole part and a fraction of `fraction` parts.
Value dollarFraction(Call& c, bool toDecimal) {
  // The fraction is truncated. A negative fraction is checked first and gives #NUM!, and zero
  // gives #DIV/0!.
  const double x = c.num(0), f = std::trunc(c.num(1));
  if (f < 0) return err(ErrorValue::Num);
  if (f == 0) return err(ErrorValue::Div0);
  const double whole = std::trunc(x), part = x - whole;
  // The scale is 10 to the number of digits in the fraction: 16 gives 100. So DOLLARDE(1.02, 16)
  // is 1 + 0.02·100/16 = 1.125, and DOLLARFR(1.125, 16) turns that back into 1.02.
  const double digits = std::ceil(std::log10(f));
  const double scale = std::pow(10.0, digits);
  return num(toDecimal ? whole + part * scale / f : whole + part * f / scale);
}

}  // namespace

void registerMoreFinancialFunctions(FunctionTable& t) {
  using P = Param;
  const auto F = Category::Financial;
  const auto n = P::number();
  t.add({.name = "XNPV", .category = F, .params = {n, P::range(), P::range()}, .impl = xnpv, .args = "rate, values, dates", .abstract = "Net present value of cash flows on dates", .arrays = true});
  t.add({.name = "XIRR", .category = F, .params = {P::range(), P::range(), n.optional()}, .impl = xirr, .args = "values, dates, [guess]", .abstract = "Internal rate of return of cash flows on dates", .arrays = true});
  t.add({.name = "CUMIPMT", .category = F, .params = {n, n, n, n, n, n}, .impl = [](Call& c) { return cumulative(c, false); }, .args = "rate, nper, pv, start_period, end_period, type", .abstract = "Interest paid between two periods"});
  t.add({.name = "CUMPRINC", .category = F, .params = {n, n, n, n, n, n}, .impl = [](Call& c) { return cumulative(c, true); }, .args = "rate, nper, pv, start_period, end_period, type", .abstract = "Principal paid between two periods"});
  t.add({.name = "MIRR", .category = F, .params = {P::range(), n, n}, .impl = mirr, .args = "values, finance_rate, reinvest_rate", .abstract = "Modified internal rate of return", .arrays = true});
  t.add({.name = "FVSCHEDULE", .category = F, .params = {n, P::range()}, .impl = fvschedule, .args = "principal, schedule", .abstract = "Future value after a series of rates", .arrays = true});
  // YEARFRAC is filed under the Date category, though it is registered alongside the financial
  // functions.
  t.add({.name = "YEARFRAC", .category = Category::Date, .params = {n, n, n.optional()}, .impl = yearfrac, .args = "start_date, end_date, [basis]", .abstract = "Fraction of a year between two dates"});
  t.add({.name = "PDURATION", .category = F, .params = {n, n, n}, .impl = pduration, .args = "rate, pv, fv", .abstract = "Periods an investment needs to reach a value"});
  t.add({.name = "RRI", .category = F, .params = {n, n, n}, .impl = rri, .args = "nper, pv, fv", .abstract = "Equivalent interest rate for the growth of an investment"});
  // ISPMT is pv·rate·(per/nper − 1). For example, rate 0.1, per 1, nper 4 and pv 1000 give -75.
  t.add({.name = "ISPMT", .category = F, .params = {n, n, n, n}, .impl = [](Call& c) { return c.num(2) == 0 ? err(ErrorValue::Div0) : num(c.num(3) * c.num(0) * (c.num(1) / c.num(2) - 1)); }, .args = "rate, per, nper, pv", .abstract = "Interest paid in a period of an even-principal loan"});
  t.add({.name = "DOLLARDE", .category = F, .params = {n, n}, .impl = [](Call& c) { return dollarFraction(c, true); }, .args = "fractional_dollar, fraction", .abstract = "A fractional price as a decimal number"});
  t.add({.name = "DOLLARFR", .category = F, .params = {n, n}, .impl = [](Call& c) { return dollarFraction(c, false); }, .args = "decimal_dollar, fraction", .abstract = "A decimal price as a fractional price"});
  t.add({.name = "EFFECT", .category = F, .params = {n, n}, .impl = effect, .args = "nominal_rate, npery", .abstract = "Effective annual interest rate"});
  t.add({.name = "NOMINAL", .category = F, .params = {n, n}, .impl = nominal, .args = "effect_rate, npery", .abstract = "Nominal annual interest rate"});
  t.add({.name = "SLN", .category = F, .params = {n, n, n}, .impl = sln, .args = "cost, salvage, life", .abstract = "Straight-line depreciation for one period"});
  t.add({.name = "SYD", .category = F, .params = {n, n, n, n}, .impl = syd, .args = "cost, salvage, life, per", .abstract = "Sum-of-years' digits depreciation"});
  t.add({.name = "DDB", .category = F, .params = {n, n, n, n, n.optional()}, .impl = ddb, .args = "cost, salvage, life, period, [factor]", .abstract = "Double-declining balance depreciation"});
  t.add({.name = "DB", .category = F, .params = {n, n, n, n, n.optional()}, .impl = db, .args = "cost, salvage, life, period, [month]", .abstract = "Fixed-declining balance depreciation"});
}

}  // namespace telvo::kit::formula
