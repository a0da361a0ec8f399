// The script worker end to end: real CPython in a child process, the telvo
// module, and grid calls against the fixture's workbook.
#include "grid_fixture.hpp"
#include "python/framing.hpp"
#include "python/runner.hpp"
#include "python/texts.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace telvo::python::test {
namespace {

// Each test gets a new ScriptRunner that posts its work to io_ and makes grid calls against the
// fixture's workbook; nothing advances unless the test pumps io_.
class RunnerTest : public GridFixture {
 protected:
  // The base SetUp runs first because the runner is built on *grid_, which must already exist.
  void SetUp() override {
    GridFixture::SetUp();
    runner_ = std::make_unique<ScriptRunner>(io_, *grid_);
  }
  // Dropping the runner here means its worker is gone before io_ and the fixture's grid are
  // destroyed.
  void TearDown() override { runner_.reset(); }

  /// Runs the loop until `done` holds (bounded so that a hang fails instead of blocking the suite).
  void runUntil(const std::function<bool()>& done) {
    // At most 6000 rounds of 10 ms, so a stuck run fails after about a minute. restart() is needed
    // each round because an io_context that ran out of work stays stopped, and run_for would then
    // return at once.
    for (int i = 0; i < 6000 && !done(); ++i) {
      io_.restart();
      io_.run_for(std::chrono::milliseconds(10));
    }
    // On a timeout this assertion only leaves runUntil, so run() falls back to an empty result.
    ASSERT_TRUE(done()) << "the run did not end";
  }

  // Starts one script, pumps the loop until its completion callback fires, and returns that
  // result, or a default RunResult if the run never ended.
  RunResult run(const std::string& code) {
    std::optional<RunResult> out;
    runner_->run(code, [&](const RunResult& r) { out = r; });
    runUntil([&] { return out.has_value(); });
    return out.value_or(RunResult{});
  }

  boost::asio::io_context io_;
  std::unique_ptr<ScriptRunner> runner_;
};

// One parameterised module check: the gtest name suffix, the Python source, and the exact stdout.
struct ModuleCase {
  const char* name;
  const char* code;
  const char* output;  ///< expected stdout
};

// Each script prints what the module answered.
const ModuleCase kModuleCases[] = {
    {"empty_cell_is_none", "import telvo\nprint(repr(telvo.tablo().sayfa().oku('D9')))", "None\n"},
    {"one_cell_range_is_a_row", "import telvo\ns = telvo.tablo().sayfa()\ns.yaz('A1', 7)\nprint(s.oku('A1:A1'))", "[[7]]\n"},
    {"write_answers_the_size", "import telvo\ns = telvo.tablo().sayfa()\nprint(s.yaz('B2', 5), s.temizle('B2'))", "{'rows': 1, 'cols': 1} None\n"},
    {"formula_is_recalculated", "import telvo\ns = telvo.tablo().sayfa('Sayfa2')\ns.yaz('A1', [[2, '=A1*21']])\nprint(s.oku('B1'))", "42\n"},
    {"row_zero_is_refused",
     "import telvo\ntry:\n    telvo.tablo().sayfa().satir_ekle(0)\nexcept telvo.TelvoHatasi as e:\n    print(e.kod, '|', e)",
     "invalid_payload | invalid_payload: `start` ≥ 0 ve `count` ≥ 1 tamsayı olmalı\n"},
    {"bad_column_before_any_call",
     "import telvo\ntelvo._baglan(lambda m, p: print('çağrı', m))\ntry:\n    telvo.tablo().sayfa().sutun_ekle('A1')\nexcept ValueError as e:\n    print(e)",
     "Geçersiz sütun: 'A1'\n"},
    {"column_letters", "import telvo\nprint(telvo._sutun_no('A'), telvo._sutun_no('z'), telvo._sutun_no('AA'), telvo._sutun_no(''))", "0 25 26 -1\n"},
    {"missing_sheet", "import telvo\ntry:\n    telvo.tablo().sayfa('Yok').oku('A1')\nexcept telvo.TelvoHatasi as e:\n    print(e)",
     "sheet_not_found: Sayfa yok: Yok\n"},
    {"sheets_and_selection", "import telvo\nt = telvo.tablo()\nprint(t.sayfalar(), t.secim())", "['Sayfa1', 'Sayfa2'] (Sayfa('Sayfa1'), 'A1')\n"},
    {"top_level_await", "import asyncio\nawait asyncio.sleep(0)\nprint('bitti')", "bitti\n"},
    {"unbound_module", "import telvo\ntelvo._baglan(None)\ntry:\n    telvo.tablo().sayfalar()\nexcept RuntimeError as e:\n    print(e)",
     "telvo: tabloya bağlı değil\n"},
};

class ModuleTest : public RunnerTest, public ::testing::WithParamInterface<ModuleCase> {};

// Every case must finish without error and print exactly the expected text, trailing newline
// included.
TEST_P(ModuleTest, PrintsWhatTheModuleAnswers) {
  const auto r = run(GetParam().code);
  EXPECT_TRUE(r.ok) << r.error.value_or("");
  EXPECT_EQ(r.output, GetParam().output);
}

// Case names become test names, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Telvo, ModuleTest, ::testing::ValuesIn(kModuleCases), [](const auto& info) { return std::string(info.param.name); });

// hizala='sag' arrives as ht 3 and kalin=True as bl 1. The bare second call leaves both untouched,
// yet the count is two undo steps after the two calls. kalin=False then writes bl 0 instead of
// being left out.
TEST_F(RunnerTest, BicimleSendsOnlyGivenArgumentsAndFalseSwitchesOff) {
  ASSERT_TRUE(run("import telvo\ns = telvo.tablo().sayfa()\ns.bicimle('A1', kalin=True, hizala='sag')\ns.bicimle('A1')").ok);
  EXPECT_EQ(style(0, 0).at("bl"), 1);
  EXPECT_EQ(style(0, 0).at("ht"), 3);
  EXPECT_EQ(undoSteps(), 2u);
  ASSERT_TRUE(run("import telvo\ntelvo.tablo().sayfa().bicimle('A1', kalin=False)").ok);
  EXPECT_EQ(style(0, 0).at("bl"), 0);
}

TEST_F(RunnerTest, SayfaWithoutANameFollowsTheActiveSheet) {
  // The script writes, waits for the engine to switch sheets through a grid read, and writes again.
  std::optional<RunResult> out;
  bool switched = false;
  // Switches the active sheet once, on the first set-range-values command, that is, after the
  // first write. The flag keeps the second write from switching again.
  auto sub = kit_.onCommandExecuted([&](const kit::CommandInfo& info) {
    if (!switched && info.id == "sheet.command.set-range-values") {
      switched = true;
      // "s2" is the sheet that the later check reads back as Sayfa2.
      kit_.setActiveSheet(*book_, "s2");
    }
  });
  runner_->run("import telvo\ns = telvo.tablo().sayfa()\ns.yaz('A1', 'önce')\ns.yaz('A1', 'sonra')", [&](const RunResult& r) { out = r; });
  runUntil([&] { return out.has_value(); });
  ASSERT_TRUE(out->ok) << out->error.value_or("");
  // A sheet taken without a name is resolved on each call, so the second write follows the switch.
  EXPECT_EQ(value(0, 0, "Sayfa1"), json::value("önce"));
  EXPECT_EQ(value(0, 0, "Sayfa2"), json::value("sonra"));
}

TEST_F(RunnerTest, OutputBeforeAnExceptionIsKeptAndTheTracebackIsCleaned) {
  // The script's third line raises, and the text printed before it must survive.
  const auto r = run("import telvo\nprint('bir')\ntelvo.tablo().sayfa('Yok').oku('A1')\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "bir\n");
  // Timing is reported even though the script failed, unlike a stopped run.
  ASSERT_TRUE(r.ms.has_value());
  // The <exec> frame is rewritten to the script's own line, and frames inside the telvo module are
  // hidden.
  EXPECT_EQ(r.error.value_or(""),
            "Traceback (most recent call last):\n"
            "  betik, satır 3\n"
            "    telvo.tablo().sayfa('Yok').oku('A1')\n"
            "telvo.TelvoHatasi: sheet_not_found: Sayfa yok: Yok");
}

TEST_F(RunnerTest, MessagesTooLargeForAFrameRaiseInTheScript) {
  // The engine would refuse such a frame and end the worker; the script gets
  // a Python error instead, and the worker goes on.
  const std::string limit = std::to_string(kMaxFrame);
  // Both a print of kMaxFrame characters and a write of that many characters must raise ValueError
  // inside Python. Each handler prints the message, and the run itself succeeds.
  const auto r = run("import telvo\n"
                     "for yap in (lambda: print('x' * " + limit + "), lambda: telvo.tablo().sayfa().yaz('A1', 'x' * " + limit + ")):\n"
                     "    try:\n"
                     "        yap()\n"
                     "    except ValueError as e:\n"
                     "        print(e)\n");
  EXPECT_TRUE(r.ok) << r.error.value_or("");
  const std::string line = std::string(texts::kMessageTooLarge) + "\n";
  EXPECT_EQ(r.output, line + line);
  // The worker outlives both refusals and takes the next run.
  EXPECT_TRUE(run("print('sonra')").ok);
}

TEST_F(RunnerTest, SyntaxErrorNamesTheScriptLine) {
  const auto r = run("x = 1\ny = (\n");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.value_or("").find("  betik, satır 2"), std::string::npos) << *r.error;
  EXPECT_EQ(r.error->find("/telvo/"), std::string::npos) << *r.error;
}

// The second run gets a new global namespace, so x is gone, but the imported telvo module and the
// attribute set on it persist.
TEST_F(RunnerTest, GlobalsAreFreshButModulesStay) {
  ASSERT_TRUE(run("import telvo\nx = 1\ntelvo.isaret = 'kaldı'").ok);
  // A normal run leaves the worker loaded.
  EXPECT_TRUE(runner_->ready());
  const auto r = run("import sys\nprint('telvo' in sys.modules, sys.modules['telvo'].isaret)\nprint(x)");
  EXPECT_FALSE(r.ok);
  // The first print runs before print(x) raises NameError, so its output is kept.
  EXPECT_EQ(r.output, "True kaldı\n");
  EXPECT_NE(r.error.value_or("").find("NameError: name 'x' is not defined"), std::string::npos) << *r.error;
}

TEST_F(RunnerTest, BusyRefusalLeavesTheCurrentRunAlone) {
  std::optional<RunResult> first, second;
  runner_->run("import time\nprint('başladı')\ntime.sleep(0.2)\nprint('bitti')", [&](const RunResult& r) { first = r; });
  // While the first script sleeps, a second run is refused at once. run answers 0 and calls the
  // callback before returning, with kBusy and no output.
  ASSERT_EQ(runner_->run("print(1)", [&](const RunResult& r) { second = r; }), 0u);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->ok);
  EXPECT_EQ(second->output, "");
  EXPECT_EQ(second->error.value_or(""), texts::kBusy);
  // The refusal must not disturb the first run, which prints both lines.
  runUntil([&] { return first.has_value(); });
  EXPECT_TRUE(first->ok);
  EXPECT_EQ(first->output, "başladı\nbitti\n");
}

TEST_F(RunnerTest, StopEndsAnEndlessLoopAndTheNextRunLoadsAgain) {
  std::optional<RunResult> out;
  // The third callback receives text while the script runs; calling stop() from inside it
  // interrupts the endless loop.
  runner_->run("print('döngü')\nwhile True: pass", [&](const RunResult& r) { out = r; }, [&](const std::string&) { runner_->stop(); });
  runUntil([&] { return out.has_value(); });
  EXPECT_FALSE(out->ok);
  EXPECT_TRUE(out->stopped);
  EXPECT_EQ(out->output, "döngü\n");
  EXPECT_EQ(out->error.value_or(""), texts::kStopped);
  // A stopped run reports no timing.
  EXPECT_FALSE(out->ms.has_value());
  // Stop takes the worker down, so neither ready nor running holds afterwards.
  EXPECT_FALSE(runner_->ready());
  EXPECT_FALSE(runner_->running());
  // The next run starts a fresh worker, and the module has no leftover attributes.
  const auto again = run("import telvo\nprint(hasattr(telvo, 'isaret'))");
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.output, "False\n");
}

TEST_F(RunnerTest, StopDuringAGridCallDropsItsReply) {
  std::function<void(bool)> pending;
  // The hook stores the completion instead of calling it, which holds the script's oku call open
  // inside the engine.
  grid_->setCalculationWait([&](std::chrono::milliseconds, std::function<void(bool)> done) { pending = std::move(done); });
  std::optional<RunResult> out;
  runner_->run("import telvo\ntelvo.tablo().sayfa().oku('A1')\nprint('olmamalı')", [&](const RunResult& r) { out = r; });
  // Once pending is set, the script is blocked on its grid call.
  runUntil([&] { return static_cast<bool>(pending); });
  runner_->stop();
  // stop() delivers the stopped result before it returns.
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->stopped);
  pending(true);  // the call completes on the engine's side; its reply goes nowhere
  // Pumps for 50 ms so a late reply could reach the script; none of the script's later output may
  // appear.
  io_.restart();
  io_.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(out->output, "");
  EXPECT_FALSE(runner_->running());
}

TEST_F(RunnerTest, WorkerCrashEndsTheRunWithTheWorkerFailure) {
  // Signal 9 kills the worker outright, yet what it printed before still counts.
  const auto r = run("print('önce')\nimport os\nos.kill(os.getpid(), 9)");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "önce\n");
  // rfind at position 0 is a prefix check: the message starts with kWorkerFailure and goes on with
  // the cause.
  EXPECT_EQ(r.error.value_or("").rfind(texts::kWorkerFailure, 0), 0u) << *r.error;
  EXPECT_FALSE(runner_->ready());
  // The next run starts a new worker.
  EXPECT_TRUE(run("print(2)").ok);
}

TEST_F(RunnerTest, TheRunEndsAfterTheFormulaEngineAppliedItsResults) {
  std::vector<std::string> events;
  // Records the wait the runner asks for at the end of a run and completes it later from the loop.
  // The order of the three events then shows that the completion waits for it.
  grid_->setCalculationWait([&](std::chrono::milliseconds limit, std::function<void(bool)> done) {
    events.push_back("wait " + std::to_string(limit.count()));
    boost::asio::post(io_, [&events, done] {
      events.push_back("applied");
      done(false);  // running out of time is ignored at the end of a run
    });
  });
  std::optional<RunResult> out;
  runner_->run("import telvo\ntelvo.tablo().sayfa().yaz('A1', 1)", [&](const RunResult& r) {
    events.push_back("done");
    out = r;
  });
  runUntil([&] { return out.has_value(); });
  EXPECT_TRUE(out->ok);
  // The runner passes a 3000 ms limit, and its completion comes only after the engine applied its
  // results.
  EXPECT_EQ(events, (std::vector<std::string>{"wait 3000", "applied", "done"}));
}

}  // namespace
}  // namespace telvo::python::test
