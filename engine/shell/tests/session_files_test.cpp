#include "documents/native_format.hpp"
#include "documents/texts.hpp"
#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"
#include "shell/session.hpp"
#include "shell/session_texts.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <atomic>
#include <thread>
#include <mutex>
#include <deque>
#include <condition_variable>

namespace telvo::shell {
namespace {

namespace json = boost::json;

/// A platform with a save dialog that answers from a script and keeps what was written.
class FakePlatform : public FilePlatform {
 public:
  bool dialogs = true;
  std::vector<std::string> asked;  // suggested names shown in the dialog
  std::optional<std::string> answer = "/tmp/ignored";
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::string, std::string>> downloads;

  bool hasSaveDialog() const override { return dialogs; }
  void chooseSavePath(const std::string& name, const SaveFileType&, std::function<void(std::optional<std::string>)> done) override {
    asked.push_back(name);
    done(answer ? std::optional<std::string>("/docs/" + name) : std::nullopt);
  }
  bool writeFile(const std::string& path, const std::string& bytes) override {
    files[path] = bytes;
    return true;
  }
  void download(const std::string& name, const std::string& mime, std::string) override { downloads.emplace_back(name, mime); }
  bool hasOpenDialog() const override { return dialogs; }
  std::optional<std::string> openAnswer;  // the path the open dialog gives back
  int openAsked = 0;
  void chooseOpenPath(std::function<void(std::optional<std::string>)> done) override {
    ++openAsked;
    done(openAnswer);
  }
};

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("telvo-session-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    drafts = std::make_unique<documents::DraftStore>(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void start(const char* stored = nullptr) {
    if (stored) (void)kv.set("telvo-settings", stored);
    session = std::make_unique<WorkbookSession>(store, false, drafts.get(), &platform);
    session->startup();
    Codecs codecs;
    codecs.importXlsx = [](std::string_view bytes, const Progress&) -> Expected<std::unique_ptr<kit::Workbook>> {
      if (bytes == "bozuk") return makeError("bad", "", "not a package");
      json::object snap = newWorkbookSnapshot({"Arial", 11, 1}, "x");
      if (bytes == "vba") {
        json::object passthrough{{"v", 1}, {"sheets", json::object{}}, {"workbook", json::object{{"vba", json::object{{"bin", "AAAA"}}}}}};
        snap["resources"] = json::array{json::object{{"name", "TELVO_XLSX_PASSTHROUGH"}, {"data", json::serialize(passthrough)}}};
      }
      return kit::readSnapshot(snap);
    };
    codecs.exportXlsx = [](const kit::Workbook&, const std::string&, const kit::formula::SpillAreas&, const Progress&) -> Expected<std::string> { return std::string("PK-xlsx"); };
    codecs.readCsv = [](std::string_view, std::string_view, std::string*, const Progress&) -> Expected<std::unique_ptr<kit::Workbook>> {
      return kit::readSnapshot(newWorkbookSnapshot({"Arial", 11, 1}, "csv"));
    };
    session->setCodecs(codecs);
  }
  void edit(const char* text) {
    ASSERT_TRUE(session->kit().executeCommand("sheet.command.set-range-values",
                                              {{"range", kit::rangeToJson({0, 0, 0, 0})}, {"value", json::object{{"v", text}}}}));
  }

  std::filesystem::path folder;
  std::unique_ptr<documents::DraftStore> drafts;
  test::MemoryStore kv;
  SettingsStore store{kv};
  FakePlatform platform;
  std::unique_ptr<WorkbookSession> session;
};

TEST_F(FilesTest, NativeSaveAsksForMemoryOnlyWhenThereIsSome) {
  start(R"({"saveFormat":"telvo"})");
  EXPECT_EQ(session->save(SaveAction::Save), 0u);
  EXPECT_EQ(platform.asked, std::vector<std::string>{"Yeni Çalışma Kitabı.telvo"});
  EXPECT_EQ(session->state().documentKind, "telvo");
  EXPECT_EQ(session->state().statusMessage, "Kaydedildi: Yeni Çalışma Kitabı.telvo");

  edit("5");
  // Plain save of a native document with a held target writes silently.
  EXPECT_EQ(session->save(SaveAction::Save), 0u);
  EXPECT_EQ(platform.asked.size(), 1u);
  // Save as (dialog forced) with a recorded edit asks the memory question first.
  EXPECT_EQ(session->save(SaveAction::SaveAs), 1u);
  EXPECT_EQ(platform.asked.size(), 1u);
}

TEST_F(FilesTest, MemoryDialogAndSilentResave) {
  start();
  edit("5");
  EXPECT_EQ(session->save(SaveAction::SaveNative), 1u);  // one event: ask
  EXPECT_TRUE(platform.asked.empty());
  session->saveNative(true, true);
  ASSERT_EQ(platform.asked.size(), 1u);
  const auto written = platform.files.at("/docs/Yeni Çalışma Kitabı.telvo");
  auto doc = documents::readNativeDocument(written);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->memory.events.size(), 1u);
  EXPECT_FALSE(session->state().dirty);

  edit("6");
  EXPECT_EQ(session->save(SaveAction::Save), 0u);  // kind telvo, target held: silent, same memory choice
  EXPECT_EQ(platform.asked.size(), 1u);
  auto again = documents::readNativeDocument(platform.files.at("/docs/Yeni Çalışma Kitabı.telvo"));
  EXPECT_EQ(again->memory.events.size(), 2u);
}

TEST_F(FilesTest, OpenNamesKindsAndExtensions) {
  start();
  ASSERT_TRUE(session->openFile("Bütçe.XLSM", "plain"));
  EXPECT_EQ(session->state().documentName, "Bütçe");
  EXPECT_EQ(session->state().documentKind, "xlsx");
  EXPECT_EQ(session->kit().activeWorkbook()->name(), "Bütçe.XLSM");
  session->save(SaveAction::Save);
  EXPECT_EQ(platform.asked.back(), "Bütçe.xlsx");

  ASSERT_TRUE(session->openFile("Makrolu.xlsm", "vba"));
  session->save(SaveAction::Save);
  EXPECT_EQ(platform.asked.back(), "Makrolu.xlsm");

  ASSERT_TRUE(session->openFile("veri.csv", "a;b"));
  EXPECT_FALSE(session->state().documentKind.has_value());
  session->save(SaveAction::Save);
  EXPECT_EQ(platform.asked.back(), "veri.xlsx");
  ASSERT_EQ(store.recentFiles().size(), 3u);
  EXPECT_EQ(store.recentFiles()[0].name, "veri.csv");
}

// Every load says whether macros came with it; the notice stays until dismissed or the next load.
TEST_F(FilesTest, MacroNoticeFollowsEachLoad) {
  start();
  EXPECT_FALSE(session->state().macroNotice);
  struct Step {
    const char* what;
    std::function<void()> run;
    bool expected;
  };
  const Step steps[] = {
      {"a file with VBA", [&] { ASSERT_TRUE(session->openFile("Makrolu.xlsm", "vba")); }, true},
      {"a file without", [&] { ASSERT_TRUE(session->openFile("düz.xlsx", "plain")); }, false},
      {"VBA again", [&] { ASSERT_TRUE(session->openFile("Makrolu.xlsm", "vba")); }, true},
      {"dismissed", [&] { session->dismissMacroNotice(); }, false},
      {"VBA, then a template", [&] {
         ASSERT_TRUE(session->openFile("Makrolu.xlsm", "vba"));
         ASSERT_TRUE(session->state().macroNotice);
         session->applyTemplate("fatura");
       }, false},
      {"VBA, then a new workbook", [&] {
         ASSERT_TRUE(session->openFile("Makrolu.xlsm", "vba"));
         ASSERT_TRUE(session->state().macroNotice);
         session->newWorkbook();
       }, false},
  };
  for (const Step& step : steps) {
    step.run();
    EXPECT_EQ(session->state().macroNotice, step.expected) << step.what;
    EXPECT_EQ(session->stateJson().at("macroNotice").as_bool(), step.expected) << step.what;
  }
}

// The file screen's information: sheets, filled cells over all sheets, memory events; the recent list clears.
TEST_F(FilesTest, WorkbookInfoAndRecentFiles) {
  start(R"({"newSheetCount":3})");
  auto info = session->workbookInfoJson();
  EXPECT_EQ(info.at("sheets").to_number<int>(), 3);
  EXPECT_EQ(info.at("cells").to_number<int>(), 0);
  EXPECT_EQ(info.at("memoryCount").to_number<int>(), 0);
  edit("bir");
  for (const kit::CellRange& r : {kit::CellRange{4, 2, 4, 2}, kit::CellRange{5, 2, 5, 2}}) {
    ASSERT_TRUE(session->kit().executeCommand("sheet.command.set-range-values", {{"range", kit::rangeToJson(r)}, {"value", json::object{{"v", 7}}}}));
  }
  info = session->workbookInfoJson();
  EXPECT_EQ(info.at("cells").to_number<int>(), 3);
  EXPECT_EQ(info.at("memoryCount").to_number<int>(), static_cast<int>(session->memory().events.size()));
  EXPECT_GT(info.at("memoryCount").to_number<int>(), 0);

  ASSERT_TRUE(session->openFile("a.xlsx", "plain"));
  ASSERT_TRUE(session->openFile("b.csv", "x"));
  ASSERT_EQ(session->recentFiles().size(), 2u);
  EXPECT_EQ(session->recentFiles()[0].name, "b.csv");
  session->clearRecentFiles();
  EXPECT_TRUE(session->recentFiles().empty());
}

TEST_F(FilesTest, FailedOpenKeepsTheWorkbook) {
  start();
  edit("kalsın");
  const std::string before = session->kit().activeWorkbook()->id();
  const auto native = [](const char* snapshot) { return documents::writeNativeDocument(json::parse(snapshot).as_object(), {}); };
  struct Case {
    std::string name, bytes;
    std::string_view reason;
  };
  const Case cases[] = {
      {"bozuk.telvo", "PK?", documents::texts::kNotZip},
      {"bozuk.xlsx", "bozuk", texts::kOpenDamaged},
      {"uzak.telvo", native(R"({"sheets":{"s":{"cellData":{"2147483646":{"0":{"v":1}}}}}})"), texts::kOpenCellsOutOfGrid},
      {"genis.telvo", native(R"({"sheets":{"s":{"cellData":{"0":{"2147483646":{"v":1}}}}}})"), texts::kOpenCellsOutOfGrid},
      {"sutun.telvo", native(R"({"sheets":{"s":{"columnData":{"16384":{"w":5}}}}})"), texts::kOpenCellsOutOfGrid},
      {"bos.telvo", native(R"({"sheets":{}})"), texts::kOpenNoSheets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(session->openFile(c.name, c.bytes));
    // The user learns why, not only that it failed.
    EXPECT_EQ(session->state().statusMessage, "Dosya açılamadı: " + c.name + " — " + std::string(c.reason));
    EXPECT_EQ(session->kit().activeWorkbook()->id(), before);
    EXPECT_FALSE(session->state().busy);
  }
}

/// The engine loop of the application, driven by the test: tasks posted from
/// worker threads run when the test asks.
class LoopForTest : public kit::formula::Scheduler {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }
  void postAfter(std::chrono::milliseconds, std::function<void()> task) override { post(std::move(task)); }
  /// Runs tasks until `done` holds (false after ten seconds without it).
  bool runUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_until(lock, until, [this] { return !tasks_.empty(); })) return false;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }
  /// Runs the tasks posted so far, waiting for none.
  void runPending() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(tasks_);
    }
    for (auto& task : now) task();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

TEST_F(FilesTest, OpensOnAWorkerWithProgressAndCancel) {
  LoopForTest loop;
  session = std::make_unique<WorkbookSession>(store, false, drafts.get(), &platform);
  session->setScheduler(&loop);
  session->startup();
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
  Codecs codecs;
  // "yavaş" reports progress until released or told to stop; "bozuk" fails.
  codecs.importXlsx = [&](std::string_view bytes, const Progress& progress) -> Expected<std::unique_ptr<kit::Workbook>> {
    ++calls;
    if (bytes == "bozuk") return makeError("bad", "", "not a package");
    for (int i = 0; !release; i = (i + 1) % 100) {
      if (!progress(i / 100.0)) return makeError("cancelled", "", "cancelled");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return kit::readSnapshot(newWorkbookSnapshot({"Arial", 11, 1}, "x"));
  };
  session->setCodecs(codecs);
  edit("kalsın");
  const std::string before = session->kit().activeWorkbook()->id();

  // While the worker reads, the state shows a determinate, cancellable progress.
  ASSERT_TRUE(session->openFile("Büyük.xlsx", "yavaş"));
  ASSERT_TRUE(loop.runUntil([&] { return session->state().progress && session->state().progress->fraction > 0; }));
  EXPECT_EQ(session->state().progress->label, "Açılıyor: Büyük.xlsx");
  EXPECT_TRUE(session->state().progress->cancellable);
  EXPECT_TRUE(session->state().busy);
  EXPECT_EQ(session->stateJson().at("progress").at("label"), "Açılıyor: Büyük.xlsx");
  EXPECT_EQ(session->state().statusMessage, "Açılıyor: Büyük.xlsx…");
  session->cancelOpen();
  ASSERT_TRUE(loop.runUntil([&] { return !session->state().busy; }));
  EXPECT_EQ(session->state().statusMessage, "Açma iptal edildi: Büyük.xlsx");
  EXPECT_FALSE(session->state().progress.has_value());
  EXPECT_EQ(session->kit().activeWorkbook()->id(), before);

  // A failure leaves the workbook too.
  ASSERT_TRUE(session->openFile("bozuk.xlsx", "bozuk"));
  ASSERT_TRUE(loop.runUntil([&] { return !session->state().busy; }));
  EXPECT_EQ(session->state().statusMessage, "Dosya açılamadı: bozuk.xlsx — " + std::string(texts::kOpenDamaged));
  EXPECT_EQ(session->kit().activeWorkbook()->id(), before);

  // A second open replaces one under way; only the second one lands.
  ASSERT_TRUE(session->openFile("ilk.xlsx", "yavaş"));
  ASSERT_TRUE(session->openFile("ikinci.xlsx", "yavaş"));
  release = true;
  ASSERT_TRUE(loop.runUntil([&] { return !session->state().busy; }));
  EXPECT_EQ(session->state().documentName, "ikinci");
  EXPECT_NE(session->kit().activeWorkbook()->id(), before);
  EXPECT_FALSE(session->state().dirty);
  session.reset();  // joins the replaced open's thread
  EXPECT_EQ(calls.load(), 4);
}

TEST_F(FilesTest, SavesACopyOnAWorkerWhileEditingGoesOn) {
  LoopForTest loop;
  (void)kv.set("telvo-settings", R"({"saveFormat":"telvo"})");
  session = std::make_unique<WorkbookSession>(store, false, drafts.get(), &platform);
  session->setScheduler(&loop);
  session->startup();
  edit("önce");
  EXPECT_EQ(session->save(SaveAction::Save), 1u);  // one memory event: the question comes first
  session->saveNative(false, true);
  ASSERT_TRUE(session->state().progress.has_value());
  EXPECT_EQ(session->state().progress->label, "Kaydediliyor: Yeni Çalışma Kitabı.telvo");
  EXPECT_FALSE(session->state().progress->cancellable);
  // An edit made while the file is written is not in it, and keeps the workbook changed.
  edit("sonra");
  ASSERT_TRUE(loop.runUntil([&] { return !session->state().busy; }));
  EXPECT_FALSE(session->state().progress.has_value());
  EXPECT_EQ(session->state().statusMessage, "Kaydedildi: Yeni Çalışma Kitabı.telvo");
  EXPECT_TRUE(session->state().dirty);
  auto doc = documents::readNativeDocument(platform.files.at("/docs/Yeni Çalışma Kitabı.telvo"));
  ASSERT_TRUE(doc.ok());
  const auto* a1 = doc->book->sheetAt(0).cell(0, 0);
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(doc->book->text(a1->v.text), "önce");

  // Saved again with nothing changed meanwhile, it is clean.
  session->save(SaveAction::Save);
  ASSERT_TRUE(loop.runUntil([&] { return !session->state().busy; }));
  EXPECT_FALSE(session->state().dirty);
  doc = documents::readNativeDocument(platform.files.at("/docs/Yeni Çalışma Kitabı.telvo"));
  EXPECT_EQ(doc->book->text(doc->book->sheetAt(0).cell(0, 0)->v.text), "sonra");
}

TEST_F(FilesTest, WhatACsvCouldNotBringInIsTold) {
  start();
  Codecs codecs;
  codecs.readCsv = [](std::string_view, std::string_view, std::string* notice, const Progress&) -> Expected<std::unique_ptr<kit::Workbook>> {
    *notice = "kesildi";
    return kit::readSnapshot(newWorkbookSnapshot({"Arial", 11, 1}, "csv"));
  };
  session->setCodecs(codecs);
  ASSERT_TRUE(session->openFile("büyük.csv", "a"));
  EXPECT_EQ(session->state().statusMessage, "kesildi");
}

TEST_F(FilesTest, DownloadsWithoutADialogAndDefaultFileName) {
  platform.dialogs = false;
  start();
  session->setName("");
  session->save(SaveAction::Save);
  ASSERT_EQ(platform.downloads.size(), 1u);
  EXPECT_EQ(platform.downloads[0].first, "calisma-kitabi.xlsx");
  EXPECT_EQ(session->state().statusMessage, "Excel dosyası indirildi");
  session->saveNative(false, true);
  EXPECT_EQ(session->state().statusMessage, "Telvo belgesi indirildi");
}

TEST_F(FilesTest, CancelledDialogClearsTheStatus) {
  start();
  platform.answer.reset();
  session->save(SaveAction::SaveAs);
  EXPECT_EQ(session->state().statusMessage, "");
  EXPECT_FALSE(session->state().busy);
  EXPECT_FALSE(session->state().documentKind.has_value());
}

TEST_F(FilesTest, AutosaveWritesDraftsOnlyWhenDirty) {
  start();
  session->autosaveTick(1710495000000);
  EXPECT_FALSE(drafts->read()->has_value());
  edit("taslak");
  session->setName("Planlar");
  session->autosaveTick(1710495000000);
  auto draft = drafts->read();
  ASSERT_TRUE(draft->has_value());
  EXPECT_EQ((*draft)->name, "Planlar");
  EXPECT_FALSE(session->state().dirty);
  EXPECT_NE(session->state().autosaveNotice.find(" otomatik kaydedildi"), std::string::npos);
  EXPECT_EQ(session->state().autosaveNotice.size(), std::string("09:30 otomatik kaydedildi").size());

  // A successful save deletes the draft.
  session->save(SaveAction::Save);
  EXPECT_FALSE(drafts->read()->has_value());
}

TEST_F(FilesTest, DraftsAreWrittenOnAWorkerAndARemoveWaitsForThem) {
  LoopForTest loop;
  session = std::make_unique<WorkbookSession>(store, false, drafts.get(), &platform);
  session->setScheduler(&loop);
  session->startup();
  Codecs codecs;
  codecs.exportXlsx = [](const kit::Workbook&, const std::string&, const kit::formula::SpillAreas&, const Progress&) -> Expected<std::string> { return std::string("PK-xlsx"); };
  session->setCodecs(codecs);
  edit("taslak");
  session->autosaveTick(1710495000000);
  edit("sonra");  // after the copy was taken
  session->autosaveTick(1710495000000);  // one draft at a time: ignored
  ASSERT_TRUE(loop.runUntil([&] { return !session->state().autosaveNotice.empty(); }));
  EXPECT_TRUE(session->state().dirty);  // "sonra" is not in the draft yet
  auto draft = drafts->read();
  ASSERT_TRUE(draft->has_value());
  EXPECT_EQ((*draft)->book->text((*draft)->book->sheetAt(0).cell(0, 0)->v.text), "taslak");

  // A save that lands while a draft is being written removes it once written.
  session->autosaveTick(1710495000000);
  session->save(SaveAction::Save);
  ASSERT_TRUE(loop.runUntil([&] { return !session->state().busy; }));
  EXPECT_FALSE(session->state().dirty);
  ASSERT_TRUE(loop.runUntil([&] { return !drafts->read()->has_value(); }));
}

// An Excel save hands the export the areas the engine spilled results into,
// taken with the copy of the workbook: an edit made while the worker writes
// reaches neither. With and without the loop (worker and direct saves).
TEST_F(FilesTest, ExcelSaveHandsTheSpillAreasToTheExport) {
  for (const bool onWorker : {true, false}) {
    SCOPED_TRACE(onWorker ? "worker" : "direct");
    LoopForTest loop;
    session = std::make_unique<WorkbookSession>(store, false, drafts.get(), &platform);
    if (onWorker) session->setScheduler(&loop);
    session->startup();
    struct Seen {
      kit::formula::SpillAreas spills;
      double a3 = 0;
      bool a4 = false;
    };
    auto seen = std::make_shared<std::vector<Seen>>();
    Codecs codecs;
    codecs.exportXlsx = [seen](const kit::Workbook& book, const std::string&, const kit::formula::SpillAreas& spills,
                               const Progress&) -> Expected<std::string> {
      const auto* a3 = book.sheetAt(0).cell(2, 0);
      seen->push_back({spills, a3 ? a3->v.number : -1, book.sheetAt(0).cell(3, 0) != nullptr});
      return std::string("PK-xlsx");
    };
    session->setCodecs(codecs);
    auto setA1 = [&](const char* formula) {
      ASSERT_TRUE(session->kit().executeCommand("sheet.command.set-range-values",
                                                {{"range", kit::rangeToJson({0, 0, 0, 0})}, {"value", json::object{{"f", formula}}}}));
    };
    auto saved = [&](std::size_t count) { return loop.runUntil([&] { return !session->state().busy && seen->size() == count; }); };
    setA1("=SEQUENCE(3)");
    ASSERT_TRUE(loop.runUntil([&] { return session->formulas().idle(); }));
    const std::string sheetId = session->kit().activeWorkbook()->sheetAt(0).id();
    session->save(SaveAction::Save);
    setA1("=SEQUENCE(5)");  // after the copy was taken
    ASSERT_TRUE(saved(1));
    EXPECT_EQ((*seen)[0].spills, (kit::formula::SpillAreas{{sheetId, {{0, 0, 2, 0}}}}));
    EXPECT_EQ((*seen)[0].a3, 3);
    EXPECT_FALSE((*seen)[0].a4);
    ASSERT_TRUE(loop.runUntil([&] { return session->formulas().idle(); }));
    session->save(SaveAction::Save);
    ASSERT_TRUE(saved(2));
    EXPECT_EQ((*seen)[1].spills, (kit::formula::SpillAreas{{sheetId, {{0, 0, 4, 0}}}}));
    EXPECT_TRUE((*seen)[1].a4);
    session.reset();
  }
}

TEST_F(FilesTest, AutosaveOffWritesNothing) {
  start(R"({"autosaveEnabled":false})");
  edit("x");
  session->autosaveTick(1);
  EXPECT_FALSE(drafts->read()->has_value());
}

TEST_F(FilesTest, RecoveryBarRestoreAndDismiss) {
  json::object snap = newWorkbookSnapshot({"Arial", 11, 2}, "Taslak kitap");
  snap["id"] = "draft-book";
  ASSERT_TRUE(drafts->write(snap, "", 1710495000000).ok());
  start();
  EXPECT_TRUE(session->state().recoveryShown);
  EXPECT_EQ(session->stateJson().at("notice").at("kind"), "recovery");
  session->restoreDraft();
  EXPECT_EQ(session->state().documentName, "Yeni Çalışma Kitabı");  // the draft had no name
  EXPECT_EQ(session->state().statusMessage, "Taslak geri yüklendi");
  EXPECT_EQ(session->kit().activeWorkbook()->sheetCount(), 2u);
  EXPECT_EQ(session->kit().activeWorkbook()->name(), "Taslak kitap");
  EXPECT_TRUE(drafts->read()->has_value());  // kept until a save or the next autosave
  EXPECT_TRUE(session->stateJson().at("notice").is_null());

  session->dismissDraft();
  EXPECT_FALSE(drafts->read()->has_value());
}

// The window's open dialog: the chosen file is read from disk and opened
// under its own name; a cancelled dialog and an unreadable file leave the
// workbook; without a dialog the page is told to ask itself.
TEST_F(FilesTest, OpensWhatTheOpenDialogChose) {
  std::filesystem::create_directories(folder);
  const auto file = folder / "Satışlar.XLSX";
  std::ofstream(file, std::ios::binary) << "plain";
  struct Case {
    std::optional<std::string> answer;
    bool dialogs;
    bool handled;
    std::string documentName, status;
  };
  const Case cases[] = {
      {file.string(), true, true, "Satışlar", ""},
      {std::nullopt, true, true, "Yeni Çalışma Kitabı", ""},
      {(folder / "yok.xlsx").string(), true, true, "Yeni Çalışma Kitabı", "Dosya açılamadı: yok.xlsx"},
      {file.string(), false, false, "Yeni Çalışma Kitabı", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.value_or("(cancelled)") + (c.dialogs ? "" : " without dialogs"));
    platform.dialogs = c.dialogs;
    platform.openAnswer = c.answer;
    platform.openAsked = 0;
    start();
    EXPECT_EQ(session->stateJson().at("fileDialogs").as_bool(), c.dialogs);
    EXPECT_EQ(session->openWithDialog(), c.handled);
    EXPECT_EQ(platform.openAsked, c.dialogs ? 1 : 0);
    EXPECT_EQ(session->state().documentName, c.documentName);
    EXPECT_EQ(session->state().statusMessage, c.status);
    EXPECT_FALSE(session->state().busy);
  }
}

// Closing the window removes the draft only when the settings do not keep
// it, and no autosave writes one afterwards.
TEST_F(FilesTest, ClosingTheWindowRemovesTheDraftUnlessKept) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "removed");
    start(keep ? R"({"keepDraftOnClose":true})" : R"({"keepDraftOnClose":false})");
    edit("taslak");
    session->autosaveTick(1710495000000);
    ASSERT_TRUE(drafts->read()->has_value());
    edit("sonra");
    session->windowClosed();
    EXPECT_EQ(drafts->read()->has_value(), keep);
    ASSERT_TRUE(drafts->remove().ok());
    session->autosaveTick(1710495000000);  // dirty, but the window is gone
    EXPECT_FALSE(drafts->read()->has_value());
  }
}

// A draft still being written on a worker when the window closes lands
// first and is removed after it, all before windowClosed returns.
TEST_F(FilesTest, ClosingWaitsForADraftBeingWritten) {
  LoopForTest loop;
  (void)kv.set("telvo-settings", R"({"keepDraftOnClose":false})");
  session = std::make_unique<WorkbookSession>(store, false, drafts.get(), &platform);
  session->setScheduler(&loop);
  session->startup();
  edit("taslak");
  session->autosaveTick(1710495000000);  // on a worker now
  session->windowClosed();
  EXPECT_FALSE(drafts->read()->has_value());
  loop.runPending();  // what the worker posted when done
  EXPECT_FALSE(drafts->read()->has_value());
}

TEST_F(FilesTest, CsvExportWarnsAboutLossesFirst) {
  start();
  edit("a;b");
  EXPECT_TRUE(session->exportCsv(false).empty());  // nothing would be lost: written at once
  ASSERT_EQ(platform.downloads.size(), 1u);
  EXPECT_EQ(platform.downloads[0].first, "Yeni Çalışma Kitabı.csv");
  EXPECT_EQ(platform.downloads[0].second, "text/csv;charset=utf-8");
  EXPECT_EQ(session->state().statusMessage, "CSV dosyası indirildi");
  EXPECT_TRUE(session->state().dirty);  // an export is a copy, not a save

  ASSERT_TRUE(session->kit().executeCommand("sheet.command.insert-sheet", {}));
  const auto lines = session->exportCsv(false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Yalnızca etkin sayfa kaydedilir; öteki 1 sayfa kaybolur.");
  EXPECT_EQ(platform.downloads.size(), 1u);
  EXPECT_TRUE(session->exportCsv(true).empty());
  EXPECT_EQ(platform.downloads.size(), 2u);
}

TEST_F(FilesTest, TemplatesCalculateAndTakeTheDefaults) {
  start(R"({"newFontSize":14})");
  edit("kaybolur");
  session->applyTemplate("fatura");
  auto& book = *session->kit().activeWorkbook();
  EXPECT_EQ(session->state().documentName, "Fatura");
  EXPECT_EQ(session->state().statusMessage, "Şablon açıldı");
  EXPECT_FALSE(session->state().dirty);
  EXPECT_FALSE(session->state().documentKind.has_value());
  const auto& sheet = book.sheetAt(0);
  EXPECT_EQ(sheet.id(), "tpl-1");
  EXPECT_EQ(sheet.config().defaultRowHeight, 31);
  EXPECT_DOUBLE_EQ(sheet.columnWidth(0), 200);
  ASSERT_TRUE(session->kit().executeCommand("sheet.command.set-range-values",
                                            {{"range", kit::rangeToJson({5, 1, 5, 2})}, {"value", json::parse(R"([[{"v":2},{"v":50}]])")}}));
  EXPECT_DOUBLE_EQ(sheet.cell(10, 3)->v.number, 120);  // Genel Toplam = 100 + 20 % KDV
  EXPECT_EQ(kit::cellToJson(book, *sheet.cell(9, 3)).at("f"), "=D9*0.2");

  session->applyTemplate("yok");
  EXPECT_EQ(session->state().documentName, "Yeni Çalışma Kitabı");
  EXPECT_EQ(session->kit().activeWorkbook()->sheetAt(0).cellCount(), 0u);
  session->applyTemplate("butce");
  EXPECT_EQ(session->kit().activeWorkbook()->sheetAt(0).cell(8, 0)->kind, kit::ValueKind::Text);
  session->applyTemplate("gorev");
  EXPECT_EQ(kit::cellToJson(*session->kit().activeWorkbook(), *session->kit().activeWorkbook()->sheetAt(0).cell(5, 3)).at("v"), "");
}

TEST(AtomicWrite, ReplacesWholeOrNotAtAll) {
  const auto dir = std::filesystem::temp_directory_path() / ("telvo-atomic-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "Bütçe.xlsx").string();
  ASSERT_TRUE(writeFileAtomically(file, "eski"));
  ASSERT_TRUE(writeFileAtomically(file, "yeni içerik"));
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "yeni içerik");
  EXPECT_FALSE(writeFileAtomically((dir / "yok" / "a.xlsx").string(), "x"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary left behind
  std::filesystem::remove_all(dir);
}

TEST(AtomicWrite, KeepsModeFollowsLinksHonoursUmaskAndSweepsStaleTemps) {
  const auto dir = std::filesystem::temp_directory_path() / ("telvo-atomic-mode-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto modeOf = [](const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  const auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };

  // A new file gets 0666 less the umask.
  const mode_t old = ::umask(027);
  const auto fresh = dir / "yeni.telvo";
  ASSERT_TRUE(writeFileAtomically(fresh.string(), "x"));
  EXPECT_EQ(modeOf(fresh), 0640u);
  ::umask(old);

  // A replaced file keeps its mode.
  const auto secret = dir / "gizli.xlsx";
  ASSERT_TRUE(writeFileAtomically(secret.string(), "eski"));
  ::chmod(secret.c_str(), 0600);
  ASSERT_TRUE(writeFileAtomically(secret.string(), "yeni"));
  EXPECT_EQ(modeOf(secret), 0600u);

  // Writing to a link writes to what it names; the link stays a link.
  std::filesystem::create_directories(dir / "asil");
  const auto real = dir / "asil" / "kitap.xlsx";
  ASSERT_TRUE(writeFileAtomically(real.string(), "eski"));
  const auto link = dir / "kisayol.xlsx";
  std::filesystem::create_symlink("asil/kitap.xlsx", link);
  ASSERT_TRUE(writeFileAtomically(link.string(), "yeni"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read(real), "yeni");

  // A temporary left by a killed write long ago is removed; a fresh one (a write under way) is not.
  const auto stale = dir / ".yeni.telvo.abcd1234";
  const auto recent = dir / ".yeni.telvo.efgh5678";
  const auto unrelated = dir / ".yeni.telvo.notours";
  for (const auto& p : {stale, recent, unrelated}) std::ofstream(p) << "yarım";
  std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  ASSERT_TRUE(writeFileAtomically(fresh.string(), "y"));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(recent));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  std::filesystem::remove_all(dir);
}

// A save killed at any moment leaves the previous file whole (or the new one), never a mix.
TEST(AtomicWrite, KillDuringSavesLeavesAWholeFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("telvo-atomic-kill-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "Bütçe.telvo").string();
  const std::string a(300000, 'a'), b(200000, 'b');
  ASSERT_TRUE(writeFileAtomically(file, a));
  for (int round = 0; round < 6; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int n = 0;; ++n) (void)writeFileAtomically(file, n % 2 ? a : b);
    }
    ::usleep(15000 + 9000 * round);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text == a || text == b) << "size " << text.size();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace telvo::shell
