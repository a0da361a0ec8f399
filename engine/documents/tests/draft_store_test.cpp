/*
 * Tests a draft store that keeps one workbook snapshot, with a name and a save time, inside a
 * folder. Reading before any write gives an ok but empty result, and a later write replaces the
 * earlier name, time and book. The file is created with owner-only permissions, and remove clears
 * it. A directory sitting at the file's path must turn both writes and reads into errors. A writer
 * killed at random moments must leave either no draft or one whole snapshot.
 */
#include "documents/draft_store.hpp"

#include "kit/snapshot.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace telvo::documents {
namespace {

class DraftStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps each test process in its own folder, and remove_all clears anything a
    // crashed earlier run left behind.
    folder = std::filesystem::temp_directory_path() / ("telvo-drafts-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

// Builds a one-sheet snapshot whose 200 rows all hold n in column 0, so a draft that mixed two
// writes would show differing values.
json::object snapshotWith(int n) {
  json::object cells;
  for (int r = 0; r < 200; ++r) cells[std::to_string(r)] = json::object{{"0", json::object{{"v", n}}}};
  return {{"id", "w"}, {"sheetOrder", json::array{"s1"}}, {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"cellData", cells}}}}}};
}

TEST_F(DraftStoreTest, WriteReadOverwriteRemove) {
  DraftStore store(folder);
  auto none = store.read();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(store.write(snapshotWith(1), "Bütçe", 1000).ok());
  ASSERT_TRUE(store.write(snapshotWith(2), "", 2000).ok());
  auto got = store.read();
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(got->has_value());
  // The second write's empty name replaces "Bütçe", so a write overwrites the name as well as the
  // book.
  EXPECT_EQ((*got)->name, "");
  EXPECT_EQ((*got)->savedAt, 2000);
  ASSERT_TRUE((*got)->book);
  // Both sides are compared as serialized snapshot text, the expected one after a round-trip
  // through readSnapshot.
  EXPECT_EQ(kit::writeSnapshotText(*(*got)->book), kit::writeSnapshotText(*kit::readSnapshot(snapshotWith(2)).value()));
  struct stat st;
  ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits; 0600 means read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(store.remove().ok());
  EXPECT_FALSE(store.read()->has_value());
}

TEST_F(DraftStoreTest, AnUnusableStoreReportsErrors) {
  std::filesystem::create_directories(folder);
  std::filesystem::create_directory(folder / "telvo-tablo.sqlite");  // a folder where the file should be
  DraftStore store(folder);
  // Both write and read must fail rather than quietly succeed or create a file elsewhere.
  EXPECT_FALSE(store.write(snapshotWith(1), "x", 1).ok());
  EXPECT_FALSE(store.read().ok());
}

// Kill a writer at random moments: the draft read afterwards is always whole.
TEST_F(DraftStoreTest, KillDuringWritesLeavesAReadableDraft) {
  // A fixed seed keeps the kill delays the same on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DraftStore store(folder);
      // The child never leaves this loop and ignores write errors, so only SIGKILL ends it; each
      // write n stores n as the cell value and as savedAt.
      for (int n = 0;; ++n) (void)store.write(snapshotWith(n), "yazar", n);
    }
    ::usleep(20000 + rng() % 60000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    DraftStore store(folder);
    auto got = store.read();
    ASSERT_TRUE(got.ok()) << got.error().detail;
    if (!got->has_value()) continue;  // killed before the first commit
    const auto& sheet = (*got)->book->sheetAt(0);
    // A whole draft holds every one of the 200 cells.
    ASSERT_EQ(sheet.cellCount(), 200u);
    const double first = sheet.cell(0, 0)->v.number;
    for (int r = 0; r < 200; ++r) EXPECT_EQ(sheet.cell(r, 0)->v.number, first);  // never a mix of two writes
  }
}

}  // namespace
}  // namespace telvo::documents
