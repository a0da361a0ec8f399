// Lookup and reference functions. Exact matches against a range that
// formulas refer to statically use a hash index kept with the range (built
// once, dropped when a cell of the range changes); approximate matches use
// binary search on the cells themselves.

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"
#include "kit/formula/parser.hpp"
#include "kit/workbook.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace telvo::kit::formula {

namespace {
using namespace fn;

/// One row or column of a reference or array, read lazily.
struct Vector {
  // The call that every read goes through; at() asks it for elements, so a Vector is only usable
  // while that call is live.
  Call& c;
  // The whole table, either a reference or an array, and not just the one line. vertical and
  // offset pick the line inside it, so at(i) reads (i, offset) for a column and (offset, i) for a
  // row.
  Value source;
  bool vertical = true;       // along rows (a column) or along columns (a row)
  std::int32_t offset = 0;    // which column (vertical) or row
  // This can be shorter than the table's extent, because column() and row() clip references to
  // their used part. Positions at or past length are never read or indexed.
  std::int32_t length = 0;
  Value at(std::int32_t i) const { return vertical ? c.element(source, i, offset) : c.element(source, offset, i); }
  // Returns the reference covering exactly the cells at(0) to at(length-1). It calls source.ref(),
  // so it is only meaningful when the source is a reference. For example, vertical with offset 2
  // and length 4 over a range starting at (r0, c0) gives rows r0 to r0+3 of column c0+2.
  Ref slice() const {
    const Ref r = source.ref();
    if (vertical) return Ref{r.sheet, CellRange{r.range.startRow, r.range.startColumn + offset, r.range.startRow + length - 1, r.range.startColumn + offset}};
    return Ref{r.sheet, CellRange{r.range.startRow + offset, r.range.startColumn, r.range.startRow + offset, r.range.startColumn + length - 1}};
  }
};

/// First position of every value of a vector, for exact matches.
struct ExactIndex final : detail::CacheItem {
  // emplace never overwrites an existing key, so a value that appears twice keeps its earliest
  // position. Texts are keyed by their folded form, so lookups must fold the key the same way.
  std::unordered_map<double, std::int32_t> numbers;
  std::unordered_map<std::string, std::int32_t> texts;
  // A value of -1 means no boolean of that kind was seen. The at < 0 test below keeps the first
  // one, as emplace does for the maps.
  std::int32_t trueAt = -1, falseAt = -1;
};

// Builds the index in one pass. For a reference it walks the slice with forEach and stores the row
// or column that the callback reports as the position. For an array it reads through at(). The
// caller owns the result and stores it in the range entry's cache.
std::unique_ptr<ExactIndex> buildIndex(Call& c, const Vector& v) {
  auto idx = std::make_unique<ExactIndex>();
  // Only numbers, texts and booleans are recorded. Blanks, errors and other kinds are never
  // indexed, so an indexed search cannot find them.
  auto add = [&](const Value& x, std::int32_t i) {
    switch (x.kind()) {
      case Kind::Number: idx->numbers.emplace(x.num(), i); break;
      case Kind::Text: idx->texts.emplace(foldCase(x.text()), i); break;
      case Kind::Bool: {
        std::int32_t& at = x.boolean() ? idx->trueAt : idx->falseAt;
        if (at < 0) at = i;
        break;
      }
      default: break;
    }
  };
  if (v.source.isRef()) {
    const Ref s = v.slice();
    c.forEach(Value::ref(s.sheet, s.range), [&](const Value& x, std::int32_t r, std::int32_t col) {
      add(x, v.vertical ? r : col);
      return true;
    });
  } else {
    for (std::int32_t i = 0; i < v.length; ++i) add(v.at(i), i);
  }
  return idx;
}

bool sameKind(const Value& a, const Value& b) { return a.kind() == b.kind(); }

bool equalForLookup(const Value& key, const Value& x) {
  // Values of different kinds never match, so the number 1 equals neither the text "1" nor TRUE.
  // Text compares without regard to case, which is the same folding the index applies.
  if (!sameKind(key, x)) return false;
  switch (key.kind()) {
    case Kind::Number: return key.num() == x.num();
    case Kind::Text: return equalsFolded(key.text(), x.text());
    case Kind::Bool: return key.boolean() == x.boolean();
    default: return false;
  }
}

/// Exact match: first (or last) position equal to key; wildcards for text when allowed.
std::int32_t exactMatch(Call& c, const Vector& v, const Value& key, bool wildcards, bool reverse = false) {
  // An empty key returns before any scan, so it never matches, not even a blank cell.
  if (key.isEmpty()) return -1;
  // Wildcard matching applies only when the caller allows it, the key is text and the text
  // contains wildcard characters. Plain text can therefore still use the index.
  const bool wild = wildcards && key.isText() && hasWildcards(key.text());
  // The index stores first positions only, so it serves forward, non-wildcard searches over a
  // reference. Reverse searches and arrays fall through to the linear scan below.
  if (!wild && !reverse && v.source.isRef()) {
    // The index lives with the range entry of the whole table, keyed by the slice.
    if (detail::RangeEntry* e = c.evaluator().rangeEntry(v.source.ref())) {
      // The direction goes in the high 32 bits and the offset in the low 32 bits, so one table
      // keeps separate indexes per line. Vertical offset 3 gives 0x1_00000003, while horizontal
      // offset 3 gives 0x2_00000003.
      const std::uint64_t slot = (static_cast<std::uint64_t>(v.vertical ? 1 : 2) << 32) | static_cast<std::uint32_t>(v.offset);
      // operator[] creates an empty slot first, and the slot is only filled when buildIndex
      // returns. A failed build therefore leaves it empty, and a later call builds again.
      auto& item = e->caches[slot];
      if (!item) item = buildIndex(c, v);
      // The build may have thrown for an uncalculated cell: then nothing is stored.
      const auto& idx = static_cast<const ExactIndex&>(*item);
      switch (key.kind()) {
        case Kind::Number: {
          auto it = idx.numbers.find(key.num());
          return it == idx.numbers.end() ? -1 : it->second;
        }
        case Kind::Text: {
          auto it = idx.texts.find(foldCase(key.text()));
          return it == idx.texts.end() ? -1 : it->second;
        }
        // The stored position is returned directly, since -1 already means that boolean is absent.
        case Kind::Bool: return key.boolean() ? idx.trueAt : idx.falseAt;
        default: return -1;
      }
    }
  }
  // The pattern is built from the folded key and each candidate is folded before matching, so
  // wildcard matching ignores case. The pattern is only dereferenced when wild is set.
  const std::optional<Wildcard> pattern = wild ? std::optional<Wildcard>(std::in_place, foldCase(key.text())) : std::nullopt;
  for (std::int32_t k = 0; k < v.length; ++k) {
    // A reverse search walks from length-1 down to 0, so the first hit it finds is the last
    // occurrence.
    const std::int32_t i = reverse ? v.length - 1 - k : k;
    const Value x = v.at(i);
    // In wildcard mode, any cell that is not text is skipped, so a number never matches a pattern.
    if (wild ? (x.isText() && pattern->matches(std::string_view(foldCase(x.text())))) : equalForLookup(key, x)) return i;
  }
  return -1;
}

/// Approximate match on ascending data: the last position whose value is
/// not greater than key (of the same kind); −1 when none.
std::int32_t approximateMatch(const Vector& v, const Value& key, bool descending = false) {
  // Binary search over data assumed sorted. found keeps the last mid whose value is not above the
  // key. Example: values 10, 20, 30, 40 with key 25. mid=1 (20 ≤ 25) sets found=1 and lo=2. Then
  // mid=2 (30 > 25) sets hi=1, the loop ends, and the answer is position 1.
  std::int32_t lo = 0, hi = v.length - 1, found = -1;
  while (lo <= hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const Value x = v.at(mid);
    int cmp;
    if (x.isEmpty()) {
      cmp = 1;  // blanks sort after everything in the search
    } else {
      cmp = compareScalars(x, key);
      // When descending, the comparison is negated, so cmp <= 0 means x >= key. The search then
      // returns the last position whose value is not below the key.
      if (descending) cmp = -cmp;
    }
    if (cmp <= 0) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // Only a value of the key's kind is an answer.
  while (found >= 0 && !sameKind(v.at(found), key)) --found;
  return found;
}

// The length is the table's row count. For a reference it is clipped to usedPart's row count, so
// whole-column references are not scanned down to the sheet's last row.
Vector column(Call& c, const Value& table, std::int32_t col) {
  const auto [rows, cols] = c.dims(table);
  (void)cols;
  std::int32_t length = rows;
  if (table.isRef()) length = std::min(rows, c.evaluator().usedPart(table.ref()).rowCount());
  return Vector{c, table, true, col, length};
}

// The row counterpart of column(): its length is the column count, clipped for references to
// usedPart's column count.
Vector row(Call& c, const Value& table, std::int32_t r) {
  const auto [rows, cols] = c.dims(table);
  (void)rows;
  std::int32_t length = cols;
  if (table.isRef()) length = std::min(cols, c.evaluator().usedPart(table.ref()).columnCount());
  return Vector{c, table, false, r, length};
}

// Shared by VLOOKUP (vertical) and HLOOKUP. The search runs on the first column or row, and the
// answer is taken from line index-1 at the found position. For example, VLOOKUP(k, A1:C9, 3) reads
// the third column of the matched row, while index 4 there gives #REF!.
Value tableLookup(Call& c, bool vertical) {
  const Value key = c.deref(c.arg(0));
  if (key.isError()) return key;
  const Value& table = c.arg(1);
  if (table.isError()) return table;
  if (!table.isRef() && !table.isArray()) return err(ErrorValue::NA);
  const double index = std::trunc(c.num(2));
  // When range_lookup is omitted, the search is approximate. Exact searches allow wildcards.
  const bool approximate = c.has(3) ? c.flag(3) : true;
  const auto [rows, cols] = c.dims(table);
  // The index is checked before any search, so a bad index reports its error even when the key
  // would not be found.
  if (index < 1) return err(ErrorValue::Value);
  if (index > (vertical ? cols : rows)) return err(ErrorValue::Ref);
  const Vector v = vertical ? column(c, table, 0) : row(c, table, 0);
  const std::int32_t at = approximate ? approximateMatch(v, key) : exactMatch(c, v, key, true);
  if (at < 0) return err(ErrorValue::NA);
  const auto k = static_cast<std::int32_t>(index) - 1;
  Value out = vertical ? c.element(table, at, k) : c.element(table, k, at);
  return out;
}

// Only a single row or column is accepted, and anything two-dimensional gives #N/A. match_type
// defaults to 1. A single cell is searched as a column.
Value match(Call& c) {
  const Value key = c.deref(c.arg(0));
  if (key.isError()) return key;
  const Value& array = c.arg(1);
  const auto [rows, cols] = c.dims(array);
  if (rows != 1 && cols != 1) return err(ErrorValue::NA);
  const int type = toInt32(c.num(2, 1));
  const Vector v = rows == 1 && cols != 1 ? row(c, array, 0) : column(c, array, 0);
  std::int32_t at;
  if (type == 0) {
    at = exactMatch(c, v, key, true);
  } else if (type > 0) {
    at = approximateMatch(v, key);
  } else {
    // Descending data: the last position whose value is not smaller than key.
    at = -1;
    // Descending binary search: blanks count as smaller than the key. Unlike approximateMatch, the
    // result is not filtered by kind. Example: values 50, 40, 30, 20 with key 35. mid=1 (40 ≥ 35)
    // sets at=1, then mid=2 (30) sets hi=1, so MATCH returns 2.
    std::int32_t lo = 0, hi = v.length - 1;
    while (lo <= hi) {
      const std::int32_t mid = lo + (hi - lo) / 2;
      const Value x = v.at(mid);
      if (!x.isEmpty() && compareScalars(x, key) >= 0) {
        at = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
  }
  // The result is a 1-based position.
  return at < 0 ? err(ErrorValue::NA) : num(at + 1);
}

Value index(Call& c) {
  // The area of a multi-area reference: INDEX((A1:B2,D1:E5),2,1,2).
  const double area = c.has(3) ? std::trunc(c.num(3)) : 1;
  if (c.arg(0).isAreas()) {
    const auto& areas = c.arg(0).areas();
    if (area < 1 || area > static_cast<double>(areas.size())) return err(ErrorValue::Ref);
    const Ref picked = areas[static_cast<std::size_t>(area) - 1];
    // The chosen area replaces argument 0 in the call, so everything after this point sees a
    // single reference.
    c[0] = Value::ref(picked.sheet, picked.range);
  } else if (area != 1 && !c.arg(0).isError()) {
    // A single area with area_num other than 1 gives #VALUE! below 1 and #REF! above. An error in
    // argument 0 skips this check and is returned at the next step.
    return err(area < 1 ? ErrorValue::Value : ErrorValue::Ref);
  }
  const Value& a = c.arg(0);
  if (a.isError()) return a;
  const auto [rows, cols] = c.dims(a);
  // A row or column of 0, or an omitted one, means the whole column or row of the result.
  double r = c.has(1) ? std::trunc(c.num(1)) : 0;
  double col = c.has(2) ? std::trunc(c.num(2)) : 0;
  if (r < 0 || col < 0) return err(ErrorValue::Value);
  // A single row or column takes one index along it.
  if (!c.has(2) && (rows == 1 || cols == 1) && !(rows == 1 && cols == 1)) {
    // For one row, the single index counts columns, so INDEX(A1:E1, 3) becomes row 1, column 3.
    // For one column it stays a row index. A single cell is left alone.
    if (rows == 1) col = r, r = 1;
  }
  // Zeros pass this check, since they select a whole line rather than a position.
  if (r > rows || col > cols) return err(ErrorValue::Ref);
  if (a.isRef()) {
    const Ref ref = a.ref();
    CellRange out = ref.range;
    // For references, the result is the range narrowed. Row 2 with column 0 keeps every column of
    // the range but only its second row.
    if (r > 0) out.startRow = out.endRow = ref.range.startRow + static_cast<std::int32_t>(r) - 1;
    if (col > 0) out.startColumn = out.endColumn = ref.range.startColumn + static_cast<std::int32_t>(col) - 1;
    return Value::ref(ref.sheet, out);
  }
  // A scalar acts as a 1×1 array: only indices 0 and 1 return it.
  if (!a.isArray()) return (r <= 1 && col <= 1) ? a : err(ErrorValue::Ref);
  const Array& arr = a.array();
  if (r > 0 && col > 0) return arr.at(static_cast<std::int32_t>(r) - 1, static_cast<std::int32_t>(col) - 1);
  // A zero index copies the whole line into a new array. Row 0 with column 2 on a 3×4 array gives
  // a 3×1 array of its second column.
  const std::int32_t outRows = r > 0 ? 1 : arr.rows, outCols = col > 0 ? 1 : arr.cols;
  Array* o = nullptr;
  Value result = makeArray(outRows, outCols, &o);
  for (std::int32_t i = 0; i < outRows; ++i) {
    for (std::int32_t j = 0; j < outCols; ++j) o->at(i, j) = arr.at(r > 0 ? static_cast<std::int32_t>(r) - 1 : i, col > 0 ? static_cast<std::int32_t>(col) - 1 : j);
  }
  return result;
}

Value lookup(Call& c) {
  const Value key = c.deref(c.arg(0));
  if (key.isError()) return key;
  const Value& a = c.arg(1);
  const auto [rows, cols] = c.dims(a);
  if (c.has(2)) {
    // Vector form: the search line is a row only when it is one row with more than one column. The
    // answer is read at the same position in result_vector, along its row if that has one row with
    // more than one column, and along its column otherwise.
    const Vector v = rows == 1 && cols > 1 ? row(c, a, 0) : column(c, a, 0);
    const std::int32_t at = approximateMatch(v, key);
    if (at < 0) return err(ErrorValue::NA);
    const Value& result = c.arg(2);
    const auto [rr, rc] = c.dims(result);
    return rr == 1 && rc > 1 ? c.element(result, 0, at) : c.element(result, at, 0);
  }
  // Array form: search the first row or column along the longer side, answer from the last.
  if (cols > rows) {
    const std::int32_t at = approximateMatch(row(c, a, 0), key);
    return at < 0 ? err(ErrorValue::NA) : c.element(a, rows - 1, at);
  }
  const std::int32_t at = approximateMatch(column(c, a, 0), key);
  return at < 0 ? err(ErrorValue::NA) : c.element(a, at, cols - 1);
}

// XLOOKUP's and XMATCH's search: the position of `key` in `v`, or −1.
std::int32_t xposition(Call& c, const Vector& v, const Value& key, int matchMode, int searchMode) {
  std::int32_t at = -1;
  // Binary modes: le is the last value ≤ key (ascending) or ≥ key (descending). An exact hit at le
  // wins. Otherwise the next smaller value is le when ascending and le+1 when descending, and next
  // larger is the reverse. Modes 0 and 2 leave -1. Example: 10, 20, 30 with key 25 gives le=1, so
  // mode -1 returns 1 and mode 1 returns 2.
  if (searchMode == 2 || searchMode == -2) {
    const bool desc = searchMode == -2;
    const std::int32_t le = approximateMatch(v, key, desc);
    if (le >= 0 && equalForLookup(key, v.at(le))) {
      at = le;
    } else if (matchMode == -1) {
      at = desc ? (le + 1 < v.length ? le + 1 : -1) : le;
    } else if (matchMode == 1) {
      at = desc ? le : (le + 1 < v.length ? le + 1 : -1);
    }
  } else if (matchMode == 0 || matchMode == 2) {
    // Mode 2 turns on wildcards, and search mode -1 makes the scan return the last occurrence.
    at = exactMatch(c, v, key, matchMode == 2, searchMode == -1);
  } else {
    // Exact or the next smaller (−1) / larger (1) value, scanning in search order.
    std::int32_t best = -1;
    // Values of other kinds are skipped. An exact hit stops the scan. Otherwise best keeps the
    // largest value below the key (-1) or the smallest above it (1), and ties keep the first one
    // met in search order. Example: 5, 30, 20 with key 25 and mode -1 ends at position 2.
    for (std::int32_t k = 0; k < v.length; ++k) {
      const std::int32_t i = searchMode == -1 ? v.length - 1 - k : k;
      const Value x = v.at(i);
      if (!sameKind(x, key)) continue;
      const int cmp = compareScalars(x, key);
      if (cmp == 0) {
        best = i;
        break;
      }
      if ((matchMode == -1 && cmp < 0) || (matchMode == 1 && cmp > 0)) {
        if (best < 0 || (matchMode == -1 ? compareScalars(x, v.at(best)) > 0 : compareScalars(x, v.at(best)) < 0)) best = i;
      }
    }
    at = best;
  }
  return at;
}

Value xmatch(Call& c) {
  const Value key = c.deref(c.arg(0));
  if (key.isError()) return key;
  const Value& lookupArray = c.arg(1);
  const auto [lr, lc] = c.dims(lookupArray);
  // A two-dimensional lookup array gives #VALUE!. The search is vertical unless the array is one
  // row with more than one column.
  if (lr != 1 && lc != 1) return err(ErrorValue::Value);
  const bool vertical = !(lr == 1 && lc > 1);
  const Vector v = vertical ? column(c, lookupArray, 0) : row(c, lookupArray, 0);
  const int matchMode = toInt32(c.num(2, 0));
  const int searchMode = toInt32(c.num(3, 1));
  // Modes are validated only after the dimensions are known. match_mode defaults to 0 and
  // search_mode to 1.
  if (matchMode < -1 || matchMode > 2 || (searchMode != 1 && searchMode != -1 && searchMode != 2 && searchMode != -2)) return err(ErrorValue::Value);
  const std::int32_t at = xposition(c, v, key, matchMode, searchMode);
  return at < 0 ? err(ErrorValue::NA) : num(at + 1);
}

Value xlookup(Call& c) {
  const Value key = c.deref(c.arg(0));
  if (key.isError()) return key;
  const Value& lookupArray = c.arg(1);
  const Value& returnArray = c.arg(2);
  const auto [lr, lc] = c.dims(lookupArray);
  if (lr != 1 && lc != 1) return err(ErrorValue::Value);
  const bool vertical = !(lr == 1 && lc > 1);
  // The return array must run as far as the lookup array does, found or not.
  if (const auto [rr, rc] = c.dims(returnArray); vertical ? rr != lr : rc != lc) return err(ErrorValue::Value);
  const Vector v = vertical ? column(c, lookupArray, 0) : row(c, lookupArray, 0);
  const int matchMode = toInt32(c.num(4, 0));
  const int searchMode = toInt32(c.num(5, 1));
  if (matchMode < -1 || matchMode > 2 || (searchMode != 1 && searchMode != -1 && searchMode != 2 && searchMode != -2)) return err(ErrorValue::Value);
  const std::int32_t at = xposition(c, v, key, matchMode, searchMode);
  // if_not_found is returned exactly as given.
  if (at < 0) return c.has(3) ? c.arg(3) : err(ErrorValue::NA);
  const auto [rr, rc] = c.dims(returnArray);
  if (returnArray.isRef()) {
    const Ref r = returnArray.ref();
    if (vertical) {
      if (at >= rr) return err(ErrorValue::Value);
      // For a reference, the result is the found row or column across the whole return range. For
      // example, a vertical match at position 2 in B5:D20 gives B7:D7.
      return Value::ref(r.sheet, CellRange{r.range.startRow + at, r.range.startColumn, r.range.startRow + at, r.range.endColumn});
    }
    if (at >= rc) return err(ErrorValue::Value);
    return Value::ref(r.sheet, CellRange{r.range.startRow, r.range.startColumn + at, r.range.endRow, r.range.startColumn + at});
  }
  if (vertical) {
    // A single-column return array yields one value. A wider one is copied into a 1×rc array of
    // that row.
    if (rc == 1) return c.element(returnArray, at, 0);
    Array* o = nullptr;
    Value out = makeArray(1, rc, &o);
    for (std::int32_t j = 0; j < rc; ++j) o->at(0, j) = c.element(returnArray, at, j);
    return out;
  }
  // The horizontal counterpart yields one value or an rr×1 array of the found column.
  if (rr == 1) return c.element(returnArray, 0, at);
  Array* o = nullptr;
  Value out = makeArray(rr, 1, &o);
  for (std::int32_t i = 0; i < rr; ++i) o->at(i, 0) = c.element(returnArray, i, at);
  return out;
}

Value offset(Call& c) {
  const Value& base = c.arg(0);
  // Only a reference can be moved; an array or scalar gives #VALUE!.
  if (!base.isRef()) return err(ErrorValue::Value);
  const Ref r = base.ref();
  const double dr = std::trunc(c.num(1)), dc = std::trunc(c.num(2));
  // An omitted height or width keeps the size of the base.
  const double h = c.has(3) ? std::trunc(c.num(3)) : r.range.rowCount();
  const double w = c.has(4) ? std::trunc(c.num(4)) : r.range.columnCount();
  if (h == 0 || w == 0) return err(ErrorValue::Ref);
  double r0 = r.range.startRow + dr, c0 = r.range.startColumn + dc;
  // A negative size extends backward from the moved corner. Height -3 at row 10 gives r1=8, and
  // the swap makes rows 8 to 10.
  double r1 = r0 + (h > 0 ? h - 1 : h + 1), c1 = c0 + (w > 0 ? w - 1 : w + 1);
  if (r1 < r0) std::swap(r0, r1);
  if (c1 < c0) std::swap(c0, c1);
  // Bounds are checked in doubles before the casts, so positions off the sheet become #REF!.
  if (r0 < 0 || c0 < 0 || r1 >= kMaxRows || c1 >= kMaxColumns) return err(ErrorValue::Ref);
  return Value::ref(r.sheet, CellRange{static_cast<std::int32_t>(r0), static_cast<std::int32_t>(c0), static_cast<std::int32_t>(r1),
                                       static_cast<std::int32_t>(c1)});
}

Value indirect(Call& c) {
  const bool a1 = c.has(1) ? c.flag(1) : true;
  // a1 defaults to true. Parsing the text and reporting bad text are left to parseReference.
  return c.evaluator().parseReference(c.str(0), a1);
}

Value rowOrColumn(Call& c, bool isRow) {
  if (!c.has(0)) {
    const Caller who = c.caller();
    // With no argument, the caller's own position is returned, plus 1 since positions here count
    // from 0.
    return num((isRow ? who.row : who.col) + 1.0);
  }
  const Ref r = c.arg(0).ref();
  const std::int32_t n = isRow ? r.range.rowCount() : r.range.columnCount();
  // A single line, or a span past these limits, yields only the first number. Otherwise the result
  // is an n×1 (ROW) or 1×n (COLUMN) array of consecutive numbers, so ROW over three rows starting
  // at position 4 gives {5;6;7}.
  if (n == 1 || (isRow && r.range.rowCount() > 65536) || (!isRow && r.range.columnCount() > 1024)) {
    return num((isRow ? r.range.startRow : r.range.startColumn) + 1.0);
  }
  Array* o = nullptr;
  Value out = isRow ? makeArray(n, 1, &o) : makeArray(1, n, &o);
  for (std::int32_t i = 0; i < n; ++i) o->cells[static_cast<std::size_t>(i)] = Value((isRow ? r.range.startRow : r.range.startColumn) + i + 1.0);
  return out;
}

Value address(Call& c) {
  const double r = std::trunc(c.num(0)), col = std::trunc(c.num(1));
  const int abs = toInt32(c.num(2, 1));
  const bool a1 = c.has(3) ? c.flag(3) : true;
  if (r < 1 || col < 1 || r > kMaxRows || col > kMaxColumns || abs < 1 || abs > 4) return err(ErrorValue::Value);
  std::string out;
  if (c.has(4)) out = quoteSheetName(c.str(4)) + "!";
  // abs_num 1 makes both parts absolute, 2 only the row, 3 only the column, and 4 neither.
  const bool absRow = abs == 1 || abs == 2, absCol = abs == 1 || abs == 3;
  if (a1) {
    // columnLetters takes a 0-based column, hence col - 1, and each $ precedes the part it fixes.
    out += (absCol ? "$" : "") + columnLetters(static_cast<std::int32_t>(col) - 1) + (absRow ? "$" : "") + std::to_string(static_cast<long>(r));
  } else {
    // In R1C1 form, a relative part has its number in brackets, so ADDRESS(3, 2, 4, FALSE) gives
    // "R[3]C[2]" and abs_num 2 gives "R3C[2]".
    out += "R" + (absRow ? std::to_string(static_cast<long>(r)) : "[" + std::to_string(static_cast<long>(r)) + "]");
    out += "C" + (absCol ? std::to_string(static_cast<long>(col)) : "[" + std::to_string(static_cast<long>(col)) + "]");
  }
  return Value(std::move(out));
}

}  // namespace

void registerLookupFunctions(FunctionTable& t) {
  using P = Param;
  const auto L = Category::Lookup;
  // The VLOOKUP and HLOOKUP lambdas fix the direction passed to tableLookup.
  t.add({.name = "VLOOKUP", .category = L, .params = {P::any(), P::range(), P::number(), P::logical().optional()}, .impl = [](Call& c) { return tableLookup(c, true); }, .args = "lookup_value, table_array, col_index_num, [range_lookup]", .abstract = "Looks a value up in the first column of a table"});
  t.add({.name = "HLOOKUP", .category = L, .params = {P::any(), P::range(), P::number(), P::logical().optional()}, .impl = [](Call& c) { return tableLookup(c, false); }, .args = "lookup_value, table_array, row_index_num, [range_lookup]", .abstract = "Looks a value up in the first row of a table"});
  t.add({.name = "XMATCH", .category = L, .params = {P::any(), P::range(), P::number().optional(), P::number().optional()}, .impl = xmatch, .args = "lookup_value, lookup_array, [match_mode], [search_mode]", .abstract = "Position of a value in a row or column", .arrays = true});
  t.add({.name = "XLOOKUP", .category = L, .params = {P::any(), P::range(), P::range(), P::scalar().optional(), P::number().optional(), P::number().optional()}, .impl = xlookup, .args = "lookup_value, lookup_array, return_array, [if_not_found], [match_mode], [search_mode]", .abstract = "Looks a value up and returns the matching item", .arrays = true});
  t.add({.name = "LOOKUP", .category = L, .params = {P::any(), P::range(), P::range().optional()}, .impl = lookup, .args = "lookup_value, lookup_vector, [result_vector]", .abstract = "Looks a value up in a vector"});
  t.add({.name = "MATCH", .category = L, .params = {P::any(), P::range(), P::number().optional()}, .impl = match, .args = "lookup_value, lookup_array, [match_type]", .abstract = "Position of a value in a list"});
  // Returns the number of areas for a multi-area reference and 1 for a single reference. An error
  // is passed through, and anything else gives #VALUE!.
  t.add({.name = "AREAS", .category = L, .params = {P::range()}, .impl = [](Call& c) { return c.arg(0).isAreas() ? num(static_cast<double>(c.arg(0).areas().size())) : c.arg(0).isRef() ? num(1) : c.arg(0).isError() ? c.arg(0) : err(ErrorValue::Value); }, .args = "reference", .abstract = "Number of areas in a reference"});
  t.add({.name = "INDEX", .category = L, .params = {P::range(), P::number().optional(), P::number().optional(), P::number().optional()}, .impl = index, .args = "array, row_num, [column_num], [area_num]", .abstract = "The value or reference at a row and column"});
  // OFFSET and INDIRECT are registered volatile. ROW and COLUMN below are marked positional.
  t.add({.name = "OFFSET", .category = L, .params = {P::ref(), P::number(), P::number(), P::number().optional(), P::number().optional()}, .impl = offset, .args = "reference, rows, cols, [height], [width]", .abstract = "A reference moved from another", .isVolatile = true});
  t.add({.name = "INDIRECT", .category = L, .params = {P::text(), P::logical().optional()}, .impl = indirect, .args = "ref_text, [a1]", .abstract = "The reference named by a text", .isVolatile = true});
  t.add({.name = "ROW", .category = L, .params = {P::ref().optional()}, .impl = [](Call& c) { return rowOrColumn(c, true); }, .args = "[reference]", .abstract = "Row number of a reference", .positional = true});
  t.add({.name = "COLUMN", .category = L, .params = {P::ref().optional()}, .impl = [](Call& c) { return rowOrColumn(c, false); }, .args = "[reference]", .abstract = "Column number of a reference", .positional = true});
  // ROWS and COLUMNS read the extent from dims and pass errors through.
  t.add({.name = "ROWS", .category = L, .params = {P::range()}, .impl = [](Call& c) { return c.arg(0).isError() ? c.arg(0) : num(c.dims(c.arg(0)).first); }, .args = "array", .abstract = "Number of rows"});
  t.add({.name = "COLUMNS", .category = L, .params = {P::range()}, .impl = [](Call& c) { return c.arg(0).isError() ? c.arg(0) : num(c.dims(c.arg(0)).second); }, .args = "array", .abstract = "Number of columns"});
  t.add({.name = "ADDRESS", .category = L, .params = {P::number(), P::number(), P::number().optional(), P::logical().optional(), P::text().optional()}, .impl = address, .args = "row_num, column_num, [abs_num], [a1], [sheet_text]", .abstract = "A cell address as text"});
}

}  // namespace telvo::kit::formula
