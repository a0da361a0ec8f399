#pragma once
// The number-format engine: ECMA-376 format codes applied to numbers, texts
// and logical values in a locale. Formatting never throws: a value that a
// pattern cannot show, or a pattern that cannot be read, still gives a
// result, with a status that says so.

#include "kit/numfmt/format.hpp"
#include "kit/numfmt/locale.hpp"
#include "kit/numfmt/pattern_info.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace telvo::kit::numfmt {

enum class Align : std::uint8_t { Left, Center, Right };

enum class Status : std::uint8_t {
  Ok,
  /// The value cannot be shown with this pattern (a negative date, a year
  /// after 9999, a value no conditional section accepts): `text` is "#" and
  /// `fill` asks for the cell to be filled with it, as spreadsheets do.
  NotShowable,
  /// The pattern has unbalanced quotes or brackets, a bad condition or colour,
  /// or more than four sections; `text` is the best reading of it.
  InvalidPattern,
};

struct Color {
  std::uint8_t index = 0;  // palette index 1…56; [Red] is 3
  std::uint32_t rgb = 0;   // 0xRRGGBB
  friend bool operator==(const Color&, const Color&) = default;
};

struct Formatted {
  std::string text;
  std::optional<Color> color;
  Align align = Align::Right;
  /// `_x`: `text` holds one space at `offset` (bytes); a renderer may widen
  /// it to the width of `glyph`.
  struct Space {
    std::size_t offset = 0;
    std::string glyph;
  };
  std::vector<Space> spaces;
  /// `*x`: a renderer repeats `glyph` at `offset` until the cell is full.
  /// `text` holds no copy of it (as TEXT() shows it).
  struct Fill {
    std::size_t offset = 0;
    std::string glyph;
  };
  std::optional<Fill> fill;
  Status status = Status::Ok;
};

/// A value a cell can show: a number (dates are serial day numbers in the
/// 1900 date system), a text or a logical value.
using Value = std::variant<double, std::string_view, bool>;

Formatted formatNumber(double value, const Format& format, const Locale& locale = defaultLocale());
Formatted formatNumber(double value, std::string_view pattern, const Locale& locale = defaultLocale());
Formatted formatText(std::string_view value, std::string_view pattern, const Locale& locale = defaultLocale());
/// Logical values show the locale's words (DOĞRU / YANLIŞ) whatever the pattern.
Formatted formatLogical(bool value, const Locale& locale = defaultLocale());
Formatted format(const Value& value, std::string_view pattern, const Locale& locale = defaultLocale());
/// As above in the locale registered under `localeTag`, the default when none is.
Formatted format(const Value& value, std::string_view pattern, std::string_view localeTag);

/// A number as the General format shows it: at most 11 characters
/// (scientific beyond), decimal separator of `locale`, "-" for negatives.
std::string formatGeneral(double value, const Locale& locale = defaultLocale());

/// Repeats the fill glyph (if any) so that the text is `width` characters
/// long; for plain-text renderers that count characters.
std::string expandFill(const Formatted& formatted, std::size_t width);

}  // namespace telvo::kit::numfmt
