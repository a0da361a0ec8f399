#pragma once
// The one interface every use of the assistant goes through: a system prompt
// and a conversation in, one whole answer out (nothing is streamed). Three
// implementations: the Claude Messages API, any server speaking the OpenAI
// chat-completions protocol, and a test provider.

#include "ai/http.hpp"
#include "base/expected.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::ai {

struct AiMessage {
  std::string role;  ///< "user" or "assistant"
  std::string content;
};

struct AiRequest {
  std::string system;  ///< left out of the request when empty
  std::vector<AiMessage> messages;
  std::optional<int> maxTokens;  ///< 2048 when absent
  AbortSignalPtr signal;
};

struct AiUsage {
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
};

struct AiResponse {
  std::string text;
  std::string provider;                   ///< "claude", "openai-compat" or "mock"
  std::optional<std::string> stopReason;  ///< "end", "max_tokens", "refusal", "other"
  std::string model;
  std::optional<AiUsage> usage;
};

/// Codes of AI errors (the `code` of the Error a provider fails with).
namespace codes {
inline constexpr std::string_view kNotConfigured = "not-configured";
inline constexpr std::string_view kAuth = "auth";
inline constexpr std::string_view kNetwork = "network";
inline constexpr std::string_view kRateLimit = "rate-limit";
inline constexpr std::string_view kAborted = "aborted";
inline constexpr std::string_view kBadResponse = "bad-response";
inline constexpr std::string_view kUnknown = "unknown";
}  // namespace codes

/// The Turkish text shown to users for an AI error code ("Bilinmeyen hata" for unknown codes).
std::string_view userText(std::string_view code);
/// An AI error: `code`, the user's text of the code as message, `technical` as detail.
Error aiError(std::string_view code, std::string technical);

using AiOutcome = Expected<AiResponse>;
/// Receives the outcome; called once, on the HTTP client's thread (or at once
/// on the caller's thread when the call fails before any request is made).
using AiDone = std::function<void(AiOutcome)>;

class AiProvider {
 public:
  virtual ~AiProvider() = default;
  virtual std::string_view id() const = 0;
  virtual std::string_view label() const = 0;
  virtual std::string_view model() const = 0;
  /// Sends `request`; every failure arrives as an AI error.
  virtual void complete(AiRequest request, AiDone done) = 0;
};

/// Where the providers send their requests and the answer they default to.
inline constexpr std::string_view kClaudeBaseUrl = "https://api.anthropic.com";
inline constexpr int kDefaultMaxTokens = 2048;

/// The Claude provider; fails with `not-configured` when `apiKey` is blank.
/// `baseUrl` replaces the public endpoint (tests, gateways).
Expected<std::unique_ptr<AiProvider>> makeClaudeProvider(std::shared_ptr<HttpClient> http, std::string apiKey,
                                                         std::string model, std::string baseUrl = std::string(kClaudeBaseUrl));
/// A provider for servers speaking the OpenAI chat-completions protocol.
std::unique_ptr<AiProvider> makeOpenAiCompatProvider(std::shared_ptr<HttpClient> http, std::string baseUrl,
                                                     std::string apiKey, std::string model, std::string label = {});

/// Answers without a network: by default "[mock] " and the trimmed last user message.
using MockAnswer = std::function<std::string(const AiRequest&)>;
/// `http` runs the delay when one is given.
std::unique_ptr<AiProvider> makeMockProvider(MockAnswer answer = {}, std::chrono::milliseconds delay = {},
                                             std::shared_ptr<HttpClient> http = {});

/// The AI settings the providers are built from.
struct AiConfig {
  std::string provider = "none";  ///< "none", "mock", "claude", "openai-compat"
  std::string claudeApiKey;
  std::string claudeModel = "claude-opus-5";
  std::string openaiBaseUrl = "http://localhost:11434/v1";
  std::string openaiApiKey;
  std::string openaiModel = "qwen2.5:7b";
  std::string claudeBaseUrl = std::string(kClaudeBaseUrl);
};

/// The provider the settings describe, or nullptr when none can be built
/// (provider "none", a blank Claude key, a blank server address).
std::unique_ptr<AiProvider> providerFromSettings(const AiConfig& config, std::shared_ptr<HttpClient> http);

/// The model names an OpenAI-compatible server lists: without duplicates,
/// sorted the Turkish way. `done` runs on the HTTP client's thread.
void listModels(std::shared_ptr<HttpClient> http, std::string baseUrl, std::string apiKey, AbortSignalPtr signal,
                std::function<void(Expected<std::vector<std::string>>)> done);

/// `url` without trailing "/" characters.
std::string trimTrailingSlashes(std::string url);

}  // namespace telvo::ai
