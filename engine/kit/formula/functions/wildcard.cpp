/*
 * Matches text against spreadsheet wildcard patterns, in which * stands for any run of code
 * points, ? for any one code point and ~ makes the next character literal. The constructor decodes
 * the pattern into code points and cuts it at each star into pieces, and each piece precomputes
 * bit masks so its find can run a Shift-And scan. matches anchors the first piece at the start and
 * the last at the end, and places the middle ones leftmost between them. searchFrom finds the
 * earliest start, at or after a given position, where the pattern matches a prefix of the
 * remaining text. toCodePoints and foldWithOrigins decode UTF-8 for callers; the latter also
 * case-folds and records, for each folded code point, the source code point it came from.
 */
#include "kit/formula/functions/wildcard.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_map>

namespace telvo::kit::formula::fn {

// Invalid UTF-8 becomes U+FFFD, and only the first INT32_MAX bytes are read, because ICU's macros
// index with int32.
std::u32string toCodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, n, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// origin[k] is the index of the source code point, not byte, that produced text[k]: "Straße" folds
// to "strasse" with origins 0,1,2,3,4,4,5.
FoldedText foldWithOrigins(std::string_view text) {
  FoldedText out;
  out.text.reserve(text.size());
  out.origin.reserve(text.size());
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  std::uint32_t index = 0;
  while (i < n) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0) c = 0xFFFD;
    // ASCII only needs A–Z lowered.
    if (c < 0x80) {
      out.text.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      out.origin.push_back(index);
    } else {
      // Full folding of one code point may give several (İ → i̇, ß → ss).
      UChar in[2];
      std::int32_t len = 0;
      U16_APPEND_UNSAFE(in, len, c);
      UChar folded[8];
      UErrorCode status = U_ZERO_ERROR;
      const std::int32_t m = u_strFoldCase(folded, 8, in, len, U_FOLD_CASE_DEFAULT, &status);
      // A fold that fails, or one that needs more than eight UTF-16 units, keeps the code point
      // unfolded.
      if (U_FAILURE(status) || m > 8) {
        out.text.push_back(static_cast<char32_t>(c));
        out.origin.push_back(index);
      } else {
        for (std::int32_t k = 0; k < m;) {
          UChar32 f = 0;
          U16_NEXT(folded, k, m, f);
          out.text.push_back(static_cast<char32_t>(f));
          out.origin.push_back(index);
        }
      }
    }
    ++index;
  }
  return out;
}

Wildcard::Wildcard(std::string_view pattern, bool literal) {
  const std::u32string p = toCodePoints(pattern);
  // pieces_ starts with one piece and each star opens another, so n stars give n + 1 pieces, and
  // "a*b*" gives a, b and an empty last piece.
  pieces_.emplace_back();
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char32_t c = p[i];
    if (literal) {
      pieces_.back().chars.push_back(c);
    } else if (c == U'*') {
      pieces_.emplace_back();
    } else if (c == U'?') {
      pieces_.back().chars.push_back(kAny);
    } else if (c == U'~' && i + 1 < p.size()) {
      pieces_.back().chars.push_back(p[++i]);
    } else {
      pieces_.back().chars.push_back(c);
    }
  }
  for (Piece& piece : pieces_) piece.prepare();
}

void Wildcard::Piece::prepare() {
  const std::size_t m = chars.size();
  // words is the number of 64-bit words that hold one bit per piece position, and `any` has the
  // bits of the ? positions set.
  words = (m + 63) / 64;
  any.assign(words, 0);
  std::unordered_map<char32_t, std::vector<std::uint32_t>> positions;
  for (std::size_t j = 0; j < m; ++j) {
    if (chars[j] == kAny) {
      any[j / 64] |= std::uint64_t{1} << (j % 64);
    } else {
      positions[chars[j]].push_back(static_cast<std::uint32_t>(j));
    }
  }
  // At most 64 characters can occur `words` times or more: their masks cost
  // 64 × words words in all, and every other character costs fewer than
  // `words` steps per text character.
  for (auto& [c, at] : positions) {
    if (at.size() >= words) {
      // A dense mask starts from `any`, so ? positions also accept this character.
      std::vector<std::uint64_t> mask = any;
      for (std::uint32_t j : at) mask[j / 64] |= std::uint64_t{1} << (j % 64);
      dense.emplace(c, std::move(mask));
    } else {
      sparse.emplace(c, std::move(at));
    }
  }
}

bool Wildcard::Piece::matchesAt(std::u32string_view text, std::size_t at) const {
  // The piece must fit entirely in the text after `at`, and ? accepts any code point.
  if (at > text.size() || text.size() - at < chars.size()) return false;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    if (chars[k] != kAny && chars[k] != text[at + k]) return false;
  }
  return true;
}

std::size_t Wildcard::Piece::find(std::u32string_view text, std::size_t from, std::size_t end) const {
  constexpr std::size_t npos = std::u32string_view::npos;
  const std::size_t m = chars.size();
  // The search covers only [from, end): a window shorter than the piece gives npos, and an empty
  // piece matches at `from`.
  if (end > text.size() || from > end || end - from < m) return npos;
  if (m == 0) return from;
  // Shift-And: bit j of the state says the piece's first j + 1 characters end here.
  std::vector<std::uint64_t> state(words, 0), shifted(words, 0);
  const std::size_t last = m - 1;
  for (std::size_t i = from; i < end; ++i) {
    // The carry of 1 into bit 0 lets a match begin at every text position.
    std::uint64_t carry = 1;
    for (std::size_t w = 0; w < words; ++w) {
      shifted[w] = (state[w] << 1) | carry;
      carry = state[w] >> 63;
    }
    if (auto d = dense.find(text[i]); d != dense.end()) {
      for (std::size_t w = 0; w < words; ++w) state[w] = shifted[w] & d->second[w];
    } else {
      // A character without a dense mask keeps only the ? bits, plus the bits of the few positions
      // listed for it.
      for (std::size_t w = 0; w < words; ++w) state[w] = shifted[w] & any[w];
      if (auto sp = sparse.find(text[i]); sp != sparse.end()) {
        for (std::uint32_t j : sp->second) state[j / 64] |= shifted[j / 64] & (std::uint64_t{1} << (j % 64));
      }
    }
    // When the last bit is set, the whole piece ends at i and so starts at i + 1 − m; the first
    // such i gives the leftmost match.
    if (state[last / 64] & (std::uint64_t{1} << (last % 64))) return i + 1 - m;
  }
  return npos;
}

bool Wildcard::matches(std::u32string_view text) const {
  // Without a star, the text must have exactly the piece's length.
  if (pieces_.size() == 1) return text.size() == pieces_[0].chars.size() && pieces_[0].matchesAt(text, 0);
  // First piece at the start, last at the end, the ones between leftmost in order.
  const Piece& head = pieces_.front();
  const Piece& tail = pieces_.back();
  // Head and tail may not overlap, and the middle pieces are searched only in the span between
  // them.
  if (text.size() < head.chars.size() + tail.chars.size()) return false;
  if (!head.matchesAt(text, 0) || !tail.matchesAt(text, text.size() - tail.chars.size())) return false;
  std::size_t pos = head.chars.size();
  const std::size_t end = text.size() - tail.chars.size();
  for (std::size_t k = 1; k + 1 < pieces_.size(); ++k) {
    const std::size_t at = pieces_[k].find(text, pos, end);
    if (at == std::u32string_view::npos) return false;
    pos = at + pieces_[k].chars.size();
  }
  return true;
}

bool Wildcard::matches(std::string_view text) const {
  const std::u32string cps = toCodePoints(text);
  return matches(std::u32string_view(cps));
}

std::size_t Wildcard::searchFrom(std::u32string_view text, std::size_t from) const {
  constexpr std::size_t npos = std::u32string_view::npos;
  if (from >= text.size()) return npos;
  // The pattern followed by a star: the first piece at the start p, the rest
  // leftmost after it. The earliest p leaves the most room, so only it needs trying.
  const std::size_t p = pieces_.front().find(text, from, text.size());
  if (p == npos || p >= text.size()) return npos;
  std::size_t pos = p + pieces_.front().chars.size();
  // The remaining pieces, the last one included, are placed leftmost, and none is anchored to the
  // end of the text.
  for (std::size_t k = 1; k < pieces_.size(); ++k) {
    const std::size_t at = pieces_[k].find(text, pos, text.size());
    if (at == npos) return npos;
    pos = at + pieces_[k].chars.size();
  }
  return p;
}

}  // namespace telvo::kit::formula::fn
