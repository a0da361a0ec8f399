/*
 * Holds every user-facing text as inline constexpr string_view, so each has a single definition
 * and needs no allocation. Many are fragments joined with a runtime value: entries ending in ": "
 * or a space take a suffix, and Before/After pairs enclose one. Tests compare against some of
 * these constants directly but repeat others as literals, such as the timeout message and the
 * "betik, satır" frame header. Changing a text therefore means updating those tests too.
 */
#pragma once
// Every text of the Python subsystem that a user or a macro author reads,
// kept together so they can be checked at a glance.

#include <string_view>

namespace telvo::python::texts {

// --- grid calls -----------------------------------------------------------------
inline constexpr std::string_view kNoWorkbook = "Açık çalışma kitabı yok";
// The sheet name follows; a missing sheet reaches Python as "sheet_not_found: Sayfa yok: Yok".
inline constexpr std::string_view kSheetNotFound = "Sayfa yok: ";
inline constexpr std::string_view kRangeNotText = "`range` metin olmalı (ör. \"A1\" ya da \"A1:C3\")";
inline constexpr std::string_view kRangeMalformed = "Geçersiz aralık: ";
inline constexpr std::string_view kValuesNotRectangular = "`values` dikdörtgen bir matris olmalı";
inline constexpr std::string_view kNotFinite = "Sonlu olmayan sayı";
// Shown after the invalid_payload code when row or column counts are refused, as for
// satir_ekle(0).
inline constexpr std::string_view kStartCount = "`start` ≥ 0 ve `count` ≥ 1 tamsayı olmalı";
inline constexpr std::string_view kUnknownStructureOp = "Bilinmeyen yapı işlemi: ";
// The offending value goes between one of these and kAlignAfter.
inline constexpr std::string_view kHAlignBefore = "hizala: \"sol\", \"orta\" ya da \"sag\" olmalı (";
inline constexpr std::string_view kVAlignBefore = "dikey_hizala: \"ust\", \"orta\" ya da \"alt\" olmalı (";
inline constexpr std::string_view kAlignAfter = ")";
inline constexpr std::string_view kUnknownMethod = "Bilinmeyen komut: ";
inline constexpr std::string_view kPayloadNotObject = "Yük bir JSON nesnesi olmalı";
inline constexpr std::string_view kCalculationTimeout = "Calculation end timeout";
inline constexpr std::string_view kMergeOverlap = "The ranges to be merged overlap with the existing merged cells";
inline constexpr std::string_view kCommandFailed = "Komut uygulanamadı: ";

// --- script runner ------------------------------------------------------------------
inline constexpr std::string_view kBusy = "Başka bir betik çalışıyor.";
// The error of a run ended by stop(); such a run reports no timing.
inline constexpr std::string_view kStopped = "Betik durduruldu.";
// Prefix of worker failures; the cause follows, such as kWorkerExited or kWorkerKilled.
inline constexpr std::string_view kWorkerFailure = "Python iş parçacığı hatası: ";
inline constexpr std::string_view kUnknown = "bilinmiyor";
inline constexpr std::string_view kLoadFailed = "Python yüklenemedi: ";
// Both stop at an open parenthesis, followed by the exit code or the signal number.
inline constexpr std::string_view kWorkerExited = "süreç beklenmedik biçimde kapandı (çıkış kodu ";
inline constexpr std::string_view kWorkerKilled = "süreç beklenmedik biçimde kapandı (sinyal ";
inline constexpr std::string_view kWorkerNotStarted = "süreç başlatılamadı";
inline constexpr std::string_view kWorkerProtocol = "anlaşılmayan ileti";
// Raised as ValueError inside the script when a print or a grid call would exceed kMaxFrame.
inline constexpr std::string_view kMessageTooLarge = "Veri tek seferde gönderilemeyecek kadar büyük (en çok 64 MB)";
// Together with kLine this forms the cleaned frame header "betik, satır 3".
inline constexpr std::string_view kScriptFrame = "betik";
inline constexpr std::string_view kLine = ", satır ";

// --- cell-function sandbox ---------------------------------------------------------------
inline constexpr std::string_view kSandboxStageStart = "kum havuzu açılıyor";
inline constexpr std::string_view kSandboxStageRuntime = "Python başlatılıyor";
inline constexpr std::string_view kSandboxStageModule = "telvo modülü kuruluyor";
inline constexpr std::string_view kSandboxStageLockdown = "kum havuzu kilitleniyor";
inline constexpr std::string_view kSandboxStartLate = "Python zamanında yüklenemedi (";
inline constexpr std::string_view kSandboxNotStarted = "iş parçacığı başlatılamadı";
inline constexpr std::string_view kSandboxLoadLate = "Fonksiyon kodu zamanında yüklenmedi";
inline constexpr std::string_view kSandboxStopped = "Python durduruldu";
// The answer to any call made after dispose().
inline constexpr std::string_view kSandboxNotLoaded = "Python fonksiyonları yüklü değil";
// The function name goes before and whole seconds after, so a 1500 ms limit reads "Zaman aşımı:
// sonsuz 1 sn içinde dönmedi".
inline constexpr std::string_view kTimeoutBefore = "Zaman aşımı: ";
inline constexpr std::string_view kTimeoutAfter = " sn içinde dönmedi";
// readCallAnswer gives the first for text that is not a JSON object, and the second for values
// such as lists.
inline constexpr std::string_view kAnswerUnreadable = "Python yanıtı okunamadı";
inline constexpr std::string_view kUnsupportedReturn = "Desteklenmeyen dönüş değeri";

// --- cell functions -------------------------------------------------------------------------
inline constexpr std::string_view kNotEnabled = "Python fonksiyonları etkin değil";
inline constexpr std::string_view kNotEnabledDisplay = "Python etkin değil";
inline constexpr std::string_view kDefaultAbstract = "Python hücre fonksiyonu";
// Names the --trust-code switch that kRunUsage also lists.
inline constexpr std::string_view kUntrustedCode =
    "Uyarı: bu dosyadaki Python hücre fonksiyonları onaylanmadı; bu çalıştırmada hesaplamak için --trust-code ekleyin.";
inline constexpr std::string_view kCellFunctionError = "Hücre fonksiyonu hatası: ";
inline constexpr std::string_view kCellFunctionLoadError = "Python hücre fonksiyonları yüklenemedi: ";

// --- command line ---------------------------------------------------------------------
inline constexpr std::string_view kRunUsage = "Kullanım: telvo-diru run KİTAP BETİK.py [--save ÇIKTI] [--timeout SANİYE] [--trust-code]";
inline constexpr std::string_view kScriptUnreadable = "Betik okunamadı: ";

// --- macro recorder -------------------------------------------------------------------
inline constexpr std::string_view kRecordedTitle = "Kaydedilen eylemler";
inline constexpr std::string_view kRecordingName = "Kayıt ";
inline constexpr std::string_view kScriptHeaderAfterTitle = " — Telvo Eylemleri Kaydet ile oluşturuldu";
inline constexpr std::string_view kScriptReviewNote = "# Çalıştırmadan önce gözden geçirin: adresler kayıttaki gibi mutlaktır.";
inline constexpr std::string_view kNotRecorded = "# Kaydedilemedi: ";
inline constexpr std::string_view kDefaultSheetName = "Sayfa1";
inline constexpr std::string_view kNamedStyle = "stil (hazır stil kimliği)";
inline constexpr std::string_view kAlignJustify = "yatay hizalama (iki yana)";
inline constexpr std::string_view kAlignVertical = "dikey hizalama";
inline constexpr std::string_view kBorder = "kenarlık";
inline constexpr std::string_view kWrap = "metni kaydır";
inline constexpr std::string_view kRotation = "metin döndürme";
inline constexpr std::string_view kFontFamily = "yazı tipi";
inline constexpr std::string_view kStrike = "üstü çizili";
inline constexpr std::string_view kScript = "üst/alt simge";
inline constexpr std::string_view kPadding = "iç boşluk";
inline constexpr std::string_view kOtherFormatBefore = "biçim (";
inline constexpr std::string_view kOtherFormatAfter = ")";
inline constexpr std::string_view kFormatCleared = "biçimleri temizle";

}  // namespace telvo::python::texts
