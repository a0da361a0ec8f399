#pragma once
// The workbook model: pools shared by its sheets, the sheets in tab order,
// side records (resources), and the workbook's undo history.

#include "kit/pools.hpp"
#include "kit/side_records.hpp"
#include "kit/worksheet.hpp"

#include <boost/json.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit {

class UndoHistory;

class Workbook {
 public:
  Workbook();
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  /// A copy of everything a file holds (not the undo history): what a save
  /// writes on another thread while this one goes on changing.
  std::unique_ptr<Workbook> clone() const;

  const std::string& id() const { return id_; }
  void setId(std::string id) { id_ = std::move(id); }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  std::string appVersion, locale;
  json::object extra;  ///< top-level snapshot fields the kit does not know

  StringPool& strings() { return strings_; }
  const StringPool& strings() const { return strings_; }
  StyleTable& styles() { return styles_; }
  const StyleTable& styles() const { return styles_; }
  ContentPool& contents() { return contents_; }
  const ContentPool& contents() const { return contents_; }

  // --- sheets ----------------------------------------------------------------
  std::size_t sheetCount() const { return sheets_.size(); }
  /// Sheets in tab order.
  Worksheet& sheetAt(std::size_t index) { return *sheets_[index]; }
  const Worksheet& sheetAt(std::size_t index) const { return *sheets_[index]; }
  Worksheet* sheetById(std::string_view id);
  const Worksheet* sheetById(std::string_view id) const;
  /// Exact name match.
  Worksheet* sheetByName(std::string_view name);
  /// Position in tab order, or -1.
  int indexOf(std::string_view sheetId) const;
  /// Inserts a sheet at `index` (clamped); its id must be unique.
  Worksheet& insertSheet(std::unique_ptr<Worksheet> sheet, std::size_t index);
  /// Removes a sheet and hands it back (for undo).
  std::unique_ptr<Worksheet> removeSheet(std::string_view id);
  void moveSheet(std::string_view id, std::size_t index);
  /// A fresh sheet id not used in this workbook.
  std::string newSheetId() const;

  /// The active sheet (the first visible one when none was set).
  Worksheet* activeSheet();
  const Worksheet* activeSheet() const;
  void setActiveSheetId(std::string id) { activeSheetId_ = std::move(id); }

  // --- side records -----------------------------------------------------------
  /// Defined names, rules, notes, drawings, page setup and the passthrough,
  /// read from the snapshot's resources once (unknown resources kept verbatim).
  SideRecords& sideRecords() { return sideRecords_; }
  const SideRecords& sideRecords() const { return sideRecords_; }

  // --- cells ------------------------------------------------------------------
  std::string_view text(StrId id) const { return strings_.get(id); }
  /// The cell as a snapshot cell record (empty object for an empty cell).
  json::object cellRecord(const Cell& cell) const;

  UndoHistory& history() { return *history_; }

 private:
  explicit Workbook(const StringPool& strings);

  std::string id_;
  std::string name_;
  StringPool strings_;
  StyleTable styles_;
  ContentPool contents_;
  std::vector<std::unique_ptr<Worksheet>> sheets_;
  std::string activeSheetId_;
  SideRecords sideRecords_;
  std::unique_ptr<UndoHistory> history_;
};

}  // namespace telvo::kit
