#pragma once
// Turkish texts of the bridge's error replies: what the interface may show
// when a request cannot be answered.

#include <string_view>

namespace telvo::bridge::texts {

inline constexpr std::string_view kInvalidParams = "İstek eksik ya da hatalı bilgi taşıyor.";
inline constexpr std::string_view kNoSheet = "Sayfa bulunamadı.";
inline constexpr std::string_view kUnknownMethod = "Bu istek tanınmıyor.";
inline constexpr std::string_view kInternal = "Beklenmeyen bir hata oluştu.";

}  // namespace telvo::bridge::texts
