// MS-OVBA decompression on the format's published example, raw chunks and
// damaged containers.

#include "builder.hpp"
#include "vba/vba.hpp"

#include <gtest/gtest.h>

namespace telvo::vba {
namespace {

std::string bytes(std::initializer_list<unsigned> list) {
  std::string s;
  for (const auto b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST(Decompress, PublishedExample) {
  // The worked example of the format description: literals, copy tokens, overlapping copies.
  const auto compressed = bytes({0x01, 0x2F, 0xB0, 0x00, 0x23, 0x61, 0x61, 0x61, 0x62, 0x63, 0x64, 0x65, 0x82, 0x66, 0x00, 0x70,
                                 0x61, 0x67, 0x68, 0x69, 0x6A, 0x01, 0x38, 0x08, 0x61, 0x6B, 0x6C, 0x00, 0x30, 0x6D, 0x6E, 0x6F,
                                 0x70, 0x06, 0x71, 0x02, 0x70, 0x04, 0x10, 0x72, 0x73, 0x74, 0x75, 0x76, 0x10, 0x77, 0x78, 0x79,
                                 0x7A, 0x00, 0x3C});
  const auto out = decompressVba(compressed);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(*out, "#aaabcdefaaaaghijaaaaaklaaamnopqaaaaaaaaaaaarstuvwxyzaaa");
}

TEST(Decompress, CopyTokenAfterThirtyOneBytes) {
  // A module's first line, then a copy token written when 31 bytes were out: the offset takes 5 bits
  // (token F006: length 9, offset 31, back to "Attribute").
  const auto compressed = bytes({0x01, 0x27, 0xB0, 0x00, 0x41, 0x74, 0x74, 0x72, 0x69, 0x62, 0x75, 0x74, 0x00, 0x65, 0x20, 0x56,
                                 0x42, 0x5F, 0x4E, 0x61, 0x6D, 0x00, 0x65, 0x20, 0x3D, 0x20, 0x22, 0x61, 0x22, 0x0D, 0x80, 0x0A,
                                 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x06, 0xF0, 0x00, 0x0D, 0x0A});
  const auto out = decompressVba(compressed);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(*out, "Attribute VB_Name = \"a\"\r\nabcdefAttribute\r\n");
}

TEST(Decompress, RawChunksAreCopied) {
  std::string text;
  for (int i = 0; text.size() < 5000; ++i) text += "Satır " + std::to_string(i) + "\n";
  const auto out = decompressVba(test::compressRaw(text));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, text);
  // A raw chunk takes 4096 bytes whatever its header's size says.
  std::string raw = "\x01";
  test::put16(raw, 0x3000);
  raw += std::string(4096, 'x') + "y";
  EXPECT_EQ(decompressVba(raw).value(), std::string(4096, 'x'));
}

TEST(Decompress, LiteralChunksAndStartOffset) {
  const std::string text(9000, 'k');
  const auto container = "pcode" + test::compressLiterals(text);
  EXPECT_EQ(decompressVba(container, 5).value(), text);
  EXPECT_EQ(decompressVba(test::compressLiterals("")).value(), "");
}

TEST(Decompress, Failures) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t offset;
    const char* message;
  };
  const Case cases[] = {
      {"no signature", bytes({0x02, 0x00, 0xB0}), 0, "VBA sıkıştırılmış kapsayıcı imzası (0x01) yok"},
      {"empty", "", 0, "VBA sıkıştırılmış kapsayıcı imzası (0x01) yok"},
      {"offset past the end", bytes({0x01, 0x00, 0xB0}), 7, "VBA sıkıştırılmış kapsayıcı imzası (0x01) yok"},
      // A copy token as the chunk's first token reaches before the chunk.
      {"copy before chunk start", bytes({0x01, 0x02, 0xB0, 0x01, 0x00, 0x00}), 0, "VBA sıkıştırması bozuk (geçersiz kopya uzaklığı)"},
      // Two bytes out, then a token with offset 3.
      {"copy too far back", bytes({0x01, 0x04, 0xB0, 0x04, 0x61, 0x62, 0x00, 0x20}), 0, "VBA sıkıştırması bozuk (geçersiz kopya uzaklığı)"},
  };
  for (const auto& c : cases) {
    const auto out = decompressVba(c.data, c.offset);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error().message, c.message) << c.name;
  }
}

TEST(Decompress, OutputIsBounded) {
  // Copy tokens of maximum length repeat one byte; the bound stops them.
  std::string bomb = "\x01";
  for (int chunk = 0; chunk < 64; ++chunk) {
    std::string body = bytes({0xFE, 0x61});
    for (int i = 0; i < 7; ++i) body += bytes({0xFF, 0x0F});
    test::put16(bomb, static_cast<std::uint16_t>(0xB000 | (body.size() + 2 - 3)));
    bomb += body;
  }
  const auto all = decompressVba(bomb);
  ASSERT_TRUE(all.ok());
  // Each chunk stops at 4096 bytes however long its tokens are.
  EXPECT_EQ(all->size(), 64u * 4096u);
  const auto bounded = decompressVba(bomb, 0, 10000);
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error().message, "vbaProject.bin: proje çok büyük; güvenlik için okunmadı");
}

TEST(Decompress, TruncatedTokenEndsTheChunk) {
  // The chunk header promises more than the data holds; what is there decompresses.
  const auto out = decompressVba(bytes({0x01, 0xFF, 0xBF, 0x00, 0x61, 0x62}));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, "ab");
  const auto cut = decompressVba(bytes({0x01, 0xFF, 0xBF, 0x02, 0x61, 0x00}));
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(*cut, "a");
}

}  // namespace
}  // namespace telvo::vba
