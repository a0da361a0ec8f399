/*
 * Reads typed text into a value and, where the text implies one, a number format: numbers with the
 * locale's group and decimal separators, percents and exponents; numeric dates and times as serial
 * day numbers; and the locale's logical words. A small Reader cursor walks the trimmed text, and
 * each recognizer must consume all of it or give nothing. recognizeValue tries numbers first, then
 * dates and times, then logical words, so text that reads as a number never becomes a date.
 * isDateTimePattern is a separate test on format patterns, not on typed text.
 */
#include "kit/value_input.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

namespace telvo::kit {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// A cursor over typed text.
struct Reader {
  std::string_view s;
  std::size_t at = 0;
  bool done() const { return at >= s.size(); }
  // An empty token never matches, so a locale with an empty separator consumes nothing here.
  bool eat(std::string_view token) {
    if (token.empty() || s.substr(at, token.size()) != token) return false;
    at += token.size();
    return true;
  }
  std::string_view digits() {
    const auto from = at;
    while (at < s.size() && isDigit(s[at])) ++at;
    return s.substr(from, at - from);
  }
  void spaces() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  }
};

// from_chars leaves 0 on failure; callers pass at most four digits, so the int cannot overflow.
int toInt(std::string_view d) {
  int v = 0;
  std::from_chars(d.data(), d.data() + d.size(), v);
  return v;
}

// The whole text must parse and be finite; an out-of-range value such as "1e999" is an error from
// from_chars and gives nothing.
std::optional<double> toDouble(const std::string& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Only the language part of the tag picks ICU's casing rules ("tr-TR" becomes "tr"), so Turkish i
// and ı upper-case by Turkish rules.
std::string upper(std::string_view text, const numfmt::Locale& locale) {
  const std::string tag = locale.tag.substr(0, locale.tag.find('-'));
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toUpper(icu::Locale(tag.c_str()));
  std::string out;
  u.toUTF8String(out);
  return out;
}

/// hh:mm[:ss] from the reader's position; the fraction of a day.
std::optional<std::pair<double, bool>> readTime(Reader& r) {
  const auto h = r.digits();
  if (h.empty() || h.size() > 2 || !r.eat(":")) return std::nullopt;
  const auto m = r.digits();
  if (m.size() != 2) return std::nullopt;
  int sec = 0;
  bool seconds = false;
  if (r.eat(":")) {
    const auto s = r.digits();
    if (s.size() != 2) return std::nullopt;
    sec = toInt(s);
    seconds = true;
  }
  const int hour = toInt(h), minute = toInt(m);
  if (hour > 23 || minute > 59 || sec > 59) return std::nullopt;
  return std::pair{(hour * 3600 + minute * 60 + sec) / 86400.0, seconds};
}

}  // namespace

// Each pass strips one ASCII space character or one two-byte UTF-8 no-break space from that end,
// until neither end has one.
std::string_view trimText(std::string_view text) {
  auto space = [](std::string_view s, bool front) -> std::size_t {
    if (s.empty()) return 0;
    const char c = front ? s.front() : s.back();
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    // U+00A0 no-break space, as pasted from web pages.
    if (s.size() >= 2 && (front ? s.substr(0, 2) : s.substr(s.size() - 2)) == "\xC2\xA0") return 2;
    return 0;
  };
  while (auto n = space(text, true)) text.remove_prefix(n);
  while (auto n = space(text, false)) text.remove_suffix(n);
  return text;
}

// year_month_day::ok() rejects days past the month's end, e.g. 29 February 1900 fails because 1900
// is not a leap year.
bool validDate(int year, int month, int day) {
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  return ymd.ok();
}

// sys_days counts from 1 January 1970, so that day comes out as 25569 and every other date is
// offset the same way.
double serialFromDate(int year, int month, int day) {
  const std::chrono::sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                                   std::chrono::day{static_cast<unsigned>(day)}};
  return static_cast<double>(days.time_since_epoch().count()) + 25569.0;
}

// localtime_r converts with the process's local time zone, so the year flips at local midnight.
int currentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Quoted literals and the character after a backslash are skipped; an unclosed quote ends the scan
// as false. Outside brackets any d, m, y or h counts, while a lone s does not.
bool isDateTimePattern(std::string_view p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '"') {
      const auto close = p.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\') {
      ++i;
    } else if (c == '[') {
      // Colours and conditions are no date codes; elapsed [h] [mm] [ss] are.
      const auto close = p.find(']', i + 1);
      const auto inner = p.substr(i + 1, (close == std::string_view::npos ? p.size() : close) - i - 1);
      if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == 'd' || c == 'D' || c == 'm' || c == 'M' || c == 'y' || c == 'Y' || c == 'h' || c == 'H') {
      return true;
    }
  }
  return false;
}

// Builds a plain C-locale number string and parses it at the end; e.g. with "." groups and ","
// decimals, "1.234,5" becomes "1234.5" with no pattern, and "12,5%" becomes 0.125 with "0.00%".
std::optional<Recognized> recognizeNumber(std::string_view text, const numfmt::Locale& locale) {
  text = trimText(text);
  if (text.empty()) return std::nullopt;
  Reader r{text};
  bool percent = false;
  if (r.eat("%")) {
    percent = true;
    r.spaces();
  }
  bool negative = false;
  if (r.eat("-")) {
    negative = true;
  } else {
    (void)r.eat("+");
  }
  std::string number = negative ? "-" : "";
  auto head = r.digits();
  if (head.empty()) return std::nullopt;
  number += head;
  bool grouped = false;
  const std::string_view group = locale.groupSeparator;
  // Groups are tried only after a head of at most three digits, and each needs exactly three
  // digits; otherwise the reader steps back before the separator, so "1,23" in a "," group locale
  // leaves ",23" unread and the text is refused.
  while (!group.empty() && head.size() <= 3 && r.s.substr(r.at, group.size()) == group) {
    const auto save = r.at;
    r.at += group.size();
    const auto g = r.digits();
    if (g.size() != 3) {
      r.at = save;
      break;
    }
    grouped = true;
    number += g;
  }
  int decimals = 0;
  if (r.eat(locale.decimalSeparator)) {
    const auto d = r.digits();
    // A decimal separator with no digits after it, as in "5,", refuses the text.
    if (d.empty()) return std::nullopt;
    number += '.';
    number += d;
    decimals = static_cast<int>(d.size());
  }
  bool exponent = false;
  if (!r.done() && (r.s[r.at] == 'E' || r.s[r.at] == 'e')) {
    ++r.at;
    std::string e = "e";
    if (r.eat("-")) e += '-';
    else (void)r.eat("+");
    const auto d = r.digits();
    if (d.empty()) return std::nullopt;
    number += e;
    number += d;
    exponent = true;
  }
  // A trailing "%" is looked for only when none led, so "%5%" is refused.
  if (!percent) {
    r.spaces();
    percent = r.eat("%");
  }
  if (!r.done()) return std::nullopt;
  // Grouping cannot mix with an exponent or a percent.
  if (grouped && (exponent || percent)) return std::nullopt;
  auto value = toDouble(number);
  if (!value) return std::nullopt;
  Recognized out;
  out.value = *value;
  if (percent) {
    out.value /= 100;
    out.pattern = decimals > 0 ? "0.00%" : "0%";
  } else if (exponent) {
    out.pattern = "0.00E+00";
  } else if (grouped && decimals == 0) {
    // Grouped integers keep their grouping; with decimals the number of
    // places to show is the user's choice, so no format is implied.
    out.pattern = "#,##0";
  }
  return out;
}

// With day-first order, "5.3.24" gives day 5, month 3, year 2024 and "dd.mm.yyyy"; "5.3" alone
// takes the reference or current year and "d.mmm".
std::optional<Recognized> recognizeDateTime(std::string_view text, const numfmt::Locale& locale, int referenceYear) {
  text = trimText(text);
  Reader r{text};
  const auto a = r.digits();
  if (a.empty() || a.size() > 2) return std::nullopt;
  if (!r.done() && r.s[r.at] == ':') {
    // The reader rewinds so readTime rereads the hour digits itself.
    r.at = 0;
    auto t = readTime(r);
    if (!t || !r.done()) return std::nullopt;
    return Recognized{t->first, t->second ? "hh:mm:ss" : "hh:mm"};
  }
  const char sep = r.done() ? 0 : r.s[r.at];
  if (sep != '.' && sep != '/' && sep != '-') return std::nullopt;
  ++r.at;
  const auto b = r.digits();
  if (b.empty() || b.size() > 2) return std::nullopt;
  int year = referenceYear > 0 ? referenceYear : currentYear();
  bool hasYear = false;
  if (!r.done() && r.s[r.at] == sep) {
    ++r.at;
    const auto y = r.digits();
    if (y.size() != 2 && y.size() != 4) return std::nullopt;
    year = toInt(y);
    // Two-digit years below 30 map to 20xx, others to 19xx: "29" is 2029, "30" is 1930.
    if (y.size() == 2) year += year < 30 ? 2000 : 1900;
    hasYear = true;
  }
  const int day = toInt(locale.monthDayYear ? b : a);
  const int month = toInt(locale.monthDayYear ? a : b);
  if (!validDate(year, month, day)) return std::nullopt;
  Recognized out{serialFromDate(year, month, day), {}};
  out.pattern = hasYear ? (locale.monthDayYear ? "m/d/yyyy" : "dd.mm.yyyy") : (locale.monthDayYear ? "mmm.d" : "d.mmm");
  // A time may follow only a full date with a year, and only after at least one space or tab.
  if (!r.done()) {
    if (!hasYear) return std::nullopt;
    const auto before = r.at;
    r.spaces();
    if (r.at == before) return std::nullopt;
    auto t = readTime(r);
    if (!t || !r.done()) return std::nullopt;
    out.value += t->first;
    out.pattern += t->second ? " hh:mm:ss" : " hh:mm";
  }
  return out;
}

// The 32-byte cap bounds the ICU conversion; the upper-cased text is compared exactly with the
// locale's words, and an empty word never matches.
std::optional<bool> recognizeLogical(std::string_view text, const numfmt::Locale& locale) {
  text = trimText(text);
  if (text.empty() || text.size() > 32) return std::nullopt;
  const std::string up = upper(text, locale);
  if (!locale.trueText.empty() && up == locale.trueText) return true;
  if (!locale.falseText.empty() && up == locale.falseText) return false;
  return std::nullopt;
}

std::optional<Recognized> recognizeValue(std::string_view text, const numfmt::Locale& locale) {
  if (auto n = recognizeNumber(text, locale)) return n;
  if (auto d = recognizeDateTime(text, locale)) return d;
  // A logical reading has value 1 or 0, no pattern and the logical flag set.
  if (auto b = recognizeLogical(text, locale)) return Recognized{*b ? 1.0 : 0.0, {}, true};
  return std::nullopt;
}

}  // namespace telvo::kit
