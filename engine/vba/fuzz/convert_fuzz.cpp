// libFuzzer target for turning VBA source into Python and taking scripts and
// cell functions out of answers: any text must give a script, never a crash.

#include "vba/convert.hpp"
#include "vba/translate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)telvo::vba::convertVbaModule({"M", telvo::vba::ModuleKind::Standard, text});
  const auto body = telvo::vba::extractCodeBlock(text);
  if (const auto offer = telvo::vba::extractCellFunctions(body)) (void)telvo::vba::mergeCellFunctions(text, offer->code);
  return 0;
}
