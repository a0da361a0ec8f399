// Display text of a 100 × 50 viewport of formatted numbers and dates, as the
// grid asks for it on every redraw: the first pass (empty display caches)
// and later passes over the same cells (warm caches), with the kit's own
// rendering alone and with the Turkish display over it.
//
//   build/bench/display_bench [warm passes]      (default 200)

#include "kit/extensions.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "locale/turkish_locale.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace json = boost::json;
using namespace telvo;

namespace {

constexpr int kRows = 100;
constexpr int kCols = 50;

template <typename F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/// A kit holding the viewport: per column one of four formats, distinct values.
std::unique_ptr<kit::Kit> filledKit() {
  auto k = std::make_unique<kit::Kit>();
  json::object snap{{"id", "bench"},
                    {"sheetOrder", json::array{"s1"}},
                    {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"rowCount", 1000}, {"columnCount", 100}}}}}};
  (void)k->createWorkbook(snap);
  const char* patterns[] = {"#,##0.00", "dd.mm.yyyy", "0.0%", ""};
  json::object rows;
  for (int r = 0; r < kRows; ++r) {
    json::object cols;
    for (int c = 0; c < kCols; ++c) {
      const int kind = c % 4;
      const double v = kind == 1 ? 40000 + r * kCols + c : (r * kCols + c) * 1.37 - 900;
      json::object cell{{"v", v}};
      if (*patterns[kind]) cell["s"] = json::object{{"n", json::object{{"pattern", patterns[kind]}}}};
      cols[std::to_string(c)] = std::move(cell);
    }
    rows[std::to_string(r)] = std::move(cols);
  }
  (void)k->executeCommand("sheet.command.set-range-values", {{"value", std::move(rows)}});
  return k;
}

/// One viewport pass; returns the bytes of text produced (keeps the work observable).
std::size_t pass(const kit::Kit& k) {
  const kit::Workbook& book = *const_cast<kit::Kit&>(k).activeWorkbook();
  const kit::Worksheet& sheet = book.sheetAt(0);
  std::size_t bytes = 0;
  sheet.forEachCell({0, 0, kRows - 1, kCols - 1}, [&](std::int32_t row, const kit::Cell& c) {
    bytes += k.extensions().cellView({book, sheet, row, static_cast<std::int32_t>(c.col), c}).text.size();
  });
  return bytes;
}

void run(const char* label, bool turkish, int warmPasses) {
  std::vector<double> cold;
  std::size_t bytes = 0;
  for (int i = 0; i < 5; ++i) {
    auto k = filledKit();
    std::vector<kit::Subscription> subs;
    if (turkish) subs = locale::installTurkishLocale(*k);
    cold.push_back(seconds([&] { bytes += pass(*k); }));
  }
  std::sort(cold.begin(), cold.end());
  auto k = filledKit();
  std::vector<kit::Subscription> subs;
  if (turkish) subs = locale::installTurkishLocale(*k);
  bytes += pass(*k);
  const double warm = seconds([&] {
    for (int i = 0; i < warmPasses; ++i) bytes += pass(*k);
  }) / warmPasses;
  const double cells = kRows * kCols;
  std::printf("%-22s cold %.2f ms (%.2f us/cell, median of 5)   warm %.3f ms (%.3f us/cell, mean of %d)   [%zu bytes]\n", label,
              cold[2] * 1e3, cold[2] * 1e6 / cells, warm * 1e3, warm * 1e6 / cells, warmPasses, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const int warmPasses = std::max(1, argc > 1 ? std::atoi(argv[1]) : 200);
  std::printf("viewport %d x %d: \"#,##0.00\", \"dd.mm.yyyy\", \"0.0%%\" and General columns\n", kRows, kCols);
  run("kit rendering", false, warmPasses);
  run("with Turkish display", true, warmPasses);
  return 0;
}
