// Conditional formats: one table of rule cases (cells + rule → what each cell
// shows), the cache of range statistics, and rules following row edits.

#include "kit/cond_format.hpp"
#include "kit/formula/tests/harness.hpp"
#include "kit/workbook.hpp"

#include <cstdio>

namespace telvo::kit::formula::test {
namespace {

// Lets conditional formats evaluate formulas through the engine, for cell at with references
// relative to anchor. Numbers pass as they are, booleans become 1 or 0 of Bool kind, text becomes
// str, and errors carry their code text. A nullopt from the engine stays nullopt; any other result
// becomes a default CfValue. The engine is captured by reference, so it must outlive the hook.
CfFormulaHook hookFor(Engine& engine) {
  return [&engine](const Workbook& wb, const Worksheet& sheet, const std::string& text, CellAddress anchor,
                   CellAddress at) -> std::optional<CfValue> {
    auto v = engine.evaluateAt(wb, sheet.id(), text, anchor, at);
    if (!v) return std::nullopt;
    if (v->isNumber()) return CfValue::num(v->num());
    if (v->isBool()) return CfValue{CfValue::Kind::Bool, v->boolean() ? 1.0 : 0.0, {}};
    if (v->isText()) return CfValue::str(std::string(v->text()));
    if (v->isError()) return CfValue{CfValue::Kind::Error, 0, std::string(errorText(v->error()))};
    return CfValue{};
  };
}

// Parses a JSON array of rule records and replaces the whole list for sheetId in the workbook's
// side records. It writes directly rather than through executeCommand.
void setRules(Workbook& book, const std::string& sheetId, const std::string& listJson) {
  std::vector<ConditionalFormat> list;
  const json::value parsed = json::parse(listJson);
  for (const auto& e : parsed.as_array()) list.push_back(conditionalFormatFromJson(e.as_object()));
  book.sideRecords().conditionalFormats[sheetId] = std::move(list);
}

/// "", "S" (a highlight style), "#RRGGBB" (scale), "bar a-b[n]" or "iN" (icon) per cell.
std::string describe(const CfCellFormat& f) {
  // Parts are joined in a fixed order: style mark, fill, bar, icon. A bar from 0 to 0.5 prints as
  // "bar 0.00-0.50", with "n" added for a negative bar.
  std::string out;
  if (!f.style.empty()) out += "S";
  if (f.fill) out += *f.fill;
  if (f.bar) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "bar %.2f-%.2f%s", f.bar->start, f.bar->end, f.bar->negative ? "n" : "");
    out += buf;
  }
  if (f.icon) out += "i" + std::to_string(f.icon->index);
  return out;
}

// One table row. Column A is filled, skipping null entries so those cells stay blank, and column B
// is set as given. The rule covers A1 down to the last entry, and describe of each row's format
// must match expected.
struct RuleCase {
  const char* name;
  std::vector<json::value> a;  // A1 downwards
  std::vector<json::value> b;  // B1 downwards
  const char* rule;            // the rule record; ranges are A1:A<n>
  std::vector<std::string> expected;  // per cell of column A
};

// Passed to setToday so the time-period cases do not depend on the clock; day 46371 is the serial
// number of today.
const double kToday = 46371;  // 2026-12-15, a Tuesday

// Some cases worked through. Reversed between bounds [6,2] act as 2..6 inclusive. A relative "B1"
// moves with the row: 1<2 holds, 5<2 does not, 9<10 holds. Last 7 days covers today minus 0 to 6
// but not minus 7 or tomorrow. Top 2 keeps both tied 9s. Top 40% of five cells keeps two, 4 and 5.
// Bottom 10% of three cells still keeps one. Duplicates ignore case, so "a" and "A" match, and the
// blank is left out.
std::vector<RuleCase> ruleCases() {
  using V = std::vector<json::value>;
  // Bars measure (v-min)/(max-min). With min 0, max 10 and lengths 10 to 90%, 5 gives
  // 0.10+0.5*0.80 = 0.50 and 20 is held at 0.90. On the auto axis from -5 to 10 the zero line sits
  // at 5/15 = 0.33, so -5 draws a negative bar from 0 to 0.33.
  const json::value e = nullptr;
  // Percentile and percent bounds: the 25th percentile of 0..40 is 10 and 75 percent of the span
  // is 30, so 20 gives (20-10)/20 = 0.50. In the two-colour scale, 5 lies halfway, giving #808080.
  // In the 3Flags case, 5 is not greater than 5 and keeps icon 0, while 6 gets icon 1.
  return {
      {"greater_than", V{1, 5, 6, 10, "abc", e}, {}, R"({"type":"highlightCell","subType":"number","operator":"greaterThan","value":[5],"style":{"bg":{"rgb":"#FF0000"}}})",
       {"", "", "S", "S", "S", ""}},
      {"less_than_counts_blank_as_zero", V{1, 5, e, -2}, {}, R"({"type":"highlightCell","subType":"number","operator":"lessThan","value":[2],"style":{"bl":1}})",
       {"S", "", "S", "S"}},
      {"between_reversed_bounds", V{1, 2, 4, 6, 7}, {}, R"({"type":"highlightCell","subType":"number","operator":"between","value":[6,2],"style":{"bl":1}})",
       {"", "S", "S", "S", ""}},
      {"not_between", V{1, 2, 4, 6, 7}, {}, R"({"type":"highlightCell","subType":"number","operator":"notBetween","value":[2,6],"style":{"bl":1}})",
       {"S", "", "", "", "S"}},
      {"equal_absolute_formula", V{4, 5, 6}, V{5}, R"({"type":"highlightCell","subType":"number","operator":"equal","value":["$B$1"],"style":{"bl":1}})",
       {"", "S", ""}},
      {"relative_formula_follows_row", V{1, 5, 9}, V{2, 2, 10}, R"({"type":"highlightCell","subType":"number","operator":"lessThan","value":["B1"],"style":{"bl":1}})",
       {"S", "", "S"}},
      {"equal_text_ignores_case", V{"hello", "HELLO", "hell"}, {}, R"({"type":"highlightCell","subType":"number","operator":"equal","value":["\"Hello\""],"style":{"bl":1}})",
       {"S", "S", ""}},
      {"contains_text", V{"Karaman", "ARABA", "kuş", 1234}, {}, R"({"type":"highlightCell","subType":"containsText","text":"ara","style":{"bl":1}})",
       {"S", "S", "", ""}},
      {"contains_digits_of_number", V{1234, 99}, {}, R"({"type":"highlightCell","subType":"containsText","text":"23","style":{"bl":1}})", {"S", ""}},
      {"not_contains_text", V{"Karaman", "kuş"}, {}, R"({"type":"highlightCell","subType":"notContainsText","text":"ara","style":{"bl":1}})", {"", "S"}},
      {"begins_with", V{"Hello", "oh"}, {}, R"({"type":"highlightCell","subType":"beginsWith","text":"h","style":{"bl":1}})", {"S", ""}},
      {"ends_with", V{"Hello", "low"}, {}, R"({"type":"highlightCell","subType":"endsWith","text":"OW","style":{"bl":1}})", {"", "S"}},
      {"today", V{kToday, kToday + 0.5, kToday - 1, "x"}, {}, R"({"type":"highlightCell","subType":"timePeriod","operator":"today","style":{"bl":1}})",
       {"S", "S", "", ""}},
      {"yesterday", V{kToday, kToday - 1}, {}, R"({"type":"highlightCell","subType":"timePeriod","operator":"yesterday","style":{"bl":1}})", {"", "S"}},
      {"last_7_days", V{kToday, kToday - 6, kToday - 7, kToday + 1}, {}, R"({"type":"highlightCell","subType":"timePeriod","operator":"last7Days","style":{"bl":1}})",
       {"S", "S", "", ""}},
      // The week of the 15th (a Tuesday) runs from Sunday the 13th to Saturday the 19th.
      {"this_week", V{kToday - 2, kToday + 4, kToday - 3, kToday + 5}, {}, R"({"type":"highlightCell","subType":"timePeriod","operator":"thisWeek","style":{"bl":1}})",
       {"S", "S", "", ""}},
      {"last_week", V{kToday - 3, kToday - 9, kToday - 10, kToday - 2}, {}, R"({"type":"highlightCell","subType":"timePeriod","operator":"lastWeek","style":{"bl":1}})",
       {"S", "S", "", ""}},
      {"next_week", V{kToday + 5, kToday + 11, kToday + 4, kToday + 12}, {}, R"({"type":"highlightCell","subType":"timePeriod","operator":"nextWeek","style":{"bl":1}})",
       {"S", "S", "", ""}},
      {"this_month", V{kToday - 14, kToday + 16, kToday - 15, kToday + 17}, {}, R"({"type":"highlightCell","subType":"timePeriod","operator":"thisMonth","style":{"bl":1}})",
       {"S", "S", "", ""}},
      {"last_month", V{kToday - 15, kToday - 44, kToday - 45, kToday}, {}, R"({"type":"highlightCell","subType":"timePeriod","operator":"lastMonth","style":{"bl":1}})",
       {"S", "S", "", ""}},
      {"next_month_crosses_year", V{kToday + 17, kToday + 47, kToday + 48}, {}, R"({"type":"highlightCell","subType":"timePeriod","operator":"nextMonth","style":{"bl":1}})",
       {"S", "S", ""}},
      {"blanks", V{e, " ", "x", 0}, {}, R"({"type":"highlightCell","subType":"containsBlanks","style":{"bl":1}})", {"S", "S", "", ""}},
      {"no_blanks", V{e, " ", "x", 0}, {}, R"({"type":"highlightCell","subType":"notContainsBlanks","style":{"bl":1}})", {"", "", "S", "S"}},
      {"errors", V{"=1/0", 1, "=NA()"}, {}, R"({"type":"highlightCell","subType":"containsErrors","style":{"bl":1}})", {"S", "", "S"}},
      {"no_errors", V{"=1/0", 1, e}, {}, R"({"type":"highlightCell","subType":"notContainsErrors","style":{"bl":1}})", {"", "S", "S"}},
      {"formula_relative", V{1, 2, 3, 4}, {}, R"({"type":"formula","formula":"MOD(A1,2)=0","style":{"bl":1}})", {"", "S", "", "S"}},
      {"formula_mixed_reference", V{1, 2, 3}, V{"x", "USA", "USA"}, R"({"type":"formula","formula":"=$B1=\"USA\"","style":{"bl":1}})", {"", "S", "S"}},
      {"formula_number_is_truthy", V{0, 3}, {}, R"({"type":"formula","formula":"A1*2","style":{"bl":1}})", {"", "S"}},
      {"duplicates", V{1, "a", "A", 2, 1, e}, {}, R"({"type":"duplicateValues","style":{"bl":1}})", {"S", "S", "S", "", "S", ""}},
      {"uniques", V{1, "a", "A", 2, 1, e}, {}, R"({"type":"uniqueValues","style":{"bl":1}})", {"", "", "", "S", "", ""}},
      {"top_2_with_ties", V{5, 9, 7, 9, 1}, {}, R"({"type":"rank","value":2,"style":{"bl":1}})", {"", "S", "", "S", ""}},
      {"bottom_1", V{5, 9, 1, "x"}, {}, R"({"type":"rank","value":1,"isBottom":true,"style":{"bl":1}})", {"", "", "S", ""}},
      {"top_40_percent", V{1, 2, 3, 4, 5}, {}, R"({"type":"rank","value":40,"isPercent":true,"style":{"bl":1}})", {"", "", "", "S", "S"}},
      {"bottom_10_percent_keeps_one", V{1, 2, 3}, {}, R"({"type":"rank","value":10,"isPercent":true,"isBottom":true,"style":{"bl":1}})", {"S", "", ""}},
      {"above_average", V{1, 2, 4, 6}, {}, R"({"type":"average","operator":"greaterThan","style":{"bl":1}})", {"", "", "S", "S"}},
      {"below_or_equal_average", V{1, 2, 3}, {}, R"({"type":"average","operator":"lessThanOrEqual","style":{"bl":1}})", {"S", "S", ""}},
      // Mean 5, sample deviation 2.74: one deviation above is 7.74.
      {"one_std_dev_above", V{1, 3, 5, 7, 9}, {}, R"({"type":"average","operator":"greaterThan","stdDev":1,"style":{"bl":1}})", {"", "", "", "", "S"}},
      {"data_bar_min_max", V{0, 5, 10, "x"}, {}, R"({"type":"dataBar","config":{"min":{"type":"min"},"max":{"type":"max"},"positiveColor":"#638EC6"}})",
       {"bar 0.00-0.00", "bar 0.00-0.50", "bar 0.00-1.00", ""}},
      {"data_bar_lengths_and_numbers", V{0, 5, 20}, {}, R"({"type":"dataBar","config":{"min":{"type":"num","value":0},"max":{"type":"num","value":10},"minLength":10,"maxLength":90}})",
       {"bar 0.00-0.10", "bar 0.00-0.50", "bar 0.00-0.90"}},
      {"data_bar_negative_axis", V{-5, 0, 5, 10}, {}, R"({"type":"dataBar","config":{"min":{"type":"autoMin"},"max":{"type":"autoMax"},"negativeColor":"#FF0000"}})",
       {"bar 0.00-0.33n", "bar 0.33-0.33", "bar 0.33-0.67", "bar 0.33-1.00"}},
      {"data_bar_percentile", V{0, 10, 20, 30, 40}, {}, R"({"type":"dataBar","config":{"min":{"type":"percentile","value":25},"max":{"type":"percent","value":75}}})",
       {"bar 0.00-0.00", "bar 0.00-0.00", "bar 0.00-0.50", "bar 0.00-1.00", "bar 0.00-1.00"}},
      {"color_scale_two", V{0, 5, 10}, {}, R"({"type":"colorScale","config":[{"value":{"type":"min"},"color":"#000000"},{"value":{"type":"max"},"color":"#FFFFFF"}]})",
       {"#000000", "#808080", "#FFFFFF"}},
      {"color_scale_three", V{0, 5, 5, 20}, {}, R"j({"type":"colorScale","config":[{"value":{"type":"num","value":0},"color":"#FF0000"},{"value":{"type":"percentile","value":50},"color":"#FFFF00"},{"value":{"type":"num","value":10},"color":"rgb(0,255,0)"}]})j",
       {"#FF0000", "#FFFF00", "#FFFF00", "#00FF00"}},
      {"icons_default_thresholds", V{0, 3, 4, 7, 10, "x"}, {}, R"({"type":"iconSet","iconSet":"3Arrows"})", {"i0", "i0", "i1", "i2", "i2", ""}},
      {"icons_numbers_and_greater_than", V{1, 5, 6, 10}, {}, R"({"type":"iconSet","iconSet":"3Flags","config":[{"value":{"type":"num","value":0}},{"value":{"type":"num","value":5},"operator":"greaterThan"},{"value":{"type":"num","value":10}}]})",
       {"i0", "i0", "i1", "i2"}},
      {"icons_reversed_five", V{0, 25, 50, 75, 100}, {}, R"({"type":"iconSet","iconSet":"5Quarters","reverse":true})", {"i4", "i3", "i2", "i1", "i0"}},
  };
}

class RuleTable : public ::testing::TestWithParam<RuleCase> {};

// Evaluates only the rule's own range through the engine hook, with today pinned, and compares
// each row's description.
TEST_P(RuleTable, FormatsEachCell) {
  const auto& c = GetParam();
  Sheet s;
  for (std::size_t i = 0; i < c.a.size(); ++i) {
    if (!c.a[i].is_null()) {
      ASSERT_TRUE(s.set("A" + std::to_string(i + 1), c.a[i]));
    }
  }
  for (std::size_t i = 0; i < c.b.size(); ++i) ASSERT_TRUE(s.set("B" + std::to_string(i + 1), c.b[i]));
  // n is the last row index: six cells in column A give endRow 5.
  const auto n = std::to_string(c.a.size() - 1);
  setRules(*s.book, "s1", std::string(R"([{"cfId":"cf-1","ranges":[{"startRow":0,"startColumn":0,"endRow":)") + n +
                              R"(,"endColumn":0}],"rule":)" + c.rule + "}]");
  ConditionalFormats cf(hookFor(s.engine));
  cf.setToday(kToday);
  // Every row starts as "", so a row the callback never reports reads as unformatted.
  std::vector<std::string> got(c.a.size());
  // The visited area is far larger than the rule's range. The column check shows that no cell
  // outside A1:A<n> is reported.
  cf.evaluate(*s.book, *s.book->sheetById("s1"), {0, 0, 100, 5}, [&](std::int32_t r, std::int32_t col, const CfCellFormat& f) {
    ASSERT_EQ(col, 0) << "only the rule's range is formatted";
    got[static_cast<std::size_t>(r)] = describe(f);
  });
  EXPECT_EQ(got, c.expected);
}

// Each instance is named after its case, so a failure names the rule case.
INSTANTIATE_TEST_SUITE_P(ConditionalFormats, RuleTable, ::testing::ValuesIn(ruleCases()),
                         [](const ::testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

// Earlier rules rank higher. For A1 = 1, only the >0 rule and the icons apply. For 10, the first
// rule's red fill beats the green one while bl still merges in. For 100, rule b holds and stops
// the list, so neither the green rule nor the icons apply.
TEST(ConditionalFormats, PriorityMergesStylesAndStopIfTrueEndsTheList) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1}, {10}, {100}}));
  // First rule (highest priority): >5 gives red fill and stops when it holds on row 3.
  setRules(*s.book, "s1", R"([
    {"cfId":"a","ranges":[{"startRow":0,"startColumn":0,"endRow":2,"endColumn":0}],"stopIfTrue":false,
     "rule":{"type":"highlightCell","subType":"number","operator":"greaterThan","value":[5],"style":{"bg":{"rgb":"#FF0000"}}}},
    {"cfId":"b","ranges":[{"startRow":2,"startColumn":0,"endRow":2,"endColumn":0}],"stopIfTrue":true,
     "rule":{"type":"highlightCell","subType":"number","operator":"greaterThan","value":[50],"style":{"it":1}}},
    {"cfId":"c","ranges":[{"startRow":0,"startColumn":0,"endRow":2,"endColumn":0}],
     "rule":{"type":"highlightCell","subType":"number","operator":"greaterThan","value":[0],"style":{"bg":{"rgb":"#00FF00"},"bl":1}}},
    {"cfId":"d","ranges":[{"startRow":0,"startColumn":0,"endRow":2,"endColumn":0}],"rule":{"type":"iconSet","iconSet":"3Arrows"}}])");
  ConditionalFormats cf(hookFor(s.engine));
  const auto& sheet = *s.book->sheetById("s1");
  const auto row1 = cf.cellFormat(*s.book, sheet, 0, 0);
  EXPECT_EQ(json::serialize(row1.style), R"({"bg":{"rgb":"#00FF00"},"bl":1})");
  EXPECT_TRUE(row1.icon);
  const auto row2 = cf.cellFormat(*s.book, sheet, 1, 0);
  EXPECT_EQ(json::serialize(row2.style), R"({"bg":{"rgb":"#FF0000"},"bl":1})") << "the higher rule's fill wins, other keys merge";
  const auto row3 = cf.cellFormat(*s.book, sheet, 2, 0);
  EXPECT_EQ(json::serialize(row3.style), R"({"bg":{"rgb":"#FF0000"},"it":1})") << "stop if true: rules below do not apply";
  EXPECT_FALSE(row3.icon);
}

// The rank rule needs statistics over its whole range; the other two rules are judged cell by
// cell. statisticsBuilt counts how many times those range statistics were computed.
TEST(ConditionalFormats, EditsRecomputeOnlyTheRulesTheyTouch) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  setRules(*s.book, "s1", R"([
    {"cfId":"top","ranges":[{"startRow":0,"startColumn":0,"endRow":3,"endColumn":0}],"rule":{"type":"rank","value":1,"style":{"bl":1}}},
    {"cfId":"gt","ranges":[{"startRow":0,"startColumn":1,"endRow":3,"endColumn":1}],
     "rule":{"type":"highlightCell","subType":"number","operator":"greaterThan","value":[2],"style":{"bl":1}}},
    {"cfId":"f","ranges":[{"startRow":0,"startColumn":2,"endRow":0,"endColumn":2}],"rule":{"type":"formula","formula":"$D$1>0","style":{"bl":1}}}])");
  ConditionalFormats cf(hookFor(s.engine));
  const auto& sheet = *s.book->sheetById("s1");
  // Returns the last row of A1:A4 that carries a style, or -1 if none. With a top-1 rule only one
  // row should carry it.
  auto topRow = [&] {
    int found = -1;
    for (int r = 0; r < 4; ++r) {
      if (!cf.cellFormat(*s.book, sheet, r, 0).style.empty()) found = r;
    }
    return found;
  };
  EXPECT_EQ(topRow(), 3);
  EXPECT_EQ(cf.statisticsBuilt(), 1u) << "one rank computed once for all its cells";
  EXPECT_EQ(topRow(), 3);
  EXPECT_EQ(cf.statisticsBuilt(), 1u) << "kept while nothing changes";

  // A cell of the per-cell rule's column: the rank keeps its statistics; only the formula rule is drawn again.
  ASSERT_TRUE(s.set("B2", 9));
  // cellsChanged returns pairs whose second member is a range to draw again. For this edit the
  // only one is C1, the formula rule's cell.
  auto again = cf.cellsChanged(*s.book, "s1", CellRange::cell(1, 1));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].second, CellRange::cell(0, 2));
  EXPECT_EQ(topRow(), 3);
  EXPECT_EQ(cf.statisticsBuilt(), 1u);
  EXPECT_FALSE(cf.cellFormat(*s.book, sheet, 1, 1).style.empty()) << "per-cell rules read the cell as it is now";

  // A cell of the ranked range: its statistics are rebuilt and its whole range redrawn.
  ASSERT_TRUE(s.set("A1", 50));
  // A1 = 50 becomes the new top. The rank's whole range A1:A4 comes first, its statistics are
  // rebuilt once, and the second pair is not checked here.
  again = cf.cellsChanged(*s.book, "s1", CellRange::cell(0, 0));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].second, (CellRange{0, 0, 3, 0}));
  EXPECT_EQ(topRow(), 0);
  EXPECT_EQ(cf.statisticsBuilt(), 2u);

  // A cell the formula reads.
  EXPECT_TRUE(cf.cellFormat(*s.book, sheet, 0, 2).style.empty());
  // No cellsChanged call comes before this cellFormat, yet it already sees $D$1 > 0 as true.
  ASSERT_TRUE(s.set("D1", 1));
  EXPECT_FALSE(cf.cellFormat(*s.book, sheet, 0, 2).style.empty());
}

TEST(ConditionalFormats, RulesFollowInsertedAndRemovedRows) {
  Sheet s;
  // A1:A5 holds 1, 9, 9, 9, 1 and B3 holds 5. A2:A4 exceed 5, and A5 is below 5.
  ASSERT_TRUE(s.setRows("A1", {{1}, {9}, {9}, {9}, {1}}));
  ASSERT_TRUE(s.set("B3", 5));
  setRules(*s.book, "s1", R"([
    {"cfId":"gt","ranges":[{"startRow":1,"startColumn":0,"endRow":3,"endColumn":0}],
     "rule":{"type":"highlightCell","subType":"number","operator":"greaterThan","value":["$B$3"],"style":{"bl":1}}},
    {"cfId":"f","ranges":[{"startRow":4,"startColumn":0,"endRow":4,"endColumn":0}],"rule":{"type":"formula","formula":"A5<$B$3","style":{"it":1}}}])");
  ConditionalFormats cf(hookFor(s.engine));
  // One character per row 0..7 of column A: X when any format applies there, "." when none does.
  auto marks = [&] {
    std::string out;
    const auto& sheet = *s.book->sheetById("s1");
    for (int r = 0; r < 8; ++r) out += describe(cf.cellFormat(*s.book, sheet, r, 0)).empty() ? '.' : 'X';
    return out;
  };
  EXPECT_EQ(marks(), ".XXXX...");
  // Reads the i-th rule's stored ranges back from its JSON record.
  auto rangesOf = [&](std::size_t i) { return rangesFromJson(s.book->sideRecords().conditionalFormats["s1"][i].rest.if_contains("ranges")); };

  // The range covers rows 0 and 1, so two rows are inserted at the top. Both rules shift down by
  // two, and $B$3 becomes $B$5 despite its dollar signs, since the cell itself moved.
  json::object insert{{"unitId", "book"}, {"subUnitId", "s1"}, {"range", rangeToJson({0, 0, 1, 19})}};
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.insert-row", insert).ok);
  EXPECT_EQ(rangesOf(0), (std::vector<CellRange>{{3, 0, 5, 0}}));
  EXPECT_EQ(std::string(s.book->sideRecords().conditionalFormats["s1"][0].rule->rest.at("value").as_array()[0].as_string()), "$B$5");
  EXPECT_EQ(std::string(s.book->sideRecords().conditionalFormats["s1"][1].rule->rest.at("formula").as_string()), "A7<$B$5");
  EXPECT_EQ(marks(), "...XXXX.");

  // Removing the first rule's last row clips it; the second rule moves up.
  json::object remove{{"unitId", "book"}, {"subUnitId", "s1"}, {"range", rangeToJson({5, 0, 5, 19})}};
  // The removed row 5 is the last of the first rule's rows 3..5. The second rule, at row 6, moves
  // up to row 5.
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.remove-row", remove).ok);
  EXPECT_EQ(rangesOf(0), (std::vector<CellRange>{{3, 0, 4, 0}}));
  EXPECT_EQ(rangesOf(1), (std::vector<CellRange>{{5, 0, 5, 0}}));
  EXPECT_EQ(marks(), "...XXX..");

  // Two undos restore both ranges and the original marks.
  ASSERT_TRUE(s.kit.undo());
  ASSERT_TRUE(s.kit.undo());
  EXPECT_EQ(rangesOf(0), (std::vector<CellRange>{{1, 0, 3, 0}}));
  EXPECT_EQ(marks(), ".XXXX...");
}

}  // namespace
}  // namespace telvo::kit::formula::test

namespace telvo::kit::formula::test {
namespace {

// Renders the s1 rule list in order as "id[range range ]", or "" when s1 has no list, so a whole
// list state compares as one string.
std::string ruleIds(const Workbook& book) {
  std::string out;
  const auto& all = book.sideRecords().conditionalFormats;
  const auto it = all.find("s1");
  if (it == all.end()) return out;
  for (const auto& f : it->second) {
    out += std::string(f.rest.at("cfId").as_string()) + "[";
    for (const auto& r : rangesFromJson(f.rest.if_contains("ranges"))) out += formatA1(r) + " ";
    out += "]";
  }
  return out;
}

TEST(ConditionalFormatCommands, AddEditMoveClearWithUndo) {
  Sheet s;
  // Runs a command with the given JSON params and reports only whether it succeeded.
  auto run = [&](std::string_view id, std::string_view params) {
    return s.kit.executeCommand(id, json::parse(params).as_object()).ok;
  };
  const auto gt = R"({"type":"highlightCell","subType":"number","operator":"greaterThan","value":[5],"style":{"bg":{"rgb":"#FF0000"}}})";
  // The cfId given at the top of these params is not used: the rule is stored as cf-u1. The second
  // add passes a single range and a rule record that carries its own cfId, which is kept as
  // "mine".
  ASSERT_TRUE(run("sheet.command.add-conditional-rule", std::string(R"({"subUnitId":"s1","cfId":"ignored","ranges":[{"startRow":0,"startColumn":0,"endRow":9,"endColumn":0}],"rule":)") + gt + "}"));
  ASSERT_TRUE(run("sheet.command.add-conditional-rule", std::string(R"({"subUnitId":"s1","range":{"startRow":0,"startColumn":1,"endRow":4,"endColumn":2},"rule":{"cfId":"mine","rule":{"type":"duplicateValues","style":{"bl":1}}}})")));
  EXPECT_EQ(ruleIds(*s.book), "mine[B1:C5 ]cf-u1[A1:A10 ]") << "the newest rule comes first";

  // Index 1 moves "mine" from first to second place.
  ASSERT_TRUE(run("sheet.command.move-conditional-rule", R"({"subUnitId":"s1","cfId":"mine","index":1})"));
  EXPECT_EQ(ruleIds(*s.book), "cf-u1[A1:A10 ]mine[B1:C5 ]");
  // Replaces both the rule and the ranges of cf-u1.
  ASSERT_TRUE(run("sheet.command.set-conditional-rule", R"({"subUnitId":"s1","cfId":"cf-u1","rule":{"type":"rank","value":3,"style":{"it":1}},"ranges":[{"startRow":0,"startColumn":0,"endRow":2,"endColumn":0}]})"));
  EXPECT_EQ(ruleIds(*s.book), "cf-u1[A1:A3 ]mine[B1:C5 ]");
  EXPECT_EQ(*s.book->sideRecords().conditionalFormats["s1"][0].rule->type, "rank");

  // Clearing B2:B3 leaves the parts of B1:C5 around it; clearing A1:A3 removes the first rule.
  ASSERT_TRUE(run("sheet.command.clear-range-conditional-rule", R"({"subUnitId":"s1","ranges":[{"startRow":1,"startColumn":1,"endRow":2,"endColumn":1},{"startRow":0,"startColumn":0,"endRow":2,"endColumn":0}]})"));
  EXPECT_EQ(ruleIds(*s.book), "mine[B1:C1 B4:C5 C2:C3 ]");
  ASSERT_TRUE(run("sheet.command.delete-conditional-rule", R"({"subUnitId":"s1","cfId":"mine"})"));
  EXPECT_EQ(ruleIds(*s.book), "");
  // Deleting a rule that is gone fails, and the undos that follow show it added no undo step.
  EXPECT_FALSE(run("sheet.command.delete-conditional-rule", R"({"subUnitId":"s1","cfId":"mine"})"));

  // The undos revert, in order, the delete, the range clear and the rule edit.
  for (const char* expected : {"mine[B1:C1 B4:C5 C2:C3 ]", "cf-u1[A1:A3 ]mine[B1:C5 ]", "cf-u1[A1:A10 ]mine[B1:C5 ]"}) {
    ASSERT_TRUE(s.kit.undo());
    EXPECT_EQ(ruleIds(*s.book), expected);
  }
  // Redo applies the rule edit again, so the list shows A1:A3 before the worksheet is cleared.
  ASSERT_TRUE(s.kit.redo());
  ASSERT_TRUE(run("sheet.command.clear-worksheet-conditional-rule", R"({"subUnitId":"s1"})"));
  EXPECT_EQ(ruleIds(*s.book), "");
  ASSERT_TRUE(s.kit.undo());
  EXPECT_EQ(ruleIds(*s.book), "cf-u1[A1:A3 ]mine[B1:C5 ]");
  EXPECT_FALSE(run("sheet.command.add-conditional-rule", R"({"subUnitId":"s1","rule":{"style":{}}})")) << "a rule needs a type";
}

}  // namespace
}  // namespace telvo::kit::formula::test
