// libFuzzer target for the script worker's framing reader: any bytes, split
// into any chunks, must give whole messages or a broken reader, and the
// reader never holds more than what arrived for one frame.

#include "base/json_text.hpp"
#include "python/framing.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using telvo::python::FrameReader;
  if (size == 0) return 0;
  // The first byte chooses how the bytes arrive: chunks of 1 to 256 bytes.
  const std::size_t chunk = std::size_t{data[0]} + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  FrameReader reader;
  std::size_t fed = 0;
  while (fed < bytes.size() && !reader.broken()) {
    const auto part = bytes.substr(fed, chunk);
    reader.append(part);
    fed += part.size();
    check(reader.buffered() <= telvo::python::kMaxFrame + 4 + chunk);
    while (auto m = reader.next()) {
      // What was read frames back into a message with the same keys (not
      // always the same numbers: the parser rounds long decimals loosely).
      FrameReader again;
      again.append(telvo::python::frame(*m));
      auto same = again.next();
      check(same && same->size() == m->size() && again.buffered() == 0);
      for (auto a = m->begin(), b = same->begin(); a != m->end(); ++a, ++b) {
        const bool nulled = telvo::hasNonFiniteNumber(a->value());  // written as null
        check(a->key() == b->key() && (nulled || a->value().kind() == b->value().kind()));
      }
    }
  }
  if (reader.broken()) {
    check(reader.buffered() == 0);
    reader.append(bytes);
    check(reader.buffered() == 0 && !reader.next());
  }
  return 0;
}
