/*
 * Checks the note commands on sheet s1. add-note writes or replaces the note at a cell, or at the
 * active cell when no row and col are given, and delete-note clears every note in a range.
 * toggle-note-popup flips the show flag of all notes together, each command is one undo step, and
 * a note moves down with its cell when a row is inserted above it.
 */
#include "kit/json_util.hpp"
#include "kit/notes.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <string>

namespace telvo::kit {
namespace {

namespace json = boost::json;

// "-" means no note at the cell; "?" means a note whose "note" field is not a string.
std::string noteText(const Workbook& book, std::int32_t row, std::int32_t col) {
  const auto* n = noteAt(book, "s1", row, col);
  return n ? std::string(stringField(*n, "note").value_or("?")) : std::string("-");
}

// True only when a note exists and its "show" field is truthy; a missing field counts as hidden.
bool shown(const Workbook& book, std::int32_t row, std::int32_t col) {
  const auto* n = noteAt(book, "s1", row, col);
  return n && truthy(n->if_contains("show"));
}

TEST(NoteCommands, AddReplaceDeleteWithUndo) {
  Kit kit;
  auto& book = test::newBook(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-note", {{"text", "ilk"}, {"row", 1}, {"col", 2}}));
  EXPECT_EQ(noteText(book, 1, 2), "ilk");
  const auto* n = noteAt(book, "s1", 1, 2);
  ASSERT_NE(n, nullptr);
  // A new note gets a width of 180 and a height of 100 by default and starts hidden. value_or(0)
  // makes a missing field fail the comparison.
  EXPECT_EQ(numberField(*n, "width").value_or(0), 180);
  EXPECT_EQ(numberField(*n, "height").value_or(0), 100);
  EXPECT_FALSE(shown(book, 1, 2));

  // Replacing, then undoing brings the first text back; undoing again removes it.
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-note", {{"text", "ikinci"}, {"row", 1}, {"col", 2}}));
  EXPECT_EQ(noteText(book, 1, 2), "ikinci");
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(noteText(book, 1, 2), "ilk");
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(noteText(book, 1, 2), "-");
  // After the last note is removed, no empty per-sheet record is left behind in sideRecords.
  EXPECT_TRUE(book.sideRecords().notes.empty()) << "an emptied sheet leaves no record";
  ASSERT_TRUE(kit.redo());
  EXPECT_EQ(noteText(book, 1, 2), "ilk");

  // The active cell is the target without row/col; delete acts on the range.
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-note", {{"text", "A1"}}));
  EXPECT_EQ(noteText(book, 0, 0), "A1");
  // Row 0, columns 0 to 1 covers A1 and B1 only, so the note at row 1, column 2 survives.
  ASSERT_TRUE(kit.executeCommand("sheet.command.delete-note", {{"range", rangeToJson({0, 0, 0, 1})}}));
  EXPECT_EQ(noteText(book, 0, 0), "-");
  EXPECT_EQ(noteText(book, 1, 2), "ilk") << "outside the range";
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(noteText(book, 0, 0), "A1");
}

TEST(NoteCommands, RefusesBadParameters) {
  Kit kit;
  auto& book = test::newBook(kit);
  const json::object cases[] = {
      {{"row", 0}, {"col", 0}},                       // no text
      {{"text", "x"}, {"row", -1}, {"col", 0}},       // outside the sheet
      {{"text", "x"}, {"row", 0}, {"col", 1 << 20}},  // outside the sheet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::serialize(c));
    EXPECT_FALSE(kit.executeCommand("sheet.command.add-note", c));
  }
  // No refused call leaves a note record behind.
  EXPECT_TRUE(book.sideRecords().notes.empty());
}

TEST(NoteCommands, TogglePopupShowsAllThenHidesAll) {
  Kit kit;
  auto& book = test::newBook(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-note", {{"text", "a"}, {"row", 0}, {"col", 0}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-note", {{"text", "b"}, {"row", 3}, {"col", 1}}));
  // When no note is shown, the toggle shows them all; the second toggle hides them all again. Undo
  // reverses only the last toggle and leaves the note texts as they were.
  ASSERT_TRUE(kit.executeCommand("sheet.command.toggle-note-popup"));
  EXPECT_TRUE(shown(book, 0, 0));
  EXPECT_TRUE(shown(book, 3, 1));
  ASSERT_TRUE(kit.executeCommand("sheet.command.toggle-note-popup"));
  EXPECT_FALSE(shown(book, 0, 0));
  EXPECT_FALSE(shown(book, 3, 1));
  ASSERT_TRUE(kit.undo());
  EXPECT_TRUE(shown(book, 0, 0));
  EXPECT_EQ(noteText(book, 3, 1), "b") << "the text stays";
}

TEST(NoteCommands, NotesFollowInsertedRows) {
  Kit kit;
  auto& book = test::newBook(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-note", {{"text", "taşın"}, {"row", 2}, {"col", 0}}));
  // A row inserted at row 0 pushes the note from row 2 to row 3.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-row", {{"range", rangeToJson({0, 0, 0, 0})}}));
  EXPECT_EQ(noteText(book, 2, 0), "-");
  EXPECT_EQ(noteText(book, 3, 0), "taşın");
}

}  // namespace
}  // namespace telvo::kit
