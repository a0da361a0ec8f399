// Side records following structural edits (see structure_follow.hpp). The
// follower computes the new records from the old ones and applies them as one
// "sheet.mutation.set-side-records", so the command's undo step restores them.
//
// A rename or sheet removal needs the sheet's name before the edit, which the
// workbook no longer has when followers run. The follower keeps its own record
// of sheet names per workbook, taken before every command starts and again
// after each structural edit it follows (a command may make several).

#include "kit/structure_follow.hpp"

#include "kit/comments.hpp"
#include "kit/formula/shift.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/names.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace telvo::kit {

namespace {

using Kind = StructuralEdit::Kind;
using formula::editsColumns;
using formula::editsRows;

/// The categories a set-side-records mutation replaces; unset ones stay.
struct SideRecordsPayload final : MutationPayload {
  // Each field set to a value replaces that whole category when applied, and an unset field leaves
  // the held category untouched, so one payload type serves both the forward mutation and its
  // inverse.
  std::optional<std::vector<DefinedName>> definedNames;
  std::optional<std::map<std::string, std::vector<DataValidation>>> validations;
  std::optional<std::map<std::string, std::vector<ConditionalFormat>>> conditionalFormats;
  // One optional per category: notes, drawings and page setup edits are each swapped as a whole
  // JSON object.
  std::optional<json::object> notes, drawings, pageSetupEdits;
  std::optional<json::object> passthroughSheets;          ///< Passthrough::sheets
  std::optional<std::vector<StructuralEdit>> carriedEdits;  ///< CarriedParts::edits
  std::optional<std::map<std::string, SheetFilter>> filters;
  // The outer optional says whether the workbook passthrough is being set at all; the inner one is
  // the value it is set to, where nullopt clears it.
  std::optional<std::optional<json::object>> passthroughWorkbook;  ///< Passthrough::workbook
  std::optional<std::vector<Table>> tables;
  // True when no category is set; follow() checks this so that an edit touching no side record
  // applies no mutation.
  bool empty() const {
    return !definedNames && !validations && !conditionalFormats && !notes && !drawings && !pageSetupEdits && !passthroughSheets &&
           !carriedEdits && !filters && !passthroughWorkbook && !tables;
  }
};

// When `incoming` holds a value, the held value moves into `previous` and the incoming one takes
// its place. The inverse payload therefore holds exactly the categories replaced, with their old
// contents, and applying it puts them back. `incoming` is left moved-from.
template <typename T>
void swapIn(std::optional<T>& incoming, T& held, std::optional<T>& previous) {
  if (!incoming) return;
  previous = std::move(held);
  held = std::move(*incoming);
}

// Handler for "sheet.mutation.set-side-records": it swaps the payload's categories into the
// workbook's side records and returns the inverse mutation, whose payload holds the replaced
// values.
Expected<Mutation> setSideRecords(Workbook& book, const Mutation& m, ChangeSet& changes) {
  auto in = std::dynamic_pointer_cast<const SideRecordsPayload>(m.payload);
  // A missing payload, or one of another type, fails the mutation before anything is swapped.
  if (!in) return makeError("invalid-params", "", m.id + ": payload");
  // The payload is shared and const, so it is copied before swapIn moves values out of it.
  SideRecordsPayload next = *in;
  auto inverse = std::make_shared<SideRecordsPayload>();
  SideRecords& sr = book.sideRecords();
  swapIn(next.definedNames, sr.definedNames, inverse->definedNames);
  swapIn(next.validations, sr.validations, inverse->validations);
  swapIn(next.conditionalFormats, sr.conditionalFormats, inverse->conditionalFormats);
  swapIn(next.notes, sr.notes, inverse->notes);
  swapIn(next.drawings, sr.drawings, inverse->drawings);
  swapIn(next.pageSetupEdits, sr.pageSetupEdits, inverse->pageSetupEdits);
  swapIn(next.filters, sr.filters, inverse->filters);
  swapIn(next.tables, sr.tables, inverse->tables);
  // Only filter or table changes add this extra change, with its flag set.
  if (next.filters || next.tables) {
    // The grid draws the filter buttons from the sheet record.
    changes.push_back(Change{book.id(), {}, {0, 0, -1, -1}, true});
  }
  // The passthrough record is created only when a passthrough category is being set. The inverse
  // of that first set carries the default-constructed contents that were there before.
  if (next.passthroughSheets || next.carriedEdits || next.passthroughWorkbook) {
    if (!sr.passthrough) sr.passthrough.emplace();
    swapIn(next.passthroughSheets, sr.passthrough->sheets, inverse->passthroughSheets);
    swapIn(next.passthroughWorkbook, sr.passthrough->workbook, inverse->passthroughWorkbook);
    if (next.carriedEdits) {
      // The carried parts are also created on demand, before their edit list is swapped in.
      if (!sr.passthrough->carried) sr.passthrough->carried.emplace();
      swapIn(next.carriedEdits, sr.passthrough->carried->edits, inverse->carriedEdits);
    }
  }
  // Every application, whatever categories it sets, reports one change for this workbook with the
  // flag false.
  changes.push_back(Change{book.id(), {}, {0, 0, -1, -1}, false});
  // The inverse keeps the same mutation id, so undo runs this same handler with the inverse
  // payload.
  Mutation inv{m.id, {{"unitId", book.id()}}, nullptr};
  inv.payload = std::move(inverse);
  return inv;
}

using Names = std::map<std::string, std::string>;  // sheet id → name

// Maps each sheet id to its current name. The follower uses it to keep names from before an edit.
Names namesOf(const Workbook& wb) {
  Names out;
  for (std::size_t i = 0; i < wb.sheetCount(); ++i) out[wb.sheetAt(i).id()] = wb.sheetAt(i).name();
  return out;
}

/// One edit applied to the records of one workbook.
class Follow {
 public:
  // The edited sheet's name is taken from the recorded names, which hold it as it was before the
  // edit. It falls back to the workbook's current name only when the sheet is not recorded. The
  // references held must outlive the Follow object, which follow() uses as a temporary.
  Follow(const Workbook& wb, const StructuralEdit& e, const Names& names) : sr_(wb.sideRecords()), e_(e), names_(names) {
    auto it = names.find(e.sheetId);
    if (it != names.end()) edited_ = it->second;
    else if (const Worksheet* ws = wb.sheetById(e.sheetId)) edited_ = ws->name();
  }

  // Each builder reads the original side records in sr_ and fills only its own payload field. The
  // exception is charts, which starts from the drawings result so that both changes end up in one
  // drawings object.
  SideRecordsPayload run() {
    SideRecordsPayload p;
    names(p);
    validations(p);
    formats(p);
    notes(p);
    drawings(p);
    passthrough(p);
    pageSetupEdits(p);
    filters(p);
    charts(p);  // after drawings: it works on what drawings left
    tables(p);
    return p;
  }

 private:
  // True for row and column inserts, removals and moves. Renames and sheet removals touch no cell
  // positions.
  bool axisEdit() const { return editsRows(e_.kind) || editsColumns(e_.kind); }
  bool onEdited(const std::string& sheetId) const { return sheetId == e_.sheetId; }
  // Gives an empty name for ids that are not in the recorded map.
  std::string nameOf(const std::string& sheetId) const {
    auto it = names_.find(sheetId);
    return it != names_.end() ? it->second : std::string();
  }
  // Rewrites one formula for the edit, given the edited sheet's old name and the sheet the formula
  // belongs to. `changed` is ORed, so one flag can gather the result of many calls.
  std::string formula(std::string_view text, const std::string& formulaSheet, bool& changed) const {
    bool c = false;
    std::string out = formula::followFormula(e_, edited_, formulaSheet, text, &c);
    changed = changed || c;
    return out;
  }
  // Rewrites a JSON string field holding a formula; true when it changed.
  bool formulaField(json::object& o, std::string_view key, const std::string& formulaSheet) const {
    // Missing or non-string fields are left alone and report no change.
    auto* v = o.if_contains(key);
    if (!v || !v->is_string()) return false;
    bool changed = false;
    std::string next = formula(v->get_string(), formulaSheet, changed);
    if (changed) *v = next;
    return changed;
  }
  // Moves a JSON `ranges` array of the edited sheet; false when none is left.
  bool rangesField(json::object& o, bool& changed) const {
    // A missing or non-array `ranges` field counts as kept (true). Entries that do not parse as
    // ranges are kept verbatim. Ranges whose cells were all removed are dropped and mark a change.
    auto* v = o.if_contains("ranges");
    if (!v || !v->is_array()) return true;
    json::array kept;
    for (const auto& r : v->get_array()) {
      auto range = rangeFromJson(&r);
      if (!range) {
        kept.push_back(r);
        continue;
      }
      auto moved = formula::followRange(e_, *range);
      if (!moved) {
        changed = true;
        continue;
      }
      if (moved->startRow != range->startRow || moved->endRow != range->endRow || moved->startColumn != range->startColumn ||
          moved->endColumn != range->endColumn) {
        // A moved range keeps the other keys of its object; only the keys written by rangeToJson
        // are overwritten.
        json::object next = r.is_object() ? r.get_object() : json::object{};
        for (const auto& kv : rangeToJson(*moved)) next[kv.key()] = kv.value();
        kept.push_back(std::move(next));
        changed = true;
      } else {
        kept.push_back(r);
      }
    }
    // False only when a non-empty array lost every range; the caller then drops the whole rule. In
    // that case the array is not written back.
    if (kept.empty() && !v->get_array().empty()) return false;
    *v = std::move(kept);
    return true;
  }

  // An AutoFilter's rectangle follows its cells; its columns keep their
  // criteria where their cells went, and a removed column takes its criterion.
  void filters(SideRecordsPayload& p) const {
    // Works on a copy, so the result can be compared with the original at the end.
    auto out = sr_.filters;
    bool changed = false;
    // A removed sheet takes its filter with it.
    if (e_.kind == Kind::RemoveSheet) changed = out.erase(e_.sheetId) > 0;
    auto it = out.find(e_.sheetId);
    // Only the edited sheet's filter can move, and only on row or column edits.
    if (axisEdit() && it != out.end()) {
      SheetFilter& f = it->second;
      auto moved = formula::followRange(e_, f.range);
      // The whole filter goes when its rectangle does not survive the edit.
      if (!moved) {
        out.erase(it);
      } else {
        std::vector<FilterColumn> kept;
        for (auto c : f.columns) {
          // Each criterion is found through the cell in the filter's top row at startColumn +
          // colId, followed through the edit, and re-based on the moved rectangle. For example, if
          // that cell lands in column 7 and the rectangle now starts at column 3, colId becomes 4.
          const auto cell = formula::followRange(e_, CellRange::cell(f.range.startRow, f.range.startColumn + c.colId));
          if (!cell) continue;
          c.colId = cell->startColumn - moved->startColumn;
          // Criteria whose cell was removed, or that fall outside the moved rectangle, are
          // dropped.
          if (c.colId < 0 || c.colId >= moved->columnCount()) continue;
          kept.push_back(std::move(c));
        }
        // A column move can reorder the criteria, so they are kept sorted by colId.
        std::sort(kept.begin(), kept.end(), [](const FilterColumn& a, const FilterColumn& b) { return a.colId < b.colId; });
        f.range = *moved;
        f.columns = std::move(kept);
      }
      // The payload is set only when the filters really differ from the originals.
      changed = out != sr_.filters;
    }
    if (changed) p.filters = std::move(out);
  }

  // A table's rectangle follows its cells; a table whose header row or all
  // of whose columns go is removed with them, as are its sheet's tables.
  void tables(SideRecordsPayload& p) const {
    // With no tables there is nothing to follow, and no table payload is set.
    if (sr_.tables.empty()) return;
    auto out = sr_.tables;
    if (e_.kind == Kind::RemoveSheet) {
      // Removing a sheet drops every table that lives on it.
      std::erase_if(out, [&](const Table& t) { return t.sheetId == e_.sheetId; });
    } else if (axisEdit()) {
      std::vector<Table> kept;
      for (auto t : out) {
        if (t.sheetId != e_.sheetId) {
          kept.push_back(std::move(t));
          continue;
        }
        // A table whose rectangle does not survive is dropped.
        auto moved = formula::followRange(e_, t.range);
        if (!moved) continue;
        // A table with a header row is also dropped when that whole header row is removed, even if
        // some body cells remain.
        if (t.headerRow && !formula::followRange(e_, CellRange{t.range.startRow, t.range.startColumn, t.range.startRow, t.range.endColumn})) {
          continue;
        }
        // Columns keep their names where their cells went; inserted ones get fresh names.
        std::vector<std::string> cols(static_cast<std::size_t>(moved->columnCount()));
        // Each old column's name is carried to the column its top cell lands in. It is kept only
        // when that cell still lies inside the moved rectangle and the old index has a name. Slots
        // nobody lands in stay empty.
        for (std::int32_t c = t.range.startColumn; c <= t.range.endColumn; ++c) {
          const auto cell = formula::followRange(e_, CellRange::cell(t.range.startRow, c));
          const std::size_t old = static_cast<std::size_t>(c - t.range.startColumn);
          if (cell && moved->contains(moved->startRow, cell->startColumn) && old < t.columns.size()) {
            cols[static_cast<std::size_t>(cell->startColumn - moved->startColumn)] = t.columns[old];
          }
        }
        // Empty slots get kTableColumnBase followed by a number. The number k keeps counting
        // across the whole table and skips any candidate that sameName finds already used. For
        // example, with kTableColumnBase followed by 1 already a column name, the first empty slot
        // gets the same base followed by 2.
        std::int32_t k = 1;
        for (auto& c : cols) {
          while (c.empty()) {
            std::string n = std::string(kTableColumnBase) + std::to_string(k++);
            if (std::none_of(cols.begin(), cols.end(), [&](const std::string& o) { return sameName(o, n); })) c = n;
          }
        }
        // The part read from a package follows the same edits when written.
        if (!t.part.empty()) {
          // The package part's range is moved only when it survives the edit; otherwise it is left
          // as read.
          if (auto pr = formula::followRange(e_, t.partRange)) t.partRange = *pr;
        }
        t.range = *moved;
        t.columns = std::move(cols);
        kept.push_back(std::move(t));
      }
      out = std::move(kept);
    }
    // The payload is set only when some table was dropped or changed.
    if (out != sr_.tables) p.tables = std::move(out);
  }

  // Each defined name's formula is rewritten against the name of its scope sheet. Names with an
  // unrecorded scope get an empty sheet name. The payload is set only when a name was dropped or
  // rewritten.
  void names(SideRecordsPayload& p) const {
    std::vector<DefinedName> out;
    bool changed = false;
    for (const auto& n : sr_.definedNames) {
      if (e_.kind == Kind::RemoveSheet && n.localSheetId == e_.sheetId) {
        changed = true;  // a name scoped to the removed sheet goes with it, as in Excel
        continue;
      }
      DefinedName next = n;
      next.formulaOrRefString = formula(n.formulaOrRefString, nameOf(n.localSheetId), changed);
      out.push_back(std::move(next));
    }
    if (changed) p.definedNames = std::move(out);
  }

  void validations(SideRecordsPayload& p) const {
    auto out = sr_.validations;
    bool changed = false;
    // The removed sheet's rule list goes, and only that counts as a change when the sheet had
    // rules.
    if (e_.kind == Kind::RemoveSheet) changed = out.erase(e_.sheetId) > 0;
    // Formulas are rewritten on every sheet, because a rename or sheet removal changes references
    // made from other sheets. Ranges move only on the edited sheet.
    for (auto& [sheetId, rules] : out) {
      const std::string sheetName = nameOf(sheetId);
      std::vector<DataValidation> kept;
      for (auto& rule : rules) {
        // A rule whose ranges were all removed is dropped along with its formulas.
        if (axisEdit() && onEdited(sheetId) && !rangesField(rule.rest, changed)) {
          changed = true;
          continue;
        }
        changed = formulaField(rule.rest, "formula1", sheetName) || changed;
        changed = formulaField(rule.rest, "formula2", sheetName) || changed;
        kept.push_back(std::move(rule));
      }
      rules = std::move(kept);
    }
    // Sheets left with no rules are removed from the map.
    std::erase_if(out, [](const auto& kv) { return kv.second.empty(); });
    if (changed) p.validations = std::move(out);
  }

  void formats(SideRecordsPayload& p) const {
    // Conditional formats follow the same steps as validations: ranges move on the edited sheet,
    // and formulas are rewritten on every sheet.
    auto out = sr_.conditionalFormats;
    bool changed = false;
    if (e_.kind == Kind::RemoveSheet) changed = out.erase(e_.sheetId) > 0;
    for (auto& [sheetId, list] : out) {
      const std::string sheetName = nameOf(sheetId);
      std::vector<ConditionalFormat> kept;
      for (auto& cf : list) {
        if (axisEdit() && onEdited(sheetId) && !rangesField(cf.rest, changed)) {
          changed = true;
          continue;
        }
        // Rule values that are formulas ("=$A$1", "B2*2") follow; numbers and texts stay.
        if (cf.rule) {
          // Only string entries of the rule's `value` array are run through the formula rewrite;
          // other entries are left unchanged.
          if (auto* values = cf.rule->rest.if_contains("value"); values && values->is_array()) {
            for (auto& v : values->get_array()) {
              if (!v.is_string()) continue;
              bool c = false;
              std::string next = formula(v.get_string(), sheetName, c);
              if (c) v = next, changed = true;
            }
          }
          changed = formulaField(cf.rule->rest, "formula", sheetName) || changed;
        }
        kept.push_back(std::move(cf));
      }
      list = std::move(kept);
    }
    // Sheets left with no formats are removed from the map.
    std::erase_if(out, [](const auto& kv) { return kv.second.empty(); });
    if (changed) p.conditionalFormats = std::move(out);
  }

  void notes(SideRecordsPayload& p) const {
    // cellRecords returns nullopt when nothing moved, so p.notes stays unset unless something
    // changed.
    p.notes = cellRecords(sr_.notes);
    // The threaded comments live in the same record, one level down.
    const auto* threads = sr_.notes.if_contains(kThreadsKey);
    // Without a threads object, only the top-level notes result counts.
    if (!threads || !threads->is_object()) return;
    auto moved = cellRecords(threads->get_object());
    if (!moved) return;
    // Changed threads need a notes object to go into. The moved notes are used when present,
    // otherwise a copy of the original notes.
    if (!p.notes) p.notes = sr_.notes;
    // A threads record left empty is removed rather than kept as {}.
    if (moved->empty()) p.notes->erase(kThreadsKey);
    else (*p.notes)[kThreadsKey] = std::move(*moved);
  }

  // Notes and threads: sheet id → { row → { column → record with row/col } }.
  std::optional<json::object> cellRecords(const json::object& all) const {
    // Sheet removal copies the records without the sheet; the result is nullopt when the sheet had
    // none.
    if (e_.kind == Kind::RemoveSheet) {
      if (!all.contains(e_.sheetId)) return std::nullopt;
      json::object out = all;
      out.erase(e_.sheetId);
      return out;
    }
    const auto* sheet = all.if_contains(e_.sheetId);
    // Only an axis edit on a sheet with an object of records can move anything.
    if (!axisEdit() || !sheet || !sheet->is_object()) return std::nullopt;
    json::object moved;
    bool changed = false;
    for (const auto& row : sheet->get_object()) {
      // Row and column keys are parsed with atoi, so a non-numeric key reads as 0.
      const std::int32_t r = std::atoi(std::string(row.key()).c_str());
      if (!row.value().is_object()) continue;
      for (const auto& col : row.value().get_object()) {
        const std::int32_t c = std::atoi(std::string(col.key()).c_str());
        auto range = formula::followRange(e_, CellRange::cell(r, c));
        if (!range) {
          changed = true;  // its cell was removed
          continue;
        }
        json::value note = col.value();
        // The record's own row and col fields are rewritten only when its cell moved. Unmoved
        // records are copied as they are.
        if (range->startRow != r || range->startColumn != c) {
          changed = true;
          if (note.is_object()) {
            note.get_object()["row"] = range->startRow;
            note.get_object()["col"] = range->startColumn;
          }
        }
        // The sheet's records are regrouped under their new row and column keys.
        auto& byRow = moved[std::to_string(range->startRow)];
        if (!byRow.is_object()) byRow = json::object{};
        byRow.get_object()[std::to_string(range->startColumn)] = std::move(note);
      }
    }
    // nullopt tells the caller nothing changed, so the category stays out of the payload.
    if (!changed) return std::nullopt;
    json::object out = all;
    out[e_.sheetId] = std::move(moved);
    return out;
  }

  // Moves a {row, col, rowOff?, colOff?}-like point; `keys` name its fields.
  bool movePoint(json::object& pt, std::string_view rowKey, std::string_view colKey, std::string_view rowOffKey,
                 std::string_view colOffKey, std::optional<std::int32_t> delta = std::nullopt) const {
    // Points without numeric row and column fields are left alone.
    const auto r = numberField(pt, rowKey), c = numberField(pt, colKey);
    if (!r || !c) return false;
    const bool rows = editsRows(e_.kind);
    formula::AnchorPoint next{static_cast<std::int32_t>(*r), static_cast<std::int32_t>(*c), false};
    // With a delta, only the coordinate on the edited axis shifts, by that amount and with no
    // removal check. Without one, the point follows the edit through followAnchor.
    if (delta) {
      (rows ? next.row : next.col) += *delta;
    } else {
      next = formula::followAnchor(e_, next.row, next.col);
    }
    // An unmoved point reports no change, and its offsets are left alone.
    if (next.row == *r && next.col == *c) return false;
    pt[rowKey] = next.row;
    pt[colKey] = next.col;
    // When the anchor's cell was removed, the offset on the edited axis is reset to 0.
    if (next.removed) pt[rows ? rowOffKey : colOffKey] = 0;
    return true;
  }

  // A picture's two corners: a one-cell anchor keeps its size, so its far
  // corner moves by as much as the near one.
  bool moveCorners(json::object& from, json::object* to, bool oneCell, std::string_view rowKey, std::string_view colKey,
                   std::string_view rowOffKey, std::string_view colOffKey) const {
    // The near corner's coordinate on the edited axis is read before it moves, so the shift it
    // took can be measured.
    const bool rows = editsRows(e_.kind);
    const double before = numberField(from, rows ? rowKey : colKey).value_or(0);
    bool changed = movePoint(from, rowKey, colKey, rowOffKey, colOffKey);
    if (to) {
      // For example, a near corner moved from row 4 to row 6 gives a delta of 2. A one-cell far
      // corner at row 10 then goes to row 12, while other far corners follow the edit themselves.
      const auto delta = static_cast<std::int32_t>(numberField(from, rows ? rowKey : colKey).value_or(0) - before);
      changed = movePoint(*to, rowKey, colKey, rowOffKey, colOffKey, oneCell ? std::optional(delta) : std::nullopt) || changed;
    }
    return changed;
  }

  // "absolute" pictures stay where they are; "oneCell" ones keep their size.
  std::string editAsOf(const std::string& drawingId) const {
    // Looks up editAs through the passthrough sheets entry of the edited sheet, then images, then
    // the drawing id. It gives an empty string when any level is missing.
    if (!sr_.passthrough) return {};
    const auto* entry = sr_.passthrough->sheets.if_contains(e_.sheetId);
    const auto* images = entry && entry->is_object() ? entry->get_object().if_contains("images") : nullptr;
    const auto* image = images && images->is_object() ? images->get_object().if_contains(drawingId) : nullptr;
    if (!image || !image->is_object()) return {};
    return std::string(stringField(image->get_object(), "editAs").value_or(""));
  }

  // Charts: their anchors move with the cells under them, their series
  // references follow like formulas on any sheet.
  void charts(SideRecordsPayload& p) const {
    // Starts from the drawings result when there is one, so that picture moves and chart changes
    // land in one object.
    json::object all = p.drawings ? *p.drawings : sr_.drawings;
    bool changed = false;
    for (auto& kv : all) {
      auto* list = kv.value().is_object() ? kv.value().get_object().if_contains("charts") : nullptr;
      if (!list || !list->is_array()) continue;
      // Series references are rewritten against the name of the sheet holding the chart.
      const std::string home = nameOf(std::string(kv.key()));
      for (auto& cv : list->get_array()) {
        if (!cv.is_object()) continue;
        auto& chart = cv.get_object();
        bool moved = false;
        // Chart anchors move only on an axis edit of their own sheet. Both corners always follow
        // independently, since oneCell is passed as false.
        if (axisEdit() && onEdited(std::string(kv.key()))) {
          auto* from = chart.if_contains("from");
          auto* to = chart.if_contains("to");
          if (from && from->is_object()) {
            moved = moveCorners(from->get_object(), to && to->is_object() ? &to->get_object() : nullptr, false, "row", "col", "dy", "dx");
          }
        }
        bool refs = false;
        if (auto* series = chart.if_contains("series"); series && series->is_array()) {
          for (auto& sv : series->get_array()) {
            if (!sv.is_object()) continue;
            // Each of the four reference fields is rewritten on every sheet, so a rename or sheet
            // removal reaches charts that point at other sheets.
            for (auto key : {"nameRef", "catRef", "valRef", "xRef"}) refs = formulaField(sv.get_object(), key, home) || refs;
          }
        }
        // A file's chart part follows the same edit by itself (carried parts
        // replay structural edits), so it stays as it came.
        changed = changed || moved || refs;
      }
    }
    // Set only when some anchor or reference changed.
    if (changed) p.drawings = std::move(all);
  }

  void drawings(SideRecordsPayload& p) const {
    // Sheet removal copies the drawings without that sheet. Nothing is set when the sheet had no
    // drawings.
    if (e_.kind == Kind::RemoveSheet) {
      if (sr_.drawings.contains(e_.sheetId)) {
        p.drawings = sr_.drawings;
        p.drawings->erase(e_.sheetId);
      }
      return;
    }
    const auto* sheet = sr_.drawings.if_contains(e_.sheetId);
    const auto* data = sheet && sheet->is_object() ? sheet->get_object().if_contains("data") : nullptr;
    if (!axisEdit() || !data || !data->is_object()) return;
    json::object next = data->get_object();
    bool changed = false;
    for (auto& kv : next) {
      if (!kv.value().is_object()) continue;
      auto& dr = kv.value().get_object();
      const std::string editAs = editAsOf(std::string(kv.key()));
      // Pictures with anchorType "2", or marked "absolute" in the passthrough images, keep their
      // position.
      if (stringField(dr, "anchorType") == std::optional<std::string_view>("2") || editAs == "absolute") continue;
      // Pictures with anchorType "0", or marked "oneCell", keep their size: their far corner moves
      // by the near corner's shift.
      const bool oneCell = stringField(dr, "anchorType") == std::optional<std::string_view>("0") || editAs == "oneCell";
      // Both transforms of a picture are moved the same way.
      for (auto key : {"sheetTransform", "axisAlignSheetTransform"}) {
        auto* st = dr.if_contains(key);
        if (!st || !st->is_object()) continue;
        auto* from = st->get_object().if_contains("from");
        auto* to = st->get_object().if_contains("to");
        if (!from || !from->is_object()) continue;
        changed = moveCorners(from->get_object(), to && to->is_object() ? &to->get_object() : nullptr, oneCell, "row", "column",
                              "rowOffset", "columnOffset") ||
                  changed;
      }
    }
    // The sheet's entry is rebuilt with the new data, and its other fields are kept.
    if (!changed) return;
    p.drawings = sr_.drawings;
    json::object entry = sheet->get_object();
    entry["data"] = std::move(next);
    (*p.drawings)[e_.sheetId] = std::move(entry);
  }

  // "A1:D10&&F1:G5" (or "," ";" separated): the areas left, joined by "&&"; empty when none.
  std::string printAreas(std::string_view text, bool& changed) const {
    // Pieces are split on "&&", "," or ";", trimmed of spaces and followed through followSqref.
    // For example, "A1:B2, C3" gives the pieces "A1:B2" and "C3". The result is always joined with
    // "&&".
    std::string out, cur;
    auto flush = [&] {
      const auto b = cur.find_first_not_of(' ');
      if (b != std::string::npos) {
        const std::string piece = cur.substr(b, cur.find_last_not_of(' ') - b + 1);
        auto moved = formula::followSqref(e_, piece);
        // A dropped piece, or one whose text changed, marks a change. Joining with "&&" instead of
        // "," or ";" does not mark a change by itself.
        if (!moved || *moved != piece) changed = true;
        if (moved) {
          if (!out.empty()) out += "&&";
          out += *moved;
        }
      }
      cur.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A lone '&' stays part of the current piece.
      if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
        flush();
        ++i;
      } else if (text[i] == ',' || text[i] == ';') {
        flush();
      } else {
        cur.push_back(text[i]);
      }
    }
    flush();
    return out;
  }

  // Print area and print titles of a page setup record of the edited sheet.
  bool printRanges(json::object& o, std::string_view areaKey, std::initializer_list<std::string_view> titleKeys) const {
    // Returns true when the print area or any print title changed.
    bool changed = false;
    if (auto* a = o.if_contains(areaKey); a && a->is_string()) {
      bool c = false;
      std::string next = printAreas(a->get_string(), c);
      if (c) {
        changed = true;
        // An area with no piece left is removed instead of being kept as an empty string.
        if (next.empty()) o.erase(areaKey);
        else *a = next;
      }
    }
    for (auto key : titleKeys) {
      auto* t = o.if_contains(key);
      if (!t || !t->is_string() || t->get_string().empty()) continue;
      bool c = false;
      // Print titles are rewritten as formulas of the edited sheet, using its name from before the
      // edit.
      std::string next = formula(t->get_string(), edited_, c);
      if (!c) continue;
      changed = true;
      // A title whose rewrite produced "#REF!" is removed.
      if (next.find("#REF!") != std::string::npos) o.erase(key);
      else *t = next;
    }
    return changed;
  }

  // Break lists: numbers (edits) or {id, …} records (file entries).
  bool breaks(json::object& o, std::string_view key, bool rows) const {
    // Only runs when the edit touches the list's axis: row breaks on row edits, column breaks on
    // column edits.
    auto* list = o.if_contains(key);
    if (!list || !list->is_array() || (rows ? !editsRows(e_.kind) : !editsColumns(e_.kind))) return false;
    json::array kept;
    std::set<std::int64_t> seen;
    bool changed = false;
    for (const auto& v : list->get_array()) {
      // A break is either a number or an object with a numeric "id". Entries that are neither are
      // kept verbatim.
      std::optional<double> n = asNumber(&v);
      const bool record = !n && v.is_object();
      if (record) n = numberField(v.get_object(), "id");
      if (!n) {
        kept.push_back(v);
        continue;
      }
      auto moved = formula::followBreak(e_, static_cast<std::int32_t>(*n), rows);
      // A break is dropped when its position was removed, when it lands at 0 or below, or when it
      // lands on a position already kept.
      if (!moved || *moved <= 0 || !seen.insert(*moved).second) {
        changed = true;
        continue;
      }
      if (*moved == *n) {
        kept.push_back(v);
        continue;
      }
      changed = true;
      // Record entries keep their other fields and only get the new id. Number entries are
      // replaced by the new number.
      if (record) {
        json::object r = v.get_object();
        r["id"] = *moved;
        kept.push_back(std::move(r));
      } else {
        kept.push_back(*moved);
      }
    }
    if (changed) *list = std::move(kept);
    return changed;
  }

  // Rewrites the passthrough sheet entries: page setup, breaks and image anchors.
  void passthrough(SideRecordsPayload& p) const {
    if (!sr_.passthrough) return;
    const Passthrough& pt = *sr_.passthrough;
    // Whenever carried parts exist, the edit is appended to their list so that the parts replay it
    // when written. This alone makes the payload non-empty.
    if (pt.carried && !pt.carried->empty()) {
      p.carriedEdits = pt.carried->edits;
      p.carriedEdits->push_back(e_);
    }
    json::object sheets = pt.sheets;
    bool changed = false;
    if (e_.kind == Kind::RemoveSheet) {
      changed = sheets.erase(e_.sheetId) > 0;
    } else if (axisEdit()) {
      if (auto* entry = sheets.if_contains(e_.sheetId); entry && entry->is_object()) {
        auto& en = entry->get_object();
        if (auto* ps = en.if_contains("pageSetup"); ps && ps->is_object()) {
          changed = printRanges(ps->get_object(), "printArea", {"printTitlesRow", "printTitlesColumn"}) || changed;
        }
        changed = breaks(en, "rowBreaks", true) || changed;
        changed = breaks(en, "colBreaks", false) || changed;
        if (auto* images = en.if_contains("images"); images && images->is_object()) {
          for (auto& kv : images->get_object()) {
            if (!kv.value().is_object()) continue;
            auto& fa = kv.value().get_object();
            // "absolute" images keep their position; "oneCell" ones keep their size, as with
            // drawings.
            if (stringField(fa, "editAs") == std::optional<std::string_view>("absolute")) continue;
            auto* tl = fa.if_contains("tl");
            auto* br = fa.if_contains("br");
            if (!tl || !tl->is_object()) continue;
            const bool oneCell = stringField(fa, "editAs") == std::optional<std::string_view>("oneCell");
            changed = moveCorners(tl->get_object(), br && br->is_object() ? &br->get_object() : nullptr, oneCell, "row", "col",
                                  "rowOff", "colOff") ||
                      changed;
          }
        }
      }
    }
    if (changed) p.passthroughSheets = std::move(sheets);
  }

  // The page setup edits get the same print range and break treatment, but here the title keys are
  // printTitleRows and printTitleColumns.
  void pageSetupEdits(SideRecordsPayload& p) const {
    json::object all = sr_.pageSetupEdits;
    bool changed = false;
    if (e_.kind == Kind::RemoveSheet) {
      changed = all.erase(e_.sheetId) > 0;
    } else if (axisEdit()) {
      if (auto* edits = all.if_contains(e_.sheetId); edits && edits->is_object()) {
        auto& ed = edits->get_object();
        changed = printRanges(ed, "printArea", {"printTitleRows", "printTitleColumns"}) || changed;
        changed = breaks(ed, "rowBreaks", true) || changed;
        changed = breaks(ed, "colBreaks", false) || changed;
      }
    }
    if (changed) p.pageSetupEdits = std::move(all);
  }

  const SideRecords& sr_;
  const StructuralEdit& e_;
  const Names& names_;
  // Filled in the constructor from the names recorded before the edit.
  std::string edited_;  // the edited sheet's name before the edit
};

// Sheet names per workbook, keyed by workbook address. Before each command starts, the map is
// cleared and filled again. A disposed workbook's entry is erased.
struct FollowerState {
  std::unordered_map<const Workbook*, Names> names;
};

}  // namespace

// Sets only the defined names; applying it leaves every other category as it is.
Mutation definedNamesMutation(const std::string& unitId, std::vector<DefinedName> names) {
  auto payload = std::make_shared<SideRecordsPayload>();
  payload->definedNames = std::move(names);
  return Mutation{"sheet.mutation.set-side-records", {{"unitId", unitId}}, std::move(payload)};
}

// When setWorkbook is false, the workbook passthrough stays as it is. When true, it is set to
// `workbook`, and nullopt clears it.
Mutation passthroughMutation(const std::string& unitId, json::object sheets, bool setWorkbook, std::optional<json::object> workbook) {
  auto payload = std::make_shared<SideRecordsPayload>();
  payload->passthroughSheets = std::move(sheets);
  if (setWorkbook) payload->passthroughWorkbook = std::move(workbook);
  return Mutation{"sheet.mutation.set-side-records", {{"unitId", unitId}}, std::move(payload)};
}

namespace {

// Runs after each applied mutation. It turns a structural edit into one set-side-records mutation
// applied through the command context, so the command's undo covers it.
void follow(FollowerState& state, CommandContext& ctx, const Mutation& m) {
  auto edit = structuralEditOf(m);
  if (!edit) return;
  Workbook& wb = ctx.workbook();
  auto known = state.names.find(&wb);
  // If no names were taken for this workbook, its current names are recorded here.
  if (known == state.names.end()) known = state.names.emplace(&wb, namesOf(wb)).first;
  if (edit->kind == Kind::RenameSheet) {
    auto old = known->second.find(edit->sheetId);
    // Renaming a sheet to its recorded name changes no reference, so nothing is rewritten.
    if (old != known->second.end() && old->second == edit->newName) return;
  }
  try {
    // The payload is built only from the records and names as they stand now, before any further
    // edit.
    SideRecordsPayload p = Follow(wb, *edit, known->second).run();
    if (!p.empty()) {
      auto payload = std::make_shared<SideRecordsPayload>(std::move(p));
      // Applying through ctx makes the rewrite part of the running command. If applying fails, the
      // command fails with the error detail prefixed.
      if (auto applied = ctx.apply(Mutation{"sheet.mutation.set-side-records", {{"unitId", wb.id()}}, std::move(payload)});
          !applied) {
        Error e = applied.error();
        e.detail = "side record rewrite failed: " + e.detail;
        ctx.fail(std::move(e));
      }
    }
  } catch (const std::exception& ex) {
    // An exception while rewriting fails the command instead of escaping the follower.
    ctx.fail(makeError("side-record-rewrite", "", std::string("side record rewrite failed: ") + ex.what()));
  }
  // Names are taken again after each edit, so a later edit in the same command sees this edit's
  // names.
  state.names[&wb] = namesOf(wb);
}

}  // namespace

std::optional<StructuralEdit> structuralEditOf(const Mutation& m) {
  static const std::unordered_map<std::string_view, Kind> kinds{
      {"sheet.mutation.insert-row", Kind::InsertRows},   {"sheet.mutation.remove-rows", Kind::RemoveRows},
      {"sheet.mutation.move-rows", Kind::MoveRows},      {"sheet.mutation.insert-col", Kind::InsertCols},
      {"sheet.mutation.remove-col", Kind::RemoveCols},   {"sheet.mutation.move-columns", Kind::MoveCols},
      {"sheet.mutation.set-worksheet-name", Kind::RenameSheet}, {"sheet.mutation.remove-sheet", Kind::RemoveSheet}};
  // Unknown mutation ids, or params without a string subUnitId, give nullopt.
  auto kind = kinds.find(m.id);
  const auto sheetId = stringField(m.params, "subUnitId");
  if (kind == kinds.end() || !sheetId) return std::nullopt;
  StructuralEdit e;
  e.kind = kind->second;
  e.sheetId = std::string(*sheetId);
  const bool rows = editsRows(e.kind);
  switch (e.kind) {
    case Kind::InsertRows:
    case Kind::RemoveRows:
    case Kind::InsertCols:
    case Kind::RemoveCols: {
      auto r = rangeFromJson(m.params.if_contains("range"));
      if (!r) return std::nullopt;
      // Inserts and removals take the first row or column of `range` as `at`, and its size as
      // `count`.
      e.at = rows ? r->startRow : r->startColumn;
      e.count = rows ? r->rowCount() : r->columnCount();
      break;
    }
    case Kind::MoveRows:
    case Kind::MoveCols: {
      auto src = rangeFromJson(m.params.if_contains("sourceRange"));
      auto dst = rangeFromJson(m.params.if_contains("targetRange"));
      if (!src || !dst) return std::nullopt;
      e.at = rows ? src->startRow : src->startColumn;
      e.count = rows ? src->rowCount() : src->columnCount();
      const std::int32_t to = rows ? dst->startRow : dst->startColumn;
      // `landing` is where the moved block starts once it has been taken out. For example, rows
      // 2–3 (at 2, count 2) moved to target row 6 land at 4; a target above the source lands at
      // the target itself.
      e.landing = to > e.at ? to - e.count : to;
      break;
    }
    case Kind::RenameSheet: {
      auto name = stringField(m.params, "name");
      // A rename without a string name is not treated as a structural edit.
      if (!name) return std::nullopt;
      e.newName = std::string(*name);
      break;
    }
    // Sheet removal needs only the sheet id.
    case Kind::RemoveSheet: break;
  }
  return e;
}

// Sets only the filters category.
Mutation filtersMutation(const Workbook& book, std::map<std::string, SheetFilter> filters) {
  auto payload = std::make_shared<SideRecordsPayload>();
  payload->filters = std::move(filters);
  Mutation m{"sheet.mutation.set-side-records", {{"unitId", book.id()}}, nullptr};
  m.payload = std::move(payload);
  return m;
}

// Sets only the tables category.
Mutation tablesMutation(const Workbook& book, std::vector<Table> tables) {
  auto payload = std::make_shared<SideRecordsPayload>();
  payload->tables = std::move(tables);
  return Mutation{"sheet.mutation.set-side-records", {{"unitId", book.id()}}, std::move(payload)};
}

// Sets only the validations category.
Mutation validationsMutation(const Workbook& book, std::map<std::string, std::vector<DataValidation>> validations) {
  auto payload = std::make_shared<SideRecordsPayload>();
  payload->validations = std::move(validations);
  return Mutation{"sheet.mutation.set-side-records", {{"unitId", book.id()}}, std::move(payload)};
}

// Registers the set-side-records handler and the follower. The before-command hook, the dispose
// hook and the follower share one FollowerState. The before-command lambda holds `kit` by
// reference.
void registerStructureFollower(Kit& kit) {
  kit.registerMutation("sheet.mutation.set-side-records", setSideRecords);
  auto state = std::make_shared<FollowerState>();
  // Before each command, the names of every workbook are taken afresh, so renames and removals in
  // the command can find the old names.
  kit.onBeforeCommandExecute([&kit, state](std::string_view, json::object&) {
       state->names.clear();
       for (Workbook* wb : kit.workbooks()) state->names[wb] = namesOf(*wb);
       return true;
     }).detach();
  // Drops the disposed workbook's names, so no entry is left under its address.
  kit.onWorkbookDisposed([state](Workbook& wb) { state->names.erase(&wb); }).detach();
  // Each mutation applied during a command is handed to follow().
  kit.addMutationFollower([state](CommandContext& ctx, const Mutation& m) { follow(*state, ctx, m); }).detach();
}

}  // namespace telvo::kit
