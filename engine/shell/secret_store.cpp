/*
 * Keeps named secrets, such as AI keys, in the desktop secret service through libsecret, under one
 * schema with a single "key" attribute that holds the secret's name. Before any call, available()
 * probes once per store object whether the session bus exists and whether the secret service owns
 * or can be started under its bus name, and caches the result. get, set and remove then map
 * libsecret results and GErrors onto Expected and Status, turning an unavailable service into a
 * "secret-unavailable" error.
 */
#include "shell/secret_store.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "shell/texts.hpp"

namespace telvo::shell {
namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
// One second per bus call while probing, so a stalled bus cannot hold up the first store call for
// long.
constexpr int kProbeTimeoutMs = 1000;

const SecretSchema* aiKeySchema() {
  // Built once on first use; zero-initialisation leaves the remaining attribute slots empty, which
  // ends libsecret's attribute list.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.telvo.Diru.AiKey";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

std::string labelFor(std::string_view name) {
  if (name == kClaudeKeySecret) return std::string(texts::kClaudeKeyLabel);
  if (name == kOpenAiKeySecret) return std::string(texts::kOpenAiKeyLabel);
  // Unknown names get a generic prefixed label, so every stored item still carries a readable
  // label.
  return std::string(texts::kOtherSecretLabelPrefix).append(name);
}

bool forcedOff() {
  const char* value = std::getenv("TELVO_NO_SECRET_SERVICE");
  // Only the exact value "1" disables the service; "true" or "0" leave it on.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Only a bus that already exists counts: GLib would otherwise try to start
// one through dbus-launch, which is neither quick nor quiet.
bool sessionBusExists() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    // An address asking for autolaunch counts as no bus, since connecting to it would start one.
    return std::strstr(address, "autolaunch:") == nullptr;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  // Without an address, the conventional socket at $XDG_RUNTIME_DIR/bus must exist and be a
  // socket.
  return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Calls a method of the bus itself; null on any failure.
GVariant* callBus(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* replyType) {
  GError* error = nullptr;
  // NO_AUTO_START keeps the bus itself from being started for this call. The floating parameters
  // variant is consumed by the call, and errors are discarded because callers only need a null
  // reply.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, parameters, replyType,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeTimeoutMs, nullptr, &error);
  g_clear_error(&error);
  return reply;
}

bool secretServiceOnBus(GDBusConnection* bus) {
  gboolean owned = FALSE;
  if (GVariant* reply = callBus(bus, "NameHasOwner", g_variant_new("(s)", kSecretServiceName), G_VARIANT_TYPE("(b)"))) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  // Either a running owner of the name or an activatable name counts as available.
  if (owned) return true;
  // Keyrings are usually started on demand by the bus.
  bool activatable = false;
  if (GVariant* reply = callBus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
    GVariant* names = g_variant_get_child_value(reply, 0);
    gsize count = 0;
    const gchar** list = g_variant_get_strv(names, &count);
    for (gsize i = 0; i < count && !activatable; ++i) activatable = std::strcmp(list[i], kSecretServiceName) == 0;
    g_free(list);
    g_variant_unref(names);
    g_variant_unref(reply);
  }
  return activatable;
}

bool probeSecretService() {
  if (forcedOff() || !sessionBusExists()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // The shared connection would otherwise end the whole process when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  bool found = secretServiceOnBus(bus);
  g_object_unref(bus);
  return found;
}

Error secretError(std::string_view code, GError* error) {
  std::string detail = "secret service: ";
  // A null error occurs when a store call reports failure without a GError; the detail then reads
  // "unknown failure". The GError is freed here, so callers must not use it afterwards.
  detail += error != nullptr && error->message != nullptr ? error->message : "unknown failure";
  g_clear_error(&error);
  return makeError(std::string(code), {}, std::move(detail));
}

Error unavailableError() { return makeError("secret-unavailable", {}, "secret service: not available"); }

}  // namespace

bool LibsecretStore::available() {
  // The probe runs only on the first call; a false result is cached too, so a service started
  // later is not seen by this object.
  if (!available_) available_ = probeSecretService();
  return *available_;
}

Expected<std::optional<std::string>> LibsecretStore::get(std::string_view name) {
  if (!available()) return unavailableError();
  std::string key(name);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(aiKeySchema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error != nullptr) return secretError("secret-read", error);
  // A null result without an error means nothing is stored under this name.
  if (secret == nullptr) return std::optional<std::string>();
  std::optional<std::string> value(secret);
  secret_password_free(secret);  // wipes the copy libsecret handed out
  return value;
}

Status LibsecretStore::set(std::string_view name, std::string_view secret) {
  if (!available()) return unavailableError();
  std::string key(name);
  std::string label = labelFor(name);
  std::string value(secret);
  GError* error = nullptr;
  // Secrets go to the default collection, labelled through labelFor; an item with the same
  // attributes is replaced.
  gboolean stored = secret_password_store_sync(aiKeySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                               nullptr, &error, "key", key.c_str(), nullptr);
  if (error != nullptr || !stored) return secretError("secret-write", error);
  return Status::success();
}

Status LibsecretStore::remove(std::string_view name) {
  if (!available()) return unavailableError();
  std::string key(name);
  GError* error = nullptr;
  // Returns false without an error when nothing was stored.
  secret_password_clear_sync(aiKeySchema(), nullptr, &error, "key", key.c_str(), nullptr);
  // Only a GError counts as failure, so removing a name that was never stored succeeds.
  if (error != nullptr) return secretError("secret-write", error);
  return Status::success();
}

}  // namespace telvo::shell
