// The recorder's real test: actions performed through the kit's commands on a
// workbook while recording, the script generated from them replayed by the
// executable (`telvo-diru run`) on a fresh copy of the starting workbook, and
// the replayed workbook compared with the recording session's: sheets, sizes,
// merges, and every cell's formula or value, type and style.
#include "documents/native_format.hpp"
#include "kit/formula/engine.hpp"
#include "kit/grid_actions.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "locale/turkish_locale.hpp"
#include "python/recorder.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace telvo::python::test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using kit::CellRange;

json::object cell(json::value v) { return json::object{{"v", std::move(v)}}; }

/// Two sheets; "Veri" holds a small table with a formula and a styled header.
json::object startingSnapshot() {
  json::object rows;
  const char* names[] = {"Kalem", "Adet", "Fiyat"};
  json::object header;
  for (int c = 0; c < 3; ++c) header[std::to_string(c)] = json::object{{"v", names[c]}, {"s", json::object{{"bl", 1}}}};
  rows["0"] = header;
  const char* items[] = {"Çay", "Şeker", "Un", "Ayran"};
  for (int r = 1; r <= 4; ++r) {
    rows[std::to_string(r)] = json::object{{"0", cell(items[r - 1])}, {"1", cell(5 - r)}, {"2", cell(2.5 * r)},
                                           {"3", json::object{{"f", "=B" + std::to_string(r + 1) + "*C" + std::to_string(r + 1)}}}};
  }
  json::object veri{{"id", "s1"}, {"name", "Veri"}, {"rowCount", 40}, {"columnCount", 12}, {"cellData", rows}};
  json::object ozet{{"id", "s2"}, {"name", "Özet"}, {"rowCount", 40}, {"columnCount", 12},
                    {"cellData", json::object{{"0", json::object{{"0", cell("Toplam")}}}}}};
  return json::object{{"id", "kitap"},
                      {"name", "Kitap"},
                      {"sheetOrder", json::array{"s1", "s2"}},
                      {"sheets", json::object{{"s1", veri}, {"s2", ozet}}}};
}

/// A sheet as compared: size, merges and every stored cell (formula cells by
/// their formula, as the recording session computes no values).
json::object dumpSheet(const kit::Workbook& book, const kit::Worksheet& sheet) {
  json::object cells;
  sheet.forEachCell({0, 0, sheet.config().rowCount - 1, sheet.config().columnCount - 1}, [&](std::int32_t row, const kit::Cell& c) {
    json::object o = kit::cellToJson(book, c);
    if (o.contains("f")) o.erase("v");
    o.erase("si");
    // A logical value is stored as true or as 1 typed logical: both are TRUE.
    if (const auto* t = o.if_contains("t"); t && kit::asNumber(t) && *kit::asNumber(t) == 3 && o.contains("v") && !o.contains("f")) {
      o["v"] = kit::truthy(o.if_contains("v"));
    }
    // The type field says nothing more when it is the value's own kind.
    if (const auto* t = o.if_contains("t"); t && kit::asNumber(t)) {
      const auto* v = o.if_contains("v");
      const double kind = !v ? 0 : v->is_string() ? 1 : v->is_bool() ? 3 : v->is_number() ? 2 : -1;
      if (o.contains("f") || *kit::asNumber(t) == kind) o.erase("t");
    }
    if (o.empty()) return;
    cells[kit::formatA1(CellRange::cell(row, static_cast<std::int32_t>(c.col)))] = std::move(o);
  });
  json::array merges;
  for (const auto& m : sheet.merges()) merges.push_back(json::string(kit::formatA1(m)));
  return json::object{{"rows", sheet.config().rowCount}, {"cols", sheet.config().columnCount}, {"merges", merges}, {"cells", cells}};
}

json::object dumpBook(const kit::Workbook& book) {
  json::object out;
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    const auto& s = book.sheetAt(i);
    out[std::to_string(i) + ":" + s.name()] = dumpSheet(book, s);
  }
  return out;
}

/// Runs a command line; the exit status, with its output in `output`.
int runProgram(const std::string& command, std::string& output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

/// The executable that replays: the one built beside this test, or TELVO_BIN.
std::string executable() {
  const char* given = std::getenv("TELVO_BIN");
  return quoted(given && *given ? fs::path(given) : fs::path(TELVO_DIRU_BIN));
}

/// The recording session: a kit with the Turkish locale, as in the application.
class Session {
 public:
  Session() : locale_(locale::installTurkishLocale(kit_)), formulas_(kit_) {
    book_ = kit_.createWorkbook(startingSnapshot()).value();
  }
  kit::Kit& kit() { return kit_; }
  kit::Workbook& book() { return *book_; }
  kit::Worksheet& sheet(std::string_view name) { return *book_->sheetByName(name); }
  /// Types `text` into a cell of "Veri" as the cell editor commits it.
  void type(std::int32_t row, std::int32_t col, std::string_view text, std::string_view sheetName = "Veri") {
    auto r = kit::commitEditorText(kit_, *book_, sheet(sheetName), row, col, text);
    ASSERT_TRUE(r.ok) << text << ": " << r.message;
  }
  /// Runs a command on "Veri" (unless the parameters name another sheet).
  void run(std::string_view id, json::object params) {
    if (!params.contains("subUnitId")) params["subUnitId"] = "s1";
    auto r = kit_.executeCommand(id, std::move(params));
    ASSERT_TRUE(r.ok) << id << ": " << r.message;
  }

 private:
  kit::Kit kit_;
  std::vector<kit::Subscription> locale_;
  // References in formulas follow inserted and removed rows through the formula engine, as in the application.
  kit::formula::Engine formulas_;
  kit::Workbook* book_ = nullptr;
};

json::object rangeOf(std::int32_t r0, std::int32_t c0, std::int32_t r1, std::int32_t c1) { return kit::rangeToJson({r0, c0, r1, c1}); }

struct ReplayCase {
  const char* name;
  std::function<void(Session&)> act;
  /// A line the script must hold (its main recorded call).
  const char* expectLine;
  /// For changes a script cannot make: takes them out of the recorded workbook's
  /// dump, so that the replay must match everything else.
  std::function<void(json::object&)> unsupported = nullptr;
};

/// Drops a style attribute from every cell of a dump.
void dropStyleKey(json::object& dump, std::string_view key) {
  for (auto& sheet : dump) {
    for (auto& c : sheet.value().at("cells").as_object()) {
      auto& cellRecord = c.value().as_object();
      if (auto* st = cellRecord.if_contains("s"); st && st->is_object()) {
        st->as_object().erase(key);
        if (st->as_object().empty()) cellRecord.erase("s");
      }
    }
    auto& cells = sheet.value().at("cells").as_object();
    for (auto it = cells.begin(); it != cells.end();) {
      it = it->value().as_object().empty() ? cells.erase(it) : std::next(it);
    }
  }
}

const ReplayCase kCases[] = {
    {"typed_values",
     [](Session& s) {
       s.type(6, 0, "Süt");
       s.type(6, 1, "1.234,5");
       s.type(6, 2, "%15");
       s.type(7, 1, "DOĞRU");
       s.type(7, 2, "15.12.2026");
       s.type(8, 0, "'0123");
     },
     "sayfa.yaz(\"A7\", \"Süt\")"},
    {"typed_formulas",
     [](Session& s) {
       s.type(5, 3, "=TOPLA(D2:D5)");
       s.type(6, 3, "=EĞER(D6>10;D6*1,5;0)");
       s.type(7, 3, "=ORTALAMA(B2:B5)");
     },
     "sayfa.yaz(\"D6\", \"=TOPLA(D2:D5)\")"},
    {"overwrite_and_clear",
     [](Session& s) {
       s.type(1, 0, "Kahve");
       s.type(2, 1, "");
       s.run("sheet.command.clear-selection-content", {{"range", rangeOf(3, 0, 4, 2)}});
     },
     "sayfa.temizle(\"A4:C5\")"},
    {"font_and_fill",
     [](Session& s) {
       s.run("sheet.command.set-bold", {{"range", rangeOf(1, 0, 4, 0)}});
       s.run("sheet.command.set-italic", {{"range", rangeOf(1, 1, 2, 2)}});
       s.run("sheet.command.set-underline", {{"range", rangeOf(0, 0, 0, 2)}});
       s.run("sheet.command.set-text-color", {{"range", rangeOf(1, 2, 4, 2)}, {"value", "#C00000"}});
       s.run("sheet.command.set-background-color", {{"range", rangeOf(0, 0, 0, 3)}, {"value", "#FFF2CC"}});
       s.run("sheet.command.set-font-size", {{"range", rangeOf(0, 0, 0, 3)}, {"value", 14}});
       s.run("sheet.command.set-bold", {{"range", rangeOf(0, 1, 0, 1)}});
     },
     "sayfa.bicimle(\"A2:A5\", kalin=False)"},
    {"alignment_and_number_format",
     [](Session& s) {
       s.run("sheet.command.set-horizontal-text-align", {{"range", rangeOf(0, 0, 4, 0)}, {"value", 2}});
       s.run("sheet.command.set-vertical-text-align", {{"range", rangeOf(0, 0, 4, 3)}, {"value", 1}});
       s.run("sheet.command.numfmt.set.numfmt", {{"range", rangeOf(1, 2, 4, 3)}, {"pattern", "#,##0.00\" ₺\""}});
       s.run("sheet.command.numfmt.set.numfmt", {{"range", rangeOf(1, 1, 4, 1)}, {"pattern", "0%"}});
     },
     "sayfa.bicimle(\"B2:B5\", sayi_bicimi=\"0%\")"},
    {"insert_and_delete_rows",
     [](Session& s) {
       s.run("sheet.command.insert-row-before", {{"range", rangeOf(2, 0, 3, 11)}});
       s.type(2, 0, "Yeni");
       s.run("sheet.command.remove-row", {{"range", rangeOf(5, 0, 5, 11)}});
     },
     "sayfa.satir_ekle(3, 2)"},
    {"insert_and_delete_columns",
     [](Session& s) {
       // The column to the left has no formats: an insertion through the script
       // copies those of its left neighbour, the grid's own does not.
       s.run("sheet.command.insert-col-before", {{"range", rangeOf(0, 4, 39, 4)}});
       s.type(0, 4, "Birim");
       s.run("sheet.command.remove-col", {{"range", rangeOf(0, 1, 39, 2)}});
     },
     "sayfa.sutun_sil(\"B\", 2)"},
    {"sort",
     [](Session& s) { s.run("sheet.command.sort-range-asc", {{"range", rangeOf(1, 0, 4, 3)}}); },
     "sayfa.yaz(\"A2\", [[\"Ayran\""},
    {"fill_series_and_formulas",
     [](Session& s) {
       s.type(10, 0, "1");
       s.type(11, 0, "2");
       s.run("sheet.command.auto-fill", {{"sourceRange", rangeOf(10, 0, 11, 0)}, {"targetRange", rangeOf(12, 0, 15, 0)}});
       s.type(10, 1, "=A11*2");
       s.run("sheet.command.auto-fill", {{"sourceRange", rangeOf(10, 1, 10, 1)}, {"targetRange", rangeOf(11, 1, 15, 1)}});
       s.type(10, 2, "Pazartesi");
       s.run("sheet.command.auto-fill", {{"sourceRange", rangeOf(10, 2, 10, 2)}, {"targetRange", rangeOf(11, 2, 13, 2)}});
     },
     "sayfa.yaz(\"A13\", [[3], [4], [5], [6]])"},
    {"copy_and_paste",
     [](Session& s) {
       s.run("sheet.command.copy", {{"range", rangeOf(0, 0, 2, 3)}});
       s.run("sheet.command.paste", {{"row", 20}, {"col", 4}});
     },
     "sayfa.yaz(\"E21\""},
    {"merge",
     [](Session& s) {
       s.type(9, 0, "Başlık");
       s.run("sheet.command.add-worksheet-merge", {{"range", rangeOf(9, 0, 9, 3)}});
     },
     "sayfa.birlestir(\"A10:D10\")"},
    {"two_sheets",
     [](Session& s) {
       s.type(0, 1, "=TOPLA(Veri!D2:D5)", "Özet");
       s.type(6, 0, "Son");
       s.run("sheet.command.set-italic", {{"subUnitId", "s2"}, {"range", rangeOf(0, 0, 0, 1)}});
     },
     "sayfa = tablo.sayfa(\"Özet\")"},
    {"undo_is_replayed_as_its_effect",
     [](Session& s) {
       s.type(1, 1, "99");
       s.run("sheet.command.insert-row-before", {{"range", rangeOf(2, 0, 2, 11)}});
       ASSERT_TRUE(s.kit().undo());
       ASSERT_TRUE(s.kit().undo());
       s.type(1, 2, "7,25");
       // A removal undone puts the rows back with their contents and formats.
       s.run("sheet.command.remove-row", {{"range", rangeOf(0, 0, 1, 11)}});
       ASSERT_TRUE(s.kit().undo());
       s.run("sheet.command.remove-col", {{"range", rangeOf(0, 1, 39, 1)}});
       ASSERT_TRUE(s.kit().undo());
       ASSERT_TRUE(s.kit().redo());
     },
     "sayfa.yaz(\"B2\", 4)"},
    {"border_is_a_comment",
     [](Session& s) {
       s.type(6, 0, "Kenar");
       s.run("sheet.command.set-border-position", {{"range", rangeOf(0, 0, 4, 3)}, {"value", "all"}});
     },
     "# Kaydedilemedi: kenarlık",
     [](json::object& dump) { dropStyleKey(dump, "bd"); }},
    {"rename_is_a_comment",
     [](Session& s) { s.run("sheet.command.set-worksheet-name", {{"subUnitId", "s2"}, {"name", "Rapor"}}); },
     "# Kaydedilemedi: set-worksheet-name",
     [](json::object& dump) {
       json::value sheet = dump.at("1:Rapor");
       dump.erase("1:Rapor");
       dump["1:Özet"] = std::move(sheet);
     }},
};

class RecorderReplay : public ::testing::TestWithParam<ReplayCase> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("telvo-recorder-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_P(RecorderReplay, ScriptRebuildsTheRecordedWorkbook) {
  const ReplayCase& c = GetParam();
  Session session;
  {
    std::ofstream(dir_ / "start.telvo", std::ios::binary) << documents::writeNativeDocument(session.book(), {});
  }
  const json::object before = dumpBook(session.book());
  MacroRecorder recorder(session.kit(), [] { return false; });
  c.act(session);
  if (HasFatalFailure()) return;
  const std::string script = generateScript(recorder.stop());
  {
    std::ofstream(dir_ / "macro.py", std::ios::binary) << script;
  }
  EXPECT_NE(script.find(c.expectLine), std::string::npos) << script;

  std::string log;
  const int exit = runProgram(executable() + " run " + quoted(dir_ / "start.telvo") + " " + quoted(dir_ / "macro.py") +
                                  " --save " + quoted(dir_ / "replayed.telvo") + " --timeout 60",
                              log);
  ASSERT_EQ(exit, 0) << log << "\n--- script ---\n" << script;

  std::ifstream in(dir_ / "replayed.telvo", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto replayed = documents::readNativeDocument(bytes.str());
  ASSERT_TRUE(replayed) << replayed.error().message;
  json::object recorded = dumpBook(session.book());
  const json::object again = dumpBook(*replayed->book);
  ASSERT_NE(recorded, before) << "the actions changed nothing";
  if (c.unsupported) {
    c.unsupported(recorded);
    EXPECT_NE(script.find("import telvo"), std::string::npos);
  }
  EXPECT_TRUE(again == recorded) << "replayed:\n" << json::serialize(again) << "\nrecorded:\n" << json::serialize(recorded) << "\n--- script ---\n" << script;
}

INSTANTIATE_TEST_SUITE_P(Actions, RecorderReplay, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvo::python::test
