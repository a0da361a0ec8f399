#pragma once
// Locales of the number-format engine: separators, signs and the words dates
// and logical values are shown with. `tr-TR` is the default.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace telvo::kit::numfmt {

struct Locale {
  std::string tag;  // BCP 47, e.g. "tr-TR"
  std::string groupSeparator, decimalSeparator;
  std::string plusSign, minusSign, percentSign, exponentLetter;
  std::string nanText, infinityText;
  std::string amText, pmText;
  std::array<std::string, 12> monthNames, monthAbbreviations;
  std::array<std::string, 7> dayNames, dayAbbreviations;  // Sunday first
  std::string trueText, falseText;
  bool monthDayYear = false;  // preferred order when reading dates
};

/// The built-in Turkish locale (also the default).
const Locale& turkishLocale();
/// The built-in US English locale.
const Locale& englishLocale();
/// The locale used when none is named: `tr-TR`.
const Locale& defaultLocale();

/// Adds `locale` under its tag; a locale with the same tag (case-insensitive)
/// is replaced. Returned pointers from `findLocale` stay valid for ever.
void addLocale(Locale locale);
/// The locale registered under `tag` (case-insensitive, "_" = "-"); else one
/// of the same language ("tr" answers for "tr-CY"); else nullptr.
const Locale* findLocale(std::string_view tag);
/// The locale of a Windows language id (0x41F, 0x409 …), when registered.
const Locale* findLocale(std::uint32_t lcid);

}  // namespace telvo::kit::numfmt
