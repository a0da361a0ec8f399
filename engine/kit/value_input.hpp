#pragma once
// The kit's own reading of typed text: numbers, percentages, numeric dates
// and times, and the logical words of a number-format locale. Committed
// edits and pasted text use it when no extension decided otherwise.

#include "kit/numfmt/locale.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::kit {

/// A value read from text.
struct Recognized {
  double value = 0;
  std::string pattern;  ///< number format the text implies; empty when none
  bool logical = false; ///< `value` is 1 or 0 for a logical value
};

/// Reads a number: optional sign, digits (grouped as 1.234.567 in a locale
/// with "." groups; a grouped integer implies "#,##0"), optional decimals,
/// optional exponent ("0.00E+00"), optional "%" before or after ("0%",
/// "0.00%"). Nothing for anything else.
std::optional<Recognized> recognizeNumber(std::string_view text, const numfmt::Locale& locale = numfmt::defaultLocale());

/// Reads a numeric date and/or time: day, month and year joined by the same
/// "." "/" or "-" (in the locale's order; two-digit years 00–29 are 20xx),
/// optionally followed by hh:mm[:ss]; a day and month alone (this year); a
/// time alone. Values are serial day numbers. Nothing for an invalid date.
std::optional<Recognized> recognizeDateTime(std::string_view text, const numfmt::Locale& locale = numfmt::defaultLocale(),
                                            int referenceYear = 0);

/// The locale's logical words, in any letter case of the locale's language.
std::optional<bool> recognizeLogical(std::string_view text, const numfmt::Locale& locale = numfmt::defaultLocale());

/// Everything above, in the order numbers, dates and times, logical words.
std::optional<Recognized> recognizeValue(std::string_view text, const numfmt::Locale& locale = numfmt::defaultLocale());

/// Serial day number of a calendar date (days since 30 December 1899).
double serialFromDate(int year, int month, int day);
/// Whether the date exists (year 1900…9999).
bool validDate(int year, int month, int day);
/// The current year of the local clock.
int currentYear();

/// Whether a pattern shows dates or times (d, m, y, h outside quotes and escapes).
bool isDateTimePattern(std::string_view pattern);

/// ASCII white space and no-break spaces trimmed from both ends.
std::string_view trimText(std::string_view text);

}  // namespace telvo::kit
