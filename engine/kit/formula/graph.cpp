/*
 * Keeps one shared, reference-counted entry per distinct rectangle of a sheet, and files each
 * entry in a segment tree over 64-row blocks and in a per-column count of covering entries. Calls
 * to acquire and release must pair up. Both derive the same clamped block span from the entry's
 * range, so that range must not change while the entry is alive. Freed ids are reused through the
 * free list, so entries_ never shrinks.
 */
#include "kit/formula/graph.hpp"

#include <algorithm>

namespace telvo::kit::formula::detail {

std::uint32_t RangeIndex::acquire(const CellRange& r, std::uint64_t version) {
  // A rectangle already present only gains a user, and its stored version is kept whatever
  // `version` is passed.
  if (auto it = byRect_.find(r); it != byRect_.end()) {
    ++entries_[it->second].refs;
    return it->second;
  }
  std::uint32_t id;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
  } else {
    id = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  RangeEntry& e = entries_[id];
  e = RangeEntry{};
  e.range = r;
  e.refs = 1;
  e.version = version;
  e.alive = true;
  byRect_.emplace(r, id);
  // Rows 0 to 127 give blocks 0 to 1, which insertTree files at the one node covering leaves 0 and
  // 1. That node is the parent that stab reaches from leaf kLeaves + 1.
  const auto b0 = static_cast<std::uint32_t>(std::max(0, r.startRow) >> kBlockBits);
  const auto b1 = static_cast<std::uint32_t>(std::min(kMaxRows - 1, r.endRow) >> kBlockBits);
  insertTree(id, 1, 0, kLeaves - 1, b0, b1);
  cover(r, 1);
  return id;
}

void RangeIndex::release(std::uint32_t id) {
  RangeEntry& e = entries_[id];
  // Releasing a dead entry does nothing, and a live entry is torn down only when its last user
  // goes.
  if (!e.alive || --e.refs > 0) return;
  const auto b0 = static_cast<std::uint32_t>(std::max(0, e.range.startRow) >> kBlockBits);
  const auto b1 = static_cast<std::uint32_t>(std::min(kMaxRows - 1, e.range.endRow) >> kBlockBits);
  eraseTree(id, 1, 0, kLeaves - 1, b0, b1);
  cover(e.range, -1);
  byRect_.erase(e.range);
  e = RangeEntry{};
  free_.push_back(id);
}

std::int64_t RangeIndex::find(const CellRange& r) const {
  auto it = byRect_.find(r);
  return it == byRect_.end() ? -1 : static_cast<std::int64_t>(it->second);
}

void RangeIndex::insertTree(std::uint32_t id, std::uint32_t node, std::uint32_t lo, std::uint32_t hi, std::uint32_t b0, std::uint32_t b1) {
  // Heap numbering: node 1 spans every leaf and node n has children 2n and 2n+1. The id is stored
  // only at the nodes lying wholly inside [b0, b1].
  if (b1 < lo || b0 > hi) return;
  if (b0 <= lo && hi <= b1) {
    tree_[node].push_back(id);
    return;
  }
  const std::uint32_t mid = (lo + hi) / 2;
  insertTree(id, node * 2, lo, mid, b0, b1);
  insertTree(id, node * 2 + 1, mid + 1, hi, b0, b1);
}

void RangeIndex::eraseTree(std::uint32_t id, std::uint32_t node, std::uint32_t lo, std::uint32_t hi, std::uint32_t b0, std::uint32_t b1) {
  if (b1 < lo || b0 > hi) return;
  if (b0 <= lo && hi <= b1) {
    auto it = tree_.find(node);
    if (it == tree_.end()) return;
    auto& v = it->second;
    if (auto pos = std::find(v.begin(), v.end(), id); pos != v.end()) {
      *pos = v.back();
      v.pop_back();
    }
    // Lists are emptied by swapping with the last id, which does not keep their order. Empty lists
    // are erased, so tree_ holds only nodes that carry ids.
    if (v.empty()) tree_.erase(it);
    return;
  }
  const std::uint32_t mid = (lo + hi) / 2;
  eraseTree(id, node * 2, lo, mid, b0, b1);
  eraseTree(id, node * 2 + 1, mid + 1, hi, b0, b1);
}

void RangeIndex::cover(const CellRange& r, int delta) {
  const auto c0 = static_cast<std::size_t>(std::max(0, r.startColumn));
  const auto c1 = static_cast<std::size_t>(std::min(kMaxColumns - 1, r.endColumn));
  if (columnCover_.size() <= c1) columnCover_.resize(c1 + 1, 0);
  for (std::size_t c = c0; c <= c1; ++c) columnCover_[c] = static_cast<std::uint32_t>(static_cast<std::int64_t>(columnCover_[c]) + delta);
}

}  // namespace telvo::kit::formula::detail
