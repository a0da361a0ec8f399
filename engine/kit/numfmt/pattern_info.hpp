#pragma once
// Questions about number-format patterns that other subsystems ask without
// formatting anything.

#include <string_view>

namespace telvo::kit::numfmt {

/// True when the pattern formats dates or times (d, m, y, h, s codes outside
/// quotes and escapes; elapsed [h] counts as time).
bool isDatePattern(std::string_view pattern);
/// True when the pattern's first section shows a percentage.
bool isPercentPattern(std::string_view pattern);

/// The date and time parts a pattern shows, over all of its sections.
struct DateParts {
  bool day = false, month = false, year = false;
  bool hour = false, minute = false, second = false;
  friend bool operator==(const DateParts&, const DateParts&) = default;
};
DateParts dateParts(std::string_view pattern);

}  // namespace telvo::kit::numfmt
