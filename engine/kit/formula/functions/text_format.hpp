#pragma once
// TEXT()'s formatting of a value with a number-format code.

#include "kit/formula/value.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace telvo::kit::formula::fn {

/// `v` (number, logical or text) formatted with `format`; nothing when the
/// value cannot be shown with it (a negative date).
std::optional<std::string> formatValue(const Value& v, std::string_view format);

}  // namespace telvo::kit::formula::fn
