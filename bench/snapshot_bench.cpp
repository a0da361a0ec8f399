// Snapshot text writing and reading on a workbook of two million cells (numbers
// and texts mixed, as a data sheet): time, and the peak memory each step takes
// beyond what the workbook already holds, per cell.
//
//   build/bench/snapshot_bench [rows] [cols]      (default 200000 × 10)

#include "kit/snapshot.hpp"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace telvo::kit;

namespace {

// Finds the line of /proc/self/status that starts with the field name and a colon, e.g. "VmRSS:
// 123456 kB", and parses the number after it. atol skips the spaces and stops at " kB". Returns 0
// when the file or field is absent.
long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    // rfind(prefix, 0) == 0 is a prefix test: the search may only match at position 0.
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return 0;
}

/// Runs `f` and returns {seconds, peak resident bytes above the level before}.
template <typename F>
std::pair<double, double> measure(F&& f) {
  // Freed heap goes back to the system first, so memory left over from earlier steps does not sit
  // in the baseline.
  malloc_trim(0);
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak to the current level
  // The baseline is taken after the peak reset, so VmHWM minus it is the growth during f. The KiB
  // difference times 1024 gives bytes.
  const long before = statusKiB("VmRSS");
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {s, static_cast<double>(statusKiB("VmHWM") - before) * 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  const std::int32_t rows = argc > 1 ? std::atoi(argv[1]) : 200'000;
  const std::int32_t cols = argc > 2 ? std::atoi(argv[2]) : 10;
  // The product is taken in double, so large row and column counts cannot overflow a 32-bit int;
  // the default gives 200000 × 10 = 2,000,000.
  const double cells = static_cast<double>(rows) * cols;
  // Line buffering makes each result line appear as soon as it is printed, even when output is
  // piped.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  auto book = std::make_unique<Workbook>();
  SheetConfig cfg;
  cfg.id = "s1";
  cfg.name = "Veri";
  cfg.rowCount = rows;
  cfg.columnCount = cols;
  auto& sheet = book->insertSheet(std::make_unique<Worksheet>(cfg), 0);
  const char* words[] = {"İstanbul", "Ankara", "İzmir", "Bursa", "Şanlıurfa", "Çanakkale", "Muğla", "Ağrı"};
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      Cell cell;
      cell.col = static_cast<std::uint32_t>(c);
      // Columns 2, 5, 8, … hold interned text: a word plus r%1000 (r=1, c=2 gives "Bursa 1").
      // Columns 0, 3, 6, … hold r*1.25+c (r=4, c=3 gives 8.0). The rest hold (r%977)/7.0.
      if (c % 3 == 2) {
        cell.kind = ValueKind::Text;
        cell.v.text = book->strings().intern(std::string(words[(r + c) % 8]) + " " + std::to_string(r % 1000));
      } else {
        cell.kind = ValueKind::Number;
        cell.v.number = c % 3 == 0 ? r * 1.25 + c : (r % 977) / 7.0;
      }
      sheet.setCell(r, cell);
    }
  }
  std::printf("snapshot_bench: %d rows x %d columns = %.0f cells\n", rows, cols, cells);

  std::string text;
  // The text is built inside the measured step, so its own bytes count toward the peak.
  const auto [tw, mw] = measure([&] { text = writeSnapshotText(*book); });
  std::printf("writeSnapshotText  %7.3f s  %6.1f MiB of text  peak %6.1f bytes/cell (text included)\n", tw,
              static_cast<double>(text.size()) / (1024.0 * 1024.0), mw / cells);
  // The source workbook is freed before reading, so the read's peak covers only the new workbook
  // and the parsing.
  book.reset();
  std::unique_ptr<Workbook> read;
  const auto [tr, mr] = measure([&] {
    auto got = readSnapshotText(text);
    // A failed read reports its error code and detail and ends the process from inside the
    // measured step.
    if (!got) {
      std::fprintf(stderr, "read failed: %s %s\n", got.error().code.c_str(), got.error().detail.c_str());
      std::exit(1);
    }
    read = std::move(got).value();
  });
  std::printf("readSnapshotText   %7.3f s  %zu cells             peak %6.1f bytes/cell (workbook included)\n", tr,
              read->sheetAt(0).cellCount(), mr / cells);
  // Every written cell must come back; a different count aborts.
  if (read->sheetAt(0).cellCount() != static_cast<std::size_t>(cells)) std::abort();
  // Writing the read workbook again must give the same text byte for byte.
  std::printf("text -> workbook -> text: %s\n", writeSnapshotText(*read) == text ? "identical" : "DIFFERS");
  return 0;
}
