// The engine's public face: the function registry, the kit wiring (events,
// the mutation follower, the calculation-start mutation), scheduling and
// waiting, and the shared table of compiled programs.

#include "kit/formula/engine.hpp"

#include "kit/structure_follow.hpp"

#include "kit/formula/book.hpp"
#include "kit/formula/parser.hpp"
#include "kit/json_util.hpp"

#include "base/log.hpp"

#include <algorithm>

namespace telvo::kit::formula {

using detail::Book;

// --- scheduler ----------------------------------------------------------------------

void ManualScheduler::post(std::function<void()> task) { tasks_.push_back(Task{now_, ++order_, std::move(task)}); }

// The due time is the scheduler's own millisecond clock plus the delay; the increasing order
// number lets tasks with equal due times run in the order they were posted.
void ManualScheduler::postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  tasks_.push_back(Task{now_ + delay.count(), ++order_, std::move(task)});
}

// Each pass scans the whole list for the due task with the earliest due time, with ties going to
// the lower order number, and runs it. Tasks that a running task posts with a due time not after
// now_ are picked up by the same call. The call returns the count of tasks it ran and stops when
// nothing due is left.
std::size_t ManualScheduler::runPending() {
  std::size_t ran = 0;
  while (true) {
    auto best = tasks_.end();
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if (it->due > now_) continue;
      if (best == tasks_.end() || it->due < best->due || (it->due == best->due && it->order < best->order)) best = it;
    }
    if (best == tasks_.end()) return ran;
    // The task is taken out of the list before it runs, so a task that posts tasks or calls
    // runPending itself never sees or runs itself again.
    auto fn = std::move(best->fn);
    tasks_.erase(best);
    fn();
    ++ran;
  }
}

// Moves the clock to now_ + delay in steps, stopping at each due time inside the window so tasks
// run in due order, at their own time. Example: at 0 with tasks due at 10 and 30, advance(20) runs
// nothing at 0, sets now_ to 10 and runs the first task, finds 30 past the target, then leaves
// now_ at 20 with the second task still waiting.
void ManualScheduler::advance(std::chrono::milliseconds delay) {
  const std::int64_t target = now_ + delay.count();
  runPending();
  while (true) {
    // Starting one past the target means "nothing falls due inside the window" when no task lowers
    // it.
    std::int64_t next = target + 1;
    for (const auto& t : tasks_) next = std::min(next, t.due);
    if (next > target) break;
    // max keeps the clock from ever moving backwards.
    now_ = std::max(now_, next);
    runPending();
  }
  now_ = target;
  runPending();
}

// --- registry -----------------------------------------------------------------------

class Engine::Slots final : public SlotResolver {
 public:
  // Adapts the engine's function registry and a workbook's tables to the compiler's resolver
  // interface. Table lookups use whatever context() last set, so it must be called before
  // compiling.
  explicit Slots(Engine& e) : e_(e) {}
  // A slot is created on first mention, so a formula may name a function that is not registered
  // yet; the slot's kind can be filled in later.
  FunctionSlot* slot(std::string_view upperName) override { return e_.slot(upperName); }
  bool lazy(const FunctionSlot* s) const override { return s->kind && s->kind->spec.lazy; }
  // An empty name finds the table covering the cell on the context sheet; any other name is looked
  // up directly. When the table lies on another sheet, that sheet's name is reported through
  // otherSheet, and a table whose sheet cannot be found resolves to nothing.
  const Table* table(std::string_view name, std::int32_t row, std::int32_t col, std::string* otherSheet) override {
    if (!book_) return nullptr;
    const auto& tables = book_->sideRecords().tables;
    const Table* t = name.empty() ? tableAt(tables, sheetId_, row, col) : findTable(tables, name);
    if (!t) return nullptr;
    if (t->sheetId != sheetId_) {
      const Worksheet* ws = book_->sheetById(t->sheetId);
      if (!ws) return nullptr;
      if (otherSheet) *otherSheet = ws->name();
    }
    return t;
  }
  // The sheet id is copied, so the caller's view may go away after the call.
  void context(const Workbook* wb, std::string_view sheetId) {
    book_ = wb;
    sheetId_ = std::string(sheetId);
  }

 private:
  Engine& e_;
  const Workbook* book_ = nullptr;
  std::string sheetId_;
};

void Engine::compileContext(const Workbook* wb, std::string_view sheetId) { resolver_->context(wb, sheetId); }

// Collects, per workbook, what the mutations of a command changed until processPending turns it
// into dirty nodes or a rebuild.
struct Engine::Pending {
  struct Cells {
    std::string sheetId;
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;
  };
  std::vector<Cells> edits;
  bool structural = false;
  std::vector<StructuralEdit> structuralEdits;  ///< rows and columns inserted or removed
  bool otherStructure = false;                  ///< sheets added, removed, renamed; moves
  // structuralEdits and otherStructure are only ever set together with structural, so these two
  // checks cover every case.
  bool empty() const { return edits.empty() && !structural; }
};

Engine::Engine(Kit& kit, EngineOptions options)
    : kit_(kit), options_(options), resolver_(std::make_unique<Slots>(*this)), scratch_(std::make_unique<Program>()) {
  evaluator_ = std::make_unique<detail::Evaluator>(*this);
  installBuiltins();
  // Opening a workbook only queues a rebuild; disposing one drops its pending edits and its book.
  subscriptions_.push_back(kit_.onWorkbookAdded([this](Workbook& wb) { addBook(wb); }));
  subscriptions_.push_back(kit_.onWorkbookDisposed([this](Workbook& wb) {
    pending_.erase(&wb);
    std::erase_if(books_, [&](const auto& b) { return &b->workbook == &wb; });
  }));
  subscriptions_.push_back(kit_.onCommandExecuted([this](const CommandInfo& info) { onExecuted(info); }));
  subscriptions_.push_back(kit_.onChanged([this](const ChangeSet&) { onChanged(); }));
  subscriptions_.push_back(kit_.addMutationFollower([this](CommandContext& ctx, const Mutation& m) { follow(ctx, m); }));
  // The kit keeps mutation handlers for its whole life; this one does nothing once the engine is gone.
  std::weak_ptr<bool> alive = alive_;
  kit_.registerMutation("formula.mutation.set-formula-calculation-start",
                        [this, alive](Workbook& wb, const Mutation& m, ChangeSet&) -> Expected<Mutation> {
                          // For a tracked workbook, either everything is dirtied or each listed
                          // range is dirtied on its sheet. An item's unitId defaults to this
                          // workbook's id, and items that lack a sheetId or a readable range are
                          // skipped.
                          Book* b = alive.lock() ? book(wb) : nullptr;
                          if (b) {
                            if (truthy(m.params.if_contains("forceCalculation"))) {
                              b->dirtyAll();
                            } else if (const auto* list = m.params.if_contains("dirtyRanges"); list && list->is_array()) {
                              for (const auto& item : list->get_array()) {
                                if (!item.is_object()) continue;
                                const auto& o = item.get_object();
                                const auto sheetId = stringField(o, "sheetId");
                                const auto range = rangeFromJson(o.if_contains("range"));
                                if (sheetId && range) markDirty(stringField(o, "unitId").value_or(wb.id()), *sheetId, *range);
                              }
                            }
                            scheduleCalculation();
                          }
                          // The returned mutation carries the workbook id even when the engine is
                          // gone or the workbook is unknown.
                          return Mutation{m.id, {{"unitId", wb.id()}}, nullptr};
                        });
  for (Workbook* wb : kit_.workbooks()) addBook(*wb);
}

Engine::~Engine() {
  *alive_ = false;
  // Dropping the subscriptions stops kit events reaching this engine; the registered mutation
  // handler relies on the weak pointer instead.
  subscriptions_.clear();
}

// Get or create by upper-case name. Each slot has its own allocation, so pointers held by compiled
// programs stay valid as the map grows; slots are never removed here.
FunctionSlot* Engine::slot(std::string_view upperName) {
  auto it = slots_.find(std::string(upperName));
  if (it != slots_.end()) return it->second.get();
  auto s = std::make_unique<FunctionSlot>();
  s->name = std::string(upperName);
  FunctionSlot* raw = s.get();
  slots_.emplace(s->name, std::move(s));
  return raw;
}

// A slot can exist with no kind, either after unregister or when it was only referenced by a
// formula.
bool Engine::has(std::string_view name) const {
  auto it = slots_.find(std::string(name));
  return it != slots_.end() && it->second->kind != nullptr;
}

FunctionKind* Engine::kind(std::string_view name) {
  auto it = slots_.find(std::string(name));
  return it == slots_.end() ? nullptr : it->second->kind;
}

// Aliases share the existing kind. Recompiling happens only when the alias actually changes, so
// registering the same alias again costs nothing.
bool Engine::registerAlias(std::string_view alias, std::string_view existing) {
  FunctionKind* k = kind(existing);
  if (!k) return false;
  FunctionSlot* s = slot(alias);
  if (s->kind == k) return true;
  s->kind = k;
  nameChanged(alias);
  return true;
}

// The slot stays in place with an empty kind, so programs that hold it see the function as missing
// once recompiled.
void Engine::unregister(std::string_view name) {
  auto it = slots_.find(std::string(name));
  if (it == slots_.end() || !it->second->kind) return;
  it->second->kind = nullptr;
  nameChanged(name);
}

// minArgs is one past the last parameter that is not optional. For (a, [b], c) that gives 3,
// because c is required. maxArgs is 255 with a repeating parameter, or when there are no
// parameters but the args text contains "...".
void Engine::registerFunction(FunctionSpec spec) {
  auto k = std::make_unique<FunctionKind>();
  k->spec = std::move(spec);
  int required = 0;
  k->firstRepeating = -1;
  for (std::size_t i = 0; i < k->spec.params.size(); ++i) {
    const Param& p = k->spec.params[i];
    if (p.isRepeating && k->firstRepeating < 0) k->firstRepeating = static_cast<std::int32_t>(i);
    if (!p.isOptional) required = static_cast<int>(i) + 1;
  }
  k->minArgs = required;
  k->maxArgs = k->firstRepeating >= 0 ? 255 : static_cast<int>(k->spec.params.size());
  if (k->spec.params.empty() && !k->spec.args.empty() && k->spec.args.find("...") != std::string::npos) k->maxArgs = 255;
  const std::string name = k->spec.name;
  // Help is built from the args text only when an abstract exists and no help is registered yet.
  // registerDescriptions overwrites it either way.
  if (!k->spec.abstract.empty() && !help_.contains(name)) {
    FunctionHelp h;
    h.name = name;
    h.category = std::string(categoryName(k->spec.category));
    h.abstract = k->spec.abstract;
    h.description = k->spec.abstract;
    // "number1, [number2], ..." → parameter entries.
    std::string_view rest = k->spec.args;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      std::string_view part = rest.substr(0, comma);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
      // "..." marks the entry before it as repeating. For "number1, [number2], ..." the result is
      // number1 as required, then number2 as optional and repeating.
      if (part == "...") {
        if (!h.params.empty()) h.params.back().repeating = true;
      } else if (!part.empty()) {
        ParamHelp ph;
        ph.optional = part.front() == '[';
        // The first and last characters are dropped, so "[number2]" becomes "number2".
        if (ph.optional) part = part.substr(1, part.size() >= 2 ? part.size() - 2 : 0);
        ph.key = ph.name = std::string(part);
        h.params.push_back(std::move(ph));
      }
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    help_[name] = std::move(h);
  }
  // A name registered again points its slot at the new kind; the old kind stays owned by kinds_.
  slot(name)->kind = k.get();
  kinds_.push_back(std::move(k));
  nameChanged(name);
}

const FunctionHelp* Engine::description(std::string_view name) const {
  auto it = help_.find(name);
  return it == help_.end() ? nullptr : &it->second;
}

// These entries replace any help already stored under the same name, including help built by
// registerFunction.
void Engine::registerDescriptions(std::vector<FunctionHelp> list) {
  for (auto& h : list) {
    std::string name = h.name;
    help_[name] = std::move(h);
  }
}

std::vector<const FunctionHelp*> Engine::descriptions() const {
  std::vector<const FunctionHelp*> out;
  out.reserve(help_.size());
  for (const auto& [name, h] : help_) out.push_back(&h);
  return out;
}

// There is a caller only while the evaluator is inside a formula.
std::optional<Caller> Engine::caller() const {
  if (!evaluator_->inCall()) return std::nullopt;
  return evaluator_->caller();
}

void Engine::installBuiltins() {
  const FunctionTable table = builtinFunctions();
  for (const auto& spec : table.specs()) registerFunction(spec);
}

// With no books there is nothing compiled to refresh. The first loop only checks whether any
// cached program uses the name. The second collects the keys of those programs, which are then
// erased, and each book recompiles its formulas that use the name.
void Engine::nameChanged(std::string_view upperName) {
  if (books_.empty()) return;
  // Only programs that use the name need compiling again.
  bool used = false;
  for (const auto& [key, p] : programs_) {
    for (const auto* s : p->slots) used |= s->name == upperName;
    for (const auto& n : p->names) used |= n == upperName;
    if (used) break;
  }
  if (!used) return;
  std::vector<std::string> stale;
  for (const auto& [key, p] : programs_) {
    bool uses = false;
    for (const auto* s : p->slots) uses |= s->name == upperName;
    for (const auto& n : p->names) uses |= n == upperName;
    if (uses) stale.push_back(key);
  }
  for (const auto& k : stale) programs_.erase(k);
  for (auto& b : books_) b->recompileUsing(upperName);
  scheduleCalculation();
}

// --- programs ---------------------------------------------------------------------

std::shared_ptr<const Program> Engine::internProgram(std::shared_ptr<Program> p) {
  // The key goes into a reused buffer, and programs with equal keys are shared: the first one
  // interned wins.
  p->keyInto(scratchKey_);
  if (auto it = programs_.find(std::string_view(scratchKey_)); it != programs_.end()) return it->second;
  std::shared_ptr<const Program> out = std::move(p);
  programs_.emplace(scratchKey_, out);
  return out;
}

// Compiles into a reused scratch program and copies it only when no cached program has the same
// key. compiled_ counts every compile, cache hits included.
std::shared_ptr<const Program> Engine::compileText(std::string_view text, std::int32_t row, std::int32_t col, TextTemplate* templ) {
  ++compiled_;
  compileInto(*scratch_, text, row, col, *resolver_, nullptr, templ);
  scratch_->keyInto(scratchKey_);
  if (auto it = programs_.find(std::string_view(scratchKey_)); it != programs_.end()) return it->second;
  auto p = std::make_shared<const Program>(*scratch_);
  programs_.emplace(scratchKey_, p);
  return p;
}

std::optional<Value> Engine::evaluateAt(const Workbook& wb, std::string_view sheetId, std::string_view text, CellAddress anchor,
                                        CellAddress at) {
  Book* b = book(wb);
  // Nothing is evaluated while the book awaits a rebuild or while the evaluator is already inside
  // a formula, so evaluation never nests.
  if (!b || b->needsRebuild || evaluator_->inCall()) return std::nullopt;
  const auto it = b->sheetById.find(std::string(sheetId));
  if (it == b->sheetById.end()) return std::nullopt;
  // Rule formulas are evaluated cell after cell from one anchor: parse each once.
  std::string key = std::to_string(anchor.row) + "," + std::to_string(anchor.col) + "," + std::string(text);
  auto found = detachedPrograms_.find(key);
  if (found == detachedPrograms_.end()) {
    // The cache is bounded by clearing it all once it holds more than 4096 programs.
    if (detachedPrograms_.size() > 4096) detachedPrograms_.clear();
    // The context is set first so that structured references resolve against this workbook and
    // sheet.
    compileContext(&wb, sheetId);
    found = detachedPrograms_.emplace(std::move(key), compileText(text, anchor.row, anchor.col)).first;
  }
  const auto program = found->second;
  return evaluator_->evaluateDetached(*b, it->second, at.row, at.col, *program);
}

// --- books and events -------------------------------------------------------------------

Book* Engine::book(const Workbook& wb) const {
  // Linear search; the engine tracks one book per workbook.
  for (const auto& b : books_) {
    if (&b->workbook == &wb) return b.get();
  }
  return nullptr;
}

Book* Engine::book(std::string_view unitId) const {
  for (const auto& b : books_) {
    if (b->workbook.id() == unitId) return b.get();
  }
  return nullptr;
}

void Engine::addBook(Workbook& wb) {
  if (book(wb)) return;
  books_.push_back(std::make_unique<Book>(*this, wb));
  // The graph is built by the first calculation, so that opening a workbook
  // and calculating it are one step on the loop.
  books_.back()->needsRebuild = true;
  // Rebuilding is deferred to the first calculation.
  scheduleCalculation();
}

namespace {
// Row, column and sheet changes, moves, renames and side records all count as structural: they can
// shift what formulas refer to.
bool structuralMutation(std::string_view id) {
  return id == "sheet.mutation.insert-row" || id == "sheet.mutation.remove-rows" || id == "sheet.mutation.insert-col" ||
         id == "sheet.mutation.remove-col" || id == "sheet.mutation.move-rows" || id == "sheet.mutation.move-columns" ||
         id == "sheet.mutation.insert-sheet" || id == "sheet.mutation.remove-sheet" ||
         id == "sheet.mutation.set-worksheet-name" || id == "sheet.mutation.set-side-records";
}
}  // namespace

// Mutations accumulate in the workbook's Pending. They are processed immediately only when
// info.trigger is empty; otherwise they wait for a later report with an empty trigger, or for
// onChanged.
void Engine::onExecuted(const CommandInfo& info) {
  if (!info.workbook) return;
  Workbook& wb = *info.workbook;
  if (info.mutation) {
    const Mutation& m = *info.mutation;
    // The engine's own calculation-start mutation has already dirtied what it names in its
    // handler.
    if (m.id == "formula.mutation.set-formula-calculation-start") return;
    auto& slot = pending_[&wb];
    if (!slot) slot = std::make_unique<Pending>();
    Pending& p = *slot;
    if (m.id == "sheet.mutation.set-range-values") {
      if (followingStructure_) return;  // formula texts moved with a structural edit
      Pending::Cells cells;
      if (auto sheetId = stringField(m.params, "subUnitId")) {
        cells.sheetId = std::string(*sheetId);
      } else if (auto* ws = wb.activeSheet()) {
        cells.sheetId = ws->id();
      }
      // Only edits of content matter: styles and types leave values alone.
      if (const auto* payload = dynamic_cast<const CellsPayload*>(m.payload.get())) {
        cells.cells.reserve(payload->block.edits.size());
        for (const auto& e : payload->block.edits) {
          // Only edits whose mask replaces the cell or sets its content are recorded.
          if (e.mask & (kEditReplace | kEditContent)) cells.cells.emplace_back(e.row, static_cast<std::int32_t>(e.cell.col));
        }
      } else if (const auto* cv = m.params.if_contains("cellValue"); cv && cv->is_object()) {
        for (const auto& row : cv->get_object()) {
          if (!row.value().is_object()) continue;
          // Row and column keys are decimal text; atoi turns a key that is not a number into 0.
          const auto r = std::atoi(std::string(row.key()).c_str());
          for (const auto& col : row.value().get_object()) {
            const json::value& rec = col.value();
            // A record that is not an object counts as content. An object counts only if it has v,
            // f, si or p.
            const bool content = !rec.is_object() || rec.get_object().contains("v") || rec.get_object().contains("f") ||
                                 rec.get_object().contains("si") || rec.get_object().contains("p");
            if (content) cells.cells.emplace_back(r, std::atoi(std::string(col.key()).c_str()));
          }
        }
      }
      if (cells.cells.empty()) return;
      p.edits.push_back(std::move(cells));
    } else if (m.id == "sheet.mutation.set-side-records") {
      // Side records force a rebuild only when the tables differ from those the formulas were
      // compiled against.
      if (Book* b = book(wb); b && b->tables != wb.sideRecords().tables) p.structural = true;
    } else if (structuralMutation(m.id)) {
      p.structural = true;
      const auto edit = structuralEditOf(m);
      using K = StructuralEdit::Kind;
      // Only inserting or removing rows or columns can take the selective rebuild; every other
      // structural edit marks otherStructure.
      if (edit && (edit->kind == K::InsertRows || edit->kind == K::RemoveRows || edit->kind == K::InsertCols ||
                   edit->kind == K::RemoveCols)) {
        p.structuralEdits.push_back(*edit);
      } else {
        p.otherStructure = true;
      }
    }
    if (info.trigger.empty()) {
      processPending(wb);
      scheduleCalculation();
    }
    return;
  }
  if (info.trigger.empty()) {
    processPending(wb);
    scheduleCalculation();
  }
}

void Engine::onChanged() {
  // notifying_ is set while calculate() reports its own changes, which must not be treated as
  // edits.
  if (notifying_) return;
  // Mutations still waiting here belong to a command that failed and was
  // rolled back (its end was never reported). Their cells are read again
  // from the model, which is back where it was, so processing them is safe.
  bool any = false;
  for (auto& b : books_) {
    auto it = pending_.find(&b->workbook);
    if (it == pending_.end() || !it->second || it->second->empty()) continue;
    processPending(b->workbook);
    any = true;
  }
  if (any) scheduleCalculation();
}

void Engine::processPending(Workbook& wb) {
  auto it = pending_.find(&wb);
  if (it == pending_.end() || !it->second || it->second->empty()) return;
  // The pending work is moved out and reset before anything runs, so events raised while
  // processing cannot process the same edits twice.
  Pending p = std::move(*it->second);
  *it->second = Pending{};
  Book* b = book(wb);
  if (!b) return;
  // New tables: structured references cover other cells now, so cached texts and detached programs
  // are dropped and a full rebuild is forced.
  if (b->tables != wb.sideRecords().tables) {
    // Structured references cover other cells now: compile every formula again.
    b->tables = wb.sideRecords().tables;
    b->forgetTexts();
    detachedPrograms_.clear();
    p.structural = true;
    p.otherStructure = true;
  }
  if (p.structural || b->needsRebuild) {
    // One inserted or removed block of rows or columns and nothing else: the
    // rebuild recalculates only what the edit can change.
    const bool selective = !b->needsRebuild && p.edits.empty() && !p.otherStructure && p.structuralEdits.size() == 1;
    b->rebuildEdit = selective ? std::optional<StructuralEdit>(p.structuralEdits[0]) : std::nullopt;
    b->needsRebuild = true;
    return;
  }
  b->beginBatch();
  // Shared-formula masters first, so that their members find them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& cells : p.edits) {
      auto s = b->sheetById.find(cells.sheetId);
      if (s == b->sheetById.end()) continue;
      const Worksheet& ws = *b->sheets[s->second].sheet;
      for (const auto& [r, c] : cells.cells) {
        const Cell* cell = ws.cell(r, c);
        bool master = false;
        if (cell && cell->content) {
          const auto& content = wb.contents().get(cell->content);
          master = content.formula && content.sharedId;
        }
        if (master == (pass == 0)) b->cellChanged(s->second, r, c);
      }
    }
  }
  // Volatile formulas recalculate whenever the workbook changes.
  for (std::uint32_t id : b->volatiles) b->dirtyNode(id);
  b->endBatch();
}

// With a scheduler, at most one calculation is posted at a time. Without one, the calculation runs
// inline unless one is already running.
void Engine::scheduleCalculation() {
  if (options_.scheduler) {
    if (calcPosted_) return;
    calcPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    options_.scheduler->post([this, alive] {
      if (!alive.lock()) return;
      calcPosted_ = false;
      calculate();
    });
    return;
  }
  if (!calculating_) calculate();
}

// Books with no rebuild and no dirty nodes are skipped. An exception is logged and skips the
// remaining books for this round. Change sets are announced only after calculating_ is cleared,
// with notifying_ set so onChanged ignores them.
void Engine::calculate() {
  if (calculating_) return;
  calculating_ = true;
  std::vector<std::pair<Book*, ChangeSet>> changes;
  bool first = true;
  try {
    for (auto& b : books_) {
      if (!b->needsRebuild && b->dirtyList.empty()) continue;
      b->calculate(*evaluator_);
      // The previous run's figures are reset only when some book calculates, so a round with
      // nothing to do leaves them standing.
      if (first) lastEvaluated_ = 0, lastBuildMillis_ = lastEvaluateMillis_ = 0, first = false;
      lastEvaluated_ += b->evaluated;
      totalEvaluated_ += b->evaluated;
      lastBuildMillis_ += b->buildMillis;
      lastEvaluateMillis_ += b->evaluateMillis;
      ChangeSet c = b->takeChanges();
      if (!c.empty()) changes.emplace_back(b.get(), std::move(c));
    }
  } catch (const std::exception& e) {
    log::write("telvo-formula", std::string("calculation failed: ") + e.what());
  }
  calculating_ = false;
  for (auto& [b, c] : changes) {
    notifying_ = true;
    kit_.notifyChanged(c);
    notifying_ = false;
  }
  finishCalculation();
}

// Idle means no calculation posted or running, no rebuild, dirty node or unanswered asynchronous
// call in any book, and no unprocessed edits.
bool Engine::idle() const {
  if (calcPosted_ || calculating_) return false;
  for (const auto& b : books_) {
    if (b->needsRebuild || !b->dirtyList.empty() || b->pendingAsync > 0) return false;
  }
  for (const auto& [wb, p] : pending_) {
    if (p && !p->empty()) return false;
  }
  return true;
}

void Engine::finishCalculation() {
  if (waiters_.empty() || !idle()) return;
  // The waiters are moved out first, so a callback may register a new waiter without disturbing
  // this loop.
  auto waiting = std::move(waiters_);
  waiters_.clear();
  for (auto& w : waiting) w.done(true);
}

// Without a scheduler there is no time limit: the waiter stays until finishCalculation finds the
// engine idle.
void Engine::whenIdle(std::chrono::milliseconds limit, std::function<void(bool)> done) {
  if (idle()) {
    done(true);
    return;
  }
  const std::uint64_t id = ++waiterId_;
  waiters_.push_back(Waiter{id, std::move(done)});
  if (options_.scheduler) {
    std::weak_ptr<bool> alive = alive_;
    options_.scheduler->postAfter(limit, [this, alive, id] {
      if (!alive.lock()) return;
      // A waiter that was already completed is gone from the list, so a late timeout does nothing;
      // otherwise it is removed and told false.
      auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.id == id; });
      if (it == waiters_.end()) return;
      auto fn = std::move(it->done);
      waiters_.erase(it);
      fn(false);
    });
  }
}

void Engine::completeAsync(std::string unitId, std::uint32_t node, std::uint32_t gen, std::string key, std::uint64_t token,
                           Value v) {
  Book* b = book(unitId);
  // A stale answer is dropped: a reused node slot has a different gen. So is an answer with no
  // pending entry, another token, or a result already recorded.
  if (!b || node >= b->nodes.size() || b->nodes[node].gen != gen) return;
  auto it = b->async.find(node);
  if (it == b->async.end()) return;
  auto e = it->second.find(key);
  if (e == it->second.end() || e->second.token != token || e->second.done) return;
  e->second.done = true;
  // A reference result is stored as #VALUE! instead of being kept; other values are stored as
  // owned copies.
  e->second.result = v.isRef() ? Value(ErrorValue::Value) : v.owned();
  --b->pendingAsync;
  // Answered during the call that started it: the call reads the value itself.
  if (evaluator_->inCall() && &evaluator_->book() == b && evaluator_->node() == node) return;
  b->dirtyNode(node);
  scheduleCalculation();
  finishCalculation();
}

// --- operations ------------------------------------------------------------------------

void Engine::invalidateName(std::string_view name) {
  // Unlike nameChanged, this also drops every detached program and upper-cases the given name
  // first.
  const std::string upper = upperPlain(name);
  for (auto& b : books_) b->recompileUsing(upper);
  detachedPrograms_.clear();
  std::erase_if(programs_, [&](const auto& kv) {
    for (const auto* s : kv.second->slots) {
      if (s->name == upper) return true;
    }
    for (const auto& n : kv.second->names) {
      if (n == upper) return true;
    }
    return false;
  });
  scheduleCalculation();
}

void Engine::markDirty(std::string_view unitId, std::string_view sheetId, const CellRange& range) {
  Book* b = book(unitId);
  if (!b) return;
  auto s = b->sheetById.find(std::string(sheetId));
  if (s == b->sheetById.end()) return;
  b->beginBatch();
  const std::uint32_t sheet = s->second;
  std::vector<std::pair<std::int32_t, std::int32_t>> cells;
  // forEachCell only visits stored cells, so empty cells in the range dirty nothing. The cells are
  // all collected before any dirtying starts.
  b->sheets[sheet].sheet->forEachCell(range, [&](std::int32_t r, const Cell& c) { cells.emplace_back(r, static_cast<std::int32_t>(c.col)); });
  for (const auto& [r, c] : cells) {
    const std::int64_t id = b->nodeAt(sheet, r, c);
    // A formula cell dirties its own node and its dependents; a value cell dirties only its
    // dependents.
    if (id >= 0) {
      b->dirtyNode(static_cast<std::uint32_t>(id));
    } else {
      b->propagate(sheet, r, c);
    }
  }
  b->endBatch();
  scheduleCalculation();
}

void Engine::recalculateAll(std::string_view unitId) {
  for (auto& b : books_) {
    // An empty unitId dirties every book.
    if (unitId.empty() || b->workbook.id() == unitId) b->dirtyAll();
  }
  scheduleCalculation();
}

void Engine::reloadNames(std::string_view unitId) {
  // The rebuild reads the defined names again along with every formula.
  if (Book* b = book(unitId)) b->needsRebuild = true;
  scheduleCalculation();
}

std::string Engine::formulaAt(std::string_view unitId, std::string_view sheetId, std::int32_t row, std::int32_t col) const {
  Book* b = book(unitId);
  if (!b) return {};
  auto s = b->sheetById.find(std::string(sheetId));
  if (s == b->sheetById.end()) return {};
  const std::int64_t id = b->nodeAt(s->second, row, col);
  // A node's text is its formula as it applies at that cell, which covers shared-formula members;
  // a formula cell with no node gives its stored text.
  if (id >= 0) return b->formulaText(static_cast<std::uint32_t>(id));
  const Cell* c = b->sheets[s->second].sheet->cell(row, col);
  if (c && c->content) {
    const auto& content = b->workbook.contents().get(c->content);
    if (content.formula) return std::string(b->workbook.text(content.formula));
  }
  return {};
}

std::vector<CellLocation> Engine::circularCells() const {
  std::vector<CellLocation> out;
  for (const auto& b : books_) {
    for (std::uint32_t id = 0; id < b->nodes.size(); ++id) {
      const auto& n = b->nodes[id];
      // Only alive nodes count, since freed node slots may still carry old flags.
      if ((n.flags & detail::kAlive) && (n.flags & detail::kCycle)) {
        out.push_back(CellLocation{b->workbook.id(), b->sheets[n.sheet].id, n.row, n.col});
      }
    }
  }
  return out;
}

std::optional<CellRange> Engine::spillRange(std::string_view unitId, std::string_view sheetId, std::int32_t row, std::int32_t col) const {
  Book* b = book(unitId);
  if (!b) return std::nullopt;
  auto s = b->sheetById.find(std::string(sheetId));
  if (s == b->sheetById.end()) return std::nullopt;
  const std::int64_t id = b->nodeAt(s->second, row, col);
  // Only a spill anchor has an area; a cell covered by a spill reports nothing here.
  if (id < 0) return std::nullopt;
  auto it = b->spills.find(static_cast<std::uint32_t>(id));
  if (it == b->spills.end()) return std::nullopt;
  return it->second;
}

SpillAreas Engine::spillAreas(std::string_view unitId) const {
  SpillAreas out;
  Book* b = book(unitId);
  if (!b) return out;
  // Areas are grouped by sheet id, then each group is sorted by top row and then by left column.
  for (const auto& [anchor, area] : b->spills) out[b->sheets[b->nodes[anchor].sheet].id].push_back(area);
  for (auto& [sheet, areas] : out) {
    std::sort(areas.begin(), areas.end(), [](const CellRange& a, const CellRange& b) {
      return a.startRow != b.startRow ? a.startRow < b.startRow : a.startColumn < b.startColumn;
    });
  }
  return out;
}

EngineStats Engine::stats() const {
  EngineStats st;
  st.programs = programs_.size();
  st.compiled = compiled_;
  st.lastEvaluated = lastEvaluated_;
  st.totalEvaluated = totalEvaluated_;
  st.lastBuildMillis = lastBuildMillis_;
  st.lastEvaluateMillis = lastEvaluateMillis_;
  for (const auto& b : books_) {
    // Live formulas are the node slots minus the free list.
    st.formulas += b->nodes.size() - b->freeNodes.size();
    for (auto& ss : b->sheets) st.rangeEntries += ss.ranges.size();
  }
  return st;
}

}  // namespace telvo::kit::formula
