// Per-workbook engine state: formula registration, dependency links, dirty
// propagation, the calculation driver (an explicit stack, so long chains
// cannot overflow the machine stack and cycles are found, never followed
// forever), spilling of array results and writing values into the model.

#include "kit/formula/book.hpp"

#include "kit/formula/parser.hpp"
#include "kit/formula/shift.hpp"
#include "kit/workbook.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace telvo::kit::formula::detail {

namespace {
// Grows the box to take in one cell. An invalid box, such as the {0, 0, -1, -1} used for "nothing
// dirty", becomes that single cell. Example: rows 2..4 and columns 1..1, widened by (6, 3), become
// rows 2..6 and columns 1..3.
void expand(CellRange& box, std::int32_t row, std::int32_t col) {
  if (!box.valid()) {
    box = CellRange::cell(row, col);
    return;
  }
  box.startRow = std::min(box.startRow, row);
  box.endRow = std::max(box.endRow, row);
  box.startColumn = std::min(box.startColumn, col);
  box.endColumn = std::max(box.endColumn, col);
}
// Widening by both corners covers the whole range, because the box stays a rectangle.
void expand(CellRange& box, const CellRange& r) {
  expand(box, r.startRow, r.startColumn);
  expand(box, r.endRow, r.endColumn);
}
// When the ranges are disjoint the result has a start past its end, so callers check valid()
// before using it. Example: rows 0..9 and rows 5..20 give rows 5..9.
CellRange intersect(const CellRange& a, const CellRange& b) {
  return CellRange{std::max(a.startRow, b.startRow), std::max(a.startColumn, b.startColumn), std::min(a.endRow, b.endRow),
                   std::min(a.endColumn, b.endColumn)};
}
// A flag bit set on a spilling anchor while it is counted in dirtyAnchors, so that setClean
// decrements that count exactly once.
constexpr std::uint16_t kCounted = 256;  // counted in its sheet's dirtyAnchors
}  // namespace

Book::Book(Engine& e, Workbook& wb) : engine(e), workbook(wb), tables(wb.sideRecords().tables) {}

// A cell counts as a formula cell when its content has its own formula text or only a
// shared-formula id, as a member of a shared group does.
bool Book::isFormulaCell(const Cell& c) const {
  if (!c.content) return false;
  const CellContent& content = workbook.contents().get(c.content);
  return content.formula != 0 || content.sharedId != 0;
}

// The lookup folds case first, so sheet names match case-insensitively; -1 means no sheet of that
// name.
std::int64_t Book::sheetNamed(std::string_view name) const {
  auto it = sheetByName.find(foldCase(name));
  return it == sheetByName.end() ? -1 : static_cast<std::int64_t>(it->second);
}

// --- programs ---------------------------------------------------------------------

std::shared_ptr<const Program> Book::programFor(StrId text, std::uint32_t sheet, std::int32_t row, std::int32_t col) {
  // recentTexts is a direct-mapped cache slotted by text id. The mask is a valid slot index only
  // while its size is a power of two.
  TextEntry& recent = recentTexts[text & (recentTexts.size() - 1)];
  const bool here = recent.row == row && recent.col == col;
  // A program with structured references is reused only at the cell it was compiled for. A
  // relative one is rebased by the distance moved: cached at (2, 3) and asked for at (5, 3), it is
  // shifted by +3 rows and 0 columns.
  if (recent.text == text && recent.program && (here || !recent.program->structured)) {
    if (!recent.program->relative || here) return recent.program;
    return engine.internProgram(rebase(*recent.program, row - recent.row, col - recent.col));
  }
  const std::string_view source = workbook.text(text);
  // Key for one column of one sheet: the sheet index above the low 14 bits and the column in them.
  const std::uint64_t column = (static_cast<std::uint64_t>(sheet) << 14) | static_cast<std::uint32_t>(col);
  std::shared_ptr<const Program> p;
  // Reuse the column's compiled program when its template confirms that this text is the memo's
  // text with its references shifted by the row and column distance.
  if (TextEntry* memo = columnMemo.find(column);
      memo && memo->templ && !memo->program->structured && memo->templ->matches(source, row - memo->row, col - memo->col)) {
    p = memo->program;
  } else {
    // Otherwise compile afresh in this sheet's context; an out-of-range sheet index compiles with
    // an empty sheet id. A template is kept only when compilation filled it with pieces.
    auto templ = std::make_shared<TextTemplate>();
    engine.compileContext(&workbook, sheet < sheets.size() ? std::string_view(sheets[sheet].id) : std::string_view());
    p = engine.compileText(source, row, col, templ.get());
    if (!templ->pieces.empty()) columnMemo[column] = TextEntry{text, p, std::move(templ), row, col};
  }
  // The recent slot now holds this text at this cell, without a template, so a repeat at the same
  // cell returns at once.
  recent = TextEntry{text, p, nullptr, row, col};
  return p;
}

// Rebuilds the name table from the workbook's defined names, each compiled as if written at A1
// (row 0, column 0).
void Book::readNames() {
  names.clear();
  // Names are one workbook-wide table here: a sheet's own name is known
  // everywhere unless a workbook-wide name of the same spelling holds it.
  for (const auto& n : workbook.sideRecords().definedNames) {
    const bool local = !n.localSheetId.empty() && n.localSheetId != "AllDefaultWorkbook";
    auto [it, added] = names.try_emplace(upperPlain(n.name));
    // A workbook-wide name always overwrites an entry, and a local one only fills an empty entry.
    // Example: local "Rate" read first and then global "RATE" gives the global; in the reverse
    // order the local is skipped.
    if (added || !local) it->second = engine.compileText(n.formulaOrRefString, 0, 0);
  }
}

// Calls f(sheet, range, isCell) for each single cell and area of the node's program, and then for
// those of every name it uses. References to unknown sheets or points that cannot be resolved are
// skipped.
template <typename F>
void Book::forEachReference(const Node& n, F&& f) {
  auto visit = [&](const Program& p, std::int32_t row, std::int32_t col) {
    // Sheet index 0 in a program means the formula's own sheet; any other index s names p.sheets[s
    // - 1], which is looked up by name.
    auto sheetOf = [&](std::uint16_t s) -> std::int64_t { return s == 0 ? n.sheet : sheetNamed(p.sheets[s - 1]); };
    for (const auto& c : p.cells) {
      const std::int64_t sheet = sheetOf(c.sheet);
      std::int32_t r, cc;
      if (sheet < 0 || !resolvePoint(c.at, row, col, r, cc)) continue;
      f(static_cast<std::uint32_t>(sheet), CellRange::cell(r, cc), true);
    }
    for (const auto& a : p.areas) {
      const std::int64_t sheet = sheetOf(a.sheet);
      CellRange r;
      if (sheet < 0 || !resolveArea(a, row, col, r)) continue;
      f(static_cast<std::uint32_t>(sheet), r, false);
    }
  };
  const Program& p = *n.program;
  visit(p, n.row, n.col);
  if (p.names.empty() || names.empty()) return;
  // Names used directly or through other names, each read once (compiled at
  // A1): names that use each other many times stay linear, and cycles end.
  std::vector<const std::string*> work;
  // The set holds views into name strings owned by the compiled programs, which stay alive for the
  // whole walk.
  std::unordered_set<std::string_view> seen;
  for (const auto& name : p.names) work.push_back(&name);
  while (!work.empty()) {
    const std::string& name = *work.back();
    work.pop_back();
    if (!seen.insert(name).second) continue;
    auto it = names.find(name);
    if (it == names.end()) continue;
    // Names are compiled at A1, so their references resolve from (0, 0) and not from the formula's
    // cell.
    visit(*it->second, 0, 0);
    for (const auto& inner : it->second->names) work.push_back(&inner);
  }
}

// --- nodes ------------------------------------------------------------------------

std::uint32_t Book::addNode(std::uint32_t sheet, std::int32_t row, std::int32_t col, StrId formula, StrId shared) {
  // A shared member (formula 0) runs its master's program. The master must be registered on the
  // same sheet, or ~0u is returned and nothing is added.
  std::shared_ptr<const Program> program;
  if (formula) {
    program = programFor(formula, sheet, row, col);
  } else {
    auto m = masters.find(shared);
    if (m == masters.end() || m->second.sheet != sheet) return ~0u;
    // A member runs the master's program: references are relative to each cell.
    program = programFor(m->second.text, sheet, m->second.row, m->second.col);
  }
  std::uint32_t id;
  // Freed ids are reused before the node table grows.
  if (!freeNodes.empty()) {
    id = freeNodes.back();
    freeNodes.pop_back();
  } else {
    id = static_cast<std::uint32_t>(nodes.size());
    nodes.emplace_back();
  }
  Node& n = nodes[id];
  n.program = std::move(program);
  n.sheet = sheet;
  n.row = row;
  n.col = col;
  // The generation comes from the shared versions counter, cut to 32 bits. Dep entries record it,
  // so entries left behind for a removed or reused id no longer match and count as stale.
  n.gen = ++versions & 0xFFFFFFFFu;
  n.formula = formula;
  n.shared = shared;
  n.flags = kAlive;
  // cellNode stores id + 1, so that 0 can mean "no node at this cell".
  cellNode[cellKey(sheet, row, col)] = id + 1;
  // Members are listed under their shared id so that a moved master can register them again.
  if (!formula && shared) sharedMembers[shared].push_back(id);
  link(id);
  if (n.program->callsVolatile()) {
    n.flags |= kVolatile;
    volatiles.push_back(id);
  }
  // The queue is dropped, so dependents are not dirtied here: cellChanged follows with propagate,
  // and rebuild dirties every node anyway.
  std::vector<std::uint64_t> queue;
  markDirty(id, queue);
  return id;
}

// Single-cell references go into the per-cell lists of cellDeps. Area references go into the
// sheet's RangeIndex entry for that exact range, acquired here and released by unlink.
void Book::link(std::uint32_t id) {
  const Node& n = nodes[id];
  const Dep dep{id, n.gen};
  forEachReference(n, [&](std::uint32_t sheet, const CellRange& r, bool isCell) {
    if (isCell) {
      cellDeps[cellKey(sheet, r.startRow, r.startColumn)].add(dep);
    } else {
      RangeIndex& idx = sheets[sheet].ranges;
      const std::uint32_t e = idx.acquire(r, ++versions);
      idx.entry(e).deps.push_back(dep);
    }
  });
}

// Walks the same references as link and releases each range entry once. Per-cell lists are left
// alone, since the generation check filters them later.
void Book::unlink(std::uint32_t id) {
  const Node& n = nodes[id];
  forEachReference(n, [&](std::uint32_t sheet, const CellRange& r, bool isCell) {
    if (isCell) return;  // cell lists drop stale entries as they are read
    RangeIndex& idx = sheets[sheet].ranges;
    const std::int64_t e = idx.find(r);
    if (e >= 0) idx.release(static_cast<std::uint32_t>(e));
  });
}

// unlink must run before the program is reset, because forEachReference reads it. Bumping gen
// makes every remaining Dep of this id stale.
void Book::removeNode(std::uint32_t id) {
  Node& n = nodes[id];
  if (!(n.flags & kAlive)) return;
  unlink(id);
  cellNode.erase(cellKey(n.sheet, n.row, n.col));
  if (n.flags & kSpills) clearSpill(id);
  blocked.erase(id);
  dropAsync(id);
  // Cleaning a dirty node keeps its sheet's dirtyCount and dirtyAnchors right before the flags are
  // wiped.
  if (n.flags & kDirty) setClean(id);
  n.flags = 0;
  n.gen = ++versions & 0xFFFFFFFFu;
  n.program.reset();
  freeNodes.push_back(id);
}

// pendingAsync counts entries not yet done, so only those are subtracted when a node's entries go.
void Book::dropAsync(std::uint32_t id) {
  auto it = async.find(id);
  if (it == async.end()) return;
  for (const auto& [key, entry] : it->second) {
    if (!entry.done) --pendingAsync;
  }
  async.erase(it);
}

// A member's text is its master's text shifted by the distance between them: a master at row 2 and
// a member at row 5 shift by +3 rows.
std::string Book::formulaText(std::uint32_t id) const {
  const Node& n = nodes[id];
  if (n.formula) return std::string(workbook.text(n.formula));
  auto m = masters.find(n.shared);
  if (m == masters.end()) return {};
  return shiftReferences(workbook.text(m->second.text), n.row - m->second.row, n.col - m->second.col);
}

// --- dirtiness ------------------------------------------------------------------------

void Book::markDirty(std::uint32_t id, std::vector<std::uint64_t>& queue) {
  // Returning on an already dirty node is what ends propagation through chains and cycles.
  Node& n = nodes[id];
  if (!(n.flags & kAlive) || (n.flags & kDirty)) return;
  n.flags |= kDirty;
  dirtyList.push_back(id);
  SheetState& ss = sheets[n.sheet];
  // The first dirty node of a sheet starts the box from the empty range.
  if (ss.dirtyCount++ == 0) ss.dirtyBox = CellRange{0, 0, -1, -1};
  expand(ss.dirtyBox, n.row, n.col);
  queue.push_back(cellKey(n.sheet, n.row, n.col));
  // Readers of spilled cells depend on the anchor, so the whole spill area joins the dirty box and
  // each spilled cell is queued. kCounted records that this anchor was added to dirtyAnchors.
  if (n.flags & kSpills) {
    if (auto it = spills.find(id); it != spills.end()) {
      ++ss.dirtyAnchors;
      n.flags |= kCounted;
      expand(ss.dirtyBox, it->second);
      const CellRange& a = it->second;
      for (std::int32_t r = a.startRow; r <= a.endRow; ++r) {
        for (std::int32_t c = a.startColumn; c <= a.endColumn; ++c) {
          if (r != n.row || c != n.col) queue.push_back(cellKey(n.sheet, r, c));
        }
      }
    }
  }
}

// Clears kExpanded together with kDirty. When the sheet's last dirty node is cleaned, its box and
// anchor count are reset.
void Book::setClean(std::uint32_t id) {
  Node& n = nodes[id];
  if (!(n.flags & kDirty)) return;
  n.flags &= static_cast<std::uint16_t>(~(kDirty | kExpanded));
  SheetState& ss = sheets[n.sheet];
  if (n.flags & kCounted) {
    n.flags &= static_cast<std::uint16_t>(~kCounted);
    --ss.dirtyAnchors;
  }
  if (--ss.dirtyCount == 0) {
    ss.dirtyBox = CellRange{0, 0, -1, -1};
    ss.dirtyAnchors = 0;
  }
}

// Every range entry covering the cell gets a new version and loses its cached results.
void Book::invalidateRanges(std::uint32_t sheet, std::int32_t row, std::int32_t col) {
  sheets[sheet].ranges.stab(row, col, [&](std::uint32_t, RangeEntry& e) {
    e.version = ++versions;
    e.caches.clear();
  });
}

namespace {
// Shared by all books: a propagation round marks each range's dependents once.
std::uint64_t gRound = 0;
}  // namespace

// A batch shares one round number, so over many dirtyNode calls a range's dependents are dirtied
// only once.
void Book::beginBatch() { batchRound = ++gRound; }

void Book::propagate(std::uint32_t sheet, std::int32_t row, std::int32_t col) {
  // Most cells written by a spill have no dependents at all: no queue for them.
  const std::uint64_t key = cellKey(sheet, row, col);
  // Skip the queue when no cell list exists for this cell and no range entry covers its column.
  if (!cellDeps.find(key) && !sheets[sheet].ranges.coversColumn(col)) return;
  std::vector<std::uint64_t> queue{key};
  propagateQueue(queue);
}

void Book::propagateQueue(std::vector<std::uint64_t>& queue) {
  // Outside a batch, each call takes a fresh round.
  const std::uint64_t round = batchRound ? batchRound : ++gRound;
  // A Dep counts only while its node is alive and still has the generation it was recorded with.
  auto live = [&](const Dep& d) { return d.node < nodes.size() && nodes[d.node].gen == d.gen && (nodes[d.node].flags & kAlive); };
  while (!queue.empty()) {
    const std::uint64_t key = queue.back();
    queue.pop_back();
    if (auto* deps = cellDeps.find(key)) {
      deps->forEach(live, [&](std::uint32_t node) { markDirty(node, queue); });
    }
    const std::uint32_t s = keySheet(key);
    const std::int32_t r = keyRow(key), c = keyCol(key);
    // Caches are cleared on every visit, since the cell's value changed, but the dependents are
    // walked only once per round.
    sheets[s].ranges.stab(r, c, [&](std::uint32_t, RangeEntry& e) {
      e.version = ++versions;
      e.caches.clear();
      if (e.marked == round) return;  // dependents already dirtied in this round
      e.marked = round;
      // Compacts deps in place, dropping stale entries while the live ones are dirtied.
      std::size_t w = 0;
      for (std::size_t i = 0; i < e.deps.size(); ++i) {
        if (!live(e.deps[i])) continue;
        e.deps[w++] = e.deps[i];
        markDirty(e.deps[i].node, queue);
      }
      e.deps.resize(w);
    });
  }
}

void Book::dirtyNode(std::uint32_t id) {
  if (id >= nodes.size() || !(nodes[id].flags & kAlive) || (nodes[id].flags & kDirty)) return;
  std::vector<std::uint64_t> queue;
  markDirty(id, queue);
  propagateQueue(queue);
}

// Every node is dirty, so no propagation is needed and the queue is ignored; every range cache is
// cleared as well.
void Book::dirtyAll() {
  std::vector<std::uint64_t> ignored;
  for (std::uint32_t id = 0; id < nodes.size(); ++id) {
    if (nodes[id].flags & kAlive) markDirty(id, ignored);
  }
  for (auto& ss : sheets) {
    ss.ranges.forEachEntry([&](std::uint32_t, RangeEntry& e) {
      e.version = ++versions;
      e.caches.clear();
    });
  }
}

// --- edits -------------------------------------------------------------------------------

void Book::cellChanged(std::uint32_t sheet, std::int32_t row, std::int32_t col) {
  // f and si stay 0 for a missing cell or a plain value cell.
  const Cell* c = sheets[sheet].sheet->cell(row, col);
  StrId f = 0, si = 0;
  if (c && c->content) {
    const CellContent& content = workbook.contents().get(c->content);
    f = content.formula;
    si = content.sharedId;
  }
  const std::uint64_t key = cellKey(sheet, row, col);
  // A command wrote into a spilled cell: it is the user's now; the anchor re-spills or reports #SPILL!.
  if (const auto* owner = spillOwner.find(key)) {
    const std::uint32_t anchor = *owner - 1;
    // The cell is no longer the array's (clearSpill skips cells it does not own).
    spillOwner.erase(key);
    dirtyNode(anchor);
  }
  // An anchor blocked over this cell is recalculated, since the edit may free its area or block it
  // anew.
  for (const auto& [anchor, area] : blocked) {
    if (nodes[anchor].sheet == sheet && area.contains(row, col)) dirtyNode(anchor);
  }
  const std::int64_t existing = nodeAt(sheet, row, col);
  if (f || si) {
    // A cell with both formula text and a shared id is a group's master.
    if (f && si) {
      SharedMaster& m = masters[si];
      const bool moved = m.text != f || m.sheet != sheet || m.row != row || m.col != col;
      m = SharedMaster{f, sheet, row, col};
      if (moved) {
        // Members run the master's program: register them again.
        auto members = sharedMembers[si];
        sharedMembers[si].clear();
        for (std::uint32_t id : members) {
          Node& n = nodes[id];
          if (!(n.flags & kAlive) || n.shared != si || n.formula != 0) continue;
          const std::uint32_t s = n.sheet;
          const std::int32_t r = n.row, cc = n.col;
          removeNode(id);
          addNode(s, r, cc, 0, si);
          propagate(s, r, cc);
        }
      }
    }
    // The same formula and shared id keep the node and its links; it is only dirtied again.
    if (existing >= 0 && nodes[existing].formula == f && nodes[existing].shared == si) {
      std::vector<std::uint64_t> q;
      markDirty(static_cast<std::uint32_t>(existing), q);
      propagateQueue(q);
    } else {
      if (existing >= 0) removeNode(static_cast<std::uint32_t>(existing));
      addNode(sheet, row, col, f, si);
    }
  } else if (existing >= 0) {
    const Node& n = nodes[existing];
    // Removing a master also removes its members' nodes, so their cells keep their last values.
    if (n.formula && n.shared) {
      // A master lost its formula: its members keep their last values.
      const StrId s = n.shared;
      masters.erase(s);
      auto members = sharedMembers[s];
      sharedMembers.erase(s);
      for (std::uint32_t id : members) {
        if ((nodes[id].flags & kAlive) && nodes[id].shared == s && nodes[id].formula == 0) removeNode(id);
      }
    }
    removeNode(static_cast<std::uint32_t>(existing));
  }
  // Readers of this cell are dirtied after any registration change.
  propagate(sheet, row, col);
}

// The name compares with the upper-case names stored in programs. Cached programs using it are
// dropped from both caches, and every node using it is registered again so its links follow the
// name's new definition.
void Book::recompileUsing(std::string_view upperName) {
  auto uses = [&](const Program& p) {
    for (const auto* s : p.slots) {
      if (s->name == upperName) return true;
    }
    for (const auto& n : p.names) {
      if (n == upperName) return true;
    }
    return false;
  };
  for (auto& e : recentTexts) {
    if (e.program && uses(*e.program)) e = TextEntry{};
  }
  std::vector<std::uint64_t> stale;
  columnMemo.forEach([&](std::uint64_t key, TextEntry& e) {
    if (e.program && uses(*e.program)) stale.push_back(key);
  });
  for (auto k : stale) columnMemo.erase(k);
  std::vector<std::uint32_t> affected;
  for (std::uint32_t id = 0; id < nodes.size(); ++id) {
    if ((nodes[id].flags & kAlive) && uses(*nodes[id].program)) affected.push_back(id);
  }
  for (std::uint32_t id : affected) {
    // A copy, since removeNode resets the node and addNode may reuse the same id.
    const Node n = nodes[id];
    removeNode(id);
    addNode(n.sheet, n.row, n.col, n.formula, n.shared);
    propagate(n.sheet, n.row, n.col);
  }
}

// Everything is recreated from the workbook in its sheet order.
void Book::rebuild() {
  needsRebuild = false;
  const std::optional<StructuralEdit> edit = std::move(rebuildEdit);
  rebuildEdit.reset();
  // What the rebuild forgets and cannot be read back from the cells.
  const bool simple = spills.empty() && blocked.empty() && async.empty() && cycleNodes.empty();
  nodes.clear();
  freeNodes.clear();
  cellNode.clear();
  cellDeps.clear();
  dirtyList.clear();
  volatiles.clear();
  masters.clear();
  sharedMembers.clear();
  spills.clear();
  spillOwner.clear();
  blocked.clear();
  async.clear();
  pendingAsync = 0;
  cycleNodes.clear();
  sheets.clear();
  sheetById.clear();
  sheetByName.clear();
  for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
    Worksheet& ws = workbook.sheetAt(i);
    SheetState ss;
    ss.sheet = &ws;
    ss.id = ws.id();
    ss.name = ws.name();
    sheets.push_back(std::move(ss));
    sheetById[ws.id()] = static_cast<std::uint32_t>(i);
    sheetByName.emplace(foldCase(ws.name()), static_cast<std::uint32_t>(i));
  }
  readNames();
  std::size_t count = 0;
  // A first pass records every master before any member is added, because a member listed before
  // its master would otherwise find none and not be registered. It also counts the cells for the
  // reservations.
  for (std::uint32_t s = 0; s < sheets.size(); ++s) {
    const Worksheet& ws = *sheets[s].sheet;
    for (std::int32_t r = 0; r < ws.rowSpan(); ++r) {
      for (const Cell& c : ws.rowCells(r)) {
        if (!c.content) continue;
        const CellContent& content = workbook.contents().get(c.content);
        if (content.formula && content.sharedId) masters[content.sharedId] = SharedMaster{content.formula, s, r, static_cast<std::int32_t>(c.col)};
        if (content.formula || content.sharedId) ++count;
      }
    }
  }
  nodes.reserve(count);
  cellNode.reserve(count);
  cellDeps.reserve(count);
  dirtyList.reserve(count);
  for (std::uint32_t s = 0; s < sheets.size(); ++s) {
    const Worksheet& ws = *sheets[s].sheet;
    for (std::int32_t r = 0; r < ws.rowSpan(); ++r) {
      for (const Cell& c : ws.rowCells(r)) {
        if (!c.content) continue;
        const CellContent& content = workbook.contents().get(c.content);
        if (content.formula || content.sharedId) addNode(s, r, static_cast<std::int32_t>(c.col), content.formula, content.sharedId);
      }
    }
  }
  // Without keepValuesAfter every node stays dirty and the whole workbook is calculated again.
  if (edit && simple) keepValuesAfter(*edit);
}

// Returns false, leaving all nodes dirty, when the sheet is unknown or the count is not positive.
bool Book::keepValuesAfter(const StructuralEdit& edit) {
  const auto sheetIt = sheetById.find(edit.sheetId);
  if (sheetIt == sheetById.end() || edit.count <= 0) return false;
  const std::uint32_t edited = sheetIt->second;
  const bool rows = edit.kind == StructuralEdit::Kind::InsertRows || edit.kind == StructuralEdit::Kind::RemoveRows;
  const bool inserted = edit.kind == StructuralEdit::Kind::InsertRows || edit.kind == StructuralEdit::Kind::InsertCols;
  // Rows (or columns) whose content a reference sees differently now: the
  // inserted ones, or the two on either side of the removed ones.
  const std::int32_t lo = inserted ? edit.at : edit.at - 1;
  const std::int32_t hi = inserted ? edit.at + edit.count - 1 : edit.at;
  // An overlap test of the reference's rows (or columns) [a, b] with [lo, hi] on the edited sheet
  // only.
  auto touches = [&](std::uint32_t sheet, const CellRange& r) {
    if (sheet != edited) return false;
    const std::int32_t a = rows ? r.startRow : r.startColumn, b = rows ? r.endRow : r.endColumn;
    return a <= hi && b >= lo;
  };
  std::vector<std::uint32_t> changed;
  for (std::uint32_t id = 0; id < nodes.size(); ++id) {
    const Node& n = nodes[id];
    if (!(n.flags & kAlive)) continue;
    const Program& p = *n.program;
    // Positional calls and names always count as changed.
    bool needs = p.callsPositional() || !p.names.empty();
    // A reference cut by the removal reads #REF! now; references computed
    // while the formula runs (A1:INDEX(…), unions) may span the edit.
    for (std::size_t i = 0; i < p.code.size() && !needs; ++i) {
      const Op op = p.code[i].op;
      needs = (op == Op::Err && p.code[i].a == static_cast<std::uint32_t>(ErrorValue::Ref)) || op == Op::Range ||
              op == Op::Isect || op == Op::Union;
    }
    if (!needs) {
      // References resolve against the new layout, since every node was just registered again.
      forEachReference(n, [&](std::uint32_t sheet, const CellRange& r, bool) { needs = needs || touches(sheet, r); });
    }
    if (needs) changed.push_back(id);
  }
  // Every node came back dirty; only the changed ones and their dependents stay so.
  for (std::uint32_t id = 0; id < nodes.size(); ++id) nodes[id].flags &= static_cast<std::uint16_t>(~kDirty);
  dirtyList.clear();
  for (auto& ss : sheets) {
    ss.dirtyCount = 0;
    ss.dirtyAnchors = 0;
    ss.dirtyBox = CellRange{0, 0, -1, -1};
  }
  beginBatch();
  for (std::uint32_t id : changed) dirtyNode(id);
  endBatch();
  return true;
}

// --- calculation ------------------------------------------------------------------------------

void Book::calculate(Evaluator& ev) {
  using Clock = std::chrono::steady_clock;
  // buildMillis stays 0 unless this calculation had to rebuild.
  buildMillis = 0;
  if (needsRebuild) {
    const auto t0 = Clock::now();
    rebuild();
    buildMillis = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  const auto t1 = Clock::now();
  // The destructor writes evaluateMillis when calculate returns, by any path.
  struct Timer {
    double& out;
    Clock::time_point t;
    ~Timer() { out = std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
  } timer{evaluateMillis, t1};
  // A new epoch makes every range's cleanEpoch mark from earlier calculations stale.
  ++epoch;
  evaluated = 0;
  // Dead or no-longer-volatile ids are dropped. Sorting and unique remove duplicates, such as a
  // reused id registered as volatile again. Each remaining node is then dirtied with its
  // dependents.
  if (!volatiles.empty()) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < volatiles.size(); ++i) {
      const std::uint32_t id = volatiles[i];
      if ((nodes[id].flags & (kAlive | kVolatile)) == (kAlive | kVolatile)) volatiles[w++] = id;
    }
    volatiles.resize(w);
    std::sort(volatiles.begin(), volatiles.end());
    volatiles.erase(std::unique(volatiles.begin(), volatiles.end()), volatiles.end());
    for (std::uint32_t id : volatiles) dirtyNode(id);
  }
  // Running can dirty more nodes, for example through spills, and they land in a fresh dirtyList,
  // so the loop repeats until none are left. Entries already cleaned on the way are skipped.
  while (!dirtyList.empty()) {
    std::vector<std::uint32_t> list;
    list.swap(dirtyList);
    for (std::uint32_t id : list) {
      if ((nodes[id].flags & (kAlive | kDirty)) == (kAlive | kDirty)) run(ev, id);
    }
  }
}

// Pushes each dirty, not yet expanded node that the references reach. A dirty node already
// expanded is on the current path, which means a cycle: it is marked, and true is returned.
bool Book::pushPrecedents(std::uint32_t id, std::vector<std::pair<std::uint32_t, bool>>& stack) {
  std::int64_t cycleAt = -1;
  auto consider = [&](std::int64_t m) {
    if (m < 0 || cycleAt >= 0) return;
    const Node& mn = nodes[static_cast<std::size_t>(m)];
    if (!(mn.flags & kDirty)) return;
    if (mn.flags & kExpanded) {
      cycleAt = m;
      return;
    }
    stack.emplace_back(static_cast<std::uint32_t>(m), false);
  };
  // Nothing adds nodes while precedents are gathered, so the reference stays valid.
  const Node& n = nodes[id];  // nodes do not move while precedents are pushed
  forEachReference(n, [&](std::uint32_t sheet, const CellRange& rect, bool isCell) {
    SheetState& ss = sheets[sheet];
    // A sheet with no dirty nodes, or outside the dirty box, has nothing to wait for.
    if (ss.dirtyCount == 0 || cycleAt >= 0) return;
    if (!isCell && !ss.dirtyBox.intersects(rect)) return;
    if (isCell) {
      if (!ss.dirtyBox.contains(rect.startRow, rect.startColumn)) return;
      const std::int64_t m = nodeAt(sheet, rect.startRow, rect.startColumn);
      if (m >= 0) {
        consider(m);
      } else if (ss.dirtyAnchors > 0) {
        if (const auto* o = spillOwner.find(cellKey(sheet, rect.startRow, rect.startColumn))) consider(*o - 1);
      }
      return;
    }
    RangeIndex& idx = ss.ranges;
    const std::int64_t eid = idx.find(rect);
    RangeEntry* e = eid >= 0 ? &idx.entry(static_cast<std::uint32_t>(eid)) : nullptr;
    // A range already found clean in this epoch is not scanned again.
    if (e && e->cleanEpoch == epoch) return;
    // Only the part of the range inside the dirty box is scanned.
    const CellRange x = intersect(rect, ss.dirtyBox);
    if (x.valid()) {
      ss.sheet->forEachCell(x, [&](std::int32_t r, const Cell& c) {
        if (isFormulaCell(c)) {
          consider(nodeAt(sheet, r, static_cast<std::int32_t>(c.col)));
        } else if (ss.dirtyAnchors > 0) {
          if (const auto* o = spillOwner.find(cellKey(sheet, r, static_cast<std::int32_t>(c.col)))) consider(*o - 1);
        }
      });
    }
    // The clean mark is skipped after a cycle, since the scan stopped early.
    if (e && cycleAt < 0) e->cleanEpoch = epoch;
  });
  if (cycleAt >= 0) {
    markCycle(static_cast<std::uint32_t>(cycleAt), stack);
    return true;
  }
  return false;
}

// Collects the expanded stack entries from the top down to `from`, which are the path forming the
// loop. Each one still dirty gets #REF!, the kCycle flag and a clean state, and run then pops them
// as clean.
void Book::markCycle(std::uint32_t from, std::vector<std::pair<std::uint32_t, bool>>& stack) {
  std::vector<std::uint32_t> members;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (!it->second) continue;
    members.push_back(it->first);
    if (it->first == from) break;
  }
  for (std::uint32_t m : members) {
    if (!(nodes[m].flags & kDirty)) continue;
    store(m, Value(ErrorValue::Ref));
    nodes[m].flags |= kCycle;
    setClean(m);
    cycleNodes.push_back(m);
  }
}

// A depth-first walk over an explicit stack of (node, expanded) pairs. A node is first expanded to
// push its dirty precedents, and it is evaluated once it returns to the top with nothing left
// pushed above it.
void Book::run(Evaluator& ev, std::uint32_t root) {
  auto& stack = runStack;
  stack.clear();
  stack.emplace_back(root, false);
  while (!stack.empty()) {
    const auto [id, expanded] = stack.back();
    Node& n = nodes[id];
    if ((n.flags & (kAlive | kDirty)) != (kAlive | kDirty)) {
      stack.pop_back();
      continue;
    }
    if (!expanded) {
      if (n.flags & kExpanded) {  // pushed again while on the path: a cycle through a dynamic reference
        markCycle(id, stack);
        continue;
      }
      stack.back().second = true;
      n.flags |= kExpanded;
      n.flags &= static_cast<std::uint16_t>(~kCycle);
      const std::size_t before = stack.size();
      // A found cycle or new precedents above this entry are handled first; the entry comes back
      // later with expanded set.
      if (pushPrecedents(id, stack)) continue;
      if (stack.size() > before) continue;
    }
    Value result;
    try {
      result = ev.evaluate(*this, id);
    } catch (const NeedNode& need) {
      if (nodes[need.node].flags & kExpanded) {
        markCycle(need.node, stack);
      } else {
        stack.emplace_back(need.node, false);
      }
      continue;
    } catch (const std::exception&) {
      result = Value(ErrorValue::Value);
    }
    ++evaluated;
    // Async entries this evaluation did not use are dropped, undone ones leaving pendingAsync. The
    // used flag of the rest is reset for the next run.
    if (nodes[id].flags & kAsync) {
      if (auto it = async.find(id); it != async.end()) {
        for (auto e = it->second.begin(); e != it->second.end();) {
          if (!e->second.used) {
            if (!e->second.done) --pendingAsync;
            e = it->second.erase(e);
          } else {
            e->second.used = false;
            ++e;
          }
        }
      }
    }
    store(id, result);
    setClean(id);
    stack.pop_back();
  }
}

// --- results ----------------------------------------------------------------------------------

void Book::noteChanged(std::uint32_t sheet, std::int32_t row, std::int32_t col) { expand(sheets[sheet].changed, row, col); }

// Keyed by the text's address XOR its size shifted by 48 bits. The text comparison checks a hit,
// so a reused address only costs a fresh intern. The map is cleared once it passes 65,536 entries.
StrId Book::internText(std::string_view text) {
  // Calculated texts mostly come from program constants: remember them by address.
  const auto key = reinterpret_cast<std::uintptr_t>(text.data()) ^ (static_cast<std::uint64_t>(text.size()) << 48);
  if (StrId* id = textIds.find(key); id && *id && workbook.text(*id) == text) return *id;
  const StrId id = workbook.strings().intern(text);
  if (textIds.size() > (1u << 16)) textIds.clear();
  textIds[key] = id;
  return id;
}

// Starts from the current cell, so its other fields carry over. Returns false when nothing
// changed, or when an empty value would go into a missing cell.
bool Book::writeCell(std::uint32_t sheet, std::int32_t row, std::int32_t col, const Value& v) {
  Worksheet& ws = *sheets[sheet].sheet;
  const Cell* cur = ws.cell(row, col);
  Cell c;
  if (cur) c = *cur;
  c.col = static_cast<std::uint32_t>(col);
  c.type = 0;
  switch (v.kind()) {
    case Kind::Number:
      c.kind = ValueKind::Number;
      c.v.number = v.num() == 0 ? 0.0 : v.num();  // no negative zero
      c.type = static_cast<std::uint8_t>(CellType::Number);
      break;
    case Kind::Bool:
      // Logical values are stored as the numbers 1 and 0 with the Logical type.
      c.kind = ValueKind::Number;
      c.v.number = v.boolean() ? 1 : 0;
      c.type = static_cast<std::uint8_t>(CellType::Logical);
      break;
    case Kind::Text:
      c.kind = ValueKind::Text;
      c.v.text = internText(v.text());
      c.type = static_cast<std::uint8_t>(CellType::Text);
      break;
    case Kind::Error:
      c.kind = ValueKind::Error;
      c.v.error = v.error();
      break;
    default:
      c.kind = ValueKind::None;
      c.v.number = 0;
      break;
  }
  if (cur && sameCell(*cur, c)) return false;
  if (!cur && c.isVoid()) return false;
  // An empty value for an existing cell goes through setCell, not the in-place write.
  if (cur && !c.isVoid()) {
    // The engine owns the value of the cells it calculates: write it in place
    // (the cell stays where it is, so the sheet's order is untouched).
    *const_cast<Cell*>(cur) = c;
  } else {
    ws.setCell(row, c);
  }
  noteChanged(sheet, row, col);
  return true;
}

// Clears only cells this anchor still owns; cells taken over by a user edit were removed from
// spillOwner and stay as they are. Readers of each cleared cell are dirtied.
void Book::clearSpill(std::uint32_t anchor) {
  auto it = spills.find(anchor);
  if (it == spills.end()) {
    nodes[anchor].flags &= static_cast<std::uint16_t>(~kSpills);
    return;
  }
  const CellRange area = it->second;
  spills.erase(it);
  nodes[anchor].flags &= static_cast<std::uint16_t>(~kSpills);
  const std::uint32_t sheet = nodes[anchor].sheet;
  // Right to left: each cleared cell is then the last of its row so far,
  // and a wide spill clears in time linear in its size.
  for (std::int32_t r = area.startRow; r <= area.endRow; ++r) {
    for (std::int32_t c = area.endColumn; c >= area.startColumn; --c) {
      const std::uint64_t key = cellKey(sheet, r, c);
      const auto* owner = spillOwner.find(key);
      if (!owner || *owner != anchor + 1) continue;
      spillOwner.erase(key);
      if (writeCell(sheet, r, c, Value())) propagate(sheet, r, c);
    }
  }
}

void Book::store(std::uint32_t id, const Value& result) {
  Node& n = nodes[id];
  Value v = result;
  // Empty and missing results show as 0, and a 1×1 array shows as its single value.
  if (v.isEmpty() || v.isMissing()) v = Value(0.0);
  if (v.isArray() && v.array().rows == 1 && v.array().cols == 1) {
    Value single = v.array().cells[0];
    v = single.isEmpty() ? Value(0.0) : single;
  }
  if (v.isArray()) {
    const Array& a = v.array();
    // Example: a 3×2 array at (4, 1) spills over rows 4..6 and columns 1..2, and must stay inside
    // the grid's limits.
    const CellRange area{n.row, n.col, n.row + a.rows - 1, n.col + a.cols - 1};
    bool free = a.rows > 0 && a.cols > 0 && area.endRow < kMaxRows && area.endColumn < kMaxColumns;
    const Worksheet& ws = *sheets[n.sheet].sheet;
    if (free) {
      ws.forEachCell(area, [&](std::int32_t r, const Cell& c) {
        // The anchor and cells this node already owns never block. Another array's cell, or any
        // cell with content, blocks the spill.
        if (!free || (r == n.row && static_cast<std::int32_t>(c.col) == n.col)) return;
        const std::uint64_t key = cellKey(n.sheet, r, static_cast<std::int32_t>(c.col));
        const auto* owner = spillOwner.find(key);
        if (owner && *owner == id + 1) return;
        if (owner || isFormulaCell(c) || (c.content != 0)) {
          free = false;
          return;
        }
        if (c.kind == ValueKind::None) return;  // style only
        // A plain value equal to what would spill there is taken over: it is a
        // spilled value saved with the workbook or restored by undo.
        Value want = a.at(r - n.row, static_cast<std::int32_t>(c.col) - n.col);
        if (want.isEmpty()) want = Value(0.0);
        const Value have = cellValue(workbook, c);
        if (want.kind() != have.kind() || compareScalars(want, have) != 0 ||
            (want.isText() && want.text() != have.text())) {
          free = false;
        }
      });
    }
    // Blocked: the old spill is cleared and the area is remembered, so that edits inside it retry
    // the anchor (see cellChanged).
    if (!free) {
      clearSpill(id);
      blocked[id] = area;
      n.flags |= kBlocked;
      writeCell(n.sheet, n.row, n.col, Value(ErrorValue::Spill));
      return;
    }
    blocked.erase(id);
    n.flags &= static_cast<std::uint16_t>(~kBlocked);
    // When the area changed, the cells of the old area outside the new one are cleared if this
    // anchor still owns them.
    if (auto old = spills.find(id); old != spills.end() && !(old->second == area)) {
      const CellRange prev = old->second;
      spills.erase(old);
      for (std::int32_t r = prev.startRow; r <= prev.endRow; ++r) {
        for (std::int32_t c = prev.endColumn; c >= prev.startColumn; --c) {
          if (area.contains(r, c)) continue;
          const std::uint64_t key = cellKey(n.sheet, r, c);
          const auto* owner = spillOwner.find(key);
          if (!owner || *owner != id + 1) continue;
          spillOwner.erase(key);
          if (writeCell(n.sheet, r, c, Value())) propagate(n.sheet, r, c);
        }
      }
    }
    spills[id] = area;
    n.flags |= kSpills;
    // The anchor gets element (0, 0). Every other cell is claimed as id + 1, and its readers are
    // dirtied when its value changed.
    for (std::int32_t r = 0; r < a.rows; ++r) {
      for (std::int32_t c = 0; c < a.cols; ++c) {
        const Value& x = a.at(r, c);
        if (r == 0 && c == 0) {
          writeCell(n.sheet, n.row, n.col, x.isEmpty() ? Value(0.0) : x);
          continue;
        }
        const std::int32_t rr = n.row + r, cc = n.col + c;
        spillOwner[cellKey(n.sheet, rr, cc)] = id + 1;
        if (writeCell(n.sheet, rr, cc, x.isEmpty() ? Value(0.0) : x)) propagate(n.sheet, rr, cc);
      }
    }
    return;
  }
  // A single-value result ends any spill and any blocked state.
  if (n.flags & kSpills) clearSpill(id);
  if (n.flags & kBlocked) {
    blocked.erase(id);
    n.flags &= static_cast<std::uint16_t>(~kBlocked);
  }
  writeCell(n.sheet, n.row, n.col, v);
}

// One change per sheet whose box is valid, after which the box is reset to the empty range.
ChangeSet Book::takeChanges() {
  ChangeSet out;
  for (auto& ss : sheets) {
    if (!ss.changed.valid()) continue;
    out.push_back(Change{workbook.id(), ss.id, ss.changed, false});
    ss.changed = CellRange{0, 0, -1, -1};
  }
  return out;
}

}  // namespace telvo::kit::formula::detail
