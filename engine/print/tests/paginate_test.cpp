/*
 * Exercises paginate, the area and title reference parsers, pageBreakLayout and planPrint over
 * synthetic models. modelWith fills a rows × cols grid with "x", and a4() gives the base setup
 * that each test edits key by key. Most expected counts follow from A4's 971.3 px of printable
 * height and the default 20 px row, which give 48 rows per page. Scales are clamped to 0.1–4 and
 * rounded down to three decimals.
 */
#include "print/paginate.hpp"

#include <gtest/gtest.h>

namespace telvo::print {
namespace {

// With zero rows or columns no cell is made and lastRow or lastCol becomes -1.
PrintSheetModel modelWith(std::int32_t rows, std::int32_t cols, std::string id = "s1") {
  PrintSheetModel m;
  m.id = id;
  m.name = "Sayfa1";
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) m.cells[r][c] = PrintCell{"x"};
  }
  m.lastRow = rows - 1;
  m.lastCol = cols - 1;
  return m;
}

json::object a4() { return json::object{{"orientation", "portrait"}, {"paper", "A4"}, {"margin", "normal"}, {"scale", 100}, {"fitToWidth", 0}}; }

TEST(Paginate, SmallSheetOnePageEmptySheetNone) {
  auto p = paginate(modelWith(3, 3), a4());
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.scale, 1);
  EXPECT_EQ(p.pages[0].rows, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(p.pages[0].cols, (std::vector<std::int32_t>{0, 1, 2}));
  // A default model with no cells yields no pages, not an empty one.
  EXPECT_TRUE(paginate(PrintSheetModel{}, a4()).pages.empty());
}

TEST(Paginate, PrintAreasAreCutEachOnTheirOwn) {
  auto setup = a4();
  // "&&" separates two areas, A1:C3 and E1:F2. Each area is paginated on its own, so the second
  // starts a new page.
  setup["printArea"] = "A1:C3&&$E$1:$F$2";
  auto p = paginate(modelWith(10, 10), setup);
  ASSERT_EQ(p.pages.size(), 2u);
  EXPECT_EQ(p.pages[1].cols, (std::vector<std::int32_t>{4, 5}));
  EXPECT_EQ(p.pages[1].rows, (std::vector<std::int32_t>{0, 1}));
  // Ignoring the print area prints the content instead.
  PaginateOptions o;
  o.ignorePrintArea = true;
  // With ignorePrintArea the whole 10 × 10 content prints instead, fitting on one page.
  auto q = paginate(modelWith(10, 10), setup, o);
  ASSERT_EQ(q.pages.size(), 1u);
  EXPECT_EQ(q.pages[0].cols.size(), 10u);
}

TEST(Paginate, FitToOnePageWideFindsTheLargestScale) {
  // 3,000 px of columns on 7.3 in (700.8 px) of printable width.
  auto m = modelWith(5, 30);
  m.defaultColWidth = 100;
  auto setup = a4();
  setup["paper"] = "Letter";
  setup["margins"] = json::object{{"left", 0.6}, {"right", 0.6}, {"top", 0.75}, {"bottom", 0.75}, {"header", 0.3}, {"footer", 0.3}};
  setup["fitToWidth"] = 1;
  auto p = paginate(m, setup);
  EXPECT_DOUBLE_EQ(p.scale, 0.233);
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.pages[0].cols.size(), 30u);
  // The setup's own scale is not used when fitted.
  setup["scale"] = 50;
  EXPECT_DOUBLE_EQ(paginate(m, setup).scale, 0.233);
}

// 2000 × 400 cells do not fit at the 0.1 floor, so the fit stops there and still produces several
// pages.
TEST(Paginate, FitOneByOneStopsAtTheSmallestScale) {
  auto m = modelWith(2000, 400);
  auto setup = a4();
  setup["fitToWidth"] = 1;
  setup["fitToHeight"] = 1;
  auto p = paginate(m, setup);
  EXPECT_DOUBLE_EQ(p.scale, 0.1);
  EXPECT_GT(p.pages.size(), 1u);
}

// 1000 % clamps to 4 and 5 % to 0.1. 71.29 % is 0.7129, which rounds down to 0.712.
TEST(Paginate, ScaleIsClampedAndRoundedDown) {
  auto setup = a4();
  setup["scale"] = 1000;
  EXPECT_DOUBLE_EQ(paginate(modelWith(1, 1), setup).scale, 4);
  setup["scale"] = 5;
  EXPECT_DOUBLE_EQ(paginate(modelWith(1, 1), setup).scale, 0.1);
  setup["scale"] = 71.29;
  EXPECT_DOUBLE_EQ(paginate(modelWith(1, 1), setup).scale, 0.712);
}

// Rows 1:2 are already on the first page, so they repeat only from page 2 onward.
TEST(Paginate, TitleRowsRepeatOnLaterPagesOnly) {
  auto setup = a4();
  setup["printTitleRows"] = "$1:$2";
  auto p = paginate(modelWith(100, 2), setup);
  ASSERT_GT(p.pages.size(), 1u);
  EXPECT_TRUE(p.pages[0].titleRows.empty());
  EXPECT_EQ(p.pages[0].rows.front(), 0);
  // 971.3 px of room: 48 rows on the first page, then 48 − 2 title rows.
  EXPECT_EQ(p.pages[0].rows.size(), 48u);
  EXPECT_EQ(p.pages[1].titleRows, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(p.pages[1].rows.front(), 48);
  EXPECT_EQ(p.pages[1].rows.size(), 46u);
}

TEST(Paginate, ManualRowBreakUnlessFitted) {
  auto setup = a4();
  // The manual break starts page 2 at row 29. Once fitToHeight is set, the break is ignored and
  // everything fits on one page.
  setup["rowBreaks"] = json::array{29};
  auto p = paginate(modelWith(40, 2), setup);
  ASSERT_EQ(p.pages.size(), 2u);
  EXPECT_EQ(p.pages[1].rows.front(), 29);
  setup["fitToHeight"] = 1;
  EXPECT_EQ(paginate(modelWith(40, 2), setup).pages.size(), 1u);
  // Hidden rows are left out of the pages.
  auto m = modelWith(40, 2);
  m.hiddenRows = {3, 4};
  auto h = paginate(m, a4());
  ASSERT_EQ(h.pages.size(), 1u);
  EXPECT_EQ(h.pages[0].rows.size(), 38u);
}

// A 5000 px row cannot share a page, so rows 0, 1 and 2 each get one page.
TEST(Paginate, RowTallerThanThePagePrintsAlone) {
  auto m = modelWith(3, 1);
  m.rowHeights[1] = 5000;
  auto p = paginate(m, a4());
  ASSERT_EQ(p.pages.size(), 3u);
  EXPECT_EQ(p.pages[1].rows, (std::vector<std::int32_t>{1}));
}

// The note on hidden row 4 is dropped. The rest are listed by row, with the column letter before
// the 1-based row: A1, C2, B3.
TEST(Paginate, CommentsAtTheEnd) {
  auto m = modelWith(5, 3);
  m.hiddenRows = {4};
  m.notes = {{2, 1, "üç"}, {0, 0, "bir"}, {1, 2, "iki"}, {4, 0, "gizli"}};
  auto setup = a4();
  setup["comments"] = "atEnd";
  auto p = paginate(m, setup);
  ASSERT_EQ(p.pages.size(), 2u);
  ASSERT_TRUE(p.pages[1].notes);
  const auto& notes = *p.pages[1].notes;
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].ref, "A1");
  EXPECT_EQ(notes[1].ref, "C2");
  EXPECT_EQ(notes[2].ref, "B3");
  EXPECT_EQ(notes[2].text, "üç");
  // Long notes spill onto more pages: each needs (lines + 1) × 16 + 8 px.
  m.notes.clear();
  // Two-line notes need (2 + 1) × 16 + 8 = 56 px each. 971.3 / 56 holds 17 per page, so 60 notes
  // fill 17 + 17 + 17 + 9 across pages 2–5.
  for (int i = 0; i < 60; ++i) m.notes.push_back({0, 0, "satır\nsatır"});
  auto q = paginate(m, setup);
  // 971.3 px hold 17 notes of 56 px.
  ASSERT_EQ(q.pages.size(), 5u);
  EXPECT_EQ(q.pages[1].notes->size(), 17u);
  EXPECT_EQ(q.pages[4].notes->size(), 9u);
}

// References may carry a sheet prefix, "$" signs, lower case or reversed corners, and are
// normalised to top-left first. A row of 0, a bad column, a row-only span for an area, and a cell
// range for title columns are rejected.
TEST(Paginate, AreaAndTitleReferences) {
  EXPECT_EQ(parseAreaRef("Sayfa1!$B$2:A1"), (kit::CellRange{0, 0, 1, 1}));
  EXPECT_EQ(parseAreaRef("c3"), (kit::CellRange{2, 2, 2, 2}));
  EXPECT_FALSE(parseAreaRef("XYZA1"));
  EXPECT_FALSE(parseAreaRef("A0"));
  EXPECT_FALSE(parseAreaRef("1:3"));
  EXPECT_EQ(parseTitleRows("'Sayfa 1'!$3:$1"), (std::pair<std::int32_t, std::int32_t>{0, 2}));
  EXPECT_FALSE(parseTitleRows("0:2"));
  EXPECT_EQ(parseTitleColumns("$B:$A"), (std::pair<std::int32_t, std::int32_t>{0, 1}));
  EXPECT_FALSE(parseTitleColumns("A1:B2"));
}

// The first row start is automatic, 10 is manual from rowBreaks, and 58 is 10 + 48 rows of
// automatic flow.
TEST(Paginate, PageBreakLayoutMarksManualStarts) {
  auto setup = a4();
  setup["rowBreaks"] = json::array{10};
  auto l = pageBreakLayout(modelWith(80, 2), setup);
  ASSERT_EQ(l.rowStarts.size(), 3u);  // 0, the break at 10, and 10 + 48 rows
  EXPECT_FALSE(l.rowStarts[0].manual);
  EXPECT_EQ(l.rowStarts[1].index, 10);
  EXPECT_TRUE(l.rowStarts[1].manual);
  EXPECT_EQ(l.rowStarts[2].index, 58);
  EXPECT_FALSE(l.rowStarts[2].manual);
  EXPECT_EQ(l.manualRows, (std::vector<std::int32_t>{10}));
}

// Sheet "a" takes pages 1–3 (48 + 48 + 4 rows). Sheet "b" restarts at its firstPageNumber 10, and
// "c" continues at 11, while pageInSheet resets to 0 for each sheet.
TEST(PlanPrint, NumbersRunOnFromSheetToSheet) {
  PrintSources sources;
  sources.models.push_back(modelWith(100, 1, "a"));
  sources.models.push_back(modelWith(1, 1, "b"));
  sources.models.push_back(modelWith(1, 1, "c"));
  auto setupOf = [](const std::string& id) {
    auto s = a4();
    if (id == "b") s["firstPageNumber"] = 10;
    return s;
  };
  auto plan = planPrint(sources, Scope::Workbook, setupOf, false);
  ASSERT_EQ(plan.size(), 5u);
  EXPECT_EQ(plan[0].number, 1);
  EXPECT_EQ(plan[2].number, 3);
  EXPECT_EQ(plan[2].pageInSheet, 2);
  EXPECT_EQ(plan[3].number, 10);
  EXPECT_EQ(plan[3].pageInSheet, 0);
  EXPECT_EQ(plan[4].number, 11);
  // A selection replaces the sheet's areas.
  sources.models.resize(1);
  sources.selection = kit::CellRange{5, 0, 6, 0};
  auto sel = planPrint(sources, Scope::Selection, setupOf, false);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].page.rows, (std::vector<std::int32_t>{5, 6}));
}

}  // namespace
}  // namespace telvo::print
