/*
 * Checks the grid.* calls against the fixture's two-sheet workbook. Each malformed payload must
 * fail with a set code and message while adding no undo step and no cell. A kit with no workbook
 * must answer no_workbook. Then write, read, clear, format, merge and structure are traced, with
 * undo-step counts showing how many commands each call issues. Reads go through a replaceable
 * calculation wait that can delay or refuse the answer.
 */
#include "grid_fixture.hpp"
#include "python/texts.hpp"

namespace telvo::python::test {
namespace {

// One failing call: its test name, the method, the raw JSON payload, and the expected error code
// and message.
struct ErrorCase {
  const char* name;
  const char* method;
  const char* payload;
  const char* code;
  std::string message;
};

// The order of checks matters. For grid.structure, the sheet is looked up before op, start and
// count are checked. For an unknown method, the range is checked first, then the sheet, and only
// then the method name. A missing sheet named as a prefix inside the range gives internal rather
// than sheet_not_found. Alignments take only the Turkish words.
const ErrorCase kErrorCases[] = {
    {"ragged_block", "grid.write", R"({"range":"B2","values":[[1,2],[3]]})", "invalid_payload", std::string(texts::kValuesNotRectangular)},
    {"flat_list", "grid.write", R"({"range":"B2","values":[1,2,3]})", "invalid_payload", std::string(texts::kValuesNotRectangular)},
    {"empty_block", "grid.write", R"({"range":"B2","values":[]})", "invalid_payload", std::string(texts::kValuesNotRectangular)},
    {"count_zero", "grid.structure", R"({"op":"insertRows","start":0,"count":0})", "invalid_payload", std::string(texts::kStartCount)},
    {"start_negative", "grid.structure", R"({"op":"insertRows","start":-1,"count":1})", "invalid_payload", std::string(texts::kStartCount)},
    {"start_fraction", "grid.structure", R"({"op":"insertRows","start":1.5,"count":1})", "invalid_payload", std::string(texts::kStartCount)},
    {"start_missing", "grid.structure", R"({"op":"insertRows","count":1})", "invalid_payload", std::string(texts::kStartCount)},
    {"structure_sheet_first", "grid.structure", R"({"sheet":"Yok","op":"x","start":0,"count":0})", "sheet_not_found", "Sayfa yok: Yok"},
    {"unknown_op", "grid.structure", R"({"op":"flip","start":0,"count":1})", "invalid_payload", "Bilinmeyen yapı işlemi: flip"},
    {"unknown_method_no_range", "grid.zap", R"({})", "invalid_payload", std::string(texts::kRangeNotText)},
    {"unknown_method_bad_sheet", "grid.zap", R"({"range":"A1","sheet":"Yok"})", "sheet_not_found", "Sayfa yok: Yok"},
    {"unknown_method", "grid.zap", R"({"range":"A1"})", "unknown_type", "Bilinmeyen komut: grid.zap"},
    {"range_not_text", "grid.read", R"({"range":5})", "invalid_payload", std::string(texts::kRangeNotText)},
    {"range_malformed", "grid.read", R"({"range":"1A"})", "invalid_payload", "Geçersiz aralık: 1A"},
    {"read_missing_sheet", "grid.read", R"({"range":"A1","sheet":"Yok"})", "sheet_not_found", "Sayfa yok: Yok"},
    {"prefix_missing_sheet", "grid.clear", R"({"range":"Yok!A1"})", "internal", "Sayfa yok: Yok"},
    {"halign_english", "grid.format", R"({"range":"A1","style":{"hAlign":"right"}})", "invalid_payload",
     "hizala: \"sol\", \"orta\" ya da \"sag\" olmalı (right)"},
    {"valign_english", "grid.format", R"({"range":"A1","style":{"vAlign":"top"}})", "invalid_payload",
     "dikey_hizala: \"ust\", \"orta\" ya da \"alt\" olmalı (top)"},
    {"payload_not_object", "grid.sheets", R"([1])", "internal", std::string(texts::kPayloadNotObject)},
};

// Parameterised over kErrorCases, with each case's name used as the test's name.
class GridErrorTest : public GridFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(GridErrorTest, FailsWithCodeAndMessageAndChangesNothing) {
  const auto& c = GetParam();
  auto r = call(c.method, c.payload);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, c.code);
  EXPECT_EQ(r.error().message, c.message);
  // A failed call must leave nothing behind: no undo step and no cell.
  EXPECT_EQ(undoSteps(), 0u);
  EXPECT_EQ(sheet().cellCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Grid, GridErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridNoWorkbook, EveryMethodNeedingOneFailsWithNoWorkbook) {
  kit::Kit kit;
  GridCalls grid(kit);
  for (const auto& [method, payload] : std::vector<std::pair<std::string, std::string>>{
           {"grid.sheets", "{}"}, {"grid.selection", "{}"}, {"grid.read", R"({"range":"A1"})"},
           {"grid.structure", R"({"op":"insertRows","start":0,"count":1})"}}) {
    std::optional<GridResult> r;
    // The answer arrives through the callback. It must be set before execute returns, or the
    // assertion below fails.
    grid.execute({}, method, json::parse(payload), [&](GridResult x) { r = std::move(x); });
    ASSERT_TRUE(r && !r->ok()) << method;
    EXPECT_EQ(r->error().code, "no_workbook") << method;
    EXPECT_EQ(r->error().message, texts::kNoWorkbook);
  }
}

TEST_F(GridFixture, JsonWrapperRefusesNonFiniteAndInvalidText) {
  // callJson takes payload text: the NaN and -Infinity literals are refused with "Sonlu olmayan
  // sayı", while the string "NaN" is written as text. Unparseable text gives internal.
  EXPECT_EQ(json::parse(callJson("grid.write", R"({"range":"A1","values":[[1,NaN]]})")),
            json::parse(R"({"error":{"code":"invalid_payload","message":"Sonlu olmayan sayı"}})"));
  EXPECT_EQ(json::parse(callJson("grid.write", R"({"range":"A1","values":-Infinity})")).at("error").at("message"), "Sonlu olmayan sayı");
  EXPECT_EQ(json::parse(callJson("grid.write", R"({"range":"A1","values":"NaN"})")), json::parse(R"({"rows":1,"cols":1})"));
  EXPECT_EQ(value(0, 0), json::value("NaN"));
  EXPECT_EQ(json::parse(callJson("grid.sheets", "{oops")).at("error").at("code"), "internal");
}

TEST_F(GridFixture, WriteUsesOnlyTheAnchorAndIsOneUndoStep) {
  // A scalar uses only the range's first cell, so B2:C5 writes just B2 and answers one row by one
  // column.
  auto r = call("grid.write", R"({"range":"B2:C5","values":42})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, json::parse(R"({"rows":1,"cols":1})").as_object());
  EXPECT_EQ(value(1, 1), json::value(42));
  EXPECT_EQ(sheet().cellCount(), 1u);
  EXPECT_EQ(undoSteps(), 1u);

  ASSERT_TRUE(call("grid.write", R"({"range":"A1","values":[[1,"x",true],[2,"=A1*10",null]]})").ok());
  EXPECT_EQ(undoSteps(), 2u);
  EXPECT_EQ(value(0, 1), json::value("x"));
  // B2 now holds =A1*10 with A1 = 1, so it reads back as 10. Each write was one undo step.
  EXPECT_EQ(call("grid.read", R"({"range":"B2"})")->at("values"), json::parse(R"([[10]])"));
}

TEST_F(GridFixture, NullKeepsTheCellsValueWhileNeighboursAreWritten) {
  ASSERT_TRUE(call("grid.write", R"({"range":"A1","values":[[1,2,3]]})").ok());
  // Null in a block leaves that cell unchanged: B1 keeps 2 while A1 and C1 take 7 and 9.
  ASSERT_TRUE(call("grid.write", R"({"range":"A1","values":[[7,null,9]]})").ok());
  EXPECT_EQ(call("grid.read", R"({"range":"A1:C1"})")->at("values"), json::parse("[[7,2,9]]"));
}

TEST_F(GridFixture, ValueOverAFormulaReplacesIt) {
  ASSERT_TRUE(call("grid.write", R"({"range":"A1","values":[[2,"=A1*3"]]})").ok());
  EXPECT_EQ(call("grid.read", R"({"range":"B1"})")->at("values"), json::parse("[[6]]"));
  // A value written over a formula replaces it. When A1 later becomes 4, B1 stays 5 instead of
  // becoming 12.
  ASSERT_TRUE(call("grid.write", R"({"range":"B1","values":5})").ok());
  ASSERT_TRUE(call("grid.write", R"({"range":"A1","values":4})").ok());
  EXPECT_EQ(call("grid.read", R"({"range":"A1:B1"})")->at("values"), json::parse("[[4,5]]"));
}

TEST_F(GridFixture, ReadAnswersRowsOfStoredValues) {
  ASSERT_TRUE(call("grid.write", R"({"range":"A1","values":[[1.5,"metin"],[true,false]]})").ok());
  struct Case {
    const char* range;
    const char* values;
  };
  // An empty cell reads as null and booleans read back as 1 and 0. Dollar signs and lower case are
  // accepted, and a range past the data pads with null.
  for (const auto& c : {Case{"D4", "[[null]]"}, Case{"A1:B2", R"([[1.5,"metin"],[1,0]])"}, Case{"$A$1:a1", "[[1.5]]"},
                        Case{"B1:C1", R"([["metin",null]])"}}) {
    auto r = call("grid.read", std::string(R"({"range":")") + c.range + "\"}");
    ASSERT_TRUE(r.ok()) << c.range;
    EXPECT_EQ(r->at("values"), json::parse(c.values)) << c.range;
  }
  // Whole columns read every row of the sheet, 100 here. Reads add no undo step, leaving only the
  // write's one.
  EXPECT_EQ(call("grid.read", R"({"range":"A:B"})")->at("values").as_array().size(), 100u);
  EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(GridFixture, ReadFailsWhenTheCalculationDoesNotEnd) {
  // The wait is asked for at most 5000 ms. Answering false fails the read with internal
  // "Calculation end timeout".
  grid_->setCalculationWait([](std::chrono::milliseconds limit, std::function<void(bool)> done) {
    EXPECT_EQ(limit.count(), 5000);
    done(false);
  });
  auto r = call("grid.read", R"({"range":"A1"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "internal");
  EXPECT_EQ(r.error().message, "Calculation end timeout");
}

TEST_F(GridFixture, ReadWaitsForTheCalculationBeforeReading) {
  std::function<void(bool)> pending;
  grid_->setCalculationWait([&](std::chrono::milliseconds, std::function<void(bool)> done) { pending = std::move(done); });
  std::optional<GridResult> out;
  // The read is held until the wait calls back. A value set in between (3) is what it answers.
  grid_->execute({}, "grid.read", json::parse(R"({"range":"A1"})"), [&](GridResult r) { out = std::move(r); });
  EXPECT_FALSE(out.has_value());
  ASSERT_TRUE(pending);
  ASSERT_TRUE(kit_.executeCommand("sheet.command.set-range-values",
                                  {{"unitId", "book"}, {"subUnitId", "s1"}, {"range", kit::rangeToJson(kit::CellRange::cell(0, 0))}, {"value", json::object{{"v", 3}}}}));
  pending(true);
  ASSERT_TRUE(out && out->ok());
  EXPECT_EQ((*out)->at("values"), json::parse("[[3]]"));
}

TEST_F(GridFixture, SheetsSelectionAndTheActiveSheet) {
  EXPECT_EQ(*call("grid.sheets", "{}"), json::parse(R"({"sheets":["Sayfa1","Sayfa2"],"active":"Sayfa1"})").as_object());
  EXPECT_EQ(*call("grid.selection", "{}"), json::parse(R"({"sheet":"Sayfa1","range":"A1"})").as_object());
  // CellRange{1, 1, 4, 2} spans rows 1 to 4 and columns 1 to 2 from zero, which is B2:C5. A
  // single-cell range is given without a colon.
  sheet().selection().ranges = {kit::CellRange{1, 1, 4, 2}};
  sheet().selection().active = {1, 1};
  EXPECT_EQ(call("grid.selection", "{}")->at("range"), "B2:C5");
  sheet().selection().ranges = {kit::CellRange::cell(1, 1)};
  EXPECT_EQ(call("grid.selection", "{}")->at("range"), "B2");

  kit_.setActiveSheet(*book_, "s2");
  // A null sheet means the active sheet (now Sayfa2). A sheet name writes to that sheet whatever
  // is active, and a name prefix in the range does the same for reads.
  ASSERT_TRUE(call("grid.write", R"({"sheet":null,"range":"A1","values":"ikinci"})").ok());
  ASSERT_TRUE(call("grid.write", R"({"sheet":"Sayfa1","range":"A1","values":"birinci"})").ok());
  EXPECT_EQ(value(0, 0, "Sayfa2"), json::value("ikinci"));
  EXPECT_EQ(value(0, 0, "Sayfa1"), json::value("birinci"));
  EXPECT_EQ(call("grid.read", R"({"range":"Sayfa1!A1"})")->at("values"), json::parse(R"([["birinci"]])"));
}

TEST_F(GridFixture, ClearRemovesContentsAndKeepsFormats) {
  ASSERT_TRUE(call("grid.write", R"({"range":"A1","values":[[1,2]]})").ok());
  ASSERT_TRUE(call("grid.format", R"({"range":"A1","style":{"bold":true}})").ok());
  // Clearing empties the values but keeps A1's bold, for three undo steps in all.
  ASSERT_TRUE(call("grid.clear", R"({"range":"A1:B1"})").ok());
  EXPECT_EQ(value(0, 0), json::value(nullptr));
  EXPECT_EQ(value(0, 1), json::value(nullptr));
  EXPECT_EQ(style(0, 0).at("bl"), 1);
  EXPECT_EQ(undoSteps(), 3u);
}

TEST_F(GridFixture, FormatAppliesAttributesInOrderEachAsAnUndoStep) {
  // Each present attribute is its own step, nine here, applied in this order. Truthy values such
  // as 1 or "x" switch on, and "sag" and "alt" become 3 in ht and vt.
  ASSERT_TRUE(call("grid.format", R"({"range":"A1:B2","style":{"bold":1,"italic":"x","underline":true,"color":"#FF0000",
      "fill":"#00FF00","size":14,"numberFormat":"0.00","hAlign":"sag","vAlign":"alt"}})").ok());
  EXPECT_EQ(undoSteps(), 9u);
  const auto s = style(1, 1);
  EXPECT_EQ(s.at("bl"), 1);
  EXPECT_EQ(s.at("it"), 1);
  EXPECT_EQ(s.at("ul"), json::parse(R"({"s":1})"));
  EXPECT_EQ(s.at("cl"), json::parse(R"({"rgb":"#FF0000"})"));
  EXPECT_EQ(s.at("bg"), json::parse(R"({"rgb":"#00FF00"})"));
  EXPECT_EQ(s.at("fs"), 14);
  EXPECT_EQ(s.at("n"), json::parse(R"({"pattern":"0.00"})"));
  EXPECT_EQ(s.at("ht"), 3);
  EXPECT_EQ(s.at("vt"), 3);

  // Falsy values switch off; an underline set off is two steps.
  ASSERT_TRUE(call("grid.format", R"({"range":"A1:B2","style":{"bold":null,"italic":0,"underline":""}})").ok());
  EXPECT_EQ(undoSteps(), 13u);
  EXPECT_EQ(style(0, 0).at("bl"), 0);
  EXPECT_EQ(style(0, 0).at("it"), 0);
  EXPECT_EQ(style(0, 0).at("ul"), json::parse(R"({"s":0})"));
  EXPECT_EQ(style(0, 0).at("st"), json::parse(R"({"s":0})"));
}

TEST_F(GridFixture, FormatIgnoresAbsentEmptyAndInvalidAttributes) {
  // An absent or empty style, size 0, and values of the wrong type or empty text are all skipped.
  // The call still succeeds, with no step and no cell.
  for (const char* payload : {R"({"range":"A1"})", R"({"range":"A1","style":{}})", R"({"range":"A1","style":{"size":0}})",
                              R"({"range":"A1","style":{"size":"12","color":"","fill":5,"numberFormat":"","hAlign":"","vAlign":null}})"}) {
    ASSERT_TRUE(call("grid.format", payload).ok()) << payload;
  }
  EXPECT_EQ(undoSteps(), 0u);
  EXPECT_EQ(sheet().cellCount(), 0u);
}

TEST_F(GridFixture, AlignmentFailureKeepsTheAttributesAppliedBeforeIt) {
  // The seven attributes before hAlign are applied. The English "right" then fails the call, so
  // neither ht nor the later vAlign is set.
  auto r = call("grid.format", R"({"range":"A1","style":{"bold":true,"italic":true,"underline":true,"color":"#112233",
      "fill":"#445566","size":9,"numberFormat":"0%","hAlign":"right","vAlign":"alt"}})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "invalid_payload");
  EXPECT_EQ(undoSteps(), 7u);
  const auto s = style(0, 0);
  EXPECT_EQ(s.at("bl"), 1);
  EXPECT_EQ(s.at("n"), json::parse(R"({"pattern":"0%"})"));
  EXPECT_FALSE(s.contains("ht"));
  EXPECT_FALSE(s.contains("vt"));
}

TEST_F(GridFixture, MergeMovesTheFirstContentToTheTopLeft) {
  // In row order inside B2:C4, C3 ("ilk") comes before B4 ("ikinci"). The first content found is
  // moved to B2 and the rest is emptied, while C3 keeps its bold.
  ASSERT_TRUE(call("grid.write", R"({"range":"B2","values":[[null,null],[null,"ilk"],["ikinci",null]]})").ok());
  ASSERT_TRUE(call("grid.format", R"({"range":"C3","style":{"bold":true}})").ok());
  ASSERT_TRUE(call("grid.merge", R"({"range":"B2:C4"})").ok());
  EXPECT_EQ(undoSteps(), 3u);
  ASSERT_EQ(sheet().merges().size(), 1u);
  EXPECT_EQ(sheet().merges()[0], (kit::CellRange{1, 1, 3, 2}));
  EXPECT_EQ(value(1, 1), json::value("ilk"));
  EXPECT_EQ(value(2, 2), json::value(nullptr));
  EXPECT_EQ(value(3, 1), json::value(nullptr));
  EXPECT_EQ(style(2, 2).at("bl"), 1);

  // One undo reverts the whole merge, removing it and putting "ilk" back in C3.
  ASSERT_TRUE(kit_.undo());
  EXPECT_TRUE(sheet().merges().empty());
  EXPECT_EQ(value(1, 1), json::value(nullptr));
  EXPECT_EQ(value(2, 2), json::value("ilk"));
}

TEST_F(GridFixture, MergeOverAnExistingMergeFailsAndChangesNothing) {
  ASSERT_TRUE(call("grid.merge", R"({"range":"A1:B2"})").ok());
  ASSERT_TRUE(call("grid.write", R"({"range":"C3","values":"x"})").ok());
  // B2:C3 overlaps A1:B2, so the merge fails with the kit's message. C3 keeps "x" and the step
  // count stays at 2.
  auto r = call("grid.merge", R"({"range":"B2:C3"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "internal");
  EXPECT_EQ(r.error().message, "The ranges to be merged overlap with the existing merged cells");
  EXPECT_EQ(sheet().merges().size(), 1u);
  EXPECT_EQ(value(2, 2), json::value("x"));
  EXPECT_EQ(undoSteps(), 2u);
}

TEST_F(GridFixture, InsertedRowsAndColumnsTakeTheNeighboursStyles) {
  ASSERT_TRUE(call("grid.write", R"({"range":"A1","values":[[1,2],[3,4]]})").ok());
  ASSERT_TRUE(call("grid.format", R"({"range":"A1:B1","style":{"bold":true}})").ok());
  const std::size_t before = undoSteps();
  // The two rows inserted at row 1 take row 0's bold, and the old row 1 moves to row 3. The call
  // is one undo step, and the row count goes from 100 to 102.
  ASSERT_TRUE(call("grid.structure", R"({"op":"insertRows","start":1,"count":2})").ok());
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_EQ(value(3, 0), json::value(3));
  EXPECT_EQ(value(1, 0), json::value(nullptr));
  EXPECT_EQ(style(1, 0).at("bl"), 1);
  EXPECT_EQ(style(2, 1).at("bl"), 1);
  EXPECT_EQ(sheet().config().rowCount, 102);

  // Inserting at row 0 has no row above to copy, so the new row has no style.
  ASSERT_TRUE(call("grid.structure", R"({"op":"insertRows","start":0,"count":1})").ok());
  EXPECT_TRUE(style(0, 0).empty());
  EXPECT_EQ(value(1, 0), json::value(1));

  ASSERT_TRUE(call("grid.structure", R"({"op":"insertCols","start":1,"count":1})").ok());
  EXPECT_EQ(style(1, 1).at("bl"), 1);
  EXPECT_EQ(value(1, 1), json::value(nullptr));
  EXPECT_EQ(value(1, 2), json::value(2));

  ASSERT_TRUE(call("grid.structure", R"({"op":"deleteCols","start":1,"count":1})").ok());
  // Deleting column 1 undoes the column insert. Deleting rows 0 to 3 leaves 3 and 4 in row 0, and
  // 103 rows minus 4 gives 99.
  ASSERT_TRUE(call("grid.structure", R"({"op":"deleteRows","start":0,"count":4})").ok());
  EXPECT_EQ(call("grid.read", R"({"range":"A1:B1"})")->at("values"), json::parse("[[3,4]]"));
  EXPECT_EQ(sheet().config().rowCount, 99);
}

}  // namespace
}  // namespace telvo::python::test
