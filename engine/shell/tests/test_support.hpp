/*
 * Provides in-memory doubles for the key-value and secret stores, whose flags make reads or writes
 * return errors, plus scope-bound helpers for test setup. LogCapture swaps the process-wide log
 * sink, ScopedEnv changes one environment variable, and TempFolder creates a unique directory.
 * Each helper saves the prior state in its constructor and puts it back in its destructor, so
 * nested instances must end in reverse order of creation.
 */
#pragma once
// In-memory stand-ins and environment helpers for the shell tests.

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "shell/kv_store.hpp"
#include "shell/secret_store.hpp"

namespace telvo::shell::test {

/// A key-value store in memory that can be told to fail.
class MemoryStore : public KeyValueStore {
 public:
  // The transparent comparator lets find take a string_view directly, without building a
  // std::string key.
  std::map<std::string, std::string, std::less<>> values;
  bool failReads = false;
  bool failWrites = false;

  // failReads is checked before the lookup, so a forced read error is returned even for keys that
  // exist. A missing key is not an error: it yields an empty optional.
  Expected<std::optional<std::string>> get(std::string_view key) override {
    if (failReads) return makeError("store-read", {}, "read error (test)");
    auto it = values.find(key);
    return it == values.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  }
  Status set(std::string_view key, std::string_view value) override {
    if (failWrites) return makeError("store-write", {}, "disk full (test)");
    values.insert_or_assign(std::string(key), std::string(value));
    return Status::success();
  }
  // Removing a missing key succeeds. With failWrites set, both set and remove return the error and
  // leave values unchanged.
  Status remove(std::string_view key) override {
    if (failWrites) return makeError("store-write", {}, "disk full (test)");
    if (auto it = values.find(key); it != values.end()) values.erase(it);
    return Status::success();
  }
};

/// A secret service in memory.
class FakeSecretStore : public SecretStore {
 public:
  std::map<std::string, std::string, std::less<>> secrets;
  // Only available() reads this flag; get, set and remove keep working when it is false.
  bool isAvailable = true;
  bool failReads = false;
  bool failWrites = false;

  bool available() override { return isAvailable; }
  Expected<std::optional<std::string>> get(std::string_view name) override {
    if (failReads) return makeError("secret-read", {}, "keyring locked (test)");
    auto it = secrets.find(name);
    return it == secrets.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  }
  Status set(std::string_view name, std::string_view secret) override {
    if (failWrites) return makeError("secret-write", {}, "prompt dismissed (test)");
    secrets.insert_or_assign(std::string(name), std::string(secret));
    return Status::success();
  }
  Status remove(std::string_view name) override {
    if (failWrites) return makeError("secret-write", {}, "prompt dismissed (test)");
    if (auto it = secrets.find(name); it != secrets.end()) secrets.erase(it);
    return Status::success();
  }
};

/// Collects log lines while alive.
class LogCapture {
 public:
  struct Line {
    std::string component, message;
  };
  LogCapture() {
    // The sink keeps this object's pointer, which is why copying is deleted: a copy would leave
    // the installed sink writing into the original.
    previous_ = log::setSink([this](std::string_view component, std::string_view message) {
      lines.push_back({std::string(component), std::string(message)});
    });
  }
  // Puts back the sink saved at construction, so a capture that ends while a newer one is alive
  // reinstalls the older sink over it.
  ~LogCapture() { log::setSink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Substring match on either the component or the message of any captured line.
  bool anyContains(std::string_view text) const {
    for (const Line& line : lines) {
      if (line.component.find(text) != std::string::npos || line.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<Line> lines;

 private:
  log::Sink previous_;
};

/// Sets (or, with no value, unsets) an environment variable while alive.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // old_ stays empty when the variable was unset, so the destructor unsets it again instead of
    // setting it to an empty value.
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

/// A fresh temporary folder, removed with its contents at the end.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, which needs the writable buffer that data()
    // gives.
    std::string pattern = (std::filesystem::temp_directory_path() / "telvo-shell-XXXXXX").string();
    // On failure path_ stays empty; path() then returns an empty path and the destructor removes
    // nothing.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace telvo::shell::test
