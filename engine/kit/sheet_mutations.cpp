// The sheet mutations: the low-level changes that commands are made of and
// that undo replays. Each handler applies its change and returns the mutation
// that restores the previous state exactly.

#include "kit/kit.hpp"

#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"
#include "kit/texts.hpp"

#include <algorithm>
#include <cmath>

namespace telvo::kit {

namespace {

// Snapshot that removeRows takes so insertRow can undo it: the cells of each removed row in order,
// the row records that fell inside the removed span, and the sheet's full merge list as it stood
// before the removal.
struct RowsPayload final : MutationPayload {
  std::vector<std::vector<Cell>> cells;
  std::vector<AxisMap<RowInfo>::Entry> infos;
  std::vector<CellRange> merges;
};

// Column counterpart of RowsPayload; the removed cells come back as a CellBlock that insertCol
// replays through applyEdits, not row by row.
struct ColumnsPayload final : MutationPayload {
  CellBlock cells;
  std::vector<AxisMap<ColumnInfo>::Entry> infos;
  std::vector<CellRange> merges;
};

// Carries both the forward request and the inverse of set-row-data or set-column-data, so the same
// shape replays either way; there is no JSON form, and the handler rejects a mutation without it.
template <typename Info>
struct AxisDataPayload final : MutationPayload {
  // An entry whose Info reports empty() erases the record at that index instead of storing it.
  std::vector<std::pair<std::int32_t, Info>> entries;  // empty info = no record
};

// Holds the whole worksheet taken out by remove-sheet, so the insert-sheet inverse can rebuild it
// with all its content.
struct SheetPayload final : MutationPayload {
  std::shared_ptr<const Worksheet> sheet;
};

Error missingSheet() { return makeError("no-sheet", "", "sheet not found"); }

// A present subUnitId is always looked up by id and never falls back to the active sheet; only a
// mutation without subUnitId acts on the active sheet.
Worksheet* targetSheet(Workbook& book, const Mutation& m) {
  if (auto id = stringField(m.params, "subUnitId")) return book.sheetById(*id);
  return book.activeSheet();
}

// Every inverse copies unitId (an empty string when absent) and subUnitId from the forward
// mutation, so undo targets the same sheet even if the active sheet has changed since. The payload
// starts null and callers attach one where the inverse needs data that params cannot carry.
Mutation inverseOf(const Mutation& m, std::string id, json::object params) {
  params["unitId"] = m.params.contains("unitId") ? m.params.at("unitId") : json::value("");
  if (const auto* sub = m.params.if_contains("subUnitId")) params["subUnitId"] = *sub;
  return Mutation{std::move(id), std::move(params), nullptr};
}

// structure defaults to false; handlers pass true where rows, columns, merges or sheet layout
// change rather than only cell content.
Change cellChange(const Workbook& book, const Worksheet& sheet, CellRange r, bool structure = false) {
  return Change{book.id(), sheet.id(), r, structure};
}

// Example: rowCount 100 and columnCount 26 give {0, 0, 99, 25}; the max keeps a zero count from
// producing an end of -1.
CellRange wholeSheet(const Worksheet& sheet) {
  return {0, 0, std::max(0, sheet.config().rowCount - 1), std::max(0, sheet.config().columnCount - 1)};
}

// --- cells ---------------------------------------------------------------------

Expected<Mutation> setRangeValues(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  // A typed payload, as produced by another handler's inverse, is used as is; only when it is
  // missing are the cells read from params.
  std::shared_ptr<const CellsPayload> cells = std::dynamic_pointer_cast<const CellsPayload>(m.payload);
  if (!cells) {
    // Callers outside the kit may send the cells as JSON.
    auto built = std::make_shared<CellsPayload>();
    // Expected shape is {"<row>": {"<column>": cell, ...}, ...}; a missing or non-object cellValue
    // yields an empty block, which applies nothing and reports no change.
    if (const auto* cv = m.params.if_contains("cellValue"); cv && cv->is_object()) {
      for (const auto& row : cv->get_object()) {
        // atoi turns a non-numeric key into 0, so such a key lands on row 0 rather than being
        // rejected.
        const auto r = std::atoi(std::string(row.key()).c_str());
        // A row whose value is not an object is skipped without error.
        if (!row.value().is_object()) continue;
        for (const auto& col : row.value().get_object()) {
          std::string error;
          auto e = editFromJson(book, col.value(), r, static_cast<std::uint32_t>(std::atoi(std::string(col.key()).c_str())), &error);
          // The first cell editFromJson rejects aborts the whole mutation before applyEdits runs,
          // so a bad cell leaves the sheet untouched.
          if (!e) return makeError("invalid-value", "", error);
          built->block.edits.push_back(*e);
        }
      }
    }
    // JSON object order is not row and column order, so the built edits are sorted before they are
    // applied.
    built->block.sort();
    cells = built;
  }
  auto inverse = std::make_shared<CellsPayload>();
  // applyEdits writes the prior state of every touched cell into inverse->block, which becomes the
  // undo payload.
  sheet->applyEdits(cells->block, book.styles(), &inverse->block);
  // The reported range is the bounding box of the edits; an empty block reports nothing.
  if (!cells->block.edits.empty()) changes.push_back(cellChange(book, *sheet, cells->block.bounds()));
  // The inverse is another set-range-values whose typed payload skips the JSON path on replay.
  Mutation inv = inverseOf(m, "sheet.mutation.set-range-values", {});
  inv.payload = std::move(inverse);
  return inv;
}

Expected<Mutation> setNumfmt(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  const auto* values = m.params.if_contains("values");
  const auto* refMap = m.params.if_contains("refMap");
  // Both objects are required; values lists the ranges per key and refMap holds the pattern for
  // the same key.
  if (!values || !values->is_object() || !refMap || !refMap->is_object()) return makeError("invalid-params", "", "values/refMap");
  CellBlock block;
  const CellRange limit = wholeSheet(*sheet);
  for (const auto& entry : values->get_object()) {
    // A values key with no object under the same key in refMap is ignored.
    const auto* ref = refMap->get_object().if_contains(entry.key());
    if (!ref || !ref->is_object()) continue;
    const auto pattern = stringField(ref->get_object(), "pattern");
    json::object patch;
    // An empty pattern or "General" produces a null "n" entry instead of a pattern, so those cells
    // lose their number format.
    if (pattern && !pattern->empty() && *pattern != "General") {
      patch["n"] = json::object{{"pattern", *pattern}};
    } else {
      patch["n"] = nullptr;
    }
    // One style patch is interned per values entry and shared by all of that entry's ranges.
    const StyleId patchId = book.styles().internPatch(patch);
    const auto* ranges = entry.value().is_object() ? entry.value().get_object().if_contains("ranges") : nullptr;
    // Each range is clipped to the last row and column of the sheet, and r.valid() decides whether
    // what remains is kept.
    for (CellRange r : rangesFromJson(ranges)) {
      r.endRow = std::min(r.endRow, limit.endRow);
      r.endColumn = std::min(r.endColumn, limit.endColumn);
      if (r.valid()) block.mergeStyle(r, patchId);
    }
  }
  block.sort();
  auto inverse = std::make_shared<CellsPayload>();
  sheet->applyEdits(block, book.styles(), &inverse->block);
  if (!block.edits.empty()) changes.push_back(cellChange(book, *sheet, block.bounds()));
  // The applied change is only a cell block, so the inverse is a set-range-values carrying the old
  // cells, not another set.numfmt.
  Mutation inv = inverseOf(m, "sheet.mutation.set-range-values", {});
  inv.payload = std::move(inverse);
  return inv;
}

// --- rows and columns --------------------------------------------------------------

struct Span {
  std::int32_t start;
  std::int32_t count;
};

// Only the row extent of "range" is used; its columns are ignored.
Expected<Span> rowSpanOf(const Mutation& m) {
  auto r = rangeFromJson(m.params.if_contains("range"));
  if (!r) return makeError("invalid-params", "", m.id + ": range");
  return Span{r->startRow, r->rowCount()};
}

Expected<Span> colSpanOf(const Mutation& m) {
  auto r = rangeFromJson(m.params.if_contains("range"));
  if (!r) return makeError("invalid-params", "", m.id + ": range");
  return Span{r->startColumn, r->columnCount()};
}

// The inverse range spans every column, e.g. start 4, count 2 on a 26-column sheet gives {4, 0, 5,
// 25}.
json::object rowRange(Span s, const Worksheet& sheet) {
  return rangeToJson({s.start, 0, s.start + s.count - 1, std::max(0, sheet.config().columnCount - 1)});
}
json::object colRange(Span s, const Worksheet& sheet) {
  return rangeToJson({0, s.start, std::max(0, sheet.config().rowCount - 1), s.start + s.count - 1});
}

Expected<Mutation> insertRow(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  auto span = rowSpanOf(m);
  if (!span) return span.error();
  // Cells from start onward shift down by count; rowCount is then raised to match.
  sheet->insertRows(span->start, span->count);
  sheet->config().rowCount += span->count;
  // A RowsPayload is present only when this insert is undoing removeRows: the saved cells and row
  // records go back, and the merge list is replaced wholesale by the snapshot taken before the
  // removal.
  if (auto p = std::dynamic_pointer_cast<const RowsPayload>(m.payload)) {
    sheet->restoreRows(span->start, p->cells);
    sheet->rowInfo().restore(p->infos);
    sheet->merges() = p->merges;
  }
  // Every row from the insertion point to the new end is reported, since everything below the
  // inserted rows moved.
  changes.push_back(cellChange(book, *sheet, {span->start, 0, sheet->config().rowCount - 1, sheet->config().columnCount - 1}, true));
  // The inverse removes exactly the rows just inserted.
  return inverseOf(m, "sheet.mutation.remove-rows", {{"range", rowRange(*span, *sheet)}});
}

Expected<Mutation> removeRows(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  auto span = rowSpanOf(m);
  if (!span) return span.error();
  auto payload = std::make_shared<RowsPayload>();
  // The full merge list is copied before the removal so the inverse restores it exactly as it was.
  payload->merges = sheet->merges();
  // Only records inside the removed span are saved; those are the ones the removal takes away.
  for (const auto& e : sheet->rowInfo().entries()) {
    if (e.first >= span->start && e.first < span->start + span->count) payload->infos.push_back(e);
  }
  // removeRows hands back the removed cells, which the inverse carries to restore them.
  payload->cells = sheet->removeRows(span->start, span->count);
  // rowCount never drops below 1, e.g. removing 10 rows from a 10-row sheet leaves 1.
  sheet->config().rowCount = std::max(1, sheet->config().rowCount - span->count);
  // The reported range runs to the old last row: with 100 rows, removing 5 at row 20 leaves 95
  // rows and reports rows 20 to 99.
  changes.push_back(cellChange(book, *sheet, {span->start, 0, sheet->config().rowCount + span->count - 1, sheet->config().columnCount - 1}, true));
  Mutation inv = inverseOf(m, "sheet.mutation.insert-row", {{"range", rowRange(*span, *sheet)}});
  inv.payload = std::move(payload);
  return inv;
}

Expected<Mutation> insertCol(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  auto span = colSpanOf(m);
  if (!span) return span.error();
  // Mirrors insertRow with the axes swapped, including the wholesale merge-list restore when a
  // ColumnsPayload is present.
  sheet->insertColumns(span->start, span->count);
  sheet->config().columnCount += span->count;
  if (auto p = std::dynamic_pointer_cast<const ColumnsPayload>(m.payload)) {
    // No inverse block is collected here because the inverse of this insert is a remove-col, which
    // takes its own snapshot.
    sheet->applyEdits(p->cells, book.styles(), nullptr);
    sheet->columnInfo().restore(p->infos);
    sheet->merges() = p->merges;
  }
  changes.push_back(cellChange(book, *sheet, {0, span->start, sheet->config().rowCount - 1, sheet->config().columnCount - 1}, true));
  return inverseOf(m, "sheet.mutation.remove-col", {{"range", colRange(*span, *sheet)}});
}

Expected<Mutation> removeCol(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  auto span = colSpanOf(m);
  if (!span) return span.error();
  auto payload = std::make_shared<ColumnsPayload>();
  payload->merges = sheet->merges();
  for (const auto& e : sheet->columnInfo().entries()) {
    if (e.first >= span->start && e.first < span->start + span->count) payload->infos.push_back(e);
  }
  payload->cells = sheet->removeColumns(span->start, span->count);
  // columnCount never drops below 1; the reported range below uses the count before removal.
  sheet->config().columnCount = std::max(1, sheet->config().columnCount - span->count);
  changes.push_back(cellChange(book, *sheet, {0, span->start, sheet->config().rowCount - 1, sheet->config().columnCount + span->count - 1}, true));
  Mutation inv = inverseOf(m, "sheet.mutation.insert-col", {{"range", colRange(*span, *sheet)}});
  inv.payload = std::move(payload);
  return inv;
}

// Moves follow the convention of the target naming the index, in the old
// numbering, before which the block lands.
Expected<Mutation> moveAxis(Workbook& book, const Mutation& m, ChangeSet& changes, bool rows) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  auto source = rangeFromJson(m.params.if_contains("sourceRange"));
  auto target = rangeFromJson(m.params.if_contains("targetRange"));
  if (!source || !target) return makeError("invalid-params", "", m.id + ": sourceRange/targetRange");
  const std::int32_t from = rows ? source->startRow : source->startColumn;
  const std::int32_t count = rows ? source->rowCount() : source->columnCount();
  const std::int32_t to = rows ? target->startRow : target->startColumn;
  // A target strictly inside the source is rejected; to == from and to == from + count both
  // resolve to landing == from, which leaves the order as it was.
  if (to > from && to < from + count) return makeError("invalid-params", "", m.id + ": target inside source");
  // The landing index is in the numbering after the block is taken out: from 2, count 3 and to 10
  // give landing 7, so the block occupies 7 to 9 afterwards; a target at or before the source
  // lands at to.
  const std::int32_t landing = to > from ? to - count : to;
  if (rows) {
    sheet->moveRows(from, count, landing);
  } else {
    sheet->moveColumns(from, count, landing);
  }
  const std::int32_t lo = std::min(from, landing);
  // Everything between the old and new positions shifts, so both are covered: from 2, landing 7
  // and count 3 report 2 to 9.
  const std::int32_t hi = std::max(from, landing) + count - 1;
  changes.push_back(cellChange(book, *sheet,
                               rows ? CellRange{lo, 0, hi, sheet->config().columnCount - 1}
                                    : CellRange{0, lo, sheet->config().rowCount - 1, hi},
                               true));
  // The inverse moves the block from landing back to where it came from. Moving up (from 10, count
  // 2, to 3) gives landing 3 and back 12, and 12 - 2 = 10 restores it; moving down (from 2,
  // landing 7) gives back 2, which lands at 2.
  const std::int32_t back = from > landing ? from + count : from;
  // The inverse source keeps the forward source's extent on the other axis, and its target keeps
  // the forward target's.
  CellRange src = rows ? CellRange{landing, source->startColumn, landing + count - 1, source->endColumn}
                       : CellRange{source->startRow, landing, source->endRow, landing + count - 1};
  CellRange dst = rows ? CellRange{back, target->startColumn, back + count - 1, target->endColumn}
                       : CellRange{target->startRow, back, target->endRow, back + count - 1};
  return inverseOf(m, m.id, {{"sourceRange", rangeToJson(src)}, {"targetRange", rangeToJson(dst)}});
}

template <typename Info>
Expected<Mutation> setAxisData(Workbook& book, const Mutation& m, ChangeSet& changes, bool rows) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  auto p = std::dynamic_pointer_cast<const AxisDataPayload<Info>>(m.payload);
  if (!p) return makeError("invalid-params", "", m.id + ": payload");
  auto inverse = std::make_shared<AxisDataPayload<Info>>();
  auto apply = [&](auto& map) {
    for (const auto& [index, info] : p->entries) {
      const Info* old = map.find(index);
      // The prior record, or an empty Info when there was none, is saved so that undo erases
      // records the forward mutation created.
      inverse->entries.emplace_back(index, old ? *old : Info{});
      if (info.empty()) {
        map.erase(index);
      } else {
        map.set(index, info);
      }
    }
  };
  // if constexpr picks the row or column map at compile time; the lambda's auto parameter works
  // with either.
  if constexpr (std::is_same_v<Info, RowInfo>) apply(sheet->rowInfo());
  else apply(sheet->columnInfo());
  if (!p->entries.empty()) {
    // The reported range runs from the lowest to the highest index given, e.g. indices 3, 9 and 5
    // report 3 to 9 in full.
    auto [lo, hi] = std::minmax_element(p->entries.begin(), p->entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
    changes.push_back(cellChange(book, *sheet,
                                 rows ? CellRange{lo->first, 0, hi->first, sheet->config().columnCount - 1}
                                      : CellRange{0, lo->first, sheet->config().rowCount - 1, hi->first},
                                 true));
  }
  // The inverse is always the plain axis-data mutation, even when called from changeAxis with
  // another id.
  Mutation inv = inverseOf(m, rows ? "sheet.mutation.set-row-data" : "sheet.mutation.set-column-data", {});
  inv.payload = std::move(inverse);
  return inv;
}

// Height, width and visibility mutations are sugar over the axis-data restore:
// they compute the new records and apply them the same way.
template <typename Info, typename Fn>
Expected<Mutation> changeAxis(Workbook& book, const Mutation& m, ChangeSet& changes, bool rows, Fn change) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  auto payload = std::make_shared<AxisDataPayload<Info>>();
  // Indices at or beyond the current row or column count are not touched.
  const std::int32_t limit = rows ? sheet->config().rowCount : sheet->config().columnCount;
  for (const auto& r : rangesFromJson(m.params.if_contains("ranges"))) {
    const std::int32_t a = rows ? r.startRow : r.startColumn;
    // Only the end of each range is clipped; the start is used as given.
    const std::int32_t b = std::min(rows ? r.endRow : r.endColumn, limit - 1);
    for (std::int32_t i = a; i <= b; ++i) {
      // Each new record starts from the existing record or a default one, so change() alters only
      // the field it sets and other fields survive.
      Info info;
      if constexpr (std::is_same_v<Info, RowInfo>) {
        if (const RowInfo* old = sheet->rowInfo().find(i)) info = *old;
      } else {
        if (const ColumnInfo* old = sheet->columnInfo().find(i)) info = *old;
      }
      change(info);
      payload->entries.emplace_back(i, info);
    }
  }
  // The computed records go through setAxisData, which records the old values and reports the
  // change, so the inverse is a set-row-data or set-column-data.
  Mutation apply{m.id, m.params, payload};
  return setAxisData<Info>(book, apply, changes, rows);
}

// --- merges ------------------------------------------------------------------------

Expected<Mutation> addMerge(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  const auto ranges = rangesFromJson(m.params.if_contains("ranges"));
  // Every new range is checked against the existing merges and against the new ranges before it,
  // before anything is added, so a rejected call adds no merge.
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    for (const auto& existing : sheet->merges()) {
      if (existing.intersects(ranges[i])) return makeError("merge-overlap", std::string(texts::kMergeOverlap));
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (ranges[j].intersects(ranges[i])) return makeError("merge-overlap", std::string(texts::kMergeOverlap));
    }
  }
  json::array list;
  // Merges are appended in request order and each is reported on its own.
  for (const auto& r : ranges) {
    sheet->merges().push_back(r);
    list.push_back(rangeToJson(r));
    changes.push_back(cellChange(book, *sheet, r, true));
  }
  // Since the added merges overlap nothing else, removing by their own ranges takes away exactly
  // these merges and no other.
  return inverseOf(m, "sheet.mutation.remove-worksheet-merge", {{"ranges", std::move(list)}});
}

Expected<Mutation> removeMerge(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  const auto ranges = rangesFromJson(m.params.if_contains("ranges"));
  json::array removed;
  // Any merge touching any given range is removed whole, and its exact extent is recorded so the
  // inverse re-adds it; when nothing intersects, the inverse adds nothing.
  std::erase_if(sheet->merges(), [&](const CellRange& merge) {
    for (const auto& r : ranges) {
      if (merge.intersects(r)) {
        removed.push_back(rangeToJson(merge));
        changes.push_back(cellChange(book, *sheet, merge, true));
        return true;
      }
    }
    return false;
  });
  return inverseOf(m, "sheet.mutation.add-worksheet-merge", {{"ranges", std::move(removed)}});
}

// --- sheet settings ---------------------------------------------------------------------

Expected<Mutation> setFrozen(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  Freeze& f = sheet->config().freeze;
  const Freeze old = f;
  // Absent fields reset to -1 for the start row and column and 0 for the splits rather than
  // keeping their old values.
  f.startRow = static_cast<std::int32_t>(numberField(m.params, "startRow").value_or(-1));
  f.startColumn = static_cast<std::int32_t>(numberField(m.params, "startColumn").value_or(-1));
  f.ySplit = static_cast<std::int32_t>(numberField(m.params, "ySplit").value_or(0));
  f.xSplit = static_cast<std::int32_t>(numberField(m.params, "xSplit").value_or(0));
  changes.push_back(cellChange(book, *sheet, wholeSheet(*sheet), true));
  // The inverse always carries all four old values, so undo restores the full freeze state
  // whatever the forward call sent.
  return inverseOf(m, m.id,
                   {{"startRow", old.startRow}, {"startColumn", old.startColumn}, {"ySplit", old.ySplit}, {"xSplit", old.xSplit}});
}

Expected<Mutation> toggleGridlines(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  const int old = sheet->config().showGridlines;
  // The flag is set to the truthiness of showGridlines, not flipped; an absent value counts as
  // false.
  sheet->config().showGridlines = truthy(m.params.if_contains("showGridlines")) ? 1 : 0;
  // Gridlines are drawing only, so this change is not marked structural.
  changes.push_back(cellChange(book, *sheet, wholeSheet(*sheet)));
  return inverseOf(m, m.id, {{"showGridlines", old}});
}

// The scalar sheet fields that set-worksheet-config may change.
json::value configField(const SheetConfig& c, std::string_view key) {
  if (key == "rowCount") return c.rowCount;
  if (key == "columnCount") return c.columnCount;
  if (key == "zoomRatio") return numberValue(c.zoomRatio);
  if (key == "scrollTop") return numberValue(c.scrollTop);
  if (key == "scrollLeft") return numberValue(c.scrollLeft);
  if (key == "defaultColumnWidth") return numberValue(c.defaultColumnWidth);
  if (key == "defaultRowHeight") return numberValue(c.defaultRowHeight);
  if (key == "rightToLeft") return c.rightToLeft;
  if (key == "tabColor") return json::string(c.tabColor);
  // An unset default style reads as null, which setConfigField turns back into an unset style.
  if (key == "defaultStyle") return c.defaultStyle ? json::value(*c.defaultStyle) : json::value(nullptr);
  if (key == "rowHeader") return json::object{{"width", numberValue(c.rowHeaderWidth)}, {"hidden", c.rowHeaderHidden}};
  if (key == "columnHeader") return json::object{{"height", numberValue(c.columnHeaderHeight)}, {"hidden", c.columnHeaderHidden}};
  return nullptr;
}

// Returns false for an unknown key or a value that fails its check, e.g. a rowCount of 0 or a
// string zoomRatio.
bool setConfigField(SheetConfig& c, std::string_view key, const json::value& v) {
  const auto n = asNumber(&v);
  // The count is truncated toward zero, e.g. 2.7 becomes 2.
  if (key == "rowCount" && n && *n >= 1) c.rowCount = static_cast<std::int32_t>(*n);
  else if (key == "columnCount" && n && *n >= 1) c.columnCount = static_cast<std::int32_t>(*n);
  else if (key == "zoomRatio" && n) c.zoomRatio = *n;
  else if (key == "scrollTop" && n) c.scrollTop = *n;
  else if (key == "scrollLeft" && n) c.scrollLeft = *n;
  else if (key == "defaultColumnWidth" && n && *n > 0) c.defaultColumnWidth = *n;
  else if (key == "defaultRowHeight" && n && *n > 0) c.defaultRowHeight = *n;
  else if (key == "rightToLeft" && n) c.rightToLeft = *n != 0;
  else if (key == "tabColor" && v.is_string()) c.tabColor = v.get_string();
  else if (key == "defaultStyle") c.defaultStyle = v.is_object() && !v.get_object().empty() ? std::optional(v.get_object()) : std::nullopt;
  else if (key == "rowHeader" && v.is_object()) {
    // An absent width keeps the current one, while an absent "hidden" reads as false and shows the
    // header.
    c.rowHeaderWidth = numberField(v.get_object(), "width").value_or(c.rowHeaderWidth);
    c.rowHeaderHidden = truthy(v.get_object().if_contains("hidden"));
  } else if (key == "columnHeader" && v.is_object()) {
    c.columnHeaderHeight = numberField(v.get_object(), "height").value_or(c.columnHeaderHeight);
    c.columnHeaderHidden = truthy(v.get_object().if_contains("hidden"));
  } else return false;
  return true;
}

Expected<Mutation> setWorksheetConfig(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  const auto* cfg = m.params.if_contains("config");
  if (!cfg || !cfg->is_object()) return makeError("invalid-params", "", m.id + ": config");
  json::object old;
  for (const auto& kv : cfg->get_object()) {
    // The old value is read before the set so the inverse holds the state before this key was
    // applied.
    json::value before = configField(sheet->config(), kv.key());
    if (!setConfigField(sheet->config(), kv.key(), kv.value())) return makeError("invalid-params", "", m.id + ": " + std::string(kv.key()));
    old[kv.key()] = std::move(before);
  }
  changes.push_back(cellChange(book, *sheet, wholeSheet(*sheet), true));
  // The inverse carries only the keys that were sent, each with its previous value.
  return inverseOf(m, m.id, {{"config", std::move(old)}});
}

Expected<Mutation> setSheetName(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  auto name = stringField(m.params, "name");
  if (!name) return makeError("invalid-params", "", m.id + ": name");
  std::string old = sheet->config().name;
  sheet->config().name = *name;
  changes.push_back(Change{book.id(), sheet->id(), {0, 0, -1, -1}, true});
  return inverseOf(m, m.id, {{"name", old}});
}

Expected<Mutation> setSheetHidden(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  const int old = sheet->config().hidden;
  sheet->config().hidden = truthy(m.params.if_contains("hidden")) ? 1 : 0;
  changes.push_back(Change{book.id(), sheet->id(), {0, 0, -1, -1}, true});
  return inverseOf(m, m.id, {{"hidden", old}});
}

Expected<Mutation> setSheetOrder(Workbook& book, const Mutation& m, ChangeSet& changes) {
  Worksheet* sheet = targetSheet(book, m);
  if (!sheet) return missingSheet();
  // The sheet's current position is recorded before the move so the inverse can return it there.
  const int from = book.indexOf(sheet->id());
  const auto to = numberField(m.params, "toOrder");
  if (!to || *to < 0) return makeError("invalid-params", "", m.id + ": toOrder");
  // The target position is clamped to the last one, e.g. toOrder 9 with 5 sheets moves to 4.
  const auto index = std::min<std::size_t>(static_cast<std::size_t>(*to), book.sheetCount() - 1);
  book.moveSheet(sheet->id(), index);
  // A reorder touches the sheet list, not one sheet, so the change names no sheet.
  changes.push_back(Change{book.id(), {}, {0, 0, -1, -1}, true});
  // The inverse moves the same sheet, through the copied subUnitId, back to its earlier position.
  return inverseOf(m, m.id, {{"fromOrder", static_cast<std::int64_t>(index)}, {"toOrder", from}});
}

Expected<Mutation> setWorkbookName(Workbook& book, const Mutation& m, ChangeSet& changes) {
  auto name = stringField(m.params, "name");
  if (!name) return makeError("invalid-params", "", m.id + ": name");
  std::string old = book.name();
  book.setName(std::string(*name));
  // A workbook rename names no sheet and is not marked structural.
  changes.push_back(Change{book.id(), {}, {0, 0, -1, -1}, false});
  return inverseOf(m, m.id, {{"name", old}});
}

}  // namespace

// Binds each mutation id to its handler; commands and undo replay reach the handlers only through
// these ids.
void registerSheetMutations(Kit& kit) {
  kit.registerMutation("sheet.mutation.set-range-values", setRangeValues);
  kit.registerMutation("sheet.mutation.set.numfmt", setNumfmt);
  kit.registerMutation("sheet.mutation.insert-row", insertRow);
  kit.registerMutation("sheet.mutation.remove-rows", removeRows);
  kit.registerMutation("sheet.mutation.insert-col", insertCol);
  kit.registerMutation("sheet.mutation.remove-col", removeCol);
  kit.registerMutation("sheet.mutation.move-rows",
                       [](Workbook& b, const Mutation& m, ChangeSet& c) { return moveAxis(b, m, c, true); });
  kit.registerMutation("sheet.mutation.move-columns",
                       [](Workbook& b, const Mutation& m, ChangeSet& c) { return moveAxis(b, m, c, false); });
  kit.registerMutation("sheet.mutation.set-row-data",
                       [](Workbook& b, const Mutation& m, ChangeSet& c) { return setAxisData<RowInfo>(b, m, c, true); });
  kit.registerMutation("sheet.mutation.set-column-data",
                       [](Workbook& b, const Mutation& m, ChangeSet& c) { return setAxisData<ColumnInfo>(b, m, c, false); });
  kit.registerMutation("sheet.mutation.set-worksheet-row-height", [](Workbook& b, const Mutation& m, ChangeSet& c) {
    const auto h = numberField(m.params, "rowHeight");
    // A missing rowHeight sets the height to kAbsent.
    return changeAxis<RowInfo>(b, m, c, true, [h](RowInfo& i) { i.h = h ? *h : kAbsent; });
  });
  kit.registerMutation("sheet.mutation.set-row-hidden", [](Workbook& b, const Mutation& m, ChangeSet& c) {
    // Hiding sets hd to 1 while the rest of each row record is kept.
    return changeAxis<RowInfo>(b, m, c, true, [](RowInfo& i) { i.hd = 1; });
  });
  kit.registerMutation("sheet.mutation.set-row-visible", [](Workbook& b, const Mutation& m, ChangeSet& c) {
    // Showing sets hd to kAbsent rather than 0.
    return changeAxis<RowInfo>(b, m, c, true, [](RowInfo& i) { i.hd = kAbsent; });
  });
  kit.registerMutation("sheet.mutation.set-worksheet-col-width", [](Workbook& b, const Mutation& m, ChangeSet& c) {
    const auto w = numberField(m.params, "colWidth");
    // A missing colWidth sets the width to kAbsent, as with row height.
    return changeAxis<ColumnInfo>(b, m, c, false, [w](ColumnInfo& i) { i.w = w ? *w : kAbsent; });
  });
  kit.registerMutation("sheet.mutation.set-col-hidden", [](Workbook& b, const Mutation& m, ChangeSet& c) {
    return changeAxis<ColumnInfo>(b, m, c, false, [](ColumnInfo& i) { i.hd = 1; });
  });
  kit.registerMutation("sheet.mutation.set-col-visible", [](Workbook& b, const Mutation& m, ChangeSet& c) {
    return changeAxis<ColumnInfo>(b, m, c, false, [](ColumnInfo& i) { i.hd = kAbsent; });
  });
  kit.registerMutation("sheet.mutation.add-worksheet-merge", addMerge);
  kit.registerMutation("sheet.mutation.remove-worksheet-merge", removeMerge);
  kit.registerMutation("sheet.mutation.set-frozen", setFrozen);
  kit.registerMutation("sheet.mutation.toggle-gridlines", toggleGridlines);
  kit.registerMutation("sheet.mutation.set-worksheet-config", setWorksheetConfig);
  kit.registerMutation("sheet.mutation.set-worksheet-name", setSheetName);
  kit.registerMutation("sheet.mutation.set-worksheet-hidden", setSheetHidden);
  kit.registerMutation("sheet.mutation.set-worksheet-order", setSheetOrder);
  kit.registerMutation("sheet.mutation.set-workbook-name", setWorkbookName);

  // The lambda keeps a reference to kit, so kit must outlive every call to this handler.
  kit.registerMutation("sheet.mutation.insert-sheet", [&kit](Workbook& book, const Mutation& m, ChangeSet& changes) -> Expected<Mutation> {
    std::unique_ptr<Worksheet> sheet;
    // A SheetPayload comes from a remove-sheet inverse; the sheet is copied so the payload's const
    // sheet stays intact for any later replay.
    if (auto p = std::dynamic_pointer_cast<const SheetPayload>(m.payload)) {
      sheet = std::make_unique<Worksheet>(*p->sheet);
    } else if (const auto* rec = m.params.if_contains("sheet"); rec && rec->is_object()) {
      auto read = readSheetRecord(book, rec->get_object());
      if (!read) return read.error();
      sheet = std::move(read).value();
    } else {
      return makeError("invalid-params", "", m.id + ": sheet");
    }
    // A sheet without an id gets a new one, and the inverse below uses that id.
    if (sheet->id().empty()) sheet->config().id = book.newSheetId();
    // An id already in the workbook is rejected before the sheet is inserted.
    if (book.sheetById(sheet->id())) return makeError("duplicate-sheet", "", sheet->id());
    const double at = numberField(m.params, "index").value_or(static_cast<double>(book.sheetCount()));
    // The index defaults to the end, NaN becomes 0, and the rest is clamped to [0, sheetCount]:
    // with 3 sheets, 7 appends at 3 and -2 inserts at 0.
    const auto index = static_cast<std::size_t>(std::clamp(std::isnan(at) ? 0.0 : at, 0.0, static_cast<double>(book.sheetCount())));
    Worksheet& added = book.insertSheet(std::move(sheet), index);
    changes.push_back(Change{book.id(), added.id(), {0, 0, -1, -1}, true});
    // Listeners are notified only once the sheet is in the workbook.
    kit.notifySheetCreated(book, added);
    Mutation inv{"sheet.mutation.remove-sheet", {{"unitId", book.id()}, {"subUnitId", added.id()}}, nullptr};
    return inv;
  });

  kit.registerMutation("sheet.mutation.remove-sheet", [&kit](Workbook& book, const Mutation& m, ChangeSet& changes) -> Expected<Mutation> {
    // subUnitId is required here, with no fallback to the active sheet.
    auto id = stringField(m.params, "subUnitId");
    if (!id) return makeError("invalid-params", "", m.id + ": subUnitId");
    const int index = book.indexOf(*id);
    if (index < 0) return missingSheet();
    // The last remaining sheet cannot be removed.
    if (book.sheetCount() <= 1) return makeError("last-sheet", std::string(texts::kCannotRemoveLastSheet));
    // Whether the sheet was active must be read before the removal, as afterwards it is no longer
    // in the workbook.
    const bool wasActive = book.activeSheet() && book.activeSheet()->id() == *id;
    std::shared_ptr<Worksheet> removed = book.removeSheet(*id);
    changes.push_back(Change{book.id(), removed->id(), {0, 0, -1, -1}, true});
    if (wasActive) {
      // The neighbour to the right takes over, as tabs do.
      const auto next = std::min<std::size_t>(static_cast<std::size_t>(index), book.sheetCount() - 1);
      kit.setActiveSheet(book, book.sheetAt(next).id());
    }
    auto payload = std::make_shared<SheetPayload>();
    payload->sheet = std::move(removed);
    // The inverse restores the sheet at its old index, and its id comes from the payload.
    Mutation inv{"sheet.mutation.insert-sheet", {{"unitId", book.id()}, {"index", index}}, std::move(payload)};
    return inv;
  });
}

}  // namespace telvo::kit
