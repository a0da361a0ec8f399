/*
 * Checks the pattern classifiers: whether a pattern shows a date or time, whether it shows a
 * percent, and which date and time parts it contains. Table-driven cases go through a gtest
 * fixture, and DateParts results are compared whole.
 */
#include "kit/numfmt/pattern_info.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace telvo::kit::numfmt {
namespace {

struct PatternCase {
  std::string_view pattern;
  bool date, percent;
};

// Only real codes count: a percent sign in a later section, in quotes or after a backslash does
// not make a percent pattern, and "dd" in quotes, "\d" or bracketed text such as [Red] does not
// make a date, while [h], [mm] and a [$-...] locale tag do.
constexpr PatternCase kPatternCases[] = {
    {"General", false, false},
    {"", false, false},
    {"#,##0.00", false, false},
    {"0%", false, true},
    {"0.00%;[Red]-0.00%", false, true},
    {"0;0%", false, false},
    {"\"%\"0", false, false},
    {"0\\%", false, false},
    {"dd.mm.yyyy", true, false},
    {"d-mmm-yy", true, false},
    {"hh:mm:ss", true, false},
    {"[h]:mm", true, false},
    {"[mm]", true, false},
    {"h AM/PM", true, false},
    {"\"dd\"0", false, false},
    {"\\d0", false, false},
    {"[Red]0", false, false},
    {"0.00E+00", false, false},
    {"# ?/?", false, false},
    {"@", false, false},
    {"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", false, false},
    {"[$-41F]dd mmmm yyyy", true, false},
    {"[$₺-41F]#,##0.00", false, false},
};

class PatternInfoTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternInfoTest, Classifies) {
  const auto& c = GetParam();
  EXPECT_EQ(isDatePattern(c.pattern), c.date) << c.pattern;
  EXPECT_EQ(isPercentPattern(c.pattern), c.percent) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(Patterns, PatternInfoTest, ::testing::ValuesIn(kPatternCases));

struct PartsCase {
  std::string_view pattern;
  DateParts parts;
};

// In "mm:ss" and after "hh", mm counts as minutes, while in a date it counts as months.
const PartsCase kPartsCases[] = {
    {"dd.mm.yyyy", {.day = true, .month = true, .year = true}},
    {"mmm yy", {.month = true, .year = true}},
    {"hh:mm", {.hour = true, .minute = true}},
    {"mm:ss", {.minute = true, .second = true}},
    {"[h]:mm:ss", {.hour = true, .minute = true, .second = true}},
    {"dd.mm.yyyy hh:mm", {.day = true, .month = true, .year = true, .hour = true, .minute = true}},
    {"#,##0", {}},
    {"dddd", {.day = true}},
};

TEST(DatePartsTest, ReportsEachPart) {
  // Needs DateParts to compare with ==, so every field must match and not only the ones set.
  for (const auto& c : kPartsCases) EXPECT_EQ(dateParts(c.pattern), c.parts) << c.pattern;
}

}  // namespace
}  // namespace telvo::kit::numfmt
