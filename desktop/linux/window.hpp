#pragma once
// The native window: GTK 3 with a WebKitGTK view of the engine's page.

#include <functional>
#include <optional>
#include <string>

namespace telvo::desktop {

/// Whether a graphical display is reachable.
bool haveDisplay();
/// The desktop's dark-mode preference (false when it cannot tell).
bool platformPrefersDark();

/// Opens the 1280 × 800 window "Telvo Diru" showing `url` and runs the GTK
/// main loop until the window closes. Returns false when GTK cannot start.
bool runWindow(const std::string& url, int* argc, char*** argv);

/// Shows the native save dialog on the window's thread (callable from any
/// thread); `done` gets the chosen path, or nothing when cancelled.
void runSaveDialog(const std::string& suggestedName, const std::string& typeName, const std::string& extension,
                   std::function<void(std::optional<std::string>)> done);

}  // namespace telvo::desktop
