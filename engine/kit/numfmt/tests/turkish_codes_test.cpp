/*
 * Checks that format codes typed with Turkish letters and separators are rewritten into canonical
 * codes, then that the rewritten codes format correctly with the default Turkish locale. A
 * parameterised table covers the rewriting alone, and a standalone test chains
 * canonicalFromTurkish into formatNumber.
 */
#include "kit/numfmt/turkish_codes.hpp"

#include "kit/numfmt/numfmt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace telvo::kit::numfmt {
namespace {

struct CodeCase {
  std::string_view name, code, expected;
};

// The g and a codes become d and m, with G and A lowered, while Y keeps its case. Separators are
// swapped only when the pattern looks Turkish, so "#.##0" changes but "#,##0", "0.000" and the
// scaling "0," stay. Quoted text, escapes, brackets, "am/pm", "a/p" and General keep their
// letters, and each section is converted on its own.
constexpr CodeCase kCodeCases[] = {
    {"turkish_date", "gg.aa.yyyy", "dd.mm.yyyy"},
    {"turkish_day_name", "gggg", "dddd"},
    {"turkish_month_name", "aaaa yyyy", "mmmm yyyy"},
    {"capitals", "GG.AA.YYYY", "dd.mm.YYYY"},
    {"turkish_separators", "#.##0,00", "#,##0.00"},
    {"turkish_decimals", "0,00", "0.00"},
    {"turkish_grouping_only", "#.##0", "#,##0"},
    {"canonical_grouping_kept", "#,##0", "#,##0"},
    {"canonical_decimals_kept", "0.000", "0.000"},
    {"canonical_both_kept", "#,##0.00", "#,##0.00"},
    {"scaling_comma_kept", "0,", "0,"},
    {"canonical_time_kept", "ss:dd", "ss:dd"},
    {"canonical_date_kept", "dd.mm.yyyy", "dd.mm.yyyy"},
    {"am_pm_keeps_a", "h:mm am/pm", "h:mm am/pm"},
    {"am_pm_with_turkish_day", "gg AM/PM", "dd AM/PM"},
    {"a_p_keeps_a", "gg a/p", "dd a/p"},
    {"general_kept", "General", "General"},
    {"general_any_case", "\"x\"GENERAL", "\"x\"GENERAL"},
    {"literals_kept", "\"gün: \"gg", "\"gün: \"dd"},
    {"escapes_kept", "\\g\\a gg", "\\g\\a dd"},
    {"brackets_kept", "[$-41F]gg aaaa", "[$-41F]dd mmmm"},
    {"literal_separators_kept", "#.##0,00\" ,.\"", "#,##0.00\" ,.\""},
    {"sections_each", "[Red]#.##0,00;[Blue]-#.##0,00;\"yok\"", "[Red]#,##0.00;[Blue]-#,##0.00;\"yok\""},
    {"sections_mixed", "gg.aa;0,0", "dd.mm;0.0"},
    {"semicolon_in_literal", "\"a;b\"0,00", "\"a;b\"0.00"},
    {"escaped_semicolon", "0,00\\;", "0.00\\;"},
    {"percent_kept", "0%", "0%"},
    {"empty", "", ""},
    {"unclosed_literal", "0,00\"abc", "0.00\"abc"},
};

class TurkishCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(TurkishCodeTest, Converts) {
  const auto& c = GetParam();
  // The output is only compared as text here; whether it then formats correctly is checked by the
  // test below.
  EXPECT_EQ(canonicalFromTurkish(c.code), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, TurkishCodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What TEXT() shows for a code typed in Turkish: converted, then formatted in tr-TR.
TEST(TurkishCodeTest, ConvertedCodesFormatInTurkish) {
  struct Case {
    double value;
    std::string_view code, expected;
  };
  // "#,##0" is already canonical, so it is kept and formats with Turkish grouping: 1234.5 rounds
  // to 1235 and prints as 1.235. "0,0%" becomes "0.0%", and 0.5 then shows as 50,0%.
  constexpr Case cases[] = {
      {45366, "gg.aa.yyyy", "15.03.2024"},
      {45366, "gggg, g aaaa yyyy", "Cuma, 15 Mart 2024"},
      {1234.5, "#.##0,00", "1.234,50"},
      {1234.5, "#,##0", "1.235"},
      {0.5, "0,0%", "50,0%"},
      {45366.75, "gg.aa.yyyy hh:mm", "15.03.2024 18:00"},
  };
  // Calls formatNumber without a locale, so the default Turkish locale supplies the month and day
  // names and the separators.
  for (const auto& c : cases)
    EXPECT_EQ(formatNumber(c.value, canonicalFromTurkish(c.code)).text, c.expected) << c.code;
}

}  // namespace
}  // namespace telvo::kit::numfmt
