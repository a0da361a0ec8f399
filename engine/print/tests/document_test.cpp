/*
 * Exercises the header and footer code renderer, page selection for copies, and the HTML document
 * renderer. Code cases run renderHeaderFooterCodes with a fixed clock and flatten each section's
 * runs into one string for comparison. Document tests go through Fixture, which fills a
 * PrintSheetModel cell by cell, paginates it with an A4 portrait setup and renders the first page.
 * Tests that need several pages build PlanEntry lists by hand, setting number and pageInSheet
 * themselves. Assertions search the HTML for exact fragments, so they depend on the renderer's
 * markup and the order of its style properties.
 */
#include "print/document.hpp"

#include <gtest/gtest.h>

namespace telvo::print {
namespace {

// A fixed moment so &D and &T give the same text on every run; tm_year counts from 1900 and tm_mon
// from zero.
std::tm fixedTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  return t;
}

// An image run is written as "[G]" in place of its text, so a whole section compares against one
// literal.
std::string joined(const std::vector<HfRun>& runs) {
  std::string s;
  for (const auto& r : runs) s += r.image ? "[G]" : r.text;
  return s;
}

// One code string, the page number and page count handed to the renderer, and the expected text of
// the left, center and right sections.
struct CodeCase {
  const char* text;
  int page, pages;
  const char* left;
  const char* center;
  const char* right;
};

class HeaderFooterCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(HeaderFooterCodes, Sections) {
  const auto& c = GetParam();
  auto s = renderHeaderFooterCodes(c.text, c.page, c.pages, "Bütçe", "rapor.xlsx", fixedTime());
  EXPECT_EQ(joined(s.left), c.left);
  EXPECT_EQ(joined(s.center), c.center);
  EXPECT_EQ(joined(s.right), c.right);
}

// &N prints the count passed in even when it is below &P. &P+1 and &P-1 do arithmetic, while &P+x
// keeps "+x" as text. && yields one ampersand, &Z &X &Y print nothing, a trailing lone & is
// dropped, and &K with six hex digits is consumed as a colour.
INSTANTIATE_TEST_SUITE_P(
    Codes, HeaderFooterCodes,
    ::testing::Values(CodeCase{"&CSayfa &P / &N", 3, 5, "", "Sayfa 3 / 5", ""},
                      // The count is the number of pages, not the last number.
                      CodeCase{"&CSayfa &P / &N", 12, 5, "", "Sayfa 12 / 5", ""},
                      CodeCase{"&P+1", 1, 1, "", "2", ""}, CodeCase{"&P-1 &P+x", 4, 9, "", "3 4+x", ""},
                      CodeCase{"&L&A&RSayfa &P", 2, 2, "Bütçe", "", "Sayfa 2"},
                      CodeCase{"&L&F&R&D &T", 1, 1, "rapor.xlsx", "", "05.03.2026 09:07"},
                      CodeCase{"A && B&Z&X&Y", 1, 1, "", "A & B", ""}, CodeCase{"&L&G&C&KFF0000kırmızı", 1, 1, "[G]", "kırmızı", ""},
                      CodeCase{"sonda &", 1, 1, "", "sonda ", ""}));

TEST(HeaderFooterFormatting, FontSpecSizeAndToggles) {
  auto s = renderHeaderFooterCodes("düz&\"Arial,Kalın\"&14kalın&B&Iitalik&\"-,Normal\"normal&KFF0000r", 1, 1, "", "", fixedTime());
  ASSERT_EQ(s.center.size(), 5u);
  EXPECT_FALSE(s.center[0].bold);
  EXPECT_EQ(s.center[1].text, "kalın");
  EXPECT_TRUE(s.center[1].bold);
  EXPECT_EQ(s.center[1].size, 14);
  EXPECT_EQ(s.center[1].font, "Arial");
  EXPECT_FALSE(s.center[2].bold);  // &B toggled it off
  EXPECT_TRUE(s.center[2].italic);
  EXPECT_FALSE(s.center[3].italic);
  EXPECT_EQ(s.center[3].font, "Arial");  // "-" keeps the font
  EXPECT_EQ(s.center[4].color, "#FF0000");
  // A section switch resets the formatting.
  auto t = renderHeaderFooterCodes("&B&Ukalın&Rdüz", 1, 1, "", "", fixedTime());
  EXPECT_TRUE(t.center[0].bold);
  EXPECT_TRUE(t.center[0].underline);
  EXPECT_FALSE(t.right[0].bold);
}

// Four pages numbered 1–4. (2, 3, 2, false) repeats each page in place, giving 2 2 3 3, while true
// interleaves the copies as 2 3 2 3. Zeros select every page once, and an upper bound of 99 stops
// at the last page, 4.
TEST(SelectPrintPages, RangeCopiesAndCollation) {
  std::vector<PlanEntry> plan(4);
  for (int i = 0; i < 4; ++i) plan[i].number = i + 1;
  auto numbers = [](const std::vector<const PlanEntry*>& v) {
    std::vector<int> out;
    for (auto* e : v) out.push_back(e->number);
    return out;
  };
  EXPECT_EQ(numbers(selectPrintPages(plan, 2, 3, 2, false)), (std::vector<int>{2, 2, 3, 3}));
  EXPECT_EQ(numbers(selectPrintPages(plan, 2, 3, 2, true)), (std::vector<int>{2, 3, 2, 3}));
  EXPECT_EQ(numbers(selectPrintPages(plan, 0, 0, 0, true)), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(numbers(selectPrintPages(plan, 3, 99, 1, true)), (std::vector<int>{3, 4}));
}

// --- the document -----------------------------------------------------------------

struct Fixture {
  PrintSheetModel model;
  // Full-size layout: scale 100 and fitToWidth 0, so paginate reports scale 1 for a small model.
  json::object setup{{"orientation", "portrait"}, {"paper", "A4"}, {"margin", "normal"}, {"scale", 100}, {"fitToWidth", 0}};
  Fixture() {
    model.id = "s1";
    model.name = "Sayfa1";
  }
  // The extent is widened to reach every cell set, because pagination cuts pages from the extent.
  // err comes from isPrintErrorText, so error strings such as "#DIV/0!" are marked for the errors
  // setting.
  void set(std::int32_t r, std::int32_t c, std::string text, bool number = false, std::uint32_t style = 0) {
    PrintCell pc{std::move(text), style};
    pc.num = number;
    pc.err = isPrintErrorText(pc.text);
    model.cells[r][c] = pc;
    model.lastRow = std::max(model.lastRow, r);
    model.lastCol = std::max(model.lastCol, c);
  }
  // `pages` is the total count that &N prints, and the file name feeds &F. Only the first page is
  // rendered, and .at(0) throws when pagination gives no page, so at least one cell must be set
  // first.
  std::string render(int pages = 1) {
    PlanEntry e;
    e.model = &model;
    e.setup = setup;
    e.page = paginate(model, setup).pages.at(0);
    DocumentOptions o;
    o.pages = pages;
    o.fileName = "kitap.xlsx";
    return renderPrintDocument({&e}, o);
  }
};

// A1 holds long text, D1 holds "dur", and A2 holds a number. right:-128px is the overflow across
// two default 64 px columns, B and C, stopping at D.
TEST(PrintDocument, TextFlowsOverEmptyNeighboursOnly) {
  Fixture f;
  f.set(0, 0, "uzun bir metin");
  f.set(0, 3, "dur");
  f.set(1, 0, "123456789", true);
  auto html = f.render();
  // Flows over B and C (2 × 64 px) and stops at D, which has text.
  EXPECT_NE(html.find("<div class=\"po\" style=\"left:0px;right:-128px;justify-content:flex-start;align-items:flex-end\">uzun bir metin</div>"),
            std::string::npos)
      << html;
  // A number never flows.
  EXPECT_NE(html.find("text-align:right;\">123456789</td>"), std::string::npos) << html;
}

TEST(PrintDocument, ErrorValuesFollowTheErrorsSetting) {
  // Errors set to "NA" or "dash" replace the error text with texts::kErrorNA or texts::kErrorDash.
  // "blank" removes it entirely.
  for (auto [mode, shown] : {std::pair{"NA", "#YOK"}, std::pair{"dash", "--"}}) {
    Fixture f;
    f.set(0, 0, "#DIV/0!");
    f.setup["errors"] = mode;
    auto html = f.render();
    EXPECT_NE(html.find(std::string(">") + shown + "</td>"), std::string::npos) << mode;
    EXPECT_EQ(html.find("#DIV/0!"), std::string::npos) << mode;
  }
  Fixture f;
  f.set(0, 0, "#N/A");
  f.setup["errors"] = "blank";
  EXPECT_EQ(f.render().find("#N/A"), std::string::npos);
}

TEST(PrintDocument, BlackAndWhiteDropsColours) {
  Fixture f;
  // A style with a yellow background, red text and a green top border of style 8, which the
  // assertions show as a 2px solid line.
  f.model.styles.push_back(json::object{{"bg", json::object{{"rgb", "#FFFF00"}}},
                                        {"cl", json::object{{"rgb", "#FF0000"}}},
                                        {"bd", json::object{{"t", json::object{{"s", 8}, {"cl", json::object{{"rgb", "#00FF00"}}}}}}}});
  f.set(0, 0, "renkli", false, 1);
  auto colour = f.render();
  EXPECT_NE(colour.find("background:#FFFF00"), std::string::npos);
  EXPECT_NE(colour.find("border-top:2px solid #00FF00"), std::string::npos);
  // Black and white removes fill and text colours, keeps the border width but paints it #000, and
  // adds the "mono" class to the page.
  f.setup["blackAndWhite"] = true;
  auto mono = f.render();
  EXPECT_EQ(mono.find("#FFFF00"), std::string::npos);
  EXPECT_EQ(mono.find("#FF0000"), std::string::npos);
  EXPECT_NE(mono.find("border-top:2px solid #000"), std::string::npos);
  EXPECT_NE(mono.find("class=\"pp mono\""), std::string::npos);
}

TEST(PrintDocument, MergeSplitByABreakIsDrawnOnEachPage) {
  Fixture f;
  f.set(0, 0, "birleşik");
  f.set(5, 0, "son");
  // The merge covers rows 0–3 and columns 0–1. The row break at 2 puts rows 0–1 on page 1 and rows
  // 2–5 on page 2, so each page draws its own 2×2 piece.
  f.model.merges.push_back({0, 0, 3, 1});
  // set only widened lastCol to 0, since both cells are in column 0.
  f.model.lastCol = 1;  // the merge's reach, as the model builder gives it
  f.setup["rowBreaks"] = json::array{2};
  auto p = paginate(f.model, f.setup);
  ASSERT_EQ(p.pages.size(), 2u);
  std::vector<PlanEntry> plan(2);
  for (int i = 0; i < 2; ++i) {
    plan[i].model = &f.model;
    plan[i].setup = f.setup;
    plan[i].page = p.pages[i];
    plan[i].number = i + 1;
    plan[i].pageInSheet = i;
  }
  auto html = renderPrintDocument({&plan[0], &plan[1]}, {});
  // Rows 0–1 on page 1 and 2–3 on page 2: each a 2 × 2 piece.
  std::size_t count = 0;
  for (auto at = html.find("rowspan=\"2\" colspan=\"2\""); at != std::string::npos; at = html.find("rowspan=\"2\" colspan=\"2\"", at + 1)) ++count;
  EXPECT_EQ(count, 2u);
}

// render(5) makes &N print 5. Row and column headings use the "ph" cell class, and gridlines use a
// 0.5pt #bfbfbf line. The @page rule carries the A4 size in inches with zero margin.
TEST(PrintDocument, HeadersFootersHeadingsAndGridlines) {
  Fixture f;
  f.set(0, 0, "a");
  f.setup["header"] = "&L&A&RSayfa &P / &N";
  f.setup["footer"] = "&C&F";
  f.setup["printHeadings"] = true;
  f.setup["printGridlines"] = true;
  auto html = f.render(5);
  EXPECT_NE(html.find("<span>Sayfa1</span>"), std::string::npos);
  EXPECT_NE(html.find("<span>Sayfa 1 / 5</span>"), std::string::npos);
  EXPECT_NE(html.find("<span>kitap.xlsx</span>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"ph\">A</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"ph\">1</td>"), std::string::npos);
  EXPECT_NE(html.find("0.5pt solid #bfbfbf"), std::string::npos);
  EXPECT_NE(html.find("<html lang=\"tr\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Telvo Diru</title>"), std::string::npos);
  EXPECT_NE(html.find("@page p0{size:8.2677in 11.6929in;margin:0}"), std::string::npos);
  // Draft quality drops the gridlines.
  f.setup["draft"] = true;
  EXPECT_EQ(f.render().find("#bfbfbf"), std::string::npos);
}

// Three pages of one sheet with pageInSheet 0, 1 and 2. The first takes firstHeader, the second
// counts as even, and the third as odd, so the three header texts must appear in that order.
TEST(PrintDocument, DifferentFirstAndEvenPages) {
  Fixture f;
  for (int r = 0; r < 3; ++r) f.set(r, 0, "x");
  f.setup["header"] = "tek";
  f.setup["firstHeader"] = "ilk";
  f.setup["evenHeader"] = "çift";
  f.setup["differentFirst"] = true;
  f.setup["differentOddEven"] = true;
  std::vector<PlanEntry> plan(3);
  for (int i = 0; i < 3; ++i) {
    plan[i].model = &f.model;
    plan[i].setup = f.setup;
    plan[i].page = paginate(f.model, f.setup).pages[0];
    plan[i].number = i + 1;
    plan[i].pageInSheet = i;
  }
  auto html = renderPrintDocument({&plan[0], &plan[1], &plan[2]}, {});
  const auto first = html.find("<span>ilk</span>"), even = html.find("<span>çift</span>"), odd = html.find("<span>tek</span>");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(even, std::string::npos);
  ASSERT_NE(odd, std::string::npos);
  EXPECT_LT(first, even);
  EXPECT_LT(even, odd);
}

// Cell text and header text are both escaped, so raw tags never reach the HTML.
TEST(PrintDocument, TextIsEscaped) {
  Fixture f;
  f.set(0, 0, "<b>&</b>");
  f.setup["header"] = "<script>";
  auto html = f.render();
  EXPECT_EQ(html.find("<b>&</b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;&amp;&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
}

}  // namespace
}  // namespace telvo::print

namespace telvo::print {
namespace {

// Style 1 ("tb" 3) wraps A1 inside a box capped at its 20 px row. Style 2 rotates A2's text by 45
// degrees, drawn as rotate(-45deg). Only the note whose flag is true is drawn as a 160×80 box, and
// only while comments is "asDisplayed".
TEST(PrintDocument, WrappedRotatedCentredAndShownComments) {
  Fixture f;
  f.model.styles.push_back(json::object{{"tb", 3}});
  f.model.styles.push_back(json::object{{"tr", json::object{{"a", 45}, {"v", 0}}}});
  f.set(0, 0, "sarılan uzun metin", false, 1);
  f.set(1, 0, "eğik", false, 2);
  f.model.notes.push_back({1, 0, "görünen not", true, 0, 0});
  f.model.notes.push_back({0, 0, "gizli not", false, 0, 0});
  f.setup["comments"] = "asDisplayed";
  f.setup["centerHorizontally"] = true;
  auto html = f.render();
  EXPECT_NE(html.find("<div class=\"pw\" style=\"max-height:20px\">sarılan uzun metin</div>"), std::string::npos) << html;
  EXPECT_NE(html.find("transform:rotate(-45deg)\">eğik</div>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"pcm\" style=\"width:160px;height:80px\">görünen not</div>"), std::string::npos);
  EXPECT_EQ(html.find("gizli not"), std::string::npos);
  EXPECT_NE(html.find("justify-content:center;align-items:flex-start"), std::string::npos);
  // Without "as displayed" no comment box is drawn.
  f.setup.erase("comments");
  EXPECT_EQ(f.render().find("class=\"pcm\""), std::string::npos);
}

// With comments "atEnd", paginate appends a second page carrying the notes. Rendering it gives a
// heading with the sheet name and, for each note, its cell reference and text.
TEST(PrintDocument, CommentsPageListsCellAndText) {
  Fixture f;
  f.set(0, 0, "a");
  f.model.notes.push_back({0, 0, "bir not", false, 0, 0});
  f.setup["comments"] = "atEnd";
  auto p = paginate(f.model, f.setup);
  ASSERT_EQ(p.pages.size(), 2u);
  PlanEntry e;
  e.model = &f.model;
  e.setup = f.setup;
  e.page = p.pages[1];
  auto html = renderPrintDocument({&e}, {});
  EXPECT_NE(html.find("<h1>Açıklamalar — Sayfa1</h1>"), std::string::npos);
  EXPECT_NE(html.find("<b>Hücre: A1</b>\nAçıklama: bir not"), std::string::npos);
}

}  // namespace
}  // namespace telvo::print
