// =AI() in the formula engine: how its arguments become one request, the
// pending value until the answer comes, the application-wide answer cache and
// the result texts of every failure.

#include "ai/ai_formula.hpp"
#include "ai/texts.hpp"
#include "kit/formula/tests/harness.hpp"

#include <deque>

namespace telvo::ai {
namespace {

namespace formula = kit::formula;
using formula::test::Sheet;
using formula::test::sameValue;

/// A provider answered by hand; every instance shares the test's record.
struct Calls {
  // Requests in arrival order; tests read them to check what each cell asked.
  std::vector<AiRequest> requests;
  // Completion callbacks not yet answered; answer() settles them first-in first-out, in the order
  // the requests were made.
  std::deque<AiDone> waiting;
  // Read when a HandProvider is built, so changing it affects only providers made afterwards.
  std::string model = "m1";
  // When false, the factory in Fixture returns nullptr instead of a provider.
  bool configured = true;
};

class HandProvider final : public AiProvider {
 public:
  // Copies the model name at construction. The reference to calls must outlive the provider;
  // Fixture declares calls before ai, so ai is destroyed first.
  explicit HandProvider(Calls& calls) : calls_(calls), model_(calls.model) {}
  std::string_view id() const override { return "hand"; }
  std::string_view label() const override { return "hand"; }
  std::string_view model() const override { return model_; }
  // Never answers by itself: the request and the callback are stored, so the test decides when and
  // how each one completes.
  void complete(AiRequest request, AiDone done) override {
    calls_.requests.push_back(std::move(request));
    calls_.waiting.push_back(std::move(done));
  }

 private:
  Calls& calls_;
  std::string model_;
};

/// A sheet with =AI() registered; posted tasks run when the test turns the loop.
struct Fixture {
  // Declared before sheet because the engine options take its address.
  formula::ManualScheduler loop;
  Sheet sheet{formula::EngineOptions{&loop}};
  Calls calls;
  AnswerCache cache;
  std::vector<std::function<void()>> posted;
  // Declared last so it is destroyed first, before the calls, cache and posted vector its
  // callbacks use.
  std::unique_ptr<AiFormula> ai = registerAiFormula(
      sheet.engine,
      [this]() -> std::unique_ptr<AiProvider> { return calls.configured ? std::make_unique<HandProvider>(calls) : nullptr; },
      [this](std::function<void()> task) { posted.push_back(std::move(task)); }, cache);

  // Alternates the engine's scheduler and the posted tasks for at most ten rounds, because a
  // posted result can queue recalculation and a recalculation can post more. It stops once a round
  // leaves neither pending. posted is moved out and cleared first, so tasks posted while running
  // land in the next round.
  void turn() {
    for (int i = 0; i < 10; ++i) {
      loop.runPending();
      auto tasks = std::move(posted);
      posted.clear();
      for (auto& t : tasks) t();
      if (posted.empty() && loop.queued() == 0) break;
    }
  }
  // Completes the oldest waiting request, then turns the loop so the result reaches the cells.
  void answer(AiOutcome outcome) {
    ASSERT_FALSE(calls.waiting.empty());
    auto done = std::move(calls.waiting.front());
    calls.waiting.pop_front();
    done(std::move(outcome));
    turn();
  }
  static AiOutcome text(std::string t) {
    AiResponse r;
    r.text = std::move(t);
    return r;
  }
  // Setting a cell alone does not finish the work; the turn lets requests start or cached answers
  // land before the value is read.
  formula::Value set(std::string_view a1, const boost::json::value& v) {
    EXPECT_TRUE(sheet.set(a1, v));
    turn();
    return sheet.get(a1);
  }
};

TEST(AiFormula, ArgumentsMakeOneRequest) {
  struct Case {
    const char* name;
    const char* formula;
    std::optional<std::string> message;  // nullopt: no request, the cell shows `result`
    const char* result = "";
  };
  // A1 holds 1, 2, empty, "özetle" and A2 holds empty, 4. The range A1:B2 therefore renders as
  // "1\t2\n\t4", with the empty cell as an empty field. An empty data cell such as E1 leaves the
  // message as the instruction alone, and a number with no instruction makes no request.
  const Case cases[] = {
      {"no arguments", "=AI()", std::nullopt, "#AI_YÖNERGE"},
      {"a number alone", "=AI(5)", std::nullopt, "#AI_YÖNERGE"},
      {"a blank instruction", "=AI(A1:B2,\"   \")", std::nullopt, "#AI_YÖNERGE"},
      {"a text alone", "=AI(\"  İngilizceye çevir: elma \")", "İngilizceye çevir: elma"},
      {"a cell holding the instruction", "=AI(D1)", "özetle"},
      {"a range and an instruction", "=AI(A1:B2,\"topla\")", "Veri:\n1\t2\n\t4\n\nYönerge: topla"},
      {"a value and an instruction, more ignored", "=AI(3.5,\"iki katı\",\"yok sayılır\")", "Veri:\n3.5\n\nYönerge: iki katı"},
      {"an empty cell as data", "=AI(E1,\"yaz\")", "yaz"},
  };
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.sheet.setRows("A1", {{1, 2, nullptr, "özetle"}, {nullptr, 4}}));
    const formula::Value shown = f.set("Z1", c.formula);
    if (!c.message) {
      EXPECT_TRUE(f.calls.requests.empty()) << c.name;
      EXPECT_TRUE(sameValue(shown, formula::Value(std::string(c.result)))) << c.name;
      continue;
    }
    ASSERT_EQ(f.calls.requests.size(), 1u) << c.name;
    const AiRequest& r = f.calls.requests[0];
    EXPECT_EQ(r.system, texts::kAiFormulaSystem) << c.name;
    // =AI() requests are capped at 512 tokens.
    EXPECT_EQ(r.maxTokens, 512) << c.name;
    ASSERT_EQ(r.messages.size(), 1u) << c.name;
    EXPECT_EQ(r.messages[0].role, "user") << c.name;
    EXPECT_EQ(r.messages[0].content, *c.message) << c.name;
  }
}

TEST(AiFormula, PendingUntilTheAnswerComes) {
  Fixture f;
  ASSERT_TRUE(f.sheet.setRows("A1", {{"=AI(\"selam ver\")", "=LEN(A1)"}}));
  f.turn();
  EXPECT_TRUE(sameValue(f.sheet.get("A1"), formula::ErrorValue::GettingData));
  EXPECT_FALSE(f.sheet.engine.idle());
  // The answer is trimmed, so B1's LEN sees "Merhaba!", 8 characters.
  f.answer(Fixture::text("  Merhaba!\n"));
  EXPECT_TRUE(sameValue(f.sheet.get("A1"), formula::Value("Merhaba!")));
  EXPECT_TRUE(sameValue(f.sheet.get("B1"), 8.0));
  EXPECT_TRUE(f.sheet.engine.idle());
}

TEST(AiFormula, CachedAnswersAskNothingNew) {
  Fixture f;
  ASSERT_TRUE(f.sheet.setRows("A1", {{"elma"}, {"armut"}}));
  f.set("B1", "=AI(A1:A2,\"say\")");
  f.answer(Fixture::text("2"));
  EXPECT_TRUE(sameValue(f.sheet.get("B1"), formula::Value("2")));
  // The same instruction on the same data text elsewhere: answered from the cache at once.
  EXPECT_TRUE(sameValue(f.set("C1", "=AI(A1:A2,\"say\")"), formula::Value("2")));
  // Still one request: C1 was filled from the cache shared by every cell.
  EXPECT_EQ(f.calls.requests.size(), 1u);
  // Changing a data cell asks again.
  f.set("A2", "kiraz");
  // After A2 changes, B1 and C1 recompute with a new data text that no cached answer matches, so
  // requests two and three go out.
  EXPECT_EQ(f.calls.requests.size(), 3u) << "both cells ask about the new data";
  EXPECT_EQ(f.calls.requests[1].messages[0].content, "Veri:\nelma\nkiraz\n\nYönerge: say");
  f.answer(Fixture::text("iki"));
  f.answer(Fixture::text("iki"));
  EXPECT_TRUE(sameValue(f.sheet.get("C1"), formula::Value("iki")));
  // Another model asks again; going back finds the old answers.
  f.calls.model = "m2";
  f.sheet.engine.recalculateAll();
  f.turn();
  // Two more requests, one per cell, because answers cached under m1 do not serve m2.
  EXPECT_EQ(f.calls.requests.size(), 5u);
  f.answer(Fixture::text("İKİ"));
  f.answer(Fixture::text("İKİ"));
  EXPECT_TRUE(sameValue(f.sheet.get("B1"), formula::Value("İKİ")));
  f.calls.model = "m1";
  f.sheet.engine.recalculateAll();
  f.turn();
  // Back on m1 nothing new is asked; the answers cached under m1 come back.
  EXPECT_EQ(f.calls.requests.size(), 5u);
  EXPECT_TRUE(sameValue(f.sheet.get("B1"), formula::Value("iki")));
}

TEST(AiFormula, AnEmptyAnswerIsCachedAndShownEmpty) {
  Fixture f;
  f.set("A1", "=AI(\"boş dön\")");
  // A whitespace-only answer is trimmed to empty and still stored, so A2 below makes no request.
  f.answer(Fixture::text("   "));
  EXPECT_TRUE(sameValue(f.sheet.get("A1"), formula::Value("")));
  f.set("A2", "=AI(\"boş dön\")");
  EXPECT_EQ(f.calls.requests.size(), 1u);
  EXPECT_TRUE(sameValue(f.sheet.get("A2"), formula::Value("")));
}

TEST(AiFormula, FailuresBecomeResultTextsAndAreNotCached) {
  struct Case {
    std::string_view code;
    const char* shown;
  };
  // Each error code maps to its own result text; each case uses a fresh Fixture, so the cache and
  // the request count start empty.
  const Case cases[] = {{codes::kNotConfigured, "#AI_NOT_CONFIGURED"}, {codes::kAuth, "#AI_AUTH"},
                        {codes::kNetwork, "#AI_NETWORK"},             {codes::kRateLimit, "#AI_RATE_LIMIT"},
                        {codes::kAborted, "#AI_ABORTED"},             {codes::kBadResponse, "#AI_BAD_RESPONSE"},
                        {codes::kUnknown, "#AI_UNKNOWN"}};
  for (const auto& c : cases) {
    Fixture f;
    f.set("A1", "=AI(\"x\")");
    f.answer(aiError(c.code, "technical"));
    EXPECT_TRUE(sameValue(f.sheet.get("A1"), formula::Value(c.shown))) << c.code;
    EXPECT_EQ(f.cache.size(), 0u) << c.code;
    // Nothing cached: the same question elsewhere asks again.
    f.set("A2", "=AI(\"x\")");
    EXPECT_EQ(f.calls.requests.size(), 2u) << c.code;
  }
}

TEST(AiFormula, WithoutAProviderEveryCellSaysSo) {
  Fixture f;
  f.calls.configured = false;
  // Without a provider a valid call shows #AI_YOK, while a call missing its instruction still
  // shows the argument error, and nothing is requested.
  EXPECT_TRUE(sameValue(f.set("A1", "=AI(\"x\")"), formula::Value("#AI_YOK")));
  EXPECT_TRUE(sameValue(f.set("A2", "=AI()"), formula::Value("#AI_YÖNERGE")));
  EXPECT_TRUE(f.calls.requests.empty());
}

TEST(AiFormula, NameInAnyCaseAndUnregistering) {
  Fixture f;
  // The function name is matched in any letter case.
  f.set("A1", "=ai(\"küçük harf\")");
  ASSERT_EQ(f.calls.requests.size(), 1u);
  f.answer(Fixture::text("tamam"));
  EXPECT_TRUE(sameValue(f.sheet.get("A1"), formula::Value("tamam")));
  ASSERT_NE(f.sheet.engine.description("AI"), nullptr);
  // Destroying the AiFormula unregisters =AI, so recalculation turns the cell into a name error.
  f.ai.reset();
  f.sheet.engine.recalculateAll();
  f.turn();
  EXPECT_TRUE(sameValue(f.sheet.get("A1"), formula::ErrorValue::Name));
}

TEST(AiFormula, AnswerAfterUnregisteringIsDropped) {
  Fixture f;
  f.set("A1", "=AI(\"geç kalan\")");
  ASSERT_EQ(f.calls.waiting.size(), 1u);
  // The request is still pending when the formula is unregistered; its late answer goes to the
  // stored callback but leaves the cache empty.
  f.ai.reset();
  f.answer(Fixture::text("çok geç"));
  EXPECT_EQ(f.cache.size(), 0u);
}

TEST(InstructionOfFormula, FindsTheLastQuotedString) {
  // The instruction is the last non-blank quoted string, in single or double quotes and trimmed,
  // even a quoted sheet name such as 'Veri'; an escaped quote stays as written. Only a formula
  // that starts with = and calls AI at the top gives a result: AI nested in another call, a longer
  // name or a missing = gives nullopt.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"=AI(A1;\"özetle\")", "özetle"},
      {"  = ai ( \"  boşluklu  \" )", "boşluklu"},
      {"=AI(\"ilk\";\"ikinci\")", "ikinci"},
      {"=AI(\"özetle\";'Veri'!A1:B5)", "Veri"},
      {"=AI('tek tırnak')", "tek tırnak"},
      {R"(=AI("kaçışlı \" tırnak"))", R"(kaçışlı \" tırnak)"},
      {"=AI(A1)", std::nullopt},
      {"=AI(\"   \")", std::nullopt},
      {"=EĞER(A1;AI(\"x\"))", std::nullopt},
      {"=AIX(\"x\")", std::nullopt},
      {"AI(\"x\")", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(instructionOfFormula(text), expected) << text;
}

TEST(AiFormula, FailureTexts) {
  EXPECT_EQ(failureText("bad-response"), "#AI_BAD_RESPONSE");
  EXPECT_EQ(failureText("not-configured"), "#AI_NOT_CONFIGURED");
}

}  // namespace
}  // namespace telvo::ai
