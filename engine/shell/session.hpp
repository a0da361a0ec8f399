#pragma once
// The workbook session: the one open workbook, the document's name and kind,
// whether it changed, the status line, and the live settings. All of it runs
// on the engine's event loop; changes are announced to listeners (the
// interface) as a whole state record.

#include "kit/kit.hpp"
#include "shell/settings.hpp"
#include "shell/settings_store.hpp"

#include <boost/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telvo::shell {

namespace json = boost::json;

/// The state the interface shows; sent whole whenever any of it changes.
struct SessionState {
  std::string documentName;
  std::optional<std::string> documentKind;  ///< "telvo", "xlsx" or none
  bool dirty = false;
  bool busy = false;
  std::string statusMessage;
  std::string autosaveNotice;
  std::size_t memoryCount = 0;
  bool dark = false;
  bool gridlinesApplied = true;
};

/// The snapshot of a new workbook built from the new-workbook defaults.
json::object newWorkbookSnapshot(const NewWorkbookDefaults& defaults, std::string_view name);

/// True for the file names the open flow accepts (.xlsx, .xlsm, .csv, .telvo, any letter case).
bool isOpenableFileName(std::string_view name);

class WorkbookSession {
 public:
  /// `store` must outlive the session. `platformDark` is the desktop's
  /// current dark-mode preference (false when unknown).
  explicit WorkbookSession(SettingsStore& store, bool platformDark = false);
  ~WorkbookSession();

  /// Loads the settings, creates the kit with the Turkish interface texts and
  /// the first workbook, and wires the session's listeners.
  void startup();

  kit::Kit& kit() { return *kit_; }
  const SessionState& state() const { return state_; }
  json::object stateJson() const;
  const Settings& settings() const { return settings_; }
  [[nodiscard]] kit::Subscription onStateChanged(std::function<void(const SessionState&)> fn) {
    return stateChanged_.subscribe(std::move(fn));
  }

  /// Live typing in the document-name field.
  void setName(std::string_view name);
  /// Leaving the field: trimmed, empty becomes the default name; also renames the workbook.
  void commitName(std::string_view name);
  void setStatus(std::string message);
  /// Files dropped on the window: the first one is opened when its type is supported.
  void dropFiles(const std::vector<std::string>& names);
  /// Merges a patch into the live settings, persists them and applies them.
  void updateSettings(const json::object& patch);
  /// Replaces the open workbook by a new one built from the settings.
  void newWorkbook();

 private:
  void replaceWorkbook(const json::object& snapshot);
  void applyGridlines();
  void applySettings();
  void changed();

  SettingsStore& store_;
  bool platformDark_;
  Settings settings_;
  SessionState state_;
  std::unique_ptr<kit::Kit> kit_;
  std::vector<kit::Subscription> subscriptions_;
  kit::Signal<std::function<void(const SessionState&)>> stateChanged_;
  bool loading_ = false;
};

}  // namespace telvo::shell
