/*
 * Checks set-hyperlink on one cell for web, mail and in-workbook addresses. The cell shows the
 * label, or the address itself when the label is empty, and cellLink reads the address back. One
 * undo removes the link and brings back the cell's earlier text. An empty address or a row outside
 * the sheet is refused, and nothing is written.
 */
#include "kit/json_util.hpp"
#include "kit/links.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

namespace json = boost::json;

TEST(Links, SetHyperlinkShowsLabelOrAddressAndUndoes) {
  struct Case {
    const char* name;
    const char* address;
    const char* label;
    const char* shown;
  };
  const Case cases[] = {
      {"web with a label", "https://ornek.com.tr/a?b=1", "Örnek", "Örnek"},
      {"mail without a label", "mailto:ali@ornek.com.tr", "", "mailto:ali@ornek.com.tr"},
      {"inside the workbook", "#'Gelir Tablosu'!B4", "Gelir", "Gelir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Kit kit;
    auto& book = test::newBook(kit);
    auto& sheet = book.sheetAt(0);
    // The cell is given the text "eski" first, so that undo can be seen to restore an earlier
    // value and not just an empty cell.
    ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                   {{"range", rangeToJson({2, 1, 2, 1})}, {"value", json::object{{"v", "eski"}}}}));
    ASSERT_TRUE(kit.executeCommand("sheet.command.set-hyperlink", {{"row", 2}, {"col", 1}, {"address", c.address}, {"label", c.label}}));
    const Cell* cell = sheet.cell(2, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(book.text(cell->v.text), c.shown);
    EXPECT_EQ(cellLink(book, *cell).value_or("-"), c.address);
    ASSERT_TRUE(kit.undo());
    cell = sheet.cell(2, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cellLink(book, *cell)) << "undo removes the link";
    EXPECT_EQ(book.text(cell->v.text), "eski");
  }
}

TEST(Links, RefusesAnEmptyAddressOrACellOutside) {
  Kit kit;
  auto& book = test::newBook(kit);
  // A new book starts with no cells, so a cellCount of 0 afterwards shows neither refused call
  // left a cell behind.
  EXPECT_FALSE(kit.executeCommand("sheet.command.set-hyperlink", {{"address", ""}, {"label", "x"}}));
  EXPECT_FALSE(kit.executeCommand("sheet.command.set-hyperlink", {{"address", "https://a.b"}, {"row", -1}}));
  EXPECT_EQ(book.sheetAt(0).cellCount(), 0u);
}

}  // namespace
}  // namespace telvo::kit
