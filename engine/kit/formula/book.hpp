#pragma once
// Per-workbook state of the engine (nodes, dependencies, spills, pending
// asynchronous calls) and the evaluator that runs compiled programs.
// Internal to the formula engine.

#include "kit/carried.hpp"
#include "kit/formula/engine.hpp"
#include "kit/formula/graph.hpp"
#include "kit/formula/limits.hpp"
#include "kit/formula/parser.hpp"
#include "kit/formula/program.hpp"

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace telvo::kit::formula::detail {

enum NodeFlag : std::uint16_t {
  kAlive = 1,
  kDirty = 2,
  kExpanded = 4,   ///< on the current evaluation path
  kVolatile = 8,
  kCycle = 16,     ///< found on a reference cycle
  kSpills = 32,    ///< owns spilled cells
  kAsync = 64,     ///< has asynchronous calls
  kBlocked = 128,  ///< its array could not spill (#SPILL!)
};

struct Node {
  std::shared_ptr<const Program> program;
  std::uint32_t sheet = 0;
  std::int32_t row = 0;
  std::int32_t col = 0;
  std::uint32_t gen = 0;
  StrId formula = 0;  ///< formula text id (0 for a shared-formula member)
  StrId shared = 0;   ///< shared-formula id
  std::uint16_t flags = 0;
};

struct SheetState {
  Worksheet* sheet = nullptr;
  std::string id;
  std::string name;
  RangeIndex ranges;
  std::int32_t dirtyCount = 0;
  CellRange dirtyBox{0, 0, -1, -1};
  std::int32_t dirtyAnchors = 0;  ///< dirty formulas that own spilled cells here
  CellRange changed{0, 0, -1, -1};  ///< cells whose value the calculation changed
};

/// A program with the text and cell it was compiled for.
struct TextEntry {
  StrId text = 0;
  std::shared_ptr<const Program> program;
  std::shared_ptr<const TextTemplate> templ;
  std::int32_t row = 0;
  std::int32_t col = 0;
};

/// The cell that defines a shared formula.
struct SharedMaster {
  StrId text = 0;
  std::uint32_t sheet = 0;
  std::int32_t row = 0;
  std::int32_t col = 0;
};

struct AsyncEntry {
  bool done = false;
  bool used = false;
  std::uint64_t token = 0;
  Value result;
};

/// Thrown by the evaluator when a formula reads a cell whose formula has not
/// been calculated yet (references computed at run time: INDIRECT, OFFSET …).
struct NeedNode {
  std::uint32_t node;
};

class Evaluator;

class Book {
 public:
  Book(Engine& engine, Workbook& wb);

  Engine& engine;
  Workbook& workbook;
  std::vector<SheetState> sheets;
  std::unordered_map<std::string, std::uint32_t> sheetById;
  std::unordered_map<std::string, std::uint32_t> sheetByName;  ///< folded names
  std::vector<Node> nodes;
  std::vector<std::uint32_t> freeNodes;
  CellMap<std::uint32_t> cellNode;  ///< cell → node id + 1
  CellMap<DepList> cellDeps;
  std::vector<std::uint32_t> dirtyList;
  std::vector<std::uint32_t> volatiles;
  /// Recently compiled texts (direct-mapped by text id): equal texts elsewhere are rebased.
  std::vector<TextEntry> recentTexts = std::vector<TextEntry>(4096);
  /// The last text compiled in each column: a cell below whose text is the same
  /// formula moved relatively takes its program without parsing.
  FlatMap<TextEntry> columnMemo;
  std::unordered_map<StrId, SharedMaster> masters;
  std::unordered_map<StrId, std::vector<std::uint32_t>> sharedMembers;
  std::unordered_map<std::string, std::shared_ptr<const Program>> names;  ///< defined names, upper case
  std::unordered_map<std::uint32_t, CellRange> spills;   ///< anchor → spilled area
  FlatMap<std::uint32_t> spillOwner;                     ///< cell → anchor + 1
  std::unordered_map<std::uint32_t, CellRange> blocked;  ///< anchor → area it wants
  std::unordered_map<std::uint32_t, std::unordered_map<std::string, AsyncEntry>> async;
  std::size_t pendingAsync = 0;
  std::uint64_t epoch = 0;
  std::uint64_t versions = 0;
  std::vector<std::uint32_t> cycleNodes;
  std::size_t evaluated = 0;
  double buildMillis = 0;
  double evaluateMillis = 0;
  bool needsRebuild = false;
  /// The one structural edit behind a pending rebuild, when the rebuild may
  /// keep the values the edit cannot change.
  std::optional<StructuralEdit> rebuildEdit;
  std::uint64_t batchRound = 0;
  std::vector<std::pair<std::uint32_t, bool>> runStack;  ///< reused by run()
  /// Interned texts of calculated values, by the address of their characters
  /// (checked against the pool before use).
  FlatMap<StrId> textIds;
  /// The workbook's tables when formulas were last compiled: structured
  /// references are compiled to the cells they cover then.
  std::vector<Table> tables;
  /// Forgets the programs kept by text, so that every formula compiles again.
  void forgetTexts() {
    recentTexts.assign(recentTexts.size(), TextEntry{});
    columnMemo.clear();
  }

  /// Edits between these share one propagation round: a range's dependents
  /// are dirtied once however many of its cells change.
  void beginBatch();
  void endBatch() { batchRound = 0; }

  // --- structure --------------------------------------------------------------------------
  /// Drops everything and reads every formula of the workbook again (all dirty).
  void rebuild();
  /// After a rebuild for `edit`: only formulas the edit can change stay dirty
  /// (and what depends on them). False when the workbook needs everything.
  bool keepValuesAfter(const StructuralEdit& edit);
  void readNames();
  std::int64_t sheetNamed(std::string_view name) const;
  Worksheet& sheet(std::uint32_t no) { return *sheets[no].sheet; }
  std::int64_t nodeAt(std::uint32_t sheet, std::int32_t row, std::int32_t col) const {
    const auto* v = cellNode.find(cellKey(sheet, row, col));
    return v ? static_cast<std::int64_t>(*v) - 1 : -1;
  }
  bool isFormulaCell(const Cell& c) const;
  /// The formula text of a node's cell ("=" first) as it applies there.
  std::string formulaText(std::uint32_t node) const;

  // --- edits ------------------------------------------------------------------------------
  /// A cell was written by a command: registers, replaces or drops its formula
  /// and dirties its dependents.
  void cellChanged(std::uint32_t sheet, std::int32_t row, std::int32_t col);
  /// Dirties a node (if alive) and everything depending on it.
  void dirtyNode(std::uint32_t node);
  /// Dirties the dependents of a cell whose value changed.
  void propagate(std::uint32_t sheet, std::int32_t row, std::int32_t col);
  void dirtyAll();
  /// Forgets compiled programs that use `upperName` and re-registers their formulas.
  void recompileUsing(std::string_view upperName);

  // --- calculation ------------------------------------------------------------------------
  void calculate(Evaluator& ev);
  bool hasDirty() const { return !dirtyList.empty() || !volatiles.empty(); }
  /// Changes for the kit's listeners (cleared).
  ChangeSet takeChanges();


 private:
  friend class Evaluator;
  std::uint32_t addNode(std::uint32_t sheet, std::int32_t row, std::int32_t col, StrId formula, StrId shared);
  void removeNode(std::uint32_t id);
  std::shared_ptr<const Program> programFor(StrId text, std::uint32_t sheet, std::int32_t row, std::int32_t col);
  /// Calls f(sheet, rect, isCell) for the static references of a node.
  template <typename F>
  void forEachReference(const Node& n, F&& f);
  void link(std::uint32_t id);
  void unlink(std::uint32_t id);
  void markDirty(std::uint32_t id, std::vector<std::uint64_t>& queue);
  void propagateQueue(std::vector<std::uint64_t>& queue);
  void setClean(std::uint32_t id);
  void run(Evaluator& ev, std::uint32_t root);
  bool pushPrecedents(std::uint32_t id, std::vector<std::pair<std::uint32_t, bool>>& stack);
  void markCycle(std::uint32_t from, std::vector<std::pair<std::uint32_t, bool>>& stack);
  void store(std::uint32_t id, const Value& result);
  bool writeCell(std::uint32_t sheet, std::int32_t row, std::int32_t col, const Value& v);
  StrId internText(std::string_view text);
  void clearSpill(std::uint32_t anchor);
  void noteChanged(std::uint32_t sheet, std::int32_t row, std::int32_t col);
  void invalidateRanges(std::uint32_t sheet, std::int32_t row, std::int32_t col);
  void dropAsync(std::uint32_t id);
};

/// Runs compiled programs for one formula at a time.
class Evaluator {
 public:
  explicit Evaluator(Engine& engine);

  /// Evaluates node `id` of `book`; throws NeedNode for uncalculated inputs.
  Value evaluate(Book& book, std::uint32_t id);
  /// Evaluates a program that belongs to no node as if it stood at the cell;
  /// nothing when an input is still to be calculated.
  std::optional<Value> evaluateDetached(Book& book, std::uint32_t sheet, std::int32_t row, std::int32_t col, const Program& program);

  // Used by Call and the function families.
  Value run(const Program& p, std::uint32_t begin, std::uint32_t end);
  Value deref(const Value& v);
  Value readCell(std::uint32_t sheet, std::int32_t row, std::int32_t col);
  /// f(row, col, value) for stored cells of a reference, checked for dirty formulas.
  template <typename F>
  void forEachStored(const Ref& ref, F&& f);
  /// The rectangle worth reading: whole rows and columns end at the sheet's used part.
  CellRange usedPart(const Ref& ref) const;
  Value toArray(const Ref& ref);
  /// Stops the formula being evaluated (by throwing) when it built more
  /// arrays or texts, or ran longer, than limits.hpp allows. Cheap: called
  /// for every instruction, element and cell; the clock is read every 1024 calls.
  void checkBudget() {
    if (detail::createdArrayElements - elementsBase_ > limits::kMaxCreatedArrayElements ||
        detail::createdTextBytes - textBase_ > limits::kMaxCreatedTextBytes || (++ticks_ & 1023) == 0) {
      checkBudgetSlowly();
    }
  }
  Book& book() { return *book_; }
  std::uint32_t sheetNo() const { return sheetNo_; }
  std::int32_t row() const { return row_; }
  std::int32_t col() const { return col_; }
  std::uint32_t node() const { return node_; }
  bool inCall() const { return book_ != nullptr; }
  Caller caller() const;
  double now();
  double random();
  Value async(std::string key, AsyncStart start);
  /// A reference from text ("B2", "Sheet2!A1:C3"); #REF! when it names nothing.
  Value parseReference(std::string_view text, bool a1 = true);
  bool isFormula(std::uint32_t sheet, std::int32_t row, std::int32_t col) const;
  /// The range entry registered for exactly `ref` (a static range), or nullptr.
  RangeEntry* rangeEntry(const Ref& ref);
  std::uint64_t nextStamp() { return ++book_->versions; }
  Value callFunction(const FunctionKind& kind, Value* args, std::size_t n);
  Value callLazy(const Program& p, const LazyCall& lc, std::uint16_t argc);

 private:
  friend class telvo::kit::formula::Call;
  Value binary(Op op, const Value& a, const Value& b);
  Value unary(Op op, const Value& a);
  Value scalarBinary(Op op, const Value& a, const Value& b);
  Value rangeOp(const Value& a, const Value& b);
  Value intersect(const Value& a, const Value& b);
  Value unite(const Value& a, const Value& b);
  /// "@": a range gives its cell in the formula's row (one column) or column
  /// (one row), or at both (a block); an array its first element.
  Value implicitIntersection(const Value& v);
  /// A lazy call over array arguments, element by element; `first` is the
  /// evaluated first argument.
  Value liftLazy(const Program& p, const LazyCall& lc, const FunctionKind& kind, std::uint16_t argc, Value first);
  Value name(const Program& p, std::uint32_t index);
  /// Runs a defined name's program from A1 of the calling sheet, with its own locals.
  Value runName(const Program& program);
  bool coerce(const Param& param, Value& v, ErrorValue& err);
  void check(std::uint32_t sheet, std::int32_t row, std::int32_t col, const Cell& cell);
  void checkBudgetSlowly();

  Engine& engine_;
  Book* book_ = nullptr;
  std::uint32_t node_ = 0;
  std::uint32_t sheetNo_ = 0;
  std::int32_t row_ = 0;
  std::int32_t col_ = 0;
  std::int32_t cellRow_ = 0, cellCol_ = 0;  // the formula's cell (names run at A1)
  const Program* program_ = nullptr;
  std::vector<Value> stack_;
  std::vector<Value> locals_;
  int depth_ = 0;     // names inside names
  int runDepth_ = 0;  // nested runs: lazy arguments and names
  std::uint64_t steps_ = 0;  // instructions executed for the current formula
  std::uint64_t elementsBase_ = 0, textBase_ = 0;  // built before the current formula started
  std::uint32_t ticks_ = 0;
  std::chrono::steady_clock::time_point deadline_;  // set at the first clock reading
  bool finalOp_ = false;  // evaluating the formula's last addition or subtraction
  double now_ = -1;
  std::mt19937_64 rng_;
  // Lazy calls in flight: the program and call being evaluated.
  struct LazyFrame {
    const Program* program;
    const LazyCall* call;
  };
  std::vector<LazyFrame> lazyFrames_;
};

template <typename F>
void Evaluator::forEachStored(const Ref& ref, F&& f) {
  if (ref.sheet >= book_->sheets.size()) return;
  const Worksheet& ws = *book_->sheets[ref.sheet].sheet;
  const CellRange r = usedPart(ref);
  const bool checking = book_->sheets[ref.sheet].dirtyCount > 0;
  ws.forEachCell(r, [&](std::int32_t row, const Cell& c) {
    checkBudget();
    if (checking) check(ref.sheet, row, static_cast<std::int32_t>(c.col), c);
    f(row, static_cast<std::int32_t>(c.col), cellValue(book_->workbook, c));
  });
}

}  // namespace telvo::kit::formula::detail
