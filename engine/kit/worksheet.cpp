/*
 * Sparse sheet storage. Each row is a vector of cells sorted by column. rows_ is dense up to the
 * last row that holds a cell, and the sheet keeps a running cell count and a column bound that
 * only grows until it is recounted. setCell writes one cell. applyEdits merges each row's sorted
 * edits with its cells in one pass and can record replace edits that undo them. Structural
 * operations move the cells first, then the row or column records, then shift the merges through
 * the shift helpers. dropInvalidMerges filters a merge list by sweeping over start rows.
 */
#include "kit/worksheet.hpp"

#include <algorithm>
#include <cassert>
#include <map>
#include <queue>

namespace telvo::kit {

// Kind, type, style and content are compared first; after that, only the value member that belongs
// to the kind is compared.
bool sameCell(const Cell& a, const Cell& b) {
  if (a.kind != b.kind || a.type != b.type || a.style != b.style || a.content != b.content) return false;
  switch (a.kind) {
    case ValueKind::None: return true;
    // Two NaN numbers count as the same cell, although NaN never compares equal to itself.
    case ValueKind::Number: return a.v.number == b.v.number || (std::isnan(a.v.number) && std::isnan(b.v.number));
    case ValueKind::Text: return a.v.text == b.v.text;
    case ValueKind::Bool: return a.v.boolean == b.v.boolean;
    case ValueKind::Error: return a.v.error == b.v.error;
  }
  return false;
}

// Ranges are searched in order, so when ranges overlap, the earliest one holding the active cell
// wins.
const CellRange& Selection::activeRange() const {
  for (const auto& r : ranges) {
    if (r.contains(active.row, active.col)) return r;
  }
  return ranges.back();
}

void CellBlock::sort() {
  // A stable sort keeps several edits of one cell in the order they were added; applyEdits applies
  // them in that order to a running result.
  std::stable_sort(edits.begin(), edits.end(), [](const CellEdit& a, const CellEdit& b) {
    return a.row != b.row ? a.row < b.row : a.cell.col < b.cell.col;
  });
}

void CellBlock::mergeStyle(const CellRange& range, StyleId patch) {
  // The product is taken in size_t so a large range cannot overflow int32; for example, a 3-row by
  // 4-column range reserves 12 more edits.
  edits.reserve(edits.size() + static_cast<std::size_t>(range.rowCount()) * static_cast<std::size_t>(range.columnCount()));
  for (std::int32_t row = range.startRow; row <= range.endRow; ++row) {
    for (std::int32_t col = range.startColumn; col <= range.endColumn; ++col) edits.push_back(CellEdit::styleMerge(row, col, patch));
  }
}

CellRange CellBlock::bounds() const {
  // An empty block gives an end before its start, which marks the range as invalid.
  if (edits.empty()) return {0, 0, -1, -1};
  // Seeding from the first edit lets the min/max loop run without sentinel values.
  CellRange r{edits.front().row, static_cast<std::int32_t>(edits.front().cell.col), edits.front().row,
              static_cast<std::int32_t>(edits.front().cell.col)};
  for (const auto& e : edits) {
    r.startRow = std::min(r.startRow, e.row);
    r.endRow = std::max(r.endRow, e.row);
    r.startColumn = std::min(r.startColumn, static_cast<std::int32_t>(e.cell.col));
    r.endColumn = std::max(r.endColumn, static_cast<std::int32_t>(e.cell.col));
  }
  return r;
}

namespace {
// Shared empty row that rowCells returns by reference for rows outside the stored span.
const std::vector<Cell> kNoCells;

template <typename Cells>
auto findCol(Cells& cells, std::uint32_t col) {
  return std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, std::uint32_t k) { return c.col < k; });
}

// A default cell at the given column, standing for a position that holds nothing.
Cell voidCell(std::uint32_t col) {
  Cell c;
  c.col = col;
  return c;
}

Cell applyEdit(const Cell& old, const CellEdit& e, StyleTable& styles) {
  // A replace ignores every other bit and keeps the old column, so an edit can be replayed at its
  // own address.
  if (e.mask & kEditReplace) {
    Cell c = e.cell;
    c.col = old.col;
    return c;
  }
  Cell c = old;
  // The remaining bits apply in a fixed order: content, type, style set, then style merge.
  if (e.mask & kEditContent) {
    c.kind = e.cell.kind;
    c.v = e.cell.v;
    c.content = e.cell.content;
    c.type = e.cell.type;
  }
  if (e.mask & kEditType) c.type = e.cell.type;
  if (e.mask & kEditStyleSet) c.style = e.cell.style;
  // The merge is laid over the style as it stands after a possible style set in the same edit.
  if (e.mask & kEditStyleMerge) c.style = styles.merge(c.style, e.stylePatch);
  return c;
}
}  // namespace

const Cell* Worksheet::cell(std::int32_t row, std::int32_t col) const {
  // A negative row or column, or a row past the span, has no stored cell.
  if (row < 0 || row >= rowSpan() || col < 0) return nullptr;
  const auto& cells = rows_[row];
  auto it = findCol(cells, static_cast<std::uint32_t>(col));
  return it != cells.end() && it->col == static_cast<std::uint32_t>(col) ? &*it : nullptr;
}

const std::vector<Cell>& Worksheet::rowCells(std::int32_t row) const {
  return row >= 0 && row < rowSpan() ? rows_[row] : kNoCells;
}

// Pads with empty rows so the index is valid; with rowSpan 3, row 7 resizes to 8 and adds five
// empty rows.
std::vector<Cell>& Worksheet::ensureRow(std::int32_t row) {
  assert(row >= 0 && "negative row");
  if (row >= rowSpan()) rows_.resize(static_cast<std::size_t>(row) + 1);
  return rows_[row];
}

// Keeps the invariant that the last stored row is non-empty, so rowSpan is one past the last row
// holding a cell, or 0.
void Worksheet::trimRows() {
  while (!rows_.empty() && rows_.back().empty()) rows_.pop_back();
}

// Rows are sorted, so back() is each row's highest column. This rebuilds an exact bound, unlike
// noteColumn, which only grows it.
void Worksheet::recountColumnSpan() {
  columnSpan_ = 0;
  for (const auto& cells : rows_) {
    if (!cells.empty()) noteColumn(cells.back().col);
  }
}

void Worksheet::compact() {
  for (auto& cells : rows_) {
    if (cells.capacity() != cells.size()) cells.shrink_to_fit();
  }
  rows_.shrink_to_fit();
}

void Worksheet::setCell(std::int32_t row, const Cell& c) {
  if (c.isVoid()) {
    // A row past the span holds nothing to remove, and returning here avoids growing rows_.
    if (row >= rowSpan()) return;
    auto& cells = rows_[row];
    auto it = findCol(cells, c.col);
    if (it != cells.end() && it->col == c.col) {
      cells.erase(it);
      --cellCount_;
      // Only clearing the last row can leave an empty row at the end.
      if (row == rowSpan() - 1) trimRows();
    }
    return;
  }
  auto& cells = ensureRow(row);
  noteColumn(c.col);
  // Fast path for writing a row left to right: the cell is appended without a binary search.
  if (cells.empty() || cells.back().col < c.col) {
    cells.push_back(c);
    ++cellCount_;
    return;
  }
  auto it = findCol(cells, c.col);
  // Overwriting an existing cell leaves the count unchanged.
  if (it != cells.end() && it->col == c.col) {
    *it = c;
  } else {
    cells.insert(it, c);
    ++cellCount_;
  }
}

// Expects the block sorted by row, then column, as CellBlock::sort leaves it. Each run of edits in
// one row is merged with that row's cells into a fresh vector, copying untouched cells across.
void Worksheet::applyEdits(const CellBlock& block, StyleTable& styles, CellBlock* inverse) {
  const auto& edits = block.edits;
  if (inverse) inverse->edits.reserve(inverse->edits.size() + edits.size());
  std::size_t i = 0;
  while (i < edits.size()) {
    const std::int32_t r = edits[i].row;
    std::size_t j = i;
    while (j < edits.size() && edits[j].row == r) ++j;
    // The row may be created here even if every edit clears it; the final trimRows drops such rows
    // only at the end of the sheet.
    auto& row = ensureRow(r);
    std::vector<Cell> out;
    out.reserve(row.size() + (j - i));
    std::size_t k = 0;
    for (std::size_t e = i; e < j; ++e) {
      const CellEdit& edit = edits[e];
      const std::uint32_t col = edit.cell.col;
      // Several edits of one cell in a block apply in order to the running result.
      const bool repeat = e > i && edits[e - 1].cell.col == col;
      Cell base;
      if (repeat) {
        // The previous edit of this column left its result at the back of out, unless it came out
        // void; in that case the next edit starts from an empty cell.
        if (!out.empty() && out.back().col == col) {
          base = out.back();
          out.pop_back();
        } else {
          base = voidCell(col);
        }
      } else {
        while (k < row.size() && row[k].col < col) out.push_back(row[k++]);
        const bool had = k < row.size() && row[k].col == col;
        base = had ? row[k++] : voidCell(col);
        // The inverse records each distinct cell once, in its state before the block, and a void
        // cell where there was none. Replaying the inverse therefore restores the row exactly.
        if (inverse) inverse->edits.push_back(CellEdit{base, r, 0, kEditReplace});
      }
      Cell result = applyEdit(base, edit, styles);
      // A void result is not stored, which is how an edit clears a cell.
      if (!result.isVoid()) out.push_back(result);
    }
    while (k < row.size()) out.push_back(row[k++]);
    // The old row is subtracted and the new one added; a row of 5 cells rebuilt as 4 lowers the
    // count by one.
    cellCount_ = cellCount_ - row.size() + out.size();
    // Shrinks when capacity passes size plus a quarter plus 4; at 8 cells, a capacity above 14 is
    // given back.
    if (out.capacity() > out.size() + out.size() / 4 + 4) out.shrink_to_fit();
    row = std::move(out);
    if (!row.empty()) noteColumn(row.back().col);
    i = j;
  }
  // Edits may have emptied the last rows.
  trimRows();
}

// The sort order is only asserted, so it is checked only in debug builds. The count and column
// bound are rebuilt from scratch.
void Worksheet::assignCells(std::vector<std::vector<Cell>> rows) {
  rows_ = std::move(rows);
  cellCount_ = 0;
  for (const auto& cells : rows_) {
    assert(std::is_sorted(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.col < b.col; }) &&
           "rows are sorted by column");
    cellCount_ += cells.size();
  }
  trimRows();
  recountColumnSpan();
}

// The row is rowSpan()-1 because trimRows keeps the last row non-empty. The column is the maximum
// over all rows, so the address need not hold a cell: cells at (0,5) and (3,1) give (3,5).
std::optional<CellAddress> Worksheet::lastUsed() const {
  if (rows_.empty()) return std::nullopt;
  CellAddress a{rowSpan() - 1, 0};
  for (const auto& cells : rows_) {
    if (!cells.empty()) a.col = std::max<std::int32_t>(a.col, static_cast<std::int32_t>(cells.back().col));
  }
  return a;
}

const CellRange* Worksheet::mergeAt(std::int32_t row, std::int32_t col) const {
  for (const auto& m : merges_) {
    if (m.contains(row, col)) return &m;
  }
  return nullptr;
}

double Worksheet::rowHeight(std::int32_t row) const {
  const RowInfo* info = rowInfo_.find(row);
  // A NaN height means the row has no height of its own.
  return info && present(info->h) ? info->h : config_.defaultRowHeight;
}

double Worksheet::columnWidth(std::int32_t col) const {
  const ColumnInfo* info = columnInfo_.find(col);
  return info && present(info->w) ? info->w : config_.defaultColumnWidth;
}

namespace shift {
// An insert at or before the start shifts both ends, one inside the range grows it, and one after
// the end leaves it alone. For [2,5] with 3 inserted at 4, the result is [2,8]; inserted at 2, it
// is [5,8].
void insert(std::int32_t& start, std::int32_t& end, std::int32_t at, std::int32_t count) {
  if (at <= start) {
    start += count;
    end += count;
  } else if (at <= end) {
    end += count;
  }
}

// Counts the removed positions before the range and inside it. For [4,9] with 4 removed at 2
// (positions 2 to 5), before is 2 and inside is 2, giving [2,5].
bool remove(std::int32_t& start, std::int32_t& end, std::int32_t at, std::int32_t count) {
  const std::int32_t last = at + count - 1;
  const auto removedIn = [&](std::int32_t lo, std::int32_t hi) {
    return std::max(0, std::min(hi, last) - std::max(lo, at) + 1);
  };
  // A range starting at 0 has nothing before it; the guard keeps the interval [0, -1] out of
  // removedIn.
  const std::int32_t before = start > 0 ? removedIn(0, start - 1) : 0;
  const std::int32_t inside = removedIn(start, end);
  start -= before;
  end -= before + inside;
  return end >= start;
}

// A range lying wholly in the moved block travels with it. Any other range loses the block and
// regains its count at `landing`, measured after removal. For [0,9] with 3 moved from 2 to 5,
// removal gives [0,6] and the insert gives [0,9].
void move(std::int32_t& start, std::int32_t& end, std::int32_t from, std::int32_t count, std::int32_t landing) {
  if (start >= from && end < from + count) {
    start += landing - from;
    end += landing - from;
    return;
  }
  if (!remove(start, end, from, count)) return;
  insert(start, end, landing, count);
}
}  // namespace shift

void Worksheet::insertRows(std::int32_t at, std::int32_t count) {
  // Past the stored rows there are no cells to push down. Row records and merges still shift.
  if (at < rowSpan()) rows_.insert(rows_.begin() + at, static_cast<std::size_t>(count), std::vector<Cell>{});
  rowInfo_.insert(at, count);
  for (auto& m : merges_) shift::insert(m.startRow, m.endRow, at, count);
}

std::vector<std::vector<Cell>> Worksheet::removeRows(std::int32_t at, std::int32_t count) {
  std::vector<std::vector<Cell>> removed;
  if (at < rowSpan()) {
    // Clamped to the stored rows; with rowSpan 10, removing 5 at 8 takes rows 8 and 9, so the
    // result may hold fewer than `count` rows.
    const auto last = std::min(rowSpan(), at + count);
    removed.assign(std::make_move_iterator(rows_.begin() + at), std::make_move_iterator(rows_.begin() + last));
    rows_.erase(rows_.begin() + at, rows_.begin() + last);
    for (const auto& r : removed) cellCount_ -= r.size();
    trimRows();
  }
  rowInfo_.remove(at, count);
  // Merges left with no rows are dropped; the others are cut and shifted.
  std::erase_if(merges_, [&](CellRange& m) { return !shift::remove(m.startRow, m.endRow, at, count); });
  return removed;
}

// Empty rows are skipped, so no trailing empty rows are created. Row records and merges are left
// untouched.
void Worksheet::restoreRows(std::int32_t at, std::vector<std::vector<Cell>> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].empty()) continue;
    auto& row = ensureRow(at + static_cast<std::int32_t>(i));
    cellCount_ += rows[i].size() - row.size();
    row = std::move(rows[i]);
    if (!row.empty()) noteColumn(row.back().col);
  }
}

void Worksheet::moveRows(std::int32_t from, std::int32_t count, std::int32_t landing) {
  // Grows rows_ so that both the block and its landing area are valid indices.
  const std::int32_t needed = std::max(from, landing) + count;
  if (needed > rowSpan()) rows_.resize(static_cast<std::size_t>(needed));
  if (landing < from) {
    // `landing` is the block's start after the move. Moving up rotates the block to `landing`;
    // moving down rotates the range ending at landing+count. From 2, count 2, landing 5, rows 2
    // and 3 end up at 5 and 6.
    std::rotate(rows_.begin() + landing, rows_.begin() + from, rows_.begin() + from + count);
  } else if (landing > from) {
    std::rotate(rows_.begin() + from, rows_.begin() + from + count, rows_.begin() + landing + count);
  }
  // The resize may have added empty rows at the end.
  trimRows();
  rowInfo_.move(from, count, landing);
  for (auto& m : merges_) shift::move(m.startRow, m.endRow, from, count, landing);
}

void Worksheet::insertColumns(std::int32_t at, std::int32_t count) {
  for (auto& cells : rows_) {
    // Every cell at or after `at` moves by the same amount, so each row stays sorted.
    for (auto it = findCol(cells, static_cast<std::uint32_t>(at)); it != cells.end(); ++it) it->col += count;
  }
  recountColumnSpan();
  columnInfo_.insert(at, count);
  for (auto& m : merges_) shift::insert(m.startColumn, m.endColumn, at, count);
}

CellBlock Worksheet::removeColumns(std::int32_t at, std::int32_t count) {
  CellBlock removed;
  const auto lo = static_cast<std::uint32_t>(at);
  // The upper bound is exclusive: cells in [at, at+count) are removed.
  const auto hi = static_cast<std::uint32_t>(at + count);
  for (std::int32_t r = 0; r < rowSpan(); ++r) {
    auto& cells = rows_[r];
    auto first = findCol(cells, lo);
    auto last = findCol(cells, hi);
    // The edits keep each cell's old row and column, in row-then-column order, so applying the
    // block puts them back.
    for (auto it = first; it != last; ++it) removed.edits.push_back(CellEdit{*it, r, 0, kEditReplace});
    cellCount_ -= static_cast<std::size_t>(last - first);
    auto rest = cells.erase(first, last);
    // Cells right of the removed columns close the gap.
    for (; rest != cells.end(); ++rest) rest->col -= static_cast<std::uint32_t>(count);
  }
  trimRows();
  recountColumnSpan();
  columnInfo_.remove(at, count);
  std::erase_if(merges_, [&](CellRange& m) { return !shift::remove(m.startColumn, m.endColumn, at, count); });
  return removed;
}

void Worksheet::moveColumns(std::int32_t from, std::int32_t count, std::int32_t landing) {
  for (auto& cells : rows_) {
    bool touched = false;
    for (auto& c : cells) {
      // Each column takes its new index from AxisMap::movedIndex.
      const auto moved = AxisMap<int>::movedIndex(static_cast<std::int32_t>(c.col), from, count, landing);
      if (moved != static_cast<std::int32_t>(c.col)) {
        c.col = static_cast<std::uint32_t>(moved);
        touched = true;
      }
    }
    // Moved indices can break the column order, so only rows where something moved are re-sorted.
    if (touched) std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.col < b.col; });
  }
  recountColumnSpan();
  columnInfo_.move(from, count, landing);
  for (auto& m : merges_) shift::move(m.startColumn, m.endColumn, from, count, landing);
}

std::size_t dropInvalidMerges(std::vector<CellRange>& merges) {
  // Sweep by start row. Accepted merges never overlap, so those alive at the
  // current row have disjoint column spans: only the one starting last at or
  // before the candidate's end column can overlap it.
  std::vector<std::size_t> order(merges.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A stable sort by (startRow, startColumn) makes the earlier of two equal starts win.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::pair(merges[a].startRow, merges[a].startColumn) < std::pair(merges[b].startRow, merges[b].startColumn);
  });
  std::map<std::int32_t, CellRange> alive;  // by start column
  // Min-heap of (endRow, startColumn), so merges whose last row lies above the current start row
  // leave first.
  std::priority_queue<std::pair<std::int32_t, std::int32_t>, std::vector<std::pair<std::int32_t, std::int32_t>>, std::greater<>> ends;
  std::vector<char> keep(merges.size(), 0);
  for (const std::size_t i : order) {
    const CellRange& m = merges[i];
    // Merges outside the grid and single-cell merges are dropped.
    if (!m.withinGrid() || m.isSingleCell()) continue;
    // A merge ending on the candidate's start row still overlaps it, so only ends strictly above
    // are retired.
    while (!ends.empty() && ends.top().first < m.startRow) {
      alive.erase(ends.top().second);
      ends.pop();
    }
    // upper_bound finds the first alive merge starting after the candidate's end column. With
    // alive columns 0–2 and 5–7, a candidate spanning 3–4 meets 0–2; its end 2 < 3, so the
    // candidate is kept.
    auto it = alive.upper_bound(m.endColumn);
    if (it != alive.begin() && std::prev(it)->second.endColumn >= m.startColumn) continue;
    // Alive merges never share a start column, since they would overlap, so the column works as a
    // key for both the map and the heap.
    alive.emplace(m.startColumn, m);
    ends.emplace(m.endRow, m.startColumn);
    keep[i] = 1;
  }
  std::size_t kept = 0;
  // Compacts in place, keeping the input order.
  for (std::size_t i = 0; i < merges.size(); ++i) {
    if (keep[i]) merges[kept++] = merges[i];
  }
  const std::size_t dropped = merges.size() - kept;
  merges.resize(kept);
  return dropped;
}

}  // namespace telvo::kit
