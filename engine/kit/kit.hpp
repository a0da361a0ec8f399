#pragma once
// The spreadsheet kit: the open workbooks, the command and mutation
// registries, undo and redo, and the events other subsystems listen to.

#include "kit/commands.hpp"
#include "kit/signal.hpp"
#include "kit/texts.hpp"
#include "kit/workbook.hpp"

#include <boost/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace telvo::kit {

class Kit;
class CommandContext;
class Extensions;

/// What listeners of executed commands see. For a mutation run by a command,
/// `trigger` is that command's id.
struct CommandInfo {
  std::string_view id;
  const json::object& params;
  std::string_view trigger;
  const Mutation* mutation = nullptr;  ///< set for mutations
  Workbook* workbook = nullptr;

  /// For `sheet.mutation.set-range-values`: the cells as row → column → cell
  /// record (null for a removed cell; JSON nulls for cleared fields).
  json::object cellValue() const;
};

/// Applies a mutation and returns the one that undoes it.
using MutationHandler = std::function<Expected<Mutation>(Workbook&, const Mutation&, ChangeSet&)>;
/// Validates parameters and applies mutations through the context.
using CommandHandler = std::function<Status(CommandContext&, json::object& params)>;

/// Before-execute listener: may change the parameters; false cancels.
using BeforeExecuteListener = std::function<bool(std::string_view id, json::object& params)>;
using ExecutedListener = std::function<void(const CommandInfo&)>;
using SheetListener = std::function<void(Workbook&, Worksheet&)>;
using WorkbookListener = std::function<void(Workbook&)>;
using ChangeListener = std::function<void(const ChangeSet&)>;

/// Where a value committed from the cell editor or the formula bar goes.
struct CellEditContext {
  Workbook& workbook;
  Worksheet& sheet;
  std::int32_t row = 0;
  std::int32_t col = 0;
};
/// Rewrites a committed cell value (a snapshot cell record) before it is written.
using CellEditInterceptor = std::function<void(const CellEditContext&, json::object& cellValue)>;
/// Called after a command applied a mutation (never while undo or redo replay);
/// may apply further mutations through the context, in the same undo step.
/// A follower that cannot finish its part calls `ctx.fail(...)`: the command
/// then fails and everything it applied is rolled back.
using MutationFollower = std::function<void(CommandContext&, const Mutation&)>;

/// Handed to command handlers: resolves targets and applies mutations as
/// part of the running command's undo step.
class CommandContext {
 public:
  CommandContext(Kit& kit, Workbook& book, std::string commandId) : kit_(kit), book_(book), commandId_(std::move(commandId)) {}
  Kit& kit() { return kit_; }
  Workbook& workbook() { return book_; }
  const std::string& commandId() const { return commandId_; }
  /// The sheet named by `subUnitId`, else the active sheet; nullptr when missing.
  Worksheet* sheet(const json::object& params);
  /// Applies a mutation now; its inverse joins the command's undo step.
  Status apply(Mutation mutation);
  /// Marks the running command as failed (from a mutation follower); the
  /// mutation that triggered the follower reports this error.
  void fail(Error error) { failure_ = std::move(error); }
  /// Runs another command as part of this one (same undo step).
  CommandResult execute(std::string_view id, json::object params = {});
  /// Bulk data handed to executeCommand beside the parameters (may be null).
  const std::shared_ptr<const MutationPayload>& payload() const { return payload_; }
  /// The kit's interface text of `key`.
  std::string text(std::string_view key) const;

 private:
  friend class Kit;
  Kit& kit_;
  Workbook& book_;
  std::string commandId_;
  std::vector<Mutation> inverses_;
  ChangeSet changes_;
  std::shared_ptr<const MutationPayload> payload_;
  std::optional<Error> failure_;
};

/// What the kit's own copy and cut remember.
struct ClipboardContent {
  std::uint64_t id = 0;  ///< grows with every copy
  std::string unitId, sheetId;
  CellRange range;
  bool cut = false;
  json::array rows;  ///< rows of snapshot cell records (empty object = empty cell)
};

/// The format painter: the look picked up from a range, waiting to be painted.
struct FormatPainter {
  bool active = false;
  bool sticky = false;  ///< stays on after painting until cancelled
  CellRange range;
  json::array rows;  ///< rows of style records (null = no style)
};

class Kit {
 public:
  Kit();
  ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  // --- units ------------------------------------------------------------------
  /// Creates a workbook from a snapshot; it becomes the active unit. Missing
  /// sheet fields take the kit's defaults.
  Expected<Workbook*> createWorkbook(const json::object& snapshot);
  /// Adopts an already built workbook (snapshot readers, tests).
  Workbook& addWorkbook(std::unique_ptr<Workbook> book);
  void disposeUnit(std::string_view unitId);
  Workbook* activeWorkbook() { return active_; }
  /// Every open workbook, in the order they were added.
  std::vector<Workbook*> workbooks() const;
  Workbook* workbook(std::string_view unitId);
  /// The workbook named by `unitId` in params, else the active one.
  Workbook* resolveWorkbook(const json::object& params);

  // --- commands -------------------------------------------------------------------
  void registerCommand(std::string id, CommandHandler handler);
  void registerMutation(std::string id, MutationHandler handler);
  bool hasCommand(std::string_view id) const;
  /// Runs a command (or a mutation, or an operation) by id. Before-execute
  /// listeners run first and may cancel.
  /// `payload` carries bulk data for commands that take it (the cells of
  /// set-range-values), sparing a JSON round trip for large blocks.
  CommandResult executeCommand(std::string_view id, json::object params = {},
                               std::shared_ptr<const MutationPayload> payload = nullptr);
  /// Undo and redo of the active (or given) workbook; false when nothing to do.
  bool undo(std::string_view unitId = {});
  bool redo(std::string_view unitId = {});

  // --- events ------------------------------------------------------------------------
  [[nodiscard]] Subscription onBeforeCommandExecute(BeforeExecuteListener fn) { return before_.subscribe(std::move(fn)); }
  [[nodiscard]] Subscription onCommandExecuted(ExecutedListener fn) { return executed_.subscribe(std::move(fn)); }
  [[nodiscard]] Subscription onSheetCreated(SheetListener fn) { return sheetCreated_.subscribe(std::move(fn)); }
  [[nodiscard]] Subscription onActiveSheetChanged(SheetListener fn) { return activeSheetChanged_.subscribe(std::move(fn)); }
  /// After every command (and undo or redo) that changed something.
  [[nodiscard]] Subscription onChanged(ChangeListener fn) { return changed_.subscribe(std::move(fn)); }
  /// After a workbook was created or adopted (it is already the active unit).
  [[nodiscard]] Subscription onWorkbookAdded(WorkbookListener fn) { return workbookAdded_.subscribe(std::move(fn)); }
  /// Before a workbook is disposed (it is still open).
  [[nodiscard]] Subscription onWorkbookDisposed(WorkbookListener fn) { return workbookDisposed_.subscribe(std::move(fn)); }
  /// Reports changes made outside commands, such as calculated values, to the
  /// change listeners. They are not undone and make no undo step.
  void notifyChanged(const ChangeSet& changes) {
    if (!changes.empty()) changed_.emit(changes);
  }

  // --- extension points ----------------------------------------------------------
  /// Adds an interceptor for committed edits; higher priorities run first,
  /// equal priorities in the order added.
  [[nodiscard]] Subscription addCellEditInterceptor(double priority, CellEditInterceptor fn);
  /// Runs the interceptors over a value committed from an editor.
  json::object interceptCellEdit(const CellEditContext& ctx, json::object cellValue) const;
  [[nodiscard]] Subscription addMutationFollower(MutationFollower fn) { return followers_.subscribe(std::move(fn)); }
  /// The edit path of a value committed from the cell editor or the formula
  /// bar: the interceptors, with the kit's own value recognition running
  /// before those of priority 0 and below.
  json::object commitCellEdit(const CellEditContext& ctx, json::object cellValue) const;
  /// Display, editor text, sorting and auto-fill extension points.
  Extensions& extensions() { return *extensions_; }
  const Extensions& extensions() const { return *extensions_; }

  /// The kit's own copy cache (empty id 0 when nothing was copied).
  ClipboardContent& clipboard() { return clipboard_; }
  FormatPainter& painter() { return painter_; }

  /// Interface texts (English by default; the application overlays its own).
  TextTable& texts() { return texts_; }
  const TextTable& texts() const { return texts_; }

  // Used by mutation and operation handlers.
  void notifySheetCreated(Workbook& book, Worksheet& sheet) { sheetCreated_.emit(book, sheet); }
  void setActiveSheet(Workbook& book, std::string_view sheetId);

 private:
  friend class CommandContext;
  Status applyMutation(CommandContext& ctx, Mutation m, std::string_view trigger);
  bool replay(Workbook& book, bool isUndo);

  std::vector<std::unique_ptr<Workbook>> units_;
  Workbook* active_ = nullptr;
  std::unordered_map<std::string, CommandHandler> commands_;
  std::unordered_map<std::string, MutationHandler> mutations_;
  Signal<BeforeExecuteListener> before_;
  Signal<ExecutedListener> executed_;
  Signal<SheetListener> sheetCreated_;
  Signal<SheetListener> activeSheetChanged_;
  Signal<ChangeListener> changed_;
  Signal<WorkbookListener> workbookAdded_;
  Signal<WorkbookListener> workbookDisposed_;
  CommandContext* running_ = nullptr;  // the outermost command being executed
  TextTable texts_;
  ClipboardContent clipboard_;
  FormatPainter painter_;
  struct EditInterceptorEntry {
    double priority;
    std::uint64_t order;
    std::shared_ptr<CellEditInterceptor> fn;
  };
  std::shared_ptr<std::vector<EditInterceptorEntry>> editInterceptors_ = std::make_shared<std::vector<EditInterceptorEntry>>();
  std::uint64_t editInterceptorOrder_ = 0;
  Signal<MutationFollower> followers_;
  bool replaying_ = false;
  std::unique_ptr<Extensions> extensions_;
};

/// A formula as written `dRow` rows and `dCol` columns away (formula::shiftReferences).
std::string shiftFormulaText(std::string_view formula, std::int32_t dRow, std::int32_t dCol);

/// Registers the sheet mutations, commands and operations into `kit`.
void registerSheetMutations(Kit& kit);
void registerSheetCommands(Kit& kit);
void registerClipboardCommands(Kit& kit);
/// Whether dropping the cells of `from` onto `to` would overwrite a filled cell outside `from`.
bool moveOverwrites(const Worksheet& sheet, const CellRange& from, const CellRange& to);
/// Creates the extension points and registers the sort, auto-fill and paste commands.
void registerDataCommands(Kit& kit, std::unique_ptr<Extensions>& slot);
/// The AutoFilter commands and the custom sort (called by registerDataCommands).
void registerFilterCommands(Kit& kit);
/// Puts the rows of `range` in the order `rows` (old row numbers, top first)
/// as one cell edit; formulas move with their rows.
Status applyRowOrder(CommandContext& ctx, const Worksheet& sheet, const CellRange& range, const std::vector<std::int32_t>& rows);

}  // namespace telvo::kit
