#pragma once
// The workbook session: the one open workbook, the document's name and kind,
// whether it changed, the status line, and the live settings. All of it runs
// on the engine's event loop; changes are announced to listeners (the
// interface) as a whole state record.

#include "base/progress.hpp"
#include "documents/draft_store.hpp"
#include "documents/memory_log.hpp"
#include "kit/formula/engine.hpp"
#include "kit/kit.hpp"
#include "shell/settings.hpp"
#include "shell/settings_store.hpp"

#include <boost/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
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
  bool recoveryShown = false;  ///< a found draft is offered
  /// Long file work under way: its label and how far it has come (0 to 1).
  struct Progress {
    std::string label;
    double fraction = 0;
    bool cancellable = false;
  };
  std::optional<Progress> progress;
  /// Pivot tables a loaded Excel file carries: shown until dismissed or the next load.
  struct PivotNotice {
    int pivots = 0, slicers = 0, dropped = 0;
  };
  std::optional<PivotNotice> pivotNotice;
  /// The loaded workbook keeps a VBA project: shown until dismissed or the next load.
  bool macroNotice = false;
  /// A yes/no question waiting for the user (the drop-overwrite prompt).
  struct Question {
    int id = 0;
    std::string text;
  };
  std::optional<Question> question;
};

enum class SaveAction { Save, SaveAs, SaveNative };

/// A file type offered by the save dialog.
struct SaveFileType {
  std::string description;  ///< "Excel Çalışma Kitabı"
  std::string mime;
  std::string extension;  ///< ".xlsx"
};
/// The save dialog's file type for a file name (by its extension).
SaveFileType saveFileTypeFor(std::string_view fileName);

/// What the platform offers for files: a save dialog that returns a writable
/// file (the desktop), or only downloads (a browser).
class FilePlatform {
 public:
  virtual ~FilePlatform() = default;
  virtual bool hasSaveDialog() const = 0;
  /// Asks where to save; `done` receives the path, or nothing when cancelled.
  virtual void chooseSavePath(const std::string& suggestedName, const SaveFileType& type,
                              std::function<void(std::optional<std::string>)> done) = 0;
  /// Writes `bytes` to `path`, replacing it atomically; false on failure.
  virtual bool writeFile(const std::string& path, const std::string& bytes) = 0;
  /// Hands the bytes to the user as a download.
  virtual void download(const std::string& fileName, const std::string& mime, std::string bytes) = 0;
  /// Whether the platform can ask which file to open (a browser offers its own file input instead).
  virtual bool hasOpenDialog() const { return false; }
  /// Asks which file to open; `done` receives its path, or nothing when cancelled.
  virtual void chooseOpenPath(std::function<void(std::optional<std::string>)> done) { done(std::nullopt); }
};

/// Readers and writers of the formats the session delegates to other subsystems.
/// They fill the model and read it directly: no snapshot travels in between.
/// The readers may run on another thread than the event loop and hear
/// `progress` (which may ask them to stop: they fail with "cancelled").
struct Codecs {
  std::function<Expected<std::unique_ptr<kit::Workbook>>(std::string_view bytes, const telvo::Progress& progress)> importXlsx;
  /// `spills`: the areas the formula engine spilled results into (they are not written as constants).
  std::function<Expected<std::string>(const kit::Workbook& book, const std::string& creator, const kit::formula::SpillAreas& spills,
                                      const telvo::Progress& progress)>
      exportXlsx;
  /// `notice`, when given, receives what the reader had to leave out (empty when nothing).
  std::function<Expected<std::unique_ptr<kit::Workbook>>(std::string_view text, std::string_view fileName, std::string* notice,
                                                         const telvo::Progress& progress)>
      readCsv;
  /// What an Excel save would change of the parts carried from the file
  /// (Turkish lines; empty when everything stays correct).
  std::function<std::vector<std::string>(const kit::Workbook& book)> excelSaveChanges;
  /// The pivot tables (placed and dropped) and slicers the workbook carries.
  std::function<SessionState::PivotNotice(const kit::Workbook& book)> pivotCounts;
};

/// What reading a file gave: the workbook (or why not), its kind, the
/// memory of a native document and what the reader had to leave out.
struct OpenedFile {
  Expected<std::unique_ptr<kit::Workbook>> book = std::unique_ptr<kit::Workbook>();
  std::optional<std::string> kind;  ///< "telvo", "xlsx" or none (CSV)
  documents::MemoryLog memory;
  std::string notice;
};

/// Reads a file's bytes by its name (.csv, .telvo, else .xlsx); safe to run
/// off the event loop.
OpenedFile readWorkbookFile(const Codecs& codecs, const std::string& fileName, std::string_view bytes, const telvo::Progress& progress);

/// Writes `bytes` to `path` through a temporary file in the same folder,
/// flushed and renamed, so a crash never leaves a half-written file.
bool writeFileAtomically(const std::string& path, const std::string& bytes);

/// Why a file's workbook could not be opened, in the user's words: the
/// reader's own message, or the kit's refusal (cells past the grid, too many
/// cells) put into Turkish.
std::string openFailureReason(const Error& error);

/// Checks a workbook read from a file before it is shown: it must have at
/// least one sheet.
Status checkOpenedWorkbook(const kit::Workbook& book);

/// Side records a file may carry that no longer describe anything (a
/// passthrough record of another version or with nothing in it, page setup
/// edits that are not a record) are dropped as the workbook is opened.
void dropUnusableSideRecords(kit::Workbook& book);

/// True when the workbook keeps a VBA project to write back.
bool keepsVbaProject(const kit::Workbook& book);

/// The snapshot of a new workbook built from the new-workbook defaults.
json::object newWorkbookSnapshot(const NewWorkbookDefaults& defaults, std::string_view name);

/// True for the file names the open flow accepts (.xlsx, .xlsm, .csv, .telvo, any letter case).
bool isOpenableFileName(std::string_view name);

class WorkbookSession {
 public:
  /// `store` must outlive the session. `platformDark` is the desktop's
  /// current dark-mode preference (false when unknown).
  explicit WorkbookSession(SettingsStore& store, bool platformDark = false, documents::DraftStore* drafts = nullptr,
                           FilePlatform* platform = nullptr);
  ~WorkbookSession();

  /// Loads the settings, creates the kit with the Turkish interface texts and
  /// the first workbook, and wires the session's listeners.
  void startup();

  kit::Kit& kit() { return *kit_; }
  /// The formula engine (created at startup with the kit).
  kit::formula::Engine& formulas() { return *formulas_; }
  /// The event loop the formula engine posts its calculations to (set before
  /// startup; without one it calculates at the end of each command).
  void setScheduler(kit::formula::Scheduler* scheduler) { scheduler_ = scheduler; }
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
  /// A change made outside the kit's commands (the workbook's Python code) makes the workbook dirty.
  void markEdited();
  /// Files dropped on the window: the first one is opened when its type is supported.
  void dropFiles(const std::vector<std::string>& names);
  /// Merges a patch into the live settings, persists them and applies them.
  void updateSettings(const json::object& patch);
  /// Forgets the recently opened files at once (the options dialog's privacy button).
  void clearRecentFiles();
  /// Deletes the autosave draft at once (the options dialog's privacy button);
  /// the next autosave tick of a changed workbook writes a new one.
  void deleteDraft();
  /// Replaces the open workbook by a new one built from the settings.
  void newWorkbook();
  void setCodecs(Codecs codecs) { codecs_ = std::move(codecs); }
  /// Replaces the open workbook by a template ("butce", "fatura", "gorev").
  void applyTemplate(std::string_view id);

  // --- files ---------------------------------------------------------------------
  /// Opens a file's bytes as the workbook (by its name: .csv, .telvo, else
  /// .xlsx). With a scheduler the file is read on a worker thread while the
  /// interface stays live and sees the progress; the workbook is swapped in on
  /// the loop when it is complete (true then means "started"). Without one
  /// it is read at once. A failing or cancelled open leaves the workbook as it was.
  bool openFile(const std::string& fileName, std::string bytes);
  /// Stops an open under way.
  void cancelOpen();
  /// Asks the platform's open dialog for a file and opens it from disk.
  /// False when the platform has no such dialog (the page asks instead).
  bool openWithDialog();
  /// The window is going away: no draft is written after this, one being
  /// written is waited for, and the draft is removed unless the settings keep it.
  void windowClosed();
  /// The save, save-as and save-as-native triggers. Returns the number of
  /// memory events when the memory dialog must be asked first (then call
  /// saveNative with the answer), else 0.
  std::size_t save(SaveAction action);
  /// What a save with `action` would change in an Excel file (asked before
  /// saving); empty when it writes a native document or nothing changes.
  std::vector<std::string> saveWarnings(SaveAction action) const;
  void dismissPivotNotice();
  void dismissMacroNotice();
  /// The recent files, newest first (read from the store on each call).
  std::vector<RecentFile> recentFiles() { return store_.recentFiles(); }
  /// The open workbook's sheet count, its filled cells summed over all sheets
  /// and the file-memory event count; zeros without a workbook.
  json::object workbookInfoJson() const;
  /// Shows a yes/no question; `yes` runs when the user answers yes. A new
  /// question replaces one still open (that one counts as no).
  void ask(std::string text, std::function<void()> yes);
  /// The user's answer to the question `id`; stale ids are ignored.
  void answer(int id, bool yes);
  /// CSV export of the active sheet. Returns the loss lines when the warning
  /// must be shown first (nothing is written then); else exports at once.
  std::vector<std::string> exportCsv(bool skipWarning);
  /// Saves as a native document after the memory dialog.
  void saveNative(bool includeMemory, bool forceDialog);

  // --- drafts and memory ------------------------------------------------------------
  /// One tick of the autosave timer (ms since 1970 for the notice).
  void autosaveTick(std::int64_t nowMs);
  /// Reads the draft store once at startup; a found draft shows the recovery bar.
  void checkDraft();
  void restoreDraft();
  void dismissDraft();
  const std::optional<documents::Draft>& foundDraft() const { return foundDraft_; }
  const documents::MemoryLog& memory() const { return memory_; }
  void addReason(std::string_view text);
  bool includeMemory() const { return includeMemory_; }
 private:
  Status replaceWorkbook(const json::object& snapshot);
  /// Makes `book` the open workbook (an id is given when it has none).
  Status replaceWorkbook(std::unique_ptr<kit::Workbook> book);
  bool finishOpen(const std::string& fileName, OpenedFile opened);
  void setProgress(std::optional<SessionState::Progress> progress);
  /// The progress a worker reports to: each whole percent reaches the state
  /// on the loop while `current()` holds there; it asks the job to stop once
  /// `stop` is set.
  telvo::Progress progressToLoop(std::string label, bool cancellable, std::function<bool()> current,
                                 std::shared_ptr<const std::atomic<bool>> stop);
  void writeWorkbook(bool native, bool forceDialog, bool withMemory);
  void setMemory(documents::MemoryLog log);
  void applyGridlines();
  void applySettings();
  void changed();

  SettingsStore& store_;
  bool platformDark_;
  Settings settings_;
  SessionState state_;
  std::unique_ptr<kit::Kit> kit_;
  std::unique_ptr<kit::formula::Engine> formulas_;
  kit::formula::Scheduler* scheduler_ = nullptr;
  std::vector<kit::Subscription> subscriptions_;
  std::function<void()> onYes_;
  int questionSeq_ = 0;
  kit::Signal<std::function<void(const SessionState&)>> stateChanged_;
  bool loading_ = false;
  documents::DraftStore* drafts_;
  FilePlatform* platform_;
  Codecs codecs_;
  documents::MemoryLog memory_;
  std::unique_ptr<documents::MemoryRecorder> recorder_;
  struct SaveTarget {
    std::string path;
    std::string kind;  ///< "xlsx" or "telvo"
  };
  std::optional<SaveTarget> saveTarget_;
  bool includeMemory_ = false;
  std::optional<documents::Draft> foundDraft_;
  /// An open running on a worker thread; `cancel` is what its progress reads.
  struct OpenJob {
    std::atomic<bool> cancel{false};
  };
  std::shared_ptr<OpenJob> openJob_;
  /// Threads of file work; `done` is set as a thread's last act, so the loop
  /// joins finished ones without waiting on the others.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;  ///< all joined when the session ends
  /// Starts `job` on a worker thread.
  void startWorker(std::function<void()> job);
  void reapWorkers();
  /// Counts data edits, so a save that ran while the user went on editing
  /// leaves the workbook marked as changed.
  std::uint64_t editGeneration_ = 0;
  /// The bytes of a save are ready: ask where (or reuse the target), write or
  /// hand them over as a download.
  void handOverSave(const std::string& kind, const std::string& fileName, std::string bytes, bool forceDialog,
                    std::uint64_t generation);
  void saveFailed(const std::string& detail);
  /// Removes the draft now, or right after a draft being written lands.
  void removeDraft();
  void autosaved(std::int64_t now, std::uint64_t generation);
  bool draftWriting_ = false;
  bool draftRemoveAfterWrite_ = false;
  bool closed_ = false;
};

}  // namespace telvo::shell
