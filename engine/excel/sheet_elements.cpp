/*
 * Captures worksheet children that the model does not read as self-contained XML, and writes them
 * back into a generated worksheet. On reading, captureSheetElement copies the namespace
 * declarations an element needs from the worksheet root (collected by rootNamespaces) onto the
 * element. It also turns relationship ids and differential style indexes into quoted "@@…@@"
 * placeholders that name the target part, external link or style XML. On writing,
 * sheetElementsToWrite filters and ranks the captured elements by schema order and passes them
 * through followEdits; resolvePlaceholders then swaps the placeholders for shared or fresh
 * relationship ids and style indexes, adding relationships to the sheet's list. hoistedNamespaces
 * finally gathers the elements' own declarations for the new worksheet root.
 */
#include "excel/sheet_elements.hpp"

#include "base/log.hpp"
#include "excel/carried_follow.hpp"
#include "excel/xml_scan.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace telvo::excel::detail {

namespace {

// Every child of a worksheet, in the order the schema requires.
constexpr std::array<std::string_view, 39> kChildOrder = {
    "sheetPr",         "dimension",        "sheetViews",     "sheetFormatPr",   "cols",          "sheetData",
    "sheetCalcPr",     "sheetProtection",  "protectedRanges", "scenarios",      "autoFilter",    "sortState",
    "dataConsolidate", "customSheetViews", "mergeCells",     "phoneticPr",      "conditionalFormatting",
    "dataValidations", "hyperlinks",       "printOptions",   "pageMargins",     "pageSetup",     "headerFooter",
    "rowBreaks",       "colBreaks",        "customProperties", "cellWatches",   "ignoredErrors", "smartTags",
    "drawing",         "legacyDrawing",    "legacyDrawingHF", "drawingHF",      "picture",       "oleObjects",
    "controls",        "webPublishItems",  "tableParts",     "extLst"};

// The children kept as written. The others are read into the model
// (sheetPr, sheetViews, cols, sheetData, merges, validations, hyperlinks,
// page layout, notes), derived on writing (dimension), or kept in the
// passthrough sheet entry (sheetProtection, legacyDrawingHF).
constexpr std::array<std::string_view, 21> kCarried = {
    "sheetCalcPr",   "protectedRanges", "scenarios", "autoFilter",     "sortState",  "dataConsolidate",
    "customSheetViews", "phoneticPr",   "conditionalFormatting", "customProperties", "cellWatches",
    "ignoredErrors", "smartTags",       "drawing",   "drawingHF",      "picture",    "oleObjects",
    "controls",      "webPublishItems", "tableParts", "extLst"};

// Children a worksheet holds many of; of the others only the first is written.
bool repeatable(std::string_view name) { return name == "conditionalFormatting" || name == "AlternateContent"; }

// Relationship attributes are recognised under this strict namespace as well as under kRelNs.
constexpr std::string_view kStrictRelNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";
// Ignorable and the other prefix-list attributes are recognised by this namespace, not by the
// prefix a file happens to use.
constexpr std::string_view kMcNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Splits on XML whitespace and drops empty pieces, so " a  b " gives ["a", "b"]; the pieces are
// views into s.
std::vector<std::string_view> splitSpaces(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    auto j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r' && s[j] != '\n') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The text before the first colon, or empty for an unprefixed name.
std::string_view prefixOf(std::string_view qname) {
  const auto c = qname.find(':');
  return c == std::string_view::npos ? std::string_view{} : qname.substr(0, c);
}

// Markup-compatibility attributes whose values list prefixes or prefixed names; their entries
// count as uses of those prefixes.
bool isMcPrefixList(std::string_view local) {
  return local == "Ignorable" || local == "Requires" || local == "ProcessContent" || local == "MustUnderstand" ||
         local == "PreserveElements" || local == "PreserveAttributes";
}

// A text replacing bytes [begin, end) of the captured element.
struct Edit {
  // Offsets into the raw element text; edits are applied one after another by begin, so they must
  // not overlap.
  std::size_t begin, end;
  std::string text;
};

// Namespace declarations in scope while walking a captured element.
class Scope {
 public:
  // Each declaration is tagged with the depth of the element that made it.
  void push(int depth, std::string prefix, std::string uri) { decls_.push_back({depth, std::move(prefix), std::move(uri)}); }
  // Called at end tags to forget declarations made deeper than the scanner's current depth.
  void popDeeperThan(int depth) {
    while (!decls_.empty() && decls_.back().depth > depth) decls_.pop_back();
  }
  // Searches newest first, so an inner declaration shadows an outer one with the same prefix.
  const std::string* find(std::string_view prefix) const {
    for (auto it = decls_.rbegin(); it != decls_.rend(); ++it) {
      if (it->prefix == prefix) return &it->uri;
    }
    return nullptr;
  }

 private:
  struct Decl {
    int depth;
    std::string prefix, uri;
  };
  std::vector<Decl> decls_;
};

// "../tables/table1.xml": `path` relative to the folder `from`, percent-escaped where a URI needs it.
std::string relativeTarget(std::string_view from, std::string_view path) {
  // Splits on "/"; a trailing slash adds no empty segment.
  auto split = [](std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
      const auto p = s.find('/');
      out.push_back(s.substr(0, p));
      if (p == std::string_view::npos) break;
      s.remove_prefix(p + 1);
    }
    return out;
  };
  const auto a = split(from), b = split(path);
  std::size_t common = 0;
  while (common < a.size() && common + 1 < b.size() && a[common] == b[common]) ++common;
  std::string out;
  // The last segment of path never counts as common, so the file name is always written. From
  // "xl/worksheets" to "xl/tables/table1.xml", one segment is common, giving one "../" and then
  // "tables/table1.xml".
  for (auto i = common; i < a.size(); ++i) out += "../";
  for (auto i = common; i < b.size(); ++i) {
    if (i > common) out += '/';
    for (unsigned char c : b[i]) {
      // Unreserved characters and bytes of 0x80 and above are kept; anything else, such as a
      // space, becomes "%" plus two uppercase hex digits ("%20").
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c >= 0x80) {
        out.push_back(static_cast<char>(c));
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out;
}

}  // namespace

// The index in kChildOrder, or -1 for a name that is no worksheet child.
int worksheetChildRank(std::string_view localName) {
  const auto it = std::find(kChildOrder.begin(), kChildOrder.end(), localName);
  return it == kChildOrder.end() ? -1 : static_cast<int>(it - kChildOrder.begin());
}

// AlternateContent wrappers are carried whatever they hold; orderingName decides where they go.
bool carriesWorksheetChild(std::string_view localName) {
  return localName == "AlternateContent" || std::find(kCarried.begin(), kCarried.end(), localName) != kCarried.end();
}

// An AlternateContent wrapper takes the name of the first element at depth 3, the child inside its
// first branch, so it is placed where that child belongs. Unparsable XML or an empty wrapper gives
// an empty name, which has no rank.
std::string orderingName(const kit::CarriedElement& element) {
  if (element.name != "AlternateContent") return element.name;
  try {
    XmlScanner sc(element.xml);
    for (auto t = sc.next(); t != XmlToken::Eof; t = sc.next()) {
      if (t == XmlToken::Start && sc.depth() == 3) return std::string(localName(sc.name()));
    }
  } catch (const XmlError&) {
  }
  return {};
}

// Percent-encodes bytes up to space, DEL, "%" and the characters that would end or split a
// placeholder or break an attribute, so the escaped text can sit between "@@" markers in an
// attribute; "a b|c" becomes "a%20b%7Cc".
std::string placeholderEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c <= ' ' || c == '%' || c == '@' || c == '|' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&' || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Accepts upper- or lowercase hex; a "%" not followed by two hex digits is kept as it is.
std::string placeholderUnescape(std::string_view s) {
  auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The Ignorable lists are read after every declaration has been seen, because the binding of the
// markup-compatibility prefix may come after Ignorable on the tag. A list whose prefix is bound to
// another namespace is ignored.
RootNamespaces rootNamespaces(std::string_view rootAttrs) {
  RootNamespaces out;
  AttrIter it(rootAttrs);
  std::string_view name, value;
  std::vector<std::pair<std::string_view, std::string_view>> prefixed;
  while (it.next(name, value)) {
    if (name == "xmlns") out.byPrefix[""] = unescapeXml(value);
    else if (name.starts_with("xmlns:")) out.byPrefix[std::string(name.substr(6))] = unescapeXml(value);
    else if (!prefixOf(name).empty()) prefixed.emplace_back(name, value);
  }
  for (const auto& [n, v] : prefixed) {
    const auto ns = out.byPrefix.find(std::string(prefixOf(n)));
    if (ns == out.byPrefix.end() || ns->second != kMcNs || localName(n) != "Ignorable") continue;
    for (auto p : splitSpaces(v)) out.ignorable.emplace_back(p);
  }
  return out;
}

// Copies one element's raw XML so it can stand alone. Prefixes used inside it but declared outside
// are declared on its root tag from the worksheet root's bindings, relationship-id attributes
// become placeholders, and dxfId becomes the referenced style's XML. Gives nothing when the XML
// does not parse, a relationship cannot be kept, or a used prefix is unbound at the root.
std::optional<kit::CarriedElement> captureSheetElement(std::string_view local, std::string_view raw, const RootNamespaces& root,
                                                       const SheetCaptureContext& context) {
  std::vector<Edit> edits;
  std::set<std::string> free;  // prefixes used but not declared inside the element
  bool freeDefault = false;
  std::size_t rootNameEnd = 0;
  bool rootHasIgnorable = false;
  Scope scope;
  auto offsetOf = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - raw.data()); };
  // The xml and xmlns prefixes are bound by XML itself and never need declaring.
  auto use = [&](std::string_view prefix) {
    if (prefix == "xml" || prefix == "xmlns") return;
    if (prefix.empty()) {
      if (!scope.find("")) freeDefault = true;
    } else if (!scope.find(prefix)) {
      free.insert(std::string(prefix));
    }
  };
  // Resolves a prefix in the element's own scope first, then at the worksheet root; empty when it
  // is bound in neither.
  auto uriOf = [&](std::string_view prefix) -> std::string_view {
    if (const auto* u = scope.find(prefix)) return *u;
    const auto r = root.byPrefix.find(std::string(prefix));
    return r == root.byPrefix.end() ? std::string_view{} : std::string_view(r->second);
  };
  // A relationship id as its placeholder; nothing when the target is not kept.
  auto relPlaceholder = [&](std::string_view rid) -> std::optional<std::string> {
    const auto id = unescapeXml(rid);
    const auto rel = std::find_if(context.rels.begin(), context.rels.end(), [&](const Relationship& r) { return r.id == id; });
    if (rel == context.rels.end()) return std::nullopt;
    // External targets keep their type and raw target in the placeholder, escaped so the "|"
    // between them stays unambiguous.
    if (rel->external) return "@@ext:" + placeholderEscape(rel->type) + "|" + placeholderEscape(rel->rawTarget) + "@@";
    // Internal targets must be kept parts and must not hold characters that would end the quoted
    // placeholder or the attribute.
    if (!context.parts || !context.parts->contains(rel->target)) return std::nullopt;
    if (rel->target.find_first_of("\"'<>&@") != std::string::npos) return std::nullopt;
    return "@@" + rel->target + "@@";
  };
  try {
    XmlScanner sc(raw);
    for (auto t = sc.next(); t != XmlToken::Eof; t = sc.next()) {
      if (t == XmlToken::End) {
        scope.popDeeperThan(sc.depth());
        continue;
      }
      if (t != XmlToken::Start) continue;
      const int depth = sc.depth();
      const auto attrs = sc.attrs();
      // The end of the root's tag name is where the copied declarations are inserted.
      if (depth == 1) {
        rootNameEnd = offsetOf(sc.name()) + sc.name().size();
      }
      AttrIter decls(attrs);
      std::string_view name, value;
      // Declarations are pushed before the element's name and attributes are checked, because a
      // tag may declare the prefix it uses.
      while (decls.next(name, value)) {
        if (name == "xmlns") scope.push(depth, "", unescapeXml(value));
        else if (name.starts_with("xmlns:")) scope.push(depth, std::string(name.substr(6)), unescapeXml(value));
      }
      use(prefixOf(sc.name()));
      AttrIter it(attrs);
      while (it.next(name, value)) {
        if (name == "xmlns" || name.starts_with("xmlns:")) continue;
        const auto prefix = prefixOf(name);
        if (!prefix.empty()) use(prefix);
        const auto uri = prefix.empty() ? std::string_view{} : uriOf(prefix);
        // A relationship id that cannot become a placeholder makes the whole element unusable, so
        // capture stops with nothing.
        if (!prefix.empty() && (uri == kRelNs || uri == kStrictRelNs)) {
          auto ph = relPlaceholder(value);
          if (!ph) return std::nullopt;
          edits.push_back({offsetOf(value), offsetOf(value) + value.size(), std::move(*ph)});
        } else if (prefix.empty() && name == "dxfId") {
          const auto index = parseNumber(unescapeXml(value));
          const auto* list = context.dxfXml;
          // In range, the index selects the style's XML, escaped; dxfId="2" refers to the third
          // entry.
          if (list && index && *index >= 0 && *index < static_cast<double>(list->size())) {
            edits.push_back({offsetOf(value), offsetOf(value) + value.size(),
                             "@@dxf:" + placeholderEscape((*list)[static_cast<std::size_t>(*index)]) + "@@"});
          } else {  // a style the file does not have: the rule keeps no format rather than another's
            // The removal runs from the attribute name to one past the value, taking the closing
            // quote with it.
            edits.push_back({offsetOf(name), offsetOf(value) + value.size() + 1, {}});
          }
        } else if ((uri == kMcNs && isMcPrefixList(localName(name))) ||
                   (prefix.empty() && name == "Requires" && uriOf(prefixOf(sc.name())) == kMcNs)) {
          // An Ignorable already on the element's root means no list is added to it later.
          if (depth == 1 && localName(name) == "Ignorable") rootHasIgnorable = true;
          // Each listed item counts as a use: a bare prefix as itself, a qualified name by its
          // prefix.
          for (auto item : splitSpaces(value)) use(prefixOf(item).empty() ? item : prefixOf(item));
        } else if (value.starts_with("@@")) {
          // A value that already begins with "@@" gets its first "@" written as a character
          // reference, so resolvePlaceholders does not take it for a placeholder.
          edits.push_back({offsetOf(value), offsetOf(value) + 1, "&#64;"});
        }
      }
    }
  } catch (const XmlError&) {
    return std::nullopt;
  }
  // No start tag was seen.
  if (rootNameEnd == 0) return std::nullopt;
  // The declarations the element relies on, onto its root tag.
  std::string decls;
  std::vector<std::string> ignorable;
  // A used prefix the worksheet root does not bind cannot be declared, so the element is dropped;
  // a prefix the root marks ignorable is listed again on the element.
  for (const auto& p : free) {
    const auto r = root.byPrefix.find(p);
    if (r == root.byPrefix.end()) return std::nullopt;
    decls += " xmlns:" + p + "=\"" + escapedAttr(r->second) + "\"";
    if (std::find(root.ignorable.begin(), root.ignorable.end(), p) != root.ignorable.end()) ignorable.push_back(p);
  }
  if (freeDefault) {
    const auto d = root.byPrefix.find("");
    // A default namespace equal to kMainNs is not repeated on the element.
    if (d != root.byPrefix.end() && d->second != kMainNs) decls += " xmlns=\"" + escapedAttr(d->second) + "\"";
  }
  // The Ignorable attribute is added only when the element has none of its own. It uses a prefix
  // the root binds to the markup-compatibility namespace, or "mc" when there is none, and declares
  // it when it is not already among the copied declarations.
  if (!ignorable.empty() && !rootHasIgnorable) {
    std::string mc;
    for (const auto& [p, u] : root.byPrefix) {
      if (u == kMcNs && !p.empty()) mc = p;
    }
    if (mc.empty() || !free.contains(mc)) {
      if (mc.empty()) mc = "mc";
      if (!free.contains(mc)) decls += " xmlns:" + mc + "=\"" + std::string(kMcNs) + "\"";
    }
    std::string list;
    for (const auto& p : ignorable) list += (list.empty() ? "" : " ") + p;
    decls += " " + mc + ":Ignorable=\"" + list + "\"";
  }
  std::string out;
  out.reserve(raw.size() + decls.size() + edits.size() * 32);
  out.append(raw.substr(0, rootNameEnd));
  out += decls;
  std::size_t at = rootNameEnd;
  // Edits are applied in order of position, copying the unchanged text between them.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  for (const auto& e : edits) {
    out.append(raw.substr(at, e.begin - at));
    out += e.text;
    at = e.end;
  }
  out.append(raw.substr(at));
  return kit::CarriedElement{std::string(local), std::move(out)};
}

namespace {

// The element with its placeholders resolved; nothing when one cannot be.
std::optional<std::string> resolvePlaceholders(std::string_view xml, const kit::CarriedParts& carried, std::string_view sheetFolder,
                                               RelList& rels, std::map<std::string, std::string>& ridOf,
                                               const std::function<std::uint32_t(std::string_view)>& dxf) {
  // New relationships and ids are collected separately and committed only when the whole element
  // resolves, so a failure leaves rels and ridOf as they were.
  RelList added;
  std::map<std::string, std::string> newIds;
  std::string out;
  out.reserve(xml.size());
  std::size_t at = 0;
  for (auto p = xml.find("@@"); p != std::string_view::npos; p = xml.find("@@", p)) {
    // Only "@@" right after a quote opens a placeholder, and the closing "@@" must be followed by
    // the same quote.
    const char q = p > 0 ? xml[p - 1] : '\0';
    if (q != '"' && q != '\'') {
      p += 2;
      continue;
    }
    const auto e = xml.find(std::string("@@") + q, p + 2);
    if (e == std::string_view::npos) return std::nullopt;
    const auto payload = xml.substr(p + 2, e - p - 2);
    std::string replacement;
    if (payload.starts_with("dxf:")) {
      // The dxf callback turns the style XML into the index written in place of the placeholder.
      replacement = std::to_string(dxf(placeholderUnescape(payload.substr(4))));
    } else {
      std::string key(payload);
      std::string type, target;
      bool external = false;
      if (payload.starts_with("ext:")) {
        const auto bar = payload.find('|');
        if (bar == std::string_view::npos) return std::nullopt;
        type = placeholderUnescape(payload.substr(4, bar - 4));
        target = placeholderUnescape(payload.substr(bar + 1));
        external = true;
      } else {
        // An internal placeholder needs a carried part with a relationship type, and its target is
        // written relative to the sheet's folder.
        const auto part = carried.parts.find(key);
        if (part == carried.parts.end() || part->second.relType.empty()) return std::nullopt;
        type = part->second.relType;
        target = relativeTarget(sheetFolder, key);
      }
      // The same target keeps one id: first one given earlier for this sheet, then one made
      // earlier in this element, otherwise the next number after the existing and new
      // relationships. With three relationships already in rels, the first new target gets rId4
      // and the next gets rId5.
      if (auto known = ridOf.find(key); known != ridOf.end()) {
        replacement = known->second;
      } else if (auto fresh = newIds.find(key); fresh != newIds.end()) {
        replacement = fresh->second;
      } else {
        replacement = "rId" + std::to_string(rels.size() + added.size() + 1);
        added.emplace_back(replacement, type, target, external);
        newIds[key] = replacement;
      }
    }
    out.append(xml.substr(at, p - at));
    out += replacement;
    at = e + 2;
    p = e + 2;
  }
  out.append(xml.substr(at));
  rels.insert(rels.end(), added.begin(), added.end());
  // newIds holds only keys that are absent from ridOf, so the merge moves all of them.
  ridOf.merge(newIds);
  return out;
}

}  // namespace

// Without carried parts or a folder, only dxf and external-link placeholders can resolve; any part
// placeholder fails, and ids are not shared between calls.
std::optional<std::string> resolveStylePlaceholders(std::string_view xml, RelList& rels,
                                                    const std::function<std::uint32_t(std::string_view)>& dxf) {
  static const kit::CarriedParts none;
  std::map<std::string, std::string> ridOf;
  return resolvePlaceholders(xml, none, {}, rels, ridOf, dxf);
}

// A sheet with no carried entry gives an empty list.
std::vector<WrittenElement> sheetElementsToWrite(const kit::CarriedParts& carried, const std::string& sheetId,
                                                 std::string_view sheetPath, RelList& rels,
                                                 const std::function<std::uint32_t(std::string_view)>& dxf) {
  std::vector<WrittenElement> out;
  const auto it = carried.sheets.find(sheetId);
  if (it == carried.sheets.end()) return out;
  const auto folder = folderOf(sheetPath);
  // ridOf is shared by all elements of the sheet, so two elements pointing at the same part use
  // one relationship.
  std::map<std::string, std::string> ridOf;
  std::set<std::string> written;
  for (const auto& element : it->second) {
    auto name = orderingName(element);
    const int rank = worksheetChildRank(name);
    // Elements with no rank, such as AlternateContent wrappers with an empty ordering name, or
    // elements outside kCarried are logged and left out.
    if (rank < 0 || !carriesWorksheetChild(name)) {
      log::write("telvo-xlsx", "carried sheet element <" + element.name + "> is no worksheet child: left out");
      continue;
    }
    // Of a non-repeatable name, only the first element actually written counts; if that first one
    // is left out, a later one can take its place.
    if (!repeatable(name) && written.contains(name)) continue;
    const auto followed = followEdits(element.name, element.xml, sheetId, carried);
    if (!followed) {
      log::write("telvo-xlsx", "carried <" + element.name + "> of sheet " + sheetId + " has no place after the edits: left out");
      continue;
    }
    auto xml = resolvePlaceholders(*followed, carried, folder, rels, ridOf, dxf);
    if (!xml) {
      log::write("telvo-xlsx", "carried <" + element.name + "> of sheet " + sheetId + " points at a part not written: left out");
      continue;
    }
    written.insert(name);
    out.push_back({std::move(name), rank, std::move(*xml)});
  }
  // A stable sort keeps the captured order among elements of the same rank, such as several
  // conditionalFormatting blocks.
  std::stable_sort(out.begin(), out.end(), [](const WrittenElement& a, const WrittenElement& b) { return a.rank < b.rank; });
  return out;
}

// Builds the declaration attributes to add to the worksheet root: each prefix declared on an
// element's root tag and not in rootHas. When a prefix is declared differently twice, the first
// element's URI wins.
std::string hoistedNamespaces(const std::vector<WrittenElement>& elements, const std::vector<std::string>& rootHas) {
  std::map<std::string, std::string> decls;  // prefix → uri
  std::vector<std::string> ignorable;
  for (const auto& e : elements) {
    XmlScanner sc(e.xml);
    try {
      // Elements whose XML does not start with a tag, or does not parse, add nothing.
      if (sc.next() != XmlToken::Start) continue;
    } catch (const XmlError&) {
      continue;
    }
    std::map<std::string, std::string> own;
    AttrIter it(sc.attrs());
    std::string_view name, value;
    std::vector<std::string_view> lists;
    while (it.next(name, value)) {
      if (name.starts_with("xmlns:")) own[std::string(name.substr(6))] = unescapeXml(value);
      else if (localName(name) == "Ignorable" && !prefixOf(name).empty()) lists.push_back(name);
    }
    for (const auto& [p, u] : own) {
      if (std::find(rootHas.begin(), rootHas.end(), p) != rootHas.end()) continue;
      decls.try_emplace(p, u);
    }
    AttrIter again(sc.attrs());
    while (again.next(name, value)) {
      const auto p = std::string(prefixOf(name));
      // Only Ignorable lists whose prefix the element itself binds to the markup-compatibility
      // namespace are read.
      if (localName(name) != "Ignorable" || p.empty() || !own.contains(p) || own[p] != kMcNs) continue;
      for (auto item : splitSpaces(value)) {
        const std::string s(item);
        // Only prefixes the root will declare with the same namespace.
        const auto d = decls.find(s);
        if (!own.contains(s) || d == decls.end() || d->second != own[s]) continue;
        if (std::find(ignorable.begin(), ignorable.end(), s) == ignorable.end()) ignorable.push_back(s);
      }
    }
  }
  std::string out;
  std::string mc;
  // The map orders prefixes alphabetically, so the first hoisted prefix bound to the
  // markup-compatibility namespace is the one used for Ignorable.
  for (const auto& [p, u] : decls) {
    out += " xmlns:" + p + "=\"" + escapedAttr(u) + "\"";
    if (u == kMcNs && mc.empty()) mc = p;
  }
  // When no such prefix is hoisted, "mc" is declared for it.
  if (!ignorable.empty()) {
    if (mc.empty()) {
      mc = "mc";
      if (decls.contains(mc)) return out;  // "mc" bound elsewhere: the elements keep their own lists
      out += " xmlns:mc=\"" + std::string(kMcNs) + "\"";
    }
    std::string list;
    for (const auto& p : ignorable) list += (list.empty() ? "" : " ") + p;
    out += " " + mc + ":Ignorable=\"" + list + "\"";
  }
  return out;
}

}  // namespace telvo::excel::detail
