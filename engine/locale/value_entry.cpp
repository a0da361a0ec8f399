/*
 * Recognises values typed the Turkish way, where a dot groups thousands and a comma marks
 * decimals. parseTurkishValue tries a dotted date with optional time, a lira amount, a percentage
 * and a grouped or comma number, in that order, and returns a value with its pattern.
 * classifyEntry decides under ConversionOptions whether an entry is stored as a number or as text,
 * using digit strings, scientific notation, month-name dates and slash or hyphen dates. Every rule
 * walks the trimmed text with Scan, and converts with std::from_chars after the comma has been
 * rewritten to a dot.
 */
#include "locale/value_entry.hpp"

#include "kit/value_input.hpp"
#include "locale/text_case.hpp"
#include "locale/texts.hpp"

#include <charconv>
#include <cmath>
#include <vector>

namespace telvo::locale {

namespace {

// ASCII only, so a byte of a multi-byte UTF-8 letter never matches.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/// A cursor over trimmed text.
struct Scan {
  std::string_view s;
  std::size_t at = 0;
  bool end() const { return at >= s.size(); }
  char peek() const { return at < s.size() ? s[at] : '\0'; }
  // At the end peek gives '\0', and the end() test stops eat('\0') from stepping past the text.
  bool eat(char c) {
    if (peek() != c || end()) return false;
    ++at;
    return true;
  }
  // Stops after max digits: digits(2) on "123" returns "12" and leaves the cursor on "3". Callers
  // then check peek() to refuse longer runs.
  std::string_view digits(std::size_t max = std::string_view::npos) {
    const auto from = at;
    while (at < s.size() && isDigit(s[at]) && at - from < max) ++at;
    return s.substr(from, at - from);
  }
  void spaces() {
    while (at < s.size() && isSpace(s[at])) ++at;
  }
};

// On a failed parse v stays 0, so an empty run gives 0.
int toInt(std::string_view d) {
  int v = 0;
  std::from_chars(d.data(), d.data() + d.size(), v);
  return v;
}

// The whole string must parse, so "12.5x" is refused.
std::optional<double> toDouble(const std::string& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Two-digit years pivot at 30: "29" becomes 2029 and "30" becomes 1930. A one-digit "5" becomes
// 2005.
int expandYear(std::string_view digits) {
  const int n = toInt(digits);
  if (digits.size() == 4) return n;
  return n < 30 ? 2000 + n : 1900 + n;
}

std::string_view trim(std::string_view text) { return kit::trimText(text); }

/// Digits grouped by "." in threes after one to three digits (1.234.567); the
/// digits without the dots, or nothing. `minGroups` groups at least.
std::optional<std::string> groupedDigits(Scan& s, int minGroups) {
  // "1.234.567" yields "1234567" with 2 groups. A group that is not exactly three digits ends the
  // scan before its dot, so "1.2345" stops after "1". A head longer than three digits fails, and
  // on failure the cursor is restored.
  const auto save = s.at;
  const auto head = s.digits();
  if (head.empty() || head.size() > 3) {
    s.at = save;
    return std::nullopt;
  }
  std::string out(head);
  int groups = 0;
  while (s.peek() == '.') {
    const auto before = s.at;
    ++s.at;
    const auto g = s.digits();
    if (g.size() != 3 || isDigit(s.peek())) {
      s.at = before;
      break;
    }
    out += g;
    ++groups;
  }
  if (groups < minGroups) {
    s.at = save;
    return std::nullopt;
  }
  return out;
}

// --- parser rules -------------------------------------------------------------------------

std::optional<Recognition> parseDate(std::string_view t) {
  // "5.3.2024 14:30" gives day 5, month 3, year 2024 and the pattern "dd.mm.yyyy hh:mm". Its value
  // is the date serial plus (14·3600+30·60)/86400 = 52200/86400.
  Scan s{t};
  const auto d = s.digits(2);
  if (d.empty() || (s.peek() != '.' && s.peek() != '/')) return std::nullopt;
  ++s.at;
  const auto m = s.digits(2);
  if (m.empty() || (s.peek() != '.' && s.peek() != '/')) return std::nullopt;
  ++s.at;
  const auto y = s.digits(4);
  // The year must be exactly four digits and must not be followed by another digit.
  if (y.size() != 4 || isDigit(s.peek())) return std::nullopt;
  const int day = toInt(d), month = toInt(m), year = toInt(y);
  Recognition r;
  r.pattern = "dd.mm.yyyy";
  double time = 0;
  if (!s.end()) {
    const auto before = s.at;
    s.spaces();
    // A time must be separated from the date by at least one white-space character, so "5.3.2024x"
    // fails here.
    if (s.at == before) return std::nullopt;
    const auto h = s.digits(2);
    if (h.empty() || !s.eat(':')) return std::nullopt;
    const auto mi = s.digits(2);
    // Minutes and seconds need two digits, while the hour may have one.
    if (mi.size() != 2) return std::nullopt;
    int sec = 0;
    if (s.eat(':')) {
      const auto se = s.digits(2);
      if (se.size() != 2) return std::nullopt;
      sec = toInt(se);
      r.pattern += " hh:mm:ss";
    } else {
      r.pattern += " hh:mm";
    }
    if (!s.end()) return std::nullopt;
    const int hour = toInt(h), minute = toInt(mi);
    if (hour > 23 || minute > 59 || sec > 59) return std::nullopt;
    time = (hour * 3600 + minute * 60 + sec) / 86400.0;
  }
  // The range test is followed by validDate, which refuses dates such as 31.04.2024.
  if (day < 1 || day > 31 || !kit::validDate(year, month, day)) return std::nullopt;
  r.value = kit::serialFromDate(year, month, day) + time;
  return r;
}

/// "₺", or "TL" in any case; the unit to show ("₺" or "TL"), else nothing.
std::optional<std::string_view> eatLira(Scan& s) {
  // "₺" is compared byte by byte as UTF-8. "TL" matches in any letter case, but the returned unit
  // is always "TL".
  if (s.s.substr(s.at, texts::kLiraSign.size()) == texts::kLiraSign) {
    s.at += texts::kLiraSign.size();
    return texts::kLiraSign;
  }
  if (s.at + 2 <= s.s.size() && (s.s[s.at] == 'T' || s.s[s.at] == 't') && (s.s[s.at + 1] == 'L' || s.s[s.at + 1] == 'l')) {
    s.at += 2;
    return texts::kLiraLetters;
  }
  return std::nullopt;
}

/// The amount of a lira entry: grouped or plain digits, optional ",decimals".
std::optional<std::pair<std::string, bool>> liraAmount(Scan& s) {
  // The grouped form needs at least one group; without it plain digits are taken, so "1500" also
  // works. "1.234,5" gives ("1234.5", true). A comma with no digits after it is left unread, and
  // parseLira's end check then fails.
  auto digits = groupedDigits(s, 1);
  if (!digits) {
    const auto plain = s.digits();
    if (plain.empty()) return std::nullopt;
    digits = std::string(plain);
  }
  bool decimals = false;
  if (s.peek() == ',') {
    const auto before = s.at;
    ++s.at;
    const auto d = s.digits();
    if (d.empty()) {
      s.at = before;
    } else {
      *digits += '.';
      *digits += d;
      decimals = true;
    }
  }
  return std::pair{*digits, decimals};
}

std::optional<Recognition> parseLira(std::string_view t) {
  Scan s{t};
  // Exactly one unit is allowed, before or after the amount. A minus sign may stand before or
  // after a leading unit, but not in both places. "-₺1.234,50" gives −1234.5 with #,##0.00 "₺",
  // and "1.000 TL" gives 1000 with #,##0 "TL".
  const bool minus1 = s.eat('-');
  s.spaces();
  const auto before = eatLira(s);
  s.spaces();
  const bool minus2 = s.eat('-');
  s.spaces();
  const auto amount = liraAmount(s);
  if (!amount) return std::nullopt;
  s.spaces();
  const auto after = eatLira(s);
  s.spaces();
  if (!s.end() || before.has_value() == after.has_value() || (minus1 && minus2)) return std::nullopt;
  auto value = toDouble(amount->first);
  if (!value) return std::nullopt;
  const std::string_view unit = before ? *before : *after;
  Recognition r;
  r.value = (minus1 || minus2) ? -*value : *value;
  r.pattern = std::string(amount->second ? "#,##0.00" : "#,##0") + " \"" + std::string(unit) + "\"";
  return r;
}

std::optional<Recognition> parsePercent(std::string_view t) {
  Scan s{t};
  // The % sign may stand before or after the number. "%12,5" gives 0.125 with "0.00%", and "50 %"
  // gives 0.5 with "0%". Signs and dot groups are not accepted.
  const bool leading = s.eat('%');
  if (leading) s.spaces();
  const auto whole = s.digits();
  if (whole.empty()) return std::nullopt;
  std::string number(whole);
  bool decimals = false;
  if (s.eat(',')) {
    const auto d = s.digits();
    if (d.empty()) return std::nullopt;
    number += '.';
    number += d;
    decimals = true;
  }
  if (!leading) {
    s.spaces();
    if (!s.eat('%')) return std::nullopt;
  }
  if (!s.end()) return std::nullopt;
  auto value = toDouble(number);
  if (!value) return std::nullopt;
  return Recognition{*value / 100, decimals ? "0.00%" : "0%"};
}

/// Rules 4 to 6: grouped with decimals, grouped integer of two groups or
/// more, plain decimal comma. Values without pattern.
std::optional<Recognition> parseTurkishNumber(std::string_view t) {
  // "-1.234,56" gives −1234.56 and "1.234.567" gives 1234567. "1.234" alone fails: the second form
  // needs two groups and the third needs a comma. "12,5" gives 12.5.
  Scan s{t};
  const bool minus = s.eat('-');
  const auto start = s.at;
  if (auto grouped = groupedDigits(s, 1)) {
    if (s.eat(',')) {
      const auto d = s.digits();
      if (!d.empty() && s.end()) {
        auto v = toDouble(*grouped + "." + std::string(d));
        if (v) return Recognition{minus ? -*v : *v, {}};
      }
      // A grouped number followed by a comma must end in decimals; "1.234," fails without trying
      // the later forms.
      return std::nullopt;
    }
    s.at = start;
  }
  if (auto grouped = groupedDigits(s, 2); grouped && s.end()) {
    auto v = toDouble(*grouped);
    if (v) return Recognition{minus ? -*v : *v, {}};
  }
  s.at = start;
  const auto whole = s.digits();
  if (whole.empty() || !s.eat(',')) return std::nullopt;
  const auto d = s.digits();
  if (d.empty() || !s.end()) return std::nullopt;
  auto v = toDouble(std::string(whole) + "." + std::string(d));
  if (!v) return std::nullopt;
  return Recognition{minus ? -*v : *v, {}};
}

// --- classifier rules ------------------------------------------------------------------------

EntryClass textClass() { return EntryClass{}; }
EntryClass numberClass(double v, std::string pattern = {}) {
  return EntryClass{EntryClass::Kind::Number, v, std::move(pattern)};
}

/// Rule 1: [+-]digits[,digits].
std::optional<std::optional<EntryClass>> plainNumber(std::string_view t, const ConversionOptions& o) {
  // There are three results. Outer nullopt means the shape did not match. A text class means store
  // the entry as text. An empty inner value means the shape matched with no decision, and
  // classifyEntry then returns nullopt without trying other rules.
  Scan s{t};
  const bool minus = s.eat('-');
  if (!minus) (void)s.eat('+');
  const auto whole = s.digits();
  if (whole.empty()) return std::nullopt;
  bool comma = false;
  if (s.eat(',')) {
    if (s.digits().empty()) return std::nullopt;
    comma = true;
  }
  if (!s.end()) return std::nullopt;
  // "007" stays text unless leadingZeros is in force; a single "0" is not affected.
  if (whole.size() > 1 && whole.front() == '0' && !o.inForce(o.leadingZeros)) return std::optional<EntryClass>(textClass());
  // For an all-zero run such as "000", the npos result is clamped by min, so significant is empty.
  const auto significant = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  // With longNumbers in force, digits past the 15th become zeros: "12345678901234567" becomes
  // 12345678901234500. Otherwise the entry stays text.
  if (!comma && significant.size() > 15) {
    if (!o.inForce(o.longNumbers)) return std::optional<EntryClass>(textClass());
    std::string digits(significant.substr(0, 15));
    digits.append(significant.size() - 15, '0');
    auto v = toDouble(digits);
    if (!v) return std::optional<EntryClass>(textClass());
    return std::optional<EntryClass>(numberClass(minus ? -*v : *v));
  }
  return std::optional<EntryClass>();  // matched, left to other recognisers
}

/// Rule 2: [+-]digits[,digits](E|e)[+-]digits.
std::optional<EntryClass> scientific(std::string_view t, const ConversionOptions& o, bool& matched) {
  // matched is set only when the whole shape fits, so classifyEntry can tell "not scientific" from
  // "scientific but kept as text". "1,5E3" is rewritten to "1.5e3", which gives 1500 with
  // "0.00E+00". An out-of-range "1E999" stays text.
  Scan s{t};
  std::string number;
  if (s.eat('-')) number += '-';
  else (void)s.eat('+');
  const auto whole = s.digits();
  if (whole.empty()) return std::nullopt;
  number += whole;
  if (s.eat(',')) {
    const auto d = s.digits();
    if (d.empty()) return std::nullopt;
    number += '.';
    number += d;
  }
  if (s.peek() != 'E' && s.peek() != 'e') return std::nullopt;
  ++s.at;
  number += 'e';
  if (s.eat('-')) number += '-';
  else (void)s.eat('+');
  const auto exp = s.digits();
  if (exp.empty() || !s.end()) return std::nullopt;
  number += exp;
  matched = true;
  if (!o.inForce(o.scientificE)) return textClass();
  double v = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(v)) return textClass();
  return numberClass(v, "0.00E+00");
}

/// A month name at the cursor (long names first); its number 1–12.
std::vector<std::pair<int, std::size_t>> monthsAt(std::string_view lower, std::size_t at) {
  // Returns every name that matches at the position, with its month number and the position after
  // it. "ocak" matches both the long "ocak" and the short "oca", so callers try each.
  std::vector<std::pair<int, std::size_t>> out;
  for (const auto* list : {&texts::kMonthsLong, &texts::kMonthsShort}) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto name = (*list)[i];
      if (lower.substr(at, name.size()) == name) out.emplace_back(static_cast<int>(i) + 1, at + name.size());
    }
  }
  return out;
}

/// At most one separator: white space, ".", "-" or "/".
std::vector<std::size_t> separatorsAt(std::string_view s, std::size_t at) {
  // Always includes at itself, for no separator, and adds at+1 when a separator is there.
  std::vector<std::size_t> out{at};
  if (at < s.size() && (isSpace(s[at]) || s[at] == '.' || s[at] == '-' || s[at] == '/')) out.push_back(at + 1);
  return out;
}

enum class MonthForm { Full, MonthYear, DayMonth };
struct MonthDate {
  int day = 1, month = 1, year = 0;
  MonthForm form = MonthForm::Full;
};

/// Tries the three month-name forms in order; the first full match wins.
std::optional<MonthDate> monthNameDate(std::string_view lower, int referenceYear) {
  // The input is already lower-cased by Turkish rules, and every combination of separators and
  // names is tried. "5 ocak 2024" is Full, "şubat 24" is MonthYear (1 February 2024), and "12.mar"
  // is DayMonth in referenceYear. Separators are optional, so "5ocak2024" is also Full.
  auto digitsAt = [&](std::size_t at) {
    std::size_t end = at;
    while (end < lower.size() && isDigit(lower[end])) ++end;
    return lower.substr(at, end - at);
  };
  // day SEP month SEP year
  {
    const auto day = digitsAt(0);
    if (!day.empty() && day.size() <= 2) {
      for (auto a : separatorsAt(lower, day.size())) {
        for (auto [month, afterMonth] : monthsAt(lower, a)) {
          for (auto b : separatorsAt(lower, afterMonth)) {
            const auto year = digitsAt(b);
            // The year must run to the end of the text.
            if ((year.size() == 2 || year.size() == 4) && b + year.size() == lower.size()) {
              return MonthDate{toInt(day), month, expandYear(year), MonthForm::Full};
            }
          }
        }
      }
    }
  }
  // month SEP year (three-digit years are refused)
  for (auto [month, afterMonth] : monthsAt(lower, 0)) {
    for (auto b : separatorsAt(lower, afterMonth)) {
      const auto year = digitsAt(b);
      if (!year.empty() && year.size() <= 4 && year.size() != 3 && b + year.size() == lower.size()) {
        return MonthDate{1, month, expandYear(year), MonthForm::MonthYear};
      }
    }
  }
  // day SEP month
  {
    const auto day = digitsAt(0);
    if (!day.empty() && day.size() <= 2) {
      for (auto a : separatorsAt(lower, day.size())) {
        for (auto [month, afterMonth] : monthsAt(lower, a)) {
          if (afterMonth == lower.size()) return MonthDate{toInt(day), month, referenceYear, MonthForm::DayMonth};
        }
      }
    }
  }
  return std::nullopt;
}

/// Rule 4: day/month[/year] or day-month[-year].
std::optional<EntryClass> slashDate(std::string_view t, int referenceYear) {
  // "5/3" is 5 March of referenceYear with "d.mmm". "5-3-24" is 5 March 2024 with "dd.mm.yyyy".
  // "5/3-24" is refused, because the second separator must equal the first.
  Scan s{t};
  const auto d = s.digits();
  if (d.empty() || d.size() > 2) return std::nullopt;
  const char sep = s.peek();
  if (sep != '/' && sep != '-') return std::nullopt;
  ++s.at;
  const auto m = s.digits();
  if (m.empty() || m.size() > 2) return std::nullopt;
  int year = referenceYear;
  std::string pattern = "d.mmm";
  if (!s.end()) {
    if (!s.eat(sep)) return std::nullopt;
    const auto y = s.digits();
    if (!(y.size() == 1 || y.size() == 2 || y.size() == 4) || !s.end()) return std::nullopt;
    year = expandYear(y);
    pattern = "dd.mm.yyyy";
  }
  const int day = toInt(d), month = toInt(m);
  if (!kit::validDate(year, month, day)) return std::nullopt;
  return numberClass(kit::serialFromDate(year, month, day), pattern);
}

bool isSignedDigits(std::string_view t, std::size_t minDigits, std::size_t maxDigits) {
  // One leading sign is allowed, and the length is counted without it.
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  if (t.size() < minDigits || t.size() > maxDigits) return false;
  for (char c : t) {
    if (!isDigit(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<Recognition> parseTurkishValue(std::string_view text) {
  // The first recogniser that succeeds wins.
  const auto t = trim(text);
  if (t.empty()) return std::nullopt;
  if (auto r = parseDate(t)) return r;
  if (auto r = parseLira(t)) return r;
  if (auto r = parsePercent(t)) return r;
  return parseTurkishNumber(t);
}

std::optional<EntryClass> classifyEntry(std::string_view text, const ConversionOptions& options, int referenceYear) {
  const auto t = trim(text);
  // Empty text and formulas give nullopt.
  if (t.empty() || t.front() == '=') return std::nullopt;
  // A plain digit string ends classification here, with a decision or with nullopt.
  if (auto plain = plainNumber(t, options)) return *plain;
  bool matched = false;
  if (auto sci = scientific(t, options, matched); matched) return sci;
  // A referenceYear of zero or less means the current year.
  const int year = referenceYear > 0 ? referenceYear : kit::currentYear();
  const std::string lower = turkishLower(t);
  if (auto date = monthNameDate(lower, year)) {
    // An impossible calendar date such as "31 şubat 2024" gives nullopt rather than text.
    if (!kit::validDate(date->year, date->month, date->day)) return std::nullopt;
    if (!options.inForce(options.lettersToDate)) return textClass();
    // Indexed by MonthForm, so this order must follow Full, MonthYear, DayMonth.
    static constexpr const char* kPatterns[] = {"d.mmm.yy", "mmm.yy", "d.mmm"};
    return numberClass(kit::serialFromDate(date->year, date->month, date->day), kPatterns[static_cast<int>(date->form)]);
  }
  return slashDate(t, year);
}

std::optional<bool> booleanWord(std::string_view text) {
  // "doğru" upper-cases to "DOĞRU" and folds to "DOGRU", which is true. "yanlış" becomes "YANLIŞ",
  // then "YANLIS", which is false. İ, Ğ and Ş take 2 bytes each in UTF-8, hence i += 2.
  std::string up = turkishUpper(trim(text));
  std::string folded;
  for (std::size_t i = 0; i < up.size();) {
    const std::string_view rest = std::string_view(up).substr(i);
    if (rest.starts_with("İ")) {
      folded += 'I';
      i += 2;
    } else if (rest.starts_with("Ğ")) {
      folded += 'G';
      i += 2;
    } else if (rest.starts_with("Ş")) {
      folded += 'S';
      i += 2;
    } else {
      folded += up[i++];
    }
  }
  if (folded == texts::kTrueFolded) return true;
  if (folded == texts::kFalseFolded) return false;
  return std::nullopt;
}

bool forcesText(std::string_view text) {
  // True for number-like text that nothing reads as a value. The first block catches a dot before
  // one or two digits. The second requires two or more digit groups joined by "." or "/". Valid
  // thousands groups, Turkish values and kit date/times then return false. "1.2.3" passes the
  // shape tests, so it becomes text unless kit::recognizeDateTime reads it.
  const auto t = trim(text);
  {
    // 3.14, 12.05: a dot before one or two digits is a decimal mark typed the English way.
    Scan s{t};
    if (!s.eat('-')) (void)s.eat('+');
    if (!s.digits().empty() && s.eat('.')) {
      const auto d = s.digits();
      if (!d.empty() && d.size() <= 2 && s.end()) return true;
    }
  }
  {
    Scan s{t};
    if (!s.eat('-')) (void)s.eat('+');
    int groups = 0;
    while (true) {
      if (s.digits().empty()) return false;
      ++groups;
      if (s.end()) break;
      if (s.peek() != '.' && s.peek() != '/') return false;
      ++s.at;
    }
    if (groups < 2) return false;
  }
  {
    Scan s{t};
    if (!s.eat('-')) (void)s.eat('+');
    if (groupedDigits(s, 1) && s.end()) return false;
  }
  if (parseTurkishValue(t)) return false;
  return !kit::recognizeDateTime(t).has_value();
}

std::optional<double> autoDecimalValue(std::string_view text, int places) {
  const auto t = trim(text);
  // Accepts 1 to 15 digits with an optional sign. "12345" with 2 places gives 123.45; "12" with −3
  // gives 12000.
  if (places == 0 || !isSignedDigits(t, 1, 15)) return std::nullopt;
  double v = 0;
  // "+" is stripped because from_chars refuses it, while "-" is kept and parsed.
  const std::string digits(t.front() == '+' ? t.substr(1) : t);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc()) return std::nullopt;
  const double scale = std::pow(10.0, std::abs(places));
  const double out = places > 0 ? v / scale : v * scale;
  if (!std::isfinite(out)) return std::nullopt;
  return out;
}

// Delegates to the kit's own test for date and time patterns.
bool isEntryDatePattern(std::string_view p) { return kit::isDateTimePattern(p); }

}  // namespace telvo::locale
