#pragma once
// Texts of printed pages.

#include <string_view>

namespace telvo::print::texts {

inline constexpr std::string_view kDefaultTitle = "Telvo Diru";
inline constexpr std::string_view kCommentsTitle = "Açıklamalar — ";
inline constexpr std::string_view kCommentCell = "Hücre: ";
inline constexpr std::string_view kCommentText = "Açıklama: ";
inline constexpr std::string_view kErrorNA = "#YOK";
inline constexpr std::string_view kErrorDash = "--";

}  // namespace telvo::print::texts
