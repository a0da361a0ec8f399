#pragma once
// Turkish texts of the Excel interchange, in one place.

#include <string_view>

namespace telvo::excel::texts {

inline constexpr std::string_view kNotXlsx = "Dosya bir Excel çalışma kitabı değil (ZIP paketi okunamadı).";
inline constexpr std::string_view kMissingWorkbook = "Excel dosyası eksik: çalışma kitabı bölümü (xl/workbook.xml) yok.";
inline constexpr std::string_view kDamaged = "Excel dosyası bozuk: ";
inline constexpr std::string_view kAtByte = "bayt";  // "… sheet1.xml (bayt 120)"
inline constexpr std::string_view kTooLarge = "Excel dosyası çok büyük ya da aşırı sıkıştırılmış; güvenlik için açılmadı.";
inline constexpr std::string_view kExportFailed = "Excel dosyası yazılamadı: ";
inline constexpr std::string_view kImportedName = "İçe aktarılan dosya";
inline constexpr std::string_view kPivotWarning = "Özet tablolar okunamadı";

// The name of a column inserted into a table, numbered ("Sütun1") until unique in the table.
inline constexpr std::string_view kNewTableColumn = "Sütun";

// What a save leaves out of the carried parts after structural edits ("Tablo1 tablosu: …").
inline constexpr std::string_view kLossCellsRemoved = "satırları ya da sütunları silindiği için kaydedilmeyecek.";
inline constexpr std::string_view kLossSheetRemoved = "sayfası silindiği için kaydedilmeyecek.";
inline constexpr std::string_view kLossRefErrors = "silinen hücrelere başvuruları #REF! olarak kaydedilecek.";
inline constexpr std::string_view kLossTable = "tablosu";
inline constexpr std::string_view kLossPivot = "özet tablosu";
inline constexpr std::string_view kLossChart = "grafiği";
inline constexpr std::string_view kLossOfSheet = "sayfasının";  // "Sayfa1 sayfasının koşullu biçimi: …"
inline constexpr std::string_view kLossConditionalFormat = "koşullu biçimi";
inline constexpr std::string_view kLossAutoFilter = "otomatik filtresi";
inline constexpr std::string_view kLossSortState = "sıralama ayarı";
inline constexpr std::string_view kLossProtectedRanges = "korumalı aralıkları";
inline constexpr std::string_view kLossValidations = "veri doğrulamaları";
inline constexpr std::string_view kLossHyperlinks = "köprüleri";
inline constexpr std::string_view kLossMerges = "birleştirilmiş hücreleri";
inline constexpr std::string_view kLossExtensions = "ek biçimleri (koşullu biçimler, doğrulamalar, mini grafikler)";

// Margin preset labels.
inline constexpr std::string_view kMarginNormal = "Normal";
inline constexpr std::string_view kMarginWide = "Geniş";
inline constexpr std::string_view kMarginNarrow = "Dar";

}  // namespace telvo::excel::texts
