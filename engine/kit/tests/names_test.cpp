// Defined names: the naming rules, define/change/delete as undoable steps,
// and names created from a selection's labels.

#include "kit/json_util.hpp"
#include "kit/names.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

using test::newBook;

// Names that read as cell references are refused, both A1 forms (A1, ABC12, xfd1048576) and R1C1
// forms (R1C1, R2, C3, RC and a lone r or C). ABCD1 and XFE1, whose letters lie past column XFD,
// pass as names. Spaces, a leading digit or dot, and "-" are refused, while non-ASCII letters,
// "_", "\", an inner "." and "?" are accepted. Length is capped at 255 characters.
TEST(DefinedNameRules, AcceptsNamesAndRefusesReferences) {
  const std::pair<const char*, bool> cases[] = {
      {"KDV", true},         {"Vergi_Oranı", true}, {"_x", true},      {"\\yol", true},   {"İl.Kodu", true},
      {"ABCD1", true},       {"XFE1", true},        {"Rate", true},    {"a?", true},      {"Vergi Oranı", false},
      {"1Yil", false},       {"A1", false},         {"xfd1048576", false}, {"ABC12", false}, {"R1C1", false},
      {"R2", false},         {"C3", false},         {"RC", false},     {"r", false},      {"C", false},
      {"", false},           {"a-b", false},        {".a", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(validDefinedName(name), ok) << name;
  EXPECT_FALSE(validDefinedName(std::string(256, 'a')));
  EXPECT_TRUE(validDefinedName(std::string(255, 'a')));
}

TEST(DefinedNameRules, MakesNamesFromLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"Satış Tutarı", "Satış_Tutarı"}, {"2024 Gelir", "_2024_Gelir"}, {"A1", "A1_"}, {"Kâr (%)", "Kâr"},
      {"  ", ""},                       {"Net", "Net"},
  };
  // Label conversion: spaces become "_", a leading digit gets a "_" in front, a label that reads
  // as a reference gets a "_" after it, the parenthesised "(%)" part is dropped with its
  // separator, and a blank label gives "". sameName compares case-insensitively.
  for (const auto& [label, name] : cases) EXPECT_EQ(nameFromLabel(label), name) << label;
  EXPECT_TRUE(sameName("ilce", "ILCE"));
  // Rows are zero-based in CellRange and one-based in the result: rows 1 to 4 of column 0 become
  // $A$2:$A$5. A single cell gives no colon, and a sheet name containing a space is quoted.
  EXPECT_EQ(absoluteReference("Sayfa1", CellRange{1, 0, 4, 0}), "Sayfa1!$A$2:$A$5");
  EXPECT_EQ(absoluteReference("Gelir Tablosu", CellRange::cell(0, 2)), "'Gelir Tablosu'!$C$1");
}

// Writes to the active sheet, since no subUnitId is given.
void put(Kit& kit, std::int32_t row, std::int32_t col, const char* json) {
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                 {{"range", rangeToJson(CellRange::cell(row, col))}, {"value", json::parse(json)}}));
}

// Renders each defined name as name=ref@scope in stored order; a workbook-wide name shows the
// scope AllDefaultWorkbook.
std::vector<std::string> listed(const Workbook& book) {
  std::vector<std::string> out;
  for (const auto& n : book.sideRecords().definedNames) out.push_back(n.name + "=" + n.formulaOrRefString + "@" + n.localSheetId);
  return out;
}

// The leading "=" of a ref is dropped when stored. "kdv" is refused in the workbook scope because
// it clashes with "KDV" regardless of case, and the refusal carries a message; in scope s1 it is
// allowed. A1 breaks the naming rules and a blank ref is refused. Passing an existing id changes
// that entry in place, so the renamed Vergi stays first in the list.
TEST(NameCommands, DefineChangeAndDeleteEachUndoOnce) {
  Kit kit;
  Workbook& book = newBook(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.define-name", {{"name", "KDV"}, {"ref", "=Sheet1!$B$1"}}));
  EXPECT_EQ(listed(book), (std::vector<std::string>{"KDV=Sheet1!$B$1@AllDefaultWorkbook"}));
  // The same name in the same scope is refused, in any case; another scope may hold it.
  const auto again = kit.executeCommand("sheet.command.define-name", {{"name", "kdv"}, {"ref", "Sheet1!$C$1"}});
  EXPECT_FALSE(again);
  EXPECT_FALSE(again.message.empty());
  ASSERT_TRUE(kit.executeCommand("sheet.command.define-name", {{"name", "kdv"}, {"ref", "Sheet1!$C$1"}, {"scope", "s1"}}));
  EXPECT_FALSE(kit.executeCommand("sheet.command.define-name", {{"name", "A1"}, {"ref", "Sheet1!$C$1"}}));
  EXPECT_FALSE(kit.executeCommand("sheet.command.define-name", {{"name", "Oran"}, {"ref", " "}}));
  // front() is the KDV entry, because it was defined first and neither refused call added
  // anything.
  const std::string id = book.sideRecords().definedNames.front().id;
  ASSERT_TRUE(kit.executeCommand("sheet.command.define-name", {{"id", id}, {"name", "Vergi"}, {"ref", "Sheet1!$B$2"}}));
  EXPECT_EQ(listed(book), (std::vector<std::string>{"Vergi=Sheet1!$B$2@AllDefaultWorkbook", "kdv=Sheet1!$C$1@s1"}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.remove-defined-name", {{"id", id}}));
  EXPECT_EQ(listed(book), (std::vector<std::string>{"kdv=Sheet1!$C$1@s1"}));
  // The undos reverse the delete and then the change one at a time, and redo replays the change,
  // so each command counts as exactly one step.
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(listed(book).front(), "Vergi=Sheet1!$B$2@AllDefaultWorkbook");
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(listed(book).front(), "KDV=Sheet1!$B$1@AllDefaultWorkbook");
  ASSERT_TRUE(kit.redo());
  EXPECT_EQ(listed(book).front(), "Vergi=Sheet1!$B$2@AllDefaultWorkbook");
}

// B1:C3 is filled with the value 5 below labels in row 0 and column A. A1 itself stays empty.
TEST(NameCommands, CreateFromSelectionNamesColumnsAndRows) {
  Kit kit;
  Workbook& book = newBook(kit);
  put(kit, 0, 1, R"({"v":"Ocak"})");
  put(kit, 0, 2, R"({"v":"Şubat Ayı"})");
  put(kit, 1, 0, R"({"v":"Gelir"})");
  put(kit, 2, 0, R"({"v":"Gider"})");
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 2; ++c) put(kit, r, c, R"({"v":5})");
  }
  // With top and left set on A1:C3, each label in the top row names the cells under it without the
  // label row (Ocak → B2:B3), and each label in the left column names the cells beside it (Gelir →
  // B2:C2). Column names come before row names, and "Şubat Ayı" becomes Şubat_Ayı by the label
  // rule. A single undo removes all four names.
  ASSERT_TRUE(kit.executeCommand("sheet.command.create-names-from-selection",
                                 {{"subUnitId", "s1"}, {"range", rangeToJson(CellRange{0, 0, 2, 2})}, {"top", true}, {"left", true}}));
  EXPECT_EQ(listed(book), (std::vector<std::string>{"Ocak=Sheet1!$B$2:$B$3@AllDefaultWorkbook", "Şubat_Ayı=Sheet1!$C$2:$C$3@AllDefaultWorkbook",
                                                    "Gelir=Sheet1!$B$2:$C$2@AllDefaultWorkbook", "Gider=Sheet1!$B$3:$C$3@AllDefaultWorkbook"}));
  ASSERT_TRUE(kit.undo());
  EXPECT_TRUE(book.sideRecords().definedNames.empty());
  // The top row alone, the default.
  ASSERT_TRUE(kit.executeCommand("sheet.command.create-names-from-selection", {{"subUnitId", "s1"}, {"range", rangeToJson(CellRange{0, 1, 2, 1})}}));
  EXPECT_EQ(listed(book), (std::vector<std::string>{"Ocak=Sheet1!$B$2:$B$3@AllDefaultWorkbook"}));
  // No labels: refused.
  EXPECT_FALSE(kit.executeCommand("sheet.command.create-names-from-selection", {{"subUnitId", "s1"}, {"range", rangeToJson(CellRange{5, 5, 8, 8})}}));
}

}  // namespace
}  // namespace telvo::kit
