// The providers against a local server speaking each protocol: the requests
// they send, byte for byte where the protocol fixes them, and how every
// answer and failure maps to a response or an AI error.

#include "ai/provider.hpp"
#include "ai/texts.hpp"
#include "loopback_server.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <future>

namespace telvo::ai {
namespace {

using testing::LoopbackServer;
using testing::Recorded;
using testing::Reply;

/// Waits for one call; a call that never ends fails the test instead of hanging it.
AiOutcome await(AiProvider& provider, AiRequest request) {
  // The promise lives in a shared_ptr that the callback also owns, so the callback stays valid
  // even if it runs after await has given up. On timeout the test is marked failed, and callers
  // get an error outcome to keep checking.
  auto promise = std::make_shared<std::promise<AiOutcome>>();
  auto future = promise->get_future();
  provider.complete(std::move(request), [promise](AiOutcome o) { promise->set_value(std::move(o)); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    return aiError(codes::kUnknown, "no answer");
  }
  return future.get();
}

// An empty system string is left out of the bodies: the second request in each Sends test has no
// system field or system message.
AiRequest ask(std::string text, std::string system = {}) {
  AiRequest r;
  r.system = std::move(system);
  r.messages.push_back(AiMessage{"user", std::move(text)});
  return r;
}

/// A port nobody listens on: bound, then closed.
std::string refusedBase() {
  // The server is destroyed at the closing brace, which closes its listening socket, so a
  // connection to the returned port is refused rather than left waiting.
  std::uint16_t port;
  {
    LoopbackServer s([](const Recorded&) { return Reply{}; });
    port = s.port();
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

std::unique_ptr<AiProvider> claude(std::shared_ptr<HttpClient> http, const std::string& base, std::string key = "sk-test") {
  // EXPECT_TRUE records a creation failure, and the helper then returns nullptr.
  auto p = makeClaudeProvider(std::move(http), std::move(key), "claude-test", base);
  EXPECT_TRUE(p.ok());
  return p ? std::move(p).value() : nullptr;
}

// --- Claude ------------------------------------------------------------------------

TEST(ClaudeProvider, SendsOneMessagesRequest) {
  auto http = std::make_shared<HttpClient>();
  LoopbackServer server([](const Recorded&) { return Reply{200, R"({"content":[{"type":"text","text":"ok"}]})"}; });
  // The base ends in a slash, yet the target below is /v1/messages, so the join does not double
  // the slash.
  auto p = claude(http, server.base() + "/");
  AiRequest withSystem = ask("merhaba \"dünya\"", "Sistem");
  // Two earlier turns go in front of the final user message, and they keep that order in the
  // messages array.
  withSystem.messages.insert(withSystem.messages.begin(), {AiMessage{"user", "ilk"}, AiMessage{"assistant", "yanıt"}});
  ASSERT_TRUE(await(*p, withSystem).ok());
  AiRequest limited = ask("kısa");
  limited.maxTokens = 100;
  ASSERT_TRUE(await(*p, limited).ok());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/messages");
    EXPECT_EQ(r.header("x-api-key"), "sk-test");
    EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(r.header("content-type"), "application/json");
    // The key travels only in x-api-key, never as a bearer token.
    EXPECT_FALSE(r.header("authorization").has_value());
  }
  EXPECT_EQ(requests[0].body,
            R"({"model":"claude-test","max_tokens":2048,"system":"Sistem","messages":[{"role":"user","content":"ilk"},)"
            R"({"role":"assistant","content":"yanıt"},{"role":"user","content":"merhaba \"dünya\""}]})");
  EXPECT_EQ(requests[1].body, R"({"model":"claude-test","max_tokens":100,"messages":[{"role":"user","content":"kısa"}]})");
}

TEST(ClaudeProvider, JoinsTextBlocksAndReadsTheAnswer) {
  auto http = std::make_shared<HttpClient>();
  LoopbackServer server([](const Recorded&) {
    return Reply{200, R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-reported",)"
                      R"("content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":"Bir"},{"type":"text","text":"İki"}],)"
                      R"("stop_reason":"end_turn","usage":{"input_tokens":12,"output_tokens":7}})"};
  });
  // Only text blocks are joined, with no separator: the thinking block is skipped, and "Bir" +
  // "İki" gives "Birİki". The reported model wins over the configured one, and usage comes from
  // input_tokens and output_tokens.
  auto out = await(*claude(http, server.base()), ask("x"));
  ASSERT_TRUE(out.ok()) << out.error().detail;
  EXPECT_EQ(out->text, "Birİki");
  EXPECT_EQ(out->provider, "claude");
  EXPECT_EQ(out->model, "claude-reported");
  EXPECT_EQ(out->stopReason, "end");
  ASSERT_TRUE(out->usage.has_value());
  EXPECT_EQ(out->usage->inputTokens, 12);
  EXPECT_EQ(out->usage->outputTokens, 7);
}

TEST(ClaudeProvider, MapsStopReasons) {
  struct Case {
    const char* stop;
    std::optional<std::string> expected;
  };
  // end_turn and stop_sequence both become end; max_tokens and refusal keep their names; any other
  // string becomes other; and JSON null gives no stop reason. An empty content array is still a
  // successful call.
  const Case cases[] = {{R"("end_turn")", "end"}, {R"("stop_sequence")", "end"}, {R"("max_tokens")", "max_tokens"},
                        {R"("refusal")", "refusal"}, {R"("pause_turn")", "other"}, {"null", std::nullopt}};
  auto http = std::make_shared<HttpClient>();
  for (const auto& c : cases) {
    // A fresh server for each case, sharing one HttpClient. The lambda captures c by reference,
    // which holds because the server is destroyed at the end of each iteration.
    LoopbackServer server([&](const Recorded&) {
      return Reply{200, std::string(R"({"content":[],"stop_reason":)") + c.stop + "}"};
    });
    auto out = await(*claude(http, server.base()), ask("x"));
    ASSERT_TRUE(out.ok()) << c.stop;
    EXPECT_EQ(out->stopReason, c.expected) << c.stop;
    EXPECT_EQ(out->model, "claude-test") << "the configured model when none is reported";
  }
}

TEST(ClaudeProvider, MapsHttpFailures) {
  struct Case {
    int status;
    std::string_view code;
  };
  // 401 and 403 map to auth, 429 to rate limit and 400 to bad response. Any 5xx, including 529,
  // maps to network, and other statuses such as 404 or 302 map to unknown. The detail is the
  // server's error.message, and the user message comes from userText for the code.
  const Case cases[] = {{401, codes::kAuth},        {403, codes::kAuth},    {429, codes::kRateLimit}, {400, codes::kBadResponse},
                        {500, codes::kNetwork},     {529, codes::kNetwork}, {404, codes::kUnknown},   {302, codes::kUnknown}};
  auto http = std::make_shared<HttpClient>();
  for (const auto& c : cases) {
    LoopbackServer server([&](const Recorded&) {
      return Reply{c.status, R"({"type":"error","error":{"type":"some_error","message":"sunucunun iletisi"}})"};
    });
    auto out = await(*claude(http, server.base()), ask("x"));
    ASSERT_FALSE(out.ok()) << c.status;
    EXPECT_EQ(out.error().code, c.code) << c.status;
    EXPECT_EQ(out.error().message, userText(c.code)) << c.status;
    EXPECT_EQ(out.error().detail, "sunucunun iletisi") << c.status;
  }
  // Without an error body the technical message is the provider's own.
  LoopbackServer bare([](const Recorded&) { return Reply{500, "", "text/plain"}; });
  auto out = await(*claude(http, bare.base()), ask("x"));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().detail, texts::kClaudeFailed);
}

TEST(ClaudeProvider, BlankKeyIsNotConfigured) {
  auto http = std::make_shared<HttpClient>();
  // A key of only spaces is treated like an empty one and refused at construction.
  for (std::string key : {"", "   "}) {
    auto p = makeClaudeProvider(http, key, "m");
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().code, codes::kNotConfigured);
    EXPECT_EQ(p.error().detail, texts::kClaudeKeyMissing);
  }
}

// --- OpenAI-compatible ------------------------------------------------------------------

TEST(OpenAiCompatProvider, SendsChatCompletions) {
  auto http = std::make_shared<HttpClient>();
  LoopbackServer server([](const Recorded&) { return Reply{200, R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})"}; });
  // Bases ending in /v1/ and /v1// both reach /v1/chat/completions, so trailing slashes are
  // dropped before the path is appended. A key of only spaces sends no Authorization header.
  auto keyed = makeOpenAiCompatProvider(http, server.base() + "/v1/", "sk-yerel", "qwen");
  ASSERT_TRUE(await(*keyed, ask("soru", "Sistem")).ok());
  auto keyless = makeOpenAiCompatProvider(http, server.base() + "/v1//", "  ", "qwen");
  AiRequest limited = ask("soru");
  limited.maxTokens = 512;
  ASSERT_TRUE(await(*keyless, limited).ok());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/chat/completions");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_FALSE(r.header("x-api-key").has_value());
  }
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-yerel");
  EXPECT_FALSE(requests[1].header("authorization").has_value()) << "a blank key sends no Authorization header";
  // The system text becomes a leading message with role system, max_tokens follows messages, and
  // stream is always sent as false.
  EXPECT_EQ(requests[0].body,
            R"({"model":"qwen","messages":[{"role":"system","content":"Sistem"},{"role":"user","content":"soru"}],"max_tokens":2048,"stream":false})");
  EXPECT_EQ(requests[1].body, R"({"model":"qwen","messages":[{"role":"user","content":"soru"}],"max_tokens":512,"stream":false})");
  EXPECT_EQ(keyed->label(), texts::kOpenAiCompatLabel);
}

TEST(OpenAiCompatProvider, ReadsTheAnswer) {
  struct Case {
    const char* finish;
    std::optional<std::string> expected;
  };
  // stop becomes end, length becomes max_tokens, content_filter becomes refusal, any other string
  // becomes other, and null gives no stop reason. Usage maps prompt_tokens to input and
  // completion_tokens to output.
  const Case cases[] = {{R"("stop")", "end"}, {R"("length")", "max_tokens"}, {R"("content_filter")", "refusal"},
                        {R"("tool_calls")", "other"}, {"null", std::nullopt}};
  auto http = std::make_shared<HttpClient>();
  for (const auto& c : cases) {
    LoopbackServer server([&](const Recorded&) {
      return Reply{200, std::string(R"({"model":"qwen-reported","choices":[{"index":0,"message":{"role":"assistant","content":"Yanıt"},"finish_reason":)") +
                            c.finish + R"(}],"usage":{"prompt_tokens":5,"completion_tokens":2}})"};
    });
    auto out = await(*makeOpenAiCompatProvider(http, server.base(), "", "qwen"), ask("x"));
    ASSERT_TRUE(out.ok()) << c.finish;
    EXPECT_EQ(out->text, "Yanıt");
    EXPECT_EQ(out->provider, "openai-compat");
    EXPECT_EQ(out->model, "qwen-reported");
    EXPECT_EQ(out->stopReason, c.expected) << c.finish;
    ASSERT_TRUE(out->usage.has_value());
    EXPECT_EQ(out->usage->inputTokens, 5);
    EXPECT_EQ(out->usage->outputTokens, 2);
  }
}

TEST(OpenAiCompatProvider, MapsFailures) {
  struct Case {
    int status;
    std::string body;
    std::string_view code;
    std::string detail;
  };
  // Unlike the Claude cases, the detail here is the provider's fixed text or "HTTP <status>",
  // never the server's message: "bad key" does not appear. 404 maps to bad response here, not
  // unknown. A 200 answer fails when it is not JSON, when choices is empty, or when content is
  // null or not a string.
  const Case cases[] = {
      {401, R"({"error":{"message":"bad key","type":"invalid_request_error","code":"invalid_api_key"}})", codes::kAuth, "Yetki reddedildi"},
      {403, "{}", codes::kAuth, "Yetki reddedildi"},
      {429, R"({"error":{"message":"slow down","type":"requests","code":"rate_limit_exceeded"}})", codes::kRateLimit, "Hız sınırı"},
      {404, "{}", codes::kBadResponse, "HTTP 404"},
      {400, "{}", codes::kBadResponse, "HTTP 400"},
      {500, "{}", codes::kNetwork, "HTTP 500"},
      {503, "", codes::kNetwork, "HTTP 503"},
      {200, "<html>not json</html>", codes::kBadResponse, "Yanıt JSON değil"},
      {200, R"({"choices":[{"message":{"role":"assistant","content":null}}]})", codes::kBadResponse, "Yanıtta içerik yok"},
      {200, R"({"choices":[]})", codes::kBadResponse, "Yanıtta içerik yok"},
      {200, R"({"choices":[{"message":{"content":42}}]})", codes::kBadResponse, "Yanıtta içerik yok"},
  };
  auto http = std::make_shared<HttpClient>();
  for (const auto& c : cases) {
    LoopbackServer server([&](const Recorded&) { return Reply{c.status, c.body}; });
    auto out = await(*makeOpenAiCompatProvider(http, server.base(), "k", "m"), ask("x"));
    ASSERT_FALSE(out.ok()) << c.status << " " << c.body;
    EXPECT_EQ(out.error().code, c.code) << c.status << " " << c.body;
    EXPECT_EQ(out.error().detail, c.detail) << c.status << " " << c.body;
  }
}

TEST(Providers, RefusedConnectionIsNetwork) {
  auto http = std::make_shared<HttpClient>();
  const std::string base = refusedBase();
  // The same refused port serves both providers; each maps the failed connect to network.
  auto a = await(*claude(http, base), ask("x"));
  auto b = await(*makeOpenAiCompatProvider(http, base + "/v1", "", "m"), ask("x"));
  ASSERT_FALSE(a.ok());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(a.error().code, codes::kNetwork);
  EXPECT_EQ(b.error().code, codes::kNetwork);
  EXPECT_EQ(b.error().message, texts::kNetwork);
}

TEST(HttpClient, PlainHttpOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.anthropic.com", true},
      {"HTTPS://gateway.example:8443/v1", true},
      {"http://127.0.0.1:11434/v1", true},
      {"http://127.1.2.3/v1", true},
      {"http://localhost:11434/v1", true},
      {"http://LOCALHOST/v1", true},
      {"http://[::1]:8080/v1", true},
      {"http://user@127.0.0.1:80/v1", true},
      {"http://192.168.1.5:11434/v1", false},
      {"http://api.anthropic.com", false},
      {"http://127.0.0.1.evil.example/v1", false},
      {"http://localhost.evil.example/v1", false},
      {"http://127.0.0.1@evil.example/v1", false},
      {"http://[::2]/v1", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(endpointAllowed(c.url), c.allowed) << c.url;
}

TEST(Providers, PlainHttpElsewhereIsRefusedWithoutAConnection) {
  auto http = std::make_shared<HttpClient>();
  // An address in a documentation range: were a request made, it would time out, not fail at once.
  auto a = await(*claude(http, "http://192.0.2.1"), ask("x"));
  auto b = await(*makeOpenAiCompatProvider(http, "http://192.0.2.1/v1", "", "m"), ask("x"));
  ASSERT_FALSE(a.ok());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(a.error().code, codes::kNetwork);
  EXPECT_EQ(b.error().code, codes::kNetwork);
  // The word refused in the detail shows the request was stopped by the endpoint check; a real
  // attempt at this address would instead run into the 30-second await.
  EXPECT_NE(a.error().detail.find("refused"), std::string::npos) << a.error().detail;
}

TEST(Providers, AbortEndsACallInFlight) {
  auto http = std::make_shared<HttpClient>();
  LoopbackServer server([](const Recorded&) {
    Reply r;
    r.hold = true;
    return r;
  });
  // Both providers use the same holding server, so its request count grows by one per pass and
  // each pass waits for which + 1.
  for (int which = 0; which < 2; ++which) {
    auto provider = which == 0 ? claude(http, server.base()) : makeOpenAiCompatProvider(http, server.base(), "", "m");
    AiRequest r = ask("x");
    r.signal = std::make_shared<AbortSignal>();
    auto signal = r.signal;
    auto promise = std::make_shared<std::promise<AiOutcome>>();
    auto future = promise->get_future();
    provider->complete(std::move(r), [promise](AiOutcome o) { promise->set_value(std::move(o)); });
    // Abort only once the server holds the request, so the transfer really is in flight.
    for (int i = 0; i < 2000 && server.requests().size() < static_cast<std::size_t>(which + 1); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(server.requests().size(), static_cast<std::size_t>(which + 1));
    signal->abort();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto out = future.get();
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, codes::kAborted);
    EXPECT_EQ(out.error().message, "İptal edildi");
  }
}

TEST(HttpClient, RunsAtMostItsLimitAtOnce) {
  auto http = std::make_shared<HttpClient>(2);
  // Positional fields: status 200, the body, the content type, hold false and a 60 ms delay. Each
  // request is held long enough for the six calls to overlap if the limit did not hold.
  LoopbackServer server([](const Recorded&) { return Reply{200, R"({"choices":[{"message":{"content":"ok"}}]})", "application/json", false,
                                                            std::chrono::milliseconds(60)}; });
  auto provider = makeOpenAiCompatProvider(http, server.base(), "", "m");
  std::vector<std::future<AiOutcome>> futures;
  for (int i = 0; i < 6; ++i) {
    auto promise = std::make_shared<std::promise<AiOutcome>>();
    futures.push_back(promise->get_future());
    provider->complete(ask("soru " + std::to_string(i)), [promise](AiOutcome o) { promise->set_value(std::move(o)); });
  }
  for (auto& f : futures) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(f.get().ok());
  }
  EXPECT_EQ(server.requests().size(), 6u);
  // HttpClient(2) caps the calls in flight at two, so the server never saw more than two
  // connections being answered at once.
  EXPECT_LE(server.maxConcurrent(), 2);
}

// --- list models, settings, test provider, texts ----------------------------------------------

Expected<std::vector<std::string>> awaitModels(std::shared_ptr<HttpClient> http, const std::string& base, const std::string& key) {
  // Applies the same 30-second guard as await but records no failure; the callers' ok() checks
  // catch a timeout.
  std::promise<Expected<std::vector<std::string>>> promise;
  auto future = promise.get_future();
  listModels(http, base, key, nullptr, [&](Expected<std::vector<std::string>> r) { promise.set_value(std::move(r)); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return aiError(codes::kUnknown, "no answer");
  return future.get();
}

TEST(ListModels, UniqueNamesInTurkishOrder) {
  auto http = std::make_shared<HttpClient>();
  LoopbackServer server([](const Recorded&) {
    // Duplicates, an empty id, a non-string id and an entry without id are all dropped. Sorting
    // follows the Turkish alphabet (c < ç < ı < i), giving cam, çay, ılık, ikna. A plain byte sort
    // would put ikna before çay, because the UTF-8 bytes of ç and ı are above every ASCII letter.
    return Reply{200, R"({"object":"list","data":[{"id":"ikna"},{"id":"çay"},{"id":"ılık"},{"id":"cam"},{"id":"çay"},{"id":""},{"id":7},{"name":"x"}]})"};
  });
  auto out = awaitModels(http, server.base() + "/v1/", "sk-1");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), (std::vector<std::string>{"cam", "çay", "ılık", "ikna"}));
  // A base without the trailing slash reaches the same GET /v1/models.
  auto keyless = awaitModels(http, server.base() + "/v1", "");
  ASSERT_TRUE(keyless.ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/models");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-1");
  EXPECT_FALSE(requests[1].header("authorization").has_value());
}

TEST(ListModels, MapsFailures) {
  struct Case {
    int status;
    std::string body;
    std::string_view code;
    std::string detail;
  };
  // Status mapping matches chat completions: 401 gives auth, 404 gives bad response, 5xx gives
  // network, and a non-JSON 200 gives bad response. A refused connection has its own detail text.
  const Case cases[] = {{401, "{}", codes::kAuth, "Yetki reddedildi"},
                        {404, "{}", codes::kBadResponse, "HTTP 404"},
                        {502, "{}", codes::kNetwork, "HTTP 502"},
                        {200, "nope", codes::kBadResponse, "Yanıt JSON değil"}};
  auto http = std::make_shared<HttpClient>();
  for (const auto& c : cases) {
    LoopbackServer server([&](const Recorded&) { return Reply{c.status, c.body}; });
    auto out = awaitModels(http, server.base(), "");
    ASSERT_FALSE(out.ok()) << c.status;
    EXPECT_EQ(out.error().code, c.code) << c.status;
    EXPECT_EQ(out.error().detail, c.detail) << c.status;
  }
  auto refused = awaitModels(http, refusedBase(), "");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, codes::kNetwork);
  EXPECT_EQ(refused.error().detail, "Sunucuya ulaşılamadı");
}

TEST(ProviderFromSettings, BuildsWhatTheSettingsDescribe) {
  struct Case {
    const char* name;
    AiConfig config;
    const char* id;  // nullptr: none
  };
  AiConfig base;
  // Copies the default config and applies one change. The default alone must build no provider, as
  // the "none" case shows.
  auto with = [&](auto change) {
    AiConfig c = base;
    change(c);
    return c;
  };
  // The unchanged default base URL is enough for openai-compat, but a base of only spaces, a blank
  // Claude key and an unknown provider name all yield nullptr rather than an error.
  const Case cases[] = {
      {"none", base, nullptr},
      {"mock", with([](AiConfig& c) { c.provider = "mock"; }), "mock"},
      {"claude", with([](AiConfig& c) { c.provider = "claude"; c.claudeApiKey = "sk"; }), "claude"},
      {"claude with a blank key", with([](AiConfig& c) { c.provider = "claude"; c.claudeApiKey = "   "; }), nullptr},
      {"openai-compat", with([](AiConfig& c) { c.provider = "openai-compat"; }), "openai-compat"},
      {"openai-compat without address", with([](AiConfig& c) { c.provider = "openai-compat"; c.openaiBaseUrl = " "; }), nullptr},
      {"unknown", with([](AiConfig& c) { c.provider = "openai"; }), nullptr},
  };
  auto http = std::make_shared<HttpClient>();
  for (const auto& c : cases) {
    auto p = providerFromSettings(c.config, http);
    if (!c.id) {
      EXPECT_EQ(p, nullptr) << c.name;
    } else {
      ASSERT_NE(p, nullptr) << c.name;
      EXPECT_EQ(p->id(), c.id) << c.name;
    }
  }
  AiConfig claudeConfig = with([](AiConfig& c) { c.provider = "claude"; c.claudeApiKey = "sk"; c.claudeModel = "claude-x"; });
  // The configured Claude model is what model() reports.
  EXPECT_EQ(providerFromSettings(claudeConfig, http)->model(), "claude-x");
}

TEST(MockProvider, EchoesTheLastUserMessage) {
  auto p = makeMockProvider();
  EXPECT_EQ(p->id(), "mock");
  EXPECT_EQ(p->model(), "mock-1");
  EXPECT_EQ(p->label(), "Sınama sağlayıcısı (mock)");
  // The reply echoes the last user message, trimmed and prefixed with "[mock] ". A later assistant
  // message is skipped, and usage is present with zero input tokens.
  AiRequest r = ask("  ikinci  ");
  r.messages.insert(r.messages.begin(), AiMessage{"user", "birinci"});
  r.messages.push_back(AiMessage{"assistant", "yanıt"});
  auto out = await(*p, r);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->text, "[mock] ikinci");
  ASSERT_TRUE(out->usage.has_value());
  EXPECT_EQ(out->usage->inputTokens, 0);

  // Aborted during its delay: an empty answer without usage.
  auto http = std::make_shared<HttpClient>();
  // The mock here takes a responder, a 50 ms delay and the shared HttpClient. An already aborted
  // request still succeeds, but with empty text and no usage, unlike the real providers' aborted
  // error. An ordinary call gets the responder's text.
  auto slow = makeMockProvider([](const AiRequest&) { return "geç"; }, std::chrono::milliseconds(50), http);
  AiRequest aborted = ask("x");
  aborted.signal = std::make_shared<AbortSignal>();
  aborted.signal->abort();
  auto empty = await(*slow, aborted);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->text, "");
  EXPECT_FALSE(empty->usage.has_value());
  auto answered = await(*slow, ask("x"));
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(answered->text, "geç");
}

TEST(AiErrors, UserTexts) {
  // Each known code has its own user text, and any unknown code falls back to the text for
  // unknown.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"not-configured", "Yapay zekâ ayarlı değil"}, {"auth", "API anahtarı geçersiz"},
      {"network", "Sağlayıcıya ulaşılamadı"},         {"rate-limit", "Hız sınırı; birazdan tekrar deneyin"},
      {"aborted", "İptal edildi"},                     {"bad-response", "Beklenmeyen yanıt"},
      {"unknown", "Bilinmeyen hata"},                  {"something-else", "Bilinmeyen hata"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(userText(code), text) << code;
}

}  // namespace
}  // namespace telvo::ai
