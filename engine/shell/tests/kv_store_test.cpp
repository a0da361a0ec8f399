#include "shell/kv_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_support.hpp"

namespace telvo::shell {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(UserStoreFolder, FollowsTheEnvironment) {
  struct Case {
    std::optional<std::string> telvoHome, xdgConfigHome, home;
    std::string expected;
  };
  const Case cases[] = {
      {"/t/diru", "/x", "/h", "/t/diru"},
      {"", "/x", "/h", "/x/telvo-diru"},  // empty counts as unset
      {std::nullopt, "/x", "/h", "/x/telvo-diru"},
      {std::nullopt, std::nullopt, "/h", "/h/.config/telvo-diru"},
      {std::nullopt, "relative/config", "/h", "/h/.config/telvo-diru"},
  };
  for (const Case& c : cases) {
    ScopedEnv telvoHome("TELVO_HOME", c.telvoHome);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(userStoreFolder(), fs::path(c.expected));
  }
}

TEST(SqliteKeyValueStore, KeepsValuesAcrossReopening) {
  TempFolder temp;
  fs::path folder = temp.path() / "created" / "on-demand";
  {
    SqliteKeyValueStore store(folder);
    ASSERT_TRUE(store.isOpen());
    ASSERT_TRUE(store.set("telvo-scripts", "[\"ilk\"]"));
    ASSERT_TRUE(store.set("telvo-scripts", "[\"ikinci\"]"));
    ASSERT_TRUE(store.set("telvo-gone", "x"));
    ASSERT_TRUE(store.remove("telvo-gone"));
    ASSERT_TRUE(store.remove("telvo-never-there"));
    // Write-ahead logging keeps its journal beside the file while open.
    EXPECT_TRUE(fs::exists(folder / "store.sqlite-wal"));
  }
  SqliteKeyValueStore store(folder);
  auto scripts = store.get("telvo-scripts");
  ASSERT_TRUE(scripts);
  EXPECT_EQ(*scripts, std::optional<std::string>("[\"ikinci\"]"));
  auto gone = store.get("telvo-gone");
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, std::nullopt);
}

TEST(SqliteKeyValueStore, FileIsOwnerOnlyAndRepairedOnOpen) {
  TempFolder temp;
  ScopedEnv home("TELVO_HOME", temp.path().string());
  fs::path file = temp.path() / "store.sqlite";
  {
    auto store = openUserStore();
    ASSERT_TRUE(store->isOpen());
    EXPECT_EQ(store->path(), file);
    EXPECT_EQ(modeOf(file), 0600u);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  auto reopened = openUserStore();
  ASSERT_TRUE(reopened->isOpen());
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST(SqliteKeyValueStore, UnusableLocationFailsEveryCall) {
  TempFolder temp;
  std::ofstream(temp.path() / "file") << "not a folder";
  fs::create_directory(temp.path() / "garbage");
  std::ofstream(temp.path() / "garbage" / "store.sqlite") << std::string(4096, 'x');
  // A regular file where a folder should be stops even a privileged user.
  const fs::path folders[] = {temp.path() / "file" / "sub", temp.path() / "file", temp.path() / "garbage",
                              fs::path()};
  for (const fs::path& folder : folders) {
    SqliteKeyValueStore store(folder);
    EXPECT_FALSE(store.isOpen()) << folder;
    EXPECT_FALSE(store.get("telvo-settings")) << folder;
    EXPECT_FALSE(store.set("telvo-settings", "{}")) << folder;
    EXPECT_FALSE(store.remove("telvo-settings")) << folder;
  }
}

}  // namespace
}  // namespace telvo::shell
