// The parts of a package being written: adding parts leaves the text of the
// others where it was (writers keep references to it while they add parts).

#include "excel/zip_package.hpp"

#include <gtest/gtest.h>

namespace telvo::excel::detail {
namespace {

TEST(PartMap, AddingPartsKeepsReferencesToOthers) {
  PartMap parts;
  parts.set("[Content_Types].xml", "<Types/>");
  std::string& ct = *parts.getMutable("[Content_Types].xml");
  for (int i = 0; i < 1000; ++i) parts.set("xl/media/image" + std::to_string(i) + ".png", std::string(64, 'x'));
  ASSERT_EQ(&ct, parts.getMutable("[Content_Types].xml"));
  ct += "<!-- still ours -->";
  EXPECT_EQ(*parts.get("[Content_Types].xml"), "<Types/><!-- still ours -->");
  parts.set("[Content_Types].xml", "<Types></Types>");  // replacing keeps the place and the order
  EXPECT_EQ(&ct, parts.getMutable("[Content_Types].xml"));
  EXPECT_EQ(parts.parts().front().first, "[Content_Types].xml");
  EXPECT_EQ(parts.parts().size(), 1001u);
}

}  // namespace
}  // namespace telvo::excel::detail
