#pragma once
// The engine side of a cell-function sandbox: one child process for one
// code. It starts the child on first need, loads the code, sends calls and
// matches each answer to its call by a random id; time limits are timers on
// the event loop, which never waits for the child.

#include <boost/json.hpp>

#include <chrono>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace telvo::python {

class ChildProcess;

/// A function the loaded code registered.
struct FunctionRecord {
  std::string name;  ///< as written in the code
  std::vector<std::string> params;
  std::string doc;  ///< first docstring line, possibly empty
};

struct LoadResult {
  std::vector<FunctionRecord> functions;
  std::optional<std::string> error;
};

/// One call's outcome. `value` is none, a number, a text or a logical.
struct CallResult {
  bool ok = false;
  std::variant<std::monostate, double, std::string, bool> value;
  std::string error;
  bool transient = false;  ///< the failure says nothing about the function
};

/// Reads the sandbox's answer text ({"deger": …} or {"hata": …}).
CallResult readCallAnswer(std::string_view json);

struct SandboxOptions {
  /// The sandbox's program and arguments; empty: this executable with `--cell-function-sandbox`.
  std::vector<std::string> command;
  std::chrono::milliseconds callLimit{5000};  ///< every load and every call
  std::chrono::milliseconds startLimit{120000};
  std::uint64_t memoryBytes = 1024ull * 1024 * 1024;
};

class CellFunctionSandbox {
 public:
  using LoadDone = std::function<void(LoadResult)>;
  using CallDone = std::function<void(CallResult)>;

  CellFunctionSandbox(boost::asio::io_context& io, SandboxOptions options = {});
  /// Kills the child (waits for it).
  ~CellFunctionSandbox();
  CellFunctionSandbox(const CellFunctionSandbox&) = delete;
  CellFunctionSandbox& operator=(const CellFunctionSandbox&) = delete;

  /// Clears the tripped functions, remembers `code`, starts the child if
  /// needed and runs the code there; the answer lists its functions or says
  /// why it failed.
  void load(std::string code, LoadDone done);
  /// Calls `name` with `argsJson` (a JSON list). A function that ran out of
  /// time fails at once until the next load; a stopped sandbox is restarted
  /// with the remembered code first.
  void call(std::string name, std::string argsJson, CallDone done);
  /// Forgets the code and stops; pending work answers "Python durduruldu".
  void dispose();

  /// The isolation layers the last started child reported, and those that fell back.
  const std::vector<std::string>& layers() const { return layers_; }
  const std::vector<std::string>& fallbacks() const { return fallbacks_; }
  /// Children started so far.
  int starts() const { return starts_; }
  bool running() const { return child_ != nullptr && ready_; }

 private:
  struct PendingCall;
  struct PendingLoad;
  void ensureStarted(std::function<void(std::optional<std::string> failure)> then);
  void onMessage(const boost::json::object& m);
  void stop(const std::string& message, bool childDied = false);
  void sendLoad(std::string code, LoadDone done);
  void sendCall(std::string name, std::string argsJson, CallDone done);
  void armCallTimer();
  std::string newId();

  boost::asio::io_context& io_;
  SandboxOptions options_;
  std::shared_ptr<ChildProcess> child_;
  bool ready_ = false;
  std::string stage_;
  std::shared_ptr<void> startTimer_;
  std::vector<std::function<void(std::optional<std::string>)>> startWaiters_;
  std::map<std::string, std::unique_ptr<PendingLoad>> loads_;
  std::map<std::string, std::unique_ptr<PendingCall>> calls_;
  std::deque<std::string> queue_;  ///< ids of pending calls in the order sent
  std::map<std::string, std::string> tripped_;  ///< upper-case name → message
  std::optional<std::string> code_;
  std::vector<std::string> layers_, fallbacks_;
  int starts_ = 0;
  std::chrono::steady_clock::time_point startedAt_;
  std::uint64_t order_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// Upper case for function names: Turkish letters included ("iki" → "İKİ").
std::string upperName(std::string_view name);

}  // namespace telvo::python
