/*
 * Turns a parsed Format and a value into display text with colour, alignment, space and fill
 * positions and a status. A number first picks its section by conditions or by sign, then goes to
 * the number, date or General renderer. Texts use the "@" section, and logical values use only the
 * locale's words. Numbers are rounded as 15 significant digits in a Decimal, not as doubles. Each
 * renderer walks its section's tokens once and leaves literals, spaces and fills to renderCommon.
 */
#include "kit/numfmt/numfmt.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace telvo::kit::numfmt {
namespace {

constexpr double kMaxSerial = 2958466.0;  // 10000-01-01
/// A text value shown through "@" sections stops growing past this many bytes
/// (four times the longest text a cell holds, so a cut result is still too
/// long for any cell).
constexpr std::size_t kMaxTextBytes = 4 * 32767 + 4;
// General shows at most this many characters before it switches to scientific notation.
constexpr int kGeneralWidth = 11;

/// A non-negative number as its 15 significant decimal digits (the precision
/// spreadsheets keep), so that 2.675 rounds to 2.68 as users expect:
/// value = 0.d₁d₂…dₙ × 10^point; n == 0 means zero; no trailing zeros.
struct Decimal {
  std::array<char, 20> d{};
  int n = 0;
  int point = 0;

  char at(int index) const { return index >= 0 && index < n ? d[static_cast<std::size_t>(index)] : '0'; }

  /// Keeps `keep` leading digits, rounding half away from zero.
  void roundTo(int keep) {
    if (keep >= n) return;
    if (keep < 0) {
      n = 0;
      return;
    }
    // Worked: 2.675 is d="2675", point 1; roundTo(3) sees '5', turns '7' into '8' and keeps "268",
    // i.e. 2.68. A carry through nines, as 9.95 to two digits, leaves "1" with point 2, i.e. 10;
    // even keep 0 can round up, so 0.6 becomes 1.
    const bool up = d[static_cast<std::size_t>(keep)] >= '5';
    n = keep;
    if (up) {
      int k = keep - 1;
      while (k >= 0 && d[static_cast<std::size_t>(k)] == '9') --k;
      if (k < 0) {
        d[0] = '1';
        n = 1;
        ++point;
      } else {
        ++d[static_cast<std::size_t>(k)];
        n = k + 1;
      }
    }
    while (n > 0 && d[static_cast<std::size_t>(n - 1)] == '0') --n;
  }
};

Decimal toDecimal(double v) {
  Decimal x;
  // Zero, negatives and NaN give the empty Decimal, which is zero; infinity is clamped to the
  // largest double.
  if (!(v > 0)) return x;
  v = std::min(v, std::numeric_limits<double>::max());
  char buf[40];
  // Precision 14 in scientific form gives 15 significant digits: 1234.5678 prints as
  // "1.23456780000000e+03", giving the digits without the dot and point = 3 + 1 = 4, before
  // trailing zeros are trimmed.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e = s.find('e');
  for (std::size_t k = 0; k < e; ++k)
    if (s[k] != '.') x.d[static_cast<std::size_t>(x.n++)] = s[k];
  int exp = 0;
  const auto expText = s.substr(e + 1 + (s[e + 1] == '+' ? 1 : 0));
  std::from_chars(expText.data(), expText.data() + expText.size(), exp);
  x.point = exp + 1;
  while (x.n > 0 && x.d[static_cast<std::size_t>(x.n - 1)] == '0') --x.n;
  return x;
}

/// Digits before the decimal point ("" for zero).
std::string integerDigits(const Decimal& x) {
  std::string out;
  // Positions past the stored digits read as '0', so 1e15 (d="1", point 16) yields sixteen digits.
  for (int k = 0; k < x.point; ++k) out.push_back(x.at(k));
  return out;
}

void appendPadded(std::string& out, long long v, int width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // Pads with leading zeros up to width: 7 at width 2 gives "07", and a longer number is never
  // cut.
  for (auto len = r.ptr - buf; len < width; ++len) out.push_back('0');
  out.append(buf, r.ptr);
}

std::string decimalText(long long v) {
  std::string s;
  appendPadded(s, v, 0);
  return s;
}

std::string generalText(double a, const Locale& locale) {
  if (a == 0) return "0";
  Decimal x = toDecimal(a);
  // The power of ten of the first digit: 1234.5 has e = 3, and 0.001234 has e = -3.
  int e = x.point - 1;
  auto scientific = [&] {
    // Starts again from the unrounded digits, since the fixed-point rounding below may already
    // have changed x. Six digits are kept, so 123456789012 shows as 1.23457E+11 and 0.00001 as
    // 1E-05.
    x = toDecimal(a);
    x.roundTo(6);
    const int exp = x.point - 1;
    std::string out(1, x.at(0));
    if (x.n > 1) {
      out += locale.decimalSeparator;
      for (int k = 1; k < x.n; ++k) out.push_back(x.at(k));
    }
    out += locale.exponentLetter;
    out += exp < 0 ? locale.minusSign : locale.plusSign;
    appendPadded(out, std::abs(exp), 2);
    return out;
  };
  if (e >= kGeneralWidth || e <= -5) return scientific();
  // Fit in kGeneralWidth characters: integer digits, the separator, decimals.
  const int decimals = e >= 0 ? kGeneralWidth - 2 - e : kGeneralWidth - 2;
  // For e >= 0, e + 1 integer digits and the separator leave 9 - e decimals; below 1, "0" and the
  // separator leave 9. So 1234.5678 keeps 6 decimals, and 1/3 shows as 0,333333333, eleven
  // characters.
  x.roundTo(x.point + std::max(decimals, 0));
  if (x.n == 0) return "0";
  // Rounding can add a digit: 99999999999.6 becomes 100000000000, twelve digits, and so goes
  // scientific.
  if (x.point - 1 >= kGeneralWidth) return scientific();
  std::string out = x.point > 0 ? integerDigits(x) : "0";
  // Decimals start at index point, so 0.001234 (point -2) reads at(-2) and at(-1) as zeros:
  // "0,001234".
  if (x.n > x.point) {
    out += locale.decimalSeparator;
    for (int k = x.point; k < x.n; ++k) out.push_back(x.at(k));
  }
  return out;
}

/// Writes tokens common to every kind of section; false for other tokens.
bool renderCommon(Formatted& f, const Token& t) {
  switch (t.kind) {
    case TokenKind::Literal:
      f.text += t.text;
      return true;
    case TokenKind::Space:
      // The offset is taken before the space is pushed, so it indexes that space byte.
      f.spaces.push_back({f.text.size(), t.text});
      f.text.push_back(' ');
      return true;
    case TokenKind::Fill:
      // Only the first fill of a section counts, and its glyph is not written into text.
      if (!f.fill) f.fill = Formatted::Fill{f.text.size(), t.text};
      return true;
    default:
      return false;
  }
}

void applySection(Formatted& f, const Section& s) {
  if (s.color) f.color = Color{*s.color, paletteColor(*s.color)};
}

Formatted notShowable() {
  Formatted f;
  f.text = "#";
  // With "#" as the fill at offset 0, expandFill to width 3 gives "###".
  f.fill = Formatted::Fill{0, "#"};
  f.status = Status::NotShowable;
  return f;
}

/// Places digits into right-aligned placeholders (integer part, exponent,
/// numerator): the first placeholder also takes any digits that do not fit.
void emitRight(std::string& out, std::string_view digits, const Token& t, int count, bool grouping,
               const Locale& locale) {
  const int len = static_cast<int>(digits.size());
  auto emit = [&](int pos, char c) {
    out.push_back(c);
    // A separator follows each digit whose position from the units is a nonzero multiple of three.
    if (grouping && pos > 0 && pos % 3 == 0) out += locale.groupSeparator;
  };
  // Positions count from the units digit: in "#,##0" (count 4), slot 0 is position 3 and slot 3 is
  // position 0.
  const int pos = count - 1 - t.slot;
  // The leftmost placeholder first writes the digits beyond count. Worked: "#,##0" with 1234567 in
  // Turkish: slot 0 writes 1, 2, 3, 4 with separators after 1 and 4, and the other slots add 5, 6,
  // 7, giving "1.234.567".
  if (t.slot == 0)
    for (int p = len - 1; p >= count; --p) emit(p, digits[static_cast<std::size_t>(len - 1 - p)]);
  // A missing digit: '0' writes '0' and may still take a separator, '?' writes a space, and '#'
  // writes nothing.
  if (pos < len) emit(pos, digits[static_cast<std::size_t>(len - 1 - pos)]);
  else if (t.placeholder == '0') emit(pos, '0');
  else if (t.placeholder == '?') out.push_back(' ');
}

/// Places digits into left-aligned placeholders (decimals, denominator);
/// `shown` digits are shown, later placeholders pad.
void emitLeft(std::string& out, std::string_view digits, int shown, const Token& t) {
  // For decimals, `shown` excludes trailing zeros, so "0.0#" shows 1.5 as "1,5" while "0.00" shows
  // "1,50".
  if (t.slot < shown) out.push_back(digits[t.slot]);
  else if (t.placeholder == '0') out.push_back('0');
  else if (t.placeholder == '?') out.push_back(' ');
}

/// Best fraction num/den of x in [0, 1) with den <= maxDen (continued fractions).
void approximate(double x, std::int64_t maxDen, std::int64_t& num, std::int64_t& den) {
  num = 0;
  den = 1;
  if (!(x > 0)) return;
  // The last two convergents, starting from the formal 0/1 and 1/0.
  std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double r = x;
  for (int it = 0; it < 64; ++it) {
    const double a = std::floor(r);
    // Bounds the partial quotient so the products below stay inside 64 bits.
    if (a > 1e12) break;
    const auto ai = static_cast<std::int64_t>(a);
    // The next denominator, checked in floating point before it is formed in integers.
    if (a * static_cast<double>(q1) + static_cast<double>(q0) > static_cast<double>(maxDen)) {
      // The largest semiconvergent that fits is compared with the last convergent, and the closer
      // one is kept. Worked: 0.14159 with maxDen 9 gives 0/1, then 1/7; quotient 15 would need
      // denominator 106, so k = 1 gives 1/8 (error 0.0166), which loses to 1/7 (error 0.0013).
      const std::int64_t k = (maxDen - q0) / q1;
      const std::int64_t pk = p0 + k * p1, qk = q0 + k * q1;
      const double errK = std::fabs(x - static_cast<double>(pk) / static_cast<double>(qk));
      const double err1 = std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1));
      if (errK < err1) p1 = pk, q1 = qk;
      break;
    }
    const std::int64_t p2 = ai * p1 + p0, q2 = ai * q1 + q0;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double rest = r - a;
    // The current convergent already matches x, and stopping avoids dividing by almost zero.
    if (rest < 1e-12) break;
    r = 1 / rest;
  }
  num = p1;
  den = q1;
}

double powerOfTen(int e) { return std::pow(10.0, e); }

Formatted renderNumber(double v, const Section& s, bool dropSign, const Locale& locale) {
  Formatted f;
  applySection(f, s);
  double a = std::fabs(v);
  bool negative = v < 0 && !dropSign;
  // Each % adds two decimal places and each trailing comma removes three: "0%" turns 0.125 into
  // 12.5. The digit branches move the point of the Decimal; the fraction branch multiplies the
  // double.
  const int shift = 2 * s.percent - 3 * s.scale;

  std::string intDigits, fracDigits, expDigits, numDigits, denDigits;
  int fracShown = 0;
  bool expNegative = false, blankFraction = false;

  if (s.exponent) {
    Decimal x = toDecimal(a);
    x.point += shift;
    int intCount = s.integerDigits;
    int exp = 0;
    if (x.n > 0) {
      // The exponent is the largest multiple of k not above the first digit's power: "##0.0E+0"
      // shows 12345 as 12.3E+3 (e 4, exp 3, two integer digits). Rounding can raise the power,
      // hence a second pass: 999999 first rounds to 1000000, then e = 6, exp = 6 and one integer
      // digit.
      if (s.engineering) {
        const int k = s.integerDigits;
        for (int pass = 0; pass < 2; ++pass) {
          const int e = x.point - 1;
          exp = static_cast<int>(std::floor(static_cast<double>(e) / k)) * k;
          intCount = e - exp + 1;
          x.roundTo(intCount + s.decimalDigits);
          if (x.point - 1 == e) break;
        }
      } else {
        // At least one digit is kept. With "0.00E+00", 1234.5678 keeps "123" and exp = 4 - 1 = 3,
        // giving 1.23E+03 in en-US.
        x.roundTo(std::max(intCount + s.decimalDigits, 1));
        exp = x.point - intCount;
      }
    }
    for (int k = 0; k < intCount && x.n > 0; ++k) intDigits.push_back(x.at(k));
    while (!intDigits.empty() && intDigits.front() == '0') intDigits.erase(0, 1);
    for (int k = 0; k < s.decimalDigits; ++k) fracDigits.push_back(x.n > 0 ? x.at(intCount + k) : '0');
    expNegative = exp < 0;
    // A zero exponent gives no digits, so "0" placeholders pad it and "#" ones leave it empty.
    expDigits = std::abs(exp) > 0 ? decimalText(std::abs(exp)) : "";
    // A value that rounds to zero loses its minus.
    negative = negative && x.n > 0;
  } else if (s.fraction) {
    a *= powerOfTen(shift);
    std::int64_t whole = 0, num = 0, den = 1;
    const bool hasInteger = s.integerDigits > 0;
    std::int64_t largestDen = s.fixedDenominator;
    // Without a fixed denominator, the limit is 10 to the number of denominator placeholders, at
    // most 10^7.
    if (largestDen <= 0) {
      largestDen = 1;
      for (int k = 0; k < std::min(s.denominatorDigits, 7); ++k) largestDen *= 10;
    }
    // A numerator beyond 15 digits cannot be exact (nor fit in 64 bits): the
    // number is shown whole, in the integer part or over 1.
    std::string wholeDigits;
    if (a >= 1e15 || (!hasInteger && a * static_cast<double>(largestDen) >= 1e15)) {
      wholeDigits = integerDigits(toDecimal(a));
      if (hasInteger) intDigits = wholeDigits;
    } else {
      double frac = a;
      if (hasInteger) {
        whole = static_cast<std::int64_t>(std::floor(a));
        frac = a - static_cast<double>(whole);
      }
      if (s.fixedDenominator > 0) {
        den = s.fixedDenominator;
        // A fixed denominator only rounds: "# ?/8" with 2.3 gives round(2.4) = 2, so "2 2/8".
        num = std::llround(frac * static_cast<double>(den));
      } else {
        std::int64_t maxDen = 1;
        for (int k = 0; k < std::min(s.denominatorDigits, 7); ++k) maxDen *= 10;
        approximate(hasInteger ? frac : a - std::floor(a), std::max<std::int64_t>(maxDen - 1, 1), num, den);
        if (!hasInteger) num += static_cast<std::int64_t>(std::floor(a)) * den;
      }
      // A fraction that rounds to one carries into the whole part: "# ?/?" with 0.99 approximates
      // to 1/1 and shows 1.
      if (hasInteger && num == den) ++whole, num = 0;
      intDigits = whole > 0 ? decimalText(whole) : "";
    }
    negative = negative && (!intDigits.empty() || num != 0 || !wholeDigits.empty());
    // With an integer part and a zero numerator, numerator, slash and denominator become spaces,
    // and "0" is shown if nothing else would be.
    blankFraction = hasInteger && num == 0;
    if (blankFraction && intDigits.empty()) intDigits = "0";
    numDigits = num > 0 ? decimalText(num) : "";
    denDigits = decimalText(den);
    // Without an integer part the numerator must show something: "0", or the whole digits of a
    // value too large for a fraction.
    if (!hasInteger && num == 0) numDigits = wholeDigits.empty() ? "0" : wholeDigits;
  } else {
    Decimal x = toDecimal(a);
    x.point += shift;
    // Keeps digits up to decimalDigits places after the point, so 2.675 with "0.00" becomes 2.68.
    x.roundTo(x.point + s.decimalDigits);
    intDigits = integerDigits(x);
    for (int k = 0; k < s.decimalDigits; ++k) fracDigits.push_back(x.at(x.point + k));
    negative = negative && x.n > 0;
    // General is not rounded here, so its sign follows the raw value; otherwise -0.4 would round
    // to zero above and lose its minus.
    if (s.hasGeneral && s.integerDigits == 0 && s.decimalDigits == 0) negative = v < 0 && !dropSign;
  }

  // fracShown ends up one past the last nonzero decimal; emitLeft treats later positions as
  // padding.
  for (int k = 0; k < static_cast<int>(fracDigits.size()); ++k)
    if (fracDigits[static_cast<std::size_t>(k)] != '0') fracShown = k + 1;
  // The minus comes before every token, leading literals included.
  if (negative) f.text += locale.minusSign;
  for (const auto& t : s.tokens) {
    if (renderCommon(f, t)) continue;
    switch (t.kind) {
      case TokenKind::Digit:
        switch (t.role) {
          case DigitRole::Integer: emitRight(f.text, intDigits, t, s.integerDigits, s.grouping, locale); break;
          case DigitRole::Decimal: emitLeft(f.text, fracDigits, fracShown, t); break;
          case DigitRole::Exponent: emitRight(f.text, expDigits, t, s.exponentDigits, false, locale); break;
          case DigitRole::Numerator:
            if (blankFraction) f.text.push_back(' ');
            else emitRight(f.text, numDigits, t, s.numeratorDigits, false, locale);
            break;
          case DigitRole::Denominator:
            if (blankFraction) f.text.push_back(' ');
            else emitLeft(f.text, denDigits, static_cast<int>(denDigits.size()), t);
            break;
        }
        break;
      case TokenKind::DecimalPoint: f.text += locale.decimalSeparator; break;
      case TokenKind::Percent: f.text += locale.percentSign; break;
      case TokenKind::Exponent:
        f.text += locale.exponentLetter;
        // E+ (width 1) shows "+" for non-negative exponents, while E- shows a sign only for
        // negative ones.
        if (expNegative) f.text += locale.minusSign;
        else if (t.width) f.text += locale.plusSign;
        break;
      case TokenKind::Slash:
        // With a fixed denominator, the slash token writes the denominator digits itself, or as
        // many spaces when the fraction is blank.
        if (blankFraction) {
          f.text.push_back(' ');
          if (s.fixedDenominator > 0) f.text.append(denDigits.size(), ' ');
        } else {
          f.text.push_back('/');
          if (s.fixedDenominator > 0) f.text += denDigits;
        }
        break;
      case TokenKind::General: f.text += generalText(std::fabs(v), locale); break;
      default: break;  // Group: shown through the digits; Text: not for numbers
    }
  }
  return f;
}

struct CivilDate {
  int year = 1900, month = 1, day = 0;
};

/// Serial day numbers of the 1900 date system, with its 29 February 1900.
CivilDate civilFromSerial(std::int64_t serial) {
  // Serial 0 is 1900-01-00 and serial 60 is a 29 February 1900; both are answered directly. Other
  // serials become days from 1970-01-01: serial 1 minus 25568 is -25567, i.e. 1900-01-01, and from
  // 61 on one more day comes off, so 61 is 1900-03-01.
  if (serial == 0) return {1900, 1, 0};
  if (serial == 60) return {1900, 2, 29};
  // Days since 1970-01-01; serials before the phantom leap day count from 1899-12-31.
  std::int64_t z = serial - (serial < 60 ? 25568 : 25569);
  // Era-of-400-years conversion with years starting 1 March: 719468 moves day 0 to 0000-03-01, mp
  // counts months from March, and January and February join the next year.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const auto y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
  return {y, static_cast<int>(m), static_cast<int>(d)};
}

void appendFirstChar(std::string& out, std::string_view s) {
  if (s.empty()) return;
  const auto c = static_cast<unsigned char>(s[0]);
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  out += s.substr(0, std::min(n, s.size()));
}

Formatted renderDate(double v, const Section& s, const Locale& locale) {
  // Negative values, NaN and serials from 10000-01-01 on cannot be dates.
  if (!(v >= 0) || v >= kMaxSerial) return notShowable();
  Formatted f;
  applySection(f, s);
  static constexpr std::array<std::int64_t, 4> kUnits = {1, 10, 100, 1000};
  // Ticks per second from the finest fractional-second placeholder (at most three digits), so
  // rounding happens at the shown precision.
  const std::int64_t perSecond = kUnits[static_cast<std::size_t>(std::clamp(s.fracSecondDigits, 0, 3))];
  const std::int64_t perDay = 86400 * perSecond;
  // Rounded to the smallest unit shown, so 10:29:59.7 shows as 10:30.
  const std::int64_t total = std::llround(v * static_cast<double>(perDay));
  // e.g. 45292.75 in whole seconds: total is 3913293600, giving serial 45292 and 64800 seconds
  // into the day, 18:00:00.
  const std::int64_t serial = total / perDay;
  // Checked again after rounding, since a value just below kMaxSerial can round up to it.
  if (static_cast<double>(serial) >= kMaxSerial) return notShowable();
  const std::int64_t inDay = total % perDay;
  const std::int64_t secondOfDay = inDay / perSecond;
  const int hour = static_cast<int>(secondOfDay / 3600);
  const int minute = static_cast<int>(secondOfDay / 60 % 60);
  const int second = static_cast<int>(secondOfDay % 60);
  // The calendar is worked out only when a date part is shown; time-only sections keep the
  // default.
  const CivilDate date = (s.dateParts.day || s.dateParts.month || s.dateParts.year) ? civilFromSerial(serial) : CivilDate{};
  // A Sunday-first index: serial 1 gives 0 and serial 0 gives 6.
  const int weekday = static_cast<int>((serial + 6) % 7);
  // Names and AM/PM texts come from the section's [$-…] locale when it has one; fractional seconds
  // still use the caller's decimal separator.
  const Locale& names = s.locale ? *s.locale : locale;
  const auto month = static_cast<std::size_t>(std::clamp(date.month, 1, 12) - 1);
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  const int shownHour = s.hour12 ? hour12 : hour;
  for (const auto& t : s.tokens) {
    if (renderCommon(f, t)) continue;
    auto& out = f.text;
    switch (t.kind) {
      case TokenKind::Year2: appendPadded(out, date.year % 100, 2); break;
      case TokenKind::Year4: appendPadded(out, date.year, 4); break;
      case TokenKind::Month: appendPadded(out, date.month, 1); break;
      case TokenKind::Month2: appendPadded(out, date.month, 2); break;
      case TokenKind::MonthAbbr: out += names.monthAbbreviations[month]; break;
      case TokenKind::MonthName: out += names.monthNames[month]; break;
      case TokenKind::MonthLetter: appendFirstChar(out, names.monthNames[month]); break;
      case TokenKind::Day: appendPadded(out, date.day, 1); break;
      case TokenKind::Day2: appendPadded(out, date.day, 2); break;
      case TokenKind::DayAbbr: out += names.dayAbbreviations[static_cast<std::size_t>(weekday)]; break;
      case TokenKind::DayName: out += names.dayNames[static_cast<std::size_t>(weekday)]; break;
      case TokenKind::Hour: appendPadded(out, shownHour, 1); break;
      case TokenKind::Hour2: appendPadded(out, shownHour, 2); break;
      case TokenKind::Minute: appendPadded(out, minute, 1); break;
      case TokenKind::Minute2: appendPadded(out, minute, 2); break;
      case TokenKind::Second: appendPadded(out, second, 1); break;
      case TokenKind::Second2: appendPadded(out, second, 2); break;
      // Elapsed counts are not reduced to a day: 1.5 shows 36 for hours and 2160 for minutes.
      case TokenKind::ElapsedHours: appendPadded(out, total / perSecond / 3600, t.width); break;
      case TokenKind::ElapsedMinutes: appendPadded(out, total / perSecond / 60, t.width); break;
      case TokenKind::ElapsedSeconds: appendPadded(out, total / perSecond, t.width); break;
      case TokenKind::FracSecond: {
        out += locale.decimalSeparator;
        std::string digits;
        // Padded to the section's finest precision, then cut to this token's width: with ".000"
        // elsewhere and ".0" here, 0.123 s shows "1".
        appendPadded(digits, inDay % perSecond, s.fracSecondDigits);
        out += std::string_view(digits).substr(0, t.width);
        break;
      }
      case TokenKind::AmPm: out += hour < 12 ? names.amText : names.pmText; break;
      // A three-character text such as "A/P" gives its first or third character; anything else
      // gives 'A'.
      case TokenKind::AP: out.push_back(t.text.size() == 3 ? t.text[hour < 12 ? 0 : 2] : 'A'); break;
      default: break;
    }
  }
  return f;
}

bool conditionIsForNegatives(const Condition& c) {
  // A section for values below or at a non-positive bound is taken to show negatives, and the
  // value's own minus is dropped.
  return (c.op == CompareOp::Less || c.op == CompareOp::LessEqual) && c.operand <= 0;
}

/// The section that shows `v`: by conditions when the pattern has any, else
/// by sign (positive; negative; zero). Null when no section accepts it.
const Section* chooseSection(const Format& format, double v, bool& dropSign) {
  std::array<const Section*, 3> numeric{};
  std::size_t count = 0;
  // At most the first three sections take numbers, and the text section among them is skipped.
  for (std::size_t k = 0; k < std::min<std::size_t>(format.sections.size(), 3); ++k)
    if (static_cast<int>(k) != format.textSection) numeric[count++] = &format.sections[k];
  dropSign = false;
  if (count == 0) return nullptr;
  if (format.hasConditions) {
    for (std::size_t k = 0; k < count; ++k) {
      const Section* s = numeric[k];
      // Conditions are tried in order, and a section without one accepts whatever the earlier ones
      // rejected.
      if (!s->condition) return s;
      if (s->condition->matches(v)) {
        dropSign = conditionIsForNegatives(*s->condition);
        return s;
      }
    }
    return nullptr;
  }
  // One section takes everything and keeps the minus; zero goes to the first of two sections or
  // the third of three; negatives use the second, with the minus dropped.
  if (count == 1 || v > 0 || (v == 0 && count == 2)) return numeric[0];
  if (v < 0) {
    dropSign = true;
    return numeric[1];
  }
  return numeric[2];
}

Formatted finish(Formatted f, const Format& format) {
  // A NotShowable status is kept; only an Ok result is marked InvalidPattern.
  if (!format.valid && f.status == Status::Ok) f.status = Status::InvalidPattern;
  return f;
}

}  // namespace

std::string formatGeneral(double value, const Locale& locale) {
  // NaN has no sign; negative infinity gives the minus sign followed by the infinity text.
  if (std::isnan(value)) return locale.nanText;
  std::string out = value < 0 && value != 0 ? locale.minusSign : std::string();
  if (std::isinf(value)) return out + locale.infinityText;
  return out + generalText(std::fabs(value), locale);
}

Formatted formatNumber(double value, const Format& format, const Locale& locale) {
  // Infinities and NaN skip section choice and show as General, without colour.
  if (!std::isfinite(value)) {
    Formatted f;
    f.text = formatGeneral(value, locale);
    return finish(std::move(f), format);
  }
  bool dropSign = false;
  const Section* s = chooseSection(format, value, dropSign);
  if (!s) {
    // With conditions, no match means "#"; without them, no numeric section means General.
    if (format.hasConditions) return finish(notShowable(), format);
    Formatted f;
    f.text = formatGeneral(value, locale);
    return finish(std::move(f), format);
  }
  if (s->kind == SectionKind::Text) {
    // A text section chosen for a number ("@;0") shows it as General.
    Formatted f;
    applySection(f, *s);
    f.text = formatGeneral(value, locale);
    return finish(std::move(f), format);
  }
  if (s->kind == SectionKind::Date) {
    // A negative date shows only when a negative section took it, and then as its absolute value.
    if (value < 0 && !dropSign) return finish(notShowable(), format);
    return finish(renderDate(std::fabs(value), *s, locale), format);
  }
  return finish(renderNumber(value, *s, dropSign, locale), format);
}

Formatted formatNumber(double value, std::string_view pattern, const Locale& locale) {
  // The shared_ptr lives to the end of this statement, so the Format stays alive during the call
  // even if the cache is emptied.
  return formatNumber(value, *cachedFormat(pattern), locale);
}

Formatted formatText(std::string_view value, std::string_view pattern, const Locale& locale) {
  (void)locale;
  const auto format = cachedFormat(pattern);
  Formatted f;
  f.align = Align::Left;
  if (format->textSection < 0) {
    f.text = std::string(value);
    return finish(std::move(f), *format);
  }
  const Section& s = format->sections[static_cast<std::size_t>(format->textSection)];
  applySection(f, s);
  for (const auto& t : s.tokens) {
    // "@" repeated over a long text: the result stops past the size any cell can hold.
    if (f.text.size() > kMaxTextBytes) break;
    if (renderCommon(f, t)) continue;
    // Each "@" adds at most kMaxTextBytes + 1 bytes, so even a long text repeated stops soon after
    // the limit.
    if (t.kind == TokenKind::Text) f.text += value.substr(0, kMaxTextBytes + 1);
  }
  return finish(std::move(f), *format);
}

Formatted formatLogical(bool value, const Locale& locale) {
  Formatted f;
  // The pattern plays no part here.
  f.text = value ? locale.trueText : locale.falseText;
  f.align = Align::Center;
  return f;
}

Formatted format(const Value& value, std::string_view pattern, const Locale& locale) {
  if (const auto* n = std::get_if<double>(&value)) return formatNumber(*n, pattern, locale);
  if (const auto* t = std::get_if<std::string_view>(&value)) return formatText(*t, pattern, locale);
  return formatLogical(std::get<bool>(value), locale);
}

Formatted format(const Value& value, std::string_view pattern, std::string_view localeTag) {
  const Locale* locale = findLocale(localeTag);
  // findLocale may answer with a locale of the same language; an unknown or empty tag uses the
  // default.
  return format(value, pattern, locale ? *locale : defaultLocale());
}

std::string expandFill(const Formatted& formatted, std::size_t width) {
  if (!formatted.fill || formatted.fill->glyph.empty()) return formatted.text;
  std::size_t chars = 0;
  // Counts code points by skipping UTF-8 continuation bytes, so a two-byte letter counts once.
  for (unsigned char c : formatted.text) chars += (c & 0xC0) != 0x80;
  if (chars >= width) return formatted.text;
  std::string out = formatted.text.substr(0, formatted.fill->offset);
  // The glyph goes in width - chars times at the fill offset: "12" with a fill of "-" at 0 and
  // width 5 gives "---12".
  for (std::size_t k = chars; k < width; ++k) out += formatted.fill->glyph;
  out += std::string_view(formatted.text).substr(formatted.fill->offset);
  return out;
}

}  // namespace telvo::kit::numfmt
