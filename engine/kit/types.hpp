#pragma once
// Plain value types shared by the whole kit: cell addresses, rectangles and
// their A1 text form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::kit {

/// Excel's limits; A1 parsing refuses anything larger.
inline constexpr std::int32_t kMaxRows = 1'048'576;
inline constexpr std::int32_t kMaxColumns = 16'384;
/// Cells a workbook may hold when read from a file or a snapshot: what the
/// exchange path can carry within a few gigabytes. Readers refuse beyond it.
inline constexpr std::size_t kMaxWorkbookCells = 10'000'000;

struct CellAddress {
  std::int32_t row = 0;
  std::int32_t col = 0;
  friend bool operator==(const CellAddress&, const CellAddress&) = default;
};

/// An inclusive rectangle of cells, 0-based, as the snapshot writes ranges.
struct CellRange {
  std::int32_t startRow = 0;
  std::int32_t startColumn = 0;
  std::int32_t endRow = 0;
  std::int32_t endColumn = 0;

  std::int32_t rowCount() const { return endRow - startRow + 1; }
  std::int32_t columnCount() const { return endColumn - startColumn + 1; }
  bool valid() const { return startRow >= 0 && startColumn >= 0 && endRow >= startRow && endColumn >= startColumn; }
  bool withinGrid() const { return valid() && endRow < kMaxRows && endColumn < kMaxColumns; }
  bool contains(std::int32_t r, std::int32_t c) const {
    return r >= startRow && r <= endRow && c >= startColumn && c <= endColumn;
  }
  bool contains(const CellRange& o) const {
    return o.startRow >= startRow && o.endRow <= endRow && o.startColumn >= startColumn && o.endColumn <= endColumn;
  }
  bool intersects(const CellRange& o) const {
    return startRow <= o.endRow && o.startRow <= endRow && startColumn <= o.endColumn && o.startColumn <= endColumn;
  }
  bool isSingleCell() const { return startRow == endRow && startColumn == endColumn; }
  static CellRange cell(std::int32_t r, std::int32_t c) { return {r, c, r, c}; }
  friend bool operator==(const CellRange&, const CellRange&) = default;
};

/// Column letters of a 0-based column: 0 → A, 25 → Z, 26 → AA.
std::string columnLetters(std::int32_t col);

/// 0-based column of letters such as "AB" (case-insensitive); nothing when invalid.
std::optional<std::int32_t> parseColumnLetters(std::string_view letters);

/// "B2" for one cell, "A1:C3" for a block.
std::string formatA1(const CellRange& range);
std::string formatA1(CellAddress cell);

/// Parsed A1 reference. `$` markers are accepted and ignored; whole columns
/// ("A:C") span every row up to `rowLimit` − 1, whole rows ("2:5") every column.
struct A1Reference {
  std::string sheetName;  ///< empty when the text has no sheet part
  CellRange range;
};

/// Parses "B2", "$A$1:C3", "A:C", "2:5", "Sayfa1!A1", "'Ali''s'!B2".
/// Returns nothing for malformed text or references beyond Excel's limits.
std::optional<A1Reference> parseA1(std::string_view text, std::int32_t rowLimit = kMaxRows,
                                   std::int32_t columnLimit = kMaxColumns);

}  // namespace telvo::kit
