// The macro recorder: what the user's commands record and the script made of it.
#include "python/recorder.hpp"

#include "grid_fixture.hpp"
#include "python/runner.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace telvo::python::test {
namespace {

// Five-line header that generateScript writes when it is given no title. body() strips it, and
// EmptyStyleWritesNoLine matches against it.
constexpr std::string_view kHeader =
    "# Kaydedilen eylemler — Telvo Eylemleri Kaydet ile oluşturuldu\n"
    "# Çalıştırmadan önce gözden geçirin: adresler kayıttaki gibi mutlaktır.\n"
    "import telvo\n"
    "\n"
    "tablo = telvo.tablo()\n";

// Takes zero-based, inclusive corners. For example, rangeOf(0, 0, 0, 2) is A1:C1.
json::object rangeOf(std::int32_t r0, std::int32_t c0, std::int32_t r1, std::int32_t c1) { return kit::rangeToJson({r0, c0, r1, c1}); }

class RecorderTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    // The recorder calls this predicate to check whether a grid call is running. Changes made
    // while it returns true are left out of the recording, as GridCallsOfAScriptAreNotRecorded
    // checks.
    recorder_.emplace(kit_, [this] { return grid_->executing(); });
  }

 public:
  /// Runs a command on Sayfa1 (or the sheet given in params) and expects it to succeed.
  void run(std::string_view id, json::object params) {
    // Commands that name no sheet go to s1 (Sayfa1).
    if (!params.contains("subUnitId")) params["subUnitId"] = "s1";
    auto r = kit_.executeCommand(id, std::move(params));
    ASSERT_TRUE(r.ok) << id << ": " << r.message;
  }

 protected:
  /// The body of the script recorded so far (without the five header lines).
  std::string body() {
    // stop ends the recording and returns its actions, so this call also ends the recording.
    const std::string script = generateScript(recorder_->stop());
    EXPECT_TRUE(script.starts_with(kHeader)) << script;
    // The min keeps substr in range when the script is shorter than the header.
    return script.substr(std::min(script.size(), kHeader.size()));
  }
  std::optional<MacroRecorder> recorder_;
};

TEST_F(RecorderTest, ValuesOfOneEditFormOneBlock) {
  // The value array has two rows while the range is only B2. Both rows come out as one yaz call
  // from B2, and the formula is written as its text.
  run("sheet.command.set-range-values", {{"range", rangeOf(1, 1, 1, 1)}, {"value", json::array{json::array{json::object{{"v", 5}}}, json::array{json::object{{"f", "=B2*2"}}}}}});
  EXPECT_EQ(body(), "sayfa = tablo.sayfa(\"Sayfa1\")\n\nsayfa.yaz(\"B2\", [[5], [\"=B2*2\"]])\n");
}

// One recorder case: a name used as the test suffix, the commands it runs, and the script lines it
// should produce.
struct ScriptCase {
  const char* name;
  std::function<void(RecorderTest&)> act;
  const char* expected;  ///< the script's lines after the sheet line and its empty line
};

// Runs RecordsAsExpected once for each entry of kCases.
class RecorderCases : public RecorderTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(RecorderCases, RecordsAsExpected) {
  GetParam().act(*this);
  // Every case works on Sayfa1, so its script opens with that sheet line and a blank line.
  EXPECT_EQ(body(), std::string("sayfa = tablo.sayfa(\"Sayfa1\")\n\n") + GetParam().expected);
}

// Worked example: zero-based rows 2 to 3 are rows 3 and 4, which gives satir_sil(3, 2), meaning
// start row and count. insert-row-after on rows 0 to 1 inserts two rows below row 2, which gives
// satir_ekle(3, 2).
const ScriptCase kCases[] = {
    {"delete_rows_3_to_4", [](RecorderTest& t) { t.run("sheet.command.remove-row", {{"range", rangeOf(2, 0, 3, 19)}}); }, "sayfa.satir_sil(3, 2)\n"},
    {"insert_column_before_c", [](RecorderTest& t) { t.run("sheet.command.insert-col-before", {{"range", rangeOf(0, 2, 99, 2)}}); }, "sayfa.sutun_ekle(\"C\")\n"},
    {"insert_two_rows_after_row_1", [](RecorderTest& t) { t.run("sheet.command.insert-row-after", {{"range", rangeOf(0, 0, 1, 0)}}); }, "sayfa.satir_ekle(3, 2)\n"},
    {"delete_column_aa", [](RecorderTest& t) {
       // Columns 1 to 11 are eleven columns starting at B. Zero-based column 26 is AA.
       t.run("sheet.command.insert-col", {{"range", rangeOf(0, 1, 99, 11)}});
       t.run("sheet.command.remove-col", {{"range", rangeOf(0, 26, 99, 26)}});
     },
     "sayfa.sutun_ekle(\"B\", 11)\nsayfa.sutun_sil(\"AA\")\n"},
    {"bold_row_range", [](RecorderTest& t) { t.run("sheet.command.set-bold", {{"range", rangeOf(0, 0, 0, 2)}}); }, "sayfa.bicimle(\"A1:C1\", kalin=True)\n"},
    {"bold_off", [](RecorderTest& t) {
       // set-bold toggles, so the second call on A1 is recorded as kalin=False.
       t.run("sheet.command.set-bold", {{"range", rangeOf(0, 0, 0, 0)}});
       t.run("sheet.command.set-bold", {{"range", rangeOf(0, 0, 0, 0)}});
     },
     "sayfa.bicimle(\"A1\", kalin=True)\nsayfa.bicimle(\"A1\", kalin=False)\n"},
    {"colours_size_alignment", [](RecorderTest& t) {
       // The alignment codes in these calls come out as "sag" for 3 and "orta" for 2.
       t.run("sheet.command.set-text-color", {{"range", rangeOf(1, 1, 2, 2)}, {"value", "#FF0000"}});
       t.run("sheet.command.set-background-color", {{"range", rangeOf(1, 1, 1, 1)}, {"value", "#00FF00"}});
       t.run("sheet.command.set-font-size", {{"range", rangeOf(1, 1, 1, 1)}, {"value", 14.5}});
       t.run("sheet.command.set-horizontal-text-align", {{"range", rangeOf(1, 1, 1, 1)}, {"value", 3}});
       t.run("sheet.command.set-vertical-text-align", {{"range", rangeOf(1, 1, 1, 1)}, {"value", 2}});
       t.run("sheet.command.set-underline", {{"range", rangeOf(1, 1, 1, 1)}});
     },
     "sayfa.bicimle(\"B2:C3\", yazi_rengi=\"#FF0000\")\nsayfa.bicimle(\"B2\", dolgu=\"#00FF00\")\nsayfa.bicimle(\"B2\", boyut=14.5)\n"
     "sayfa.bicimle(\"B2\", hizala=\"sag\")\nsayfa.bicimle(\"B2\", dikey_hizala=\"orta\")\nsayfa.bicimle(\"B2\", alti_cizili=True)\n"},
    {"number_format", [](RecorderTest& t) { t.run("sheet.command.numfmt.set.numfmt", {{"range", rangeOf(0, 0, 4, 0)}, {"pattern", "#,##0.00"}}); },
     "sayfa.bicimle(\"A1:A5\", sayi_bicimi=\"#,##0.00\")\n"},
    {"border_twice_one_comment", [](RecorderTest& t) {
       // Two border commands in a row produce only one "cannot record" comment.
       t.run("sheet.command.set-border-position", {{"range", rangeOf(0, 0, 1, 1)}, {"value", "all"}});
       t.run("sheet.command.set-border-position", {{"range", rangeOf(0, 0, 1, 1)}, {"value", "outside"}});
     },
     "# Kaydedilemedi: kenarlık\n"},
    {"justify_and_wrap_are_comments", [](RecorderTest& t) {
       // Horizontal code 4 (justify) and text wrap have no script form, so each becomes a comment.
       t.run("sheet.command.set-horizontal-text-align", {{"range", rangeOf(0, 0, 0, 0)}, {"value", 4}});
       t.run("sheet.command.set-text-wrap", {{"range", rangeOf(0, 0, 0, 0)}, {"value", 3}});
     },
     "# Kaydedilemedi: yatay hizalama (iki yana)\n# Kaydedilemedi: metni kaydır\n"},
    {"clear_block", [](RecorderTest& t) {
       // A single value object over B2:C5 fills all eight cells, so the script writes four rows of
       // two.
       t.run("sheet.command.set-range-values", {{"range", rangeOf(1, 1, 4, 2)}, {"value", json::object{{"v", "x"}}}});
       t.run("sheet.command.clear-selection-content", {{"range", rangeOf(1, 1, 4, 2)}});
     },
     "sayfa.yaz(\"B2\", [[\"x\", \"x\"], [\"x\", \"x\"], [\"x\", \"x\"], [\"x\", \"x\"]])\nsayfa.temizle(\"B2:C5\")\n"},
    {"clear_formats_is_a_comment", [](RecorderTest& t) {
       // Italic is recorded, but clearing formats is written only as a comment.
       t.run("sheet.command.set-italic", {{"range", rangeOf(0, 0, 0, 0)}});
       t.run("sheet.command.clear-selection-format", {{"range", rangeOf(0, 0, 0, 0)}});
     },
     "sayfa.bicimle(\"A1\", italik=True)\n# Kaydedilemedi: biçimleri temizle\n"},
    {"merge", [](RecorderTest& t) { t.run("sheet.command.add-worksheet-merge", {{"range", rangeOf(0, 0, 1, 2)}}); }, "sayfa.birlestir(\"A1:C2\")\n"},
    {"sizes_and_selection_are_not_recorded", [](RecorderTest& t) {
       // Row height, column width and selection produce no lines. A value typed logical (t 3) is
       // written as True.
       t.run("sheet.command.set-worksheet-row-height", {{"range", rangeOf(0, 0, 0, 0)}, {"value", 30}});
       t.run("sheet.command.set-worksheet-col-width", {{"range", rangeOf(0, 0, 0, 0)}, {"value", 120}});
       t.run("sheet.operation.set-selections", {{"selections", json::array{json::object{{"range", rangeOf(3, 3, 3, 3)}}}}});
       t.run("sheet.command.set-range-values", {{"range", rangeOf(0, 0, 0, 0)}, {"value", json::object{{"v", true}, {"t", 3}}}});
     },
     "sayfa.yaz(\"A1\", True)\n"},
    {"literals", [](RecorderTest& t) {
       // Expected output: 1e21 prints as 1e+21, quotes and the newline are escaped, and Turkish
       // letters stay as they are.
       t.run("sheet.command.set-range-values", {{"range", rangeOf(0, 0, 0, 0)},
                                                {"value", json::array{json::array{json::object{{"v", 0.1}}, json::object{{"v", 1e21}},
                                                                                  json::object{{"v", "\"İğdır\"\n"}}, json::object{{"v", -3}}}}}});
     },
     "sayfa.yaz(\"A1\", [[0.1, 1e+21, \"\\\"İğdır\\\"\\n\", -3]])\n"},
};

// Each test instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Actions, RecorderCases, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

// With no subUnitId the rename applies to s1. The sheet line uses the new name, and the comment
// names the command without its prefix.
TEST_F(RecorderTest, RenamingASheetIsACommentNamingTheCommand) {
  run("sheet.command.set-worksheet-name", {{"name", "Özet"}});
  EXPECT_EQ(body(), "sayfa = tablo.sayfa(\"Özet\")\n\n# Kaydedilemedi: set-worksheet-name\n");
}

// A sheet line is written only when the sheet changes, so the two edits on Sayfa2 share one line.
TEST_F(RecorderTest, ChangesOnTwoSheetsNameEachSheetOnce) {
  run("sheet.command.set-range-values", {{"range", rangeOf(0, 0, 0, 0)}, {"value", json::object{{"v", 1}}}});
  run("sheet.command.set-range-values", {{"subUnitId", "s2"}, {"range", rangeOf(0, 0, 0, 0)}, {"value", json::object{{"v", 2}}}});
  run("sheet.command.set-range-values", {{"subUnitId", "s2"}, {"range", rangeOf(1, 0, 1, 0)}, {"value", json::object{{"v", 3}}}});
  EXPECT_EQ(body(),
            "sayfa = tablo.sayfa(\"Sayfa1\")\n\nsayfa.yaz(\"A1\", 1)\n"
            "sayfa = tablo.sayfa(\"Sayfa2\")\n\nsayfa.yaz(\"A1\", 2)\nsayfa.yaz(\"A2\", 3)\n");
}

// The grid calls run while grid_->executing() is true, so none of them is recorded. The later
// manual edit is recorded at the address its command gives, E5.
TEST_F(RecorderTest, GridCallsOfAScriptAreNotRecorded) {
  ASSERT_TRUE(call("grid.write", R"({"sheet":"Sayfa1","range":"A1","values":[[1,2]]})"));
  ASSERT_TRUE(call("grid.format", R"({"sheet":"Sayfa1","range":"A1","style":{"bold":true}})"));
  ASSERT_TRUE(call("grid.structure", R"({"sheet":"Sayfa1","op":"insertRows","start":0,"count":1})"));
  run("sheet.command.set-range-values", {{"range", rangeOf(4, 4, 4, 4)}, {"value", json::object{{"v", "el"}}}});
  EXPECT_EQ(body(), "sayfa = tablo.sayfa(\"Sayfa1\")\n\nsayfa.yaz(\"E5\", \"el\")\n");
}

TEST_F(RecorderTest, BackgroundChangesWithoutATriggerAreNotRecorded) {
  // A mutation run on its own (no command) is the formula engine's kind of change.
  auto payload = std::make_shared<kit::CellsPayload>();
  kit::CellEdit e;
  e.row = 0;
  e.cell.col = 0;
  e.cell.kind = kit::ValueKind::Number;
  e.cell.v.number = 4;
  e.mask = kit::kEditContent;
  payload->block.edits.push_back(e);
  // Places the number 4 in A1 through the mutation alone. No command triggers it, so the recorder
  // sees no user action.
  ASSERT_TRUE(kit_.executeCommand("sheet.mutation.set-range-values", {{"subUnitId", "s1"}}, payload).ok);
  EXPECT_TRUE(recorder_->stop().empty());
}

TEST_F(RecorderTest, ARunningScriptsEditsAreNotRecorded) {
  // Drops the fixture's recorder so that only control records. control's predicate also counts the
  // time the runner is running.
  recorder_.reset();
  boost::asio::io_context io;
  ScriptRunner runner(io, *grid_);
  RecorderControl control(kit_, [&] { return runner.running() || grid_->executing(); });
  ASSERT_TRUE(control.start());
  std::optional<RunResult> result;
  runner.run(
      "import telvo\n"
      "s = telvo.tablo().sayfa('Sayfa1')\n"
      "s.yaz('A1', [[1, 2], [3, 4]])\n"
      "s.bicimle('A1:B2', kalin=True, dolgu='#FFFF00')\n"
      "s.satir_ekle(1)\n"
      "s.temizle('B3')\n",
      [&](const RunResult& r) { result = r; });
  // Polls for up to 6000 × 10 ms, that is 60 seconds. restart lets run_for run again after a
  // previous call returned because the context had run out of work.
  for (int i = 0; i < 6000 && !result; ++i) {
    io.restart();
    io.run_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(result && result->ok) << (result ? result->error.value_or("") : "the run did not end");
  // The script did change the workbook: its rows moved down by one.
  EXPECT_EQ(value(1, 0), json::value(1));
  EXPECT_EQ(value(2, 0), json::value(3));
  EXPECT_EQ(value(2, 1), json::value(nullptr));
  run("sheet.command.set-range-values", {{"range", rangeOf(9, 0, 9, 0)}, {"value", json::object{{"v", "kullanıcı"}}}});
  auto script = control.stop();
  ASSERT_TRUE(script);
  // ends_with skips the header. Only the user's A10 edit follows the sheet line.
  EXPECT_TRUE(script->code.ends_with("sayfa = tablo.sayfa(\"Sayfa1\")\n\nsayfa.yaz(\"A10\", \"kullanıcı\")\n")) << script->code;
  // The script's bicimle call must not appear, which shows its formatting was not recorded.
  EXPECT_EQ(script->code.find("bicimle"), std::string::npos) << script->code;
}

TEST(RecorderControl, NumbersRecordingsAndSkipsEmptyOnes) {
  kit::Kit kit;
  ASSERT_TRUE(kit.createWorkbook(json::object{{"id", "b"}, {"sheetOrder", json::array{"s1"}}, {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Veri"}}}}}}));
  bool scripted = false;
  RecorderControl control(kit, [&] { return scripted; });
  std::vector<std::pair<std::string_view, json::value>> events;
  // events collects each event the bridge reports, with its data.
  auto methods = recorderBridgeMethods(control, [&](std::string_view ev, const json::value& d) { events.emplace_back(ev, d); });
  // Calls a bridge method with empty parameters and unwraps both layers of its result.
  auto call = [&](std::string_view m) { return methods(m, {}).value().value(); };

  EXPECT_EQ(call("recorder.start"), (json::value{{"recording", true}}));
  // A recording with no actions gives script null and uses up no number, so the first real
  // recording is "Kayıt 1".
  EXPECT_EQ(call("recorder.stop"), (json::value{{"recording", false}, {"script", nullptr}}));

  call("recorder.start");
  // start fails while a recording is already running.
  EXPECT_FALSE(control.start()) << "only one recording at a time";
  // While scripted is true the A1 edit is skipped, so the script holds only B1.
  scripted = true;
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", rangeOf(0, 0, 0, 0)}, {"value", json::object{{"v", 1}}}}).ok);
  scripted = false;
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", rangeOf(0, 1, 0, 1)}, {"value", json::object{{"v", 2}}}}).ok);
  const json::value stopped = call("recorder.stop");
  const std::string code(stopped.at("script").at("code").as_string());
  EXPECT_EQ(stopped.at("script").at("name"), "Kayıt 1");
  EXPECT_TRUE(code.starts_with("# Kayıt 1 — Telvo Eylemleri Kaydet ile oluşturuldu\n")) << code;
  EXPECT_TRUE(code.ends_with("sayfa = tablo.sayfa(\"Veri\")\n\nsayfa.yaz(\"B1\", 2)\n")) << code;
  EXPECT_EQ(call("recorder.state").at("last").at("name"), "Kayıt 1");

  // Changes after the stop are not recorded; the next recording is number 2.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", rangeOf(0, 2, 0, 2)}, {"value", json::object{{"v", 3}}}}).ok);
  // The C1 edit came before this start, so the second recording must not mention C1.
  call("recorder.start");
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"range", rangeOf(0, 3, 0, 3)}, {"value", json::object{{"v", 4}}}}).ok);
  const json::value second = call("recorder.stop");
  EXPECT_EQ(second.at("script").at("name"), "Kayıt 2");
  EXPECT_EQ(std::string(second.at("script").at("code").as_string()).find("C1"), std::string::npos);

  // Six matches the three start and three stop calls made through the bridge. Only the first two
  // payloads are checked here.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].second, (json::value{{"recording", true}}));
  EXPECT_EQ(events[1].second, (json::value{{"recording", false}}));
}

TEST(RecorderScript, LiteralsOfValuesThatCannotBeTyped) {
  RecordedAction a;
  a.kind = RecordedAction::Kind::Values;
  a.sheet = "A \"B\"";
  // NaN and null both come out as None, and false as False.
  a.values = {{json::value(std::numeric_limits<double>::quiet_NaN()), json::value(nullptr), json::value(false)}};
  // The title replaces the default header's first line. The sheet name's quotes are escaped in the
  // sheet line.
  const std::string script = generateScript({a}, "Başlık");
  EXPECT_TRUE(script.starts_with("# Başlık — ")) << script;
  EXPECT_TRUE(script.ends_with("sayfa = tablo.sayfa(\"A \\\"B\\\"\")\n\nsayfa.yaz(\"A1\", [[None, None, False]])\n")) << script;
}

// A style action with no attributes writes the sheet line and nothing else.
TEST(RecorderScript, EmptyStyleWritesNoLine) {
  RecordedAction a;
  a.kind = RecordedAction::Kind::Style;
  a.sheet = "S";
  EXPECT_EQ(generateScript({a}), std::string(kHeader) + "sayfa = tablo.sayfa(\"S\")\n\n");
}

}  // namespace
}  // namespace telvo::python::test
