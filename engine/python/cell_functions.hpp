#pragma once
// Python cell functions: a workbook's code whose `@telvo.fonksiyon`
// functions cells call like built-in ones (=Iki_Kati(A1)). The code runs
// only in its own sandbox, and only once the user trusts it; results are
// cached per argument list, failures logged, and exactly the cells that
// call the affected names are recalculated when the functions change.
// Everything here runs on the engine's event loop.

#include "kit/formula/engine.hpp"
#include "kit/kit.hpp"
#include "kit/signal.hpp"
#include "python/sandbox.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace telvo::python {

// --- pure helpers --------------------------------------------------------------------------

/// CR LF and lone CR become LF; U+0000–U+0008, U+000B, U+000C, U+000E–U+001F,
/// U+FFFE and U+FFFF are removed.
std::string normaliseCellFunctionCode(std::string_view code);
/// Lower-case hexadecimal SHA-256 of `text`'s bytes.
std::string sha256Hex(std::string_view text);
/// The names the code declares with `@telvo.fonksiyon`, found without running it.
std::vector<std::string> declaredNames(std::string_view code);
/// The function names a formula calls, in order (texts in quotes skipped).
std::vector<std::string> calledNames(std::string_view formula);
/// A name's upper-case form and that form with "İ" as "I" (one entry when equal).
std::vector<std::string> nameVariants(std::string_view name);
/// The workbook's cell-function code (from its passthrough record), if any and not blank.
std::optional<std::string> workbookCode(const kit::Workbook& book);

// --- the trusted-code list ------------------------------------------------------------------

inline constexpr std::string_view kTrustedKey = "telvo-pyfn-trusted";
inline constexpr std::size_t kTrustedMax = 200;

/// Where the list lives: the per-user store's text under kTrustedKey.
/// `write` may be empty (a list that is read but never changed).
struct TrustStore {
  std::function<std::optional<std::string>()> read;
  std::function<void(const std::string&)> write;
};
/// The stored digests; empty when absent or unreadable.
std::vector<std::string> readTrustedList(const TrustStore& store);
/// Moves `digest` to the end of the list, keeping the last 200 entries.
void addTrusted(const TrustStore& store, const std::string& digest);

// --- the host: registration, calls, cache, error log -------------------------------------

/// One failed call, with the calling cell (zero-based).
struct CallError {
  std::string name;
  std::string message;
  std::string sheetId;
  std::int32_t row = 0;
  std::int32_t column = 0;
};

class CellFunctionHost {
 public:
  static constexpr std::size_t kCacheMax = 50000;
  static constexpr std::size_t kErrorLogMax = 100;

  struct Enabled {
    std::vector<FunctionRecord> functions;
    std::vector<std::string> skipped;
    std::optional<std::string> error;
  };

  CellFunctionHost(kit::Kit& kit, kit::formula::Engine& engine, boost::asio::io_context& io, SandboxOptions options = {});
  ~CellFunctionHost();
  CellFunctionHost(const CellFunctionHost&) = delete;
  CellFunctionHost& operator=(const CellFunctionHost&) = delete;

  /// Loads `code` in a sandbox of its own (a new one when the code differs
  /// from the current sandbox's) and registers its functions under names not
  /// taken yet; the cells of the old and new names are recalculated.
  void enable(std::string code, std::function<void(Enabled)> done);
  /// Unregisters everything, stops the sandbox, recalculates the cells.
  void disable();
  /// The same without recalculating.
  void dispose();
  const std::vector<FunctionRecord>& functions() const { return records_; }
  const std::deque<CallError>& errors() const { return errors_; }
  /// The current sandbox (tests and benchmarks), or nullptr.
  CellFunctionSandbox* sandbox() { return sandbox_.get(); }
  /// Calls sent to a sandbox since the host was created.
  std::uint64_t sandboxCalls() const { return sandboxCalls_; }

 private:
  kit::formula::Value evaluate(kit::formula::Call& call, const FunctionRecord& record);
  void record(const std::string& name, const CallResult& result, const kit::formula::Caller& caller);
  std::vector<std::string> unregisterAll();

  kit::Kit& kit_;
  kit::formula::Engine& engine_;
  boost::asio::io_context& io_;
  SandboxOptions options_;
  std::unique_ptr<CellFunctionSandbox> sandbox_;
  std::optional<std::string> sandboxCode_;
  std::vector<std::string> registered_;  ///< executor names
  std::vector<FunctionRecord> records_;
  std::unordered_map<std::string, CallResult> cache_;
  std::set<std::string> answered_;  ///< failed answers not yet read back by their cell
  std::deque<CallError> errors_;
  std::uint64_t generation_ = 0;  ///< keeps one load's pending answers out of the next
  std::uint64_t sandboxCalls_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// --- the state of the open workbook's code ---------------------------------------------------

enum class CellFunctionStatus { None, Ask, Loading, Enabled, Disabled, Error };
std::string_view statusName(CellFunctionStatus status);

struct CellFunctionState {
  std::optional<std::string> code;
  bool trusted = false;
  CellFunctionStatus status = CellFunctionStatus::None;
  std::vector<std::string> declared;
  std::vector<FunctionRecord> functions;
  std::vector<std::string> skipped;
  std::optional<std::string> error;
  boost::json::object toJson() const;
};

class CellFunctions {
 public:
  CellFunctions(boost::asio::io_context& io, TrustStore trust, SandboxOptions options = {});
  ~CellFunctions();

  /// Remembers the kit and its formula engine and shows cells calling an
  /// untrusted code's functions as "Python etkin değil".
  void attach(kit::Kit& kit, kit::formula::Engine& engine);
  /// Takes a workbook's code (none: no code). With `trusted` the code is
  /// added to the trusted-code list and enabled; a code already in the list
  /// is enabled without asking; any other code waits for enable().
  void adopt(std::optional<std::string> code, bool trusted = false, bool disableFirst = false);
  /// Like adopt with `trusted`, for this run only: the list is not changed.
  void adoptTrustedOnce(std::string code);
  /// The user consents to the current code.
  void enable();
  /// The user declines or switches the functions off.
  void disable();
  std::vector<CallError> errors() const;
  const CellFunctionState& state() const { return state_; }
  CellFunctionHost* host() { return host_.get(); }
  [[nodiscard]] kit::Subscription onChanged(std::function<void(const CellFunctionState&)> fn) {
    return changed_.subscribe(std::move(fn));
  }

 private:
  void load(std::string code, std::uint64_t generation);
  void setDeclared(const std::vector<std::string>& names);
  void changed();
  bool showsNotEnabled(std::string_view formula);

  boost::asio::io_context& io_;
  TrustStore trust_;
  SandboxOptions options_;
  kit::Kit* kit_ = nullptr;
  kit::formula::Engine* engine_ = nullptr;
  std::unique_ptr<CellFunctionHost> host_;
  CellFunctionState state_;
  std::uint64_t generation_ = 0;
  std::set<std::string> declaredSet_;  ///< upper-case name variants
  std::unordered_map<std::string, bool> verdicts_;
  kit::Subscription display_;
  kit::Signal<std::function<void(const CellFunctionState&)>> changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace telvo::python
