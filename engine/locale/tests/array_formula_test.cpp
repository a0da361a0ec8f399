// Array evaluation and reference operators, typed the way a Turkish user
// types them (";" between arguments and inside parentheses for unions, a
// space for intersections) and committed through the cell editor's entry
// path, with the results Excel documents.

#include "kit/formula/engine.hpp"
#include "kit/formula/value.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "locale/formula_entry.hpp"
#include "locale/function_names.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace telvo::locale {
namespace {

namespace json = boost::json;
using kit::ErrorValue;
using kit::formula::Kind;
using kit::formula::Value;

struct ArrayCase {
  const char* name;
  const char* cell;   ///< where the formula is typed
  const char* typed;  ///< as the user types it
  /// The values from the formula's cell on, row by row; the cells right of
  /// and below this block stay empty (the result spills exactly this far).
  std::vector<std::vector<Value>> expected;
  // gtest prints a parameter with this, so a failing case shows the formula as typed.
  friend void PrintTo(const ArrayCase& c, std::ostream* os) { *os << c.typed; }
};

// The fixture: A1:A3 = 1 2 3, B1:B3 = 10 20 30, C1:C2 = "elma" "armut".
const ArrayCase kCases[] = {
    // Scalar parameters given a range or an array: one call per element, the results spill.
    {"if_over_a_comparison", "E1", "=EĞER(A1:A3>1;\"büyük\";\"küçük\")", {{"küçük"}, {"büyük"}, {"büyük"}}},
    {"if_picks_branch_elements", "E1", "=EĞER(A1:A3>1;B1:B3;0)", {{0}, {20}, {30}}},
    {"if_without_else_inside_sum", "E1", "=TOPLA(EĞER(A1:A3>1;B1:B3))", {{50}}},
    {"if_broadcasts_a_row_branch", "E1", "=EĞER({1;0};{1,2};3)", {{1, 2}, {3, 3}}},
    {"iferror_maps_errors", "E1", "=EĞERHATA(1/{1;0;2};\"x\")", {{1}, {"x"}, {0.5}}},
    {"iferror_without_errors", "E1", "=EĞERHATA(A1:A3*2;0)", {{2}, {4}, {6}}},
    {"ifna_only_na", "E1", "=EĞERYOKSA({1;2}/{1;0};\"yok\")", {{1}, {ErrorValue::Div0}}},
    {"choose_over_indexes", "E1", "=ELEMAN({1;2};\"a\";\"b\")", {{"a"}, {"b"}}},
    {"choose_bad_index_per_element", "E1", "=ELEMAN({2;3};\"a\";\"b\")", {{"b"}, {ErrorValue::Value}}},
    {"switch_over_a_range", "E1", "=İLKEŞLEŞEN(A1:A3;1;\"bir\";2;\"iki\";\"başka\")", {{"bir"}, {"iki"}, {"başka"}}},
    {"plain_function_lifted", "E1", "=MUTLAK({-1;2;-3})", {{1}, {2}, {3}}},
    {"text_function_lifted", "E1", "=UZUNLUK(C1:C2)", {{4}, {5}}},
    {"index_rows_lifted", "E1", "=İNDİS(B1:B3;{3;1})", {{30}, {10}}},
    {"array_parameter_not_lifted", "E1", "=TOPLA.ÇARPIM((A1:A3>1)*B1:B3)", {{50}}},
    // Operators broadcast: a row against a column, a single value everywhere, #N/A where one side ends.
    {"row_plus_column", "E1", "={1,2,3}+{10;20}", {{11, 12, 13}, {21, 22, 23}}},
    {"range_times_value", "E1", "=A1:A3*2", {{2}, {4}, {6}}},
    {"unequal_rows_na", "E1", "={1,2,3}*{1,2}", {{1, 4, ErrorValue::NA}}},
    {"unequal_ranges_na", "E1", "=A1:A3+B1:B2", {{11}, {22}, {ErrorValue::NA}}},
    {"comparison_of_texts", "E1", "=C1:C2=\"ELMA\"", {{true}, {false}}},
    {"concatenation", "E1", "=C1:C2&\"-\"&A1:A2", {{"elma-1"}, {"armut-2"}}},
    // Unions, typed with ";" inside parentheses.
    {"sum_over_a_union", "E1", "=TOPLA((A1:A3;B1:B3))", {{66}}},
    {"sum_union_and_more", "E1", "=TOPLA((A1;B3);5)", {{36}}},
    {"count_over_a_union", "E1", "=BAĞ_DEĞ_SAY((A1:A2;B1;C1))", {{3}}},
    {"max_over_a_union", "E1", "=MAK((A1:A3;B1))", {{10}}},
    {"areas_of_a_union", "E1", "=AREAS((A1;B1:B2;C1))", {{3}}},
    {"areas_of_a_range", "E1", "=AREAS(A1:B3)", {{1}}},
    {"index_second_area", "E1", "=İNDİS((A1:A3;B1:B3);2;1;2)", {{20}}},
    {"index_area_out_of_range", "E1", "=İNDİS((A1:A3;B1:B3);1;1;3)", {{ErrorValue::Ref}}},
    {"index_area_of_one_range", "E1", "=İNDİS(A1:A3;1;1;2)", {{ErrorValue::Ref}}},
    {"union_as_a_value", "E1", "=(A1;B1)", {{ErrorValue::Value}}},
    {"union_in_arithmetic", "E1", "=(A1;B1)+1", {{ErrorValue::Value}}},
    {"isref_of_a_union", "E1", "=ISREF((A1;B1))", {{true}}},
    // Intersections: a space between references.
    {"intersection_cell", "E1", "=A1:B2 B2:B3", {{20}}},
    {"intersection_in_sum", "E1", "=TOPLA(A1:B3 A2:B2)", {{22}}},
    {"intersection_of_rows_and_columns", "E1", "=TOPLA(2:2 A:A)", {{2}}},
    {"empty_intersection", "E1", "=A1:A2 B1:B2", {{ErrorValue::Null}}},
    {"union_intersected", "E1", "=TOPLA((A1:A3;B1:B3) 2:3)", {{55}}},
    // "@": the cell of a range in the formula's row or column.
    {"at_same_row", "E2", "=@A1:A3", {{2}}},
    {"at_same_column", "B5", "=@A1:C1*2", {{20}}},
    {"at_outside", "E5", "=@A1:A3", {{ErrorValue::Value}}},
    {"at_in_argument", "E3", "=TOPLA(@A1:A3;1)", {{4}}},
    {"at_array_first", "E1", "=@{5,6}", {{5}}},
    // INDIRECT with R1C1 text, relative parts counted from the formula's cell.
    {"indirect_r1c1_absolute", "E1", "=DOLAYLI(\"R2C1\";YANLIŞ)", {{2}}},
    {"indirect_r1c1_relative", "E1", "=DOLAYLI(\"R[1]C[-3]\";YANLIŞ)", {{20}}},
    {"indirect_r1c1_area", "E1", "=TOPLA(DOLAYLI(\"R1C1:R3C2\";YANLIŞ))", {{66}}},
    {"indirect_r1c1_row", "E1", "=TOPLA(DOLAYLI(\"R3\";YANLIŞ))", {{33}}},
    {"indirect_r1c1_sheet", "E1", "=DOLAYLI(\"Sheet1!R1C2\";YANLIŞ)", {{10}}},
    {"indirect_r1c1_outside", "E1", "=DOLAYLI(\"R0C1\";YANLIŞ)", {{ErrorValue::Ref}}},
    {"indirect_r1c1_malformed", "E1", "=DOLAYLI(\"R1C1C\";YANLIŞ)", {{ErrorValue::Ref}}},
    {"indirect_a1_still_works", "E1", "=DOLAYLI(\"B2\")", {{20}}},
};

// Renders a value for failure messages. Errors show their error text, and kinds not listed show as
// "other".
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Number: return "number " + kit::formula::numberToText(v.num());
    case Kind::Text: return "text \"" + std::string(v.text()) + "\"";
    case Kind::Bool: return v.boolean() ? "TRUE" : "FALSE";
    case Kind::Error: return std::string(kit::errorText(v.error()));
    case Kind::Empty: return "empty";
    default: return "other";
  }
}

// Values match only when their kinds match. Numbers may differ by 1e-9 times the expected value,
// or by 1e-9 in absolute terms when that value is below 1 in magnitude. For example, 0.5 and
// 0.5000000001 differ by 1e-10 and pass. Empty and other kinds match on kind alone.
bool same(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Number: return std::fabs(a.num() - b.num()) <= 1e-9 * std::max(1.0, std::fabs(b.num()));
    case Kind::Text: return a.text() == b.text();
    case Kind::Bool: return a.boolean() == b.boolean();
    case Kind::Error: return a.error() == b.error();
    default: return true;
  }
}

// Each case gets a new fixture: a workbook with one sheet and the A1:C3 data, plus the engine and
// the formula-entry interceptor, which exist as members before SetUp runs.
class ArrayFormulas : public ::testing::TestWithParam<ArrayCase> {
 protected:
  void SetUp() override {
    // The assertion fails while the engine has no SUM. Without it the Turkish names would not be
    // registered and every case would evaluate to errors.
    ASSERT_TRUE(registerTurkishFunctionNames(engine_));
    // The sheet is named "Sheet1", which the indirect_r1c1_sheet case refers to.
    json::object snap{{"id", "book"},
                      {"sheetOrder", json::array{"s1"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sheet1"}}}}}};
    book_ = kit_.createWorkbook(snap).value();
    // The third row has only two cells, so C3 stays empty even though the range covers A1:C3 (rows
    // 0–2, columns 0–2).
    const json::array rows{json::array{json::object{{"v", 1}}, json::object{{"v", 10}}, json::object{{"v", "elma"}}},
                           json::array{json::object{{"v", 2}}, json::object{{"v", 20}}, json::object{{"v", "armut"}}},
                           json::array{json::object{{"v", 3}}, json::object{{"v", 30}}}};
    ASSERT_TRUE(kit_.executeCommand("sheet.command.set-range-values",
                                    {{"range", kit::rangeToJson(kit::CellRange{0, 0, 2, 2})}, {"value", rows}}));
  }

  /// Commits `typed` at `a1` as the cell editor does; returns the stored formula.
  std::string type(const char* a1, const char* typed) {
    const auto at = kit::parseA1(a1).value().range;
    // This runs the installed interceptors, including the formula entry, which turns the typed
    // text into the stored formula.
    const json::object record =
        kit_.interceptCellEdit(kit::CellEditContext{*book_, book_->sheetAt(0), at.startRow, at.startColumn}, {{"f", typed}});
    // The intercepted record is written as a 1×1 value array, as a single-cell edit would be.
    EXPECT_TRUE(kit_.executeCommand("sheet.command.set-range-values",
                                    {{"range", kit::rangeToJson(kit::CellRange::cell(at.startRow, at.startColumn))},
                                     {"value", json::array{json::array{record}}}}));
    // This returns the formula as stored after interception, for example with ";" unions turned
    // into ",".
    return std::string(record.at("f").as_string());
  }

  Value at(std::int32_t row, std::int32_t col) {
    const kit::Cell* c = book_->sheetAt(0).cell(row, col);
    // A cell that does not exist reads as an empty Value, which is what the cells beyond a spill
    // are compared against.
    return c ? kit::formula::cellValue(*book_, *c).owned() : Value();
  }

  // Members are initialised in declaration order: kit_ first, then the engine built on it, then
  // the formula-entry subscription.
  kit::Kit kit_;
  kit::formula::Engine engine_{kit_};
  kit::Workbook* book_ = nullptr;
  kit::Subscription entry_ = installFormulaEntry(kit_);
};

TEST_P(ArrayFormulas, GiveExcelsResults) {
  const ArrayCase& c = GetParam();
  const std::string stored = type(c.cell, c.typed);
  SCOPED_TRACE(stored);
  const auto origin = kit::parseA1(c.cell).value().range;
  const auto rows = static_cast<std::int32_t>(c.expected.size());
  const auto cols = static_cast<std::int32_t>(c.expected[0].size());
  // The loops go one row and one column past the expected block, and those cells must be empty.
  // For a 3×1 result at E1, cells E1:F4 are checked, which proves the spill stops at E3.
  for (std::int32_t r = 0; r <= rows; ++r) {
    for (std::int32_t col = 0; col <= cols; ++col) {
      const bool inside = r < rows && col < cols;
      const Value want = inside ? c.expected[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] : Value();
      const Value got = at(origin.startRow + r, origin.startColumn + col);
      EXPECT_TRUE(same(got, want)) << "at +" << r << ",+" << col << ": " << describe(got) << ", expected " << describe(want);
    }
  }
}

// Test names come from each case's name field instead of an index.
INSTANTIATE_TEST_SUITE_P(Typed, ArrayFormulas, ::testing::ValuesIn(kCases), [](const auto& i) { return std::string(i.param.name); });

// Unions typed with ";" inside parentheses are stored with ",", while the space of an intersection
// is stored unchanged.
TEST_F(ArrayFormulas, UnionsAreStoredWithCommas) {
  EXPECT_EQ(type("E1", "=TOPLA((A1:A3;B1:B3);2)"), "=TOPLA((A1:A3,B1:B3),2)");
  EXPECT_EQ(type("E1", "=TOPLA(A1:B3 A2:B2)"), "=TOPLA(A1:B3 A2:B2)");
}

// After A1 changes from 1 to 5, E1 is recalculated to "büyük". The spill still covers rows 0–2 of
// column E, the height of A1:A3.
TEST_F(ArrayFormulas, SpillFollowsTheSourceRange) {
  type("E1", "=EĞER(A1:A3>1;\"büyük\";\"küçük\")");
  ASSERT_TRUE(kit_.executeCommand("sheet.command.set-range-values",
                                  {{"range", kit::rangeToJson(kit::CellRange::cell(0, 0))},
                                   {"value", json::array{json::array{json::object{{"v", 5}}}}}}));
  EXPECT_EQ(at(0, 4).text(), "büyük");
  EXPECT_EQ(engine_.spillRange("book", "s1", 0, 4), (kit::CellRange{0, 4, 2, 4}));
}

}  // namespace
}  // namespace telvo::locale
