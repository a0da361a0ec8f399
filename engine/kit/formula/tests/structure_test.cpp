// Structural edits rewrite references in formula texts the way Excel does
// (with #REF! where a referenced cell goes), in the command's undo step.

#include "harness.hpp"

namespace telvo::kit::formula::test {
namespace {

json::object rows(int first, int last) { return rangeToJson({first, 0, last, 19}); }
json::object cols(int first, int last) { return rangeToJson({0, first, 999, last}); }

TEST(Structure, InsertRowsShiftsReferencesAndUndoRestoresThem) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1}, {2}, {3}, {"=SUM(A1:A3)", "=A2*10", "=$A$3"}}));
  ASSERT_TRUE(s.set("A1", "=Sheet1!A3+1", "s2"));
  EXPECT_TRUE(sameValue(s.get("A4"), 6.0));
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.insert-row", {{"subUnitId", "s1"}, {"range", rows(1, 1)}}));
  EXPECT_EQ(s.formula("A5"), "=SUM(A1:A4)");
  EXPECT_EQ(s.formula("B5"), "=A3*10");
  EXPECT_EQ(s.formula("C5"), "=$A$4");
  EXPECT_EQ(s.formula("A1", "s2"), "=Sheet1!A4+1");
  EXPECT_TRUE(sameValue(s.get("A5"), 6.0));
  EXPECT_TRUE(sameValue(s.get("B5"), 20.0));
  ASSERT_TRUE(s.set("A2", 100));  // inside the widened range
  EXPECT_TRUE(sameValue(s.get("A5"), 106.0));
  ASSERT_TRUE(s.kit.undo());  // the value
  ASSERT_TRUE(s.kit.undo());  // the insertion
  EXPECT_EQ(s.formula("A4"), "=SUM(A1:A3)");
  EXPECT_EQ(s.formula("B4"), "=A2*10");
  EXPECT_EQ(s.formula("C4"), "=$A$3");
  EXPECT_EQ(s.formula("A1", "s2"), "=Sheet1!A3+1");
  EXPECT_TRUE(sameValue(s.get("A4"), 6.0));
  EXPECT_TRUE(sameValue(s.get("A1", "s2"), 4.0));
  ASSERT_TRUE(s.kit.redo());
  EXPECT_EQ(s.formula("B5"), "=A3*10");
}

// Rows and columns inserted or removed: the formulas whose references now see
// other cells recalculate (with what depends on them); the rest keep their values.
TEST(Structure, InsertedAndRemovedRowsRecalculateOnlyWhatTheyChange) {
  struct Step {
    const char* command;
    int first, last;           // rows (or columns for the -col commands)
    const char* cell;          // a cell to check afterwards
    Value expected;
    std::size_t maxEvaluated;  // formulas the edit may recalculate
  };
  // A1:A20 = 1..20, B1:B20 = A*2 (20 formulas), D1 = SUM(A1:A20), D2 = COUNTBLANK(A1:A20),
  // D3 = ROW(), D4 = D1*10, D5 = A20, on the other sheet A1 = SUM(Sheet1!A1:A20).
  const Step steps[] = {
      {"sheet.command.insert-row", 9, 9, "D2", 1, 5},       // inside the ranges: D1, D2, D4, ROW() and the other sheet
      {"sheet.command.insert-row", 0, 0, "D4", 4, 1},       // above everything: only ROW() sees a change
      {"sheet.command.remove-row", 10, 10, "D3", 0, 7},     // the empty row goes: the ranges, B10, B11 beside the seam
      {"sheet.command.remove-row", 0, 0, "D1", 210, 6},
      {"sheet.command.remove-row", 19, 19, "D5", ErrorValue::Ref, 7},  // A20 goes
      {"sheet.command.insert-col", 2, 2, "E1", 190, 2},     // a column right of the data: ROW() and the #REF! formula
  };
  Sheet s;
  std::vector<std::vector<json::value>> data;
  for (int r = 1; r <= 20; ++r) data.push_back({json::value(r), json::value("=A" + std::to_string(r) + "*2")});
  ASSERT_TRUE(s.setRows("A1", data));
  ASSERT_TRUE(s.setRows("D1", {{"=SUM(A1:A20)"}, {"=COUNTBLANK(A1:A20)"}, {"=ROW()"}, {"=D1*10"}, {"=A20"}}));
  ASSERT_TRUE(s.set("A1", "=SUM(Sheet1!A1:A20)", "s2"));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command + std::string(" ") + std::to_string(step.first));
    const bool columns = std::string_view(step.command).ends_with("-col");
    ASSERT_TRUE(s.kit.executeCommand(step.command, {{"subUnitId", "s1"}, {"range", columns ? cols(step.first, step.last) : rows(step.first, step.last)}}));
    EXPECT_LE(s.engine.stats().lastEvaluated, step.maxEvaluated);
    EXPECT_TRUE(sameValue(s.get(step.cell), step.expected)) << describe(s.get(step.cell));
  }
  // Every value is what a full recalculation gives.
  std::vector<Value> before;
  for (const char* a1 : {"B1", "B5", "B19", "E1", "E2", "E3", "E4", "E5"}) before.push_back(s.get(a1));
  const Value other = s.get("A1", "s2");
  s.engine.recalculateAll();
  std::size_t i = 0;
  for (const char* a1 : {"B1", "B5", "B19", "E1", "E2", "E3", "E4", "E5"}) EXPECT_TRUE(sameValue(s.get(a1), before[i++])) << a1;
  EXPECT_TRUE(sameValue(s.get("A1", "s2"), other));
  EXPECT_TRUE(sameValue(s.get("A1", "s2"), 190));
  EXPECT_TRUE(sameValue(s.get("E3"), 3));
}

TEST(Structure, ARewriteThatCannotFinishRollsTheInsertionBack) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1}, {2}, {3}, {"=SUM(A1:A3)", "=A2*10"}}));
  const auto rowsBefore = s.book->sheetAt(0).config().rowCount;
  const auto stepsBefore = s.book->history().undoSize();
  // The rewritten texts cannot be written: the insertion must not stay without them.
  s.kit.registerMutation("sheet.mutation.set-range-values", [](Workbook&, const Mutation&, ChangeSet&) -> Expected<Mutation> {
    return makeError("refused", "", "writing is refused");
  });
  EXPECT_FALSE(s.kit.executeCommand("sheet.command.insert-row", {{"subUnitId", "s1"}, {"range", rows(1, 1)}}).ok);
  EXPECT_EQ(s.book->sheetAt(0).config().rowCount, rowsBefore);
  EXPECT_EQ(s.formula("A4"), "=SUM(A1:A3)");
  EXPECT_EQ(s.formula("B4"), "=A2*10");
  EXPECT_EQ(s.formula("A5"), "");
  EXPECT_TRUE(sameValue(s.get("A2"), 2.0));
  EXPECT_EQ(s.book->history().undoSize(), stepsBefore);
}

TEST(Structure, RemovedCellsBecomeRefErrors) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1}, {2}, {3}, {"=A2", "=SUM(A1:A3)", "=SUM(A2:A2)", "=Sheet1!A2+A3"}}));
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.remove-row", {{"subUnitId", "s1"}, {"range", rows(1, 1)}}));
  EXPECT_EQ(s.formula("A3"), "=#REF!");
  EXPECT_EQ(s.formula("B3"), "=SUM(A1:A2)");
  EXPECT_EQ(s.formula("C3"), "=SUM(#REF!)");
  EXPECT_EQ(s.formula("D3"), "=Sheet1!#REF!+A2");
  EXPECT_TRUE(sameValue(s.get("A3"), ErrorValue::Ref));
  EXPECT_TRUE(sameValue(s.get("B3"), 4.0));
  ASSERT_TRUE(s.kit.undo());
  EXPECT_EQ(s.formula("A4"), "=A2");
  EXPECT_TRUE(sameValue(s.get("A4"), 2.0));
  EXPECT_TRUE(sameValue(s.get("D4"), 5.0));
}

TEST(Structure, ColumnsAndMoves) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1, 2, 3, "=A1+C1", "=SUM(A1:C1)", "=SUM(B:B)"}}));
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.insert-col", {{"subUnitId", "s1"}, {"range", cols(1, 2)}}));
  EXPECT_EQ(s.formula("F1"), "=A1+E1");
  EXPECT_EQ(s.formula("G1"), "=SUM(A1:E1)");
  EXPECT_EQ(s.formula("H1"), "=SUM(D:D)");
  EXPECT_TRUE(sameValue(s.get("G1"), 6.0));
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.remove-col", {{"subUnitId", "s1"}, {"range", cols(0, 0)}}));
  EXPECT_EQ(s.formula("E1"), "=#REF!+D1");
  EXPECT_TRUE(sameValue(s.get("E1"), ErrorValue::Ref));
  ASSERT_TRUE(s.kit.undo());
  ASSERT_TRUE(s.kit.undo());
  EXPECT_EQ(s.formula("D1"), "=A1+C1");

  // Moving a row: references to its cells follow it.
  ASSERT_TRUE(s.setRows("A5", {{10}, {20}, {"=A5*2"}}));
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.move-rows",
                                   {{"subUnitId", "s1"}, {"fromRange", rows(4, 4)}, {"toRange", rows(8, 8)}}));
  EXPECT_EQ(s.formula("A6"), "=A8*2");
  EXPECT_TRUE(sameValue(s.get("A6"), 20.0));
  ASSERT_TRUE(s.kit.undo());
  EXPECT_EQ(s.formula("A7"), "=A5*2");
}

TEST(Structure, SheetRenameAndRemoval) {
  Sheet s;
  ASSERT_TRUE(s.set("A1", 5, "s2"));
  ASSERT_TRUE(s.set("A1", "='Ali''s data'!A1*2"));
  EXPECT_TRUE(sameValue(s.get("A1"), 10.0));
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.set-worksheet-name", {{"subUnitId", "s2"}, {"name", "Veri 2024"}}));
  EXPECT_EQ(s.formula("A1"), "='Veri 2024'!A1*2");
  EXPECT_TRUE(sameValue(s.get("A1"), 10.0));
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.remove-sheet", {{"subUnitId", "s2"}}));
  EXPECT_EQ(s.formula("A1"), "=#REF!*2");
  EXPECT_TRUE(sameValue(s.get("A1"), ErrorValue::Ref));
  ASSERT_TRUE(s.kit.undo());
  EXPECT_EQ(s.formula("A1"), "='Veri 2024'!A1*2");
  EXPECT_TRUE(sameValue(s.get("A1"), 10.0));
}

TEST(Structure, SharedFormulaMembersThatStopFollowingTheirMasterGetTheirOwnText) {
  Kit kit;
  Engine engine(kit);
  json::object cells = json::parse(R"json({
    "0": {"0": {"v": 1}, "1": {"f": "=A1+A$3", "si": "g"}},
    "1": {"0": {"v": 2}, "1": {"si": "g"}},
    "2": {"0": {"v": 3}, "1": {"si": "g"}}})json").as_object();
  json::object snap{{"id", "w"}, {"sheetOrder", json::array{"a"}},
                    {"sheets", json::object{{"a", json::object{{"id", "a"}, {"name", "S"}, {"cellData", cells}}}}}};
  Workbook* wb = kit.createWorkbook(snap).value();
  EXPECT_EQ(engine.formulaAt("w", "a", 2, 1), "=A3+A$3");
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-row", {{"subUnitId", "a"}, {"range", rangeToJson({1, 0, 1, 19})}}));
  EXPECT_EQ(engine.formulaAt("w", "a", 0, 1), "=A1+A$4");
  EXPECT_EQ(engine.formulaAt("w", "a", 2, 1), "=A3+A$4");
  EXPECT_EQ(engine.formulaAt("w", "a", 3, 1), "=A4+A$4");
  EXPECT_TRUE(sameValue(cellValue(*wb, *wb->sheetAt(0).cell(3, 1)), 6.0));
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(engine.formulaAt("w", "a", 2, 1), "=A3+A$3");
}

// An array formula's range follows inserted and removed rows and columns with
// its anchor; undo gives the range back.
TEST(Structure, ArrayFormulaRangeFollowsRowsAndColumns) {
  struct Case {
    const char* name;
    const char* command;
    CellRange lines;
    const char* anchor;  // where the anchor's formula is afterwards ("" when gone)
    const char* ref;     // its array range ("" when plain or gone)
  };
  const Case cases[] = {
      {"row inserted above", "sheet.command.insert-row", {0, 0, 0, 19}, "C3", "C3:C5"},
      {"rows inserted inside", "sheet.command.insert-row", {2, 0, 3, 19}, "C2", "C2:C6"},
      {"row inserted below", "sheet.command.insert-row", {4, 0, 4, 19}, "C2", "C2:C4"},
      {"column inserted before", "sheet.command.insert-col", {0, 0, 999, 0}, "D2", "D2:D4"},
      {"column inserted after", "sheet.command.insert-col", {0, 3, 999, 3}, "C2", "C2:C4"},
      {"row removed above", "sheet.command.remove-row", {0, 0, 0, 19}, "C1", "C1:C3"},
      {"rows removed inside", "sheet.command.remove-row", {2, 0, 3, 19}, "C2", "C2"},
      {"column before removed", "sheet.command.remove-col", {0, 1, 999, 1}, "B2", "B2:B4"},
      {"anchor row removed", "sheet.command.remove-row", {1, 0, 1, 19}, "", ""},
      {"every row removed", "sheet.command.remove-row", {1, 0, 3, 19}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Kit kit;
    Engine engine(kit);
    // C2:C4 holds an array formula anchored at C2; C3 and C4 keep its results as values.
    json::object cells = json::parse(R"json({
      "0": {"0": {"v": 1}}, "1": {"0": {"v": 2}, "2": {"f": "=A1:A3*2", "ar": "C2:C4", "v": 2}},
      "2": {"0": {"v": 3}, "2": {"v": 4}}, "3": {"2": {"v": 6}}})json").as_object();
    json::object snap{{"id", "w"}, {"sheetOrder", json::array{"a"}},
                      {"sheets", json::object{{"a", json::object{{"id", "a"}, {"name", "S"}, {"cellData", cells}}}}}};
    Workbook* wb = kit.createWorkbook(snap).value();
    auto arrayCells = [&] {
      std::string out;
      const Worksheet& ws = wb->sheetAt(0);
      for (std::int32_t r = 0; r < ws.rowSpan(); ++r) {
        for (const Cell& cell : ws.rowCells(r)) {
          if (!cell.content || !wb->contents().get(cell.content).formula) continue;
          out += formatA1(CellAddress{r, static_cast<std::int32_t>(cell.col)}) + "=" +
                 std::string(wb->text(wb->contents().get(cell.content).arrayRef)) + ";";
        }
      }
      return out;
    };
    ASSERT_EQ(arrayCells(), "C2=C2:C4;");
    ASSERT_TRUE(kit.executeCommand(c.command, {{"subUnitId", "a"}, {"range", rangeToJson(c.lines)}}));
    EXPECT_EQ(arrayCells(), *c.anchor ? std::string(c.anchor) + "=" + c.ref + ";" : std::string());
    ASSERT_TRUE(kit.undo());
    EXPECT_EQ(arrayCells(), "C2=C2:C4;");
  }
}

// Writing over an array formula's anchor (a new formula, a constant) makes it
// an ordinary cell; undo brings the array formula back.
TEST(Structure, TypingOverAnArrayAnchorDropsItsRange) {
  for (const json::value& typed : {json::value("=A1:A3*2"), json::value("=1+1"), json::value(5)}) {
    SCOPED_TRACE(json::serialize(typed));
    Sheet s;
    json::object p{{"unitId", s.book->id()}, {"subUnitId", "s1"}, {"range", rangeToJson(CellRange::cell(1, 2))},
                   {"value", json::parse(R"([[{"f":"=A1:A3*2","ar":"C2:C4"}]])")}};
    ASSERT_TRUE(s.kit.executeCommand("sheet.command.set-range-values", std::move(p)));
    auto record = [&] { return json::serialize(cellToJson(*s.book, *s.book->sheetAt(0).cell(1, 2)).at("ar")); };
    ASSERT_EQ(record(), R"("C2:C4")");
    ASSERT_TRUE(s.set("C2", typed));
    EXPECT_FALSE(cellToJson(*s.book, *s.book->sheetAt(0).cell(1, 2)).contains("ar"));
    ASSERT_TRUE(s.kit.undo());
    EXPECT_EQ(record(), R"("C2:C4")");
  }
}

// A record's array range counts only when it starts at the cell it is written to.
TEST(Structure, AnArrayRangeElsewhereThanItsCellIsNotKept) {
  Sheet s;
  json::object p{{"unitId", s.book->id()}, {"subUnitId", "s1"}, {"range", rangeToJson({0, 0, 0, 2})},
                 {"value", json::parse(R"([[{"f":"=1","ar":"B1:B2"},{"f":"=2","ar":"$B$1:$B$2"},{"v":3,"ar":"C1"}]])")}};
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.set-range-values", std::move(p)));
  auto arrayRef = [&](std::int32_t col) {
    const auto record = cellToJson(*s.book, *s.book->sheetAt(0).cell(0, col));
    return record.contains("ar") ? json::serialize(record.at("ar")) : "none";
  };
  EXPECT_EQ(arrayRef(0), "none");
  EXPECT_EQ(arrayRef(1), R"("B1:B2")");
  EXPECT_EQ(arrayRef(2), "none");
}

}  // namespace
}  // namespace telvo::kit::formula::test
