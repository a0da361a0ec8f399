/*
 * Checks CSV reading and writing by comparing the canonical JSON of the imported sheet's cellData
 * with expected literals. The tests cover delimiter choice, quoting, line endings, the recognizer
 * hook, writing with a BOM and CRLF, the loss list, UTF-8 repair, the grid limits when reading and
 * writing, and error values that survive a trip through the native format.
 */
#include "documents/csv.hpp"

#include "base/utf8.hpp"
#include "documents/native_format.hpp"
#include "documents/texts.hpp"
#include "kit/pools.hpp"
#include "kit/snapshot.hpp"

#include <gtest/gtest.h>

namespace telvo::documents {
namespace {

json::object snapshotOf(const std::unique_ptr<kit::Workbook>& book) { return kit::writeSnapshot(*book); }

std::string cellsOf(const std::unique_ptr<kit::Workbook>& book) {
  // The sheet id "csv-1" is the one readCsv gives, so this helper fits books made by readCsv only;
  // canonicalJson makes key order irrelevant.
  return kit::canonicalJson(snapshotOf(book).at("sheets").at("csv-1").at("cellData"));
}

std::unique_ptr<kit::Workbook> bookOf(std::string_view snapshot) {
  // Books are built from literal snapshots, and value() assumes the read succeeded.
  return std::move(kit::readSnapshotText(snapshot)).value();
}

TEST(Csv, DelimiterChoiceQuotingAndLines) {
  struct Case {
    const char* name;
    std::string_view text;
    const char* cells;
  };
  // Numbers get "t":2 and text carries no type. Two commas against two semicolons pick ';'. A
  // quote in the middle of a field still switches quoting (ab"c;d"e gives abc;de). A line break
  // inside quotes still ends the row. An empty line keeps its row index, while trailing empty
  // lines add no rows. " a " stays untrimmed, and 007 becomes the number 7.
  const Case cases[] = {
      {"ties go to semicolons", "a,b;c,d;e\n", R"({"0":{"0":{"v":"a,b"},"1":{"v":"c,d"},"2":{"v":"e"}}})"},
      {"tabs only", "a\tb\n1\t2", R"({"0":{"0":{"v":"a"},"1":{"v":"b"}},"1":{"0":{"t":2,"v":1},"1":{"t":2,"v":2}}})"},
      {"no separator: one column", "abc\r\ndef", R"({"0":{"0":{"v":"abc"}},"1":{"0":{"v":"def"}}})"},
      {"BOM removed, quotes doubled", "\xEF\xBB\xBF\"x;\"\"y\"\"\";-12", R"({"0":{"0":{"v":"x;\"y\""},"1":{"t":2,"v":-12}}})"},
      {"quote opens anywhere", "ab\"c;d\"e;f", R"({"0":{"0":{"v":"abc;de"},"1":{"v":"f"}}})"},
      {"quoted line break splits", "\"a\nb\";c", R"({"0":{"0":{"v":"a"}},"1":{"0":{"v":"b;c"}}})"},
      {"empty lines", "a\n\nb\n\n\n", R"({"0":{"0":{"v":"a"}},"2":{"0":{"v":"b"}}})"},
      {"lone CR and mixed endings end lines", "a\rb\r\nc\nd\r\r", R"({"0":{"0":{"v":"a"}},"1":{"0":{"v":"b"}},"2":{"0":{"v":"c"}},"3":{"0":{"v":"d"}}})"},
      {"NUL bytes stay text", std::string_view("a\0b;c", 5), R"({"0":{"0":{"v":"a\u0000b"},"1":{"v":"c"}}})"},
      {"untrimmed text", " a ;007", R"({"0":{"0":{"v":" a "},"1":{"t":2,"v":7}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cellsOf(readCsv(c.text, "a.csv")), kit::canonicalJson(json::parse(c.cells)));
  }
  // An empty file name gives the default workbook name, and a small file gets a 1000 × 200 grid.
  const auto snap = snapshotOf(readCsv("a;b;c;d\n1", ""));
  EXPECT_EQ(snap.at("name"), "İçe aktarılan CSV");
  EXPECT_EQ(snap.at("sheets").at("csv-1").at("rowCount"), 1000);
  EXPECT_EQ(snap.at("sheets").at("csv-1").at("columnCount"), 200);
  EXPECT_EQ(snap.at("sheets").at("csv-1").at("name"), "Sayfa1");
}

TEST(Csv, TheRecognizerDecidesFirst) {
  // The recognizer is asked first for every field. nullopt falls back to the default reading ("12"
  // becomes a number, "x" text); a text answer keeps "007" with "t":1; a pattern becomes the
  // cell's number format.
  const CsvRecognizer turkish = [](std::string_view f) -> std::optional<CsvCell> {
    if (f == "1.234,56") return CsvCell{false, 1234.56, ""};
    if (f == "%15") return CsvCell{false, 0.15, "0%"};
    if (f == "007") return CsvCell{true, 0, ""};
    return std::nullopt;
  };
  EXPECT_EQ(cellsOf(readCsv("1.234,56;%15;12;x;007;%15", "a.csv", turkish)),
            kit::canonicalJson(json::parse(R"({"0":{"0":{"v":1234.56,"t":2},"1":{"v":0.15,"t":2,"s":{"n":{"pattern":"0%"}}},
                                              "2":{"v":12,"t":2},"3":{"v":"x"},"4":{"v":"007","t":1},
                                              "5":{"v":0.15,"t":2,"s":{"n":{"pattern":"0%"}}}}})")));
}

TEST(Csv, WritingAndTheLossList) {
  const auto only = bookOf(R"({"sheetOrder":["s"],"sheets":{"s":{"cellData":{"2":{"2":{"v":"x"}}}}}})");
  // A lone cell at C3 writes the whole 3 × 3 grid: a BOM, rows joined by CRLF and no line ending
  // at the end.
  EXPECT_EQ(writeCsv(*only).value(), "\xEF\xBB\xBF;;\r\n;;\r\n;;x");
  const auto mixed = bookOf(R"({"sheetOrder":["s","t"],"sheets":{
      "s":{"cellData":{"0":{"0":{"v":"a;b"},"1":{"v":"say \"hi\""},"2":{"v":0.1},"3":{"v":1e22},"4":{"v":1e-7},"5":{"f":"=A1","si":"1"},"6":{"v":true}},
                       "1":{"0":{"v":45292,"s":{"n":{"pattern":"dd.mm.yyyy"}}}}},
           "mergeData":[]},
      "t":{}}})");
  // Fields holding ';' or quotes are quoted with doubled quotes. Numbers take their shortest form
  // (1e+22), the formula cell writes =A1, true writes TRUE, the date writes its serial 45292, and
  // the second row is padded to seven fields.
  EXPECT_EQ(writeCsv(*mixed).value(), "\xEF\xBB\xBF\"a;b\";\"say \"\"hi\"\"\";0.1;1e+22;1e-07;=A1;TRUE\r\n45292;;;;;;");
  EXPECT_EQ(csvLossList(*mixed), (std::vector<std::string>{"Yalnızca etkin sayfa kaydedilir; öteki 1 sayfa kaybolur.",
                                                          "Formüller kaybolur; yalnızca son hesaplanan değerler kalır.",
                                                          "Biçimlendirme (yazı tipi, renk, kenarlık, birleştirme) kaybolur."}));
  EXPECT_TRUE(csvLossList(*only).empty());
  // A sheet without cells writes an empty string, with no BOM.
  EXPECT_EQ(writeCsv(*bookOf(R"({"sheets":{"s":{}}})")).value(), "");
  // The sheet asked for, else the first in tab order.
  const auto two = bookOf(R"({"sheetOrder":["b","a"],"sheets":{"a":{"cellData":{"0":{"0":{"v":"A"}}}},"b":{"cellData":{"0":{"1":{"v":"B"}}}}}})");
  EXPECT_EQ(writeCsv(*two).value(), "\xEF\xBB\xBF;B");
  EXPECT_EQ(writeCsv(*two, ";", "a").value(), "\xEF\xBB\xBF" "A");
  // An unknown sheet id falls back to the first sheet in sheetOrder.
  EXPECT_EQ(writeCsv(*two, ";", "gone").value(), "\xEF\xBB\xBF;B");
  // Each number must come back exactly through stod.
  for (double x : {0.1, 1.0 / 3, 123456789.125, -2.5e-5, 1e21, 9.99e20}) EXPECT_EQ(std::stod(shortestNumber(x)), x);
}

TEST(Csv, InvalidUtf8BecomesReplacementCharacters) {
  // Each bad byte or cut-off sequence becomes U+FFFD; overlong, surrogate and past-U+10FFFF
  // sequences give one U+FFFD per byte.
  EXPECT_EQ(utf8::repaired("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(utf8::repaired("çğü"), "çğü");
  EXPECT_EQ(utf8::repaired("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");             // overlong
  EXPECT_EQ(utf8::repaired("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(utf8::repaired("ascii only, long enough for words\xF4\x90\x80\x80!"),
            "ascii only, long enough for words\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!");  // past U+10FFFF
  EXPECT_EQ(cellsOf(readCsv("\xFFx", "a.csv")), kit::canonicalJson(json::parse(R"({"0":{"0":{"v":"\uFFFDx"}}})")));
}

TEST(Csv, WhatTheGridCannotHoldIsLeftOutAndTold) {
  std::string notice = "stale";
  (void)readCsv("a;b", "a.csv", {}, &notice);
  EXPECT_EQ(notice, "");

  // 16,385 fields: the last one is past column XFD.
  std::string wide(16384, ';');
  // 16,384 separators make 16,385 fields. The last would be column 16,385, one past XFD, so it is
  // dropped; the grid stops at 16,384 columns, and every field left is empty, giving no cells.
  wide += "last";
  const auto w = readCsv(wide, "a.csv", {}, &notice);
  EXPECT_EQ(notice, texts::kCsvColumnsCut);
  EXPECT_EQ(w->sheetAt(0).config().columnCount, 16384);
  EXPECT_EQ(w->sheetAt(0).cellCount(), 0u);

  // 1,048,577 lines: the last one is past row 1,048,576.
  std::string tall(1'048'576, '\n');
  // 1,048,576 line breaks put "x" on row 1,048,577, one past the limit, so it is dropped and the
  // sheet has no cells.
  tall += "x";
  const auto t = readCsv(tall, "a.csv", {}, &notice);
  EXPECT_EQ(notice, texts::kCsvRowsCut);
  EXPECT_EQ(t->sheetAt(0).config().rowCount, 1'048'576);
  EXPECT_EQ(t->sheetAt(0).cellCount(), 0u);
}

TEST(Csv, WritingRefusesAGridTooLargeToHold) {
  // One cell at XFD1048576 would need 17 GB of separators.
  const auto far = bookOf(R"({"sheets":{"s":{"cellData":{"1048575":{"16383":{"v":1}}}}}})");
  // The full grid is 1,048,576 × 16,384 = 17,179,869,184 fields, far above the 200-million limit.
  const auto r = writeCsv(*far);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, texts::kCsvTooLarge);
  // Keys that are not cells of the grid are not written.
  const auto odd = bookOf(R"({"sheets":{"s":{"cellData":{"0":{"0":{"v":1},"-1":{"v":3}},"x":{"0":{"v":4}}}}}})");
  // The negative column and the non-numeric row key are skipped, so only A1 is written.
  EXPECT_EQ(writeCsv(*odd).value(), "\xEF\xBB\xBF" "1");
}

TEST(Csv, ErrorFieldsAreErrorValuesAndSurviveTheNativeFormat) {
  // Excel's and Turkish Excel's spellings, whole fields only; a quoted field counts as well.
  const auto book = readCsv("#N/A;#YOK;#DEĞER!;\"#SAYI/0!\";#N/A x;#yok;1", "a.csv");
  EXPECT_EQ(cellsOf(book), kit::canonicalJson(json::parse(R"({"0":{"0":{"v":"#N/A","t":5},"1":{"v":"#N/A","t":5},
      "2":{"v":"#VALUE!","t":5},"3":{"v":"#DIV/0!","t":5},"4":{"v":"#N/A x"},"5":{"v":"#yok"},"6":{"v":1,"t":2}}})")));
  const kit::Cell* a1 = book->sheetAt(0).cell(0, 0);
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1->kind, kit::ValueKind::Error);

  // A write and read of the native format with default options.
  auto doc = readNativeDocument(writeNativeDocument(*book, NativeWriteOptions{}));
  ASSERT_TRUE(doc.ok());
  for (std::uint32_t col = 0; col < 4; ++col) {
    const kit::Cell* c = doc->book->sheetAt(0).cell(0, col);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, kit::ValueKind::Error) << col;
  }
  EXPECT_EQ(doc->book->sheetAt(0).cell(0, 2)->v.error, kit::ErrorValue::Value);
  // The text that merely looks like an error is still text after the round trip.
  EXPECT_EQ(doc->book->sheetAt(0).cell(0, 4)->kind, kit::ValueKind::Text);
  // Written back as Excel spells them.
  EXPECT_EQ(writeCsv(*doc->book).value(), "\xEF\xBB\xBF#N/A;#N/A;#VALUE!;#DIV/0!;#N/A x;#yok;1");
}

}  // namespace
}  // namespace telvo::documents
