// Date and time functions over serial numbers of the 1900 date system
// (serial 1 is 1900-01-01, serial 60 the fictitious 1900-02-29).

#include "kit/formula/functions/common.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// Accepts serials from 0 up to, but not including, kMaxSerial + 1, so any time of day on the last
// serial still passes. Negative values fail, and so does NaN, since both comparisons are then
// false.
bool validSerial(double s) { return s >= 0 && s < kMaxSerial + 1; }

// part picks the field: 0 is the year, 1 the month, 2 the day. The time of day is floored away
// before the calendar lookup, so 45000.75 reads the same date as 45000.
Value datePart(Call& c, int part) {
  const double s = c.num(0);
  if (!validSerial(s)) return err(ErrorValue::Num);
  const Ymd d = dateFromSerial(std::floor(s));
  return num(part == 0 ? d.year : part == 1 ? d.month : d.day);
}

Value timePart(Call& c, int part) {
  const double s = c.num(0);
  if (!validSerial(s)) return err(ErrorValue::Num);
  // Times are read to the nearest second.
  const double secs = std::round((s - std::floor(s)) * 86400.0);
  // Rounding can reach a whole day: a fraction of 0.999999 gives 86400 seconds, and the modulo
  // wraps that to 0, so HOUR never returns 24. For example, 0.75 gives 64800 seconds, which is
  // 18:00:00.
  const auto t = static_cast<long>(secs) % 86400;
  // part 0 gives whole hours, 1 the minutes within the hour, and 2 the seconds within the minute;
  // 3725 seconds yields 1, 2 and 5.
  return num(part == 0 ? static_cast<double>(t / 3600) : part == 1 ? static_cast<double>(t / 60 % 60) : static_cast<double>(t % 60));
}

// Each argument is truncated toward zero, so DATE(2023.9, 1.5, 2.7) is DATE(2023, 1, 2). Month and
// day are passed on unnormalised, even when zero, negative or above their usual range. Whatever
// serialFromDate cannot turn into a serial becomes #NUM!.
Value date(Call& c) {
  const double y = std::trunc(c.num(0)), m = std::trunc(c.num(1)), d = std::trunc(c.num(2));
  // The year must lie in 0..9999. The month and day bounds keep both values small enough for the
  // int conversion that follows.
  if (y < 0 || y >= 10000 || std::fabs(m) > 1e6 || std::fabs(d) > 1e8) return err(ErrorValue::Num);
  auto s = serialFromDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  return s ? num(*s) : err(ErrorValue::Num);
}

// The truncated parts are combined into seconds before any check, so a single part may be negative
// as long as the total is not: TIME(1, -30, 0) is 1800 seconds, about 0.0208. Totals past a day
// wrap, so TIME(25, 0, 0) gives 3600/86400, about 0.0417. Each part is capped at 32767.
Value time(Call& c) {
  const double h = std::trunc(c.num(0)), m = std::trunc(c.num(1)), s = std::trunc(c.num(2));
  const double total = h * 3600 + m * 60 + s;
  if (total < 0 || h > 32767 || m > 32767 || s > 32767) return err(ErrorValue::Num);
  return num(std::fmod(total, 86400.0) / 86400.0);
}

// WEEKDAY return types: 1 (Sun=1), 2 (Mon=1), 3 (Mon=0), 11–17 (Mon…Sun = 1).
Value weekday(Call& c) {
  // Only the whole-day part of the serial decides the weekday.
  const double s = c.num(0);
  if (!validSerial(s)) return err(ErrorValue::Num);
  // A missing return type reads as 1.
  const int type = toInt32(c.num(1, 1));
  const int sun1 = weekdaySunday(std::floor(s));  // 1..7, Sunday = 1
  // Shifts the Sunday-first count to a Monday-first one: Monday (2) becomes 0 and Sunday (1)
  // becomes 6.
  const int mon0 = (sun1 + 5) % 7;                // Monday = 0
  switch (type) {
    case 1: return num(sun1);
    case 2: return num(mon0 + 1);
    case 3: return num(mon0);
    default:
      if (type >= 11 && type <= 17) {
        // Type 11 starts on Monday and 17 on Sunday (start 6). With type 12 (Tuesday), a Tuesday
        // has mon0 1 and yields (1 - 1 + 7) % 7 + 1 = 1, while a Monday yields 7.
        const int start = type - 11;  // 0 = Monday
        return num((mon0 - start + 7) % 7 + 1);
      }
      return err(ErrorValue::Num);
  }
}

// A week belongs to the year that holds its Thursday. So the date is moved to the Thursday of its
// Monday-to-Sunday week, and whole weeks are counted from 1 January of that Thursday's year. A
// Sunday moves back three days. If that Thursday is 1 January itself, the difference is 0 and the
// result is week 1. Late December dates can thereby land in week 1 of the next year, and early
// January dates in the last week of the previous year.
Value isoWeek(double serial) {
  const double d = std::floor(serial);
  const int mon0 = (weekdaySunday(d) + 5) % 7;
  const double thursday = d - mon0 + 3;
  const Ymd ty = dateFromSerial(thursday);
  const double jan1 = *serialFromDate(ty.year, 1, 1);
  return num(std::floor((thursday - jan1) / 7) + 1);
}

// Week 1 is the week that contains 1 January, with weeks starting on the chosen day. Type 21 hands
// over to the ISO numbering instead.
Value weeknum(Call& c) {
  const double s = c.num(0);
  if (!validSerial(s)) return err(ErrorValue::Num);
  const int type = toInt32(c.num(1, 1));
  if (type == 21) return isoWeek(s);
  int start;  // weekday (Sunday = 0) on which weeks begin
  // Types 1 and 17 start on Sunday, 2 and 11 on Monday, and 12 to 16 on Tuesday to Saturday (start
  // 2 to 6). Any other type is #NUM!.
  if (type == 1 || type == 17) start = 0;
  else if (type == 2 || type == 11) start = 1;
  else if (type >= 12 && type <= 16) start = type - 10;
  else return err(ErrorValue::Num);
  const double d = std::floor(s);
  const Ymd ymd = dateFromSerial(d);
  const double jan1 = *serialFromDate(ymd.year, 1, 1);
  const int jan1Dow = weekdaySunday(jan1) - 1;
  // offset counts the days of the first week that fall before 1 January. If 1 January is a
  // Wednesday (jan1Dow 3) and weeks start on Sunday, offset is 3. Then 4 January, a Saturday,
  // gives floor((3 + 3) / 7) + 1 = 1, and 5 January, a Sunday, gives floor((4 + 3) / 7) + 1 = 2.
  const int offset = (jan1Dow - start + 7) % 7;
  return num(std::floor((d - jan1 + offset) / 7) + 1);
}

// Both dates are floored before the range check, so times of day never affect the count. A true
// third argument selects the European rule; otherwise the US end-of-month rules below apply.
Value days360(Call& c) {
  const double a = std::floor(c.num(0)), b = std::floor(c.num(1));
  if (!validSerial(a) || !validSerial(b)) return err(ErrorValue::Num);
  const bool european = c.flag(2);
  Ymd s = dateFromSerial(a), e = dateFromSerial(b);
  // True when the next day is no longer in February, so it marks the 28th in common years and the
  // 29th in leap years.
  auto lastOfFeb = [](const Ymd& d) {
    if (d.month != 2) return false;
    const auto next = dateFromSerial(*serialFromDate(d.year, d.month, d.day) + 1);
    return next.month != 2;
  };
  int sd = s.day, ed = e.day;
  if (european) {
    if (sd == 31) sd = 30;
    if (ed == 31) ed = 30;
  } else {
    // Order matters here. The end date's February test needs the start's February status before sd
    // is changed, and the 31st rule for the end looks at sd after its February adjustment.
    if (lastOfFeb(s) && lastOfFeb(e)) ed = 30;
    if (lastOfFeb(s)) sd = 30;
    // The end's 31 drops to 30 only when the start is already on the 30th or 31st. From 31 January
    // to 31 March both become 30, giving 2 × 30 = 60. From 15 January to 31 March the end stays
    // 31, giving 60 + 16 = 76.
    if (ed == 31 && sd >= 30) ed = 30;
    if (sd == 31) sd = 30;
  }
  // Counts 360 days per year and 30 per month, plus the adjusted day difference. The result is
  // negative when the end precedes the start.
  return num((e.year - s.year) * 360.0 + (e.month - s.month) * 30.0 + (ed - sd));
}

// The text goes through parseNumber. DATEVALUE keeps the whole days and TIMEVALUE only the
// fraction, so a text reading as 45000.25 gives 45000 or 0.25. Text that does not parse, or that
// parses to a negative number, gives #VALUE!.
Value dateValue(Call& c, bool timePartOnly) {
  auto n = parseNumber(c.str(0));
  if (!n || *n < 0) return err(ErrorValue::Value);
  return num(timePartOnly ? *n - std::floor(*n) : std::floor(*n));
}

// Serves both EDATE and EOMONTH. The shifted month index d.month + months is handed to
// serialFromDate even when it lies outside 1..12, and any date that call cannot form gives #NUM!.
Value addMonths(Call& c, bool endOfMonth) {
  const double s = c.num(0);
  if (!validSerial(s)) return err(ErrorValue::Num);
  const double months = std::trunc(c.num(1));
  // Ten thousand years of months reach past any date.
  if (std::fabs(months) > 120000) return err(ErrorValue::Num);
  const Ymd d = dateFromSerial(std::floor(s));
  const int m = d.month + static_cast<int>(months);
  if (endOfMonth) {
    // The last day of the target month is the day before the 1st of the following month.
    auto first = serialFromDate(d.year, m + 1, 1);
    if (!first) return err(ErrorValue::Num);
    return num(*first - 1);
  }
  auto first = serialFromDate(d.year, m, 1);
  auto next = serialFromDate(d.year, m + 1, 1);
  if (!first || !next) return err(ErrorValue::Num);
  // next - first is the length of the target month, and the start's day is clamped to it. So 31
  // January plus one month in a common year gives 28 February.
  const double lastDay = *next - *first;
  return num(*first + std::min<double>(d.day, lastDay) - 1);
}

// Collects the holiday argument at position i into out as whole-day serials and returns the first
// error found, if any. An absent argument leaves out unchanged. The walk stops at the first error
// value, or at text that parseNumber rejects (#VALUE!). Numbers and parsable text are floored; any
// other value, such as a logical, is skipped. Repeated dates collapse into one entry of the set.
std::optional<ErrorValue> holidays(Call& c, std::size_t i, std::set<double>& out) {
  if (!c.has(i)) return std::nullopt;
  std::optional<ErrorValue> error;
  c.forEach(c.arg(i), [&](const Value& v, std::int32_t, std::int32_t) {
    if (v.isError()) {
      error = v.error();
      return false;
    }
    if (v.isNumber()) out.insert(std::floor(v.num()));
    if (v.isText()) {
      if (auto n = parseNumber(v.text())) {
        out.insert(std::floor(*n));
      } else {
        error = ErrorValue::Value;
        return false;
      }
    }
    return true;
  });
  return error;
}

// weekdaySunday numbers Sunday 1 and Saturday 7, and these are the two days off here.
bool weekend(double d) {
  const int w = weekdaySunday(d);
  return w == 1 || w == 7;
}

// Steps one day at a time from the floored start, which itself is never counted. It counts down
// only on days that are neither Saturday, Sunday nor holidays. With zero days the start is
// returned as it is, even on a weekend. A Friday start with one day skips Saturday and Sunday and
// lands on Monday; minus one from a Monday lands on the Friday before.
Value workday(Call& c) {
  double d = std::floor(c.num(0));
  if (!validSerial(d)) return err(ErrorValue::Num);
  // Fractional day counts are truncated toward zero: 2.9 becomes 2 and -2.9 becomes -2.
  const double wanted = std::trunc(c.num(1));
  // Each working day moves the date at least a day: more days than serials leave the calendar.
  if (std::fabs(wanted) > kMaxSerial) return err(ErrorValue::Num);
  auto days = static_cast<long>(wanted);
  std::set<double> hol;
  // Holidays are read only after the start and the count have passed their checks, so errors in
  // those come first.
  if (auto e = holidays(c, 2, hol)) return err(*e);
  const int step = days < 0 ? -1 : 1;
  while (days != 0) {
    d += step;
    // Each step is range-checked, so a walk that runs past either end of the calendar gives #NUM!.
    if (!validSerial(d)) return err(ErrorValue::Num);
    if (!weekend(d) && !hol.contains(d)) days -= step;
  }
  return num(d);
}

// Counts both end dates. When the end precedes the start, the dates are swapped and the count
// negated. Every run of seven days holds exactly five weekdays, so only the leftover days are
// tested one by one. From a Monday to the Wednesday of the following week (span 10), one whole
// week gives 5 and the remaining Monday to Wednesday adds 3, for 8.
Value networkdays(Call& c) {
  double a = std::floor(c.num(0)), b = std::floor(c.num(1));
  if (!validSerial(a) || !validSerial(b)) return err(ErrorValue::Num);
  std::set<double> hol;
  if (auto e = holidays(c, 2, hol)) return err(*e);
  const int sign = b < a ? -1 : 1;
  if (b < a) std::swap(a, b);
  // Whole weeks at once, then the rest day by day.
  const double span = b - a + 1;
  const double weeks = std::floor(span / 7);
  double count = weeks * 5;
  for (double d = a + weeks * 7; d <= b; ++d) count += !weekend(d);
  // Each holiday is taken off once, and only when it falls inside the range on a weekday; the set
  // has already merged duplicates.
  for (double h : hol) {
    if (h >= a && h <= b && !weekend(h)) --count;
  }
  return num(sign * count);
}

// The weekend of WORKDAY.INTL and NETWORKDAYS.INTL, Monday first: a code 1–7
// (two days, 1 = Saturday and Sunday), 11–17 (one day, 11 = Sunday), or seven
// 0/1 characters ("0000011"), 1 marking a day off.
struct Weekend {
  // Days off, indexed Monday 0 to Sunday 6; by default Saturday and Sunday.
  bool off[7] = {false, false, false, false, false, true, true};
  // Counts the days that are not off; each whole week contributes this many working days.
  int working() const { return static_cast<int>(std::count(std::begin(off), std::end(off), false)); }
  // Maps the Sunday = 1 numbering onto the Monday-first index: Monday (2) becomes 0 and Sunday (1)
  // becomes 6.
  bool isOff(double serial) const { return off[(weekdaySunday(serial) + 5) % 7]; }
};

// Reads the weekend argument at position i into w. If the argument is absent, w keeps its
// Saturday–Sunday default. If present, all days are cleared first so that neither branch inherits
// the default. Text must be exactly seven characters of 0 and 1 and may not mark every day off, or
// the result is #VALUE!. A number is converted with toNumber, whose error is returned, and then
// truncated by toInt32.
std::optional<ErrorValue> weekendOf(Call& c, std::size_t i, Weekend& w) {
  if (!c.has(i)) return std::nullopt;
  const Value v = c.arg(i);
  std::fill(std::begin(w.off), std::end(w.off), false);
  if (v.isText()) {
    const std::string_view s = v.text();
    if (s.size() != 7 || s.find_first_not_of("01") != std::string_view::npos) return ErrorValue::Value;
    for (std::size_t k = 0; k < 7; ++k) w.off[k] = s[k] == '1';
    if (w.working() == 0) return ErrorValue::Value;
    return std::nullopt;
  }
  const Num n = toNumber(v);
  if (n.err) return n.err;
  const int code = toInt32(n.v);
  if (code >= 1 && code <= 7) {
    // Code 1 marks indices 5 and 6 (Saturday, Sunday), code 2 marks 6 and 0 (Sunday, Monday), and
    // so on up to code 7, which marks 4 and 5 (Friday, Saturday).
    w.off[(code + 4) % 7] = w.off[(code + 5) % 7] = true;
  } else if (code >= 11 && code <= 17) {
    // Code 11 marks index 6 (Sunday), 12 marks index 0 (Monday), and 17 marks index 5 (Saturday).
    w.off[(code - 5) % 7] = true;
  } else {
    return ErrorValue::Num;
  }
  return std::nullopt;
}

// Works as WORKDAY, but the days off come from the weekend argument. Errors in that argument are
// reported before those of the holidays, which move to the fourth argument.
Value workdayIntl(Call& c) {
  double d = std::floor(c.num(0));
  if (!validSerial(d)) return err(ErrorValue::Num);
  const double wanted = std::trunc(c.num(1));
  if (std::fabs(wanted) > kMaxSerial) return err(ErrorValue::Num);
  Weekend w;
  if (auto e = weekendOf(c, 2, w)) return err(*e);
  std::set<double> hol;
  if (auto e = holidays(c, 3, hol)) return err(*e);
  auto days = static_cast<long>(wanted);
  const int step = days < 0 ? -1 : 1;
  while (days != 0) {
    d += step;
    if (!validSerial(d)) return err(ErrorValue::Num);
    if (!w.isOff(d) && !hol.contains(d)) days -= step;
  }
  return num(d);
}

// Works as NETWORKDAYS, except that each whole week contributes w.working() days; with only Sunday
// off, a full week counts 6. Holidays are taken off only when they fall on a working day of this
// weekend.
Value networkdaysIntl(Call& c) {
  double a = std::floor(c.num(0)), b = std::floor(c.num(1));
  if (!validSerial(a) || !validSerial(b)) return err(ErrorValue::Num);
  Weekend w;
  if (auto e = weekendOf(c, 2, w)) return err(*e);
  std::set<double> hol;
  if (auto e = holidays(c, 3, hol)) return err(*e);
  const int sign = b < a ? -1 : 1;
  if (b < a) std::swap(a, b);
  const double weeks = std::floor((b - a + 1) / 7);
  double count = weeks * w.working();
  for (double d = a + weeks * 7; d <= b; ++d) count += !w.isOff(d);
  for (double h : hol) {
    if (h >= a && h <= b && !w.isOff(h)) --count;
  }
  return num(sign * count);
}

// The start must not be after the end. months counts whole months: the calendar month difference,
// less one when the end's day is earlier than the start's, so 31 January to 1 March gives 2 - 1 =
// 1. The unit is compared after upperPlain, so "ym" and "YM" are treated alike. An unknown unit is
// #NUM!.
Value datedif(Call& c) {
  const double a = std::floor(c.num(0)), b = std::floor(c.num(1));
  if (!validSerial(a) || !validSerial(b) || a > b) return err(ErrorValue::Num);
  const std::string unit = upperPlain(c.str(2));
  const Ymd s = dateFromSerial(a), e = dateFromSerial(b);
  int months = (e.year - s.year) * 12 + (e.month - s.month);
  if (e.day < s.day) --months;
  if (unit == "Y") return num(std::floor(months / 12.0));
  if (unit == "M") return num(months);
  if (unit == "D") return num(b - a);
  if (unit == "YM") return num(months % 12);
  // MD counts days while ignoring months and years. From 15 January to 10 March 2023, it takes 28
  // - 15 = 13 days from the 28-day February before, plus 10, giving 23. From 31 January to 1
  // March, the max keeps February's part at 0, giving 1.
  if (unit == "MD") {
    if (e.day >= s.day) return num(e.day - s.day);
    // Days from s.day in the month before e's month.
    const Ymd prev = dateFromSerial(*serialFromDate(e.year, e.month, 1) - 1);
    return num(std::max(0, prev.day - s.day) + e.day);
  }
  // YD counts days while ignoring years. It measures from the start's month and day in the end's
  // year, or in the year before when that date lies after the end or cannot be formed. From 10
  // March 2020 to 1 February 2023, the anniversary 10 March 2023 is too late, so 10 March 2022 is
  // used, giving 328.
  if (unit == "YD") {
    int y = e.year;
    auto start = serialFromDate(y, s.month, s.day);
    if (!start || *start > b) start = serialFromDate(y - 1, s.month, s.day);
    if (!start) return err(ErrorValue::Num);
    return num(b - *start);
  }
  return err(ErrorValue::Num);
}

}  // namespace

// Adds each date function with its parameter kinds and implementation. TODAY and NOW take their
// value from c.now() and are marked volatile; TODAY floors away the time.
void registerDateFunctions(FunctionTable& t) {
  using P = Param;
  const auto D = Category::Date;
  t.add({.name = "TODAY", .category = D, .params = {}, .impl = [](Call& c) { return num(std::floor(c.now())); }, .args = "", .abstract = "Today's date", .isVolatile = true});
  t.add({.name = "NOW", .category = D, .params = {}, .impl = [](Call& c) { return num(c.now()); }, .args = "", .abstract = "The current date and time", .isVolatile = true});
  t.add({.name = "YEAR", .category = D, .params = {P::number()}, .impl = [](Call& c) { return datePart(c, 0); }, .args = "serial_number", .abstract = "Year of a date"});
  t.add({.name = "MONTH", .category = D, .params = {P::number()}, .impl = [](Call& c) { return datePart(c, 1); }, .args = "serial_number", .abstract = "Month of a date"});
  t.add({.name = "DAY", .category = D, .params = {P::number()}, .impl = [](Call& c) { return datePart(c, 2); }, .args = "serial_number", .abstract = "Day of a date"});
  t.add({.name = "HOUR", .category = D, .params = {P::number()}, .impl = [](Call& c) { return timePart(c, 0); }, .args = "serial_number", .abstract = "Hour of a time"});
  t.add({.name = "MINUTE", .category = D, .params = {P::number()}, .impl = [](Call& c) { return timePart(c, 1); }, .args = "serial_number", .abstract = "Minute of a time"});
  t.add({.name = "SECOND", .category = D, .params = {P::number()}, .impl = [](Call& c) { return timePart(c, 2); }, .args = "serial_number", .abstract = "Second of a time"});
  t.add({.name = "DATE", .category = D, .params = {P::number(), P::number(), P::number()}, .impl = date, .args = "year, month, day", .abstract = "The serial number of a date"});
  t.add({.name = "TIME", .category = D, .params = {P::number(), P::number(), P::number()}, .impl = time, .args = "hour, minute, second", .abstract = "The serial number of a time"});
  t.add({.name = "WEEKDAY", .category = D, .params = {P::number(), P::number().optional()}, .impl = weekday, .args = "serial_number, [return_type]", .abstract = "Day of the week"});
  t.add({.name = "WEEKNUM", .category = D, .params = {P::number(), P::number().optional()}, .impl = weeknum, .args = "serial_number, [return_type]", .abstract = "Week of the year"});
  t.add({.name = "ISOWEEKNUM", .category = D, .params = {P::number()}, .impl = [](Call& c) { return validSerial(c.num(0)) ? isoWeek(c.num(0)) : err(ErrorValue::Num); }, .args = "date", .abstract = "ISO week of the year"});
  // DAYS floors both dates and subtracts the start from the end with no range check, so any two
  // numbers give a result.
  t.add({.name = "DAYS", .category = D, .params = {P::number(), P::number()}, .impl = [](Call& c) { return num(std::floor(c.num(0)) - std::floor(c.num(1))); }, .args = "end_date, start_date", .abstract = "Days between two dates"});
  t.add({.name = "DAYS360", .category = D, .params = {P::number(), P::number(), P::logical().optional()}, .impl = days360, .args = "start_date, end_date, [method]", .abstract = "Days between dates in a 360-day year"});
  t.add({.name = "DATEVALUE", .category = D, .params = {P::text()}, .impl = [](Call& c) { return dateValue(c, false); }, .args = "date_text", .abstract = "The serial number of a date text"});
  t.add({.name = "TIMEVALUE", .category = D, .params = {P::text()}, .impl = [](Call& c) { return dateValue(c, true); }, .args = "time_text", .abstract = "The serial number of a time text"});
  t.add({.name = "EOMONTH", .category = D, .params = {P::number(), P::number()}, .impl = [](Call& c) { return addMonths(c, true); }, .args = "start_date, months", .abstract = "Last day of a month some months away"});
  t.add({.name = "EDATE", .category = D, .params = {P::number(), P::number()}, .impl = [](Call& c) { return addMonths(c, false); }, .args = "start_date, months", .abstract = "The date some months away"});
  t.add({.name = "WORKDAY", .category = D, .params = {P::number(), P::number(), P::range().optional()}, .impl = workday, .args = "start_date, days, [holidays]", .abstract = "The date some working days away"});
  t.add({.name = "WORKDAY.INTL", .category = D, .params = {P::number(), P::number(), P::any().optional(), P::range().optional()}, .impl = workdayIntl, .args = "start_date, days, [weekend], [holidays]", .abstract = "The date some working days away, with a chosen weekend"});
  t.add({.name = "NETWORKDAYS.INTL", .category = D, .params = {P::number(), P::number(), P::any().optional(), P::range().optional()}, .impl = networkdaysIntl, .args = "start_date, end_date, [weekend], [holidays]", .abstract = "Working days between two dates, with a chosen weekend"});
  t.add({.name = "NETWORKDAYS", .category = D, .params = {P::number(), P::number(), P::range().optional()}, .impl = networkdays, .args = "start_date, end_date, [holidays]", .abstract = "Working days between two dates"});
  t.add({.name = "DATEDIF", .category = D, .params = {P::number(), P::number(), P::text()}, .impl = datedif, .args = "start_date, end_date, unit", .abstract = "Difference between two dates in a unit"});
}

}  // namespace telvo::kit::formula
