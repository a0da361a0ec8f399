// The AI panel's and the command line's requests: prompts, the selection's
// data, the cell-history explanation and the ai.* bridge methods.

#include "ai/assistant.hpp"
#include "ai/texts.hpp"
#include "kit/formula/tests/harness.hpp"
#include "loopback_server.hpp"

#include <future>

#include <cstdlib>
#include <ctime>

namespace telvo::ai {
namespace {

namespace json = boost::json;

// Column indices are zero-based: 0 is A, 25 is Z, 26 starts the two-letter names at AA, and 16383
// is XFD. cellReference also takes zero-based indices, so (1, 1) is B2.
TEST(Assistant, ColumnLettersAndReferences) {
  const std::pair<std::int32_t, const char*> cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"},
                                                        {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (const auto& [col, letters] : cases) EXPECT_EQ(columnLetters(col), letters) << col;
  EXPECT_EQ(cellReference(1, 1), "B2");
}

TEST(Assistant, SelectionDataText) {
  // Cells are joined by tabs and rows by newlines, with an empty cell as an empty field.
  EXPECT_EQ(selectionDataText({{"1", "2"}, {"", "4"}}), "1\t2\n\t4");
  // {{"", "x"}, {"y", ""}} joins to "\tx\ny\t", and the trim removes the outer tabs.
  EXPECT_EQ(selectionDataText({{"", "x"}, {"y", ""}}), "x\ny") << "only the whole text is trimmed";
  // No rows give an empty string.
  EXPECT_EQ(selectionDataText({}), "");
}

/// Times of the fixture in UTC, whatever the machine's zone.
class UtcZone : public ::testing::Test {
 protected:
  // Saves any existing TZ value, then forces UTC and calls tzset so local-time formatting picks up
  // the new zone.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Restores the saved TZ, or removes the variable when none was set, so later tests see the
  // machine's zone again.
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

using ExplanationPrompt = UtcZone;

TEST_F(ExplanationPrompt, OnlyEventsOfExactlyThatCell) {
  // 2026-03-05 09:07 UTC
  const std::int64_t t = 1772701620000;
  // Only events whose range is exactly B2, after trimming and ignoring case, count: " b2 "
  // matches, "B2:B5" and "B20" do not. An intent event shows as GEREKÇE with its reason, or with
  // its summary when it has no reason. The author follows in parentheses only when it is
  // non-empty.
  const std::vector<HistoryEvent> events = {
      {t, "edit", "B2:B5", "B2:B5 düzenlendi", std::nullopt, "Ali"},
      {t, "edit", " b2 ", "B2: 10 → 12", std::nullopt, std::nullopt},
      {t + 60000, "intent", "B2", "Gerekçe eklendi", "yeni oran", "Rova"},
      {t + 120000, "intent", "B2", "özet yerine", std::nullopt, ""},
      {t, "edit", "B20", "başka hücre", std::nullopt, std::nullopt},
  };
  // Timestamps are shown as day.month.year hours:minutes in the forced UTC zone, so events 60000
  // and 120000 ms later show one and two minutes later.
  EXPECT_EQ(explanationPrompt("B2", "=A2*2", events),
            "Hücre: B2\nŞu anki içerik: =A2*2\n\nGeçmiş (eskiden yeniye):\n"
            "- 05.03.2026 09:07: B2: 10 → 12\n"
            "- 05.03.2026 09:08: GEREKÇE: yeni oran (Rova)\n"
            "- 05.03.2026 09:09: GEREKÇE: özet yerine\n"
            "\nSoru: B2 neden böyle?");
  // Empty content shows as (boş), and a cell with no matching events gets a placeholder line
  // instead of an empty history.
  EXPECT_EQ(explanationPrompt("C3", "", events),
            "Hücre: C3\nŞu anki içerik: (boş)\n\nGeçmiş (eskiden yeniye):\n(bu hücre için kayıt yok)\n\nSoru: C3 neden böyle?");
}

TEST(Assistant, CommandMessage) {
  // Without data the message is the command alone, with no data heading.
  EXPECT_EQ(commandMessage("özetle", ""), "özetle");
  EXPECT_EQ(commandMessage("özetle", "1\t2"), "Seçili veri:\n1\t2\n\nKomut: özetle");
}

/// A sheet with a selection, the methods over a recording provider, posted tasks run by hand.
struct Methods {
  kit::formula::test::Sheet sheet;
  std::vector<AiRequest> requests;
  std::vector<std::pair<std::string, json::value>> events;
  std::vector<std::function<void()>> posted;
  bool configured = true;
  // Built last so its callbacks can use the members above. The provider factory reads configured
  // on every call, so a test can switch it off after construction. The mock records each request
  // and answers with padding that the methods trim. The active cell is fixed at row 1, column 1.
  BridgeMethods call = assistantBridgeMethods(
      AssistantContext{
          [this]() -> std::unique_ptr<AiProvider> {
            if (!configured) return nullptr;
            return makeMockProvider([this](const AiRequest& r) {
              requests.push_back(r);
              return "  yanıt  ";
            });
          },
          [this](std::function<void()> task) { posted.push_back(std::move(task)); },
          [this](std::size_t maxRows) { return selectionValues(sheet.kit, maxRows); },
          [this]() -> std::optional<ActiveCell> { return ActiveCell{1, 1, "=A2*2"}; },
          [] { return std::vector<HistoryEvent>{{0, "intent", "B2", "s", "yeni oran", "Rova"}}; },
          nullptr,
          {}},
      [this](std::string_view ev, const json::value& d) { events.emplace_back(std::string(ev), d); });

  // Fails the test if the method is not handled or reports failure, then returns null so the test
  // can go on.
  json::value ok(std::string_view m, json::object p = {}) {
    auto r = call(m, p);
    EXPECT_TRUE(r.has_value()) << m;
    EXPECT_TRUE(r && r->ok()) << m;
    return r && r->ok() ? r->value() : json::value();
  }
  // Moves the tasks out before running them, so a task that posts again does not change the vector
  // being iterated.
  void runPosted() {
    auto tasks = std::move(posted);
    posted.clear();
    for (auto& t : tasks) t();
  }
  // Sets both the selected range and the active cell on sheet s1; indices are zero-based and the
  // range is inclusive, so (0, 0, 79, 1) covers A1:B80.
  void select(std::int32_t r0, std::int32_t c0, std::int32_t r1, std::int32_t c1) {
    auto* s = sheet.book->sheetById("s1");
    s->selection().ranges = {kit::CellRange{r0, c0, r1, c1}};
    s->selection().active = {r0, c0};
  }
};

TEST(AssistantMethods, CommandSendsTheFirstFiftyRowsOfTheSelection) {
  Methods m;
  std::vector<std::vector<json::value>> rows;
  for (int i = 1; i <= 80; ++i) rows.push_back({i, nullptr});
  ASSERT_TRUE(m.sheet.setRows("A1", rows));
  m.select(0, 0, 79, 1);
  // The input is trimmed to "topla". The call returns a requestId right away, and the test runs
  // the posted tasks before it checks the request.
  const auto started = m.ok("ai.command", {{"input", "  topla  "}});
  m.runPosted();
  ASSERT_EQ(m.requests.size(), 1u);
  const AiRequest& r = m.requests[0];
  EXPECT_EQ(r.system, texts::kCommandSystem);
  EXPECT_EQ(r.maxTokens, 800);
  // Only rows 1 to 50 of the 80 are sent; column B is empty, and the expected lines carry no tab.
  std::string expected = "Seçili veri:\n";
  for (int i = 1; i <= 50; ++i) expected += std::to_string(i) + (i < 50 ? "\n" : "");
  EXPECT_EQ(r.messages.at(0).content, expected + "\n\nKomut: topla");
  ASSERT_EQ(m.events.size(), 1u);
  EXPECT_EQ(m.events[0].first, "ai.answer");
  // The answer names its provider and model too (a VBA translation's header shows them).
  EXPECT_EQ(m.events[0].second,
            (json::value{{"requestId", started.at("requestId")}, {"text", "yanıt"}, {"label", "Sınama sağlayıcısı (mock)"}, {"model", "mock-1"}}));
}

TEST(AssistantMethods, SelectionTextOfTheActiveRange) {
  Methods m;
  ASSERT_TRUE(m.sheet.setRows("B1", {{"x", 2}, {nullptr, 4.5}}));
  m.select(0, 1, 1, 2);
  // B1:C2 holds x, 2 in the first row and empty, 4.5 in the second, so the empty B2 becomes an
  // empty field before the tab.
  EXPECT_EQ(m.ok("ai.selection"), (json::value{{"text", "x\t2\n\t4.5"}}));
}

TEST(AssistantMethods, ChatAndExplainUseThePanelPrompts) {
  Methods m;
  // All three chat messages are forwarded, including the earlier assistant turn.
  m.ok("ai.chat", {{"messages", json::array{json::object{{"role", "user"}, {"content", "merhaba"}},
                                            json::object{{"role", "assistant"}, {"content", "Yapay zekâ ayarlı değil"}},
                                            json::object{{"role", "user"}, {"content", "tekrar"}}}}});
  const auto explained = m.ok("ai.explain");
  m.runPosted();
  ASSERT_EQ(m.requests.size(), 2u);
  EXPECT_EQ(m.requests[0].system, texts::kPanelSystem);
  EXPECT_EQ(m.requests[0].maxTokens, 1024);
  EXPECT_EQ(m.requests[0].messages.size(), 3u);
  EXPECT_EQ(m.requests[1].system, texts::kExplainSystem);
  EXPECT_EQ(m.requests[1].maxTokens, 1024);
  ASSERT_EQ(m.requests[1].messages.size(), 1u);
  // The explanation prompt includes the intent event from the context's history, rendered with its
  // reason.
  EXPECT_NE(m.requests[1].messages[0].content.find("GEREKÇE: yeni oran (Rova)"), std::string::npos);
  // The display text quotes the active cell's reference: B2 for row 1, column 1.
  EXPECT_EQ(explained.at("display"), "“B2” neden böyle?");
  // A message with role "system" is refused: the method is handled but reports failure.
  auto bad = m.call("ai.chat", {{"messages", json::array{json::object{{"role", "system"}, {"content", "x"}}}}});
  ASSERT_TRUE(bad.has_value());
  EXPECT_FALSE(bad->ok());
}

TEST(AssistantMethods, WithoutAProviderTheAnswerIsNotConfigured) {
  Methods m;
  m.configured = false;
  // Without a provider, status reports the label as JSON null.
  EXPECT_EQ(m.ok("ai.status"), (json::value{{"configured", false}, {"label", nullptr}}));
  const auto started = m.ok("ai.command", {{"input", "x"}});
  m.runPosted();
  ASSERT_EQ(m.events.size(), 1u);
  // ai.command still starts and returns a requestId; the missing provider arrives later as an
  // error event carrying the not-configured code and its user text.
  EXPECT_EQ(m.events[0].second, (json::value{{"requestId", started.at("requestId")},
                                             {"error", {{"code", "not-configured"}, {"message", "Yapay zekâ ayarlı değil"}}}}));
  EXPECT_FALSE(m.call("kit.viewport", {}).has_value()) << "other methods are not answered here";
}

TEST(AssistantMethods, ListModelsWithTheStoredOrTheTypedKey) {
  // A real local HTTP server: the wrong typed key gets 401, and any other request gets the model
  // list.
  testing::LoopbackServer server([](const testing::Recorded& r) {
    if (r.header("authorization") == "Bearer yanlış") return testing::Reply{401, "{}"};
    return testing::Reply{200, R"({"data":[{"id":"qwen"},{"id":"çay"},{"id":"cam"}]})"};
  });
  // posted is filled from the HTTP client's thread and drained on the test thread, hence the
  // mutex.
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  std::vector<json::value> events;
  AssistantContext context;
  context.post = [&](std::function<void()> task) {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(task));
  };
  context.http = std::make_shared<HttpClient>();
  context.storedOpenAiKey = [] { return std::string("kayıtlı"); };
  auto call = assistantBridgeMethods(context, [&](std::string_view ev, const json::value& d) {
    EXPECT_EQ(ev, "ai.models");
    events.push_back(d);
  });
  // Runs what the client posted back until `count` events have come.
  auto waitEvents = [&](std::size_t count) {
    // Polls up to 3000 times with 5 ms sleeps, about 15 seconds. Tasks are swapped out under the
    // lock and run outside it, so a task can post again without deadlocking.
    for (int i = 0; i < 3000 && events.size() < count; ++i) {
      std::vector<std::function<void()>> tasks;
      {
        std::lock_guard lock(mutex);
        tasks.swap(posted);
      }
      for (auto& t : tasks) t();
      if (events.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(events.size(), count);
  };
  // No apiKey is given, so the stored key is sent; the trailing slash of the base URL is dropped,
  // which gives the target /v1/models.
  auto stored = call("ai.listModels", {{"baseUrl", server.base() + "/v1/"}});
  ASSERT_TRUE(stored && stored->ok());
  waitEvents(1);
  // The ids come back in Turkish order: ç sorts after c, so çay falls between cam and qwen.
  EXPECT_EQ(events[0], (json::value{{"requestId", stored->value().at("requestId")}, {"models", {"cam", "çay", "qwen"}}}));
  // A typed key replaces the stored one, and the server's 401 becomes the auth code.
  auto typed = call("ai.listModels", {{"baseUrl", server.base() + "/v1"}, {"apiKey", "yanlış"}});
  ASSERT_TRUE(typed && typed->ok());
  waitEvents(2);
  EXPECT_EQ(events[1].at("error").at("code"), "auth");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/models");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer kayıtlı");
  // A blank base URL makes the call's own result a failure.
  auto missing = call("ai.listModels", {{"baseUrl", "  "}});
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->ok());
}

}  // namespace
}  // namespace telvo::ai
