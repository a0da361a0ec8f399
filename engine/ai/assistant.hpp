#pragma once
// The conversational uses of the assistant — the AI panel, the cell-history
// explanation and the command line — as prompts built here and bridge
// methods answering through events:
//   ai.status                 → {configured, label}
//   ai.selection              → {text}  the active range as tab-separated rows
//   ai.chat {messages}        → {requestId}  panel conversation
//   ai.explain                → {requestId, display}  ({requestId: 0} without a selection)
//   ai.command {input}        → {requestId}  command line (the selection's first 50 rows go along)
//   ai.cancel {requestId}     → null
//   ai.listModels {baseUrl, apiKey?} → {requestId}  (without apiKey the stored key is used)
// Events: ai.answer {requestId, text} or {requestId, error: {code, message}};
//         ai.models {requestId, models} or {requestId, error: {code, message}}.

#include "ai/ai_formula.hpp"
#include "base/expected.hpp"
#include "kit/kit.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::ai {

/// Column letters of a zero-based column index: 0 → A, 25 → Z, 26 → AA.
std::string columnLetters(std::int32_t col);
/// A1 reference of a zero-based cell.
std::string cellReference(std::int32_t row, std::int32_t col);

/// Rows joined by line breaks, cells by tabs, the whole trimmed.
std::string selectionDataText(const std::vector<std::vector<std::string>>& rows);
/// The raw values of the active range of the active sheet, at most `maxRows`
/// rows; nothing when there is no workbook or sheet.
std::optional<std::vector<std::vector<std::string>>> selectionValues(kit::Kit& kit, std::size_t maxRows);

/// One event of the file memory, as the explanation reads it.
struct HistoryEvent {
  std::int64_t ts = 0;  ///< milliseconds since 1970-01-01 UTC
  std::string kind;     ///< "edit" or "intent"
  std::string range;
  std::string summary;
  std::optional<std::string> note;
  std::optional<std::string> author;
};

/// The active cell and what it holds now (formula first, else its shown text).
struct ActiveCell {
  std::int32_t row = 0;
  std::int32_t col = 0;
  std::string text;
};

/// The explanation prompt for the cell at `reference`: only events recorded
/// for exactly that cell count, oldest first; times in local time, Turkish style.
std::string explanationPrompt(std::string_view reference, std::string_view currentText, const std::vector<HistoryEvent>& events);

/// The command-line message: the selection's data first when there is any.
std::string commandMessage(std::string_view input, std::string_view dataText);

/// What the bridge methods need from the application.
struct AssistantContext {
  ProviderGetter provider;
  PostToLoop post;
  std::function<std::optional<std::vector<std::vector<std::string>>>(std::size_t maxRows)> selection;
  std::function<std::optional<ActiveCell>()> activeCell;
  std::function<std::vector<HistoryEvent>()> history;
  /// The HTTP client and the stored key of the OpenAI-compatible server, for listing models.
  std::shared_ptr<HttpClient> http;
  std::function<std::string()> storedOpenAiKey;
};

using Emit = std::function<void(std::string_view event, const boost::json::value& data)>;
using BridgeMethods =
    std::function<std::optional<Expected<boost::json::value>>(std::string_view method, const boost::json::object& params)>;

/// Answers the `ai.*` methods; nothing for other methods. Answers are emitted on the loop.
BridgeMethods assistantBridgeMethods(AssistantContext context, Emit emit);

/// Answer limits of the panel (conversation and explanation) and the command line.
inline constexpr int kPanelMaxTokens = 1024;
inline constexpr int kCommandMaxTokens = 800;
inline constexpr std::size_t kCommandMaxRows = 50;

}  // namespace telvo::ai
