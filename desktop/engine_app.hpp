#pragma once
// The engine side of the program: settings, the workbook session and the
// loopback server, all driven by one event loop.

#include "ai/ai_formula.hpp"
#include "ai/assistant.hpp"
#include "bridge/api.hpp"
#include "bridge/server.hpp"
#include "hostlink/host_link.hpp"
#include "locale/value_entry.hpp"
#include "python/cell_functions.hpp"
#include "python/recorder.hpp"
#include "python/runner.hpp"
#include "shell/kv_store.hpp"
#include "shell/secret_store.hpp"
#include "shell/session.hpp"
#include "shell/settings_store.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace telvo::desktop {

struct EngineOptions {
  std::uint16_t port = 0;
  std::optional<std::filesystem::path> uiDir;  ///< serve files from disk instead of the embedded table
  bool devOrigins = false;
  bool platformDark = false;
  bool window = false;  ///< a native window hosts the page: save dialogs are native
};

/// The formula engine's view of the event loop.
class LoopScheduler : public kit::formula::Scheduler {
 public:
  explicit LoopScheduler(boost::asio::io_context& loop) : loop_(loop) {}
  void post(std::function<void()> task) override;
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task) override;

 private:
  boost::asio::io_context& loop_;
};

/// Files on this machine: native open and save dialogs when a window exists
/// (a download, such as a CSV export, is written where the user says), else
/// downloads through the page. The dialogs start in the folder of the last
/// file chosen, kept in the user's store.
class DesktopFiles : public shell::FilePlatform {
 public:
  DesktopFiles(boost::asio::io_context& loop, bool window, shell::KeyValueStore* store);
  void setDownloadSink(std::function<void(const std::string&, const std::string&, std::string)> sink) { sink_ = std::move(sink); }
  /// Hears how a download in the window ended: written (true), not written
  /// (false), or nothing when the user cancelled the dialog. On the loop.
  void setDownloadEnded(std::function<void(const std::string& fileName, std::optional<bool> written)> fn) { downloadEnded_ = std::move(fn); }
  bool hasSaveDialog() const override { return window_; }
  bool hasOpenDialog() const override { return window_; }
  void chooseSavePath(const std::string& suggestedName, const shell::SaveFileType& type,
                      std::function<void(std::optional<std::string>)> done) override;
  void chooseOpenPath(std::function<void(std::optional<std::string>)> done) override;
  bool writeFile(const std::string& path, const std::string& bytes) override { return shell::writeFileAtomically(path, bytes); }
  void download(const std::string& fileName, const std::string& mime, std::string bytes) override;
  /// Thread-safe.
  std::string lastFolder() const;
  /// Thread-safe; stored from the loop.
  void rememberFolder(const std::string& folder);

 private:
  boost::asio::io_context& loop_;
  bool window_;
  shell::KeyValueStore* store_;
  mutable std::mutex folderMutex_;
  std::string lastFolder_;
  std::function<void(const std::string&, const std::string&, std::string)> sink_;
  std::function<void(const std::string&, std::optional<bool>)> downloadEnded_;
};

class EngineApp {
 public:
  /// Builds everything and binds the server; throws when the port is taken.
  explicit EngineApp(EngineOptions options);
  ~EngineApp();

  boost::asio::io_context& loop() { return loop_; }
  std::string url() const { return server_->url(); }
  /// Runs the event loop until stop().
  void run();
  /// Thread-safe.
  void stop();
  /// The window is closing: the session hears it on the loop (drafts) and
  /// this waits for it, a few seconds at most. Call from the window's thread.
  void windowClosing();
  /// The file dialogs' remembered folder (thread-safe).
  DesktopFiles& files() { return *files_; }

 private:
  ai::AssistantContext assistantContext();

  boost::asio::io_context loop_;
  std::unique_ptr<shell::SqliteKeyValueStore> store_;
  std::unique_ptr<shell::SecretStore> secrets_;
  std::unique_ptr<shell::SettingsStore> settings_;
  std::unique_ptr<documents::DraftStore> drafts_;
  std::unique_ptr<DesktopFiles> files_;
  std::unique_ptr<LoopScheduler> scheduler_;
  boost::asio::steady_timer autosave_{loop_};
  int autosaveScheduled_ = 0;  ///< the interval the timer runs with (seconds), 0 before it starts
  void scheduleAutosave();
  bridge::BridgeApi::MethodHook trustedCodeMethods();
  // Read by file readers on worker threads; outlives the session that runs them.
  std::mutex conversionMutex_;
  locale::ConversionOptions conversion_;
  std::unique_ptr<shell::WorkbookSession> session_;
  kit::Subscription optionsWatch_;
  std::unique_ptr<bridge::BridgeServer> server_;
  std::unique_ptr<bridge::BridgeApi> api_;
  std::unique_ptr<python::GridCalls> grid_;
  std::unique_ptr<python::ScriptRunner> runner_;
  std::unique_ptr<python::RecorderControl> recorder_;
  std::unique_ptr<hostlink::HostLink> link_;
  std::shared_ptr<ai::HttpClient> http_;
  std::unique_ptr<ai::AiFormula> aiFormula_;
  std::unique_ptr<python::CellFunctions> cellFunctions_;
  kit::Subscription cellFunctionsChanged_, workbookAdded_;
};

}  // namespace telvo::desktop
