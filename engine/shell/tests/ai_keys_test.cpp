#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "shell/secret_store.hpp"
#include "shell/settings_store.hpp"
#include "test_support.hpp"

namespace telvo::shell {
namespace {

namespace json = boost::json;
using test::FakeSecretStore;
using test::LogCapture;
using test::MemoryStore;
using test::ScopedEnv;
using test::TempFolder;

constexpr std::string_view kClaudeKey = "sk-ant-SECRET-0123456789";
constexpr std::string_view kOpenAiKey = "sk-oai-SECRET-9876543210";
constexpr std::string_view kNewClaudeKey = "sk-ant-SECRET-rotated-42";

Settings withKeys() {
  Settings s;
  s.ai.provider = AiProvider::Claude;
  s.ai.claudeApiKey = kClaudeKey;
  s.ai.openaiApiKey = kOpenAiKey;
  return s;
}

// One text field of the `ai` record as stored.
std::string storedAiText(MemoryStore& kv, std::string_view field) {
  json::value stored = json::parse(kv.values.at(std::string(kSettingsKey)));
  const json::value& value = stored.at("ai").at(field);
  return value.is_string() ? std::string(value.get_string()) : "<not a text>";
}

struct SecretCase {
  const char* name;
  bool serviceAvailable;
  bool serviceRefusesWrites;
  bool keysInSettingsText;  // else carried as empty texts
  bool keysInService;
  friend void PrintTo(const SecretCase& c, std::ostream* os) { *os << c.name; }
};

constexpr SecretCase kSecretCases[] = {
    {"service_keeps_keys", true, false, false, true},
    {"no_service", false, false, true, false},
    {"service_refuses_keys", true, true, true, false},
};

class AiKeyTest : public ::testing::TestWithParam<SecretCase> {};

TEST_P(AiKeyTest, KeysGoWhereTheyAreSafeAndNeverToTheLog) {
  const SecretCase& c = GetParam();
  MemoryStore kv;
  FakeSecretStore secrets;
  secrets.isAvailable = c.serviceAvailable;
  secrets.failWrites = c.serviceRefusesWrites;
  LogCapture log;

  SettingsStore(kv, &secrets).save(withKeys());

  EXPECT_EQ(storedAiText(kv, "claudeApiKey"), c.keysInSettingsText ? kClaudeKey : "");
  EXPECT_EQ(storedAiText(kv, "openaiApiKey"), c.keysInSettingsText ? kOpenAiKey : "");
  EXPECT_EQ(secrets.secrets.contains(kClaudeKeySecret), c.keysInService);
  EXPECT_EQ(secrets.secrets.contains(kOpenAiKeySecret), c.keysInService);
  if (c.keysInService) {
    EXPECT_EQ(secrets.secrets.at(std::string(kClaudeKeySecret)), kClaudeKey);
    EXPECT_EQ(secrets.secrets.at(std::string(kOpenAiKeySecret)), kOpenAiKey);
  }

  SettingsStore later(kv, &secrets);
  Settings loaded = later.load();
  EXPECT_EQ(loaded, withKeys());

  // Make the store fail too, so that every failure path has something to log.
  kv.failWrites = true;
  loaded.ai.claudeApiKey = kNewClaudeKey;
  later.save(loaded);
  EXPECT_FALSE(log.lines.empty());
  for (std::string_view key : {kClaudeKey, kOpenAiKey, kNewClaudeKey}) EXPECT_FALSE(log.anyContains(key)) << key;
}

INSTANTIATE_TEST_SUITE_P(Settings, AiKeyTest, ::testing::ValuesIn(kSecretCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AiKeys, MoveToTheServiceWhenItAppearsAndClearingRemovesThem) {
  MemoryStore kv;
  FakeSecretStore secrets;
  secrets.isAvailable = false;
  SettingsStore(kv, &secrets).save(withKeys());
  ASSERT_EQ(storedAiText(kv, "claudeApiKey"), kClaudeKey);

  secrets.isAvailable = true;
  SettingsStore store(kv, &secrets);
  Settings settings = store.load();
  EXPECT_EQ(settings, withKeys());
  store.save(settings);
  EXPECT_EQ(storedAiText(kv, "claudeApiKey"), "");
  EXPECT_EQ(secrets.secrets.at(std::string(kClaudeKeySecret)), kClaudeKey);

  settings.ai.claudeApiKey.clear();
  store.save(settings);
  EXPECT_FALSE(secrets.secrets.contains(kClaudeKeySecret));
  EXPECT_EQ(secrets.secrets.at(std::string(kOpenAiKeySecret)), kOpenAiKey);
  EXPECT_EQ(SettingsStore(kv, &secrets).load().ai.claudeApiKey, "");
}

TEST(AiKeys, KeyThatCouldNotBeReadIsNotWipedBySaving) {
  MemoryStore kv;
  FakeSecretStore secrets;
  SettingsStore(kv, &secrets).save(withKeys());

  secrets.failReads = true;
  SettingsStore store(kv, &secrets);
  Settings settings = store.load();
  EXPECT_EQ(settings.ai.claudeApiKey, "");
  settings.theme = Theme::Dark;
  store.save(settings);
  EXPECT_EQ(secrets.secrets.at(std::string(kClaudeKeySecret)), kClaudeKey);
  EXPECT_EQ(secrets.secrets.at(std::string(kOpenAiKeySecret)), kOpenAiKey);
}

TEST(LibsecretStore, UnavailableWithoutASessionBus) {
  TempFolder runtime;
  struct Case {
    const char* name;
    std::optional<std::string> disabled, busAddress, runtimeDir;
  };
  const Case cases[] = {
      {"disabled", "1", std::nullopt, runtime.path().string()},
      {"no_bus_address", std::nullopt, std::nullopt, runtime.path().string()},
      {"no_bus_at_address", std::nullopt, "unix:path=" + (runtime.path() / "missing").string(), std::nullopt},
      {"autolaunch_only", std::nullopt, "autolaunch:", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv disabled("TELVO_NO_SECRET_SERVICE", c.disabled);
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.busAddress);
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", c.runtimeDir);
    LibsecretStore secrets;
    EXPECT_FALSE(secrets.available()) << c.name;
    EXPECT_FALSE(secrets.get(kClaudeKeySecret)) << c.name;
    EXPECT_FALSE(secrets.set(kClaudeKeySecret, kClaudeKey)) << c.name;
    EXPECT_FALSE(secrets.remove(kClaudeKeySecret)) << c.name;
  }
}

}  // namespace
}  // namespace telvo::shell
