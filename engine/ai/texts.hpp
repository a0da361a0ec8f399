#pragma once
// Turkish texts of the assistant.

#include <string_view>

namespace telvo::ai::texts {

// Texts of the AI error codes.
inline constexpr std::string_view kNotConfigured = "Yapay zekâ ayarlı değil";
inline constexpr std::string_view kAuth = "API anahtarı geçersiz";
inline constexpr std::string_view kNetwork = "Sağlayıcıya ulaşılamadı";
inline constexpr std::string_view kRateLimit = "Hız sınırı; birazdan tekrar deneyin";
inline constexpr std::string_view kAborted = "İptal edildi";
inline constexpr std::string_view kBadResponse = "Beklenmeyen yanıt";
inline constexpr std::string_view kUnknown = "Bilinmeyen hata";

// Technical messages.
inline constexpr std::string_view kClaudeKeyMissing = "Claude API anahtarı girilmemiş";
inline constexpr std::string_view kClaudeFailed = "Claude hatası";
inline constexpr std::string_view kDenied = "Yetki reddedildi";
inline constexpr std::string_view kRateLimited = "Hız sınırı";
inline constexpr std::string_view kNotJson = "Yanıt JSON değil";
inline constexpr std::string_view kNoContent = "Yanıtta içerik yok";
inline constexpr std::string_view kServerUnreachable = "Sunucuya ulaşılamadı";

// Provider names.
inline constexpr std::string_view kClaudeLabel = "Claude";
inline constexpr std::string_view kOpenAiCompatLabel = "Yerel / OpenAI-uyumlu";
inline constexpr std::string_view kMockLabel = "Sınama sağlayıcısı (mock)";

// The =AI() formula.
inline constexpr std::string_view kAiFunctionDescription = "Yapay zekâ: yönergeyi (isteğe bağlı veriye) uygular ve sonucu döndürür";
inline constexpr std::string_view kAiFormulaSystem =
    "Sen bir Türkçe elektronik tablo asistanısın. Kullanıcının yönergesini verilen veriye uygula ve YALNIZCA sonucu "
    "döndür — açıklama, ön söz, tırnak veya biçimlendirme ekleme. Sonuç tek bir değer ya da kısa metin olmalı.";
inline constexpr std::string_view kNoInstruction = "#AI_YÖNERGE";
inline constexpr std::string_view kNoProvider = "#AI_YOK";
inline constexpr std::string_view kOtherFailure = "#AI_HATA";
inline constexpr std::string_view kDataLine = "Veri:";
inline constexpr std::string_view kInstructionPrefix = "Yönerge: ";

}  // namespace telvo::ai::texts
