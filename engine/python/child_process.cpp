/*
 * Runs a child process and exchanges length-prefixed JSON messages with it over two pipes, driven
 * by asio on the engine's event loop. start creates the pipes, spawns the child with posix_spawn
 * and begins the read loop. send queues frames, and writeNext drains that queue one async_write at
 * a time; read feeds the bytes it receives into a FrameReader and hands complete messages to
 * onMessage. killed_ is the shared stop flag: once it is set, pending handlers return without
 * acting. A read error or end of stream goes through lost, which closes both pipes, reaps the
 * child and reports its wait status through onExit.
 */
#include "python/child_process.hpp"

#include "base/log.hpp"
#include "python/texts.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace telvo::python {

namespace {

namespace asio = boost::asio;
namespace json = boost::json;

constexpr std::string_view kLog = "telvo-python";

/// Collects the exit status of `pid` without blocking the loop.
void reapLater(asio::io_context& io, pid_t pid, std::function<void(int status)> done = nullptr, int attempts = 0) {
  // Polls with WNOHANG on a steady_timer instead of blocking: every 5 ms for the first 10 retries,
  // then every 20 ms. done receives the wait status once the child is reaped, or -1 when waitpid
  // fails with anything but EINTR.
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid || (r < 0 && errno != EINTR)) {
    if (done) done(r == pid ? status : -1);
    return;
  }
  // Reached after about 10×5 + 90×20 = 1850 ms of polling; polling then goes on until the signal
  // takes effect.
  if (attempts == 100) ::kill(pid, SIGKILL);  // closed its pipe but lingers: end it
  auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(attempts < 10 ? 5 : 20));
  timer->async_wait([&io, pid, done = std::move(done), attempts, timer](const boost::system::error_code&) mutable {
    reapLater(io, pid, std::move(done), attempts + 1);
  });
}

/// A descriptor at 10 or above, so the child's dup2 onto 3 and 4 never collides.
int highFd(int fd) {
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

}  // namespace

// A negative status, which reapLater passes on waitpid failure, gives the unknown text.
std::string exitText(int status) {
  if (status >= 0 && WIFEXITED(status)) return std::string(texts::kWorkerExited) + std::to_string(WEXITSTATUS(status)) + ")";
  if (status >= 0 && WIFSIGNALED(status)) return std::string(texts::kWorkerKilled) + std::to_string(WTERMSIG(status)) + ")";
  return std::string(texts::kUnknown);
}

ChildProcess::ChildProcess(asio::io_context& io, OnMessage onMessage, OnExit onExit)
    : io_(io), in_(io), out_(io), onMessage_(std::move(onMessage)), onExit_(std::move(onExit)) {}

bool ChildProcess::start(const std::vector<std::string>& command, const std::vector<std::string>* environment,
                         std::string_view processName) {
  if (command.empty()) return false;
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]), ::close(toChild[1]);
    return false;
  }
  // Without this move, a pipe end sitting on 3 or 4 could be overwritten by the other dup2 before
  // it was copied.
  for (int* fd : {&toChild[0], &toChild[1], &fromChild[0], &fromChild[1]}) *fd = highFd(*fd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets its two pipes and /dev/null for the standard streams; nothing else.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], kChildInFd);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], kChildOutFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildOutFd + 1);
  std::vector<std::string> argvStore = command;
  // argv[0] may become processName, but the executable is still found by the original path.
  const std::string path = argvStore.front();
  if (!processName.empty()) argvStore.front() = std::string(processName);
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = environment ? *environment : std::vector<std::string>{};
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // The parent's copies of the child's ends are closed on both paths, so out_ sees end-of-file
  // once the child exits.
  if (rc != 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    pid_ = -1;
    log::write(kLog, std::string("spawn failed: ") + std::strerror(rc));
    return false;
  }
  in_.assign(toChild[1]);
  out_.assign(fromChild[0]);
  // read calls shared_from_this, so the object must already be owned by a std::shared_ptr when
  // start runs.
  read();
  return true;
}

void ChildProcess::send(const json::object& message) {
  if (killed_ || !in_.is_open()) return;
  queue_.push_back(frame(message));
  // Only the first queued frame starts a write, which keeps a single async_write in flight so
  // frames never interleave.
  if (queue_.size() == 1) writeNext();
}

void ChildProcess::kill() {
  if (killed_) return;
  killed_ = true;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Unlike lost and the protocol-error path in read, kill never calls onExit.
    reapLater(io_, pid_);
  }
  boost::system::error_code ec;
  in_.close(ec);
  out_.close(ec);
}

void ChildProcess::killAndWait() {
  const pid_t pid = pid_;
  killed_ = true;
  boost::system::error_code ec;
  in_.close(ec);
  out_.close(ec);
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    int status = 0;
    // Blocks the calling thread and retries only when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void ChildProcess::read() {
  auto self = shared_from_this();
  out_.async_read_some(asio::buffer(buf_), [this, self](const boost::system::error_code& ec, std::size_t n) {
    // After kill, the pending read still completes and must not report a loss.
    if (killed_) return;
    if (ec) return lost();
    reader_.append(std::string_view(buf_.data(), n));
    while (auto m = reader_.next()) {
      onMessage_(*this, *m);
      if (killed_) return;
    }
    if (reader_.broken()) {
      log::write(kLog, "unreadable message from a child process");
      // kill runs first, so alive() is already false inside onExit.
      kill();
      onExit_(*this, std::string(texts::kWorkerProtocol));
      return;
    }
    read();
  });
}

void ChildProcess::writeNext() {
  auto self = shared_from_this();
  asio::async_write(in_, asio::buffer(queue_.front()), [this, self](const boost::system::error_code& ec, std::size_t) {
    if (killed_) return;
    if (ec) return;  // the read side reports the lost child
    // The frame is popped only after its write completes, because async_write reads from
    // queue_.front() until then.
    queue_.pop_front();
    if (!queue_.empty()) writeNext();
  });
}

void ChildProcess::lost() {
  // Setting killed_ makes every pending handler return; onExit runs only after the child is
  // reaped.
  killed_ = true;
  boost::system::error_code ec;
  in_.close(ec);
  out_.close(ec);
  auto self = shared_from_this();
  reapLater(io_, pid_, [this, self](int status) {
    log::write(kLog, "child process ended: " + exitText(status));
    onExit_(*this, exitText(status));
  });
}

}  // namespace telvo::python
