// AutoFilter commands (turn on and off, set a column's criterion, clear,
// reapply), the mutation that marks rows a filter hides, and the custom
// sort (several keys, by value or colour, header row, letter case).

#include "kit/extensions.hpp"
#include "kit/filter.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/structure_follow.hpp"
#include "kit/texts.hpp"
#include "kit/value_input.hpp"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace telvo::kit {

namespace {

// Wraps a parameter failure as an "invalid-params" error whose detail names the command and the
// faulty field.
Error badParams(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }

/// Rows whose filter flag changes: (row, new fh).
struct RowFilterPayload final : MutationPayload {
  // Each pair is (row, new filter flag); applyRows writes kAbsent to clear a flag and 1 to set it,
  // and the inverse payload uses the same shape with the old flags.
  std::vector<std::pair<std::int32_t, double>> rows;
};

constexpr std::string_view kSetRowsFiltered = "sheet.mutation.set-rows-filtered";

// Applies a RowFilterPayload to the sheet named by subUnitId and returns its own inverse: the same
// id and params with each touched row's previous flag, so applying the result restores those rows.
// It fails with "invalid-params" when the payload has another type or the sheet is unknown.
Expected<Mutation> setRowsFiltered(Workbook& book, const Mutation& m, ChangeSet& changes) {
  auto in = std::dynamic_pointer_cast<const RowFilterPayload>(m.payload);
  const auto sheetId = stringField(m.params, "subUnitId");
  Worksheet* sheet = sheetId ? book.sheetById(*sheetId) : nullptr;
  if (!in || !sheet) return makeError("invalid-params", "", m.id + ": payload");
  auto updates = in->rows;
  // A stable sort keeps the given order among updates of one row, so the skip below keeps the last
  // one: [(5,1),(3,1),(5,kAbsent)] becomes [(3,1),(5,1),(5,kAbsent)], and row 5 ends with kAbsent.
  std::stable_sort(updates.begin(), updates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // One merge of the sorted updates into the row records: a filter may touch every row of the sheet.
  auto inverse = std::make_shared<RowFilterPayload>();
  inverse->rows.reserve(updates.size());
  const auto& old = sheet->rowInfo().entries();
  std::vector<AxisMap<RowInfo>::Entry> next;
  next.reserve(old.size() + updates.size());
  std::size_t i = 0;
  for (std::size_t u = 0; u < updates.size(); ++u) {
    const auto [row, fh] = updates[u];
    // Rows outside 0..kMaxRows-1 are dropped and leave no trace in the inverse.
    if (row < 0 || row >= kMaxRows || (u + 1 < updates.size() && updates[u + 1].first == row)) continue;  // the last update of a row wins
    while (i < old.size() && old[i].first < row) next.push_back(old[i++]);
    RowInfo info;
    // A row with no record starts from a default RowInfo, so the inverse saves the default flag as
    // its old one.
    if (i < old.size() && old[i].first == row) info = old[i++].second;
    inverse->rows.emplace_back(row, info.fh);
    info.fh = fh;
    // A record left empty after the change, such as a default row being unflagged, is dropped
    // instead of stored.
    if (!info.empty()) next.emplace_back(row, info);
  }
  while (i < old.size()) next.push_back(old[i++]);
  sheet->rowInfo().assign(std::move(next));
  if (!inverse->rows.empty()) {
    // The inverse rows are ascending and unique, so front and back bound every touched row; the
    // reported change covers those rows across all configured columns.
    const std::int32_t first = inverse->rows.front().first, last = inverse->rows.back().first;
    changes.push_back(Change{book.id(), sheet->id(), {first, 0, last, sheet->config().columnCount - 1}, true});
  }
  Mutation inv{m.id, m.params, nullptr};
  inv.payload = std::move(inverse);
  return inv;
}

// todaySerial is read once here, so a single passingRows call judges every row against the same
// value.
FilterEnv envOf(CommandContext& ctx, const Worksheet& sheet) {
  return FilterEnv{ctx.workbook(), sheet, ctx.kit().extensions(), todaySerial()};
}

/// The filter's rectangle grown down over rows filled since it was set, as
/// a reapply does.
CellRange grownRange(const Worksheet& sheet, CellRange r) {
  // True when any cell of the row within the filter's columns has content.
  auto filled = [&](std::int32_t row) {
    bool any = false;
    sheet.forEachCell({row, r.startColumn, row, r.endColumn}, [&](std::int32_t, const Cell& c) { any = any || c.hasContent(); });
    return any;
  };
  while (r.endRow + 1 < sheet.config().rowCount && r.endRow + 1 < sheet.rowSpan() && filled(r.endRow + 1)) ++r.endRow;
  return r;
}

/// Marks the rows `filter` hides on `sheet` (none when `filter` is null) and
/// shows the rows it no longer hides.
Status applyRows(CommandContext& ctx, const Worksheet& sheet, const SheetFilter* filter) {
  auto payload = std::make_shared<RowFilterPayload>();
  std::vector<bool> pass;
  std::int32_t first = 0;
  if (filter) {
    pass = passingRows(envOf(ctx, sheet), *filter);
    // pass[i] belongs to row first + i; the filter's top row is its header and is never hidden.
    first = filter->range.startRow + 1;
  }
  // Rows flagged now that the filter no longer covers or now lets through.
  for (const auto& [row, info] : sheet.rowInfo().entries()) {
    // Only rows flagged now are looked at here. They are unflagged when no filter remains, when
    // they lie outside the filter's data rows, or when they now pass.
    if (!info.filtered()) continue;
    const std::int32_t i = row - first;
    if (!filter || i < 0 || i >= static_cast<std::int32_t>(pass.size()) || pass[static_cast<std::size_t>(i)]) {
      payload->rows.emplace_back(row, kAbsent);
    }
  }
  for (std::size_t i = 0; i < pass.size(); ++i) {
    if (pass[i]) continue;
    const std::int32_t row = first + static_cast<std::int32_t>(i);
    const RowInfo* info = sheet.rowInfo().find(row);
    // A failing row that is already flagged needs no update, so re-applying an unchanged result
    // adds nothing.
    if (!info || !info->filtered()) payload->rows.emplace_back(row, 1);
  }
  // With nothing to change, no mutation is applied at all.
  if (payload->rows.empty()) return {};
  Mutation m{std::string(kSetRowsFiltered), {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet.id()}}, nullptr};
  m.payload = std::move(payload);
  return ctx.apply(std::move(m));
}

/// Replaces the sheet's filter (null removes it) and applies it to the rows.
Status setFilter(CommandContext& ctx, const Worksheet& sheet, std::optional<SheetFilter> filter) {
  // Works on a copy of the whole filter map, so the filters mutation carries the complete new set.
  auto all = ctx.workbook().sideRecords().filters;
  if (filter) all[sheet.id()] = *filter;
  else all.erase(sheet.id());
  // The record mutation is skipped when the map is unchanged, but rows are recomputed either way,
  // which lets a reapply pick up edited data. A failed record mutation returns before any row
  // changes.
  if (all != ctx.workbook().sideRecords().filters) {
    if (auto s = ctx.apply(filtersMutation(ctx.workbook(), std::move(all))); !s) return s;
  }
  return applyRows(ctx, sheet, filter ? &*filter : nullptr);
}

// The pointer refers into the workbook's filter map; callers copy the filter before calling
// setFilter.
const SheetFilter* filterOf(CommandContext& ctx, const Worksheet& sheet) {
  const auto& all = ctx.workbook().sideRecords().filters;
  auto it = all.find(sheet.id());
  return it == all.end() ? nullptr : &it->second;
}

// An existing filter is removed and its hidden rows shown. Otherwise a new filter with no criteria
// is set on the given range, or on the active selection when no range is passed.
Status toggleFilter(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("toggle-filter: subUnitId");
  if (filterOf(ctx, *sheet)) return setFilter(ctx, *sheet, std::nullopt);
  CellRange range = rangeFromJson(params.if_contains("range")).value_or(sheet->selection().activeRange());
  // The range is clipped to the sheet's configured rows and columns, so a whole-column selection
  // ends at the last configured row.
  range.endRow = std::min(range.endRow, sheet->config().rowCount - 1);
  range.endColumn = std::min(range.endColumn, sheet->config().columnCount - 1);
  if (!range.valid()) return badParams("toggle-filter: range");
  // One cell stands for the block of data around it; whole columns for their filled rows.
  if (range.isSingleCell()) {
    range = currentRegion(*sheet, range);
  } else if (auto used = sheet->lastUsed(); used && range.endRow > used->row && range.startRow <= used->row) {
    range.endRow = std::max(range.startRow + 1, used->row);
  }
  bool any = false;
  sheet->forEachCell(range, [&](std::int32_t, const Cell& c) { any = any || c.hasContent(); });
  // A range with no filled cell is refused with a user-facing text.
  if (!any) return makeError("refused", ctx.text(texts::kFilterNoData));
  SheetFilter f;
  f.range = range;
  return setFilter(ctx, *sheet, f);
}

/// The user's comparison value in file form: numbers and dates the way the
/// grid reads typed text ("1,5", "01.03.2024"), texts as given.
std::string comparisonValue(std::string_view text) {
  const std::string_view t = trimText(text);
  std::optional<double> x;
  // A number from the paste hook is used first, else the grid's own recognition; a recognised
  // logical value stays text.
  if (auto a = askPasteHook(t); a && a->kind == PasteAnswer::Kind::Number) x = a->value;
  else if (auto r = recognizeValue(t); r && !r->logical) x = r->value;
  // Unrecognised input is returned as given, untrimmed.
  if (!x) return std::string(text);
  char buf[32];
  // to_chars without a format writes the shortest text that reads back as the same double, so 1.5
  // becomes "1.5"; if it fails, the caller's text is kept.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *x);
  return ec == std::errc() ? std::string(buf, end) : std::string(text);
}

// With a "criteria" object, this replaces one column's criterion; without one, that column's
// criterion is only removed. The range is grown first, as a reapply does.
Status setFilterCriteria(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("set-filter-criteria: subUnitId");
  const SheetFilter* now = filterOf(ctx, *sheet);
  if (!now) return makeError("refused", "", "set-filter-criteria: the sheet has no filter");
  auto col = numberField(params, "col");
  // The column must lie within the filter's columns.
  if (!col || !now->range.contains(now->range.startRow, static_cast<std::int32_t>(*col))) return badParams("set-filter-criteria: col");
  SheetFilter f = *now;
  f.range = grownRange(*sheet, f.range);
  // colId counts from the filter's first column: column 5 in a filter starting at column 3 gives
  // colId 2.
  const std::int32_t colId = static_cast<std::int32_t>(*col) - f.range.startColumn;
  // At most one criterion per column is kept.
  std::erase_if(f.columns, [&](const FilterColumn& c) { return c.colId == colId; });
  if (const auto* c = params.if_contains("criteria"); c && c->is_object()) {
    json::object o = c->get_object();
    o["colId"] = colId;
    o.erase("xml");  // a criterion set here is written from the model
    if (const auto* list = o.if_contains("custom"); list && list->is_array()) {
      json::array next;
      for (const auto& x : list->get_array()) {
        if (!x.is_object()) continue;
        json::object cmp = x.get_object();
        // Each custom comparison's value is normalised, so "1,5" is stored as 1.5; list items that
        // are not objects are dropped.
        if (auto v = stringField(cmp, "value")) cmp["value"] = comparisonValue(*v);
        next.push_back(std::move(cmp));
      }
      o["custom"] = std::move(next);
    }
    auto column = filterColumnFromJson(o);
    // Parse failures and criteria of unknown kind are rejected before anything changes.
    if (!column || column->kind == FilterColumn::Kind::Unknown) return badParams("set-filter-criteria: criteria");
    f.columns.push_back(std::move(*column));
    // Columns stay ordered by colId.
    std::sort(f.columns.begin(), f.columns.end(), [](const FilterColumn& a, const FilterColumn& b) { return a.colId < b.colId; });
  }
  return setFilter(ctx, *sheet, std::move(f));
}

Status clearFilterCriteria(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("clear-filter-criteria: subUnitId");
  const SheetFilter* now = filterOf(ctx, *sheet);
  // Without a filter there is nothing to clear, and the command succeeds.
  if (!now) return {};
  SheetFilter f = *now;
  // Keeps the range and drops all criteria; setFilter then recomputes every row against the filter
  // without criteria.
  f.columns.clear();
  return setFilter(ctx, *sheet, std::move(f));
}

Status reapplyFilter(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("re-calc-filter: subUnitId");
  const SheetFilter* now = filterOf(ctx, *sheet);
  // Without a filter, a reapply does nothing and succeeds.
  if (!now) return {};
  SheetFilter f = *now;
  // The record changes only if the range grew, but setFilter recomputes rows regardless, so edited
  // values inside the old range are judged again too.
  f.range = grownRange(*sheet, f.range);
  return setFilter(ctx, *sheet, std::move(f));
}

// --- custom sort -----------------------------------------------------------------------------------

struct SortKey {
  // A sheet column index, which sortKeys checks lies inside the sort range.
  std::int32_t column = 0;
  enum class By { Value, CellColor, FontColor } by = By::Value;
  std::string color;  ///< colour keys: rows of this colour first (ascending) or last
  SortOrder order = SortOrder::Ascending;
};

// Parses "keys" as a list of {column, by, order, color}, with by defaulting to "value" and order
// to "asc". Any malformed entry, a column outside the range, or an empty list rejects the whole
// set.
std::optional<std::vector<SortKey>> sortKeys(const json::object& params, const CellRange& range) {
  const auto* list = params.if_contains("keys");
  if (!list || !list->is_array() || list->get_array().empty()) return std::nullopt;
  std::vector<SortKey> keys;
  for (const auto& v : list->get_array()) {
    if (!v.is_object()) return std::nullopt;
    const auto& o = v.get_object();
    SortKey k;
    auto col = numberField(o, "column");
    if (!col || *col < range.startColumn || *col > range.endColumn) return std::nullopt;
    k.column = static_cast<std::int32_t>(*col);
    const auto by = stringField(o, "by").value_or("value");
    if (by == "cellColor") k.by = SortKey::By::CellColor;
    else if (by == "fontColor") k.by = SortKey::By::FontColor;
    else if (by != "value") return std::nullopt;
    if (k.by != SortKey::By::Value) {
      auto c = stringField(o, "color").value_or("");
      std::string s(c);
      if (!s.empty() && s[0] == '#') s.erase(0, 1);
      for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // Colours are normalised to "#RRGGBB" in upper case: "ff00aa" and "#ff00aa" both give
      // "#FF00AA". Anything that is not six characters after the optional '#' gives an empty
      // colour.
      k.color = s.size() == 6 ? "#" + s : std::string();
    }
    const auto order = stringField(o, "order").value_or("asc");
    if (order == "desc") k.order = SortOrder::Descending;
    else if (order != "asc") return std::nullopt;
    keys.push_back(std::move(k));
  }
  return keys;
}

/// Texts equal but for letter case: lower case first, as a case-sensitive sort orders them.
int caseOrder(std::string_view a, std::string_view b) {
  // Compares byte by byte. At the first difference a lower-case byte sorts first, otherwise the
  // smaller byte does: "abc" comes before "Abc", and "aBc" before "aCc". A prefix sorts before the
  // longer text.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    const bool lx = std::islower(x) != 0, ly = std::islower(y) != 0;
    if (lx != ly) return lx ? -1 : 1;
    return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Orders the rows of a range by several keys and hands the new order to applyRowOrder.
Status sortCustom(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("sort-range-custom: subUnitId");
  CellRange range = rangeFromJson(params.if_contains("range")).value_or(sheet->selection().activeRange());
  range.endRow = std::min(range.endRow, sheet->config().rowCount - 1);
  range.endColumn = std::min(range.endColumn, sheet->config().columnCount - 1);
  if (!range.valid()) return badParams("sort-range-custom: range");
  auto keys = sortKeys(params, range);
  if (!keys) return badParams("sort-range-custom: keys");
  const auto hasHeader = params.if_contains("hasHeader");
  // With a header, the first row stays in place and is not sorted.
  if (hasHeader && hasHeader->is_bool() && hasHeader->get_bool()) ++range.startRow;
  const auto* cs = params.if_contains("caseSensitive");
  const bool caseSensitive = cs && cs->is_bool() && cs->get_bool();
  const auto used = sheet->lastUsed();
  // A sheet with no used cell has nothing to sort, and the command succeeds.
  if (!used) return {};
  // Rows below the last used row are left out, so a whole-column sort orders only filled rows.
  range.endRow = std::min(range.endRow, used->row);
  if (!range.valid()) return {};
  for (const auto& m : sheet->merges()) {
    // Refused when a merge crosses the range edge or spans several rows; merges within one row
    // inside the range are allowed.
    if (m.intersects(range) && (!range.contains(m) || m.rowCount() > 1)) return makeError("refused", ctx.text(texts::kSortMerged));
  }
  const Workbook& book = ctx.workbook();
  const Extensions& ext = ctx.kit().extensions();
  auto compareRows = [&](std::int32_t a, std::int32_t b) {
    for (const auto& k : *keys) {
      const Cell* x = sheet->cell(a, k.column);
      const Cell* y = sheet->cell(b, k.column);
      int r = 0;
      if (k.by == SortKey::By::Value) {
        // Keys are tried in order, and the first non-zero result decides; the order is passed to
        // ext.compare, so r is not flipped here.
        r = ext.compare(k.order, SortItem{book, x}, SortItem{book, y});
        // Letter case breaks the tie only when the values compare equal, both cells are texts and
        // caseSensitive is set; the result is reversed for a descending key.
        if (r == 0 && caseSensitive && x && y && x->kind == ValueKind::Text && y->kind == ValueKind::Text) {
          r = caseOrder(book.text(x->v.text), book.text(y->v.text));
          if (k.order == SortOrder::Descending) r = -r;
        }
      } else {
        // A colour key splits rows into those with the colour and those without. With ascending
        // order the rows with the colour come first, with descending they come last; two rows on
        // the same side fall through to the next key.
        const bool hx = (k.by == SortKey::By::CellColor ? cellFillColor(book, x) : cellFontColor(book, x)) == k.color;
        const bool hy = (k.by == SortKey::By::CellColor ? cellFillColor(book, y) : cellFontColor(book, y)) == k.color;
        if (hx != hy) r = (hx ? -1 : 1) * (k.order == SortOrder::Ascending ? 1 : -1);
      }
      if (r != 0) return r < 0;
    }
    // Rows equal on every key compare false, and stable_sort keeps their original order.
    return false;
  };
  // rows starts as startRow, startRow+1, … and ends as the original row numbers in sorted order.
  std::vector<std::int32_t> rows(static_cast<std::size_t>(range.rowCount()));
  std::iota(rows.begin(), rows.end(), range.startRow);
  std::stable_sort(rows.begin(), rows.end(), compareRows);
  return applyRowOrder(ctx, *sheet, range, rows);
}

}  // namespace

void registerFilterCommands(Kit& kit) {
  kit.registerMutation(std::string(kSetRowsFiltered), setRowsFiltered);
  kit.registerCommand("sheet.command.smart-toggle-filter", toggleFilter);
  kit.registerCommand("sheet.command.set-filter-criteria", setFilterCriteria);
  kit.registerCommand("sheet.command.clear-filter-criteria", clearFilterCriteria);
  kit.registerCommand("sheet.command.re-calc-filter", reapplyFilter);
  kit.registerCommand("sheet.command.sort-range-custom", sortCustom);
}

}  // namespace telvo::kit
