#pragma once
// Excel's wildcard patterns (? one character, * any run, ~ escapes the next
// character) compiled once and matched in time linear in the text for each
// piece between stars: pieces are placed leftmost, one after the other, and
// found with a bit-parallel scan, so no input makes the match quadratic.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace telvo::kit::formula::fn {

class Wildcard {
 public:
  /// Compiles `pattern` (UTF-8, already case-folded). With `literal`, every
  /// character stands for itself (a plain substring search).
  explicit Wildcard(std::string_view pattern, bool literal = false);

  /// Whether the whole of `text` (code points, folded like the pattern) matches.
  bool matches(std::u32string_view text) const;
  /// As above for UTF-8 text.
  bool matches(std::string_view text) const;
  /// The first position p >= from where the pattern matches a prefix of
  /// text[p…] (SEARCH's answer), with p < text.size(); npos when none.
  std::size_t searchFrom(std::u32string_view text, std::size_t from) const;

 private:
  static constexpr char32_t kAny = 0xFFFFFFFF;  // "?" inside a piece

  /// A run of the pattern between stars, with what its bit-parallel scan needs:
  /// bit j of a mask is set where position j accepts the character. Characters
  /// met often get a whole mask; the others only their positions, so a long
  /// piece of many different characters stays small.
  struct Piece {
    std::u32string chars;
    std::size_t words = 0;
    std::vector<std::uint64_t> any;
    std::unordered_map<char32_t, std::vector<std::uint64_t>> dense;
    std::unordered_map<char32_t, std::vector<std::uint32_t>> sparse;
    void prepare();
    bool matchesAt(std::u32string_view text, std::size_t at) const;
    /// Leftmost start s >= from with the piece inside [from, end); npos when none.
    std::size_t find(std::u32string_view text, std::size_t from, std::size_t end) const;
  };

  std::vector<Piece> pieces_;  // split at stars: a pattern with k stars has k + 1 pieces
};

/// UTF-8 → code points (malformed bytes become U+FFFD).
std::u32string toCodePoints(std::string_view text);

/// `text` case-folded code point by code point, with the index of the
/// original character each folded code point comes from.
struct FoldedText {
  std::u32string text;
  std::vector<std::uint32_t> origin;
};
FoldedText foldWithOrigins(std::string_view text);

}  // namespace telvo::kit::formula::fn
