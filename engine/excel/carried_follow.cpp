// Carried parts and elements following the structural edits made since they
// were captured. Every reference value is replayed through the edits in
// order, with the sheet names in force at each step (the names at capture,
// then the renames), by the kit's one shifter. Only attribute values and text
// nodes change; everything else is written back byte for byte.

#include "excel/carried_follow.hpp"

#include "excel/texts.hpp"
#include "excel/xml_rewrite.hpp"
#include "kit/formula/shift.hpp"
#include "kit/formula/value.hpp"
#include "kit/types.hpp"

#include <algorithm>
#include <charconv>
#include <map>

namespace telvo::excel {

namespace {

using detail::tagAttr;
using detail::withTagAttr;
using detail::XmlElement;
using detail::XmlRewriter;
using Kind = kit::StructuralEdit::Kind;
using Parents = std::vector<std::string_view>;
using Names = std::map<std::string, std::string>;

struct Step {
  const kit::StructuralEdit* edit;
  Names names;  // sheet id → name before this edit
};

/// The edits with the names in force before each.
class Replay {
 public:
  explicit Replay(const kit::CarriedParts& carried) {
    Names names = carried.sheetNames;
    for (const auto& e : carried.edits) {
      steps_.push_back({&e, names});
      if (e.kind == Kind::RenameSheet) names[e.sheetId] = e.newName;
      if (e.kind == Kind::RemoveSheet) removed_.push_back(e.sheetId);
    }
    final_ = std::move(names);
  }

  bool empty() const { return steps_.empty(); }
  bool sheetRemoved(std::string_view id) const {
    return !id.empty() && std::find(removed_.begin(), removed_.end(), id) != removed_.end();
  }
  const Names& finalNames() const { return final_; }

  /// A space-separated range list of sheet `id`; nothing when all of it was removed.
  std::optional<std::string> sqref(std::string_view text, std::string_view id) const {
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

  /// A formula living on sheet `id` (empty: on none, so only qualified references follow).
  std::string formula(std::string_view text, std::string_view id) const {
    std::string cur(text);
    for (const auto& s : steps_) {
      cur = kit::formula::followFormula(*s.edit, nameIn(s, s.edit->sheetId), id.empty() ? std::string() : nameIn(s, id), cur);
    }
    return cur;
  }

  struct Anchor {
    std::int32_t row, col;
    bool rowRemoved = false, colRemoved = false;  // the corner's line was removed: its offset no longer holds
  };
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
    if (!moved || sheetRemoved(id)) return std::nullopt;
    return std::pair{final_.at(id), *moved};
  }

 private:
  static std::string nameIn(const Step& s, std::string_view id) {
    auto it = s.names.find(std::string(id));
    return it != s.names.end() ? it->second : std::string();
  }
  std::vector<Step> steps_;
  std::vector<std::string> removed_;
  Names final_;
};

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::optional<std::int32_t> intOf(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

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

  // Rewrites range attributes of listed elements anywhere below; texts of `f`-like elements as formulas.
  XmlRewriter refsAndFormulas(std::initializer_list<std::string_view> refElements, std::initializer_list<std::string_view> formulaTexts,
                              std::string_view formulaSheet) const {
    XmlRewriter rw;
    std::vector<std::string_view> refs(refElements), texts(formulaTexts);
    std::string sheet(formulaSheet);
    rw.element = [this, refs](const XmlElement& el, const Parents&, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      std::string tag(el.startTag);
      if (std::find(refs.begin(), refs.end(), el.local) != refs.end()) {
        bool removed = false;
        for (auto key : {"ref", "sqref"}) tag = followRef(tag, key, removed);
      }
      return recurse(std::move(tag));
    };
    rw.text = [this, texts, sheet](std::string_view text, const Parents& parents) -> std::optional<std::string> {
      if (std::find(texts.begin(), texts.end(), parents.back()) == texts.end()) return std::nullopt;
      std::string next = r_.formula(text, sheet);
      if (next == text) return std::nullopt;
      return next;
    };
    return rw;
  }

  std::optional<std::string> table(std::string_view xml) const {
    bool dropped = false;
    XmlRewriter rw = refsAndFormulas({"autoFilter", "sortState", "sortCondition"}, {"calculatedColumnFormula", "totalsRowFormula"}, owner_);
    auto inner = rw.element;
    rw.element = [&, inner](const XmlElement& el, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      if (parents.empty() && el.local == "table") {
        auto before = tagAttr(el.startTag, "ref");
        bool removed = false;
        std::string tag = followRef(el.startTag, "ref", removed);
        auto after = tagAttr(tag, "ref");
        // A table's columns are listed one by one: a width change would not match them.
        if (removed || (before && after && widthOf(*before) != widthOf(*after))) dropped = true;
        return recurse(std::move(tag));
      }
      return inner(el, parents, recurse);
    };
    std::string out = detail::rewriteXml(xml, rw);
    if (dropped) return std::nullopt;
    return out;
  }

  std::optional<std::string> pivotTable(std::string_view xml) const {
    bool dropped = false;
    XmlRewriter rw;
    rw.element = [&](const XmlElement& el, const Parents& parents, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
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
      return recurse(std::string(el.startTag));
    };
    std::string out = detail::rewriteXml(xml, rw);
    if (dropped) return std::nullopt;
    return out;
  }

  std::string cacheDefinition(std::string_view xml) const {
    XmlRewriter rw;
    rw.element = [&](const XmlElement& el, const Parents&, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      if (el.local != "worksheetSource") return recurse(std::string(el.startTag));
      auto sheet = tagAttr(el.startTag, "sheet");
      auto ref = tagAttr(el.startTag, "ref");
      if (!sheet || !ref) return recurse(std::string(el.startTag));  // a named source stays
      auto moved = r_.source(*sheet, *ref);
      if (!moved) return recurse(std::string(el.startTag));  // the cache keeps its records; refreshing reports the source
      std::string tag(el.startTag);
      if (moved->first != *sheet) tag = withTagAttr(tag, "sheet", moved->first);
      if (moved->second != *ref) tag = withTagAttr(tag, "ref", moved->second);
      return recurse(std::move(tag));
    };
    return detail::rewriteXml(xml, rw);
  }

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

  struct Corner {
    std::int32_t row = 0, col = 0;
    bool rowRemoved = false, colRemoved = false;
  };
  static std::optional<Corner> cornerOf(std::string_view anchorContent, std::string_view which) {
    auto content = detail::childText(anchorContent, which);  // decoded; corners hold plain numbers
    if (!content) return std::nullopt;
    auto col = intOf(detail::childText(*content, "col").value_or(""));
    auto row = intOf(detail::childText(*content, "row").value_or(""));
    if (!col || !row) return std::nullopt;
    return Corner{*row, *col};
  }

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
        newTo = keepSize ? Corner{to->row + newFrom.row - from->row, to->col + newFrom.col - from->col} : follow(*to);
      }
      XmlRewriter inner;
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
        if (pp.size() != 1) return std::nullopt;
        // A control's linked cell and list range follow whether or not the control moves.
        if (pp[0] == "FmlaLink" || pp[0] == "FmlaRange" || pp[0] == "FmlaTxbx") {
          std::string next = r_.formula(text, owner_);
          if (next == text) return std::nullopt;
          return next;
        }
        if (fixed || pp[0] != "Anchor") return std::nullopt;
        std::int32_t v[8];
        std::size_t at = 0;
        for (int i = 0; i < 8; ++i) {
          const auto comma = text.find(',', at);
          if ((comma == std::string_view::npos) != (i == 7)) return std::nullopt;
          auto n = intOf(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
          if (!n) return std::nullopt;
          v[i] = *n;
          at = comma + 1;
        }
        const auto from = r_.anchor(v[2], v[0], owner_);
        std::int32_t out[8] = {from.col, from.colRemoved ? 0 : v[1], from.row, from.rowRemoved ? 0 : v[3], 0, v[5], 0, v[7]};
        if (keepSize) {
          out[4] = v[4] + from.col - v[0];
          out[6] = v[6] + from.row - v[2];
        } else {
          const auto to = r_.anchor(v[6], v[4], owner_);
          out[4] = to.col, out[6] = to.row;
          if (to.colRemoved) out[5] = 0;
          if (to.rowRemoved) out[7] = 0;
        }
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
      if (el.local == itemName && !parents.empty()) {
        bool removed = false;
        std::string tag = followRef(el.startTag, key, removed);
        if (!removed && dropSingleCells) {
          auto ref = tagAttr(tag, key);
          if (ref && ref->find(':') == std::string::npos) removed = true;
        }
        if (removed) {
          ++dropped;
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
    if (kept == 0 && dropped > 0) return std::nullopt;
    if (dropped > 0) {
      // The container's count no longer holds.
      const auto close = out.find('>');
      if (close != std::string::npos && tagAttr(std::string_view(out).substr(0, close + 1), "count")) {
        out = withTagAttr(std::string_view(out).substr(0, close + 1), "count", std::to_string(kept)) + out.substr(close + 1);
      }
    }
    return out;
  }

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

  // x14 conditional formats and validations, sparklines: their xm:sqref decides, xm:f follows.
  std::string extLst(std::string_view xml) const {
    XmlRewriter rw;
    rw.element = [&](const XmlElement& el, const Parents&, const XmlRewriter::Recurse& recurse) -> std::optional<std::string> {
      if (el.local == "conditionalFormatting" || el.local == "dataValidation" || el.local == "sparkline") {
        if (auto sq = detail::childText(el.content, "sqref"); sq && !r_.sqref(*sq, owner_)) return std::nullopt;
      }
      return recurse(std::string(el.startTag));
    };
    rw.text = [&](std::string_view text, const Parents& parents) -> std::optional<std::string> {
      std::string next;
      if (parents.back() == "sqref") {
        next = r_.sqref(text, owner_).value_or(std::string(text));
      } else if (parents.back() == "f" || parents.back() == "formula1" || parents.back() == "formula2") {
        next = r_.formula(text, owner_);
      } else {
        return std::nullopt;
      }
      if (next == text) return std::nullopt;
      return next;
    };
    return detail::rewriteXml(xml, rw);
  }

 private:
  const Replay& r_;
  std::string owner_;
};

}  // namespace

std::optional<std::string> followEdits(std::string_view path, std::string_view xml, std::string_view ownerSheet,
                                       const kit::CarriedParts& carried) {
  const Replay replay(carried);
  if (replay.empty()) return std::string(xml);
  if (replay.sheetRemoved(ownerSheet)) return std::nullopt;
  const Follower f(replay, ownerSheet);
  try {
    if (startsWith(path, "xl/tables/") && !path.ends_with(".rels")) return f.table(xml);
    if (startsWith(path, "xl/pivotTables/") && !path.ends_with(".rels")) return f.pivotTable(xml);
    if (startsWith(path, "xl/pivotCache/pivotCacheDefinition")) return f.cacheDefinition(xml);
    if (startsWith(path, "xl/charts/") && !path.ends_with(".rels")) return f.chart(xml);
    if (startsWith(path, "xl/drawings/drawing") && path.ends_with(".xml")) return f.drawing(xml);
    if (startsWith(path, "xl/threadedComments/")) return f.list(xml, "threadedComment", "ref", {});
    if (startsWith(path, "xl/comments") && path.ends_with(".xml")) return f.list(xml, "comment", "ref", {});
    if (path == "conditionalFormatting") return f.mainRange(xml, "sqref", {}, {"formula"});
    if (path == "autoFilter") return f.mainRange(xml, "ref", {"sortState", "sortCondition"}, {});
    if (path == "sortState") return f.mainRange(xml, "ref", {"sortCondition"}, {});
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

std::vector<std::string> carriedLossList(const kit::SideRecords& records) {
  std::vector<std::string> out;
  if (!records.passthrough || !records.passthrough->carried || records.passthrough->carried->edits.empty()) return out;
  const kit::CarriedParts& c = *records.passthrough->carried;
  const Replay replay(c);
  auto sheetName = [&](const std::string& id) {
    auto it = replay.finalNames().find(id);
    return it != replay.finalNames().end() ? it->second : id;
  };
  auto reason = [&](const std::string& owner) {
    return std::string(replay.sheetRemoved(owner) ? texts::kLossSheetRemoved : texts::kLossCellsRemoved);
  };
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
    if (auto close = part.bytes.find('>', part.bytes.find("<", part.bytes.find("?>") == std::string::npos ? 0 : part.bytes.find("?>") + 2));
        close != std::string::npos) {
      const auto open = part.bytes.rfind('<', close);
      const std::string_view tag = std::string_view(part.bytes).substr(open, close - open + 1);
      name = tagAttr(tag, "displayName").value_or(tagAttr(tag, "name").value_or(""));
    }
    if (name.empty()) name = path.substr(path.rfind('/') + 1);
    const std::string_view kind = table ? texts::kLossTable : pivot ? texts::kLossPivot : texts::kLossChart;
    if (!followed) {
      out.push_back(name + " " + std::string(kind) + ": " + reason(part.ownerSheet));
    } else if (refErrors(part.bytes, *followed)) {
      out.push_back(name + " " + std::string(kind) + ": " + std::string(texts::kLossRefErrors));
    }
  }
  static const std::map<std::string_view, std::string_view> kElementKinds{
      {"conditionalFormatting", texts::kLossConditionalFormat}, {"autoFilter", texts::kLossAutoFilter},
      {"sortState", texts::kLossSortState},                     {"protectedRanges", texts::kLossProtectedRanges},
      {"dataValidations", texts::kLossValidations},             {"hyperlinks", texts::kLossHyperlinks},
      {"mergeCells", texts::kLossMerges},                       {"extLst", texts::kLossExtensions}};
  for (const auto& [sheetId, elements] : c.sheets) {
    for (const auto& el : elements) {
      auto kind = kElementKinds.find(el.name);
      if (kind == kElementKinds.end()) continue;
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
