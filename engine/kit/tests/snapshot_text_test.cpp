// Snapshot text written straight from the model and read straight into it:
// the text must be exactly what serialising the DOM form gives, and reading
// must follow the same rules as reading the DOM.

#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"
#include "test_util.hpp"

#include "base/json_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

namespace telvo::kit {
namespace {

namespace json = boost::json;

// The snapshot as a DOM built field by field, the way the writer did before
// it wrote text: the reference the text writer is held to.
json::object referenceSheet(const Workbook& book, const Worksheet& sheet) {
  // Keys are added in the order the text writer must emit them; Boost's json::object keeps
  // insertion order, so serialising this gives the field order the exact-text comparison checks.
  const auto& c = sheet.config();
  json::object o;
  o["id"] = c.id;
  o["name"] = c.name;
  o["tabColor"] = c.tabColor;
  o["hidden"] = c.hidden;
  o["rowCount"] = c.rowCount;
  o["columnCount"] = c.columnCount;
  o["zoomRatio"] = numberValue(c.zoomRatio);
  o["freeze"] = {{"xSplit", c.freeze.xSplit}, {"ySplit", c.freeze.ySplit}, {"startRow", c.freeze.startRow},
                 {"startColumn", c.freeze.startColumn}};
  o["scrollTop"] = numberValue(c.scrollTop);
  o["scrollLeft"] = numberValue(c.scrollLeft);
  o["defaultColumnWidth"] = numberValue(c.defaultColumnWidth);
  o["defaultRowHeight"] = numberValue(c.defaultRowHeight);
  json::array merges;
  for (const auto& m : sheet.merges()) merges.push_back(rangeToJson(m));
  o["mergeData"] = std::move(merges);
  json::object cellData;
  // Rows are walked from 0 up to rowSpan and empty ones skipped, so cellData keys come out in
  // numeric order, e.g. "2" before "10", not in string order.
  for (std::int32_t r = 0; r < sheet.rowSpan(); ++r) {
    if (sheet.rowCells(r).empty()) continue;
    json::object row;
    for (const auto& cell : sheet.rowCells(r)) row.emplace(std::to_string(cell.col), cellToJson(book, cell));
    cellData.emplace(std::to_string(r), std::move(row));
  }
  o["cellData"] = std::move(cellData);
  // Writes a row or column field only when present(x) holds for it, so unset sizes leave no key at
  // all.
  const auto put = [](json::object& to, std::string_view key, double x) {
    if (present(x)) to[key] = numberValue(x);
  };
  json::object rowData;
  for (const auto& [r, info] : sheet.rowInfo().entries()) {
    json::object ro;
    put(ro, "h", info.h);
    put(ro, "ah", info.ah);
    put(ro, "ia", info.ia);
    put(ro, "hd", info.hd);
    rowData.emplace(std::to_string(r), std::move(ro));
  }
  o["rowData"] = std::move(rowData);
  json::object columnData;
  for (const auto& [col, info] : sheet.columnInfo().entries()) {
    json::object co;
    put(co, "w", info.w);
    put(co, "hd", info.hd);
    columnData.emplace(std::to_string(col), std::move(co));
  }
  o["columnData"] = std::move(columnData);
  o["showGridlines"] = c.showGridlines;
  o["rowHeader"] = {{"width", numberValue(c.rowHeaderWidth)}, {"hidden", c.rowHeaderHidden}};
  o["columnHeader"] = {{"height", numberValue(c.columnHeaderHeight)}, {"hidden", c.columnHeaderHidden}};
  o["rightToLeft"] = c.rightToLeft;
  if (c.defaultStyle) o["defaultStyle"] = *c.defaultStyle;
  // An unknown field is assigned last; when its key matches a known one, it keeps that key's place
  // and replaces its value, which programmaticBook exercises with "name".
  for (const auto& kv : c.extra) o[kv.key()] = kv.value();
  return o;
}

// Same approach for the workbook: only named styles go into styles, sheets follow tab order in
// both sheetOrder and sheets, and workbook extras are applied last, overriding known keys such as
// locale.
json::object referenceSnapshot(const Workbook& book) {
  json::object s;
  s["id"] = book.id();
  s["name"] = book.name();
  s["appVersion"] = book.appVersion;
  s["locale"] = book.locale;
  json::object styles;
  for (StyleId id : book.styles().namedStyles()) styles[book.styles().name(id)] = book.styles().record(id);
  s["styles"] = std::move(styles);
  json::array order;
  json::object sheets;
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    order.push_back(json::string(book.sheetAt(i).id()));
    sheets[book.sheetAt(i).id()] = referenceSheet(book, book.sheetAt(i));
  }
  s["sheetOrder"] = std::move(order);
  s["sheets"] = std::move(sheets);
  s["resources"] = book.sideRecords().write();
  for (const auto& kv : book.extra) s[kv.key()] = kv.value();
  return s;
}

// Reads the fixture file whole from the TELVO_KIT_TEST_DATA directory; a missing file yields empty
// text, which the reader refuses.
std::string fixtureText(const std::string& name) {
  std::ifstream in(std::string(TELVO_KIT_TEST_DATA) + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// On a failed read the test fails with the error code and detail, and an empty Workbook is
// returned so callers can go on.
std::unique_ptr<Workbook> fromText(std::string_view text) {
  auto book = readSnapshotText(text);
  EXPECT_TRUE(book.ok()) << (book.ok() ? "" : book.error().code + ": " + book.error().detail);
  return book.ok() ? std::move(book).value() : std::make_unique<Workbook>();
}

/// One sheet "a" holding `cellData` and the rest of a record.
std::string sheetText(std::string_view record) { return std::string(R"({"sheets":{"a":)") + std::string(record) + "}}"; }

// Holds values at the edges of what the text form carries: -0, values around 2^53, the smallest
// subnormal and largest finite double, control characters and text outside the Basic Multilingual
// Plane, typed, error, shared-formula, rich-text and array-formula cells, named and inline styles,
// the last grid cell on sheet "b", and unknown fields at sheet, workbook and resource level.
const char* const kEdgeCells = R"({"id":"w","name":"Sınama \"kitap\"","styles":{"baslik":{"bl":1}},
  "sheetOrder":["a","b"],"sheets":{"a":{"id":"a","name":"Çizelge","cellData":{
    "0":{"0":{"v":0.1},"1":{"v":1e21},"2":{"v":-0.0},"3":{"v":9007199254740992},"4":{"v":9007199254740991},
         "5":{"v":-9007199254740993},"6":{"v":5e-324},"7":{"v":1.7976931348623157e308},"8":{"v":90.28571428571429},
         "9":{"v":1.18},"10":{"v":0.5},"11":{"v":-123456.789e-20},"12":{"v":100.0},"13":{"v":4.35},"14":{"v":0.3}},
    "1":{"0":{"v":"tırnak \" ters \\ eğik / bölü"},"1":{"v":"\u0000\u0001\b\t\n\u000b\f\r\u001f\u007f"},
         "2":{"v":"ğüşıöçİĞÜŞÖÇ ₺ 😀"},"3":{"v":true},"4":{"v":false},"5":{"v":"#DIV/0!","f":"=1/0"},
         "6":{"v":"#N/A"},"7":{"v":"1","t":1},"8":{"v":1,"t":3},"9":{"v":"00123","t":4}},
    "2":{"0":{"f":"=A1+1","v":1.1,"si":"p1"},"1":{"si":"p1","v":2.1},"2":{"f":"=\"a\"&\"b\"","v":"ab"},
         "3":{"v":"bağ","p":{"id":"d","body":{"dataStream":"bağ\r\n","n":[1.5,-0.25,null]}}},
         "4":{"v":1,"s":"baslik"},"5":{"v":2,"s":{"bg":{"rgb":"#c6efce"},"n":{"pattern":"0.00\" ₺\""}}},
         "6":{"s":{"bg":{"rgb":"#c6efce"},"n":{"pattern":"0.00\" ₺\""}}},"7":{"t":2},
         "8":{"v":2,"f":"=A1:A2*2","ar":"I3:I4"}},
    "3":{"8":{"v":4}}},
    "mergeData":[{"startRow":0,"startColumn":0,"endRow":1,"endColumn":1}],
    "rowData":{"0":{"h":40.5,"ah":24},"7":{"hd":1}},"columnData":{"3":{"w":150.25,"hd":0}},
    "zoomRatio":1.3,"scrollTop":0.1,"defaultStyle":{"ff":"Arial"},"gelecek":{"x":[1,"iki",{"u":null}]}},
  "b":{"name":"İkinci","cellData":{"1048575":{"16383":{"v":"son"}}}}},
  "resources":[{"name":"R","data":"{\"a\":1}"},{"name":"U","başka":[0.1]}],"custom":{"anything":true}})";

/// Cells the JSON text cannot carry: non-finite numbers, and unknown fields
/// that shadow known ones.
std::unique_ptr<Workbook> programmaticBook() {
  // Starts from kEdgeCells and adds values that written text cannot bring back, which is why its
  // case is not checked for a stable reread.
  auto book = fromText(kEdgeCells);
  auto& sheet = book->sheetAt(0);
  // Row 5, columns 0 to 2, get plus and minus infinity and NaN; the writer spells each as null.
  sheet.setCell(5, Cell::number(0, std::numeric_limits<double>::infinity()));
  sheet.setCell(5, Cell::number(1, -std::numeric_limits<double>::infinity()));
  sheet.setCell(5, Cell::number(2, std::numeric_limits<double>::quiet_NaN()));
  sheet.config().zoomRatio = std::numeric_limits<double>::infinity();
  sheet.rowInfo().set(9, RowInfo{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()});
  sheet.config().extra["name"] = "gölge";  // an unknown field named like a known one takes its place
  // Workbook extras that shadow a known field or hold infinity.
  book->extra["locale"] = json::array{1, 2};
  book->extra["sonra"] = std::numeric_limits<double>::infinity();
  return book;
}

/// Random finite doubles of every magnitude: the number spelling against Boost's.
std::unique_ptr<Workbook> randomNumbersBook() {
  // 20000 cells, 100 to a row, filling rows 0 to 199.
  auto book = fromText(R"({"sheets":{"a":{}}})");
  // A fixed seed keeps the drawn values the same on every run.
  std::mt19937_64 rng(20240611);
  auto& sheet = book->sheetAt(0);
  for (std::int32_t i = 0; i < 20000; ++i) {
    double x = 0;
    do {
      // A random 64-bit pattern read as a double reaches every exponent and sign; NaN and infinite
      // patterns are drawn again.
      x = std::bit_cast<double>(rng());
    } while (!std::isfinite(x));
    // For i % 4 == 1 the value is replaced by a decimal with three places: rng() % 2000000 gives
    // 0..1999999, less 1000000 and divided by 1000 gives -1000 to 999.999.
    if (i % 4 == 1) x = static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) / 1000.0;
    // For i % 4 == 2 a 53-bit integer from the top bits is scaled by 2 to a power from -60 to 59,
    // giving exact binary fractions and large integers.
    if (i % 4 == 2) x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 60);
    // Cell i goes to row i / 100, column i % 100; e.g. i = 12345 lands at row 123, column 45.
    sheet.setCell(i / 100, Cell::number(static_cast<std::uint32_t>(i % 100), x));
  }
  return book;
}

TEST(SnapshotText, IsExactlyTheSerialisedDomAndReadsBackToTheSameText) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Workbook>()> make;
    bool stable;  // text → workbook → text gives the same text
  };
  const Case cases[] = {
      {"fixture", [] { return fromText(fixtureText("rich_snapshot.json")); }, true},
      {"edge cells", [] { return fromText(kEdgeCells); }, true},
      {"empty workbook", [] { return fromText("{}"); }, true},
      {"random numbers", randomNumbersBook, true},
      {"non-finite numbers and shadowing fields", programmaticBook, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto book = c.make();
    const std::string text = writeSnapshotText(*book);
    // The text must equal, character for character, the reference DOM serialised by
    // telvo::jsonText.
    ASSERT_EQ(text, telvo::jsonText(referenceSnapshot(*book)));
    // The DOM form carries the same values, exactly.
    EXPECT_EQ(telvo::jsonText(writeSnapshot(*book)), text);
    // Skipped for the case marked not stable, whose non-finite numbers are written as null.
    if (!c.stable) continue;
    auto again = readSnapshotText(text);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(writeSnapshotText(*again.value()), text);
    // Reading the DOM follows the same rules as reading the text.
    auto fromDom = readSnapshot(referenceSnapshot(*book));
    ASSERT_TRUE(fromDom.ok());
    EXPECT_EQ(writeSnapshotText(*fromDom.value()), text);
  }
}

TEST(SnapshotText, NumbersAreSpelledAsBoostDoes) {
  const auto book = fromText(kEdgeCells);
  const auto& s = book->sheetAt(0);
  // Serialises one cell's "v" alone with Boost, giving the spelling the text writer is expected to
  // share.
  const auto v = [&](std::int32_t r, std::int32_t c) { return json::serialize(cellToJson(*book, *s.cell(r, c)).at("v")); };
  EXPECT_EQ(v(0, 0), "1E-1");
  EXPECT_EQ(v(0, 1), "1E21");
  EXPECT_EQ(v(0, 2), "-0E0");
  EXPECT_EQ(v(0, 3), "9.007199254740992E15");
  // The cases show integral values written as plain integers up to 9007199254740991, and 100.0
  // below as 100, while 2^53 and non-integers take Boost's form with an E exponent.
  EXPECT_EQ(v(0, 4), "9007199254740991");
  EXPECT_EQ(v(0, 9), "1.18E0");
  EXPECT_EQ(v(0, 10), "5E-1");
  const std::string text = writeSnapshotText(*book);
  for (const char* spelled : {R"("0":{"v":1E-1})", R"("2":{"v":-0E0})", R"("6":{"v":5E-324})", R"("9":{"v":1.18E0})",
                              R"("8":{"v":9.028571428571429E1})", R"("12":{"v":100})"}) {
    EXPECT_NE(text.find(spelled), std::string::npos) << spelled;
  }
  // The listed control characters are escaped, using the short forms where JSON has them, while
  // 0x7f is written as a raw byte.
  EXPECT_NE(text.find(R"("v":"\u0000\u0001\b\t\n\u000b\f\r\u001f)" "\x7f" R"(")"), std::string::npos);
  EXPECT_NE(writeSnapshotText(*programmaticBook()).find(R"("0":{"v":null},"1":{"v":null},"2":{"v":null})"), std::string::npos);
}

TEST(SnapshotText, ReadingFollowsTheRecordRulesWhateverTheOrder) {
  struct Case {
    const char* name;
    std::string text;
    const char* code;   // "" when it must read
    const char* cells;  // the first sheet's cellData as written back
  };
  // A 5000-character run before each escape checks that an escape at the end of a long string
  // still decodes.
  const std::string longText(5000, 'x');
  // Outcomes shown by the cases: cellData comes back in numeric key order; a named style defined
  // after the sheets resolves, an unknown one is dropped and a cell left empty vanishes; repeated
  // keys and fields keep the last, with "01" read as column 1; fields of the wrong kind are
  // dropped one by one, t 2.7 becoming 2; "ar" is kept only with a formula; and a bad index in a
  // sheet read later still fails the whole read.
  const Case cases[] = {
      {"keys in any order", sheetText(R"({"cellData":{"2":{"5":{"s":{"bl":1},"v":3},"1":{"t":1,"v":"1"}},"0":{"3":{"v":"a"}}},"id":"z"})"), "",
       R"({"0":{"3":{"v":"a"}},"2":{"1":{"v":"1","t":1},"5":{"v":3,"s":{"bl":1}}}})"},
      {"named styles after the sheets",
       R"({"sheets":{"a":{"cellData":{"0":{"0":{"v":1,"s":"sonra"},"1":{"s":"yok"},"2":{"v":2,"s":"yok"}}}}},"styles":{"sonra":{"bl":1}}})", "",
       R"({"0":{"0":{"v":1,"s":"sonra"},"2":{"v":2}}})"},
      {"repeated cells and fields: the last wins",
       sheetText(R"({"cellData":{"0":{"1":{"v":1},"01":{"v":2,"v":"iki","s":"x","s":{"it":1}},"2":{"f":"=A1","f":""}}}})"), "",
       R"({"0":{"1":{"v":"iki","s":{"it":1}}}})"},
      {"field values of the wrong kind",
       sheetText(R"j({"cellData":{"0":{"0":{"v":{"a":[1]},"t":2.7,"x":{"y":[{"z":1}]}},"1":{"v":"#N/A","f":"=NA()"},
                    "2":{"v":5,"t":300,"f":"","si":7,"s":[1],"p":null},"3":{"p":"düz","v":1},"4":{"v":[1],"f":{"a":1}}}}})j"), "",
       R"j({"0":{"0":{"t":2},"1":{"v":"#N/A","f":"=NA()"},"2":{"v":5},"3":{"v":1,"p":"düz"}}})j"},
      {"array ranges: before the formula, without one, of the wrong kind",
       sheetText(R"({"cellData":{"0":{"0":{"ar":"A1:A2","v":3,"f":"=B1:B2"},"1":{"ar":"B1","v":1},"2":{"ar":5,"f":"=1"}}}})"), "",
       R"({"0":{"0":{"v":3,"f":"=B1:B2","ar":"A1:A2"},"1":{"v":1},"2":{"f":"=1"}}})"},
      {"rows and cells that are not objects or indexes are skipped",
       sheetText(R"({"cellData":{"0":5,"x":{"0":{"v":1}},"-1":{"0":{"v":1}},"1":{"0":"x","1":[1],"+2":{"v":1},"3":{"v":1}}}})"), "",
       R"({"1":{"3":{"v":1}}})"},
      {"cellData that is not an object", sheetText(R"({"cellData":[{"0":{"0":{"v":1}}}],"name":"a"})"), "", "{}"},
      {"cellData that is a number", sheetText(R"({"cellData":0})"), "", "{}"},
      {"long escaped texts", sheetText(R"({"cellData":{"0":{"0":{"v":")" + longText + R"(\"\u00e7","p":")" + longText + R"(\n"}}}})"), "",
       nullptr},
      {"row past the grid", sheetText(R"({"cellData":{"0":{"0":{"v":1}},"1048576":5}})"), "out-of-grid", nullptr},
      {"column past the grid", sheetText(R"({"cellData":{"0":{"16384":{"v":1}}}})"), "out-of-grid", nullptr},
      {"index past int64", sheetText(R"({"cellData":{"0":{"99999999999999999999":{}}}})"), "out-of-grid", nullptr},
      {"past the grid in a sheet read later", R"({"sheetOrder":["b","a"],"sheets":{"a":{"cellData":{"0":{"16384":{}}}},"b":{}}})", "out-of-grid",
       nullptr},
      {"sheet record not an object", R"({"sheets":{"a":{"cellData":{"0":{"0":{"v":1}}}},"b":[]}})", "invalid-snapshot", nullptr},
      {"not JSON", "{not json", "invalid-snapshot", nullptr},
      {"truncated", sheetText(R"({"cellData":{"0":{"0":{"v":1})"), "invalid-snapshot", nullptr},
      {"not an object", "[1,2]", "invalid-snapshot", nullptr},
      {"text after the object", "{} {}", "invalid-snapshot", nullptr},
      {"empty text", "", "invalid-snapshot", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto book = readSnapshotText(c.text);
    if (*c.code) {
      ASSERT_FALSE(book.ok());
      EXPECT_EQ(book.error().code, c.code);
    } else {
      ASSERT_TRUE(book.ok()) << book.error().code << ": " << book.error().detail;
      const auto written = writeSnapshot(*book.value());
      const auto& sheet = book.value()->sheetAt(0);
      // Without expected cellData the case checks the long texts instead: the value ends in a
      // quote and ç decoded from their escapes, the rich part in a newline.
      if (c.cells) {
        EXPECT_EQ(json::serialize(written.at("sheets").at(sheet.id()).at("cellData")), c.cells);
      } else {
        const auto* cell = sheet.cell(0, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(book.value()->text(cell->v.text), longText + "\"ç");
        EXPECT_EQ(book.value()->contents().rich(book.value()->contents().get(cell->content).rich), json::value(longText + "\n"));
      }
    }
    // The DOM form of the same snapshot reads alike.
    boost::system::error_code ec;
    // Parsed with an error code so the cases that are not JSON, or not an object, skip the DOM
    // comparison.
    const auto dom = json::parse(c.text, ec);
    if (!ec && dom.is_object()) {
      auto viaDom = readSnapshot(dom.get_object());
      // The DOM read must succeed or fail alike, with the same error code on failure.
      ASSERT_EQ(viaDom.ok(), book.ok());
      if (book.ok()) {
        EXPECT_EQ(writeSnapshotText(*viaDom.value()), writeSnapshotText(*book.value()));
      } else {
        EXPECT_EQ(viaDom.error().code, book.error().code);
      }
    }
  }
  // An error value read back from a formula's cached text.
  auto book = readSnapshotText(sheetText(R"j({"cellData":{"0":{"0":{"v":"#N/A","f":"=NA()"},"1":{"v":"#N/A"}}}})j")).value();
  // "#N/A" is read as an error only next to a formula; alone it stays text.
  EXPECT_EQ(book->sheetAt(0).cell(0, 0)->kind, ValueKind::Error);
  EXPECT_EQ(book->sheetAt(0).cell(0, 1)->kind, ValueKind::Text);
}

TEST(SnapshotText, SheetRecordsReadAloneIntoTheWorkbooksPools) {
  auto book = fromText(R"({"styles":{"baslik":{"bl":1}},"sheets":{"a":{}}})");
  const auto record = json::parse(R"({"id":"k","name":"Kopya","cellData":{"3":{"2":{"v":"x","s":"baslik"},"0":{"v":1}}},"rowData":{"3":{"h":30}}})").as_object();
  // readSheetRecord reads one record into the given book, resolving "baslik" against the book's
  // existing style table.
  auto sheet = readSheetRecord(*book, record);
  ASSERT_TRUE(sheet.ok());
  EXPECT_EQ(sheet.value()->cellCount(), 2u);
  EXPECT_EQ(book->styles().name(sheet.value()->cell(3, 2)->style), "baslik");
  // The written cellData lists columns in numeric order although the record gave 2 before 0.
  EXPECT_EQ(json::serialize(writeSheetRecord(*book, *sheet.value()).at("cellData")), R"({"3":{"0":{"v":1},"2":{"v":"x","s":"baslik"}}})");
  // Column 20000 is past the last column 16383, so the record is refused.
  EXPECT_EQ(readSheetRecord(*book, json::parse(R"({"cellData":{"0":{"20000":{}}}})").as_object()).error().code, "out-of-grid");
}

TEST(SnapshotText, MoreCellsThanTheBudgetAreRefused) {
  // Empty cell records count too: the budget bounds the work, not just the memory.
  std::string text = R"({"sheets":{"a":{"cellData":{)";
  const std::size_t perRow = 10000;
  // rows * perRow empty cells; the check below treats this as exactly the budget.
  const std::size_t rows = kMaxWorkbookCells / perRow;
  std::string row = "{";
  for (std::size_t c = 0; c < perRow; ++c) row += (c ? ",\"" : "\"") + std::to_string(c) + "\":{}";
  row += "}";
  // Reserves for every row's text plus its key and comma, with 12 characters allowed per key, and
  // 256 for the rest.
  text.reserve(rows * (row.size() + 12) + 256);
  for (std::size_t r = 0; r < rows; ++r) text += (r ? ",\"" : "\"") + std::to_string(r) + "\":" + row;
  // The length before the closing braces is kept so the text can be cut back here and given a
  // second sheet.
  const std::size_t size = text.size();
  text += "}}}}";
  EXPECT_TRUE(readSnapshotText(text).ok());  // exactly the budget
  text.resize(size);
  // Closes sheet a and adds sheet b with one more cell, one past the count that read, which is
  // refused with too-many-cells.
  text += R"(}},"b":{"cellData":{"0":{"0":{"v":1}}}}}})";
  auto refused = readSnapshotText(text);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "too-many-cells");
}

}  // namespace
}  // namespace telvo::kit
