/*
 * Checks the object form of the snapshot reader and writer: a fixture must come back unchanged
 * through canonicalJson after one and two passes, the model must hold its tab order, sizes,
 * freeze, styles and active sheet, absent fields must be written with fixed defaults, and
 * malformed or out-of-grid input must be refused with an error code. Two helpers are tested
 * directly as well: dropInvalidMerges on overlapping ranges, and StyleTable's interning and
 * merging of inline styles. Each test reads its own Workbook, so no state is shared between them.
 */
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
  // Compared with the original input rather than the first output, so drift over two passes would
  // show.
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
  // The title cell keeps a reference to the named style "baslik" rather than a copy of its fields.
  EXPECT_TRUE(book->styles().isNamed(title->style));
  EXPECT_EQ(book->styles().name(title->style), "baslik");
  const Cell* shared = s.cell(1, 5);
  ASSERT_NE(shared, nullptr);
  // Cells (1,5) and (1,4) resolve to content records with the same sharedId.
  EXPECT_EQ(book->contents().get(shared->content).sharedId, book->contents().get(s.cell(1, 4)->content).sharedId);

  // The hidden first sheet is skipped when choosing the active sheet.
  EXPECT_EQ(book->activeSheet()->id(), "sheet-1");
}

TEST(Snapshot, AbsentFieldsTakeTheKitDefaults) {
  // Sheet "a" is an empty record and missing from sheetOrder, so every field written for it is a
  // default.
  const auto snap = boost::json::parse(R"({"id":"w","sheets":{"a":{},"b":{"name":"İkinci","cellData":{"0":{"0":{"v":5}}}}},
                                           "sheetOrder":["b"]})").as_object();
  auto book = readSnapshot(snap).value();
  ASSERT_EQ(book->sheetCount(), 2u);
  EXPECT_EQ(book->sheetAt(0).id(), "b");
  EXPECT_EQ(book->sheetAt(1).id(), "a");  // missing from the order: kept after it

  const auto out = writeSnapshot(*book);
  const auto& a = out.at("sheets").at("a").as_object();
  // The defaults the writer fills in for an empty record, e.g. 1000 rows, 20 columns, freeze start
  // at -1 and a 46-wide row header.
  const auto expected = boost::json::parse(R"({
    "id":"a","name":"Sheet1","tabColor":"","hidden":0,"rowCount":1000,"columnCount":20,"zoomRatio":1,
    "freeze":{"xSplit":0,"ySplit":0,"startRow":-1,"startColumn":-1},"scrollTop":0,"scrollLeft":0,
    "defaultColumnWidth":88,"defaultRowHeight":24,"mergeData":[],"cellData":{},"rowData":{},"columnData":{},
    "showGridlines":1,"rowHeader":{"width":46,"hidden":0},"columnHeader":{"height":20,"hidden":0},"rightToLeft":0})");
  EXPECT_EQ(canonicalJson(a), canonicalJson(expected));
  // defaultStyle is written only when set, and the workbook gets empty styles and resources rather
  // than none.
  EXPECT_FALSE(a.contains("defaultStyle"));
  EXPECT_TRUE(out.at("styles").as_object().empty());
  EXPECT_TRUE(out.at("resources").as_array().empty());
  // The written order lists both sheets, adding the one the input left out.
  EXPECT_EQ(out.at("sheetOrder").as_array().size(), 2u);
}

TEST(Snapshot, EmptyCellRecordsAreDroppedAndBadSheetsRefused) {
  // Each of the three cell records holds nothing: no fields, a null value, an empty style.
  auto book = readSnapshot(boost::json::parse(R"({"sheets":{"a":{"cellData":{"0":{"0":{},"1":{"v":null},"2":{"s":{}}}}}}})").as_object()).value();
  EXPECT_EQ(book->sheetAt(0).cellCount(), 0u);

  // A sheet record that is a number fails the whole read, while the empty cells above only leave
  // the sheet empty.
  auto bad = readSnapshot(boost::json::parse(R"({"sheets":{"a":3}})").as_object());
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(readSnapshotText("{not json").ok());
}

TEST(Snapshot, WhatLiesPastTheGridIsRefusedAndSizesAreClamped) {
  struct Case {
    const char* name;
    const char* sheet;
    const char* code;  // "" when it must read
  };
  // Row 1048575, column 16383 is the last cell that reads; one past either, an index past int32,
  // and row or column records past the grid fail with out-of-grid, while keys that are not plain
  // non-negative decimals ("-1", "x", "+1") are skipped.
  const Case cases[] = {
      {"last cell", R"({"cellData":{"1048575":{"16383":{"v":1}}}})", ""},
      {"row past the grid", R"({"cellData":{"1048576":{"0":{"v":1}}}})", "out-of-grid"},
      {"column past the grid", R"({"cellData":{"0":{"16384":{"v":1}}}})", "out-of-grid"},
      {"index past int32", R"({"cellData":{"99999999999":{"0":{"v":1}}}})", "out-of-grid"},
      {"row record past the grid", R"({"rowData":{"2147483646":{"h":5}}})", "out-of-grid"},
      {"column record past the grid", R"({"columnData":{"16384":{"w":5}}})", "out-of-grid"},
      {"keys that are not indexes are skipped", R"({"cellData":{"-1":{"0":{"v":1}},"x":{"0":{"v":1}},"0":{"+1":{"v":1}}}})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = readSnapshot(boost::json::parse(std::string(R"({"sheets":{"a":)") + c.sheet + "}}").as_object());
    // An empty code, whose first character is NUL, marks a case that must read.
    if (*c.code) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, c.code);
    } else {
      EXPECT_TRUE(r.ok());
    }
  }
  // Out-of-range numbers are clamped, not refused: rowCount 1e300 becomes kMaxRows, columnCount
  // -1e300 becomes 1, xSplit kMaxColumns - 1, ySplit -5 becomes 0 and startRow kMaxRows - 1; the
  // merge past the grid is dropped and one remains.
  auto book = readSnapshot(boost::json::parse(R"({"sheets":{"a":{"rowCount":1e300,"columnCount":-1e300,
      "freeze":{"xSplit":1e300,"ySplit":-5,"startRow":1e12,"startColumn":-1},
      "mergeData":[{"startRow":1e300,"startColumn":0,"endRow":1e301,"endColumn":1},{"startRow":0,"startColumn":0,"endRow":1,"endColumn":1}]}}})").as_object()).value();
  const auto& cfg = book->sheetAt(0).config();
  EXPECT_EQ(cfg.rowCount, kMaxRows);
  EXPECT_EQ(cfg.columnCount, 1);
  EXPECT_EQ(cfg.freeze.xSplit, kMaxColumns - 1);
  EXPECT_EQ(cfg.freeze.ySplit, 0);
  EXPECT_EQ(cfg.freeze.startRow, kMaxRows - 1);
  EXPECT_EQ(book->sheetAt(0).merges().size(), 1u);
}

TEST(Merges, OfOverlappingOnesTheFirstFromTheTopLeftIsKept) {
  struct Case {
    const char* name;
    std::vector<CellRange> in;
    std::vector<CellRange> kept;
  };
  const Case cases[] = {
      {"disjoint kept", {{0, 0, 1, 1}, {0, 2, 1, 3}, {2, 0, 2, 3}}, {{0, 0, 1, 1}, {0, 2, 1, 3}, {2, 0, 2, 3}}},
      {"later overlap dropped", {{0, 0, 2, 2}, {1, 1, 3, 3}, {0, 4, 0, 5}}, {{0, 0, 2, 2}, {0, 4, 0, 5}}},
      {"contained dropped", {{0, 0, 9, 9}, {3, 3, 4, 4}}, {{0, 0, 9, 9}}},
      {"containing one listed later still starts first", {{5, 5, 6, 6}, {0, 0, 9, 9}}, {{0, 0, 9, 9}}},
      {"overlap reaching down from an earlier row", {{4, 4, 8, 4}, {0, 0, 5, 4}}, {{0, 0, 5, 4}}},
      {"touching corners kept", {{0, 0, 1, 1}, {2, 2, 3, 3}}, {{0, 0, 1, 1}, {2, 2, 3, 3}}},
      {"single cell and past the grid dropped", {{0, 0, 0, 0}, {0, 0, kMaxRows, 1}, {1, 1, 2, 2}}, {{1, 1, 2, 2}}},
      {"expired spans free their columns", {{0, 0, 1, 5}, {2, 0, 3, 5}, {2, 6, 2, 7}}, {{0, 0, 1, 5}, {2, 0, 3, 5}, {2, 6, 2, 7}}},
      {"duplicate dropped", {{0, 0, 1, 1}, {0, 0, 1, 1}}, {{0, 0, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto merges = c.in;
    // Returns the count removed and edits the vector in place; "containing one listed later" shows
    // the winner is the range starting first from the top left, not the one listed first, and
    // ranges whose corners only touch do not overlap.
    EXPECT_EQ(dropInvalidMerges(merges), c.in.size() - c.kept.size());
    EXPECT_EQ(merges, c.kept);
  }
}

TEST(StyleTable, InlineStylesAreDeduplicatedWhateverTheKeyOrder) {
  StyleTable t;
  const auto a = t.internInline(boost::json::parse(R"({"bl":1,"cl":{"rgb":"#000000"}})").as_object());
  const auto b = t.internInline(boost::json::parse(R"({"cl":{"rgb":"#000000"},"bl":1})").as_object());
  // Key order does not change the interned id.
  EXPECT_EQ(a, b);
  // An empty style interns to id 0.
  EXPECT_EQ(t.internInline({}), 0u);

  // Merging: null removes, borders merge side by side, the rest replaces.
  const auto base = t.internInline(boost::json::parse(R"({"bl":1,"bd":{"t":{"s":1}}})").as_object());
  const auto patch = t.internPatch(boost::json::parse(R"({"bl":null,"it":1,"bd":{"b":{"s":13}}})").as_object());
  // In the merged record bl is gone because null removed it, it is added, and bd holds the base's
  // top side beside the patch's bottom side.
  const auto merged = t.merge(base, patch);
  EXPECT_EQ(canonicalJson(t.record(merged)), canonicalJson(boost::json::parse(R"({"it":1,"bd":{"t":{"s":1},"b":{"s":13}}})")));
}

}  // namespace
}  // namespace telvo::kit
