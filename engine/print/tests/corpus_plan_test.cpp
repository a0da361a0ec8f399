// Page plans of the print workbooks in tests/data, each written by hand from
// the file's XML (sheet data, <cols>, <row ht>, <pageSetup>, <pageMargins>,
// print areas and titles in workbook.xml). Sizes as the importer makes them:
// column width × 7.5 px rounded, row height pt × 4/3 rounded, default
// column 88 px without defaultColWidth, default row 15 pt = 20 px.
// A4 is 8.2677 × 11.6929 in, Letter 8.5 × 11 in.

#include "excel/xlsx.hpp"
#include "print/document.hpp"
#include "print/paginate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace telvo::print {
namespace {

std::unique_ptr<kit::Workbook> open(const std::string& name) {
  std::ifstream in(std::string(TELVO_PRINT_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto r = excel::importXlsxWorkbook(ss.str());
  if (!r) return nullptr;
  return std::move(r).value();
}

std::vector<std::int32_t> span(std::int32_t a, std::int32_t b, std::initializer_list<std::int32_t> skip = {}) {
  std::vector<std::int32_t> out;
  for (auto i = a; i <= b; ++i) {
    if (std::find(skip.begin(), skip.end(), i) == skip.end()) out.push_back(i);
  }
  return out;
}

struct ExpectedPage {
  std::vector<std::int32_t> rows, cols, titleRows = {}, titleCols = {};
};

struct PlanCase {
  const char* file;
  const char* sheet;
  std::optional<kit::CellRange> area;  // a selection printed instead of the sheet's areas
  json::object edit;                   // a page setup edit laid over the file's setup
  double scale;
  std::vector<ExpectedPage> pages;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.file << " / " << c.sheet; }

class CorpusPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CorpusPlan, PagesAndScale) {
  const auto& c = GetParam();
  auto book = open(c.file);
  ASSERT_TRUE(book) << c.file;
  const kit::Worksheet* sheet = nullptr;
  for (std::size_t i = 0; i < book->sheetCount(); ++i) {
    if (book->sheetAt(i).name() == c.sheet) sheet = &book->sheetAt(i);
  }
  ASSERT_TRUE(sheet) << c.sheet;
  auto model = buildPrintModel(*book, *sheet, nullptr);
  auto setup = sheetPageSetup(*book, sheet->id());
  for (const auto& kv : c.edit) setup[kv.key()] = kv.value();
  PaginateOptions options;
  options.area = c.area;
  auto p = paginate(model, setup, options);
  EXPECT_DOUBLE_EQ(p.scale, c.scale);
  ASSERT_EQ(p.pages.size(), c.pages.size());
  for (std::size_t i = 0; i < c.pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(p.pages[i].rows, c.pages[i].rows);
    EXPECT_EQ(p.pages[i].cols, c.pages[i].cols);
    EXPECT_EQ(p.pages[i].titleRows, c.pages[i].titleRows);
    EXPECT_EQ(p.pages[i].titleCols, c.pages[i].titleCols);
  }
  // The page-break display builds the model without cells: the same pages.
  auto lite = buildPrintModel(*book, *sheet, nullptr, false);
  EXPECT_TRUE(lite.cells.empty());
  EXPECT_EQ(lite.lastRow, model.lastRow);
  EXPECT_EQ(lite.lastCol, model.lastCol);
  EXPECT_EQ(paginate(lite, setup, options).pages.size(), p.pages.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorpusPlan,
    ::testing::Values(
        // Only A1 holds a value; the breaks (rows 1 5 8 13, columns 1 3 8) lie beyond it.
        PlanCase{"page_breaks06.xlsx", "Sheet1", std::nullopt, {}, 1, {{{0}, {0}}}},
        // The same breaks over a selection A1:J20: row chunks 0|1-4|5-7|8-12|13-19 and
        // column chunks 0|1-2|3-7|8-9 (5 × 88 px fits 657.6 px); down, then over.
        PlanCase{"page_breaks06.xlsx", "Sheet1", kit::CellRange{0, 0, 19, 9}, {}, 1,
                 [] {
                   std::vector<ExpectedPage> v;
                   for (auto cols : {span(0, 0), span(1, 2), span(3, 7), span(8, 9)}) {
                     for (auto rows : {span(0, 0), span(1, 4), span(5, 7), span(8, 12), span(13, 19)}) v.push_back({rows, cols});
                   }
                   return v;
                 }()},
        // Print area $A$1.
        PlanCase{"print_area01.xlsx", "Sheet1", std::nullopt, {}, 1, {{{0}, {0}}}},
        // Print area A1:G20 (7 × 88 = 616 px wide, 20 × 20 px tall) on 657.6 × 971.3 px; title row 1 is the
        // first row of the page, so it is not repeated.
        PlanCase{"print_options06.xlsx", "Sheet1", std::nullopt, {}, 1, {{span(0, 19), span(0, 6)}}},
        // Titles A:A and 1:1 around a single value A1.
        PlanCase{"repeat03.xlsx", "Sheet1", std::nullopt, {}, 1, {{{0}, {0}}}},
        // No cells at all: nothing to print (the header picture alone makes no page).
        PlanCase{"header_image01.xlsx", "Sheet1", std::nullopt, {}, 1, {}},
        PlanCase{"header_image07.xlsx", "Sheet1", std::nullopt, {}, 1, {}},
        // No cells, but two print areas A1:B2 and D3:D5 (workbook.xml): each is cut on its own.
        PlanCase{"Sheets.xlsx", "Separate PrintAreas", std::nullopt, {}, 1, {{span(0, 1), span(0, 1)}, {span(2, 4), {3}}}},
        // Letter; print area A1:D5 with breaks at row 2 and column 2 (0-based ids); down, then over.
        PlanCase{"Sheets.xlsx", "Page Breaks", std::nullopt, {}, 1,
                 {{span(0, 1), span(0, 1)}, {span(2, 4), span(0, 1)}, {span(0, 1), span(2, 3)}, {span(2, 4), span(2, 3)}}},
        // The same across first (pageOrder overThenDown): the top-right part becomes page 2.
        PlanCase{"Sheets.xlsx", "Page Breaks", std::nullopt, json::object{{"pageOrder", "overThenDown"}}, 1,
                 {{span(0, 1), span(0, 1)}, {span(0, 1), span(2, 3)}, {span(2, 4), span(0, 1)}, {span(2, 4), span(2, 3)}}},
        // Fitted to 1 page wide: the manual breaks no longer apply.
        PlanCase{"Sheets.xlsx", "Page Breaks", std::nullopt, json::object{{"fitToWidth", 1}}, 1, {{span(0, 4), span(0, 3)}}},
        // A1:C4 on one page; titles (rows 2:3, columns A:B) start on the page, so none repeat.
        PlanCase{"RepeatingRowsCols.xlsx", "Sheet4", std::nullopt, {}, 1, {{span(0, 3), span(0, 2)}}},
        // At 400 %: room 657.6 / 4 = 164.4 px across. Column A (88) alone; B alone (88 + 88 > 164.4);
        // C comes after the title columns, its limit 164.4 − 176 is below its width, so it gets a chunk
        // of its own and repeats A:B. Rows: 4 × 20 px fit 971.3 / 4 px.
        PlanCase{"RepeatingRowsCols.xlsx", "Sheet4", std::nullopt, json::object{{"scale", 400}}, 4,
                 {{span(0, 3), {0}}, {span(0, 3), {1}}, {span(0, 3), {2}, {}, {0, 1}}}},
        // Title row 1 at 400 % with a selection A1:C40: 242.8 px of room down; the first chunk holds rows
        // 0–11 (12 × 20 = 240), later chunks 242.8 − 20 → 11 rows, and repeat row 1.
        PlanCase{"RepeatingRowsCols.xlsx", "Sheet2", kit::CellRange{0, 0, 39, 0}, json::object{{"scale", 400}}, 4,
                 {{span(0, 11), {0}}, {span(12, 22), {0}, {0}}, {span(23, 33), {0}, {0}}, {span(34, 39), {0}, {0}}}},
        // Fitted 1 × 1 (fitToPage without counts). Content A1:M46 (values to M46, the merge C3:M3);
        // column B and rows 5 6 19 20 31 34 35 hidden. Width 110 + 9 × 68 + 72 + 69 = 863 px on
        // 604.72 px (margins 0.984 in): scale ≤ 0.7007 → 0.700. Height 31 × 33 + 8 × 20 = 1183 px fits.
        // The column break at L is ignored when fitted.
        PlanCase{"AverageTaxRates.xlsx", "Avgtxfull", std::nullopt, {}, 0.7,
                 {{span(0, 45, {4, 5, 18, 19, 30, 33, 34}), span(0, 12, {1})}}},
        // Print area D5:T111, fitToPage with fitToHeight 2 (width 1 by default); A4 (no paper code), margins
        // 0.61/0.24/0.25/0.21 → 712.10 × 1078.4 px. Columns D–T: 169 74 96 101 80 76 58 89 66 89 89 71 80 76 76
        // 87 61 = 1438 px, so s ≤ 0.49520; bisection lands on 0.1 + 899 × 0.9/2048 = 0.49507 → 0.495. Rows
        // (105 × 17 + 80 + 79 = 1944 px) then fit on one page.
        PlanCase{"47089.xlsm", "HouseShippingInstruction", std::nullopt, {}, 0.495, {{span(4, 110), span(3, 19)}}},
        // Fitted 1 × 1; the merge A21:H21 (A21 holds a value) takes the content to H44. Eight columns of 86 px
        // = 688 px on 657.64 px: s ≤ 0.95587 → bisection 0.1 + 1947 × 0.9/2048 = 0.95562 → 0.955.
        PlanCase{"issue.3126.xlsx", "Present", std::nullopt, {}, 0.955, {{span(0, 43), span(0, 7)}}}));

}  // namespace
}  // namespace telvo::print

namespace telvo::print {
namespace {

// header_image01.xlsx: the header is "&L&G" with a picture (shape LH) in its VML part.
TEST(CorpusHeaderPicture, HeaderPictureReachesThePage) {
  auto book = open("header_image01.xlsx");
  ASSERT_TRUE(book);
  auto sources = buildPrintSources(*book, Scope::Workbook, nullptr);
  ASSERT_EQ(sources.models.size(), 1u);
  const auto& id = sources.models[0].id;
  ASSERT_TRUE(sources.pictures.count(id));
  const auto& pics = sources.pictures.at(id);
  ASSERT_TRUE(pics.contains("LH"));
  auto setup = sheetPageSetup(*book, id);
  EXPECT_EQ(setup.at("header").as_string(), "&L&G");
  // The sheet is empty: print a selection to get a page with the header.
  sources.selection = kit::CellRange{0, 0, 0, 0};
  auto plan = planPrint(sources, Scope::Selection, [&](const std::string& s) { return sheetPageSetup(*book, s); }, false);
  ASSERT_EQ(plan.size(), 1u);
  auto html = renderPrintDocument({&plan[0]}, {});
  EXPECT_NE(html.find("<img src=\"data:image/"), std::string::npos);
  // Draft quality leaves pictures out.
  plan[0].setup["draft"] = true;
  EXPECT_EQ(renderPrintDocument({&plan[0]}, {}).find("<img"), std::string::npos);
}

}  // namespace
}  // namespace telvo::print
