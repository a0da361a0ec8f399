#include "base/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace telvo::utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// Length of the well-formed UTF-8 sequence at `s[i]`, or, when it is
/// ill-formed, the negated length of its maximal ill-formed subpart (≥ 1):
/// one replacement character per subpart, as browsers decode.
std::ptrdiff_t sequenceAt(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -static_cast<std::ptrdiff_t>(k);
    const auto c = static_cast<unsigned char>(s[i + k]);
    if (c < lo || c > hi) return -static_cast<std::ptrdiff_t>(k);
    lo = 0x80, hi = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(need + 1);
}

}  // namespace

std::size_t validPrefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes at a time: most text is ASCII.
    if (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const auto n = sequenceAt(s, i);
    if (n < 0) return i;
    i += static_cast<std::size_t>(n);
  }
  return i;
}

void appendRepaired(std::string& out, std::string_view s) {
  while (!s.empty()) {
    const auto ok = validPrefix(s);
    out.append(s.substr(0, ok));
    if (ok == s.size()) return;
    out.append(kReplacement);
    s.remove_prefix(ok + static_cast<std::size_t>(-sequenceAt(s, ok)));
  }
}

std::string repaired(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendRepaired(out, s);
  return out;
}

bool repair(std::string& s) {
  if (isValid(s)) return false;
  s = repaired(s);
  return true;
}

}  // namespace telvo::utf8
