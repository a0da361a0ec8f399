#include "bridge/api.hpp"
#include "bridge/open_external.hpp"
#include "kit/json_util.hpp"
#include "../../shell/tests/test_support.hpp"
#include "../../vba/tests/builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace telvo::bridge {
namespace {

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.startup();
    api = std::make_unique<BridgeApi>(session, [this](std::string_view ev, const json::value& d) { events.emplace_back(std::string(ev), d); });
  }
  json::value call(std::string_view m, json::object p = {}) {
    auto r = api->call(conn, m, p);
    EXPECT_TRUE(r.ok()) << m;
    return r.ok() ? r.value() : json::value();
  }
  shell::test::MemoryStore kv;
  shell::SettingsStore settings{kv};
  shell::WorkbookSession session{settings};
  std::unique_ptr<BridgeApi> api;
  Connection conn;
  std::vector<std::pair<std::string, json::value>> events;
};

// The method names of the interface's typed request map (BridgeMethods in protocol.ts).
std::vector<std::string> interfaceMethods() {
  std::ifstream in(TELVO_UI_PROTOCOL);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const auto start = text.find("export interface BridgeMethods {");
  if (start == std::string::npos) return {};
  const auto end = text.find("\n}", start);
  const std::string body = text.substr(start, end - start);
  std::vector<std::string> names;
  static const std::regex entry(R"(\n  '([a-zA-Z]+\.[a-zA-Z]+)': )");
  for (std::sregex_iterator it(body.begin(), body.end(), entry), last; it != last; ++it) names.push_back((*it)[1]);
  return names;
}

TEST_F(ApiTest, EveryMethodTheInterfaceCallsIsInTheTable) {
  const auto names = interfaceMethods();
  // The interface calls the session, settings, memory, kit and formula methods.
  ASSERT_GE(names.size(), 30u);
  for (const auto& name : names) {
    EXPECT_TRUE(api->hasMethod(name)) << name;
  }
  // And the table serves nothing the interface has no type for.
  for (const auto& name : api->methodNames()) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " has no entry in BridgeMethods";
  }
  // Reading methods answer through the table.
  for (const char* name : {"session.state", "kit.workbook", "kit.sheet", "settings.get", "memory.list", "kit.cellInput"}) {
    EXPECT_TRUE(api->call(conn, name, {}).ok()) << name;
  }
}

TEST_F(ApiTest, AiKeysReachTheInterfaceOnlyAsAMask) {
  auto update = [&](const char* patch) { return api->call(conn, "settings.update", {{"patch", json::parse(patch)}}); };
  auto shown = [](const Expected<json::value>& r) { return r.value().at("ai"); };
  ASSERT_TRUE(update(R"({"ai":{"provider":"claude","claudeApiKey":"sk-ant-gizli"}})").ok());
  EXPECT_EQ(session.settings().ai.claudeApiKey, "sk-ant-gizli");
  const auto got = api->call(conn, "settings.get", {});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(shown(got).at("claudeApiKey"), json::value(json::string(kApiKeyMask)));
  EXPECT_EQ(shown(got).at("openaiApiKey"), "") << "no key: nothing to mask";
  EXPECT_EQ(json::serialize(got.value()).find("sk-ant-gizli"), std::string::npos);
  // The whole record sent back as shown keeps the key; a typed key replaces it; an empty one clears it.
  const auto echoed = update(json::serialize(json::object{{"ai", shown(got)}}).c_str());
  ASSERT_TRUE(echoed.ok());
  EXPECT_EQ(session.settings().ai.claudeApiKey, "sk-ant-gizli");
  EXPECT_EQ(shown(echoed).at("claudeApiKey"), json::value(json::string(kApiKeyMask)));
  ASSERT_TRUE(update(R"({"ai":{"claudeApiKey":"sk-ant-yeni"}})").ok());
  EXPECT_EQ(session.settings().ai.claudeApiKey, "sk-ant-yeni");
  ASSERT_TRUE(update(R"({"ai":{"claudeApiKey":""}})").ok());
  EXPECT_EQ(session.settings().ai.claudeApiKey, "");
}

TEST_F(ApiTest, PrivacyButtonsClearTheRecentFilesAtOnce) {
  settings.addRecentFile("/ev/bütçe.xlsx");
  settings.addRecentFile("fatura.csv");
  ASSERT_EQ(settings.recentFiles().size(), 2u);
  call("settings.clearRecentFiles");
  EXPECT_TRUE(settings.recentFiles().empty());
  // Without a draft store there is nothing to delete, and nothing fails.
  call("settings.deleteDraft");
}

TEST_F(ApiTest, FailuresAnswerWithACode) {
  struct Case {
    const char* method;
    const char* params;
    const char* code;
  };
  const Case cases[] = {
      {"no.such", "{}", "unknown-method"},
      {"kit.Jump", "{}", "unknown-method"},
      {"kit.jump", R"({"sheetId":"yok","direction":"down"})", "no-sheet"},
      {"kit.jump", R"({"row":0,"col":0,"direction":"aşağı"})", "invalid-params"},
      {"kit.sheet", R"({"sheetId":"yok"})", "no-sheet"},
      {"kit.viewport", R"({"r0":0,"r1":1000000,"c0":0,"c1":100})", "invalid-params"},
      {"kit.commitEdit", R"({"row":5000,"col":0,"text":"x"})", "invalid-params"},
      {"kit.commitEdit", R"({"sheetId":"yok","row":0,"col":0,"text":"x"})", "no-sheet"},
      {"kit.command", R"({"params":{}})", "invalid-params"},
      {"settings.update", R"({"patch":3})", "invalid-params"},
      {"session.open", R"({"name":"a.xlsx"})", "invalid-params"},
      {"session.open", R"({"name":"a.xlsx","data":"%%%"})", "invalid-params"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    auto r = api->call(conn, c.method, json::parse(c.params).as_object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code);
    // Each carries the user's Turkish text and a detail for the log.
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_FALSE(r.error().detail.empty());
  }
}

TEST_F(ApiTest, HookErrorsPassThroughAndTheTableComesFirst) {
  api->addMethods([](std::string_view m, const json::object&) -> std::optional<Expected<json::value>> {
    if (m == "ext.fail") return Expected<json::value>(makeError("ext-refused", "Eklenti yapamadı", "ayrıntı"));
    if (m == "session.state") return Expected<json::value>(json::value("hook"));
    return std::nullopt;
  });
  auto r = api->call(conn, "ext.fail", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "ext-refused");
  EXPECT_EQ(r.error().message, "Eklenti yapamadı");
  EXPECT_TRUE(call("session.state").is_object());
  EXPECT_EQ(api->call(conn, "ext.other", {}).error().code, "unknown-method");
}

TEST_F(ApiTest, ErrorReplyFrameCarriesTheHandlersCode) {
  // Through the message handler, as the interface receives it.
  const RequestHandler handler = [this](Connection& c, std::string_view m, const json::object& p) { return api->call(c, m, p); };
  const auto reply = json::parse(handleMessage(R"({"id":7,"m":"kit.sheet","p":{"sheetId":"yok"}})", true, "t", conn, handler).reply);
  EXPECT_EQ(reply.at("id"), 7);
  EXPECT_EQ(reply.at("e").at("code"), "no-sheet");
  EXPECT_EQ(reply.at("e").at("message"), "Sayfa bulunamadı.");
  EXPECT_FALSE(reply.as_object().contains("r"));
}

TEST_F(ApiTest, JumpAnswersTheKitsTarget) {
  call("kit.commitEdit", {{"row", 0}, {"col", 0}, {"text", "1"}});
  call("kit.commitEdit", {{"row", 1}, {"col", 0}, {"text", "2"}});
  call("kit.commitEdit", {{"row", 6}, {"col", 0}, {"text", "3"}});
  const std::tuple<int, const char*, int> cases[] = {{0, "down", 1}, {1, "down", 6}, {6, "up", 1}, {1, "up", 0}};
  for (const auto& [row, direction, to] : cases) {
    auto r = call("kit.jump", {{"row", row}, {"col", 0}, {"direction", direction}});
    EXPECT_EQ(r.at("row"), to) << row << " " << direction;
    EXPECT_EQ(r.at("col"), 0);
  }
}

TEST_F(ApiTest, CommitEditRecognisesPlainValuesAndFormulas) {
  struct Case {
    const char* text;
    const char* record;
  };
  const Case cases[] = {
      {"42", R"({"v":42})"},
      {"-1,5e3", R"({"v":-1500,"s":{"n":{"pattern":"0.00E+00"}}})"},
      {"metin", R"({"v":"metin"})"},
      {"DOĞRU", R"({"v":1,"t":3})"},
      {"TRUE", R"({"v":"TRUE"})"},
      {"=A1+1", R"({"f":"=A1+1","v":43,"t":2})"},
      {"1,5", R"({"v":1.5})"},
      {"", "{}"},
      {"=", R"({"v":"="})"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each into its own cell: a format set by one entry would stay for the next.
    auto r = call("kit.commitEdit", {{"row", row}, {"col", 0}, {"text", c.text}});
    EXPECT_TRUE(r.at("ok").as_bool());
    const auto* cell = session.kit().activeWorkbook()->sheetAt(0).cell(row++, 0);
    const json::object got = cell ? kit::cellToJson(*session.kit().activeWorkbook(), *cell) : json::object{};
    EXPECT_EQ(kit::canonicalJson(got), kit::canonicalJson(json::parse(c.record)));
  }
  EXPECT_FALSE(api->call(conn, "kit.commitEdit", {{"row", 5000}, {"col", 0}, {"text", "x"}}).ok());
}

TEST_F(ApiTest, TurkishFormulasAreStoredCanonicallyAndCalculate) {
  for (const auto& [row, text] : std::vector<std::pair<int, const char*>>{{0, "2"}, {1, "4"}, {2, "=TOPLA(A1;A2)*0,5"},
                                                                           {3, "=şimdi()"}, {4, "=duseyara(4;A1:A2;1;yanlış)"}}) {
    EXPECT_TRUE(call("kit.commitEdit", {{"row", row}, {"col", 0}, {"text", text}}).at("ok").as_bool()) << text;
  }
  auto& book = *session.kit().activeWorkbook();
  const auto* sum = book.sheetAt(0).cell(2, 0);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(kit::cellToJson(book, *sum).at("f"), "=TOPLA(A1,A2)*0.5");
  EXPECT_EQ(call("kit.cellInput", {{"row", 2}, {"col", 0}}).at("text"), "=TOPLA(A1,A2)*0.5");
  auto view = call("kit.viewport", {{"r0", 0}, {"r1", 4}, {"c0", 0}, {"c1", 0}}).at("cells").as_array();
  ASSERT_EQ(view.size(), 5u);
  EXPECT_EQ(view[2].as_array()[2], "3");
  EXPECT_GT(book.sheetAt(0).cell(3, 0)->v.number, 45000);  // a serial date and time of today
  EXPECT_EQ(view[4].as_array()[2], "4");
}

TEST_F(ApiTest, FunctionListCarriesTheTurkishHelp) {
  const auto list = call("formula.functions").as_array();
  const json::object* topla = nullptr;
  const json::object* duseyara = nullptr;
  for (const auto& f : list) {
    if (f.at("name") == "TOPLA") topla = &f.as_object();
    if (f.at("name") == "DÜŞEYARA") duseyara = &f.as_object();
  }
  ASSERT_NE(topla, nullptr);
  EXPECT_EQ(topla->at("abstract"), "Bağımsız değişkenlerini toplar (SUM)");
  ASSERT_NE(duseyara, nullptr);
  std::vector<std::string> names;
  for (const auto& p : duseyara->at("params").as_array()) names.emplace_back(p.at("name").as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"aranan_değer", "tablo_dizisi", "sütun_indis_sayısı", "aralık_bak"}));
}

TEST_F(ApiTest, ViewportSendsEachStyleOncePerConnection) {
  auto& kit = session.kit();
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                 {{"range", kit::rangeToJson({0, 0, 1, 1})}, {"value", json::parse(R"({"v":"x","s":{"bl":1}})")}}));
  auto first = call("kit.viewport", {{"r0", 0}, {"r1", 10}, {"c0", 0}, {"c1", 10}});
  EXPECT_EQ(first.at("cells").as_array().size(), 4u);
  EXPECT_EQ(first.at("styles").as_object().size(), 1u);
  auto second = call("kit.viewport", {{"r0", 0}, {"r1", 10}, {"c0", 0}, {"c1", 10}});
  EXPECT_TRUE(second.at("styles").as_object().empty());
  Connection other;
  auto third = api->call(other, "kit.viewport", {{"r0", 0}, {"r1", 10}, {"c0", 0}, {"c1", 10}});
  EXPECT_EQ(third.value().at("styles").as_object().size(), 1u);
  EXPECT_FALSE(api->call(conn, "kit.viewport", {{"r0", 0}, {"r1", 1'000'000}, {"c0", 0}, {"c1", 100}}).ok());
}

TEST_F(ApiTest, ViewportCarriesEdgesNotesLinksAndCheckboxes) {
  auto& kit = session.kit();
  auto set = [&](std::int32_t row, std::int32_t col, const char* v) {
    ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                   {{"range", kit::rangeToJson({row, col, row, col})}, {"value", json::object{{"v", v}}}}));
  };
  set(0, 1, "sol");    // B1: left of the block
  set(0, 9, "sağ");    // J1: right of it
  set(0, 4, "içinde");  // E1: inside
  set(2, 0, "uzak");   // A3
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                 {{"range", kit::rangeToJson({1, 2, 1, 2})}, {"value", json::parse(R"({"s":{"bl":1}})")}}));  // C2: style only
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-note", {{"row", 1}, {"col", 4}, {"text", "bak"}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-note", {{"row", 1}, {"col", 8}, {"text", "dışarıda"}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-hyperlink", {{"row", 2}, {"col", 5}, {"address", "https://ornek.com.tr"}, {"label", ""}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-checkbox", {{"ranges", json::array{kit::rangeToJson({3, 4, 4, 4})}}}));
  auto view = call("kit.viewport", {{"r0", 0}, {"r1", 4}, {"c0", 3}, {"c1", 6}}).as_object();
  EXPECT_EQ(json::serialize(view.at("edges")), R"([[0,1,"sol",0,1],[0,9,"sağ",0,1],[2,0,"uzak",0,1]])")
      << "the style-only C2 is no edge";
  EXPECT_EQ(json::serialize(view.at("notes")), R"([[1,4,"bak",false]])");
  EXPECT_EQ(json::serialize(view.at("links")), R"([[2,5,"https://ornek.com.tr"]])");
  EXPECT_EQ(json::serialize(view.at("checks")), R"([[3,4,false],[4,4,false]])");
  EXPECT_FALSE(view.contains("comments")) << "no threads, no field";
}

TEST_F(ApiTest, ViewportMarksThreadedCommentsAndTheSheetListsThem) {
  auto& kit = session.kit();
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"row", 1}, {"col", 4}, {"text", "ilk"}, {"author", "Ayşe"}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"row", 0}, {"col", 3}, {"text", "çözülen"}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.resolve-comment", {{"row", 0}, {"col", 3}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-comment", {{"row", 1}, {"col", 8}, {"text", "dışarıda"}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.reply-comment", {{"row", 1}, {"col", 4}, {"text", "yanıt"}}));
  auto view = call("kit.viewport", {{"r0", 0}, {"r1", 4}, {"c0", 3}, {"c1", 6}}).as_object();
  auto marks = view.at("comments").as_array();
  std::sort(marks.begin(), marks.end(), [](const json::value& a, const json::value& b) { return json::serialize(a) < json::serialize(b); });
  EXPECT_EQ(json::serialize(marks), R"([[0,3,true],[1,4,false]])") << "only the block's cells";
  const auto list = call("kit.comments", {}).as_array();
  ASSERT_EQ(list.size(), 3u);
  std::string seen;
  for (const auto& t : list) {
    const auto& o = t.as_object();
    seen += std::string(o.at("text").as_string()) + "@" + std::to_string(o.at("row").as_int64()) + "," + std::to_string(o.at("col").as_int64()) + "+" +
            std::to_string(o.at("replies").as_array().size()) + ";";
  }
  EXPECT_EQ(seen, "çözülen@0,3+0;ilk@1,4+1;dışarıda@1,8+0;");
  EXPECT_EQ(list[1].as_object().at("author").as_string(), "Ayşe");
}

TEST(OpenExternal, OnlyWebAndMailAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://ornek.com.tr/a?b=1", true}, {"HTTP://ornek.com.tr", true}, {"mailto:ali@ornek.com.tr", true},
      {"https://", false},                  {"mailto:", false},             {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},       {"-h", false},                  {"https://a b", false},
      {"https://a\nb", false},             {"", false},                    {"ftp://ornek.com.tr", false},
  };
  for (const auto& c : cases) EXPECT_EQ(externalAddressAllowed(c.url), c.allowed) << c.url;
  EXPECT_EQ(externalAddressAllowed(std::string("https://") + std::string(2100, 'a')), false);
  EXPECT_FALSE(openExternal("file:///etc/passwd"));
}

TEST_F(ApiTest, CommandsSelectionAndEvents) {
  call("kit.setSelection", {{"ranges", json::array{kit::rangeToJson({2, 2, 4, 4})}}, {"active", {{"row", 3}, {"col", 3}}}});
  auto& sheet = session.kit().activeWorkbook()->sheetAt(0);
  EXPECT_EQ(sheet.selection().active, (kit::CellAddress{3, 3}));
  EXPECT_EQ(sheet.selection().activeRange(), (kit::CellRange{2, 2, 4, 4}));
  events.clear();
  auto r = call("kit.command", {{"id", "sheet.command.insert-sheet"}, {"params", json::object{}}});
  EXPECT_TRUE(r.at("ok").as_bool());
  bool workbookEvent = false;
  for (const auto& [ev, d] : events) workbookEvent = workbookEvent || (ev == "kit.workbook" && d.at("sheets").as_array().size() == 2);
  EXPECT_TRUE(workbookEvent);
  auto refused = call("kit.command", {{"id", "sheet.command.set-worksheet-name"}, {"params", {{"name", "a*b"}}}});
  EXPECT_FALSE(refused.at("ok").as_bool());
  EXPECT_EQ(refused.at("message"), "Ad 31 karakteri aşamaz, ' ile başlayıp bitemez ve şunları içeremez: [ ] : \\ ? * /");
  EXPECT_TRUE(call("kit.undo").at("ok").as_bool());
  EXPECT_EQ(call("kit.workbook").at("sheets").as_array().size(), 1u);
}

TEST_F(ApiTest, VbaModulesOfTheOpenWorkbook) {
  auto& records = session.kit().activeWorkbook()->sideRecords();
  EXPECT_EQ(json::serialize(call("vba.modules")), R"({"present":false})");

  const std::string code = "Attribute VB_Name = \"Hesap\"\r\nSub Topla()\r\n    MsgBox \"\xFE\"\r\nEnd Sub\r\n";
  const std::vector<vba::test::Stream> streams{
      {"PROJECT", "Module=Hesap\r\n"},
      {"VBA/dir", vba::test::compressLiterals(vba::test::dirStream(1254, {{"Hesap", "", "Hesap", "", 0, true}}))},
      {"VBA/Hesap", vba::test::moduleStream(code, 0)}};
  records.passthrough = kit::Passthrough{};
  records.passthrough->vba = kit::VbaProject{};
  records.passthrough->vba->bin = vba::test::compoundFile(streams);
  EXPECT_EQ(json::serialize(call("vba.modules")),
            R"json({"codePage":1254,"modules":[{"name":"Hesap","kind":"standard","code":"Sub Topla()\n    MsgBox \"ş\"\nEnd Sub"}],"present":true})json");

  // A damaged project answers its message; the bytes stay as they were.
  records.passthrough->vba->bin = "kırık";
  EXPECT_EQ(json::serialize(call("vba.modules")), R"({"present":true,"error":"vbaProject.bin: Compound File imzası yok"})");
  EXPECT_EQ(records.passthrough->vba->bin, "kırık");
}

}  // namespace
}  // namespace telvo::bridge

namespace telvo::bridge {
namespace {

TEST_F(ApiTest, FindListsMatchesAndNamesShowTheirValues) {
  call("kit.commitEdit", {{"row", 0}, {"col", 0}, {"text", "İzmir"}});
  call("kit.commitEdit", {{"row", 2}, {"col", 1}, {"text", "izmir merkez"}});
  call("kit.commitEdit", {{"row", 3}, {"col", 0}, {"text", "0,18"}});
  auto hits = call("find.all", {{"query", "IZMIR"}}).at("hits").as_array();
  EXPECT_TRUE(hits.empty());  // a dotless capital I is not the small dotted i
  hits = call("find.all", {{"query", "izmir"}}).at("hits").as_array();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].at("row"), 2);
  EXPECT_EQ(hits[1].at("col"), 1);
  EXPECT_EQ(hits[1].at("text"), "izmir merkez");

  auto r = call("kit.command", {{"id", "sheet.command.define-name"}, {"params", json::object{{"name", "KDV"}, {"ref", "=Sayfa1!$A$4"}}}});
  ASSERT_TRUE(r.at("ok").as_bool()) << r;
  r = call("kit.command", {{"id", "sheet.command.define-name"}, {"params", json::object{{"name", "Yer"}, {"ref", "Sayfa1!$A$1:$A$2"}}}});
  ASSERT_TRUE(r.at("ok").as_bool()) << r;
  const auto names = call("names.list").at("names").as_array();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].at("value"), "0,18");
  EXPECT_EQ(names[0].at("scope"), "AllDefaultWorkbook");
  EXPECT_EQ(names[1].at("value"), "{İzmir}");
  // A name that is a cell reference is refused in Turkish.
  r = call("kit.command", {{"id", "sheet.command.define-name"}, {"params", json::object{{"name", "A1"}, {"ref", "Sayfa1!$A$1"}}}});
  EXPECT_FALSE(r.at("ok").as_bool());
  EXPECT_NE(r.at("message").as_string().find("geçerli değil"), std::string::npos) << r;
}

TEST_F(ApiTest, AProtectedSheetRefusesEditsInTurkish) {
  auto r = call("kit.command", {{"id", "sheet.command.protect-sheet"}, {"params", json::object{{"password", "p"}}}});
  ASSERT_TRUE(r.at("ok").as_bool()) << r;
  r = call("kit.commitEdit", {{"row", 0}, {"col", 0}, {"text", "1"}});
  EXPECT_FALSE(r.at("ok").as_bool());
  EXPECT_NE(r.at("message").as_string().find("korumalı bir sayfada"), std::string::npos) << r;
  r = call("kit.command", {{"id", "sheet.command.unprotect-sheet"}, {"params", json::object{{"password", "P"}}}});
  EXPECT_FALSE(r.at("ok").as_bool());
  EXPECT_NE(r.at("message").as_string().find("parola doğru değil"), std::string::npos) << r;
}

}  // namespace
}  // namespace telvo::bridge
