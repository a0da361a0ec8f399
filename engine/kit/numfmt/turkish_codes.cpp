/*
 * Turns format codes typed the Turkish way into canonical ones, one section at a time. tokenize
 * splits the code at ';' into sections of tokens and marks which tokens are format characters.
 * convertSection looks only at those tokens. It first treats g and a as Turkish day and month
 * letters; otherwise it swaps '.' and ',' when their layout looks Turkish. canonicalFromTurkish
 * converts each section and joins them again with ';'.
 */
#include "kit/numfmt/turkish_codes.hpp"

#include <algorithm>
#include <vector>

namespace telvo::kit::numfmt {
namespace {

struct CodeToken {
  std::string text;
  bool code = false;  // false: literal, bracketed part or escaped pair
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// Bytes of the UTF-8 character at s[at], never past the end.
std::size_t charLength(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  // The lead byte gives the length: 0xF0 and up is 4 bytes, 0xE0 is 3 and 0xC0 is 2. ASCII and
  // stray continuation bytes count as 1, so a broken sequence still moves forward.
  const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - at);
}

/// Splits into sections at ";" outside literals and escapes, then into tokens.
std::vector<std::vector<CodeToken>> tokenize(std::string_view s) {
  std::vector<std::vector<CodeToken>> sections(1);
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    auto& tokens = sections.back();
    std::size_t end = i + 1;
    bool code = false;
    if (c == ';') {
      sections.emplace_back();
      ++i;
      continue;
    }
    if (c == '"' || c == '[') {
      // An unclosed quote or bracket runs to the end of the code, ';' included, so the code is
      // never split inside it.
      const auto close = s.find(c == '"' ? '"' : ']', i + 1);
      end = close == std::string_view::npos ? s.size() : close + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      // An escape takes the whole next UTF-8 character with it; an escape at the very end becomes
      // a one-byte literal.
      end = i + 1 < s.size() ? i + 1 + charLength(s, i + 1) : s.size();
    } else {
      end = i + charLength(s, i);
      code = true;
    }
    tokens.push_back({std::string(s.substr(i, end - i)), code});
    i = end;
  }
  return sections;
}

bool containsNoCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    bool same = true;
    // Only the haystack is lowered, so every needle must be passed in lowercase.
    for (std::size_t k = 0; k < needle.size() && same; ++k) same = lower(hay[i + k]) == needle[k];
    if (same) return true;
  }
  return false;
}

bool isPlaceholder(char c) { return c == '0' || c == '#' || c == '?'; }

std::size_t placeholdersAfter(std::string_view c, std::size_t at) {
  std::size_t n = 0;
  while (at + 1 + n < c.size() && isPlaceholder(c[at + 1 + n])) ++n;
  return n;
}

bool separatorsLookTurkish(std::string_view c) {
  const auto dot = c.find('.');
  const auto comma = c.find(',');
  // When both are present, Turkish puts the grouping '.' before the decimal ',', as in #.##0,00.
  if (dot != std::string_view::npos && comma != std::string_view::npos) return dot < comma;
  if (comma != std::string_view::npos) {
    // With only a comma, '0,00' has 2 placeholders after it and is read as a Turkish decimal. A
    // comma followed by no placeholder is not read as Turkish.
    const auto after = placeholdersAfter(c, comma);
    const bool afterHash = comma > 0 && c[comma - 1] == '#';
    return after > 0 && !(afterHash && after == 3);  // #,##0 is the canonical grouping
  }
  if (dot != std::string_view::npos)
    return placeholdersAfter(c, dot) == 3 && dot > 0 && c[dot - 1] == '#';  // #.##0
  return false;
}

void convertSection(std::vector<CodeToken>& tokens) {
  std::string c;
  for (const auto& t : tokens)
    if (t.code) c += t.text;
  // General codes are left exactly as typed.
  if (containsNoCase(c, "general")) return;
  const bool hasAmPm = containsNoCase(c, "am/pm") || containsNoCase(c, "a/p");
  // A 'g', or an 'a' that is not part of AM/PM, marks Turkish date letters. Bracketed and quoted
  // parts are not in c, so colours or literal text can't trigger this.
  const bool hasG = containsNoCase(c, "g");
  const bool hasA = !hasAmPm && containsNoCase(c, "a");
  if (hasG || hasA) {
    for (auto& t : tokens) {
      if (!t.code) continue;
      for (char& ch : t.text) {
        // Letters become lowercase d and m whatever their case, so gg.aa.yyyy turns into
        // dd.mm.yyyy; separators in a date code are left as they are.
        if (lower(ch) == 'g') ch = 'd';
        else if (!hasAmPm && lower(ch) == 'a') ch = 'm';
      }
    }
    return;
  }
  // Any canonical date or time letter means the code is already canonical, so its separators are
  // left alone.
  for (char letter : {'d', 'm', 'y', 'h', 's'})
    if (containsNoCase(c, std::string_view(&letter, 1))) return;
  if (!separatorsLookTurkish(c)) return;
  for (auto& t : tokens) {
    if (!t.code) continue;
    for (char& ch : t.text) ch = ch == '.' ? ',' : ch == ',' ? '.' : ch;
  }
}

}  // namespace

std::string canonicalFromTurkish(std::string_view code) {
  auto sections = tokenize(code);
  std::string out;
  out.reserve(code.size());
  // An empty code gives one empty section and comes back empty. A trailing ';' keeps an empty last
  // section along with its separator.
  for (std::size_t k = 0; k < sections.size(); ++k) {
    convertSection(sections[k]);
    if (k > 0) out.push_back(';');
    for (const auto& t : sections[k]) out += t.text;
  }
  return out;
}

}  // namespace telvo::kit::numfmt
