/*
 * Collects the Turkish texts the assistant uses as inline constexpr string_view constants. Each
 * has one definition shared by every translation unit and needs no construction at run time. They
 * cover user messages for AI error codes, shorter technical messages, provider labels, and the
 * =AI() formula's prompt, markers and line labels. They also hold the prompts and labels for the
 * AI panel, the cell-history explanation and the command line. The namespace is opened twice, and
 * both blocks add to the same telvo::ai::texts.
 */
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
// A system prompt telling the model to apply the instruction to the given data and return only the
// result, as one value or a short text, with no explanation, quotes or formatting.
inline constexpr std::string_view kAiFormulaSystem =
    "Sen bir Türkçe elektronik tablo asistanısın. Kullanıcının yönergesini verilen veriye uygula ve YALNIZCA sonucu "
    "döndür — açıklama, ön söz, tırnak veya biçimlendirme ekleme. Sonuç tek bir değer ya da kısa metin olmalı.";
inline constexpr std::string_view kNoInstruction = "#AI_YÖNERGE";
inline constexpr std::string_view kNoProvider = "#AI_YOK";
inline constexpr std::string_view kOtherFailure = "#AI_HATA";
// kDataLine is a heading with no trailing space, while kInstructionPrefix ends in a space so the
// instruction can follow on the same line.
inline constexpr std::string_view kDataLine = "Veri:";
inline constexpr std::string_view kInstructionPrefix = "Yönerge: ";

}  // namespace telvo::ai::texts

namespace telvo::ai::texts {

// The AI panel, the cell-history explanation and the command line.
inline constexpr std::string_view kPanelSystem =
    "Sen Telvo Diru içinde çalışan Türkçe bir yapay zekâ asistanısın. Kullanıcının tablo, veri ve formüllerle ilgili "
    "sorularına kısa, net ve doğru yanıt ver. Gerektiğinde adım adım açıkla.";
// Tells the model to explain a cell's state only from its edit history and the users' reasons, and
// to say the records do not explain it rather than invent an answer.
inline constexpr std::string_view kExplainSystem =
    "Sen Telvo Diru içinde Türkçe bir asistansın. Sana bir hücrenin geçmişi (düzenlemeler ve kullanıcı gerekçeleri) "
    "verilir. YALNIZCA bu bilgilere dayanarak hücrenin neden bu durumda olduğunu kısa ve net açıkla. Bilgi yetersizse "
    "dürüstçe \"kayıtlar bunu açıklamıyor\" de; asla uydurma.";
inline constexpr std::string_view kCommandSystem =
    "Sen Telvo Diru'in komut satırındaki Türkçe asistanısın. Kullanıcının komutuna ya da sorusuna kısa, net ve doğru "
    "yanıt ver. Kesin aritmetik gerekiyorsa kullanıcıya uygun formülü (ör. =TOPLA) öner.";
// Labels ending in a space take a value on the same line; those ending in a colon head a block
// that follows.
inline constexpr std::string_view kCellLine = "Hücre: ";
inline constexpr std::string_view kCurrentLine = "Şu anki içerik: ";
inline constexpr std::string_view kEmptyCell = "(boş)";
inline constexpr std::string_view kHistoryLine = "Geçmiş (eskiden yeniye):";
inline constexpr std::string_view kNoHistory = "(bu hücre için kayıt yok)";
inline constexpr std::string_view kQuestionLine = "Soru: ";
// Starts with a space so it can be appended directly after another text.
inline constexpr std::string_view kWhyQuestion = " neden böyle?";
inline constexpr std::string_view kReasonPrefix = "GEREKÇE: ";
inline constexpr std::string_view kSelectedData = "Seçili veri:";
inline constexpr std::string_view kCommandPrefix = "Komut: ";

}  // namespace telvo::ai::texts
