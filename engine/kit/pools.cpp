/*
 * Implements the interning tables. StringPool packs texts into arena blocks and finds them through
 * an open-addressing table of ids. StyleTable de-duplicates style and patch records by their
 * canonicalJson text and caches merges. ContentPool de-duplicates cell contents by their id
 * fields. Each constructor reserves entry 0, so id 0 keeps meaning none.
 */
#include "kit/pools.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace telvo::kit {

// views_ starts with the empty text at id 0. The 1024-slot table is a power of two, so a hash can
// be masked into it.
StringPool::StringPool() : views_(1), table_(1024, 0) {}

StringPool::StringPool(const StringPool& other) : table_(other.table_) {
  std::size_t bytes = 0;
  for (auto v : other.views_) bytes += v.size();
  views_.reserve(other.views_.size());
  if (bytes > 0) {
    // All texts go into one block of exactly their total size. With no bytes, blockEnd_ stays null
    // and only empty views are made.
    blocks_.push_back(std::make_unique<char[]>(bytes));
    blockEnd_ = blocks_.back().get();
  }
  // Equal texts hash alike: the index table carries over as it is.
  for (auto v : other.views_) {
    if (!v.empty()) std::memcpy(blockEnd_, v.data(), v.size());
    views_.emplace_back(v.empty() ? std::string_view() : std::string_view(blockEnd_, v.size()));
    blockEnd_ += v.size();
  }
  blockLeft_ = 0;  // the packed block is full; the next text opens a new one
}

std::string_view StringPool::store(std::string_view text) {
  constexpr std::size_t kBlock = 256 * 1024;
  if (text.empty()) return {};
  // Texts over 64 KiB, a quarter of a block, get a block of their own size. Because of this, the
  // unused tail left when the open block runs short is always under 64 KiB.
  if (text.size() > kBlock / 4) {
    // A long text gets a block of its own; the open block stays in use.
    blocks_.push_back(std::make_unique<char[]>(text.size()));
    std::memcpy(blocks_.back().get(), text.data(), text.size());
    return {blocks_.back().get(), text.size()};
  }
  // When the text doesn't fit, the rest of the open block is abandoned: with 100 bytes left, a
  // 200-byte text starts a fresh 256 KiB block and those 100 bytes are never used.
  if (blockLeft_ < text.size()) {
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    blockEnd_ = blocks_.back().get();
    blockLeft_ = kBlock;
  }
  char* at = blockEnd_;
  std::memcpy(at, text.data(), text.size());
  blockEnd_ += text.size();
  blockLeft_ -= text.size();
  return {at, text.size()};
}

void StringPool::grow() {
  // Doubling keeps the size a power of two. Each id is placed again by hashing its text, because
  // slot positions depend on the mask.
  std::vector<StrId> bigger(table_.size() * 2, 0);
  const std::size_t mask = bigger.size() - 1;
  for (StrId id : table_) {
    if (id == 0) continue;
    std::size_t i = std::hash<std::string_view>{}(views_[id]) & mask;
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = id;
  }
  table_ = std::move(bigger);
}

StrId StringPool::intern(std::string_view text) {
  std::size_t mask = table_.size() - 1;
  std::size_t i = std::hash<std::string_view>{}(text) & mask;
  // With linear probing the walk stops at the first free slot, which is also where a new id goes.
  for (; table_[i] != 0; i = (i + 1) & mask) {
    if (views_[table_[i]] == text) return table_[i];
  }
  const auto id = static_cast<StrId>(views_.size());
  views_.push_back(store(text));
  // Kept at most half full: probes stay short.
  if ((views_.size() - 1) * 2 >= table_.size()) {
    grow();
    mask = table_.size() - 1;
    // The slot found before growing belongs to the old table, so the probe is redone. The new id
    // is in no table yet, so grow does not place it twice.
    i = std::hash<std::string_view>{}(text) & mask;
    while (table_[i] != 0) i = (i + 1) & mask;
  }
  table_[i] = id;
  return id;
}

namespace {

void writeCanonical(const json::value& v, std::string& out) {
  if (v.is_object()) {
    const auto& obj = v.get_object();
    std::vector<const json::key_value_pair*> items;
    items.reserve(obj.size());
    for (const auto& kv : obj) items.push_back(&kv);
    // Keys sort by their bytes and arrays keep their order, so {"b":1,"a":[2,1]} and
    // {"a":[2,1],"b":1} both give {"a":[2,1],"b":1}.
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
    out.push_back('{');
    bool first = true;
    for (const auto* kv : items) {
      if (!first) out.push_back(',');
      first = false;
      // Keys go through serialize so their quoting and escapes match those of the values.
      out += json::serialize(json::value(kv->key()));
      out.push_back(':');
      writeCanonical(kv->value(), out);
    }
    out.push_back('}');
  } else if (v.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : v.get_array()) {
      if (!first) out.push_back(',');
      first = false;
      writeCanonical(e, out);
    }
    out.push_back(']');
  } else {
    out += json::serialize(v);
  }
}

}  // namespace

std::string canonicalJson(const json::value& v) {
  std::string out;
  writeCanonical(v, out);
  return out;
}

StyleTable::StyleTable() {
  // Entry 0 is the empty record and patch 0 the empty patch, so id 0 reads as no style.
  entries_.push_back({});
  patches_.emplace_back();
}

StyleId StyleTable::internInline(const json::object& record) {
  if (record.empty()) return 0;
  std::string key = canonicalJson(record);
  if (auto it = inlineIndex_.find(key); it != inlineIndex_.end()) return it->second;
  const auto id = static_cast<StyleId>(entries_.size());
  entries_.push_back({record, {}});
  inlineIndex_.emplace(std::move(key), id);
  return id;
}

StyleId StyleTable::addNamed(std::string_view name, const json::object& record) {
  std::string key(name);
  if (auto it = namedIndex_.find(key); it != namedIndex_.end()) {
    // Entries are immutable: a replaced named style gets a fresh id and the
    // name moves to it; cells that held the old id keep the old record.
    const auto id = static_cast<StyleId>(entries_.size());
    entries_.push_back({record, key});
    // Clearing the old name makes isNamed false for that id while its record stays readable.
    // named_ keeps the replaced style's position in the order.
    entries_[it->second].name.clear();
    std::replace(named_.begin(), named_.end(), it->second, id);
    it->second = id;
    return id;
  }
  const auto id = static_cast<StyleId>(entries_.size());
  entries_.push_back({record, key});
  namedIndex_.emplace(std::move(key), id);
  named_.push_back(id);
  return id;
}

StyleId StyleTable::findNamed(std::string_view name) const {
  auto it = namedIndex_.find(std::string(name));
  return it == namedIndex_.end() ? 0 : it->second;
}

StyleId StyleTable::internPatch(const json::object& patch) {
  std::string key = canonicalJson(patch);
  if (auto it = patchIndex_.find(key); it != patchIndex_.end()) return it->second;
  const auto id = static_cast<StyleId>(patches_.size());
  patches_.push_back(patch);
  patchIndex_.emplace(std::move(key), id);
  return id;
}

StyleId StyleTable::merge(StyleId base, StyleId patchId) {
  // The base goes in the high 32 bits and the patch in the low ones: base 5 with patch 2 gives
  // 0x0000000500000002. A pair's result never changes, because entries and patches are immutable.
  const std::uint64_t cacheKey = (static_cast<std::uint64_t>(base) << 32) | patchId;
  if (auto it = mergeCache_.find(cacheKey); it != mergeCache_.end()) return it->second;
  json::object result = entries_[base].record;
  for (const auto& kv : patches_[patchId]) {
    const auto key = kv.key();
    const auto& value = kv.value();
    // Example: base {"i":1,"bd":{"t":X,"b":Y}} with patch {"i":null,"bd":{"t":null}} gives
    // {"bd":{"b":Y}}.
    if (value.is_null()) {
      result.erase(key);
    } else if (key == "bd" && value.is_object()) {
      // Borders are set side by side: a patch for the top keeps the bottom.
      json::object sides;
      if (auto* old = result.if_contains("bd"); old && old->is_object()) sides = old->get_object();
      for (const auto& side : value.get_object()) {
        if (side.value().is_null()) {
          sides.erase(side.key());
        } else {
          sides[side.key()] = side.value();
        }
      }
      if (sides.empty()) {
        result.erase("bd");
      } else {
        result["bd"] = std::move(sides);
      }
    } else {
      result[key] = value;
    }
  }
  // The result is interned like any inline record. A merge that empties the record returns 0, and
  // one that reproduces an existing record returns that record's id.
  const StyleId id = internInline(result);
  mergeCache_.emplace(cacheKey, id);
  return id;
}

ContentPool::ContentPool() {
  // Entry 0 stands for no content and rich index 0 is a placeholder, so addRich never returns 0
  // and rich == 0 can mean none.
  entries_.push_back({});
  rich_.emplace_back();
}

ContentId ContentPool::intern(const CellContent& given) {
  CellContent c = given;
  // Because arrayRef is dropped first, a content with only an array range interns as 0.
  if (c.formula == 0) c.arrayRef = 0;  // an array range belongs to a formula
  if (c.formula == 0 && c.sharedId == 0 && c.rich == 0) return 0;
  if (c.rich != 0) {
    // Rich documents are not compared; each one gets its own entry.
    entries_.push_back(c);
    return static_cast<ContentId>(entries_.size() - 1);
  }
  if (c.arrayRef != 0) {
    const auto key = std::make_tuple(c.formula, c.sharedId, c.arrayRef);
    if (auto it = arrayIndex_.find(key); it != arrayIndex_.end()) return it->second;
    const auto id = static_cast<ContentId>(entries_.size());
    entries_.push_back(c);
    arrayIndex_.emplace(key, id);
    return id;
  }
  // Formula 7 with no shared id gives key 0x0000000700000000; a cell of shared formula 3 with the
  // same formula gets a different key.
  const std::uint64_t key = (static_cast<std::uint64_t>(c.formula) << 32) | c.sharedId;
  if (auto it = index_.find(key); it != index_.end()) return it->second;
  const auto id = static_cast<ContentId>(entries_.size());
  entries_.push_back(c);
  index_.emplace(key, id);
  return id;
}

std::uint32_t ContentPool::addRich(json::value doc) {
  rich_.push_back(std::move(doc));
  return static_cast<std::uint32_t>(rich_.size() - 1);
}

}  // namespace telvo::kit
