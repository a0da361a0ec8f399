// TEXT()'s number formatting: the common format codes (sections and
// conditions, 0 # ? placeholders, thousands separators and scaling,
// percent, scientific, fractions, quoted and escaped literals, dates, times
// and elapsed times, AM/PM). The full number-format engine of the kit will
// take its place.

#include "kit/formula/functions/text_format.hpp"

#include "kit/formula/functions/common.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace telvo::kit::formula::fn {

namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

struct Tok {
  enum Kind { Literal, Code } kind;
  std::string text;
};

// Splits a section into literal runs and code characters.
std::vector<Tok> tokenize(std::string_view s) {
  std::vector<Tok> out;
  auto lit = [&](std::string_view t) {
    if (!out.empty() && out.back().kind == Tok::Literal) {
      out.back().text += t;
    } else {
      out.push_back({Tok::Literal, std::string(t)});
    }
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      const auto end = s.find('"', i + 1);
      lit(s.substr(i + 1, (end == std::string_view::npos ? s.size() : end) - i - 1));
      i = end == std::string_view::npos ? s.size() : end;
    } else if (c == '\\' && i + 1 < s.size()) {
      std::size_t len = 1;
      while (i + 1 + len < s.size() && (static_cast<unsigned char>(s[i + 1 + len]) & 0xC0) == 0x80) ++len;
      lit(s.substr(i + 1, len));
      i += len;
    } else if (c == '_' && i + 1 < s.size()) {
      lit(" ");
      ++i;
    } else if (c == '*' && i + 1 < s.size()) {
      ++i;  // fill characters are dropped
    } else if (c == '[') {
      const auto end = s.find(']', i);
      const std::string_view inner = s.substr(i + 1, (end == std::string_view::npos ? s.size() : end) - i - 1);
      const std::string upper = upperPlain(inner);
      if (upper == "H" || upper == "HH" || upper == "M" || upper == "MM" || upper == "S" || upper == "SS") {
        out.push_back({Tok::Code, "[" + lowerPlain(inner) + "]"});
      } else if (inner.starts_with("$")) {
        // [$₺-41F]: the symbol before the dash is shown.
        const auto dash = inner.find('-');
        lit(inner.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
      }
      i = end == std::string_view::npos ? s.size() : end;
    } else if (std::string_view("0#?.,%Ee+-/@yYmMdDhHsSaApP:").find(c) != std::string_view::npos) {
      out.push_back({Tok::Code, std::string(1, c)});
    } else {
      std::size_t len = 1;
      while (i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) ++len;
      lit(s.substr(i, len));
      i += len - 1;
    }
  }
  return out;
}

bool isDateSection(const std::vector<Tok>& toks) {
  bool digits = false, date = false;
  for (const auto& t : toks) {
    if (t.kind != Tok::Code) continue;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t.text[0])));
    if (t.text[0] == '[') date = true;
    if (c == 'y' || c == 'd' || c == 'h' || c == 's') date = true;
    if (c == 'm') date = true;
    if (c == '0' || c == '#' || c == '?') digits = true;
  }
  return date && !(digits && !std::any_of(toks.begin(), toks.end(), [](const Tok& t) {
    if (t.kind != Tok::Code) return false;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t.text[0])));
    return c == 'y' || c == 'd' || c == 'h' || c == 's';
  }));
}

std::string pad2(long v) {
  char b[24];
  std::snprintf(b, sizeof b, "%02ld", v);
  return b;
}

std::optional<std::string> formatDate(double value, const std::vector<Tok>& toks) {
  if (value < 0 || value > kMaxSerial + 1) return std::nullopt;
  // Group code characters into runs: "yyyy", "mm", "AM/PM", "[h]", ".00".
  struct Run {
    std::string code;  // lower case, except AM/PM forms
    std::string literal;
    bool isLiteral = false;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (t.kind == Tok::Literal) {
      runs.push_back({"", t.text, true});
      continue;
    }
    if (t.text[0] == '[') {
      runs.push_back({t.text, "", false});
      continue;
    }
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t.text[0])));
    if (c == 'a') {
      // AM/PM or A/P
      std::string rest;
      std::size_t j = i;
      while (j < toks.size() && toks[j].kind == Tok::Code && rest.size() < 5) rest += toks[j++].text;
      const std::string upper = upperPlain(rest);
      if (upper.starts_with("AM/PM")) {
        runs.push_back({"ampm", "", false});
        i += 4;
        continue;
      }
      if (upper.starts_with("A/P")) {
        runs.push_back({rest[0] == 'a' ? "a/p" : "A/P", "", false});
        i += 2;
        continue;
      }
      runs.push_back({"", t.text, true});
      continue;
    }
    if (c == '.' && i + 1 < toks.size() && toks[i + 1].kind == Tok::Code && toks[i + 1].text == "0") {
      std::string frac = ".";
      std::size_t j = i + 1;
      while (j < toks.size() && toks[j].kind == Tok::Code && toks[j].text == "0") frac += '0', ++j;
      runs.push_back({frac, "", false});
      i = j - 1;
      continue;
    }
    if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's') {
      std::string code(1, c);
      while (i + 1 < toks.size() && toks[i + 1].kind == Tok::Code &&
             std::tolower(static_cast<unsigned char>(toks[i + 1].text[0])) == c) {
        code += c;
        ++i;
      }
      runs.push_back({code, "", false});
      continue;
    }
    runs.push_back({"", t.text, true});
  }
  bool twelve = false;
  int fracDigits = 0;
  for (const auto& r : runs) {
    if (r.code == "ampm" || r.code == "a/p" || r.code == "A/P") twelve = true;
    if (!r.code.empty() && r.code[0] == '.') fracDigits = std::max(fracDigits, static_cast<int>(r.code.size()) - 1);
  }
  // Round to the shown precision of seconds.
  const double scale = std::pow(10.0, fracDigits);
  const double totalUnits = std::round(value * 86400.0 * scale);
  const double days = std::floor(totalUnits / (86400.0 * scale));
  double units = totalUnits - days * 86400.0 * scale;
  const auto secondsWhole = static_cast<long>(std::floor(units / scale));
  const double fraction = (units - static_cast<double>(secondsWhole) * scale) / scale;
  const long hour = secondsWhole / 3600, minute = secondsWhole / 60 % 60, second = secondsWhole % 60;
  const Ymd ymd = dateFromSerial(days);
  const int weekday = weekdaySunday(days) - 1;
  // "m" after an hour or before a second is minutes.
  auto isMinute = [&](std::size_t k) {
    for (std::size_t j = k; j-- > 0;) {
      if (runs[j].isLiteral) continue;
      if (runs[j].code[0] == 'h' || runs[j].code == "[h]" || runs[j].code == "[hh]") return true;
      break;
    }
    for (std::size_t j = k + 1; j < runs.size(); ++j) {
      if (runs[j].isLiteral) continue;
      return runs[j].code[0] == 's' || runs[j].code.starts_with("[s");
    }
    return false;
  };
  std::string out;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Run& r = runs[k];
    if (r.isLiteral) {
      out += r.literal;
      continue;
    }
    const std::string& code = r.code;
    if (code == "[h]" || code == "[hh]") {
      const long h = static_cast<long>(days) * 24 + hour;
      out += code == "[hh]" ? pad2(h) : std::to_string(h);
    } else if (code == "[m]" || code == "[mm]") {
      const long m = (static_cast<long>(days) * 24 + hour) * 60 + minute;
      out += code == "[mm]" ? pad2(m) : std::to_string(m);
    } else if (code == "[s]" || code == "[ss]") {
      const long s = ((static_cast<long>(days) * 24 + hour) * 60 + minute) * 60 + second;
      out += code == "[ss]" ? pad2(s) : std::to_string(s);
    } else if (code[0] == 'y') {
      out += code.size() <= 2 ? pad2(ymd.year % 100) : std::to_string(ymd.year);
    } else if (code[0] == 'm') {
      if (code.size() <= 2 && isMinute(k)) {
        out += code.size() == 2 ? pad2(minute) : std::to_string(minute);
      } else if (code.size() == 1) {
        out += std::to_string(ymd.month);
      } else if (code.size() == 2) {
        out += pad2(ymd.month);
      } else if (code.size() == 3) {
        out += std::string(kMonths[ymd.month - 1]).substr(0, 3);
      } else if (code.size() == 5) {
        out += kMonths[ymd.month - 1][0];
      } else {
        out += kMonths[ymd.month - 1];
      }
    } else if (code[0] == 'd') {
      if (code.size() == 1) out += std::to_string(ymd.day);
      else if (code.size() == 2) out += pad2(ymd.day);
      else if (code.size() == 3) out += std::string(kDays[weekday]).substr(0, 3);
      else out += kDays[weekday];
    } else if (code[0] == 'h') {
      long h = hour;
      if (twelve) h = h % 12 == 0 ? 12 : h % 12;
      out += code.size() >= 2 ? pad2(h) : std::to_string(h);
    } else if (code[0] == 's') {
      out += code.size() >= 2 ? pad2(second) : std::to_string(second);
    } else if (code[0] == '.') {
      char b[32];
      std::snprintf(b, sizeof b, "%.*f", fracDigits, fraction);
      std::string f = b;  // "0.50"
      out += f.substr(1, code.size());
    } else if (code == "ampm") {
      out += hour < 12 ? "AM" : "PM";
    } else if (code == "a/p") {
      out += hour < 12 ? "a" : "p";
    } else if (code == "A/P") {
      out += hour < 12 ? "A" : "P";
    }
  }
  return out;
}

std::string groupThousands(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[i];
    const std::size_t left = n - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out;
}

std::optional<std::string> formatNumber(double value, const std::vector<Tok>& toks, bool negativeSection) {
  // Classify placeholders.
  int percent = 0;
  bool grouping = false, sci = false, fractionFmt = false;
  int intZeros = 0, intPlaces = 0, decPlaces = 0, decZeros = 0, expZeros = 0;
  bool expPlus = false;
  int scaleCommas = 0;
  std::size_t firstDigit = toks.size(), lastInt = toks.size(), decimalPoint = toks.size(), expAt = toks.size(), slashAt = toks.size();
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (t.kind != Tok::Code) continue;
    const char c = t.text[0];
    if (c == '%') ++percent;
    if (c == '/' && decimalPoint == toks.size() && expAt == toks.size()) slashAt = i, fractionFmt = true;
    if ((c == 'E' || c == 'e') && i + 1 < toks.size() && toks[i + 1].kind == Tok::Code && (toks[i + 1].text == "+" || toks[i + 1].text == "-")) {
      sci = true;
      expAt = i;
      expPlus = toks[i + 1].text == "+";
      for (std::size_t j = i + 2; j < toks.size() && toks[j].kind == Tok::Code && (toks[j].text == "0" || toks[j].text == "#"); ++j) ++expZeros;
      break;
    }
    if (c == '.' && decimalPoint == toks.size()) decimalPoint = i;
    if (c == '0' || c == '#' || c == '?') {
      if (firstDigit == toks.size()) firstDigit = i;
      if (decimalPoint == toks.size()) {
        ++intPlaces;
        if (c == '0') ++intZeros;
        lastInt = i;
      } else {
        ++decPlaces;
        if (c == '0') decZeros = decPlaces;
      }
    }
  }
  for (std::size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].kind != Tok::Code || toks[i].text != ",") continue;
    // A comma between integer placeholders groups; commas right after the last one scale by 1000.
    const bool before = firstDigit < i, after = lastInt != toks.size() && i < lastInt;
    if (before && after) {
      grouping = true;
    } else if (before && (i > lastInt || lastInt == toks.size())) {
      bool onlyCommas = true;
      for (std::size_t k = lastInt + 1; k < i && onlyCommas; ++k) onlyCommas = toks[k].kind == Tok::Code && toks[k].text == ",";
      if (onlyCommas && (decimalPoint == toks.size() || i < decimalPoint)) ++scaleCommas;
    }
  }
  double x = std::fabs(value);
  for (int i = 0; i < percent; ++i) x *= 100;
  for (int i = 0; i < scaleCommas; ++i) x /= 1000;
  const bool negative = value < 0 && !negativeSection;

  std::string intText, decText, expText, fracText;
  if (fractionFmt) {
    // "# ?/?": whole part (when the code has one) and a fraction with bounded denominator.
    int denDigits = 0;
    int fixedDen = 0;
    std::string denCode;
    for (std::size_t i = slashAt + 1; i < toks.size() && toks[i].kind == Tok::Code; ++i) denCode += toks[i].text;
    for (char ch : denCode) denDigits += ch == '?' || ch == '#' || ch == '0';
    if (!denCode.empty() && std::all_of(denCode.begin(), denCode.end(), [](char ch) { return ch >= '1' && ch <= '9'; })) fixedDen = std::stoi(denCode);
    bool hasWhole = false;
    for (std::size_t i = 0; i < slashAt; ++i) {
      if (toks[i].kind == Tok::Literal && toks[i].text.find(' ') != std::string::npos) hasWhole = true;
    }
    double whole = hasWhole ? std::floor(x) : 0;
    double frac = x - whole;
    long bestN = 0, bestD = 1;
    if (fixedDen > 0) {
      bestD = fixedDen;
      bestN = std::lround(frac * fixedDen);
    } else {
      const long maxD = static_cast<long>(std::pow(10, std::max(1, denDigits))) - 1;
      double bestErr = 2;
      for (long d = 1; d <= maxD; ++d) {
        const long n = std::lround(frac * static_cast<double>(d));
        const double e = std::fabs(frac - static_cast<double>(n) / static_cast<double>(d));
        if (e < bestErr - 1e-12) bestErr = e, bestN = n, bestD = d;
      }
    }
    if (bestN == bestD && hasWhole) whole += 1, bestN = 0;
    std::string out = negative ? "-" : "";
    if (hasWhole) out += std::to_string(static_cast<long long>(whole));
    if (bestN != 0 || !hasWhole) {
      if (hasWhole) out += " ";
      out += std::to_string(bestN) + "/" + std::to_string(bestD);
    }
    return out;
  }
  if (sci) {
    int exponent = 0;
    if (x != 0) {
      exponent = static_cast<int>(std::floor(std::log10(x)));
      // With several integer placeholders the exponent is a multiple of their count (##0.0E+0).
      if (intPlaces > 1 && intZeros < intPlaces) exponent = static_cast<int>(std::floor(static_cast<double>(exponent) / intPlaces)) * intPlaces;
      else if (intPlaces > 1) exponent -= intPlaces - 1;
    }
    double mant = x / std::pow(10.0, exponent);
    mant = roundDigits(mant, decPlaces, 0);
    if (mant >= std::pow(10.0, std::max(1, intPlaces)) && x != 0) {
      mant /= 10;
      ++exponent;
    }
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decPlaces, mant);
    std::string m = b;
    const auto dot = m.find('.');
    intText = m.substr(0, dot);
    decText = dot == std::string::npos ? "" : m.substr(dot + 1);
    std::string e = std::to_string(std::abs(exponent));
    while (static_cast<int>(e.size()) < expZeros) e = "0" + e;
    expText = std::string(exponent < 0 ? "-" : expPlus ? "+" : "") + e;
  } else {
    x = roundDigits(x, decPlaces, 0);
    char b[400];
    std::snprintf(b, sizeof b, "%.*f", decPlaces, x);
    std::string m = b;
    const auto dot = m.find('.');
    intText = m.substr(0, dot);
    decText = dot == std::string::npos ? "" : m.substr(dot + 1);
    if (intText == "0") intText.clear();
  }
  // Decimal places: '#' drops trailing zeros beyond the '0' placeholders, '?' shows spaces.
  {
    std::string d = decText;
    int keep = static_cast<int>(d.size());
    while (keep > decZeros && keep > 0 && d[static_cast<std::size_t>(keep) - 1] == '0') --keep;
    std::string shown = d.substr(0, static_cast<std::size_t>(keep));
    // '?' placeholders beyond the kept digits become spaces.
    int q = 0;
    for (std::size_t i = decimalPoint + 1; i < toks.size() && i < expAt; ++i) {
      if (toks[i].kind == Tok::Code && (toks[i].text == "0" || toks[i].text == "#" || toks[i].text == "?")) {
        if (q >= keep && toks[i].text == "?") shown += ' ';
        ++q;
      }
    }
    decText = shown;
  }
  while (static_cast<int>(intText.size()) < intZeros) intText = "0" + intText;
  if (grouping) intText = groupThousands(intText);

  // Lay the parts over the code: integer digits go to the integer placeholders
  // (extra digits at the first one), decimals after the point, the exponent after E.
  std::string out;
  if (negative) out += '-';
  bool intDone = false;
  std::size_t decUsed = 0;
  // Right-to-left fill of integer placeholders when literals sit between them (000-000).
  std::vector<std::size_t> intSlots;
  for (std::size_t i = 0; i < toks.size() && i < std::min(decimalPoint, expAt); ++i) {
    if (toks[i].kind == Tok::Code && (toks[i].text == "0" || toks[i].text == "#" || toks[i].text == "?")) intSlots.push_back(i);
  }
  bool interleaved = false;
  if (!grouping && intSlots.size() > 1) {
    for (std::size_t k = 1; k < intSlots.size(); ++k) {
      for (std::size_t i = intSlots[k - 1] + 1; i < intSlots[k]; ++i) interleaved |= toks[i].kind == Tok::Literal;
    }
  }
  std::vector<std::string> slotText(toks.size());
  if (interleaved) {
    std::string digits = intText;
    for (std::size_t k = intSlots.size(); k-- > 0;) {
      const std::size_t i = intSlots[k];
      if (k == 0) {
        slotText[i] = digits;
      } else if (!digits.empty()) {
        slotText[i] = digits.substr(digits.size() - 1);
        digits.pop_back();
      } else {
        slotText[i] = toks[i].text == "0" ? "0" : toks[i].text == "?" ? " " : "";
      }
    }
  }
  bool decimalShown = false;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (t.kind == Tok::Literal) {
      out += t.text;
      continue;
    }
    const char c = t.text[0];
    if (i == expAt) {
      out += t.text[0];
      out += expText;
      // skip the sign and exponent placeholders
      std::size_t j = i + 2;
      while (j < toks.size() && toks[j].kind == Tok::Code && (toks[j].text == "0" || toks[j].text == "#")) ++j;
      i = j - 1;
      continue;
    }
    if (c == '0' || c == '#' || c == '?') {
      if (i < decimalPoint && i < expAt) {
        if (interleaved) {
          out += slotText[i];
        } else if (!intDone) {
          out += intText;
          intDone = true;
          // '?' placeholders pad with spaces when the number has fewer digits.
        }
      } else {
        if (decUsed < decText.size()) out += decText[decUsed];
        ++decUsed;
      }
      continue;
    }
    if (c == '.') {
      if (!decimalShown && (!decText.empty() || i != decimalPoint)) out += '.';
      decimalShown = true;
      continue;
    }
    if (c == ',') continue;
    if (c == '%') {
      out += '%';
      continue;
    }
    if (c == '@') continue;
    out += t.text;  // + - : / and letters that are not codes here
  }
  return out;
}

// Sections split at ";" outside quotes, brackets and escapes.
std::vector<std::string> sections(std::string_view format) {
  std::vector<std::string> out(1);
  bool quoted = false;
  int bracket = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '[') ++bracket;
    if (!quoted && c == ']') bracket = std::max(0, bracket - 1);
    if (!quoted && bracket == 0 && c == '\\' && i + 1 < format.size()) {
      out.back() += c;
      out.back() += format[++i];
      continue;
    }
    if (!quoted && bracket == 0 && c == ';') {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

// A section's condition "[>=100]", if any.
std::optional<std::pair<std::string, double>> condition(const std::string& s) {
  const auto open = s.find('[');
  if (open == std::string::npos) return std::nullopt;
  const auto close = s.find(']', open);
  if (close == std::string::npos) return std::nullopt;
  std::string inner = s.substr(open + 1, close - open - 1);
  std::string op;
  while (!inner.empty() && (inner[0] == '<' || inner[0] == '>' || inner[0] == '=')) op += inner[0], inner.erase(0, 1);
  if (op.empty()) return condition(s.substr(close + 1));
  auto n = parseNumber(inner);
  if (!n) return std::nullopt;
  return std::make_pair(op, *n);
}

bool holds(const std::pair<std::string, double>& cond, double v) {
  const auto& [op, x] = cond;
  if (op == "<") return v < x;
  if (op == "<=") return v <= x;
  if (op == ">") return v > x;
  if (op == ">=") return v >= x;
  if (op == "=") return v == x;
  if (op == "<>") return v != x;
  return false;
}

std::string general(double x) {
  if (x == 0) return "0";
  const double ax = std::fabs(x);
  if (ax >= 1e11 || ax < 1e-9) {
    char b[40];
    std::snprintf(b, sizeof b, "%.5E", x);
    std::string s = b;
    const auto e = s.find('E');
    std::string mant = s.substr(0, e);
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
    std::string exp = s.substr(e + 1);
    const char sign = exp[0];
    std::string digits = exp.substr(1);
    while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
    return mant + "E" + sign + digits;
  }
  const int intDigits = ax >= 1 ? static_cast<int>(std::floor(std::log10(ax))) + 1 : 1;
  const int decimals = std::max(0, 10 - intDigits);
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, x);
  std::string s = b;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

}  // namespace

std::optional<std::string> formatValue(const Value& v, std::string_view format) {
  auto secs = sections(format);
  if (v.isText()) {
    // The fourth section (or a section with @) formats text; otherwise text stays as it is.
    std::string sec;
    if (secs.size() >= 4) {
      sec = secs[3];
    } else if (secs.size() == 1 && secs[0].find('@') != std::string::npos) {
      sec = secs[0];
    } else {
      return std::string(v.text());
    }
    std::string out;
    for (const auto& t : tokenize(sec)) out += t.kind == Tok::Literal ? t.text : t.text == "@" ? std::string(v.text()) : "";
    return out;
  }
  double x = v.isBool() ? (v.boolean() ? 1 : 0) : v.num();
  std::string sec;
  bool negativeSection = false;
  auto c0 = condition(secs[0]);
  if (c0) {
    // Conditional sections: the first whose condition holds, else the next unconditioned one.
    auto c1 = secs.size() > 1 ? condition(secs[1]) : std::nullopt;
    if (holds(*c0, x)) {
      sec = secs[0];
    } else if (secs.size() > 1 && (!c1 || holds(*c1, x))) {
      sec = secs[1];
    } else if (secs.size() > 2) {
      sec = secs[2];
    } else {
      sec = secs.size() > 1 ? secs[1] : secs[0];
    }
    negativeSection = x < 0 && sec != secs[0];
  } else if (x > 0 || secs.size() == 1) {
    sec = secs[0];
  } else if (x < 0) {
    sec = secs.size() > 1 ? secs[1] : secs[0];
    negativeSection = secs.size() > 1;
  } else {
    sec = secs.size() > 2 ? secs[2] : secs[0];
  }
  if (negativeSection) x = std::fabs(x);
  const auto toks = tokenize(sec);
  bool anyCode = false;
  for (const auto& t : toks) anyCode |= t.kind == Tok::Code;
  const std::string upper = upperPlain(sec);
  if (upper.find("GENERAL") != std::string::npos) {
    // "General" with surrounding literals.
    const auto at = upper.find("GENERAL");
    std::string prefix = sec.substr(0, at), suffix = sec.substr(at + 7);
    auto strip = [](const std::string& s) {
      std::string o;
      for (const auto& t : tokenize(s)) o += t.text;
      return o;
    };
    return strip(prefix) + general(negativeSection ? x : x) + strip(suffix);
  }
  if (!anyCode) {
    std::string out;
    for (const auto& t : toks) out += t.text;
    return (x < 0 && !negativeSection ? "-" : "") + out;
  }
  if (isDateSection(toks)) return formatDate(x, toks);
  return formatNumber(x, toks, negativeSection);
}

}  // namespace telvo::kit::formula::fn
