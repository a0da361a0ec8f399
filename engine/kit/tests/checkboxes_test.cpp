#include "kit/checkboxes.hpp"
#include "kit/json_util.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

namespace json = boost::json;

/// "T", "F", "-" (empty) or "x" (something else) for a cell.
char state(const Worksheet& sheet, std::int32_t row, std::int32_t col) {
  const Cell* c = sheet.cell(row, col);
  if (!c || !c->hasContent()) return '-';
  if (c->kind != ValueKind::Bool) return 'x';
  return c->v.boolean ? 'T' : 'F';
}

TEST(Checkboxes, InsertTicksAndUndo) {
  Kit kit;
  auto& book = test::newBook(kit);
  auto& sheet = book.sheetAt(0);
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", rangeToJson({1, 0, 1, 0})}, {"value", json::object{{"v", 5}}}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-checkbox", {{"ranges", json::array{rangeToJson({0, 0, 2, 0})}}}));
  EXPECT_EQ(state(sheet, 0, 0), 'F');
  EXPECT_EQ(state(sheet, 1, 0), 'x') << "a value stays";
  EXPECT_EQ(state(sheet, 2, 0), 'F');
  EXPECT_EQ(checkboxAreas(book, "s1", {0, 0, 100, 100}).size(), 1u);
  EXPECT_TRUE(checkboxAreas(book, "s1", {3, 0, 9, 9}).empty()) << "a block beside the area";

  // One box flips at a time.
  ASSERT_TRUE(kit.executeCommand("sheet.command.toggle-checkbox", {{"row", 0}, {"col", 0}}));
  EXPECT_EQ(state(sheet, 0, 0), 'T');
  ASSERT_TRUE(kit.executeCommand("sheet.command.toggle-checkbox", {{"row", 2}, {"col", 0}}));
  EXPECT_EQ(state(sheet, 2, 0), 'T');
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(state(sheet, 2, 0), 'F');

  // Outside a checkbox area nothing is ticked.
  EXPECT_FALSE(kit.executeCommand("sheet.command.toggle-checkbox", {{"row", 5}, {"col", 5}}));
  EXPECT_EQ(state(sheet, 5, 5), '-');

  // Undo of the insert takes the rule and the FALSE values away together.
  ASSERT_TRUE(kit.undo());  // the first toggle
  ASSERT_TRUE(kit.undo());  // the insert
  EXPECT_EQ(state(sheet, 0, 0), '-');
  EXPECT_EQ(state(sheet, 1, 0), 'x');
  EXPECT_TRUE(checkboxAreas(book, "s1", {0, 0, 100, 100}).empty());
}

TEST(Checkboxes, RefusesTooManyCells) {
  Kit kit;
  auto snap = json::parse(R"({"id":"book","name":"Kitap","sheetOrder":["s1"],"sheets":{"s1":{"id":"s1","name":"Sheet1",
    "rowCount":200000,"columnCount":20}}})").as_object();
  auto& book = *kit.createWorkbook(snap).value();
  // 20 columns × 5 001 rows: one row too many.
  EXPECT_FALSE(kit.executeCommand("sheet.command.insert-checkbox", {{"ranges", json::array{rangeToJson({0, 0, 5000, 19})}}}));
  EXPECT_TRUE(kit.executeCommand("sheet.command.insert-checkbox", {{"ranges", json::array{rangeToJson({0, 0, 4999, 19})}}}));
  ASSERT_TRUE(kit.undo());
  EXPECT_TRUE(book.sideRecords().validations.empty());
}

}  // namespace
}  // namespace telvo::kit
