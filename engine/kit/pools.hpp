#pragma once
// Workbook-wide interning tables. Cells hold 32-bit ids into these tables, so
// a cell is a small trivially copyable record and equal texts, formulas and
// styles are stored once. Entries are immutable; id 0 always means "none".

#include <boost/json.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace telvo::kit {

namespace json = boost::json;

using StrId = std::uint32_t;

/// Interned UTF-8 strings. Ids are stable for the life of the workbook.
/// Texts live in large blocks and the index is an open-addressing table of
/// ids, so a string costs its bytes plus about 24 — formula-heavy sheets hold
/// hundreds of thousands of distinct texts.
class StringPool {
 public:
  StringPool();
  /// A copy with the same ids (its texts packed into one block).
  StringPool(const StringPool& other);
  StringPool& operator=(const StringPool&) = delete;
  /// The id of `text`; never 0 (id 0 is the empty text no one interned).
  StrId intern(std::string_view text);
  std::string_view get(StrId id) const { return views_[id]; }
  std::size_t size() const { return views_.size(); }

 private:
  std::string_view store(std::string_view text);
  void grow();

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockLeft_ = 0;
  char* blockEnd_ = nullptr;
  std::vector<std::string_view> views_;
  std::vector<StrId> table_;  // 0 = free slot; size a power of two
};

/// Canonical text of a JSON value with object keys sorted, used to compare
/// and de-duplicate records whatever their key order.
std::string canonicalJson(const json::value& v);

using StyleId = std::uint32_t;

/// The shared, de-duplicated style table. A style is either named (it came
/// from the snapshot's `styles` map and cells refer to it by that id) or
/// inline (cells carry the record itself); equal inline records share one id.
class StyleTable {
 public:
  StyleTable();
  /// Interns an inline style record; an empty record gives 0 (no style).
  StyleId internInline(const json::object& record);
  /// Adds or replaces a named style; returns its id.
  StyleId addNamed(std::string_view name, const json::object& record);
  /// The id of a named style, or 0.
  StyleId findNamed(std::string_view name) const;
  const json::object& record(StyleId id) const { return entries_[id].record; }
  /// Empty for inline styles.
  const std::string& name(StyleId id) const { return entries_[id].name; }
  bool isNamed(StyleId id) const { return id != 0 && !entries_[id].name.empty(); }
  /// Named styles in the order they were added.
  const std::vector<StyleId>& namedStyles() const { return named_; }

  /// Result of laying `patch` over the style `base`: keys with a null value are
  /// removed, `bd` is merged side by side, other keys replace. Cached per
  /// (base, patch) pair, so styling a million cells alike costs one merge.
  StyleId merge(StyleId base, StyleId patch);
  /// Interns a patch record (it may hold nulls); patches live apart from styles.
  StyleId internPatch(const json::object& patch);
  const json::object& patch(StyleId id) const { return patches_[id]; }

 private:
  struct Entry {
    json::object record;
    std::string name;
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, StyleId> inlineIndex_;
  std::unordered_map<std::string, StyleId> namedIndex_;
  std::vector<StyleId> named_;
  std::vector<json::object> patches_;
  std::unordered_map<std::string, StyleId> patchIndex_;
  std::unordered_map<std::uint64_t, StyleId> mergeCache_;
};

using ContentId = std::uint32_t;

/// The rarer parts of a cell: formula text, shared-formula id, rich text and
/// the range of an array formula.
struct CellContent {
  StrId formula = 0;
  StrId sharedId = 0;
  std::uint32_t rich = 0;  ///< index into the rich-text list, 0 = none
  /// A1 text of the range ("C1:C5", "B6") of the array formula anchored at
  /// this cell (its top-left cell), 0 = a plain formula. Only with `formula`.
  StrId arrayRef = 0;
};

/// Interned contents. Cells of one shared formula and cells with the same
/// formula text (and array range) share one entry.
class ContentPool {
 public:
  ContentPool();
  ContentId intern(const CellContent& content);
  const CellContent& get(ContentId id) const { return entries_[id]; }
  /// Stores a rich-text document (kept opaque) and returns its index.
  std::uint32_t addRich(json::value doc);
  const json::value& rich(std::uint32_t index) const { return rich_[index]; }

 private:
  std::vector<CellContent> entries_;
  std::unordered_map<std::uint64_t, ContentId> index_;  // entries without rich text or array range
  std::map<std::tuple<StrId, StrId, StrId>, ContentId> arrayIndex_;  // array formulas (rare)
  std::vector<json::value> rich_;
};

}  // namespace telvo::kit
