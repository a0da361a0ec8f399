#pragma once
// The engine side of the program: settings, the workbook session and the
// loopback server, all driven by one event loop.

#include "bridge/api.hpp"
#include "bridge/server.hpp"
#include "shell/kv_store.hpp"
#include "shell/secret_store.hpp"
#include "shell/session.hpp"
#include "shell/settings_store.hpp"

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <memory>
#include <optional>

namespace telvo::desktop {

struct EngineOptions {
  std::uint16_t port = 0;
  std::optional<std::filesystem::path> uiDir;  ///< serve files from disk instead of the embedded table
  bool devOrigins = false;
  bool platformDark = false;
};

class EngineApp {
 public:
  /// Builds everything and binds the server; throws when the port is taken.
  explicit EngineApp(EngineOptions options);
  ~EngineApp();

  boost::asio::io_context& loop() { return loop_; }
  std::string url() const { return server_->url(); }
  /// Runs the event loop until stop().
  void run();
  /// Thread-safe.
  void stop();

 private:
  boost::asio::io_context loop_;
  std::unique_ptr<shell::SqliteKeyValueStore> store_;
  std::unique_ptr<shell::SecretStore> secrets_;
  std::unique_ptr<shell::SettingsStore> settings_;
  std::unique_ptr<shell::WorkbookSession> session_;
  std::unique_ptr<bridge::BridgeServer> server_;
  std::unique_ptr<bridge::BridgeApi> api_;
};

}  // namespace telvo::desktop
