// Threaded comments through a package: read into the model with their
// authors, replies and resolved state, written back as Excel writes them
// (threadedComments, persons and the legacy comment fallback), and read by
// openpyxl as a comment on the cell.

#include "excel/xlsx.hpp"
#include "excel/zip_package.hpp"
#include "kit/comments.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace telvo::excel::test {
namespace {

namespace json = boost::json;

// Maps each part name in the archive to its content; an unreadable archive records a test failure
// and gives an empty map.
std::map<std::string, std::string> unzip(const std::string& bytes) {
  std::map<std::string, std::string> out;
  auto zip = detail::ZipReader::open(bytes);
  EXPECT_TRUE(zip.ok());
  if (!zip.ok()) return out;
  for (const auto& n : zip.value()->names()) out[n] = zip.value()->read(n).value_or("");
  return out;
}

/// "author: text" lines of a cell's thread, replies after; "(resolved)" first when it is.
std::string describe(const kit::Workbook& book, std::int32_t row, std::int32_t col) {
  // Missing author or text fields show as "?", and no thread at the cell gives "-". The replies
  // array is read with at, so a thread without one throws.
  const auto& sheet = book.sheetAt(0);
  const auto* t = kit::commentAt(book, sheet.id(), row, col);
  if (!t) return "-";
  auto line = [](const json::object& c) {
    return std::string(kit::stringField(c, "author").value_or("?")) + ": " + std::string(kit::stringField(c, "text").value_or("?")) + "\n";
  };
  std::string out = kit::truthy(t->if_contains("resolved")) ? "(resolved)\n" : "";
  out += line(*t);
  for (const auto& r : t->at("replies").as_array()) out += line(r.as_object());
  return out;
}

// The thread's own id first, then its replies' ids in order; empty when there is no thread.
std::vector<std::string> ids(const kit::Workbook& book, std::int32_t row, std::int32_t col) {
  const auto* t = kit::commentAt(book, book.sheetAt(0).id(), row, col);
  std::vector<std::string> out;
  if (!t) return out;
  out.emplace_back(kit::stringField(*t, "id").value_or(""));
  for (const auto& r : t->at("replies").as_array()) out.emplace_back(kit::stringField(r.as_object(), "id").value_or(""));
  return out;
}

// Expected describe output for the thread at E5: a first entry and two replies in author: text
// form. Two of the texts end in a newline and so leave blank lines.
const char* const kE5 = "Sheet TS: Test3\nSheet TS: Test2\n\nSheet JS: Bahaha\n\n";

TEST(ThreadedComments, ReadFromExcelPackage) {
  auto book = importXlsxWorkbook(dataFile("threaded_comments.xlsx"));
  ASSERT_TRUE(book.ok()) << book.error().detail;
  const auto& wb = *book.value();
  // Row 4, column 4 is E5.
  EXPECT_EQ(describe(wb, 4, 4), kE5);
  EXPECT_EQ(ids(wb, 4, 4), (std::vector<std::string>{"{697C734A-D50C-C94C-B97C-C77102E3CC2E}", "{CF7E5D04-4288-D945-9961-FCC5BF7DC234}",
                                                     "{28E1410E-587F-0C43-8B4E-E87DDE6201C9}"}));
  // The legacy "[Threaded comment]" copy is not a note of its own.
  const auto* notes = wb.sideRecords().notes.if_contains(wb.sheetAt(0).id());
  // Notes are keyed by sheet id and then by row as a string; a sheet with no notes at all also
  // passes.
  EXPECT_TRUE(!notes || !notes->as_object().contains("4")) << json::serialize(wb.sideRecords().notes);
}

TEST(ThreadedComments, WrittenAsExcelWritesThemAndReadBack) {
  auto book = importXlsxWorkbook(dataFile("threaded_comments.xlsx"));
  ASSERT_TRUE(book.ok());
  kit::Kit kit;
  auto& wb = kit.addWorkbook(std::move(book.value()));
  const std::string sheetId = wb.sheetAt(0).id();
  // A new thread, resolved, and a row inserted above both.
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"subUnitId", sheetId}, {"row", 0}, {"col", 1}, {"text", "Çözüldü mü? <evet> & \"hayır\""}, {"author", "Ayşe Öztürk"}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.resolve-comment", {{"subUnitId", sheetId}, {"row", 0}, {"col", 1}}));
  // Inserting a row at 0 moves the new thread to B2 and the read thread from E5 to E6.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-row", {{"subUnitId", sheetId}, {"range", kit::rangeToJson({0, 0, 0, 0})}}));

  auto out = exportXlsxWorkbook(wb);
  ASSERT_TRUE(out.ok()) << out.error().detail;
  const auto parts = unzip(out.value().bytes);
  std::vector<std::string> threadParts, personParts;
  for (const auto& [name, _] : parts) {
    if (name.starts_with("xl/threadedComments/")) threadParts.push_back(name);
    if (name.starts_with("xl/persons/")) personParts.push_back(name);
  }
  // Exactly one thread part: the one read from the package must not also be copied through
  // alongside the freshly written one.
  ASSERT_EQ(threadParts, std::vector<std::string>{"xl/threadedComments/threadedComment1.xml"}) << "written once, not also carried";
  ASSERT_EQ(personParts, std::vector<std::string>{"xl/persons/person.xml"});
  const auto& threaded = parts.at(threadParts[0]);
  EXPECT_NE(threaded.find("ref=\"E6\""), std::string::npos) << threaded;
  EXPECT_NE(threaded.find("ref=\"B2\""), std::string::npos);
  // done="1" is how the resolved flag of the B2 thread is written, and parentId ties the replies
  // to the first thread's id.
  EXPECT_NE(threaded.find("done=\"1\""), std::string::npos);
  EXPECT_NE(threaded.find("parentId=\"{697C734A-D50C-C94C-B97C-C77102E3CC2E}\""), std::string::npos);
  EXPECT_NE(parts.at("xl/persons/person.xml").find("displayName=\"Ayşe Öztürk\""), std::string::npos);
  // Both content types and the workbook relationship to the persons part must be present so
  // readers can locate the new parts.
  EXPECT_NE(parts.at("[Content_Types].xml").find("application/vnd.ms-excel.threadedcomments+xml"), std::string::npos);
  EXPECT_NE(parts.at("[Content_Types].xml").find("application/vnd.ms-excel.person+xml"), std::string::npos);
  EXPECT_NE(parts.at("xl/_rels/workbook.xml.rels").find("relationships/person"), std::string::npos);
  // The legacy copy older readers show, linked to its thread through the author.
  std::string legacy;
  for (const auto& [name, xml] : parts) {
    if (name.starts_with("xl/comments")) legacy += xml;
  }
  EXPECT_NE(legacy.find("<author>tc={697C734A-D50C-C94C-B97C-C77102E3CC2E}</author>"), std::string::npos) << legacy;
  EXPECT_NE(legacy.find("[Threaded comment]"), std::string::npos);
  // Replies are indented under Reply: labels, and a text ending in a newline leaves a blank line,
  // matching the thread contents that kE5 describes.
  EXPECT_NE(legacy.find("Comment:\n    Test3\nReply:\n    Test2\n\nReply:\n    Bahaha"), std::string::npos) << legacy;

  auto again = importXlsxWorkbook(out.value().bytes);
  ASSERT_TRUE(again.ok()) << again.error().detail;
  // After the insert the thread sits at row 5, column 4 (E6). Its ids must match those in the
  // edited workbook, so the ids survive export.
  EXPECT_EQ(describe(*again.value(), 5, 4), kE5);
  EXPECT_EQ(ids(*again.value(), 5, 4), ids(wb, 5, 4));
  // The resolved flag and the escaped text and author come back unchanged at B2.
  EXPECT_EQ(describe(*again.value(), 1, 1), "(resolved)\nAyşe Öztürk: Çözüldü mü? <evet> & \"hayır\"\n");
  // Two threads in all: E6 and B2.
  EXPECT_EQ(kit::sheetComments(*again.value(), again.value()->sheetAt(0).id()).size(), 2u);
}

// Loads the exported file and looks at E5's comment. It prints none when the comment is absent, ok
// when the text holds both Test3 and Bahaha, and otherwise the text itself.
constexpr const char* kChecker = R"py(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
c = ws["E5"].comment
print("none" if c is None else ("ok" if "Test3" in c.text and "Bahaha" in c.text else "text: " + c.text))
)py";

TEST(ThreadedComments, OpenpyxlSeesTheCommentOnTheCell) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
  auto book = importXlsxWorkbook(dataFile("threaded_comments.xlsx"));
  ASSERT_TRUE(book.ok());
  // Exported without edits, so the thread stays at E5, where the script looks.
  auto out = exportXlsxWorkbook(*book.value());
  ASSERT_TRUE(out.ok());
  // The process id in the file names keeps parallel runs apart.
  const auto base = std::filesystem::temp_directory_path() / ("telvo-threads-" + std::to_string(::getpid()));
  const auto path = base.string() + ".xlsx", script = base.string() + ".py";
  std::ofstream(path, std::ios::binary) << out.value().bytes;
  std::ofstream(script) << kChecker;
  std::string output;
  // stderr is merged in, so a traceback appears in the failure output.
  FILE* p = ::popen(("/usr/bin/python3 " + script + " " + path + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  EXPECT_EQ(::pclose(p), 0) << output;
  std::filesystem::remove(path);
  std::filesystem::remove(script);
  EXPECT_EQ(output, "ok\n");
}

}  // namespace
}  // namespace telvo::excel::test
