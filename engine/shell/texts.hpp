#pragma once
// Turkish texts of the application shell that the user can see.

#include <string_view>

namespace telvo::shell::texts {

// Labels of the AI keys as the desktop's password manager lists them.
inline constexpr std::string_view kClaudeKeyLabel = "Telvo Diru: Claude API anahtarı";
inline constexpr std::string_view kOpenAiKeyLabel = "Telvo Diru: OpenAI uyumlu sunucu API anahtarı";
inline constexpr std::string_view kOtherSecretLabelPrefix = "Telvo Diru: ";

}  // namespace telvo::shell::texts
