#pragma once
// Building blocks of the dependency graph: a flat hash map keyed by cell,
// dependent lists that forget removed formulas lazily, and the per-sheet
// index of range dependencies. A range used by any number of formulas is one
// entry with one list of dependents, found for a changed cell by a stabbing
// query over a segment tree of row blocks.

#include "kit/types.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace telvo::kit::formula::detail {

/// Sheet number, row and column packed into one key.
inline std::uint64_t cellKey(std::uint32_t sheet, std::int32_t row, std::int32_t col) {
  return (static_cast<std::uint64_t>(sheet) << 34) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 14) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(col));
}
inline std::uint32_t keySheet(std::uint64_t k) { return static_cast<std::uint32_t>(k >> 34); }
inline std::int32_t keyRow(std::uint64_t k) { return static_cast<std::int32_t>((k >> 14) & 0xFFFFF); }
inline std::int32_t keyCol(std::uint64_t k) { return static_cast<std::int32_t>(k & 0x3FFF); }

/// Open-addressing hash map from 64-bit keys (never ~0 or ~0−1) to values.
template <typename V>
class FlatMap {
 public:
  V* find(std::uint64_t key) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == kEmpty) return nullptr;
    }
  }
  const V* find(std::uint64_t key) const { return const_cast<FlatMap*>(this)->find(key); }
  V& operator[](std::uint64_t key) {
    if ((used_ + 1) * 4 >= slots_.size() * 3) grow();
    std::size_t tomb = SIZE_MAX;
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return slots_[i].value;
      if (slots_[i].key == kTomb && tomb == SIZE_MAX) tomb = i;
      if (slots_[i].key == kEmpty) {
        if (tomb != SIZE_MAX) {
          i = tomb;
        } else {
          ++used_;
        }
        slots_[i].key = key;
        slots_[i].value = V{};
        ++size_;
        return slots_[i].value;
      }
    }
  }
  bool erase(std::uint64_t key) {
    if (slots_.empty()) return false;
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].key == key) {
        slots_[i].key = kTomb;
        slots_[i].value = V{};
        --size_;
        return true;
      }
      if (slots_[i].key == kEmpty) return false;
    }
  }
  std::size_t size() const { return size_; }
  void clear() {
    slots_.clear();
    size_ = used_ = 0;
    mask_ = 0;
  }
  void reserve(std::size_t n) {
    std::size_t cap = 16;
    while (cap * 3 < n * 4 + 4) cap *= 2;
    if (cap > slots_.size()) rehash(cap);
  }
  template <typename F>
  void forEach(F&& f) {
    for (auto& s : slots_) {
      if (s.key < kTomb) f(s.key, s.value);
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = ~0ull;
  static constexpr std::uint64_t kTomb = ~0ull - 1;
  struct Slot {
    std::uint64_t key = kEmpty;
    V value{};
  };
  static std::size_t hash(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return static_cast<std::size_t>(x);
  }
  void grow() {
    if (slots_.empty()) return rehash(16);
    // Mostly live entries: double; mostly tombstones: rebuild at the same size.
    rehash(size_ * 2 >= slots_.size() ? slots_.size() * 2 : slots_.size());
  }
  void rehash(std::size_t cap) {
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(cap);
    mask_ = cap - 1;
    size_ = used_ = 0;
    for (auto& s : old) {
      if (s.key < kTomb) {
        for (std::size_t i = hash(s.key) & mask_;; i = (i + 1) & mask_) {
          if (slots_[i].key == kEmpty) {
            slots_[i].key = s.key;
            slots_[i].value = std::move(s.value);
            ++size_, ++used_;
            break;
          }
        }
      }
    }
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  std::size_t used_ = 0;  // live + tombstones
};

/// A map from cells to values kept in blocks of 64 rows of one column, so
/// that work done in row order touches few blocks. `V{}` is "nothing".
template <typename V>
class CellMap {
 public:
  V* find(std::uint64_t key) {
    const std::uint32_t* b = index_.find(key & ~kRowBits);
    return b ? &blocks_[*b - 1][(key >> 14) & 63] : nullptr;
  }
  const V* find(std::uint64_t key) const { return const_cast<CellMap*>(this)->find(key); }
  V& operator[](std::uint64_t key) {
    std::uint32_t& b = index_[key & ~kRowBits];
    if (b == 0) {
      blocks_.emplace_back();
      b = static_cast<std::uint32_t>(blocks_.size());
    }
    return blocks_[b - 1][(key >> 14) & 63];
  }
  void erase(std::uint64_t key) {
    if (V* v = find(key)) *v = V{};
  }
  void clear() {
    index_.clear();
    blocks_.clear();
  }
  void reserve(std::size_t cells) {
    index_.reserve(cells / 16 + 16);
    blocks_.reserve(cells / 48 + 16);
  }

 private:
  static constexpr std::uint64_t kRowBits = 63ull << 14;
  FlatMap<std::uint32_t> index_;  // block key → block index + 1
  std::vector<std::array<V, 64>> blocks_;
};

/// A dependent formula; stale when the node's generation moved on.
struct Dep {
  std::uint32_t node = ~0u;
  std::uint32_t gen = 0;
};

/// Dependents of one cell: one inline, the rest on the heap.
struct DepList {
  Dep first;
  std::unique_ptr<std::vector<Dep>> more;
  void add(Dep d) {
    if (first.node == ~0u) {
      first = d;
      return;
    }
    if (!more) more = std::make_unique<std::vector<Dep>>();
    more->push_back(d);
  }
  /// Calls f(node) for live entries (live(dep) says which) and drops stale ones.
  template <typename Live, typename F>
  void forEach(Live&& live, F&& f) {
    if (first.node != ~0u) {
      if (live(first)) {
        f(first.node);
      } else {
        first.node = ~0u;
      }
    }
    if (more) {
      std::size_t w = 0;
      auto& v = *more;
      for (std::size_t r = 0; r < v.size(); ++r) {
        if (live(v[r])) {
          v[w++] = v[r];
          f(v[r].node);
        }
      }
      v.resize(w);
      if (first.node == ~0u && !v.empty()) {
        first = v.back();
        v.pop_back();
      }
    }
  }
  bool empty() const { return first.node == ~0u && (!more || more->empty()); }
};

/// Data that functions keep per range (lookup indexes, criteria tables).
struct CacheItem {
  virtual ~CacheItem() = default;
  std::uint64_t stamp = 0;  ///< versions of the ranges it was built from
};

struct RangeEntry {
  CellRange range{0, 0, -1, -1};
  std::uint32_t refs = 0;
  std::vector<Dep> deps;
  std::uint64_t version = 0;     ///< changes whenever a cell inside changes
  std::uint64_t cleanEpoch = 0;  ///< calculation in which its dirty cells were already ordered
  std::uint64_t marked = 0;      ///< propagation round that already dirtied its dependents
  std::unordered_map<std::uint64_t, std::unique_ptr<CacheItem>> caches;
  bool alive = false;
};

/// The range dependencies of one sheet.
class RangeIndex {
 public:
  /// Interns `r` and counts one more user; returns its entry id.
  std::uint32_t acquire(const CellRange& r, std::uint64_t version);
  /// One user less; the entry goes when none is left.
  void release(std::uint32_t id);
  RangeEntry& entry(std::uint32_t id) { return entries_[id]; }
  /// The entry of exactly `r`, or −1.
  std::int64_t find(const CellRange& r) const;
  /// Whether any range covers column `col` (a cheap filter before stabbing).
  bool coversColumn(std::int32_t col) const {
    return col >= 0 && static_cast<std::size_t>(col) < columnCover_.size() && columnCover_[static_cast<std::size_t>(col)] > 0;
  }
  /// Calls f(id, entry) for every entry containing (row, col).
  template <typename F>
  void stab(std::int32_t row, std::int32_t col, F&& f) {
    if (!coversColumn(col)) return;
    std::uint32_t node = kLeaves + static_cast<std::uint32_t>(row >> kBlockBits);
    while (node >= 1) {
      if (auto it = tree_.find(node); it != tree_.end()) {
        for (std::uint32_t id : it->second) {
          RangeEntry& e = entries_[id];
          if (e.range.contains(row, col)) f(id, e);
        }
      }
      node >>= 1;
    }
  }
  /// Calls f(id, entry) for every entry intersecting `r` (each once).
  template <typename F>
  void overlapping(const CellRange& r, F&& f) {
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
      RangeEntry& e = entries_[id];
      if (e.alive && e.range.intersects(r)) f(id, e);
    }
  }
  std::size_t size() const { return entries_.size() - free_.size(); }
  template <typename F>
  void forEachEntry(F&& f) {
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
      if (entries_[id].alive) f(id, entries_[id]);
    }
  }

 private:
  static constexpr int kBlockBits = 6;  // 64 rows per block
  static constexpr std::uint32_t kLeaves = 1u << 14;  // 2^14 blocks cover every row
  void insertTree(std::uint32_t id, std::uint32_t node, std::uint32_t lo, std::uint32_t hi, std::uint32_t b0, std::uint32_t b1);
  void eraseTree(std::uint32_t id, std::uint32_t node, std::uint32_t lo, std::uint32_t hi, std::uint32_t b0, std::uint32_t b1);
  void cover(const CellRange& r, int delta);

  struct RectHash {
    std::size_t operator()(const CellRange& r) const {
      std::uint64_t a = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.startRow)) << 32) | static_cast<std::uint32_t>(r.endRow);
      std::uint64_t b = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.startColumn)) << 32) | static_cast<std::uint32_t>(r.endColumn);
      return std::hash<std::uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
  };
  std::vector<RangeEntry> entries_;
  std::vector<std::uint32_t> free_;
  std::unordered_map<CellRange, std::uint32_t, RectHash> byRect_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> tree_;
  std::vector<std::uint32_t> columnCover_;
};

}  // namespace telvo::kit::formula::detail
