/*
 * Converts between 0-based cell coordinates and A1 text in both directions. Column letters are a
 * bijective base 26, so formatA1 builds on columnLetters, while parseA1 strips an optional sheet
 * prefix, hands each side of the colon to parsePart (which reads letters through
 * parseColumnLetters and digits itself), then joins both sides into an ordered CellRange, filling
 * the missing dimension of whole rows or columns from the limits passed in.
 */
#include "kit/types.hpp"

#include <algorithm>
#include <cctype>

namespace telvo::kit {

// Bijective base 26 has no zero digit, so each round subtracts one before dividing. For col 27, n
// = 28 gives 'B' and n = 1, then 'A' and n = 0; reversed, "AB". A negative col leaves n at zero or
// below and yields an empty string.
std::string columnLetters(std::int32_t col) {
  std::string out;
  std::int64_t n = static_cast<std::int64_t>(col) + 1;
  while (n > 0) {
    const auto rem = static_cast<char>((n - 1) % 26);
    out.push_back(static_cast<char>('A' + rem));
    n = (n - 1) / 26;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// At most three letters, so the largest result is 18277 ("ZZZ"), which fits in 32 bits; holding it
// to the grid's columns is left to parseA1. "AB" gives 1, then 1 × 26 + 2 = 28, returned as 27.
std::optional<std::int32_t> parseColumnLetters(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  std::int64_t n = 0;
  for (char ch : letters) {
    const auto up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (up < 'A' || up > 'Z') return std::nullopt;
    n = n * 26 + (up - 'A' + 1);
  }
  return static_cast<std::int32_t>(n - 1);
}

std::string formatA1(CellAddress cell) { return columnLetters(cell.col) + std::to_string(cell.row + 1); }

std::string formatA1(const CellRange& range) {
  std::string out = formatA1(CellAddress{range.startRow, range.startColumn});
  if (!range.isSingleCell()) {
    out += ':';
    out += formatA1(CellAddress{range.endRow, range.endColumn});
  }
  return out;
}

namespace {

struct Part {
  std::optional<std::int32_t> row;
  std::optional<std::int32_t> col;
};

// One side of a reference: "$A$1", "A", "12".
std::optional<Part> parsePart(std::string_view s) {
  Part part;
  std::size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  const std::size_t letterStart = i;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  if (i > letterStart) {
    auto col = parseColumnLetters(s.substr(letterStart, i - letterStart));
    if (!col) return std::nullopt;
    part.col = col;
  } else if (letterStart != 0 && (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))) {
    return std::nullopt;
  }
  if (i < s.size() && s[i] == '$') {
    if (!part.col) {
      if (letterStart == 0) return std::nullopt;  // "$$1"
    }
    ++i;
  }
  const std::size_t digitStart = i;
  std::int64_t row = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    row = row * 10 + (s[i] - '0');
    // Checked digit by digit so a long run cannot overflow; the 1-based row 1048576 still passes
    // and becomes index 1048575.
    if (row > kMaxRows) return std::nullopt;
    ++i;
  }
  if (i != s.size()) return std::nullopt;
  if (i > digitStart) {
    if (row < 1) return std::nullopt;
    part.row = static_cast<std::int32_t>(row - 1);
  }
  if (!part.row && !part.col) return std::nullopt;
  return part;
}

}  // namespace

std::optional<A1Reference> parseA1(std::string_view text, std::int32_t rowLimit, std::int32_t columnLimit) {
  A1Reference ref;
  std::string_view rest = text;
  // Sheet part: quoted (with doubled quotes) or plain up to the last '!'.
  if (!rest.empty() && rest.front() == '\'') {
    std::size_t i = 1;
    std::string name;
    bool closed = false;
    while (i < rest.size()) {
      if (rest[i] == '\'') {
        if (i + 1 < rest.size() && rest[i + 1] == '\'') {
          name.push_back('\'');
          i += 2;
          continue;
        }
        closed = true;
        ++i;
        break;
      }
      name.push_back(rest[i++]);
    }
    if (!closed || i >= rest.size() || rest[i] != '!') return std::nullopt;
    ref.sheetName = std::move(name);
    rest = rest.substr(i + 1);
  } else if (auto bang = rest.rfind('!'); bang != std::string_view::npos) {
    ref.sheetName = std::string(rest.substr(0, bang));
    if (ref.sheetName.empty()) return std::nullopt;
    rest = rest.substr(bang + 1);
  }
  const auto colon = rest.find(':');
  auto first = parsePart(rest.substr(0, colon));
  if (!first) return std::nullopt;
  Part second = *first;
  if (colon != std::string_view::npos) {
    auto p = parsePart(rest.substr(colon + 1));
    if (!p) return std::nullopt;
    second = *p;
  }
  const bool wholeColumns = !first->row && !second.row;
  const bool wholeRows = !first->col && !second.col;
  if (colon == std::string_view::npos && (wholeColumns || wholeRows)) return std::nullopt;  // "A" or "3" alone
  if (!wholeColumns && (!first->row || !second.row)) return std::nullopt;                  // "A1:B"
  if (!wholeRows && (!first->col || !second.col)) return std::nullopt;                     // "A1:3"
  CellRange r;
  // Whole columns take every row up to rowLimit − 1: "A:C" with the defaults gives rows 0 to
  // 1048575 and columns 0 to 2.
  r.startRow = wholeColumns ? 0 : *first->row;
  r.endRow = wholeColumns ? rowLimit - 1 : *second.row;
  r.startColumn = wholeRows ? 0 : *first->col;
  r.endColumn = wholeRows ? columnLimit - 1 : *second.col;
  if (r.startRow > r.endRow) std::swap(r.startRow, r.endRow);
  if (r.startColumn > r.endColumn) std::swap(r.startColumn, r.endColumn);
  // Checked against the grid maxima rather than the limits passed in, so "XFE1" (column 16384)
  // fails though parseColumnLetters accepted it.
  if (r.endColumn >= kMaxColumns || r.endRow >= kMaxRows) return std::nullopt;
  ref.range = r;
  return ref;
}

}  // namespace telvo::kit
