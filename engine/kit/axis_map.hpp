#pragma once
// A sparse map from row (or column) index to a record, kept as a sorted
// vector so that inserting, removing and moving whole rows or columns is one
// pass that renumbers keys.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace telvo::kit {

template <typename T>
class AxisMap {
 public:
  using Entry = std::pair<std::int32_t, T>;

  const T* find(std::int32_t index) const {
    auto it = lower(index);
    return it != entries_.end() && it->first == index ? &it->second : nullptr;
  }
  T& at(std::int32_t index) {
    auto it = lower(index);
    if (it == entries_.end() || it->first != index) it = entries_.insert(it, Entry{index, T{}});
    return it->second;
  }
  void erase(std::int32_t index) {
    auto it = lower(index);
    if (it != entries_.end() && it->first == index) entries_.erase(it);
  }
  void set(std::int32_t index, T value) { at(index) = std::move(value); }
  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  /// Shifts every key ≥ `at` by `count`.
  void insert(std::int32_t at, std::int32_t count) {
    for (auto it = lower(at); it != entries_.end(); ++it) it->first += count;
  }
  /// Drops keys in [at, at+count) and returns them (keys kept absolute);
  /// keys after the block move down by `count`.
  std::vector<Entry> remove(std::int32_t at, std::int32_t count) {
    auto first = lower(at);
    auto last = lower(at + count);
    std::vector<Entry> removed(std::make_move_iterator(first), std::make_move_iterator(last));
    auto it = entries_.erase(first, last);
    for (; it != entries_.end(); ++it) it->first -= count;
    return removed;
  }
  /// Puts back entries (absolute keys) after `insert` opened room for them.
  void restore(const std::vector<Entry>& entries) {
    for (const auto& e : entries) set(e.first, e.second);
  }
  /// Moves the block [from, from+count) so that it lands at `landing` (keys
  /// as they are after the move); the keys in between close the gap.
  void move(std::int32_t from, std::int32_t count, std::int32_t landing) {
    for (auto& e : entries_) e.first = movedIndex(e.first, from, count, landing);
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  }

  /// Replaces every entry; `entries` must be sorted by index without repeats
  /// (bulk edits merge into a new list rather than insert one by one).
  void assign(std::vector<Entry> entries) { entries_ = std::move(entries); }

  /// Where index `i` ends up when the block [from, from+count) moves to `landing`.
  static std::int32_t movedIndex(std::int32_t i, std::int32_t from, std::int32_t count, std::int32_t landing) {
    if (i >= from && i < from + count) return landing + (i - from);
    std::int32_t j = i >= from + count ? i - count : i;  // after taking the block out
    return j >= landing ? j + count : j;                 // after putting it back
  }

 private:
  typename std::vector<Entry>::iterator lower(std::int32_t index) {
    return std::lower_bound(entries_.begin(), entries_.end(), index,
                            [](const Entry& e, std::int32_t i) { return e.first < i; });
  }
  typename std::vector<Entry>::const_iterator lower(std::int32_t index) const {
    return std::lower_bound(entries_.begin(), entries_.end(), index,
                            [](const Entry& e, std::int32_t i) { return e.first < i; });
  }
  std::vector<Entry> entries_;
};

}  // namespace telvo::kit
