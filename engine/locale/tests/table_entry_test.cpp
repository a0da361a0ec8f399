// Structured references typed the Turkish way (";" between items and
// arguments, Turkish item specifiers and function names) through the cell
// editor's entry path, with the results Excel gives.

#include "kit/formula/engine.hpp"
#include "kit/formula/value.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "locale/formula_entry.hpp"
#include "locale/function_names.hpp"

#include <gtest/gtest.h>

namespace telvo::locale {
namespace {

namespace json = boost::json;
using kit::formula::Value;

// Fixture for typing into a table. It registers the Turkish function names, builds a one-sheet
// workbook, writes a header row and two data rows into A1:D3 and turns that range into table
// Tablo1. The data rows leave the Tutar column empty, so the tests can fill it with formulas.
class TableEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT_TRUE inside SetUp only returns from SetUp, so a failed registration still lets the
    // test body run, and it then fails on its own.
    ASSERT_TRUE(registerTurkishFunctionNames(engine_));
    json::object snap{{"id", "book"},
                      {"sheetOrder", json::array{"s1"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sayfa1"}}}}}};
    book_ = kit_.createWorkbook(snap).value();
    auto v = [](json::value x) { return json::object{{"v", std::move(x)}}; };
    const json::array rows{json::array{v("Ürün"), v("Fiyat"), v("Adet"), v("Tutar")},
                           json::array{v("Elma"), v(2), v(10)},
                           json::array{v("Armut"), v(3), v(5)}};
    // Values go in before the table is inserted, so insert-table finds the header texts already in
    // row 0.
    ASSERT_TRUE(kit_.executeCommand("sheet.command.set-range-values",
                                    {{"range", kit::rangeToJson(kit::CellRange{0, 0, 2, 3})}, {"value", rows}}));
    ASSERT_TRUE(kit_.executeCommand("sheet.command.insert-table",
                                    {{"range", kit::rangeToJson(kit::CellRange{0, 0, 2, 3})}, {"name", "Tablo1"}}));
  }

  // Takes the path the cell editor takes. interceptCellEdit turns the typed Turkish text into a
  // cell record, set-range-values commits that record, and the computed value is then read back. A
  // cell that is missing after the commit gives an empty Value.
  Value type(std::int32_t row, std::int32_t col, const char* typed) {
    const json::object record = kit_.interceptCellEdit(kit::CellEditContext{*book_, book_->sheetAt(0), row, col}, {{"f", typed}});
    EXPECT_TRUE(kit_.executeCommand("sheet.command.set-range-values",
                                    {{"range", kit::rangeToJson(kit::CellRange::cell(row, col))}, {"value", json::array{json::array{record}}}}));
    const kit::Cell* c = book_->sheetAt(0).cell(row, col);
    return c ? kit::formula::cellValue(*book_, *c).owned() : Value();
  }

  kit::Kit kit_;
  // Built from kit_, so it relies on kit_ being declared, and therefore constructed, before it.
  kit::formula::Engine engine_{kit_};
  kit::Workbook* book_ = nullptr;
  // Installed while the fixture is being constructed, before SetUp runs, and held for the
  // fixture's lifetime so every type() call goes through the Turkish entry path.
  kit::Subscription entry_ = installFormulaEntry(kit_);
};

TEST_F(TableEntry, TurkishFormulasComputeOverTheTable) {
  struct Case {
    std::int32_t row, col;
    const char* typed;
    Value expected;
  };
  // Worked results: row 1 gives Fiyat*Adet = 2*10 = 20 and row 2 gives 3*5 = 15, so Tutar sums to
  // 35. Headers plus data of Adet is "Adet", 10 and 5, and the header text adds nothing to the sum
  // of 15. The Fiyat total 5 > 4 gives "çok". Fiyat:Adet averages (2+3+10+5)/4 = 5.
  const Case cases[] = {
      {1, 3, "=[@Fiyat]*[@Adet]", Value(20.0)},
      {2, 3, "=[@Fiyat]*[@Adet]", Value(15.0)},
      {0, 5, "=TOPLA(Tablo1[Tutar])", Value(35.0)},
      {1, 5, "=TOPLA(Tablo1[[#Başlıklar];[#Veri];[Adet]])", Value(15.0)},
      {2, 5, "=EĞER(TOPLA(Tablo1[Fiyat])>4;\"çok\";\"az\")", Value(std::string("çok"))},
      {3, 5, "=DÜŞEYARA(\"Armut\";Tablo1;3;YANLIŞ)", Value(5.0)},
      {4, 5, "=DÜŞEYARA(\"Armut\";Tablo1[#Tümü];3;YANLIŞ)", Value(5.0)},
      {5, 5, "=ORTALAMA(Tablo1[[Fiyat]:[Adet]])", Value(5.0)},
  };
  for (const auto& c : cases) {
    const Value got = type(c.row, c.col, c.typed);
    EXPECT_EQ(got.kind(), c.expected.kind()) << c.typed;
    // A kind mismatch is already reported above, so the payloads are compared only when the kinds
    // agree.
    if (got.kind() != c.expected.kind()) continue;
    if (got.isNumber()) {
      EXPECT_DOUBLE_EQ(got.num(), c.expected.num()) << c.typed;
    } else if (got.kind() == kit::formula::Kind::Text) {
      EXPECT_EQ(got.text(), c.expected.text()) << c.typed;
    } else if (got.kind() == kit::formula::Kind::Error) {
      EXPECT_EQ(got.error(), c.expected.error()) << c.typed;
    }
  }
}

}  // namespace
}  // namespace telvo::locale
