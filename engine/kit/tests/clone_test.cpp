#include "kit/snapshot.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

TEST(Clone, CopiesWhatAFileHoldsAndStaysApart) {
  auto book = readSnapshot(test::loadJson("rich_snapshot.json")).value();
  const std::string before = writeSnapshotText(*book);
  auto copy = book->clone();
  EXPECT_EQ(writeSnapshotText(*copy), before);

  // Changing the original leaves the copy as it was, and the other way round.
  auto& sheet = book->sheetAt(0);
  Cell c;
  c.kind = ValueKind::Text;
  c.v.text = book->strings().intern("yalnız asılda");
  sheet.setCell(0, c);
  book->setName("başka");
  EXPECT_EQ(writeSnapshotText(*copy), before);
  EXPECT_NE(writeSnapshotText(*book), before);

  // The copy's pool finds the texts it carried and takes new ones.
  const auto n = copy->strings().size();
  for (StrId id = 1; id < n; ++id) EXPECT_EQ(copy->strings().intern(copy->strings().get(id)), id);
  const StrId fresh = copy->strings().intern("kopyada yeni");
  EXPECT_EQ(fresh, n);
  EXPECT_EQ(copy->strings().get(fresh), "kopyada yeni");
  EXPECT_EQ(book->strings().get(c.v.text), "yalnız asılda");
}

}  // namespace
}  // namespace telvo::kit
