/*
 * Keeps one crash-recovery draft as a JSON record under the key "current" in a SQLite table. Every
 * operation opens the database through open(), runs one statement and lets Db close it. When asked
 * to create, open also makes the folder, restricts permissions, switches to WAL with full sync and
 * creates the table. writeText splices the snapshot text into the record as it stands.
 * parseDraftRecord reads that span straight into a workbook and parses only the small fields
 * around it.
 */
#include "documents/draft_store.hpp"

#include "documents/json_span.hpp"
#include "kit/snapshot.hpp"

#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "kit/json_util.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace telvo::documents {

namespace {

struct DbCloser {
  // Used as Db's deleter, so every early return closes the connection.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

Expected<Db> open(const std::filesystem::path& path, bool create) {
  std::error_code ec;
  if (create) {
    // Failure is ignored here; it shows up as an open error just below.
    std::filesystem::create_directories(path.parent_path(), ec);
    ::chmod(path.parent_path().c_str(), 0700);
  }
  sqlite3* raw = nullptr;
  const int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  // SQLite may hand back a handle even when opening fails; it must still be closed, and a null
  // handle means allocation failed.
  if (sqlite3_open_v2(path.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
    std::string why = raw ? sqlite3_errmsg(raw) : "out of memory";
    sqlite3_close_v2(raw);
    return makeError("draft-store", "", "open " + path.string() + ": " + why);
  }
  Db db(raw);
  // Waits up to 2000 ms for a lock held by another connection instead of failing at once.
  sqlite3_busy_timeout(raw, 2000);
  if (create) {
    // Drafts hold the user's data: owner only. WAL with full sync survives kill -9.
    ::chmod(path.c_str(), 0600);
    char* err = nullptr;
    const int rc = sqlite3_exec(raw,
                                "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                                "CREATE TABLE IF NOT EXISTS drafts (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
                                nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string why = err ? err : "exec failed";
      sqlite3_free(err);
      return makeError("draft-store", "", why);
    }
  }
  return db;
}

// SQLITE_STATIC means SQLite does not copy the bound strings, so they must outlive the step, as
// they do in every caller.
Status exec(sqlite3* db, const char* sql, const std::string* bind1 = nullptr, const std::string* bind2 = nullptr) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return makeError("draft-store", "", sqlite3_errmsg(db));
  if (bind1) sqlite3_bind_text(st, 1, bind1->data(), static_cast<int>(bind1->size()), SQLITE_STATIC);
  if (bind2) sqlite3_bind_text(st, 2, bind2->data(), static_cast<int>(bind2->size()), SQLITE_STATIC);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  // Only SQLITE_DONE counts as success; any other result becomes an error.
  if (rc != SQLITE_DONE) return makeError("draft-store", "", sqlite3_errmsg(db));
  return {};
}

}  // namespace

std::filesystem::path userDataFolder() {
  // An empty variable counts as unset.
  if (const char* home = std::getenv("TELVO_HOME"); home && *home) return home;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "telvo-diru";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "telvo-diru";
}

DraftStore::DraftStore(std::filesystem::path folder) : path_(std::move(folder) / "telvo-tablo.sqlite") {}

Status DraftStore::write(const kit::Workbook& book, std::string_view name, std::int64_t savedAt) {
  return writeText(kit::writeSnapshotText(book), name, savedAt);
}

Status DraftStore::write(const json::object& snapshot, std::string_view name, std::int64_t savedAt) {
  return writeText(jsonText(snapshot), name, savedAt);
}

Status DraftStore::writeText(std::string_view snapshotText, std::string_view name, std::int64_t savedAt) {
  auto db = open(path_, true);
  if (!db) return db.error();
  // The single slot: each write replaces the previous draft.
  const std::string key = "current";
  // The record is {"snapshot":…,"name":…,"savedAt":…}; the snapshot text is
  // spliced in rather than parsed into a document and written again.
  std::string value;
  value.reserve(snapshotText.size() + name.size() + 64);
  value += "{\"snapshot\":";
  value += snapshotText;
  value += ",\"name\":";
  // Serialising the name escapes quotes and control characters, so any name yields valid JSON.
  value += json::serialize(json::value(name));
  value += ",\"savedAt\":";
  value += std::to_string(savedAt);
  value += '}';
  // Passthrough parts travel as text; a damaged byte in one must not make the draft unreadable.
  if (!utf8::isValid(value)) value = utf8::repaired(value);
  // One statement is one transaction: the old draft stays until the new one is complete.
  return exec(db->get(), "INSERT OR REPLACE INTO drafts (key, value) VALUES (?1, ?2)", &key, &value);
}

namespace {

/// The draft record: the snapshot is read straight into a workbook, the small
/// fields around it as a record.
std::optional<Draft> parseDraftRecord(std::string_view record) {
  const auto span = json_span::memberValue(record, "snapshot");
  // The snapshot must be a JSON object; anything else means no draft.
  if (!span || span->empty() || span->front() != '{') return std::nullopt;
  auto book = kit::readSnapshotText(*span);
  if (!book) return std::nullopt;
  const auto at = static_cast<std::size_t>(span->data() - record.data());
  // Puts null in place of the snapshot, e.g. {"snapshot":null,"name":"x","savedAt":5}, so the
  // large snapshot is not parsed a second time.
  std::string rest(record.substr(0, at));
  rest += "null";
  rest += record.substr(at + span->size());
  boost::system::error_code ec;
  auto v = json::parse(rest, ec);
  if (ec || !v.is_object()) return std::nullopt;
  Draft d;
  d.book = std::move(book).value();
  // A missing name or time gives "" and 0 rather than failing.
  d.name = kit::stringField(v.get_object(), "name").value_or("");
  d.savedAt = static_cast<std::int64_t>(kit::numberField(v.get_object(), "savedAt").value_or(0));
  return d;
}

}  // namespace

Expected<std::optional<Draft>> DraftStore::read() const {
  std::error_code ec;
  // A missing file means no draft and is not an error; the database is not created.
  if (!std::filesystem::exists(path_, ec)) return std::optional<Draft>();
  auto db = open(path_, true);
  if (!db) return db.error();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db->get(), "SELECT value FROM drafts WHERE key = 'current'", -1, &st, nullptr) != SQLITE_OK) {
    return makeError("draft-store", "", sqlite3_errmsg(db->get()));
  }
  std::optional<Draft> out;
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // A NULL column becomes empty text, which parses as no draft.
    const std::string_view record(text ? text : "", text ? static_cast<std::size_t>(sqlite3_column_bytes(st, 0)) : 0);
    // A record that cannot be read gives no draft, not an error.
    if (auto d = parseDraftRecord(record)) out = std::move(*d);
  } else if (rc != SQLITE_DONE) {
    std::string why = sqlite3_errmsg(db->get());
    sqlite3_finalize(st);
    return makeError("draft-store", "", why);
  }
  sqlite3_finalize(st);
  return out;
}

Status DraftStore::remove() {
  std::error_code ec;
  // Nothing to remove when the database file does not exist.
  if (!std::filesystem::exists(path_, ec)) return {};
  auto db = open(path_, true);
  if (!db) return db.error();
  return exec(db->get(), "DELETE FROM drafts WHERE key = 'current'");
}

}  // namespace telvo::documents
