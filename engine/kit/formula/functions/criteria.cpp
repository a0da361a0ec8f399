// The *IF and *IFS functions. Ranges that formulas name statically keep
// their cells materialised (texts case-folded) with the range; SUMIF,
// COUNTIF and AVERAGEIF over such ranges also keep a criteria table — keys
// sorted with prefix sums, and hashes for equality — so that a hundred
// thousand "<="&A1 criteria over one table cost a binary search each.

#include "kit/formula/book.hpp"
#include "kit/formula/functions/common.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace telvo::kit::formula {

namespace {
using namespace fn;

/// Cells of a range in row-major order, texts folded, empty cells as Empty.
struct Cells final : detail::CacheItem {
  // The materialised shape; v holds rows × cols values, indexed as r * cols + col.
  std::int32_t rows = 0, cols = 0;
  std::vector<Value> v;
};

// Fills a rows × cols block of Empty values, folding texts so that matching can pass folded =
// true. For a reference only the used part `at` is walked, and unvisited positions stay Empty. For
// an array the overlap of both shapes is copied, so an array smaller than the shape leaves the
// rest Empty.
std::shared_ptr<Cells> materialise(Call& c, const Value& src, std::int32_t rows, std::int32_t cols, CellRange at, std::uint32_t sheet) {
  auto out = std::make_shared<Cells>();
  out->rows = rows;
  out->cols = cols;
  out->v.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), Value());
  auto put = [&](std::int32_t r, std::int32_t col, const Value& x) {
    // Positions outside the requested shape are dropped.
    if (r >= rows || col >= cols) return;
    out->v[static_cast<std::size_t>(r) * cols + col] = x.isText() ? Value(foldCase(x.text())) : x;
  };
  if (src.isRef()) {
    c.forEach(Value::ref(sheet, at), [&](const Value& x, std::int32_t r, std::int32_t col) {
      put(r, col, x);
      return true;
    });
  } else {
    const Grid g = grid(c, src);
    for (std::int32_t r = 0; r < std::min(rows, g.rows); ++r) {
      for (std::int32_t col = 0; col < std::min(cols, g.cols); ++col) put(r, col, g.at(r, col));
    }
  }
  return out;
}

/// A range argument: its shape (whole columns cut to the used rows) and cells.
struct Range {
  // The argument as given. rows and cols give its shape, 1×1 for a scalar; at and sheet are set
  // only for references.
  Value src;
  std::int32_t rows = 1, cols = 1;
  CellRange at{0, 0, 0, 0};
  std::uint32_t sheet = 0;
};

// An error argument yields nullopt so the caller can return that error. Any other scalar gives a
// 1×1 range, which ifFunction and ifsFunction then refuse with #VALUE!.
std::optional<Range> rangeArg(Call& c, const Value& v) {
  Range r;
  r.src = v;
  if (v.isRef()) {
    // The shape comes from the evaluator's used part of the reference, not from the full
    // reference.
    r.at = c.evaluator().usedPart(v.ref());
    r.sheet = v.ref().sheet;
    r.rows = r.at.rowCount();
    r.cols = r.at.columnCount();
    return r;
  }
  if (v.isArray()) {
    r.rows = v.array().rows;
    r.cols = v.array().cols;
    return r;
  }
  if (v.isError()) return std::nullopt;
  return r;
}

/// A range resized to `rows` × `cols` from its top-left cell (SUMIF's sum range).
Range resized(const Range& r, std::int32_t rows, std::int32_t cols) {
  // Keeps the top-left cell and takes the new shape: a sum range B1 beside criteria A1:A3 becomes
  // B1:B3. An array keeps its cells, and materialise pads or clips them to the new shape.
  Range out = r;
  out.rows = rows;
  out.cols = cols;
  if (r.src.isRef()) {
    out.at = CellRange{r.at.startRow, r.at.startColumn, r.at.startRow + rows - 1, r.at.startColumn + cols - 1};
    out.src = Value::ref(r.sheet, out.at);
  }
  return out;
}

// Key of the cached Cells within a range entry's caches. It is distinct from 6ull << 32, the
// COUNTIF table key used in ifFunction.
constexpr std::uint64_t kCellsSlot = 4ull << 32;

/// The cells of a range, shared through its range entry when it has one.
std::shared_ptr<const Cells> cellsOf(Call& c, const Range& r) {
  // Cells are shared only when the range is the whole named reference, not cut to a used part, and
  // the evaluator has an entry for it. They are then built once and kept in the entry.
  if (r.src.isRef() && r.at == r.src.ref().range) {
    if (detail::RangeEntry* e = c.evaluator().rangeEntry(r.src.ref())) {
      auto& item = e->caches[kCellsSlot];
      if (!item) {
        auto built = materialise(c, r.src, r.rows, r.cols, r.at, r.sheet);
        item = std::make_unique<Cells>(std::move(*built));
      }
      // The entry owns the cells; hand out a non-owning view.
      return std::shared_ptr<const Cells>(std::shared_ptr<const Cells>{}, static_cast<const Cells*>(item.get()));
    }
  }
  // Otherwise the caller gets its own copy, owned by the returned pointer.
  return materialise(c, r.src, r.rows, r.cols, r.at, r.sheet);
}

// Running result over matched cells. count counts every match even without a value cell, which
// COUNTIF relies on. sum, numeric, max and min take number values only, and the first error seen
// is kept.
struct Agg {
  double sum = 0;
  double numeric = 0;  // matched cells whose value is a number
  double count = 0;    // matched cells
  // These start at ∓infinity so the first number replaces them. finish reports 0 when no number
  // matched.
  double max = -INFINITY, min = INFINITY;
  std::optional<ErrorValue> err;
  void add(const Value* value) {
    ++count;
    if (!value) return;
    if (value->isError()) {
      if (!err) err = value->error();
    } else if (value->isNumber()) {
      sum += value->num();
      ++numeric;
      max = std::max(max, value->num());
      min = std::min(min, value->num());
    }
  }
  void merge(const Agg& o) {
    sum += o.sum, numeric += o.numeric, count += o.count;
    max = std::max(max, o.max), min = std::min(min, o.min);
    // The earlier error wins, as in add.
    if (!err) err = o.err;
  }
};

/// SUMIF/COUNTIF/AVERAGEIF answers over one criteria range and one value range.
struct Table final : detail::CacheItem {
  // Numeric keys paired with their cell index, sorted by key and then index. The prefix arrays
  // have one more slot than sorted: entry i totals the first i pairs, so any slice [from, to) is a
  // subtraction.
  std::vector<std::pair<double, std::uint32_t>> sorted;  // numeric keys and their cell
  std::vector<double> prefixSum, prefixNumeric;           // over `sorted`
  // Equality lookups by key kind. A text key that parses as a number is also filed under
  // numericText, since matches treats it as equal to that number.
  std::unordered_map<double, Agg> numbers;      // numeric cells
  std::unordered_map<double, Agg> numericText;  // texts that read as numbers
  std::unordered_map<std::string, Agg> texts;   // folded texts
  // total aggregates every cell. valueErrors marks an error anywhere in the value range, where the
  // slice and complement answers cannot carry it.
  Agg trues, falses, blanks, emptyTexts, total;
  bool valueErrors = false;
  // Position of the value range the table was built for. The default is an empty range.
  CellRange valuesAt{0, 0, -1, -1};
};

// Makes one pass over the keys; each cell always feeds total. Keys holding errors feed nothing
// else, so only the scan can match them.
std::unique_ptr<Table> buildTable(const Cells& keys, const Cells* values) {
  auto t = std::make_unique<Table>();
  const std::size_t n = keys.v.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Value& k = keys.v[i];
    const Value* val = values ? &values->v[i] : nullptr;
    if (val && val->isError()) t->valueErrors = true;
    t->total.add(val);
    switch (k.kind()) {
      case Kind::Number:
        t->sorted.emplace_back(k.num(), static_cast<std::uint32_t>(i));
        t->numbers[k.num()].add(val);
        break;
      case Kind::Text:
        if (k.text().empty()) {
          t->emptyTexts.add(val);
        } else {
          t->texts[std::string(k.text())].add(val);
          if (auto x = parseNumber(k.text())) t->numericText[*x].add(val);
        }
        break;
      case Kind::Bool: (k.boolean() ? t->trues : t->falses).add(val); break;
      case Kind::Empty: t->blanks.add(val); break;
      default: break;
    }
  }
  // Example: keys {3, 1, 2} with values {10, 20, "x"} sort to (1,1), (2,2), (3,0). This gives
  // prefixSum 0, 20, 20, 30 and prefixNumeric 0, 1, 1, 2.
  std::sort(t->sorted.begin(), t->sorted.end());
  t->prefixSum.resize(t->sorted.size() + 1);
  t->prefixNumeric.resize(t->sorted.size() + 1);
  for (std::size_t i = 0; i < t->sorted.size(); ++i) {
    const Value* val = values ? &values->v[t->sorted[i].second] : nullptr;
    const bool isNum = val && val->isNumber();
    t->prefixSum[i + 1] = t->prefixSum[i] + (isNum ? val->num() : 0);
    t->prefixNumeric[i + 1] = t->prefixNumeric[i] + (isNum ? 1 : 0);
  }
  return t;
}

/// The answer from the table, when the criterion is of a kind it serves.
std::optional<Agg> query(const Table& t, const Criterion& cr, bool withValues) {
  using Op = Criterion::Op;
  const Value& x = cr.value;
  // Returns nullopt for wildcard text and error criteria, which sends ifFunction to its full scan.
  auto equal = [&]() -> std::optional<Agg> {
    Agg a;
    switch (x.kind()) {
      case Kind::Number:
        if (auto it = t.numbers.find(x.num()); it != t.numbers.end()) a.merge(it->second);
        if (auto it = t.numericText.find(x.num()); it != t.numericText.end()) a.merge(it->second);
        return a;
      case Kind::Text:
        if (cr.wildcard) return std::nullopt;
        if (auto it = t.texts.find(std::string(x.text())); it != t.texts.end()) a.merge(it->second);
        return a;
      case Kind::Bool: return x.boolean() ? t.trues : t.falses;
      case Kind::Empty:
        a.merge(t.blanks);
        // Empty texts join only for a bare "" criterion, matching Criterion::matches.
        if (!cr.pattern.empty()) a.merge(t.emptyTexts);
        return a;
      default: return std::nullopt;
    }
  };
  if (cr.op == Op::Eq) return equal();
  if (cr.op == Op::Ne) {
    // An answer built by subtraction loses errors, so error values force the scan.
    if (withValues && t.valueErrors) return std::nullopt;
    std::optional<Agg> eq;
    // A bare "<>" removes only blanks; empty texts stay in the count.
    if (x.isEmpty()) {
      Agg blanks = t.blanks;
      eq = blanks;
    } else {
      eq = equal();
    }
    if (!eq) return std::nullopt;
    Agg a;
    // The complement carries no max or min; ifFunction's three modes never read them.
    a.sum = t.total.sum - eq->sum;
    a.numeric = t.total.numeric - eq->numeric;
    a.count = t.total.count - eq->count;
    return a;
  }
  // Only numeric ordering has a sorted index. Ordering criteria on text or logicals fall back to
  // the scan.
  if (!x.isNumber()) return std::nullopt;
  if (withValues && t.valueErrors) return std::nullopt;
  // Numeric order: a slice of the sorted keys.
  auto lower = [&](double v) {
    // lower finds the first key ≥ v and upper the first key > v; index 0 and ~0u bracket every
    // cell with key v. With keys 1, 2, 2, 3, "<=2" takes [0, 3) and ">2" takes [3, 4).
    return static_cast<std::size_t>(std::lower_bound(t.sorted.begin(), t.sorted.end(), std::make_pair(v, 0u)) - t.sorted.begin());
  };
  auto upper = [&](double v) {
    return static_cast<std::size_t>(std::upper_bound(t.sorted.begin(), t.sorted.end(), std::make_pair(v, ~0u)) - t.sorted.begin());
  };
  std::size_t from = 0, to = t.sorted.size();
  switch (cr.op) {
    case Op::Lt: to = lower(x.num()); break;
    case Op::Le: to = upper(x.num()); break;
    case Op::Gt: from = upper(x.num()); break;
    case Op::Ge: from = lower(x.num()); break;
    default: return std::nullopt;
  }
  Agg a;
  if (from < to) {
    a.sum = t.prefixSum[to] - t.prefixSum[from];
    a.numeric = t.prefixNumeric[to] - t.prefixNumeric[from];
    a.count = static_cast<double>(to - from);
  }
  return a;
}

enum class Mode { Sum, Count, Average, Max, Min };

// COUNT ignores errors; the other modes return the first one. Average divides by number-valued
// matches only and gives #DIV/0! when there are none. Max and Min give 0 when no number matched,
// and num turns non-finite results into #NUM!.
Value finish(Mode mode, const Agg& a) {
  if (a.err && mode != Mode::Count) return err(*a.err);
  switch (mode) {
    case Mode::Sum: return num(a.sum);
    case Mode::Count: return num(a.count);
    case Mode::Average: return a.numeric == 0 ? err(ErrorValue::Div0) : num(a.sum / a.numeric);
    case Mode::Max: return num(a.numeric == 0 ? 0 : a.max);
    case Mode::Min: return num(a.numeric == 0 ? 0 : a.min);
  }
  return err(ErrorValue::Value);
}

// SUMIF, COUNTIF, AVERAGEIF.
Value ifFunction(Call& c, Mode mode) {
  auto keys = rangeArg(c, c.arg(0));
  // An error as the criteria range is returned unchanged.
  if (!keys) return c.arg(0);
  if (!c.arg(0).isRef() && !c.arg(0).isArray()) return err(ErrorValue::Value);
  // The cells are materialised: a used part beyond the array limit is refused.
  if (!fitsArray(keys->rows, keys->cols)) return err(ErrorValue::Num);
  // Parsed once, before any table lookup or scan.
  const Criterion cr = parseCriterion(c.arg(1));
  std::optional<Range> values;
  if (mode != Mode::Count) {
    if (c.has(2)) {
      auto v = rangeArg(c, c.arg(2));
      if (!v) return c.arg(2);
      // The value range takes the criteria range's shape from its own top-left.
      values = resized(*v, keys->rows, keys->cols);
    } else {
      // Without a third argument, the criteria range itself is summed or averaged.
      values = keys;
    }
  }
  const bool withValues = values.has_value();
  // The table lives with the criteria range when both ranges are named statically.
  detail::RangeEntry* keyEntry = c.arg(0).isRef() && keys->at == c.arg(0).ref().range ? c.evaluator().rangeEntry(c.arg(0).ref()) : nullptr;
  detail::RangeEntry* valueEntry = nullptr;
  bool cacheable = keyEntry != nullptr;
  if (cacheable && withValues && values->src.isRef()) {
    // The same range on the same sheet shares the key entry.
    if (values->at == keys->at && values->sheet == keys->sheet) {
      valueEntry = keyEntry;
    } else {
      valueEntry = c.evaluator().rangeEntry(values->src.ref());
      cacheable = valueEntry != nullptr;
    }
  } else if (withValues) {
    // An array value range turns caching off.
    cacheable = false;
  }
  if (cacheable) {
    // The key mixes the value range's sheet and top-left, so different sum ranges over one
    // criteria range get separate tables. Every COUNTIF over the range shares the single key 6ull
    // << 32.
    const std::uint64_t slot = withValues ? (5ull << 32) ^ (static_cast<std::uint64_t>(values->sheet) << 48) ^
                                                (static_cast<std::uint64_t>(values->at.startRow) * 16411u + static_cast<std::uint64_t>(values->at.startColumn))
                                          : (6ull << 32);
    auto& item = keyEntry->caches[slot];
    // The value range entry's version; it is 0 for COUNTIF, which has no values.
    const std::uint64_t stamp = valueEntry ? valueEntry->version : 0;
    auto* table = static_cast<Table*>(item.get());
    // Rebuilt when missing, when the stamp differs from the current version, or when the stored
    // value range position differs.
    if (!table || table->stamp != stamp || (withValues && !(table->valuesAt == values->at))) {
      auto keyCells = cellsOf(c, *keys);
      std::shared_ptr<const Cells> valueCells = withValues ? cellsOf(c, *values) : nullptr;
      auto built = buildTable(*keyCells, valueCells.get());
      built->stamp = stamp;
      if (withValues) built->valuesAt = values->at;
      item = std::move(built);
      table = static_cast<Table*>(item.get());
    }
    // A nullopt answer falls through to the scan below.
    if (auto a = query(*table, cr, withValues)) return finish(mode, *a);
  }
  // Everything else: one pass over the materialised cells.
  auto keyCells = cellsOf(c, *keys);
  std::shared_ptr<const Cells> valueCells = withValues ? cellsOf(c, *values) : nullptr;
  Agg a;
  // Cells hold folded texts, hence folded = true.
  for (std::size_t i = 0; i < keyCells->v.size(); ++i) {
    if (cr.matches(keyCells->v[i], true)) a.add(valueCells ? &valueCells->v[i] : nullptr);
  }
  return finish(mode, a);
}

// SUMIFS, COUNTIFS, AVERAGEIFS, MAXIFS, MINIFS.
Value ifsFunction(Call& c, Mode mode) {
  // Index 0 is the value range except in COUNTIFS, whose pairs start at once.
  const std::size_t first = mode == Mode::Count ? 0 : 1;
  // SUMIFS(s, r1, c1) has three arguments: two after first, so it is accepted. COUNTIFS(r1) has
  // one, which is odd, so it gives #VALUE!. The second test demands at least one pair.
  if ((c.size() - first) % 2 != 0 || c.size() < first + 2) return err(ErrorValue::Value);
  std::optional<Range> values;
  if (mode != Mode::Count) {
    values = rangeArg(c, c.arg(0));
    if (!values) return c.arg(0);
  }
  std::vector<std::shared_ptr<const Cells>> keys;
  std::vector<Criterion> criteria;
  // -1 means no pair seen yet; the first criteria range fixes the shape.
  std::int32_t rows = -1, cols = -1;
  for (std::size_t i = first; i + 1 < c.size(); i += 2) {
    auto r = rangeArg(c, c.arg(i));
    if (!r) return c.arg(i);
    if (!c.arg(i).isRef() && !c.arg(i).isArray()) return err(ErrorValue::Value);
    if (!fitsArray(r->rows, r->cols)) return err(ErrorValue::Num);
    // For example, A:A used to row 10 followed by B:B used to row 8 resizes B to B1:B10 from its
    // top.
    if (rows < 0) {
      rows = r->rows, cols = r->cols;
    } else if (r->rows != rows || r->cols != cols) {
      // Whole columns cut to different used parts still line up from the top.
      if (!(c.arg(i).isRef() && c.arg(i).ref().range.rowCount() == kMaxRows)) return err(ErrorValue::Value);
      *r = resized(*r, rows, cols);
    }
    keys.push_back(cellsOf(c, *r));
    criteria.push_back(parseCriterion(c.arg(i + 1)));
  }
  std::shared_ptr<const Cells> valueCells;
  if (values) {
    // The value range follows the same rule and is resized to the criteria shape.
    if (values->rows != rows || values->cols != cols) {
      if (!(c.arg(0).isRef() && c.arg(0).ref().range.rowCount() == kMaxRows)) return err(ErrorValue::Value);
      *values = resized(*values, rows, cols);
    }
    valueCells = cellsOf(c, *values);
  }
  Agg a;
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  for (std::size_t i = 0; i < n; ++i) {
    bool all = true;
    // Stops at the first failing criterion. Equal shapes let every range share index i.
    for (std::size_t k = 0; k < keys.size() && all; ++k) all = criteria[k].matches(keys[k]->v[i], true);
    if (all) a.add(valueCells ? &valueCells->v[i] : nullptr);
  }
  return finish(mode, a);
}

}  // namespace

// COUNTIF has no third parameter, so ifFunction builds no value range for it. In the *IFS entries
// the first parameter is the value range, except in COUNTIFS, which ifsFunction reads from index
// 0.
void registerCriteriaFunctions(FunctionTable& t) {
  using P = Param;
  t.add({.name = "SUMIF", .category = Category::Math, .params = {P::range(), P::any(), P::range().optional()}, .impl = [](Call& c) { return ifFunction(c, Mode::Sum); }, .args = "range, criteria, [sum_range]", .abstract = "Adds the cells that meet a condition"});
  t.add({.name = "COUNTIF", .category = Category::Statistical, .params = {P::range(), P::any()}, .impl = [](Call& c) { return ifFunction(c, Mode::Count); }, .args = "range, criteria", .abstract = "Counts the cells that meet a condition"});
  t.add({.name = "AVERAGEIF", .category = Category::Statistical, .params = {P::range(), P::any(), P::range().optional()}, .impl = [](Call& c) { return ifFunction(c, Mode::Average); }, .args = "range, criteria, [average_range]", .abstract = "Mean of the cells that meet a condition"});
  t.add({.name = "SUMIFS", .category = Category::Math, .params = {P::range(), P::range(), P::any(), P::range().repeating(), P::any().repeating()}, .impl = [](Call& c) { return ifsFunction(c, Mode::Sum); }, .args = "sum_range, criteria_range1, criteria1, ...", .abstract = "Adds the cells that meet several conditions"});
  t.add({.name = "COUNTIFS", .category = Category::Statistical, .params = {P::range(), P::any(), P::range().repeating(), P::any().repeating()}, .impl = [](Call& c) { return ifsFunction(c, Mode::Count); }, .args = "criteria_range1, criteria1, ...", .abstract = "Counts the cells that meet several conditions"});
  t.add({.name = "AVERAGEIFS", .category = Category::Statistical, .params = {P::range(), P::range(), P::any(), P::range().repeating(), P::any().repeating()}, .impl = [](Call& c) { return ifsFunction(c, Mode::Average); }, .args = "average_range, criteria_range1, criteria1, ...", .abstract = "Mean of the cells that meet several conditions"});
  t.add({.name = "MAXIFS", .category = Category::Statistical, .params = {P::range(), P::range(), P::any(), P::range().repeating(), P::any().repeating()}, .impl = [](Call& c) { return ifsFunction(c, Mode::Max); }, .args = "max_range, criteria_range1, criteria1, ...", .abstract = "Largest of the cells that meet conditions"});
  t.add({.name = "MINIFS", .category = Category::Statistical, .params = {P::range(), P::range(), P::any(), P::range().repeating(), P::any().repeating()}, .impl = [](Call& c) { return ifsFunction(c, Mode::Min); }, .args = "min_range, criteria_range1, criteria1, ...", .abstract = "Smallest of the cells that meet conditions"});
}

}  // namespace telvo::kit::formula
