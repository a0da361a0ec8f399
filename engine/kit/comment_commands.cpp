// Threaded comment commands and the mutation that sets or removes threads cell by cell.

#include "kit/comments.hpp"

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace telvo::kit {

namespace {

// Returns the "@threads" object in the notes record. When the key is absent or holds a non-object,
// it returns nullptr unless `create` is true, in which case it puts an empty object there. After
// the insert the value is looked up again instead of reusing the earlier result.
json::object* threadsRoot(Workbook& book, bool create) {
  auto& notes = book.sideRecords().notes;
  auto* held = notes.if_contains(kThreadsKey);
  if (!held || !held->is_object()) {
    if (!create) return nullptr;
    notes[kThreadsKey] = json::object{};
    held = notes.if_contains(kThreadsKey);
  }
  return &held->get_object();
}

// The same lookup one level down, from sheet id to that sheet's row map. With `create` false, a
// missing root or sheet gives nullptr, so reads never leave empty containers behind.
json::object* sheetThreads(Workbook& book, const std::string& sheetId, bool create) {
  json::object* root = threadsRoot(book, create);
  if (!root) return nullptr;
  auto& all = *root;
  auto* held = all.if_contains(sheetId);
  if (!held || !held->is_object()) {
    if (!create) return nullptr;
    all[sheetId] = json::object{};
    held = all.if_contains(sheetId);
  }
  return &held->get_object();
}

/// Sets (an object) or removes (null) the thread of one cell; returns the previous value.
json::value putThread(Workbook& book, const std::string& sheetId, std::int32_t row, std::int32_t col, const json::value& thread) {
  // Only setting a thread creates containers. Removing one from a sheet with no threads returns
  // null at once, and that null inverse makes undo remove nothing too.
  json::object* sheet = sheetThreads(book, sheetId, thread.is_object());
  if (!sheet) return nullptr;
  // Rows and columns are object keys, so they are stored as decimal text; row 4, column 2 lives at
  // sheet["4"]["2"].
  const std::string r = std::to_string(row), c = std::to_string(col);
  json::value previous = nullptr;
  auto* byRow = sheet->if_contains(r);
  if (byRow && byRow->is_object()) {
    // Copied before the write, because this is the value the inverse mutation must put back.
    if (auto* old = byRow->get_object().if_contains(c)) previous = *old;
  }
  if (thread.is_object()) {
    if (!byRow || !byRow->is_object()) {
      (*sheet)[r] = json::object{};
      byRow = sheet->if_contains(r);
    }
    // The stored copy has row and col stamped into it, overriding any it carried, so a thread read
    // on its own names its cell.
    json::object stored = thread.get_object();
    stored["row"] = row;
    stored["col"] = col;
    byRow->get_object()[c] = std::move(stored);
  } else if (byRow && byRow->is_object()) {
    byRow->get_object().erase(c);
    if (byRow->get_object().empty()) sheet->erase(r);
    if (sheet->empty()) {
      json::object* root = threadsRoot(book, false);
      root->erase(sheetId);
      if (root->empty()) book.sideRecords().notes.erase(kThreadsKey);
    }
  }
  return previous;
}

/// params: unitId, subUnitId, comments: [[row, col, thread or null] …].
Expected<Mutation> setComments(Workbook& book, const Mutation& m, ChangeSet& changes) {
  // Applies each [row, col, thread-or-null] entry through putThread in order. The inverse is built
  // from the values each write replaced.
  const auto sheetId = stringField(m.params, "subUnitId");
  const Worksheet* sheet = sheetId ? book.sheetById(*sheetId) : nullptr;
  const auto* list = m.params.if_contains("comments");
  // An empty comments array is accepted; it changes nothing and reports no change.
  if (!sheet || !list || !list->is_array()) return makeError("invalid-params", "", m.id + ": sheet or comments");
  json::array inverse;
  CellRange touched{0, 0, -1, -1};
  for (const auto& item : list->get_array()) {
    const auto* entry = item.if_array();
    // Each entry needs exactly three elements, integer row and column, and an object or null third
    // element.
    if (!entry || entry->size() != 3 || !(*entry)[0].is_int64() || !(*entry)[1].is_int64() ||
        !((*entry)[2].is_object() || (*entry)[2].is_null())) {
      return makeError("invalid-params", "", m.id + ": comment entry");
    }
    const auto row = static_cast<std::int32_t>((*entry)[0].get_int64()), col = static_cast<std::int32_t>((*entry)[1].get_int64());
    if (row < 0 || col < 0) return makeError("invalid-params", "", m.id + ": comment cell");
    // The inverse entry pairs the cell with its previous value: a thread to restore, or null to
    // remove.
    inverse.push_back(json::array{row, col, putThread(book, sheet->id(), row, col, (*entry)[2])});
    // touched grows to the bounding box, so cells (3,1) and (1,4) give rows 1–3 and columns 1–4.
    // The first entry starts it from CellRange::cell because the initial range is invalid.
    touched = touched.valid() ? CellRange{std::min(touched.startRow, row), std::min(touched.startColumn, col),
                                          std::max(touched.endRow, row), std::max(touched.endColumn, col)}
                              : CellRange::cell(row, col);
  }
  // Undo restores in reverse order, so a cell named twice ends as it began.
  std::reverse(inverse.begin(), inverse.end());
  if (touched.valid()) changes.push_back(Change{book.id(), sheet->id(), touched, false});
  // The inverse uses the same mutation id, so undo runs set-comments again.
  return Mutation{m.id, {{"unitId", book.id()}, {"subUnitId", sheet->id()}, {"comments", std::move(inverse)}}, nullptr};
}

// Wraps entries into one set-comments mutation applied through the context. An empty list returns
// success without applying anything, so there is no undo step.
Status applyThreads(CommandContext& ctx, const Worksheet& sheet, json::array entries) {
  if (entries.empty()) return {};
  return ctx.apply(Mutation{"sheet.mutation.set-comments",
                            {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet.id()}, {"comments", std::move(entries)}}, nullptr});
}

// Calls f(row, col, thread) for every object-valued cell of the sheet, converting the text keys
// back with atoi. Cells come in the map's stored order, not numeric order.
template <typename F>
void forEachThread(const Workbook& book, std::string_view sheetId, F&& f) {
  const auto* root = allComments(book);
  const auto* sheet = root ? root->if_contains(sheetId) : nullptr;
  if (!sheet || !sheet->is_object()) return;
  for (const auto& row : sheet->get_object()) {
    if (!row.value().is_object()) continue;
    for (const auto& col : row.value().get_object()) {
      if (!col.value().is_object()) continue;
      f(std::atoi(std::string(row.key()).c_str()), std::atoi(std::string(col.key()).c_str()), col.value().get_object());
    }
  }
}

// A UTC timestamp whose fraction is milliseconds divided by 10, so 457 ms prints as "45".
std::string nowIso() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, static_cast<int>(ms / 10));
  return buf;
}

// A new record with a fresh id and the current time. It serves both as a reply and as a thread
// head, which addComment extends with resolved and replies.
json::object entry(std::string_view text, std::string_view author) {
  return json::object{{"id", newCommentId()}, {"author", author}, {"time", nowIso()}, {"text", text}};
}

struct Target {
  Worksheet* sheet = nullptr;
  std::int32_t row = 0, col = 0;
};

// The target is the active cell unless row or col are given, and each overrides on its own. The
// result must lie inside the sheet's configured row and column counts.
Expected<Target> target(CommandContext& ctx, const json::object& params, std::string_view what) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  Target t{sheet, sheet->selection().active.row, sheet->selection().active.col};
  if (const auto r = numberField(params, "row")) t.row = static_cast<std::int32_t>(*r);
  if (const auto c = numberField(params, "col")) t.col = static_cast<std::int32_t>(*c);
  if (t.row < 0 || t.col < 0 || t.row >= sheet->config().rowCount || t.col >= sheet->config().columnCount) {
    return makeError("invalid-params", "", std::string(what) + ": cell");
  }
  return t;
}

// Text made only of spaces, tabs, CR or LF counts as missing.
std::optional<std::string_view> nonEmptyText(const json::object& params) {
  auto text = stringField(params, "text");
  if (!text || text->find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  return text;
}

// On a cell that already has a thread, the text is added as a reply to a copy of it. Otherwise a
// new unresolved thread with an empty reply list is made. The whole thread is written back, so
// undo restores the former thread exactly.
Status addComment(CommandContext& ctx, json::object& params) {
  auto t = target(ctx, params, "add-comment");
  if (!t) return t.error();
  const auto text = nonEmptyText(params);
  if (!text) return makeError("invalid-params", "", "add-comment: text");
  const auto author = stringField(params, "author").value_or("");
  json::object thread;
  // Copied because the pointer refers into the book's notes, which the mutation will rewrite.
  if (const auto* held = commentAt(ctx.workbook(), t->sheet->id(), t->row, t->col)) {
    thread = *held;
    auto& replies = thread["replies"];
    if (!replies.is_array()) replies = json::array{};
    replies.get_array().push_back(entry(*text, author));
  } else {
    thread = entry(*text, author);
    thread["resolved"] = false;
    thread["replies"] = json::array{};
  }
  return applyThreads(ctx, *t->sheet, json::array{json::array{t->row, t->col, std::move(thread)}});
}

/// The thread at the addressed cell, copied for a change.
Expected<std::pair<Target, json::object>> heldThread(CommandContext& ctx, const json::object& params, std::string_view what) {
  auto t = target(ctx, params, what);
  if (!t) return t.error();
  const auto* held = commentAt(ctx.workbook(), t->sheet->id(), t->row, t->col);
  if (!held) return makeError("invalid-params", "", std::string(what) + ": no comment in the cell");
  return std::pair{*t, *held};
}

// Unlike addComment, this fails when the cell has no thread.
Status replyComment(CommandContext& ctx, json::object& params) {
  auto held = heldThread(ctx, params, "reply-comment");
  if (!held) return held.error();
  const auto text = nonEmptyText(params);
  if (!text) return makeError("invalid-params", "", "reply-comment: text");
  auto& [t, thread] = *held;
  auto& replies = thread["replies"];
  if (!replies.is_array()) replies = json::array{};
  replies.get_array().push_back(entry(*text, stringField(params, "author").value_or("")));
  return applyThreads(ctx, *t.sheet, json::array{json::array{t.row, t.col, std::move(thread)}});
}

/// The reply named `id` inside a thread, or nullptr.
json::object* replyById(json::object& thread, std::string_view id) {
  auto* replies = thread.if_contains("replies");
  if (!replies || !replies->is_array()) return nullptr;
  for (auto& r : replies->get_array()) {
    if (r.is_object() && stringField(r.get_object(), "id") == id) return &r.get_object();
  }
  return nullptr;
}

Status editComment(CommandContext& ctx, json::object& params) {
  auto held = heldThread(ctx, params, "edit-comment");
  if (!held) return held.error();
  const auto text = nonEmptyText(params);
  if (!text) return makeError("invalid-params", "", "edit-comment: text");
  auto& [t, thread] = *held;
  json::object* edited = &thread;
  // With no id, or with the thread's own id, the head text is edited; any other id must name a
  // reply.
  if (const auto id = stringField(params, "id"); id && stringField(thread, "id") != *id) {
    edited = replyById(thread, *id);
    if (!edited) return makeError("invalid-params", "", "edit-comment: no such reply");
  }
  (*edited)["text"] = *text;
  return applyThreads(ctx, *t.sheet, json::array{json::array{t.row, t.col, std::move(thread)}});
}

// Three forms, tried in order: one reply, one whole thread, or every thread inside the given
// ranges.
Status deleteComment(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  // Both row and col are needed for the single-cell forms; with only one, the range forms run and
  // that key is ignored.
  if (params.contains("row") && params.contains("col")) {
    auto held = heldThread(ctx, params, "delete-comment");
    if (!held) return held.error();
    auto& [t, thread] = *held;
    const auto id = stringField(params, "id");
    // No id, or the head's id, removes the whole thread with its replies.
    if (!id || stringField(thread, "id") == *id) return applyThreads(ctx, *t.sheet, json::array{json::array{t.row, t.col, nullptr}});
    auto& replies = thread["replies"];
    // Every reply carrying that id is removed. Comparing the count before and after tells whether
    // any matched.
    const auto before = replies.is_array() ? replies.get_array().size() : 0;
    if (replies.is_array()) {
      auto& list = replies.get_array();
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const json::value& r) { return r.is_object() && stringField(r.get_object(), "id") == *id; }),
                 list.end());
    }
    if (!replies.is_array() || replies.get_array().size() == before) {
      return makeError("invalid-params", "", "delete-comment: no such reply");
    }
    return applyThreads(ctx, *t.sheet, json::array{json::array{t.row, t.col, std::move(thread)}});
  }
  // range wins over ranges, and the selection is used only when neither key is present.
  std::vector<CellRange> ranges;
  if (auto r = rangeFromJson(params.if_contains("range"))) ranges.push_back(*r);
  else if (params.contains("ranges")) ranges = rangesFromJson(params.if_contains("ranges"));
  else ranges = sheet->selection().ranges;
  json::array removed;
  // All threads inside any range go into one mutation, so a single undo step brings them all back.
  forEachThread(ctx.workbook(), sheet->id(), [&](std::int32_t row, std::int32_t col, const json::object&) {
    if (std::any_of(ranges.begin(), ranges.end(), [&](const CellRange& r) { return r.contains(row, col); })) {
      removed.push_back(json::array{row, col, nullptr});
    }
  });
  return applyThreads(ctx, *sheet, std::move(removed));
}

// A boolean `resolved` sets the state; without it the state toggles, so a thread with no flag
// becomes resolved. When nothing would change, the command succeeds without applying a mutation.
Status resolveComment(CommandContext& ctx, json::object& params) {
  auto held = heldThread(ctx, params, "resolve-comment");
  if (!held) return held.error();
  auto& [t, thread] = *held;
  const auto* wanted = params.if_contains("resolved");
  const bool resolved = wanted && wanted->is_bool() ? wanted->get_bool() : !truthy(thread.if_contains("resolved"));
  if (truthy(thread.if_contains("resolved")) == resolved) return {};
  thread["resolved"] = resolved;
  return applyThreads(ctx, *t.sheet, json::array{json::array{t.row, t.col, std::move(thread)}});
}

}  // namespace

const json::object* allComments(const Workbook& book) {
  const auto* held = book.sideRecords().notes.if_contains(kThreadsKey);
  return held && held->is_object() ? &held->get_object() : nullptr;
}

// Returns a pointer into the book's notes, not a copy.
const json::object* commentAt(const Workbook& book, std::string_view sheetId, std::int32_t row, std::int32_t col) {
  const auto* root = allComments(book);
  const auto* sheet = root ? root->if_contains(sheetId) : nullptr;
  if (!sheet || !sheet->is_object()) return nullptr;
  const auto* byRow = sheet->get_object().if_contains(std::to_string(row));
  if (!byRow || !byRow->is_object()) return nullptr;
  const auto* thread = byRow->get_object().if_contains(std::to_string(col));
  return thread && thread->is_object() ? &thread->get_object() : nullptr;
}

// Sorts numerically by row then column; the text keys "10" and "9" would otherwise order
// differently. Each copy has row and col set from its keys.
json::array sheetComments(const Workbook& book, std::string_view sheetId) {
  std::vector<std::tuple<std::int32_t, std::int32_t, const json::object*>> found;
  forEachThread(book, sheetId, [&](std::int32_t row, std::int32_t col, const json::object& t) { found.emplace_back(row, col, &t); });
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  json::array out;
  for (const auto& [row, col, t] : found) {
    json::object o = *t;
    o["row"] = row;
    o["col"] = col;
    out.push_back(std::move(o));
  }
  return out;
}

// Each thread seeds its own generator once from random_device.
std::string newCommentId() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  const std::uint64_t a = gen(), b = gen();
  // Two 64-bit draws fill the groups: `a` gives the first three and `b` the last two. The fourth
  // group's top bits come from 0x8000 with the 0x3FFF mask.
  char buf[40];
  // Version 4, variant 1.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-4%03X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return buf;
}

// Every command changes threads only through the one set-comments mutation.
void registerCommentCommands(Kit& kit) {
  kit.registerMutation("sheet.mutation.set-comments", setComments);
  kit.registerCommand("sheet.command.add-comment", addComment);
  kit.registerCommand("sheet.command.reply-comment", replyComment);
  kit.registerCommand("sheet.command.edit-comment", editComment);
  kit.registerCommand("sheet.command.delete-comment", deleteComment);
  kit.registerCommand("sheet.command.resolve-comment", resolveComment);
}

}  // namespace telvo::kit
