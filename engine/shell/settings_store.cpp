/*
 * Persists the settings record and two most-recent lists as JSON texts in a key-value store, and
 * moves the AI keys into a secret service when one is available. load parses the stored record
 * over the defaults, fills empty keys from the secret service and normalises. save normalises a
 * copy, empties the keys the secret service now holds and writes the rest. secretStates_ remembers
 * per key what the service was last seen to hold, so save can skip unchanged keys, avoid wiping a
 * key it could not read and fall back to the record when the service refuses.
 */
#include "shell/settings_store.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "base/log.hpp"

namespace telvo::shell {
namespace {

namespace json = boost::json;

constexpr std::string_view kLogTag = "telvo-settings";

// Pairs a secret-service entry name with the AiSettings member that holds it; the array order is
// the index order of secretStates_.
struct SecretField {
  std::string_view name;
  std::string AiSettings::*member;
};
constexpr SecretField kSecretFields[] = {{kClaudeKeySecret, &AiSettings::claudeApiKey},
                                         {kOpenAiKeySecret, &AiSettings::openaiApiKey}};

// Used when the constructor gets an empty Clock.
std::int64_t systemMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Messages name storage keys and error details only, never stored values:
// the settings text may hold API keys.
void logFailure(std::string_view what, const Error& error) {
  std::string line(what);
  if (!error.detail.empty()) line.append(": ").append(error.detail);
  log::write(kLogTag, line);
}

void logException(std::string_view what, const std::exception& e) {
  log::write(kLogTag, std::string(what).append(": ").append(e.what()));
}

std::string joined(std::string_view a, std::string_view b) { return std::string(a).append(b); }

// The stored JSON under `key`; nothing when absent, unreadable or not JSON.
std::optional<json::value> readJson(KeyValueStore& store, std::string_view key) {
  // get yields an error, an empty optional for an absent key, or the text. Only an error is
  // logged, so an absent key reads as nothing without a log line.
  auto text = store.get(key);
  if (!text) {
    logFailure(joined("could not read ", key), text.error());
    return std::nullopt;
  }
  if (!text->has_value()) return std::nullopt;
  boost::system::error_code ec;
  // The error_code overload reports bad JSON through ec instead of throwing.
  json::value value = json::parse(**text, ec);
  if (ec) {
    log::write(kLogTag, joined(key, " is not valid JSON (" + ec.message() + "); reading it as absent"));
    return std::nullopt;
  }
  return value;
}

// Failures are logged and dropped; the caller is not told.
void writeJson(KeyValueStore& store, std::string_view key, const json::value& value) {
  if (Status status = store.set(key, json::serialize(value)); !status) {
    logFailure(joined("could not write ", key), status.error());
  }
}

// Accepts any JSON number. A uint64 is accepted only up to INT64_MAX, and a double only when it is
// finite and below 9e18 in size, so llround stays within int64; doubles are rounded to the nearest
// millisecond.
std::optional<std::int64_t> millisFrom(const json::value& value) {
  if (const std::int64_t* v = value.if_int64()) return *v;
  if (const std::uint64_t* v = value.if_uint64(); v != nullptr && *v <= INT64_MAX) return static_cast<std::int64_t>(*v);
  if (const double* v = value.if_double(); v != nullptr && std::isfinite(*v) && std::abs(*v) < 9e18) {
    return static_cast<std::int64_t>(std::llround(*v));
  }
  return std::nullopt;
}

// An entry needs an object with a non-empty string name and a numeric openedAt; other keys are
// ignored.
std::optional<RecentFile> recentFileFrom(const json::value& value) {
  const json::object* entry = value.if_object();
  if (entry == nullptr) return std::nullopt;
  const json::value* name = entry->if_contains("name");
  const json::value* openedAt = entry->if_contains("openedAt");
  if (name == nullptr || !name->is_string() || name->get_string().empty() || openedAt == nullptr) return std::nullopt;
  std::optional<std::int64_t> millis = millisFrom(*openedAt);
  if (!millis) return std::nullopt;
  return RecentFile{std::string(name->get_string()), *millis};
}

// Only "/" separates folders here: a backslash is an ordinary character in
// file names on this platform.
std::string_view withoutFolder(std::string_view path) {
  // "docs/a.xlsx" gives "a.xlsx"; a path ending in "/" gives an empty name, which addRecentFile
  // ignores.
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

SettingsStore::SettingsStore(KeyValueStore& store, SecretStore* secrets, Clock clock)
    : store_(store), secrets_(secrets), clock_(clock ? std::move(clock) : Clock(&systemMillis)) {
  // Keeps kSecretFields and secretStates_ the same length, since both are indexed together.
  static_assert(std::size(kSecretFields) == std::tuple_size_v<decltype(secretStates_)>);
}

bool SettingsStore::secretsAvailable() { return secrets_ != nullptr && secrets_->available(); }

// fillSecrets runs after fromJson so it sees which keys the record itself still carries. normalise
// runs again because a key taken from the secret service has not yet been cut to its length. Any
// exception yields the plain defaults.
Settings SettingsStore::load() {
  try {
    Settings settings;
    if (std::optional<json::value> stored = readJson(store_, kSettingsKey)) settings = fromJson(*stored);
    fillSecrets(settings.ai);
    return normalise(std::move(settings));
  } catch (const std::exception& e) {
    logException("could not load the settings", e);
    return Settings{};
  }
}

void SettingsStore::save(const Settings& settings) {
  try {
    // Works on a copy, so the caller's record keeps its keys. moveSecretsOut also updates
    // secretStates_, so a save changes this object's state even when the final write fails.
    Settings stored = normalise(settings);
    moveSecretsOut(stored.ai);
    writeJson(store_, kSettingsKey, toJson(stored));
  } catch (const std::exception& e) {
    logException("could not save the settings", e);
  }
}

void SettingsStore::fillSecrets(AiSettings& ai) {
  if (!secretsAvailable()) return;
  for (std::size_t i = 0; i < std::size(kSecretFields); ++i) {
    std::string& key = ai.*kSecretFields[i].member;
    SecretState& state = secretStates_[i];
    if (!key.empty()) {
      // Kept in the record while the secret service was away; the next save moves it.
      state = {};
      continue;
    }
    // Reached only for keys the record left empty.
    auto secret = secrets_->get(kSecretFields[i].name);
    if (!secret) {
      logFailure(joined("could not read ", kSecretFields[i].name) + " from the secret service", secret.error());
      state = {.held = std::nullopt, .readFailed = true};
      continue;
    }
    // An absent secret reads as an empty key, and the state records that the service holds
    // nothing.
    key = secret->value_or(std::string());
    state = {.held = key, .readFailed = false};
  }
}

void SettingsStore::moveSecretsOut(AiSettings& ai) {
  if (!secretsAvailable()) return;  // keys stay in the record; the store file is owner-only
  for (std::size_t i = 0; i < std::size(kSecretFields); ++i) {
    std::string_view name = kSecretFields[i].name;
    std::string& key = ai.*kSecretFields[i].member;
    SecretState& state = secretStates_[i];
    // A key equal to what the service already holds is just emptied in the record, with no call to
    // the service; this includes an empty key when the service is known to hold nothing.
    if (state.held && *state.held == key) {
      key.clear();
      continue;
    }
    if (key.empty()) {
      if (state.readFailed) continue;  // we never saw the stored key; do not wipe it
      // Reached with an empty key and a readable state. That state may be unknown, as it is after
      // construction when save comes before any load, so the stored secret is removed then too.
      if (Status status = secrets_->remove(name); status) {
        state = {.held = std::string(), .readFailed = false};
      } else {
        logFailure(joined("could not remove ", name) + " from the secret service", status.error());
        // After a failed removal the state is unknown, so the next save with an empty key tries to
        // remove again.
        state = {};
      }
      continue;
    }
    // A new or changed key is stored in the service and emptied in the record. On refusal it stays
    // in the record and the state becomes unknown, so the next save tries the service again.
    if (Status status = secrets_->set(name, key); status) {
      state = {.held = key, .readFailed = false};
      key.clear();
    } else {
      logFailure(joined("could not keep ", name) + " in the secret service; keeping it in the settings store",
                 status.error());
      state = {};
    }
  }
}

// Only the first kRecentLimit stored entries are examined, so invalid ones among them shorten the
// result rather than letting later entries in.
std::vector<RecentFile> SettingsStore::recentFiles() {
  std::vector<RecentFile> files;
  try {
    std::optional<json::value> stored = readJson(store_, kRecentFilesKey);
    if (!stored || !stored->is_array()) return files;
    const json::array& entries = stored->get_array();
    for (std::size_t i = 0; i < entries.size() && i < kRecentLimit; ++i) {
      if (std::optional<RecentFile> file = recentFileFrom(entries[i])) files.push_back(std::move(*file));
    }
  } catch (const std::exception& e) {
    logException("could not read the recent files", e);
  }
  return files;
}

void SettingsStore::addRecentFile(std::string_view nameOrPath) {
  try {
    std::string_view name = withoutFolder(nameOrPath);
    if (name.empty()) return;
    // Read-modify-write: names compare exactly, case included, and the new entry's time comes from
    // clock_.
    std::vector<RecentFile> files = recentFiles();
    std::erase_if(files, [&](const RecentFile& file) { return file.name == name; });
    files.insert(files.begin(), RecentFile{std::string(name), clock_()});
    if (files.size() > kRecentLimit) files.resize(kRecentLimit);
    json::array entries;
    for (const RecentFile& file : files) entries.push_back(json::object{{"name", file.name}, {"openedAt", file.openedAt}});
    writeJson(store_, kRecentFilesKey, entries);
  } catch (const std::exception& e) {
    logException("could not add a recent file", e);
  }
}

void SettingsStore::clearRecentFiles() {
  // Removing the key makes recentFiles read an empty list.
  if (Status status = store_.remove(kRecentFilesKey); !status) {
    logFailure(joined("could not delete ", kRecentFilesKey), status.error());
  }
}

// Empty and non-string entries are skipped but still count toward the first kRecentLimit entries
// examined.
std::vector<std::string> SettingsStore::recentFunctions() {
  std::vector<std::string> names;
  try {
    std::optional<json::value> stored = readJson(store_, kRecentFunctionsKey);
    if (!stored || !stored->is_array()) return names;
    const json::array& entries = stored->get_array();
    for (std::size_t i = 0; i < entries.size() && i < kRecentLimit; ++i) {
      if (const json::string* name = entries[i].if_string(); name != nullptr && !name->empty()) names.emplace_back(*name);
    }
  } catch (const std::exception& e) {
    logException("could not read the recent functions", e);
  }
  return names;
}

void SettingsStore::addRecentFunction(std::string_view name) {
  try {
    if (name.empty()) return;
    std::vector<std::string> names = recentFunctions();
    // Removes every stored name equal to name before putting it first, so each name appears once,
    // then cuts the list back to kRecentLimit.
    std::erase(names, name);
    names.insert(names.begin(), std::string(name));
    if (names.size() > kRecentLimit) names.resize(kRecentLimit);
    json::array entries;
    for (const std::string& n : names) entries.emplace_back(std::string_view(n));
    writeJson(store_, kRecentFunctionsKey, entries);
  } catch (const std::exception& e) {
    logException("could not add a recent function", e);
  }
}

}  // namespace telvo::shell
