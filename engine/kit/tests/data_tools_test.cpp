/*
 * Checks the remove-duplicates, text-to-columns and subtotal commands on a fresh Kit and book per
 * case. Blocks of values are written through set-range-values, then read back as nested JSON
 * arrays: a formula is preferred over a value, and null marks an empty cell. `run` captures the
 * "result" object a command reports to the executed-command listener, and most cases also check
 * that one undo restores the previous cells.
 */
#include "kit/json_util.hpp"
#include "kit/value_input.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

namespace json = boost::json;

/// Writes rows of values from (top, left); null leaves a cell empty.
void put(Kit& kit, std::int32_t top, std::int32_t left, const json::array& rows) {
  // Builds an object keyed by row number, then column number, both as strings. Null entries are
  // skipped so those cells are left out of the write.
  json::object value;
  // Starts at 1 so the range is at least one column wide even when every row is empty; otherwise
  // the widest row sets the width.
  std::size_t widest = 1;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    json::object row;
    const auto& cells = rows[r].as_array();
    widest = std::max(widest, cells.size());
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (!cells[c].is_null()) row[std::to_string(left + static_cast<std::int32_t>(c))] = json::object{{"v", cells[c]}};
    }
    value[std::to_string(top + static_cast<std::int32_t>(r))] = std::move(row);
  }
  const CellRange range{top, left, top + static_cast<std::int32_t>(rows.size()) - 1, left + static_cast<std::int32_t>(widest) - 1};
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", rangeToJson(range)}, {"value", std::move(value)}}));
}

/// The value (or formula) of a cell as JSON: null when empty.
json::value at(const Workbook& book, std::int32_t row, std::int32_t col) {
  const Cell* c = book.sheetAt(0).cell(row, col);
  // A cell that exists but has no content, as can remain after undo or a split, reads as null.
  if (!c || !c->hasContent()) return nullptr;
  auto record = cellToJson(book, *c);
  if (const auto* f = record.if_contains("f")) return *f;
  const auto* v = record.if_contains("v");
  return v ? *v : json::value(nullptr);
}

// Returns a `rows` by `cols` grid starting at (top, left).
json::array block(const Workbook& book, std::int32_t top, std::int32_t left, std::int32_t rows, std::int32_t cols) {
  json::array out;
  for (std::int32_t r = 0; r < rows; ++r) {
    json::array line;
    for (std::int32_t c = 0; c < cols; ++c) line.push_back(at(book, top + r, left + c));
    out.push_back(std::move(line));
  }
  return out;
}

/// Runs a command and hands back the "result" it reported.
json::object run(Kit& kit, std::string_view id, json::object params) {
  json::object result;
  // Only events for this id with an empty trigger are kept. `sub` lives until the function
  // returns, so the listener covers just this call, and `result` stays empty if nothing is
  // reported.
  auto sub = kit.onCommandExecuted([&](const CommandInfo& info) {
    if (info.id == id && info.trigger.empty()) {
      if (const auto* r = info.params.if_contains("result"); r && r->is_object()) result = r->get_object();
    }
  });
  EXPECT_TRUE(kit.executeCommand(id, std::move(params))) << id;
  return result;
}

TEST(RemoveDuplicates, KeepsFirstOccurrencesInOneUndoStep) {
  struct Case {
    const char* name;
    const char* rows;     // JSON rows written from A1
    json::object params;  // besides the range A1:B<n>
    const char* expected;
    std::int64_t removed;
  };
  // By default the first row is a header and is kept out of the comparison. Removed rows close up,
  // leaving nulls at the bottom of the range. With columns {0}, [1,"b"] matches [1,"a"] on column
  // A alone and is removed. Empty cells compare equal to each other.
  const Case cases[] = {
      {"header and every column", R"([["No","Ad"],[1,"a"],[1,"a"],[2,"b"]])", {}, R"([["No","Ad"],[1,"a"],[2,"b"],[null,null]])", 1},
      {"first column only", R"([["No","Ad"],[1,"a"],[1,"b"],[2,"c"]])", {{"columns", json::array{0}}}, R"([["No","Ad"],[1,"a"],[2,"c"],[null,null]])", 1},
      {"no header: the first row counts", R"([[1,"a"],[1,"a"],[2,"b"],[1,"a"]])", {{"header", false}}, R"([[1,"a"],[2,"b"],[null,null],[null,null]])", 2},
      {"empty cells compare as empty", R"([["A","B"],[null,"x"],[null,"x"],[3,null]])", {}, R"([["A","B"],[null,"x"],[3,null],[null,null]])", 1},
      {"nothing to remove", R"([["A","B"],[1,"a"],[2,"a"],[1,"b"]])", {}, R"([["A","B"],[1,"a"],[2,"a"],[1,"b"]])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Kit kit;
    auto& book = test::newBook(kit);
    const auto rows = json::parse(c.rows).as_array();
    put(kit, 0, 0, rows);
    const auto before = block(book, 0, 0, 4, 2);
    json::object params = c.params;
    params["range"] = rangeToJson({0, 0, 3, 1});
    auto result = run(kit, "sheet.command.remove-duplicates", std::move(params));
    EXPECT_EQ(result["removed"], json::value(c.removed));
    EXPECT_EQ(block(book, 0, 0, 4, 2), json::parse(c.expected));
    if (c.removed) {
      ASSERT_TRUE(kit.undo());
      EXPECT_EQ(block(book, 0, 0, 4, 2), before) << "one undo restores the rows";
    }
  }
}

TEST(TextToColumns, SplitsAndConvertsTurkishValues) {
  // The expected serial is computed with the same date function rather than written as a number.
  const double march15 = serialFromDate(2024, 3, 15);
  struct Case {
    const char* name;
    json::value text;
    json::object params;
    json::array expected;
  };
  // Spaces around " 1,5 " are trimmed and the comma read as a decimal, but here "1.234" becomes
  // 1.234, unlike recognizeValue's 1234. A typed "\t" acts as a tab, while "1.234,56" is grouped
  // and the date becomes an integer serial. Quotes shield their delimiter and are removed, and
  // "consecutive" merges runs of spaces. Breaks at 2 and 5 cut "AB123CD" into AB, 123 and CD. With
  // convert off, "007" stays text, and a number cell is not split.
  const Case cases[] = {
      {"semicolon, decimal comma and point", "a; 1,5 ;1.234", {{"delimiters", ";"}}, {"a", 1.5, 1.234}},
      {"typed tab, Turkish grouping and a date", "x\t1.234,56\t15.03.2024", {{"delimiter", "\\t"}}, {"x", 1234.56, static_cast<std::int64_t>(march15)}},
      {"quotes keep their delimiter", "\"a;b\";c", {{"delimiters", ";"}}, {"a;b", "c", nullptr}},
      {"runs of spaces as one", "a   b c", {{"delimiters", " "}, {"consecutive", true}}, {"a", "b", "c"}},
      {"fixed width", "AB123CD", {{"mode", "fixed"}, {"breaks", json::array{2, 5}}}, {"AB", 123, "CD"}},
      {"without conversion numbers stay text", "7;007", {{"delimiters", ";"}, {"convert", false}}, {"7", "007", nullptr}},
      {"a number cell is left as it is", 42, {{"delimiters", ";"}}, {42, nullptr, nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Kit kit;
    auto& book = test::newBook(kit);
    put(kit, 0, 0, json::array{json::array{c.text}});
    json::object params = c.params;
    params["range"] = rangeToJson({0, 0, 0, 0});
    run(kit, "sheet.command.text-to-columns", std::move(params));
    // Three columns are always read, so missing pieces appear as null.
    EXPECT_EQ(block(book, 0, 0, 1, 3), json::array{c.expected});
  }
}

TEST(TextToColumns, PadsShortRowsAndUndoesAsOne) {
  Kit kit;
  auto& book = test::newBook(kit);
  put(kit, 0, 0, json::parse(R"([["a;b;c"],["d"],[null],["e;f"]])").as_array());
  put(kit, 1, 2, json::parse(R"([["old"]])").as_array());
  auto result = run(kit, "sheet.command.text-to-columns", {{"range", rangeToJson({0, 0, 3, 0})}, {"delimiters", ";"}});
  // The widest split, "a;b;c", sets the column count to 3 for every row.
  EXPECT_EQ(result["columns"], json::value(3));
  // The short row "d" still clears C2, so "old" disappears until the undo below brings it back.
  EXPECT_EQ(block(book, 0, 0, 4, 3), json::parse(R"([["a","b","c"],["d",null,null],[null,null,null],["e","f",null]])"))
      << "a short row clears the columns the split fills";
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(block(book, 0, 0, 4, 3), json::parse(R"([["a;b;c",null,null],["d",null,"old"],[null,null,null],["e;f",null,null]])"));
}

TEST(Subtotal, InsertsGroupAndGrandTotals) {
  Kit kit;
  auto& book = test::newBook(kit);
  put(kit, 0, 0, json::parse(R"([["Bölge","Tutar"],["Ege",10],["Ege",20],["Marmara",5]])").as_array());
  put(kit, 9, 0, json::parse(R"([["altta"]])").as_array());
  // Groups by column A and totals column B with function 9. Each group gets a following row
  // labelled with the group name plus " Toplam", holding SUBTOTAL over that group's rows. The
  // grand total spans B2:B6, including the group subtotal rows. Three rows are inserted, so
  // "altta" moves from row 9 to row 12.
  auto result = run(kit, "sheet.command.subtotal",
                    {{"range", rangeToJson({0, 0, 3, 1})}, {"groupBy", 0}, {"function", 9}, {"columns", json::array{1}}});
  EXPECT_EQ(result["groups"], json::value(2));
  EXPECT_EQ(block(book, 0, 0, 7, 2), json::parse(R"j([["Bölge","Tutar"],["Ege",10],["Ege",20],["Ege Toplam","=SUBTOTAL(9,B2:B3)"],
      ["Marmara",5],["Marmara Toplam","=SUBTOTAL(9,B5:B5)"],["Genel Toplam","=SUBTOTAL(9,B2:B6)"]])j"));
  EXPECT_EQ(at(book, 12, 0), json::value("altta")) << "rows below move down by the inserted rows";
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(block(book, 0, 0, 5, 2), json::parse(R"([["Bölge","Tutar"],["Ege",10],["Ege",20],["Marmara",5],[null,null]])"));
  EXPECT_EQ(at(book, 9, 0), json::value("altta"));
}

TEST(Subtotal, RefusesBadParameters) {
  Kit kit;
  test::newBook(kit);
  put(kit, 0, 0, json::parse(R"([["A","B"],[1,2]])").as_array());
  // The first call is refused for function 12, the second because column 5 lies outside the
  // two-column range, the third because the range has no data rows.
  EXPECT_FALSE(kit.executeCommand("sheet.command.subtotal", {{"range", rangeToJson({0, 0, 1, 1})}, {"function", 12}}));
  EXPECT_FALSE(kit.executeCommand("sheet.command.subtotal", {{"range", rangeToJson({0, 0, 1, 1})}, {"groupBy", 5}}));
  EXPECT_FALSE(kit.executeCommand("sheet.command.subtotal", {{"range", rangeToJson({0, 0, 0, 1})}})) << "a header alone has no data";
}

}  // namespace
}  // namespace telvo::kit
