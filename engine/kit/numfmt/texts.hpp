/*
 * Fixed Turkish strings the number-format engine prints: the AM/PM markers, the boolean words, the
 * infinity sign, and the full and short month and weekday names. The month arrays run from January
 * at index 0 to December at index 11.
 */
#pragma once
// Turkish words of the number-format engine, in one place.

#include <array>
#include <string_view>

namespace telvo::kit::numfmt::texts {

inline constexpr std::string_view kAm = "ÖÖ";
inline constexpr std::string_view kPm = "ÖS";
inline constexpr std::string_view kTrue = "DOĞRU";
inline constexpr std::string_view kFalse = "YANLIŞ";
inline constexpr std::string_view kInfinity = "∞";

inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "Ocak", "Şubat", "Mart", "Nisan", "Mayıs", "Haziran",
    "Temmuz", "Ağustos", "Eylül", "Ekim", "Kasım", "Aralık"};
inline constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "Oca", "Şub", "Mar", "Nis", "May", "Haz", "Tem", "Ağu", "Eyl", "Eki", "Kas", "Ara"};
// Both seven-day arrays put Pazar at index 0, so the week starts there.
inline constexpr std::array<std::string_view, 7> kDayNames = {
    "Pazar", "Pazartesi", "Salı", "Çarşamba", "Perşembe", "Cuma", "Cumartesi"};
inline constexpr std::array<std::string_view, 7> kDayAbbreviations = {
    "Paz", "Pzt", "Sal", "Çar", "Per", "Cum", "Cmt"};

}  // namespace telvo::kit::numfmt::texts
