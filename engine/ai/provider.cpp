/*
 * Turns an assistant request into one HTTP call to the Claude Messages endpoint or to an OpenAI
 * chat-completions server, or answers it locally in the test provider. Each network provider's
 * complete builds a JSON body with Boost.JSON and hands it to the shared HttpClient. The reply
 * callback then passes the response to a static answer function, which checks transport failure
 * first, then HTTP status, then the JSON shape, and yields either an AiResponse or an AI error.
 * The factory functions and providerFromSettings choose and build a provider. listModels reuses
 * the bearer header and the status mapping to list a server's model ids, sorted with an ICU
 * Turkish collator.
 */
#include "ai/provider.hpp"

#include "ai/texts.hpp"

#include <boost/json.hpp>
#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>

namespace telvo::ai {

namespace json = boost::json;

// Compares the code against each known constant in turn; any other string, the empty one included,
// falls through to the unknown-error text.
std::string_view userText(std::string_view code) {
  if (code == codes::kNotConfigured) return texts::kNotConfigured;
  if (code == codes::kAuth) return texts::kAuth;
  if (code == codes::kNetwork) return texts::kNetwork;
  if (code == codes::kRateLimit) return texts::kRateLimit;
  if (code == codes::kAborted) return texts::kAborted;
  if (code == codes::kBadResponse) return texts::kBadResponse;
  return texts::kUnknown;
}

// The user-facing message is looked up through userText, so callers supply only the code and the
// technical detail; an unrecognised code still yields an error, carrying the unknown text.
Error aiError(std::string_view code, std::string technical) {
  return makeError(std::string(code), std::string(userText(code)), std::move(technical));
}

std::string trimTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

namespace {

// True for an empty string as well as for one of only whitespace, because all_of over no
// characters holds; each byte reaches isspace as unsigned char so negative char values never get
// there.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// A request without its own limit gets kDefaultMaxTokens.
int maxTokensOf(const AiRequest& r) { return r.maxTokens.value_or(kDefaultMaxTokens); }

// Returns null instead of throwing when v is not an object or lacks the key, so the helpers below
// can chain lookups over response bodies of any shape.
const json::value* field(const json::value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  return v.as_object().if_contains(key);
}

// Yields nullopt both for a missing key and for a present value that is not a JSON string, such as
// null or a number; the string is copied out of the JSON tree.
std::optional<std::string> textField(const json::value& v, std::string_view key) {
  const json::value* f = field(v, key);
  if (!f || !f->is_string()) return std::nullopt;
  return std::string(f->as_string());
}

// Missing or non-numeric fields count as 0; a double such as 12.9 is truncated to 12 by the cast.
std::int64_t countField(const json::value& v, std::string_view key) {
  const json::value* f = field(v, key);
  if (!f) return 0;
  if (f->is_int64()) return f->as_int64();
  if (f->is_uint64()) return static_cast<std::int64_t>(f->as_uint64());
  if (f->is_double()) return static_cast<std::int64_t>(f->as_double());
  return 0;
}

// Uses the error_code overload, so a malformed body gives nullopt instead of an exception.
std::optional<json::value> parseJson(std::string_view body) {
  boost::system::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec) return std::nullopt;
  return v;
}

// --- Claude ------------------------------------------------------------------------

std::optional<std::string> claudeStop(const json::value& body) {
  // Normalises stop_reason into the shared vocabulary: "end_turn" and "stop_sequence" both become
  // "end", "max_tokens" and "refusal" pass through unchanged, and any other non-empty value
  // becomes "other". An absent or empty field gives no stop reason at all.
  auto reason = textField(body, "stop_reason");
  if (!reason || reason->empty()) return std::nullopt;
  if (*reason == "end_turn" || *reason == "stop_sequence") return "end";
  if (*reason == "max_tokens" || *reason == "refusal") return reason;
  return "other";
}

/// The message of a Claude error body ({"type":"error","error":{"type","message"}}).
std::string claudeErrorMessage(std::string_view body) {
  // Falls back to the generic Claude failure text when the body is not JSON, has no "error"
  // member, or that member's message is missing, not a string or empty.
  if (auto v = parseJson(body)) {
    if (const json::value* e = field(*v, "error")) {
      if (auto m = textField(*e, "message"); m && !m->empty()) return *m;
    }
  }
  return std::string(texts::kClaudeFailed);
}

// Holds only configuration fixed at construction; the base URL is stored without trailing slashes
// so "/v1/messages" can be appended directly.
class ClaudeProvider final : public AiProvider {
 public:
  ClaudeProvider(std::shared_ptr<HttpClient> http, std::string key, std::string model, std::string baseUrl)
      : http_(std::move(http)), key_(std::move(key)), model_(std::move(model)), baseUrl_(trimTrailingSlashes(std::move(baseUrl))) {}
  std::string_view id() const override { return "claude"; }
  std::string_view label() const override { return texts::kClaudeLabel; }
  std::string_view model() const override { return model_; }

  // The system prompt goes in the top-level "system" field, not among the messages, and is left
  // out when empty; roles and contents are copied in the order given. The key travels in the
  // x-api-key header. The reply callback captures copies of the model name and of done, but not
  // this, so answer never touches the provider's members.
  void complete(AiRequest request, AiDone done) override {
    json::object body;
    body["model"] = model_;
    body["max_tokens"] = maxTokensOf(request);
    if (!request.system.empty()) body["system"] = request.system;
    json::array messages;
    for (const auto& m : request.messages) messages.push_back(json::object{{"role", m.role}, {"content", m.content}});
    body["messages"] = std::move(messages);
    HttpRequest http;
    http.url = baseUrl_ + "/v1/messages";
    http.headers = {{"x-api-key", key_}, {"anthropic-version", "2023-06-01"}, {"content-type", "application/json"}};
    http.body = json::serialize(body);
    http.signal = request.signal;
    http_->send(std::move(http), [model = model_, done = std::move(done)](HttpResponse r) { done(answer(r, model)); });
  }

  // Checks in a fixed order: transport failure, then status, then body. An abort maps to aborted;
  // any other transport failure maps to network, with the client's message when it has one. 401
  // and 403 become auth, 429 rate-limit, 400 bad-response, 500 and above network, and any other
  // non-2xx unknown, each with the server's error message as detail. A 404, for example, reaches
  // only the last status check and yields unknown.
  static AiOutcome answer(const HttpResponse& r, const std::string& model) {
    switch (r.failure) {
      case HttpFailure::None: break;
      case HttpFailure::Aborted: return aiError(codes::kAborted, std::string(texts::kAborted));
      default: return aiError(codes::kNetwork, r.message.empty() ? std::string(texts::kClaudeFailed) : r.message);
    }
    if (r.status == 401 || r.status == 403) return aiError(codes::kAuth, claudeErrorMessage(r.body));
    if (r.status == 429) return aiError(codes::kRateLimit, claudeErrorMessage(r.body));
    if (r.status == 400) return aiError(codes::kBadResponse, claudeErrorMessage(r.body));
    if (r.status >= 500) return aiError(codes::kNetwork, claudeErrorMessage(r.body));
    if (r.status < 200 || r.status >= 300) return aiError(codes::kUnknown, claudeErrorMessage(r.body));
    auto body = parseJson(r.body);
    if (!body || !body->is_object()) return aiError(codes::kBadResponse, std::string(texts::kNotJson));
    AiResponse out;
    out.provider = "claude";
    // All "text" blocks are concatenated in order with no separator; blocks of another type, or
    // with no string type, are skipped. A missing content array leaves the text empty and still
    // succeeds.
    if (const json::value* content = field(*body, "content"); content && content->is_array()) {
      for (const auto& block : content->as_array()) {
        if (textField(block, "type") != "text") continue;
        if (auto t = textField(block, "text")) out.text += *t;
      }
    }
    out.stopReason = claudeStop(*body);
    auto reported = textField(*body, "model");
    // The model the server reports wins; the configured name is the fallback when that field is
    // missing or empty.
    out.model = reported && !reported->empty() ? *reported : model;
    // Usage is set only when the body has a usage object; a counter missing inside it becomes 0.
    if (const json::value* usage = field(*body, "usage"); usage && usage->is_object()) {
      out.usage = AiUsage{countField(*usage, "input_tokens"), countField(*usage, "output_tokens")};
    }
    return out;
  }

 private:
  std::shared_ptr<HttpClient> http_;
  std::string key_;
  std::string model_;
  std::string baseUrl_;
};

// --- OpenAI-compatible ------------------------------------------------------------------

std::optional<std::string> openAiStop(const json::value& choice) {
  // Maps finish_reason to the vocabulary claudeStop uses: "stop" becomes "end", "length" becomes
  // "max_tokens", "content_filter" becomes "refusal", and any other non-empty value becomes
  // "other".
  auto reason = textField(choice, "finish_reason");
  if (!reason || reason->empty()) return std::nullopt;
  if (*reason == "stop") return "end";
  if (*reason == "length") return "max_tokens";
  if (*reason == "content_filter") return "refusal";
  return "other";
}

// A blank or empty key adds no Authorization header at all, so a server can be called without a
// key; otherwise the key is sent as given after "Bearer ".
void addBearer(HttpRequest& r, const std::string& key) {
  if (!blank(key)) r.headers.emplace_back("Authorization", "Bearer " + key);
}

// An empty label is replaced by the fixed OpenAI-compatible label from texts at construction.
class OpenAiCompatProvider final : public AiProvider {
 public:
  OpenAiCompatProvider(std::shared_ptr<HttpClient> http, std::string baseUrl, std::string key, std::string model, std::string label)
      : http_(std::move(http)),
        baseUrl_(trimTrailingSlashes(std::move(baseUrl))),
        key_(std::move(key)),
        model_(std::move(model)),
        label_(label.empty() ? std::string(texts::kOpenAiCompatLabel) : std::move(label)) {}
  std::string_view id() const override { return "openai-compat"; }
  std::string_view label() const override { return label_; }
  std::string_view model() const override { return model_; }

  // The system prompt becomes a leading message with role "system" ahead of the conversation.
  // stream is set to false so the server returns one whole JSON reply for answer to parse.
  void complete(AiRequest request, AiDone done) override {
    json::array messages;
    if (!request.system.empty()) messages.push_back(json::object{{"role", "system"}, {"content", request.system}});
    for (const auto& m : request.messages) messages.push_back(json::object{{"role", m.role}, {"content", m.content}});
    json::object body;
    body["model"] = model_;
    body["messages"] = std::move(messages);
    body["max_tokens"] = maxTokensOf(request);
    body["stream"] = false;
    HttpRequest http;
    http.url = baseUrl_ + "/chat/completions";
    http.headers = {{"Content-Type", "application/json"}};
    addBearer(http, key_);
    http.body = json::serialize(body);
    http.signal = request.signal;
    http_->send(std::move(http), [model = model_, done = std::move(done)](HttpResponse r) { done(answer(r, model)); });
  }

  // Unlike the Claude path, errors carry fixed texts or "HTTP <status>" as detail, never the
  // server's body. Any non-2xx status other than 401, 403 and 429 becomes network from 500 upward
  // and bad-response below, so a 404 gives bad-response with "HTTP 404".
  static AiOutcome answer(const HttpResponse& r, const std::string& model) {
    switch (r.failure) {
      case HttpFailure::None: break;
      case HttpFailure::Aborted: return aiError(codes::kAborted, std::string(texts::kAborted));
      default: return aiError(codes::kNetwork, std::string(texts::kNetwork));
    }
    if (r.status == 401 || r.status == 403) return aiError(codes::kAuth, std::string(texts::kDenied));
    if (r.status == 429) return aiError(codes::kRateLimit, std::string(texts::kRateLimited));
    if (r.status < 200 || r.status >= 300) {
      return aiError(r.status >= 500 ? codes::kNetwork : codes::kBadResponse, "HTTP " + std::to_string(r.status));
    }
    auto body = parseJson(r.body);
    if (!body) return aiError(codes::kBadResponse, std::string(texts::kNotJson));
    const json::value* choices = field(*body, "choices");
    // Only the first choice is read. A missing, non-array or empty choices list leaves first null,
    // and the following ternaries carry that null down, so a gap anywhere ends at the no-content
    // error.
    const json::value* first = choices && choices->is_array() && !choices->as_array().empty() ? &choices->as_array()[0] : nullptr;
    const json::value* message = first ? field(*first, "message") : nullptr;
    // A message whose content is not a string, such as null, also counts as no content.
    auto content = message ? textField(*message, "content") : std::nullopt;
    if (!content) return aiError(codes::kBadResponse, std::string(texts::kNoContent));
    AiResponse out;
    out.provider = "openai-compat";
    out.text = std::move(*content);
    // The stop reason comes from the same first choice the text came from.
    out.stopReason = openAiStop(*first);
    auto reported = textField(*body, "model");
    out.model = reported && !reported->empty() ? *reported : model;
    if (const json::value* usage = field(*body, "usage"); usage && usage->is_object()) {
      out.usage = AiUsage{countField(*usage, "prompt_tokens"), countField(*usage, "completion_tokens")};
    }
    return out;
  }

 private:
  std::shared_ptr<HttpClient> http_;
  std::string baseUrl_;
  std::string key_;
  std::string model_;
  std::string label_;
};

// --- test provider ------------------------------------------------------------------

std::string trimmed(std::string_view s) {
  // Walks both ends inward over whitespace; an all-whitespace input leaves b equal to e and yields
  // an empty string.
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Searches from the newest message backwards for the last user turn: with user " a ", assistant
// "b", user " c " the answer is "[mock] c". With no user message the answer is the bare prefix.
std::string defaultMockAnswer(const AiRequest& r) {
  for (auto it = r.messages.rbegin(); it != r.messages.rend(); ++it) {
    if (it->role == "user") return "[mock] " + trimmed(it->content);
  }
  return "[mock] ";
}

// A null MockAnswer is replaced by defaultMockAnswer at construction, so answer_ is always
// callable.
class MockProvider final : public AiProvider {
 public:
  MockProvider(MockAnswer answer, std::chrono::milliseconds delay, std::shared_ptr<HttpClient> http)
      : answer_(answer ? std::move(answer) : MockAnswer(&defaultMockAnswer)), delay_(delay), http_(std::move(http)) {}
  std::string_view id() const override { return "mock"; }
  std::string_view label() const override { return texts::kMockLabel; }
  std::string_view model() const override { return "mock-1"; }

  // The task owns copies of the answer function, the request and done, so it can run through
  // runAfter after complete has returned. An aborted signal still yields a successful response,
  // with empty text and no usage. Without a positive delay, or without an HTTP client, the task
  // runs at once and done is called on the caller's thread before complete returns.
  void complete(AiRequest request, AiDone done) override {
    auto run = [answer = answer_, request = std::move(request), done = std::move(done)] {
      AiResponse out;
      out.provider = "mock";
      out.model = "mock-1";
      if (!(request.signal && request.signal->aborted())) {
        out.text = answer(request);
        out.usage = AiUsage{0, 0};
      }
      done(std::move(out));
    };
    if (delay_.count() > 0 && http_) {
      http_->runAfter(delay_, std::move(run));
    } else {
      run();
    }
  }

 private:
  MockAnswer answer_;
  std::chrono::milliseconds delay_;
  std::shared_ptr<HttpClient> http_;
};

}  // namespace

// A blank key fails before any provider exists; otherwise the pointer is converted to
// unique_ptr<AiProvider> so it fits the Expected's value type.
Expected<std::unique_ptr<AiProvider>> makeClaudeProvider(std::shared_ptr<HttpClient> http, std::string apiKey, std::string model,
                                                         std::string baseUrl) {
  if (blank(apiKey)) return aiError(codes::kNotConfigured, std::string(texts::kClaudeKeyMissing));
  return std::unique_ptr<AiProvider>(std::make_unique<ClaudeProvider>(std::move(http), std::move(apiKey), std::move(model), std::move(baseUrl)));
}

// No key check here: an empty key is accepted and only leaves out the Authorization header.
std::unique_ptr<AiProvider> makeOpenAiCompatProvider(std::shared_ptr<HttpClient> http, std::string baseUrl, std::string apiKey,
                                                     std::string model, std::string label) {
  return std::make_unique<OpenAiCompatProvider>(std::move(http), std::move(baseUrl), std::move(apiKey), std::move(model), std::move(label));
}

std::unique_ptr<AiProvider> makeMockProvider(MockAnswer answer, std::chrono::milliseconds delay, std::shared_ptr<HttpClient> http) {
  return std::make_unique<MockProvider>(std::move(answer), delay, std::move(http));
}

// Any provider string other than the three handled, "none" included, gives nullptr. The Claude
// branch drops the blank-key error and returns nullptr. The OpenAI-compatible branch needs a
// non-blank base URL but accepts a blank key, and gets the default label. The mock gets the
// default answer and no delay.
std::unique_ptr<AiProvider> providerFromSettings(const AiConfig& config, std::shared_ptr<HttpClient> http) {
  if (config.provider == "mock") return makeMockProvider({}, {}, std::move(http));
  if (config.provider == "claude") {
    auto p = makeClaudeProvider(std::move(http), config.claudeApiKey, config.claudeModel, config.claudeBaseUrl);
    return p ? std::move(p).value() : nullptr;
  }
  if (config.provider == "openai-compat" && !blank(config.openaiBaseUrl)) {
    return makeOpenAiCompatProvider(std::move(http), config.openaiBaseUrl, config.openaiApiKey, config.openaiModel);
  }
  return nullptr;
}

namespace {

// The set has already removed duplicate ids and put them in byte order; the stable sort reorders
// them by ICU's Turkish collation and keeps byte order between names the collator ranks equal. If
// the collator cannot be created, byte order is returned as is. For qwen, çay and cam the result
// is cam, çay, qwen, where byte order would put çay last.
std::vector<std::string> sortedTurkish(std::set<std::string> names) {
  std::vector<std::string> out(names.begin(), names.end());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("tr"), status));
  if (U_FAILURE(status) || !collator) return out;
  std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
    UErrorCode s = U_ZERO_ERROR;
    return collator->compareUTF8(a, b, s) == UCOL_LESS;
  });
  return out;
}

}  // namespace

// Sends a GET to <baseUrl>/models with a 30-second timeout and the same optional bearer header as
// chat requests. Failures are checked in order: abort, other transport failure, 401/403, then any
// non-2xx (network from 500, bad-response below). Entries without a non-empty string id are
// skipped. A body without a data array yields an empty list, not an error.
void listModels(std::shared_ptr<HttpClient> http, std::string baseUrl, std::string apiKey, AbortSignalPtr signal,
                std::function<void(Expected<std::vector<std::string>>)> done) {
  HttpRequest r;
  r.method = "GET";
  r.url = trimTrailingSlashes(std::move(baseUrl)) + "/models";
  addBearer(r, apiKey);
  r.signal = std::move(signal);
  r.timeout = std::chrono::seconds(30);
  http->send(std::move(r), [done = std::move(done)](HttpResponse r) -> void {
    if (r.failure == HttpFailure::Aborted) return done(aiError(codes::kAborted, std::string(texts::kAborted)));
    if (r.failure != HttpFailure::None) return done(aiError(codes::kNetwork, std::string(texts::kServerUnreachable)));
    if (r.status == 401 || r.status == 403) return done(aiError(codes::kAuth, std::string(texts::kDenied)));
    if (r.status < 200 || r.status >= 300) {
      return done(aiError(r.status >= 500 ? codes::kNetwork : codes::kBadResponse, "HTTP " + std::to_string(r.status)));
    }
    auto body = parseJson(r.body);
    if (!body) return done(aiError(codes::kBadResponse, std::string(texts::kNotJson)));
    std::set<std::string> names;
    if (const json::value* data = field(*body, "data"); data && data->is_array()) {
      for (const auto& entry : data->as_array()) {
        if (auto id = textField(entry, "id"); id && !id->empty()) names.insert(*id);
      }
    }
    done(sortedTurkish(std::move(names)));
  });
}

}  // namespace telvo::ai
