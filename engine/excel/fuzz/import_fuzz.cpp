// libFuzzer target for the workbook import: any bytes must give a workbook
// or an error value, within bounded memory.

#include "excel/passthrough.hpp"
#include "excel/xlsx.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto book = telvo::excel::importXlsxWorkbook(bytes);
  if (book.ok()) {
    // What was read must also be writable.
    (void)telvo::excel::exportXlsxWorkbook(*book.value());
  }
  (void)telvo::excel::readSheetPrintParts(bytes);
  return 0;
}
