/*
 * Tests the clipboard and move commands. It covers copy, cut and paste in their modes,
 * array-formula anchors, the format painter, formula shifting (both through the shared shift table
 * and through shiftFormulaText), move-range with its reference rewriting and overwrite check,
 * shared-formula groups, and setting axis sizes. The fixture fills A1:B2, and every test compares
 * cells as canonical JSON, so key order never matters.
 */
#include "kit/formula/tests/shift_cases.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/pools.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

namespace json = boost::json;

// Canonical JSON of a cell on the first sheet, or "{}" when no cell exists there.
std::string at(Workbook& book, int r, int c) {
  const Cell* cell = book.sheetAt(0).cell(r, c);
  return canonicalJson(cell ? cellToJson(book, *cell) : json::object{});
}
// Canonicalizes an expected record so that it compares equal to `at` regardless of key order.
std::string rec(const char* text) { return canonicalJson(json::parse(text)); }

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A1 holds 1 in bold, B1 holds =A1+$A$1, A2 holds "x", and B2 stays empty.
    book = &test::newBook(kit);
    ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                   {{"range", rangeToJson({0, 0, 1, 1})},
                                    {"value", json::parse(R"([[{"v":1,"s":{"bl":1}},{"f":"=A1+$A$1"}],[{"v":"x"},{}]])")}}));
  }
  CommandResult run(const char* id, json::object p = {}) { return kit.executeCommand(id, std::move(p)); }
  Kit kit;
  Workbook* book = nullptr;
};

TEST_F(ClipboardTest, PasteMovesRelativeReferencesAndKeepsStyles) {
  // A paste with nothing copied fails.
  EXPECT_FALSE(run("sheet.command.paste", {{"row", 4}, {"col", 2}}).ok);  // nothing copied yet
  ASSERT_TRUE(run("sheet.command.copy", {{"range", rangeToJson({0, 0, 1, 1})}}));
  // B1 lands on D5, four rows down and two columns right. So A1 becomes C5, while $A$1 stays
  // fixed.
  ASSERT_TRUE(run("sheet.command.paste", {{"row", 4}, {"col", 2}}));
  EXPECT_EQ(at(*book, 4, 2), rec(R"({"v":1,"s":{"bl":1}})"));
  EXPECT_EQ(at(*book, 4, 3), rec(R"({"f":"=C5+$A$1"})"));
  EXPECT_EQ(at(*book, 5, 2), rec(R"({"v":"x"})"));
  EXPECT_EQ(at(*book, 0, 1), rec(R"({"f":"=A1+$A$1"})"));  // the source stays
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(at(*book, 4, 2), "{}");
  EXPECT_EQ(at(*book, 4, 3), "{}");
}

TEST_F(ClipboardTest, ValuesAndFormatsOnly) {
  ASSERT_TRUE(run("sheet.command.set-range-values", {{"range", rangeToJson({9, 0, 9, 0})}, {"value", json::parse(R"({"v":"eski","s":{"it":1}})")}}));
  ASSERT_TRUE(run("sheet.command.copy", {{"range", rangeToJson({0, 0, 0, 0})}}));
  // Formats mode keeps the target's value "eski" and replaces its italic with the source's bold.
  ASSERT_TRUE(run("sheet.command.paste", {{"row", 9}, {"col", 0}, {"mode", "formats"}}));
  EXPECT_EQ(at(*book, 9, 0), rec(R"({"v":"eski","s":{"bl":1}})"));
  ASSERT_TRUE(run("sheet.command.paste", {{"row", 9}, {"col", 1}, {"mode", "values"}}));
  // Values mode brings the value 1 and drops the bold style.
  EXPECT_EQ(at(*book, 9, 1), rec(R"({"v":1})"));
}

TEST_F(ClipboardTest, CutMovesOnceAndIsOneUndoStep) {
  ASSERT_TRUE(run("sheet.command.cut", {{"range", rangeToJson({0, 0, 0, 1})}}));
  const auto before = book->history().undoSize();
  // The undo size is taken after the cut, so this paste must add exactly one step, covering both
  // clearing A1:B1 and writing B1:C1.
  ASSERT_TRUE(run("sheet.command.paste", {{"row", 0}, {"col", 1}}));  // overlapping move one column right
  EXPECT_EQ(at(*book, 0, 0), "{}");
  EXPECT_EQ(at(*book, 0, 1), rec(R"({"v":1,"s":{"bl":1}})"));
  EXPECT_EQ(at(*book, 0, 2), rec(R"({"f":"=A1+$A$1"})"));  // a cut keeps its formulas as they are
  EXPECT_EQ(book->history().undoSize(), before + 1);
  // The cut was used up by the paste above.
  EXPECT_FALSE(run("sheet.command.paste", {{"row", 5}, {"col", 5}}).ok);  // a cut pastes once
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(at(*book, 0, 0), rec(R"({"v":1,"s":{"bl":1}})"));
  EXPECT_EQ(at(*book, 0, 2), "{}");
}

// A pasted copy (or moved cut) of an array formula's anchor is a plain formula.
TEST_F(ClipboardTest, ArrayFormulaPastesAsAPlainFormula) {
  struct Case {
    const char* name;
    const char* take;  // copy or cut
    const char* mode;
    std::int32_t row, col;
    const char* expected;
  };
  // Copying C1 to E5 shifts A1:A2 by four rows and two columns and drops "ar". Values mode gives
  // only 2. Copying onto C1 itself replaces the anchor with a plain formula. A cut keeps the
  // formula unshifted and keeps its value but drops "ar". Each round first writes C1 again as an
  // array anchor.
  const Case cases[] = {
      {"copy", "sheet.command.copy", "all", 4, 4, R"({"f":"=C5:C6*2"})"},
      {"copy values", "sheet.command.copy", "values", 4, 4, R"({"v":2})"},
      {"copy onto itself", "sheet.command.copy", "all", 0, 2, R"({"f":"=A1:A2*2"})"},
      {"cut", "sheet.command.cut", "all", 4, 4, R"({"f":"=A1:A2*2","v":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run("sheet.command.set-range-values",
                    {{"range", rangeToJson(CellRange::cell(0, 2))}, {"value", json::parse(R"({"f":"=A1:A2*2","ar":"C1:C2","v":2})")}}));
    ASSERT_EQ(at(*book, 0, 2), rec(R"({"f":"=A1:A2*2","ar":"C1:C2","v":2})"));
    ASSERT_TRUE(run(c.take, {{"range", rangeToJson(CellRange::cell(0, 2))}}));
    ASSERT_TRUE(run("sheet.command.paste", {{"row", c.row}, {"col", c.col}, {"mode", c.mode}}));
    EXPECT_EQ(at(*book, c.row, c.col), rec(c.expected));
  }
}

// The format painter: looks only, tiled over larger targets, once or until cancelled.
TEST_F(ClipboardTest, FormatPainterPaintsLooksOnly) {
  // Applying fails while nothing has been picked up.
  EXPECT_FALSE(run("sheet.command.apply-format-painter", {{"range", rangeToJson({5, 0, 5, 0})}}).ok);  // nothing picked up
  // Fills A6:D9, with A6 in italic and several empty cells.
  ASSERT_TRUE(run("sheet.command.set-range-values", {{"range", rangeToJson({5, 0, 8, 3})},
                                                      {"value", json::parse(R"([[{"v":"a","s":{"it":1}},{"v":2},{"v":3},{"v":4}],
                                                        [{"v":5},{"v":6},{"v":7},{"v":8}],[{"v":9},{},{},{}],[{},{},{},{}]])")}}));
  // A1:A2 is bold over plain: painted on A6 it covers two cells and keeps the values.
  ASSERT_TRUE(run("sheet.command.set-once-format-painter", {{"range", rangeToJson({0, 0, 1, 0})}}));
  const auto before = book->history().undoSize();
  // The pattern is two rows tall, so painting at A6 covers A6:A7, and the undo size must grow by
  // exactly one.
  ASSERT_TRUE(run("sheet.command.apply-format-painter", {{"range", rangeToJson({5, 0, 5, 0})}}));
  EXPECT_EQ(book->history().undoSize(), before + 1);
  EXPECT_EQ(at(*book, 5, 0), rec(R"({"v":"a","s":{"bl":1}})"));  // italic replaced, not merged
  EXPECT_EQ(at(*book, 6, 0), rec(R"({"v":5})"));
  // A once-only painter is spent after one apply.
  EXPECT_FALSE(run("sheet.command.apply-format-painter", {{"range", rangeToJson({5, 1, 5, 1})}}).ok);  // once only

  // Sticky: a larger target repeats the pattern; it paints until cancelled.
  ASSERT_TRUE(run("sheet.command.set-infinite-format-painter", {{"range", rangeToJson({0, 0, 1, 0})}}));
  // The target B6:C9 is four rows tall, so the bold/plain pattern repeats: rows 6 and 8 get bold,
  // rows 7 and 9 stay plain.
  ASSERT_TRUE(run("sheet.command.apply-format-painter", {{"range", rangeToJson({5, 1, 8, 2})}}));
  EXPECT_EQ(at(*book, 5, 1), rec(R"({"v":2,"s":{"bl":1}})"));
  EXPECT_EQ(at(*book, 6, 2), rec(R"({"v":7})"));
  // The empty C8 gets the style and no value.
  EXPECT_EQ(at(*book, 7, 2), rec(R"({"s":{"bl":1}})"));
  ASSERT_TRUE(run("sheet.command.apply-format-painter", {{"range", rangeToJson({5, 3, 5, 3})}}));
  EXPECT_EQ(at(*book, 5, 3), rec(R"({"v":4,"s":{"bl":1}})"));
  ASSERT_TRUE(run("sheet.command.cancel-format-painter"));
  EXPECT_FALSE(run("sheet.command.apply-format-painter", {{"range", rangeToJson({5, 3, 5, 3})}}).ok);
  // Undo reverts only the last apply, on D6.
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(at(*book, 5, 3), rec(R"({"v":4})"));

  // A whole column paints as far as the data goes, not a million rows.
  ASSERT_TRUE(run("sheet.command.set-once-format-painter", {{"range", rangeToJson({0, 0, 0, 0})}}));
  // The target is all of column D.
  ASSERT_TRUE(run("sheet.command.apply-format-painter", {{"range", rangeToJson({0, 3, book->sheetAt(0).config().rowCount - 1, 3})}}));
  EXPECT_EQ(at(*book, 6, 3), rec(R"({"v":8,"s":{"bl":1}})"));
  // Painting the whole column must not create a cell for every row.
  EXPECT_LE(book->sheetAt(0).cellCount(), 40u);
}

// Each case of the shared table whose input starts with '=' is copied from K11 and pasted dRow
// rows and dCol columns away. The pasted formula must equal the table's output.
TEST(ShiftFormula, PasteMovesFormulasAsTheSharedTableSays) {
  for (const auto& c : formula::test::kShiftTable) {
    if (c.in[0] != '=') continue;
    SCOPED_TRACE(c.name);
    Kit kit;
    Workbook& book = test::newBook(kit);
    const int r0 = 10, c0 = 10;
    ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                   {{"range", rangeToJson(CellRange::cell(r0, c0))}, {"value", json::object{{"f", c.in}}}}));
    ASSERT_TRUE(kit.executeCommand("sheet.command.copy", {{"range", rangeToJson(CellRange::cell(r0, c0))}}));
    ASSERT_TRUE(kit.executeCommand("sheet.command.paste", {{"row", r0 + c.dRow}, {"col", c0 + c.dCol}}));
    EXPECT_EQ(at(book, r0 + c.dRow, c0 + c.dCol), canonicalJson(json::object{{"f", c.out}}));
  }
}

TEST(ShiftFormula, RelativeAbsoluteAndOffTheSheet) {
  // Relative parts move, $ parts stay, and the mixed forms C$3 and $D4 move only in their relative
  // part.
  EXPECT_EQ(shiftFormulaText("=A1+$B$2+C$3+$D4", 1, 1), "=B2+$B$2+D$3+$D5");
  EXPECT_EQ(shiftFormulaText("=SUM(Sayfa2!A1:B2)", 2, 0), "=SUM(Sayfa2!A3:B4)");
  // A shift that goes above row 1 becomes #REF!.
  EXPECT_EQ(shiftFormulaText("=A1", -1, 0), "=#REF!");
  // "A1" inside quotes is text and is not shifted.
  EXPECT_EQ(shiftFormulaText("=\"A1\"&A1", 0, 1), "=\"A1\"&B1");
}

TEST_F(ClipboardTest, MoveRangeMovesCellsInOneStepAndSaysWhenItOverwrites) {
  // Fills D10:D12 with formulas whose references the move will rewrite.
  ASSERT_TRUE(run("sheet.command.set-range-values", {{"range", rangeToJson({9, 3, 11, 3})},
                                                      {"value", json::parse(R"([[{"f":"=SUM(A1:B2)+A5"}],[{"f":"=C3"}],[{"f":"=A1:C1"}]])")}}));
  const auto before = book->history().undoSize();
  // A1:B2 one row down and one column right: they overlap, the block wins.
  ASSERT_TRUE(run("sheet.command.move-range", {{"fromRange", rangeToJson({0, 0, 1, 1})}, {"toRange", rangeToJson({1, 1, 2, 2})}}));
  EXPECT_EQ(book->history().undoSize(), before + 1);
  EXPECT_EQ(at(*book, 0, 0), "{}");
  EXPECT_EQ(at(*book, 0, 1), "{}");
  EXPECT_EQ(at(*book, 1, 1), rec(R"({"v":1,"s":{"bl":1}})"));
  // References to moved cells follow them, $ or not, inside and outside the block;
  // one to a cell the block landed on breaks; a range only partly moved stays.
  EXPECT_EQ(at(*book, 1, 2), rec(R"({"f":"=B2+$B$2"})"));
  // A1:B2 moved as a whole, so it becomes B2:C3, while A5 was not moved.
  EXPECT_EQ(at(*book, 9, 3), rec(R"({"f":"=SUM(B2:C3)+A5"})"));
  // C3 was one of the cells the block landed on, so the reference to it breaks.
  EXPECT_EQ(at(*book, 10, 3), rec(R"({"f":"=#REF!"})"));
  // A1:C1 lies only partly inside the moved block, so it stays.
  EXPECT_EQ(at(*book, 11, 3), rec(R"({"f":"=A1:C1"})"));
  // A2 moved to B3.
  EXPECT_EQ(at(*book, 2, 1), rec(R"({"v":"x"})"));
  // The selection follows the block to its destination.
  EXPECT_EQ(book->sheetAt(0).selection().ranges.front(), (CellRange{1, 1, 2, 2}));
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(at(*book, 0, 0), rec(R"({"v":1,"s":{"bl":1}})"));
  EXPECT_EQ(at(*book, 2, 2), "{}");
  EXPECT_EQ(at(*book, 9, 3), rec(R"({"f":"=SUM(A1:B2)+A5"})"));

  const auto& sheet = book->sheetAt(0);
  // [from, to, overwrites]
  const std::tuple<CellRange, CellRange, bool> cases[] = {
      {{0, 0, 1, 0}, {1, 0, 2, 0}, false},  // A1:A2 onto A2:A3: A2 lies in the source
      {{0, 0, 1, 0}, {0, 1, 1, 1}, true},   // onto B1:B2, B1 holds a formula
      {{1, 0, 1, 0}, {1, 1, 1, 1}, false},  // onto B2, empty
  };
  for (const auto& [from, to, overwrites] : cases) EXPECT_EQ(moveOverwrites(sheet, from, to), overwrites);
  // A destination of a different size than the source is refused.
  EXPECT_FALSE(run("sheet.command.move-range", {{"fromRange", rangeToJson({0, 0, 1, 1})}, {"toRange", rangeToJson({0, 0, 0, 0})}}).ok);
}

// G1:G3 share the formula =A1*2 through group "g". Moving A2 to E2 gives G2 its own reference
// =E2*2, and all three cells come back as plain formulas without "si".
TEST_F(ClipboardTest, MovingACellThatASharedFormulaMemberUsesSplitsTheGroup) {
  ASSERT_TRUE(run("sheet.command.set-range-values", {{"range", rangeToJson({0, 6, 2, 6})},
                                                      {"value", json::parse(R"([[{"f":"=A1*2","si":"g"}],[{"si":"g"}],[{"si":"g"}]])")}}));
  ASSERT_TRUE(run("sheet.command.move-range", {{"fromRange", rangeToJson({1, 0, 1, 0})}, {"toRange", rangeToJson({1, 4, 1, 4})}}));
  EXPECT_EQ(at(*book, 0, 6), rec(R"({"f":"=A1*2"})"));
  EXPECT_EQ(at(*book, 1, 6), rec(R"({"f":"=E2*2"})"));
  EXPECT_EQ(at(*book, 2, 6), rec(R"({"f":"=A3*2"})"));
}

TEST_F(ClipboardTest, AxisSizesSetEachLineInOneStep) {
  const auto before = book->history().undoSize();
  // Each pair is [column index, width], and column 2 is left out. The whole list is a single undo
  // step.
  ASSERT_TRUE(run("sheet.command.set-axis-sizes", {{"axis", "col"}, {"sizes", json::parse("[[0,120],[1,60],[3,120]]")}}));
  EXPECT_EQ(book->history().undoSize(), before + 1);
  const auto width = [&](int c) {
    const auto* info = book->sheetAt(0).columnInfo().find(c);
    return info ? info->w : -1.0;
  };
  EXPECT_EQ(width(0), 120);
  EXPECT_EQ(width(1), 60);
  EXPECT_EQ(width(2), -1.0);
  EXPECT_EQ(width(3), 120);
  // A row height of 9000 is refused.
  EXPECT_FALSE(run("sheet.command.set-axis-sizes", {{"axis", "row"}, {"sizes", json::parse("[[0,9000]]")}}).ok);
  ASSERT_TRUE(kit.undo());
  // After the undo, column 1 no longer has width 60.
  EXPECT_NE(width(1), 60);
}

}  // namespace
}  // namespace telvo::kit
