#pragma once
// =AI(): an asynchronous function of the formula engine that asks the
// configured provider to apply an instruction, optionally to some data.
// Answers are cached for the life of the application, so recalculating or
// copying a formula asks nothing new.

#include "ai/provider.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::kit::formula {
class Engine;
}

namespace telvo::ai {

/// Answers by question key; never shrinks, never saved. Used on the event loop only.
class AnswerCache {
 public:
  const std::string* find(const std::string& key) const {
    auto it = answers_.find(key);
    return it == answers_.end() ? nullptr : &it->second;
  }
  void put(std::string key, std::string answer) { answers_[std::move(key)] = std::move(answer); }
  std::size_t size() const { return answers_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> answers_;
};

/// The cache shared by every workbook of the application.
AnswerCache& applicationAnswerCache();

/// Builds the provider from the AI settings in force, or nullptr when none can be built.
using ProviderGetter = std::function<std::unique_ptr<AiProvider>()>;
/// Puts a task on the event loop the engine runs on; callable from any thread.
using PostToLoop = std::function<void(std::function<void()>)>;

/// The system prompt of the formula and its answer limit.
inline constexpr int kAiFormulaMaxTokens = 512;

/// Keeps =AI() registered; destroying it unregisters the function and makes
/// the formulas using it compile again. Answers arriving later are dropped.
class AiFormula {
 public:
  AiFormula(kit::formula::Engine& engine, ProviderGetter provider, PostToLoop post, AnswerCache& cache);
  ~AiFormula();
  AiFormula(const AiFormula&) = delete;
  AiFormula& operator=(const AiFormula&) = delete;

 private:
  kit::formula::Engine& engine_;
  std::shared_ptr<bool> alive_;
};

/// Registers =AI() in `engine` (which must outlive the handle).
[[nodiscard]] std::unique_ptr<AiFormula> registerAiFormula(kit::formula::Engine& engine, ProviderGetter provider, PostToLoop post,
                                                           AnswerCache& cache = applicationAnswerCache());

/// The result text of a failed call: "#AI_" and the code in capitals, "-" as "_".
std::string failureText(std::string_view code);

/// The instruction of an =AI() formula text: the last quoted string, trimmed;
/// none when the text does not start with =AI( or holds no non-blank string.
std::optional<std::string> instructionOfFormula(std::string_view formula);

}  // namespace telvo::ai
