// Charts print with their sheet: placed over the page's cells as SVG.

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "print/chart_svg.hpp"
#include "print/document.hpp"
#include "print/print_model.hpp"

#include <gtest/gtest.h>

namespace telvo::print {
namespace {

namespace json = boost::json;

// The search resumes one character past each match's start, so overlapping matches are counted:
// "aa" occurs twice in "aaa".
std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// Values sit in column A, rows 1–3, while the chart is anchored from row 1, column 2 to row 12,
// column 5. The printed extent must therefore come from the chart, not the cells.
TEST(ChartPrint, ChartsArePrintedOnTheirPageAndWidenTheExtent) {
  kit::Kit kit;
  json::object snap{{"id", "b"}, {"name", "Kitap"}, {"sheetOrder", json::array{"s1"}},
                    {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sayfa1"}}}}}};
  auto& book = *kit.createWorkbook(snap).value();
  const std::vector<std::pair<int, double>> values = {{1, 12}, {2, 30}, {3, 18}};
  for (auto [row, v] : values) {
    // Each value goes into a one-cell range, row to row, column 0 to column 0.
    ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", kit::rangeToJson({row, 0, row, 0})}, {"value", json::object{{"v", v}}}}).ok);
  }
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-chart", {{"type", "column"}, {"range", kit::rangeToJson({1, 0, 3, 0})}, {"title", "Satış"},
                                                                  {"from", json::object{{"row", 1}, {"col", 2}, {"dx", 0}, {"dy", 0}}},
                                                                  {"to", json::object{{"row", 12}, {"col", 5}, {"dx", 0}, {"dy", 0}}}}).ok);
  auto sources = buildPrintSources(book, Scope::Active, &kit);
  ASSERT_EQ(sources.models.size(), 1u);
  const auto& model = sources.models[0];
  ASSERT_EQ(model.charts.size(), 1u);
  // The chart's corner lies beyond the last value (row 3, column 0), so the extent matching it
  // shows that charts widen the printed area.
  EXPECT_EQ(model.lastCol, model.charts[0].c1) << "the printed extent reaches the chart";
  EXPECT_EQ(model.lastRow, model.charts[0].r1);
  auto plan = planPrint(sources, Scope::Active, [&](const std::string& id) { return sheetPageSetup(book, id); }, false);
  ASSERT_FALSE(plan.empty());
  std::vector<const PlanEntry*> all;
  for (const auto& e : plan) all.push_back(&e);
  const auto html = renderPrintDocument(all, {});
  EXPECT_EQ(count(html, "<svg"), 1u) << "one chart on one page";
  EXPECT_NE(html.find(">Satış</text>"), std::string::npos);
  // One frame rect plus one bar per value.
  EXPECT_EQ(count(html, "<rect") , 1u + 3u) << "the frame and three bars";
}

// Two series over three categories, one value null. Bar types expect a frame plus 5 bars for the 5
// non-null values, and line and area types expect one shape per series.
TEST(ChartPrint, SvgOfEachType) {
  const json::object data{{"categories", json::array{"a", "b", "c"}},
                          {"series", json::array{json::object{{"name", "x"}, {"values", json::array{1, 2, nullptr}}},
                                                 json::object{{"name", "y"}, {"values", json::array{3, -1, 2}}}}}};
  struct Case {
    const char* type;
    const char* needle;
    std::size_t times;
  };
  for (const auto& c : std::vector<Case>{{"column", "<rect x=", 1 + 5}, {"bar", "<rect x=", 1 + 5}, {"line", "<polyline", 2}, {"area", "<polygon", 2},
                                         {"pie", "<path", 2}, {"doughnut", "<circle", 1}, {"scatter", "<circle", 5}}) {
    // Rendered at 400 × 300 with the legend turned off.
    const auto svg = chartSvg(json::object{{"type", c.type}, {"legend", "none"}}, data, 400, 300);
    EXPECT_EQ(count(svg, c.needle), c.times) << c.type << "\n" << svg;
  }
}

}  // namespace
}  // namespace telvo::print
