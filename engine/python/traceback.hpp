#pragma once
// Cleaning of Python tracebacks so that the user sees only frames of the
// script: frames of the runtime's library and of the `telvo` module go, the
// script's own frames read "betik, satır N".

#include <string>
#include <string_view>
#include <vector>

namespace telvo::python {

/// File name under which a script is compiled.
inline constexpr std::string_view kScriptFileName = "<exec>";

/// Cleans `text` (a formatted exception). Frames whose file name starts with
/// one of `hiddenPrefixes` are dropped together with their indented lines.
std::string cleanTraceback(std::string_view text, const std::vector<std::string>& hiddenPrefixes);

/// The prefixes hidden by default: "/lib/" and "/telvo/".
std::vector<std::string> defaultHiddenPrefixes();

}  // namespace telvo::python
