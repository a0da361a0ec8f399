#pragma once
// The native window: GTK 3 with a WebKitGTK view of the engine's page.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telvo::desktop {

/// Whether a graphical display is reachable.
bool haveDisplay();
/// The desktop's dark-mode preference (false when it cannot tell).
bool platformPrefersDark();

/// What the window needs from the rest of the program. Every member may be empty.
struct WindowHooks {
  /// Runs on the window's thread when the window is about to go, before the
  /// main loop ends (the close button, closeWindow(), SIGTERM or SIGINT).
  std::function<void()> closing;
  /// The folder a file dialog starts in (empty: GTK's choice). Thread-safe.
  std::function<std::string()> lastFolder;
  /// The folder of the file the user just chose. Thread-safe.
  std::function<void(const std::string&)> rememberFolder;
};

/// Opens the 1280 × 800 window "Telvo Diru" showing `url` and runs the GTK
/// main loop until the window closes. Returns false when GTK cannot start.
/// Downloads the page starts are written where the user says in a save dialog.
bool runWindow(const std::string& url, int* argc, char*** argv, WindowHooks hooks = {});

/// Closes the window as its close button does (callable from any thread).
void closeWindow();

/// A file type a dialog offers: its name and extensions (".xlsx"), matched in any letter case.
struct FileType {
  std::string description;
  std::vector<std::string> extensions;
};

/// What a file dialog shows.
struct FileDialogRequest {
  std::string title;
  std::string suggestedName;  ///< save only
  std::vector<FileType> types;
  std::string folder;  ///< where it starts; empty: GTK's choice
};

/// Shows the native save dialog on the window's thread (callable from any
/// thread); `done` gets the chosen path, or nothing when cancelled. It runs
/// on the window's thread.
void runSaveDialog(FileDialogRequest request, std::function<void(std::optional<std::string>)> done);
/// The same for opening an existing file.
void runOpenDialog(FileDialogRequest request, std::function<void(std::optional<std::string>)> done);

/// The glob that matches `extension` (".xlsx") in any letter case: "*.[xX][lL][sS][xX]".
std::string caseInsensitiveGlob(const std::string& extension);

}  // namespace telvo::desktop
