// Threaded comments: the commands, their undo steps, the snapshot record and
// how threads follow inserted and removed rows and columns.

#include "kit/comments.hpp"
#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <string>

namespace telvo::kit {
namespace {

namespace json = boost::json;

/// "text|reply|reply" (resolved threads end with " ✓"), or "-" without a thread.
std::string threadText(const Workbook& book, std::int32_t row, std::int32_t col) {
  // Only sheet s1 is searched; commentAt gives null when the cell has no thread.
  const auto* t = commentAt(book, "s1", row, col);
  if (!t) return "-";
  // A missing text field shows as "?", so a malformed thread shows up in the compared string
  // instead of being skipped.
  std::string out(stringField(*t, "text").value_or("?"));
  if (const auto* replies = t->if_contains("replies"); replies && replies->is_array()) {
    for (const auto& r : replies->get_array()) out += "|" + std::string(stringField(r.as_object(), "text").value_or("?"));
  }
  if (truthy(t->if_contains("resolved"))) out += " ✓";
  return out;
}

// Reads the id of reply i of the thread at that cell; at throws when the reply index or key is
// missing, which fails the test.
std::string replyId(const Workbook& book, std::int32_t row, std::int32_t col, std::size_t i) {
  return std::string(commentAt(book, "s1", row, col)->at("replies").as_array().at(i).as_object().at("id").as_string());
}

// Runs each comment command once on C2, then undoes all of them one at a time and redoes the
// first.
TEST(CommentCommands, AddReplyEditResolveDeleteEachUndoable) {
  Kit kit;
  auto& book = test::newBook(kit);
  // Row 1, column 2 is C2.
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"text", "Bu tutar doğru mu?"}, {"author", "Ayşe"}, {"row", 1}, {"col", 2}}));
  const auto* t = commentAt(book, "s1", 1, 2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(stringField(*t, "author").value_or(""), "Ayşe");
  const std::string id(stringField(*t, "id").value_or(""));
  EXPECT_EQ(id.size(), 38u) << "a braced GUID: " << id;
  EXPECT_EQ(stringField(*t, "time").value_or("").size(), 22u) << "as packages write it: 2022-03-13T10:07:02.61";

  ASSERT_TRUE(kit.executeCommand("sheet.command.reply-comment", {{"text", "Evet"}, {"author", "Ali"}, {"row", 1}, {"col", 2}}));
  // Adding on a cell that has a thread replies to it.
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"text", "Teşekkürler"}, {"row", 1}, {"col", 2}}));
  EXPECT_EQ(threadText(book, 1, 2), "Bu tutar doğru mu?|Evet|Teşekkürler");
  // Each reply gets an id of its own.
  EXPECT_NE(replyId(book, 1, 2, 0), replyId(book, 1, 2, 1));

  const std::string reply = replyId(book, 1, 2, 0);
  // With an id the edit targets that reply; without one it changes the thread's opening text.
  ASSERT_TRUE(kit.executeCommand("sheet.command.edit-comment", {{"row", 1}, {"col", 2}, {"id", reply}, {"text", "Evet, doğru"}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.edit-comment", {{"row", 1}, {"col", 2}, {"text", "Tutar?"}}));
  EXPECT_EQ(threadText(book, 1, 2), "Tutar?|Evet, doğru|Teşekkürler");
  ASSERT_TRUE(kit.executeCommand("sheet.command.resolve-comment", {{"row", 1}, {"col", 2}}));
  EXPECT_EQ(threadText(book, 1, 2), "Tutar?|Evet, doğru|Teşekkürler ✓");
  // Deleting with an id removes one reply; the next delete, without an id, removes the whole
  // thread.
  ASSERT_TRUE(kit.executeCommand("sheet.command.delete-comment", {{"row", 1}, {"col", 2}, {"id", reply}}));
  EXPECT_EQ(threadText(book, 1, 2), "Tutar?|Teşekkürler ✓");
  ASSERT_TRUE(kit.executeCommand("sheet.command.delete-comment", {{"row", 1}, {"col", 2}}));
  EXPECT_EQ(threadText(book, 1, 2), "-");
  EXPECT_TRUE(book.sideRecords().notes.empty()) << "an emptied sheet leaves no record";

  // Each step undoes on its own, back to nothing, and redoes.
  const char* const history[] = {
      "Tutar?|Teşekkürler ✓", "Tutar?|Evet, doğru|Teşekkürler ✓", "Tutar?|Evet, doğru|Teşekkürler", "Bu tutar doğru mu?|Evet, doğru|Teşekkürler",
      "Bu tutar doğru mu?|Evet|Teşekkürler", "Bu tutar doğru mu?|Evet", "Bu tutar doğru mu?", "-"};
  // States run newest first, one per command above: eight commands, so eight undos lead back to
  // "-".
  for (const char* expected : history) {
    ASSERT_TRUE(kit.undo());
    EXPECT_EQ(threadText(book, 1, 2), expected);
  }
  // Redo replays only the first add.
  ASSERT_TRUE(kit.redo());
  EXPECT_EQ(threadText(book, 1, 2), "Bu tutar doğru mu?");
  EXPECT_EQ(std::string(stringField(*commentAt(book, "s1", 1, 2), "id").value_or("")), id) << "redo keeps the id";
}

// Checks where a comment without a position lands, the order of the sheet list, and deleting all
// threads in a range.
TEST(CommentCommands, SelectionDeleteAndSheetList) {
  Kit kit;
  auto& book = test::newBook(kit);
  // With no row and column the comment goes on the active cell, A1 in a new book.
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"text", "etkin hücre"}}));  // A1
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"text", "c"}, {"row", 4}, {"col", 0}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"text", "b"}, {"row", 2}, {"col", 3}}));
  // sheetComments sorts threads by row and then column whatever order they were added in, and each
  // entry carries its own row and col.
  const auto list = sheetComments(book, "s1");
  ASSERT_EQ(list.size(), 3u);
  std::string order;
  for (const auto& t : list) order += std::string(stringField(t.as_object(), "text").value_or("")) + ";";
  EXPECT_EQ(order, "etkin hücre;b;c;") << "row, then column order";
  EXPECT_EQ(numberField(list[1].as_object(), "row").value_or(-1), 2);
  EXPECT_EQ(numberField(list[1].as_object(), "col").value_or(-1), 3);

  // Rows 0–3 by columns 0–5 cover A1 and row 2, column 3 but not row 4, and one undo brings both
  // back.
  ASSERT_TRUE(kit.executeCommand("sheet.command.delete-comment", {{"range", rangeToJson({0, 0, 3, 5})}}));
  EXPECT_EQ(threadText(book, 0, 0), "-");
  EXPECT_EQ(threadText(book, 2, 3), "-");
  EXPECT_EQ(threadText(book, 4, 0), "c") << "outside the range";
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(threadText(book, 0, 0), "etkin hücre");
  EXPECT_EQ(threadText(book, 2, 3), "b");
}

// Every case must be refused while the thread at A1 stays as it was.
TEST(CommentCommands, RefusesBadParameters) {
  Kit kit;
  auto& book = test::newBook(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"text", "var"}, {"row", 0}, {"col", 0}}));
  // The reply, edit, delete and resolve cases name cells or ids with no matching thread or reply,
  // or give empty text.
  const std::pair<const char*, json::object> cases[] = {
      {"sheet.command.add-comment", {{"row", 1}, {"col", 0}}},                      // no text
      {"sheet.command.add-comment", {{"text", "  \n"}, {"row", 1}, {"col", 0}}},    // blank text
      {"sheet.command.add-comment", {{"text", "x"}, {"row", -1}, {"col", 0}}},      // outside the sheet
      {"sheet.command.add-comment", {{"text", "x"}, {"row", 0}, {"col", 1 << 20}}},  // outside the sheet
      {"sheet.command.reply-comment", {{"text", "x"}, {"row", 5}, {"col", 5}}},     // no thread there
      {"sheet.command.edit-comment", {{"text", "x"}, {"row", 0}, {"col", 0}, {"id", "{yok}"}}},
      {"sheet.command.edit-comment", {{"text", ""}, {"row", 0}, {"col", 0}}},
      {"sheet.command.delete-comment", {{"row", 0}, {"col", 0}, {"id", "{yok}"}}},
      {"sheet.command.resolve-comment", {{"row", 3}, {"col", 3}}},
  };
  for (const auto& [id, params] : cases) {
    SCOPED_TRACE(std::string(id) + " " + json::serialize(params));
    EXPECT_FALSE(kit.executeCommand(id, params));
  }
  EXPECT_EQ(threadText(book, 0, 0), "var");
  EXPECT_EQ(sheetComments(book, "s1").size(), 1u);
}

// Checks that threads follow row and column inserts and removals, that a removed row takes its
// thread along, and that snapshots carry the notes.
TEST(CommentCommands, ThreadsFollowRowsAndColumnsAndSnapshots) {
  Kit kit;
  auto& book = test::newBook(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"text", "taşın"}, {"row", 2}, {"col", 1}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"text", "silin"}, {"row", 5}, {"col", 0}}));
  struct Step {
    const char* command;
    CellRange range;
    std::int32_t row, col;  // where "taşın" is after the step
  };
  // "taşın" starts at row 2, column 1: a row inserted at 0 moves it to row 3, a column inserted at
  // 0 to column 2, removing rows 0–1 to row 1, removing column 0 to column 1. Its stored row and
  // col follow each time.
  const Step steps[] = {
      {"sheet.command.insert-row", {0, 0, 0, 0}, 3, 1},
      {"sheet.command.insert-col", {0, 0, 0, 0}, 3, 2},
      {"sheet.command.remove-row", {0, 0, 1, 0}, 1, 2},
      {"sheet.command.remove-col", {0, 0, 0, 0}, 1, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.command);
    ASSERT_TRUE(kit.executeCommand(s.command, {{"range", rangeToJson(s.range)}}));
    EXPECT_EQ(threadText(book, s.row, s.col), "taşın");
    const auto* t = commentAt(book, "s1", s.row, s.col);
    EXPECT_EQ(numberField(*t, "row").value_or(-1), s.row);
    EXPECT_EQ(numberField(*t, "col").value_or(-1), s.col);
  }
  // The removed row took its thread along; undo brings it back.
  ASSERT_TRUE(kit.executeCommand("sheet.command.remove-row", {{"range", rangeToJson({4, 0, 4, 0})}}));
  ASSERT_EQ(sheetComments(book, "s1").size(), 1u);
  ASSERT_TRUE(kit.undo());
  ASSERT_EQ(sheetComments(book, "s1").size(), 2u);

  // A snapshot carries the threads.
  ASSERT_TRUE(kit.executeCommand("sheet.command.reply-comment", {{"text", "yanıt"}, {"row", 1}, {"col", 1}}));
  // Writes and rereads a snapshot; the copy must show the same thread with its reply and identical
  // serialized notes.
  auto copy = readSnapshotText(writeSnapshotText(book));
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(threadText(**copy, 1, 1), "taşın|yanıt");
  EXPECT_EQ(json::serialize((*copy)->sideRecords().notes), json::serialize(book.sideRecords().notes));
}

}  // namespace
}  // namespace telvo::kit
