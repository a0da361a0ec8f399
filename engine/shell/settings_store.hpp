#pragma once
// Persists the settings record and the recent lists in the per-user
// key-value store; the AI keys go to the secret service when it is running.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/kv_store.hpp"
#include "shell/secret_store.hpp"
#include "shell/settings.hpp"

namespace telvo::shell {

/// Store key of the settings record (JSON object).
inline constexpr std::string_view kSettingsKey = "telvo-settings";
/// Store key of the recent files (JSON array of {name, openedAt}, newest first).
inline constexpr std::string_view kRecentFilesKey = "telvo-recent-files";
/// Store key of the recent functions (JSON array of names, newest first).
inline constexpr std::string_view kRecentFunctionsKey = "telvo-recent-functions";
/// How many recent files and recent functions are kept.
inline constexpr std::size_t kRecentLimit = 10;

/// A recently opened file.
struct RecentFile {
  std::string name;           ///< file name as opened, without any folder
  std::int64_t openedAt = 0;  ///< milliseconds since 1970-01-01 UTC
  friend bool operator==(const RecentFile&, const RecentFile&) = default;
};

/// Reads and writes the settings record and the recent lists. Reading never
/// fails: anything missing or unreadable reads as the defaults or an empty
/// list. Writing never reports failure: failures are logged under
/// "telvo-settings" and otherwise ignored. Secrets never reach the log.
class SettingsStore {
 public:
  /// Current time in milliseconds since 1970-01-01 UTC.
  using Clock = std::function<std::int64_t()>;

  /// `store` (and `secrets`, when given) must outlive this object. When
  /// `secrets` is given and available, the AI keys are kept there and the
  /// stored record carries them as empty texts; otherwise they stay in the
  /// record. An empty `clock` means the system clock.
  explicit SettingsStore(KeyValueStore& store, SecretStore* secrets = nullptr, Clock clock = {});

  /// The stored settings laid over the defaults and normalised, with the AI
  /// keys filled in from the secret store. Absent or unparsable settings give
  /// the defaults. Writes nothing.
  Settings load();

  /// Normalises `settings` and stores them, moving the AI keys to the secret
  /// store when it is available. When the secret store refuses a key, the key
  /// is kept in the record instead.
  void save(const Settings& settings);

  /// At most the first 10 stored entries, newest first; invalid entries are skipped.
  std::vector<RecentFile> recentFiles();
  /// Puts the file first with the current time, dropping older entries of the
  /// same name and any beyond the tenth. A folder part of `nameOrPath` is
  /// dropped; an empty name is ignored.
  void addRecentFile(std::string_view nameOrPath);
  /// Forgets all recent files.
  void clearRecentFiles();

  /// At most the first 10 stored function names, newest first.
  std::vector<std::string> recentFunctions();
  /// Puts `name` first, dropping equal names and any beyond the tenth; an empty name is ignored.
  void addRecentFunction(std::string_view name);

 private:
  // What the secret store is known to hold for one AI key.
  struct SecretState {
    std::optional<std::string> held;  // "" when it holds nothing; unset when unknown
    bool readFailed = false;           // then an empty key must not wipe the stored one
  };

  bool secretsAvailable();
  void fillSecrets(AiSettings& ai);
  void moveSecretsOut(AiSettings& ai);

  KeyValueStore& store_;
  SecretStore* secrets_;
  Clock clock_;
  std::array<SecretState, 2> secretStates_;  // claudeApiKey, openaiApiKey
};

}  // namespace telvo::shell
