/*
 * Builds the text the assistant sends and answers the ai.* bridge methods. The selection helpers
 * read the active range of the active sheet into rows of raw cell text, and selectionDataText
 * flattens those rows into tab-separated lines for the panel and the command line.
 * explanationPrompt turns the recorded history of one cell into a prompt. assistantBridgeMethods
 * returns one closure that checks parameters, starts requests through a shared ask helper and
 * answers at once with a request id; the provider's outcome is posted to the loop and emitted
 * later as ai.answer or ai.models. Requests in flight sit in a shared table keyed by id so
 * ai.cancel can abort them, and each entry is removed when its outcome is handled.
 */
#include "ai/assistant.hpp"

#include "ai/texts.hpp"
#include "kit/cell.hpp"
#include "kit/formula/value.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>

namespace telvo::ai {

namespace json = boost::json;

namespace {

// Whitespace test that does not depend on the locale; it accepts the same six ASCII characters
// that std::isspace accepts in the C locale.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Removes leading and trailing whitespace. An empty or all-space input gives an empty string,
// because b reaches e in the first loop.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Upper-cases byte by byte through std::toupper, so cell references can be compared without regard
// to case.
std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Text of the cell's stored value, not its formatted display. Numbers go through the formula
// engine's number formatting, text is looked up in the workbook's string storage, and booleans and
// errors become their spreadsheet words. Any other kind gives an empty string.
std::string rawText(const kit::Workbook& book, const kit::Cell& c) {
  switch (c.kind) {
    case kit::ValueKind::Number: return kit::formula::numberToText(c.v.number);
    case kit::ValueKind::Text: return std::string(book.text(c.v.text));
    case kit::ValueKind::Bool: return c.v.boolean ? "TRUE" : "FALSE";
    case kit::ValueKind::Error: return std::string(kit::errorText(c.v.error));
    default: return {};
  }
}

// Pads to two digits, so 7 gives "07" and 12 stays "12".
std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

/// "dd.MM.yyyy HH:mm" in local time.
std::string turkishTime(std::int64_t ms) {
  // Event times are in milliseconds; dividing by 1000 drops the sub-second part before the
  // conversion to local calendar fields.
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_mon counts from 0 and tm_year from 1900, which is why 1 and 1900 are added here.
  return twoDigits(tm.tm_mday) + "." + twoDigits(tm.tm_mon + 1) + "." + std::to_string(tm.tm_year + 1900) + " " + twoDigits(tm.tm_hour) +
         ":" + twoDigits(tm.tm_min);
}

}  // namespace

std::string columnLetters(std::int32_t col) {
  std::string out;
  // Bijective base 26: the remainder gives the last letter and n / 26 - 1 steps to the next one.
  // For 27, 27 % 26 = 1 gives "B"; then 27 / 26 - 1 = 0 gives "A"; then 0 / 26 - 1 = -1 ends the
  // loop, so the result is "AB".
  for (std::int64_t n = col; n >= 0; n = n / 26 - 1) out.insert(out.begin(), static_cast<char>('A' + n % 26));
  return out;
}

// Rows are zero-based, so row 0, column 1 gives "B1".
std::string cellReference(std::int32_t row, std::int32_t col) { return columnLetters(col) + std::to_string(row + 1); }

std::string selectionDataText(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += '\n';
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) out += '\t';
      out += rows[r][c];
    }
  }
  // Trimming removes the tabs and newlines that empty cells leave at the edges, so a selection
  // holding only empty cells gives an empty string.
  return trimmed(out);
}

std::optional<std::vector<std::vector<std::string>>> selectionValues(kit::Kit& kit, std::size_t maxRows) {
  const kit::Workbook* book = kit.activeWorkbook();
  const kit::Worksheet* sheet = book ? book->activeSheet() : nullptr;
  // Without a workbook, a sheet or any selected range, the result is nothing rather than an empty
  // table.
  if (!sheet || sheet->selection().ranges.empty()) return std::nullopt;
  const kit::CellRange& range = sheet->selection().activeRange();
  if (!range.valid()) return std::nullopt;
  // Whole columns or rows end where the sheet's cells end.
  std::int32_t lastRow = std::min(range.endRow, sheet->rowSpan() - 1);
  // Caps the number of rows read. A range from row 0 to row 99 with maxRows 50 ends at row 49.
  if (lastRow - range.startRow + 1 > static_cast<std::int64_t>(maxRows)) lastRow = range.startRow + static_cast<std::int32_t>(maxRows) - 1;
  // The rightmost used column inside the range across the rows read; it stays -1 when no row has a
  // cell at or left of endColumn.
  std::int32_t lastUsedCol = -1;
  for (std::int32_t r = range.startRow; r <= lastRow; ++r) {
    const auto& cells = sheet->rowCells(r);
    // Each row's cells are read from the back, and the first one whose column does not pass
    // endColumn counts for that row.
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
      const auto col = static_cast<std::int32_t>(it->col);
      if (col <= range.endColumn) {
        lastUsedCol = std::max(lastUsedCol, col);
        break;
      }
    }
  }
  // Columns stop at the last used one but never before startColumn. A whole-column range starting
  // at column 2 with data up to column 5 reads columns 2 to 5. With no data at all it reads column
  // 2 only, giving one empty cell per row.
  const std::int32_t lastCol = std::min(range.endColumn, std::max(lastUsedCol, range.startColumn));
  std::vector<std::vector<std::string>> rows;
  for (std::int32_t r = range.startRow; r <= lastRow; ++r) {
    std::vector<std::string> row;
    for (std::int32_t c = range.startColumn; c <= lastCol; ++c) {
      const kit::Cell* cell = sheet->cell(r, c);
      // A cell missing from the sheet reads as an empty string, so every row has the same width.
      row.push_back(cell ? rawText(*book, *cell) : std::string());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Builds the prompt line by line and joins the lines with newlines. It holds the cell and its
// content (a placeholder when empty), a blank line, a heading with one line per matching event in
// the order given, another blank line, and the question.
std::string explanationPrompt(std::string_view reference, std::string_view currentText, const std::vector<HistoryEvent>& events) {
  const std::string ref = upper(reference);
  std::vector<std::string> lines;
  lines.push_back(std::string(texts::kCellLine) + std::string(reference));
  lines.push_back(std::string(texts::kCurrentLine) + (currentText.empty() ? std::string(texts::kEmptyCell) : std::string(currentText)));
  lines.emplace_back();
  lines.emplace_back(texts::kHistoryLine);
  bool any = false;
  for (const auto& e : events) {
    // Ranges are trimmed and upper-cased before they are compared with the upper-cased reference,
    // so " b3" matches "B3". Events for other cells or for wider ranges are skipped.
    if (upper(trimmed(e.range)) != ref) continue;
    std::string line = "- " + turkishTime(e.ts) + ": ";
    // An intent event shows its note after the reason prefix, or its summary when it has no note.
    // Every other kind shows its summary.
    if (e.kind == "intent") {
      line += std::string(texts::kReasonPrefix) + (e.note ? *e.note : e.summary);
    } else {
      line += e.summary;
    }
    // The author is appended in parentheses only when it is present and not empty.
    if (e.author && !e.author->empty()) line += " (" + *e.author + ")";
    lines.push_back(std::move(line));
    any = true;
  }
  // When no event matches, a placeholder line is added so the history section is never empty.
  if (!any) lines.emplace_back(texts::kNoHistory);
  lines.emplace_back();
  lines.push_back(std::string(texts::kQuestionLine) + std::string(reference) + std::string(texts::kWhyQuestion));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string commandMessage(std::string_view input, std::string_view dataText) {
  // Without selection data the message is the input alone. Otherwise the data block comes first,
  // then a blank line and the prefixed command.
  if (dataText.empty()) return std::string(input);
  return std::string(texts::kSelectedData) + "\n" + std::string(dataText) + "\n\n" + std::string(texts::kCommandPrefix) + std::string(input);
}

namespace {

/// Requests in flight, by id, so the interface can cancel them. Loop only.
struct Requests {
  // Ids are pre-incremented, so the first one is 1. Id 0 never names a request, and ai.explain
  // returns it when there is no active cell.
  std::uint64_t next = 0;
  // Abort signals of requests whose outcome has not yet been handled on the loop.
  std::map<std::uint64_t, AbortSignalPtr> signals;
};

Expected<json::value> invalid(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }

// The error shape used inside both ai.answer and ai.models events.
json::object errorJson(const Error& e) { return json::object{{"code", e.code}, {"message", e.message}}; }

}  // namespace

BridgeMethods assistantBridgeMethods(AssistantContext context, Emit emit) {
  // The context and the request table are shared by ask and by the returned closure, so both
  // outlive this call.
  auto ctx = std::make_shared<AssistantContext>(std::move(context));
  auto requests = std::make_shared<Requests>();
  // Starts one request; its answer (or failure) is emitted as ai.answer on the loop.
  auto ask = [ctx, requests, emit](std::string system, std::vector<AiMessage> messages, int maxTokens) -> std::uint64_t {
    const std::uint64_t id = ++requests->next;
    // The provider is fetched again for every request, so a configuration change takes effect on
    // the next one.
    std::shared_ptr<AiProvider> provider = ctx->provider ? ctx->provider() : nullptr;
    if (!provider) {
      const Error e = aiError(codes::kNotConfigured, "no provider");
      // Even this failure is posted instead of being emitted directly, so the caller gets the
      // request id before its ai.answer arrives.
      ctx->post([emit, id, e] { emit("ai.answer", json::object{{"requestId", id}, {"error", errorJson(e)}}); });
      return id;
    }
    AiRequest request;
    request.system = std::move(system);
    request.messages = std::move(messages);
    request.maxTokens = maxTokens;
    request.signal = std::make_shared<AbortSignal>();
    // The signal is registered before complete() is called, so ai.cancel can reach the request at
    // once.
    requests->signals[id] = request.signal;
    // Held weakly, so an outcome that arrives after the bridge closure is gone is dropped instead
    // of touching a destroyed table.
    std::weak_ptr<Requests> weak = requests;
    // The provider's label is copied into the callback, which keeps no reference to the provider
    // itself.
    provider->complete(std::move(request), [ctx, weak, emit, id, label = std::string(provider->label())](AiOutcome outcome) {
      ctx->post([weak, emit, id, label, outcome = std::move(outcome)] {
        auto live = weak.lock();
        if (!live) return;
        // Erasing the id makes a later ai.cancel for this request do nothing.
        live->signals.erase(id);
        if (outcome) {
          const auto& r = outcome.value();
          // The answer text is trimmed. stopReason is added only when the provider reported one.
          json::object answer{{"requestId", id}, {"text", trimmed(r.text)}, {"label", label}, {"model", r.model}};
          if (r.stopReason) answer["stopReason"] = *r.stopReason;
          emit("ai.answer", std::move(answer));
        } else {
          emit("ai.answer", json::object{{"requestId", id}, {"error", errorJson(outcome.error())}});
        }
      });
    });
    return id;
  };

  // Methods are matched by their exact name. Every branch answers at once, and the long-running
  // ones return only a request id.
  return [ctx, requests, ask, emit_ = emit](std::string_view m, const json::object& p) -> std::optional<Expected<json::value>> {
    if (m == "ai.status") {
      auto provider = ctx->provider ? ctx->provider() : nullptr;
      return Expected<json::value>(json::value(json::object{{"configured", provider != nullptr},
                                                            {"label", provider ? json::value(std::string(provider->label())) : json::value(nullptr)}}));
    }
    if (m == "ai.selection") {
      // ai.selection reads up to 5000 rows. With no workbook, sheet or selection callback, it
      // answers with empty text.
      auto rows = ctx->selection ? ctx->selection(5000) : std::nullopt;
      return Expected<json::value>(json::value(json::object{{"text", rows ? selectionDataText(*rows) : std::string()}}));
    }
    if (m == "ai.chat") {
      const json::value* list = p.if_contains("messages");
      // A missing, non-array or empty message list is rejected.
      if (!list || !list->is_array() || list->as_array().empty()) return invalid("ai.chat: messages");
      std::vector<AiMessage> messages;
      for (const auto& item : list->as_array()) {
        const auto role = item.is_object() ? kit::stringField(item.as_object(), "role") : std::nullopt;
        const auto content = item.is_object() ? kit::stringField(item.as_object(), "content") : std::nullopt;
        // Every item must be an object with a string role of user or assistant and string content.
        // One bad item rejects the whole call before anything is sent.
        if (!role || !content || (*role != "user" && *role != "assistant")) return invalid("ai.chat: messages");
        messages.push_back(AiMessage{std::string(*role), std::string(*content)});
      }
      const auto id = ask(std::string(texts::kPanelSystem), std::move(messages), kPanelMaxTokens);
      return Expected<json::value>(json::value(json::object{{"requestId", id}}));
    }
    // One request with the caller's own system prompt (the VBA translation); the answer comes as ai.answer.
    if (m == "ai.complete") {
      const auto system = kit::stringField(p, "system");
      const auto user = kit::stringField(p, "user");
      // system only has to be present, while user must also be non-empty.
      if (!system || !user || user->empty()) return invalid("ai.complete: system, user");
      const auto tokens = kit::numberField(p, "maxTokens").value_or(kPanelMaxTokens);
      // An absent maxTokens gives 1024; 0 becomes 1, 100000 becomes 64000, and 512.7 becomes 512
      // because the cast truncates.
      const int maxTokens = static_cast<int>(std::clamp(tokens, 1.0, 64000.0));
      const auto id = ask(std::string(*system), {AiMessage{"user", std::string(*user)}}, maxTokens);
      return Expected<json::value>(json::value(json::object{{"requestId", id}}));
    }
    if (m == "ai.explain") {
      auto cell = ctx->activeCell ? ctx->activeCell() : std::nullopt;
      // Without an active cell no request is started, and id 0 is returned.
      if (!cell) return Expected<json::value>(json::value(json::object{{"requestId", 0}}));
      const std::string ref = cellReference(cell->row, cell->col);
      // A missing history callback behaves like an empty history.
      const std::string prompt = explanationPrompt(ref, cell->text, ctx->history ? ctx->history() : std::vector<HistoryEvent>{});
      const auto id = ask(std::string(texts::kExplainSystem), {AiMessage{"user", prompt}}, kPanelMaxTokens);
      // display repeats the question for the panel: the reference in curly quotes, followed by the
      // question text.
      return Expected<json::value>(json::value(json::object{{"requestId", id}, {"display", "“" + ref + "”" + std::string(texts::kWhyQuestion)}}));
    }
    if (m == "ai.command") {
      const auto input = kit::stringField(p, "input");
      // Input that is only whitespace is rejected; accepted input is sent trimmed.
      if (!input || trimmed(*input).empty()) return invalid("ai.command: input");
      // At most kCommandMaxRows rows of the selection are added to the message.
      auto rows = ctx->selection ? ctx->selection(kCommandMaxRows) : std::nullopt;
      const std::string message = commandMessage(trimmed(*input), rows ? selectionDataText(*rows) : std::string());
      const auto id = ask(std::string(texts::kCommandSystem), {AiMessage{"user", message}}, kCommandMaxTokens);
      return Expected<json::value>(json::value(json::object{{"requestId", id}}));
    }
    if (m == "ai.listModels") {
      const auto base = kit::stringField(p, "baseUrl");
      if (!base || trimmed(*base).empty() || !ctx->http) return invalid("ai.listModels: baseUrl");
      const auto key = kit::stringField(p, "apiKey");
      // The stored key is used only when the apiKey field is absent. Without a stored-key callback
      // the key is empty.
      std::string apiKey = key ? std::string(*key) : (ctx->storedOpenAiKey ? ctx->storedOpenAiKey() : std::string());
      // Uses the same id counter and signal table as ask, so ai.cancel also reaches model
      // listings.
      const std::uint64_t id = ++requests->next;
      auto signal = std::make_shared<AbortSignal>();
      requests->signals[id] = signal;
      std::weak_ptr<Requests> weak = requests;
      listModels(ctx->http, trimmed(*base), std::move(apiKey), signal, [ctx, weak, emit = emit_, id](Expected<std::vector<std::string>> r) {
        ctx->post([weak, emit, id, r = std::move(r)] {
          auto live = weak.lock();
          if (!live) return;
          live->signals.erase(id);
          // A failure emits the error form of ai.models and stops there.
          if (!r) return emit("ai.models", json::object{{"requestId", id}, {"error", errorJson(r.error())}});
          json::array models;
          for (const auto& name : r.value()) models.emplace_back(name);
          emit("ai.models", json::object{{"requestId", id}, {"models", std::move(models)}});
        });
      });
      return Expected<json::value>(json::value(json::object{{"requestId", id}}));
    }
    if (m == "ai.cancel") {
      const json::value* id = p.if_contains("requestId");
      // Non-numeric or unknown ids are ignored and the call always answers null. The table entry
      // is dropped only when the outcome is handled.
      if (id && id->is_number()) {
        auto it = requests->signals.find(id->to_number<std::uint64_t>());
        if (it != requests->signals.end()) it->second->abort();
      }
      return Expected<json::value>(json::value(nullptr));
    }
    // Any other method name gets no answer here, which is different from an error.
    return std::nullopt;
  };
}

}  // namespace telvo::ai
