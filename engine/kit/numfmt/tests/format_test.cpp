/*
 * Runs the number-format engine end to end. Each table-driven case sends a value, a pattern and a
 * locale through formatNumber and checks both the text and the status. Standalone tests cover text
 * and logical values, the Value variant, non-finite input, colours, reserved spaces and fills,
 * unshowable and invalid patterns, the parse cache and the locale registry. Each parameterised
 * table feeds its fixture through ValuesIn, and its case names become the gtest test names. A fuzz
 * test with a fixed seed builds random patterns from code pieces and checks that the output agrees
 * with a pre-parsed Format and is valid UTF-8.
 */
#include "kit/numfmt/numfmt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace telvo::kit::numfmt {
namespace {

// Lets the case tables name a locale as a constant; localeOf turns it into one of the two built-in
// Locale objects when the test runs.
enum class Loc { Tr, En };

const Locale& localeOf(Loc l) { return l == Loc::Tr ? turkishLocale() : englishLocale(); }

// One row of the number table; name becomes the gtest parameter name, so it must be unique and use
// only letters, digits and underscores.
struct NumberCase {
  std::string_view name;
  double value;
  std::string_view pattern;
  Loc locale;
  std::string_view expected;
};

// Serial values count days, so one second is 1/86400 of a day; for example 90 * kSecond is 90
// seconds, which "mm:ss" shows as 01:30.
constexpr double kSecond = 1.0 / 86400.0;

// Every row must format with Status::Ok, including rows whose expected text is empty. Examples are
// "hash_zero_is_empty", where "#" digits print nothing for zero, and "hidden_negative", whose
// negative section is empty. Rounding rows such as 2.675 and 1.005 have binary values just below
// the half, yet the expected text rounds them up. Scaling rows divide by 1000 for each trailing
// comma, so 1234567 with "#,##0," becomes 1234.567, which rounds to 1.235.
const NumberCase kNumberCases[] = {
    // General
    {"general_decimal_comma", 3.14159, "General", Loc::Tr, "3,14159"},
    {"general_tr", 1234.5, "General", Loc::Tr, "1234,5"},
    {"general_en", 1234.5, "General", Loc::En, "1234.5"},
    {"general_empty_pattern", 1234.5, "", Loc::Tr, "1234,5"},
    {"general_negative", -1234.5, "General", Loc::Tr, "-1234,5"},
    {"general_third", 1.0 / 3.0, "General", Loc::Tr, "0,333333333"},
    {"general_eleven_digits", 12345678901.0, "General", Loc::Tr, "12345678901"},
    {"general_long_rounds", 1234567890.123, "General", Loc::Tr, "1234567890"},
    {"general_large_scientific", 123456789012.0, "General", Loc::Tr, "1,23457E+11"},
    {"general_power_of_ten", 1e15, "General", Loc::En, "1E+15"},
    {"general_small", 0.0001, "General", Loc::Tr, "0,0001"},
    {"general_tiny_scientific", 0.00001, "General", Loc::Tr, "1E-05"},
    {"general_tiny_digits", 0.0000123456789, "General", Loc::En, "1.23457E-05"},
    {"general_with_text", 5, "\"Toplam: \"General", Loc::Tr, "Toplam: 5"},
    {"general_zero", 0, "General", Loc::Tr, "0"},
    // Integers, decimals, grouping
    {"thousands_tr", 1234.5, "#,##0.00", Loc::Tr, "1.234,50"},
    {"thousands_million_tr", 1234567.5, "#,##0.00", Loc::Tr, "1.234.567,50"},
    {"thousands_en", 1234.5, "#,##0.00", Loc::En, "1,234.50"},
    {"thousands_negative", -1234.5, "#,##0.00", Loc::Tr, "-1.234,50"},
    {"thousands_small", 12, "#,##0", Loc::Tr, "12"},
    {"thousands_zero_padded", 5, "0,000", Loc::En, "0,005"},
    {"lira_suffix", 1234.5, "#,##0.00\" ₺\"", Loc::Tr, "1.234,50 ₺"},
    {"dollar_prefix", 1234.5, "$#,##0.00", Loc::Tr, "$1.234,50"},
    {"dollar_negative_sign_first", -5, "$#,##0.00", Loc::En, "-$5.00"},
    {"euro_suffix", 99.999, "#,##0.00\" €\"", Loc::Tr, "100,00 €"},
    {"zero_padding", 42, "00000", Loc::Tr, "00042"},
    {"literal_between_digits", 123456789, "000-00-0000", Loc::Tr, "123-45-6789"},
    {"hash_zero_is_empty", 0, "#,###", Loc::Tr, ""},
    {"hash_keeps_point", 1, "#.##", Loc::Tr, "1,"},
    {"optional_decimals", 1.5, "0.0#", Loc::Tr, "1,5"},
    {"optional_decimals_used", 1.25, "0.0#", Loc::Tr, "1,25"},
    {"question_pads", 1.5, "0.0??", Loc::En, "1.5  "},
    {"leading_point", 0.5, ".00", Loc::En, ".50"},
    {"no_negative_zero", -0.001, "0.00", Loc::Tr, "0,00"},
    // Rounding: half away from zero on the decimal digits users see
    {"round_2675", 2.675, "0.00", Loc::Tr, "2,68"},
    {"round_1005", 1.005, "0.00", Loc::Tr, "1,01"},
    {"round_0125", 0.125, "0.00", Loc::Tr, "0,13"},
    {"round_half", 0.5, "0", Loc::Tr, "1"},
    {"round_one_half", 1.5, "0", Loc::Tr, "2"},
    {"round_two_half", 2.5, "0", Loc::Tr, "3"},
    {"round_negative_half", -2.5, "0", Loc::Tr, "-3"},
    {"round_carry", 9.995, "0.00", Loc::Tr, "10,00"},
    {"round_carry_grouping", 999999.999, "#,##0.00", Loc::Tr, "1.000.000,00"},
    // Scaling and percent
    {"scale_thousands", 1234567, "#,##0,", Loc::Tr, "1.235"},
    {"scale_millions", 1234567, "0.0,,", Loc::Tr, "1,2"},
    {"scale_with_literal", 12345, "0.0,\"K\"", Loc::En, "12.3K"},
    {"percent", 0.15, "0%", Loc::Tr, "15%"},
    {"percent_decimals", 0.1234, "0.00%", Loc::Tr, "12,34%"},
    {"percent_rounding", 0.00125, "0.0%", Loc::En, "0.1%"},
    // Scientific
    {"scientific", 12345.678, "0.00E+00", Loc::Tr, "1,23E+04"},
    {"scientific_small", 0.000123, "0.00E+00", Loc::Tr, "1,23E-04"},
    {"scientific_zero", 0, "0.00E+00", Loc::En, "0.00E+00"},
    {"scientific_minus_only", 12345, "0.0E-0", Loc::En, "1.2E4"},
    {"scientific_negative", -0.5, "0.0E+00", Loc::En, "-5.0E-01"},
    {"scientific_carry", 9.999, "0.00E+00", Loc::En, "1.00E+01"},
    {"engineering", 12345, "##0.0E+0", Loc::En, "12.3E+3"},
    {"engineering_small", 0.0012345, "##0.0E+0", Loc::En, "1.2E-3"},
    {"two_integer_digits", 12345, "00.0E+0", Loc::En, "12.3E+3"},
    // Fractions
    {"fraction_half", 1.5, "# ?/?", Loc::Tr, "1 1/2"},
    {"fraction_no_whole", 0.75, "# ?/?", Loc::Tr, " 3/4"},
    {"fraction_whole_only", 2, "# ?/?", Loc::Tr, "2    "},
    {"fraction_zero", 0, "# ?/?", Loc::Tr, "0    "},
    {"fraction_improper", 1.25, "?/?", Loc::Tr, "5/4"},
    {"fraction_third", 0.3333, "# ?/?", Loc::Tr, " 1/3"},
    {"fraction_two_digits", 3.14159, "# ??" "/??", Loc::Tr, "3 14/99"},
    {"fraction_pads_denominator", 1.5, "# ??" "/??", Loc::Tr, "1  1/2 "},
    {"fraction_sixteenths", 1.5, "# ??" "/16", Loc::Tr, "1  8/16"},
    {"fraction_hundredths", 0.37, "# ?/100", Loc::Tr, " 37/100"},
    {"fraction_rounds_up", 0.99, "# ?/?", Loc::Tr, "1    "},
    {"fraction_negative", -1.5, "# ?/?", Loc::Tr, "-1 1/2"},
    // Sections and conditions
    {"negative_section_parens", -1234.5, "#,##0.00;(#,##0.00)", Loc::Tr, "(1.234,50)"},
    {"negative_section_with_sign", -5, "0;-0", Loc::Tr, "-5"},
    {"zero_section", 0, "0.00;-0.00;\"sıfır\"", Loc::Tr, "sıfır"},
    {"hidden_negative", -5, "0;;0", Loc::Tr, ""},
    {"two_sections_zero_uses_first", 0, "0.0;(0.0)", Loc::En, "0.0"},
    {"accounting", -1234.5, "_-* #,##0.00 \"₺\"_-;-* #,##0.00 \"₺\"_-;_-* \"-\"?? \"₺\"_-;_-@_-", Loc::Tr,
     "-1.234,50 ₺ "},
    {"condition_greater", 150, "[>100]\"büyük\";[<=100]\"küçük\"", Loc::Tr, "büyük"},
    {"condition_less_equal", 50, "[>100]\"büyük\";[<=100]\"küçük\"", Loc::Tr, "küçük"},
    {"condition_chain_small", 500, "[<1000]0;[<1000000]0.0,\"K\";0.0,,\"M\"", Loc::En, "500"},
    {"condition_chain_thousands", 12345, "[<1000]0;[<1000000]0.0,\"K\";0.0,,\"M\"", Loc::En, "12.3K"},
    {"condition_chain_millions", 12345678, "[<1000]0;[<1000000]0.0,\"K\";0.0,,\"M\"", Loc::En, "12.3M"},
    {"condition_keeps_sign", -50, "[<=100]0;0", Loc::En, "-50"},
    {"condition_negative_section", -50, "[<0]\"eksi \"0;0", Loc::Tr, "eksi 50"},
    {"text_section_ignored_for_numbers", 12.5, "0.00;-0.00;0;\"metin\"@", Loc::Tr, "12,50"},
    {"number_with_text_format", 12.5, "@", Loc::Tr, "12,5"},
    // Dates
    {"short_date", 45292, "dd.mm.yyyy", Loc::Tr, "01.01.2024"},
    {"long_date", 45366, "dd mmmm yyyy", Loc::Tr, "15 Mart 2024"},
    {"day_abbreviation", 45366, "ddd", Loc::Tr, "Cum"},
    {"day_name_friday", 45366, "dddd", Loc::Tr, "Cuma"},
    {"day_name_monday", 45292, "dddd", Loc::Tr, "Pazartesi"},
    {"day_name_wednesday", 45294, "dddd", Loc::Tr, "Çarşamba"},
    {"day_name_saturday", 45297, "dddd", Loc::Tr, "Cumartesi"},
    {"month_abbreviation", 45323, "d mmm yy", Loc::Tr, "1 Şub 24"},
    {"month_letter", 45323, "mmmmm", Loc::Tr, "Ş"},
    {"month_name_august", 45505, "mmmm", Loc::Tr, "Ağustos"},
    {"unpadded", 45300, "d.m.yy", Loc::Tr, "9.1.24"},
    {"date_en", 45292, "mmmm d, yyyy", Loc::En, "January 1, 2024"},
    {"iso_date", 45366, "yyyy-mm-dd", Loc::Tr, "2024-03-15"},
    {"time_part_ignored", 45366.99, "dd.mm.yyyy", Loc::Tr, "15.03.2024"},
    {"serial_one", 1, "dd.mm.yyyy", Loc::Tr, "01.01.1900"},
    {"serial_one_sunday", 1, "dddd", Loc::En, "Sunday"},
    {"serial_zero", 0, "dd.mm.yyyy", Loc::Tr, "00.01.1900"},
    {"before_phantom_leap_day", 59, "dd.mm.yyyy", Loc::Tr, "28.02.1900"},
    {"phantom_leap_day", 60, "dd.mm.yyyy", Loc::Tr, "29.02.1900"},
    {"after_phantom_leap_day", 61, "dd.mm.yyyy", Loc::Tr, "01.03.1900"},
    {"leap_day_2024", 45351, "dd.mm.yyyy", Loc::Tr, "29.02.2024"},
    {"last_day", 2958465, "dd.mm.yyyy", Loc::Tr, "31.12.9999"},
    {"locale_tag_english_names", 45292, "[$-409]dddd", Loc::Tr, "Monday"},
    {"locale_tag_turkish_names", 45292, "[$-tr-TR]mmmm", Loc::En, "Ocak"},
    {"locale_tag_calendar_bits", 45292, "[$-101041F]dddd", Loc::En, "Pazartesi"},
    {"currency_tag", 1234.5, "[$₺-41F]#,##0.00", Loc::Tr, "₺1.234,50"},
    {"currency_tag_suffix", 1234.5, "#,##0.00 [$€-x-euro2]", Loc::Tr, "1.234,50 €"},
    {"escaped_letters", 45292, "\\d\\a\\y: d", Loc::En, "day: 1"},
    // Built-in date formats as files store them, and their Turkish forms
    {"builtin_14", 45366, "mm-dd-yy", Loc::En, "03-15-24"},
    {"builtin_15", 45366, "d-mmm-yy", Loc::En, "15-Mar-24"},
    {"builtin_16", 45366, "d-mmm", Loc::En, "15-Mar"},
    {"builtin_17", 45366, "mmm-yy", Loc::En, "Mar-24"},
    {"builtin_20", 45366.5625, "h:mm", Loc::En, "13:30"},
    {"builtin_21", 45366.5625, "h:mm:ss", Loc::En, "13:30:00"},
    {"builtin_22", 45366.5625, "m/d/yy h:mm", Loc::En, "3/15/24 13:30"},
    {"builtin_15_tr", 45366, "d.mmm.yy", Loc::Tr, "15.Mar.24"},
    {"builtin_16_tr", 45323, "d.mmm", Loc::Tr, "1.Şub"},
    {"builtin_17_tr", 45505, "mmm.yy", Loc::Tr, "Ağu.24"},
    {"builtin_22_tr", 45366.5625, "dd.mm.yyyy hh:mm", Loc::Tr, "15.03.2024 13:30"},
    {"preset_percent", 0.12345, "0.00%", Loc::Tr, "12,35%"},
    {"preset_scientific", 1234.5, "0.00E+00", Loc::Tr, "1,23E+03"},
    {"preset_time", 0.999988, "hh:mm:ss", Loc::Tr, "23:59:59"},
    {"text_section_first", 5, "@;0", Loc::Tr, "5"},
    // Times
    {"time", 0.5, "hh:mm:ss", Loc::Tr, "12:00:00"},
    {"time_evening", 0.75, "hh:mm", Loc::Tr, "18:00"},
    {"time_pm_tr", 0.5, "h:mm AM/PM", Loc::Tr, "12:00 ÖS"},
    {"time_am_tr", 0.25, "h:mm AM/PM", Loc::Tr, "6:00 ÖÖ"},
    {"time_pm_en", 0.5, "h:mm AM/PM", Loc::En, "12:00 PM"},
    {"time_midnight_en", 0, "h:mm AM/PM", Loc::En, "12:00 AM"},
    {"time_a_p", 0.75, "h:mm a/p", Loc::En, "6:00 p"},
    {"minutes_before_seconds", 90 * kSecond, "mm:ss", Loc::Tr, "01:30"},
    {"month_not_minute", 45366, "mm", Loc::Tr, "03"},
    {"date_and_time", 45366.5, "dd.mm.yyyy hh:mm", Loc::Tr, "15.03.2024 12:00"},
    {"seconds_round_into_minutes", (10 * 3600 + 29 * 60 + 59.7) * kSecond, "h:mm", Loc::Tr, "10:30"},
    {"seconds_round_into_next_day", 45366 + 86399.6 * kSecond, "dd.mm.yyyy hh:mm:ss", Loc::Tr,
     "16.03.2024 00:00:00"},
    {"fractional_seconds", 0.5 + 1.5 * kSecond, "hh:mm:ss.00", Loc::Tr, "12:00:01,50"},
    {"fractional_seconds_en", 0.5 + 1.25 * kSecond, "h:mm:ss.0", Loc::En, "12:00:01.3"},
    {"elapsed_hours", 1.5, "[h]:mm", Loc::Tr, "36:00"},
    {"elapsed_hours_seconds", 2.75, "[h]:mm:ss", Loc::Tr, "66:00:00"},
    {"elapsed_padded", 0.125, "[hh]:mm", Loc::Tr, "03:00"},
    {"elapsed_minutes", 0.0625, "[mm]:ss", Loc::Tr, "90:00"},
    {"elapsed_seconds", 0.0625, "[s]", Loc::Tr, "5400"},
    // Colours and the like do not show
    {"colour_not_shown", -5, "[Red]0;[Blue]-0", Loc::Tr, "-5"},
    {"unknown_bracket_ignored", 5, "[DBNum1]0", Loc::Tr, "5"},
};

class NumberFormatTest : public ::testing::TestWithParam<NumberCase> {};

// Formats with the case's own locale so that locale-dependent separators and names are checked per
// row.
TEST_P(NumberFormatTest, Formats) {
  const auto& c = GetParam();
  const auto result = formatNumber(c.value, c.pattern, localeOf(c.locale));
  // Streaming the pattern into the failure message shows which pattern produced the wrong text.
  EXPECT_EQ(result.text, c.expected) << c.pattern;
  // An empty result still counts as a success, so this check separates a deliberately blank
  // section from an error.
  EXPECT_EQ(result.status, Status::Ok);
}

// The lambda turns each case's name into the gtest parameter name, so failures name the case
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Numbers, NumberFormatTest, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text value with a pattern and expected output; no locale is needed because text formatting
// only copies or wraps the string.
struct TextCase {
  std::string_view name, value, pattern, expected;
};

constexpr TextCase kTextCases[] = {
    {"text_format", "abc", "@", "abc"},
    {"text_prefix", "abc", "\"Not: \"@", "Not: abc"},
    {"fourth_section", "abc", "0;-0;0;\"<\"@\">\"", "<abc>"},
    {"fourth_section_without_at", "abc", "0;-0;0;\"metin\"", "metin"},
    {"numeric_pattern_shows_text", "abc", "#,##0.00", "abc"},
    {"text_twice", "ab", "@\"-\"@", "ab-ab"},
    {"utf8", "ğüşİ", "[Red]@", "ğüşİ"},
};

class TextFormatTest : public ::testing::TestWithParam<TextCase> {};

// Text goes through the text (@) section or, when there is none, appears unchanged;
// "numeric_pattern_shows_text" shows that digit codes never reformat it.
TEST_P(TextFormatTest, Formats) {
  const auto& c = GetParam();
  const auto result = formatText(c.value, c.pattern);
  EXPECT_EQ(result.text, c.expected) << c.pattern;
  // Text aligns left whatever the pattern is, even a purely numeric one.
  EXPECT_EQ(result.align, Align::Left);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextFormatTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a locale argument the words come from the default locale, which is Turkish. format()
// given a logical value ignores the numeric pattern and centres the result.
TEST(FormatTest, LogicalValuesUseLocaleWords) {
  EXPECT_EQ(formatLogical(true).text, "DOĞRU");
  EXPECT_EQ(formatLogical(false).text, "YANLIŞ");
  EXPECT_EQ(formatLogical(true, englishLocale()).text, "TRUE");
  EXPECT_EQ(format(Value{true}, "0.00").text, "DOĞRU");
  EXPECT_EQ(format(Value{true}, "0.00").align, Align::Center);
}

// format() dispatches on the Value's alternative. A locale tag string picks the locale, and an
// unknown tag such as "xx-YY" falls back to the default Turkish formatting. Numbers align right.
TEST(FormatTest, ValueVariantDispatches) {
  EXPECT_EQ(format(Value{1234.5}, "#,##0.00").text, "1.234,50");
  EXPECT_EQ(format(Value{1234.5}, "#,##0.00", "en-US").text, "1,234.50");
  EXPECT_EQ(format(Value{1234.5}, "#,##0.00", "xx-YY").text, "1.234,50");
  EXPECT_EQ(format(Value{std::string_view("x")}, "@").text, "x");
  EXPECT_EQ(format(Value{3.0}, "0").align, Align::Right);
}

// NaN and infinities skip the pattern entirely, even a date pattern, and keep the sign of negative
// infinity.
TEST(FormatTest, NonFiniteNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(formatNumber(std::nan(""), "0.00").text, "NaN");
  EXPECT_EQ(formatNumber(inf, "0.00").text, "∞");
  EXPECT_EQ(formatNumber(-inf, "dd.mm.yyyy").text, "-∞");
}

// The colour comes from the section that was actually chosen. So 5 under "0;[Red]-0" has none, a
// colour placed before a condition still belongs to that section, colour names match regardless of
// case, and [ColorN] selects by number.
TEST(FormatTest, Colours) {
  struct Case {
    double value;
    std::string_view pattern;
    std::optional<Color> color;
  };
  const Case cases[] = {
      {5, "[Red]0", Color{3, 0xFF0000}},
      {-5, "0;[Red]-0", Color{3, 0xFF0000}},
      {5, "0;[Red]-0", std::nullopt},
      {5, "[Color10]0", Color{10, 0x008000}},
      {5, "[BLUE]0", Color{5, 0x0000FF}},
      {500, "[Green][<1000]0;[Magenta]0", Color{4, 0x00FF00}},
      {5000, "[Green][<1000]0;[Magenta]0", Color{7, 0xFF00FF}},
  };
  // Compares the whole optional, so a missing colour must be nullopt and not some default value.
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.pattern).color, c.color) << c.pattern;
  // Text values take the colour of the fourth (text) section.
  EXPECT_EQ(formatText("a", "0;0;0;[Cyan]@").color, (Color{8, 0x00FFFF}));
}

// An underscore reserves the width of the next character. The result text holds a plain space
// there and lists the offset and glyph in spaces; the offsets 0 and 2 are byte positions in " 5 ".
TEST(FormatTest, SpacesAndFillsAreReported) {
  const auto padded = formatNumber(5, "_(#,##0_);(#,##0)", englishLocale());
  EXPECT_EQ(padded.text, " 5 ");
  ASSERT_EQ(padded.spaces.size(), 2u);
  EXPECT_EQ(padded.spaces[0].offset, 0u);
  EXPECT_EQ(padded.spaces[0].glyph, "(");
  EXPECT_EQ(padded.spaces[1].offset, 2u);
  EXPECT_EQ(padded.spaces[1].glyph, ")");

  // A "*" fill is not expanded in the text. Instead its byte offset and repeated glyph are
  // recorded so that expandFill can widen the result later.
  const auto filled = formatNumber(1234.5, "\"₺\"* #,##0.00");
  EXPECT_EQ(filled.text, "₺1.234,50");
  ASSERT_TRUE(filled.fill.has_value());
  EXPECT_EQ(filled.fill->offset, std::string_view("₺").size());
  EXPECT_EQ(filled.fill->glyph, " ");
  // The width counts characters, not bytes: the lira sign, three fill spaces and the 8 characters
  // of 1.234,50 make 12. A width narrower than the text leaves the text unchanged.
  EXPECT_EQ(expandFill(filled, 12), "₺   1.234,50");
  EXPECT_EQ(expandFill(filled, 3), "₺1.234,50");
  // A fill after "@" repeats the dot after the text, so "ab" becomes five characters.
  EXPECT_EQ(expandFill(formatText("ab", "@*."), 5), "ab...");
}

// Covers the cases the tests expect to be unshowable: a negative date, a year past the last serial
// (3e6 is beyond 2958465, 31.12.9999), a negative elapsed time, and a value that no conditional
// section accepts.
TEST(FormatTest, UnshowableValues) {
  for (const auto& [value, pattern] : {std::pair{-1.0, "dd.mm.yyyy"}, std::pair{3e6, "yyyy"},
                                       std::pair{-0.5, "[h]:mm"}, std::pair{5.0, "[>10]0;[<0]0"}}) {
    const auto r = formatNumber(value, pattern);
    EXPECT_EQ(r.status, Status::NotShowable) << pattern;
    // An unshowable result expands to the requested width entirely in '#'.
    EXPECT_EQ(expandFill(r, 4), "####") << pattern;
  }
  // A negative date falls through to an explicit second section instead of becoming unshowable.
  EXPECT_EQ(formatNumber(-1.0, "dd.mm.yyyy;\"önce\"").text, "önce");
}

// A broken pattern still gives a best-effort output but reports InvalidPattern. An unclosed quote
// keeps its literal, an unclosed bracket gives empty text, and five sections, a non-numeric
// condition, colour 99 or a trailing backslash all still print 5.
TEST(FormatTest, InvalidPatternsDegrade) {
  struct Case {
    std::string_view pattern, expected;
  };
  const Case cases[] = {
      {"0\"abc", "5abc"},
      {"[Red0", ""},
      {"0;0;0;@;0", "5"},
      {"[>abc]0", "5"},
      {"[Color99]0", "5"},
      {"0\\", "5"},
  };
  for (const auto& c : cases) {
    const auto r = formatNumber(5, c.pattern);
    EXPECT_EQ(r.status, Status::InvalidPattern) << c.pattern;
    EXPECT_EQ(r.text, c.expected) << c.pattern;
  }
}

// 99999999999.6 rounds to 100000000000, which has 12 digits and so switches to scientific form,
// while the 11-digit 12345678901 in the table stays plain.
TEST(FormatTest, GeneralHelper) {
  EXPECT_EQ(formatGeneral(-0.5), "-0,5");
  EXPECT_EQ(formatGeneral(1e100, englishLocale()), "1E+100");
  EXPECT_EQ(formatGeneral(99999999999.6), "1E+11");
}

// Equal pattern text gives the same parsed object whether it arrives as a literal or a
// std::string, which is why a pointer comparison is enough here.
TEST(FormatCacheTest, ParsesOncePerPattern) {
  const auto a = cachedFormat("#,##0.00;[Red]-#,##0.00");
  const auto b = cachedFormat(std::string("#,##0.00;[Red]-#,##0.00"));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(cachedFormat("0.00").get(), a.get());
  // Sections are split on the semicolon, so the two-part pattern yields two sections.
  EXPECT_EQ(a->sections.size(), 2u);
}

// Lookup ignores the case of the tag, accepts '_' as well as '-', and can match on the language
// alone (en-GB finds English) or on a numeric code. An unknown tag gives nullptr, not the default
// locale.
TEST(LocaleTest, RegistryAnswersByTagAndLanguage) {
  EXPECT_EQ(&defaultLocale(), &turkishLocale());
  EXPECT_EQ(findLocale("tr-TR"), &turkishLocale());
  EXPECT_EQ(findLocale("TR_tr"), &turkishLocale());
  EXPECT_EQ(findLocale("tr"), &turkishLocale());
  EXPECT_EQ(findLocale("en-GB"), &englishLocale());
  EXPECT_EQ(findLocale(0x41Fu), &turkishLocale());
  EXPECT_EQ(findLocale("fr-FR"), nullptr);
  // The new locale starts as a copy of English and changes only its tag, its separators and the
  // first month name, so the other names stay English.
  Locale german = englishLocale();
  german.tag = "de-DE";
  german.groupSeparator = ".";
  german.decimalSeparator = ",";
  german.monthNames[0] = "Januar";
  // After addLocale the free lookups find the new entry, both by its language alone and through a
  // bracket locale tag inside a pattern.
  addLocale(german);
  ASSERT_NE(findLocale("de-DE"), nullptr);
  EXPECT_EQ(formatNumber(45292, "d. mmmm yyyy", *findLocale("de")).text, "1. Januar 2024");
  EXPECT_EQ(formatNumber(45292, "[$-407]mmmm").text, "Januar");
}

// Random patterns made of format-code pieces: formatting must terminate,
// agree with an uncached parse, and give valid UTF-8.
bool validUtf8(std::string_view s) {
  // Walks one code point at a time; returns false on a bad lead byte, a truncated sequence or a
  // missing continuation byte.
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte decides the length: below 0x80 gives 1 byte, top bits 110 give 2, 1110 give 3
    // and 11110 give 4. Anything else, such as a stray continuation byte, gives 0 and is rejected.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The pieces include unbalanced quotes, brackets and backslashes, non-ASCII text and out-of-range
// colour numbers, so many of the generated patterns are invalid.
TEST(FormatFuzzTest, RandomPatternsAreSafe) {
  constexpr std::string_view kPieces[] = {
      "0", "#", "?", ".", ",", "%", "E+", "e-", "/", "@", ";", "\"", "\\", "_", "*", "[", "]",
      "[Red]", "[>5]", "[<=-1]", "[h]", "[mm]", "[$-41F]", "[$₺-41F]", "d", "m", "y", "h", "s",
      "AM/PM", "A/P", "General", " ", "ş", "16", "ss.000", "mmmmm", "[Color55]", "E", "-", "(",
  };
  // Values probe edges: zero, halves, the last date serial 2958465.99, 3e6 beyond it, 1e308 near
  // the double limit, tiny and huge magnitudes.
  constexpr double kValues[] = {0, 1, -1, 0.5, -2.5, 1234.5678, 45366.75, 1e20, -1e-20, 2958465.99,
                                3e6, 1e308, 1.0 / 3.0, -1e15};
  // A fixed seed makes every run build the same 3000 patterns, so a failing pattern can be
  // reproduced.
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1), length(0, 14);
  for (int round = 0; round < 3000; ++round) {
    std::string pattern;
    // Each pattern joins 0 to 14 pieces, so empty patterns are produced too.
    for (auto n = length(random); n > 0; --n) pattern += kPieces[piece(random)];
    // The pattern is parsed once here and reused for every value, to compare against formatting by
    // pattern text.
    const Format uncached = parseFormat(pattern);
    for (double v : kValues) {
      const auto r = formatNumber(v, pattern);
      // ASSERT stops at the first mismatch, so only the first bad pattern and value are reported.
      ASSERT_EQ(r.text, formatNumber(v, uncached).text) << pattern;
      ASSERT_TRUE(validUtf8(r.text)) << pattern;
    }
    // Text formatting is checked with a non-ASCII value so that copying the value into any pattern
    // keeps whole characters.
    ASSERT_TRUE(validUtf8(formatText("ğ", pattern).text)) << pattern;
  }
}

}  // namespace
}  // namespace telvo::kit::numfmt
