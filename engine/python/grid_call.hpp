#pragma once
// Grid calls: one request against the open workbook, a method name such as
// `grid.read` plus a JSON payload, answered by a reply object or by an error
// with a code and a Turkish message. Python macros (through the script
// worker) and an embedding host (through the host link) both come here.

#include "base/expected.hpp"
#include "kit/kit.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace telvo::kit::formula {
class Engine;
}

namespace telvo::python {

namespace json = boost::json;

/// Error codes of grid calls.
inline constexpr std::string_view kNoWorkbookCode = "no_workbook";
inline constexpr std::string_view kSheetNotFoundCode = "sheet_not_found";
inline constexpr std::string_view kInvalidPayloadCode = "invalid_payload";
inline constexpr std::string_view kUnknownTypeCode = "unknown_type";
inline constexpr std::string_view kInternalCode = "internal";

/// The eight grid call methods.
bool isGridMethod(std::string_view method);

/// Waits until the formula engine has applied the results of its latest
/// calculation and calls `done(true)`, or `done(false)` once `limit` passed.
/// May call `done` before returning.
using CalculationWait = std::function<void(std::chrono::milliseconds limit, std::function<void(bool idle)> done)>;

/// The wait of a formula engine attached to the kit (its `whenIdle`).
CalculationWait waitForFormulaEngine(kit::formula::Engine& engine);

/// Reply object, or an Error whose `code` and `message` are the grid call's.
using GridResult = Expected<json::object>;

/// Executes grid calls against the workbooks of one kit. Runs on the kit's
/// thread; every change is an ordinary kit command (undoable, recalculated).
class GridCalls {
 public:
  /// Registers the helper commands the calls use into `kit` (once per kit).
  /// Without `wait` the formula engine counts as idle: reads answer at once.
  explicit GridCalls(kit::Kit& kit, CalculationWait wait = {});

  kit::Kit& kit() { return kit_; }
  void setCalculationWait(CalculationWait wait) { wait_ = std::move(wait); }
  /// The wait for the formula engine (empty: it counts as idle).
  const CalculationWait& calculationWait() const { return wait_; }
  /// True while a grid call is changing the workbook (its commands are running).
  bool executing() const { return depth_ > 0; }

  /// Executes `method` with `payload` on the workbook `unitId` (empty: the
  /// workbook active at this moment). `done` receives the outcome, at once
  /// for every method but `grid.read`, which first waits for the formula
  /// engine (at most 5000 ms).
  void execute(std::string_view unitId, std::string_view method, const json::value& payload, std::function<void(GridResult)> done);

  /// The JSON wrapper used by the script worker: the payload as JSON text in,
  /// the reply object as JSON text out, or `{"error":{"code","message"}}`.
  /// Text that is not valid JSON fails with code `internal`.
  void executeJson(std::string_view unitId, std::string_view method, std::string_view payloadText, std::function<void(std::string)> done);

  /// The reply text of a result, as executeJson answers it.
  static std::string replyText(const GridResult& result);

 private:
  kit::Kit& kit_;
  CalculationWait wait_;
  int depth_ = 0;
};

/// Ids of the helper commands registered by GridCalls.
inline constexpr std::string_view kInsertRowsCommand = "sheet.command.insert-row-by-range";
inline constexpr std::string_view kRemoveRowsCommand = "sheet.command.remove-row-by-range";
inline constexpr std::string_view kInsertColsCommand = "sheet.command.insert-col-by-range";
inline constexpr std::string_view kRemoveColsCommand = "sheet.command.remove-col-by-range";
inline constexpr std::string_view kMergeKeepingContentCommand = "sheet.command.add-worksheet-merge-keep-content";

}  // namespace telvo::python
