// Formulas from spreadsheets without dynamic arrays: where they read a range
// as one cell, "@" makes that explicit, and the "@" go again on the way back.

#include "harness.hpp"
#include "kit/formula/legacy.hpp"

namespace telvo::kit::formula::test {
namespace {

struct LegacyCase {
  const char* file;    ///< a plain formula as such a file holds it
  const char* marked;  ///< what it means with dynamic arrays
};

const LegacyCase kLegacy[] = {
    {"A1:A3", "@A1:A3"},
    {"A1:A3*2", "@A1:A3*2"},
    {"A:A+1", "@A:A+1"},
    {"'My sheet'!A1:A3&\"x\"", "@'My sheet'!A1:A3&\"x\""},
    {"ABS(A1:A3)", "ABS(@A1:A3)"},                              // a one-value parameter
    {"ABS(A10:A300)+B60", "ABS(@A10:A300)+B60"},               // the same formula further down
    {"ABS($A$7:$A$9)+B6", "ABS(@$A$7:$A$9)+B6"},
    {"LOG10(A1:A3)", "LOG10(@A1:A3)"},
    {"LOG2(A1:A3)", "LOG2(A1:A3)"},                            // not a built-in function
    {"IF(A1:A3>1,B1:B3,0)", "IF(@A1:A3>1,@B1:B3,0)"},
    {"SUM(A1:A3)", "SUM(A1:A3)"},                              // a range parameter
    {"SUM(A1:A3*2)", "SUM(@A1:A3*2)"},                          // … but an expression in it is one value
    {"VLOOKUP(A1,B1:C3,2,FALSE)", "VLOOKUP(A1,B1:C3,2,FALSE)"},
    {"SUMPRODUCT((A1:A3>1)*B1:B3)", "SUMPRODUCT((A1:A3>1)*B1:B3)"},  // evaluated as arrays
    {"INDEX(A1:A3*2,2)", "INDEX(A1:A3*2,2)"},
    {"SUM(INDEX(A1:A3*B1:B3,0))", "SUM(INDEX(A1:A3*B1:B3,0))"},
    {"SUM((A1:A2,B1:B2))", "SUM((A1:A2,B1:B2))"},                // unions stay references
    {"A1:B2 B2:C3", "A1:B2 B2:C3"},                            // so do intersections
    {"MYFUNCTION(A1:A3*2)", "MYFUNCTION(A1:A3*2)"},            // unknown: left alone
    {"SUM({1,2}*2)+A1", "SUM({1,2}*2)+A1"},
    {"\"A1:A3\"&B1", "\"A1:A3\"&B1"},
};

TEST(Legacy, RangesInOneValuePlacesGetAnAt) {
  for (const auto& c : kLegacy) {
    EXPECT_EQ(markImplicitIntersections(c.file), c.marked) << c.file;
    EXPECT_EQ(unmarkImplicitIntersections(c.marked), c.file) << c.marked;
  }
  // An "@" the reader would not have written stays.
  EXPECT_EQ(unmarkImplicitIntersections("SUMPRODUCT(@A1:A3)"), "SUMPRODUCT(@A1:A3)");
  EXPECT_EQ(unmarkImplicitIntersections("@(A1:A3)"), "@(A1:A3)");
}

TEST(Legacy, MarkedFormulasTakeTheCellInTheirRow) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1, 10}, {2, 20}, {3, 30}}));
  // B-column numbers against A-column ranges, as a file's plain formulas read them.
  ASSERT_TRUE(s.set("D2", json::value("=" + markImplicitIntersections("A1:A3*2"))));
  ASSERT_TRUE(s.set("E3", json::value("=" + markImplicitIntersections("IF(A1:A3>1,B1:B3,0)"))));
  ASSERT_TRUE(s.set("F3", json::value("=" + markImplicitIntersections("SUMPRODUCT((A1:A3>1)*B1:B3)"))));
  ASSERT_TRUE(s.set("G5", json::value("=" + markImplicitIntersections("A1:A3*2"))));
  EXPECT_TRUE(sameValue(s.get("D2"), 4));
  EXPECT_TRUE(sameValue(s.get("D3"), Value()));  // no spill
  EXPECT_TRUE(sameValue(s.get("E3"), 30));
  EXPECT_TRUE(sameValue(s.get("F3"), 50));
  EXPECT_TRUE(sameValue(s.get("G5"), ErrorValue::Value));  // no cell of A1:A3 in row 5
}

}  // namespace
}  // namespace telvo::kit::formula::test
