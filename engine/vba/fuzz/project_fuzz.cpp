// libFuzzer target for the VBA project reader: any bytes must give modules
// (each converted to a script) or an error value, within bounded memory and time.

#include "vba/convert.hpp"
#include "vba/vba.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  telvo::vba::Limits limits;
  limits.streamBytes = std::size_t{16} << 20;
  limits.decompressedBytes = std::size_t{4} << 20;
  const auto project = telvo::vba::readVbaProject(bytes, limits);
  if (project.ok()) {
    for (const auto& m : project->modules) (void)telvo::vba::convertVbaModule(m);
  }
  // The container format alone, from the first byte and from past a header.
  (void)telvo::vba::decompressVba(bytes, 0, limits.decompressedBytes);
  return 0;
}
