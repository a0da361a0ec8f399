// libFuzzer target for CSV: any text reads into a workbook within the grid
// and the cell budget, which writes back out and survives a snapshot.

#include "documents/csv.hpp"
#include "kit/snapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string notice;
  const auto book = telvo::documents::readCsv(text, "f.csv", {}, &notice);
  if (!book || book->sheetCount() != 1) __builtin_trap();  // any text gives a one-sheet workbook
  (void)telvo::documents::csvLossList(*book);
  (void)telvo::documents::writeCsv(*book, ";");
  // Whatever CSV gives, a snapshot of it must read back.
  if (!telvo::kit::readSnapshotText(telvo::kit::writeSnapshotText(*book))) __builtin_trap();
  return 0;
}
