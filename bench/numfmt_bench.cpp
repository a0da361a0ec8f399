// Timings of the number-format engine: a million numbers formatted with
// "#,##0.00" and with "dd.mm.yyyy" in tr-TR, by pattern text (through the
// parsed-format cache) and with a format parsed up front.
//
//   build/bench/numfmt_bench [count]      (default 1000000)

#include "kit/numfmt/numfmt.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace telvo::kit::numfmt;

namespace {

template <typename F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run(const char* label, const std::string& pattern, long count, double first, double step) {
  std::size_t bytes = 0;  // keeps the work observable
  const double byText = seconds([&] {
    for (long k = 0; k < count; ++k) bytes += formatNumber(first + step * static_cast<double>(k), pattern).text.size();
  });
  const auto parsed = cachedFormat(pattern);
  const Locale& locale = defaultLocale();
  const double byFormat = seconds([&] {
    for (long k = 0; k < count; ++k)
      bytes += formatNumber(first + step * static_cast<double>(k), *parsed, locale).text.size();
  });
  std::printf("%-12s %ld values: by pattern %.3f s (%.0f ns/value), parsed %.3f s (%.0f ns/value)  [%zu bytes]\n",
              label, count, byText, byText * 1e9 / static_cast<double>(count), byFormat,
              byFormat * 1e9 / static_cast<double>(count), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  run("#,##0.00", "#,##0.00", count, -250000.125, 0.731);
  run("dd.mm.yyyy", "dd.mm.yyyy", count, 1.0, 2.9);
  run("General", "General", count, -250000.125, 0.731);
  return 0;
}
