// Asynchronous functions (a test-only one, answered by hand) and dynamic
// arrays that spill, with #SPILL! when their area is taken.

#include "harness.hpp"

namespace telvo::kit::formula::test {
namespace {

struct SlowFunction {
  std::vector<std::pair<double, AsyncDone>> waiting;
  int starts = 0;
  FunctionSpec spec() {
    FunctionSpec s;
    s.name = "SLOW";
    s.category = Category::User;
    s.params = {Param::number()};
    // The implementation captures this, so every call the engine makes writes into this object's
    // waiting list and starts counter.
    s.impl = [this](Call& c) {
      const double x = c.num(0);
      // The request is named by its argument through numberToText, so calls with different
      // arguments are different requests. The starter lambda only records the call; nothing is
      // answered until answerAll runs.
      return c.async("SLOW:" + numberToText(x), [this, x](AsyncDone done) {
        ++starts;
        waiting.emplace_back(x, std::move(done));
      });
    };
    return s;
  }
  // Moves the parked calls out before answering, so a done callback that leads to a new start
  // appends to a fresh waiting list instead of the vector being iterated. Each answer is x*100, so
  // an argument of 2 yields 200.
  void answerAll() {
    auto pending = std::move(waiting);
    // A moved-from vector is valid but unspecified; clearing it makes waiting certainly empty
    // before any new start arrives.
    waiting.clear();
    for (auto& [x, done] : pending) done(Value(x * 100));
  }
};

// ManualScheduler only recalculates when runPending is called, so the test can look at the sheet
// between steps. Until the answer arrives, B1 and its dependent C1 both read GettingData and the
// engine is not idle.
TEST(Async, PendingValueThenDependentsUpdate) {
  ManualScheduler loop;
  Sheet s(EngineOptions{&loop});
  SlowFunction slow;
  s.engine.registerFunction(slow.spec());
  ASSERT_TRUE(s.setRows("A1", {{2, "=SLOW(A1)", "=B1+1"}}));
  loop.runPending();
  EXPECT_TRUE(sameValue(s.get("B1"), ErrorValue::GettingData));
  EXPECT_TRUE(sameValue(s.get("C1"), ErrorValue::GettingData));
  EXPECT_FALSE(s.engine.idle());
  // done and result record whether the whenIdle callback ran and what it reported. The loop clock
  // is never advanced here, so the 1000 ms limit cannot be what fires it.
  bool done = false, result = false;
  s.engine.whenIdle(std::chrono::milliseconds(1000), [&](bool ok) {
    done = true;
    result = ok;
  });
  EXPECT_FALSE(done);
  // Answering only records the value. The following runPending applies it: B1 = 2*100 = 200 and C1
  // = 200+1 = 201. The engine then becomes idle and calls the waiting callback with true.
  slow.answerAll();
  loop.runPending();
  EXPECT_TRUE(sameValue(s.get("B1"), 200.0));
  EXPECT_TRUE(sameValue(s.get("C1"), 201.0));
  EXPECT_TRUE(done);
  EXPECT_TRUE(result);
  EXPECT_EQ(slow.starts, 1);
  // An unrelated recalculation keeps the answer without asking again.
  ASSERT_TRUE(s.set("D1", 1));
  loop.runPending();
  EXPECT_TRUE(sameValue(s.get("B1"), 200.0));
  EXPECT_EQ(slow.starts, 1);
  // A new argument asks again; an answer for an abandoned call is ignored.
  ASSERT_TRUE(s.set("A1", 3));
  loop.runPending();
  ASSERT_EQ(slow.waiting.size(), 1u);
  // A1 = 3 parked one request. Changing A1 to 4 before it is answered abandons that request and
  // parks a second one. answerAll resolves both, 300 and 400, but B1 ends at 400 because the 300
  // belongs to the abandoned call.
  ASSERT_TRUE(s.set("A1", 4));
  loop.runPending();
  slow.answerAll();
  loop.runPending();
  EXPECT_TRUE(sameValue(s.get("B1"), 400.0));
  EXPECT_TRUE(s.engine.idle());
}

TEST(Async, WaitingGivesUpAfterItsLimit) {
  ManualScheduler loop;
  Sheet s(EngineOptions{&loop});
  SlowFunction slow;
  s.engine.registerFunction(slow.spec());
  ASSERT_TRUE(s.set("A1", "=SLOW(1)"));
  loop.runPending();
  std::optional<bool> outcome;
  s.engine.whenIdle(std::chrono::milliseconds(500), [&](bool ok) { outcome = ok; });
  // Time moves only through advance. At 499 ms the 500 ms limit has not passed; one more
  // millisecond reaches it, and the callback reports false because the SLOW call is still
  // unanswered.
  loop.advance(std::chrono::milliseconds(499));
  EXPECT_FALSE(outcome.has_value());
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(*outcome);
  // Already idle: answered at once.
  slow.answerAll();
  loop.runPending();
  bool now = false;
  // The engine is idle at this point, so the callback runs during whenIdle itself; the check
  // follows with no runPending or advance in between.
  s.engine.whenIdle(std::chrono::milliseconds(10), [&](bool ok) { now = ok; });
  EXPECT_TRUE(now);
}

// Without runPending nothing is calculated, so the engine is not idle right after setRows.
TEST(Async, ScheduledCalculationsCoalesce) {
  ManualScheduler loop;
  Sheet s(EngineOptions{&loop});
  ASSERT_TRUE(s.setRows("A1", {{1, "=A1*2"}}));
  EXPECT_FALSE(s.engine.idle());
  loop.runPending();
  EXPECT_TRUE(sameValue(s.get("B1"), 2.0));
  ASSERT_TRUE(s.set("A1", 2));
  // Two edits before the loop runs leave a single queued calculation, and it uses the latest
  // value: B1 = 3*2 = 6.
  ASSERT_TRUE(s.set("A1", 3));
  EXPECT_EQ(loop.queued(), 1u);
  loop.runPending();
  EXPECT_TRUE(sameValue(s.get("B1"), 6.0));
}

// The list of spill areas (what a save leaves out of the file): live areas
// only, in reading order, none for a blocked anchor or an unknown workbook.
TEST(Spill, AreasOfAWorkbookListLiveSpillsOnly) {
  // CellRange reads {first row, first column, last row, last column}. SEQUENCE(3) at A1 covers
  // {0,0,2,0}, and {1,2} at C2 covers {1,2,1,3}. A1's area is listed first because its row comes
  // first, even though C2 was set earlier. E5 returns a single value and has no area.
  Sheet s;
  ASSERT_TRUE(s.set("C2", "={1,2}"));
  ASSERT_TRUE(s.set("A1", "=SEQUENCE(3)"));
  ASSERT_TRUE(s.set("E5", "=1+1"));
  ASSERT_TRUE(s.set("B1", "=SEQUENCE(1,2)", "s2"));
  auto areas = s.engine.spillAreas("book");
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas["s1"], (std::vector<CellRange>{{0, 0, 2, 0}, {1, 2, 1, 3}}));
  EXPECT_EQ(areas["s2"], (std::vector<CellRange>{{0, 1, 0, 2}}));
  // A3 lies inside A1's area, so A1 becomes #SPILL! and only C2's area stays listed for s1.
  ASSERT_TRUE(s.set("A3", "x"));
  EXPECT_TRUE(sameValue(s.get("A1"), ErrorValue::Spill));
  EXPECT_EQ(s.engine.spillAreas("book")["s1"], (std::vector<CellRange>{{1, 2, 1, 3}}));
  ASSERT_TRUE(s.set("C2", nullptr));
  ASSERT_TRUE(s.set("B1", nullptr, "s2"));
  EXPECT_TRUE(s.engine.spillAreas("book").empty());
  // The three undos revert, in turn, the clearing of B1 on s2, the clearing of C2 and the text in
  // A3, which brings back both s1 areas.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.kit.undo());
  EXPECT_EQ(s.engine.spillAreas("book")["s1"], (std::vector<CellRange>{{0, 0, 2, 0}, {1, 2, 1, 3}}));
  EXPECT_TRUE(s.engine.spillAreas("other").empty());
}

TEST(Spill, ArraysSpillAndReportBlockedAreas) {
  // Without a scheduler in EngineOptions, each set is calculated before it returns, so the results
  // are read with no runPending.
  Sheet s;
  ASSERT_TRUE(s.set("A1", "=SEQUENCE(3)"));
  EXPECT_TRUE(sameValue(s.get("A1"), 1.0));
  EXPECT_TRUE(sameValue(s.get("A3"), 3.0));
  ASSERT_TRUE(s.engine.spillRange("book", "s1", 0, 0).has_value());
  EXPECT_EQ(*s.engine.spillRange("book", "s1", 0, 0), (CellRange{0, 0, 2, 0}));
  // Dependents of spilled cells follow the array.
  ASSERT_TRUE(s.set("B1", "=SUM(A1:A3)+A3"));
  // Reading the spilled cells: SUM(1,2,3)+3 = 9.
  EXPECT_TRUE(sameValue(s.get("B1"), 9.0));
  ASSERT_TRUE(s.set("A1", "=SEQUENCE(3,1,10)"));
  // SEQUENCE(3,1,10) spills 10, 11, 12, so B1 = 33 + 12 = 45.
  EXPECT_TRUE(sameValue(s.get("B1"), 33.0 + 12.0));
  // A value in the way: #SPILL!, and the other cells are cleared.
  ASSERT_TRUE(s.set("A2", "x"));
  EXPECT_TRUE(sameValue(s.get("A1"), ErrorValue::Spill));
  EXPECT_TRUE(s.get("A3").isEmpty());
  // Clearing it lets the array spill again; undo of the value too.
  ASSERT_TRUE(s.kit.undo());
  EXPECT_TRUE(sameValue(s.get("A1"), 10.0));
  EXPECT_TRUE(sameValue(s.get("A2"), 11.0));
  // Shrinking clears what is no longer covered.
  ASSERT_TRUE(s.set("A1", "=SEQUENCE(2)"));
  EXPECT_TRUE(s.get("A3").isEmpty());
  // Clearing the anchor also clears the cells its array had filled.
  ASSERT_TRUE(s.set("A1", nullptr));
  EXPECT_TRUE(s.get("A2").isEmpty());
}

TEST(Spill, ArrayFunctionsAndOperators) {
  Sheet s;
  // Column A holds 3, 1, 3, 2 and column B holds b, a, c, a.
  ASSERT_TRUE(s.setRows("A1", {{3, "b"}, {1, "a"}, {3, "c"}, {2, "a"}}));
  // UNIQUE keeps first occurrences, 3, 1, 2, in D1:D3, so D4 stays empty.
  ASSERT_TRUE(s.set("D1", "=UNIQUE(A1:A4)"));
  EXPECT_TRUE(sameValue(s.get("D3"), 2.0));
  EXPECT_TRUE(s.get("D4").isEmpty());
  // Sorting descending on the first column gives (3,b), (3,c), (2,a), (1,a). The equal keys keep b
  // before c, as in the source rows.
  ASSERT_TRUE(s.set("E1", "=SORT(A1:B4,1,-1)"));
  EXPECT_TRUE(sameValue(s.get("E1"), 3.0));
  EXPECT_TRUE(sameValue(s.get("F4"), "a"));
  EXPECT_TRUE(sameValue(s.get("F2"), "c"));  // stable
  ASSERT_TRUE(s.set("H1", "=FILTER(B1:B4,A1:A4=3)"));
  EXPECT_TRUE(sameValue(s.get("H2"), "c"));
  // No row has A > 5, so the third argument is returned. Without one, as in J1, the result is
  // #CALC!.
  ASSERT_TRUE(s.set("I1", "=FILTER(B1:B4,A1:A4>5,\"yok\")"));
  EXPECT_TRUE(sameValue(s.get("I1"), "yok"));
  ASSERT_TRUE(s.set("J1", "=FILTER(B1:B4,A1:A4>5)"));
  EXPECT_TRUE(sameValue(s.get("J1"), ErrorValue::Calc));
  // A1:A4 laid across A6:D6, so D6 takes A4's value of 2.
  ASSERT_TRUE(s.set("A6", "=TRANSPOSE(A1:A4)"));
  EXPECT_TRUE(sameValue(s.get("D6"), 2.0));
  // Operators apply element by element: 30, 10, 30, 20 in A8:A11.
  ASSERT_TRUE(s.set("A8", "=A1:A4*10"));
  EXPECT_TRUE(sameValue(s.get("A11"), 20.0));
  ASSERT_TRUE(s.set("B8", "=ABS(-A1:A2)"));
  EXPECT_TRUE(sameValue(s.get("B9"), 1.0));
  ASSERT_TRUE(s.set("C8", "={1,2;3,4}"));
  EXPECT_TRUE(sameValue(s.get("D9"), 4.0));
  // Changing a source cell refreshes the arrays that read it: A8 = 9*10 and UNIQUE now starts with
  // 9.
  ASSERT_TRUE(s.set("A1", 9));
  EXPECT_TRUE(sameValue(s.get("A8"), 90.0));
  EXPECT_TRUE(sameValue(s.get("D1"), 9.0));
}

}  // namespace
}  // namespace telvo::kit::formula::test
