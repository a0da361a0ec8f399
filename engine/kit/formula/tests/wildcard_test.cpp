// The wildcard matcher (pieces placed leftmost, found by a bit-parallel
// scan) against the plain definition: a table over pattern and text
// positions. Random patterns over a small alphabet reach every corner:
// stars next to each other, escapes, pieces longer than one machine word.

#include "kit/formula/functions/wildcard.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace telvo::kit::formula::test {
namespace {

using fn::Wildcard;

// The definition: match[a][b] says pattern tokens from a match text from b.
bool definedMatch(const std::string& pattern, const std::string& text) {
  struct Token {
    enum { Literal, One, Any } kind;
    char c;
  };
  std::vector<Token> t;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') t.push_back({Token::Any, 0});
    else if (pattern[i] == '?') t.push_back({Token::One, 0});
    else if (pattern[i] == '~' && i + 1 < pattern.size()) t.push_back({Token::Literal, pattern[++i]});
    else t.push_back({Token::Literal, pattern[i]});
  }
  std::vector<std::vector<char>> match(t.size() + 1, std::vector<char>(text.size() + 1, 0));
  match[t.size()][text.size()] = 1;
  for (std::size_t a = t.size(); a-- > 0;) {
    for (std::size_t b = text.size() + 1; b-- > 0;) {
      if (t[a].kind == Token::Any) {
        match[a][b] = match[a + 1][b] || (b < text.size() && match[a][b + 1]);
      } else {
        match[a][b] = b < text.size() && (t[a].kind == Token::One || t[a].c == text[b]) && match[a + 1][b + 1];
      }
    }
  }
  return match[0][0];
}

// SEARCH by the definition: the first start whose rest the pattern, followed by a star, matches.
std::size_t definedSearch(const std::string& pattern, const std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (definedMatch(pattern + "*", text.substr(i))) return i;
  }
  return std::u32string::npos;
}

std::u32string wide(const std::string& s) { return std::u32string(s.begin(), s.end()); }

TEST(Wildcard, AgreesWithTheDefinitionOnRandomPatterns) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 4000; ++round) {
    // Long pieces (over 64 characters) in every twentieth round.
    const bool longPieces = round % 20 == 0;
    const std::string alphabet = longPieces ? "ab?" : "ab*?~";
    std::string pattern, text;
    const std::size_t patternLength = longPieces ? 65 + rng() % 80 : rng() % 8;
    const std::size_t textLength = longPieces ? rng() % 200 : rng() % 10;
    for (std::size_t i = 0; i < patternLength; ++i) pattern += alphabet[rng() % alphabet.size()];
    if (longPieces && rng() % 2) pattern.insert(rng() % pattern.size(), "*");
    for (std::size_t i = 0; i < textLength; ++i) text += "ab"[rng() % 2];
    if (longPieces) {
      // A text the long pattern matches somewhere (random texts never hold a long piece),
      // with one character changed half of the time.
      std::string match;
      for (char c : pattern) {
        if (c == '?') match += "ab"[rng() % 2];
        else if (c == '*') match += std::string(rng() % 5, 'b');
        else match += c;
      }
      if (rng() % 2) match[rng() % match.size()] ^= 'a' ^ 'b';
      text.insert(rng() % (text.size() + 1), match);
    }
    const Wildcard w(pattern);
    const std::u32string t = wide(text);
    ASSERT_EQ(w.matches(std::u32string_view(t)), definedMatch(pattern, text)) << pattern << " / " << text;
    const std::size_t from = rng() % (text.size() + 1);
    ASSERT_EQ(w.searchFrom(t, from), definedSearch(pattern, text, from)) << pattern << " / " << text << " from " << from;
  }
}

TEST(Wildcard, LiteralPatternsTakeStarsAndQuestionMarksAsThemselves) {
  const Wildcard w("a*?", true);
  EXPECT_TRUE(w.matches(std::string_view("a*?")));
  EXPECT_FALSE(w.matches(std::string_view("abc")));
  EXPECT_EQ(w.searchFrom(wide("xxa*?"), 0), 2u);
}

}  // namespace
}  // namespace telvo::kit::formula::test
