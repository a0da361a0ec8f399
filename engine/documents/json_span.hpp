#pragma once
// Finding one member's value inside JSON text without parsing the rest, so a
// large value (a workbook snapshot inside a draft record) can be handed to a
// streaming reader as it stands.

#include <optional>
#include <string_view>

namespace telvo::documents::json_span {

/// The text of the value of `key` in the top-level object `text` (first
/// match, key compared as written), or nothing when `text` is not an object
/// holding that key. The value itself is delimited, not validated.
std::optional<std::string_view> memberValue(std::string_view text, std::string_view key);

}  // namespace telvo::documents::json_span
