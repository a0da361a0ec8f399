// The kit's own value recognition, display and editor-text chains, sorting,
// the fill handle and pasting text from other programs.

#include "kit/extensions.hpp"
#include "kit/formula/tests/shift_cases.hpp"
#include "kit/json_util.hpp"
#include "kit/value_input.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

using test::newBook;

// Looks the cell up on the first sheet and returns an empty object when the cell does not exist,
// so callers can test `contains("v")` without a null check.
json::object record(const Workbook& book, std::int32_t row, std::int32_t col) {
  const Cell* c = book.sheetAt(0).cell(row, col);
  return c ? cellToJson(book, *c) : json::object{};
}

// Both sides of every comparison below go through this one function, so expected and actual
// records are rendered to text the same way.
std::string canon(const json::value& v) { return canonicalJson(v); }

// Writes one JSON cell record through the set-range-values command rather than touching the sheet,
// so the write also lands in the undo history. The ASSERT only returns from this helper, so a
// refused write does not stop the calling test.
void put(Kit& kit, std::int32_t row, std::int32_t col, const char* json) {
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                 {{"range", rangeToJson(CellRange::cell(row, col))}, {"value", json::parse(json)}}));
}

/// Values of column `col`, rows [0, n), as canonical JSON of their `v`.
std::vector<std::string> column(const Workbook& book, std::int32_t col, std::int32_t n) {
  // A value wins over a formula, and a missing cell shows as "-", which is how the empty row of
  // the sort test appears.
  std::vector<std::string> out;
  for (std::int32_t r = 0; r < n; ++r) {
    const auto rec = record(book, r, col);
    out.push_back(rec.contains("v") ? canon(rec.at("v")) : rec.contains("f") ? canon(rec.at("f")) : "-");
  }
  return out;
}

// `value` is empty when the text must not be recognised at all; `pattern` is the number format
// expected with the value, with "" meaning none.
struct RecognitionCase {
  const char* text;
  std::optional<double> value;
  const char* pattern;
};

TEST(ValueRecognition, ReadsNumbersDatesAndTimesInTheDefaultLocale) {
  // The dot is read as a thousands separator only with groups of exactly three digits: "1.234"
  // gives 1234 with "#,##0", while "3.14", "1.2345" and "1.234%" are rejected. The comma is the
  // decimal mark, as in "12,5" and "1.234,56". Impossible dates such as "31.02.2024", trailing
  // letters and the empty string are refused, and a leading zero as in "0532" still gives a
  // number.
  const RecognitionCase cases[] = {
      {"42", 42, ""},
      {"0532", 532, ""},
      {"12,5", 12.5, ""},
      {"-7", -7, ""},
      {"1.234", 1234, "#,##0"},
      {"1.234.567", 1234567, "#,##0"},
      {"%15", 0.15, "0%"},
      {"15 %", 0.15, "0%"},
      {"12,5%", 0.125, "0.00%"},
      {"3E5", 300000, "0.00E+00"},
      {"15.03.2024", 45366, "dd.mm.yyyy"},
      {"15/03/24", 45366, "dd.mm.yyyy"},
      {"15.03.2024 12:00", 45366.5, "dd.mm.yyyy hh:mm"},
      {"06:00", 0.25, "hh:mm"},
      {"3.14", std::nullopt, ""},
      {"1.2345", std::nullopt, ""},
      {"1.234,56", 1234.56, ""},
      {"1.234%", std::nullopt, ""},
      {"31.02.2024", std::nullopt, ""},
      {"12a", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = recognizeValue(c.text);
    // Presence is compared first so that `*c.value` below is only dereferenced when a value was
    // expected.
    ASSERT_EQ(r.has_value(), c.value.has_value());
    if (!r) continue;
    EXPECT_DOUBLE_EQ(r->value, *c.value);
    EXPECT_EQ(r->pattern, c.pattern);
  }
  // The locale's word for true is recognised as a logical; its numeric value is not checked.
  ASSERT_TRUE(recognizeValue("doğru"));
  EXPECT_TRUE(recognizeValue("doğru")->logical);
}

// The interceptor at priority 5 sees the raw text and the one at -0.5 sees the recognised number,
// which places recognition between positive and negative priorities.
TEST(ValueRecognition, RunsBetweenInterceptorsAboveAndBelowZero) {
  Kit kit;
  Workbook& book = newBook(kit);
  std::string seen;
  auto before = kit.addCellEditInterceptor(5, [&](const CellEditContext&, json::object& v) { seen += canon(v.at("v")) + " "; });
  auto after = kit.addCellEditInterceptor(-0.5, [&](const CellEditContext&, json::object& v) { seen += canon(v.at("v")); });
  const auto out = kit.commitCellEdit(CellEditContext{book, book.sheetAt(0), 0, 0}, {{"v", "1.234"}});
  // Traced: the priority-5 interceptor records the string "1.234" plus a space, then the -0.5 one
  // records the number 1234.
  EXPECT_EQ(seen, "\"1.234\" 1234");
  // The recognised pattern travels out as the cell style `s.n.pattern`.
  EXPECT_EQ(canon(out), canon(json::parse(R"({"v":1234,"s":{"n":{"pattern":"#,##0"}}})")));
  // Forced text and text-formatted cells are left alone.
  EXPECT_EQ(canon(kit.commitCellEdit(CellEditContext{book, book.sheetAt(0), 0, 0}, {{"v", "12"}, {"t", 4}})),
            canon(json::parse(R"({"v":"12","t":4})")));
  // The "@" pattern marks row 1 as text-formatted, so "12" committed there stays a string and gets
  // no pattern.
  put(kit, 1, 0, R"({"s":{"n":{"pattern":"@"}}})");
  EXPECT_EQ(canon(kit.commitCellEdit(CellEditContext{book, book.sheetAt(0), 1, 0}, {{"v", "12"}})), canon(json::parse(R"({"v":"12"})")));
  // interceptCellEdit stays the bare interceptor chain.
  seen.clear();
  (void)kit.interceptCellEdit(CellEditContext{book, book.sheetAt(0), 0, 0}, {{"v", "7"}});
  // Without recognition in between, both interceptors see the same string "7".
  EXPECT_EQ(seen, "\"7\" \"7\"");
}

TEST(CellDisplay, KitRendersAtTenAndInterceptorsRunByPriority) {
  Kit kit;
  Workbook& book = newBook(kit);
  put(kit, 0, 0, R"({"v":3.14159})");
  put(kit, 0, 1, R"({"v":1234567.5,"s":{"n":{"pattern":"#,##0.00"}}})");
  put(kit, 0, 2, R"({"v":true})");
  put(kit, 0, 3, R"({"v":-5,"s":{"n":{"pattern":"0;[Red]-0"}}})");
  put(kit, 0, 4, R"({"v":"metin"})");
  const Worksheet& sheet = book.sheetAt(0);
  // Builds the view context for row 0 and dereferences the cell, so it may only be called on
  // columns written above.
  auto view = [&](std::int32_t col) { return kit.extensions().cellView({book, sheet, 0, col, *sheet.cell(0, col)}); };
  EXPECT_EQ(view(0).text, "3,14159");
  EXPECT_TRUE(view(0).number);
  // Dot grouping and a comma decimal with the pattern's two decimals.
  EXPECT_EQ(view(1).text, "1.234.567,50");
  EXPECT_EQ(view(2).text, "DOĞRU");
  EXPECT_EQ(view(3).text, "-5");
  // The second section "[Red]-0" of the pattern handles the negative value, giving the text "-5"
  // and the colour 0xFF0000.
  EXPECT_EQ(view(3).color, 0xFF0000u);
  EXPECT_EQ(view(4).text, "metin");
  EXPECT_FALSE(view(4).number);

  std::string order;
  // The priority-20 interceptor runs before the kit's own rendering and sees empty text. The "x"
  // it writes is then replaced by the kit, so the final text and what the priority-1 interceptor
  // sees are both "3,14159".
  auto early = kit.extensions().addDisplayInterceptor(20, [&](const CellViewContext&, CellView& v) { order += "20:" + v.text + " "; v.text = "x"; });
  auto late = kit.extensions().addDisplayInterceptor(1, [&](const CellViewContext&, CellView& v) { order += "1:" + v.text; });
  EXPECT_EQ(view(0).text, "3,14159");
  EXPECT_EQ(order, "20: 1:3,14159");
}

TEST(EditorText, StartsFromTheKitsTextAndRunsInterceptors) {
  Kit kit;
  Workbook& book = newBook(kit);
  put(kit, 0, 0, R"({"v":2.5})");
  put(kit, 0, 1, R"({"f":"=A1*2","v":5})");
  const Worksheet& sheet = book.sheetAt(0);
  auto text = [&](std::int32_t col) { return kit.extensions().editorText({book, sheet, 0, col, *sheet.cell(0, col)}); };
  // Numbers come back in the locale's form, and a formula cell yields its formula rather than its
  // value 5.
  EXPECT_EQ(text(0), "2,5");
  EXPECT_EQ(text(1), "=A1*2");
  // At a negative priority the interceptor runs after the kit has produced its text, so it sees
  // "2,5" and appends to it.
  auto sub = kit.extensions().addEditorTextInterceptor(-0.5, [](const CellViewContext&, std::string& t) { t += "!"; });
  EXPECT_EQ(text(0), "2,5!");
}

// The ascending order is numbers, then texts with "A" before "b" regardless of case, then
// logicals, and the empty cell last. Column B records each row's original index so whole-row moves
// can be traced.
TEST(Sort, OrdersNumbersTextsLogicalsAndEmptyLastInOneUndoStep) {
  Kit kit;
  Workbook& book = newBook(kit);
  const char* values[] = {R"({"v":"b"})", R"({"v":true})", R"({"v":10})", nullptr, R"({"v":"A"})", R"({"v":2})"};
  for (int r = 0; r < 6; ++r) {
    if (values[r]) put(kit, r, 0, values[r]);
    put(kit, r, 1, ("{\"v\":" + std::to_string(r) + "}").c_str());  // rows move as a whole
  }
  const auto original = column(book, 1, 6);
  const auto steps = book.history().undoSize();
  const json::object range = rangeToJson({0, 0, 5, 1});
  ASSERT_TRUE(kit.executeCommand("sheet.command.sort-range-asc", {{"range", range}}));
  EXPECT_EQ(column(book, 0, 6), (std::vector<std::string>{"2", "10", "\"A\"", "\"b\"", "true", "-"}));
  // Traced: the rows holding 2, 10, "A", "b", true and the empty cell were originally rows 5, 2,
  // 4, 0, 1 and 3.
  EXPECT_EQ(column(book, 1, 6), (std::vector<std::string>{"5", "2", "4", "0", "1", "3"}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.sort-range-desc", {{"range", range}}));
  // Descending reverses the non-empty items, but the empty cell stays last.
  EXPECT_EQ(column(book, 0, 6), (std::vector<std::string>{"true", "\"b\"", "\"A\"", "10", "2", "-"}));
  // Each sort adds exactly one undo step, so two undos bring back the original row order.
  EXPECT_EQ(book.history().undoSize(), steps + 2);
  ASSERT_TRUE(kit.undo());
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(column(book, 1, 6), original);
}

TEST(Sort, RegisteredComparatorsAreAskedFirst) {
  Kit kit;
  Workbook& book = newBook(kit);
  // Writes "a", "b" and "c" to rows 0 to 2 by indexing the literal "abc".
  for (int r = 0; r < 3; ++r) put(kit, r, 0, (std::string(R"({"v":")") + "abc"[r] + "\"}").c_str());
  // Reverse alphabet for texts; no opinion elsewhere.
  auto sub = kit.extensions().addSortComparator([](SortOrder, const SortItem& a, const SortItem& b) -> std::optional<int> {
    // Reads `v.text` through each item's book without checking the cell kind, which only works
    // because every cell sorted here holds text.
    const auto x = a.book.text(a.cell->v.text), y = b.book.text(b.cell->v.text);
    return x > y ? -1 : x < y ? 1 : 0;
  });
  ASSERT_TRUE(kit.executeCommand("sheet.command.sort-range-asc", {{"range", rangeToJson({0, 0, 2, 0})}}));
  EXPECT_EQ(column(book, 0, 3), (std::vector<std::string>{"\"c\"", "\"b\"", "\"a\""}));
}

// For "up" the sources are placed below the target, so the produced values sit above them.
struct FillCase {
  const char* name;
  std::vector<const char*> sources;  // cell records, top to bottom
  const char* direction;
  int count;
  std::vector<std::string> expected;  // produced values (or formulas), top to bottom
};

TEST(AutoFill, KitSeriesRules) {
  // The step is taken from the source difference (1,3 gives 5,7,9), and a single number is copied.
  // Going up, the series runs backwards, giving -1,0 above 1,2. The month case steps by month, not
  // by its 31-day gap: a day step would give 45368, not 45366. A trailing number in text counts on
  // and keeps its width (A01, A03 to A05). Other text repeats in turn, and a numeric run is
  // extended while the text beside it repeats. Relative references shift while `$` ones stay, and
  // a reference pushed above the first row becomes #REF!.
  const FillCase cases[] = {
      {"numbers step", {R"({"v":1})", R"({"v":3})"}, "down", 3, {"5", "7", "9"}},
      {"decimals", {R"({"v":0.1})", R"({"v":0.2})"}, "down", 2, {"3E-1", "4E-1"}},  // exact: no 0.30000000000000004
      {"single number copies", {R"({"v":4})"}, "down", 2, {"4", "4"}},
      {"numbers upward", {R"({"v":1})", R"({"v":2})"}, "up", 2, {"-1", "0"}},
      {"dates by day", {R"({"v":45366,"s":{"n":{"pattern":"dd.mm.yyyy"}}})"}, "down", 2, {"45367", "45368"}},
      {"dates by month", {R"({"v":45306,"s":{"n":{"pattern":"dd.mm.yyyy"}}})", R"({"v":45337,"s":{"n":{"pattern":"dd.mm.yyyy"}}})"},
       "down", 2, {"45366", "45397"}},
      {"text ending in a number", {R"({"v":"Kalem 9"})"}, "down", 2, {"\"Kalem 10\"", "\"Kalem 11\""}},
      {"leading zeros kept", {R"({"v":"A01"})", R"({"v":"A03"})"}, "down", 1, {"\"A05\""}},
      {"text copies", {R"({"v":"x"})", R"({"v":"y"})"}, "down", 3, {"\"x\"", "\"y\"", "\"x\""}},
      {"mixed runs", {R"({"v":1})", R"({"v":2})", R"({"v":"x"})"}, "down", 3, {"3", "4", "\"x\""}},
      {"formula references move", {R"j({"f":"=B1*$C$1+SUM(B1:B2)"})j"}, "down", 2, {"\"=B2*$C$1+SUM(B2:B3)\"", "\"=B3*$C$1+SUM(B3:B4)\""}},
      {"formula leaving the sheet", {R"({"f":"=B1"})"}, "up", 1, {"\"=#REF!\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Kit kit;
    Workbook& book = newBook(kit);
    const bool up = std::string_view(c.direction) == "up";
    // Up: with `count` 2 the sources occupy rows 2 and 3 and the target is rows 0 to 1. Down: the
    // sources start at row 0 and the target follows their last row.
    const int first = up ? c.count : 0;
    for (std::size_t i = 0; i < c.sources.size(); ++i) put(kit, first + static_cast<int>(i), 0, c.sources[i]);
    const CellRange source{first, 0, first + static_cast<int>(c.sources.size()) - 1, 0};
    const CellRange target = up ? CellRange{0, 0, c.count - 1, 0}
                                : CellRange{source.endRow + 1, 0, source.endRow + c.count, 0};
    const auto steps = book.history().undoSize();
    ASSERT_TRUE(kit.executeCommand("sheet.command.auto-fill",
                                   {{"sourceRange", rangeToJson(source)}, {"targetRange", rangeToJson(target)}, {"direction", c.direction}}));
    EXPECT_EQ(book.history().undoSize(), steps + 1);
    // Reads from row 0 through the target's end, then keeps the slice from the target's start, so
    // the source cells are excluded in both directions.
    auto all = column(book, 0, target.endRow + 1);
    EXPECT_EQ(std::vector<std::string>(all.begin() + target.startRow, all.end()), c.expected);
    // Formats travel with the values.
    EXPECT_EQ(canon(record(book, target.startRow, 0).contains("s") ? record(book, target.startRow, 0).at("s") : json::value()),
              canon(record(book, source.startRow, 0).contains("s") ? record(book, source.startRow, 0).at("s") : json::value()));
    ASSERT_TRUE(kit.undo());
    // After undo the filled cells must not exist at all, not merely be empty.
    for (std::int32_t r = target.startRow; r <= target.endRow; ++r) EXPECT_EQ(book.sheetAt(0).cell(r, 0), nullptr);
  }
}

TEST(AutoFill, FormulasMoveAsTheSharedTableSays) {
  // Fill along one axis: the rows of the table that move on one axis only.
  int checked = 0;
  for (const auto& c : formula::test::kShiftTable) {
    // The condition is true when both offsets or neither are nonzero, so only single-axis moves of
    // formula inputs remain.
    if ((c.dRow != 0) == (c.dCol != 0) || c.in[0] != '=') continue;
    SCOPED_TRACE(c.name);
    Kit kit;
    Workbook& book = newBook(kit);
    // Only one offset is nonzero, so `d` is the signed shift along the moving axis. The source
    // sits at (5,5) to leave room for negative shifts.
    const std::int32_t r0 = 5, c0 = 5, d = c.dRow + c.dCol;
    put(kit, r0, c0, json::serialize(json::object{{"f", c.in}}).c_str());
    const bool rows = c.dRow != 0;
    const char* direction = rows ? (d > 0 ? "down" : "up") : (d > 0 ? "right" : "left");
    // The target runs from the cell next to the source out to the offset: d=3 gives 1..3 and d=-2
    // gives -2..-1.
    const std::int32_t lo = d > 0 ? 1 : d, hi = d > 0 ? d : -1;
    const CellRange target = rows ? CellRange{r0 + lo, c0, r0 + hi, c0} : CellRange{r0, c0 + lo, r0, c0 + hi};
    ASSERT_TRUE(kit.executeCommand("sheet.command.auto-fill", {{"sourceRange", rangeToJson(CellRange::cell(r0, c0))},
                                                               {"targetRange", rangeToJson(target)},
                                                               {"direction", direction}}));
    // Only the cell at the full offset is checked against the table's expected formula.
    EXPECT_EQ(canon(record(book, r0 + c.dRow, c0 + c.dCol).at("f")), canon(json::value(c.out)));
    ++checked;
  }
  // Guards against the filter leaving almost no rows of the table to check.
  EXPECT_GE(checked, 8);
}

TEST(AutoFill, RefusesTargetsNotBesideTheSource) {
  Kit kit;
  newBook(kit);
  put(kit, 0, 0, R"({"v":1})");
  // Rows 5 to 6 do not touch the source at row 0, so the fill is refused.
  EXPECT_FALSE(kit.executeCommand("sheet.command.auto-fill",
                                  {{"sourceRange", rangeToJson({0, 0, 0, 0})}, {"targetRange", rangeToJson({5, 0, 6, 0})}, {"direction", "down"}}));
}

TEST(Paste, HookAnswersAndTheKitsOwnRecognition) {
  Kit kit;
  Workbook& book = newBook(kit);
  // The hook is compared against "007" while the pasted cell is " 007 ", so the text is trimmed
  // before the hook is asked. When the hook returns nothing, the kit's own recognition decides.
  setPasteHook([](std::string_view text) -> std::optional<PasteAnswer> {
    if (text == "007") return PasteAnswer{PasteAnswer::Kind::Text, 0, ""};
    if (text == "3E5") return PasteAnswer{PasteAnswer::Kind::Number, 300000, "0.00E+00"};
    return std::nullopt;
  });
  put(kit, 0, 3, R"({"s":{"n":{"pattern":"@"}}})");
  // One row of four cells, pasted across columns 0 to 3 from (0,0).
  json::array cells{json::array{" 007 ", "3E5", "1.234", "12"}};
  ASSERT_TRUE(kit.executeCommand("sheet.command.paste-text", {{"row", 0}, {"col", 0}, {"cells", cells}}));
  // A Text answer stores the string with `t` 4, the same forced-text marker that `commitCellEdit`
  // leaves alone.
  EXPECT_EQ(canon(record(book, 0, 0)), canon(json::parse(R"({"v":"007","t":4})")));
  EXPECT_EQ(canon(record(book, 0, 1)), canon(json::parse(R"({"v":300000,"s":{"n":{"pattern":"0.00E+00"}}})")));
  // The hook has no answer for "1.234", so the kit's recognition gives 1234 with "#,##0".
  EXPECT_EQ(canon(record(book, 0, 2)), canon(json::parse(R"({"v":1234,"s":{"n":{"pattern":"#,##0"}}})")));
  // The "@" pattern written beforehand keeps "12" as text, and the pattern survives the paste.
  EXPECT_EQ(canon(record(book, 0, 3)), canon(json::parse(R"({"v":"12","s":{"n":{"pattern":"@"}}})")));

  // Values only: no format from the text.
  ASSERT_TRUE(kit.executeCommand("sheet.command.paste-text", {{"row", 1}, {"col", 0}, {"cells", json::array{json::array{"3E5"}}}, {"mode", "values"}}));
  // In "values" mode the "0.00E+00" pattern from the hook is dropped.
  EXPECT_EQ(canon(record(book, 1, 0)), canon(json::parse(R"({"v":300000})")));
  // Plain text into one cell: a number without pattern gets General; formulas stay formulas.
  setPasteHook([](std::string_view) { return PasteAnswer{PasteAnswer::Kind::Number, 5, ""}; });
  ASSERT_TRUE(kit.executeCommand("sheet.command.paste-plain-text", {{"row", 2}, {"col", 0}, {"text", "beş"}}));
  // A number answer with an empty pattern is stored with "General".
  EXPECT_EQ(canon(record(book, 2, 0)), canon(json::parse(R"({"v":5,"s":{"n":{"pattern":"General"}}})")));
  ASSERT_TRUE(kit.executeCommand("sheet.command.paste-plain-text", {{"row", 3}, {"col", 0}, {"text", "=1+2"}}));
  // The hook answers Number for every text, yet "=1+2" stays a formula, so formulas are handled
  // before the hook is asked.
  EXPECT_EQ(canon(record(book, 3, 0)), canon(json::parse(R"({"f":"=1+2"})")));
  // The hook is set through a free function, not on this Kit, so it is cleared here; afterwards
  // `askPasteHook` has no answer.
  setPasteHook({});
  EXPECT_FALSE(askPasteHook("x"));
}

}  // namespace
}  // namespace telvo::kit
