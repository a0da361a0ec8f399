// The one reference shifter: every row of the shared table, and moving there
// and back again.

#include "kit/formula/shift.hpp"
#include "kit/formula/tests/shift_cases.hpp"

#include <gtest/gtest.h>

#include <string>

namespace telvo::kit::formula::test {
namespace {

TEST(ShiftReferences, Table) {
  for (const auto& c : kShiftTable) {
    EXPECT_EQ(shiftReferences(c.in, c.dRow, c.dCol), c.out) << c.name;
  }
}

TEST(ShiftReferences, MovingBackRestoresTextsThatStayOnTheSheet) {
  for (const auto& c : kShiftTable) {
    const std::string out = c.out;
    if (out.find("#REF!") != std::string::npos) continue;
    EXPECT_EQ(shiftReferences(out, -c.dRow, -c.dCol), c.in) << c.name;
  }
}

}  // namespace
}  // namespace telvo::kit::formula::test
