/*
 * Builds and wires the engine side around one io_context: the user store, settings, the workbook
 * session, the bridge server and API, Python macros and cell functions, the host link, AI features
 * and the file platform. The session exists before the codecs, the server and the API, and every
 * bridge feature registers its methods on api_ and emits events through it. Conversion options are
 * copied under a mutex so CSV readers on worker threads can read them, and the copy is renewed on
 * each session state change. Autosave is a self-rescheduling timer. The destructor releases
 * components in an explicit order, and DesktopFiles sends dialog answers back onto the loop.
 */
#include "engine_app.hpp"

#include "ai/assistant.hpp"
#include "ai_setup.hpp"
#include "recent_functions.hpp"
#include "web_import.hpp"
#include "base/base64.hpp"
#include "base/log.hpp"
#include "codecs.hpp"
#include "hostlink/bridge_methods.hpp"
#include "python/bridge_methods.hpp"
#include "version.hpp"
#include "linux/window.hpp"
#include "shell/session_texts.hpp"
#include "texts.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>

namespace telvo::desktop {

namespace {
// Compares the last four characters case-insensitively: "Data.CSV" is true, while "csv" has only
// three characters and is false.
bool endsWithCsv(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".csv";
}
}  // namespace

EngineApp::EngineApp(EngineOptions options) {
  store_ = shell::openUserStore();
  secrets_ = std::make_unique<shell::LibsecretStore>();
  settings_ = std::make_unique<shell::SettingsStore>(*store_, secrets_.get());
  drafts_ = std::make_unique<documents::DraftStore>();
  files_ = std::make_unique<DesktopFiles>(loop_, options.window, store_.get());
  session_ = std::make_unique<shell::WorkbookSession>(*settings_, options.platformDark, drafts_.get(), files_.get());
  scheduler_ = std::make_unique<LoopScheduler>(loop_);
  session_->setScheduler(scheduler_.get());
  session_->startup();
  // Files are read on worker threads: they see a copy of the conversion
  // options, renewed on the loop whenever the session's state changes.
  const auto currentOptions = [this] {
    const auto c = shell::conversionOptions(session_->settings());
    return locale::ConversionOptions{c.enabled, c.leadingZeros, c.longNumbers, c.scientificE, c.lettersToDate};
  };
  // Seeded before any read can run, so readers start from the stored settings rather than
  // default-constructed options.
  conversion_ = currentOptions();
  // Settings are read outside the lock; the mutex is held only for the assignment that worker
  // threads may race with.
  optionsWatch_ = session_->onStateChanged([this, currentOptions](const shell::SessionState&) {
    const auto now = currentOptions();
    {
      std::lock_guard lock(conversionMutex_);
      conversion_ = now;
    }
    // A new autosave interval takes effect at once, not after the old wait.
    if (autosaveScheduled_ != 0 && autosaveScheduled_ != session_->settings().autosaveInterval) scheduleAutosave();
  });
  session_->setCodecs(makeCodecs([this] {
    // Called from reader threads: it returns a copy under the lock, never a reference.
    std::lock_guard lock(conversionMutex_);
    return conversion_;
  }));
  bridge::StaticFiles files = options.uiDir ? bridge::StaticFiles(*options.uiDir) : bridge::StaticFiles();
  bridge::ServerOptions serverOptions;
  serverOptions.port = options.port;
  serverOptions.devOrigins = options.devOrigins;
  // The server needs the handler and the api needs the server's broadcast:
  // the handler reaches the api through this object.
  server_ = std::make_unique<bridge::BridgeServer>(loop_, serverOptions, std::move(files),
                                                   [this](bridge::Connection& c, std::string_view m, const boost::json::object& p) {
                                                     // api_ is read when a call arrives, not when the
                                                     // lambda is made, so it sees the pointer assigned on
                                                     // the next statement.
                                                     return api_->call(c, m, p);
                                                   });
  api_ = std::make_unique<bridge::BridgeApi>(*session_, [this](std::string_view ev, const boost::json::value& d) { server_->broadcast(ev, d); });
  // Python macros and the host link share the grid calls. The formula
  // engine's wait joins once the session exposes its engine; until then reads answer at once.
  grid_ = std::make_unique<python::GridCalls>(session_->kit(), python::waitForFormulaEngine(session_->formulas()));
  runner_ = std::make_unique<python::ScriptRunner>(loop_, *grid_);
  api_->addMethods(python::pythonBridgeMethods(*runner_, [this](std::string_view ev, const boost::json::value& d) { api_->emit(ev, d); }));
  // The recorder leaves out what macros and the host link change through grid calls.
  recorder_ = std::make_unique<python::RecorderControl>(session_->kit(), [this] { return runner_->running() || grid_->executing(); });
  api_->addMethods(python::recorderBridgeMethods(*recorder_, [this](std::string_view ev, const boost::json::value& d) { api_->emit(ev, d); }));
  // Every workbook that comes in hands its Python cell functions over; they
  // run only in their own sandbox, once the user trusts the code.
  cellFunctions_ = std::make_unique<python::CellFunctions>(
      loop_, python::TrustStore{[this]() -> std::optional<std::string> {
                                  // A failed read and a missing key both yield nullopt.
                                  auto v = store_->get(python::kTrustedKey);
                                  return v ? v.value() : std::nullopt;
                                },
                                [this](const std::string& list) { (void)store_->set(python::kTrustedKey, list); }});
  cellFunctions_->attach(session_->kit(), session_->formulas());
  // The subscription covers workbooks added later; a workbook already active is adopted directly
  // just below.
  workbookAdded_ = session_->kit().onWorkbookAdded([this](kit::Workbook& book) { cellFunctions_->adopt(python::workbookCode(book)); });
  if (auto* book = session_->kit().activeWorkbook()) cellFunctions_->adopt(python::workbookCode(*book));
  cellFunctionsChanged_ = cellFunctions_->onChanged([this](const python::CellFunctionState& state) { api_->emit("python.cellFunctions", state.toJson()); });
  api_->addMethods(python::cellFunctionBridgeMethods(*cellFunctions_));
  api_->addMethods(trustedCodeMethods());
  api_->addMethods(python::cellFunctionSaveMethods(*cellFunctions_, session_->kit(), [this] { session_->markEdited(); }));
  // The script library lives in the per-user store, never in a workbook.
  api_->addMethods(python::scriptBridgeMethods(
      python::ScriptStore{[this]() -> std::optional<std::string> {
                            auto v = store_->get(python::kScriptsKey);
                            return v ? v.value() : std::nullopt;
                          },
                          [this](const std::string& text) { return store_->set(python::kScriptsKey, text).ok(); },
                          [this]() -> std::optional<std::string> {
                            auto v = store_->get(python::kScriptPanelWidthKey);
                            return v ? v.value() : std::nullopt;
                          },
                          [this](const std::string& text) { return store_->set(python::kScriptPanelWidthKey, text).ok(); }},
      [this](std::string_view ev, const boost::json::value& d) { api_->emit(ev, d); }));
  link_ = std::make_unique<hostlink::HostLink>(
      [this](const boost::json::object& m) { api_->emit("hostlink.post", boost::json::object{{"message", m}}); }, kAppVersion);
  link_->attach(*grid_);
  api_->addMethods(hostlink::hostLinkBridgeMethods(*link_));
  files_->setDownloadSink([this](const std::string& name, const std::string& mime, std::string bytes) {
    // Reached only when no window exists: download() hands bytes to the sink in that case and runs
    // a save dialog otherwise.
    server_->broadcast("session.download", boost::json::object{{"name", name}, {"mime", mime}, {"data", base64::encode(bytes)}});
  });
  files_->setDownloadEnded([this](const std::string& fileName, std::optional<bool> written) {
    const bool csv = endsWithCsv(fileName);
    // A failed write sets the CSV or general failure text, while a successful write leaves the
    // status as it was.
    if (written == false) {
      session_->setStatus(std::string(csv ? shell::texts::kCsvFailed : shell::texts::kSaveFailed));
    } else if (!written && csv && session_->state().statusMessage == shell::texts::kCsvDownloaded) {
      // A cancelled dialog wrote nothing: the line must not say otherwise.
      session_->setStatus({});
    }
  });
  // =AI() asks the provider of the settings in force at each calculation.
  http_ = std::make_shared<ai::HttpClient>();
  // The settings lambda is called at each calculation, so changed AI settings apply without
  // reinstalling the formula.
  aiFormula_ = installAiFormula(session_->formulas(), loop_, http_, [this] { return session_->settings().ai; });
  api_->addMethods(ai::assistantBridgeMethods(assistantContext(), [this](std::string_view ev, const boost::json::value& d) { api_->emit(ev, d); }));
  api_->addMethods(recentFunctionMethods(*store_));
  api_->addMethods(webImportBridgeMethods(session_->kit(), loop_, http_, [this](std::string_view ev, const boost::json::value& d) { api_->emit(ev, d); }));
  scheduleAutosave();
}

ai::AssistantContext EngineApp::assistantContext() {
  ai::AssistantContext c;
  // The provider holds only a weak pointer, so after the destructor resets http_ it yields nullptr
  // instead of keeping the client alive.
  std::weak_ptr<ai::HttpClient> weak = http_;
  c.provider = [this, weak]() -> std::unique_ptr<ai::AiProvider> {
    auto client = weak.lock();
    return client ? ai::providerFromSettings(aiConfig(session_->settings().ai), std::move(client)) : nullptr;
  };
  c.post = [this](std::function<void()> task) { boost::asio::post(loop_, std::move(task)); };
  c.selection = [this](std::size_t maxRows) { return ai::selectionValues(session_->kit(), maxRows); };
  c.activeCell = [this]() -> std::optional<ai::ActiveCell> {
    kit::Workbook* book = session_->kit().activeWorkbook();
    kit::Worksheet* sheet = book ? book->activeSheet() : nullptr;
    if (!sheet) return std::nullopt;
    const kit::CellRange& range = sheet->selection().activeRange();
    if (!range.valid()) return std::nullopt;
    ai::ActiveCell cell{range.startRow, range.startColumn, {}};
    std::string formula = session_->formulas().formulaAt(book->id(), sheet->id(), cell.row, cell.col);
    if (!formula.empty()) {
      // A stored formula is given a leading '=' if it lacks one: "SUM(A1)" becomes "=SUM(A1)".
      // Without a formula, a stored cell's display text is used, and an empty cell leaves the text
      // empty.
      cell.text = formula.front() == '=' ? formula : "=" + formula;
    } else if (const kit::Cell* stored = sheet->cell(cell.row, cell.col)) {
      cell.text = bridge::displayText(session_->kit(), *book, *sheet, cell.row, *stored);
    }
    return cell;
  };
  c.http = http_;
  c.storedOpenAiKey = [this] { return session_->settings().ai.openaiApiKey; };
  c.history = [this] {
    std::vector<ai::HistoryEvent> events;
    // The session's memory events are copied field by field into the assistant's history type.
    for (const auto& e : session_->memory().events) events.push_back(ai::HistoryEvent{e.ts, e.kind, e.range, e.summary, e.note, e.by});
    return events;
  };
  return c;
}

// The trust page of the options dialog: the codes whose cell functions run
// without asking (by their digest), and forgetting one of them.
bridge::BridgeApi::MethodHook EngineApp::trustedCodeMethods() {
  // Any other method name yields nullopt, so this hook answers only the two trust methods.
  return [this](std::string_view m, const boost::json::object& p) -> std::optional<Expected<boost::json::value>> {
    // Built per call over the same store key the cell functions' trust store uses, so both see one
    // list.
    const python::TrustStore trust{[this]() -> std::optional<std::string> {
                                     auto v = store_->get(python::kTrustedKey);
                                     return v ? v.value() : std::nullopt;
                                   },
                                   [this](const std::string& list) { (void)store_->set(python::kTrustedKey, list); }};
    if (m == "options.trusted.list") {
      boost::json::array list;
      for (auto& d : python::readTrustedList(trust)) list.emplace_back(d);
      return Expected<boost::json::value>(boost::json::value(boost::json::object{{"codes", std::move(list)}}));
    }
    if (m == "options.trusted.remove") {
      const auto* digest = p.if_contains("digest");
      // A missing or non-string digest gives an invalid-params error and leaves the list
      // untouched.
      if (!digest || !digest->is_string()) return Expected<boost::json::value>(Error{"invalid-params", {}, "options.trusted.remove: digest"});
      auto list = python::readTrustedList(trust);
      // std::erase drops every equal entry; an unknown digest leaves the list as it was, but it is
      // still written back.
      std::erase(list, std::string(digest->get_string()));
      boost::json::array kept;
      for (auto& d : list) kept.emplace_back(d);
      trust.write(boost::json::serialize(kept));
      return Expected<boost::json::value>(boost::json::value(boost::json::object{{"codes", std::move(kept)}}));
    }
    return std::nullopt;
  };
}

void EngineApp::scheduleAutosave() {
  autosaveScheduled_ = session_->settings().autosaveInterval;
  // Recording the interval first lets the state watch compare against it. expires_after cancels
  // any pending wait, whose handler then sees an error and returns without rescheduling.
  autosave_.expires_after(std::chrono::seconds(autosaveScheduled_));
  autosave_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    // The tick gets wall-clock milliseconds since the epoch.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    session_->autosaveTick(now);
    scheduleAutosave();  // picks up a changed interval
  });
}

void LoopScheduler::post(std::function<void()> task) { boost::asio::post(loop_, std::move(task)); }

void LoopScheduler::postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  // The handler holds the shared timer, which keeps it alive until it fires or is aborted; an
  // aborted wait skips the task.
  auto timer = std::make_shared<boost::asio::steady_timer>(loop_, delay);
  timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& ec) {
    if (!ec) task();
  });
}

namespace {
// Where the file dialogs start: the folder of the last file chosen in one.
constexpr std::string_view kLastFolderKey = "telvo-last-folder";
}  // namespace

DesktopFiles::DesktopFiles(boost::asio::io_context& loop, bool window, shell::KeyValueStore* store)
    : loop_(loop), window_(window), store_(store) {
  if (!store_) return;
  // The store's answer nests two optionals: one for the read and one for the key; only a present
  // value replaces the empty default.
  if (auto stored = store_->get(kLastFolderKey); stored && stored.value()) lastFolder_ = *stored.value();
}

std::string DesktopFiles::lastFolder() const {
  std::lock_guard lock(folderMutex_);
  return lastFolder_;
}

void DesktopFiles::rememberFolder(const std::string& folder) {
  // Empty or unchanged folders cause no write. The persistent write is posted to the loop, so this
  // may be called from the dialog's thread.
  if (folder.empty()) return;
  {
    std::lock_guard lock(folderMutex_);
    if (lastFolder_ == folder) return;
    lastFolder_ = folder;
  }
  boost::asio::post(loop_, [this, folder] {
    if (store_) (void)store_->set(kLastFolderKey, folder);
  });
}

void DesktopFiles::chooseSavePath(const std::string& suggestedName, const shell::SaveFileType& type,
                                  std::function<void(std::optional<std::string>)> done) {
  // The dialog runs on the window's thread; the answer comes back to the engine's loop.
  FileDialogRequest request{std::string(texts::kSaveTitle), suggestedName, {FileType{type.description, {type.extension}}}, lastFolder()};
  runSaveDialog(std::move(request), [this, done = std::move(done)](std::optional<std::string> path) {
    boost::asio::post(loop_, [done, path] { done(path); });
  });
}

void DesktopFiles::chooseOpenPath(std::function<void(std::optional<std::string>)> done) {
  FileDialogRequest request{std::string(texts::kOpenTitle),
                            {},
                            {FileType{std::string(shell::texts::kTypeXlsx), {".xlsx"}},
                             FileType{std::string(shell::texts::kTypeXlsm), {".xlsm"}},
                             FileType{std::string(texts::kTypeCsv), {".csv"}},
                             FileType{std::string(shell::texts::kTypeTelvo), {".telvo"}}},
                            lastFolder()};
  runOpenDialog(std::move(request), [this, done = std::move(done)](std::optional<std::string> path) {
    boost::asio::post(loop_, [done, path] { done(path); });
  });
}

void DesktopFiles::download(const std::string& fileName, const std::string& mime, std::string bytes) {
  if (!window_) {
    if (sink_) sink_(fileName, mime, std::move(bytes));
    return;
  }
  // In the window a download is a file the user places with the save dialog.
  const bool csv = endsWithCsv(fileName);
  // A CSV gets the export title and the CSV type; any other name gets its type from
  // shell::saveFileTypeFor.
  FileDialogRequest request{std::string(csv ? texts::kExportCsvTitle : texts::kSaveTitle), fileName, {}, lastFolder()};
  if (csv) {
    request.types.push_back(FileType{std::string(texts::kTypeCsv), {".csv"}});
  } else {
    const auto type = shell::saveFileTypeFor(fileName);
    request.types.push_back(FileType{type.description, {type.extension}});
  }
  // Held in a shared_ptr so both nested lambdas can capture the bytes without copying the string.
  auto data = std::make_shared<std::string>(std::move(bytes));
  runSaveDialog(std::move(request), [this, data, fileName](std::optional<std::string> path) {
    boost::asio::post(loop_, [this, data, fileName, path] {
      // written stays empty when the dialog was cancelled, and it is false when the write fails.
      std::optional<bool> written;
      if (path) {
        written = writeFile(*path, *data);
        if (!*written) log::write("telvo-download", "cannot write " + *path);
      }
      if (downloadEnded_) downloadEnded_(fileName, written);
    });
  });
}

void EngineApp::windowClosing() {
  // The promise lets this thread wait for the loop. If the wait times out, this returns anyway and
  // the posted task may still run later.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  boost::asio::post(loop_, [this, done] {
    session_->windowClosed();
    done->set_value();
  });
  // A loop that no longer answers must not keep the window from closing.
  (void)finished.wait_for(std::chrono::seconds(10));
}

EngineApp::~EngineApp() {
  // Components that call back into others go first: the AI formula and client, the subscriptions,
  // the cell functions, the host link, the runner, the API and the server. The remaining members
  // then go in reverse declaration order.
  aiFormula_.reset();
  http_.reset();
  cellFunctionsChanged_ = {};
  workbookAdded_ = {};
  cellFunctions_.reset();
  link_.reset();
  runner_.reset();
  api_.reset();
  server_.reset();
}

void EngineApp::run() {
  // The work guard keeps run() from returning when the queue empties; it returns only after stop()
  // calls loop_.stop().
  auto guard = boost::asio::make_work_guard(loop_);
  loop_.run();
}

void EngineApp::stop() {
  // Posted, so the timer, the server and the loop are touched only on the loop's thread.
  boost::asio::post(loop_, [this] {
    autosave_.cancel();
    server_->stop();
    loop_.stop();
  });
}

}  // namespace telvo::desktop
