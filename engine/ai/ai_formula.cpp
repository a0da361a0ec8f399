/*
 * Implements the `AI` formula function and a parser for `=AI(` texts. Each evaluation reads the
 * instruction and optional data and builds a cache key from the provider id, model, instruction
 * and data text. A cached answer is returned directly; otherwise `call.async` starts a provider
 * request. Its completion is posted to the loop, checks the alive flag, and then caches the
 * trimmed answer or hands back a failure text. `AiFormula` registers the function on construction,
 * and its destructor clears the alive flag before unregistering.
 */
#include "ai/ai_formula.hpp"

#include "ai/texts.hpp"
#include "kit/formula/engine.hpp"
#include "kit/formula/function.hpp"

#include <cctype>

namespace telvo::ai {

namespace formula = kit::formula;

// A function-local static, built on first use and shared by every caller.
AnswerCache& applicationAnswerCache() {
  static AnswerCache cache;
  return cache;
}

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Empty and missing values become "", and errors become their error text.
std::string scalarText(const formula::Value& v) {
  if (v.isEmpty() || v.isMissing()) return {};
  if (v.isError()) return std::string(kit::errorText(v.error()));
  return formula::toText(v);
}

/// Rows joined by line breaks, cells by tabs, the whole trimmed.
std::string dataText(const formula::Value& data) {
  // A scalar is returned untrimmed. For an array, {1,2;3,""} gives "1\t2\n3\t", which the trim
  // turns into "1\t2\n3".
  if (!data.isArray()) return scalarText(data);
  const formula::Array& a = data.array();
  std::string out;
  for (std::int32_t r = 0; r < a.rows; ++r) {
    if (r > 0) out += '\n';
    for (std::int32_t c = 0; c < a.cols; ++c) {
      if (c > 0) out += '\t';
      out += scalarText(a.at(r, c));
    }
  }
  return trimmed(out);
}

// Shared by the registered body and every pending request through `shared_ptr`. `cache` points to
// the cache without owning it.
struct Shared {
  ProviderGetter provider;
  PostToLoop post;
  AnswerCache* cache = nullptr;
};

// An empty answer is an empty text: the cell shows nothing (an empty value would read as 0).
formula::Value answerValue(const std::string& text) { return formula::Value(text); }

// With two or more arguments, the first is the data and the second the instruction, and the rest
// are ignored. A single argument counts only if it is text. Zero arguments, or an array as the
// instruction, give `kNoInstruction`.
formula::Value evaluate(formula::Call& call, const std::shared_ptr<Shared>& shared, const std::weak_ptr<bool>& alive) {
  std::optional<formula::Value> data;
  std::string instruction;
  if (call.size() >= 2) {
    data = call.deref(call.arg(0));
    const formula::Value second = call.deref(call.arg(1));
    instruction = second.isArray() ? std::string() : trimmed(scalarText(second));
  } else if (call.size() == 1) {
    formula::Value only = call.deref(call.arg(0));
    if (only.isText()) instruction = trimmed(only.text());
  }
  if (instruction.empty()) return formula::Value(std::string(texts::kNoInstruction));

  // The provider is built on every evaluation, cached or not, because the key needs its id and
  // model.
  std::shared_ptr<AiProvider> provider = shared->provider ? shared->provider() : nullptr;
  if (!provider) return formula::Value(std::string(texts::kNoProvider));

  const std::string data_ = data ? dataText(*data) : std::string();
  std::string key = std::string(provider->id()) + " " + std::string(provider->model()) + " " + instruction + " " + data_;
  if (const std::string* cached = shared->cache->find(key)) return answerValue(*cached);

  AiRequest request;
  request.system = std::string(texts::kAiFormulaSystem);
  request.maxTokens = kAiFormulaMaxTokens;
  std::string message = data_.empty() ? instruction
                                      : std::string(texts::kDataLine) + "\n" + data_ + "\n\n" + std::string(texts::kInstructionPrefix) + instruction;
  request.messages.push_back(AiMessage{"user", std::move(message)});

  // `mutable` lets the request be moved into `complete`. The key and `shared` are captured by
  // value, so they survive until the answer comes back.
  return call.async(key, [shared, alive, provider, key, request = std::move(request)](formula::AsyncDone done) mutable {
    provider->complete(std::move(request), [shared, alive, key, done = std::move(done)](AiOutcome outcome) mutable {
      // Back to the loop: the cache and the engine live there.
      shared->post([shared, alive, key = std::move(key), done = std::move(done), outcome = std::move(outcome)]() mutable {
        // An expired flag means the `AiFormula` was destroyed; the answer is dropped and `done` is
        // never called.
        if (!alive.lock()) return;
        if (!outcome) {
          // Failures are not cached, so the next evaluation asks again.
          done(formula::Value(failureText(outcome.error().code)));
          return;
        }
        std::string text = trimmed(outcome.value().text);
        shared->cache->put(key, text);
        done(answerValue(text));
      });
    });
  });
}

}  // namespace

std::string failureText(std::string_view code) {
  std::string out = "#AI_";
  // Example: "rate-limit" becomes "#AI_RATE_LIMIT".
  for (char c : code) out += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

AiFormula::AiFormula(formula::Engine& engine, ProviderGetter provider, PostToLoop post, AnswerCache& cache)
    : engine_(engine), alive_(std::make_shared<bool>(true)) {
  auto shared = std::make_shared<Shared>(Shared{std::move(provider), std::move(post), &cache});
  std::weak_ptr<bool> alive = alive_;
  formula::FunctionSpec spec;
  spec.name = "AI";
  spec.category = formula::Category::User;
  // Any number of arguments; ranges arrive whole and are read by the body.
  spec.params = {formula::Param::range().repeating()};
  spec.arrays = true;
  spec.args = "[data], instruction";
  spec.abstract = std::string(texts::kAiFunctionDescription);
  // Any `std::exception` from evaluation becomes the `kOtherFailure` text instead of leaving the
  // engine.
  spec.impl = [shared, alive](formula::Call& call) -> formula::Value {
    try {
      return evaluate(call, shared, alive);
    } catch (const std::exception&) {
      return formula::Value(std::string(texts::kOtherFailure));
    }
  };
  engine_.registerFunction(std::move(spec));
  formula::FunctionHelp help;
  help.name = "AI";
  help.category = "user";
  help.description = std::string(texts::kAiFunctionDescription);
  help.abstract = help.description;
  engine_.registerDescriptions({std::move(help)});
}

// The flag is cleared first so late answers are dropped. Then the function is unregistered and
// formulas naming `AI` are invalidated so they compile again.
AiFormula::~AiFormula() {
  alive_.reset();
  engine_.unregister("AI");
  engine_.invalidateName("AI");
}

std::unique_ptr<AiFormula> registerAiFormula(formula::Engine& engine, ProviderGetter provider, PostToLoop post, AnswerCache& cache) {
  return std::make_unique<AiFormula>(engine, std::move(provider), std::move(post), cache);
}

// The prefix check is case-insensitive and allows blanks, so " = ai ( A1, \"sum up\" )" gives "sum
// up". "=AIX(" fails because "(" must follow the name.
std::optional<std::string> instructionOfFormula(std::string_view text) {
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && isSpace(static_cast<unsigned char>(text[i]))) ++i;
  };
  skipSpace();
  if (i >= text.size() || text[i] != '=') return std::nullopt;
  ++i;
  skipSpace();
  if (i + 2 > text.size() || std::toupper(static_cast<unsigned char>(text[i])) != 'A' ||
      std::toupper(static_cast<unsigned char>(text[i + 1])) != 'I') {
    return std::nullopt;
  }
  i += 2;
  skipSpace();
  if (i >= text.size() || text[i] != '(') return std::nullopt;
  std::optional<std::string> last;
  // The scan starts at the beginning of the text, not after "(", and accepts both double and
  // single quotes.
  for (std::size_t p = 0; p < text.size(); ++p) {
    const char q = text[p];
    if (q != '"' && q != '\'') continue;
    std::string content;
    std::size_t k = p + 1;
    bool closed = false;
    for (; k < text.size(); ++k) {
      // An escape pair is kept as written: the quoted text a\"b yields a\"b, backslash included.
      if (text[k] == '\\' && k + 1 < text.size()) {
        content += text[k];
        content += text[++k];
        continue;
      }
      if (text[k] == q) {
        closed = true;
        break;
      }
      content += text[k];
    }
    // An unclosed quote ends the scan, and the last complete string found before it is kept.
    if (!closed) break;
    last = std::move(content);
    p = k;
  }
  if (!last) return std::nullopt;
  std::string instruction = trimmed(*last);
  if (instruction.empty()) return std::nullopt;
  return instruction;
}

}  // namespace telvo::ai
