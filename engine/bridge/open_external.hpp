#pragma once
// Opening a web or mail address outside the program (the desktop's browser
// or mail program), after the user agreed to it in the interface.

#include <string_view>

namespace telvo::bridge {

/// Whether `url` may be handed to the desktop: http, https or mailto, at most
/// 2 048 bytes, without spaces or control characters.
bool externalAddressAllowed(std::string_view url);

/// Starts `xdg-open url` without a shell and does not wait for it; false when
/// the address is not allowed or the program could not be started.
bool openExternal(std::string_view url);

}  // namespace telvo::bridge
