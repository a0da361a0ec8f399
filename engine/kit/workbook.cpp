/*
 * Workbook owns its sheets in tab order and finds them by id or name with linear scans. clone
 * builds a new workbook from a copy of the string pool, copies the styles, contents and side
 * records, and copies each sheet by value, leaving the undo history out and starting a fresh,
 * empty one. UndoHistory keeps a bounded undo deque and a redo list; push clears redo, and the
 * limit drops the oldest undo entries first.
 */
#include "kit/workbook.hpp"

#include "kit/commands.hpp"
#include "kit/json_util.hpp"

#include <algorithm>

namespace telvo::kit {

Workbook::Workbook() : history_(std::make_unique<UndoHistory>()) {}
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::clone() const {
  // The private constructor starts the copy from this book's string pool, so the copied sheets'
  // string ids read the same texts.
  auto copy = std::unique_ptr<Workbook>(new Workbook(strings_));
  copy->id_ = id_;
  copy->name_ = name_;
  copy->appVersion = appVersion;
  copy->locale = locale;
  copy->extra = extra;
  copy->styles_ = styles_;
  copy->contents_ = contents_;
  copy->sheets_.reserve(sheets_.size());
  for (const auto& s : sheets_) copy->sheets_.push_back(std::make_unique<Worksheet>(*s));
  copy->activeSheetId_ = activeSheetId_;
  copy->sideRecords_ = sideRecords_;
  return copy;
}

Workbook::Workbook(const StringPool& strings) : strings_(strings), history_(std::make_unique<UndoHistory>()) {}

Worksheet* Workbook::sheetById(std::string_view id) {
  for (auto& s : sheets_) {
    if (s->id() == id) return s.get();
  }
  return nullptr;
}

const Worksheet* Workbook::sheetById(std::string_view id) const {
  return const_cast<Workbook*>(this)->sheetById(id);
}

Worksheet* Workbook::sheetByName(std::string_view name) {
  for (auto& s : sheets_) {
    if (s->name() == name) return s.get();
  }
  return nullptr;
}

int Workbook::indexOf(std::string_view sheetId) const {
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    if (sheets_[i]->id() == sheetId) return static_cast<int>(i);
  }
  return -1;
}

// The index is clamped to the end; uniqueness of the id is not checked here.
Worksheet& Workbook::insertSheet(std::unique_ptr<Worksheet> sheet, std::size_t index) {
  index = std::min(index, sheets_.size());
  auto it = sheets_.insert(sheets_.begin() + static_cast<std::ptrdiff_t>(index), std::move(sheet));
  return **it;
}

std::unique_ptr<Worksheet> Workbook::removeSheet(std::string_view id) {
  const int i = indexOf(id);
  if (i < 0) return nullptr;
  auto sheet = std::move(sheets_[i]);
  sheets_.erase(sheets_.begin() + i);
  return sheet;
}

// The index counts positions after removal, e.g. moving the first of three sheets to index 2 puts
// it last.
void Workbook::moveSheet(std::string_view id, std::size_t index) {
  const int i = indexOf(id);
  if (i < 0) return;
  auto sheet = std::move(sheets_[i]);
  sheets_.erase(sheets_.begin() + i);
  index = std::min(index, sheets_.size());
  sheets_.insert(sheets_.begin() + static_cast<std::ptrdiff_t>(index), std::move(sheet));
}

// Starts at the sheet count plus one and counts up past taken ids, e.g. with "sheet-1" and
// "sheet-3" it tries "sheet-3", then returns "sheet-4".
std::string Workbook::newSheetId() const {
  for (std::size_t n = sheets_.size() + 1;; ++n) {
    std::string id = "sheet-" + std::to_string(n);
    if (!sheetById(id)) return id;
  }
}

// Falls back to the first sheet that is not hidden, then to the first sheet even if hidden, and
// null only for a book without sheets.
Worksheet* Workbook::activeSheet() {
  if (auto* s = sheetById(activeSheetId_)) return s;
  for (auto& s : sheets_) {
    if (!s->config().hidden) return s.get();
  }
  return sheets_.empty() ? nullptr : sheets_.front().get();
}

const Worksheet* Workbook::activeSheet() const { return const_cast<Workbook*>(this)->activeSheet(); }

json::object Workbook::cellRecord(const Cell& cell) const { return cellToJson(*this, cell); }

void UndoHistory::push(UndoEntry entry) {
  redo_.clear();
  pushUndoKeepRedo(std::move(entry));
}

// Unlike push, redo entries are kept; past the limit the oldest undo entries are dropped.
void UndoHistory::pushUndoKeepRedo(UndoEntry entry) {
  undo_.push_back(std::move(entry));
  while (undo_.size() > limit_) undo_.pop_front();
}

// The undo list must not be empty; back() on an empty deque is undefined.
UndoEntry UndoHistory::popUndo() {
  UndoEntry e = std::move(undo_.back());
  undo_.pop_back();
  return e;
}

UndoEntry UndoHistory::popRedo() {
  UndoEntry e = std::move(redo_.back());
  redo_.pop_back();
  return e;
}

// Lowering the limit trims the oldest undo entries at once; redo is untouched.
void UndoHistory::setLimit(std::size_t limit) {
  limit_ = limit;
  while (undo_.size() > limit_) undo_.pop_front();
}

}  // namespace telvo::kit
