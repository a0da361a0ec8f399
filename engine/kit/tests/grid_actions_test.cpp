/*
 * Checks the grid helpers on one fixed 20×10 sheet: where jumpTarget lands when moving along runs
 * of data, across gaps and up to the sheet's edges, and which cell nearestContentBeside finds
 * beside a position. A cell that holds only a style counts as empty in every case, while a formula
 * counts as data. Further tests check that direction names parse only in their exact lowercase
 * spelling, how editorTextRecord turns typed text into a formula, text or clearing record, and
 * that commitEditorText writes one undoable step per commit and refuses cells outside the sheet.
 */
#include "kit/grid_actions.hpp"
#include "kit/json_util.hpp"
#include "kit/pools.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

namespace json = boost::json;

// A 20×10 sheet:
//   row 0: A1 B1 C1 filled, E1 filled, G1 styled but empty
//   column A: rows 0-2 filled, row 5, row 9
Workbook& jumpBook(Kit& kit) {
  // cellData is keyed by row, then by column, both as strings. Column 6 of row 0 holds only a
  // style, and row 9 of column A holds a formula, which counts as data when jumping.
  auto snap = json::parse(R"({"id":"book","name":"Kitap","sheetOrder":["s1"],"sheets":{"s1":{"id":"s1","name":"Sheet1",
    "rowCount":20,"columnCount":10,"cellData":{
      "0":{"0":{"v":1},"1":{"v":"b"},"2":{"v":3},"4":{"v":5},"6":{"s":{"bl":1}}},
      "1":{"0":{"v":2}},"2":{"0":{"v":3}},"5":{"0":{"v":"x"}},"9":{"0":{"f":"=1+1"}}}}}})").as_object();
  return *kit.createWorkbook(snap).value();
}

// Rules the cases trace: from inside a run the jump stops at the run's last cell; from a run's end
// or from an empty cell it stops at the next data cell; when no data is left it stops at the last
// row (19) or column (9). Example: right from (0,4) passes the empty F1 and the styled G1 and
// lands on (0,9).
TEST(GridActions, JumpTargets) {
  Kit kit;
  const auto& sheet = jumpBook(kit).sheetAt(0);
  using D = JumpDirection;
  struct Case {
    const char* name;
    std::int32_t row, col;
    D direction;
    CellAddress to;
  };
  const Case cases[] = {
      {"right along a run to its end", 0, 0, D::Right, {0, 2}},
      {"right from a run's end over the gap", 0, 2, D::Right, {0, 4}},
      {"right past the last data: a styled empty cell is not data", 0, 4, D::Right, {0, 9}},
      {"right from an empty cell to the next data", 0, 3, D::Right, {0, 4}},
      {"left over the gap", 0, 4, D::Left, {0, 2}},
      {"left along a run", 0, 2, D::Left, {0, 0}},
      {"left at the sheet's edge stays", 0, 0, D::Left, {0, 0}},
      {"right from a lone cell to the edge", 5, 0, D::Right, {5, 9}},
      {"down along a run", 0, 0, D::Down, {2, 0}},
      {"down from a run's end", 2, 0, D::Down, {5, 0}},
      {"down from a lone cell to the next data", 5, 0, D::Down, {9, 0}},
      {"down past the last data to the edge", 9, 0, D::Down, {19, 0}},
      {"up over the gap", 9, 0, D::Up, {5, 0}},
      {"up along a run", 1, 0, D::Up, {0, 0}},
      {"up from an empty cell", 3, 1, D::Up, {0, 1}},
      {"down an empty column", 4, 5, D::Down, {19, 5}},
      {"down from a styled empty cell", 0, 6, D::Down, {19, 6}},
      {"up an empty column to the top", 7, 3, D::Up, {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto to = jumpTarget(sheet, c.row, c.col, c.direction);
    EXPECT_EQ(to.row, c.to.row);
    EXPECT_EQ(to.col, c.to.col);
  }
}

// nearestContentBeside checks col+step first and goes on in steps of step along the row, returning
// the first cell with content or null. Starting at col -1 with step 1 therefore checks column 0
// first. A row with no cells, such as row 15, and a lone cell looking away from itself both give
// null.
TEST(GridActions, NearestContentBeside) {
  Kit kit;
  const auto& sheet = jumpBook(kit).sheetAt(0);
  struct Case {
    const char* name;
    std::int32_t row, col;
    int step;
    std::int32_t found;  ///< -1: none
  };
  const Case cases[] = {
      {"left over a gap", 0, 4, -1, 2},
      {"left from an empty cell", 0, 3, -1, 2},
      {"left skips a styled empty cell", 0, 9, -1, 4},
      {"left of the first column: none", 0, 0, -1, -1},
      {"right over a gap", 0, 2, 1, 4},
      {"right: a styled empty cell is not content", 0, 4, 1, -1},
      {"right from before the first column", 5, -1, 1, 0},
      {"left in a row with one cell", 5, 7, -1, 0},
      {"left in a row past the used rows", 15, 3, -1, -1},
      {"right of the only cell", 1, 0, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Cell* cell = nearestContentBeside(sheet, c.row, c.col, c.step);
    // Only the found cell's column is compared; -1 stands for a null result.
    EXPECT_EQ(cell ? static_cast<std::int32_t>(cell->col) : -1, c.found);
  }
}

// Only the four exact lowercase names parse; a capitalised, empty, translated or longer word gives
// a falsy result.
TEST(GridActions, JumpDirectionNames) {
  EXPECT_EQ(parseJumpDirection("up"), JumpDirection::Up);
  EXPECT_EQ(parseJumpDirection("down"), JumpDirection::Down);
  EXPECT_EQ(parseJumpDirection("left"), JumpDirection::Left);
  EXPECT_EQ(parseJumpDirection("right"), JumpDirection::Right);
  for (const char* bad : {"", "Up", "yukarı", "upward"}) EXPECT_FALSE(parseJumpDirection(bad)) << bad;
}

// Only text starting with "=" and followed by more text becomes a formula. A lone "=" and " =A1"
// with a leading space stay text, empty text gives a null value that clears the cell, and "42"
// stays the string "42" here, since recognising numbers happens at commit.
TEST(GridActions, EditorTextRecord) {
  const std::pair<const char*, const char*> cases[] = {
      {"=A1+1", R"({"f":"=A1+1"})"},
      {"=", R"({"v":"="})"},
      {"", R"({"v":null})"},
      {"42", R"({"v":"42"})"},
      {" =A1", R"({"v":" =A1"})"},
  };
  for (const auto& [text, record] : cases) {
    EXPECT_EQ(canonicalJson(editorTextRecord(text)), canonicalJson(json::parse(record))) << text;
  }
}

// "-1,5e3" is read with a comma as the decimal separator: -1.5 × 10^3 = -1500. Committing empty
// text may either remove the cell or leave it without content. A single undo reverses only the
// clearing, which shows each commit is its own step. Valid rows run from 0 to rowCount - 1 and
// valid columns from 0 to columnCount - 1.
TEST(GridActions, CommitEditorTextRecognisesWritesAndUndoes) {
  Kit kit;
  auto& book = test::newBook(kit);
  auto& sheet = book.sheetAt(0);
  ASSERT_TRUE(commitEditorText(kit, book, sheet, 1, 1, "-1,5e3"));
  const Cell* cell = sheet.cell(1, 1);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->kind, ValueKind::Number);
  EXPECT_EQ(cell->v.number, -1500);
  ASSERT_TRUE(commitEditorText(kit, book, sheet, 1, 1, ""));
  EXPECT_TRUE(!sheet.cell(1, 1) || !sheet.cell(1, 1)->hasContent());
  // Each commit is one undo step.
  ASSERT_TRUE(kit.undo());
  ASSERT_TRUE(sheet.cell(1, 1));
  EXPECT_EQ(sheet.cell(1, 1)->v.number, -1500);
  // Outside the sheet nothing is written.
  for (const auto& [row, col] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {sheet.config().rowCount, 0}, {0, sheet.config().columnCount}}) {
    EXPECT_FALSE(commitEditorText(kit, book, sheet, row, col, "1")) << row << "," << col;
  }
}

}  // namespace
}  // namespace telvo::kit
