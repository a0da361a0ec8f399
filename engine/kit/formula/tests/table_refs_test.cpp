// Structured references to tables: what each form covers, the calculated
// column that reads its own row, and formulas following the table through
// rename, resize, structural edits and undo.

#include "harness.hpp"

#include "kit/formula/parser.hpp"
#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"

namespace telvo::kit::formula::test {
namespace {

// Tablo1 at A1:D5 on Sheet1, made by the insert-table command:
//   Ürün  Fiyat Adet Tutar
//   Elma  2     10   =[@Fiyat]*[@Adet]   → 20
//   Armut 3     5    …                   → 15
//   Kiraz 10    2                        → 20
//   Muz   4     6                        → 24
class TableSheet : public Sheet {
 public:
  TableSheet() {
    EXPECT_TRUE(setRows("A1", {{"Ürün", "Fiyat", "Adet", "Tutar"},
                               {"Elma", 2, 10, nullptr},
                               {"Armut", 3, 5, nullptr},
                               {"Kiraz", 10, 2, nullptr},
                               {"Muz", 4, 6, nullptr}}));
    EXPECT_TRUE(kit.executeCommand("sheet.command.insert-table", {{"unitId", book->id()},
                                                                   {"subUnitId", "s1"},
                                                                   {"range", rangeToJson({0, 0, 4, 3})},
                                                                   {"name", "Tablo1"}})
                    .ok);
    for (const char* cell : {"D2", "D3", "D4", "D5"}) EXPECT_TRUE(set(cell, "=[@Fiyat]*[@Adet]"));
  }
};

struct Case {
  const char* name;
  const char* formula;
  Value expected;
};

TEST(TableRefs, FormsCoverTheirCells) {
  TableSheet s;
  const Case cases[] = {
      {"calculated_column", "=D3", Value(15.0)},
      {"column", "=SUM(Tablo1[Tutar])", Value(79.0)},
      {"column_case_insensitive", "=SUM(tablo1[fiyat])", Value(19.0)},
      {"all_rows", "=ROWS(Tablo1[#All])", Value(5.0)},
      {"all_alone_is_whole_table", "=COLUMNS(Tablo1[#All])", Value(4.0)},
      {"data", "=ROWS(Tablo1[#Data])", Value(4.0)},
      {"bare_table_is_data", "=ROWS(Tablo1[])", Value(4.0)},
      {"table_name_alone_is_data", "=ROWS(Tablo1)+COLUMNS(tablo1)", Value(8.0)},
      {"headers", "=COUNTA(Tablo1[#Headers])", Value(4.0)},
      {"header_of_column", "=Tablo1[[#Headers],[Adet]]", Value(std::string("Adet"))},
      {"headers_and_data", "=ROWS(Tablo1[[#Headers],[#Data],[Adet]])", Value(5.0)},
      {"column_range", "=SUM(Tablo1[[Fiyat]:[Adet]])", Value(42.0)},
      {"column_range_reversed", "=SUM(Tablo1[[Adet]:[Fiyat]])", Value(42.0)},
      {"turkish_specifiers", "=SUM(Tablo1[[#Veri];[Adet]])", Value(23.0)},
      {"turkish_headers", "=Tablo1[[#Başlıklar];[Fiyat]]", Value(std::string("Fiyat"))},
      {"turkish_all", "=ROWS(Tablo1[#Tümü])", Value(5.0)},
      {"in_function", "=SUMIF(Tablo1[Ürün],\"Kiraz\",Tablo1[Tutar])", Value(20.0)},
      {"no_totals_row", "=SUM(Tablo1[#Totals])", Value::error(ErrorValue::Ref)},
      {"unknown_column", "=SUM(Tablo1[Yok])", Value::error(ErrorValue::Ref)},
      {"unknown_table", "=SUM(Tablo9[Fiyat])", Value::error(ErrorValue::Ref)},
      {"this_row_outside", "=Tablo1[@Fiyat]", Value::error(ErrorValue::Value)},
  };
  for (const auto& c : cases) EXPECT_TRUE(sameValue(s.eval(c.formula), c.expected)) << c.name << ": " << c.formula;
  // A qualified this-row reference in the table's row, beside the table.
  ASSERT_TRUE(s.set("F4", "=Tablo1[@Fiyat]+Tablo1[@[Adet]]"));
  EXPECT_TRUE(sameValue(s.get("F4"), Value(12.0)));
  // From another sheet the table is found by name.
  ASSERT_TRUE(s.set("A1", "=SUM(Tablo1[Adet])", "s2"));
  EXPECT_TRUE(sameValue(s.get("A1", "s2"), Value(23.0)));
}

TEST(TableRefs, DependentsRecalculateWhenTableCellsChange) {
  TableSheet s;
  ASSERT_TRUE(s.set("G1", "=SUM(Tablo1[Tutar])"));
  EXPECT_TRUE(sameValue(s.get("G1"), Value(79.0)));
  ASSERT_TRUE(s.set("B2", 5));  // Elma 5 × 10 = 50
  EXPECT_TRUE(sameValue(s.get("D2"), Value(50.0)));
  EXPECT_TRUE(sameValue(s.get("G1"), Value(109.0)));
}

TEST(TableRefs, FormulasFollowRenameResizeAndRowInserts) {
  TableSheet s;
  ASSERT_TRUE(s.set("G1", "=SUM(Tablo1[Fiyat])"));
  ASSERT_TRUE(s.set("H1", "=ROWS(Tablo1)"));
  EXPECT_TRUE(s.kit.executeCommand("sheet.command.rename-table", {{"name", "tablo1"}, {"newName", "Satislar"}}).ok);
  EXPECT_EQ(s.formula("G1"), "=SUM(Satislar[Fiyat])");
  EXPECT_EQ(s.formula("H1"), "=ROWS(Satislar)");
  EXPECT_TRUE(sameValue(s.get("H1"), Value(4.0)));
  EXPECT_TRUE(sameValue(s.get("G1"), Value(19.0)));
  // The old name is gone, a name in use is refused.
  EXPECT_TRUE(sameValue(s.eval("=SUM(Tablo1[Fiyat])"), Value::error(ErrorValue::Ref)));
  EXPECT_FALSE(s.kit.executeCommand("sheet.command.rename-table", {{"name", "Satislar"}, {"newName", "A1"}}).ok);

  // Resize: one more data row.
  ASSERT_TRUE(s.setRows("A6", {{"Ayva", 100, 1, "=[@Fiyat]*[@Adet]"}}));
  EXPECT_TRUE(sameValue(s.get("G1"), Value(19.0)));
  EXPECT_TRUE(sameValue(s.get("D6"), Value::error(ErrorValue::Ref)));  // outside every table
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.resize-table", {{"name", "Satislar"}, {"range", rangeToJson({0, 0, 5, 3})}}).ok);
  EXPECT_TRUE(sameValue(s.get("G1"), Value(119.0)));
  EXPECT_TRUE(sameValue(s.get("D6"), Value(100.0)));

  // A row inserted inside the table widens it; the sum takes the new row.
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.insert-row", {{"subUnitId", "s1"}, {"range", rangeToJson({2, 0, 2, 5})}}).ok);
  ASSERT_EQ(s.book->sideRecords().tables.size(), 1u);
  EXPECT_EQ(s.book->sideRecords().tables[0].range, (CellRange{0, 0, 6, 3}));
  ASSERT_TRUE(s.set("B3", 1000));
  EXPECT_TRUE(sameValue(s.get("G1"), Value(1119.0)));

  // Undo back to before the resize, then before the table: the references break.
  ASSERT_TRUE(s.kit.undo());  // B3
  ASSERT_TRUE(s.kit.undo());  // insert row
  ASSERT_TRUE(s.kit.undo());  // resize
  EXPECT_TRUE(sameValue(s.get("G1"), Value(19.0)));
  ASSERT_TRUE(s.kit.undo());  // A6:D6
  ASSERT_TRUE(s.kit.undo());  // eval's scratch cell, cleared
  ASSERT_TRUE(s.kit.undo());  // eval's scratch cell, written
  ASSERT_TRUE(s.kit.undo());  // rename
  EXPECT_EQ(s.formula("G1"), "=SUM(Tablo1[Fiyat])");
  EXPECT_TRUE(sameValue(s.get("G1"), Value(19.0)));
}

TEST(TableRefs, InsertTableRules) {
  Sheet s;
  ASSERT_TRUE(s.setRows("B2", {{"Ad", nullptr, "Ad"}}));
  // A one-row selection becomes a two-row table; empty and repeated headers are named.
  auto r = s.kit.executeCommand("sheet.command.insert-table", {{"subUnitId", "s1"}, {"range", rangeToJson({1, 1, 1, 3})}});
  ASSERT_TRUE(r.ok) << r.message;
  const auto& tables = s.book->sideRecords().tables;
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].range, (CellRange{1, 1, 2, 3}));
  EXPECT_EQ(tables[0].columns, (std::vector<std::string>{"Ad", "Sütun2", "Ad2"}));
  EXPECT_TRUE(sameValue(s.get("C2"), Value(std::string("Sütun2"))));
  EXPECT_TRUE(tables[0].name.starts_with("Tablo"));
  EXPECT_EQ(tables[0].name.size(), 9u);
  // Tables may not overlap.
  EXPECT_FALSE(s.kit.executeCommand("sheet.command.insert-table", {{"subUnitId", "s1"}, {"range", rangeToJson({2, 3, 4, 4})}}).ok);
  // Undo removes the table and the header texts it wrote.
  ASSERT_TRUE(s.kit.undo());
  EXPECT_TRUE(s.book->sideRecords().tables.empty());
  EXPECT_TRUE(sameValue(s.get("C2"), Value()));
}

TEST(TableRefs, ColumnsFollowColumnEditsAndTablesTravelInSnapshots) {
  TableSheet s;
  ASSERT_TRUE(s.set("G1", "=SUM(Tablo1[Adet])"));
  ASSERT_TRUE(s.set("G2", "=SUM(Tablo1[Fiyat])"));
  // Removing the Fiyat column: the table narrows, its reference breaks, the others stay.
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.remove-col", {{"subUnitId", "s1"}, {"range", rangeToJson({0, 1, 9, 1})}}).ok);
  const auto& t = s.book->sideRecords().tables.at(0);
  EXPECT_EQ(t.range, (CellRange{0, 0, 4, 2}));
  EXPECT_EQ(t.columns, (std::vector<std::string>{"Ürün", "Adet", "Tutar"}));
  EXPECT_TRUE(sameValue(s.get("F1"), Value(23.0)));
  EXPECT_TRUE(sameValue(s.get("F2"), Value::error(ErrorValue::Ref)));
  // An inserted column inside the table gets a fresh name.
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.insert-col", {{"subUnitId", "s1"}, {"range", rangeToJson({0, 1, 9, 1})}}).ok);
  EXPECT_EQ(s.book->sideRecords().tables.at(0).columns, (std::vector<std::string>{"Ürün", "Sütun1", "Adet", "Tutar"}));
  // The tables go into the snapshot and come back.
  auto again = readSnapshot(writeSnapshot(*s.book));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value()->sideRecords().tables, s.book->sideRecords().tables);
  // Removing the header row removes the table.
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.remove-row", {{"subUnitId", "s1"}, {"range", rangeToJson({0, 0, 0, 9})}}).ok);
  EXPECT_TRUE(s.book->sideRecords().tables.empty());
}

TEST(TableRefs, ParsesAndTranslatesSpecifiers) {
  StructuredRef r;
  ASSERT_TRUE(parseStructuredRef("T[[#Headers],[#Data],[A]:[B]]", r));
  EXPECT_TRUE(r.headers && r.data && !r.all);
  EXPECT_EQ(r.firstColumn, "A");
  EXPECT_EQ(r.lastColumn, "B");
  ASSERT_TRUE(parseStructuredRef("[@[Birim '[TL']]]", r));
  EXPECT_TRUE(r.thisRow);
  EXPECT_EQ(r.table, "");
  EXPECT_EQ(r.firstColumn, "Birim [TL]");
  EXPECT_FALSE(parseStructuredRef("T[[A],[B]]", r));
  EXPECT_FALSE(parseStructuredRef("T[#Nope]", r));
  EXPECT_EQ(englishStructuredRef("Tablo1[[#Başlıklar];[#Veri];[Tutar]]"), "Tablo1[[#Headers],[#Data],[Tutar]]");
  EXPECT_EQ(englishStructuredRef("Tablo1[[#Bu Satır];[Tutar]]"), "Tablo1[[#This Row],[Tutar]]");
  EXPECT_EQ(englishStructuredRef("T['#Veri]"), "T['#Veri]");
}

}  // namespace
}  // namespace telvo::kit::formula::test

namespace telvo::kit::formula::test {
namespace {

// Formulas typed while the calculation after making the table is still queued.
TEST(TableRefs, FormulasTypedBeforeTheQueuedCalculation) {
  ManualScheduler scheduler;
  Sheet s(EngineOptions{&scheduler});
  ASSERT_TRUE(s.setRows("A1", {{"Ürün", "Fiyat", "Adet", "Tutar"}, {"Elma", 2, 10, nullptr}, {"Armut", 3, 5, nullptr}}));
  scheduler.runPending();
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.insert-table", {{"subUnitId", "s1"}, {"range", rangeToJson({0, 0, 2, 3})}, {"name", "Tablo1"}}).ok);
  ASSERT_TRUE(s.set("D2", "=[@Fiyat]*[@Adet]"));
  scheduler.runPending();
  ASSERT_TRUE(s.set("D3", "=[@Fiyat]*[@Adet]"));
  scheduler.runPending();
  EXPECT_TRUE(sameValue(s.get("D2"), Value(20.0)));
  EXPECT_TRUE(sameValue(s.get("D3"), Value(15.0)));
}

}  // namespace
}  // namespace telvo::kit::formula::test
