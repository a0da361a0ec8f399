/*
 * Implements the per-user string store on a single SQLite file. The constructor resolves the file
 * path and calls open, which first makes sure the folder exists and the file has owner-only
 * permissions, and then opens SQLite in WAL mode with the kv table. A failed open is recorded in
 * openError_, and every later get, set or remove returns that reason. Each call takes the store's
 * mutex and prepares a fresh Statement, which finalises itself when it goes out of scope.
 */
#include "shell/kv_store.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace telvo::shell {
namespace {

namespace fs = std::filesystem;

// Mode 0600, read and write for the owner only.
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// An unset variable and an empty one both give "", so callers test only for empty.
std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string homeFromUserDatabase() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may report no limit (-1), in which case a 16384-byte buffer is used.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    // A failed lookup, an unknown uid or a missing home entry all give an empty path, which
    // userStoreFolder passes on.
    return {};
  }
  return found->pw_dir;
}

std::string systemError(std::string_view what, int error) {
  return std::string(what).append(": ").append(std::strerror(error));
}

Error storeError(std::string_view code, std::string detail) {
  return makeError(std::string(code), {}, std::move(detail));
}

// The detail is SQLite's message for the last failed call on db, prefixed by the file path.
Error sqliteError(std::string_view code, const fs::path& path, sqlite3* db) {
  return storeError(code, path.string() + ": " + sqlite3_errmsg(db));
}

// Owns one prepared statement; SQLite needs every statement finalised.
class Statement {
 public:
  // rc_ starts as SQLITE_ERROR and stmt_ as null, so prepared() is false unless preparation really
  // succeeded.
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  // Finalising a null statement is a no-op in SQLite, so a failed prepare needs no special case.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
  bool bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string_view may die before
    // step. Indices are 1-based, matching ?1 and ?2.
    return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
           SQLITE_OK;
  }
  int step() { return sqlite3_step(stmt_); }
  std::string columnText(int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    // The length comes from sqlite3_column_bytes, so embedded NUL bytes survive; a SQL NULL gives
    // an empty string.
    return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)))
                           : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// Creates the folder when missing; a folder we create is private to the user.
Status ensureFolder(const fs::path& folder) {
  std::error_code ec;
  // An existing folder is accepted as is; its permissions are never changed.
  if (fs::is_directory(folder, ec)) return Status::success();
  bool created = fs::create_directories(folder, ec);
  if (ec) return storeError("store-unavailable", "cannot create " + folder.string() + ": " + ec.message());
  // Only the leaf folder gets 0700; parents made by create_directories keep the default mode. A
  // failure here is ignored.
  if (created) fs::permissions(folder, fs::perms::owner_all, ec);  // best effort
  return Status::success();
}

// Creates the file owner-only, or repairs the mode of an existing one, before
// SQLite opens it: the store may hold API keys.
Status ensurePrivateFile(const fs::path& path) {
  // Without O_EXCL this both creates a missing file with mode 0600 and opens an existing one for
  // inspection.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) return storeError("store-unavailable", systemError("cannot open " + path.string(), errno));
  struct stat info {};
  Status result;
  if (::fstat(fd, &info) != 0) {
    result = storeError("store-unavailable", systemError("cannot inspect " + path.string(), errno));
  } else if (!S_ISREG(info.st_mode)) {
    result = storeError("store-unavailable", path.string() + " is not a regular file");
  } else if ((info.st_mode & 07777) != kOwnerOnly && ::fchmod(fd, kOwnerOnly) != 0) {
    // Refuse rather than keep secrets in a file others can read.
    result = storeError("store-unavailable", systemError("cannot make " + path.string() + " owner-only", errno));
  }
  ::close(fd);
  if (!result) return result;
  // SQLite gives new -wal/-shm files the database's mode; older ones may differ.
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path side = path;
    side += suffix;
    struct stat sideInfo {};
    // Side files that do not exist are skipped, and a failed chmod on them does not fail the open.
    if (::stat(side.c_str(), &sideInfo) == 0 && (sideInfo.st_mode & 07777) != kOwnerOnly) {
      ::chmod(side.c_str(), kOwnerOnly);
    }
  }
  return Status::success();
}

}  // namespace

fs::path userStoreFolder() {
  // TELVO_HOME is used exactly as given, relative paths included, and without the telvo-diru
  // subfolder.
  if (std::string home = envValue("TELVO_HOME"); !home.empty()) return home;
  // XDG asks to ignore relative paths in its variables.
  if (fs::path xdg = envValue("XDG_CONFIG_HOME"); !xdg.empty() && xdg.is_absolute()) return xdg / "telvo-diru";
  std::string home = envValue("HOME");
  if (home.empty()) home = homeFromUserDatabase();
  if (home.empty()) return {};
  // With HOME set to /home/u the folder is /home/u/.config/telvo-diru.
  return fs::path(home) / ".config" / "telvo-diru";
}

SqliteKeyValueStore::SqliteKeyValueStore(fs::path folder) {
  // path_ stays empty in this case, so path() returns an empty path.
  if (folder.empty()) {
    openError_ = "no folder for store.sqlite (no home folder found)";
    return;
  }
  path_ = std::move(folder) / kStoreFileName;
  if (Status status = open(); !status) openError_ = status.error().detail;
}

SqliteKeyValueStore::~SqliteKeyValueStore() { sqlite3_close(db_); }

Status SqliteKeyValueStore::open() {
  // Order matters: folder first, then the owner-only file, then SQLite, so SQLite never creates
  // the file itself.
  if (Status status = ensureFolder(path_.parent_path()); !status) return status;
  if (Status status = ensurePrivateFile(path_); !status) return status;
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE, since ensurePrivateFile has already created the file; FULLMUTEX puts
  // the connection in serialized mode.
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    // Two running instances may share the store; wait briefly for the other's lock.
    sqlite3_busy_timeout(db, 2000);
    rc = sqlite3_exec(db,
                      "PRAGMA journal_mode=WAL;"
                      "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"
                      " WITHOUT ROWID;",
                      nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    // db may be set even on failure, so the message comes from the connection when possible,
    // otherwise from the return code; closing a null handle is harmless.
    std::string detail = path_.string() + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return makeError("store-unavailable", {}, detail);
  }
  db_ = db;
  return Status::success();
}

// Prepares the SELECT on every call; a row gives the value, no row gives an empty optional, and
// any other step result is a read error.
Expected<std::optional<std::string>> SqliteKeyValueStore::get(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr) return makeError("store-unavailable", {}, openError_);
  Statement select(db_, "SELECT value FROM kv WHERE key = ?1");
  if (!select.prepared() || !select.bind(1, key)) return sqliteError("store-read", path_, db_);
  switch (select.step()) {
    case SQLITE_ROW: return std::optional<std::string>(select.columnText(0));
    case SQLITE_DONE: return std::optional<std::string>();
    default: return sqliteError("store-read", path_, db_);
  }
}

Status SqliteKeyValueStore::set(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr) return makeError("store-unavailable", {}, openError_);
  // The upsert replaces the value of an existing key in one statement instead of a read followed
  // by a write.
  Statement upsert(db_,
                   "INSERT INTO kv (key, value) VALUES (?1, ?2)"
                   " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  if (!upsert.prepared() || !upsert.bind(1, key) || !upsert.bind(2, value) || upsert.step() != SQLITE_DONE) {
    return sqliteError("store-write", path_, db_);
  }
  return Status::success();
}

Status SqliteKeyValueStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr) return makeError("store-unavailable", {}, openError_);
  Statement erase(db_, "DELETE FROM kv WHERE key = ?1");
  // Deleting an absent key still ends in SQLITE_DONE, so remove succeeds for missing keys.
  if (!erase.prepared() || !erase.bind(1, key) || erase.step() != SQLITE_DONE) {
    return sqliteError("store-write", path_, db_);
  }
  return Status::success();
}

std::unique_ptr<SqliteKeyValueStore> openUserStore() {
  // An empty folder still yields a store object; its calls report the missing home folder.
  return std::make_unique<SqliteKeyValueStore>(userStoreFolder());
}

}  // namespace telvo::shell
