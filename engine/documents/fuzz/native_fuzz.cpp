// libFuzzer target for .telvo containers: any bytes give a document or an
// error value (zip damage, bombs, missing or malformed entries).

#include "documents/native_format.hpp"
#include "kit/snapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = telvo::documents::readNativeDocument(bytes);
  if (doc && !doc->book) __builtin_trap();
  return 0;
}
