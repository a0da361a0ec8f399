/*
 * Tests data validation: single-entry checks for each rule type, the alert a failing check
 * carries, and the commands that add, split, update, clear and remove rules with undo. They also
 * cover refusal of incomplete rules, finding invalid cells, and subtracting one range from
 * another. Most tests build a fresh kit and one-sheet book, add rules through commands, then query
 * them with validationAt, checkValidation or invalidCells.
 */
#include "kit/json_util.hpp"
#include "kit/validation.hpp"
#include "kit/value_input.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

namespace json = boost::json;

// A rule's ranges live as JSON under "ranges" in its rest object; if_contains yields null when the
// key is absent, and that null goes on to rangesFromJson.
std::vector<CellRange> rangesOf(const DataValidation& v) { return rangesFromJson(v.rest.if_contains("ranges")); }

// Returns a reference to a static empty list when sheet s1 has no rules, so tests can take a
// reference without a failing lookup.
const std::vector<DataValidation>& rules(const Workbook& book) {
  static const std::vector<DataValidation> none;
  auto it = book.sideRecords().validations.find("s1");
  return it == book.sideRecords().validations.end() ? none : it->second;
}

TEST(Validation, ChecksEveryRuleType) {
  // Serial bounds for the date cases: jan1 + 40 falls inside 2024, dec31 + 1 falls after it.
  const double jan1 = serialFromDate(2024, 1, 1), dec31 = serialFromDate(2024, 12, 31);
  struct Case {
    const char* name;
    const char* rule;  // the panel's rule record
    json::object entry;
    bool ok;
  };
  // Each rule is JSON text parsed per case; the entry is the cell as typed, "v" for a value or "f"
  // for a formula.
  const Case cases[] = {
      {"whole inside", R"({"type":"whole","operator":"between","formula1":"1","formula2":"10"})", {{"v", 5}}, true},
      {"whole above", R"({"type":"whole","operator":"between","formula1":"1","formula2":"10"})", {{"v", 11}}, false},
      {"whole with decimals", R"({"type":"whole","operator":"between","formula1":"1","formula2":"10"})", {{"v", 2.5}}, false},
      {"whole given text", R"({"type":"whole","operator":"between","formula1":"1","formula2":"10"})", {{"v", "beş"}}, false},
      {"blank passes", R"({"type":"whole","operator":"between","formula1":"1","formula2":"10"})", {{"v", nullptr}}, true},
      {"formula entries are not judged", R"({"type":"whole","operator":"equal","formula1":"1"})", {{"f", "=2"}}, true},
      {"decimal greater than (Turkish bound)", R"({"type":"decimal","operator":"greaterThan","formula1":"0,5"})", {{"v", 0.75}}, true},
      {"decimal not greater", R"({"type":"decimal","operator":"greaterThan","formula1":"0,5"})", {{"v", 0.5}}, false},
      {"not between", R"({"type":"decimal","operator":"notBetween","formula1":"1","formula2":"2"})", {{"v", 1.5}}, false},
      {"list, other case", R"({"type":"list","items":["Evet","Hayır"]})", {{"v", "hayır"}}, true},
      {"list, Turkish capital İ", R"({"type":"list","items":["izmir"]})", {{"v", "İZMİR"}}, true},
      {"list, missing", R"({"type":"list","items":["Evet","Hayır"]})", {{"v", "Belki"}}, false},
      {"list from a range", R"({"type":"list","formula1":"$D$1:$D$2"})", {{"v", "Kırmızı"}}, true},
      {"list from a range, missing", R"({"type":"list","formula1":"$D$1:$D$2"})", {{"v", "Mavi"}}, false},
      {"date in the year", R"({"type":"date","operator":"between","formula1":"01.01.2024","formula2":"31.12.2024"})", {{"v", jan1 + 40}}, true},
      {"date after the year", R"({"type":"date","operator":"between","formula1":"01.01.2024","formula2":"31.12.2024"})", {{"v", dec31 + 1}}, false},
      {"time before noon", R"({"type":"time","operator":"lessThan","formula1":"12:00"})", {{"v", jan1 + 0.25}}, true},
      {"time after noon", R"({"type":"time","operator":"lessThan","formula1":"12:00"})", {{"v", 0.75}}, false},
      {"text length, Turkish letters count once", R"({"type":"textLength","operator":"lessThanOrEqual","formula1":"3"})", {{"v", "ığü"}}, true},
      {"text too long", R"({"type":"textLength","operator":"lessThanOrEqual","formula1":"3"})", {{"v", "abcd"}}, false},
  };
  // A fresh kit per case keeps rules from earlier cases out of the lookup.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Kit kit;
    auto& book = test::newBook(kit);
    // Range {0,3,1,3} is D1:D2 and holds "Kırmızı" and "Yeşil", the source for the two "list from
    // a range" cases.
    ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                   {{"range", rangeToJson({0, 3, 1, 3})}, {"value", json::parse(R"([[{"v":"Kırmızı"}],[{"v":"Yeşil"}]])")}}));
    // The rule covers A1:A10 ({0,0,9,0}); every case checks cell A5 (row 4, column 0).
    ASSERT_TRUE(kit.executeCommand("sheet.command.add-data-validation",
                                   {{"ranges", json::array{rangeToJson({0, 0, 9, 0})}}, {"rule", json::parse(c.rule)}}));
    const auto* rule = validationAt(book, "s1", 4, 0);
    ASSERT_NE(rule, nullptr);
    const auto verdict = checkValidation(kit, book, book.sheetAt(0), *rule, 4, 0, c.entry, {});
    EXPECT_EQ(verdict.ok, c.ok);
    // With no errorStyle given, a failure stops the entry, is enforced and still carries a
    // non-empty default message.
    if (!verdict.ok) {
      EXPECT_EQ(verdict.style, ValidationStyle::Stop);
      EXPECT_TRUE(verdict.enforced);
      EXPECT_FALSE(verdict.message.empty()) << "a Turkish default message";
    }
  }
}

// errorStyle, errorTitle and error from the rule reach the verdict as its style, title and
// message.
TEST(Validation, AlertCarriesTheRuleStyleAndTexts) {
  Kit kit;
  auto& book = test::newBook(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-data-validation",
                                 {{"ranges", json::array{rangeToJson({0, 0, 0, 0})}},
                                  {"rule", json::parse(R"({"type":"whole","operator":"greaterThan","formula1":"0","errorStyle":"warning",
                                    "errorTitle":"Dikkat","error":"Pozitif sayı girin"})")}}));
  const auto* rule = validationAt(book, "s1", 0, 0);
  ASSERT_NE(rule, nullptr);
  const auto v = checkValidation(kit, book, book.sheetAt(0), *rule, 0, 0, {{"v", -1}}, {});
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.style, ValidationStyle::Warning);
  EXPECT_EQ(v.title, "Dikkat");
  EXPECT_EQ(v.message, "Pozitif sayı girin");
  // A rule read from a file without showErrorMessage only circles.
  auto off = *rule;
  off.rest["xlsx"].as_object()["showErrorMessage"] = "0";
  EXPECT_FALSE(checkValidation(kit, book, book.sheetAt(0), off, 0, 0, {{"v", -1}}, {}).enforced);
}

TEST(Validation, CommandsReplaceCutAndUndo) {
  Kit kit;
  auto& book = test::newBook(kit);
  const auto list = json::parse(R"({"type":"list","items":["a","b"]})");
  // List rule over B2:B4 ({1,1,3,1}).
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-data-validation", {{"ranges", json::array{rangeToJson({1, 1, 3, 1})}}, {"rule", list}}));
  ASSERT_EQ(rules(book).size(), 1u);
  // A second rule over B3 takes that cell out of the first.
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-data-validation",
                                 {{"ranges", json::array{rangeToJson({2, 1, 2, 1})}}, {"rule", json::parse(R"({"type":"whole","operator":"equal","formula1":"1"})")}}));
  // The whole-number rule over B3 splits the list rule into B2 and B4, so its ranges come back as
  // two pieces.
  ASSERT_EQ(rules(book).size(), 2u);
  const auto first = rangesOf(rules(book)[0]);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(formatA1(first[0]), "B2");
  EXPECT_EQ(formatA1(first[1]), "B4");
  EXPECT_EQ(*validationAt(book, "s1", 2, 1)->type, "whole");
  EXPECT_EQ(validationAt(book, "s1", 5, 1), nullptr);

  // Rows inserted above move the rules with the cells.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-row", {{"range", rangeToJson({0, 0, 0, 19})}}));
  // One row inserted at the top: the whole rule moves from B3 to B4 and the list's B2 to B3.
  EXPECT_EQ(*validationAt(book, "s1", 3, 1)->type, "whole");
  EXPECT_EQ(*validationAt(book, "s1", 2, 1)->type, "list");
  // Undone at once, so the clear below works on the original B2, B3 and B4 layout.
  ASSERT_TRUE(kit.undo());

  // Clearing a range cuts every rule; undo brings them back as they were.
  ASSERT_TRUE(kit.executeCommand("sheet.command.clear-range-data-validation", {{"ranges", json::array{rangeToJson({0, 0, 2, 5})}}}));
  // Clearing A1:F3 takes out B2 and B3, so the whole rule vanishes and only the list's B4 is left.
  ASSERT_EQ(rules(book).size(), 1u);
  EXPECT_EQ(formatA1(rangesOf(rules(book)[0])[0]), "B4");
  ASSERT_TRUE(kit.undo());
  ASSERT_EQ(rules(book).size(), 2u);

  // Update by uid, then remove everything.
  const auto uid = std::string(*stringField(rules(book)[1].rest, "uid"));
  ASSERT_TRUE(kit.executeCommand("sheet.command.update-data-validation",
                                 {{"uid", uid}, {"rule", json::parse(R"({"type":"textLength","operator":"lessThan","formula1":"4"})")}}));
  EXPECT_EQ(*validationAt(book, "s1", 2, 1)->type, "textLength");
  ASSERT_TRUE(kit.executeCommand("sheet.command.remove-all-data-validation", {}));
  EXPECT_TRUE(rules(book).empty());
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(rules(book).size(), 2u);
}

// Each rule lacks something: between without formula2, a list whose only item is blank, an unknown
// operator, an unknown type, a custom rule without a formula.
TEST(Validation, RefusesIncompleteRules) {
  Kit kit;
  test::newBook(kit);
  for (const char* rule : {R"({"type":"whole","operator":"between","formula1":"1"})", R"({"type":"list","items":[" "]})",
                           R"({"type":"decimal","operator":"about","formula1":"1"})", R"({"type":"weird"})", R"({"type":"custom"})"}) {
    SCOPED_TRACE(rule);
    EXPECT_FALSE(kit.executeCommand("sheet.command.add-data-validation", {{"ranges", json::array{rangeToJson({0, 0, 0, 0})}}, {"rule", json::parse(rule)}}));
  }
}

// A1:A4 hold 3, 30, "x" and 7 under a "less than 10" rule on A1:A10; only 30 (row 1) and the text
// (row 2) are reported, and the empty rows 4 to 9 are not.
TEST(Validation, InvalidCellsAreFoundForCircles) {
  Kit kit;
  auto& book = test::newBook(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                 {{"range", rangeToJson({0, 0, 3, 0})}, {"value", json::parse(R"([[{"v":3}],[{"v":30}],[{"v":"x"}],[{"v":7}]])")}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-data-validation",
                                 {{"ranges", json::array{rangeToJson({0, 0, 9, 0})}}, {"rule", json::parse(R"({"type":"whole","operator":"lessThan","formula1":"10"})")}}));
  const auto bad = invalidCells(kit, book, book.sheetAt(0), {}, 100);
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(bad[0].row, 1);
  EXPECT_EQ(bad[1].row, 2);
}

// A 5x5 range minus a 2x2 hole leaves 21 cells; subtracting a covering range leaves no pieces, and
// a disjoint one leaves one piece.
TEST(Validation, SubtractRangeLeavesTheRest) {
  const CellRange r{0, 0, 4, 4};
  std::int64_t cells = 0;
  for (const auto& p : subtractRange(r, {1, 1, 2, 2})) cells += static_cast<std::int64_t>(p.rowCount()) * p.columnCount();
  EXPECT_EQ(cells, 25 - 4);
  EXPECT_EQ(subtractRange(r, {0, 0, 9, 9}).size(), 0u);
  EXPECT_EQ(subtractRange(r, {7, 7, 8, 8}).size(), 1u);
}

}  // namespace
}  // namespace telvo::kit
