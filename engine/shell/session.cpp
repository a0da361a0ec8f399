/*
 * Builds a new workbook's snapshot from the new-workbook defaults and runs the open workbook's
 * session: `startup` creates the kit, the formula engine, the Turkish locale hooks and the
 * listeners, so it must run before the other members use `kit_` or `formulas_`. Workbooks enter
 * only through `replaceWorkbook`, which raises `loading_` so the edit listener ignores the load's
 * own mutations, then reapplies gridlines and recomputes the pivot and macro notices. Data
 * mutations raise `editGeneration_` and the dirty flag. State setters finish with `changed()`,
 * which emits the whole `SessionState` to subscribers.
 */
#include "shell/session.hpp"

#include "ai/ai_formula.hpp"
#include "kit/snapshot.hpp"

#include "base/log.hpp"
#include "kit/json_util.hpp"
#include "kit/protection.hpp"
#include "locale/editing_watch.hpp"
#include "locale/formula_entry.hpp"
#include "locale/result_format.hpp"
#include "locale/function_names.hpp"
#include "locale/turkish_display.hpp"
#include "locale/turkish_locale.hpp"
#include "shell/session_texts.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace telvo::shell {

namespace {

/// The conversion and editing options of the settings, as value entry reads them.
locale::TurkishLocaleOptions turkishLocaleOptions(const Settings& settings) {
  const auto c = conversionOptions(settings);
  const auto e = editingOptions(settings);
  // Positional brace initialisation: the field order here must match the member order of the
  // locale option structs.
  return {{c.enabled, c.leadingZeros, c.longNumbers, c.scientificE, c.lettersToDate}, {e.autoDecimal, e.autoDecimalPlaces}};
}

// Digits are prepended, so the most significant comes first; the do-while makes 0 give "0".
// Example: 71 → 71 % 36 = 35 gives 'z', 71 / 36 = 1 gives '1', so "1z".
std::string base36(std::uint64_t n) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[n % 36]);
    n /= 36;
  } while (n);
  return out;
}

/// A unit identifier: telvo-<ms in base 36>-<six random base-36 characters>.
std::string newUnitId() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::random_device rd;
  std::string tail;
  // Each `rd() % 36` is below 36, so `base36` yields exactly one character and the tail is always
  // six characters long.
  for (int i = 0; i < 6; ++i) tail += base36(rd() % 36);
  return "telvo-" + base36(static_cast<std::uint64_t>(ms)) + "-" + tail;
}

std::string trim(std::string_view s) {
  // JavaScript-like trim: ASCII white space plus the no-break and wide spaces users paste.
  auto isSpace = [](std::string_view t, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(t[i]);
    // `len` reports the width of the space found, so the callers can step over multi-byte UTF-8
    // spaces whole.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return len = 1, true;
    if (t.substr(i, 2) == "\xC2\xA0") return len = 2, true;                                          // U+00A0
    if (t.substr(i, 3) == "\xE3\x80\x80" || t.substr(i, 3) == "\xEF\xBB\xBF") return len = 3, true;  // U+3000, U+FEFF
    // The size check comes before `t[i + 1]` and `t[i + 2]` are read, so a lone 0xE2 at the end is
    // never read past.
    if (t.size() >= i + 3 && c == 0xE2 && static_cast<unsigned char>(t[i + 1]) == 0x80) {
      const auto d = static_cast<unsigned char>(t[i + 2]);
      if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return len = 3, true;  // U+2000–200A, 2028, 2029, 202F
    }
    return false;
  };
  std::size_t start = 0, len = 0;
  while (start < s.size() && isSpace(s, start, len)) start += len;
  std::size_t end = s.size();
  // From the end, widths 1 to 3 are tried, and a match counts only when the space found starts
  // exactly `back` bytes before `end`. Example: "a\xC2\xA0" has end = 3; width 1 sees 0xA0 (no
  // space), width 2 sees U+00A0 with len 2, so end becomes 1. `back <= end - start` keeps the
  // search inside what the front scan kept.
  while (end > start) {
    bool found = false;
    for (std::size_t back = 1; back <= 3 && back <= end - start; ++back) {
      if (isSpace(s, end - back, len) && len == back) {
        end -= back;
        found = true;
        break;
      }
    }
    if (!found) break;
  }
  return std::string(s.substr(start, end - start));
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes above 127 valid for `std::tolower`; only the letters
  // that `std::tolower` maps change case.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

json::object newWorkbookSnapshot(const NewWorkbookDefaults& defaults, std::string_view name) {
  // The sheet count is held to 1–255, so a zero or negative setting still gives one sheet.
  const int count = std::clamp(defaults.sheetCount, 1, 255);
  json::object defaultStyle;
  // Only values that differ from Arial at 11 points are written into `defaultStyle`; an empty
  // style is left out of each sheet.
  if (defaults.font != "Arial") defaultStyle["ff"] = defaults.font;
  if (defaults.fontSize != 11) defaultStyle["fs"] = defaults.fontSize;
  // Row height follows the font size with a floor of 24. Example: 11 × 2.2 = 24.2 rounds to 24 and
  // is omitted; 14 × 2.2 = 30.8 rounds to 31 and is written as `defaultRowHeight`.
  const int rowHeight = std::max(24, static_cast<int>(std::lround(defaults.fontSize * 2.2)));
  json::array order;
  json::object sheets;
  for (int i = 1; i <= count; ++i) {
    // Ids run "sayfa-1", "sayfa-2", …, and `sheetOrder` lists them in the same order as they are
    // created.
    const std::string id = "sayfa-" + std::to_string(i);
    json::object sheet{{"id", id}, {"name", std::string(texts::kSheetPrefix) + std::to_string(i)}, {"rowCount", 1000}, {"columnCount", 200},
                       {"cellData", json::object{}}};
    if (!defaultStyle.empty()) sheet["defaultStyle"] = defaultStyle;
    if (rowHeight != 24) sheet["defaultRowHeight"] = rowHeight;
    order.push_back(json::string(id));
    sheets[id] = std::move(sheet);
  }
  return {{"name", name}, {"sheetOrder", std::move(order)}, {"sheets", std::move(sheets)}};
}

bool isOpenableFileName(std::string_view name) {
  const std::string l = lower(name);
  for (std::string_view ext : {".xlsx", ".xlsm", ".csv", ".telvo"}) {
    // Suffix match on the lower-cased name: "Rapor.XLSX" passes, "data.xls" does not.
    if (l.size() >= ext.size() && l.compare(l.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

// `drafts` and `platform` may be null; `stateJson` reports `fileDialogs` as false without a
// platform.
WorkbookSession::WorkbookSession(SettingsStore& store, bool platformDark, documents::DraftStore* drafts, FilePlatform* platform)
    : store_(store), platformDark_(platformDark), drafts_(drafts), platform_(platform) {}

WorkbookSession::~WorkbookSession() {
  // The running open's progress reads this flag, so its reader is asked to stop before the join
  // below waits for it.
  if (openJob_) openJob_->cancel = true;
  // Joining blocks until every worker thread has returned, so none outlives the members torn down
  // after it.
  for (auto& w : workers_) w.thread.join();
  // Recorder, subscriptions and engine are released explicitly, in this order, while `kit_` still
  // exists.
  recorder_.reset();
  subscriptions_.clear();
  formulas_.reset();
}

void WorkbookSession::startup() {
  // 1–2: settings and the fresh session.
  settings_ = store_.load();
  state_ = SessionState{};
  state_.documentName = texts::kNewWorkbookName;
  // Settings load first because the theme they carry decides `dark`.
  state_.dark = isDark(settings_.theme, platformDark_);

  // 3–4: the kit with its Turkish texts and the first workbook.
  kit_ = std::make_unique<kit::Kit>();
  kit_->texts().overlay(json::parse(texts::kKitOverlay).as_object());
  kit::formula::EngineOptions engineOptions;
  // The scheduler is copied into the engine here, so `setScheduler` after startup does not reach
  // the engine.
  engineOptions.scheduler = scheduler_;
  formulas_ = std::make_unique<kit::formula::Engine>(*kit_, engineOptions);
  (void)replaceWorkbook(newWorkbookSnapshot(newWorkbookDefaults(settings_), texts::kNewWorkbookName));
  // Turkish function names calculate through aliases; TEXT() learns Turkish format codes first.
  (void)locale::registerTurkishFunctionNames(*formulas_, [this](kit::formula::FunctionRegistry&) {
    (void)locale::patchTextFunction(formulas_->kind("TEXT"));
  });
  // The locale installs several hooks at once; each subscription is kept so that clearing
  // `subscriptions_` removes them all.
  for (auto& s : locale::installTurkishLocale(*kit_, turkishLocaleOptions(settings_))) subscriptions_.push_back(std::move(s));
  subscriptions_.push_back(locale::installFormulaEntry(*kit_));
  subscriptions_.push_back(kit::enforceProtection(*kit_));
  subscriptions_.push_back(locale::installResultFormat(*kit_));
  // Editing options bend Enter and the fill handle.
  subscriptions_.push_back(locale::installCommandWatcher(
      *kit_,
      [this] {
        // Indexed by the enum's integer value, so the order of this array must match the order of
        // the `enterDirection` values.
        static constexpr const char* kDirections[] = {"down", "right", "up", "left"};
        return locale::EditingWatchOptions{settings_.enterMove, kDirections[static_cast<int>(settings_.enterDirection)], settings_.fillHandle,
                                           settings_.dragOverwriteWarn};
      },
      // The changed command runs at once, so the answer the interface gets for the
      // cancelled one already carries the new selection; its marker keeps it unwatched.
      [](std::function<void()> task) { task(); },
      [this](std::function<void()> yes) { ask(std::string(texts::kOverwriteQuestion), std::move(yes)); }));

  // New-sheet defaults: a sheet added later looks like the first sheet.
  subscriptions_.push_back(kit_->onSheetCreated([this](kit::Workbook& book, kit::Worksheet& sheet) {
    // The first sheet is the model and gets nothing copied onto itself.
    if (book.sheetCount() == 0 || &book.sheetAt(0) == &sheet) return;
    const auto& first = book.sheetAt(0).config();
    json::object config;
    // Only what the new sheet lacks is copied: a style it already has or a row height other than
    // 24 is kept.
    if (first.defaultStyle && !first.defaultStyle->empty() && !sheet.config().defaultStyle) config["defaultStyle"] = *first.defaultStyle;
    if (first.defaultRowHeight != 24 && sheet.config().defaultRowHeight == 24) config["defaultRowHeight"] = kit::numberValue(first.defaultRowHeight);
    if (config.empty()) return;
    (void)kit_->executeCommand("sheet.mutation.set-worksheet-config",
                               {{"unitId", book.id()}, {"subUnitId", sheet.id()}, {"config", std::move(config)}});
  }));

  // Edit listener: data changes are what make a workbook dirty. Every data
  // change is made of mutations; commands that only move the selection
  // change nothing and leave the flag alone.
  subscriptions_.push_back(kit_->onCommandExecuted([this](const kit::CommandInfo& info) {
    // Loads run with `loading_` set, and operations or non-mutation commands change no data, so
    // none of these counts as an edit.
    if (loading_ || kit::isOperationId(info.id) || !kit::isMutationId(info.id)) return;
    ++editGeneration_;
    // `changed()` is emitted only on the clean-to-dirty transition, not on every edit.
    if (!state_.dirty) {
      state_.dirty = true;
      changed();
    }
  }));

  // The file memory records value edits of whichever workbook is open.
  recorder_ = std::make_unique<documents::MemoryRecorder>(
      *kit_, [this]() -> const documents::MemoryLog& { return memory_; }, [this](documents::MemoryLog log) { setMemory(std::move(log)); },
      [this] { return settings_.displayName; },
      [](std::string_view text) -> std::optional<std::string> {
        // A formula that carries an AI instruction is recorded in the file memory as a sentence
        // wrapped around that instruction; other text gives no value.
        if (auto instruction = ai::instructionOfFormula(text)) {
          return std::string(texts::kAiAskedBefore) + *instruction + std::string(texts::kAiAskedAfter);
        }
        return std::nullopt;
      });
  // Runs last, once the kit and recorder exist.
  checkDraft();
}

json::object WorkbookSession::stateJson() const {
  json::object o;
  o["documentName"] = state_.documentName;
  o["documentKind"] = state_.documentKind ? json::value(*state_.documentKind) : json::value(nullptr);
  o["dirty"] = state_.dirty;
  o["busy"] = state_.busy;
  o["statusMessage"] = state_.statusMessage;
  o["autosaveNotice"] = state_.autosaveNotice;
  // The count comes from `memory_` itself, not from `state_.memoryCount`.
  o["memoryCount"] = memory_.events.size();
  o["dark"] = state_.dark;
  o["uiScale"] = settings_.uiScale;
  o["formulaBar"] = settings_.formulaBar;
  json::array qat;
  for (const auto& id : settings_.qat) qat.push_back(json::string(id));
  o["qat"] = std::move(qat);
  o["qatShow"] = settings_.qatShow;
  o["qatLabels"] = settings_.qatLabels;
  // The window asks for files itself; a browser page uses its own file input.
  o["fileDialogs"] = platform_ && platform_->hasOpenDialog();
  // The recovery notice needs both the shown flag and a found draft.
  if (state_.recoveryShown && foundDraft_) {
    o["notice"] = json::object{{"kind", "recovery"}, {"name", foundDraft_->name}, {"savedAt", foundDraft_->savedAt}};
  } else {
    o["notice"] = nullptr;
  }
  if (state_.pivotNotice) {
    o["pivotNotice"] = json::object{{"pivots", state_.pivotNotice->pivots},
                                    {"slicers", state_.pivotNotice->slicers},
                                    {"dropped", state_.pivotNotice->dropped}};
  } else {
    o["pivotNotice"] = nullptr;
  }
  o["macroNotice"] = state_.macroNotice;
  if (state_.question) {
    o["question"] = json::object{{"id", state_.question->id}, {"text", state_.question->text}};
  } else {
    o["question"] = nullptr;
  }
  if (state_.progress) {
    o["progress"] = json::object{{"label", state_.progress->label},
                                 {"fraction", state_.progress->fraction},
                                 {"cancellable", state_.progress->cancellable}};
  } else {
    o["progress"] = nullptr;
  }
  o["appVersion"] = "0.2.2";
  return o;
}

void WorkbookSession::changed() { stateChanged_.emit(state_); }

void WorkbookSession::setName(std::string_view name) {
  state_.documentName = std::string(name);
  changed();
}

void WorkbookSession::commitName(std::string_view name) {
  // Example: "  Bütçe  " becomes "Bütçe"; a name of only spaces becomes the default workbook name.
  std::string trimmed = trim(name);
  if (trimmed.empty()) trimmed = texts::kNewWorkbookName;
  state_.documentName = trimmed;
  if (auto* book = kit_->activeWorkbook()) {
    (void)kit_->executeCommand("sheet.command.set-workbook-name", {{"unitId", book->id()}, {"name", trimmed}});
  }
  changed();
}

void WorkbookSession::setStatus(std::string message) {
  state_.statusMessage = std::move(message);
  changed();
}

void WorkbookSession::dropFiles(const std::vector<std::string>& names) {
  // Only the first dropped name is looked at; the rest are ignored.
  if (names.empty()) return;
  const std::string& first = names.front();
  if (!isOpenableFileName(first)) {
    setStatus(std::string(texts::kDropUnsupported));
    return;
  }
  // Opening files arrives with the document flows; until then say so plainly.
  setStatus(std::string(texts::kOpenFailed) + first);
}

void WorkbookSession::updateSettings(const json::object& patch) {
  // The patch is applied to the full JSON form of the current settings, so absent keys keep their
  // values; top-level keys replace whole values.
  json::object merged = toJson(settings_);
  for (const auto& kv : patch) {
    // The AI record merges field by field: changing the provider keeps the keys.
    if (kv.key() == "ai" && kv.value().is_object() && merged["ai"].is_object()) {
      for (const auto& field : kv.value().get_object()) merged["ai"].get_object()[field.key()] = field.value();
      continue;
    }
    merged[kv.key()] = kv.value();
  }
  // The merged record is normalised before it is saved and applied, so the store and the session
  // hold the same values.
  settings_ = normalise(fromJson(merged));
  store_.save(settings_);
  applySettings();
}

void WorkbookSession::clearRecentFiles() { store_.clearRecentFiles(); }

void WorkbookSession::deleteDraft() { removeDraft(); }

void WorkbookSession::applySettings() {
  const auto turkish = turkishLocaleOptions(settings_);
  locale::setConversionOptions(turkish.conversion);
  locale::setEditingOptions(turkish.editing);
  state_.dark = isDark(settings_.theme, platformDark_);
  applyGridlines();
  changed();
}

void WorkbookSession::applyGridlines() {
  // `gridlinesApplied` records what the sheets already show, so a settings change that leaves
  // gridlines alone sends no commands.
  if (state_.gridlinesApplied == settings_.gridlines) return;
  if (auto* book = kit_->activeWorkbook()) {
    for (std::size_t i = 0; i < book->sheetCount(); ++i) {
      auto& sheet = book->sheetAt(i);
      // Only sheets whose gridlines differ from the setting are toggled.
      if (static_cast<bool>(sheet.config().showGridlines) != settings_.gridlines) {
        (void)kit_->executeCommand("sheet.command.toggle-gridlines",
                                   {{"unitId", book->id()}, {"subUnitId", sheet.id()}, {"showGridlines", settings_.gridlines}});
      }
    }
  }
  // Recorded even when there is no active workbook.
  state_.gridlinesApplied = settings_.gridlines;
}

void WorkbookSession::newWorkbook() {
  // The draft goes unless the settings keep it across closing.
  if (!settings_.keepDraftOnClose) removeDraft();
  const auto snapshot = newWorkbookSnapshot(newWorkbookDefaults(settings_), texts::kNewWorkbookName);
  // When the snapshot cannot be built, the previous workbook and all its state stay untouched.
  if (!replaceWorkbook(snapshot)) return;
  memory_ = {};
  state_.documentName = texts::kNewWorkbookName;
  state_.documentKind.reset();
  state_.statusMessage.clear();
  saveTarget_.reset();
  includeMemory_ = false;
  state_.dirty = false;
  changed();
}

Status WorkbookSession::replaceWorkbook(const json::object& snapshot) {
  auto book = kit::readSnapshot(snapshot);
  if (!book) {
    log::write("telvo-session", "workbook could not be created: " + book.error().detail);
    return book.error();
  }
  return replaceWorkbook(std::move(book).value());
}

Status WorkbookSession::replaceWorkbook(std::unique_ptr<kit::Workbook> book) {
  // Held across the whole swap so the mutations made here do not mark the workbook dirty.
  loading_ = true;
  // The id of the workbook being replaced is taken before the new one is added, and that unit is
  // disposed only afterwards.
  std::string previous = kit_->activeWorkbook() ? kit_->activeWorkbook()->id() : std::string();
  // A book without an id gets one of the form telvo-<ms in base 36>-<six characters>.
  if (book->id().empty()) book->setId(newUnitId());
  dropUnusableSideRecords(*book);
  kit::Workbook& created = kit_->addWorkbook(std::move(book));
  if (!previous.empty()) kit_->disposeUnit(previous);
  // A fresh workbook shows gridlines; then the setting applies.
  state_.gridlinesApplied = true;
  applyGridlines();
  // Cleared after the gridline commands so the load itself cannot be undone.
  created.history().clear();
  state_.dirty = false;
  // Every load raises the pivot notice for the tables it carries, or clears it.
  state_.pivotNotice.reset();
  if (codecs_.pivotCounts) {
    const auto counts = codecs_.pivotCounts(created);
    // Slicers alone do not raise the notice; only placed or dropped pivots do.
    if (counts.pivots > 0 || counts.dropped > 0) state_.pivotNotice = counts;
  }
  // Every load (file, new workbook, template, draft) says whether macros came with it.
  state_.macroNotice = created.sideRecords().hasVbaProject();
  loading_ = false;
  return {};
}

json::object WorkbookSession::workbookInfoJson() const {
  std::size_t sheets = 0, cells = 0;
  if (const auto* book = kit_->activeWorkbook()) {
    sheets = book->sheetCount();
    // Example: two sheets with 10 and 5 filled cells give sheets 2 and cells 15.
    for (std::size_t i = 0; i < sheets; ++i) cells += book->sheetAt(i).cellCount();
  }
  return json::object{{"documentName", state_.documentName}, {"sheets", sheets}, {"cells", cells}, {"memoryCount", memory_.events.size()}};
}

// Mirrors the edit listener for changes that bypass the kit's commands: the generation rises each
// time, and `changed()` fires only on the first edit.
void WorkbookSession::markEdited() {
  ++editGeneration_;
  if (!state_.dirty) {
    state_.dirty = true;
    changed();
  }
}

}  // namespace telvo::shell
