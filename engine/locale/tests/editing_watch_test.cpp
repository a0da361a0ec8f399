/*
 * Tests the command watcher and the date/time result format. The watcher gets three callbacks from
 * the fixture: the current options, a post function that queues tasks for enter() to run, and an
 * ask function that counts questions and calls its continuation only when answer is set. The cases
 * cover Enter/Tab movement under each direction setting, the fill handle cancelling auto-fill and
 * drag moves, and the confirmation asked before a drop onto filled cells. The last test checks
 * which formulas call for a date pattern and that a cell's own number format is kept.
 */
#include "kit/json_util.hpp"
#include "locale/editing_watch.hpp"

#include <gtest/gtest.h>

namespace telvo::locale {
namespace {

namespace json = boost::json;

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto snap = json::parse(R"({"id":"b","sheetOrder":["s"],"sheets":{"s":{"id":"s"}}})").as_object();
    ASSERT_TRUE(kit.createWorkbook(snap).ok());
    // The options lambda returns a copy each time it is called, so changing options between
    // commands takes effect on the next command.
    sub = installCommandWatcher(
        kit, [this] { return options; }, [this](std::function<void()> task) { queue.push_back(std::move(task)); },
        [this](std::function<void()> yes) {
          ++asked;
          if (answer) yes();
        });
    // Every test starts with F6 (row 5, column 5) as the single selected cell.
    select(5, 5, 5, 5, 5, 5);
  }
  void select(int r0, int c0, int r1, int c1, int ar, int ac) {
    // The range is the selected block, and "primary" is the active cell inside it.
    json::object sel{{"range", kit::rangeToJson({r0, c0, r1, c1})}, {"primary", {{"actualRow", ar}, {"actualColumn", ac}}}};
    ASSERT_TRUE(kit.executeCommand("sheet.operation.set-selections", {{"selections", json::array{sel}}}));
  }
  /// Presses Enter (or Shift+Enter, direction up) and runs what was posted.
  kit::CellAddress enter(const char* direction, const char* key = "Enter") {
    (void)kit.executeCommand("sheet.command.move-selection-enter-tab", {{"direction", direction}, {"keycode", key}});
    // The queue is moved out and cleared before running, so it is empty again. Tasks posted while
    // these run wait in the new queue and do not run in this call.
    auto tasks = std::move(queue);
    queue.clear();
    for (auto& t : tasks) t();
    // The active cell is read only after the posted tasks have run, because the cursor moves
    // through them.
    return kit.activeWorkbook()->activeSheet()->selection().active;
  }
  kit::Kit kit;
  EditingWatchOptions options;
  int asked = 0;
  bool answer = false;
  std::vector<std::function<void()>> queue;
  kit::Subscription sub;
};

TEST_F(WatchTest, EnterFollowsTheDirectionSetting) {
  struct Case {
    const char* setting;
    bool move;
    const char* pressed;
    const char* key;
    kit::CellAddress expected;
  };
  // Each case starts from F6 at {5, 5}. Enter follows the setting, Shift+Enter ("up") goes the
  // opposite way, so "right" plus up lands on {5, 4}. enterMove false stays put, and Tab moves
  // right whatever the setting.
  const Case cases[] = {
      {"down", true, "down", "Enter", {6, 5}}, {"right", true, "down", "Enter", {5, 6}}, {"right", true, "up", "Enter", {5, 4}},
      {"up", true, "down", "Enter", {4, 5}},   {"down", false, "down", "Enter", {5, 5}}, {"right", true, "right", "Tab", {5, 6}},
      {"down", true, "right", "Tab", {5, 6}},  {"left", true, "down", "Enter", {5, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.pressed + " " + c.key);
    options.enterDirection = c.setting;
    options.enterMove = c.move;
    select(5, 5, 5, 5, 5, 5);
    EXPECT_EQ(enter(c.pressed, c.key), c.expected);
  }
}

TEST_F(WatchTest, UpInsideABlockMovesWithinIt) {
  options.enterDirection = "up";
  // The block is C3:D5 with C4 active. With the "up" setting, Enter moves from C4 to C3 inside the
  // block, and the selected range itself is kept.
  select(2, 2, 4, 3, 3, 2);
  EXPECT_EQ(enter("down"), (kit::CellAddress{2, 2}));
  EXPECT_EQ(kit.activeWorkbook()->activeSheet()->selection().ranges.front(), (kit::CellRange{2, 2, 4, 3}));
}

TEST_F(WatchTest, FillHandleOffCancelsFills) {
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", kit::rangeToJson({0, 0, 0, 0})}, {"value", {{"v", 1}}}}));
  options.fillHandle = false;
  json::object fill{{"sourceRange", kit::rangeToJson({0, 0, 0, 0})}, {"targetRange", kit::rangeToJson({1, 0, 3, 0})}};
  // With the fill handle off, auto-fill is cancelled and only A1 exists. With it on, A1 fills
  // A2:A4, giving four cells.
  EXPECT_TRUE(kit.executeCommand("sheet.command.auto-fill", fill).cancelled);
  EXPECT_EQ(kit.activeWorkbook()->activeSheet()->cellCount(), 1u);
  options.fillHandle = true;
  EXPECT_TRUE(kit.executeCommand("sheet.command.auto-fill", fill).ok);
  EXPECT_EQ(kit.activeWorkbook()->activeSheet()->cellCount(), 4u);
}

TEST_F(WatchTest, DropsOntoFilledCellsAskFirst) {
  // The layout is A1 = 1, B1 empty, A2 = 2 and B2 = "dolu". Every move below takes A1:A2.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", kit::rangeToJson({0, 0, 1, 1})},
                                                                     {"value", json::parse(R"([[{"v":1},{}],[{"v":2},{"v":"dolu"}]])")}}));
  const auto* sheet = kit.activeWorkbook()->activeSheet();
  const auto move = [&](kit::CellRange to) {
    return kit.executeCommand("sheet.command.move-range", {{"fromRange", kit::rangeToJson({0, 0, 1, 0})}, {"toRange", kit::rangeToJson(to)}});
  };
  // Onto A2:A3: A2 lies in the source, nothing is asked.
  EXPECT_TRUE(move({1, 0, 2, 0}).ok);
  EXPECT_EQ(asked, 0);
  ASSERT_TRUE(kit.undo());
  // Onto B1:B2 with B2 filled: asked; no leaves everything, yes moves.
  EXPECT_TRUE(move({0, 1, 1, 1}).cancelled);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(sheet->cell(0, 0)->v.number, 1);
  answer = true;
  // Even with yes, the result reads cancelled, yet the move happens: A2's 2 ends up in B2 and A1
  // is left without content.
  EXPECT_TRUE(move({0, 1, 1, 1}).cancelled);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(sheet->cell(1, 1)->v.number, 2);
  EXPECT_FALSE(sheet->cell(0, 0) && sheet->cell(0, 0)->hasContent());
  // Without the warning it simply runs.
  ASSERT_TRUE(kit.undo());
  options.dragOverwriteWarn = false;
  EXPECT_TRUE(move({0, 1, 1, 1}).ok);
  EXPECT_EQ(asked, 2);
  ASSERT_TRUE(kit.undo());
  // With the fill handle off, a drag move onto empty cells F6:F7 is cancelled as well.
  options.fillHandle = false;
  EXPECT_TRUE(move({5, 5, 6, 5}).cancelled);
}

}  // namespace
}  // namespace telvo::locale

#include "locale/result_format.hpp"

namespace telvo::locale {
namespace {

TEST(ResultFormat, DateFunctionsGiveTheirCellsADateFormat) {
  struct Case {
    const char* formula;
    const char* pattern;  // "" = none
  };
  // These cases use "," separators and mixed case: lowercase and undotted spellings still match.
  // Any text after the call, a nested call, a missing "=" or an unclosed parenthesis gives no
  // pattern.
  const Case cases[] = {
      {"=BUGÜN()", "dd.mm.yyyy"},        {"=şimdi()", "dd.mm.yyyy hh:mm"}, {"=NOW()", "dd.mm.yyyy hh:mm"},
      {"=TARİH(2024,3,15)", "dd.mm.yyyy"}, {"= serıtarıh(A1, 1) ", "dd.mm.yyyy"}, {"=ZAMAN(9,30,0)", "hh:mm"},
      {"=TODAY()+1", ""},                 {"=TOPLA(A1)", ""},               {"=YIL(BUGÜN())", ""},
      {"BUGÜN()", ""},                    {"=TODAY(", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(resultPattern(c.formula).value_or(""), c.pattern);
  }

  kit::Kit kit;
  // Cell A2 (row "1", column "0") starts with its own 0.00 number format.
  auto snap = boost::json::parse(R"({"id":"b","sheetOrder":["s"],"sheets":{"s":{"id":"s","cellData":{"1":{"0":{"s":{"n":{"pattern":"0.00"}}}}}}}})").as_object();
  auto& book = *kit.createWorkbook(snap).value();
  auto sub = installResultFormat(kit);
  auto& sheet = book.sheetAt(0);
  // A1 has no stored cell, so the edit gains "s.n" with the date pattern.
  auto fresh = kit.interceptCellEdit({book, sheet, 0, 0}, {{"f", "=BUGÜN()"}});
  EXPECT_EQ(fresh.at("s").at("n").at("pattern"), "dd.mm.yyyy");
  auto formatted = kit.interceptCellEdit({book, sheet, 1, 0}, {{"f", "=BUGÜN()"}});
  EXPECT_FALSE(formatted.contains("s"));  // the cell's own 0.00 stays
}

}  // namespace
}  // namespace telvo::locale
