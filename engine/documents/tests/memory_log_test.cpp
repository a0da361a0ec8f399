/*
 * Tests the file memory log. append numbers events from a running sequence and keeps only the
 * newest 2000, and changeSummary builds a one-line text for a change. parseMemoryLog drops what it
 * cannot read, while serialise keeps unknown fields, and aiInstruction pulls the quoted text out
 * of an =AI formula. A fixture wires a MemoryRecorder to a kit workbook through callbacks that
 * read and replace a local log, give a fixed author and clock, and turn AI formulas into intent
 * notes. Commands sent to the kit then drive the recorder.
 */
#include "documents/memory_log.hpp"
#include "kit/json_util.hpp"

#include <gtest/gtest.h>

namespace telvo::documents {
namespace {

// Only kind and range are set; append supplies the id.
MemoryEvent event(std::string range) {
  MemoryEvent e;
  e.kind = "edit";
  e.range = std::move(range);
  return e;
}

TEST(MemoryLog, AppendNumbersEventsAndKeepsTheLast2000) {
  MemoryLog log;
  // After 2001 appends the first event, e1, has been dropped, so the front is e2 and the back is
  // e2001. seq goes on counting past the drop, so the next id is e2002.
  for (int i = 0; i < 2001; ++i) log = append(log, event("A1"));
  EXPECT_EQ(log.events.size(), 2000u);
  EXPECT_EQ(log.events.front().id, "e2");
  EXPECT_EQ(log.events.back().id, "e2001");
  log = append(log, event("A1"));
  EXPECT_EQ(log.events.back().id, "e2002");
  EXPECT_EQ(log.seq, 2002);
  EXPECT_TRUE(isEmpty(nullptr));
  // isEmpty holds both for a null pointer and for a default-constructed log.
  EXPECT_TRUE(isEmpty(&(const MemoryLog&)MemoryLog{}));
}

TEST(MemoryLog, Summaries) {
  struct Case {
    const char* ref;
    const char* before;
    const char* after;
    std::int64_t count;
    const char* expected;
  };
  const Case cases[] = {
      {"B2", "5", "6", 1, "B2: 5 → 6"},
      {"B2", "", "abcdefghijklmnopqrstuvwxyz1234", 1, "B2: (boş) → abcdefghijklmnopqrstuvwx…"},
      {"B2", "çğıöşüÇĞİÖŞÜçğıöşüÇĞİÖŞÜ", "x", 1, "B2: çğıöşüÇĞİÖŞÜçğıöşüÇĞİÖŞÜ → x"},  // 24 characters exactly
      {"B2:C4", "", "", 6, "B2:C4 (6 hücre) değişti"},
      {"A1", "=A2", "", 1, "A1: =A2 → (boş)"},
  };
  for (const auto& c : cases) EXPECT_EQ(changeSummary(c.ref, c.before, c.after, c.count), c.expected);
}

TEST(MemoryLog, ParseValidatesAndSerialiseRoundTrips) {
  // Each of these three fails validation: version 2, text that is not JSON, and events that are
  // not an array. Each gives an empty log.
  EXPECT_TRUE(parseMemoryLog(R"({"version":2,"seq":3,"events":[{"id":"e1","ts":1,"range":"A1"}]})").events.empty());
  EXPECT_TRUE(parseMemoryLog("not json").events.empty());
  EXPECT_TRUE(parseMemoryLog(R"({"version":1,"events":{}})").events.empty());
  auto log = parseMemoryLog(R"({"version":1,"events":[{"id":"e1","ts":5,"range":"A1","kind":"edit","summary":"s","x":1},
      {"id":"e2","ts":"6","range":"A1"}, {"id":3,"ts":6,"range":"A1"}, 7, {"id":"e4","ts":8,"range":"B2","kind":"intent","note":"n","by":"Ayşe"}]})");
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.seq, 2);  // no stored seq: the number of kept events
  EXPECT_EQ(log.events[1].note, "n");
  const auto again = parseMemoryLog(serialise(log));
  EXPECT_EQ(serialise(again), serialise(log));
  EXPECT_NE(serialise(log).find("\"x\":1"), std::string::npos);  // unknown fields survive
}

TEST(MemoryLog, AiInstruction) {
  EXPECT_EQ(aiInstruction("=AI(\"özetle\")"), "özetle");
  // The function name matches regardless of case, and spaces before the quote are allowed. A
  // doubled quote becomes one quote, and the arguments after the semicolon are ignored.
  EXPECT_EQ(aiInstruction("=ai( \"çevir \"\"tr\"\"\" ; A1)"), "çevir \"tr\"");
  // A non-string argument, a blank string, another function and plain text all give nullopt.
  EXPECT_EQ(aiInstruction("=AI(A1)"), std::nullopt);
  EXPECT_EQ(aiInstruction("=AI(\"  \")"), std::nullopt);
  EXPECT_EQ(aiInstruction("=SUM(1)"), std::nullopt);
  EXPECT_EQ(aiInstruction("özetle"), std::nullopt);
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto snap = boost::json::parse(R"({"id":"b","sheetOrder":["s1"],"sheets":{"s1":{"id":"s1","name":"Sayfa1"}}})").as_object();
    ASSERT_TRUE(kit.createWorkbook(snap).ok());
    // The callbacks, in order: return the log, replace it, give the author, turn a cell's text
    // into an intent note, and give a fixed time in milliseconds.
    recorder = std::make_unique<MemoryRecorder>(
        kit, [this]() -> const MemoryLog& { return log; }, [this](MemoryLog l) { log = std::move(l); }, [] { return std::string("Ayşe"); },
        [](std::string_view text) -> std::optional<std::string> {
          if (auto i = aiInstruction(text)) return "Yapay zekâya soruldu: “" + *i + "”";
          return std::nullopt;
        },
        [] { return std::int64_t{1700000000000}; });
  }
  // row and col are zero-based; the range ends at start + size - 1, so rows = 3 and cols = 2 from
  // (1,1) covers B2:C4.
  void write(int row, int col, boost::json::value value, int rows = 1, int cols = 1) {
    ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                   {{"subUnitId", "s1"}, {"range", kit::rangeToJson({row, col, row + rows - 1, col + cols - 1})}, {"value", value}}));
  }
  kit::Kit kit;
  MemoryLog log;
  std::unique_ptr<MemoryRecorder> recorder;
};

TEST_F(RecorderTest, RecordsChangedValuesOnly) {
  write(1, 1, boost::json::parse(R"({"v":5})"));
  // Writing the same value again records nothing.
  write(1, 1, boost::json::parse(R"({"v":5})"));
  ASSERT_EQ(log.events.size(), 1u);
  write(1, 1, boost::json::parse(R"({"v":6})"));
  ASSERT_EQ(log.events.size(), 2u);
  const auto& e = log.events.back();
  EXPECT_EQ(e.summary, "B2: 5 → 6");
  EXPECT_EQ(e.kind, "edit");
  EXPECT_EQ(e.sheetId, "s1");
  EXPECT_EQ(e.sheetName, "Sayfa1");
  EXPECT_EQ(e.by, "Ayşe");
  EXPECT_EQ(e.ts, 1700000000000);

  write(1, 1, boost::json::parse(R"({"v":1})"), 3, 2);
  EXPECT_EQ(log.events.back().summary, "B2:C4 (6 hücre) değişti");

  // One AI formula adds two events: the edit summary and, after it, an intent event for the same
  // cell.
  write(5, 0, boost::json::parse(R"json({"f":"=AI(\"özetle\", A1)"})json"));
  ASSERT_GE(log.events.size(), 2u);
  EXPECT_EQ(log.events[log.events.size() - 2].summary, "A6: (boş) → =AI(\"özetle\", A1)");
  EXPECT_EQ(log.events.back().kind, "intent");
  EXPECT_EQ(log.events.back().note, "Yapay zekâya soruldu: “özetle”");
  EXPECT_EQ(log.events.back().range, "A6");

  // Other commands record nothing.
  const auto before = log.events.size();
  ASSERT_TRUE(kit.executeCommand("sheet.command.clear-selection-all", {{"ranges", boost::json::array{kit::rangeToJson({0, 0, 9, 9})}}}));
  EXPECT_EQ(log.events.size(), before);
}

TEST_F(RecorderTest, ReasonsForTheSelection) {
  ASSERT_TRUE(kit.executeCommand("sheet.operation.set-selections",
                                 {{"selections", boost::json::array{{{"range", kit::rangeToJson({1, 1, 3, 2})}}}}}));
  // A blank reason adds nothing. A non-blank reason is trimmed and recorded against the current
  // selection, here B2:C4, as both note and summary.
  recorder->addReason("   ");
  EXPECT_TRUE(log.events.empty());
  recorder->addReason("  Yeni sözleşme oranı ");
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].range, "B2:C4");
  EXPECT_EQ(log.events[0].note, "Yeni sözleşme oranı");
  EXPECT_EQ(log.events[0].summary, "Yeni sözleşme oranı");
}

}  // namespace
}  // namespace telvo::documents
