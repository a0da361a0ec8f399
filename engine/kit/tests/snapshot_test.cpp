#include "kit/pools.hpp"
#include "kit/snapshot.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

using test::loadJson;

TEST(Snapshot, RichSnapshotRoundTripsLosslessly) {
  const auto input = loadJson("rich_snapshot.json");
  auto book = readSnapshot(input);
  ASSERT_TRUE(book.ok());
  const auto output = writeSnapshot(*book.value());
  EXPECT_EQ(canonicalJson(output), canonicalJson(input));

  // And again from our own output: nothing drifts on repeated loads.
  auto again = readSnapshot(output);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(canonicalJson(writeSnapshot(*again.value())), canonicalJson(input));
}

TEST(Snapshot, ModelHoldsWhatTheSnapshotSays) {
  auto book = readSnapshot(loadJson("rich_snapshot.json")).value();
  ASSERT_EQ(book->sheetCount(), 2u);
  EXPECT_EQ(book->sheetAt(0).id(), "sheet-2");  // tab order, not map order
  const Worksheet& s = *book->sheetById("sheet-1");
  EXPECT_EQ(s.name(), "Satış 2024");
  EXPECT_EQ(s.merges().size(), 2u);
  EXPECT_EQ(s.cellCount(), 10u);
  EXPECT_DOUBLE_EQ(s.rowHeight(0), 40);
  EXPECT_DOUBLE_EQ(s.rowHeight(1), 19);  // the sheet default
  EXPECT_TRUE(s.rowInfo().find(3)->hidden());
  EXPECT_DOUBLE_EQ(s.columnWidth(1), 150);
  EXPECT_EQ(s.config().freeze, (Freeze{1, 2, 2, 1}));

  // Named styles stay references; inline records are shared by content.
  const Cell* title = s.cell(0, 0);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(book->styles().isNamed(title->style));
  EXPECT_EQ(book->styles().name(title->style), "baslik");
  const Cell* shared = s.cell(1, 5);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(book->contents().get(shared->content).sharedId, book->contents().get(s.cell(1, 4)->content).sharedId);

  // The hidden first sheet is skipped when choosing the active sheet.
  EXPECT_EQ(book->activeSheet()->id(), "sheet-1");
}

TEST(Snapshot, AbsentFieldsTakeTheKitDefaults) {
  const auto snap = boost::json::parse(R"({"id":"w","sheets":{"a":{},"b":{"name":"İkinci","cellData":{"0":{"0":{"v":5}}}}},
                                           "sheetOrder":["b"]})").as_object();
  auto book = readSnapshot(snap).value();
  ASSERT_EQ(book->sheetCount(), 2u);
  EXPECT_EQ(book->sheetAt(0).id(), "b");
  EXPECT_EQ(book->sheetAt(1).id(), "a");  // missing from the order: kept after it

  const auto out = writeSnapshot(*book);
  const auto& a = out.at("sheets").at("a").as_object();
  const auto expected = boost::json::parse(R"({
    "id":"a","name":"Sheet1","tabColor":"","hidden":0,"rowCount":1000,"columnCount":20,"zoomRatio":1,
    "freeze":{"xSplit":0,"ySplit":0,"startRow":-1,"startColumn":-1},"scrollTop":0,"scrollLeft":0,
    "defaultColumnWidth":88,"defaultRowHeight":24,"mergeData":[],"cellData":{},"rowData":{},"columnData":{},
    "showGridlines":1,"rowHeader":{"width":46,"hidden":0},"columnHeader":{"height":20,"hidden":0},"rightToLeft":0})");
  EXPECT_EQ(canonicalJson(a), canonicalJson(expected));
  EXPECT_FALSE(a.contains("defaultStyle"));
  EXPECT_TRUE(out.at("styles").as_object().empty());
  EXPECT_TRUE(out.at("resources").as_array().empty());
  EXPECT_EQ(out.at("sheetOrder").as_array().size(), 2u);
}

TEST(Snapshot, EmptyCellRecordsAreDroppedAndBadSheetsRefused) {
  auto book = readSnapshot(boost::json::parse(R"({"sheets":{"a":{"cellData":{"0":{"0":{},"1":{"v":null},"2":{"s":{}}}}}}})").as_object()).value();
  EXPECT_EQ(book->sheetAt(0).cellCount(), 0u);

  auto bad = readSnapshot(boost::json::parse(R"({"sheets":{"a":3}})").as_object());
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(readSnapshotText("{not json").ok());
}

TEST(StyleTable, InlineStylesAreDeduplicatedWhateverTheKeyOrder) {
  StyleTable t;
  const auto a = t.internInline(boost::json::parse(R"({"bl":1,"cl":{"rgb":"#000000"}})").as_object());
  const auto b = t.internInline(boost::json::parse(R"({"cl":{"rgb":"#000000"},"bl":1})").as_object());
  EXPECT_EQ(a, b);
  EXPECT_EQ(t.internInline({}), 0u);

  // Merging: null removes, borders merge side by side, the rest replaces.
  const auto base = t.internInline(boost::json::parse(R"({"bl":1,"bd":{"t":{"s":1}}})").as_object());
  const auto patch = t.internPatch(boost::json::parse(R"({"bl":null,"it":1,"bd":{"b":{"s":13}}})").as_object());
  const auto merged = t.merge(base, patch);
  EXPECT_EQ(canonicalJson(t.record(merged)), canonicalJson(boost::json::parse(R"({"it":1,"bd":{"t":{"s":1},"b":{"s":13}}})")));
}

}  // namespace
}  // namespace telvo::kit
