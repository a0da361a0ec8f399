// Side records following structural edits through real kit commands, and
// undo/redo restoring them exactly.

#include "kit/formula/shift.hpp"
#include "kit/json_util.hpp"
#include "kit/side_records.hpp"
#include "kit/structure_follow.hpp"
#include "test_util.hpp"

namespace telvo::kit {
namespace {

namespace json = boost::json;
using Kind = StructuralEdit::Kind;

// Sheet1 (s1) and "Veri Sayfası" (s2), with one record of each kind on s1.
Workbook& bookWithRecords(Kit& kit, bool carried) {
  // Sheet s2's name holds a space and a non-ASCII letter, so references to it need quotes, as in
  // "'Veri Sayfası'!$C$2".
  json::object snap{{"id", "book"},
                    {"name", "Kitap"},
                    {"sheetOrder", json::array{"s1", "s2"}},
                    {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sheet1"}}},
                                            {"s2", json::object{{"id", "s2"}, {"name", "Veri Sayfası"}}}}}};
  Workbook& wb = *kit.createWorkbook(snap).value();
  SideRecords& sr = wb.sideRecords();
  // n1 covers rows 0..2 of Sheet1; n2 points at s2, so row edits on s1 must leave it unchanged.
  sr.definedNames.push_back(DefinedName{"n1", "Alan", "Sheet1!$A$1:$B$3", "", {}});
  sr.definedNames.push_back(DefinedName{"n2", "Uzak", "'Veri Sayfası'!$C$2", "", {}});
  // CellRange reads startRow, startColumn, endRow, endColumn, so {1,0,4,0} is A2:A5; the absolute
  // $D$1 still moves with rows, to $D$2 after one insert at the top.
  sr.validations["s1"].push_back(
      dataValidationFromJson(json::object{{"type", "decimal"}, {"ranges", json::array{rangeToJson({1, 0, 4, 0})}}, {"formula1", "$D$1"}}));
  // Rule over B1:B3 whose value list holds a reference and a plain 5; only the reference text
  // shifts.
  sr.conditionalFormats["s1"].push_back(conditionalFormatFromJson(
      json::object{{"cfId", "cf1"}, {"ranges", json::array{rangeToJson({0, 1, 2, 1})}},
                   {"rule", json::object{{"type", "highlightCell"}, {"operator", "greaterThan"}, {"value", json::array{"$E$2", 5}}}}}));
  // Notes are keyed sheet, then row, then column, and repeat row and col inside; moving a note
  // must change both the key and the inner row.
  sr.notes = json::object{{"s1", json::object{{"2", json::object{{"1", json::object{{"note", "not"}, {"row", 2}, {"col", 1}}}}}}}};
  // The picture spans from row 1 (offset 4) to row 5 on s1; insert keeps the offset, and removal
  // of its top row drops it.
  json::object from{{"column", 1}, {"columnOffset", 3}, {"row", 1}, {"rowOffset", 4}};
  json::object to{{"column", 3}, {"columnOffset", 0}, {"row", 5}, {"rowOffset", 0}};
  json::object st{{"from", from}, {"to", to}};
  sr.drawings = json::object{
      {"s1", json::object{{"data", json::object{{"img", json::object{{"anchorType", "1"}, {"sheetTransform", st}}}}},
                          {"order", json::array{"img"}}}}};
  Passthrough pt;
  // printArea joins two areas with "&&" and each shifts on its own; the row break with id 5 moves
  // as well.
  pt.sheets["s1"] = json::object{{"pageSetup", json::object{{"printArea", "A1:D10&&F2:G3"}, {"printTitlesRow", "$1:$2"}}},
                                 {"rowBreaks", json::array{json::object{{"id", 5}, {"max", 16383}, {"man", 1}}}}};
  // Only with carried parts does the book get an edit journal; without them passthrough->carried
  // stays empty.
  if (carried) {
    pt.carried.emplace();
    pt.carried->sheetNames = {{"s1", "Sheet1"}, {"s2", "Veri Sayfası"}};
    pt.carried->sheets["s1"].push_back(CarriedElement{"autoFilter", "<autoFilter ref=\"A1:C5\"/>"});
  }
  sr.passthrough = std::move(pt);
  // Row breaks 3 and 8 become 4 and 9 after one insert at the top, and [3] after rows 0..4 are
  // removed.
  sr.pageSetupEdits = json::object{{"s1", json::object{{"printArea", "B2:C4"}, {"rowBreaks", json::array{3, 8}}}}};
  return wb;
}

// The records as text, to compare states exactly.
std::string dump(const Workbook& wb) { return json::serialize(wb.sideRecords().write()); }

TEST(StructureFollow, InsertRowAtTopMovesEveryRecordAndUndoRedoRestore) {
  Kit kit;
  Workbook& wb = bookWithRecords(kit, true);
  // Serialized text before the edit, so undo can be checked byte for byte.
  const std::string before = dump(wb);
  // Range {0,0,0,5} is row 0 across columns 0..5, so one row goes in at index 0.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-row", {{"subUnitId", "s1"}, {"range", rangeToJson({0, 0, 0, 5})}}).ok);
  const SideRecords& sr = wb.sideRecords();
  // $A$1:$B$3 becomes $A$2:$B$4: absolute markers do not stop the shift.
  EXPECT_EQ(sr.definedNames[0].formulaOrRefString, "Sheet1!$A$2:$B$4");
  EXPECT_EQ(sr.definedNames[1].formulaOrRefString, "'Veri Sayfası'!$C$2");
  const auto& dv = sr.validations.at("s1").at(0).rest;
  EXPECT_EQ(rangeFromJson(&dv.at("ranges").as_array()[0])->startRow, 2);
  EXPECT_EQ(rangeFromJson(&dv.at("ranges").as_array()[0])->endRow, 5);
  EXPECT_EQ(dv.at("formula1").as_string(), "$D$2");
  const auto& cf = sr.conditionalFormats.at("s1").at(0);
  EXPECT_EQ(rangeFromJson(&cf.rest.at("ranges").as_array()[0])->startRow, 1);
  EXPECT_EQ(cf.rule->rest.at("value").as_array()[0].as_string(), "$E$3");
  EXPECT_EQ(cf.rule->rest.at("value").as_array()[1].as_int64(), 5);
  // Key "2" becomes "3" and the inner row follows; the old key must be gone.
  const auto& note = sr.notes.at("s1").as_object().at("3").as_object().at("1").as_object();
  EXPECT_EQ(note.at("row").as_int64(), 3);
  EXPECT_FALSE(sr.notes.at("s1").as_object().contains("2"));
  const auto& tr = sr.drawings.at("s1").at("data").at("img").at("sheetTransform").as_object();
  EXPECT_EQ(tr.at("from").at("row").as_int64(), 2);
  EXPECT_EQ(tr.at("from").at("rowOffset").as_int64(), 4);
  EXPECT_EQ(tr.at("to").at("row").as_int64(), 6);
  const auto& entry = sr.passthrough->sheets.at("s1").as_object();
  // A1:D10 gives A2:D11 and F2:G3 gives F3:G4, rejoined with "&&".
  EXPECT_EQ(entry.at("pageSetup").at("printArea").as_string(), "A2:D11&&F3:G4");
  EXPECT_EQ(entry.at("pageSetup").at("printTitlesRow").as_string(), "$2:$3");
  EXPECT_EQ(entry.at("rowBreaks").as_array()[0].at("id").as_int64(), 6);
  EXPECT_EQ(sr.pageSetupEdits.at("s1").at("printArea").as_string(), "B3:C5");
  EXPECT_EQ(sr.pageSetupEdits.at("s1").at("rowBreaks"), (json::array{4, 9}));
  ASSERT_EQ(sr.passthrough->carried->edits.size(), 1u);
  // The journal entry reads: insert rows on s1 at 0, count 1, no target, no new name.
  EXPECT_EQ(sr.passthrough->carried->edits[0], (StructuralEdit{Kind::InsertRows, "s1", 0, 1, 0, ""}));
  const std::string after = dump(wb);

  // Undo restores the exact text and also empties the journal.
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(dump(wb), before);
  EXPECT_TRUE(wb.sideRecords().passthrough->carried->edits.empty());
  ASSERT_TRUE(kit.redo());
  EXPECT_EQ(dump(wb), after);
}

TEST(StructureFollow, RemovedRowsDropWhatTheyHeld) {
  Kit kit;
  Workbook& wb = bookWithRecords(kit, false);
  // Rows 1..5 (0-based 0..4) go: the validation, the rule, the note and the second name's row survive elsewhere.
  ASSERT_TRUE(kit.executeCommand("sheet.command.remove-row", {{"subUnitId", "s1"}, {"range", rangeToJson({0, 0, 4, 5})}}).ok);
  const SideRecords& sr = wb.sideRecords();
  // The whole named block falls inside the removed rows, so it becomes #REF! while keeping its
  // sheet prefix.
  EXPECT_EQ(sr.definedNames[0].formulaOrRefString, "Sheet1!#REF!");
  // The emptied rules leave no per-sheet entries, so both maps end empty.
  EXPECT_TRUE(sr.validations.empty());
  EXPECT_TRUE(sr.conditionalFormats.empty());
  EXPECT_TRUE(sr.notes.at("s1").as_object().empty());
  // The picture's top row was removed: it moves to the first row after the block, offset dropped.
  const auto& tr = sr.drawings.at("s1").at("data").at("img").at("sheetTransform").as_object();
  // From row 1 is removed: it goes to row 0 with offset 0, and to row 5 also lands on 0 (5 minus
  // 5).
  EXPECT_EQ(tr.at("from").at("row").as_int64(), 0);
  EXPECT_EQ(tr.at("from").at("rowOffset").as_int64(), 0);
  EXPECT_EQ(tr.at("to").at("row").as_int64(), 0);
  // A1:D10 keeps rows 6..10, which become A1:D5; F2:G3 lies fully in the block and is dropped.
  EXPECT_EQ(sr.passthrough->sheets.at("s1").at("pageSetup").at("printArea").as_string(), "A1:D5");
  EXPECT_FALSE(sr.passthrough->sheets.at("s1").at("pageSetup").as_object().contains("printTitlesRow"));
  // Break 3 lies in the removed block and goes; break 8 becomes 3.
  EXPECT_EQ(sr.pageSetupEdits.at("s1").at("rowBreaks"), (json::array{3}));
  // No carried parts: no journal.
  EXPECT_FALSE(sr.passthrough->carried);
}

TEST(StructureFollow, RenameAndRemoveSheetRewriteQualifiedReferences) {
  Kit kit;
  Workbook& wb = bookWithRecords(kit, true);
  const std::string before = dump(wb);
  // "Ana!Veri" holds "!", so it is quoted in the reference.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-worksheet-name", {{"subUnitId", "s2"}, {"name", "Ana!Veri"}}).ok);
  EXPECT_EQ(wb.sideRecords().definedNames[1].formulaOrRefString, "'Ana!Veri'!$C$2");
  ASSERT_EQ(wb.sideRecords().passthrough->carried->edits.size(), 1u);
  EXPECT_EQ(wb.sideRecords().passthrough->carried->edits[0].newName, "Ana!Veri");
  // A second rename in another command uses the name now in force.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-worksheet-name", {{"subUnitId", "s2"}, {"name", "Son"}}).ok);
  // "SON" reads as a column, so the new name is quoted.
  EXPECT_EQ(wb.sideRecords().definedNames[1].formulaOrRefString, "'Son'!$C$2");
  // Removing s1 turns the Sheet1-qualified name into bare #REF! and drops s1's validations and
  // passthrough entry.
  ASSERT_TRUE(kit.executeCommand("sheet.command.remove-sheet", {{"subUnitId", "s1"}}).ok);
  EXPECT_EQ(wb.sideRecords().definedNames[0].formulaOrRefString, "#REF!");
  EXPECT_FALSE(wb.sideRecords().validations.contains("s1"));
  EXPECT_FALSE(wb.sideRecords().passthrough->sheets.contains("s1"));
  // Three undos reverse the removal and both renames in turn, back to the exact starting text.
  ASSERT_TRUE(kit.undo());
  ASSERT_TRUE(kit.undo());
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(dump(wb), before);
}

// The public shifter, one table for the shapes the side records use.
struct RangeCase {
  const char* name;
  StructuralEdit edit;
  CellRange in;
  // nullopt means the range should vanish.
  std::optional<CellRange> out;
};

// Edits list kind, sheet, start, count, then target and new name: {MoveRows, "s", 3, 3, 10} takes
// rows 3..5 to 10..12.
TEST(StructureFollow, RangesAnchorsAndSqrefs) {
  const RangeCase cases[] = {
      {"insert_above_pushes", {Kind::InsertRows, "s", 0, 2}, {3, 0, 5, 1}, CellRange{5, 0, 7, 1}},
      {"insert_inside_grows", {Kind::InsertRows, "s", 4, 2}, {3, 0, 5, 1}, CellRange{3, 0, 7, 1}},
      {"insert_below_stays", {Kind::InsertRows, "s", 6, 2}, {3, 0, 5, 1}, CellRange{3, 0, 5, 1}},
      {"remove_part_shrinks", {Kind::RemoveRows, "s", 4, 5}, {3, 0, 5, 1}, CellRange{3, 0, 3, 1}},
      {"remove_all_drops", {Kind::RemoveRows, "s", 2, 5}, {3, 0, 5, 1}, std::nullopt},
      {"columns_leave_rows", {Kind::InsertCols, "s", 0, 1}, {3, 0, 5, 1}, CellRange{3, 1, 5, 2}},
      {"move_takes_along", {Kind::MoveRows, "s", 3, 3, 10}, {3, 0, 5, 1}, CellRange{10, 0, 12, 1}},
      {"rename_leaves", {Kind::RenameSheet, "s", 0, 0, 0, "X"}, {3, 0, 5, 1}, CellRange{3, 0, 5, 1}},
  };
  for (const auto& c : cases) {
    auto got = formula::followRange(c.edit, c.in);
    // Streaming the case name labels any failure with that case.
    ASSERT_EQ(got.has_value(), c.out.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->startRow, c.out->startRow) << c.name;
      EXPECT_EQ(got->endRow, c.out->endRow) << c.name;
      EXPECT_EQ(got->startColumn, c.out->startColumn) << c.name;
      EXPECT_EQ(got->endColumn, c.out->endColumn) << c.name;
    }
  }
  // Removing row 0 drops A1, turns B2:C3 into B1:C2 and $D$5 into $D$4, and rejoins the parts with
  // spaces.
  EXPECT_EQ(formula::followSqref({Kind::RemoveRows, "s", 0, 1}, "A1 B2:C3 $D$5").value(), "B1:C2 $D$4");
  // When every part is removed the result is nullopt, not an empty string.
  EXPECT_EQ(formula::followSqref({Kind::RemoveRows, "s", 0, 1}, "A1 $B$1"), std::nullopt);
  // Anchor (3,4) lies in removed rows 2..4: it moves to row 2, the first row after the block, and
  // is flagged removed.
  auto a = formula::followAnchor({Kind::RemoveRows, "s", 2, 3}, 3, 4);
  EXPECT_EQ(a.row, 2);
  EXPECT_TRUE(a.removed);
  // Two columns inserted at 4 push column 4 to 6.
  a = formula::followAnchor({Kind::InsertCols, "s", 4, 2}, 3, 4);
  EXPECT_EQ(a.col, 6);
  EXPECT_FALSE(a.removed);
  // Only the qualified reference is renamed, quoted for its space; the bare A2 is left alone.
  EXPECT_EQ(formula::followFormula({Kind::RenameSheet, "s", 0, 0, 0, "Yeni Ad"}, "Eski", "Eski", "SUM(Eski!A1,A2)"),
            "SUM('Yeni Ad'!A1,A2)");
}

}  // namespace
}  // namespace telvo::kit
