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
#include "kit/structure_follow.hpp"
#include "kit/workbook.hpp"

#include <algorithm>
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

using EditKind = StructuralEdit::Kind;

// One structural edit with the name its sheet had before it.
struct Shift {
  EditKind kind;
  std::string sheet;  // the sheet's name before the edit
  std::int32_t at = 0, count = 0, landing = 0;
  std::string newName;
  bool rows() const { return editsRows(kind); }
};

Shift shiftOf(const StructuralEdit& e, std::string_view editedSheet) {
  return Shift{e.kind, std::string(editedSheet), e.at, e.count, e.landing, e.newName};
}

// Where an index of the shifted axis was before the edit; −1 for a new row or column.
std::int32_t oldIndex(const Shift& s, std::int32_t i) {
  switch (s.kind) {
    case EditKind::InsertRows:
    case EditKind::InsertCols: return i >= s.at + s.count ? i - s.count : i >= s.at ? -1 : i;
    case EditKind::RemoveRows:
    case EditKind::RemoveCols: return i >= s.at ? i + s.count : i;
    case EditKind::MoveRows:
    case EditKind::MoveCols: {
      if (i >= s.landing && i < s.landing + s.count) return s.at + (i - s.landing);
      const std::int32_t j = i >= s.landing + s.count ? i - s.count : i;
      return j >= s.at ? j + s.count : j;
    }
    default: return i;
  }
}

// Applies the edit to one axis of a reference: [a, b] (a single cell when a == b and single).
bool shiftAxis(EditKind kind, std::int32_t at, std::int32_t count, std::int32_t landing, std::int32_t& a, std::int32_t& b,
               bool single, std::int32_t limit) {
  switch (kind) {
    case EditKind::InsertRows:
    case EditKind::InsertCols:
      if (single) {
        if (a >= at) a += count, b = a;
        return a < limit;
      }
      shift::insert(a, b, at, count);
      if (a >= limit) return false;
      b = std::min(b, limit - 1);
      return true;
    case EditKind::RemoveRows:
    case EditKind::RemoveCols:
      if (single) {
        if (a >= at && a < at + count) return false;
        if (a >= at + count) a -= count;
        b = a;
        return true;
      }
      return shift::remove(a, b, at, count);
    case EditKind::MoveRows:
    case EditKind::MoveCols:
      if (single) {
        a = b = AxisMap<int>::movedIndex(a, at, count, landing);
        return true;
      }
      shift::move(a, b, at, count, landing);
      return a <= b;
    default: return true;
  }
}

bool shiftAxis(const Shift& s, std::int32_t& a, std::int32_t& b, bool single, std::int32_t limit) {
  return shiftAxis(s.kind, s.at, s.count, s.landing, a, b, single, limit);
}

// A reference known to point at the edited sheet, after a row or column edit.
bool shiftRefToken(const Shift& s, const RefToken& ref, std::string& out) {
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

// The rewritten token for one reference, or false when it does not change.
bool rewriteRef(const Shift& s, std::string_view formulaSheet, const RefToken& ref, std::string& out) {
  const std::string target = ref.hasSheet ? ref.sheet() : std::string(formulaSheet);
  if (target.empty() || !equalsFolded(target, s.sheet)) return false;
  if (s.kind == EditKind::RenameSheet) {
    if (!ref.hasSheet) return false;
    RefToken copy = ref;
    const std::string quoted = quoteSheetName(s.newName);
    copy.sheetRaw = quoted;
    out = formatRef(copy);
    return true;
  }
  if (s.kind == EditKind::RemoveSheet) {
    if (!ref.hasSheet) return false;
    out = "#REF!";
    return true;
  }
  return shiftRefToken(s, ref, out);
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

std::string moveReferences(std::string_view text, std::string_view formulaSheet, std::string_view movedSheet, const CellRange& from,
                           std::int32_t dRow, std::int32_t dCol, bool* changed) {
  const CellRange to{from.startRow + dRow, from.startColumn + dCol, from.endRow + dRow, from.endColumn + dCol};
  const auto inside = [](const CellRange& r, const RefToken& ref) {
    return std::min(ref.a.row, ref.b.row) >= r.startRow && std::max(ref.a.row, ref.b.row) <= r.endRow &&
           std::min(ref.a.col, ref.b.col) >= r.startColumn && std::max(ref.a.col, ref.b.col) <= r.endColumn;
  };
  return mapReferences(
      text,
      [&](const RefToken& ref, std::string& out) {
        if (ref.shape != RefShape::Cell && ref.shape != RefShape::Area) return false;
        const std::string target = ref.hasSheet ? ref.sheet() : std::string(formulaSheet);
        if (target.empty() || !equalsFolded(target, movedSheet)) return false;
        if (inside(from, ref)) {
          RefToken r = ref;
          r.a.row += dRow, r.b.row += dRow, r.a.col += dCol, r.b.col += dCol;
          out = formatRef(r);
          return true;
        }
        if (inside(to, ref)) {
          out = refError(ref);
          return true;
        }
        return false;
      },
      changed);
}

bool editsRows(StructuralEdit::Kind kind) { return kind == EditKind::InsertRows || kind == EditKind::RemoveRows || kind == EditKind::MoveRows; }
bool editsColumns(StructuralEdit::Kind kind) { return kind == EditKind::InsertCols || kind == EditKind::RemoveCols || kind == EditKind::MoveCols; }

std::string followFormula(const StructuralEdit& edit, std::string_view editedSheet, std::string_view formulaSheet,
                          std::string_view text, bool* changed) {
  bool any = false;
  std::string out = rewriteText(shiftOf(edit, editedSheet), formulaSheet, text, any);
  if (changed) *changed = any;
  return out;
}

std::optional<CellRange> followRange(const StructuralEdit& edit, CellRange range) {
  if (editsRows(edit.kind)) {
    if (!shiftAxis(edit.kind, edit.at, edit.count, edit.landing, range.startRow, range.endRow, false, kMaxRows)) return std::nullopt;
  } else if (editsColumns(edit.kind)) {
    if (!shiftAxis(edit.kind, edit.at, edit.count, edit.landing, range.startColumn, range.endColumn, false, kMaxColumns)) {
      return std::nullopt;
    }
  }
  return range;
}

std::optional<std::string> followSqref(const StructuralEdit& edit, std::string_view sqref) {
  if (!editsRows(edit.kind) && !editsColumns(edit.kind)) return std::string(sqref);
  const Shift s = shiftOf(edit, {});
  std::string out;
  bool any = false;
  std::size_t i = 0;
  while (i < sqref.size()) {
    if (sqref[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t j = sqref.find(' ', i);
    if (j == std::string_view::npos) j = sqref.size();
    const std::string_view piece = sqref.substr(i, j - i);
    i = j;
    Scanner sc(piece);
    const Token t = sc.next();
    std::string moved(piece);
    if (t.kind == Tok::Ref && t.begin == 0 && t.end == piece.size() && !t.ref.hasSheet) {
      std::string next;
      if (shiftRefToken(s, t.ref, next)) {
        if (next == "#REF!") continue;  // every cell of the piece was removed
        // An area shrunk to one cell is written as that cell ("A1", not "A1:A1").
        if (const auto colon = next.find(':'); colon != std::string::npos && next.compare(0, colon, next, colon + 1) == 0) {
          next.resize(colon);
        }
        moved = std::move(next);
      }
    }
    if (any) out += ' ';
    out += moved;
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

AnchorPoint followAnchor(const StructuralEdit& edit, std::int32_t row, std::int32_t col) {
  AnchorPoint p{row, col, false};
  const bool rows = editsRows(edit.kind);
  if (!rows && !editsColumns(edit.kind)) return p;
  std::int32_t& i = rows ? p.row : p.col;
  switch (edit.kind) {
    case EditKind::InsertRows:
    case EditKind::InsertCols:
      if (i >= edit.at) i += edit.count;
      break;
    case EditKind::RemoveRows:
    case EditKind::RemoveCols:
      if (i >= edit.at + edit.count) {
        i -= edit.count;
      } else if (i >= edit.at) {
        i = edit.at;  // the first line after the removed block now has this index
        p.removed = true;
      }
      break;
    default: i = AxisMap<int>::movedIndex(i, edit.at, edit.count, edit.landing); break;
  }
  const std::int32_t limit = rows ? kMaxRows : kMaxColumns;
  i = std::min(i, limit - 1);
  return p;
}

std::optional<std::int32_t> followBreak(const StructuralEdit& edit, std::int32_t index, bool rows) {
  if (rows ? !editsRows(edit.kind) : !editsColumns(edit.kind)) return index;
  std::int32_t a = index, b = index;
  if (!shiftAxis(edit.kind, edit.at, edit.count, edit.landing, a, b, true, rows ? kMaxRows : kMaxColumns)) return std::nullopt;
  return a;
}

void Engine::follow(CommandContext& ctx, const Mutation& m) {
  if (!structuralEditOf(m)) return;
  // Formulas left pointing at the old cells would be wrong: a rewrite that
  // cannot finish fails the command, which rolls the edit back.
  Status done;
  // The rewritten texts need no recalculation of their own: the structural
  // edit rebuilds every formula and recalculates what the edit changes.
  followingStructure_ = true;
  try {
    done = rewriteFormulas(ctx, m);
  } catch (const std::exception& e) {
    done = makeError("formula-rewrite", "", e.what());
  }
  followingStructure_ = false;
  if (!done) {
    Error e = done.error();
    e.detail = "reference rewrite failed: " + e.detail;
    ctx.fail(std::move(e));
  }
}

namespace {

// The range of an array formula after `edit`, interned; 0 when all of it was removed or it
// no longer starts at its anchor, now at (`row`, `col`): the formula is then a plain one.
StrId followArrayRef(Workbook& wb, const StructuralEdit& edit, StrId arrayRef, std::int32_t row, std::int32_t col) {
  const auto ref = parseA1(wb.text(arrayRef));
  if (!ref || !ref->sheetName.empty()) return 0;
  const auto moved = followRange(edit, ref->range);
  if (!moved || moved->startRow != row || moved->startColumn != col) return 0;
  return *moved == ref->range ? arrayRef : wb.strings().intern(formatA1(*moved));
}

}  // namespace

Status Engine::rewriteFormulas(CommandContext& ctx, const Mutation& m) {
  Workbook& wb = ctx.workbook();
  detail::Book* b = book(wb);
  const auto edit = structuralEditOf(m);
  if (!b || !edit) return {};
  // The name the references use: the engine's record is still from before the edit.
  std::string sheetName;
  auto known = b->sheetById.find(edit->sheetId);
  if (known != b->sheetById.end()) {
    sheetName = b->sheets[known->second].name;
  } else if (const Worksheet* ws = wb.sheetById(edit->sheetId)) {
    sheetName = ws->name();
  } else {
    return {};
  }
  if (edit->kind == EditKind::RenameSheet && edit->newName == sheetName) return {};
  const Shift s = shiftOf(*edit, sheetName);
  const bool onAxis = s.kind != EditKind::RenameSheet && s.kind != EditKind::RemoveSheet;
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
        StrId arrayRef = content.arrayRef;
        if (arrayRef && onAxis && equalsFolded(ws.name(), s.sheet)) arrayRef = followArrayRef(wb, *edit, arrayRef, r, col);
        if (content.formula) {
          bool changed = false;
          next = rewriteText(s, ws.name(), wb.text(content.formula), changed);
          if (!changed) {
            if (arrayRef == content.arrayRef) continue;
            next = std::string(wb.text(content.formula));
          }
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
        updated.arrayRef = arrayRef;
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
