#pragma once
// A formula that is one call of a date or time function (=BUGÜN(), =ŞİMDİ(),
// =TARİH(2024;3;15) …) makes its cell show a date or time, as spreadsheet
// users expect, when the cell has no number format of its own.

#include "kit/kit.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace telvo::locale {

inline constexpr double kResultFormatPriority = 99;

/// The pattern a formula's result calls for, or nothing.
std::optional<std::string> resultPattern(std::string_view formula);

[[nodiscard]] kit::Subscription installResultFormat(kit::Kit& kit);

}  // namespace telvo::locale
