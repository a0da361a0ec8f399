/*
 * Turkish strings used on printed pages and in the PDF command's messages, kept as inline
 * constexpr string_views so every including file refers to the same constants.
 */
#pragma once
// Texts of printed pages.

#include <string_view>

namespace telvo::print::texts {

inline constexpr std::string_view kDefaultTitle = "Telvo Diru";
// The sheet name is appended right after the separator, giving a heading such as "Açıklamalar —
// Sayfa1" on the comments page.
inline constexpr std::string_view kCommentsTitle = "Açıklamalar — ";
inline constexpr std::string_view kCommentCell = "Hücre: ";
inline constexpr std::string_view kCommentText = "Açıklama: ";
// Replaces an error value when the errors setting is "NA"; the next constant serves "dash".
inline constexpr std::string_view kErrorNA = "#YOK";
inline constexpr std::string_view kErrorDash = "--";
inline constexpr std::string_view kNothingToPrint = "Yazdıracak bir şey bulamadık.";
inline constexpr std::string_view kPdfFailed = "PDF oluşturulamadı: ";
inline constexpr std::string_view kPdfNoRenderer = "PDF için gereken Chromium bulunamadı (/usr/bin/chromium).";
inline constexpr std::string_view kPdfTimedOut = "PDF oluşturma zaman aşımına uğradı.";
inline constexpr std::string_view kPdfUsage = "Kullanım: telvo-diru pdf KİTAP ÇIKTI.pdf [--sheet AD | --all]";

}  // namespace telvo::print::texts
