// Timings of the kit on a million numeric cells: one set-range-values (from
// a ready cell block and from JSON parameters), its undo, snapshot writing
// and reading, and resident memory per cell.
//
//   build/bench/kit_bench [rows] [cols]      (default 100000 × 10)

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/snapshot.hpp"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

using namespace telvo::kit;
namespace json = boost::json;

namespace {

// malloc_trim(0) returns freed heap pages first, so the resident size in MiB follows live
// allocations.
double residentMiB() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

template <typename F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Creates a workbook whose one sheet, "s1", is empty and sized rows × cols, from a JSON snapshot.
Workbook& emptyBook(Kit& kit, std::int32_t rows, std::int32_t cols) {
  json::object sheet{{"id", "s1"}, {"name", "Sayfa1"}, {"rowCount", rows}, {"columnCount", cols}};
  json::object snap{{"id", "bench"}, {"sheetOrder", json::array{"s1"}}, {"sheets", json::object{{"s1", sheet}}}};
  return *kit.createWorkbook(snap).value();
}

// Distinct while cols is at most 10: row 3, column 2 gives 32.25.
double valueAt(std::int32_t r, std::int32_t c) { return static_cast<double>(r * 10 + c) + 0.25; }

}  // namespace

int main(int argc, char** argv) {
  const std::int32_t rows = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const std::int32_t cols = argc > 2 ? std::atoi(argv[2]) : 10;
  // Multiplied in double so rows × cols cannot overflow an int.
  const double cells = static_cast<double>(rows) * cols;
  std::printf("kit_bench: %d rows x %d columns = %.0f numeric cells\n", rows, cols, cells);

  const double baseline = residentMiB();
  Kit kit;
  Workbook& book = emptyBook(kit, rows, cols);

  // 1. One set-range-values from a ready cell block (the path of paste, CSV and imports).
  auto payload = std::make_shared<CellsPayload>();
  // One edit per cell, row by row, each replacing only the cell's content.
  payload->block.edits.reserve(static_cast<std::size_t>(cells));
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      CellEdit e;
      e.row = r;
      e.cell = Cell::number(static_cast<std::uint32_t>(c), valueAt(r, c));
      e.mask = kEditContent;
      payload->block.edits.push_back(e);
    }
  }
  const double tWrite = seconds([&] {
    // A failed command aborts, so no timing is ever printed for it.
    auto ok = kit.executeCommand("sheet.command.set-range-values", {{"subUnitId", "s1"}}, payload);
    if (!ok) std::abort();
  });
  // Drops this program's reference to the cell block before sampling memory, so withUndo reflects
  // the sheet plus its undo step.
  payload.reset();
  const double withUndo = residentMiB();
  std::printf("set-range-values (cell block)   %8.3f s   %.0f cells/s\n", tWrite, cells / tWrite);

  const double tUndo = seconds([&] { kit.undo(); });
  std::printf("undo                            %8.3f s   (sheet now %zu cells)\n", tUndo, book.sheetAt(0).cellCount());
  const double tRedo = seconds([&] { kit.redo(); });
  std::printf("redo                            %8.3f s\n", tRedo);
  // Redo has restored the cells; clearing the history drops the undo step, so noUndo measures the
  // cells without it.
  book.history().clear();
  const double noUndo = residentMiB();

  // 2. Snapshot out and in.
  std::string text;
  const double tWriteSnap = seconds([&] { text = json::serialize(writeSnapshot(book)); });
  std::printf("snapshot write + serialise      %8.3f s   %.1f MiB of JSON\n", tWriteSnap, static_cast<double>(text.size()) / (1024.0 * 1024.0));
  std::unique_ptr<Workbook> parsed;
  const double tReadSnap = seconds([&] { parsed = std::move(readSnapshotText(text)).value(); });
  std::printf("snapshot parse + read           %8.3f s   (%zu cells)\n", tReadSnap, parsed->sheetAt(0).cellCount());
  // The parsed workbook and the JSON text are released before the second kit is built.
  parsed.reset();
  text.clear();
  text.shrink_to_fit();

  // 3. The same write with the cells as JSON parameters (the path of scripts and the bridge).
  Kit kit2;
  // A second kit and workbook, so this write also starts from an empty sheet of the same size.
  Workbook& book2 = emptyBook(kit2, rows, cols);
  json::array matrix;
  matrix.reserve(static_cast<std::size_t>(rows));
  for (std::int32_t r = 0; r < rows; ++r) {
    json::array row;
    row.reserve(static_cast<std::size_t>(cols));
    for (std::int32_t c = 0; c < cols; ++c) row.push_back(json::object{{"v", valueAt(r, c)}});
    matrix.push_back(std::move(row));
  }
  json::object params{{"subUnitId", "s1"}, {"range", rangeToJson({0, 0, rows - 1, cols - 1})}, {"value", std::move(matrix)}};
  const double tJson = seconds([&] {
    if (!kit2.executeCommand("sheet.command.set-range-values", std::move(params))) std::abort();
  });
  std::printf("set-range-values (JSON params)  %8.3f s   %.0f cells/s\n", tJson, cells / tJson);
  // Both write paths must leave the same number of cells, or the program aborts.
  if (book2.sheetAt(0).cellCount() != book.sheetAt(0).cellCount()) std::abort();

  // The MiB differences are converted back to bytes and divided by the cell count.
  std::printf("resident memory per cell: %.1f bytes with the undo step, %.1f bytes without\n",
              (withUndo - baseline) * 1024 * 1024 / cells, (noUndo - baseline) * 1024 * 1024 / cells);
  return 0;
}
