#include "bridge/static_files.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace telvo::bridge {
namespace {

std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

struct PathCase {
  const char* request;
  const char* body;
  const char* type;
};

TEST(StaticFiles, PathRulesAndContentTypes) {
  const std::string index = "<html lang=\"tr\">start</html>";
  const auto a = compress(index), b = compress("console.log(1)"), c = compress("about"), d = compress("docs index"), e = compress("{}");
  const Asset table[] = {
      {"/index.html", a.data(), a.size(), index.size()},
      {"/assets/app.js", b.data(), b.size(), 14},
      {"/about.html", c.data(), c.size(), 5},
      {"/docs/index.html", d.data(), d.size(), 10},
      {"/data.json", e.data(), e.size(), 2},
  };
  StaticFiles files{std::span<const Asset>(table)};
  const PathCase cases[] = {
      {"/", "<html lang=\"tr\">start</html>", "text/html; charset=utf-8"},
      {"/assets/app.js", "console.log(1)", "text/javascript; charset=utf-8"},
      {"/assets/app.js?v=3#x", "console.log(1)", "text/javascript; charset=utf-8"},
      {"/about", "about", "text/html; charset=utf-8"},
      {"/docs", "docs index", "text/html; charset=utf-8"},
      {"/docs/", "docs index", "text/html; charset=utf-8"},
      {"/data.json", "{}", "application/json; charset=utf-8"},
      {"/any/unknown/path", "<html lang=\"tr\">start</html>", "text/html; charset=utf-8"},
      {"no-slash", "<html lang=\"tr\">start</html>", "text/html; charset=utf-8"},
  };
  for (const auto& pc : cases) {
    SCOPED_TRACE(pc.request);
    auto r = files.get(pc.request);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, pc.body);
    EXPECT_EQ(r->contentType, pc.type);
  }
}

TEST(StaticFiles, AFolderCannotBeLeftAndAnEmptyTableServesNothing) {
  const auto dir = std::filesystem::temp_directory_path() / "telvo-static-test";
  std::filesystem::create_directories(dir / "assets");
  std::ofstream(dir / "index.html") << "start";
  std::ofstream(dir / "assets" / "x.css") << "body{}";
  std::ofstream(dir.parent_path() / "telvo-secret.txt") << "secret";
  StaticFiles files(dir);
  EXPECT_EQ(files.get("/assets/x.css")->body, "body{}");
  EXPECT_EQ(files.get("/../telvo-secret.txt")->body, "start");  // refused, falls back to the start page
  EXPECT_EQ(files.get("/assets/../../telvo-secret.txt")->body, "start");
  std::filesystem::remove_all(dir);
  std::filesystem::remove(dir.parent_path() / "telvo-secret.txt");

  StaticFiles empty{std::span<const Asset>()};
  EXPECT_FALSE(empty.get("/").has_value());
}

TEST(StaticFiles, ContentTypeTable) {
  EXPECT_EQ(contentTypeFor("/a.svg"), "image/svg+xml");
  EXPECT_EQ(contentTypeFor("/a.wasm"), "application/wasm");
  EXPECT_EQ(contentTypeFor("/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(contentTypeFor("/noext"), "application/octet-stream");
}

}  // namespace
}  // namespace telvo::bridge
