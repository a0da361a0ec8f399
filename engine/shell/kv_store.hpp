#pragma once
// The per-user key-value store of strings: one SQLite file, one table of
// key → text. Several subsystems keep their own `telvo-…` keys in it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

struct sqlite3;

namespace telvo::shell {

/// A persistent map of string keys to string values.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;

  /// Returns the value stored under `key`, or no value when the key is absent.
  /// Fails only when the store cannot be read.
  virtual Expected<std::optional<std::string>> get(std::string_view key) = 0;

  /// Stores `value` under `key`, replacing any previous value.
  virtual Status set(std::string_view key, std::string_view value) = 0;

  /// Deletes `key`; succeeds when the key was already absent.
  virtual Status remove(std::string_view key) = 0;
};

/// File name of the store inside its folder.
inline constexpr std::string_view kStoreFileName = "store.sqlite";

/// The folder of the per-user store: `$TELVO_HOME` when set, else
/// `$XDG_CONFIG_HOME/telvo-diru`, else `~/.config/telvo-diru`. Empty when no
/// home folder can be found.
std::filesystem::path userStoreFolder();

/// A KeyValueStore in `<folder>/store.sqlite` (WAL journal). The folder is
/// created when missing, and the file is kept readable by its owner only
/// (mode 0600, repaired on open), since it may hold API keys.
class SqliteKeyValueStore final : public KeyValueStore {
 public:
  /// Opens or creates the store. Never fails: a store that cannot be opened
  /// answers every call with an error carrying the reason.
  explicit SqliteKeyValueStore(std::filesystem::path folder);
  ~SqliteKeyValueStore() override;
  SqliteKeyValueStore(const SqliteKeyValueStore&) = delete;
  SqliteKeyValueStore& operator=(const SqliteKeyValueStore&) = delete;

  /// Whether the file was opened; when false every call fails.
  bool isOpen() const { return db_ != nullptr; }
  /// Full path of the store file.
  const std::filesystem::path& path() const { return path_; }

  Expected<std::optional<std::string>> get(std::string_view key) override;
  Status set(std::string_view key, std::string_view value) override;
  Status remove(std::string_view key) override;

 private:
  Status open();

  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  std::string openError_;
  std::mutex mutex_;
};

/// Opens the store of the current user in userStoreFolder().
std::unique_ptr<SqliteKeyValueStore> openUserStore();

}  // namespace telvo::shell
