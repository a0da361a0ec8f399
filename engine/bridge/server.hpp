#pragma once
// The loopback server: HTTP for the interface files and one WebSocket
// endpoint, /bridge, for requests, replies and events. Only 127.0.0.1; a
// request whose Host is not the server's own address is refused (421), so a
// page on another name that resolves to 127.0.0.1 gets nothing; the first
// WebSocket message must carry the per-run token, and the upgrade is refused
// unless the Origin is the server's own. Sizes are bounded by the limits in
// bridge/protocol.hpp.

#include "base/expected.hpp"
#include "bridge/protocol.hpp"
#include "bridge/static_files.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace telvo::bridge {

namespace json = boost::json;

struct ServerOptions {
  std::uint16_t port = 0;  ///< 0 = any free port
  std::string token;       ///< 64 hex characters; empty = a fresh random one
  bool devOrigins = false; ///< also accept the development server's origin and host (port 5173)
};

/// 256 random bits as 64 lowercase hex characters.
std::string newToken();

class BridgeServer {
 public:
  /// Binds and starts accepting on `io`; throws when the port cannot be bound.
  BridgeServer(boost::asio::io_context& io, ServerOptions options, StaticFiles files, RequestHandler handler);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  std::uint16_t port() const;
  const std::string& token() const;
  /// The address to open, with the token in the fragment.
  std::string url() const;
  /// Sends an event to every authenticated connection.
  void broadcast(std::string_view event, const json::value& data);
  /// Number of authenticated connections.
  std::size_t connections() const;
  /// Called whenever a connection authenticates (the handler may push state).
  void onConnected(std::function<void(Connection&)> fn);
  void stop();

  struct Impl;  ///< lives in server.cpp, with the connections that share it

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace telvo::bridge
