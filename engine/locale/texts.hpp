#pragma once
// Turkish words of value entry, display, sorting and series, in one place.

#include <array>
#include <string_view>

namespace telvo::locale::texts {

/// Month names as typed, lower case, long and short (matched under Turkish case rules).
inline constexpr std::array<std::string_view, 12> kMonthsLong = {
    "ocak", "şubat", "mart", "nisan", "mayıs", "haziran", "temmuz", "ağustos", "eylül", "ekim", "kasım", "aralık"};
inline constexpr std::array<std::string_view, 12> kMonthsShort = {
    "oca", "şub", "mar", "nis", "may", "haz", "tem", "ağu", "eyl", "eki", "kas", "ara"};

/// Logical words after upper-casing and folding İ, Ğ, Ş to ASCII.
inline constexpr std::string_view kTrueFolded = "DOGRU";
inline constexpr std::string_view kFalseFolded = "YANLIS";

/// Currency marks of lira amounts ("TL" in any letter case).
inline constexpr std::string_view kLiraSign = "₺";
inline constexpr std::string_view kLiraLetters = "TL";

/// Series lists of the fill handle; the week starts on Monday.
inline constexpr std::array<std::string_view, 7> kWeekLong = {"Pazartesi", "Salı", "Çarşamba", "Perşembe",
                                                              "Cuma",      "Cumartesi", "Pazar"};
inline constexpr std::array<std::string_view, 7> kWeekShort = {"Pzt", "Sal", "Çar", "Per", "Cum", "Cmt", "Paz"};
inline constexpr std::array<std::string_view, 12> kMonthLong = {"Ocak",   "Şubat",   "Mart",  "Nisan", "Mayıs", "Haziran",
                                                                "Temmuz", "Ağustos", "Eylül", "Ekim",  "Kasım", "Aralık"};
inline constexpr std::array<std::string_view, 12> kMonthShort = {"Oca", "Şub", "Mar", "Nis", "May", "Haz",
                                                                 "Tem", "Ağu", "Eyl", "Eki", "Kas", "Ara"};

}  // namespace telvo::locale::texts
