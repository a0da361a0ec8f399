#pragma once
// Turning a VBA module into a Python script of the program's own API: the
// request sent to the AI provider, the script made from its answer, and the
// cell functions in that script that may be offered to the workbook.

#include "vba/vba.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::vba {

/// What the provider is asked: a system prompt and one user message.
struct TranslationRequest {
  std::string system;
  std::string user;
  int maxTokens = 16000;
};

/// The kind as the request names it ("standart modül", "sınıf modülü" …).
std::string_view kindWord(ModuleKind kind);

TranslationRequest translationRequest(const Module& module);

/// Why the provider's answer ended.
enum class StopReason { Done, Length, Refusal };

struct ProviderAnswer {
  std::string text;
  StopReason stop = StopReason::Done;
  std::string providerLabel;  ///< "Claude", "OpenAI uyumlu" …
  std::string model;          ///< as the answer reports it, or empty
};

struct Translation {
  std::string script;  ///< empty when there is nothing to open
  std::optional<std::string> warning;
};

/// The script body of an answer: its longest Python (or unlabelled) fenced
/// block, else everything after an unclosed opening fence, else the whole
/// answer; trailing white space removed and one line break added.
std::string extractCodeBlock(std::string_view answer);

/// The script to open for a module's answer: a header naming the module and
/// the source, a warning line when the answer was cut off or empty, the body.
Translation translationFromAnswer(const Module& module, const ProviderAnswer& answer);

/// Function names the code declares for cells: `@telvo.fonksiyon` (or
/// `@fonksiyon`) decorators at column 0, named by their `ad` argument or by
/// the function they decorate. Duplicates removed, order kept.
std::vector<std::string> declaredFunctionNames(std::string_view code);

struct CellFunctionOffer {
  std::string code;                ///< the script's top-level pieces cells can use
  std::vector<std::string> names;  ///< the declared cell functions in it
};

/// The part of a translated script that cells can call: imports, definitions
/// and assignments that do not touch the grid, with the comments before them.
/// Nothing when it declares no cell function.
std::optional<CellFunctionOffer> extractCellFunctions(std::string_view script);

/// The workbook's Python code with added code after it; imports the existing
/// code already has are not repeated.
std::string mergeCellFunctions(std::string_view existing, std::string_view added);

}  // namespace telvo::vba
