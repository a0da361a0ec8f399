/*
 * Holds the session's user-facing Turkish texts as compile-time string_view constants, plus one
 * JSON overlay for the kit's own interface texts. The open and save code joins many of these with
 * a file name or a reason, so several constants end in ": " and are meant to be followed by more
 * text. The file-type labels pair with saveFileTypeFor, and the default names stand in wherever a
 * document has no name.
 */
#pragma once
// Turkish texts of the workbook session and the Turkish overlay of the kit's
// own interface texts.

#include <string_view>

namespace telvo::shell::texts {

// Asked before dragged cells land on filled ones.
inline constexpr std::string_view kOverwriteQuestion = "Burada zaten veri var. Değiştirmek istiyor musunuz?";
// Shown when a template or a draft has no name.
inline constexpr std::string_view kNewWorkbookName = "Yeni Çalışma Kitabı";
inline constexpr std::string_view kSheetPrefix = "Sayfa";
inline constexpr std::string_view kDropUnsupported = "Yalnızca .xlsx, .csv ve .telvo dosyaları açılabilir";
// Callers append the file name; finishOpen then adds " — " and the reason.
inline constexpr std::string_view kOpenFailed = "Dosya açılamadı: ";
inline constexpr std::string_view kOpening = "Açılıyor: ";
// Followed by the file name of the cancelled open.
inline constexpr std::string_view kOpenCancelled = "Açma iptal edildi: ";
// Chosen by openFailureReason for the "out-of-grid" error code.
inline constexpr std::string_view kOpenCellsOutOfGrid =
    "Dosya bozuk: tablonun sınırları (1.048.576 satır, 16.384 sütun) dışında hücre var.";
// Chosen for the "too-many-cells" error code.
inline constexpr std::string_view kOpenTooManyCells = "Dosya çok büyük: en çok 10.000.000 dolu hücre açılabilir.";
inline constexpr std::string_view kOpenNoSheets = "Dosyada hiç sayfa yok.";
// Used when an open error has neither a known code nor a message.
inline constexpr std::string_view kOpenDamaged = "Dosya bozuk ya da okunamıyor.";
inline constexpr std::string_view kSaving = "Kaydediliyor…";
inline constexpr std::string_view kSavingFile = "Kaydediliyor: ";
// Followed by the file name of the chosen save path.
inline constexpr std::string_view kSaved = "Kaydedildi: ";
inline constexpr std::string_view kSaveFailed = "Kaydetme başarısız oldu";
inline constexpr std::string_view kNativeDownloaded = "Telvo belgesi indirildi";
inline constexpr std::string_view kExcelDownloaded = "Excel dosyası indirildi";
inline constexpr std::string_view kCsvDownloaded = "CSV dosyası indirildi";
inline constexpr std::string_view kCsvFailed = "CSV kaydetme başarısız";
inline constexpr std::string_view kTemplateOpened = "Şablon açıldı";
inline constexpr std::string_view kDraftRestored = "Taslak geri yüklendi";
// Appended after the "HH:MM" time that autosaved formats.
inline constexpr std::string_view kAutosavedSuffix = " otomatik kaydedildi";
// The extension is appended to this for saves and CSV exports when the document has no name.
inline constexpr std::string_view kDefaultFileName = "calisma-kitabi";
// The opening half of a pair; the closing half holds only the matching quotation mark, and the
// text goes between them.
inline constexpr std::string_view kAiAskedBefore = "Yapay zekâya soruldu: “";
inline constexpr std::string_view kAiAskedAfter = "”";
// These three labels are returned by saveFileTypeFor for .xlsm, .telvo and all other names.
inline constexpr std::string_view kTypeXlsm = "Makro İçerebilen Çalışma Kitabı";
inline constexpr std::string_view kTypeTelvo = "Telvo Belgesi";
inline constexpr std::string_view kTypeXlsx = "Excel Çalışma Kitabı";

/// Laid over the kit's English texts at kit creation.
inline constexpr std::string_view kKitOverlay = R"json({
  "sheets": {"tabs": {"sheet": "Sayfa", "sheetCopy": "(Kopya{0})"}},
  "sheets-filter": {"error": {"noData": "Burada filtrelenecek veri yok: bir veri bloğunun içinden bir hücre seçin"}},
  "sheets-sort": {"error": {"mergeSize": "Sıralamak için tüm birleştirilmiş hücrelerin aynı boyutta olması gerekir"}},
  "telvo": {"protection": {
    "sheet": "Değiştirmeye çalıştığınız hücre korumalı bir sayfada. Değişiklik yapmak için Gözden Geçir sekmesinden sayfanın korumasını kaldırın (parola gerekebilir).",
    "workbook": "Çalışma kitabının yapısı korunuyor: sayfa eklenemez, silinemez, taşınamaz, gizlenemez ya da yeniden adlandırılamaz.",
    "password": "Girdiğiniz parola doğru değil. CAPS LOCK tuşunun kapalı olduğundan ve doğru büyük/küçük harf kullandığınızdan emin olun."
  }, "drawing": {
    "unsupportedImage": "Yalnızca PNG, JPEG ve GIF resimleri eklenebilir.",
    "kept": "Bu sayfadaki çizim dosyadan geldiği gibi korunuyor: buraya resim ya da grafik eklenemez, buradakiler taşınamaz. Başka bir sayfa kullanın."
  }, "names": {
    "invalid": "Girdiğiniz ad geçerli değil. Ad bir harf, alt çizgi ya da ters eğik çizgiyle başlamalı, boşluk içermemeli ve bir hücre başvurusuna benzememelidir.",
    "exists": "Bu ad zaten var. Ad benzersiz olmalıdır.",
    "reference": "Başvuru geçerli değil."
  }},
  "sheets-ui": {
    "sheetConfig": {
      "rename": "Yeniden adlandır", "changeColor": "Rengi değiştir", "hide": "Gizle", "unhide": "Göster",
      "sheetNameSpecCharError": "Ad 31 karakteri aşamaz, ' ile başlayıp bitemez ve şunları içeremez: [ ] : \\ ? * /",
      "sheetNameAlreadyExistsError": "Bu sayfa adı zaten var. Lütfen başka bir ad girin.",
      "noHide": "Gizlenemez; en az bir sayfa sekmesi kalmalı",
      "noDelete": "Silinemez; en az bir sayfa kalmalı"
    },
    "rightClick": {
      "deleteAllRowsAlert": "Sayfadaki tüm satırları silemezsiniz",
      "deleteAllColumnsAlert": "Sayfadaki tüm sütunları silemezsiniz"
    },
    "info": {
      "notChangeMerge": "Birleştirilmiş hücrelerde kısmi değişiklik yapamazsınız",
      "tipRowHeightLimit": "Satır yüksekliği 0 ~ 545 arasında olmalıdır",
      "tipColumnWidthLimit": "Sütun genişliği 0 ~ 2038 arasında olmalıdır"
    }
  }
})json";

}  // namespace telvo::shell::texts
