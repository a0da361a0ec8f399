#include "python/runner.hpp"

#include "base/log.hpp"
#include "python/framing.hpp"
#include "python/texts.hpp"
#include "python/worker.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <array>
#include <cstring>
#include <deque>

extern char** environ;

namespace telvo::python {

namespace {

namespace asio = boost::asio;
namespace json = boost::json;

constexpr std::string_view kLog = "telvo-python";

/// Collects the exit status of `pid` without blocking the loop.
void reapLater(asio::io_context& io, pid_t pid, std::function<void(int status)> done = nullptr, int attempts = 0) {
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid || (r < 0 && errno != EINTR)) {
    if (done) done(r == pid ? status : -1);
    return;
  }
  if (attempts == 100) ::kill(pid, SIGKILL);  // closed its pipe but lingers: end it
  auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(attempts < 10 ? 5 : 20));
  timer->async_wait([&io, pid, done = std::move(done), attempts, timer](const boost::system::error_code&) mutable {
    reapLater(io, pid, std::move(done), attempts + 1);
  });
}

std::string exitText(int status) {
  if (status >= 0 && WIFEXITED(status)) return std::string(texts::kWorkerExited) + std::to_string(WEXITSTATUS(status)) + ")";
  if (status >= 0 && WIFSIGNALED(status)) return std::string(texts::kWorkerKilled) + std::to_string(WTERMSIG(status)) + ")";
  return std::string(texts::kUnknown);
}

/// A descriptor at 10 or above, so the child's dup2 onto 3 and 4 never collides.
int highFd(int fd) {
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

}  // namespace

/// The child process and its two pipes.
class ScriptRunner::Worker : public std::enable_shared_from_this<Worker> {
 public:
  using OnMessage = std::function<void(Worker&, const json::object&)>;
  using OnExit = std::function<void(Worker&, const std::string&)>;

  Worker(asio::io_context& io, OnMessage onMessage, OnExit onExit)
      : io_(io), in_(io), out_(io), onMessage_(std::move(onMessage)), onExit_(std::move(onExit)) {}

  /// Starts the child; false when it could not be started.
  bool start(const std::vector<std::string>& command) {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
      ::close(toChild[0]), ::close(toChild[1]);
      return false;
    }
    for (int* fd : {&toChild[0], &toChild[1], &fromChild[0], &fromChild[1]}) *fd = highFd(*fd);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets its two pipes and /dev/null for the standard streams; nothing else.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], kWorkerInFd);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], kWorkerOutFd);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, kWorkerOutFd + 1);
    std::vector<std::string> argvStore = command;
    std::string path = argvStore.front();
    if (path == "/proc/self/exe") argvStore.front() = "telvo-python";
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (rc != 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      pid_ = -1;
      log::write(kLog, std::string("spawn failed: ") + std::strerror(rc));
      return false;
    }
    in_.assign(toChild[1]);
    out_.assign(fromChild[0]);
    read();
    return true;
  }

  void send(const json::object& message) {
    if (killed_ || !in_.is_open()) return;
    queue_.push_back(frame(message));
    if (queue_.size() == 1) writeNext();
  }

  /// SIGKILL; the pipes close and the child is reaped in the background.
  void kill() {
    if (killed_) return;
    killed_ = true;
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reapLater(io_, pid_);
    }
    boost::system::error_code ec;
    in_.close(ec);
    out_.close(ec);
  }

  /// For the runner's destructor: kill and wait (the loop is no longer running).
  void killAndWait() {
    const pid_t pid = pid_;
    killed_ = true;
    boost::system::error_code ec;
    in_.close(ec);
    out_.close(ec);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

 private:
  void read() {
    auto self = shared_from_this();
    out_.async_read_some(asio::buffer(buf_), [this, self](const boost::system::error_code& ec, std::size_t n) {
      if (killed_) return;
      if (ec) return lost();
      reader_.append(std::string_view(buf_.data(), n));
      while (auto m = reader_.next()) {
        onMessage_(*this, *m);
        if (killed_) return;
      }
      if (reader_.broken()) {
        log::write(kLog, "unreadable message from the worker");
        kill();
        onExit_(*this, std::string(texts::kWorkerProtocol));
        return;
      }
      read();
    });
  }

  void writeNext() {
    auto self = shared_from_this();
    asio::async_write(in_, asio::buffer(queue_.front()), [this, self](const boost::system::error_code& ec, std::size_t) {
      if (killed_) return;
      if (ec) return;  // the read side reports the lost child
      queue_.pop_front();
      if (!queue_.empty()) writeNext();
    });
  }

  /// The child closed its pipe: it has ended (or is ending).
  void lost() {
    killed_ = true;
    boost::system::error_code ec;
    in_.close(ec);
    out_.close(ec);
    auto self = shared_from_this();
    reapLater(io_, pid_, [this, self](int status) {
      log::write(kLog, "worker ended: " + exitText(status));
      onExit_(*this, exitText(status));
    });
  }

  asio::io_context& io_;
  asio::posix::stream_descriptor in_;
  asio::posix::stream_descriptor out_;
  OnMessage onMessage_;
  OnExit onExit_;
  pid_t pid_ = -1;
  bool killed_ = false;
  std::array<char, 65536> buf_{};
  FrameReader reader_;
  std::deque<std::string> queue_;
};

json::object RunResult::toJson() const {
  json::object o{{"ok", ok}, {"stdout", output}};
  if (error) o["error"] = *error;
  if (ms) o["ms"] = *ms;
  if (stopped) o["stopped"] = true;
  return o;
}

ScriptRunner::ScriptRunner(asio::io_context& io, GridCalls& grid, RunnerOptions options)
    : io_(io), grid_(grid), options_(std::move(options)) {
  if (options_.workerCommand.empty()) options_.workerCommand = {"/proc/self/exe", "--python-worker"};
  // A write to a worker that just died must fail with EPIPE, not end the application.
  std::signal(SIGPIPE, SIG_IGN);
}

ScriptRunner::~ScriptRunner() {
  *alive_ = false;
  if (worker_) worker_->killAndWait();
}

std::uint64_t ScriptRunner::run(std::string code, Done done, Output output, std::string unitId) {
  if (current_) {
    RunResult busy;
    busy.error = std::string(texts::kBusy);
    if (done) done(busy);
    return 0;
  }
  if (unitId.empty()) {
    if (auto* book = grid_.kit().activeWorkbook()) unitId = book->id();
  }
  const std::uint64_t id = nextRunId_++;
  current_ = Run{id, std::move(unitId), {}, std::move(output), std::move(done)};
  if (!worker_) {
    ready_ = false;
    worker_ = std::make_shared<Worker>(
        io_, [this](Worker& w, const json::object& m) { onMessage(w, m); },
        [this, alive = alive_](Worker& w, const std::string& message) {
          if (*alive) onWorkerExit(w, message);
        });
    if (!worker_->start(options_.workerCommand)) {
      worker_.reset();
      RunResult failed;
      failed.error = std::string(texts::kWorkerFailure) + std::string(texts::kWorkerNotStarted);
      finish(std::move(failed));
      return id;
    }
  }
  worker_->send({{"type", "run"}, {"id", static_cast<std::int64_t>(id)}, {"code", std::move(code)}});
  return id;
}

void ScriptRunner::stop() {
  discardWorker();
  if (!current_) return;
  RunResult stopped;
  stopped.output = current_->output;
  stopped.error = std::string(texts::kStopped);
  stopped.stopped = true;
  finish(std::move(stopped));
}

void ScriptRunner::discardWorker() {
  if (worker_) worker_->kill();
  worker_.reset();
  ready_ = false;
}

void ScriptRunner::finish(RunResult result) {
  if (!current_) return;
  Run run = std::move(*current_);
  current_.reset();
  if (run.onDone) run.onDone(result);
}

void ScriptRunner::onWorkerExit(Worker& from, const std::string& message) {
  if (worker_.get() != &from) return;  // an earlier, discarded worker
  discardWorker();
  if (!current_) return;
  RunResult failed;
  failed.output = current_->output;
  failed.error = std::string(texts::kWorkerFailure) + (message.empty() ? std::string(texts::kUnknown) : message);
  finish(std::move(failed));
}

void ScriptRunner::onMessage(Worker& from, const json::object& m) {
  if (worker_.get() != &from) return;
  const auto* typeValue = m.if_contains("type");
  const std::string_view type = typeValue && typeValue->is_string() ? std::string_view(typeValue->get_string()) : std::string_view();
  if (type == "ready") {
    ready_ = true;
    return;
  }
  if (!current_) return;
  if (type == "out") {
    const auto* text = m.if_contains("text");
    if (!text || !text->is_string()) return;
    const std::string t(text->get_string());
    current_->output += t;
    current_->output += '\n';
    if (current_->onOutput) current_->onOutput(t);
  } else if (type == "grid") {
    const auto* callId = m.if_contains("callId");
    const auto* method = m.if_contains("method");
    const auto* payload = m.if_contains("payload");
    if (!callId || !callId->is_number() || !method || !method->is_string() || !payload || !payload->is_string()) return;
    // The reply goes to this worker only; after a stop it is dropped.
    std::weak_ptr<Worker> target = worker_;
    grid_.executeJson(current_->unitId, method->get_string(), payload->get_string(),
                      [target, id = *callId](std::string reply) {
                        if (auto w = target.lock()) w->send({{"type", "grid-reply"}, {"callId", id}, {"json", std::move(reply)}});
                      });
  } else if (type == "done") {
    const auto* idValue = m.if_contains("id");
    if (!idValue || !idValue->is_int64() || static_cast<std::uint64_t>(idValue->get_int64()) != current_->id) return;
    RunResult result;
    const auto* ok = m.if_contains("ok");
    result.ok = ok && ok->is_bool() && ok->get_bool();
    if (const auto* e = m.if_contains("error"); e && e->is_string()) result.error = std::string(e->get_string());
    if (const auto* ms = m.if_contains("ms"); ms && ms->is_int64()) result.ms = ms->get_int64();
    const std::uint64_t runId = current_->id;
    auto complete = [this, alive = alive_, runId, result = std::move(result)](bool) mutable {
      if (!*alive || !current_ || current_->id != runId) return;
      result.output = current_->output;
      finish(std::move(result));
    };
    // The panel reports the end once the workbook shows the script's results.
    if (const auto& wait = grid_.calculationWait()) {
      wait(std::chrono::milliseconds(options_.endOfRunWaitMs), std::move(complete));
    } else {
      complete(true);
    }
  }
}

}  // namespace telvo::python
