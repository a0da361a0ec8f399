#pragma once
// Secrets (the AI keys) kept outside the settings file, in the desktop's
// secret service when one is running.

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace telvo::shell {

/// Names under which the AI keys are kept.
inline constexpr std::string_view kClaudeKeySecret = "ai.claudeApiKey";
inline constexpr std::string_view kOpenAiKeySecret = "ai.openaiApiKey";

/// A store of named secrets. Implementations never log a secret.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  /// Whether the store can be used; when false, callers keep secrets elsewhere.
  virtual bool available() = 0;

  /// The secret named `name`, or no value when none is kept.
  /// Fails when the store cannot be asked.
  virtual Expected<std::optional<std::string>> get(std::string_view name) = 0;

  /// Keeps `secret` under `name`, replacing any previous one.
  virtual Status set(std::string_view name, std::string_view secret) = 0;

  /// Forgets the secret named `name`; succeeds when there was none.
  virtual Status remove(std::string_view name) = 0;
};

/// The desktop's secret service through libsecret (schema
/// "org.telvo.Diru.AiKey", attribute `key` = the secret's name).
/// Unavailable, without trying to connect or start anything, when
/// `TELVO_NO_SECRET_SERVICE=1`, when there is no D-Bus session bus, or when no
/// secret service is running or can be activated on it. Availability is
/// determined once, on first use.
class LibsecretStore final : public SecretStore {
 public:
  bool available() override;
  Expected<std::optional<std::string>> get(std::string_view name) override;
  Status set(std::string_view name, std::string_view secret) override;
  Status remove(std::string_view name) override;

 private:
  std::optional<bool> available_;
};

}  // namespace telvo::shell
