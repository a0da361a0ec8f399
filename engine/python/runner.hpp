#pragma once
// The engine side of the script worker: starts the `telvo-python` child on
// the first run and keeps it, runs one script at a time, relays the
// script's grid calls to the grid call dispatcher and reports the outcome.
// Everything runs on the engine's event loop and never blocks it.

#include "python/grid_call.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace telvo::python {

/// How a run ended.
struct RunResult {
  bool ok = false;
  std::string output;  ///< all output, each batch followed by a line feed
  std::optional<std::string> error;
  std::optional<std::int64_t> ms;  ///< absent when the runtime did not load, on stop and on worker failure
  bool stopped = false;
  boost::json::object toJson() const;  ///< {ok, stdout, error?, ms?, stopped?}
};

struct RunnerOptions {
  /// The worker's program and arguments; empty: this executable with `--python-worker`.
  std::vector<std::string> workerCommand;
  /// Wait for the formula engine at the end of a run (ms).
  std::int64_t endOfRunWaitMs = 3000;
};

class ScriptRunner {
 public:
  using Output = std::function<void(const std::string& text)>;
  using Done = std::function<void(const RunResult&)>;

  ScriptRunner(boost::asio::io_context& io, GridCalls& grid, RunnerOptions options = {});
  /// Kills a worker that is still running.
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  /// Runs `code` against the workbook `unitId` (empty: the one active now).
  /// Returns the run id, or 0 when another run is current; then `done` has
  /// already been called with "Başka bir betik çalışıyor.".
  std::uint64_t run(std::string code, Done done, Output output = nullptr, std::string unitId = {});
  /// Ends the current run as stopped and kills the worker (SIGKILL).
  void stop();
  /// The runtime has been loaded by the current worker.
  bool ready() const { return ready_; }
  bool running() const { return current_.has_value(); }

  class Worker;  ///< the child process and its pipes (runner.cpp)

 private:
  struct Run {
    std::uint64_t id = 0;
    std::string unitId;
    std::string output;
    Output onOutput;
    Done onDone;
  };
  void onMessage(Worker& from, const boost::json::object& m);
  void onWorkerExit(Worker& from, const std::string& message);
  void finish(RunResult result);
  void discardWorker();

  boost::asio::io_context& io_;
  GridCalls& grid_;
  RunnerOptions options_;
  std::shared_ptr<Worker> worker_;
  bool ready_ = false;
  std::uint64_t nextRunId_ = 1;
  std::optional<Run> current_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace telvo::python
