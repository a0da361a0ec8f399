// Rewriting formula texts: moving a formula relatively (shared-formula
// members), and following structural edits — inserted, removed and moved
// rows and columns, renamed and removed sheets — as Excel does, with #REF!
// where a referenced cell disappears. The structural rewrite runs as a
// mutation follower, so the new texts join the command's undo step.

#include "kit/formula/book.hpp"
#include "kit/formula/engine.hpp"
#include "kit/formula/parser.hpp"
#include "kit/formula/shift.hpp"
#include "kit/json_util.hpp"
#include "kit/workbook.hpp"

#include <unordered_map>

namespace telvo::kit::formula {

namespace {

/// Rewrites every reference token of `text` with `fn(ref, out)`; fn returns
/// false to keep the token as written. Everything else is copied verbatim.
template <typename Fn>
std::string mapReferences(std::string_view text, Fn&& fn, bool* changed = nullptr) {
  Scanner sc(text);
  std::string out;
  out.reserve(text.size() + 8);
  bool any = false;
  while (true) {
    Token t = sc.next();
    if (t.kind == Tok::End) break;
    std::string replacement;
    if (t.kind == Tok::Ref && fn(t.ref, replacement)) {
      out += replacement;
      any = true;
    } else {
      out.append(text.substr(t.begin, t.end - t.begin));
    }
  }
  if (changed) *changed = any;
  return out;
}

std::string refError(const RefToken& ref) { return ref.hasSheet ? std::string(ref.sheetRaw) + "!#REF!" : "#REF!"; }

enum class ShiftKind { InsertRows, RemoveRows, MoveRows, InsertCols, RemoveCols, MoveCols, RenameSheet, RemoveSheet };

struct Shift {
  ShiftKind kind;
  std::string sheet;  // the sheet's name before the edit
  std::int32_t at = 0, count = 0, landing = 0;
  std::string newName;
  bool rows() const { return kind == ShiftKind::InsertRows || kind == ShiftKind::RemoveRows || kind == ShiftKind::MoveRows; }
};

// Where an index of the shifted axis was before the edit; −1 for a new row or column.
std::int32_t oldIndex(const Shift& s, std::int32_t i) {
  switch (s.kind) {
    case ShiftKind::InsertRows:
    case ShiftKind::InsertCols: return i >= s.at + s.count ? i - s.count : i >= s.at ? -1 : i;
    case ShiftKind::RemoveRows:
    case ShiftKind::RemoveCols: return i >= s.at ? i + s.count : i;
    case ShiftKind::MoveRows:
    case ShiftKind::MoveCols: {
      if (i >= s.landing && i < s.landing + s.count) return s.at + (i - s.landing);
      const std::int32_t j = i >= s.landing + s.count ? i - s.count : i;
      return j >= s.at ? j + s.count : j;
    }
    default: return i;
  }
}

// Applies the edit to one axis of a reference: [a, b] (a single cell when a == b and single).
bool shiftAxis(const Shift& s, std::int32_t& a, std::int32_t& b, bool single, std::int32_t limit) {
  switch (s.kind) {
    case ShiftKind::InsertRows:
    case ShiftKind::InsertCols:
      if (single) {
        if (a >= s.at) a += s.count, b = a;
        return a < limit;
      }
      shift::insert(a, b, s.at, s.count);
      if (a >= limit) return false;
      b = std::min(b, limit - 1);
      return true;
    case ShiftKind::RemoveRows:
    case ShiftKind::RemoveCols:
      if (single) {
        if (a >= s.at && a < s.at + s.count) return false;
        if (a >= s.at + s.count) a -= s.count;
        b = a;
        return true;
      }
      return shift::remove(a, b, s.at, s.count);
    case ShiftKind::MoveRows:
    case ShiftKind::MoveCols:
      if (single) {
        a = b = AxisMap<int>::movedIndex(a, s.at, s.count, s.landing);
        return true;
      }
      shift::move(a, b, s.at, s.count, s.landing);
      return a <= b;
    default: return true;
  }
}

// The rewritten token for one reference, or false when it does not change.
bool rewriteRef(const Shift& s, std::string_view formulaSheet, const RefToken& ref, std::string& out) {
  const std::string target = ref.hasSheet ? ref.sheet() : std::string(formulaSheet);
  if (!equalsFolded(target, s.sheet)) return false;
  if (s.kind == ShiftKind::RenameSheet) {
    if (!ref.hasSheet) return false;
    RefToken copy = ref;
    const std::string quoted = quoteSheetName(s.newName);
    copy.sheetRaw = quoted;
    out = formatRef(copy);
    return true;
  }
  if (s.kind == ShiftKind::RemoveSheet) {
    if (!ref.hasSheet) return false;
    out = "#REF!";
    return true;
  }
  RefToken r = ref;
  const bool single = ref.shape == RefShape::Cell;
  bool ok = true;
  if (s.rows()) {
    if (ref.shape == RefShape::Columns) return false;
    ok = shiftAxis(s, r.a.row, r.b.row, single, kMaxRows);
  } else {
    if (ref.shape == RefShape::Rows) return false;
    ok = shiftAxis(s, r.a.col, r.b.col, single, kMaxColumns);
  }
  if (!ok) {
    out = refError(ref);
    return true;
  }
  if (r.a == ref.a && r.b == ref.b) return false;
  out = formatRef(r);
  return true;
}

std::string rewriteText(const Shift& s, std::string_view formulaSheet, std::string_view text, bool& changed) {
  return mapReferences(text, [&](const RefToken& ref, std::string& out) { return rewriteRef(s, formulaSheet, ref, out); }, &changed);
}

}  // namespace

std::string shiftReferences(std::string_view text, std::int32_t dRow, std::int32_t dCol) {
  if (dRow == 0 && dCol == 0) return std::string(text);
  return mapReferences(text, [&](const RefToken& ref, std::string& out) {
    RefToken r = ref;
    auto move = [&](RefPoint& p) {
      if (ref.shape != RefShape::Columns && !p.rowAbs) p.row += dRow;
      if (ref.shape != RefShape::Rows && !p.colAbs) p.col += dCol;
      return p.row >= 0 && p.row < kMaxRows && p.col >= 0 && p.col < kMaxColumns;
    };
    if (!move(r.a) || !move(r.b)) {
      out = refError(ref);
      return true;
    }
    if (r.a == ref.a && r.b == ref.b) return false;
    out = formatRef(r);
    return true;
  });
}

void Engine::follow(CommandContext& ctx, const Mutation& m) {
  static const std::unordered_map<std::string_view, ShiftKind> kinds{
      {"sheet.mutation.insert-row", ShiftKind::InsertRows},   {"sheet.mutation.remove-rows", ShiftKind::RemoveRows},
      {"sheet.mutation.move-rows", ShiftKind::MoveRows},      {"sheet.mutation.insert-col", ShiftKind::InsertCols},
      {"sheet.mutation.remove-col", ShiftKind::RemoveCols},   {"sheet.mutation.move-columns", ShiftKind::MoveCols},
      {"sheet.mutation.set-worksheet-name", ShiftKind::RenameSheet}, {"sheet.mutation.remove-sheet", ShiftKind::RemoveSheet}};
  if (!kinds.contains(m.id)) return;
  // Formulas left pointing at the old cells would be wrong: a rewrite that
  // cannot finish fails the command, which rolls the edit back.
  Status done;
  try {
    done = rewriteFormulas(ctx, m);
  } catch (const std::exception& e) {
    done = makeError("formula-rewrite", "", e.what());
  }
  if (!done) {
    Error e = done.error();
    e.detail = "reference rewrite failed: " + e.detail;
    ctx.fail(std::move(e));
  }
}

Status Engine::rewriteFormulas(CommandContext& ctx, const Mutation& m) {
  static const std::unordered_map<std::string_view, ShiftKind> kinds{
      {"sheet.mutation.insert-row", ShiftKind::InsertRows},   {"sheet.mutation.remove-rows", ShiftKind::RemoveRows},
      {"sheet.mutation.move-rows", ShiftKind::MoveRows},      {"sheet.mutation.insert-col", ShiftKind::InsertCols},
      {"sheet.mutation.remove-col", ShiftKind::RemoveCols},   {"sheet.mutation.move-columns", ShiftKind::MoveCols},
      {"sheet.mutation.set-worksheet-name", ShiftKind::RenameSheet}, {"sheet.mutation.remove-sheet", ShiftKind::RemoveSheet}};
  Workbook& wb = ctx.workbook();
  detail::Book* b = book(wb);
  const auto sheetId = stringField(m.params, "subUnitId");
  if (!b || !sheetId) return {};
  Shift s;
  s.kind = kinds.at(m.id);
  // The name the references use: the engine's record is still from before the edit.
  auto known = b->sheetById.find(std::string(*sheetId));
  if (known != b->sheetById.end()) {
    s.sheet = b->sheets[known->second].name;
  } else if (const Worksheet* ws = wb.sheetById(*sheetId)) {
    s.sheet = ws->name();
  } else {
    return {};
  }
  switch (s.kind) {
    case ShiftKind::InsertRows:
    case ShiftKind::RemoveRows:
    case ShiftKind::InsertCols:
    case ShiftKind::RemoveCols: {
      auto r = rangeFromJson(m.params.if_contains("range"));
      if (!r) return {};
      s.at = s.rows() ? r->startRow : r->startColumn;
      s.count = s.rows() ? r->rowCount() : r->columnCount();
      break;
    }
    case ShiftKind::MoveRows:
    case ShiftKind::MoveCols: {
      auto src = rangeFromJson(m.params.if_contains("sourceRange"));
      auto dst = rangeFromJson(m.params.if_contains("targetRange"));
      if (!src || !dst) return {};
      s.at = s.rows() ? src->startRow : src->startColumn;
      s.count = s.rows() ? src->rowCount() : src->columnCount();
      const std::int32_t to = s.rows() ? dst->startRow : dst->startColumn;
      s.landing = to > s.at ? to - s.count : to;
      break;
    }
    case ShiftKind::RenameSheet: {
      auto name = stringField(m.params, "name");
      if (!name || *name == s.sheet) return {};
      s.newName = std::string(*name);
      break;
    }
    case ShiftKind::RemoveSheet: break;
  }
  const bool onAxis = s.kind != ShiftKind::RenameSheet && s.kind != ShiftKind::RemoveSheet;
  auto oldPos = [&](const Worksheet& ws, std::int32_t row, std::int32_t col, std::int32_t& r, std::int32_t& c) {
    r = row, c = col;
    if (!onAxis || !equalsFolded(ws.name(), s.sheet)) return true;
    if (s.rows()) {
      r = oldIndex(s, row);
    } else {
      c = oldIndex(s, col);
    }
    return r >= 0 && c >= 0;
  };
  // The defining cells of shared formulas, at their positions now and before.
  struct Master {
    std::string text;
    std::string newText;
    std::int32_t row, col, oldRow, oldCol;
  };
  std::unordered_map<StrId, Master> masters;
  for (std::size_t i = 0; i < wb.sheetCount(); ++i) {
    const Worksheet& ws = wb.sheetAt(i);
    for (std::int32_t r = 0; r < ws.rowSpan(); ++r) {
      for (const Cell& c : ws.rowCells(r)) {
        if (!c.content) continue;
        const auto& content = wb.contents().get(c.content);
        if (!content.formula || !content.sharedId) continue;
        Master mm;
        mm.text = std::string(wb.text(content.formula));
        bool changed = false;
        mm.newText = rewriteText(s, ws.name(), mm.text, changed);
        mm.row = r, mm.col = static_cast<std::int32_t>(c.col);
        if (!oldPos(ws, r, mm.col, mm.oldRow, mm.oldCol)) mm.oldRow = r, mm.oldCol = mm.col;
        masters[content.sharedId] = std::move(mm);
      }
    }
  }
  for (std::size_t i = 0; i < wb.sheetCount(); ++i) {
    const Worksheet& ws = wb.sheetAt(i);
    auto payload = std::make_shared<CellsPayload>();
    for (std::int32_t r = 0; r < ws.rowSpan(); ++r) {
      for (const Cell& c : ws.rowCells(r)) {
        if (!c.content) continue;
        const CellContent& content = wb.contents().get(c.content);
        if (!content.formula && !content.sharedId) continue;
        const std::int32_t col = static_cast<std::int32_t>(c.col);
        std::string next;
        StrId shared = content.sharedId;
        if (content.formula) {
          bool changed = false;
          next = rewriteText(s, ws.name(), wb.text(content.formula), changed);
          if (!changed) continue;
        } else {
          auto mi = masters.find(content.sharedId);
          if (mi == masters.end()) continue;
          const Master& mm = mi->second;
          std::int32_t orow, ocol;
          if (!oldPos(ws, r, col, orow, ocol)) continue;
          const std::string before = shiftReferences(mm.text, orow - mm.oldRow, ocol - mm.oldCol);
          bool changed = false;
          const std::string after = rewriteText(s, ws.name(), before, changed);
          const std::string derived = shiftReferences(mm.newText, r - mm.row, col - mm.col);
          if (after == derived) continue;
          next = after;  // the member no longer follows its master: it gets its own text
          shared = 0;
        }
        CellEdit e;
        e.row = r;
        e.cell = c;
        e.cell.style = 0;
        CellContent updated = content;
        updated.formula = wb.strings().intern(next);
        updated.sharedId = shared;
        e.cell.content = wb.contents().intern(updated);
        e.mask = kEditContent;
        payload->block.edits.push_back(e);
      }
    }
    if (payload->block.edits.empty()) continue;
    if (auto applied = ctx.apply(Mutation{"sheet.mutation.set-range-values", {{"unitId", wb.id()}, {"subUnitId", ws.id()}},
                                          std::move(payload)});
        !applied) {
      return applied;
    }
  }
  return {};
}

}  // namespace telvo::kit::formula
