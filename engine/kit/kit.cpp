/*
 * Holds the loaded workbooks and the command and mutation registries, and runs commands. A command
 * runs in a CommandContext and applies mutations through it. Each mutation handler returns an
 * inverse, which is collected on the outermost running command (running_). When the command
 * succeeds, its inverses are reversed and stored as one undo entry. When it fails, the same
 * inverses are applied in reverse to roll it back. Undo and redo are themselves commands: they
 * replay an entry inside their own context, and the inverses gathered there become the opposite
 * entry.
 */
#include "kit/kit.hpp"
#include "kit/web_import.hpp"
#include "kit/drawings.hpp"
#include "kit/checkboxes.hpp"
#include "kit/validation.hpp"
#include "kit/links.hpp"
#include "kit/notes.hpp"
#include "kit/charts.hpp"
#include "kit/page_setup_commands.hpp"
#include "kit/comments.hpp"

#include "base/log.hpp"
#include "kit/cond_format.hpp"
#include "kit/extensions.hpp"
#include "kit/find_replace.hpp"
#include "kit/json_util.hpp"
#include "kit/names.hpp"
#include "kit/protection.hpp"
#include "kit/snapshot.hpp"
#include "kit/structure_follow.hpp"

#include <algorithm>

namespace telvo::kit {

// Builds {row: {col: record}} from a cells payload. A replace edit gives a full record, or null
// for a void cell. Other edits show only the parts their mask covers.
json::object CommandInfo::cellValue() const {
  json::object out;
  if (!mutation || !workbook) return out;
  const auto* cells = dynamic_cast<const CellsPayload*>(mutation->payload.get());
  if (!cells) return out;
  const Workbook& book = *workbook;
  for (const CellEdit& e : cells->block.edits) {
    auto& row = out[std::to_string(e.row)];
    if (!row.is_object()) row = json::object{};
    json::value record;
    if (e.mask & kEditReplace) {
      record = e.cell.isVoid() ? json::value(nullptr) : json::value(cellToJson(book, e.cell));
    } else {
      json::object o;
      if (e.mask & kEditContent) {
        Cell content = e.cell;
        // Style is dropped here so the content record carries no "s"; the style bits below decide
        // it.
        content.style = 0;
        o = cellToJson(book, content);
        // Cleared content shows as explicit nulls, as a cleared cell is told apart by them.
        for (const char* key : {"v", "f", "p"}) {
          if (!o.contains(key)) o[key] = nullptr;
        }
      } else if (e.mask & kEditType) {
        o["t"] = e.cell.type;
      }
      if (e.mask & kEditStyleSet) {
        if (e.cell.style == 0) {
          o["s"] = nullptr;
        } else if (book.styles().isNamed(e.cell.style)) {
          o["s"] = book.styles().name(e.cell.style);
        } else {
          o["s"] = book.styles().record(e.cell.style);
        }
      } else if (e.mask & kEditStyleMerge) {
        o["s"] = book.styles().patch(e.stylePatch);
      }
      record = std::move(o);
    }
    row.get_object()[std::to_string(e.cell.col)] = std::move(record);
  }
  return out;
}

Worksheet* CommandContext::sheet(const json::object& params) {
  // A subUnitId that names no sheet gives null, not the active sheet.
  if (auto id = stringField(params, "subUnitId")) return book_.sheetById(*id);
  return book_.activeSheet();
}

Status CommandContext::apply(Mutation mutation) { return kit_.applyMutation(*this, std::move(mutation), commandId_); }

CommandResult CommandContext::execute(std::string_view id, json::object params) {
  // Without this, a nested command would resolve to the kit's active workbook instead of this
  // context's.
  if (!params.contains("unitId")) params["unitId"] = book_.id();
  return kit_.executeCommand(id, std::move(params));
}

Kit::Kit() {
  registerSheetMutations(*this);
  registerStructureFollower(*this);
  registerSheetCommands(*this);
  registerClipboardCommands(*this);
  registerConditionalFormatCommands(*this);
  registerDataCommands(*this, extensions_);
  registerFindCommands(*this);
  registerNameCommands(*this);
  registerTableCommands(*this);
  registerProtection(*this);
  registerNoteCommands(*this);
  registerChartCommands(*this);
  registerPageSetupCommands(*this);
  registerCommentCommands(*this);
  registerLinkCommands(*this);
  registerCheckboxCommands(*this);
  registerWebImportCommands(*this);
  registerDrawingCommands(*this);
  registerValidationCommands(*this);
  registerDataToolCommands(*this);
  // Undo and redo fail with an error when the workbook's history has no step to replay.
  registerCommand(std::string(kUndoCommand), [this](CommandContext& ctx, json::object&) -> Status {
    if (!replay(ctx.workbook(), true)) return makeError("nothing-to-undo", "");
    return {};
  });
  registerCommand(std::string(kRedoCommand), [this](CommandContext& ctx, json::object&) -> Status {
    if (!replay(ctx.workbook(), false)) return makeError("nothing-to-redo", "");
    return {};
  });
}

Kit::~Kit() = default;

Expected<Workbook*> Kit::createWorkbook(const json::object& snapshot) {
  auto book = readSnapshot(snapshot);
  if (!book) return book.error();
  return &addWorkbook(std::move(book).value());
}

Workbook& Kit::addWorkbook(std::unique_ptr<Workbook> book) {
  Workbook& ref = *book;
  // A workbook added this way becomes the active one.
  units_.push_back(std::move(book));
  active_ = &ref;
  if (auto* sheet = ref.activeSheet()) {
    // The active sheet id is written back before listeners are told.
    ref.setActiveSheetId(sheet->id());
    activeSheetChanged_.emit(ref, *sheet);
  }
  workbookAdded_.emit(ref);
  return ref;
}

std::vector<Workbook*> Kit::workbooks() const {
  std::vector<Workbook*> out;
  out.reserve(units_.size());
  for (const auto& b : units_) out.push_back(b.get());
  return out;
}

void Kit::disposeUnit(std::string_view unitId) {
  auto it = std::find_if(units_.begin(), units_.end(), [&](const auto& b) { return b->id() == unitId; });
  if (it == units_.end()) return;
  workbookDisposed_.emit(**it);
  // Listeners may change units_, even dispose this unit, so the iterator is looked up again before
  // erasing.
  it = std::find_if(units_.begin(), units_.end(), [&](const auto& b) { return b->id() == unitId; });
  if (it == units_.end()) return;
  if (active_ == it->get()) active_ = nullptr;
  units_.erase(it);
  // When the active workbook is removed, the most recently added one still held takes its place.
  if (!active_ && !units_.empty()) active_ = units_.back().get();
}

Workbook* Kit::workbook(std::string_view unitId) {
  for (auto& b : units_) {
    if (b->id() == unitId) return b.get();
  }
  return nullptr;
}

Workbook* Kit::resolveWorkbook(const json::object& params) {
  // An unknown unitId gives null, with no fallback to the active workbook.
  if (auto id = stringField(params, "unitId")) return workbook(*id);
  return active_;
}

// Registering an id again replaces the earlier handler.
void Kit::registerCommand(std::string id, CommandHandler handler) { commands_[std::move(id)] = std::move(handler); }
void Kit::registerMutation(std::string id, MutationHandler handler) { mutations_[std::move(id)] = std::move(handler); }
bool Kit::hasCommand(std::string_view id) const {
  const std::string key(id);
  return commands_.contains(key) || mutations_.contains(key);
}

void Kit::setActiveSheet(Workbook& book, std::string_view sheetId) {
  auto* sheet = book.sheetById(sheetId);
  // An unknown sheet id is ignored, and the signal fires only when the active sheet actually
  // changes.
  if (!sheet) return;
  const auto* before = book.activeSheet();
  book.setActiveSheetId(std::string(sheetId));
  if (before != sheet) activeSheetChanged_.emit(book, *sheet);
}

Status Kit::applyMutation(CommandContext& ctx, Mutation m, std::string_view trigger) {
  auto it = mutations_.find(m.id);
  if (it == mutations_.end()) return makeError("unknown-mutation", "", m.id);
  // The triggering command id is recorded in the mutation's params, so listeners and followers can
  // tell why it ran.
  if (!trigger.empty()) m.params["trigger"] = trigger;
  if (!m.params.contains("unitId")) m.params["unitId"] = ctx.workbook().id();
  // The handler applies the change and returns its inverse; a failure stops here with nothing
  // recorded.
  auto inverse = it->second(ctx.workbook(), m, ctx.changes_);
  if (!inverse) return inverse.error();
  // Nested commands share the outermost command's undo step.
  CommandContext& owner = running_ ? *running_ : ctx;
  if (!inverse->params.contains("unitId")) inverse->params["unitId"] = ctx.workbook().id();
  owner.inverses_.push_back(std::move(inverse).value());
  // Changes move to the outermost command so they are emitted once, when it finishes.
  if (&owner != &ctx) {
    owner.changes_.insert(owner.changes_.end(), ctx.changes_.begin(), ctx.changes_.end());
    ctx.changes_.clear();
  }
  executed_.emit(CommandInfo{m.id, m.params, trigger, &m, &ctx.workbook()});
  // Followers are skipped while replaying, because the stored step already holds their mutations.
  if (!replaying_) followers_.emit(ctx, m);
  if (ctx.failure_) {
    // The outermost command fails too, even when a nested command's caller ignores the result.
    if (&owner != &ctx && !owner.failure_) owner.failure_ = ctx.failure_;
    return *ctx.failure_;
  }
  return {};
}

Subscription Kit::addCellEditInterceptor(double priority, CellEditInterceptor fn) {
  // list shares the vector that editInterceptors_ points to, so the entry is added in place. The
  // stable sort keeps registration order among equal priorities, with higher priority running
  // first.
  auto list = editInterceptors_;
  const auto order = ++editInterceptorOrder_;
  list->push_back({priority, order, std::make_shared<CellEditInterceptor>(std::move(fn))});
  std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.priority > b.priority; });
  std::weak_ptr<std::vector<EditInterceptorEntry>> weak = list;
  // The unsubscriber removes its entry by its order number and does nothing once the vector is
  // gone.
  return Subscription([weak, order] {
    if (auto l = weak.lock()) std::erase_if(*l, [order](const auto& e) { return e.order == order; });
  });
}

json::object Kit::interceptCellEdit(const CellEditContext& ctx, json::object cellValue) const {
  // Iterating over a copy lets an interceptor subscribe or unsubscribe while the list runs.
  const auto snapshot = *editInterceptors_;
  for (const auto& e : snapshot) (*e.fn)(ctx, cellValue);
  return cellValue;
}

std::string CommandContext::text(std::string_view key) const { return kit_.texts().get(key); }

CommandResult Kit::executeCommand(std::string_view id, json::object params, std::shared_ptr<const MutationPayload> payload) {
  // Any before-listener returning false cancels the command before it is resolved.
  if (!before_.emitUntilFalse(id, params)) {
    CommandResult r;
    r.cancelled = true;
    return r;
  }
  Workbook* book = resolveWorkbook(params);
  const std::string key(id);

  // A mutation id run directly is applied at once, with no undo step and no followers.
  if (auto m = mutations_.find(key); m != mutations_.end()) {
    // A mutation run on its own is applied without an undo step.
    if (!book) return CommandResult::failure("");
    Mutation mutation{key, params, payload};
    if (!mutation.params.contains("unitId")) mutation.params["unitId"] = book->id();
    ChangeSet changes;
    auto inverse = m->second(*book, mutation, changes);
    if (!inverse) return CommandResult::failure(inverse.error().message);
    executed_.emit(CommandInfo{mutation.id, mutation.params, {}, &mutation, book});
    if (!changes.empty()) changed_.emit(changes);
    return CommandResult::success();
  }

  auto c = commands_.find(key);
  if (c == commands_.end()) {
    log::write("telvo-kit", "unknown command " + key);
    return CommandResult::failure("");
  }
  if (!book) return CommandResult::failure("");

  CommandContext ctx(*this, *book, key);
  ctx.payload_ = std::move(payload);
  // Only the outermost command owns history and the change signal; nested commands report through
  // it.
  const bool outermost = running_ == nullptr;
  if (outermost) running_ = &ctx;
  Status status;
  try {
    status = c->second(ctx, params);
  } catch (const std::exception& e) {
    // A thrown exception becomes an ordinary failure, so it is rolled back like any other.
    status = makeError("internal", "", e.what());
  }
  // A failure recorded by a nested mutation fails this command even when its handler returned
  // success.
  if (status && ctx.failure_) status = *ctx.failure_;
  if (!outermost) {
    // A nested command's executed event carries the outer command's id as its trigger.
    if (status) executed_.emit(CommandInfo{key, params, running_->commandId(), nullptr, book});
    return status ? CommandResult::success() : CommandResult::failure(status.error().message);
  }
  running_ = nullptr;

  if (!status) {
    // Roll back whatever the command already changed.
    ChangeSet ignored;
    // Inverses are applied newest first, and their results and changes are ignored.
    for (auto it = ctx.inverses_.rbegin(); it != ctx.inverses_.rend(); ++it) {
      if (auto h = mutations_.find(it->id); h != mutations_.end()) (void)h->second(*book, *it, ignored);
    }
    if (!status.error().detail.empty()) log::write("telvo-kit", key + ": " + status.error().detail);
    if (!ctx.changes_.empty()) changed_.emit(ctx.changes_);
    return CommandResult::failure(status.error().message);
  }
  // Operations, undo and redo leave no step. The reversal makes undo apply the last mutation's
  // inverse first.
  if (!ctx.inverses_.empty() && !isOperationId(key) && key != kUndoCommand && key != kRedoCommand) {
    std::reverse(ctx.inverses_.begin(), ctx.inverses_.end());
    book->history().push(UndoEntry{key, std::move(ctx.inverses_)});
  }
  executed_.emit(CommandInfo{key, params, {}, nullptr, book});
  if (!ctx.changes_.empty()) changed_.emit(ctx.changes_);
  return CommandResult::success();
}

bool Kit::replay(Workbook& book, bool isUndo) {
  auto& history = book.history();
  if (isUndo ? !history.canUndo() : !history.canRedo()) return false;
  UndoEntry entry = isUndo ? history.popUndo() : history.popRedo();
  // The step already holds what followers added when the command first ran.
  replaying_ = true;
  // Runs only inside the undo or redo command, whose context is the outermost running one.
  CommandContext& ctx = *running_;
  // Inverses gathered before this replay stay with the context; only those added below form the
  // opposite step.
  const std::size_t first = ctx.inverses_.size();
  for (auto& m : entry.mutations) {
    if (auto s = applyMutation(ctx, std::move(m), ctx.commandId()); !s) {
      // A failed mutation is logged, and the rest of the step still runs.
      log::write("telvo-kit", "undo step failed: " + s.error().detail);
    }
  }
  replaying_ = false;
  // The inverses collected while replaying form the opposite step.
  std::vector<Mutation> opposite(std::make_move_iterator(ctx.inverses_.begin() + static_cast<std::ptrdiff_t>(first)),
                                 std::make_move_iterator(ctx.inverses_.end()));
  ctx.inverses_.resize(first);
  std::reverse(opposite.begin(), opposite.end());
  UndoEntry back{entry.commandId, std::move(opposite)};
  if (isUndo) {
    history.pushRedo(std::move(back));
  } else {
    // Redoing pushes an undo step without clearing the remaining redo steps.
    history.pushUndoKeepRedo(std::move(back));
  }
  return true;
}

bool Kit::undo(std::string_view unitId) {
  json::object params;
  // An empty unitId leaves the choice to resolveWorkbook, which takes the active workbook.
  if (!unitId.empty()) params["unitId"] = unitId;
  return executeCommand(kUndoCommand, std::move(params)).ok;
}

bool Kit::redo(std::string_view unitId) {
  json::object params;
  if (!unitId.empty()) params["unitId"] = unitId;
  return executeCommand(kRedoCommand, std::move(params)).ok;
}

}  // namespace telvo::kit
