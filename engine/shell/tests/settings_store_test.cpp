#include "shell/settings_store.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fstream>

#include "test_support.hpp"

namespace telvo::shell {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::MemoryStore;
using test::ScopedEnv;
using test::TempFolder;

Settings customised() {
  Settings s;
  s.displayName = "Çağrı Öztürk";
  s.theme = Theme::Light;
  s.gridlines = false;
  s.autosaveInterval = 30;
  s.newFontSize = 9;
  s.qat = {"kaydet", "geri-al"};
  s.ai.provider = AiProvider::Claude;
  s.ai.claudeApiKey = "sk-ant-round-trip";
  return s;
}

TEST(SettingsStore, AbsentSettingsLoadAsDefaults) {
  MemoryStore kv;
  EXPECT_EQ(SettingsStore(kv).load(), Settings{});
  EXPECT_TRUE(kv.values.empty());
}

TEST(SettingsStore, UnreadableSettingsLoadAsDefaultsAndStayStored) {
  for (std::string text : {"{not json", "", "{\"theme\":\"dark\"", "[1,2]", "\"dark\"", "null", "42"}) {
    MemoryStore kv;
    kv.values[std::string(kSettingsKey)] = text;
    EXPECT_EQ(SettingsStore(kv).load(), Settings{}) << text;
    ASSERT_EQ(kv.values.size(), 1u);
    EXPECT_EQ(kv.values[std::string(kSettingsKey)], text);
  }
}

TEST(SettingsStore, SaveNormalisesBeforeWriting) {
  MemoryStore kv;
  Settings wild;
  wild.autosaveInterval = 1000;
  wild.uiScale = 120;
  wild.qat = {"save", "save", ""};
  SettingsStore(kv).save(wild);
  auto stored = boost::json::parse(kv.values.at(std::string(kSettingsKey)));
  EXPECT_EQ(stored.at("autosaveInterval"), 300);
  EXPECT_EQ(stored.at("uiScale"), 100);
  EXPECT_EQ(stored.at("qat"), boost::json::parse(R"(["save"])"));
}

TEST(SettingsStore, RoundTripThroughTheUserStoreFile) {
  TempFolder temp;
  ScopedEnv home("TELVO_HOME", temp.path().string());
  const Settings saved = customised();
  {
    auto kv = openUserStore();
    ASSERT_TRUE(kv->isOpen());
    SettingsStore(*kv).save(saved);
  }
  auto kv = openUserStore();
  EXPECT_EQ(SettingsStore(*kv).load(), saved);
}

TEST(SettingsStore, RecentFilesKeepOneEntryPerNameNewestFirst) {
  MemoryStore kv;
  std::int64_t now = 1000;
  SettingsStore store(kv, nullptr, [&] { return now; });
  store.addRecentFile("a.xlsx");
  now = 2000;
  store.addRecentFile("/home/ayse/Belgeler/b.xlsx");
  now = 3000;
  store.addRecentFile("a.xlsx");
  EXPECT_EQ(store.recentFiles(), (std::vector<RecentFile>{{"a.xlsx", 3000}, {"b.xlsx", 2000}}));

  store.clearRecentFiles();
  EXPECT_TRUE(store.recentFiles().empty());
  EXPECT_FALSE(kv.values.contains(kRecentFilesKey));
}

TEST(SettingsStore, EleventhRecentFileDropsTheOldest) {
  MemoryStore kv;
  std::int64_t now = 0;
  SettingsStore store(kv, nullptr, [&] { return now; });
  for (now = 1; now <= 11; ++now) store.addRecentFile("dosya" + std::to_string(now) + ".xlsx");
  std::vector<std::string> names;
  for (const RecentFile& file : store.recentFiles()) names.push_back(file.name);
  std::vector<std::string> expected;
  for (int i = 11; i >= 2; --i) expected.push_back("dosya" + std::to_string(i) + ".xlsx");
  EXPECT_EQ(names, expected);
}

TEST(SettingsStore, RecentFilesListSkipsInvalidEntries) {
  struct Case {
    std::string stored;
    std::vector<RecentFile> expected;
  };
  std::string twelve = "[";
  std::vector<RecentFile> firstTen;
  for (int i = 0; i < 12; ++i) {
    twelve += std::string(i ? "," : "") + R"({"name":"f)" + std::to_string(i) + R"(","openedAt":)" +
              std::to_string(i) + "}";
    if (i < 10) firstTen.push_back({"f" + std::to_string(i), i});
  }
  twelve += "]";
  const Case cases[] = {
      {R"({"name":"a.xlsx","openedAt":1})", {}},
      {"not json", {}},
      {R"([{"name":"a.xlsx","openedAt":5},{"name":"","openedAt":1},7,{"name":"b.xlsx"},)"
       R"({"name":"c.xlsx","openedAt":"6"},{"name":"d.xlsx","openedAt":6.0}])",
       {{"a.xlsx", 5}, {"d.xlsx", 6}}},
      {twelve, firstTen},
  };
  for (const Case& c : cases) {
    MemoryStore kv;
    kv.values[std::string(kRecentFilesKey)] = c.stored;
    EXPECT_EQ(SettingsStore(kv).recentFiles(), c.expected) << c.stored;
  }
}

TEST(SettingsStore, RecentFunctionsNewestFirstWithoutRepeats) {
  MemoryStore kv;
  SettingsStore store(kv);
  store.addRecentFunction("ORTALAMA");
  store.addRecentFunction("ORTALAMA");
  store.addRecentFunction("TOPLA");
  EXPECT_EQ(store.recentFunctions(), (std::vector<std::string>{"TOPLA", "ORTALAMA"}));

  MemoryStore full;
  SettingsStore eleven(full);
  std::vector<std::string> expected;
  for (int i = 1; i <= 11; ++i) eleven.addRecentFunction("F" + std::to_string(i));
  for (int i = 11; i >= 2; --i) expected.push_back("F" + std::to_string(i));
  EXPECT_EQ(eleven.recentFunctions(), expected);

  MemoryStore mixed;
  mixed.values[std::string(kRecentFunctionsKey)] = R"(["TOPLA",5,"","EĞER"])";
  EXPECT_EQ(SettingsStore(mixed).recentFunctions(), (std::vector<std::string>{"TOPLA", "EĞER"}));
}

// Every write path of `store` over `kv`, which refuses writes.
void expectWritesSwallowedAndLogged(KeyValueStore& kv, const Settings& before) {
  LogCapture log;
  SettingsStore store(kv);
  EXPECT_NO_THROW({
    store.save(customised());
    store.addRecentFile("a.xlsx");
    store.addRecentFunction("TOPLA");
    store.clearRecentFiles();
  });
  for (std::string_view key : {kSettingsKey, kRecentFilesKey, kRecentFunctionsKey}) {
    EXPECT_TRUE(log.anyContains("could not write " + std::string(key))) << key;
  }
  EXPECT_TRUE(log.anyContains("could not delete telvo-recent-files"));
  for (const auto& line : log.lines) EXPECT_EQ(line.component, "telvo-settings") << line.message;
  EXPECT_EQ(store.load(), before);
}

TEST(SettingsStore, WritesToAnUnopenableStoreAreSwallowed) {
  TempFolder temp;
  std::ofstream(temp.path() / "file") << "in the way";
  SqliteKeyValueStore kv(temp.path() / "file" / "telvo-diru");
  ASSERT_FALSE(kv.isOpen());
  expectWritesSwallowedAndLogged(kv, Settings{});
}

TEST(SettingsStore, WritesToAFullStoreAreSwallowedAndKeepTheOldValue) {
  MemoryStore kv;
  Settings before;
  before.displayName = "Eski";
  SettingsStore(kv).save(before);
  kv.failWrites = true;
  expectWritesSwallowedAndLogged(kv, before);
}

}  // namespace
}  // namespace telvo::shell
