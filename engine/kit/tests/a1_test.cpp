/*
 * Checks that A1 references are parsed into an optional sheet name plus a zero-based range, that
 * bad texts are refused, and that column letters and ranges format back to text. One table of
 * cases drives the parser test, so a new form of reference needs only a new row there.
 */
#include "kit/types.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

// One parser case. `ok` false means only the refusal is checked; `sheet` and `range` are then
// ignored.
struct A1Case {
  const char* text;
  bool ok;
  const char* sheet;
  CellRange range;
};

// Zero-based indexes of the last row and column, which whole-column and whole-row references
// reach.
constexpr std::int32_t kLastRow = kMaxRows - 1;
constexpr std::int32_t kLastCol = kMaxColumns - 1;

// Expected ranges read start row, start column, end row, end column. For example "A:C" gives {0,
// 0, kLastRow, 2}. "C3:A1" comes back ordered like "A1:C3", and a doubled quote inside a quoted
// sheet name stands for one quote.
const A1Case kCases[] = {
    {"A1", true, "", {0, 0, 0, 0}},
    {"b2", true, "", {1, 1, 1, 1}},
    {"$A$1:C3", true, "", {0, 0, 2, 2}},
    {"C3:A1", true, "", {0, 0, 2, 2}},
    {"AA10", true, "", {9, 26, 9, 26}},
    {"XFD1048576", true, "", {kLastRow, kLastCol, kLastRow, kLastCol}},
    {"A:C", true, "", {0, 0, kLastRow, 2}},
    {"2:5", true, "", {1, 0, 4, kLastCol}},
    {"Sayfa1!B2", true, "Sayfa1", {1, 1, 1, 1}},
    {"'Satış 2024'!$A$2:$A$10", true, "Satış 2024", {1, 0, 9, 0}},
    {"'Ali''s'!B2", true, "Ali's", {1, 1, 1, 1}},
    {"", false, "", {}},
    {"A0", false, "", {}},
    {"XFE1", false, "", {}},
    {"A1048577", false, "", {}},
    {"A", false, "", {}},
    {"A1:B", false, "", {}},
    {"1A", false, "", {}},
    {"'unclosed!A1", false, "", {}},
    {"!A1", false, "", {}},
};

TEST(A1, ParsesAndRefuses) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto ref = parseA1(c.text);
    ASSERT_EQ(ref.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(ref->sheetName, c.sheet);
    EXPECT_EQ(ref->range, c.range);
  }
}

TEST(A1, FormatsColumnsAndRanges) {
  EXPECT_EQ(columnLetters(0), "A");
  EXPECT_EQ(columnLetters(25), "Z");
  EXPECT_EQ(columnLetters(26), "AA");
  EXPECT_EQ(columnLetters(701), "ZZ");
  EXPECT_EQ(columnLetters(702), "AAA");
  // Round trip: the letters for each column, including the last one, must parse back to the same
  // index.
  for (std::int32_t col : {0, 25, 26, 701, 702, kLastCol}) EXPECT_EQ(parseColumnLetters(columnLetters(col)), col);
  EXPECT_EQ(formatA1(CellRange{1, 1, 1, 1}), "B2");
  EXPECT_EQ(formatA1(CellRange{0, 0, 2, 2}), "A1:C3");
}

}  // namespace
}  // namespace telvo::kit
