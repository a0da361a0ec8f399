/*
 * Tests the chart commands of Kit on a small budget block: inserting a chart, building its series
 * from a range, moving its anchor and references when rows or columns are inserted, and refusing
 * bad parameters. It also tests the page-setup command. The helpers write cells through
 * sheet.command.set-range-values, so every edit lands in the same undo history that the tests then
 * walk back step by step.
 */
#include "kit/charts.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telvo::kit {
namespace {

namespace json = boost::json;

// Writes one value into a single-cell range. The ASSERT inside this void helper only returns from
// the helper, so the calling test goes on.
void put(Kit& kit, std::int32_t row, std::int32_t col, json::value v) {
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", rangeToJson({row, col, row, col})}, {"value", json::object{{"v", v}}}}).ok);
}

/// Ay | Gelir | Gider with three months, at A1:C4.
Workbook& budget(Kit& kit) {
  // Fills A1:C4: a header row, month labels in A2:A4, Gelir 10, 20, 30 in B2:B4 and Gider 5, 6, 7
  // in C2:C4.
  auto& book = test::newBook(kit);
  put(kit, 0, 0, "Ay");
  put(kit, 0, 1, "Gelir");
  put(kit, 0, 2, "Gider");
  const char* months[] = {"Ocak", "Şubat", "Mart"};
  for (int i = 0; i < 3; ++i) {
    put(kit, i + 1, 0, months[i]);
    put(kit, i + 1, 1, 10 * (i + 1));
    put(kit, i + 1, 2, 5 + i);
  }
  return book;
}

// Every chart here lives on sheet "s1". `first` throws through at(0) when that sheet has no chart.
const json::array& charts(const Workbook& book) { return sheetCharts(book, "s1"); }
const json::object& first(const Workbook& book) { return charts(book).at(0).as_object(); }

// Reads the current values of one series. Non-numbers become -1, so a blank or text cell shows up
// in the comparison instead of throwing.
std::vector<double> values(const Workbook& book, std::size_t series) {
  const auto data = chartData(book, *book.sheetById("s1"), first(book));
  std::vector<double> out;
  for (const auto& v : data.at("series").as_array().at(series).as_object().at("values").as_array()) out.push_back(v.is_number() ? v.to_number<double>() : -1);
  return out;
}

TEST(Charts, InsertFollowsItsCellsAndEveryEditUndoes) {
  Kit kit;
  auto& book = budget(kit);
  // A1:C4, with a header row and a label column, gives two series: Gelir over B2:B4 and Gider over
  // C2:C4, with A2:A4 as categories.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-chart", {{"type", "column"}, {"range", rangeToJson({0, 0, 3, 2})}}).ok);
  ASSERT_EQ(charts(book).size(), 1u);
  const auto& s = first(book).at("series").as_array();
  ASSERT_EQ(s.size(), 2u);
  // Series references are absolute and carry the sheet name.
  EXPECT_EQ(s[0].at("nameRef").as_string(), "Sheet1!$B$1");
  EXPECT_EQ(s[0].at("catRef").as_string(), "Sheet1!$A$2:$A$4");
  EXPECT_EQ(s[1].at("valRef").as_string(), "Sheet1!$C$2:$C$4");
  const auto data = chartData(book, *book.sheetById("s1"), first(book));
  EXPECT_EQ(json::serialize(data.at("categories")), R"(["Ocak","Şubat","Mart"])");
  EXPECT_EQ(data.at("series").as_array()[1].at("name").as_string(), "Gider");
  EXPECT_EQ(values(book, 0), (std::vector<double>{10, 20, 30}));
  // Placed beside the data, not over it.
  EXPECT_GT(first(book).at("from").at("col").to_number<int>(), 2);

  // B3 is row 2, column 1, so the second Gelir value becomes 99.
  put(kit, 2, 1, 99);
  EXPECT_EQ(values(book, 0), (std::vector<double>{10, 99, 30})) << "the chart reads its cells as they are now";

  const std::string id(first(book).at("id").as_string());
  ASSERT_TRUE(kit.executeCommand("sheet.command.update-chart", {{"id", id}, {"changes", json::object{{"type", "line"}, {"title", "Bütçe"}}}}).ok);
  EXPECT_EQ(first(book).at("type").as_string(), "line");
  EXPECT_EQ(first(book).at("title").as_string(), "Bütçe");
  // Undo restores the old type and removes the title altogether, because the chart had none
  // before.
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(first(book).at("type").as_string(), "column");
  EXPECT_FALSE(first(book).contains("title"));

  // The new bottom-right corner: a cell plus dx and dy offsets inside it.
  json::object to{{"row", 20}, {"col", 9}, {"dx", 4}, {"dy", 2}};
  ASSERT_TRUE(kit.executeCommand("sheet.command.update-chart", {{"id", id}, {"changes", json::object{{"to", to}}}}).ok);
  EXPECT_EQ(first(book).at("to").at("row").to_number<int>(), 20);

  ASSERT_TRUE(kit.executeCommand("sheet.command.delete-chart", {{"id", id}}).ok);
  EXPECT_TRUE(charts(book).empty());
  EXPECT_FALSE(book.sideRecords().drawings.contains("s1")) << "no empty drawings entry is left";
  // Undo of the delete brings back the chart with its moved corner.
  ASSERT_TRUE(kit.undo());
  ASSERT_EQ(charts(book).size(), 1u);
  EXPECT_EQ(first(book).at("to").at("row").to_number<int>(), 20);
  ASSERT_TRUE(kit.undo());  // the new corner
  ASSERT_TRUE(kit.undo());  // the edit of B3
  ASSERT_TRUE(kit.undo());
  EXPECT_TRUE(charts(book).empty()) << "undoing the insert removes the chart";
}

TEST(Charts, SeriesOfRange) {
  struct Case {
    const char* name;
    CellRange range;
    std::vector<std::string> expect;  // per series: name or nameRef, valRef
  };
  // "numbers only" is B2:C4 with no header, so the series get generated names. "labels and one
  // column" is A2:B4: column A becomes the categories and B the single series. "texts only" is
  // A1:A4, which holds no numbers, so it gives no series.
  const std::vector<Case> cases = {
      {"header and labels", {0, 0, 3, 2}, {"Sheet1!$B$1 Sheet1!$B$2:$B$4", "Sheet1!$C$1 Sheet1!$C$2:$C$4"}},
      {"numbers only", {1, 1, 3, 2}, {"Seri 1 Sheet1!$B$2:$B$4", "Seri 2 Sheet1!$C$2:$C$4"}},
      {"labels and one column", {1, 0, 3, 1}, {"Seri 1 Sheet1!$B$2:$B$4"}},
      {"texts only", {0, 0, 3, 0}, {}},
  };
  Kit kit;
  auto& book = budget(kit);
  for (const auto& c : cases) {
    const auto series = seriesOfRange(book, *book.sheetById("s1"), c.range);
    std::vector<std::string> got;
    for (const auto& s : series) {
      const auto& o = s.as_object();
      got.push_back(std::string(o.contains("nameRef") ? o.at("nameRef").as_string() : o.at("name").as_string()) + " " +
                    std::string(o.at("valRef").as_string()));
    }
    EXPECT_EQ(got, c.expect) << c.name;
  }
  // A range without numbers is refused with the user's message.
  const auto r = kit.executeCommand("sheet.command.insert-chart", {{"range", rangeToJson({0, 0, 3, 0})}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Seçilen aralıkta çizilebilir sayısal veri bulunamadı.");
  EXPECT_TRUE(charts(book).empty());
}

TEST(Charts, AnchorAndReferencesFollowRowAndColumnEdits) {
  Kit kit;
  auto& book = budget(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-chart", {{"range", rangeToJson({0, 0, 3, 2})}}).ok);
  const auto before = json::serialize(first(book));
  const int row = first(book).at("from").at("row").to_number<int>();
  const int col = first(book).at("from").at("col").to_number<int>();
  // Inserts one row above row 0. The anchor moves down one row, and B2:B4 becomes B3:B5.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-row", {{"subUnitId", "s1"}, {"range", rangeToJson({0, 0, 0, 5})}}).ok);
  EXPECT_EQ(first(book).at("from").at("row").to_number<int>(), row + 1);
  EXPECT_EQ(first(book).at("series").at(0).at("valRef").as_string(), "Sheet1!$B$3:$B$5");
  EXPECT_EQ(values(book, 0), (std::vector<double>{10, 20, 30})) << "still the same cells";
  // Inserts one column before column 0, so the category column A becomes B.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-col", {{"subUnitId", "s1"}, {"range", rangeToJson({0, 0, 5, 0})}}).ok);
  EXPECT_EQ(first(book).at("from").at("col").to_number<int>(), col + 1);
  EXPECT_EQ(first(book).at("series").at(0).at("catRef").as_string(), "Sheet1!$B$3:$B$5");
  // Two undos must restore the chart exactly, compared as serialized JSON.
  ASSERT_TRUE(kit.undo());
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(json::serialize(first(book)), before);
}

TEST(Charts, RefusesBadParameters) {
  Kit kit;
  auto& book = budget(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-chart", {{"range", rangeToJson({0, 0, 3, 2})}}).ok);
  const std::string id(first(book).at("id").as_string());
  // In order: an unknown chart type, an unknown id, an unknown legend position, a negative anchor
  // row, and the delete of an unknown id.
  const std::vector<std::pair<std::string, json::object>> bad = {
      {"sheet.command.insert-chart", {{"type", "radar3d"}, {"range", rangeToJson({0, 0, 3, 2})}}},
      {"sheet.command.update-chart", {{"id", "yok"}, {"changes", json::object{{"type", "line"}}}}},
      {"sheet.command.update-chart", {{"id", id}, {"changes", json::object{{"legend", "middle"}}}}},
      {"sheet.command.update-chart", {{"id", id}, {"changes", json::object{{"from", json::object{{"row", -1}, {"col", 0}}}}}}},
      {"sheet.command.delete-chart", {{"id", "yok"}}},
  };
  const auto was = json::serialize(charts(book));
  for (const auto& [cmd, params] : bad) {
    EXPECT_FALSE(kit.executeCommand(cmd, params).ok) << cmd << " " << json::serialize(params);
  }
  // The refused commands must leave the charts untouched.
  EXPECT_EQ(json::serialize(charts(book)), was);
}

// Each edit merges into the sheet's stored edits. The second edit overrides scale and keeps
// printArea as an explicit null. Each undo goes back one merge, and the last one removes the
// sheet's entry.
TEST(PageSetupCommand, MergesIntoTheSheetsEditsAndUndoes) {
  Kit kit;
  auto& book = test::newBook(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-page-setup", {{"edit", json::object{{"orientation", "landscape"}, {"scale", 80}}}}).ok);
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-page-setup", {{"edit", json::object{{"scale", 60}, {"printArea", nullptr}}}}).ok);
  EXPECT_EQ(json::serialize(book.sideRecords().pageSetupEdits.at("s1")), R"({"orientation":"landscape","scale":60,"printArea":null})");
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(json::serialize(book.sideRecords().pageSetupEdits.at("s1")), R"({"orientation":"landscape","scale":80})");
  ASSERT_TRUE(kit.undo());
  EXPECT_FALSE(book.sideRecords().pageSetupEdits.contains("s1"));
  // An edit that is not an object is refused.
  EXPECT_FALSE(kit.executeCommand("sheet.command.set-page-setup", {{"edit", "yatay"}}).ok);
}

}  // namespace
}  // namespace telvo::kit
