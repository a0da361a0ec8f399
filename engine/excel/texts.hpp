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

// Margin preset labels.
inline constexpr std::string_view kMarginNormal = "Normal";
inline constexpr std::string_view kMarginWide = "Geniş";
inline constexpr std::string_view kMarginNarrow = "Dar";

}  // namespace telvo::excel::texts
