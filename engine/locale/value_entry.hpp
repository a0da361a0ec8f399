#pragma once
// Turkish readings of typed and pasted text: the value parser (1.234,56,
// lira amounts, %15, 15.03.2024), the entry classifier governed by the
// conversion options (leading zeros, long numbers, 3E5, month names, 15/3),
// the logical words and the guard that keeps 3.14 from being read as 314.
// The CSV import shares the parser and the classifier.

#include <optional>
#include <string>
#include <string_view>

namespace telvo::locale {

/// Which conversions of typed text are wanted (all on by default).
struct ConversionOptions {
  bool enabled = true;        ///< master switch of the four below
  bool leadingZeros = true;   ///< 0532 becomes a number
  bool longNumbers = true;    ///< integers of more than 15 digits become numbers (15 significant digits kept)
  bool scientificE = true;    ///< 3E5 becomes a number
  bool lettersToDate = true;  ///< month names with digits become dates
  /// True when `option` (one of the four) is in force.
  bool inForce(bool option) const { return enabled && option; }
  friend bool operator==(const ConversionOptions&, const ConversionOptions&) = default;
};

/// Editing options that change what typed numbers mean.
struct EditingOptions {
  bool autoDecimal = false;
  int autoDecimalPlaces = 2;  ///< clamped to −15…15
  friend bool operator==(const EditingOptions&, const EditingOptions&) = default;
};

/// A value read from text: a number (dates and times as serial day numbers)
/// and the number format it implies (empty when none).
struct Recognition {
  double value = 0;
  std::string pattern;
};

/// Reads Turkish numbers, lira amounts, percentages and day-first dates;
/// nothing for anything else (31.02.2024 is no date).
std::optional<Recognition> parseTurkishValue(std::string_view text);

/// What the classifier decided for an entry.
struct EntryClass {
  enum class Kind : unsigned char { Text, Number };
  Kind kind = Kind::Text;
  double value = 0;     ///< for Number
  std::string pattern;  ///< for Number; empty when none
};

/// Decides entries that must stay text or that only Turkish rules read as
/// numbers; nothing leaves the entry to other recognisers. `referenceYear`
/// (0: the current year) dates entries written without a year.
std::optional<EntryClass> classifyEntry(std::string_view text, const ConversionOptions& options, int referenceYear = 0);

/// DOĞRU / YANLIŞ in any case, also written without Turkish letters.
std::optional<bool> booleanWord(std::string_view text);

/// True when an entry the classifier left alone must stay text, so that a
/// dot meant as a decimal mark is not read as a thousands separator.
bool forcesText(std::string_view text);

/// The value of an optionally signed integer of 1 to 15 digits shifted by
/// `places` decimal places (1234, 2 → 12.34; 1234, −2 → 123400); nothing
/// for other text or when `places` is 0.
std::optional<double> autoDecimalValue(std::string_view text, int places);

/// Whether a pattern counts as a date-time pattern for entry: d, m, y or h
/// outside quoted text, escapes and colour or condition brackets.
bool isEntryDatePattern(std::string_view pattern);

}  // namespace telvo::locale
