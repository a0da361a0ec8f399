// Carried parts and elements following the structural edits made since they
// were captured. Every reference value is replayed through the edits in
// order, with the sheet names in force at each step (the names at capture,
// then the renames), by the kit's one shifter. Only attribute values and text
// nodes change; everything else is written back byte for byte.

#include "excel/carried_follow.hpp"

#include "excel/ooxml.hpp"
#include "excel/texts.hpp"
#include "excel/xml_rewrite.hpp"
#include "kit/formula/shift.hpp"
#include "kit/formula/value.hpp"
#include "kit/types.hpp"
#include "locale/text_case.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

namespace telvo::excel {

namespace {

using detail::tagAttr;
using detail::withTagAttr;
using detail::XmlElement;
using detail::XmlRewriter;
using Kind = kit::StructuralEdit::Kind;
using Parents = std::vector<std::string_view>;
using Names = std::map<std::string, std::string>;

// One edit paired with a snapshot of every sheet's name just before that edit, so a formula can be
// followed with the names that were in force at that point.
struct Step {
  const kit::StructuralEdit* edit;
  Names names;  // sheet id → name before this edit
};

/// The edits with the names in force before each.
class Replay {
 public:
  // Walks the edits in order from the names at capture, pushing each step's snapshot before
  // applying its rename. For example, sheet "2" named Data, renamed to Sales and then given
  // inserted rows, yields steps holding Data and then Sales, and final names holding Sales.
  explicit Replay(const kit::CarriedParts& carried) {
    Names names = carried.sheetNames;
    for (const auto& e : carried.edits) {
      steps_.push_back({&e, names});
      if (e.kind == Kind::RenameSheet) names[e.sheetId] = e.newName;
      // A removed sheet keeps its last name in the map, so the final names can still name it;
      // removal is tracked only through removed_.
      if (e.kind == Kind::RemoveSheet) removed_.push_back(e.sheetId);
    }
    // final_ starts from the capture names and renames only overwrite entries, so it holds every
    // id present at capture.
    final_ = std::move(names);
  }

  bool empty() const { return steps_.empty(); }
  bool sheetRemoved(std::string_view id) const {
    // An empty id never counts as removed, so a part owned by no sheet is not dropped here.
    return !id.empty() && std::find(removed_.begin(), removed_.end(), id) != removed_.end();
  }
  const Names& finalNames() const { return final_; }

  /// A space-separated range list of sheet `id`; nothing when all of it was removed.
  std::optional<std::string> sqref(std::string_view text, std::string_view id) const {
    // Only edits on sheet `id` apply. Each one rewrites the whole list through followSqref, and
    // the result ends as nothing at the sheet's removal or at the first step that leaves nothing.
    std::string cur(text);
    for (const auto& s : steps_) {
      if (s.edit->sheetId != id) continue;
      if (s.edit->kind == Kind::RemoveSheet) return std::nullopt;
      auto next = kit::formula::followSqref(*s.edit, cur);
      if (!next) return std::nullopt;
      cur = std::move(*next);
    }
    return cur;
  }

  /// Where the columns of `range` (of sheet `id`) went: the range after the
  /// edits and, for each of its columns, the offset in the old range of the
  /// column now there (−1 for an inserted one). Nothing when all of it was removed.
  struct Columns {
    // The range after every edit of its sheet.
    kit::CellRange range;
    // Indexed by column offset in the new range; each value is the old offset of the column now
    // there, or -1 for an inserted column.
    std::vector<std::int32_t> source;
    // True when every column stands at its own old offset, such as {0,1,2}; an empty list also
    // counts as identity.
    bool identity() const {
      for (std::size_t k = 0; k < source.size(); ++k) {
        if (source[k] != static_cast<std::int32_t>(k)) return false;
      }
      return true;
    }
    // Inverse lookup by linear search. With source {0,2}, old offset 2 is now at 0… old 2 → 1, and
    // old 1, whose column was removed, gives nothing.
    std::optional<std::int32_t> newOffset(std::int32_t old) const {
      for (std::size_t k = 0; k < source.size(); ++k) {
        if (source[k] == old) return static_cast<std::int32_t>(k);
      }
      return std::nullopt;
    }
  };
  /// A table-wide range of sheet `id` after the edits: as a reference moves,
  /// except that columns moved from inside it to inside it leave it in place
  /// (the table's columns change order; it does not move).
  std::optional<kit::CellRange> span(kit::CellRange range, std::string_view id) const {
    // Same walk as sqref but on a single range, skipping moves that stay inside it so the range
    // keeps its place while its columns reorder.
    for (const auto& s : steps_) {
      if (s.edit->sheetId != id) continue;
      if (s.edit->kind == Kind::RemoveSheet) return std::nullopt;
      if (innerMove(*s.edit, range)) continue;
      auto next = kit::formula::followRange(*s.edit, range);
      if (!next) return std::nullopt;
      range = *next;
    }
    return range;
  }
  // True only for a column move whose source block [at, at+count-1] and landing block both lie
  // within the range. For range columns 3..6, moving 2 columns from 3 to 5 covers 3..4 and 5..6,
  // so the move is inner.
  static bool innerMove(const kit::StructuralEdit& e, const kit::CellRange& r) {
    if (e.kind != Kind::MoveCols) return false;
    const auto inside = [&](std::int32_t a) { return a >= r.startColumn && a + e.count - 1 <= r.endColumn; };
    return inside(e.at) && inside(e.landing);
  }

  // Tracks every old column's sheet position through the column edits while the range itself
  // follows as in span, then inverts those positions into Columns::source.
  std::optional<Columns> columns(kit::CellRange range, std::string_view id) const {
    const std::int32_t width = range.columnCount();
    std::vector<std::int32_t> at(static_cast<std::size_t>(width));  // old offset → sheet column now, −1 once removed
    for (std::int32_t k = 0; k < width; ++k) at[static_cast<std::size_t>(k)] = range.startColumn + k;
    for (const auto& s : steps_) {
      if (s.edit->sheetId != id) continue;
      if (s.edit->kind == Kind::RemoveSheet) return std::nullopt;
      // An inner move leaves the range as it is, but the loop below still moves the columns inside
      // it, which is how the reordering is recorded.
      if (!innerMove(*s.edit, range)) {
        auto next = kit::formula::followRange(*s.edit, range);
        if (!next) return std::nullopt;
        range = *next;
      }
      // Only edits for which editsRows is false can change column positions.
      if (!kit::formula::editsRows(s.edit->kind)) {
        for (auto& c : at) {
          if (c < 0) continue;
          // A column in the removed block is marked -1 for good, since followAnchor would only
          // report where its position landed.
          if (s.edit->kind == Kind::RemoveCols && c >= s.edit->at && c < s.edit->at + s.edit->count) {
            c = -1;
          } else {
            // followAnchor is asked about row 0 only to get the column; the row of the result is
            // not used.
            c = kit::formula::followAnchor(*s.edit, 0, c).col;
          }
        }
      }
    }
    // Slots start at -1 (inserted). Only old columns that still fall inside the final range fill
    // one. If a three-column range A:C had a column inserted at B that pushed B and C right and
    // widened the range to A:D, source would be {0,-1,1,2}.
    Columns out{range, std::vector<std::int32_t>(static_cast<std::size_t>(range.columnCount()), -1)};
    for (std::int32_t k = 0; k < width; ++k) {
      const auto c = at[static_cast<std::size_t>(k)];
      if (c >= range.startColumn && c <= range.endColumn) out.source[static_cast<std::size_t>(c - range.startColumn)] = k;
    }
    return out;
  }

  /// A formula living on sheet `id` (empty: on none, so only qualified references follow).
  std::string formula(std::string_view text, std::string_view id) const {
    // Every step applies whatever sheet it edits, because a formula can reference other sheets.
    // Each step gets the edited sheet's name and the home sheet's name as they were before that
    // step; with empty `id` the home name is empty.
    std::string cur(text);
    for (const auto& s : steps_) {
      cur = kit::formula::followFormula(*s.edit, nameIn(s, s.edit->sheetId), id.empty() ? std::string() : nameIn(s, id), cur);
    }
    return cur;
  }

  // A corner after the edits of its sheet; the flags say on which axis its line was deleted.
  struct Anchor {
    std::int32_t row, col;
    bool rowRemoved = false, colRemoved = false;  // the corner's line was removed: its offset no longer holds
  };
  // Passes the corner through this sheet's edits only. Each step's reported removal is recorded
  // against rows or columns, depending on the kind of edit.
  Anchor anchor(std::int32_t row, std::int32_t col, std::string_view id) const {
    Anchor a{row, col};
    for (const auto& s : steps_) {
      if (s.edit->sheetId != id) continue;
      const auto p = kit::formula::followAnchor(*s.edit, a.row, a.col);
      a.row = p.row, a.col = p.col;
      if (p.removed) (kit::formula::editsRows(s.edit->kind) ? a.rowRemoved : a.colRemoved) = true;
    }
    return a;
  }

  /// Follows a worksheet source given by sheet name: its range and its name.
  /// Nothing when the sheet was removed.
  std::optional<std::pair<std::string, std::string>> source(std::string_view sheetName, std::string_view ref) const {
    std::string id;
    for (const auto& [sid, name] : steps_.empty() ? final_ : steps_.front().names) {
      if (kit::formula::equalsFolded(name, sheetName)) id = sid;
    }
    if (id.empty()) return std::pair{std::string(sheetName), std::string(ref)};
    auto moved = sqref(ref, id);
    // sqref already ends with nothing at the sheet's removal. sheetRemoved repeats the check for
    // the case where the sheet is removed.
    if (!moved || sheetRemoved(id)) return std::nullopt;
    // The sheet is reported by its final name, after every rename.
    return std::pair{final_.at(id), *moved};
  }

 private:
  // Gives an empty name for an id the snapshot lacks, which followFormula receives as-is.
  static std::string nameIn(const Step& s, std::string_view id) {
    auto it = s.names.find(std::string(id));
    return it != s.names.end() ? it->second : std::string();
  }
  // One entry per carried edit, in order.
  std::vector<Step> steps_;
  // Ids of removed sheets in edit order; a sheet removed twice appears twice.
  std::vector<std::string> removed_;
  Names final_;
};

// Prefix test; a prefix longer than `s` compares only the whole of `s` and fails.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Parses a whole int32 after trimming XML whitespace: "" gives nothing, "12x" gives nothing, "+5"
// gives nothing (from_chars takes no plus sign), and a value beyond int32 gives nothing.
std::optional<std::int32_t> intOf(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// 0 when the reference cannot be parsed, so two unreadable references compare as equal sizes.
std::int32_t widthOf(std::string_view ref) {
  auto r = kit::parseA1(ref);
  return r ? r->range.columnCount() : 0;
}
std::int32_t heightOf(std::string_view ref) {
  auto r = kit::parseA1(ref);
  return r ? r->range.rowCount() : 0;
}

/// The rules for one carried text.
class Follower {
 public:
  // Keeps a reference to the Replay, which must outlive the Follower; owner_ is the sheet the text
  // belongs to and drives every unqualified reference.
  Follower(const Replay& replay, std::string_view owner) : r_(replay), owner_(owner) {}

  // A start tag with its range attribute `key` followed; `removed` set when nothing is left.
  std::string followRef(std::string_view tag, std::string_view key, bool& removed) const {
    auto v = tagAttr(tag, key);
    if (!v) return std::string(tag);
    auto moved = r_.sqref(*v, owner_);
    if (!moved) {
      removed = true;
      return std::string(tag);
    }
    return *moved == *v ? std::string(tag) : withTagAttr(tag, key, *moved);
  }

  // As followRef for a range that spans a table or filter: moves inside it leave it in place.
  std::string followSpan(std::string_view tag, std::string_view key, bool& removed) const {
    // Only a plain single unqualified range without '$' gets the span rule; sheet-qualified,
    // absolute or multi-range values follow as ordinary references.
    auto v = tagAttr(tag, key);
    if (!v) return std::string(tag);
    auto a1 = kit::parseA1(*v);
    if (!a1 || !a1->sheetName.empty() || v->find('$') != std::string::npos || v->find(' ') != std::string::npos) {
      return followRef(tag, key, removed);
    }
    auto moved = r_.span(a1->range, owner_);
    if (!moved) {
      removed = true;
      return std::string(tag);
    }
    if (*moved == a1->range) return std::string(tag);
    return withTagAttr(tag, key, kit::formatA1(*moved));
  }

  // Rewrites range attributes of listed elements anywhere below; texts of `f`-like elements as formulas.
  XmlRewriter refsAndFormulas(std::initializer_list<std::string_view> refElements, std::initializer_list<std::string_view> formulaTexts,
                              std::string_view formulaSheet) const {
    // The lists and the sheet name are copied into locals captured by value, because the returned
    // rewriter outlives the initializer_list arrays and the string_view.
    XmlRewriter rw;
    std::vector<std::string_view> refs(refElements), texts(formulaTexts);
    std::string sheet(formulaSheet);
    rw.element = [this, refs](const XmlElement& el, const Parents&, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      std::string tag(el.startTag);
      if (std::find(refs.begin(), refs.end(), el.local) != refs.end()) {
        bool removed = false;
        // Both attribute names are tried on each listed element; a reference that no longer exists
        // leaves the tag as captured, since `removed` is not consulted here.
        for (auto key : {"ref", "sqref"}) tag = followRef(tag, key, removed);
      }
      return recurse(std::move(tag));
    };
    rw.text = [this, texts, sheet](std::string_view text, const Parents& parents) -> std::optional<std::string> {
      // Only text whose immediate parent is one of the listed elements is read as a formula;
      // unchanged text returns nothing and stays as captured.
      if (std::find(texts.begin(), texts.end(), parents.back()) == texts.end()) return std::nullopt;
      std::string next = r_.formula(text, sheet);
      if (next == text) return std::nullopt;
      return next;
    };
    return rw;
  }

  // The filter and sort parts of an autoFilter (of a table or of the sheet)
  // or a sortState: ranges follow, filter columns are renumbered by where
  // their column went, and filters or sort keys on removed columns go.
  // Nothing when `el` is none of them; else its text, or an empty inner
  // value when it has no place left.
  std::optional<std::optional<std::string>> filterPart(const XmlElement& el, const XmlRewriter::Recurse& recurse,
                                                       const Replay::Columns*& filter) const {
    if (el.local == "autoFilter") {
      auto ref = tagAttr(el.startTag, "ref");
      auto range = ref ? kit::parseA1(*ref) : std::nullopt;
      std::optional<Replay::Columns> cols;
      // A sheet-qualified or unreadable ref gets no column map, and the filterColumns below keep
      // their colIds.
      if (range && range->sheetName.empty()) {
        cols = r_.columns(range->range, owner_);
        if (!cols) return std::optional<std::string>();
      }
      bool removed = false;
      std::string tag = followSpan(el.startTag, "ref", removed);
      if (removed) return std::optional<std::string>();
      // `cols` lives in this call, so the pointer is valid only while its children are walked; the
      // outer map is put back afterwards.
      const Replay::Columns* outer = filter;
      filter = cols ? &*cols : nullptr;
      std::string out = recurse(std::move(tag));
      filter = outer;
      return std::optional<std::string>(std::move(out));
    }
    if (el.local == "filterColumn") {
      auto id = intOf(tagAttr(el.startTag, "colId").value_or(""));
      // With no map or no readable colId, the column passes with its colId as is.
      if (!filter || !id) return std::optional<std::string>(recurse(std::string(el.startTag)));
      auto moved = filter->newOffset(*id);
      // With source {0,2}, colId 1 has no place and its filterColumn is dropped, while colId 2 is
      // rewritten to 1.
      if (!moved) return std::optional<std::string>();
      std::string tag = *moved == *id ? std::string(el.startTag) : withTagAttr(el.startTag, "colId", std::to_string(*moved));
      return std::optional<std::string>(recurse(std::move(tag)));
    }
    if (el.local == "sortState" || el.local == "sortCondition") {
      bool removed = false;
      // The sortState's own ref spans the sorted block, while each sortCondition's ref is a plain
      // column reference and moves as one.
      std::string tag = el.local == "sortState" ? followSpan(el.startTag, "ref", removed) : followRef(el.startTag, "ref", removed);
      if (removed) return std::optional<std::string>();
      return std::optional<std::string>(recurse(std::move(tag)));
    }
    return std::nullopt;
  }

  // Wraps the formula-following handler; `dropped` gathers every reason the table cannot stand,
  // and any of them discards the whole result.
  std::optional<std::string> table(std::string_view xml) const {
    bool dropped = false;
    std::optional<Replay::Columns> cols;
    const Replay::Columns* filter = nullptr;
    XmlRewriter rw = refsAndFormulas({}, {"calculatedColumnFormula", "totalsRowFormula"}, owner_);
    auto inner = rw.element;
    rw.element = [&, inner](const XmlElement& el, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      // The root is walked first, so `cols` is set before tableColumns and the autoFilter are
      // reached.
      if (parents.empty() && el.local == "table") {
        auto ref = tagAttr(el.startTag, "ref");
        auto range = ref ? kit::parseA1(*ref) : std::nullopt;
        if (range) {
          // Nothing here means the table's range was removed entirely.
          cols = r_.columns(range->range, owner_);
          // A query table maps its fields to the columns one by one: it is not rebuilt.
          if (!cols || (!cols->identity() && tagAttr(el.startTag, "tableType") == std::optional<std::string>("queryTable"))) {
            dropped = true;
          }
        }
        bool removed = false;
        std::string tag = followSpan(el.startTag, "ref", removed);
        if (removed) dropped = true;
        return recurse(std::move(tag));
      }
      // The column list is rebuilt only when columns changed order or count, and only for the
      // direct child of a table still standing.
      if (parents.size() == 1 && el.local == "tableColumns" && cols && !cols->identity() && !dropped) {
        auto rebuilt = tableColumns(el, *cols, inner);
        if (!rebuilt) dropped = true;
        // On failure the original text is returned just to finish the walk; the flag discards the
        // result anyway.
        return rebuilt.value_or(std::string(el.whole));
      }
      // The table's own autoFilter and sortState follow through the shared filter rules, with
      // `filter` tracking the nesting.
      if (auto done = filterPart(el, recurse, filter)) return *done;
      return inner(el, parents, recurse);
    };
    // rewriteXml can throw XmlRewriteError; followEdits catches it.
    std::string out = detail::rewriteXml(xml, rw);
    if (dropped) return std::nullopt;
    return out;
  }

  // The tableColumn elements in the order of the table's columns now: kept
  // ones as they were (their formulas followed), new ones with fresh ids and
  // names. Nothing when no column is left or the list cannot be read.
  std::optional<std::string> tableColumns(const XmlElement& el, const Replay::Columns& cols, const decltype(XmlRewriter::element)& follow) const {
    // First collects each tableColumn's followed text, name and the highest id. Other root-level
    // children are dropped from the list, and then the body is built in the new column order.
    std::vector<std::string> items;
    std::vector<std::string> names;
    std::string qname;
    long maxId = 0;
    XmlRewriter collect;
    collect.text = refsAndFormulas({}, {"calculatedColumnFormula", "totalsRowFormula"}, owner_).text;
    collect.element = [&](const XmlElement& c, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      // Deeper elements go through the caller's handler, so their formulas follow as elsewhere in
      // the table.
      if (!parents.empty()) return follow(c, parents, recurse);
      if (c.local != "tableColumn") return std::string();
      qname = std::string(c.qname);
      if (auto id = intOf(tagAttr(c.startTag, "id").value_or(""))) maxId = std::max<long>(maxId, *id);
      names.push_back(tagAttr(c.startTag, "name").value_or(""));
      items.push_back(recurse(std::string(c.startTag)));
      return std::string();
    };
    detail::rewriteXml(el.content, collect);
    // No listed columns, or a range where every slot is -1, leaves nothing to write.
    if (items.empty() || std::ranges::count(cols.source, -1) == static_cast<std::ptrdiff_t>(cols.source.size())) return std::nullopt;
    std::vector<std::string> kept;
    // The check runs over every slot before any text is built, so an out-of-range offset fails the
    // whole list.
    for (auto k : cols.source) {
      if (k >= 0 && static_cast<std::size_t>(k) >= items.size()) return std::nullopt;  // fewer columns listed than the range holds
      // Surviving names are kept lowercased with turkishLower, so generated names avoid them
      // without regard to case.
      if (k >= 0) kept.push_back(locale::turkishLower(names[static_cast<std::size_t>(k)]));
    }
    std::string body;
    int nextName = 0;
    for (auto k : cols.source) {
      if (k >= 0) {
        body += items[static_cast<std::size_t>(k)];
        continue;
      }
      std::string name;
      // The counter continues across inserted columns. If the prefix with 1 is already taken, the
      // first new column gets 2 and the next gets 3.
      do {
        name = std::string(texts::kNewTableColumn) + std::to_string(++nextName);
      } while (std::ranges::find(kept, locale::turkishLower(name)) != kept.end());
      kept.push_back(locale::turkishLower(name));
      // A new column reuses the qualified name of the listed elements, so a namespace prefix
      // carries over, and takes the id after the highest one seen.
      body += "<" + qname + " id=\"" + std::to_string(++maxId) + "\" name=\"" + detail::escapedAttr(name) + "\"/>";
    }
    std::string tag(el.startTag);
    // count is rewritten only when the element already has one.
    if (tagAttr(tag, "count")) tag = withTagAttr(tag, "count", std::to_string(cols.source.size()));
    // The end tag is whatever follows the start tag and content within the whole element.
    const std::string_view endTag = el.whole.substr(el.startTag.size() + el.content.size());
    return tag + body + std::string(endTag);
  }

  // Only the location ref under the root is followed; the rest of the definition is walked
  // unchanged.
  std::optional<std::string> pivotTable(std::string_view xml) const {
    bool dropped = false;
    XmlRewriter rw;
    rw.element = [&](const XmlElement& el, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      // A pivot whose location lost rows or columns, or was removed, flags the whole part to be
      // dropped.
      if (el.local == "location" && parents.size() == 1) {
        auto before = tagAttr(el.startTag, "ref");
        bool removed = false;
        std::string tag = followRef(el.startTag, "ref", removed);
        auto after = tagAttr(tag, "ref");
        // The layout is recorded cell by cell: a pivot cut through cannot be written back.
        if (removed || (before && after && (widthOf(*before) != widthOf(*after) || heightOf(*before) != heightOf(*after)))) {
          dropped = true;
        }
        return recurse(std::move(tag));
      }
      // Every other element is rebuilt from its own start tag, so nested locations deeper down are
      // not matched.
      return recurse(std::string(el.startTag));
    };
    std::string out = detail::rewriteXml(xml, rw);
    if (dropped) return std::nullopt;
    return out;
  }

  // Rewrites only a worksheetSource that gives both sheet and ref; every other element is kept.
  std::string cacheDefinition(std::string_view xml) const {
    XmlRewriter rw;
    rw.element = [&](const XmlElement& el, const Parents&, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      if (el.local != "worksheetSource") return recurse(std::string(el.startTag));
      auto sheet = tagAttr(el.startTag, "sheet");
      auto ref = tagAttr(el.startTag, "ref");
      if (!sheet || !ref) return recurse(std::string(el.startTag));  // a named source stays
      // The sheet is looked up by its name at capture, and the name written back is the one after
      // every rename.
      auto moved = r_.source(*sheet, *ref);
      if (!moved) return recurse(std::string(el.startTag));  // the cache keeps its records; refreshing reports the source
      std::string tag(el.startTag);
      // Each attribute is replaced only when it changed, leaving the tag byte for byte otherwise.
      if (moved->first != *sheet) tag = withTagAttr(tag, "sheet", moved->first);
      if (moved->second != *ref) tag = withTagAttr(tag, "ref", moved->second);
      return recurse(std::move(tag));
    };
    return detail::rewriteXml(xml, rw);
  }

  // Chart formulas are followed with no home sheet, so only references naming a sheet move.
  std::string chart(std::string_view xml) const {
    XmlRewriter rw;
    rw.text = [&](std::string_view text, const Parents& parents) -> std::optional<std::string> {
      if (parents.back() != "f") return std::nullopt;
      std::string next = r_.formula(text, {});
      if (next == text) return std::nullopt;
      return next;
    };
    return detail::rewriteXml(xml, rw);
  }

  // Both the position and the offsets of the anchor's corner live under from or to.
  struct Corner {
    std::int32_t row = 0, col = 0;
    bool rowRemoved = false, colRemoved = false;
  };
  // Needs both col and row as integers; a corner missing either gives nothing, and the anchor is
  // then left as captured.
  static std::optional<Corner> cornerOf(std::string_view anchorContent, std::string_view which) {
    auto content = detail::childText(anchorContent, which);  // decoded; corners hold plain numbers
    if (!content) return std::nullopt;
    auto col = intOf(detail::childText(*content, "col").value_or(""));
    auto row = intOf(detail::childText(*content, "row").value_or(""));
    if (!col || !row) return std::nullopt;
    return Corner{*row, *col};
  }

  // Only anchors directly under the root are followed. An absolute anchor, and any other child
  // such as an absoluteAnchor, is written whole.
  std::string drawing(std::string_view xml) const {
    XmlRewriter rw;
    rw.element = [&](const XmlElement& el, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      if (parents.empty()) return recurse(std::string(el.startTag));  // <xdr:wsDr>
      if (parents.size() != 1 || (el.local != "twoCellAnchor" && el.local != "oneCellAnchor")) return std::string(el.whole);
      const auto editAs = tagAttr(el.startTag, "editAs");
      if (editAs == std::optional<std::string>("absolute")) return std::string(el.whole);
      // A one-cell shape keeps its size: its far corner moves as the near one does.
      const bool keepSize = el.local == "oneCellAnchor" || editAs == std::optional<std::string>("oneCell");
      auto from = cornerOf(el.content, "from");
      if (!from) return std::string(el.whole);
      const auto to = cornerOf(el.content, "to");
      auto follow = [&](const Corner& c) {
        auto p = r_.anchor(c.row, c.col, owner_);
        return Corner{p.row, p.col, p.rowRemoved, p.colRemoved};
      };
      const Corner newFrom = follow(*from);
      std::optional<Corner> newTo;
      if (to) {
        // A one-cell shape moves its far corner by the near corner's shift. For example, from (row
        // 2, col 1) moving to (5, 1) turns a far corner of (8, 3) into (11, 3); otherwise the far
        // corner follows the edits itself.
        newTo = keepSize ? Corner{to->row + newFrom.row - from->row, to->col + newFrom.col - from->col} : follow(*to);
      }
      XmlRewriter inner;
      // Touches only text two levels down, such as from/col or to/rowOff. Offsets drop to 0 when
      // the corner's line was removed, since an offset into a deleted row or column no longer
      // holds.
      inner.text = [&](std::string_view, const Parents& pp) -> std::optional<std::string> {
        if (pp.size() != 2 || (pp[0] != "from" && pp[0] != "to")) return std::nullopt;
        const Corner& before = pp[0] == "from" ? *from : *to;
        if (pp[0] == "to" && !newTo) return std::nullopt;
        const Corner& after = pp[0] == "from" ? newFrom : *newTo;
        if (pp[1] == "col" && after.col != before.col) return std::to_string(after.col);
        if (pp[1] == "row" && after.row != before.row) return std::to_string(after.row);
        if (pp[1] == "rowOff" && after.rowRemoved) return std::string("0");
        if (pp[1] == "colOff" && after.colRemoved) return std::string("0");
        return std::nullopt;
      };
      const std::string_view endTag = el.whole.substr(el.startTag.size() + el.content.size());
      return std::string(el.startTag) + detail::rewriteXml(el.content, inner) + std::string(endTag);
    };
    return detail::rewriteXml(xml, rw);
  }

  // A legacy VML shape: its x:Anchor "col, colOff, row, rowOff, col, colOff, row, rowOff"
  // (offsets in pixels). Excel writes x:MoveWithCells for a shape that stays
  // where it is and x:SizeWithCells for one that moves but keeps its size.
  // A form control's cell link and list range are formulas.
  std::string vmlShape(std::string_view xml) const {
    XmlRewriter rw;
    rw.element = [&](const XmlElement& el, const Parents&, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      if (el.local != "ClientData") return recurse(std::string(el.startTag));
      // A first pass reads the flags among ClientData's direct children, so the Anchor is
      // rewritten correctly whichever comes first.
      bool fixed = false, keepSize = false;
      XmlRewriter flags;
      flags.element = [&](const XmlElement& c, const Parents& pp, const XmlRewriter::Recurse&) -> std::optional<std::string> {
        if (pp.empty() && c.local == "MoveWithCells") fixed = true;
        if (pp.empty() && c.local == "SizeWithCells") keepSize = true;
        return std::string(c.whole);
      };
      detail::rewriteXml(el.content, flags);
      XmlRewriter inner;
      inner.text = [&](std::string_view text, const Parents& pp) -> std::optional<std::string> {
        // Only text directly under a ClientData child counts, such as x:Anchor or x:FmlaLink.
        if (pp.size() != 1) return std::nullopt;
        // A control's linked cell and list range follow whether or not the control moves.
        if (pp[0] == "FmlaLink" || pp[0] == "FmlaRange" || pp[0] == "FmlaTxbx") {
          std::string next = r_.formula(text, owner_);
          if (next == text) return std::nullopt;
          return next;
        }
        // A shape marked to stay in place keeps its anchor.
        if (fixed || pp[0] != "Anchor") return std::nullopt;
        std::int32_t v[8];
        std::size_t at = 0;
        // Requires exactly eight comma-separated integers. A missing or extra comma, or a
        // non-number, leaves the text as captured.
        for (int i = 0; i < 8; ++i) {
          const auto comma = text.find(',', at);
          // Only the eighth value may lack a following comma.
          if ((comma == std::string_view::npos) != (i == 7)) return std::nullopt;
          auto n = intOf(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
          if (!n) return std::nullopt;
          v[i] = *n;
          at = comma + 1;
        }
        const auto from = r_.anchor(v[2], v[0], owner_);
        // The near corner moves with the edits, and its offsets reset where its row or column was
        // removed; the far corner is filled in below.
        std::int32_t out[8] = {from.col, from.colRemoved ? 0 : v[1], from.row, from.rowRemoved ? 0 : v[3], 0, v[5], 0, v[7]};
        if (keepSize) {
          // Keeps the size. If the near column moved from 1 to 3, the far column moves by 2 as
          // well.
          out[4] = v[4] + from.col - v[0];
          out[6] = v[6] + from.row - v[2];
        } else {
          const auto to = r_.anchor(v[6], v[4], owner_);
          out[4] = to.col, out[6] = to.row;
          if (to.colRemoved) out[5] = 0;
          if (to.rowRemoved) out[7] = 0;
        }
        // An unchanged anchor keeps its original spacing.
        if (std::equal(std::begin(out), std::end(out), std::begin(v))) return std::nullopt;
        std::string t;
        for (int i = 0; i < 8; ++i) t += (i ? ", " : "") + std::to_string(out[i]);
        return t;
      };
      const std::string_view endTag = el.whole.substr(el.startTag.size() + el.content.size());
      return std::string(el.startTag) + detail::rewriteXml(el.content, inner) + std::string(endTag);
    };
    return detail::rewriteXml(xml, rw);
  }

  // Elements of `itemName` under the root each with a range attribute; removed ones are dropped.
  std::optional<std::string> list(std::string_view xml, std::string_view itemName, std::string_view key,
                                  std::initializer_list<std::string_view> formulaTexts, bool dropSingleCells = false) const {
    int kept = 0, dropped = 0;
    std::vector<std::string_view> texts(formulaTexts);
    XmlRewriter rw;
    rw.element = [&](const XmlElement& el, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      // The root is excluded even if it shares the item's name.
      if (el.local == itemName && !parents.empty()) {
        bool removed = false;
        std::string tag = followRef(el.startTag, key, removed);
        if (!removed && dropSingleCells) {
          auto ref = tagAttr(tag, key);
          // A ref without ':' names one cell; a merge reduced to one cell, for example, is no
          // longer a merge.
          if (ref && ref->find(':') == std::string::npos) removed = true;
        }
        if (removed) {
          ++dropped;
          // Returning nothing from the element handler drops the element.
          return std::nullopt;
        }
        ++kept;
        return recurse(std::move(tag));
      }
      return recurse(std::string(el.startTag));
    };
    rw.text = [&](std::string_view text, const Parents& parents) -> std::optional<std::string> {
      if (std::find(texts.begin(), texts.end(), parents.back()) == texts.end()) return std::nullopt;
      std::string next = r_.formula(text, owner_);
      if (next == text) return std::nullopt;
      return next;
    };
    std::string out = detail::rewriteXml(xml, rw);
    // An empty container is not written at all.
    if (kept == 0 && dropped > 0) return std::nullopt;
    if (dropped > 0) {
      // The container's count no longer holds.
      const auto close = out.find('>');
      // The count attribute on the root start tag is rewritten to the number kept, only if the
      // root carries one.
      if (close != std::string::npos && tagAttr(std::string_view(out).substr(0, close + 1), "count")) {
        out = withTagAttr(std::string_view(out).substr(0, close + 1), "count", std::to_string(kept)) + out.substr(close + 1);
      }
    }
    return out;
  }

  // The root's own rootKey decides the whole part, while its descendants follow through
  // refsAndFormulas.
  std::optional<std::string> mainRange(std::string_view xml, std::string_view rootKey, std::initializer_list<std::string_view> refElements,
                                       std::initializer_list<std::string_view> formulaTexts) const {
    bool dropped = false;
    XmlRewriter rw = refsAndFormulas(refElements, formulaTexts, owner_);
    auto inner = rw.element;
    rw.element = [&, inner](const XmlElement& el, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      if (parents.empty()) {
        bool removed = false;
        std::string tag = followRef(el.startTag, rootKey, removed);
        if (removed) dropped = true;
        return recurse(std::move(tag));
      }
      return inner(el, parents, recurse);
    };
    std::string out = detail::rewriteXml(xml, rw);
    if (dropped) return std::nullopt;
    return out;
  }

  // A sheet's autoFilter or sortState: nothing when its range was removed.
  std::optional<std::string> filter(std::string_view xml) const {
    // Only the root losing its place drops the part; a filterColumn or sortCondition that goes
    // just leaves out that child.
    bool dropped = false;
    const Replay::Columns* current = nullptr;
    XmlRewriter rw;
    rw.element = [&](const XmlElement& el, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      if (auto done = filterPart(el, recurse, current)) {
        if (parents.empty() && !*done) dropped = true;
        return *done;
      }
      return recurse(std::string(el.startTag));
    };
    std::string out = detail::rewriteXml(xml, rw);
    if (dropped) return std::nullopt;
    return out;
  }

  // x14 conditional formats and validations, sparklines: their xm:sqref decides, xm:f follows.
  std::optional<std::string> extLst(std::string_view xml) const {
    XmlRewriter rw;
    // Children of the element being walked that stay and that go: an element
    // that lost every child it had goes too (an empty list or extension is
    // not valid), one that lost some states its count anew.
    int kept = 0, dropped = 0;
    rw.element = [&](const XmlElement& el, const Parents&, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      // An entry is decided by its sqref child text; if that no longer follows, the entry is
      // dropped before its children are walked.
      const bool entry = el.local == "conditionalFormatting" || el.local == "dataValidation" || el.local == "sparkline";
      if (entry) {
        if (auto sq = detail::childText(el.content, "sqref"); sq && !r_.sqref(*sq, owner_)) {
          ++dropped;
          return std::nullopt;
        }
      }
      // The counters are saved and reset so each element counts only its own children, then
      // restored for the parent's tally.
      const int outerKept = std::exchange(kept, 0), outerDropped = std::exchange(dropped, 0);
      std::string out = recurse(std::string(el.startTag));
      const int mine = kept, lost = dropped;
      kept = outerKept, dropped = outerDropped;
      // Entries themselves, and containers that lost nothing, count as kept by their parent.
      if (entry || lost == 0) {
        ++kept;
        return out;
      }
      // A container that lost every child goes and counts as dropped one level up.
      if (mine == 0) {
        ++dropped;
        return std::nullopt;
      }
      ++kept;
      const auto close = out.find('>');
      const std::string_view tag = std::string_view(out).substr(0, close + 1);
      // The count is restated as the number of surviving children, only where the tag has one.
      if (tagAttr(tag, "count")) out = withTagAttr(tag, "count", std::to_string(mine)) + out.substr(close + 1);
      return out;
    };
    rw.text = [&](std::string_view text, const Parents& parents) -> std::optional<std::string> {
      std::string next;
      if (parents.back() == "sqref") {
        // For an entry that survived, the followed list is used; value_or keeps the text where
        // following gave nothing.
        next = r_.sqref(text, owner_).value_or(std::string(text));
      } else if (parents.back() == "f" || parents.back() == "formula1" || parents.back() == "formula2") {
        next = r_.formula(text, owner_);
      } else {
        return std::nullopt;
      }
      if (next == text) return std::nullopt;
      return next;
    };
    std::string out = detail::rewriteXml(xml, rw);
    // The whole part goes only when something was dropped and nothing at the top level was kept.
    if (dropped > 0 && kept == 0) return std::nullopt;
    return out;
  }

 private:
  // Refers to the Replay given at construction; it is not copied.
  const Replay& r_;
  // The owning sheet's id, used for every sqref, span and formula followed here.
  std::string owner_;
};

}  // namespace

// Chooses the rules by part path or by the sheet element's name. No edits return the text as is,
// and a removed owner sheet returns nothing. An unrecognised path, or text that cannot be walked,
// comes back unchanged.
std::optional<std::string> followEdits(std::string_view path, std::string_view xml, std::string_view ownerSheet,
                                       const kit::CarriedParts& carried) {
  const Replay replay(carried);
  if (replay.empty()) return std::string(xml);
  // A part belonging to a removed sheet is dropped entirely, before any rule runs.
  if (replay.sheetRemoved(ownerSheet)) return std::nullopt;
  const Follower f(replay, ownerSheet);
  try {
    // Relationship parts under these folders are not rewritten; they fall through to the unchanged
    // return.
    if (startsWith(path, "xl/tables/") && !path.ends_with(".rels")) return f.table(xml);
    if (startsWith(path, "xl/pivotTables/") && !path.ends_with(".rels")) return f.pivotTable(xml);
    if (startsWith(path, "xl/pivotCache/pivotCacheDefinition")) return f.cacheDefinition(xml);
    if (startsWith(path, "xl/charts/") && !path.ends_with(".rels")) return f.chart(xml);
    if (startsWith(path, "xl/drawings/drawing") && path.ends_with(".xml")) return f.drawing(xml);
    if (startsWith(path, "xl/threadedComments/")) return f.list(xml, "threadedComment", "ref", {});
    if (startsWith(path, "xl/comments") && path.ends_with(".xml")) return f.list(xml, "comment", "ref", {});
    if (path == "conditionalFormatting") return f.mainRange(xml, "sqref", {}, {"formula"});
    if (path == "autoFilter" || path == "sortState") return f.filter(xml);
    if (path == "protectedRanges") return f.list(xml, "protectedRange", "sqref", {});
    if (path == "dataValidations") return f.list(xml, "dataValidation", "sqref", {"formula1", "formula2"});
    if (path == "hyperlinks") return f.list(xml, "hyperlink", "ref", {});
    if (path == "mergeCells") return f.list(xml, "mergeCell", "ref", {}, true);
    if (path == "extLst") return f.extLst(xml);
    if (path == "vml") return f.vmlShape(xml);
  } catch (const detail::XmlRewriteError&) {
    // Text we cannot walk is written as captured rather than lost.
  }
  return std::string(xml);
}

namespace {

// A column name as a table part writes it: control characters, and text that
// would read as such an escape, in the _xHHHH_ form.
std::string encodedColumnName(std::string_view text) {
  // Four uppercase hex digits of the value's low 16 bits.
  auto hex4 = [](unsigned v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string{kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  };
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      out += "_x" + hex4(c) + "_";
    } else if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) && isHex(text[i + 3]) && isHex(text[i + 4]) &&
               isHex(text[i + 5]) && text[i + 6] == '_') {
      out += "_x005F_";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Trims the same four whitespace characters as intOf.
std::string_view trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Renames tableColumn names to the trimmed text of the header cells, in two passes. The table is
// returned as is when it has no plain range, no header row, no columns, unwalkable text or no name
// change.
std::string followHeaderCells(std::string_view tableXml,
                              const std::function<std::string(std::int32_t row, std::int32_t col)>& headerText) {
  std::optional<kit::CellRange> range;
  std::vector<std::string> olds, news;
  bool header = true;
  // First pass: the range and the names as they are.
  XmlRewriter read;
  read.element = [&](const XmlElement& el, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
    if (parents.empty() && el.local == "table") {
      if (auto ref = tagAttr(el.startTag, "ref")) {
        if (auto a1 = kit::parseA1(*ref); a1 && a1->sheetName.empty()) range = a1->range;
      }
      // headerRowCount absent or unreadable counts as 1; only 0 means no header row.
      header = intOf(tagAttr(el.startTag, "headerRowCount").value_or("1")).value_or(1) != 0;
      return recurse(std::string(el.startTag));
    }
    if (parents.size() == 1 && el.local == "tableColumns") return recurse(std::string(el.startTag));
    // Only tableColumn elements under tableColumns under the root are read; everything else is
    // kept whole and not walked.
    if (parents.size() == 2 && el.local == "tableColumn") olds.push_back(tagAttr(el.startTag, "name").value_or(""));
    return std::string(el.whole);
  };
  try {
    detail::rewriteXml(tableXml, read);
  } catch (const detail::XmlRewriteError&) {
    return std::string(tableXml);
  }
  if (!range || !header || olds.empty()) return std::string(tableXml);
  // Each name is checked against the names already given and those still to come,
  // so the table's names stay unique whichever columns keep theirs.
  for (std::size_t k = 0; k < olds.size(); ++k) {
    std::string name = olds[k];
    // Columns beyond the range's width keep their old names.
    if (static_cast<std::int32_t>(k) < range->columnCount()) {
      const std::string text(trimmed(headerText(range->startRow, range->startColumn + static_cast<std::int32_t>(k))));
      const std::string candidate = encodedColumnName(text);
      const std::string lower = locale::turkishLower(candidate);
      // An empty header cell keeps the old name.
      bool taken = text.empty();
      for (std::size_t j = 0; j < olds.size() && !taken; ++j) {
        // Compares against new names for earlier columns and old names for later ones. With olds
        // {A, B} and headers {b, x}, column 0's "b" clashes with the later "B" and keeps "A",
        // while column 1 becomes "x".
        if (j != k && locale::turkishLower(j < k ? news[j] : olds[j]) == lower) taken = true;
      }
      if (!taken) name = candidate;
    }
    news.push_back(std::move(name));
  }
  if (news == olds) return std::string(tableXml);
  std::size_t next = 0;
  XmlRewriter write;
  write.element = [&](const XmlElement& el, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
    // Walks down only through the root and tableColumns, so tableColumn elements are counted in
    // document order.
    if (parents.empty() || (parents.size() == 1 && el.local == "tableColumns")) return recurse(std::string(el.startTag));
    if (parents.size() == 2 && el.local == "tableColumn") {
      const std::size_t k = next++;
      // Only the name attribute changes; the rest of the element is copied as captured.
      if (k < news.size() && news[k] != olds[k]) return withTagAttr(el.startTag, "name", news[k]) + std::string(el.whole.substr(el.startTag.size()));
    }
    return std::string(el.whole);
  };
  return detail::rewriteXml(tableXml, write);
}

// Lists carried items that the edits removed, or that gained #REF! errors, as lines for the user.
// Only tables, pivots, charts and the sheet elements named below are checked, and the list is
// empty when there are no edits.
std::vector<std::string> carriedLossList(const kit::SideRecords& records) {
  std::vector<std::string> out;
  if (!records.passthrough || !records.passthrough->carried || records.passthrough->carried->edits.empty()) return out;
  const kit::CarriedParts& c = *records.passthrough->carried;
  const Replay replay(c);
  auto sheetName = [&](const std::string& id) {
    auto it = replay.finalNames().find(id);
    // Falls back to the sheet id when no name is known.
    return it != replay.finalNames().end() ? it->second : id;
  };
  auto reason = [&](const std::string& owner) {
    // Distinguishes a lost sheet from lost cells, using the owner's id.
    return std::string(replay.sheetRemoved(owner) ? texts::kLossSheetRemoved : texts::kLossCellsRemoved);
  };
  // True when following added #REF! occurrences; one before and two after reports an error.
  auto refErrors = [](std::string_view before, const std::string& after) {
    std::size_t a = 0, b = 0;
    for (std::size_t p = before.find("#REF!"); p != std::string_view::npos; p = before.find("#REF!", p + 1)) ++a;
    for (std::size_t p = after.find("#REF!"); p != std::string::npos; p = after.find("#REF!", p + 1)) ++b;
    return b > a;
  };
  for (const auto& [path, part] : c.parts) {
    const bool table = startsWith(path, "xl/tables/") && !path.ends_with(".rels");
    const bool pivot = startsWith(path, "xl/pivotTables/") && !path.ends_with(".rels");
    const bool chart = startsWith(path, "xl/charts/") && !path.ends_with(".rels");
    if (!table && !pivot && !chart) continue;
    auto followed = followEdits(path, part.bytes, part.ownerSheet, c);
    std::string name;
    // Finds the root start tag by skipping past any XML declaration's "?>", then taking the first
    // '<' and the '>' after it.
    if (auto close = part.bytes.find('>', part.bytes.find("<", part.bytes.find("?>") == std::string::npos ? 0 : part.bytes.find("?>") + 2));
        close != std::string::npos) {
      const auto open = part.bytes.rfind('<', close);
      const std::string_view tag = std::string_view(part.bytes).substr(open, close - open + 1);
      // displayName is preferred, then name, then nothing.
      name = tagAttr(tag, "displayName").value_or(tagAttr(tag, "name").value_or(""));
    }
    // Without a name, the part is reported by its file name after the last '/'.
    if (name.empty()) name = path.substr(path.rfind('/') + 1);
    const std::string_view kind = table ? texts::kLossTable : pivot ? texts::kLossPivot : texts::kLossChart;
    if (!followed) {
      out.push_back(name + " " + std::string(kind) + ": " + reason(part.ownerSheet));
    } else if (refErrors(part.bytes, *followed)) {
      out.push_back(name + " " + std::string(kind) + ": " + std::string(texts::kLossRefErrors));
    }
  }
  // The sheet elements that are reported and the text naming each kind; vml is not among them.
  static const std::map<std::string_view, std::string_view> kElementKinds{
      {"conditionalFormatting", texts::kLossConditionalFormat}, {"autoFilter", texts::kLossAutoFilter},
      {"sortState", texts::kLossSortState},                     {"protectedRanges", texts::kLossProtectedRanges},
      {"dataValidations", texts::kLossValidations},             {"hyperlinks", texts::kLossHyperlinks},
      {"mergeCells", texts::kLossMerges},                       {"extLst", texts::kLossExtensions}};
  for (const auto& [sheetId, elements] : c.sheets) {
    for (const auto& el : elements) {
      auto kind = kElementKinds.find(el.name);
      if (kind == kElementKinds.end()) continue;
      // Each element's name serves as the path that followEdits dispatches on.
      auto followed = followEdits(el.name, el.xml, sheetId, c);
      const std::string who = sheetName(sheetId) + " " + std::string(texts::kLossOfSheet) + " " + std::string(kind->second);
      if (!followed) {
        out.push_back(who + ": " + reason(sheetId));
      } else if (refErrors(el.xml, *followed)) {
        out.push_back(who + ": " + std::string(texts::kLossRefErrors));
      }
    }
  }
  return out;
}

}  // namespace telvo::excel
