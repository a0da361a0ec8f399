#pragma once
// Turkish texts of the VBA project reader, in one place.

#include <string_view>

namespace telvo::vba::texts {

inline constexpr std::string_view kNoSignature = "vbaProject.bin: Compound File imzası yok";
inline constexpr std::string_view kChainLoop = "vbaProject.bin: döngüsel sektör zinciri";
inline constexpr std::string_view kNoRoot = "vbaProject.bin: kök dizin girdisi yok";
inline constexpr std::string_view kNoDir = "vbaProject.bin: VBA/dir akışı yok";
inline constexpr std::string_view kNoContainerSignature = "VBA sıkıştırılmış kapsayıcı imzası (0x01) yok";
inline constexpr std::string_view kBadCopyOffset = "VBA sıkıştırması bozuk (geçersiz kopya uzaklığı)";
// Failures of our own, for fields that point outside the file or sizes no real project has.
inline constexpr std::string_view kOutsideFile = "vbaProject.bin: sektör dosyanın dışında";
inline constexpr std::string_view kBadSectorSize = "vbaProject.bin: geçersiz sektör boyutu";
inline constexpr std::string_view kTooLarge = "vbaProject.bin: proje çok büyük; güvenlik için okunmadı";
inline constexpr std::string_view kNotBase64 = "vbaProject.bin: Base64 metni bozuk";

// Translating a module to Python.
inline constexpr std::string_view kKindWordStandard = "standart modül";
inline constexpr std::string_view kKindWordClass = "sınıf modülü";
inline constexpr std::string_view kKindWordForm = "UserForm";
inline constexpr std::string_view kKindWordDocument = "sayfa/çalışma kitabı modülü";
inline constexpr std::string_view kRequestLead = "Aşağıdaki VBA ";
inline constexpr std::string_view kRequestTail = " kodunu Telvo Python betiğine çevir.";
inline constexpr std::string_view kRefused = "Yapay zekâ bu çeviriyi yapmayı reddetti. Kodu elle çevirmeniz gerekecek.";
inline constexpr std::string_view kCutOff = "Çeviri çıktı sınırında KESİLDİ; betik yarım. Modülü parçalara bölerek yeniden deneyin.";
inline constexpr std::string_view kEmptyAnswer = "Yapay zekâ boş yanıt döndü.";
inline constexpr std::string_view kHeaderTranslated = " VBA modülünden yapay zekâ ile çevrildi (";  // # "Module1" … (Claude · model).
inline constexpr std::string_view kHeaderReview = "# Çalıştırmadan önce gözden geçirin; \"ÇEVRİLEMEDİ\" notlarını kontrol edin.";
inline constexpr std::string_view kHeaderWarning = "# UYARI: ";

// The script made by fixed rules, without an AI provider.
inline constexpr std::string_view kRuleHeader = " VBA modülünden kurallarla çevrildi (yapay zekâ kullanılmadı).";  // # "Module1" …
inline constexpr std::string_view kNotTranslated = "# ÇEVRİLEMEDİ: ";
inline constexpr std::string_view kRunHint = "# Çalıştırmak için: ";

}  // namespace telvo::vba::texts
