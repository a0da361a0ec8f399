#pragma once
// Turkish texts of the native window's own dialogs.

#include <string_view>

namespace telvo::desktop::texts {

inline constexpr std::string_view kOpenTitle = "Aç";
inline constexpr std::string_view kOpenButton = "_Aç";
inline constexpr std::string_view kSaveTitle = "Kaydet";
inline constexpr std::string_view kSaveButton = "_Kaydet";
inline constexpr std::string_view kCancelButton = "_İptal";
inline constexpr std::string_view kExportCsvTitle = "CSV olarak kaydet";
inline constexpr std::string_view kSupportedFiles = "Desteklenen dosyalar";
inline constexpr std::string_view kTypeCsv = "CSV (noktalı virgülle ayrılmış)";
/// A file type named by its extension: "PNG dosyası".
inline constexpr std::string_view kFileOfTypeSuffix = " dosyası";

}  // namespace telvo::desktop::texts
