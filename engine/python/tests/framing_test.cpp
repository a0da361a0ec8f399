// Length-prefixed JSON between the engine and the script worker: frames split
// anywhere, and a hostile length prefix that must not make the reader hold
// (or wait for) more than kMaxFrame.

#include "python/framing.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace telvo::python {
namespace {

std::string prefix(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
}

TEST(Framing, FramesSplitAnywhereComeBackWhole) {
  const boost::json::object a{{"type", "out"}, {"text", "çğü"}}, b{{"type", "done"}, {"id", 7}};
  const std::string bytes = frame(a) + frame(b);
  for (std::size_t step = 1; step <= bytes.size(); ++step) {
    SCOPED_TRACE(step);
    FrameReader reader;
    std::vector<boost::json::object> got;
    for (std::size_t i = 0; i < bytes.size(); i += step) {
      reader.append(std::string_view(bytes).substr(i, step));
      while (auto m = reader.next()) got.push_back(std::move(*m));
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], b);
    EXPECT_FALSE(reader.broken());
    EXPECT_EQ(reader.buffered(), 0u);
  }
}

TEST(Framing, HostileOrBrokenFramesBreakTheReader) {
  struct Case {
    const char* name;
    std::string bytes;
    bool broken;
  };
  const Case cases[] = {
      {"largest length, nothing after", prefix(0xFFFFFFFFu), true},
      {"one above the limit", prefix(kMaxFrame + 1) + "{}", true},
      {"at the limit, still arriving", prefix(kMaxFrame) + "{\"a\":", false},
      {"not JSON", prefix(3) + "abc", true},
      {"JSON but not an object", prefix(2) + "[]", true},
      {"empty frame", prefix(0), true},
      {"a good frame, then a hostile length", prefix(2) + "{}" + prefix(0x80000000u), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameReader reader;
    reader.append(c.bytes);
    while (reader.next()) {
    }
    EXPECT_EQ(reader.broken(), c.broken);
    if (c.broken) {
      // A broken reader drops what it held and takes nothing more.
      EXPECT_EQ(reader.buffered(), 0u);
      reader.append(std::string(1 << 16, 'x'));
      EXPECT_EQ(reader.buffered(), 0u);
      EXPECT_FALSE(reader.next().has_value());
    } else {
      EXPECT_EQ(reader.buffered(), c.bytes.size());  // only what arrived, not what was announced
    }
  }
}

TEST(Framing, NumbersWithoutAJsonFormAreWrittenAsNull) {
  // Written as "Infinity" they would break the reader on the other side.
  FrameReader reader;
  reader.append(frame({{"type", "done"}, {"ms", std::numeric_limits<double>::infinity()}}));
  auto m = reader.next();
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->at("ms").is_null());
}

TEST(Framing, OversizedMessagesAreRecognisedBeforeSending) {
  EXPECT_TRUE(fitsFrame(frame({{"text", std::string(1000, 'a')}})));
  EXPECT_FALSE(fitsFrame(frame({{"text", std::string(kMaxFrame, 'a')}})));
}

}  // namespace
}  // namespace telvo::python
