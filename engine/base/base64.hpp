#pragma once
// Standard Base64 (RFC 4648) for binary payloads inside JSON messages.

#include <optional>
#include <string>
#include <string_view>

namespace telvo::base64 {

std::string encode(std::string_view bytes);
/// Nothing for text that is not Base64 (white space is ignored).
std::optional<std::string> decode(std::string_view text);

}  // namespace telvo::base64
