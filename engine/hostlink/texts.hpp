#pragma once
// Texts of the host link that reach the embedding host.

#include <string_view>

namespace telvo::hostlink::texts {

inline constexpr std::string_view kUnsupportedVersionBefore = "Diru yalnız v";
inline constexpr std::string_view kUnsupportedVersionAfter = " konuşur";
inline constexpr std::string_view kNotReady = "`hello` bekleniyor";
inline constexpr std::string_view kUnknownType = "Bu Diru sürümü tanımıyor: ";

}  // namespace telvo::hostlink::texts
