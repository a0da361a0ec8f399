#pragma once
// One sheet of a workbook: sparse cell storage, row and column records,
// merges, freeze and the rest of the sheet record.

#include "kit/axis_map.hpp"
#include "kit/cell.hpp"
#include "kit/types.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace telvo::kit {

inline constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();
inline bool present(double x) { return !std::isnan(x); }

struct Freeze {
  std::int32_t xSplit = 0;
  std::int32_t ySplit = 0;
  std::int32_t startRow = -1;
  std::int32_t startColumn = -1;
  friend bool operator==(const Freeze&, const Freeze&) = default;
};

/// A `rowData` entry; absent fields are NaN. `fh` marks a row a filter hides,
/// kept apart from `hd` (hidden by hand) so neither undoes the other.
struct RowInfo {
  double h = kAbsent, ah = kAbsent, ia = kAbsent, hd = kAbsent, fh = kAbsent;
  bool hidden() const { return present(hd) && hd != 0; }
  bool filtered() const { return present(fh) && fh != 0; }
  /// Not shown: hidden by hand or by a filter.
  bool concealed() const { return hidden() || filtered(); }
  bool empty() const { return !present(h) && !present(ah) && !present(ia) && !present(hd) && !present(fh); }
};

/// A `columnData` entry; absent fields are NaN.
struct ColumnInfo {
  double w = kAbsent, hd = kAbsent;
  bool hidden() const { return present(hd) && hd != 0; }
  bool empty() const { return !present(w) && !present(hd); }
};

/// The scalar part of the sheet record, with the kit's defaults.
struct SheetConfig {
  std::string id;
  std::string name = "Sheet1";
  std::string tabColor;
  std::int32_t hidden = 0;
  std::int32_t rowCount = 1000;
  std::int32_t columnCount = 20;
  double zoomRatio = 1;
  Freeze freeze;
  double scrollTop = 0;
  double scrollLeft = 0;
  double defaultColumnWidth = 88;
  double defaultRowHeight = 24;
  std::int32_t showGridlines = 1;
  double rowHeaderWidth = 46;
  std::int32_t rowHeaderHidden = 0;
  double columnHeaderHeight = 20;
  std::int32_t columnHeaderHidden = 0;
  std::int32_t rightToLeft = 0;
  std::optional<boost::json::object> defaultStyle;
  boost::json::object extra;  ///< fields the kit does not know, kept as they came
};

/// The sheet's selection: ranges and the active cell (the primary).
struct Selection {
  std::vector<CellRange> ranges{CellRange{}};
  CellAddress active;
  /// The range holding the active cell (the last one when none does).
  const CellRange& activeRange() const;
};

/// How an edit changes one cell.
enum EditMask : std::uint8_t {
  kEditReplace = 1,     ///< the cell becomes exactly `cell` (void = removed)
  kEditContent = 2,     ///< value, type, formula, shared id and rich text replaced
  kEditType = 4,        ///< only `t` replaced
  kEditStyleSet = 8,    ///< style replaced by `cell.style` (0 = none)
  kEditStyleMerge = 16, ///< style patch laid over the current style
};

struct CellEdit {
  Cell cell;  ///< carries the column
  std::int32_t row = 0;
  StyleId stylePatch = 0;
  std::uint8_t mask = 0;

  /// An edit that lays the style patch `patch` over the cell's style.
  static CellEdit styleMerge(std::int32_t row, std::int32_t col, StyleId patch) {
    CellEdit e;
    e.row = row;
    e.cell.col = static_cast<std::uint32_t>(col);
    e.mask = kEditStyleMerge;
    e.stylePatch = patch;
    return e;
  }
};

/// A set of cell edits sorted by row, then column.
struct CellBlock {
  std::vector<CellEdit> edits;
  void sort();
  /// Adds a style-merge edit of `patch` for every cell of `range`.
  void mergeStyle(const CellRange& range, StyleId patch);
  /// Bounding rectangle of the edits (invalid when empty).
  CellRange bounds() const;
};

class Worksheet {
 public:
  explicit Worksheet(SheetConfig config) : config_(std::move(config)) {}

  SheetConfig& config() { return config_; }
  const SheetConfig& config() const { return config_; }
  const std::string& id() const { return config_.id; }
  const std::string& name() const { return config_.name; }

  // --- cells ---------------------------------------------------------------
  /// The stored cell, or nullptr for an empty one.
  const Cell* cell(std::int32_t row, std::int32_t col) const;
  /// Stores `c` at (row, c.col); a void cell removes what is there.
  void setCell(std::int32_t row, const Cell& c);
  /// Number of stored cells (including style-only cells).
  std::size_t cellCount() const { return cellCount_; }
  /// Rows that may hold cells are [0, rowSpan()).
  std::int32_t rowSpan() const { return static_cast<std::int32_t>(rows_.size()); }
  /// Columns that may hold cells are [0, columnSpan()): a bound kept as cells
  /// are stored (it does not shrink when they are cleared), whatever the
  /// sheet's displayed column count.
  std::int32_t columnSpan() const { return columnSpan_; }
  /// Cells of one row sorted by column (empty beyond rowSpan()).
  const std::vector<Cell>& rowCells(std::int32_t row) const;
  /// Calls f(row, cell) for every stored cell inside `range`, row by row.
  template <typename F>
  void forEachCell(const CellRange& range, F&& f) const {
    const auto last = std::min<std::int32_t>(range.endRow, rowSpan() - 1);
    for (std::int32_t r = std::max(0, range.startRow); r <= last; ++r) {
      const auto& cells = rows_[r];
      auto it = std::lower_bound(cells.begin(), cells.end(), static_cast<std::uint32_t>(std::max(0, range.startColumn)),
                                 [](const Cell& c, std::uint32_t col) { return c.col < col; });
      for (; it != cells.end() && static_cast<std::int32_t>(it->col) <= range.endColumn; ++it) f(r, *it);
    }
  }
  /// Applies `block`; when `inverse` is given, appends the edits that restore
  /// every touched cell exactly.
  void applyEdits(const CellBlock& block, StyleTable& styles, CellBlock* inverse);
  /// Gives back the spare capacity of the row vectors after a bulk load
  /// (vectors grown by doubling keep up to half again of what they hold).
  void compact();
  /// Replaces every cell with `rows` (index = row), each row sorted by column
  /// without repeats or void cells: the fast path of loading a sheet.
  void assignCells(std::vector<std::vector<Cell>> rows);
  /// Last row and column holding a stored cell; nothing for an empty sheet.
  std::optional<CellAddress> lastUsed() const;

  // --- rows, columns, merges -----------------------------------------------
  AxisMap<RowInfo>& rowInfo() { return rowInfo_; }
  const AxisMap<RowInfo>& rowInfo() const { return rowInfo_; }
  AxisMap<ColumnInfo>& columnInfo() { return columnInfo_; }
  const AxisMap<ColumnInfo>& columnInfo() const { return columnInfo_; }
  std::vector<CellRange>& merges() { return merges_; }
  const std::vector<CellRange>& merges() const { return merges_; }
  /// The merged area containing the cell, if any.
  const CellRange* mergeAt(std::int32_t row, std::int32_t col) const;
  /// Height of a row in pixels (its own, else the default).
  double rowHeight(std::int32_t row) const;
  double columnWidth(std::int32_t col) const;

  Selection& selection() { return selection_; }
  const Selection& selection() const { return selection_; }

  // --- structure -----------------------------------------------------------
  /// Opens `count` empty rows at `at`; cells, row records and merges below move down.
  void insertRows(std::int32_t at, std::int32_t count);
  /// Removes rows [at, at+count) with their cells and records; returns the cells
  /// (one vector per removed row). Merges are cut or dropped.
  std::vector<std::vector<Cell>> removeRows(std::int32_t at, std::int32_t count);
  /// Puts back rows removed by removeRows (after insertRows opened room).
  void restoreRows(std::int32_t at, std::vector<std::vector<Cell>> rows);
  void moveRows(std::int32_t from, std::int32_t count, std::int32_t landing);
  void insertColumns(std::int32_t at, std::int32_t count);
  /// Removes columns [at, at+count); returns the removed cells as a block of
  /// replace edits at their old positions.
  CellBlock removeColumns(std::int32_t at, std::int32_t count);
  void moveColumns(std::int32_t from, std::int32_t count, std::int32_t landing);

 private:
  std::vector<Cell>& ensureRow(std::int32_t row);
  void trimRows();
  void noteColumn(std::uint32_t col) { columnSpan_ = std::max(columnSpan_, static_cast<std::int32_t>(col) + 1); }
  void recountColumnSpan();

  SheetConfig config_;
  std::vector<std::vector<Cell>> rows_;  // dense by row up to the last used row
  std::size_t cellCount_ = 0;
  std::int32_t columnSpan_ = 0;
  AxisMap<RowInfo> rowInfo_;
  AxisMap<ColumnInfo> columnInfo_;
  std::vector<CellRange> merges_;
  Selection selection_;
};

/// Keeps the merges a sheet can hold: single cells, ranges past the grid and
/// ranges overlapping one that starts before them (by row, then column) are
/// dropped, as Excel repairs such files; the rest keep their order. Returns
/// how many were dropped. O(n log n).
std::size_t dropInvalidMerges(std::vector<CellRange>& merges);

/// Rectangle shift rules shared by merges and anything else anchored to cells.
namespace shift {
/// Insert `count` at `at` along one axis of [start, end].
void insert(std::int32_t& start, std::int32_t& end, std::int32_t at, std::int32_t count);
/// Remove `count` at `at`; returns false when nothing of [start, end] is left.
bool remove(std::int32_t& start, std::int32_t& end, std::int32_t at, std::int32_t count);
/// Move the block [from, from+count) to `landing` (its start after the move).
void move(std::int32_t& start, std::int32_t& end, std::int32_t from, std::int32_t count, std::int32_t landing);
}  // namespace shift

}  // namespace telvo::kit
