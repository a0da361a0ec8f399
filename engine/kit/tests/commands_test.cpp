/*
 * Drives a Kit only through its public entry points and checks the workbook that results. Those
 * entry points are command ids run with JSON parameter objects, undo and redo, listeners, edit
 * interceptors, mutation followers and the FWorkbook/FWorksheet/range facade. Each test builds a
 * fresh Kit and book with newBook, runs commands, and reads cells back as JSON records through
 * cellAt. Records are compared in canonical form, so key order never matters. The tables
 * kValueCases and kNameCases pair inputs with expected outcomes. Many tests also check undoSize or
 * canUndo, because a failed or cancelled command must leave neither changed cells nor an undo
 * step.
 */
#include "kit/facade.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace telvo::kit {
namespace {

namespace json = boost::json;
using test::newBook;

// Shorthand for literal parameter objects; as_object throws when the text parses to something
// other than an object, so a mistyped literal fails the test at once instead of passing an odd
// value.
json::object parse(const char* text) { return json::parse(text).as_object(); }
// Comparing canonical serializations lets two records with the same keys in a different order
// count as equal.
std::string canon(const json::value& v) { return canonicalJson(v); }

// Reads a cell of the first sheet as its JSON record; an absent cell gives an empty object, which
// is why the tables write "{}" for a cell that should not exist.
json::object cellAt(Workbook& book, int r, int c) {
  const Cell* cell = book.sheetAt(0).cell(r, c);
  return cell ? cellToJson(book, *cell) : json::object{};
}

// One row of the set-range-values table, all at A1: an optional record written first, the record
// written over it, and the record A1 must hold afterwards.
struct ValueCase {
  const char* name;
  const char* before;  // cell record at A1, or "" for none
  const char* write;   // the record written to A1
  const char* after;   // the record expected at A1
};

// Keys as the cases use them: v value, f formula, s style, t type, p rich text. In
// style_record_merges, {"s":{"it":1}} written over {"v":1,"s":{"bl":1}} keeps the value and both
// style keys, so a style object merges key by key. A null style, a null record or a null value
// removes things, and a string style names a registered style.
const ValueCase kValueCases[] = {
    {"value_replaces_formula", R"({"f":"=B1","v":3,"s":{"bl":1}})", R"({"v":5})", R"({"v":5,"s":{"bl":1}})"},
    {"formula_replaces_value", R"({"v":"x","t":1})", R"({"f":"=1+1"})", R"({"f":"=1+1"})"},
    {"style_record_merges", R"({"v":1,"s":{"bl":1}})", R"({"s":{"it":1}})", R"({"v":1,"s":{"bl":1,"it":1}})"},
    {"style_null_removes", R"({"v":1,"s":{"bl":1}})", R"({"s":null})", R"({"v":1})"},
    {"null_record_removes_cell", R"({"v":1,"s":{"bl":1}})", "null", "{}"},
    {"null_value_empties_cell", R"({"v":1})", R"({"v":null})", "{}"},
    {"type_alone", R"({"v":"123","t":1})", R"({"t":4})", R"({"v":"123","t":4})"},
    {"named_style_reference", "", R"({"v":2,"s":"baslik"})", R"({"v":2,"s":"baslik"})"},
    {"logical_true", "", R"({"v":true})", R"({"v":true})"},
    {"rich_text_kept_opaque", "", R"({"v":"a","p":{"body":{"dataStream":"a\r\n"}}})", R"({"v":"a","p":{"body":{"dataStream":"a\r\n"}}})"},
};

// Empty fixture; TestWithParam only supplies GetParam with the current table row.
class SetRangeValues : public ::testing::TestWithParam<ValueCase> {};

// Runs each case as one write or two, compares A1 with the expected record, then undoes the last
// write and checks that A1 returns to its prior state.
TEST_P(SetRangeValues, MergesCellRecords) {
  const auto& c = GetParam();
  Kit kit;
  Workbook& book = newBook(kit);
  // Registers the named style "baslik" so the named_style_reference case has something to refer
  // to; the other cases never mention it.
  book.styles().addNamed("baslik", parse(R"({"bl":1})"));
  auto write = [&](const std::string& record) {
    // The value parameter here is the matrix form: an array of rows, each an array of records, so
    // one record becomes [[record]] over the single-cell range A1.
    json::object p{{"range", rangeToJson(CellRange::cell(0, 0))}, {"value", json::array{json::array{json::parse(record)}}}};
    return kit.executeCommand("sheet.command.set-range-values", std::move(p));
  };
  // An empty before string means A1 starts with no cell, so only one write happens.
  if (*c.before) {
    ASSERT_TRUE(write(c.before));
  }
  ASSERT_TRUE(write(c.write));
  EXPECT_EQ(canon(cellAt(book, 0, 0)), canon(json::parse(c.after)));
  // Only the last write is undone, so A1 must come back to exactly the before record, or to {}
  // when there was none.
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(canon(cellAt(book, 0, 0)), canon(*c.before ? json::parse(c.before) : json::object{}));
}

// The name generator turns each case's name into the test name, so names in kValueCases must stay
// unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Cells, SetRangeValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Besides the nested array, the value parameter takes a single record for the whole range or a
// row-to-column map.
TEST(SetRangeValuesForms, MatrixSingleRecordAndAbsoluteMap) {
  Kit kit;
  Workbook& book = newBook(kit);
  // One record fills the whole range.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                 {{"range", rangeToJson({0, 0, 1, 1})}, {"value", parse(R"({"v":"x"})")}}));
  // Range {0,0,1,1} spans rows 0–1 and columns 0–1, so the single record {"v":"x"} is copied into
  // all four cells.
  EXPECT_EQ(book.sheetAt(0).cellCount(), 4u);
  // Row → column maps use absolute indexes, whatever the range says.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                 {{"range", rangeToJson({0, 0, 0, 0})}, {"value", parse(R"({"10":{"3":{"v":7}}})")}}));
  // The map keys "10" and "3" are absolute row and column indexes, so the cell lands at row 10,
  // column 3 although the range names only A1.
  EXPECT_EQ(canon(cellAt(book, 10, 3)), canon(json::parse(R"({"v":7})")));
  // All of a big block is one undo step.
  EXPECT_EQ(book.history().undoSize(), 2u);
}

// Checks that a write with any bad record is refused as a whole, storing nothing and pushing no
// undo step.
TEST(SetRangeValuesForms, BadValuesFailAndChangeNothing) {
  Kit kit;
  Workbook& book = newBook(kit);
  // The bad records hold an object as the value, NaN and infinity; none of these is accepted as a
  // cell value.
  for (json::value bad : {json::value(json::object{{"v", json::object{}}}), json::value(json::object{{"v", std::nan("")}}),
                          json::value(json::object{{"v", INFINITY}})}) {
    // Each bad record sits beside a good {"v":1} in a two-cell range, so the good A1 cell must be
    // refused along with it.
    json::object p{{"range", rangeToJson({0, 0, 0, 1})}, {"value", json::array{json::array{parse(R"({"v":1})"), bad}}}};
    auto r = kit.executeCommand("sheet.command.set-range-values", std::move(p));
    EXPECT_FALSE(r.ok);
  }
  // No cell stored and no undo step across all three attempts shows that none of them was partly
  // applied.
  EXPECT_EQ(book.sheetAt(0).cellCount(), 0u);
  EXPECT_FALSE(book.history().canUndo());
}

// Shows that a before-execute listener can cancel a command or rewrite its parameters before the
// command runs.
TEST(Listeners, BeforeExecuteCanCancelAndRewrite) {
  Kit kit;
  Workbook& book = newBook(kit);
  int seen = 0;
  // The listener gets the id and a mutable reference to the parameters; returning false cancels
  // the command, and whatever it leaves in params is what the command then runs with.
  auto sub = kit.onBeforeCommandExecute([&](std::string_view id, json::object& params) {
    if (id != "sheet.command.set-range-values") return true;
    ++seen;
    // Reads the first record of the matrix form; this only holds for writes shaped like the write
    // lambda below.
    const auto& v = params.at("value").as_array()[0].as_array()[0].as_object();
    if (v.at("v") == "iptal") return false;
    // Replaces the whole value so the text "bir" is stored as the number 1.
    if (v.at("v") == "bir") params["value"] = json::array{json::array{parse(R"({"v":1})")}};
    return true;
  });
  auto write = [&](const char* text) {
    return kit.executeCommand("sheet.command.set-range-values",
                              {{"range", rangeToJson(CellRange::cell(0, 0))}, {"value", json::array{json::array{json::object{{"v", text}}}}}});
  };
  auto cancelled = write("iptal");
  // A cancelled command reports ok false and cancelled true, and leaves no cell and no undo step.
  EXPECT_FALSE(cancelled.ok);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(book.sheetAt(0).cellCount(), 0u);
  EXPECT_FALSE(book.history().canUndo());

  ASSERT_TRUE(write("bir"));
  EXPECT_EQ(canon(cellAt(book, 0, 0)), canon(json::parse(R"({"v":1})")));
  // seen counts both calls, the cancelled one and the rewritten one.
  EXPECT_EQ(seen, 2);

  // After dispose the listener no longer runs, so "iptal" is written like any other text and seen
  // stays at 2.
  sub.dispose();
  ASSERT_TRUE(write("iptal"));  // no listener any more
  EXPECT_EQ(seen, 2);
}

// Shows that a listener can cancel a command and later reissue a changed copy, which must then
// pass through the same listener.
TEST(Listeners, ReissuedCommandsCarryTheMarker) {
  Kit kit;
  Workbook& book = newBook(kit);
  std::vector<json::object> deferred;  // stands in for the next turn of the event loop
  auto sub = kit.onBeforeCommandExecute([&](std::string_view id, json::object& params) {
    // Without this check the reissued copy would be cancelled and queued again each time it ran.
    if (id != "sheet.command.move-selection" || isReissued(params)) return true;
    json::object changed = params;
    changed["direction"] = "right";
    // kReissueMarker on the copy is what isReissued later finds.
    changed[kReissueMarker] = true;
    deferred.push_back(std::move(changed));
    return false;
  });
  // The first call is cancelled and queued with its direction changed from down to right.
  EXPECT_TRUE(kit.executeCommand("sheet.command.move-selection", {{"direction", "down"}}).cancelled);
  ASSERT_EQ(deferred.size(), 1u);
  ASSERT_TRUE(kit.executeCommand("sheet.command.move-selection", deferred[0]));
  // Starting at A1 and moving right rather than down gives row 0, column 1.
  EXPECT_EQ(book.sheetAt(0).selection().active, (CellAddress{0, 1}));
}

// Shows that mutations reach the executed listener tagged with the command that caused them, and
// that undo reports its own steps.
TEST(Listeners, ExecutedSeesMutationsWithTheirTrigger) {
  Kit kit;
  Workbook& book = newBook(kit);
  // Writes B2 (row 1, column 1) before subscribing, so the listener only sees the clear.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                 {{"range", rangeToJson(CellRange::cell(1, 1))}, {"value", parse(R"({"v":5})")}}));
  std::vector<std::string> ids, triggers;
  json::object cellValue;
  // onCommandExecuted reports mutations as well as commands; trigger names the command that caused
  // a mutation and is empty for a top-level command.
  auto sub = kit.onCommandExecuted([&](const CommandInfo& info) {
    ids.emplace_back(info.id);
    triggers.emplace_back(info.trigger);
    if (info.id == "sheet.mutation.set-range-values") cellValue = info.cellValue();
  });
  ASSERT_TRUE(kit.executeCommand("sheet.command.clear-selection-content",
                                 {{"ranges", json::array{rangeToJson({0, 0, 3, 3})}}}));
  // The mutation is reported before the command that issued it completes.
  EXPECT_EQ(ids, (std::vector<std::string>{"sheet.mutation.set-range-values", "sheet.command.clear-selection-content"}));
  EXPECT_EQ(triggers, (std::vector<std::string>{"sheet.command.clear-selection-content", ""}));
  // A cleared cell shows explicit nulls for its content.
  EXPECT_EQ(canon(cellValue), canon(json::parse(R"({"1":{"1":{"v":null,"f":null,"p":null}}})")));
  // B2 was the only cell with content, so clearing A1:D4 leaves the sheet with no cells.
  EXPECT_EQ(book.sheetAt(0).cellCount(), 0u);

  ids.clear();
  // A row insert is applied as an insert-row mutation.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-row-before", {}));
  EXPECT_EQ(ids.front(), "sheet.mutation.insert-row");
  ids.clear();
  // Undo applies the inverse remove-rows mutation first and reports the undo command itself last.
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(ids.front(), "sheet.mutation.remove-rows");
  EXPECT_EQ(ids.back(), std::string(kUndoCommand));
}

// Checks that a command failing partway undoes the mutations it had already applied.
TEST(Commands, FailedCommandRollsBackWhatItApplied) {
  Kit kit;
  Workbook& book = newBook(kit);
  // The handler applies one valid nested write and then a mutation whose range is not a range; the
  // second failure must also undo the first write.
  kit.registerCommand("test.command.half-done", [](CommandContext& ctx, json::object&) -> Status {
    json::object p{{"range", rangeToJson(CellRange::cell(0, 0))}, {"value", parse(R"({"v":1})")}};
    if (auto r = ctx.execute("sheet.command.set-range-values", p); !r) return makeError("x", "");
    return ctx.apply(Mutation{"sheet.mutation.remove-rows", {{"range", "not a range"}}, nullptr});
  });
  auto r = kit.executeCommand("test.command.half-done", {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(book.sheetAt(0).cellCount(), 0u);
  EXPECT_FALSE(book.history().canUndo());
}

// Checks that a follower calling fail makes the whole command fail and rolls back every change,
// whether the command runs directly or nested.
TEST(Commands, AFollowerThatFailsRollsTheCommandBack) {
  Kit kit;
  Workbook& book = newBook(kit);
  // The follower writes its part, then reports it could not finish.
  auto follower = kit.addMutationFollower([](CommandContext& ctx, const Mutation& m) {
    if (m.id != "sheet.mutation.insert-row") return;
    auto payload = std::make_shared<CellsPayload>();
    payload->block.edits.push_back(CellEdit{Cell::number(5, 1), 0, 0, kEditContent});
    (void)ctx.apply(Mutation{"sheet.mutation.set-range-values", {{"subUnitId", "s1"}}, payload});
    // fail marks the context as failed even though the apply above succeeded.
    ctx.fail(makeError("follower", "", "could not finish"));
  });
  // Nested too: the outer command fails although it ignores the inner result.
  kit.registerCommand("test.command.ignores-result", [](CommandContext& ctx, json::object&) -> Status {
    (void)ctx.execute("sheet.command.insert-row-before", {});
    return {};
  });
  // Both the direct insert and the wrapper that drops the inner result must fail, with no cell,
  // the new sheet's 1000 rows and no undo step.
  for (const char* id : {"sheet.command.insert-row-before", "test.command.ignores-result"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(kit.executeCommand(id, {}).ok);
    EXPECT_EQ(book.sheetAt(0).cellCount(), 0u);
    EXPECT_EQ(book.sheetAt(0).config().rowCount, 1000);
    EXPECT_FALSE(book.history().canUndo());
  }
}

// Checks that a command built from nested commands forms one undo step, undone and redone as a
// whole.
TEST(Commands, NestedCommandsAreOneUndoStep) {
  Kit kit;
  Workbook& book = newBook(kit);
  // Merges A1:C1 and then aligns it, through two nested commands whose mutations are recorded
  // together.
  kit.registerCommand("test.command.merge-center", [](CommandContext& ctx, json::object&) -> Status {
    json::object p{{"range", rangeToJson({0, 0, 0, 2})}};
    if (!ctx.execute("sheet.command.add-worksheet-merge-all", p)) return makeError("x", "");
    // The same range object is reused, with value 2 added for the alignment command.
    p["value"] = 2;
    if (!ctx.execute("sheet.command.set-horizontal-text-align", p)) return makeError("x", "");
    return {};
  });
  ASSERT_TRUE(kit.executeCommand("test.command.merge-center", {}));
  EXPECT_EQ(book.sheetAt(0).merges().size(), 1u);
  EXPECT_EQ(book.history().undoSize(), 1u);
  ASSERT_TRUE(kit.undo());
  // Undo removes the merge and leaves no cell, so the alignment written by the second nested
  // command went in the same step.
  EXPECT_TRUE(book.sheetAt(0).merges().empty());
  EXPECT_EQ(book.sheetAt(0).cellCount(), 0u);
  ASSERT_TRUE(kit.redo());
  EXPECT_EQ(book.sheetAt(0).merges().size(), 1u);
  // There was only one step, so a second redo finds nothing and returns false.
  EXPECT_FALSE(kit.redo());
}

// Checks the run order and result of cell edit interceptors, and that a follower's writes join the
// undo step of the command that triggered them.
TEST(ExtensionPoints, EditInterceptorsRunByPriorityAndFollowersJoinTheUndoStep) {
  Kit kit;
  Workbook& book = newBook(kit);
  std::string order;
  // Priorities are -0.5, 100 and 5; interceptors run from highest to lowest, so order reads H, M,
  // L and the value goes x, x-high, x-high-low.
  auto low = kit.addCellEditInterceptor(-0.5, [&](const CellEditContext&, json::object& v) { order += "L"; v["v"] = std::string(v["v"].as_string()) + "-low"; });
  auto high = kit.addCellEditInterceptor(100, [&](const CellEditContext&, json::object& v) { order += "H"; v["v"] = std::string(v["v"].as_string()) + "-high"; });
  auto mid = kit.addCellEditInterceptor(5, [&](const CellEditContext&, json::object&) { order += "M"; });
  const auto out = kit.interceptCellEdit(CellEditContext{book, book.sheetAt(0), 0, 0}, {{"v", "x"}});
  EXPECT_EQ(order, "HML");
  EXPECT_EQ(out.at("v"), "x-high-low");
  // A disposed interceptor is skipped on later calls, leaving H then L.
  mid.dispose();
  order.clear();
  (void)kit.interceptCellEdit(CellEditContext{book, book.sheetAt(0), 0, 0}, {{"v", "x"}});
  EXPECT_EQ(order, "HL");

  // A follower writes a marker whenever rows are inserted; undo removes both.
  auto follower = kit.addMutationFollower([](CommandContext& ctx, const Mutation& m) {
    if (m.id != "sheet.mutation.insert-row") return;
    auto payload = std::make_shared<CellsPayload>();
    payload->block.edits.push_back(CellEdit{Cell::number(5, 1), 0, 0, kEditContent});
    (void)ctx.apply(Mutation{"sheet.mutation.set-range-values", {{"subUnitId", "s1"}}, payload});
  });
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-row-before", {}));
  EXPECT_EQ(book.sheetAt(0).cellCount(), 1u);
  // The insert and the follower's write make a single undo step.
  EXPECT_EQ(book.history().undoSize(), 1u);
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(book.sheetAt(0).cellCount(), 0u);
  // Undo reverts both the marker cell and the added row, back to 1000 rows; redo replays both,
  // giving one cell and 1001 rows.
  EXPECT_EQ(book.sheetAt(0).config().rowCount, 1000);
  ASSERT_TRUE(kit.redo());
  EXPECT_EQ(book.sheetAt(0).cellCount(), 1u);
  EXPECT_EQ(book.sheetAt(0).config().rowCount, 1001);
}

// Checks that merging keeps only the top-left content, that an overlapping merge is refused, and
// that undo restores the cleared content.
TEST(Merges, OverlapIsRefusedAndMergingKeepsTheTopLeftContent) {
  Kit kit;
  Workbook& book = newBook(kit);
  FWorksheet sheet(kit, book, book.sheetAt(0));
  // Fills A1:B2 with a, b, c and an empty B2, then gives B1 a red background.
  ASSERT_TRUE(sheet.range("A1:B2")->setValues({{"a", "b"}, {"c", nullptr}}));
  ASSERT_TRUE(sheet.range("B1")->setBackground("#ff0000"));
  // Merging clears every value except the top-left "a"; B1 loses "b" but keeps its style.
  ASSERT_TRUE(sheet.range("A1:B2")->merge());
  EXPECT_TRUE(sheet.range("A1:B2")->isMerged());
  EXPECT_EQ(canon(cellAt(book, 0, 0)), canon(json::parse(R"({"v":"a"})")));
  EXPECT_EQ(canon(cellAt(book, 0, 1)), canon(json::parse(R"({"s":{"bg":{"rgb":"#ff0000"}}})")));  // style stays

  // B2:C3 shares B2 with the existing A1:B2 merge, so it is refused with the message below and the
  // merge count stays at 1.
  auto r = sheet.range("B2:C3")->merge();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "The ranges to be merged overlap with the existing merged cells");
  EXPECT_EQ(book.sheetAt(0).merges().size(), 1u);

  // The refused merge left no undo step, so undo reverses the first merge and B1 gets "b" back
  // beside its style.
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(canon(cellAt(book, 0, 1)), canon(json::parse(R"({"v":"b","s":{"bg":{"rgb":"#ff0000"}}})")));
}

// One rename attempt: the name tried and the text key of the expected refusal.
struct NameCase {
  const char* name;
  const char* error;  // key of the refusal, or "" when accepted
};

const NameCase kNameCases[] = {
    {"Satış 2024", ""},
    {"ĞÜŞİÖÇğüşıöç ĞÜŞİÖÇğüşıöç 12345", ""},  // 31 characters, more bytes
    {"ĞÜŞİÖÇğüşıöç ĞÜŞİÖÇğüşıöç 123456", "sheets-ui.sheetConfig.sheetNameSpecCharError"},
    {"", "sheets-ui.sheetConfig.sheetNameSpecCharError"},
    {"'Ali", "sheets-ui.sheetConfig.sheetNameSpecCharError"},
    {"Ali'", "sheets-ui.sheetConfig.sheetNameSpecCharError"},
    {"Ali's", ""},
    {"a/b", "sheets-ui.sheetConfig.sheetNameSpecCharError"},
    {"a[1]", "sheets-ui.sheetConfig.sheetNameSpecCharError"},
    {"a:b", "sheets-ui.sheetConfig.sheetNameSpecCharError"},
    {"a?", "sheets-ui.sheetConfig.sheetNameSpecCharError"},
    {"a*", "sheets-ui.sheetConfig.sheetNameSpecCharError"},
    {"a\\b", "sheets-ui.sheetConfig.sheetNameSpecCharError"},
    {"diğer", "sheets-ui.sheetConfig.sheetNameAlreadyExistsError"},
    {"DİĞER", ""},  // locale-neutral folding: dotted İ is not i
    {"DIĞER", "sheets-ui.sheetConfig.sheetNameAlreadyExistsError"},
};

// Applies each name in kNameCases to the first sheet and checks either the new name or the refusal
// text.
TEST(SheetNames, RulesAndMessages) {
  Kit kit;
  // Installs the message texts, so a refusal's message can be compared with what texts().get
  // returns for its key.
  kit.texts().overlay(parse(R"({"sheets-ui":{"sheetConfig":{
      "sheetNameSpecCharError":"Ad 31 karakteri aşamaz, ' ile başlayıp bitemez ve şunları içeremez: [ ] : \\ ? * /",
      "sheetNameAlreadyExistsError":"Bu sayfa adı zaten var. Lütfen başka bir ad girin."}}})"));
  Workbook& book = newBook(kit);
  // Adds a second sheet named diğer for the duplicate cases to collide with; the sheet being
  // renamed stays at index 0.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-sheet", {{"sheet", parse(R"({"name":"diğer"})")}}));
  const std::string first = book.sheetAt(0).id();
  // Cases run in order on the same sheet, so each accepted name becomes the sheet's name before
  // the next case runs.
  for (const auto& c : kNameCases) {
    SCOPED_TRACE(c.name);
    auto r = kit.executeCommand("sheet.command.set-worksheet-name", {{"subUnitId", first}, {"name", c.name}});
    // A case with an error key must fail with that key's overlay text; a case without one must
    // succeed and leave the tried name on the sheet.
    EXPECT_EQ(r.ok, *c.error == 0);
    if (*c.error) {
      EXPECT_EQ(r.message, kit.texts().get(c.error));
    } else {
      EXPECT_EQ(book.sheetAt(0).name(), c.name);
    }
  }
  EXPECT_EQ(kit.texts().get("sheets-ui.sheetConfig.sheetNameAlreadyExistsError"), "Bu sayfa adı zaten var. Lütfen başka bir ad girin.");
}

// Checks that the last visible sheet cannot be hidden or removed, how a new sheet is named, and
// that undo restores a removed sheet at its old place.
TEST(Sheets, LastSheetRulesAndNewNames) {
  Kit kit;
  // The overlay takes dotted keys too; "sheets.tabs.sheet" is the base used for new sheet names.
  kit.texts().overlay(parse(R"({"sheets.tabs.sheet":"Sayfa","sheets-ui.sheetConfig.noHide":"Gizlenemez; en az bir sayfa sekmesi kalmalı"})"));
  Workbook& book = newBook(kit);
  std::vector<std::string> created;
  auto sub = kit.onSheetCreated([&](Workbook&, Worksheet& s) { created.push_back(s.name()); });
  std::vector<std::string> activated;
  auto sub2 = kit.onActiveSheetChanged([&](Workbook&, Worksheet& s) { activated.push_back(s.id()); });

  // With one sheet, hiding it fails with the noHide text and removing it fails as well.
  auto hide = kit.executeCommand("sheet.command.set-worksheet-hide", {});
  EXPECT_FALSE(hide.ok);
  EXPECT_EQ(hide.message, "Gizlenemez; en az bir sayfa sekmesi kalmalı");
  EXPECT_FALSE(kit.executeCommand("sheet.command.remove-sheet", {}).ok);

  // The new sheet is named from that base plus the next number, giving Sayfa2, and becomes the
  // active sheet.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-sheet", {}));
  EXPECT_EQ(created, std::vector<std::string>{"Sayfa2"});
  const std::string added = book.sheetAt(1).id();
  EXPECT_EQ(book.activeSheet()->id(), added);
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-worksheet-hide", {{"subUnitId", added}}));
  EXPECT_EQ(book.activeSheet()->id(), "s1");  // hiding the active sheet moves on
  // Removing s1 is allowed because the hidden sheet remains, leaving one sheet.
  ASSERT_TRUE(kit.executeCommand("sheet.command.remove-sheet", {{"subUnitId", "s1"}}));
  EXPECT_EQ(book.sheetCount(), 1u);
  // Undo puts s1 back at index 0, ahead of the other sheet.
  ASSERT_TRUE(kit.undo());
  ASSERT_EQ(book.sheetCount(), 2u);
  EXPECT_EQ(book.sheetAt(0).id(), "s1");
  EXPECT_FALSE(activated.empty());
}

// Checks the limits on rows and row height, and how values and merges shift when rows are
// inserted, deleted and moved.
TEST(RowsAndColumns, LimitsAndStructure) {
  Kit kit;
  kit.texts().overlay(parse(R"({"sheets-ui.rightClick.deleteAllRowsAlert":"Sayfadaki tüm satırları silemezsiniz",
                                "sheets-ui.info.tipRowHeightLimit":"Satır yüksekliği 0 ~ 545 arasında olmalıdır"})"));
  Workbook& book = newBook(kit);
  FWorksheet sheet(kit, book, book.sheetAt(0));
  // Rows 0 to 999 are all 1000 rows of a new sheet, so this removal is refused.
  auto all = kit.executeCommand("sheet.command.remove-row", {{"range", rangeToJson({0, 0, 999, 0})}});
  EXPECT_EQ(all.message, "Sayfadaki tüm satırları silemezsiniz");
  // 546 is one above the 545 limit named in the message.
  auto tall = kit.executeCommand("sheet.command.set-worksheet-row-height", {{"value", 546}});
  EXPECT_EQ(tall.message, "Satır yüksekliği 0 ~ 545 arasında olmalıdır");

  ASSERT_TRUE(sheet.range("A1:A3")->setValues({{1}, {2}, {3}}));
  // Merging A2:B3 keeps the 2 in A2 and clears the 3 in A3.
  ASSERT_TRUE(sheet.range("A2:B3")->merge());
  // Inserting above A1 moves everything down one row: 1 to A2, the merge to A3:B4.
  ASSERT_TRUE(sheet.range("A1")->insertRowsBefore());
  EXPECT_EQ(sheet.range("A2:A4")->rawValues()[0][0], json::value(1.0));
  // Fields are start row, start column, end row, end column, so {2,0,3,1} is A3:B4.
  EXPECT_EQ(book.sheetAt(0).merges()[0], (CellRange{2, 0, 3, 1}));
  EXPECT_EQ(book.sheetAt(0).config().rowCount, 1001);
  // Deleting row index 2, the merge's first row and the one holding 2, pulls its second row up and
  // leaves the merge one row high.
  ASSERT_TRUE(sheet.range("A3")->deleteRows());  // cuts the merge to one row
  EXPECT_EQ(book.sheetAt(0).merges()[0], (CellRange{2, 0, 2, 1}));
  // Moving row 1 (value 1) below row 3: the target names the row it lands before.
  ASSERT_TRUE(kit.executeCommand("sheet.command.move-rows", {{"fromRange", rangeToJson({1, 0, 1, 19})}, {"toRange", rangeToJson({3, 0, 3, 19})}}));
  // Before the move only row index 1 holds a value; placing it before row index 3 leaves it at
  // index 2, and the empty row slides up to index 1.
  EXPECT_EQ(sheet.range("A2")->value(), json::value(nullptr));
  EXPECT_EQ(sheet.range("A3")->value(), json::value(1.0));
}

// Checks the facade's range helpers: A1 notation, mixed writes, raw and display reads, hyperlinks,
// number formats, renaming and save.
TEST(Facade, RangeReadsAndWrites) {
  Kit kit;
  Workbook& book = newBook(kit);
  FWorkbook wb(kit, book);
  auto sheet = *wb.activeSheet();
  auto r = *sheet.range("B2:C3");
  EXPECT_EQ(r.a1(), "B2:C3");
  EXPECT_EQ(r.width(), 2);
  // A string starting with = is stored as a formula and true as a logical.
  ASSERT_TRUE(r.setValues({{1.5, "=B2*2"}, {true, "metin"}}));
  // C2 holds a formula, yet formula() for the whole range gives the empty string.
  EXPECT_EQ(r.formula(), "");
  EXPECT_EQ(sheet.range("C2")->formula(), "=B2*2");
  const auto raw = r.rawValues();
  EXPECT_EQ(raw[1][0], json::value(1));  // logical as 1
  // The logical stored as 1 displays as TRUE.
  EXPECT_EQ(r.displayValues()[1][0], "TRUE");
  ASSERT_TRUE(sheet.range("D4")->setHyperlink("https://ornek.invalid", "Örnek"));
  // A hyperlink cell's raw value is its label, not the link.
  EXPECT_EQ(sheet.range("D4")->rawValues()[0][0], json::value("Örnek"));
  ASSERT_TRUE(r.setNumberFormat("#,##0.00"));
  // B2 keeps its 1.5 and gains the pattern under s.n.
  EXPECT_EQ(canon(sheet.cellRecord(1, 1)), canon(json::parse(R"({"v":1.5,"s":{"n":{"pattern":"#,##0.00"}}})")));
  ASSERT_TRUE(wb.rename("Bütçe"));
  // The new name appears in the saved record's name field.
  EXPECT_EQ(wb.save().at("name"), "Bütçe");
}

}  // namespace
}  // namespace telvo::kit
