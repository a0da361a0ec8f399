#pragma once
// Connects =AI() to the settings of this run and to an event loop: the
// application and the command-line verbs share it.

#include "ai/ai_formula.hpp"
#include "shell/settings.hpp"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>

namespace telvo::kit::formula {
class Engine;
}

namespace telvo::desktop {

/// The providers' view of the AI settings. `TELVO_AI_CLAUDE_URL`, when set,
/// replaces the Claude endpoint (a gateway, or a local server in tests).
ai::AiConfig aiConfig(const shell::AiSettings& settings);

/// Registers =AI() in `engine`; each call builds its provider from `settings()`
/// (read on `loop`) and its answers come back through `loop`.
[[nodiscard]] std::unique_ptr<ai::AiFormula> installAiFormula(kit::formula::Engine& engine, boost::asio::io_context& loop,
                                                              std::shared_ptr<ai::HttpClient> http,
                                                              std::function<shell::AiSettings()> settings);

}  // namespace telvo::desktop
