// libFuzzer target for the VBA project reader and the conversion of module
// text: any bytes must give modules or an error value, and any source a
// script, within bounded memory and time.

#include "vba/convert.hpp"
#include "vba/translate.hpp"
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
  // The same bytes as the source of a module, and as an answer to take a script and cell functions from.
  const telvo::vba::Module asCode{"M", telvo::vba::ModuleKind::Standard, std::string(bytes.substr(0, 4096))};
  (void)telvo::vba::convertVbaModule(asCode);
  (void)telvo::vba::extractCellFunctions(telvo::vba::extractCodeBlock(asCode.code));
  // The container format alone, from the first byte and from past a header.
  (void)telvo::vba::decompressVba(bytes, 0, limits.decompressedBytes);
  return 0;
}
