// Find and replace: Turkish case folding, whole-cell and case-sensitive
// matching, values against formulas, and replace-all as one undo step.

#include "kit/find_replace.hpp"
#include "kit/json_util.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

using test::newBook;

// One findMatches case. Each expected match is a start and end byte offset into text, end
// exclusive, counted in the searched text's bytes and not the query's: "İSTANBUL" matches {0, 9}
// because İ takes two bytes in UTF-8, although the query "istanbul" is 8 bytes long.
struct MatchCase {
  const char* text;
  const char* query;
  bool matchCase, wholeCell;
  std::vector<std::pair<std::size_t, std::size_t>> matches;
};

// Worked offsets: in "ŞEKER şeker" the first word is 6 bytes (Ş takes 2), the space sits at 6, so
// the second match is {7, 13}. "aaaa" against "aa" gives {0,2},{2,4}, so matches do not overlap
// and the scan resumes after each one. An empty query yields no match at all.
TEST(FindMatches, FoldsCaseByTurkishRules) {
  const MatchCase cases[] = {
      {"İSTANBUL", "istanbul", false, false, {{0, 9}}},
      {"istanbul", "İSTANBUL", false, false, {{0, 8}}},
      {"ISPARTA", "ısparta", false, false, {{0, 7}}},
      // Turkish rules: a dotless capital I is not the dotted small i.
      {"ISPARTA", "isparta", false, false, {}},
      {"İzmir", "IZMIR", false, false, {}},
      {"ŞEKER şeker", "şeker", false, false, {{0, 6}, {7, 13}}},
      {"Şeker", "şeker", true, false, {}},
      {"Şeker", "Şeker", true, false, {{0, 6}}},
      {"aaaa", "aa", false, false, {{0, 2}, {2, 4}}},
      {"Ankara", "ankara", false, true, {{0, 6}}},
      {"Ankara il", "ankara", false, true, {}},
      {"abc", "", false, false, {}},
      {"Iğdır ığdır", "IĞDIR", false, false, {{0, 7}, {8, 16}}},
  };
  // SCOPED_TRACE labels any failure with the text and query, so a failing row of the table can be
  // told apart from the others.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.query);
    EXPECT_EQ(findMatches(c.text, c.query, c.matchCase, c.wholeCell), c.matches);
  }
}

TEST(FindMatches, ReplacesKeepingTheUnmatchedBytes) {
  EXPECT_EQ(replaceMatches("İLK ilk Ilk", "ilk", "son", false, false), "son son Ilk");
  EXPECT_EQ(replaceMatches("ağaç", "Ğ", "g", false, false), "agaç");
  EXPECT_EQ(replaceMatches("ağaç", "ağaç", "x", false, true), "x");
  EXPECT_EQ(replaceMatches("ağaçlar", "ağaç", "x", false, true), "ağaçlar");
}

// Writes one cell through the set-range-values command, so the write passes through the same
// command path as user edits. An ASSERT failing inside this void helper returns only from put, and
// the calling test carries on.
void put(Kit& kit, const std::string& sheet, std::int32_t row, std::int32_t col, const char* json) {
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"subUnitId", sheet},
                                                                    {"range", rangeToJson(CellRange::cell(row, col))},
                                                                    {"value", json::parse(json)}}));
}

// Returns "-" when the cell is missing or its record lacks the key, otherwise the field's
// canonical JSON: strings come back quoted, such as "\"Ankara\"", and numbers bare, such as "42".
std::string field(const Workbook& book, const std::string& sheet, std::int32_t row, std::int32_t col, const char* key) {
  const Cell* c = book.sheetById(sheet)->cell(row, col);
  if (!c) return "-";
  const auto rec = cellToJson(book, *c);
  return rec.contains(key) ? canonicalJson(rec.at(key)) : "-";
}

/// Two sheets: values, a formula that names a word, a number.
Workbook& fixture(Kit& kit) {
  Workbook& book = newBook(kit);
  EXPECT_TRUE(kit.executeCommand("sheet.command.insert-sheet", {{"sheet", json::object{{"id", "s2"}, {"name", "Sayfa2"}}}}));
  book.setActiveSheetId("s1");
  // s1 A1 to A3 each contain the word in a different form (exact cell, part of a longer text,
  // inside a formula) and A4 holds a number. s2 holds a dotless "IZMIR", which Turkish folding
  // keeps apart from "izmir", and a dotted "İZMİR", which matches it.
  put(kit, "s1", 0, 0, R"({"v":"İzmir"})");
  put(kit, "s1", 1, 0, R"({"v":"izmir merkez"})");
  put(kit, "s1", 2, 0, R"J({"f":"=LEN(\"izmir\")"})J");
  put(kit, "s1", 3, 0, R"({"v":12})");
  put(kit, "s2", 0, 1, R"({"v":"IZMIR"})");
  put(kit, "s2", 4, 2, R"({"v":"İZMİR"})");
  return book;
}

// Expected hits are compared as whole vectors, so their order matters too. The formula in A3 is
// found only when lookIn is formulas. Workbook scope reaches s2 but skips the dotless IZMIR, which
// only "ızmır" finds. wholeCell drops "izmir merkez", and matchCase with "İzmir" keeps A1 alone.
// The query "12" finds the number cell through its text.
TEST(FindAll, SearchesValuesOrFormulasOnASheetOrTheWorkbook) {
  Kit kit;
  Workbook& book = fixture(kit);
  struct Case {
    const char* params;
    std::vector<std::string> hits;  ///< sheet!row,col
  };
  const Case cases[] = {
      {R"({"query":"izmir","subUnitId":"s1"})", {"s1!0,0", "s1!1,0"}},
      {R"({"query":"izmir","subUnitId":"s1","lookIn":"formulas"})", {"s1!0,0", "s1!1,0", "s1!2,0"}},
      {R"({"query":"izmir","scope":"workbook"})", {"s1!0,0", "s1!1,0", "s2!4,2"}},
      {R"({"query":"izmir","scope":"workbook","wholeCell":true})", {"s1!0,0", "s2!4,2"}},
      {R"({"query":"İzmir","scope":"workbook","matchCase":true})", {"s1!0,0"}},
      {R"({"query":"ızmır","scope":"workbook"})", {"s2!0,1"}},
      {R"({"query":"12","subUnitId":"s1"})", {"s1!3,0"}},
      {R"({"query":"yok","scope":"workbook"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    std::vector<std::string> got;
    // findOptionsFromJson reads the same parameter object a command would take, and each hit is
    // rendered as sheet!row,col with zero-based indices.
    for (const auto& h : findAll(kit, book, findOptionsFromJson(json::parse(c.params).as_object()))) {
      got.push_back(h.sheetId + "!" + std::to_string(h.row) + "," + std::to_string(h.col));
    }
    EXPECT_EQ(got, c.hits);
  }
}

// Four cells on two sheets change, yet the undo stack grows by exactly one. The formula text is
// rewritten too, although no lookIn is given. s2 B1 stays "IZMIR" because it does not fold to the
// query. A single undo restores every cell and the original stack depth.
TEST(ReplaceAll, ChangesEverySheetInOneUndoStep) {
  Kit kit;
  Workbook& book = fixture(kit);
  const auto before = book.history().undoSize();
  ASSERT_TRUE(kit.executeCommand("sheet.command.replace-all",
                                 {{"query", "izmir"}, {"replacement", "Ankara"}, {"scope", "workbook"}}));
  EXPECT_EQ(book.history().undoSize(), before + 1);
  EXPECT_EQ(field(book, "s1", 0, 0, "v"), R"("Ankara")");
  EXPECT_EQ(field(book, "s1", 1, 0, "v"), R"("Ankara merkez")");
  EXPECT_EQ(field(book, "s1", 2, 0, "f"), R"J("=LEN(\"Ankara\")")J");
  EXPECT_EQ(field(book, "s2", 0, 1, "v"), R"("IZMIR")");
  EXPECT_EQ(field(book, "s2", 4, 2, "v"), R"("Ankara")");
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(field(book, "s1", 0, 0, "v"), R"("İzmir")");
  EXPECT_EQ(field(book, "s1", 2, 0, "f"), R"J("=LEN(\"izmir\")")J");
  EXPECT_EQ(field(book, "s2", 4, 2, "v"), R"("İZMİR")");
  EXPECT_EQ(book.history().undoSize(), before);
}

// With wholeCell the replaced text "42" is read as the number 42, so field returns it unquoted.
// The cells list limits replacing to the named cell, so "izmir merkez" in s1 stays unchanged even
// though it matches. An empty query is refused.
TEST(ReplaceAll, ReadsTheNewTextAsTypedAndHonoursTheListedCells) {
  Kit kit;
  Workbook& book = fixture(kit);
  // A replaced text that reads as a number becomes one, as typing it would.
  ASSERT_TRUE(kit.executeCommand("sheet.command.replace-all", {{"query", "İzmir"}, {"replacement", "42"}, {"wholeCell", true},
                                                               {"subUnitId", "s1"}}));
  EXPECT_EQ(field(book, "s1", 0, 0, "v"), "42");
  // The Replace button: only the named cell.
  ASSERT_TRUE(kit.executeCommand("sheet.command.replace-all",
                                 {{"query", "izmir"}, {"replacement", "x"}, {"scope", "workbook"},
                                  {"cells", json::array{json::object{{"sheetId", "s2"}, {"row", 4}, {"col", 2}}}}}));
  EXPECT_EQ(field(book, "s2", 4, 2, "v"), R"("x")");
  EXPECT_EQ(field(book, "s1", 1, 0, "v"), R"("izmir merkez")");
  EXPECT_FALSE(kit.executeCommand("sheet.command.replace-all", {{"query", ""}, {"replacement", "x"}}));
}

}  // namespace
}  // namespace telvo::kit
