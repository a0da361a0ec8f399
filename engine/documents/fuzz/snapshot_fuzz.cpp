// libFuzzer target for the JSON of a native document (workbook.json) and of
// drafts: any text is refused or becomes a workbook that writes back out and
// reads again.

#include "base/json_text.hpp"
#include "documents/native_format.hpp"
#include "kit/snapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto book = telvo::kit::readSnapshotText(text);
  if (!book) return 0;
  const std::string written = telvo::kit::writeSnapshotText(*book.value());
  // Our own output must always read back, and the DOM form says the same.
  auto again = telvo::kit::readSnapshotText(written);
  if (!again) __builtin_trap();
  const auto dom = telvo::kit::writeSnapshot(*book.value());
  if (telvo::jsonText(dom) != written) __builtin_trap();
  if (!telvo::kit::readSnapshot(dom)) __builtin_trap();
  (void)telvo::documents::writeNativeDocument(dom, {});
  return 0;
}
