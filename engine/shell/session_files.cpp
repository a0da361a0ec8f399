// The workbook session's file flows: open, save (with the format decision
// and the memory question), drafts and recovery.

#include "base/log.hpp"
#include "documents/csv.hpp"
#include "documents/native_format.hpp"
#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"
#include "shell/session.hpp"
#include "shell/session_texts.hpp"
#include "shell/templates.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>

namespace telvo::shell {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values. Only
// ASCII letters change, so UTF-8 bytes pass through as they are.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Only the last suffix.size() characters are lowercased, so the suffix must be given in lower
// case: "BOOK.XLSX" matches ".xlsx". A name shorter than the suffix returns false before any
// substring is taken.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && lowerAscii(s.substr(s.size() - suffix.size())) == suffix;
}

/// The name without a trailing .xlsx, .xlsm, .csv or .telvo (any case).
std::string withoutExtension(std::string_view name, bool withCsv = true) {
  // Only the first matching extension is removed, so "a.csv.xlsx" becomes "a.csv". With withCsv
  // false, "data.csv" stays whole, and writeWorkbook then saves it as "data.csv.xlsx".
  for (std::string_view ext : {".xlsx", ".xlsm", ".csv", ".telvo"}) {
    if (!withCsv && ext == ".csv") continue;
    if (endsWithNoCase(name, ext)) return std::string(name.substr(0, name.size() - ext.size()));
  }
  return std::string(name);
}

// Wall-clock milliseconds since the Unix epoch; writeWorkbook turns this into the saved-at
// timestamp of a native document.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Gives the save dialog its type label, MIME type and extension from the name's ending, in any
// case. Every other name, a .csv one included, gets the plain xlsx type.
SaveFileType saveFileTypeFor(std::string_view fileName) {
  if (endsWithNoCase(fileName, ".xlsm")) return {std::string(texts::kTypeXlsm), "application/vnd.ms-excel.sheet.macroEnabled.12", ".xlsm"};
  if (endsWithNoCase(fileName, ".telvo")) return {std::string(texts::kTypeTelvo), "application/zip", ".telvo"};
  return {std::string(texts::kTypeXlsx), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"};
}

namespace {

// removeStaleTemps accepts only suffixes built from these characters at exactly kTempSuffixLength,
// so createTemp and the cleanup must keep the same alphabet and length.
constexpr std::string_view kTempSuffixChars = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTempSuffixLength = 8;
/// A temporary file this old was left by a write that was killed: remove it.
constexpr auto kStaleTemp = std::chrono::minutes(15);

/// Where a write to `path` must land: through symbolic links to the file they
/// name, so a link stays a link.
std::filesystem::path writeTarget(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path p = path;
  // Follows up to 40 links. A relative link target is resolved against the link's own directory. A
  // read error, or a path that is not a link (a missing one included), ends the walk at the path
  // reached so far.
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
    const auto to = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

// For a target "book.telvo" the prefix is ".book.telvo.", and a temporary name looks like
// ".book.telvo.k3x9a0qz".
std::string tempPrefix(const std::filesystem::path& target) { return "." + target.filename().string() + "."; }

void removeStaleTemps(const std::filesystem::path& dir, const std::filesystem::path& target) {
  const std::string prefix = tempPrefix(target);
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  // Any directory error ends the scan without a report, because cleanup must never fail the save
  // that follows.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only names of exactly prefix plus eight alphabet characters qualify, so files that merely
    // start with the same prefix are left alone.
    if (name.size() != prefix.size() + kTempSuffixLength || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.find_first_not_of(kTempSuffixChars, prefix.size()) != std::string::npos) continue;
    std::error_code ec2;
    if (!it->is_regular_file(ec2) || ec2) continue;
    const auto when = it->last_write_time(ec2);
    // Both times come from file_time_type's clock, so the age needs no conversion. Only
    // temporaries older than kStaleTemp go, which spares one that another save is still writing.
    if (!ec2 && now - when > kStaleTemp) std::filesystem::remove(it->path(), ec2);
  }
}

/// Creates a new temporary file beside `target`; mode 0666 less the umask, as any new file.
int createTemp(const std::filesystem::path& dir, const std::filesystem::path& target, std::string& name) {
  // O_EXCL makes the open fail with EEXIST when the random name is taken. Only that error retries,
  // up to 100 times. Any other error, or a failed getentropy, returns -1 with errno set.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kTempSuffixLength];
    if (::getentropy(random, sizeof random) != 0) return -1;
    std::string suffix;
    // Each random byte picks one alphabet character by its remainder modulo 36.
    for (unsigned char r : random) suffix.push_back(kTempSuffixChars[r % kTempSuffixChars.size()]);
    name = (dir / (tempPrefix(target) + suffix)).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

// The bytes go to a fresh temporary beside the resolved target and are then renamed over it, so a
// reader sees either the whole old file or the whole new one. Any failure up to the rename returns
// false and unlinks the temporary. Writing through writeTarget replaces the linked file, not the
// link.
bool writeFileAtomically(const std::string& path, const std::string& bytes) {
  const std::filesystem::path target = writeTarget(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  removeStaleTemps(dir, target);
  std::string tmp;
  const int fd = createTemp(dir, target, tmp);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so the loop resumes at done. A return of 0 counts as
  // failure, so the loop cannot spin.
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // A replaced file keeps its mode and, where we may, its owner.
  struct stat old {};
  // Only an existing regular file passes on its mode; a new file keeps 0666 less the umask. The
  // 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not permitted for an ordinary user on someone else's file: the mode still carries over.
    }
    ::fchmod(fd, old.st_mode & 07777);
  }
  // The data is flushed and the file closed before the rename, so the target name never points at
  // a file whose contents may not be on disk yet.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// changed() fires only when the number of events differs; a log of the same length with other
// events is stored without a notification.
void WorkbookSession::setMemory(documents::MemoryLog log) {
  const bool countChanged = log.events.size() != memory_.events.size();
  memory_ = std::move(log);
  if (countChanged) changed();
}

void WorkbookSession::addReason(std::string_view text) { recorder_->addReason(text); }

void dropUnusableSideRecords(kit::Workbook& book) { book.sideRecords().dropUnusable(); }

// writeWorkbook uses this to choose .xlsm over .xlsx, so a VBA project keeps a macro-enabled
// extension.
bool keepsVbaProject(const kit::Workbook& book) { return book.sideRecords().hasVbaProject(); }

// Known codes get their own text. Any other code shows the error's message, and an empty message
// falls back to the damaged-file text.
std::string openFailureReason(const Error& error) {
  if (error.code == "out-of-grid") return std::string(texts::kOpenCellsOutOfGrid);
  if (error.code == "too-many-cells") return std::string(texts::kOpenTooManyCells);
  if (!error.message.empty()) return error.message;
  return std::string(texts::kOpenDamaged);
}

// finishOpen never installs a workbook without sheets; it reports the no-sheets text instead.
Status checkOpenedWorkbook(const kit::Workbook& book) {
  if (book.sheetCount() == 0) return makeError("no-sheets", std::string(texts::kOpenNoSheets));
  return {};
}

// Picks the reader by name: .csv in any case goes to the CSV codec, names the native check accepts
// go to the native reader, and all others go to the xlsx importer. kind stays unset for CSV. A
// missing codec gives an "unavailable" error, and the native reader alone also returns the memory
// log.
OpenedFile readWorkbookFile(const Codecs& codecs, const std::string& fileName, std::string_view bytes, const telvo::Progress& progress) {
  OpenedFile out;
  if (endsWithNoCase(fileName, ".csv")) {
    if (!codecs.readCsv) {
      out.book = makeError("unavailable", "", "CSV reader unavailable");
    } else {
      out.book = codecs.readCsv(bytes, fileName, &out.notice, progress);
    }
  } else if (documents::isNativeFileName(fileName)) {
    out.kind = "telvo";
    auto r = documents::readNativeDocument(bytes, progress);
    if (!r) {
      out.book = r.error();
    } else {
      out.book = std::move(r->book);
      out.memory = std::move(r->memory);
    }
  } else {
    out.kind = "xlsx";
    if (!codecs.importXlsx) {
      out.book = makeError("unavailable", "", "XLSX import unavailable");
    } else {
      out.book = codecs.importXlsx(bytes, progress);
    }
  }
  // A reader that reports success but hands back no workbook is treated as cancelled.
  if (out.book && !out.book.value()) out.book = makeError("cancelled", "", "cancelled");
  if (out.book) {
    if (auto st = checkOpenedWorkbook(*out.book.value()); !st) out.book = st.error();
  }
  return out;
}

// Without a scheduler the file is read on the calling thread and finishOpen's result is returned.
// With one, true is returned at once and the result arrives later on the loop.
bool WorkbookSession::openFile(const std::string& fileName, std::string bytes) {
  state_.busy = true;
  state_.statusMessage = std::string(texts::kOpening) + fileName + "…";
  if (!scheduler_) {
    changed();
    return finishOpen(fileName, readWorkbookFile(codecs_, fileName, bytes, {}));
  }
  // A new open replaces one under way.
  if (openJob_) openJob_->cancel = true;
  // The loop and the worker share this job. openJob_ == job marks the current open, so progress
  // and results from a replaced open are dropped.
  auto job = std::make_shared<OpenJob>();
  openJob_ = job;
  const std::string label = std::string(texts::kOpening) + fileName;
  setProgress(SessionState::Progress{label, 0, true});
  // The worker reads; the loop swaps the workbook in. Progress reaches the
  // loop at most once per whole percent.
  startWorker([this, job, codecs = codecs_, fileName, label, bytes = std::move(bytes)] {
    // The aliasing shared_ptr points at job->cancel while it owns the job, so the stop flag lives
    // as long as the progress callback.
    const auto progress = progressToLoop(label, true, [this, job] { return openJob_ == job; },
                                         std::shared_ptr<const std::atomic<bool>>(job, &job->cancel));
    auto opened = readWorkbookFile(codecs, fileName, bytes, progress);
    // A cancel that arrives after the reader has finished still throws the result away.
    if (job->cancel) opened.book = makeError("cancelled", "", "cancelled");
    scheduler_->post([this, job, fileName, opened = std::make_shared<OpenedFile>(std::move(opened))]() mutable {
      if (openJob_ != job) return;  // replaced by a newer open
      openJob_.reset();
      reapWorkers();
      finishOpen(fileName, std::move(*opened));
    });
  });
  return true;
}

// Each thread sets its done flag only after the job returns. reapWorkers joins only flagged
// threads, so a join on the loop never waits long. Reaping first keeps the list from growing.
void WorkbookSession::startWorker(std::function<void()> job) {
  reapWorkers();
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back(Worker{std::thread([job = std::move(job), done] {
                              job();
                              *done = true;
                            }),
                            done});
}

void WorkbookSession::reapWorkers() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (*it->done) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Only sets the flag. The reader sees it through the progress callback's return value, and the
// worker checks it again after reading.
void WorkbookSession::cancelOpen() {
  if (openJob_) openJob_->cancel = true;
}

namespace {
// Larger files than this are not read into memory at all.
constexpr std::uintmax_t kMaxOpenedFileBytes = 2ull * 1024 * 1024 * 1024;

// The size is checked before any read, and again while reading, since the file may grow in
// between. A failed reserve or append throws bad_alloc and is reported like a read error. On
// failure `why` is set and nothing is returned.
std::optional<std::string> readWholeFile(const std::string& path, std::string& why) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    why = ec.message();
    return std::nullopt;
  }
  if (size > kMaxOpenedFileBytes) {
    why = "larger than the opening limit";
    return std::nullopt;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  bool failed = false;
  try {
    bytes.reserve(static_cast<std::size_t>(size));
    char chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
      bytes.append(chunk, n);
      // Reading stops once the limit is passed, so a growing file is cut off instead of filling
      // memory.
      if (bytes.size() > kMaxOpenedFileBytes) break;
    }
    failed = std::ferror(f) || bytes.size() > kMaxOpenedFileBytes;
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  std::fclose(f);
  if (failed) {
    why = "read error or not enough memory";
    return std::nullopt;
  }
  return bytes;
}
}  // namespace

// Returns false when the platform has no open dialog, otherwise true at once. closed_ drops a path
// chosen after the window has closed.
bool WorkbookSession::openWithDialog() {
  if (!platform_ || !platform_->hasOpenDialog()) return false;
  platform_->chooseOpenPath([this](std::optional<std::string> path) {
    if (!path || closed_) return;
    const std::string name = std::filesystem::path(*path).filename().string();
    std::string why;
    auto bytes = readWholeFile(*path, why);
    if (!bytes) {
      log::write("telvo-open", *path + ": " + why);
      setStatus(std::string(texts::kOpenFailed) + name);
      return;
    }
    openFile(name, std::move(*bytes));
  });
  return true;
}

// Only closed_ is set when drafts are kept or absent. Otherwise every worker is joined, which
// blocks until each has finished. The draft flags are then cleared, so no deferred removal is
// left, and the draft is removed.
void WorkbookSession::windowClosed() {
  closed_ = true;
  if (settings_.keepDraftOnClose || !drafts_) return;
  // Whatever runs on a worker ends now: an open is stopped, and a draft
  // being written lands before it is removed (its answer never reaches the loop).
  if (openJob_) openJob_->cancel = true;
  for (auto& w : workers_) {
    if (w.thread.joinable()) w.thread.join();
  }
  workers_.clear();
  draftWriting_ = false;
  draftRemoveAfterWrite_ = false;
  (void)drafts_->remove();
}

// Builds the callback that workers report through. percent is the clamped fraction, truncated:
// 0.123 and 0.129 both give 12, so only the first posts. current() runs on the loop, so a stale
// job never touches the bar. The return value is false only once a non-null stop flag is set,
// which tells the reader to stop.
telvo::Progress WorkbookSession::progressToLoop(std::string label, bool cancellable, std::function<bool()> current,
                                                std::shared_ptr<const std::atomic<bool>> stop) {
  auto reported = std::make_shared<std::atomic<int>>(-1);
  return [this, label = std::move(label), cancellable, current = std::move(current), stop = std::move(stop), reported](double fraction) {
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
    if (reported->exchange(percent) != percent) {
      scheduler_->post([this, label, cancellable, current, fraction] {
        if (current()) setProgress(SessionState::Progress{label, fraction, cancellable});
      });
    }
    return !(stop && stop->load());
  };
}

void WorkbookSession::setProgress(std::optional<SessionState::Progress> progress) {
  state_.progress = std::move(progress);
  changed();
}

// finish sets a status text only on failure; on success the reader's notice, set just before,
// stays. When replaceWorkbook fails, the memory, name, kind and dirty flag stay as they were.
bool WorkbookSession::finishOpen(const std::string& fileName, OpenedFile opened) {
  state_.progress.reset();
  auto finish = [&](const Status& status) {
    if (!status) {
      const auto& e = status.error();
      log::write("telvo-open", fileName + ": " + (e.detail.empty() ? e.message : e.detail));
      // The user learns why, not only that it failed.
      state_.statusMessage = e.code == "cancelled" ? std::string(texts::kOpenCancelled) + fileName
                                                   : std::string(texts::kOpenFailed) + fileName + " — " + openFailureReason(e);
    }
    state_.busy = false;
    changed();
    return status.ok();
  };
  if (!opened.book) return finish(opened.book.error());
  auto book = std::move(opened.book).value();
  book->setName(fileName);
  if (auto st = replaceWorkbook(std::move(book)); !st) return finish(st);
  memory_ = std::move(opened.memory);
  state_.documentName = withoutExtension(fileName);
  // A newly opened file has no save target, so its first save asks for a path.
  saveTarget_.reset();
  state_.documentKind = opened.kind;
  includeMemory_ = false;
  state_.dirty = false;
  store_.addRecentFile(fileName);
  // What the reader had to leave out is said, never dropped silently.
  state_.statusMessage = std::move(opened.notice);
  // The reader's buffers and the previous workbook were freed, much of it in
  // the worker thread's heap: hand those pages back to the system.
  ::malloc_trim(0);
  return finish({});
}

// The effective kind is the document's own, or the settings' format when it has none. The result
// is nonzero only when a native save must first ask about the memory log: nothing is written, and
// the event count is returned so that the caller can ask and then call saveNative. Example: SaveAs
// of a telvo document with 3 events returns 3.
std::size_t WorkbookSession::save(SaveAction action) {
  const std::string effective = state_.documentKind.value_or(settings_.saveFormat == SaveFormat::Telvo ? "telvo" : "xlsx");
  const bool native = action == SaveAction::SaveNative || effective == "telvo";
  const bool force = action == SaveAction::SaveAs;
  if (!native) {
    writeWorkbook(false, force, false);
    return 0;
  }
  // Saving again to a known telvo path reuses the memory choice made for it.
  if (!force && saveTarget_ && saveTarget_->kind == "telvo" && !saveTarget_->path.empty()) {
    writeWorkbook(true, false, includeMemory_);
    return 0;
  }
  if (!memory_.events.empty()) return memory_.events.size();
  writeWorkbook(true, true, false);
  return 0;
}

// Warnings apply only to Excel saves, and they come from the codec for the active workbook. There
// are none when there is no codec or no workbook.
std::vector<std::string> WorkbookSession::saveWarnings(SaveAction action) const {
  const std::string effective = state_.documentKind.value_or(settings_.saveFormat == SaveFormat::Telvo ? "telvo" : "xlsx");
  if (action == SaveAction::SaveNative || effective == "telvo" || !codecs_.excelSaveChanges) return {};
  const auto* book = kit_->activeWorkbook();
  return book ? codecs_.excelSaveChanges(*book) : std::vector<std::string>{};
}

void WorkbookSession::dismissMacroNotice() {
  if (!state_.macroNotice) return;
  state_.macroNotice = false;
  changed();
}

void WorkbookSession::dismissPivotNotice() {
  if (!state_.pivotNotice) return;
  state_.pivotNotice.reset();
  changed();
}

// One question at a time: a new ask replaces the text and the callback. The rising id lets answer
// ignore replies to a replaced question.
void WorkbookSession::ask(std::string text, std::function<void()> yes) {
  state_.question = SessionState::Question{++questionSeq_, std::move(text)};
  onYes_ = std::move(yes);
  changed();
}

void WorkbookSession::answer(int id, bool yes) {
  if (!state_.question || state_.question->id != id) return;
  state_.question.reset();
  // The callback is taken out, and the question cleared, before it runs, so the callback may ask a
  // new question itself.
  auto then = std::exchange(onYes_, nullptr);
  changed();
  if (yes && then) then();
}

// The choice is kept so later plain saves to the same telvo target include the memory log, or
// leave it out, the same way.
void WorkbookSession::saveNative(bool includeMemory, bool forceDialog) {
  includeMemory_ = includeMemory;
  writeWorkbook(true, forceDialog, includeMemory);
}

// The detail goes only to the log; the user sees the generic failure text.
void WorkbookSession::saveFailed(const std::string& detail) {
  log::write("telvo-save", detail);
  state_.statusMessage = texts::kSaveFailed;
  state_.progress.reset();
  state_.busy = false;
  changed();
}

namespace {

/// The bytes of a saved file: a native document or an Excel workbook.
Expected<std::string> encodeWorkbook(const Codecs& codecs, const kit::Workbook& book, bool native,
                                     const documents::NativeWriteOptions& options, const std::string& creator,
                                     const kit::formula::SpillAreas& spills, const telvo::Progress& progress) {
  if (native) return documents::archiveNativeDocument(documents::prepareNativeDocument(book, options), progress);
  if (!codecs.exportXlsx) return makeError("unavailable", "", "XLSX export unavailable");
  return codecs.exportXlsx(book, creator, spills, progress);
}

}  // namespace

void WorkbookSession::writeWorkbook(bool native, bool forceDialog, bool withMemory) {
  if (!kit_->activeWorkbook()) return;
  state_.busy = true;
  state_.statusMessage = texts::kSaving;
  changed();
  const kit::Workbook& book = *kit_->activeWorkbook();
  const std::string kind = native ? "telvo" : "xlsx";
  const std::string extension = native ? ".telvo" : keepsVbaProject(book) ? ".xlsm" : ".xlsx";
  std::string base = state_.documentName.empty() ? std::string(texts::kDefaultFileName) : withoutExtension(state_.documentName, false);
  const std::string fileName = base + extension;
  const std::uint64_t generation = editGeneration_;
  auto memory = std::make_shared<documents::MemoryLog>(withMemory ? memory_ : documents::MemoryLog{});
  documents::NativeWriteOptions options;
  options.createdBy = settings_.displayName;
  options.savedAt = documents::isoTimestamp(nowMs());
  options.memory = memory.get();
  // Taken with the copy, on the loop: the engine is not for workers.
  auto spills = std::make_shared<const kit::formula::SpillAreas>(native || !formulas_ ? kit::formula::SpillAreas{} : formulas_->spillAreas(book.id()));
  if (!scheduler_) {
    auto bytes = encodeWorkbook(codecs_, book, native, options, settings_.displayName, *spills, {});
    if (!bytes) return saveFailed(bytes.error().detail.empty() ? bytes.error().message : bytes.error().detail);
    return handOverSave(kind, fileName, std::move(bytes).value(), forceDialog, generation);
  }
  // A copy of the workbook is written on a worker: the interface stays live,
  // edits go on in the open workbook, and the bar shows how far the file is.
  std::shared_ptr<const kit::Workbook> copy = book.clone();
  const std::string label = std::string(texts::kSavingFile) + fileName;
  setProgress(SessionState::Progress{label, 0, false});
  startWorker([this, copy, spills, memory, options, native, codecs = codecs_, creator = settings_.displayName, label, kind, fileName,
               forceDialog, generation] {
    // The bar is updated only while it still shows this save's label. No stop flag is passed, so a
    // save cannot be cancelled.
    const auto progress =
        progressToLoop(label, false, [this, label] { return state_.progress && state_.progress->label == label; }, nullptr);
    auto bytes = std::make_shared<Expected<std::string>>(encodeWorkbook(codecs, *copy, native, options, creator, *spills, progress));
    scheduler_->post([this, bytes, kind, fileName, forceDialog, generation] {
      reapWorkers();
      state_.progress.reset();
      if (!*bytes) return saveFailed(bytes->error().detail.empty() ? bytes->error().message : bytes->error().detail);
      handOverSave(kind, fileName, std::move(*bytes).value(), forceDialog, generation);
    });
  });
}

// A known target of the same kind, without a forced dialog, is written directly. With a save
// dialog the user picks the path, and without one the bytes are downloaded. Example: a save taken
// at generation 7 with two edits meanwhile finds 9, so the document stays dirty and its draft is
// kept.
void WorkbookSession::handOverSave(const std::string& kind, const std::string& fileName, std::string bytes, bool forceDialog,
                                   std::uint64_t generation) {
  auto succeeded = [this, kind, generation](std::string message) {
    state_.statusMessage = std::move(message);
    state_.documentKind = kind;
    // Edits made while the file was being written are not in it.
    state_.dirty = editGeneration_ != generation;
    if (!state_.dirty) removeDraft();
    state_.busy = false;
    changed();
  };
  if (platform_ && platform_->hasSaveDialog()) {
    // saveTarget_ changes only after a successful write, so a failed write keeps the old target.
    auto writeTo = [this, bytes = std::move(bytes), succeeded, kind](const std::string& path) {
      if (!platform_->writeFile(path, bytes)) return saveFailed("cannot write " + path);
      saveTarget_ = SaveTarget{path, kind};
      succeeded(std::string(texts::kSaved) + std::filesystem::path(path).filename().string());
    };
    // The kind must match, so an xlsx save never reuses a telvo path.
    if (!forceDialog && saveTarget_ && saveTarget_->kind == kind && !saveTarget_->path.empty()) {
      writeTo(saveTarget_->path);
      return;
    }
    platform_->chooseSavePath(fileName, saveFileTypeFor(fileName), [this, writeTo](std::optional<std::string> path) {
      // A dismissed dialog clears the status and busy flag without reporting a failure.
      if (!path) {
        state_.statusMessage.clear();
        state_.busy = false;
        changed();
        return;
      }
      writeTo(*path);
    });
    return;
  }
  if (!platform_) return saveFailed("no way to hand over the file");
  // A download counts as saved as soon as it is handed over.
  platform_->download(fileName, saveFileTypeFor(fileName).mime, std::move(bytes));
  succeeded(std::string(kind == "telvo" ? texts::kNativeDownloaded : texts::kExcelDownloaded));
}

// The draft is removed before the template replaces the workbook, unless drafts are kept on close.
// documentKind is reset, so the next save uses the settings' format.
void WorkbookSession::applyTemplate(std::string_view id) {
  if (!settings_.keepDraftOnClose) removeDraft();
  json::object snapshot = templateSnapshot(id);
  applyTemplateDefaults(snapshot, newWorkbookDefaults(settings_));
  if (!replaceWorkbook(snapshot)) return;
  memory_ = {};
  const std::string name(kit::stringField(snapshot, "name").value_or(""));
  state_.documentName = name.empty() ? std::string(texts::kNewWorkbookName) : withoutExtension(name);
  state_.documentKind.reset();
  saveTarget_.reset();
  includeMemory_ = false;
  state_.dirty = false;
  state_.statusMessage = texts::kTemplateOpened;
  changed();
}

// A non-empty return lists what CSV would lose, for the caller to show; an empty one means the
// export ran, or that there is no workbook. Only the active sheet is written, with ";" as
// separator. Both extensions are tried in turn: "a.csv.xlsx" becomes "a.csv" and then "a".
std::vector<std::string> WorkbookSession::exportCsv(bool skipWarning) {
  auto* book = kit_->activeWorkbook();
  if (!book) return {};
  const std::string sheetId = book->activeSheet() ? book->activeSheet()->id() : std::string();
  if (!skipWarning && settings_.csvLossWarning) {
    auto lines = documents::csvLossList(*book, sheetId);
    if (!lines.empty()) return lines;
  }
  state_.busy = true;
  changed();
  std::string base = state_.documentName.empty() ? std::string(texts::kDefaultFileName) : state_.documentName;
  for (std::string_view ext : {".xlsx", ".csv"}) {
    if (endsWithNoCase(base, ext)) base.resize(base.size() - ext.size());
  }
  auto text = documents::writeCsv(*book, ";", sheetId);
  if (platform_ && text) {
    platform_->download(base + ".csv", "text/csv;charset=utf-8", std::move(text).value());
    state_.statusMessage = texts::kCsvDownloaded;
  } else {
    log::write("telvo-csv", text ? "no way to hand over the file" : text.error().detail);
    state_.statusMessage = texts::kCsvFailed;
  }
  state_.busy = false;
  changed();
  return {};
}

// Runs only for a dirty, open document with drafts, and only one draft write at a time. A failed
// write leaves the dirty flag set, so the next tick tries again.
void WorkbookSession::autosaveTick(std::int64_t now) {
  if (closed_ || !settings_.autosaveEnabled || !state_.dirty || !drafts_ || !kit_->activeWorkbook() || draftWriting_) return;
  const std::uint64_t generation = editGeneration_;
  if (!scheduler_) {
    if (!drafts_->write(*kit_->activeWorkbook(), state_.documentName, now).ok()) return;  // the next tick tries again
    return autosaved(now, generation);
  }
  // A copy is written on a worker so that typing never waits for a draft.
  std::shared_ptr<const kit::Workbook> copy = kit_->activeWorkbook()->clone();
  draftWriting_ = true;
  startWorker([this, copy, name = state_.documentName, now, generation, drafts = drafts_] {
    const bool ok = drafts->write(*copy, name, now).ok();
    scheduler_->post([this, ok, now, generation] {
      reapWorkers();
      draftWriting_ = false;
      // A removeDraft that came in during the write deletes the draft right after it lands, and no
      // autosave notice is shown.
      if (draftRemoveAfterWrite_) {
        draftRemoveAfterWrite_ = false;
        (void)drafts_->remove();
        return;
      }
      if (ok) autosaved(now, generation);  // else the next tick tries again
    });
  });
}

// now is in milliseconds: 1000 ms per second, then local time as "HH:MM". The modulo keeps each
// field at two digits, so the text fits the 8-byte buffer.
void WorkbookSession::autosaved(std::int64_t now, std::uint64_t generation) {
  // Edits made while the draft was written are not in it: the next tick takes them.
  state_.dirty = editGeneration_ != generation;
  const std::time_t secs = static_cast<std::time_t>(now / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char hhmm[8];
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", tm.tm_hour % 24, tm.tm_min % 60);
  state_.autosaveNotice = std::string(hhmm) + std::string(texts::kAutosavedSuffix);
  changed();
}

// Removal waits while a draft is being written, so a write still in flight cannot land after it.
void WorkbookSession::removeDraft() {
  if (!drafts_) return;
  if (draftWriting_) {
    draftRemoveAfterWrite_ = true;
    return;
  }
  (void)drafts_->remove();
}

// A read error and a missing draft both show nothing. A found draft is held until it is restored
// or dismissed.
void WorkbookSession::checkDraft() {
  if (!drafts_) return;
  auto found = drafts_->read();
  if (!found || !found->has_value()) return;
  foundDraft_ = std::move(**found);
  state_.recoveryShown = true;
  changed();
}

// loading_ is set around addWorkbook. The previous workbook is disposed only after the new one
// exists. Clearing the history keeps undo from reaching past the restored draft.
void WorkbookSession::restoreDraft() {
  if (!foundDraft_ || !kit_) return;
  // Gridlines and the dirty flag stay as they are: a draft comes back exactly.
  const bool dirty = state_.dirty;
  const bool gridlines = state_.gridlinesApplied;
  loading_ = true;
  const std::string previous = kit_->activeWorkbook() ? kit_->activeWorkbook()->id() : std::string();
  // A draft without a workbook changes nothing, and the recovery prompt stays.
  if (!foundDraft_->book) {
    loading_ = false;
    return;
  }
  dropUnusableSideRecords(*foundDraft_->book);
  kit::Workbook& created = kit_->addWorkbook(std::move(foundDraft_->book));
  loading_ = false;
  if (!previous.empty() && previous != created.id()) kit_->disposeUnit(previous);
  created.history().clear();
  state_.dirty = dirty;
  state_.gridlinesApplied = gridlines;
  state_.documentName = foundDraft_->name.empty() ? std::string(texts::kNewWorkbookName) : foundDraft_->name;
  state_.recoveryShown = false;
  state_.statusMessage = texts::kDraftRestored;
  changed();
}

// Dismissing also deletes the stored draft, so it is not offered again.
void WorkbookSession::dismissDraft() {
  state_.recoveryShown = false;
  foundDraft_.reset();
  removeDraft();
  changed();
}

}  // namespace telvo::shell
