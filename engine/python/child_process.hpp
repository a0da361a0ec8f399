#pragma once
// A child process of the engine that talks over two pipes in framed JSON
// messages (the script worker, the cell-function sandboxes). It lives on the
// engine's event loop: reads and writes never block it, and the child is
// reaped in the background.

#include "python/framing.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/json.hpp>

#include <sys/types.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::python {

/// Descriptors of a child's pipes: messages in, messages out.
inline constexpr int kChildInFd = 3;
inline constexpr int kChildOutFd = 4;

class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
 public:
  using OnMessage = std::function<void(ChildProcess&, const boost::json::object&)>;
  /// The child ended or broke the protocol; the text says how.
  using OnExit = std::function<void(ChildProcess&, const std::string&)>;

  ChildProcess(boost::asio::io_context& io, OnMessage onMessage, OnExit onExit);
  virtual ~ChildProcess() = default;

  /// Starts `command` with its pipes on descriptors 3 and 4, /dev/null for
  /// the standard streams and no other descriptor. `environment` is the
  /// child's whole environment ("NAME=value"); nothing means the engine's own.
  /// False when it could not be started.
  bool start(const std::vector<std::string>& command, const std::vector<std::string>* environment = nullptr,
             std::string_view processName = {});
  void send(const boost::json::object& message);
  /// SIGKILL; the pipes close and the child is reaped in the background.
  void kill();
  /// Kill and wait (for destructors, when the loop no longer runs).
  void killAndWait();
  pid_t pid() const { return pid_; }
  bool alive() const { return !killed_; }

 private:
  void read();
  void writeNext();
  void lost();

  boost::asio::io_context& io_;
  boost::asio::posix::stream_descriptor in_;
  boost::asio::posix::stream_descriptor out_;
  OnMessage onMessage_;
  OnExit onExit_;
  pid_t pid_ = -1;
  bool killed_ = false;
  std::array<char, 65536> buf_{};
  FrameReader reader_;
  std::deque<std::string> queue_;
};

/// "süreç beklenmedik biçimde kapandı (…)" for a wait status.
std::string exitText(int status);

}  // namespace telvo::python
