/*
 * Checks that formulas recalculate after the cells they read change, and evaluates an IF and a
 * division by zero.
 */
#include "harness.hpp"

namespace telvo::kit::formula::test {
namespace {

TEST(Smoke, Basics) {
  Sheet s;
  ASSERT_TRUE(s.set("A1", 2));
  ASSERT_TRUE(s.set("A2", 3));
  ASSERT_TRUE(s.set("B1", "=A1+A2*2"));
  EXPECT_TRUE(sameValue(s.get("B1"), 8.0));
  ASSERT_TRUE(s.set("A1", 10));
  EXPECT_TRUE(sameValue(s.get("B1"), 16.0));
  ASSERT_TRUE(s.set("C1", "=SUM(A1:B1)"));
  EXPECT_TRUE(sameValue(s.get("C1"), 26.0));
  // B1 reads A2 and C1 reads B1, so the 4 gives B1 = 10+8 = 18 and C1 = 10+18 = 28.
  ASSERT_TRUE(s.set("A2", 4));
  EXPECT_TRUE(sameValue(s.get("B1"), 18.0));
  EXPECT_TRUE(sameValue(s.get("C1"), 28.0));
  EXPECT_TRUE(sameValue(s.eval("=IF(A1>5,\"big\",\"small\")"), "big"));
  EXPECT_TRUE(sameValue(s.eval("=1/0"), ErrorValue::Div0));
}

}  // namespace
}  // namespace telvo::kit::formula::test
