/*
 * Runs Python scripts one at a time in a long-lived worker child process and reports how each run
 * ends. run() starts the worker on first use, sends it the code and keeps the run in `current_`.
 * The worker's messages flow through onMessage: output is collected, grid calls go to `grid_` and
 * their replies come back, and "done" ends the run through finish(). stop() and the worker's exit
 * drop the worker, so later messages from it fail the `worker_` identity check. `alive_` keeps
 * callbacks that fire after destruction from touching the runner.
 */
#include "python/runner.hpp"

#include "base/log.hpp"
#include "python/child_process.hpp"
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

}  // namespace

/// The child process and its two pipes.
class ScriptRunner::Worker : public ChildProcess {
 public:
  Worker(asio::io_context& io, std::function<void(Worker&, const json::object&)> onMessage,
         std::function<void(Worker&, const std::string&)> onExit)
      : ChildProcess(
            io, [onMessage = std::move(onMessage)](ChildProcess& c, const json::object& m) { onMessage(static_cast<Worker&>(c), m); },
            [onExit = std::move(onExit)](ChildProcess& c, const std::string& t) { onExit(static_cast<Worker&>(c), t); }) {}
  // The third argument is set only when the worker is this executable; any other command gets an
  // empty view.
  bool start(const std::vector<std::string>& command) {
    return ChildProcess::start(command, nullptr, command.front() == "/proc/self/exe" ? "telvo-python" : std::string_view());
  }
};

// Optional keys appear only when set, so a successful run without timing gives just {ok, stdout}.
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

// Clearing `alive_` first makes the exit callback fired by the kill a no-op on the dying runner.
ScriptRunner::~ScriptRunner() {
  *alive_ = false;
  if (worker_) worker_->killAndWait();
}

std::uint64_t ScriptRunner::run(std::string code, Done done, Output output, std::string unitId) {
  // Ids start at 1, so 0 unambiguously marks the refused call; the current run is left untouched.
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
  // The worker is kept between runs; only a new one starts with `ready_` false.
  if (!worker_) {
    ready_ = false;
    worker_ = std::make_shared<Worker>(
        io_, [this](Worker& w, const json::object& m) { onMessage(w, m); },
        [this, alive = alive_](Worker& w, const std::string& message) {
          if (*alive) onWorkerExit(w, message);
        });
    // On a failed start the run still gets its id, but `done` has already been called with the
    // failure.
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
  // Dropping the worker first means anything it still sends is ignored; the output gathered so far
  // is kept in the result.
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

// The run is moved out and `current_` cleared before `onDone`, so the callback may start the next
// run at once.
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
  // Before this check, "ready" is accepted even with no run current; every other type needs a run.
  if (!current_) return;
  // The callback gets the batch without the line feed that the collected output adds after each
  // batch.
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
    // Messages missing a field, or with one of the wrong type, are dropped without a reply.
    if (!callId || !callId->is_number() || !method || !method->is_string() || !payload || !payload->is_string()) return;
    // The reply goes to this worker only; after a stop it is dropped.
    std::weak_ptr<Worker> target = worker_;
    grid_.executeJson(current_->unitId, method->get_string(), payload->get_string(),
                      [target, id = *callId](std::string reply) {
                        if (auto w = target.lock()) w->send({{"type", "grid-reply"}, {"callId", id}, {"json", std::move(reply)}});
                      });
  } else if (type == "done") {
    const auto* idValue = m.if_contains("id");
    // A "done" for another run id is ignored.
    if (!idValue || !idValue->is_int64() || static_cast<std::uint64_t>(idValue->get_int64()) != current_->id) return;
    RunResult result;
    const auto* ok = m.if_contains("ok");
    result.ok = ok && ok->is_bool() && ok->get_bool();
    if (const auto* e = m.if_contains("error"); e && e->is_string()) result.error = std::string(e->get_string());
    if (const auto* ms = m.if_contains("ms"); ms && ms->is_int64()) result.ms = ms->get_int64();
    const std::uint64_t runId = current_->id;
    // The wait may end after a stop or a new run, so the lambda re-checks the runner and the run
    // id; output is read here so batches arriving during the wait are included.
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
