/*
 * Keeps the file memory as a value that append copies, numbers and trims to the last kMemoryLimit
 * events, and that serialise and parseMemoryLog turn into JSON and back, keeping unknown event
 * fields in extra. MemoryRecorder hooks two kit command events. Before a set-range-values command
 * it stores the target range, and for a single cell its old text, in pending_. After the command
 * it compares the cell, builds an edit event and possibly an intent event, and hands the new log
 * to the setter. The log is only read through the Getter and only replaced through the Setter.
 */
#include "documents/memory_log.hpp"

#include "documents/texts.hpp"
#include "kit/json_util.hpp"

#include <chrono>
#include <cmath>

namespace telvo::documents {

namespace {

std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), i.e. one per code point: "çay"
  // is 4 bytes and gives 3.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

/// The first `count` characters (code points) of `s`.
std::string_view prefix(std::string_view s, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cuts at the lead byte of the code point after the first `count`, so a multi-byte character
      // is never split; a text with `count` or fewer code points comes back whole.
      if (seen == count) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

std::string shortText(std::string_view s) {
  if (s.empty()) return std::string(texts::kEmptyText);
  // Up to 24 code points are shown whole; a 30-character value shows its first 24 followed by "…".
  if (codePoints(s) <= 24) return std::string(s);
  return std::string(prefix(s, 24)) + "…";
}

json::object toJson(const MemoryEvent& e) {
  // Starts from the unknown fields, so they are written back out; the known fields set below
  // replace any extra entry with the same name.
  json::object o = e.extra;
  o["id"] = e.id;
  o["ts"] = e.ts;
  o["kind"] = e.kind;
  o["sheetId"] = e.sheetId;
  if (e.sheetName) o["sheetName"] = *e.sheetName;
  o["range"] = e.range;
  o["summary"] = e.summary;
  if (e.note) o["note"] = *e.note;
  if (e.by) o["by"] = *e.by;
  return o;
}

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  // e is the index of the last non-space character, hence the +1 for the length.
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// A null pointer counts as an empty log.
bool isEmpty(const MemoryLog* log) { return !log || log->events.empty(); }

MemoryLog append(const MemoryLog& log, MemoryEvent event) {
  MemoryLog next = log;
  // seq rises on every append, even when old events are dropped, so ids do not repeat: after 2001
  // appends the log holds e2 to e2001.
  next.seq = log.seq + 1;
  event.id = "e" + std::to_string(next.seq);
  next.events.push_back(std::move(event));
  // Drops the oldest events so that exactly the newest kMemoryLimit remain.
  if (next.events.size() > kMemoryLimit) next.events.erase(next.events.begin(), next.events.end() - kMemoryLimit);
  return next;
}

std::string changeSummary(std::string_view reference, std::string_view before, std::string_view after, std::int64_t cellCount) {
  // For one cell the summary shows the old and the new text; for a range it shows the count, and
  // `before`/`after` are not used.
  if (cellCount > 1) {
    return std::string(reference) + std::string(texts::kCellsChangedBefore) + std::to_string(cellCount) + std::string(texts::kCellsChangedAfter);
  }
  return std::string(reference) + ": " + shortText(before) + " → " + shortText(after);
}

std::string serialise(const MemoryLog& log) {
  json::array events;
  for (const auto& e : log.events) events.push_back(toJson(e));
  return json::serialize(json::object{{"version", log.version}, {"seq", log.seq}, {"events", std::move(events)}});
}

MemoryLog parseMemoryLog(std::string_view text) {
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  // A JSON parse failure, a root that is not an object, a version other than 1 or a missing events
  // array all give a default, empty log.
  if (ec || !v.is_object()) return {};
  const auto& o = v.get_object();
  const auto version = kit::numberField(o, "version");
  const auto* events = o.if_contains("events");
  if (!version || *version != 1 || !events || !events->is_array()) return {};
  MemoryLog log;
  for (const auto& item : events->get_array()) {
    if (!item.is_object()) continue;
    const auto& e = item.get_object();
    auto id = kit::stringField(e, "id");
    auto ts = kit::numberField(e, "ts");
    auto range = kit::stringField(e, "range");
    // An event without an id, a finite ts or a range is skipped; the others are still read.
    if (!id || !ts || !std::isfinite(*ts) || !range) continue;
    MemoryEvent ev;
    ev.id = *id;
    // The cast drops any fraction of a millisecond.
    ev.ts = static_cast<std::int64_t>(*ts);
    ev.range = *range;
    ev.kind = kit::stringField(e, "kind").value_or("edit");
    ev.sheetId = kit::stringField(e, "sheetId").value_or("");
    if (auto s = kit::stringField(e, "sheetName")) ev.sheetName = std::string(*s);
    ev.summary = kit::stringField(e, "summary").value_or("");
    if (auto s = kit::stringField(e, "note")) ev.note = std::string(*s);
    if (auto s = kit::stringField(e, "by")) ev.by = std::string(*s);
    for (const auto& kv : e) {
      static constexpr std::string_view kKnown[] = {"id", "ts", "kind", "sheetId", "sheetName", "range", "summary", "note", "by"};
      // Every key outside the known list goes into extra, so toJson writes it again on the next
      // save.
      if (std::find(std::begin(kKnown), std::end(kKnown), kv.key()) == std::end(kKnown)) ev.extra[kv.key()] = kv.value();
    }
    log.events.push_back(std::move(ev));
  }
  const auto seq = kit::numberField(o, "seq");
  // Without a usable seq the number of events read is used: three events give seq 3, and the next
  // append is named e4.
  log.seq = seq && std::isfinite(*seq) ? static_cast<std::int64_t>(*seq) : static_cast<std::int64_t>(log.events.size());
  return log;
}

std::optional<std::string> aiInstruction(std::string_view formula) {
  // =AI("instruction"; …) or =AI("instruction", …), name in any letter case.
  std::size_t i = 0;
  // Reads only the first argument. A doubled quote stands for one quote, so =AI("say ""hi""";A1)
  // gives: say "hi". A string with no closing quote runs to the end of the formula.
  auto skip = [&] {
    while (i < formula.size() && (formula[i] == ' ' || formula[i] == '\t')) ++i;
  };
  skip();
  if (i < formula.size() && formula[i] == '=') ++i;
  skip();
  if (formula.size() < i + 2 || (formula[i] != 'A' && formula[i] != 'a') || (formula[i + 1] != 'I' && formula[i + 1] != 'i')) return std::nullopt;
  i += 2;
  skip();
  if (i >= formula.size() || formula[i] != '(') return std::nullopt;
  ++i;
  skip();
  if (i >= formula.size() || formula[i] != '"') return std::nullopt;
  ++i;
  std::string text;
  while (i < formula.size()) {
    if (formula[i] == '"') {
      if (i + 1 < formula.size() && formula[i + 1] == '"') {
        text.push_back('"');
        i += 2;
        continue;
      }
      break;
    }
    text.push_back(formula[i++]);
  }
  text = trim(text);
  // An instruction of spaces only gives nothing.
  if (text.empty()) return std::nullopt;
  return text;
}

MemoryRecorder::MemoryRecorder(kit::Kit& kit, Getter get, Setter set, Author author, IntentDeriver intent, Clock clock)
    : kit_(kit), get_(std::move(get)), set_(std::move(set)), author_(std::move(author)), intent_(std::move(intent)), clock_(std::move(clock)) {
  // Returns true on every path, so the command always goes ahead. pending_ is cleared first, so a
  // capture that no after-event consumed is not reused.
  before_ = kit_.onBeforeCommandExecute([this](std::string_view id, json::object& params) {
    if (id != "sheet.command.set-range-values") return true;
    pending_.reset();
    auto* book = kit_.resolveWorkbook(params);
    auto* sheet = book ? book->activeSheet() : nullptr;
    auto range = kit::rangeFromJson(params.if_contains("range"));
    if (!sheet || !range) return true;
    Pending p;
    p.range = *range;
    p.sheetId = std::string(kit::stringField(params, "subUnitId").value_or(""));
    p.sheetName = sheet->name();
    p.single = range->isSingleCell();
    // Rows × columns in 64 bits: B2:C4 is 3 × 2 = 6 cells.
    p.count = static_cast<std::int64_t>(range->rowCount()) * range->columnCount();
    // The old text is read only for a single cell; a range summary needs just the count.
    if (p.single) p.before = cellText(*book, *sheet, range->startRow, range->startColumn);
    pending_ = std::move(p);
    return true;
  });
  after_ = kit_.onCommandExecuted([this](const kit::CommandInfo& info) {
    // Executions with a non-empty trigger are not recorded, and they leave pending_ in place for
    // the next before-hook to clear.
    if (info.id != "sheet.command.set-range-values" || !info.trigger.empty()) return;
    if (!pending_) return;
    // Moving the capture out and resetting it means each capture is used at most once.
    Pending p = std::move(*pending_);
    pending_.reset();
    auto* book = info.workbook;
    auto* sheet = book ? book->activeSheet() : nullptr;
    if (!sheet) return;
    std::string after;
    if (p.single) {
      after = cellText(*book, *sheet, p.range.startRow, p.range.startColumn);
      // A single-cell write that leaves the shown text as it was records nothing.
      if (after == p.before) return;
    }
    const std::string reference = kit::formatA1(p.range);
    const std::string by = author_ ? author_() : std::string();
    MemoryEvent edit;
    edit.ts = now();
    edit.kind = "edit";
    edit.sheetId = p.sheetId;
    edit.sheetName = p.sheetName;
    edit.range = reference;
    edit.summary = changeSummary(reference, p.before, after, p.count);
    if (!by.empty()) edit.by = by;
    MemoryLog log = append(get_(), edit);
    // A reason is derived only for single-cell edits, from the new text. The intent event copies
    // the edit's fields and gets the next id from its own append.
    if (p.single && intent_) {
      if (auto reason = intent_(after)) {
        MemoryEvent why = edit;
        why.kind = "intent";
        why.summary = *reason;
        why.note = *reason;
        log = append(log, std::move(why));
      }
    }
    // Both events reach the setter in one call.
    set_(std::move(log));
  });
}

void MemoryRecorder::addReason(std::string_view text) {
  const std::string note = trim(text);
  auto* book = kit_.activeWorkbook();
  auto* sheet = book ? book->activeSheet() : nullptr;
  // Blank text or no active sheet records nothing.
  if (note.empty() || !sheet) return;
  MemoryEvent e;
  e.ts = now();
  e.kind = "intent";
  e.sheetId = sheet->id();
  e.sheetName = sheet->name();
  // The range is the selection's active range, not a cell taken from any command.
  e.range = kit::formatA1(sheet->selection().activeRange());
  e.summary = note;
  e.note = note;
  if (const std::string by = author_ ? author_() : std::string(); !by.empty()) e.by = by;
  set_(append(get_(), std::move(e)));
}

std::string MemoryRecorder::cellText(const kit::Workbook& book, const kit::Worksheet& sheet, std::int32_t row, std::int32_t col) const {
  const kit::Cell* c = sheet.cell(row, col);
  if (!c) return {};
  if (c->content) {
    const auto& content = book.contents().get(c->content);
    if (content.formula) {
      std::string f(book.text(content.formula));
      if (trim(f).empty()) return {};
      // A formula always comes back with a leading '=': a stored "A1+1" gives "=A1+1". A formula
      // that is only whitespace gives empty text.
      return f.front() == '=' ? f : "=" + f;
    }
  }
  // The value as shown; number formatting joins with the display layer.
  switch (c->kind) {
    case kit::ValueKind::Text: return std::string(book.text(c->v.text));
    case kit::ValueKind::Number: {
      // Numbers are written by the JSON serialiser, not by the cell's number format.
      json::value v = kit::numberValue(c->v.number);
      return json::serialize(v);
    }
    case kit::ValueKind::Bool: return c->v.boolean ? "TRUE" : "FALSE";
    default: return {};
  }
}

std::int64_t MemoryRecorder::now() const {
  // An injected clock takes precedence; otherwise the time is wall-clock milliseconds since 1970.
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace telvo::documents
