// The AutoFilter under Turkish rules: criteria → visible rows, the drop-down
// value list in Turkish order, the filter commands with undo and structural
// edits, and the custom sort.

#include "kit/filter.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "locale/turkish_locale.hpp"

#include <gtest/gtest.h>

namespace telvo::locale {
namespace {

namespace json = boost::json;
using kit::CellRange;

// Header row, then nine rows: name, amount, date (dd.mm.yyyy), fill colour.
// Row 9 has no name.
constexpr const char* kNames[] = {"şeker", "sabun", "çay", "cam", "ılık", "iğne", "Ördek", "ot", ""};
// The amounts are 10 to 90 and average exactly 50. Above and below average therefore each take
// four rows, and the 50 in sheet row 3 falls in neither.
constexpr double kAmounts[] = {10, 50, 30, 70, 20, 90, 40, 60, 80};
// 15.01.2024, 10.02.2024, 05.03.2024, 20.04.2024, 01.05.2024, 30.06.2024, 04.07.2024, 31.12.2023, 28.02.2024
constexpr double kDates[] = {45306, 45332, 45356, 45402, 45413, 45473, 45477, 45291, 45350};
// Red fill sits at indexes 0, 3 and 6, which are sheet rows 2, 5 and 8. The colour criterion keeps
// those rows and the custom sort puts them first.
constexpr bool kRed[] = {true, false, false, true, false, false, true, false, false};

// Fixture with one workbook whose sheet s1 is built from the arrays above, with the Turkish locale
// installed. Its helpers turn 0-based row indexes into the 1-based sheet rows that the
// expectations use.
class FilterSheet : public ::testing::Test {
 protected:
  // Cell data is keyed by 0-based row and column index strings. The header is row key "0" and data
  // row i sits under key i+1.
  void SetUp() override {
    json::object rows;
    rows["0"] = json::object{{"0", {{"v", "Ad"}}}, {"1", {{"v", "Tutar"}}}, {"2", {{"v", "Tarih"}}}, {"3", {{"v", "Renk"}}}};
    for (int i = 0; i < 9; ++i) {
      json::object r;
      // An empty name leaves no cell at all in column A. That makes sheet row 10 the only blank
      // for the blank criterion and the last entry in lists.
      if (*kNames[i]) r["0"] = json::object{{"v", kNames[i]}};
      r["1"] = json::object{{"v", kAmounts[i]}};
      // Each date carries the dd.mm.yyyy pattern, so value criteria match a date by its displayed
      // text, such as "10.02.2024".
      r["2"] = json::object{{"v", kDates[i]}, {"s", {{"n", {{"pattern", "dd.mm.yyyy"}}}}}};
      // Every colour cell holds "x". Only red rows get a background; the others have no style,
      // which the empty-colour criterion treats as no fill.
      r["3"] = kRed[i] ? json::object{{"v", "x"}, {"s", {{"bg", {{"rgb", "#ff0000"}}}}}} : json::object{{"v", "x"}};
      rows[std::to_string(i + 1)] = std::move(r);
    }
    json::object snap{{"id", "book"},
                      {"sheetOrder", json::array{"s1"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sayfa1"}, {"cellData", std::move(rows)}}}}}};
    book = kit.createWorkbook(snap).value();
    // The returned subscriptions are kept in subs for the whole test.
    subs = installTurkishLocale(kit);
  }
  kit::Worksheet& sheet() { return book->sheetAt(0); }
  kit::FilterEnv env(double today = 45337 /* 15.02.2024 */) { return {*book, sheet(), kit.extensions(), today}; }
  /// Data rows (1-based sheet rows) a filter on A1:D10 with `criteria` on `colId` shows.
  std::vector<int> visible(std::int32_t colId, const char* criteria, double today = 45337) {
    kit::SheetFilter f;
    // Rows 0 to 9 and columns 0 to 3: the header plus the nine data rows over columns A to D.
    f.range = {0, 0, 9, 3};
    json::object o = json::parse(criteria).as_object();
    // The column id is written into the parsed object before conversion, so the case strings leave
    // it out.
    o["colId"] = colId;
    auto c = kit::filterColumnFromJson(o);
    EXPECT_TRUE(c) << criteria;
    // If parsing fails, the failure is recorded and the filter runs with no column, so every row
    // comes back.
    if (c) f.columns.push_back(*c);
    std::vector<int> out;
    const auto pass = kit::passingRows(env(today), f);
    for (std::size_t i = 0; i < pass.size(); ++i) {
      // passingRows yields one flag per data row. Index 0 is the row under the header, sheet row
      // 2, hence the +2.
      if (pass[i]) out.push_back(static_cast<int>(i) + 2);
    }
    return out;
  }
  // Filter flags and hand-hidden flags are separate on row info. A row without an entry counts as
  // neither.
  bool filtered(std::int32_t row) {
    const auto* info = sheet().rowInfo().find(row);
    return info && info->filtered();
  }
  bool handHidden(std::int32_t row) {
    const auto* info = sheet().rowInfo().find(row);
    return info && info->hidden();
  }
  std::vector<int> filteredRows() {
    std::vector<int> out;
    // Scans 0-based rows 0 to 11 and reports them 1-based. Twelve rows cover the range after two
    // rows are inserted above it.
    for (std::int32_t r = 0; r < 12; ++r) {
      if (filtered(r)) out.push_back(r + 1);
    }
    return out;
  }
  // Every command run through here targets sheet s1. Calls made straight on the kit, such as
  // set-range-values below, pass no subUnitId.
  kit::CommandResult run(std::string_view id, json::object params = {}) {
    params["subUnitId"] = "s1";
    return kit.executeCommand(id, std::move(params));
  }

  kit::Kit kit;
  kit::Workbook* book = nullptr;
  std::vector<kit::Subscription> subs;
};

struct CriteriaCase {
  const char* name;
  std::int32_t colId;
  const char* criteria;
  std::vector<int> rows;  ///< 1-based sheet rows left visible
  double today = 45337;
};

TEST_F(FilterSheet, CriteriaDecideTheVisibleRows) {
  // Text matching ignores case, so "ÇAY" picks çay. "*e*" takes şeker, iğne and Ördek, and
  // notEqual keeps the blank row 10. Between keeps 70, 60 and 80 but not 50. The top three are 90,
  // 80 and 70, and 20 percent of nine values leaves only the 10. "#FF0000" matches the stored
  // "#ff0000".
  const CriteriaCase cases[] = {
      {"values", 0, R"({"kind":"values","values":["cam","ÇAY"]})", {4, 5}},
      {"blanks only", 0, R"({"kind":"values","values":[],"blank":true})", {10}},
      {"displayed dates", 2, R"({"kind":"values","values":["10.02.2024"]})", {3}},
      {"date group year", 2, R"({"kind":"values","values":[],"dateGroups":[{"grouping":"year","year":2023}]})", {9}},
      {"date group month", 2, R"({"kind":"values","values":[],"dateGroups":[{"grouping":"month","year":2024,"month":2}]})", {3, 10}},
      // ş is a letter of its own: "s*" does not take şeker.
      {"begins with", 0, R"({"kind":"custom","custom":[{"op":"equal","value":"s*"}]})", {3}},
      {"contains", 0, R"({"kind":"custom","custom":[{"op":"equal","value":"*e*"}]})", {2, 7, 8}},
      {"does not equal", 0, R"({"kind":"custom","custom":[{"op":"notEqual","value":"cam"}]})", {2, 3, 4, 6, 7, 8, 9, 10}},
      {"between", 1, R"({"kind":"custom","and":true,"custom":[{"op":"greaterThan","value":"50"},{"op":"lessThanOrEqual","value":"80"}]})",
       {5, 9, 10}},
      {"either", 1, R"({"kind":"custom","custom":[{"op":"lessThan","value":"20"},{"op":"greaterThanOrEqual","value":"90"}]})", {2, 7}},
      {"top 3", 1, R"({"kind":"top10","top":true,"count":3})", {5, 7, 10}},
      {"bottom 20 percent", 1, R"({"kind":"top10","top":false,"percent":true,"count":20})", {2}},
      {"above average", 1, R"({"kind":"dynamic","type":"aboveAverage"})", {5, 7, 9, 10}},
      {"below average", 1, R"({"kind":"dynamic","type":"belowAverage"})", {2, 4, 6, 8}},
      {"this month", 2, R"({"kind":"dynamic","type":"thisMonth"})", {3, 10}},
      {"last month", 2, R"({"kind":"dynamic","type":"lastMonth"})", {2}},
      {"last year", 2, R"({"kind":"dynamic","type":"lastYear"})", {9}},
      {"this quarter", 2, R"({"kind":"dynamic","type":"thisQuarter"})", {2, 3, 4, 10}},
      {"next quarter", 2, R"({"kind":"dynamic","type":"nextQuarter"})", {5, 6, 7}},
      {"year to date", 2, R"({"kind":"dynamic","type":"yearToDate"})", {2, 3}},
      {"today", 2, R"({"kind":"dynamic","type":"today"})", {3}, 45332},
      {"this week (Sunday 11.02 to 17.02)", 2, R"({"kind":"dynamic","type":"thisWeek"})", {}, 45337},
      {"last week", 2, R"({"kind":"dynamic","type":"lastWeek"})", {3}, 45337},
      {"every July", 2, R"({"kind":"dynamic","type":"M7"})", {8}},
      {"every first quarter", 2, R"({"kind":"dynamic","type":"Q1"})", {2, 3, 4, 10}},
      {"fill colour", 3, R"({"kind":"color","cellColor":true,"color":"#FF0000"})", {2, 5, 8}},
      {"no fill", 3, R"({"kind":"color","cellColor":true,"color":""})", {3, 4, 6, 7, 9, 10}},
  };
  // Each case passes its own reference day. The today case uses 10.02.2024 to hit row 3, and the
  // this-week span around 15.02.2024 holds no date.
  for (const auto& c : cases) EXPECT_EQ(visible(c.colId, c.criteria, c.today), c.rows) << c.name;
}

TEST_F(FilterSheet, ValueListIsInTurkishOrderWithBlanksLastAndFollowsOtherColumns) {
  kit::SheetFilter f;
  f.range = {0, 0, 9, 3};
  auto list = kit::filterList(env(), f, 0);
  std::vector<std::string> texts;
  for (const auto& item : list.items) texts.push_back(item.text);
  // Turkish order puts c before ç, ı before i, o before ö and s before ş. Comparison ignores case,
  // so Ördek follows ot, and the blank entry comes last.
  EXPECT_EQ(texts, (std::vector<std::string>{"cam", "çay", "ılık", "iğne", "ot", "Ördek", "sabun", "şeker", ""}));
  EXPECT_FALSE(list.numeric);
  // No name cell has a fill, so only the empty colour appears. Column D lists no fill first, then
  // the red fill in upper case, although it was stored as "#ff0000".
  EXPECT_EQ(list.fillColors, (std::vector<std::string>{""}));
  EXPECT_EQ(kit::filterList(env(), f, 3).fillColors, (std::vector<std::string>{"", "#FF0000"}));

  // Amounts in value order; only the rows the name filter leaves.
  auto names = kit::filterColumnFromJson(json::parse(R"({"colId":0,"kind":"values","values":["çay","cam","şeker"]})").as_object());
  // With names limited to çay, cam and şeker, column B lists only their amounts 30, 70 and 10,
  // sorted as numbers.
  f.columns.push_back(*names);
  list = kit::filterList(env(), f, 1);
  texts.clear();
  for (const auto& item : list.items) texts.push_back(item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"10", "30", "70"}));
  EXPECT_TRUE(list.numeric);

  // The filtered column itself lists every value, ticked as its criterion says.
  list = kit::filterList(env(), f, 0);
  std::vector<std::string> ticked;
  for (const auto& item : list.items) {
    if (item.checked) ticked.push_back(item.text);
  }
  EXPECT_EQ(list.items.size(), 9u);
  EXPECT_EQ(ticked, (std::vector<std::string>{"cam", "çay", "şeker"}));
}

TEST_F(FilterSheet, CommandsFlagRowsApartFromRowsHiddenByHandAndUndo) {
  // The active cell is row 2, column 1 (B3), inside the data block.
  sheet().selection().ranges = {CellRange::cell(2, 1)};
  sheet().selection().active = {2, 1};
  // Row index 5 (sheet row 6) is hidden by hand before any filter exists.
  ASSERT_TRUE(run("sheet.command.set-row-hidden", {{"ranges", json::array{kit::rangeToJson({5, 0, 5, 3})}}}));
  // Without a range, the toggle takes the contiguous block around the active cell, as checked on
  // the next line.
  ASSERT_TRUE(run("sheet.command.smart-toggle-filter"));
  ASSERT_TRUE(book->sideRecords().filters.contains("s1"));
  EXPECT_EQ(book->sideRecords().filters.at("s1").range, (CellRange{0, 0, 9, 3}));  // the block around the active cell

  // Turkish entry of the value: "55,5" is 55.5.
  ASSERT_TRUE(run("sheet.command.set-filter-criteria",
                  {{"col", 1}, {"criteria", json::parse(R"({"kind":"custom","custom":[{"op":"greaterThan","value":"55,5"}]})")}}));
  EXPECT_EQ(filteredRows(), (std::vector<int>{2, 3, 4, 6, 8}));
  EXPECT_TRUE(handHidden(5));  // row 6 stays hidden by hand too

  // Showing rows by hand leaves the filter's rows hidden.
  ASSERT_TRUE(run("sheet.command.set-specific-rows-visible", {{"ranges", json::array{kit::rangeToJson({0, 0, 9, 3})}}}));
  EXPECT_EQ(filteredRows(), (std::vector<int>{2, 3, 4, 6, 8}));
  EXPECT_FALSE(handHidden(5));

  // Data changed under the filter shows after reapplying.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                 {{"range", kit::rangeToJson(CellRange::cell(1, 1))}, {"value", json::parse(R"({"1":{"1":{"v":100}}})")}}));
  EXPECT_TRUE(filtered(1));
  ASSERT_TRUE(run("sheet.command.re-calc-filter"));
  EXPECT_FALSE(filtered(1));

  // Clearing criteria unflags every row but keeps the filter record and its range.
  ASSERT_TRUE(run("sheet.command.clear-filter-criteria"));
  EXPECT_TRUE(filteredRows().empty());
  EXPECT_TRUE(book->sideRecords().filters.at("s1").columns.empty());
  // The first undo reverts the clear, giving the state after re-calc. The second reverts re-calc,
  // flagging row 2 again despite its new value.
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(filteredRows(), (std::vector<int>{3, 4, 6, 8}));
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(filteredRows(), (std::vector<int>{2, 3, 4, 6, 8}));

  // Turning the filter off shows its rows and drops it; undo brings both back.
  ASSERT_TRUE(run("sheet.command.smart-toggle-filter"));
  EXPECT_FALSE(book->sideRecords().filters.contains("s1"));
  EXPECT_TRUE(filteredRows().empty());
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(filteredRows(), (std::vector<int>{2, 3, 4, 6, 8}));
}

TEST_F(FilterSheet, FilterMovesWithInsertedAndRemovedRowsAndColumns) {
  // Here the range is given explicitly rather than taken from the selection.
  ASSERT_TRUE(run("sheet.command.smart-toggle-filter", {{"range", kit::rangeToJson({0, 0, 9, 3})}}));
  ASSERT_TRUE(run("sheet.command.set-filter-criteria", {{"col", 3}, {"criteria", json::parse(R"({"kind":"color","color":"#ff0000"})")}}));
  // A column inserted at B shifts D to E. The range widens to column 4 and the criterion's colId
  // moves from 3 to 4.
  ASSERT_TRUE(run("sheet.command.insert-col", {{"range", kit::rangeToJson({0, 1, 0, 1})}}));
  auto f = book->sideRecords().filters.at("s1");
  EXPECT_EQ(f.range, (CellRange{0, 0, 9, 4}));
  ASSERT_EQ(f.columns.size(), 1u);
  EXPECT_EQ(f.columns[0].colId, 4);
  // Two rows inserted at the top move the range down by two. Flagged rows 3, 4, 6, 7, 9 and 10
  // become 5, 6, 8, 9, 11 and 12.
  ASSERT_TRUE(run("sheet.command.insert-row", {{"range", kit::rangeToJson({0, 0, 1, 0})}}));
  f = book->sideRecords().filters.at("s1");
  EXPECT_EQ(f.range, (CellRange{2, 0, 11, 4}));
  EXPECT_EQ(filteredRows(), (std::vector<int>{5, 6, 8, 9, 11, 12}));  // flags moved with their rows
  // Removing column E, the filtered column, narrows the range back to four columns.
  ASSERT_TRUE(run("sheet.command.remove-col", {{"range", kit::rangeToJson({0, 4, 0, 4})}}));
  f = book->sideRecords().filters.at("s1");
  EXPECT_EQ(f.range, (CellRange{2, 0, 11, 3}));
  EXPECT_TRUE(f.columns.empty());  // its column went
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(book->sideRecords().filters.at("s1").columns.size(), 1u);
}

TEST_F(FilterSheet, CustomSortByKeysAndColourMovesFormulasWithTheirRows) {
  // E = B * 2 on every data row.
  json::object formulas;
  // Each formula in column E refers to column B of its own row; for example, data row index 1 gets
  // =B2*2.
  for (int r = 1; r <= 9; ++r) formulas[std::to_string(r)] = json::object{{"4", {{"f", "=B" + std::to_string(r + 1) + "*2"}}}};
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", kit::rangeToJson({1, 4, 9, 4})}, {"value", formulas}}));
  // Returns "" for a missing or non-text cell, so the blank name reads as "".
  auto name = [&](int row) {
    const kit::Cell* c = sheet().cell(row, 0);
    return c && c->kind == kit::ValueKind::Text ? std::string(book->text(c->v.text)) : std::string();
  };
  auto formula = [&](int row) { return kit::cellToJson(*book, *sheet().cell(row, 4)).at("f").as_string(); };

  // Keys apply in order. First comes whether column D has the red fill, with ascending placing red
  // rows first; then column A descending.
  ASSERT_TRUE(run("sheet.command.sort-range-custom",
                  {{"range", kit::rangeToJson({0, 0, 9, 4})},
                   {"hasHeader", true},
                   {"keys", json::parse(R"([{"column":3,"by":"cellColor","color":"#FF0000","order":"asc"},{"column":0,"order":"desc"}])")}}));
  // hasHeader keeps row 0 out of the sort.
  EXPECT_EQ(name(0), "Ad");  // the header row stays
  std::vector<std::string> names;
  for (int r = 1; r <= 9; ++r) names.push_back(name(r));
  // Red rows first (Z→A among them), then the rest Z→A, the blank name last.
  EXPECT_EQ(names, (std::vector<std::string>{"şeker", "Ördek", "cam", "sabun", "ot", "iğne", "ılık", "çay", ""}));
  // After the move, each formula still names its own row's B cell, so relative references follow
  // their row.
  for (int r = 1; r <= 9; ++r) EXPECT_EQ(formula(r), "=B" + std::to_string(r + 1) + "*2") << r;
  // The amounts moved with the names.
  EXPECT_EQ(sheet().cell(1, 1)->v.number, 10);
  EXPECT_EQ(sheet().cell(2, 1)->v.number, 40);
}

TEST_F(FilterSheet, CaseSensitiveSortPutsLowerCaseFirst) {
  json::object rows;
  const char* words[] = {"Elma", "elma", "ELMA", "armut"};
  // The four words go in rows 20 to 23, below the fixture's data.
  for (int i = 0; i < 4; ++i) rows[std::to_string(20 + i)] = json::object{{"0", {{"v", words[i]}}}};
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", kit::rangeToJson({20, 0, 23, 0})}, {"value", rows}}));
  ASSERT_TRUE(run("sheet.command.sort-range-custom",
                  {{"range", kit::rangeToJson({20, 0, 23, 0})}, {"caseSensitive", true}, {"keys", json::parse(R"([{"column":0}])")}}));
  std::vector<std::string> out;
  for (int r = 20; r < 24; ++r) out.emplace_back(book->text(sheet().cell(r, 0)->v.text));
  // a before e puts armut first. Among the equal spellings of elma, lower case comes before
  // capitalised, and capitalised before all upper case.
  EXPECT_EQ(out, (std::vector<std::string>{"armut", "elma", "Elma", "ELMA"}));
}

}  // namespace
}  // namespace telvo::locale
