/*
 * Holds the formula engine's value machinery: array storage, size limits, conversion between
 * numbers and text, case handling, ordering of scalars, reading stored cells and the 1900 date
 * serials. Text reaches numbers through parseNumber, which tries a plain number first and then
 * times and dates; parseDate builds a serial with serialFromDate and reads it back with
 * dateFromSerial to refuse days that rolled over. toNumber, toText and toBool coerce one scalar,
 * or an array's top-left cell, and compareScalars orders scalars through compareNumbers and
 * foldCase. makeArray adds to the thread-local count detail::createdArrayElements, and both date
 * conversions share kBase, computed once at start-up.
 */
#include "kit/formula/value.hpp"

#include "kit/formula/limits.hpp"

#include "kit/facade.hpp"
#include "kit/workbook.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace telvo::kit::formula {

// Cells are stored row by row and start as empty values; the product is taken in size_t so two
// large int32 sizes do not overflow before allocation.
Array::Array(std::int32_t r, std::int32_t c) : rows(r), cols(c), cells(static_cast<std::size_t>(r) * static_cast<std::size_t>(c)) {}
Array::~Array() = default;
// Row-major index with no bounds check: in a 2 × 3 array, at(1, 2) is cell 1·3+2 = 5.
const Value& Array::at(std::int32_t r, std::int32_t c) const { return cells[static_cast<std::size_t>(r) * cols + c]; }
Value& Array::at(std::int32_t r, std::int32_t c) { return cells[static_cast<std::size_t>(r) * cols + c]; }

// An empty text keeps no heap: it points at a literal with length 0. Any other text goes to a
// TextHeap, whose constructor adds its bytes to createdTextBytes.
Value::Value(std::string text) : kind_(Kind::Text), num_(0) {
  if (text.empty()) {
    str_ = "";
    n_ = 0;
    return;
  }
  heap_ = new detail::TextHeap(std::move(text));
}

// A text without a heap is borrowed, or is the empty literal, and is copied into a new Value. An
// array with no borrowed cell is shared as it is, and only its reference count grows. Otherwise a
// fresh array is built through makeArray, which counts again against the element total, and each
// cell is made owned. All other kinds, references included, are returned unchanged.
Value Value::owned() const {
  if (kind_ == Kind::Text && !heap_) return Value(std::string(text()));
  if (kind_ == Kind::Array) {
    const Array& a = array();
    bool borrowed = false;
    // An empty text also has no heap, so it alone is enough to make the array be copied.
    for (const auto& c : a.cells) borrowed |= c.kind_ == Kind::Text && !c.heap_;
    if (!borrowed) return *this;
    Array* copy = nullptr;
    Value out = makeArray(a.rows, a.cols, &copy);
    for (std::size_t i = 0; i < a.cells.size(); ++i) copy->cells[i] = a.cells[i].owned();
    return out;
  }
  return *this;
}

bool fitsArray(std::int64_t rows, std::int64_t cols) {
  // Callers pass int32 sizes, so the product of two of them fits in int64; negative sizes are
  // refused.
  return rows >= 0 && cols >= 0 && rows * cols <= limits::kMaxArrayElements;
}

bool fitsText(std::string_view text) {
  // Bytes bound characters from above: most texts need no counting.
  return text.size() <= limits::kMaxTextLength || utf8Length(text) <= limits::kMaxTextLength;
}

Value makeArray(std::int32_t rows, std::int32_t cols, Array** out) {
  // The limit is checked before the counter grows or memory is taken, so a refused array leaves
  // the count unchanged.
  if (!fitsArray(rows, cols)) throw ArrayTooLarge();
  detail::createdArrayElements += static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols);
  auto* a = new Array(rows, cols);
  // The returned Value holds the only reference (refs starts at 1); *out lets the caller fill the
  // cells without a const cast.
  if (out) *out = a;
  return Value::array(a);
}

// --- numbers and texts ------------------------------------------------------------------

namespace {

// Only strings with a decimal point lose trailing zeros, so "100" stays as it is while "1.500"
// becomes "1.5" and "2.000" becomes "2".
void stripZeros(std::string& s) {
  if (s.find('.') == std::string::npos) return;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
}

}  // namespace

std::string numberToText(double x) {
  // Zero, infinities and NaN all print as "0".
  if (x == 0 || !std::isfinite(x)) return "0";
  const double ax = std::fabs(x);
  char buf[64];
  // Whole numbers below 1e15 print exactly through int64, e.g. 123456789012345.
  if (ax < 1e15 && x == std::trunc(x)) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x));
    return std::string(buf, p);
  }
  if (ax >= 1e-9 && ax < 1e15) {
    // 15 significant digits, without trailing zeros.
    const int intDigits = static_cast<int>(std::floor(std::log10(ax))) + 1;
    // Decimals are sized to keep 15 significant digits: for 0.1+0.2, log10 ≈ −0.52 gives intDigits
    // 0 and precision 15, so "0.300000000000000" strips to "0.3". For 1.5e-9, intDigits −8 gives
    // precision 23, which prints "0.0000000015".
    const int precision = std::clamp(15 - intDigits, 0, 30);
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, precision);
    // If to_chars fails, control skips the scientific branch, since ax is in range for this one,
    // and reaches the snprintf fallback below.
    if (ec == std::errc()) {
      std::string s(buf, p);
      stripZeros(s);
      // A negative value whose digits all strip away would print as "-0".
      if (s == "-0") s = "0";
      return s;
    }
  }
  if (ax >= 1e15 || ax < 1e-9) {
    // %.14E keeps 15 significant digits. 1.5e15 prints as "1.50000000000000E+15", which becomes
    // mantissa "1.5" and exponent "+15", giving "1.5E+15". 1e-10 becomes "1E-10". Leading exponent
    // zeros are dropped down to two digits, so 1e300 stays "1E+300".
    std::snprintf(buf, sizeof buf, "%.14E", x);
    std::string s(buf);
    const auto e = s.find('E');
    std::string mant = s.substr(0, e);
    stripZeros(mant);
    std::string exp = s.substr(e + 1);  // "+15", "-010"
    const char sign = exp[0];
    std::string digits = exp.substr(1);
    while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
    return mant + "E" + sign + digits;
  }
  // Reached only when the fixed to_chars call above failed.
  const int intDigits = static_cast<int>(std::floor(std::log10(ax))) + 1;
  const int precision = std::clamp(15 - intDigits, 0, 30);
  std::snprintf(buf, sizeof buf, "%.*f", precision, x);
  std::string s(buf);
  stripZeros(s);
  if (s == "-0") s = "0";
  return s;
}

namespace {

// Trims only ASCII space, tab, newline and carriage return.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int toInt(std::string_view s) {
  int v = 0;
  // On bad input or overflow from_chars leaves v untouched, so such text reads as 0.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// "12", "1,234.5", "1.5e3" without sign handling beyond the exponent.
std::optional<double> plainNumber(std::string_view s) {
  // Builds a copy without thousands commas for from_chars. A comma needs a digit before it, no '.'
  // or exponent yet, and exactly three digits after it: "1,234,567" passes, "1,23" and "1,2345"
  // are refused. Signs are accepted only right after the exponent letter.
  if (s.empty()) return std::nullopt;
  std::string clean;
  clean.reserve(s.size());
  // Thousands separators: groups of exactly three digits after a comma, before any '.'.
  std::size_t i = 0;
  bool seenDot = false, seenExp = false, seenDigit = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      clean.push_back(c);
      seenDigit = true;
    } else if (c == ',' && !seenDot && !seenExp && seenDigit) {
      std::size_t j = i + 1, n = 0;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++n;
      if (n != 3) return std::nullopt;
    } else if (c == '.' && !seenDot && !seenExp) {
      clean.push_back(c);
      seenDot = true;
    } else if ((c == 'e' || c == 'E') && seenDigit && !seenExp) {
      clean.push_back('e');
      seenExp = true;
      // The exponent sign is copied, and the exponent must be followed by more text, so "1e" and
      // "1e+" are refused.
      if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) clean.push_back(s[++i]);
      if (i + 1 >= s.size()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // Refuses input with no digit at all, such as ".".
  if (!seenDigit) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  // from_chars must consume every byte; an overflowing exponent such as "1e400" comes back out of
  // range and is refused.
  if (ec != std::errc() || p != clean.data() + clean.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// "13:45", "13:45:10", "13:45:10.5", optional " AM"/" PM".
std::optional<double> parseTime(std::string_view s) {
  s = trim(s);
  int ampm = 0;
  auto upperEnds = [&](std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    }
    return true;
  };
  // The suffix is matched case-insensitively and the space before it is optional, so "1:45pm" is
  // read like "1:45 PM".
  if (upperEnds("AM") || upperEnds("PM")) {
    ampm = upperEnds("PM") ? 2 : 1;
    s = trim(s.substr(0, s.size() - 2));
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ':') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  // Minutes take one or two digits; hours take any number of digits, so "25:00" reads as 25/24 of
  // a day.
  if (!allDigits(parts[0]) || !allDigits(parts[1]) || parts[1].size() > 2) return std::nullopt;
  int h = toInt(parts[0]);
  const int m = toInt(parts[1]);
  double sec = 0;
  if (parts.size() == 3) {
    auto secs = plainNumber(parts[2]);
    // Seconds may carry decimals, while a thousands comma is refused outright.
    if (!secs || *secs >= 60 || parts[2].find(',') != std::string_view::npos) return std::nullopt;
    sec = *secs;
  }
  if (m >= 60) return std::nullopt;
  // With AM/PM, 12 AM becomes hour 0 and 1 PM hour 13. So "1:45 PM" gives (46800 + 2700) / 86400 ≈
  // 0.5729.
  if (ampm) {
    if (h < 1 || h > 12) return std::nullopt;
    if (h == 12) h = 0;
    if (ampm == 2) h += 12;
  }
  if (h >= 10000) return std::nullopt;
  return (h * 3600.0 + m * 60.0 + sec) / 86400.0;
}

std::optional<double> parseDate(std::string_view s) {
  // Split into three numeric fields on one separator kind.
  char sep = 0;
  // The first '-', '/' or '.' fixes the separator, so a text mixing kinds fails the three-part or
  // all-digit checks.
  for (char c : s) {
    if (c == '-' || c == '/' || c == '.') {
      sep = c;
      break;
    }
  }
  if (!sep) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 3) return std::nullopt;
  for (auto p : parts) {
    if (!allDigits(p) || p.size() > 4) return std::nullopt;
  }
  int y, m, d;
  // A four-digit first part means year-month-day with '-' or '/'. Otherwise '.' means
  // day.month.year, '/' means month/day/year, and '-' is refused.
  if (parts[0].size() == 4) {  // yyyy-mm-dd, yyyy/mm/dd
    if (sep == '.') return std::nullopt;
    y = toInt(parts[0]), m = toInt(parts[1]), d = toInt(parts[2]);
  } else if (sep == '.') {  // dd.mm.yyyy
    d = toInt(parts[0]), m = toInt(parts[1]), y = toInt(parts[2]);
  } else if (sep == '/') {  // m/d/yyyy
    m = toInt(parts[0]), d = toInt(parts[1]), y = toInt(parts[2]);
  } else {
    return std::nullopt;
  }
  // Two-digit years pivot at 30: "15.01.24" is 2024, "1/15/95" is 1995. Other short years go
  // through serialFromDate's +1900 rule.
  if (parts[2].size() == 2 && parts[0].size() != 4) y += y < 30 ? 2000 : 1900;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  auto serial = serialFromDate(y, m, d);
  if (!serial) return std::nullopt;
  // Refuse days that rolled over (31.02.2024).
  const Ymd back = dateFromSerial(*serial);
  // For example 31.02.2024 becomes a serial that reads back as 2024-03-02; day 2 ≠ 31, so it is
  // refused. 29.02.1900 gives serial 60, which reads back as 1900-02-29 and is accepted.
  if (back.day != d || back.month != m) return std::nullopt;
  return serial;
}

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
  std::string_view s = trim(text);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  bool paren = false;
  // Parentheses are stripped before the sign, so "(12)" is −12. In "(-12)" the sign is found
  // inside and refused below, and "-(12)" fails as a plain number.
  if (s.front() == '(' && s.back() == ')') {
    paren = true;
    s = trim(s.substr(1, s.size() - 2));
  }
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s = trim(s.substr(1));
  }
  if (paren && negative) return std::nullopt;
  double scale = 1;
  if (!s.empty() && s.back() == '%') {
    scale = 0.01;
    s = trim(s.substr(0, s.size() - 1));
  }
  if (auto v = plainNumber(s)) {
    double x = *v * scale;
    return negative || paren ? -x : x;
  }
  // Percent signs and parentheses apply only to plain numbers. A time may be negative ("-1:00"
  // gives −1/24); a date may not. A date and a time are split at the first space, e.g. "2024-01-15
  // 13:45".
  if (scale != 1 || paren) return std::nullopt;
  // Dates and times, possibly "date time".
  if (auto t = parseTime(s)) return negative ? -*t : *t;
  if (auto d = parseDate(s)) return negative ? std::nullopt : d;
  if (auto sp = s.find(' '); sp != std::string_view::npos && !negative) {
    auto d = parseDate(s.substr(0, sp));
    auto t = parseTime(s.substr(sp + 1));
    if (d && t) return *d + *t;
  }
  return std::nullopt;
}

Num toNumber(const Value& v) {
  switch (v.kind()) {
    case Kind::Number: return {v.num(), std::nullopt};
    case Kind::Empty:
    case Kind::Missing: return {0, std::nullopt};
    case Kind::Bool: return {v.boolean() ? 1.0 : 0.0, std::nullopt};
    // An empty text also fails parseNumber, so "" gives #VALUE! while an empty cell gives 0.
    case Kind::Text: {
      if (auto n = parseNumber(v.text())) return {*n, std::nullopt};
      return {0, ErrorValue::Value};
    }
    case Kind::Error: return {0, v.error()};
    // An array coerces through its top-left cell; an empty array and any reference give #VALUE!,
    // so references must be resolved before this call.
    case Kind::Array: {
      const Array& a = v.array();
      if (a.cells.empty()) return {0, ErrorValue::Value};
      return toNumber(a.cells[0]);
    }
    case Kind::Ref:
    case Kind::Areas: return {0, ErrorValue::Value};
  }
  return {0, ErrorValue::Value};
}

std::string toText(const Value& v) {
  switch (v.kind()) {
    case Kind::Number: return numberToText(v.num());
    case Kind::Text: return std::string(v.text());
    case Kind::Bool: return v.boolean() ? "DOĞRU" : "YANLIŞ";  // as Turkish Excel writes them
    case Kind::Error: return std::string(errorText(v.error()));
    case Kind::Array: return v.array().cells.empty() ? std::string() : toText(v.array().cells[0]);
    // Empty, missing and reference values give "".
    default: return {};
  }
}

Bool toBool(const Value& v) {
  switch (v.kind()) {
    case Kind::Bool: return {v.boolean(), std::nullopt};
    case Kind::Number: return {v.num() != 0, std::nullopt};
    case Kind::Empty:
    case Kind::Missing: return {false, std::nullopt};
    case Kind::Text: {
      // The Turkish words are matched through case folding, so any case of them is accepted; any
      // other text, "" included, gives #VALUE!.
      if (equalsFolded(v.text(), "TRUE") || equalsFolded(v.text(), "DOĞRU") || equalsFolded(v.text(), "doğru")) return {true, std::nullopt};
      if (equalsFolded(v.text(), "FALSE") || equalsFolded(v.text(), "YANLIŞ") || equalsFolded(v.text(), "yanlış")) return {false, std::nullopt};
      return {false, ErrorValue::Value};
    }
    case Kind::Error: return {false, v.error()};
    case Kind::Array: return v.array().cells.empty() ? Bool{false, ErrorValue::Value} : toBool(v.array().cells[0]);
    case Kind::Ref:
    case Kind::Areas: return {false, ErrorValue::Value};
  }
  return {false, ErrorValue::Value};
}

namespace {
// Used only between two different non-empty kinds: Number < Text < Bool, with errors, arrays and
// references above all three.
int rank(Kind k) {
  switch (k) {
    case Kind::Number: return 0;
    case Kind::Text: return 1;
    case Kind::Bool: return 2;
    default: return 3;
  }
}

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::u16string toU16(std::string_view s) {
  std::u16string out;
  // A UTF-8 text never needs more UTF-16 units than it has bytes, so size+1 always suffices.
  // Invalid bytes become U+FFFD, and a failure yields an empty string.
  out.resize(s.size() + 1);
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(len) : 0);
  return out;
}

std::string toU8(const std::u16string& s) {
  std::string out;
  // One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair of two units becomes
  // four.
  out.resize(s.size() * 3 + 1);
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, reinterpret_cast<const UChar*>(s.data()),
                     static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(len) : 0);
  return out;
}

template <typename F>
std::string icuMap(std::string_view text, F f) {
  const std::u16string in = toU16(text);
  std::u16string out(in.size() * 2 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  // The first try leaves room for twice the input, since mapping can lengthen text. On overflow
  // ICU reports the length it needs and the call is repeated once at that size; any other failure
  // returns the input unchanged.
  int32_t len = f(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), reinterpret_cast<const UChar*>(in.data()),
                  static_cast<int32_t>(in.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(len) + 1, u'\0');
    status = U_ZERO_ERROR;
    len = f(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), reinterpret_cast<const UChar*>(in.data()),
            static_cast<int32_t>(in.size()), &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(len));
  return toU8(out);
}
}  // namespace

std::string foldCase(std::string_view text) {
  if (isAscii(text)) {
    std::string s(text);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  return icuMap(text, [](UChar* d, int32_t dn, const UChar* s, int32_t sn, UErrorCode* st) {
    // Default folding, not the Turkic kind, so dotted and dotless i are folded without regard to
    // Turkish.
    return u_strFoldCase(d, dn, s, sn, U_FOLD_CASE_DEFAULT, st);
  });
}

bool equalsFolded(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
  }
  // Mixed or non-ASCII texts are compared after full folding, which can change their lengths.
  return foldCase(a) == foldCase(b);
}

std::string upperPlain(std::string_view text) {
  if (isAscii(text)) {
    std::string s(text);
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  return icuMap(text, [](UChar* d, int32_t dn, const UChar* s, int32_t sn, UErrorCode* st) {
    // The empty locale name selects root rules, the same in every locale.
    return u_strToUpper(d, dn, s, sn, "", st);
  });
}

std::string lowerPlain(std::string_view text) {
  if (isAscii(text)) {
    std::string s(text);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  return icuMap(text, [](UChar* d, int32_t dn, const UChar* s, int32_t sn, UErrorCode* st) {
    return u_strToLower(d, dn, s, sn, "", st);
  });
}

std::size_t utf8Length(std::string_view text) {
  std::size_t n = 0;
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte character counts
  // once.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::size_t utf8Offset(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  // Steps over one lead byte and its continuation bytes per character; asking past the end yields
  // text.size().
  while (i < text.size() && chars > 0) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    --chars;
  }
  return i;
}

int compareScalars(const Value& a, const Value& b) {
  Kind ka = a.kind(), kb = b.kind();
  // An omitted argument compares like an empty cell; an empty on the left is handled by swapping
  // sides and negating.
  if (ka == Kind::Missing) ka = Kind::Empty;
  if (kb == Kind::Missing) kb = Kind::Empty;
  if (ka == Kind::Empty && kb == Kind::Empty) return 0;
  if (ka == Kind::Empty) return -compareScalars(b, a);
  if (kb == Kind::Empty) {
    switch (ka) {
      // Against an empty cell, a number compares with 0, a text with "" (only "" is equal), a
      // logical with FALSE, and every other kind counts as equal.
      case Kind::Number: return a.num() < 0 ? -1 : a.num() > 0 ? 1 : 0;
      case Kind::Text: return a.text().empty() ? 0 : 1;
      case Kind::Bool: return a.boolean() ? 1 : 0;
      default: return 0;
    }
  }
  if (ka != kb) return rank(ka) < rank(kb) ? -1 : 1;
  switch (ka) {
    case Kind::Number: return compareNumbers(a.num(), b.num());
    case Kind::Bool: return a.boolean() == b.boolean() ? 0 : a.boolean() ? 1 : -1;
    case Kind::Text: {
      const std::string_view x = a.text(), y = b.text();
      // ASCII texts compare letter by letter ignoring case, and a prefix sorts first: "ab" <
      // "ABC". Folded UTF-8 strings compare bytewise, which follows code point order.
      if (isAscii(x) && isAscii(y)) {
        const std::size_t n = std::min(x.size(), y.size());
        for (std::size_t i = 0; i < n; ++i) {
          const int cx = std::tolower(static_cast<unsigned char>(x[i])), cy = std::tolower(static_cast<unsigned char>(y[i]));
          if (cx != cy) return cx < cy ? -1 : 1;
        }
        return x.size() == y.size() ? 0 : x.size() < y.size() ? -1 : 1;
      }
      const int c = foldCase(x).compare(foldCase(y));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    default: return 0;
  }
}

Value cellValue(const Workbook& book, const Cell& cell) {
  switch (cell.kind) {
    case ValueKind::Number:
      // A number stored in a cell typed Logical is read back as TRUE or FALSE.
      if (cell.type == static_cast<std::uint8_t>(CellType::Logical)) return Value(cell.v.number != 0);
      return Value(cell.v.number);
    // The text borrows the workbook's string storage; owned() gives a copy that can be kept after
    // the workbook's strings change.
    case ValueKind::Text: return Value::borrowedText(book.text(cell.v.text));
    case ValueKind::Bool: return Value(cell.v.boolean);
    case ValueKind::Error: return Value(cell.v.error);
    case ValueKind::None: break;
  }
  if (cell.content) {
    const auto& content = book.contents().get(cell.content);
    // A cell with no plain value but rich content yields that content's plain text as an owned
    // copy; anything else is empty.
    if (content.rich) return Value(richPlainText(book.contents().rich(content.rich)));
  }
  return Value();
}

// --- dates ------------------------------------------------------------------------

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years start in March so the leap day falls at a year's end; an era is 400 years of 146097
  // days, and 719468 shifts the count so that 1970-01-01 is day 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // Inverse of daysFromCivil, with the same March-based years and 400-year eras.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// 1899-12-31 is serial 0, so a date's day count minus kBase gives its serial before the 1900
// leap-day correction.
const std::int64_t kBase = daysFromCivil(1899, 12, 31);
}  // namespace

std::optional<double> serialFromDate(int year, int month, int day) {
  std::int64_t y = year;
  // DATE's rule adds 1900 to years 0–1899, so 24 becomes 1924.
  if (y >= 0 && y < 1900) y += 1900;
  if (y < 0 || y > 9999 + 100) return std::nullopt;
  std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
  // Months roll into years: month 13 becomes January of the next year, month 0 December of the
  // previous one.
  y += m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
  m0 = ((m0 % 12) + 12) % 12;
  if (y < 1900) return std::nullopt;
  const auto m = static_cast<unsigned>(m0 + 1);
  // Serial of the month's first day in Excel's calendar, where 1900 has a 29 February.
  std::int64_t first = daysFromCivil(y, m, 1) - kBase;
  // Every month from March 1900 onward is one day later, for the fictitious 29 February:
  // 1900-03-01 is 60 + 1 = 61. Days roll from the month's first day, so DATE(1900,3,0) lands on
  // 60.
  if (y > 1900 || m > 2) ++first;
  const double serial = static_cast<double>(first + day - 1);
  if (serial < 0 || serial > kMaxSerial) return std::nullopt;
  return serial;
}

Ymd dateFromSerial(double serial) {
  // NaN and serials below 1 give 1900-01-00; the fraction of a serial is dropped.
  if (!(serial >= 1)) return {1900, 1, 0};
  serial = std::min(serial, kMaxSerial);
  auto s = static_cast<std::int64_t>(std::floor(serial));
  if (s <= 0) return {1900, 1, 0};
  if (s == 60) return {1900, 2, 29};
  // Serials after 60 are shifted back by the fictitious day before calendar conversion.
  if (s > 60) --s;
  Ymd out;
  civilFromDays(s + kBase, out.year, out.month, out.day);
  return out;
}

int weekdaySunday(double serial) {
  // The clamp keeps the int64 cast in range. Serial 1 gives (1+6) mod 7 + 1 = 1, a Sunday; serial
  // 0 gives 7, a Saturday; the double modulo keeps negatives in 1–7.
  const auto s = static_cast<std::int64_t>(std::floor(std::clamp(serial, -1e15, 1e15)));
  return static_cast<int>(((s + 6) % 7 + 7) % 7) + 1;
}

}  // namespace telvo::kit::formula
