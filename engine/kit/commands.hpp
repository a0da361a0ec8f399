#pragma once
// Commands, mutations and undo. Every change is a command with a dotted id
// and a parameter record; a command validates and then applies mutations,
// each of which returns the mutation that undoes it. The inverses of one
// command form one undo step.

#include "kit/workbook.hpp"

#include "base/expected.hpp"

#include <boost/json.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit {

namespace json = boost::json;
using telvo::Error;
using telvo::Expected;
using telvo::Status;
using telvo::makeError;

/// Bulk data of a mutation that would be costly as JSON (cells, removed sheets).
struct MutationPayload {
  virtual ~MutationPayload() = default;
};

struct Mutation {
  std::string id;
  json::object params;  ///< small parameters: unitId, subUnitId, range …
  std::shared_ptr<const MutationPayload> payload;
};

/// Cells of a `sheet.mutation.set-range-values`.
struct CellsPayload final : MutationPayload {
  CellBlock block;
};

/// What a mutation touched, for redraws and listeners.
struct Change {
  std::string unitId;
  std::string sheetId;  ///< empty for workbook-level changes
  CellRange range{0, 0, -1, -1};
  bool structure = false;  ///< rows, columns, sheets or merges changed
};
using ChangeSet = std::vector<Change>;

/// One undo step: the mutations that restore the state, in the order to apply.
struct UndoEntry {
  std::string commandId;
  std::vector<Mutation> mutations;
};

/// The undo and redo stacks of one workbook.
class UndoHistory {
 public:
  explicit UndoHistory(std::size_t limit = 100) : limit_(limit) {}
  void push(UndoEntry entry);
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  std::size_t undoSize() const { return undo_.size(); }
  std::size_t redoSize() const { return redo_.size(); }
  UndoEntry popUndo();
  UndoEntry popRedo();
  void pushRedo(UndoEntry entry) { redo_.push_back(std::move(entry)); }
  void pushUndoKeepRedo(UndoEntry entry);
  void clear() { undo_.clear(); redo_.clear(); }
  void setLimit(std::size_t limit);

 private:
  std::size_t limit_;
  std::deque<UndoEntry> undo_;
  std::deque<UndoEntry> redo_;
};

/// Command ids of undo and redo; they are commands like any other.
inline constexpr std::string_view kUndoCommand = "kit.command.undo";
inline constexpr std::string_view kRedoCommand = "kit.command.redo";

/// Outcome of executing a command. A failed or cancelled command changed nothing.
struct CommandResult {
  bool ok = false;
  bool cancelled = false;
  std::string message;  ///< the user's text on failure (may be empty)
  explicit operator bool() const { return ok; }
  static CommandResult success() { return {true, false, {}}; }
  static CommandResult failure(std::string message) { return {false, false, std::move(message)}; }
};

/// True for ids that change no data (`.operation.`).
inline bool isOperationId(std::string_view id) { return id.find(".operation.") != std::string_view::npos; }
inline bool isMutationId(std::string_view id) { return id.find(".mutation.") != std::string_view::npos; }

/// Parameter name that marks a command re-issued by a before-execute listener,
/// so the listener lets it through the second time.
inline constexpr std::string_view kReissueMarker = "__telvoOption";
inline bool isReissued(const json::object& params) {
  const auto* v = params.if_contains(kReissueMarker);
  return v && v->is_bool() && v->get_bool();
}

}  // namespace telvo::kit
