// The validation methods and a typed entry against its rule, over the bridge.

#include "bridge/api.hpp"
#include "kit/json_util.hpp"
#include "../../shell/tests/test_support.hpp"

#include <gtest/gtest.h>

namespace telvo::bridge {
namespace {

// Each test gets a freshly started session and a BridgeApi over it, and drives everything through
// api->call as a client would.
class DataApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.startup();
    // The event callback does nothing, so the events an edit pushes are dropped and only the
    // direct replies are checked.
    api = std::make_unique<BridgeApi>(session, [](std::string_view, const json::value&) {});
  }
  json::value call(std::string_view m, json::object p = {}) {
    auto r = api->call(conn, m, p);
    EXPECT_TRUE(r.ok()) << m;
    // A failed call is recorded as a test failure but still returns a null value, so the test
    // carries on instead of calling value() on a failed result.
    return r.ok() ? r.value() : json::value();
  }
  // Asks the viewport for the single cell at row, col and returns element 2 of its first entry; an
  // empty cell yields no entries, which becomes "" so it compares equal to an expected "".
  json::value shown(int row, int col) {
    auto vp = call("kit.viewport", {{"r0", row}, {"c0", col}, {"r1", row}, {"c1", col}});
    const auto& cells = vp.at("cells").as_array();
    return cells.empty() ? json::value("") : cells[0].at(2);
  }
  // The range is {first row, first column, last row, last column}, as the cases rely on: {0, 0, 4,
  // 0} covers rows 0 to 4 of column 0.
  void addRule(const char* rule, kit::CellRange r) {
    auto reply = call("kit.command", {{"id", "sheet.command.add-data-validation"},
                                      {"params", json::object{{"ranges", json::array{kit::rangeToJson(r)}}, {"rule", json::parse(rule)}}}});
    ASSERT_EQ(reply.at("ok"), true);
  }
  // Declared in dependency order: settings is built over kv and session over settings, and members
  // are constructed top to bottom.
  shell::test::MemoryStore kv;
  shell::SettingsStore settings{kv};
  shell::WorkbookSession session{settings};
  std::unique_ptr<BridgeApi> api;
  Connection conn;
};

TEST_F(DataApiTest, EntriesMeetTheirRules) {
  // No errorStyle is given here, and the cases expect the stop style for it.
  addRule(R"({"type":"list","items":["Evet","Hayır"],"errorTitle":"Seçim","error":"Listeden seçin"})", {0, 0, 4, 0});
  addRule(R"({"type":"whole","operator":"lessThan","formula1":"10","errorStyle":"warning"})", {0, 1, 4, 1});
  // The custom rule sits on C1 alone and compares B1 with C1, so its outcome depends on the value
  // an earlier case put in B1.
  addRule(R"({"type":"custom","formula1":"B1<C1"})", {0, 2, 0, 2});

  struct Case {
    int row, col;
    const char* text;
    bool force;
    const char* style;  // the alert, or "" when the entry is written
    const char* after;  // what the cell shows afterwards
  };
  // The cases run in order and share one workbook. "hayır" is accepted although the list holds it
  // capitalized, and "25" in B2 is refused with a warning until force writes it.
  const Case cases[] = {
      {0, 0, "Belki", false, "stop", ""},
      {0, 0, "hayır", false, "", "hayır"},
      {1, 1, "25", false, "warning", ""},
      {1, 1, "25", true, "", "25"},
      {2, 1, "5", false, "", "5"},
      {0, 1, "3", false, "", "3"},
      {0, 2, "2", false, "stop", ""},  // 3 < 2 is false: the custom rule reads the new value
      {0, 2, "7", false, "", "7"},
      {3, 3, "her şey", false, "", "her şey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto reply = call("kit.commitEdit", {{"row", c.row}, {"col", c.col}, {"text", c.text}, {"force", c.force}});
    const auto* alert = reply.as_object().if_contains("validation");
    // An empty style means the entry is written with no alert; otherwise the reply has ok false
    // and the rule's alert, and the cell stays empty.
    if (*c.style) {
      ASSERT_NE(alert, nullptr);
      EXPECT_EQ(reply.at("ok"), false);
      EXPECT_EQ(alert->at("style"), c.style);
      EXPECT_FALSE(alert->at("message").as_string().empty());
    } else {
      EXPECT_EQ(alert, nullptr);
      EXPECT_EQ(reply.at("ok"), true);
    }
    EXPECT_EQ(shown(c.row, c.col), json::value(c.after));
  }
  // A5 is inside the list range; the alert carries the rule's own errorTitle and error text.
  auto first = call("kit.commitEdit", {{"row", 4}, {"col", 0}, {"text", "x"}});
  EXPECT_EQ(first.at("validation").at("title"), "Seçim");
  EXPECT_EQ(first.at("validation").at("message"), "Listeden seçin");
}

TEST_F(DataApiTest, CellRuleChoicesAndInvalidCells) {
  call("kit.commitEdit", {{"row", 0}, {"col", 3}, {"text", "Kırmızı"}});
  call("kit.commitEdit", {{"row", 1}, {"col", 3}, {"text", "Yeşil"}});
  call("kit.commitEdit", {{"row", 2}, {"col", 0}, {"text", "Mor"}});
  // The list takes its items from D1:D2, filled above, while A3 already holds a value outside that
  // list.
  addRule(R"({"type":"list","formula1":"$D$1:$D$2","prompt":"Bir renk"})", {0, 0, 5, 0});
  auto cell = call("validation.cell", {{"row", 1}, {"col", 0}});
  EXPECT_EQ(json::serialize(cell.at("choices")), R"(["Kırmızı","Yeşil"])");
  EXPECT_EQ(cell.at("rule").at("prompt"), "Bir renk");
  EXPECT_EQ(cell.at("rule").at("showDropDown"), true);
  // F2 lies outside the rule's range, so it has no rule.
  EXPECT_TRUE(call("validation.cell", {{"row", 1}, {"col", 5}}).at("rule").is_null());
  EXPECT_EQ(json::serialize(call("validation.invalid")), "[[2,0]]") << "a value typed before the rule came";
  EXPECT_EQ(call("validation.list").as_array().size(), 1u);
}

TEST_F(DataApiTest, DataToolsReportTheirCounts) {
  auto reply = call("kit.command", {{"id", "sheet.command.set-range-values"},
                                    {"params", json::object{{"range", kit::rangeToJson({0, 0, 2, 0})}, {"value", json::parse(R"([[{"v":"A"}],[{"v":1}],[{"v":1}]])")}}}});
  ASSERT_EQ(reply.at("ok"), true);
  // The rows hold "A", 1, 1, so the second 1 is the one duplicate.
  reply = call("kit.command", {{"id", "sheet.command.remove-duplicates"}, {"params", json::object{{"range", kit::rangeToJson({0, 0, 2, 0})}}}});
  EXPECT_EQ(reply.at("result").at("removed"), 1);
}

}  // namespace
}  // namespace telvo::bridge
