#pragma once
// The host link ("telvo-link" version 1): the protocol an embedding host
// (a drawing program showing the interface in its web view) speaks to drive
// the grid with grid calls. The page only relays messages between the host's
// channel and the engine; the protocol's state lives here. The link never
// speaks first: every message it posts answers one of the host's.

#include "python/grid_call.hpp"

#include <boost/json.hpp>

#include <deque>
#include <functional>
#include <string>

namespace telvo::hostlink {

namespace json = boost::json;

inline constexpr std::string_view kProto = "telvo-link";
inline constexpr std::int64_t kVersion = 1;

class HostLink {
 public:
  /// `post` hands an outgoing message to the page, which posts it on the channel.
  HostLink(std::function<void(const json::object&)> post, std::string gridVersion);

  /// Sets the grid the link acts on, once (later calls do nothing), and
  /// handles the messages queued so far in arrival order.
  void attach(python::GridCalls& grid);
  /// A message from the host. Anything that is not an object whose `proto`
  /// is "telvo-link" is ignored without an answer.
  void receive(const json::value& message);

  bool attached() const { return grid_ != nullptr; }
  bool handshakeDone() const { return handshake_; }

 private:
  void pump();
  void handle(const json::object& message, std::function<void()> next);
  void answer(const json::object& to, std::string_view type, json::object payload);
  void error(const json::object& to, std::string_view code, std::string message);

  std::function<void(const json::object&)> post_;
  std::string gridVersion_;
  python::GridCalls* grid_ = nullptr;
  bool handshake_ = false;
  std::uint64_t nextMessage_ = 1;
  std::deque<json::object> queue_;  ///< received before attach, then the processing chain
  bool busy_ = false;     ///< a message is being handled (a read may wait)
  bool pumping_ = false;  ///< pump() is on the stack
};

}  // namespace telvo::hostlink
