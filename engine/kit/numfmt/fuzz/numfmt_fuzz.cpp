// libFuzzer target for number formats. The input is a format code as a file
// or a user gives it: it is parsed, asked about (date? percent?), turned from
// its Turkish spelling into the canonical one, and used to show a handful of
// numbers, texts and logical values in the Turkish and English locales. Any
// code must give a result (with a status) within bounded time and memory.

#include "kit/numfmt/numfmt.hpp"
#include "kit/numfmt/turkish_codes.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

using namespace telvo::kit::numfmt;

constexpr double kNumbers[] = {0.0,     1.0,      -1.0,    1234.5678, -0.5,   0.001234, 1e15,   -1e15,
                               1e-10,   1e300,    -1e-300, 45292.75,  60.0,   2958465.99, 0.999999999,
                               12.5e-2, 1.0 / 3.0, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};

void show(const Format& format) {
  for (double v : kNumbers) {
    (void)formatNumber(v, format, turkishLocale());
    (void)formatNumber(v, format, englishLocale());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view pattern(reinterpret_cast<const char*>(data), size);
  const Format parsed = parseFormat(pattern);
  show(parsed);
  (void)isDatePattern(pattern);
  (void)isPercentPattern(pattern);
  (void)dateParts(pattern);
  (void)formatText("metin", pattern);
  (void)formatText(std::string(4000, 'x'), pattern);
  (void)formatLogical(true);
  const Formatted shown = formatNumber(-1234.5, pattern);
  (void)expandFill(shown, 40);
  (void)format(std::string_view("12"), pattern, std::string_view("en-US"));
  // Typed the Turkish way, then read like any other code.
  const std::string canonical = canonicalFromTurkish(pattern);
  show(parseFormat(canonical));
  // The cache of parsed codes would keep every input: it starts empty each time.
  clearFormatCache();
  return 0;
}
