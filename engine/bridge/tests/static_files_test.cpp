/*
 * Checks how StaticFiles maps request paths to served bodies and content types. Assets come either
 * from a table of Brotli-compressed entries or from a folder on disk, and every body is compared
 * as plain text. The table tests cover default documents, extension-less pages and the fallback to
 * the index page. The folder test shows that escapes, malformed escapes and links leading out of
 * the folder all get the index body. safeRequestPath and contentTypeFor are also tested on their
 * own.
 */
#include "bridge/static_files.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <unistd.h>
#include <vector>

namespace telvo::bridge {
namespace {

std::vector<unsigned char> compress(std::string_view text) {
  // The 16 spare bytes sit on top of the encoder's worst case; `size` goes in as the capacity and
  // comes back as the bytes written, which the resize then keeps.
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
  // The last field is each body's plain length, e.g. 14 for "console.log(1)", 2 for "{}".
  const Asset table[] = {
      {"/index.html", a.data(), a.size(), index.size()},
      {"/assets/app.js", b.data(), b.size(), 14},
      {"/about.html", c.data(), c.size(), 5},
      {"/docs/index.html", d.data(), d.size(), 10},
      {"/data.json", e.data(), e.size(), 2},
  };
  StaticFiles files{std::span<const Asset>(table)};
  // Query and fragment are dropped before lookup, "/about" finds "/about.html", "/docs" and
  // "/docs/" find "/docs/index.html", and any unmatched or slash-less request gets "/index.html".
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
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs from sharing or deleting each other's folders.
  const auto top = fs::temp_directory_path() / ("telvo-static-test-" + std::to_string(::getpid()));
  const auto dir = top / "ui";
  // Clears leftovers from an earlier run so create_directories and create_symlink start from
  // nothing.
  fs::remove_all(top);
  fs::create_directories(dir / "assets");
  fs::create_directories(top / "outside");
  std::ofstream(dir / "index.html") << "start";
  std::ofstream(dir / "assets" / "x.css") << "body{}";
  std::ofstream(dir / "assets" / "a b.css") << "spaced";
  std::ofstream(top / "telvo-secret.txt") << "secret";
  std::ofstream(top / "outside" / "secret.txt") << "secret";
  // Links inside the folder that lead out of it, and one that stays inside.
  fs::create_symlink(top / "telvo-secret.txt", dir / "link.txt");
  fs::create_directory_symlink(top / "outside", dir / "linkdir");
  // A link whose target stays inside the folder, served like the file it points to.
  fs::create_symlink(dir / "assets" / "x.css", dir / "inner.css");
  // Prefixing "/" to this absolute path yields a request starting with "//".
  const std::string secret = (top / "telvo-secret.txt").string();
  StaticFiles files(dir);

  struct Case {
    std::string request;
    const char* body;
  };
  // Only the first three requests reach real files; every other one, including "/./assets/x.css",
  // the links leading out, encoded or backslash separators, NUL bytes and bad escapes, must come
  // back as the index body "start".
  const Case cases[] = {
      {"/assets/x.css", "body{}"},
      {"/assets/a%20b.css", "spaced"},
      {"/inner.css", "body{}"},
      {"/" + secret, "start"},                      // "//tmp/…": an absolute path
      {"//etc/passwd", "start"},
      {"/../telvo-secret.txt", "start"},
      {"/assets/../../telvo-secret.txt", "start"},
      {"/%2e%2e/telvo-secret.txt", "start"},
      {"/assets/%2E%2E/%2e%2e/telvo-secret.txt", "start"},
      {"/..%2ftelvo-secret.txt", "start"},
      {"/%2f" + secret.substr(1), "start"},
      {"/assets\\..\\..\\telvo-secret.txt", "start"},
      {"/assets%5c..%5c..%5ctelvo-secret.txt", "start"},
      {std::string("/assets/x.css\0.txt", 18), "start"},  // NUL inside the request
      {"/assets/x.css%00", "start"},
      {"/./assets/x.css", "start"},
      {"/assets/%zz", "start"},
      {"/assets/%2", "start"},
      {"/link.txt", "start"},
      {"/linkdir/secret.txt", "start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = files.get(c.request);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, c.body);
  }
  fs::remove_all(top);

  // With no assets there is no index page to fall back on, so even "/" gives nothing.
  StaticFiles empty{std::span<const Asset>()};
  EXPECT_FALSE(empty.get("/").has_value());
}

TEST(StaticFiles, RequestPathsAreDecodedAndChecked) {
  struct Case {
    std::string_view raw;
    std::optional<std::string> path;
  };
  // Percent escapes are decoded and the result must start with one "/". Empty, relative,
  // doubled-slash, dot or dot-dot segments (also when encoded), backslashes, control bytes and
  // truncated or non-hex escapes are all rejected.
  const Case cases[] = {
      {"/", "/"},
      {"/assets/app.js", "/assets/app.js"},
      {"/docs/", "/docs/"},
      {"/a%20b/%C3%A7.txt", "/a b/\xC3\xA7.txt"},
      {"", std::nullopt},
      {"relative", std::nullopt},
      {"//etc/passwd", std::nullopt},
      {"/a//b", std::nullopt},
      {"/..", std::nullopt},
      {"/a/.", std::nullopt},
      {"/%2E%2e", std::nullopt},
      {"/a%2F..%2Fb", std::nullopt},
      {"/a\\b", std::nullopt},
      {"/a%00", std::nullopt},
      {"/a%0a", std::nullopt},
      {"/a%", std::nullopt},
      {"/a%g0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.raw));
    EXPECT_EQ(safeRequestPath(c.raw), c.path);
  }
}

TEST(StaticFiles, ContentTypeTable) {
  EXPECT_EQ(contentTypeFor("/a.svg"), "image/svg+xml");
  EXPECT_EQ(contentTypeFor("/a.wasm"), "application/wasm");
  EXPECT_EQ(contentTypeFor("/a.css"), "text/css; charset=utf-8");
  // A name with no extension gets the generic binary type.
  EXPECT_EQ(contentTypeFor("/noext"), "application/octet-stream");
}

}  // namespace
}  // namespace telvo::bridge
