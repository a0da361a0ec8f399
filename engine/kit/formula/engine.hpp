#pragma once
// The formula engine of the kit. It follows every command (and undo and
// redo) through the kit's events, keeps a dependency graph per workbook,
// recalculates exactly the cells an edit dirties in dependency order, and
// writes the results into the model without undo steps, reporting them
// through the kit's change notification.
//
// Everything runs on the kit's thread. Without a scheduler the engine
// calculates at the end of each command; with one it posts one calculation
// per burst of commands and completes asynchronous functions through it.

#include "kit/formula/function.hpp"
#include "kit/formula/program.hpp"
#include "kit/formula/registry.hpp"
#include "kit/kit.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace telvo::kit::formula {

struct TextTemplate;

/// The event loop as the engine sees it.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  /// Runs `task` soon, after the current handler.
  virtual void post(std::function<void()> task) = 0;
  /// Runs `task` after `delay`.
  virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

/// A scheduler driven by hand, with a virtual clock (tests, command-line tools).
class ManualScheduler final : public Scheduler {
 public:
  void post(std::function<void()> task) override;
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task) override;
  /// Runs every task that is due (including tasks posted meanwhile); returns how many ran.
  std::size_t runPending();
  /// Moves the clock forward, running what becomes due on the way.
  void advance(std::chrono::milliseconds delay);
  std::size_t queued() const { return tasks_.size(); }

 private:
  struct Task {
    std::int64_t due;
    std::uint64_t order;
    std::function<void()> fn;
  };
  std::vector<Task> tasks_;
  std::int64_t now_ = 0;
  std::uint64_t order_ = 0;
};

/// Areas per sheet id (cells of a workbook's sheets).
using SpillAreas = std::map<std::string, std::vector<CellRange>, std::less<>>;

struct EngineOptions {
  /// Null: calculate synchronously when a command ends (and when an
  /// asynchronous function answers).
  Scheduler* scheduler = nullptr;
};

/// A cell of a workbook, for reports.
struct CellLocation {
  std::string unitId;
  std::string sheetId;
  std::int32_t row = 0;
  std::int32_t col = 0;
  friend bool operator==(const CellLocation&, const CellLocation&) = default;
};

/// Counters for benchmarks and diagnostics.
struct EngineStats {
  std::size_t formulas = 0;        ///< formula cells known
  std::size_t programs = 0;        ///< distinct compiled programs
  std::size_t rangeEntries = 0;    ///< distinct range dependencies
  std::size_t lastEvaluated = 0;   ///< formulas evaluated by the last calculation that evaluated any
  std::size_t totalEvaluated = 0;  ///< formulas evaluated since the engine started
  std::size_t compiled = 0;        ///< texts parsed since the engine started
  double lastBuildMillis = 0;      ///< reading formulas and linking them, in the last calculation
  double lastEvaluateMillis = 0;   ///< evaluating, in the last calculation
};

namespace detail {
class Book;
class Evaluator;
}  // namespace detail

class Engine final : public FunctionRegistry {
 public:
  /// Attaches to `kit`: follows its workbooks and commands, registers the
  /// built-in functions and the `formula.mutation.set-formula-calculation-start`
  /// mutation, and rewrites references on structural edits as a mutation follower.
  explicit Engine(Kit& kit, EngineOptions options = {});
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // --- the function registry --------------------------------------------------------------
  bool has(std::string_view name) const override;
  bool registerAlias(std::string_view alias, std::string_view existing) override;
  void unregister(std::string_view name) override;
  const FunctionHelp* description(std::string_view name) const override;
  void registerDescriptions(std::vector<FunctionHelp> list) override;
  std::vector<const FunctionHelp*> descriptions() const override;

  /// Registers `spec` under its (upper-case) name, replacing an executor of that
  /// name; formulas using the name recalculate. The implementation may return
  /// a pending value through Call::async.
  void registerFunction(FunctionSpec spec);
  /// The executor kind behind `name` (shared with its aliases), or nullptr.
  FunctionKind* kind(std::string_view name);
  /// The calling cell while a function runs; nothing outside a call.
  std::optional<Caller> caller() const;

  // --- calculation ----------------------------------------------------------------------
  /// Forgets compiled formulas whose text contains `name` (a function or a
  /// defined name, any case) and recalculates the cells using them.
  void invalidateName(std::string_view name);
  /// Marks the cells of `range` and their dependents dirty and starts a calculation.
  void markDirty(std::string_view unitId, std::string_view sheetId, const CellRange& range);
  /// Recalculates every formula of a workbook (all workbooks when empty).
  void recalculateAll(std::string_view unitId = {});
  /// Re-reads the defined names of a workbook's resources and recalculates.
  void reloadNames(std::string_view unitId);
  /// Runs the pending calculation now (asynchronous functions may stay pending).
  void calculate();
  /// No dirty cells, no calculation queued and no asynchronous call outstanding.
  bool idle() const;
  /// Calls `done(true)` once the latest calculation has been applied and no
  /// asynchronous call is outstanding, or `done(false)` after `limit` (the
  /// limit needs a scheduler). Calls at once when already idle.
  void whenIdle(std::chrono::milliseconds limit, std::function<void(bool)> done);

  /// Evaluates `text` (with or without its "=") as a formula written at
  /// `anchor` of the sheet and moved to `at` the way a copied formula moves,
  /// over the cells' current values; nothing is stored. Nothing when the
  /// workbook or sheet is unknown, or a cell it reads waits for a calculation.
  std::optional<Value> evaluateAt(const Workbook& wb, std::string_view sheetId, std::string_view text, CellAddress anchor,
                                  CellAddress at);

  // --- inspection -----------------------------------------------------------------------
  /// Formula text of a cell as it applies there ("=" first); shared-formula
  /// members get their translated text. Empty for a cell without a formula.
  std::string formulaAt(std::string_view unitId, std::string_view sheetId, std::int32_t row, std::int32_t col) const;
  /// Cells found on reference cycles by the calculations so far (they hold #REF!).
  std::vector<CellLocation> circularCells() const;
  /// The range a dynamic-array formula at the cell spills into, if any.
  std::optional<CellRange> spillRange(std::string_view unitId, std::string_view sheetId, std::int32_t row, std::int32_t col) const;
  /// Every area the dynamic-array formulas of a workbook spill into (anchor
  /// included), by sheet id, each sheet's areas in reading order of their anchors.
  SpillAreas spillAreas(std::string_view unitId) const;
  EngineStats stats() const;

 private:
  friend class detail::Book;
  friend class detail::Evaluator;
  bool followingStructure_ = false;  // rewriting formula texts after a structural edit
  friend class Call;
  struct Pending;
  class Slots;

  detail::Book* book(const Workbook& wb) const;
  detail::Book* book(std::string_view unitId) const;
  void addBook(Workbook& wb);
  void onExecuted(const CommandInfo& info);
  void onChanged();
  void follow(CommandContext& ctx, const Mutation& m);
  void processPending(Workbook& wb);
  void scheduleCalculation();
  void finishCalculation();
  void nameChanged(std::string_view upperName);
  FunctionSlot* slot(std::string_view upperName);
  /// The workbook and sheet whose tables the next compilations read.
  void compileContext(const Workbook* wb, std::string_view sheetId);
  void installBuiltins();
  void completeAsync(std::string unitId, std::uint32_t node, std::uint32_t gen, std::string key, std::uint64_t token, Value v);
  std::shared_ptr<const Program> internProgram(std::shared_ptr<Program> p);
  std::shared_ptr<const Program> compileText(std::string_view text, std::int32_t row, std::int32_t col,
                                             TextTemplate* templ = nullptr);
  Status rewriteFormulas(CommandContext& ctx, const Mutation& m);
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };

  Kit& kit_;
  EngineOptions options_;
  std::unordered_map<std::string, std::unique_ptr<FunctionSlot>> slots_;
  std::vector<std::unique_ptr<FunctionKind>> kinds_;
  std::map<std::string, FunctionHelp, std::less<>> help_;
  std::unique_ptr<Slots> resolver_;
  std::vector<std::unique_ptr<detail::Book>> books_;
  std::unordered_map<const Workbook*, std::unique_ptr<Pending>> pending_;
  std::unordered_map<std::string, std::shared_ptr<const Program>, KeyHash, std::equal_to<>> programs_;
  /// Programs of formulas evaluated outside cells (conditional formats), by anchor and text.
  std::unordered_map<std::string, std::shared_ptr<const Program>> detachedPrograms_;
  std::unique_ptr<Program> scratch_;
  std::string scratchKey_;
  std::unique_ptr<detail::Evaluator> evaluator_;
  std::vector<Subscription> subscriptions_;
  bool calcPosted_ = false;
  bool calculating_ = false;
  bool notifying_ = false;
  std::uint64_t asyncToken_ = 0;
  struct Waiter {
    std::uint64_t id;
    std::function<void(bool)> done;
  };
  std::vector<Waiter> waiters_;
  std::uint64_t waiterId_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::size_t compiled_ = 0;
  std::size_t lastEvaluated_ = 0;
  std::size_t totalEvaluated_ = 0;
  double lastBuildMillis_ = 0;
  double lastEvaluateMillis_ = 0;
};

}  // namespace telvo::kit::formula
