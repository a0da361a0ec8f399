// The engine as the kit sees it: incremental recalculation, range
// dependencies, cycles, volatile and dynamic references, undo and redo,
// change notifications, defined names, shared formulas and the registry.

#include "harness.hpp"

#include "kit/snapshot.hpp"

namespace telvo::kit::formula::test {
namespace {

// B1 doubles A1 and C1 adds one to B1, while B2 depends only on A2. Editing A1 must re-evaluate B1
// and C1 and nothing else, and writing Z9, which no formula reads, must evaluate nothing.
TEST(Recalc, OnlyWhatAnEditDirties) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1, "=A1*2", "=B1+1"}, {7, "=A2*2"}}));
  EXPECT_TRUE(sameValue(s.get("C1"), 3.0));
  ASSERT_TRUE(s.set("A1", 5));
  EXPECT_TRUE(sameValue(s.get("B1"), 10.0));
  EXPECT_TRUE(sameValue(s.get("C1"), 11.0));
  EXPECT_EQ(s.engine.stats().lastEvaluated, 2u);  // B1 and C1, not B2
  const auto total = s.engine.stats().totalEvaluated;
  ASSERT_TRUE(s.set("Z9", 1));
  EXPECT_EQ(s.engine.stats().totalEvaluated, total);
}

TEST(Recalc, RangeDependentsAndSharedRangeEntries) {
  Sheet s;
  std::vector<std::vector<json::value>> rows;
  // Row i holds i + 1 and SUM($A$1:$A$100)*i, so B3 (i = 2) is 5050 × 2, and setting A50 from 50
  // to 0 makes it 5000 × 2. All hundred formulas read the same absolute range, so one range entry
  // serves them, and the edit re-evaluates all hundred.
  for (int i = 0; i < 100; ++i) rows.push_back({i + 1, json::string("=SUM($A$1:$A$100)*" + std::to_string(i))});
  ASSERT_TRUE(s.setRows("A1", rows));
  EXPECT_TRUE(sameValue(s.get("B3"), 5050.0 * 2));
  EXPECT_EQ(s.engine.stats().rangeEntries, 1u);  // one entry for a hundred formulas
  ASSERT_TRUE(s.set("A50", 0));
  EXPECT_TRUE(sameValue(s.get("B3"), 5000.0 * 2));
  EXPECT_EQ(s.engine.stats().lastEvaluated, 100u);
  EXPECT_LE(s.engine.stats().programs, 100u);
}

// Each row's formula reads its own row, so all thousand are relative copies of one shape and
// compile to a single new program; B1000 is 1000 × 1.18.
TEST(Recalc, CopiesOfOneFormulaShareOneProgram) {
  Sheet s;
  std::vector<std::vector<json::value>> rows;
  for (int i = 1; i <= 1000; ++i) rows.push_back({i, json::string("=A" + std::to_string(i) + "*1.18")});
  const auto before = s.engine.stats().programs;
  ASSERT_TRUE(s.setRows("A1", rows));
  EXPECT_EQ(s.engine.stats().programs, before + 1);
  EXPECT_TRUE(sameValue(s.get("B1000"), 1180.0));
}

TEST(Recalc, LongChainsDoNotExhaustTheStack) {
  Sheet s;
  auto payload = std::make_shared<CellsPayload>();
  Workbook& wb = *s.book;
  // Row r (from 0) gets "=A{r}+1", which reads the row above, so A100000 ends as 100000 after A1's
  // 1. Changing A1 to 11 adds 10 all the way down a chain a hundred thousand formulas long.
  const int n = 100000;
  for (int r = 0; r < n; ++r) {
    CellEdit e;
    e.row = r;
    e.cell.col = 0;
    e.mask = kEditContent;
    if (r == 0) {
      e.cell.kind = ValueKind::Number;
      e.cell.v.number = 1;
    } else {
      CellContent content;
      content.formula = wb.strings().intern("=A" + std::to_string(r) + "+1");
      // The formula text and the cell content are interned in the workbook's own tables, and the
      // edit carries the interned content.
      e.cell.content = wb.contents().intern(content);
    }
    payload->block.edits.push_back(e);
  }
  // Written bottom-up would make every formula wait for the one above it.
  std::reverse(payload->block.edits.begin(), payload->block.edits.end());
  payload->block.sort();
  // The whole chain goes in as one command with a prebuilt payload, not as one set call per cell.
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.set-range-values", {{"subUnitId", "s1"}}, payload));
  EXPECT_TRUE(sameValue(s.get("A100000"), static_cast<double>(n)));
  ASSERT_TRUE(s.set("A1", 11));
  EXPECT_TRUE(sameValue(s.get("A100000"), static_cast<double>(n + 10)));
}

TEST(Cycles, AreErrorsAndNeverHang) {
  Sheet s;
  // A1 and B1 read each other, so both become #REF! and both are listed as circular; C1, which
  // reads into the cycle, also shows #REF!.
  ASSERT_TRUE(s.setRows("A1", {{"=B1+1", "=A1+1"}}));
  EXPECT_TRUE(sameValue(s.get("A1"), ErrorValue::Ref));
  EXPECT_TRUE(sameValue(s.get("B1"), ErrorValue::Ref));
  EXPECT_EQ(s.engine.circularCells().size(), 2u);
  ASSERT_TRUE(s.set("C1", "=A1"));
  EXPECT_TRUE(sameValue(s.get("C1"), ErrorValue::Ref));
  // Breaking the cycle recovers.
  ASSERT_TRUE(s.set("B1", 5));
  EXPECT_TRUE(sameValue(s.get("A1"), 6.0));
  EXPECT_TRUE(sameValue(s.get("C1"), 6.0));
  EXPECT_TRUE(s.engine.circularCells().empty());
  // Self reference, and a range containing the formula itself.
  ASSERT_TRUE(s.set("D1", "=D1+1"));
  EXPECT_TRUE(sameValue(s.get("D1"), ErrorValue::Ref));
  ASSERT_TRUE(s.set("E2", "=SUM(E1:E3)"));
  EXPECT_TRUE(sameValue(s.get("E2"), ErrorValue::Ref));
  // A cycle through a reference built at run time.
  ASSERT_TRUE(s.setRows("F1", {{"=INDIRECT(\"G1\")", "=F1*2"}}));
  EXPECT_TRUE(sameValue(s.get("F1"), ErrorValue::Ref));
}

TEST(Recalc, DynamicReferencesWaitForTheirInputs) {
  Sheet s;
  // B1 reaches C1 only through INDIRECT, yet it must run after C1: with A1 = 1, C1 is 2 and B1 is
  // 4; with A1 = 10, C1 is 11 and B1 is 22. In the second part, OFFSET covers A4:B4, which hold A1
  // = 10 and A4 × 3 = 30, so A3 is 40.
  ASSERT_TRUE(s.setRows("A1", {{1, "=INDIRECT(\"C1\")*2", "=A1+1"}}));
  EXPECT_TRUE(sameValue(s.get("B1"), 4.0));
  ASSERT_TRUE(s.set("A1", 10));
  EXPECT_TRUE(sameValue(s.get("B1"), 22.0));
  ASSERT_TRUE(s.setRows("A3", {{"=SUM(OFFSET(A4,0,0,1,2))"}, {"=A1", "=A4*3"}}));
  EXPECT_TRUE(sameValue(s.get("A3"), 40.0));
}

TEST(Recalc, VolatileFunctionsRecalculateOnEveryCalculation) {
  Sheet s;
  // RAND must produce a new value when an unrelated cell, B1, is written, and that value must lie
  // in [0, 1).
  ASSERT_TRUE(s.set("A1", "=RAND()"));
  const double first = s.get("A1").num();
  ASSERT_TRUE(s.set("B1", 1));
  const double second = s.get("A1").num();
  EXPECT_NE(first, second);
  EXPECT_GE(second, 0.0);
  EXPECT_LT(second, 1.0);
  ASSERT_TRUE(s.set("C1", "=TODAY()"));
  EXPECT_GT(s.get("C1").num(), 45000.0);
}

TEST(Recalc, UndoAndRedoRecalculate) {
  Sheet s;
  // Undo and redo must restore calculated values as well: B1 is 10 × A1 at each step. The two undo
  // steps left are the setRows and the write of A1 = 3, since the B1 replacement was itself
  // undone.
  ASSERT_TRUE(s.setRows("A1", {{2, "=A1*10"}}));
  ASSERT_TRUE(s.set("A1", 3));
  EXPECT_TRUE(sameValue(s.get("B1"), 30.0));
  ASSERT_TRUE(s.kit.undo());
  EXPECT_TRUE(sameValue(s.get("B1"), 20.0));
  ASSERT_TRUE(s.kit.redo());
  EXPECT_TRUE(sameValue(s.get("B1"), 30.0));
  // A formula replaced, then restored by undo.
  ASSERT_TRUE(s.set("B1", "=A1+1"));
  EXPECT_TRUE(sameValue(s.get("B1"), 4.0));
  ASSERT_TRUE(s.kit.undo());
  EXPECT_TRUE(sameValue(s.get("B1"), 30.0));
  EXPECT_EQ(s.formula("B1"), "=A1*10");
  // Calculated values make no undo steps of their own.
  EXPECT_EQ(s.book->history().undoSize(), 2u);
}

TEST(Recalc, CalculatedValuesAreReportedAsChanges) {
  Sheet s;
  // Writing A1 recalculates B1 from 2 to 6, and the listener must see a change covering B1 (row 0,
  // column 1), not only A1.
  ASSERT_TRUE(s.setRows("A1", {{1, "=A1+1"}}));
  std::vector<Change> seen;
  auto sub = s.kit.onChanged([&](const ChangeSet& changes) { seen.insert(seen.end(), changes.begin(), changes.end()); });
  ASSERT_TRUE(s.set("A1", 5));
  bool reported = false;
  for (const auto& c : seen) reported |= c.sheetId == "s1" && c.range.contains(0, 1);
  EXPECT_TRUE(reported);
}

TEST(Recalc, FailedCommandsLeaveNoTrace) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1, "=A1+1"}}));
  // The command writes 100 into A1 through a nested command and then fails, so its nested write
  // must leave nothing behind: after another edit, B1 is still A1 + 1 = 2. Writing C1 forces a
  // calculation that would expose a stale 100.
  s.kit.registerCommand("test.command.half-done", [](CommandContext& ctx, json::object&) -> Status {
    json::object p{{"range", rangeToJson(CellRange::cell(0, 0))}, {"value", json::object{{"v", 100}}}};
    if (!ctx.execute("sheet.command.set-range-values", p)) return makeError("x", "");
    return makeError("refused", "");
  });
  EXPECT_FALSE(s.kit.executeCommand("test.command.half-done", {}).ok);
  ASSERT_TRUE(s.set("C1", 1));
  EXPECT_TRUE(sameValue(s.get("B1"), 2.0));
}

TEST(Snapshot, ErrorValuesRoundTripAsText) {
  Sheet s;
  ASSERT_TRUE(s.set("A1", "=1/0"));
  const json::object snap = writeSnapshot(*s.book);
  // An error result is stored in the snapshot as its text, "#DIV/0!", and is read back as an Error
  // cell rather than as text.
  const auto& cell = snap.at("sheets").at("s1").at("cellData").at("0").at("0").as_object();
  EXPECT_EQ(cell.at("v"), "#DIV/0!");
  auto back = readSnapshot(snap);
  ASSERT_TRUE(back);
  const Cell* c = (*back)->sheetAt(0).cell(0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, ValueKind::Error);
  EXPECT_EQ(c->v.error, ErrorValue::Div0);
  // A text that looks like an error stays text when the cell has no formula.
  ASSERT_TRUE(s.set("B1", "#N/A"));
  EXPECT_TRUE(s.get("B1").isText());
}

TEST(Workbooks, SharedFormulasAndDefinedNamesFromASnapshot) {
  Kit kit;
  Engine engine(kit);
  // B1:B3 share si "s-1", but only B1 holds the formula, and Rate names Veri!$A$3, which is 3. So
  // B1 = 1 × 2 + 3 = 5, B2 = 7, B3 = 9, and C3 sums them to 21; formulaAt gives B3 its translated
  // text.
  json::object cells = json::parse(R"json({
    "0": {"0": {"v": 1}, "1": {"f": "=A1*2+Rate", "si": "s-1"}},
    "1": {"0": {"v": 2}, "1": {"si": "s-1"}},
    "2": {"0": {"v": 3}, "1": {"si": "s-1"}, "2": {"f": "=SUM(B1:B3)"}}})json").as_object();
  json::object snap{{"id", "w"},
                    {"sheetOrder", json::array{"a"}},
                    {"sheets", json::object{{"a", json::object{{"id", "a"}, {"name", "Veri"}, {"cellData", cells}}}}},
                    {"resources", json::array{json::object{{"name", "SHEET_DEFINED_NAME_PLUGIN"},
                                                           {"data", R"({"n1":{"id":"n1","name":"Rate","formulaOrRefString":"Veri!$A$3"}})"}}}}};
  Workbook* wb = kit.createWorkbook(snap).value();
  auto value = [&](int r, int c) { return cellValue(*wb, *wb->sheetAt(0).cell(r, c)).owned(); };
  EXPECT_TRUE(sameValue(value(0, 1), 5.0));
  EXPECT_TRUE(sameValue(value(2, 1), 9.0));
  EXPECT_TRUE(sameValue(value(2, 2), 5.0 + 7.0 + 9.0));
  EXPECT_EQ(engine.formulaAt("w", "a", 2, 1), "=A3*2+Rate");
  // Editing the defining cell changes every member.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                 {{"subUnitId", "a"}, {"range", rangeToJson(CellRange::cell(0, 1))},
                                  {"value", json::parse(R"({"f":"=A1*10","si":"s-1"})")}}));
  EXPECT_TRUE(sameValue(value(1, 1), 20.0));
  EXPECT_TRUE(sameValue(value(2, 2), 60.0));
}

TEST(Registry, RegisterAliasUnregisterAndInvalidate) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1}, {2}, {3}}));
  // An unknown name gives #NAME?. Once TOPLA is an alias of SUM, the same cell becomes 6 without
  // being rewritten, and the name matches regardless of letter case.
  ASSERT_TRUE(s.set("B1", "=toplA(A1:A3)"));
  EXPECT_TRUE(sameValue(s.get("B1"), ErrorValue::Name));
  // Aliases share the executor kind; formulas already written pick them up.
  ASSERT_TRUE(s.engine.registerAlias("TOPLA", "SUM"));
  EXPECT_TRUE(sameValue(s.get("B1"), 6.0));
  EXPECT_FALSE(s.engine.registerAlias("X", "NO.SUCH.FUNCTION"));
  ASSERT_TRUE(s.engine.registerAlias("ŞIMDI", "NOW"));
  EXPECT_GT(s.eval("=şimdi()").num(), 45000.0);
  ASSERT_TRUE(s.engine.registerAlias("DÜŞEYARA", "VLOOKUP"));
  ASSERT_TRUE(s.setRows("D1", {{1, "bir"}, {2, "iki"}}));
  EXPECT_TRUE(sameValue(s.eval("=düşeyara(2,D1:E2,2,FALSE)"), "iki"));
  EXPECT_TRUE(s.engine.kind("TOPLA") == s.engine.kind("SUM"));
  // Lazy kinds stay lazy under their alias.
  ASSERT_TRUE(s.engine.registerAlias("EĞER", "IF"));
  EXPECT_TRUE(sameValue(s.eval("=EĞER(DOĞRU(),1,1/0)"), ErrorValue::Name));  // DOĞRU is not registered here
  // Under the alias, IF's kind still skips the branch not taken, so 1/0 never runs.
  EXPECT_TRUE(sameValue(s.eval("=EĞER(TRUE,1,1/0)"), 1.0));
  // After unregistering the alias, the cell that used it goes back to #NAME?.
  s.engine.unregister("TOPLA");
  EXPECT_FALSE(s.engine.has("TOPLA"));
  EXPECT_TRUE(sameValue(s.get("B1"), ErrorValue::Name));

  // A function of another subsystem: learns its caller, is replaced, is invalidated.
  std::vector<Caller> callers;
  FunctionSpec spec;
  spec.name = "IKI_KATI";
  spec.category = Category::User;
  spec.params = {Param::number()};
  // Records the caller the engine reports during the call: C2 is row 1, column 2, counted from 0.
  // Outside an evaluation there is no caller, and invalidating the name, in any letter case, runs
  // the function again.
  spec.impl = [&](Call& c) {
    callers.push_back(*s.engine.caller());
    return Value(c.num(0) * 2);
  };
  s.engine.registerFunction(spec);
  ASSERT_TRUE(s.set("C2", "=IKI_KATI(A3)"));
  EXPECT_TRUE(sameValue(s.get("C2"), 6.0));
  ASSERT_FALSE(callers.empty());
  EXPECT_EQ(callers.back().sheetId, "s1");
  EXPECT_EQ(callers.back().row, 1);
  EXPECT_EQ(callers.back().col, 2);
  EXPECT_FALSE(s.engine.caller().has_value());
  const auto calls = callers.size();
  s.engine.invalidateName("iki_kati");
  EXPECT_GT(callers.size(), calls);

  // The TEXT() patch replaces the calculation of a kind, aliases included.
  ASSERT_TRUE(s.engine.registerAlias("METNEÇEVİR", "TEXT"));
  FunctionKind* text = s.engine.kind("TEXT");
  ASSERT_NE(text, nullptr);
  auto original = text->spec.impl;
  // Wraps the kind's existing implementation: when the second argument is that text, it is
  // replaced before the original runs. Because the alias shares the TEXT kind, both the new
  // behaviour and the marker are seen through it.
  text->spec.impl = [original](Call& c) {
    if (c.arg(1).isText() && c.arg(1).text() == "gg.aa.yyyy") c[1] = Value("dd.mm.yyyy");
    return original(c);
  };
  text->markers.push_back("__telvoTrFormat");
  EXPECT_TRUE(sameValue(s.eval("=METNEÇEVİR(45292,\"gg.aa.yyyy\")"), "01.01.2024"));
  EXPECT_TRUE(s.engine.kind("METNEÇEVİR")->hasMarker("__telvoTrFormat"));

  // Descriptions.
  FunctionHelp help;
  help.name = "TOPLA";
  help.abstract = "Toplar (SUM)";
  s.engine.registerDescriptions({help});
  ASSERT_NE(s.engine.description("TOPLA"), nullptr);
  EXPECT_EQ(s.engine.description("TOPLA")->abstract, "Toplar (SUM)");
  EXPECT_GT(s.engine.descriptions().size(), 131u);
}

TEST(Calculation, DirtyRangesAndTheCalculationStartMutation) {
  Sheet s;
  int calls = 0;
  // COUNTER returns how many times it has run, so B1 = A1 × 10 shows how often A1 was evaluated:
  // 10 at first, 20 after markDirty, 30 after the calculation-start mutation names A1 as dirty,
  // and 40 after recalculateAll. Setting bold on A1:B1 must not run it again.
  FunctionSpec spec;
  spec.name = "COUNTER";
  spec.params = {};
  spec.impl = [&](Call&) { return Value(static_cast<double>(++calls)); };
  s.engine.registerFunction(spec);
  ASSERT_TRUE(s.setRows("A1", {{"=COUNTER()", "=A1*10"}}));
  EXPECT_TRUE(sameValue(s.get("B1"), 10.0));
  s.engine.markDirty("book", "s1", CellRange{0, 0, 0, 0});
  EXPECT_TRUE(sameValue(s.get("B1"), 20.0));
  json::object p{{"commands", json::array{}},
                 {"forceCalculation", false},
                 {"dirtyRanges", json::array{json::object{{"unitId", "book"}, {"sheetId", "s1"}, {"range", rangeToJson({0, 0, 0, 0})}}}}};
  ASSERT_TRUE(s.kit.executeCommand("formula.mutation.set-formula-calculation-start", p));
  EXPECT_TRUE(sameValue(s.get("B1"), 30.0));
  s.engine.recalculateAll();
  EXPECT_TRUE(sameValue(s.get("B1"), 40.0));
  // Styling formula cells changes no value: nothing is evaluated.
  const int before = calls;
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.set-bold", {{"subUnitId", "s1"}, {"range", rangeToJson({0, 0, 0, 1})}}));
  EXPECT_EQ(calls, before);
  EXPECT_TRUE(sameValue(s.get("B1"), 40.0));
}

}  // namespace
}  // namespace telvo::kit::formula::test
