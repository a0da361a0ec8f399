/*
 * Holds the user-facing Turkish messages as constexpr string views: reader errors for the native
 * document, CSV import and export limits, and the pieces of memory-log summaries.
 */
#pragma once
// Turkish texts of the document formats and the file memory.

#include <string_view>

namespace telvo::documents::texts {

inline constexpr std::string_view kNotZip = "Dosya bir Telvo belgesi değil (ZIP kabı okunamadı).";
inline constexpr std::string_view kMissingEntries = "Telvo belgesi eksik: manifest.json veya workbook.json yok.";
inline constexpr std::string_view kBadManifest = "Telvo belgesi bozuk: manifest.json okunamadı.";
inline constexpr std::string_view kUnknownFormat = "Tanınmayan format: bu bir Telvo belgesi değil.";
// Split in two so the version number goes between the halves, giving "(v2)" for version 2.
inline constexpr std::string_view kNewerVersionBefore = "Bu dosya daha yeni bir Telvo sürümüyle (v";
inline constexpr std::string_view kNewerVersionAfter = ") kaydedilmiş; lütfen uygulamayı güncelleyin.";
inline constexpr std::string_view kBadWorkbook = "Telvo belgesi bozuk: workbook.json okunamadı.";
inline constexpr std::string_view kTooLarge = "Telvo belgesi çok büyük ya da aşırı sıkıştırılmış; güvenlik için açılmadı.";

// CSV: what a file could not bring in, and a sheet too large to write.
inline constexpr std::string_view kCsvRowsCut =
    "Dosyanın tamamı açılamadı: bir sayfa en çok 1.048.576 satır alır; sonraki satırlar alınmadı.";
inline constexpr std::string_view kCsvColumnsCut =
    "Dosyanın tamamı açılamadı: bir sayfa en çok 16.384 sütun alır; fazla alanlar alınmadı.";
inline constexpr std::string_view kCsvCellsCut =
    "Dosyanın tamamı açılamadı: en çok 10.000.000 dolu hücre okunabilir; sonraki satırlar alınmadı.";
inline constexpr std::string_view kCsvTooLarge =
    "CSV çok büyük: sayfanın dolu alanı CSV için fazla geniş (satır × sütun sayısı 200 milyonu aşıyor).";

// Stands in for an empty before or after value in a change summary.
inline constexpr std::string_view kEmptyText = "(boş)";
// These wrap the cell count after a multi-cell reference, as in "B2:C4 (6 hücre) değişti".
inline constexpr std::string_view kCellsChangedBefore = " (";
inline constexpr std::string_view kCellsChangedAfter = " hücre) değişti";
// These wrap the AI instruction in typographic quotes in an intent note.
inline constexpr std::string_view kAiIntentBefore = "Yapay zekâya soruldu: “";
inline constexpr std::string_view kAiIntentAfter = "”";

}  // namespace telvo::documents::texts
