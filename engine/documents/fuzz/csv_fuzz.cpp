// libFuzzer target for CSV: any text reads into a snapshot that the kit takes
// and that writes back out, within the grid and the cell budget.

#include "documents/csv.hpp"
#include "kit/snapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string notice;
  const auto snapshot = telvo::documents::readCsv(text, "f.csv", {}, &notice);
  auto book = telvo::kit::readSnapshot(snapshot);
  if (!book) __builtin_trap();  // whatever CSV gives, the kit must take
  (void)telvo::documents::csvLossList(snapshot);
  (void)telvo::documents::writeCsv(snapshot, ";");
  return 0;
}
