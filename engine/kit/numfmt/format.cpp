#include "kit/numfmt/format.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <mutex>
#include <unordered_map>

namespace telvo::kit::numfmt {
namespace {

constexpr std::size_t kMaxSections = 4;
constexpr std::size_t kCacheLimit = 20000;
// Longer patterns are parsed each time rather than kept (the cache counts patterns, not bytes).
constexpr std::size_t kCachedPatternBytes = 1024;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (lower(s[at + k]) != prefix[k]) return false;
  return true;
}

/// Bytes of the UTF-8 character starting at s[at], never past the end.
std::size_t charLength(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - at);
}

bool isDateKind(TokenKind k) { return k >= TokenKind::Year2 && k <= TokenKind::AP; }

bool isHex(std::string_view s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f'))) return false;
  return true;
}

constexpr std::array<std::string_view, 8> kColorNames = {"black", "white", "red", "green",
                                                         "blue",  "yellow", "magenta", "cyan"};

// The 56-colour default palette that [ColorN] indexes.
constexpr std::array<std::uint32_t, 56> kPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

class SectionReader {
 public:
  SectionReader(std::string_view text, Section& section, bool& valid)
      : s_(text), sec_(section), valid_(valid) {}

  void read() {
    while (i_ < s_.size()) step();
    resolve();
  }

 private:
  std::string_view s_;
  Section& sec_;
  bool& valid_;
  std::size_t i_ = 0;
  bool afterSlash_ = false;

  void add(TokenKind kind, std::string text, char placeholder = 0, std::uint8_t width = 0) {
    Token t;
    t.kind = kind;
    t.text = std::move(text);
    t.placeholder = placeholder;
    t.width = width;
    sec_.tokens.push_back(std::move(t));
  }

  void literal(std::string_view text) {
    if (text.empty()) return;
    auto& toks = sec_.tokens;
    if (!toks.empty() && toks.back().kind == TokenKind::Literal && toks.back().placeholder == 0)
      toks.back().text += text;
    else
      add(TokenKind::Literal, std::string(text));
  }

  std::size_t run(char c) const {
    std::size_t j = i_;
    while (j < s_.size() && lower(s_[j]) == c) ++j;
    return j - i_;
  }

  void step() {
    const char c = s_[i_];
    const bool wasAfterSlash = afterSlash_;
    afterSlash_ = false;
    switch (lower(c)) {
      case '"': {
        const auto end = s_.find('"', i_ + 1);
        if (end == std::string_view::npos) {
          valid_ = false;
          literal(s_.substr(i_ + 1));
          i_ = s_.size();
        } else {
          literal(s_.substr(i_ + 1, end - i_ - 1));
          i_ = end + 1;
        }
        return;
      }
      case '\\':
      case '_':
      case '*': {
        if (i_ + 1 >= s_.size()) {
          valid_ = false;
          ++i_;
          return;
        }
        const auto n = charLength(s_, i_ + 1);
        const auto glyph = s_.substr(i_ + 1, n);
        if (c == '\\') literal(glyph);
        else add(c == '_' ? TokenKind::Space : TokenKind::Fill, std::string(glyph));
        i_ += 1 + n;
        return;
      }
      case '[': {
        const auto end = s_.find(']', i_ + 1);
        if (end == std::string_view::npos) {
          valid_ = false;
          i_ = s_.size();
          return;
        }
        bracket(s_.substr(i_ + 1, end - i_ - 1));
        i_ = end + 1;
        return;
      }
      case '0': case '#': case '?':
        add(TokenKind::Digit, std::string(1, c), c);
        ++i_;
        return;
      case '.': add(TokenKind::DecimalPoint, "."); ++i_; return;
      case ',': add(TokenKind::Group, ","); ++i_; return;
      case '%': add(TokenKind::Percent, "%"); ++i_; return;
      case '@': add(TokenKind::Text, "@"); ++i_; return;
      case '/': add(TokenKind::Slash, "/"); ++i_; afterSlash_ = true; return;
      case 'e':
        if (i_ + 1 < s_.size() && (s_[i_ + 1] == '+' || s_[i_ + 1] == '-')) {
          add(TokenKind::Exponent, std::string(s_.substr(i_, 2)), 0, s_[i_ + 1] == '+' ? 1 : 0);
          i_ += 2;
          return;
        }
        break;
      case 'g':
        if (startsWithNoCase(s_, i_, "general")) {
          add(TokenKind::General, std::string(s_.substr(i_, 7)));
          i_ += 7;
          return;
        }
        break;
      case 'y': { const auto n = run('y'); add(n <= 2 ? TokenKind::Year2 : TokenKind::Year4, std::string(s_.substr(i_, n))); i_ += n; return; }
      case 'd': {
        const auto n = run('d');
        add(n == 1 ? TokenKind::Day : n == 2 ? TokenKind::Day2 : n == 3 ? TokenKind::DayAbbr : TokenKind::DayName,
            std::string(s_.substr(i_, n)));
        i_ += n;
        return;
      }
      case 'm': {
        const auto n = run('m');
        add(n == 1 ? TokenKind::Month : n == 2 ? TokenKind::Month2 : n == 3 ? TokenKind::MonthAbbr
            : n == 5 ? TokenKind::MonthLetter : TokenKind::MonthName,
            std::string(s_.substr(i_, n)));
        i_ += n;
        return;
      }
      case 'h': { const auto n = run('h'); add(n == 1 ? TokenKind::Hour : TokenKind::Hour2, std::string(s_.substr(i_, n))); i_ += n; return; }
      case 's': { const auto n = run('s'); add(n == 1 ? TokenKind::Second : TokenKind::Second2, std::string(s_.substr(i_, n))); i_ += n; return; }
      case 'a':
        if (startsWithNoCase(s_, i_, "am/pm")) {
          add(TokenKind::AmPm, std::string(s_.substr(i_, 5)));
          i_ += 5;
          return;
        }
        if (startsWithNoCase(s_, i_, "a/p")) {
          add(TokenKind::AP, std::string(s_.substr(i_, 3)));
          i_ += 3;
          return;
        }
        break;
      default:
        break;
    }
    if (wasAfterSlash && c >= '1' && c <= '9') {
      // A fixed denominator (# ??/16) is a run of digits right after the bar.
      std::size_t j = i_;
      while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
      add(TokenKind::Literal, std::string(s_.substr(i_, j - i_)), 'd');
      i_ = j;
      return;
    }
    const auto n = charLength(s_, i_);
    literal(s_.substr(i_, n));
    i_ += n;
  }

  void bracket(std::string_view b) {
    if (b.empty()) return;
    const char first = b.front();
    if (first == '<' || first == '>' || first == '=') {
      Condition cond;
      std::size_t k = 1;
      if (first == '<' && b.size() > 1 && b[1] == '=') cond.op = CompareOp::LessEqual, k = 2;
      else if (first == '<' && b.size() > 1 && b[1] == '>') cond.op = CompareOp::NotEqual, k = 2;
      else if (first == '>' && b.size() > 1 && b[1] == '=') cond.op = CompareOp::GreaterEqual, k = 2;
      else cond.op = first == '<' ? CompareOp::Less : first == '>' ? CompareOp::Greater : CompareOp::Equal;
      auto num = b.substr(k);
      while (!num.empty() && num.front() == ' ') num.remove_prefix(1);
      if (!num.empty() && num.front() == '+') num.remove_prefix(1);
      const auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), cond.operand);
      if (ec != std::errc() || ptr != num.data() + num.size()) {
        valid_ = false;
        return;
      }
      sec_.condition = cond;
      return;
    }
    if (first == '$') {
      const auto rest = b.substr(1);
      const auto dash = rest.find('-');
      literal(rest.substr(0, dash));
      if (dash == std::string_view::npos) return;
      const auto code = rest.substr(dash + 1);
      if (isHex(code)) {
        std::uint32_t lcid = 0;
        std::from_chars(code.data(), code.data() + code.size(), lcid, 16);
        sec_.locale = findLocale(lcid);
      } else {
        sec_.locale = findLocale(code);
      }
      return;
    }
    const char l = lower(first);
    if (l == 'h' || l == 'm' || l == 's') {
      bool same = true;
      for (char c : b) same = same && lower(c) == l;
      if (same) {
        const auto kind = l == 'h' ? TokenKind::ElapsedHours : l == 'm' ? TokenKind::ElapsedMinutes
                                                                         : TokenKind::ElapsedSeconds;
        add(kind, std::string(b), 0, static_cast<std::uint8_t>(std::min<std::size_t>(b.size(), 255)));
        return;
      }
    }
    for (std::size_t n = 0; n < kColorNames.size(); ++n) {
      if (b.size() == kColorNames[n].size() && startsWithNoCase(b, 0, kColorNames[n])) {
        sec_.color = static_cast<std::uint8_t>(n + 1);
        return;
      }
    }
    if (startsWithNoCase(b, 0, "color")) {
      int index = 0;
      const auto digits = b.substr(5);
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
      if (ec == std::errc() && ptr == digits.data() + digits.size() && index >= 1 && index <= 56) {
        sec_.color = static_cast<std::uint8_t>(index);
        return;
      }
      valid_ = false;
    }
    // Anything else ([DBNum1], [natl] …) changes nothing we render.
  }

  static bool isNumberish(TokenKind k) {
    return k == TokenKind::Digit || k == TokenKind::DecimalPoint || k == TokenKind::Group ||
           k == TokenKind::Percent || k == TokenKind::Exponent || k == TokenKind::Slash ||
           k == TokenKind::General;
  }

  void toLiteral(Token& t) {
    t.kind = TokenKind::Literal;
    t.placeholder = 0;
  }

  void resolve() {
    auto& toks = sec_.tokens;
    bool hasDate = false, hasText = false;
    for (const auto& t : toks) {
      hasDate = hasDate || isDateKind(t.kind) ||
                (t.kind >= TokenKind::ElapsedHours && t.kind <= TokenKind::ElapsedSeconds);
      hasText = hasText || t.kind == TokenKind::Text;
    }
    if (hasDate) resolveDate();
    else if (hasText) resolveText();
    else resolveNumber();
  }

  void resolveText() {
    sec_.kind = SectionKind::Text;
    sec_.hasText = true;
    for (auto& t : sec_.tokens)
      if (isNumberish(t.kind) || t.placeholder == 'd') toLiteral(t);
  }

  static bool isTimeOrDate(TokenKind k) {
    return isDateKind(k) || k == TokenKind::ElapsedHours || k == TokenKind::ElapsedMinutes ||
           k == TokenKind::ElapsedSeconds;
  }

  void resolveDate() {
    sec_.kind = SectionKind::Date;
    auto& toks = sec_.tokens;
    const auto n = toks.size();
    // m and mm mean minutes right after hours or right before seconds.
    for (std::size_t k = 0; k < n; ++k) {
      if (toks[k].kind != TokenKind::Month && toks[k].kind != TokenKind::Month2) continue;
      bool minute = false;
      for (std::size_t j = k; j-- > 0;) {
        if (!isTimeOrDate(toks[j].kind)) continue;
        minute = toks[j].kind == TokenKind::Hour || toks[j].kind == TokenKind::Hour2 ||
                 toks[j].kind == TokenKind::ElapsedHours;
        break;
      }
      for (std::size_t j = k + 1; !minute && j < n; ++j) {
        if (!isTimeOrDate(toks[j].kind)) continue;
        minute = toks[j].kind == TokenKind::Second || toks[j].kind == TokenKind::Second2 ||
                 toks[j].kind == TokenKind::ElapsedSeconds;
        break;
      }
      if (minute) toks[k].kind = toks[k].kind == TokenKind::Month ? TokenKind::Minute : TokenKind::Minute2;
    }
    // ".00" after seconds shows fractions of a second.
    std::vector<Token> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      auto& t = toks[k];
      if (t.kind == TokenKind::DecimalPoint && !out.empty() &&
          (out.back().kind == TokenKind::Second || out.back().kind == TokenKind::Second2 ||
           out.back().kind == TokenKind::ElapsedSeconds)) {
        std::size_t j = k + 1;
        while (j < n && toks[j].kind == TokenKind::Digit && toks[j].placeholder == '0' && j - k <= 3) ++j;
        if (j > k + 1) {
          Token f;
          f.kind = TokenKind::FracSecond;
          f.width = static_cast<std::uint8_t>(j - k - 1);
          sec_.fracSecondDigits = std::max<int>(sec_.fracSecondDigits, f.width);
          out.push_back(std::move(f));
          k = j - 1;
          continue;
        }
      }
      if (isNumberish(t.kind) || t.kind == TokenKind::Text || t.placeholder == 'd') toLiteral(t);
      out.push_back(std::move(t));
    }
    toks = std::move(out);
    auto& p = sec_.dateParts;
    for (const auto& t : toks) {
      switch (t.kind) {
        case TokenKind::Day: case TokenKind::Day2: case TokenKind::DayAbbr: case TokenKind::DayName:
          p.day = true; break;
        case TokenKind::Month: case TokenKind::Month2: case TokenKind::MonthAbbr:
        case TokenKind::MonthName: case TokenKind::MonthLetter:
          p.month = true; break;
        case TokenKind::Year2: case TokenKind::Year4: p.year = true; break;
        case TokenKind::Hour: case TokenKind::Hour2: p.hour = true; break;
        case TokenKind::ElapsedHours: p.hour = true; sec_.elapsed = true; break;
        case TokenKind::Minute: case TokenKind::Minute2: p.minute = true; break;
        case TokenKind::ElapsedMinutes: p.minute = true; sec_.elapsed = true; break;
        case TokenKind::Second: case TokenKind::Second2: case TokenKind::FracSecond: p.second = true; break;
        case TokenKind::ElapsedSeconds: p.second = true; sec_.elapsed = true; break;
        case TokenKind::AmPm: case TokenKind::AP: sec_.hour12 = true; break;
        default: break;
      }
    }
  }

  void resolveNumber() {
    sec_.kind = SectionKind::Number;
    auto& toks = sec_.tokens;
    const std::size_t n = toks.size();
    auto isDigit = [&](std::size_t k) { return k < n && toks[k].kind == TokenKind::Digit; };

    // Every loop below is one pass (or keeps running facts): a pattern is
    // outside data, and long runs of commas or exponents must not cost n².
    std::size_t firstDigit = n;
    for (std::size_t k = 0; k < n && firstDigit == n; ++k)
      if (isDigit(k)) firstDigit = k;
    std::size_t expAt = n;
    for (std::size_t k = 0; k < n; ++k) {
      if (toks[k].kind != TokenKind::Exponent) continue;
      if (firstDigit < k && expAt == n) expAt = k;
      else toLiteral(toks[k]);
    }
    std::size_t slashAt = n;
    if (expAt == n) {
      for (std::size_t k = 0; k < n; ++k) {
        if (toks[k].kind != TokenKind::Slash) continue;
        const bool after = isDigit(k + 1) || (k + 1 < n && toks[k + 1].placeholder == 'd');
        if (slashAt == n && k > 0 && isDigit(k - 1) && after) slashAt = k;
        else toLiteral(toks[k]);
      }
    } else {
      for (auto& t : toks) if (t.kind == TokenKind::Slash) toLiteral(t);
    }
    for (auto& t : toks) if (t.placeholder == 'd' && t.kind == TokenKind::Literal) t.placeholder = 0;

    std::size_t pointAt = n;
    if (slashAt == n) {
      for (std::size_t k = 0; k < expAt; ++k)
        if (toks[k].kind == TokenKind::DecimalPoint) { pointAt = k; break; }
    }
    for (std::size_t k = 0; k < n; ++k)
      if (toks[k].kind == TokenKind::DecimalPoint && k != pointAt) toLiteral(toks[k]);

    std::size_t numeratorAt = slashAt;
    if (slashAt < n) {
      sec_.fraction = true;
      while (numeratorAt > 0 && isDigit(numeratorAt - 1)) --numeratorAt;
      std::size_t k = slashAt + 1;
      if (k < n && toks[k].kind == TokenKind::Literal) {
        // Parsed as a fixed denominator by the reader; taken out of the text.
        std::int64_t den = 0;
        for (char c : toks[k].text) den = std::min<std::int64_t>(den * 10 + (c - '0'), 1'000'000'000);
        sec_.fixedDenominator = den;
        toks[k].text.clear();
      }
      for (; isDigit(k); ++k) toks[k].role = DigitRole::Denominator;
      for (std::size_t j = k; j < n; ++j)
        if (toks[j].kind == TokenKind::Digit) toLiteral(toks[j]);
    }

    for (std::size_t k = 0; k < n; ++k) {
      if (toks[k].kind != TokenKind::Digit) continue;
      if (sec_.fraction) {
        if (k > slashAt) continue;
        toks[k].role = k >= numeratorAt ? DigitRole::Numerator : DigitRole::Integer;
      } else {
        toks[k].role = k > expAt ? DigitRole::Exponent : k > pointAt ? DigitRole::Decimal : DigitRole::Integer;
      }
    }

    // Commas: between integer digits they group; right after the last digit
    // they scale by a thousand each; anywhere else they are text.
    const std::size_t mantissaEnd = std::min(expAt, numeratorAt);
    std::size_t firstInt = n, lastInt = 0, lastDigit = 0;
    bool anyInt = false, anyDigit = false;
    for (std::size_t j = 0; j < mantissaEnd; ++j) {
      if (!isDigit(j)) continue;
      anyDigit = true, lastDigit = j;
      if (toks[j].role != DigitRole::Integer) continue;
      firstInt = std::min(firstInt, j);
      if (j < pointAt) anyInt = true, lastInt = j;
    }
    std::size_t runStart = 0;  // first of the commas in a row ending at k
    for (std::size_t k = 0; k < n; ++k) {
      auto& t = toks[k];
      if (k == 0 || toks[k - 1].kind != TokenKind::Group) runStart = k;
      if (t.kind != TokenKind::Group) continue;
      if (k > mantissaEnd) { toLiteral(t); continue; }
      const bool intBefore = firstInt < k;
      const bool intAfter = anyInt && lastInt > k;
      const bool digitAfter = anyDigit && lastDigit > k;
      const std::size_t prev = runStart;
      const bool afterDigit = prev > 0 && (isDigit(prev - 1) || toks[prev - 1].kind == TokenKind::DecimalPoint);
      if (intBefore && intAfter && k < pointAt) sec_.grouping = true;
      else if (afterDigit && !digitAfter) ++sec_.scale;
      else toLiteral(t);
    }

    for (auto& t : toks) {
      switch (t.kind) {
        case TokenKind::Digit: {
          int* count = t.role == DigitRole::Integer ? &sec_.integerDigits
                       : t.role == DigitRole::Decimal ? &sec_.decimalDigits
                       : t.role == DigitRole::Exponent ? &sec_.exponentDigits
                       : t.role == DigitRole::Numerator ? &sec_.numeratorDigits
                                                        : &sec_.denominatorDigits;
          t.slot = static_cast<std::uint16_t>(std::min(*count, 65535));
          ++*count;
          break;
        }
        case TokenKind::Percent: ++sec_.percent; break;
        case TokenKind::Exponent: sec_.exponent = true; break;
        case TokenKind::General: sec_.hasGeneral = true; break;
        default: break;
      }
    }
    sec_.scale = std::min(sec_.scale, 100);
    sec_.percent = std::min(sec_.percent, 100);
    if (sec_.exponent && sec_.integerDigits > 1) {
      for (const auto& t : toks) {
        if (t.kind != TokenKind::Digit) continue;
        sec_.engineering = t.placeholder == '#';
        break;
      }
    }
  }
};

/// Splits at ";" outside quotes, brackets and escapes.
std::vector<std::string_view> splitSections(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '"') {
      const auto end = p.find('"', i + 1);
      i = end == std::string_view::npos ? p.size() - 1 : end;
    } else if (c == '[') {
      const auto end = p.find(']', i + 1);
      i = end == std::string_view::npos ? p.size() - 1 : end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == ';') {
      out.push_back(p.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(p.substr(std::min(start, p.size())));
  return out;
}

}  // namespace

bool Condition::matches(double v) const {
  switch (op) {
    case CompareOp::Less: return v < operand;
    case CompareOp::LessEqual: return v <= operand;
    case CompareOp::Greater: return v > operand;
    case CompareOp::GreaterEqual: return v >= operand;
    case CompareOp::Equal: return v == operand;
    case CompareOp::NotEqual: return v != operand;
  }
  return false;
}

std::uint32_t paletteColor(int index) {
  return index >= 1 && index <= 56 ? kPalette[static_cast<std::size_t>(index - 1)] : 0;
}

Format parseFormat(std::string_view pattern) {
  Format f;
  f.pattern = std::string(pattern);
  auto trimmed = pattern;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  auto parts = splitSections(trimmed.empty() ? std::string_view("General") : pattern);
  if (parts.size() > kMaxSections) {
    f.valid = false;
    parts.resize(kMaxSections);
  }
  for (auto part : parts) {
    Section section;
    SectionReader(part, section, f.valid).read();
    f.sections.push_back(std::move(section));
  }
  const int count = static_cast<int>(f.sections.size());
  if (count == 4) f.textSection = 3;
  else if (f.sections.back().kind == SectionKind::Text) f.textSection = count - 1;
  for (int k = 0; k < std::min(count, 3); ++k)
    if (k != f.textSection && f.sections[static_cast<std::size_t>(k)].condition) f.hasConditions = true;
  return f;
}

namespace {

struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Cache {
  std::mutex mutex;
  std::atomic<std::uint64_t> generation{0};
  std::unordered_map<std::string, std::shared_ptr<const Format>, Hash, std::equal_to<>> map;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::shared_ptr<const Format> cachedFormat(std::string_view pattern) {
  // Runs of cells share a pattern: remembering the last one per thread skips
  // the lock and the hash for nearly every call.
  thread_local std::shared_ptr<const Format> last;
  thread_local std::uint64_t lastGeneration = 0;
  auto& c = cache();
  const auto generation = c.generation.load(std::memory_order_acquire);
  if (last && lastGeneration == generation && last->pattern == pattern) return last;
  lastGeneration = generation;
  {
    const std::lock_guard lock(c.mutex);
    if (const auto it = c.map.find(pattern); it != c.map.end()) return last = it->second;
  }
  auto parsed = std::make_shared<const Format>(parseFormat(pattern));
  if (pattern.size() > kCachedPatternBytes) return last = parsed;
  const std::lock_guard lock(c.mutex);
  if (c.map.size() >= kCacheLimit) c.map.clear();
  c.map.emplace(std::string(pattern), parsed);
  return last = parsed;
}

void clearFormatCache() {
  auto& c = cache();
  const std::lock_guard lock(c.mutex);
  c.map.clear();
  c.generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace telvo::kit::numfmt
