/*
 * Answers questions about a pattern from its cached parse, without formatting anything.
 */
#include "kit/numfmt/pattern_info.hpp"

#include "kit/numfmt/format.hpp"

namespace telvo::kit::numfmt {

bool isDatePattern(std::string_view pattern) {
  const auto parts = dateParts(pattern);
  return parts.day || parts.month || parts.year || parts.hour || parts.minute || parts.second;
}

bool isPercentPattern(std::string_view pattern) {
  const auto format = cachedFormat(pattern);
  // Only the first section is asked, so a percent sign in a later section does not count.
  return !format->sections.empty() && format->sections.front().percent > 0;
}

DateParts dateParts(std::string_view pattern) {
  DateParts parts;
  for (const auto& section : cachedFormat(pattern)->sections) {
    // Number and text sections are skipped; the flags of every date section are OR-ed together.
    if (section.kind != SectionKind::Date) continue;
    parts.day |= section.dateParts.day;
    parts.month |= section.dateParts.month;
    parts.year |= section.dateParts.year;
    parts.hour |= section.dateParts.hour;
    parts.minute |= section.dateParts.minute;
    parts.second |= section.dateParts.second;
  }
  return parts;
}

}  // namespace telvo::kit::numfmt
