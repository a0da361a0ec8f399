/*
 * Builds the AI providers' configuration from the user's AI settings and registers the =AI()
 * formula in a formula engine. aiConfig copies the settings field by field, turns the provider
 * choice into a lowercase name and lets TELVO_AI_CLAUDE_URL replace the Claude base URL.
 * installAiFormula gives registerAiFormula two things: a factory that builds a fresh provider from
 * the current settings on each call, and a poster that queues tasks on the given io_context.
 */
#include "ai_setup.hpp"

#include "kit/formula/engine.hpp"

#include <boost/asio/post.hpp>

#include <cstdlib>

namespace telvo::desktop {

namespace {

// AiProvider::None breaks out of the switch, and so does any value outside the enum; both reach
// the final "none".
std::string providerName(shell::AiProvider p) {
  switch (p) {
    case shell::AiProvider::Mock: return "mock";
    case shell::AiProvider::Claude: return "claude";
    case shell::AiProvider::OpenAiCompat: return "openai-compat";
    case shell::AiProvider::None: break;
  }
  return "none";
}

}  // namespace

ai::AiConfig aiConfig(const shell::AiSettings& s) {
  ai::AiConfig c;
  c.provider = providerName(s.provider);
  c.claudeApiKey = s.claudeApiKey;
  c.claudeModel = s.claudeModel;
  c.openaiBaseUrl = s.openaiBaseUrl;
  c.openaiApiKey = s.openaiApiKey;
  c.openaiModel = s.openaiModel;
  c.claudeBaseUrl = s.claudeBaseUrl;
  // An empty variable is ignored: `url && *url` needs at least one character before it overrides
  // the stored Claude URL.
  if (const char* url = std::getenv("TELVO_AI_CLAUDE_URL"); url && *url) c.claudeBaseUrl = url;
  return c;
}

std::unique_ptr<ai::AiFormula> installAiFormula(kit::formula::Engine& engine, boost::asio::io_context& loop,
                                                std::shared_ptr<ai::HttpClient> http, std::function<shell::AiSettings()> settings) {
  // Weak: answers in flight hold the provider getter, and must not keep the client (and its thread) alive.
  std::weak_ptr<ai::HttpClient> weak = http;
  return ai::registerAiFormula(
      engine,
      [weak, settings = std::move(settings)]() -> std::unique_ptr<ai::AiProvider> {
        // Once the HTTP client has been destroyed, lock() yields null and the factory returns
        // nullptr instead of a provider.
        auto client = weak.lock();
        return client ? ai::providerFromSettings(aiConfig(settings()), std::move(client)) : nullptr;
      },
      [&loop](std::function<void()> task) { boost::asio::post(loop, std::move(task)); });
}

}  // namespace telvo::desktop
