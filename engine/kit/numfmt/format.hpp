#pragma once
// A number-format code parsed once into sections of tokens. Formatting walks
// these tokens; nothing is re-read from the pattern text.

#include "kit/numfmt/locale.hpp"
#include "kit/numfmt/pattern_info.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit::numfmt {

enum class TokenKind : std::uint8_t {
  Literal,       // text shown as is
  Space,         // `_x`: a space as wide as `text`
  Fill,          // `*x`: `text` repeated to fill the cell
  Digit,         // 0 # ? placeholder (`placeholder` says which)
  DecimalPoint,
  Group,         // thousands separator flag; shows nothing by itself
  Percent,
  Exponent,      // E+ / E-
  Slash,         // fraction bar
  Text,          // @
  General,
  Year2, Year4,
  Month, Month2, MonthAbbr, MonthName, MonthLetter,
  Day, Day2, DayAbbr, DayName,
  Hour, Hour2, Minute, Minute2, Second, Second2,
  ElapsedHours, ElapsedMinutes, ElapsedSeconds,
  FracSecond,    // .0 .00 .000 after seconds
  AmPm, AP,
};

/// What a digit placeholder stands for, decided after the whole section is read.
enum class DigitRole : std::uint8_t { Integer, Decimal, Exponent, Numerator, Denominator };

struct Token {
  TokenKind kind = TokenKind::Literal;
  char placeholder = 0;           // '0', '#' or '?' for Digit
  DigitRole role = DigitRole::Integer;
  std::uint8_t width = 0;         // elapsed digits, fractional-second digits, E+ (1) / E- (0)
  std::uint16_t slot = 0;         // index of a digit among those of its role, from the left
  std::string text;               // literal text, the glyph of _ and *, A/P letters
};

enum class SectionKind : std::uint8_t { Number, Date, Text };

enum class CompareOp : std::uint8_t { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
struct Condition {
  CompareOp op = CompareOp::Equal;
  double operand = 0;
  bool matches(double v) const;
};

struct Section {
  SectionKind kind = SectionKind::Number;
  std::vector<Token> tokens;
  std::optional<Condition> condition;
  std::optional<std::uint8_t> color;  // palette index 1…56
  const Locale* locale = nullptr;     // from [$-41F] / [$-tr-TR]: names of dates
  // Number layout.
  int integerDigits = 0, decimalDigits = 0, exponentDigits = 0;
  int numeratorDigits = 0, denominatorDigits = 0;
  std::int64_t fixedDenominator = 0;
  int scale = 0;     // trailing commas: each divides by 1000
  int percent = 0;   // each % multiplies by 100
  bool grouping = false, exponent = false, fraction = false;
  bool engineering = false;  // #-led scientific mantissa: exponent a multiple of integerDigits
  bool hasGeneral = false, hasText = false;
  // Date layout.
  DateParts dateParts;
  int fracSecondDigits = 0;
  bool hour12 = false, elapsed = false;
};

struct Format {
  std::string pattern;
  std::vector<Section> sections;  // at least one
  int textSection = -1;           // index of the section used for text values
  bool hasConditions = false;
  bool valid = true;              // false: unbalanced quotes or brackets, too many sections …
};

/// Parses a pattern; never throws, never fails: whatever cannot be read
/// becomes literal text and clears `valid`.
Format parseFormat(std::string_view pattern);

/// The parsed form of `pattern`, parsed at most once while it stays cached.
/// Thread-safe; the cache is bounded and emptied wholesale when full.
std::shared_ptr<const Format> cachedFormat(std::string_view pattern);

/// Forgets every parsed format, e.g. after a locale named by [$-…] tags is
/// added; formats already handed out stay usable.
void clearFormatCache();

/// RGB of a palette index 1…56 (0x000000 for others).
std::uint32_t paletteColor(int index);

}  // namespace telvo::kit::numfmt
