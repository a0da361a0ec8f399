#include "kit/pools.hpp"

#include <algorithm>

namespace telvo::kit {

StringPool::StringPool() { strings_.emplace_back(); }

StrId StringPool::intern(std::string_view text) {
  if (auto it = index_.find(text); it != index_.end()) return it->second;
  const auto id = static_cast<StrId>(strings_.size());
  const std::string& stored = strings_.emplace_back(text);
  index_.emplace(std::string_view(stored), id);
  return id;
}

namespace {

void writeCanonical(const json::value& v, std::string& out) {
  if (v.is_object()) {
    const auto& obj = v.get_object();
    std::vector<const json::key_value_pair*> items;
    items.reserve(obj.size());
    for (const auto& kv : obj) items.push_back(&kv);
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
    out.push_back('{');
    bool first = true;
    for (const auto* kv : items) {
      if (!first) out.push_back(',');
      first = false;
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
  const std::uint64_t cacheKey = (static_cast<std::uint64_t>(base) << 32) | patchId;
  if (auto it = mergeCache_.find(cacheKey); it != mergeCache_.end()) return it->second;
  json::object result = entries_[base].record;
  for (const auto& kv : patches_[patchId]) {
    const auto key = kv.key();
    const auto& value = kv.value();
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
  const StyleId id = internInline(result);
  mergeCache_.emplace(cacheKey, id);
  return id;
}

ContentPool::ContentPool() {
  entries_.push_back({});
  rich_.emplace_back();
}

ContentId ContentPool::intern(const CellContent& c) {
  if (c.formula == 0 && c.sharedId == 0 && c.rich == 0) return 0;
  if (c.rich != 0) {
    // Rich documents are not compared; each one gets its own entry.
    entries_.push_back(c);
    return static_cast<ContentId>(entries_.size() - 1);
  }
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
