#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace telvo::utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// Length of the valid sequence starting at s[i], or 0.
std::size_t sequenceAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  const std::size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  const auto c1 = static_cast<unsigned char>(s[i + 1]);
  if ((len == 2 && c < 0xC2) || (len == 3 && c == 0xE0 && c1 < 0xA0) || (len == 3 && c == 0xED && c1 >= 0xA0) ||
      (len == 4 && c == 0xF0 && c1 < 0x90) || (len == 4 && (c > 0xF4 || (c == 0xF4 && c1 >= 0x90)))) {
    return 0;
  }
  return len;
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
    if (n == 0) return i;
    i += n;
  }
  return i;
}

void appendRepaired(std::string& out, std::string_view s) {
  while (!s.empty()) {
    const auto ok = validPrefix(s);
    out.append(s.substr(0, ok));
    if (ok == s.size()) return;
    out.append(kReplacement);
    s.remove_prefix(ok + 1);
  }
}

std::string repaired(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendRepaired(out, s);
  return out;
}

void repair(std::string& s) {
  if (isValid(s)) return;
  s = repaired(s);
}

}  // namespace telvo::utf8
