// Tables in packages: read into the model from their parts, their structured
// references computed, written back byte for byte while unchanged, and
// tables made in the program written so that other readers see them.

#include "excel/tables_xml.hpp"
#include "kit/formula/engine.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "test_util.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace telvo::excel::test {
namespace {

namespace fs = std::filesystem;

// Resolved from this source file's compile-time path, so the corpus is found only when the sources
// sit beside the shared folder; each test skips when it is absent.
fs::path tablesCorpus() { return fs::path(__FILE__).parent_path() / "../../../../shared/corpus/04_tables"; }

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than an error.
std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Renders a cell's value as one comparable string, so a cached value and a recalculated one can be
// checked with a single equality. Numbers go through std::to_string, which keeps six decimals: 1/3
// and 0.3333334 both give "number 0.333333", so differences below that precision pass. A missing
// cell and any kind not listed both read as "empty".
std::string describe(const kit::Workbook& book, const kit::Cell* c) {
  if (!c) return "empty";
  switch (c->kind) {
    case kit::ValueKind::Number: return "number " + std::to_string(c->v.number);
    case kit::ValueKind::Text: return "text " + std::string(book.text(c->v.text));
    case kit::ValueKind::Bool: return c->v.boolean ? "TRUE" : "FALSE";
    case kit::ValueKind::Error: return "error " + std::to_string(static_cast<int>(c->v.error));
    default: return "empty";
  }
}

// Every formula with a structured reference computes what Excel saved with it.
TEST(Tables, CorpusStructuredReferencesComputeExcelsValues) {
  if (!fs::exists(tablesCorpus())) GTEST_SKIP() << "no corpus";
  std::size_t checked = 0;
  for (const auto& entry : fs::directory_iterator(tablesCorpus())) {
    if (entry.path().extension() != ".xlsx") continue;
    SCOPED_TRACE(entry.path().filename().string());
    auto read = importXlsxWorkbook(fileBytes(entry.path()));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_FALSE(read.value()->sideRecords().tables.empty()) << "tables read from their parts";
    // One formula cell to replay: its sheet index and position, the formula text, and the value
    // Excel cached with it as rendered by describe.
    struct Saved {
      std::size_t sheet;
      std::int32_t row, col;
      std::string formula, value;
    };
    std::vector<Saved> saved;
    const kit::Workbook& before = *read.value();
    for (std::size_t s = 0; s < before.sheetCount(); ++s) {
      const auto& ws = before.sheetAt(s);
      // Visits the whole sheet grid. Cells without content or without a formula are skipped, and
      // only formulas containing a bracket, as structured references do, are kept.
      ws.forEachCell({0, 0, kit::kMaxRows - 1, kit::kMaxColumns - 1}, [&](std::int32_t r, const kit::Cell& c) {
        if (!c.content) return;
        const auto& content = before.contents().get(c.content);
        if (!content.formula) return;
        const std::string f(before.text(content.formula));
        if (f.find('[') == std::string::npos) return;
        // The value is captured here, before the workbook moves into the kit and before any
        // recalculation, so it is the one stored in the package.
        saved.push_back({s, r, static_cast<std::int32_t>(c.col), f, describe(before, &c)});
      });
    }
    kit::Kit kit;
    kit::formula::Engine engine(kit);
    // From here on the workbook is the kit's, and edits go through its commands.
    kit::Workbook& book = kit.addWorkbook(std::move(read).value());
    // Cached values are dropped first, so that only a calculation can bring them back.
    for (const auto& s : saved) {
      json::object p{{"unitId", book.id()}, {"subUnitId", book.sheetAt(s.sheet).id()},
                     {"range", kit::rangeToJson(kit::CellRange::cell(s.row, s.col))},
                     {"value", json::array{json::array{json::object{{"f", s.formula}}}}}};
      ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", std::move(p)).ok);
    }
    // One full recalculation computes every replayed formula against the tables read from the
    // parts.
    engine.recalculateAll();
    for (const auto& s : saved) {
      // The formula is streamed on failure, so a mismatch names the reference that computed
      // differently.
      EXPECT_EQ(describe(book, book.sheetAt(s.sheet).cell(s.row, s.col)), s.value) << s.formula;
      ++checked;
    }
  }
  // Summed over all files, so a corpus with no structured-reference formulas fails instead of
  // passing with nothing checked.
  EXPECT_GE(checked, 3u);
}

// A table read from a package and left alone goes back exactly as it came.
TEST(Tables, UnchangedTablePartsAreWrittenBack) {
  const auto file = tablesCorpus() / "table-multiple.xlsx";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
  {
    auto read = importXlsxWorkbook(fileBytes(file));
    ASSERT_TRUE(read.ok());
    // This file holds four tables; Inventory is looked up by name, and its header row gives the
    // column names.
    ASSERT_EQ(read.value()->sideRecords().tables.size(), 4u);
    const auto& t = read.value()->sideRecords().tables;
    const auto inventory = std::find_if(t.begin(), t.end(), [](const kit::Table& x) { return x.name == "Inventory"; });
    ASSERT_NE(inventory, t.end());
    EXPECT_EQ(inventory->columns, (std::vector<std::string>{"Item", "Type", "Quantity"}));
    // Rows 0 to 4 and columns 0 to 2, that is A1:C5: one header row, four data rows and the three
    // columns above.
    EXPECT_EQ(inventory->range, (kit::CellRange{0, 0, 4, 2}));
  }
  std::size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(tablesCorpus())) {
    if (entry.path().extension() != ".xlsx") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = fileBytes(entry.path());
    auto read = importXlsxWorkbook(bytes);
    ASSERT_TRUE(read.ok());
    // Exported straight after import with no edits, so every table part should be reproduced byte
    // for byte.
    auto out = exportXlsxWorkbook(*read.value());
    ASSERT_TRUE(out.ok());
    // Table parts are probed by name from table1 to table20. Numbering gaps are skipped because
    // partOf returns an empty string for an absent part, and parts numbered above 20 are not
    // compared.
    for (int n = 1; n <= 20; ++n) {
      const std::string path = "xl/tables/table" + std::to_string(n) + ".xml";
      const std::string before = partOf(bytes, path);
      if (before.empty()) continue;
      EXPECT_EQ(partOf(out.value().bytes, path), before) << path;
      ++compared;
    }
  }
  // At least five parts over the corpus, so the loop cannot pass by finding none.
  EXPECT_GE(compared, 5u);
}

// Run by Python against the exported file. It checks that the sheet holds only Tablo1 over A1:D3
// with its four column names and style. It also checks that the formulas come back in stored form:
// [@Fiyat] expanded to [#This Row], and the item names and semicolons of E2 written as #Headers,
// #Data and commas. It prints each mismatch and exits 1, else prints ok.
constexpr const char* kChecker = R"py(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Sheet1"]
fails = []
def check(what, got, want):
    if got != want:
        fails.append(f"{what}: {got!r} != {want!r}")
check("tables", sorted(ws.tables.keys()), ["Tablo1"])
t = ws.tables["Tablo1"]
check("ref", t.ref, "A1:D3")
check("columns", [c.name for c in t.tableColumns], ["Ürün", "Fiyat", "Adet", "Tutar"])
check("style", t.tableStyleInfo.name, "TableStyleMedium2")
check("sum", ws["E1"].value, "=SUM(Tablo1[Adet])")
check("this row", ws["D2"].value, "=Tablo1[[#This Row],[Fiyat]]*Tablo1[[#This Row],[Adet]]")
check("turkish", ws["E2"].value, "=SUM(Tablo1[[#Headers],[#Data],[Fiyat]])")
if fails:
    print("\n".join(fails))
    sys.exit(1)
print("ok")
)py";

TEST(Tables, MadeHereAreWrittenForOtherReadersAndReadBack) {
  kit::Kit kit;
  kit::formula::Engine engine(kit);
  // One sheet with headers in row 0 and two data rows; column D is left empty for the computed
  // Tutar values.
  auto snap = json::parse(R"j({"id":"w","name":"n","sheetOrder":["s1"],"sheets":{"s1":{"id":"s1","name":"Sheet1",
    "cellData":{"0":{"0":{"v":"Ürün"},"1":{"v":"Fiyat"},"2":{"v":"Adet"},"3":{"v":"Tutar"}},"1":{"0":{"v":"Elma"},"1":{"v":2},"2":{"v":10}},
                "2":{"0":{"v":"Armut"},"1":{"v":3},"2":{"v":5}}}}}})j")
                  .as_object();
  auto wb = kit.createWorkbook(snap);
  ASSERT_TRUE(wb.ok());
  kit::Workbook& book = *wb.value();
  // Rows 0 to 2 and columns 0 to 3 make the table A1:D3 that the checker expects.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-table",
                                 {{"subUnitId", "s1"}, {"range", kit::rangeToJson({0, 0, 2, 3})}, {"name", "Tablo1"}})
                  .ok);
  // Sets one cell's formula through the same command an edit would use. The ASSERT inside the
  // lambda only returns from the lambda, so the test goes on after a failed set.
  auto set = [&](std::int32_t r, std::int32_t c, const char* f) {
    json::object p{{"unitId", book.id()}, {"subUnitId", "s1"}, {"range", kit::rangeToJson(kit::CellRange::cell(r, c))},
                   {"value", json::array{json::array{json::object{{"f", f}}}}}};
    ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", std::move(p)).ok);
  };
  set(0, 4, "=SUM(Tablo1[Adet])");
  set(1, 3, "=[@Fiyat]*[@Adet]");
  set(1, 4, "=SUM(Tablo1[[#Başlıklar];[#Veri];[Fiyat]])");
  engine.recalculateAll();
  auto out = exportXlsxWorkbook(book);
  ASSERT_TRUE(out.ok());
  const std::string bytes = out.value().bytes;
  // The table part must be registered in the content types for another reader to load it.
  EXPECT_NE(partOf(bytes, "[Content_Types].xml").find("/xl/tables/table1.xml"), std::string::npos);

  // Runs only when python3 can import openpyxl; otherwise this block is passed over and the test
  // still checks the read-back below.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0) {
    // The names carry the process id, so parallel test runs do not share files.
    const auto path = fs::temp_directory_path() / ("telvo-tables-" + std::to_string(::getpid()) + ".xlsx");
    const auto script = fs::temp_directory_path() / ("telvo-tables-" + std::to_string(::getpid()) + ".py");
    std::ofstream(path, std::ios::binary) << bytes;
    std::ofstream(script) << kChecker;
    std::string output;
    // stderr is merged into the captured output, so a Python traceback appears in the failure
    // message.
    FILE* p = ::popen(("/usr/bin/python3 " + script.string() + " " + path.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) output += buf;
    const int rc = ::pclose(p);
    fs::remove(path);
    fs::remove(script);
    // A zero status means the script exited 0, that is, no check failed.
    EXPECT_EQ(rc, 0) << output;
    EXPECT_EQ(output, "ok\n");
  }

  // Read back, the table and its formulas compute again.
  kit::Kit again;
  kit::formula::Engine againEngine(again);
  auto back = importXlsxWorkbook(bytes);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back.value()->sideRecords().tables.size(), 1u);
  kit::Workbook& reread = again.addWorkbook(std::move(back).value());
  // C3 is the Adet of the Armut row. Changing it from 5 to 7 makes every dependent formula compute
  // again from the re-read table.
  json::object p{{"unitId", reread.id()}, {"subUnitId", reread.sheetAt(0).id()}, {"range", kit::rangeToJson(kit::CellRange::cell(2, 2))},
                 {"value", json::array{json::array{json::object{{"v", 7}}}}}};
  ASSERT_TRUE(again.executeCommand("sheet.command.set-range-values", std::move(p)).ok);
  againEngine.recalculateAll();
  const auto& ws = reread.sheetAt(0);
  ASSERT_TRUE(ws.cell(0, 4) && ws.cell(1, 3) && ws.cell(1, 4));
  EXPECT_EQ(ws.cell(0, 4)->v.number, 17);  // 10 + 7
  // D2 is 2 × 10, from the first data row's Fiyat and Adet.
  EXPECT_EQ(ws.cell(1, 3)->v.number, 20);
  EXPECT_EQ(ws.cell(1, 4)->v.number, 5);  // the header text is not summed
}

}  // namespace
}  // namespace telvo::excel::test
