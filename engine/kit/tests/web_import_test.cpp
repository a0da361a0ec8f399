/*
 * Tests web import: parseImportedText reads text as JSON when possible and otherwise as delimited
 * text, giving rows of values; the import-rows command puts such rows on a new, active sheet in
 * one undoable step.
 */
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/web_import.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

namespace json = boost::json;

// Rows become JSON arrays so a whole result compares with the expected JSON in one check.
json::value rowsJson(const ImportedRows& rows) {
  json::array out;
  for (const auto& r : rows) out.emplace_back(json::array(r.begin(), r.end()));
  return out;
}

TEST(WebImport, ParsesJsonAndCsvAsTheRibbonDescribes) {
  struct Case {
    const char* name;
    const char* text;
    const char* contentType;
    const char* rows;
  };
  const Case cases[] = {
      {"object holding a list of records", R"({"liste":[{"a":1},{"b":2}]})", "application/json", R"([["a","b"],[1,""],["",2]])"},
      {"list of values, JSON by its first character", R"([1, "iki", true, null, {"x":1}])", "text/plain",
       R"([[1],["iki"],[true],[""],["{\"x\":1}"]])"},
      {"lone object is one record", R"({"ad":"Çay","fiyat":45.9})", "", R"([["ad","fiyat"],["Çay",45.9]])"},
      {"empty list", "[]", "application/json", "[]"},
      {"broken JSON goes on as CSV", "{a;b\n1;2", "application/json", R"([["{a","b"],[1,2]])"},
      {"semicolons win over commas", "ad;tutar;x,y\r\nÇay;12.5;3\n", "text/csv", R"([["ad","tutar","x,y"],["Çay",12.5,3]])"},
      {"tie goes to the earlier delimiter", "a;b,c\n1;2,3", "", R"([["a","b,c"],[1,"2,3"]])"},
      {"tabs", "a\tb\n-4\t007", "", R"([["a","b"],[-4,7]])"},
      {"quotes and doubled quotes", "\"x,y\",\"say \"\"merhaba\"\"\"\n", "", R"([["x,y","say \"merhaba\""]])"},
      {"only plain decimals are numbers", "tutar;x\n1.234,56;a\n-.5;1.\n", "", R"([["tutar","x"],["1.234,56","a"],["-.5","1."]])"},
  };
  // Examples from the cases: records {"a":1},{"b":2} give the header ["a","b"] with "" for missing
  // keys; "007" becomes 7, while "1.234,56" and "-.5" stay text.
  for (const auto& c : cases) EXPECT_EQ(rowsJson(parseImportedText(c.text, c.contentType)), json::parse(c.rows)) << c.name;
}

TEST(WebImport, RowsLandOnANewActiveSheetInOneStep) {
  Kit kit;
  Workbook& book = test::newBook(kit);
  // Rows are re-wrapped as JSON arrays, the form the import-rows command takes.
  const auto rows = parseImportedText(R"({"liste":[{"a":1},{"b":2}]})", "application/json");
  json::array list;
  for (const auto& r : rows) list.emplace_back(json::array(r.begin(), r.end()));
  ASSERT_TRUE(kit.executeCommand("sheet.command.import-rows", {{"rows", list}}));
  ASSERT_EQ(book.sheetCount(), 2u);
  const Worksheet& web = book.sheetAt(1);
  // With one sheet already in the book, the new sheet is named "Web2", made active and sized 1000
  // rows by 50 columns.
  EXPECT_EQ(web.name(), "Web2");
  EXPECT_EQ(book.activeSheet(), &web);
  EXPECT_EQ(web.config().rowCount, 1000);
  EXPECT_EQ(web.config().columnCount, 50);
  // Row 0 is the header, so column 1 holds "b" and row 2 holds the second record's 2.
  EXPECT_EQ(canonicalJson(cellToJson(book, *web.cell(0, 1))), canonicalJson(json::parse(R"({"v":"b"})")));
  EXPECT_EQ(canonicalJson(cellToJson(book, *web.cell(2, 1))), canonicalJson(json::parse(R"({"v":2})")));
  EXPECT_EQ(web.cell(1, 1), nullptr);  // padding is empty text, not a stored cell
  // The name it would take is taken: the sheet cannot be made.
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(book.sheetCount(), 1u);
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-sheet", {{"sheet", json::object{{"name", "Web3"}}}}));
  EXPECT_FALSE(kit.executeCommand("sheet.command.import-rows", {{"rows", list}}).ok);
}

}  // namespace
}  // namespace telvo::kit
