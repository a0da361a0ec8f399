#include "kit/json_util.hpp"
#include "kit/pools.hpp"
#include "shell/session.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace telvo::shell {
namespace {

namespace json = boost::json;

struct NewBookCase {
  std::string font;
  int size;
  int sheets;
  int expectedSheets;
  const char* defaultStyle;  // "" = absent
  int rowHeight;             // 0 = absent
};

const NewBookCase kNewBookCases[] = {
    {"Arial", 11, 1, 1, "", 0},
    {"Arial", 8, 3, 3, R"({"fs":8})", 0},
    {"Arial", 12, 1, 1, R"({"fs":12})", 26},
    {"Calibri", 14, 1, 1, R"({"ff":"Calibri","fs":14})", 31},
    {"Calibri", 11, 1, 1, R"({"ff":"Calibri"})", 0},
    {"Arial", 16, 0, 1, R"({"fs":16})", 35},
    {"Arial", 18, 300, 255, R"({"fs":18})", 40},
    {"Arial", 20, 2, 2, R"({"fs":20})", 44},
};

TEST(NewWorkbook, SnapshotFollowsTheDefaults) {
  for (const auto& c : kNewBookCases) {
    SCOPED_TRACE(c.font + " " + std::to_string(c.size));
    const auto snap = newWorkbookSnapshot({c.font, c.size, c.sheets}, "Yeni Çalışma Kitabı");
    EXPECT_EQ(snap.size(), 3u);  // name, sheetOrder, sheets and nothing else
    const auto& order = snap.at("sheetOrder").as_array();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(c.expectedSheets));
    const auto& last = snap.at("sheets").at(order.back().as_string()).as_object();
    EXPECT_EQ(last.at("id"), json::value("sayfa-" + std::to_string(c.expectedSheets)));
    EXPECT_EQ(last.at("name"), json::value("Sayfa" + std::to_string(c.expectedSheets)));
    EXPECT_EQ(last.at("rowCount"), 1000);
    EXPECT_EQ(last.at("columnCount"), 200);
    if (*c.defaultStyle) {
      EXPECT_EQ(kit::canonicalJson(last.at("defaultStyle")), kit::canonicalJson(json::parse(c.defaultStyle)));
    } else {
      EXPECT_FALSE(last.contains("defaultStyle"));
    }
    if (c.rowHeight) {
      EXPECT_EQ(last.at("defaultRowHeight"), c.rowHeight);
    } else {
      EXPECT_FALSE(last.contains("defaultRowHeight"));
    }
  }
}

class SessionTest : public ::testing::Test {
 protected:
  void start(const char* storedSettings = nullptr) {
    if (storedSettings) (void)kv.set("telvo-settings", storedSettings);
    session = std::make_unique<WorkbookSession>(store);
    session->startup();
    sub = session->onStateChanged([this](const SessionState&) { ++notified; });
  }
  kit::Kit& kit() { return session->kit(); }
  kit::Workbook& book() { return *kit().activeWorkbook(); }

  test::MemoryStore kv;
  SettingsStore store{kv};
  std::unique_ptr<WorkbookSession> session;
  kit::Subscription sub;
  int notified = 0;
};

TEST_F(SessionTest, FirstStartShowsOneEmptyCleanWorkbook) {
  start();
  EXPECT_EQ(session->state().documentName, "Yeni Çalışma Kitabı");
  EXPECT_FALSE(session->state().dirty);
  ASSERT_EQ(book().sheetCount(), 1u);
  EXPECT_EQ(book().sheetAt(0).name(), "Sayfa1");
  EXPECT_EQ(book().sheetAt(0).config().columnCount, 200);
  EXPECT_FALSE(book().history().canUndo());
  const auto state = session->stateJson();
  EXPECT_EQ(state.at("qat").as_array().size(), 3u);
  EXPECT_TRUE(state.at("notice").is_null());
}

TEST_F(SessionTest, DirtyFollowsDataChangesNotNavigation) {
  start();
  ASSERT_TRUE(kit().executeCommand("sheet.command.move-selection", {{"direction", "down"}}));
  EXPECT_FALSE(session->state().dirty);
  ASSERT_TRUE(kit().executeCommand("sheet.command.set-range-values", {{"value", json::parse(R"({"v":"x"})")}}));
  EXPECT_TRUE(session->state().dirty);
  EXPECT_GT(notified, 0);
  session->newWorkbook();
  EXPECT_FALSE(session->state().dirty);
}

TEST_F(SessionTest, RenamingTrimsAndFallsBackToTheDefaultName) {
  start();
  session->setName("  Büt");
  EXPECT_EQ(session->state().documentName, "  Büt");
  session->commitName("  Bütçe 2025 ");
  EXPECT_EQ(session->state().documentName, "Bütçe 2025");
  EXPECT_EQ(book().name(), "Bütçe 2025");
  session->commitName(" \t \xC2\xA0 ");
  EXPECT_EQ(session->state().documentName, "Yeni Çalışma Kitabı");
  EXPECT_EQ(book().name(), "Yeni Çalışma Kitabı");
}

TEST_F(SessionTest, DroppedFilesOfOtherTypesOnlySetTheStatus) {
  start();
  session->dropFiles({"notlar.txt", "veri.xlsx"});
  EXPECT_EQ(session->state().statusMessage, "Yalnızca .xlsx, .csv ve .telvo dosyaları açılabilir");
  EXPECT_EQ(session->state().documentName, "Yeni Çalışma Kitabı");
  for (const char* name : {"a.XLSX", "b.xlsm", "c.Csv", "d.telvo"}) EXPECT_TRUE(isOpenableFileName(name)) << name;
  for (const char* name : {"a.xls", "b.txt", "xlsx", "c.telvo.bak"}) EXPECT_FALSE(isOpenableFileName(name)) << name;
}

TEST_F(SessionTest, GridlinesFollowTheSettingOnEverySheet) {
  start(R"({"gridlines":false,"newSheetCount":3})");
  ASSERT_EQ(book().sheetCount(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(book().sheetAt(i).config().showGridlines, 0);
  EXPECT_FALSE(session->state().dirty);
  EXPECT_FALSE(book().history().canUndo());
  session->updateSettings({{"gridlines", true}});
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(book().sheetAt(i).config().showGridlines, 1);
  EXPECT_NE(kv.get("telvo-settings").value()->find("\"gridlines\":true"), std::string::npos);
}

TEST_F(SessionTest, AiSettingsMergeFieldByField) {
  start(R"({"ai":{"provider":"claude","claudeApiKey":"sk-ant-1","claudeModel":"claude-x"}})");
  session->updateSettings({{"ai", {{"provider", "openai-compat"}}}});
  EXPECT_EQ(session->settings().ai.provider, AiProvider::OpenAiCompat);
  EXPECT_EQ(session->settings().ai.claudeApiKey, "sk-ant-1");
  EXPECT_EQ(session->settings().ai.claudeModel, "claude-x");
  session->updateSettings({{"ai", {{"claudeApiKey", ""}}}});
  EXPECT_EQ(session->settings().ai.claudeApiKey, "");
  EXPECT_EQ(session->settings().ai.provider, AiProvider::OpenAiCompat);
}

TEST_F(SessionTest, AnAiFormulaEnteredRecordsItsInstruction) {
  start();
  const json::object cell{{"f", "=AI(A1;\"özetle\")"}};
  ASSERT_TRUE(kit().executeCommand("sheet.command.set-range-values",
                                   {{"unitId", book().id()}, {"subUnitId", book().sheetAt(0).id()},
                                    {"range", {{"startRow", 1}, {"startColumn", 1}, {"endRow", 1}, {"endColumn", 1}}},
                                    {"value", json::array{json::array{cell}}}}));
  const auto& events = session->memory().events;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, "intent");
  EXPECT_EQ(events.back().note.value_or(""), "Yapay zekâya soruldu: “özetle”");
}

TEST_F(SessionTest, NewSheetsTakeTheFirstSheetsDefaults) {
  start(R"({"newFont":"Calibri","newFontSize":14})");
  ASSERT_TRUE(kit().executeCommand("sheet.command.insert-sheet", {}));
  const auto& added = book().sheetAt(1).config();
  EXPECT_EQ(added.name, "Sayfa2");
  EXPECT_EQ(added.defaultRowHeight, 31);
  ASSERT_TRUE(added.defaultStyle.has_value());
  EXPECT_EQ(kit::canonicalJson(*added.defaultStyle), kit::canonicalJson(json::parse(R"({"ff":"Calibri","fs":14})")));
}

TEST_F(SessionTest, KitMessagesAreTurkish) {
  start();
  auto r = kit().executeCommand("sheet.command.set-worksheet-name", {{"name", "a/b"}});
  EXPECT_EQ(r.message, "Ad 31 karakteri aşamaz, ' ile başlayıp bitemez ve şunları içeremez: [ ] : \\ ? * /");
  r = kit().executeCommand("sheet.command.set-worksheet-hide", {});
  EXPECT_EQ(r.message, "Gizlenemez; en az bir sayfa sekmesi kalmalı");
}

}  // namespace
}  // namespace telvo::shell
