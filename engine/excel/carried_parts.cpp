// Capture of the parts the writer does not make from the model, and the
// plan that decides which of them a save writes back.

#include "excel/carried_parts.hpp"

#include "base/log.hpp"

#include "excel/carried_follow.hpp"
#include "excel/passthrough.hpp"
#include "kit/side_records.hpp"
#include "kit/types.hpp"
#include "kit/workbook.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <sstream>

namespace telvo::excel::detail {

namespace {

// Lower-cases ASCII letters only; the cast to unsigned char keeps std::tolower defined for bytes
// above 127.
std::string lower(std::string_view s) {
  std::string o(s);
  for (auto& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

// Only the last path segment is searched for a dot, so "xl.d/media" gives "" and
// "xl/media/Image1.PNG" gives "png".
std::string extensionOf(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return lower(path.substr(dot + 1));
}

// Workbook relationships whose targets the writer makes from the model (or drops, as calcChain goes stale).
bool modelledWorkbookRel(const Relationship& r) {
  // Each suffix is tested with relIs; the first match ends the search.
  for (auto s : {"/worksheet", "/styles", "/sharedStrings", "/calcChain", "/externalLink", "/vbaProject", "/extended-properties",
                 "/core-properties", "/person"}) {
    if (relIs(r, s)) return true;
  }
  return false;
}

// Worksheet relationships the writer makes from the model: notes, threaded comments, their VML, links.
bool modelledSheetRel(const Relationship& r) {
  return relIs(r, "/comments") || relIs(r, "/threadedComment") || relIs(r, "/vmlDrawing") || relIs(r, "/hyperlink");
}

// Our own Python part: the writer makes it from the package extras.
bool isPythonPart(std::string_view xml) { return xml.find(kPythonNamespace) != std::string_view::npos; }

// Both maps come from [Content_Types].xml; contentTypeOf looks at an Override before it looks at a
// Default.
struct ContentTypes {
  std::map<std::string, std::string> overrides;  ///< path (no leading slash) → type
  std::map<std::string, std::string> defaults;   ///< lower-case extension → type
};

// A missing or unreadable [Content_Types].xml gives empty maps, so contentTypeOf then finds no
// type for any part.
ContentTypes readContentTypes(ZipReader& zip) {
  ContentTypes ct;
  auto xml = zip.read("[Content_Types].xml");
  pugi::xml_document doc;
  if (!xml || !loadXml(doc, *xml)) return ct;
  for (auto n = doc.document_element().first_child(); n; n = n.next_sibling()) {
    if (lname(n) == "Override") {
      std::string part = attrText(n, "PartName");
      // PartName carries a leading slash, while the zip paths used as keys elsewhere in this file
      // do not.
      if (part.starts_with('/')) part.erase(0, 1);
      ct.overrides[part] = attrText(n, "ContentType");
    } else if (lname(n) == "Default") {
      // Lower-cased so the key matches what extensionOf returns.
      ct.defaults[lower(attrText(n, "Extension"))] = attrText(n, "ContentType");
    }
  }
  return ct;
}

// Slicer and timeline caches name pivot tables by the workbook's sheetId: made "@@tab:<kit sheet id>@@".
std::string placeTabIds(std::string xml, const std::map<std::string, std::string>& kitIdOfNumber) {
  static const std::string key = "tabId=\"";
  std::string out;
  std::size_t from = 0;
  // Each match is looked at in turn; `from` marks how much of `xml` has been copied into `out`.
  for (auto p = xml.find(key); p != std::string::npos; p = xml.find(key, p + 1)) {
    // A match needs whitespace before it, so an attribute whose name only ends in "tabId" is not
    // taken.
    if (p == 0 || !std::isspace(static_cast<unsigned char>(xml[p - 1]))) continue;
    const auto v = p + key.size();
    const auto q = xml.find('"', v);
    if (q == std::string::npos) break;
    auto it = kitIdOfNumber.find(xml.substr(v, q - v));
    // A number with no kit sheet id is left as written.
    if (it == kitIdOfNumber.end()) continue;
    // Copies up to and including the opening quote. The closing quote stays in the tail because
    // `from` becomes q. Example: ` tabId="3"` with {"3": "s2"} becomes ` tabId="@@tab:s2@@"`.
    out.append(xml, from, v - from);
    out += "@@tab:" + it->second + "@@";
    from = q;
  }
  // `from` is past the first replacement once any replacement is made, so 0 means nothing changed
  // and the input is returned as it came.
  if (from == 0) return xml;
  out.append(xml, from);
  return out;
}

// A plain text search: the name may appear anywhere in the part, not only as its root element.
bool isCacheWithTabs(std::string_view xml) {
  return xml.find("slicerCacheDefinition") != std::string_view::npos || xml.find("timelineCacheDefinition") != std::string_view::npos;
}

// The namespace a prefix is bound to at `n`.
std::string_view namespaceOf(pugi::xml_node n, std::string_view prefix) {
  // An empty prefix looks for the default declaration. Walking up the ancestors makes the nearest
  // declaration win. The returned view points into the document and lives only as long as the
  // document does.
  const std::string decl = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (; n; n = n.parent()) {
    if (auto a = n.attribute(decl.c_str())) return a.value();
  }
  return {};
}

constexpr std::string_view kOfficeNs = "urn:schemas-microsoft-com:office:office";

// Calls `fn(attribute, element)` for every relationship id of a subtree
// (r:id, r:embed … whatever the prefix, and VML's o:relid), depth first;
// stops and answers false as soon as fn does.
template <class Fn>
bool forEachRelId(pugi::xml_node top, Fn&& fn) {
  // An explicit stack stands in for recursion. Children are pushed in order and popped from the
  // back, so siblings are visited last first.
  std::vector<pugi::xml_node> stack{top};
  while (!stack.empty()) {
    auto e = stack.back();
    stack.pop_back();
    for (auto a = e.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      const auto colon = name.find(':');
      // Unprefixed attributes are never treated as relationship ids, and namespace declarations
      // are never treated as ids either.
      if (colon == std::string_view::npos || name.starts_with("xmlns")) continue;
      const auto ns = namespaceOf(e, name.substr(0, colon));
      // The prefix is resolved through namespaceOf, so any prefix bound to kRelNs counts. For the
      // office namespace only "relid" counts.
      if (ns != kRelNs && !(ns == kOfficeNs && name.substr(colon + 1) == "relid")) continue;
      if (!fn(a, e)) return false;
    }
    for (auto c = e.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element) stack.push_back(c);
    }
  }
  return true;
}

// Relationship ids of a subtree made "@@target@@"; an element whose
// relationship is not carried is taken out.
void placeRelIds(pugi::xml_node n, const std::map<std::string, std::string>& targetOfId, const kit::CarriedParts& carried) {
  // Removals are only collected during the walk and made after it, so the walk never steps into a
  // subtree that has already been taken out.
  std::vector<pugi::xml_node> gone;
  forEachRelId(n, [&](pugi::xml_attribute a, pugi::xml_node e) {
    auto it = targetOfId.find(a.value());
    // A target counts as carried only if it is already in `carried.parts`. For that reason run()
    // captures workbook elements after every carry call.
    if (it == targetOfId.end() || !carried.parts.count(it->second)) {
      gone.push_back(e);
    } else {
      a.set_value(("@@" + it->second + "@@").c_str());
    }
    return true;
  });
  for (auto e : gone) {
    // The top element is never removed here. If its own id is not carried, its attribute keeps the
    // original value.
    if (e != n && e.parent()) e.parent().remove_child(e);
  }
}

// Workbook children kept as written, in the order the workbook part wants them after calcPr.
constexpr std::string_view kWorkbookElements[] = {"customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
                                                  "webPublishing", "webPublishObjects", "extLst"};

// Only the root's direct children listed in kWorkbookElements are taken, in the workbook part's
// own order. Each one is serialised raw after its relationship ids become placeholders.
std::vector<kit::CarriedElement> captureWorkbookElements(const WorkbookInfo& wb, const kit::CarriedParts& carried) {
  std::vector<kit::CarriedElement> out;
  pugi::xml_document doc;
  if (!loadXml(doc, wb.xml)) return out;
  auto root = doc.document_element();
  std::map<std::string, std::string> targetOfId;
  for (const auto& r : wb.rels) {
    // External relationships are left out of the map, so an element that names one is removed by
    // placeRelIds.
    if (!r.external) targetOfId[r.id] = r.target;
  }
  for (auto n = root.first_child(); n; n = n.next_sibling()) {
    const auto name = lname(n);
    if (std::find(std::begin(kWorkbookElements), std::end(kWorkbookElements), name) == std::end(kWorkbookElements)) continue;
    placeRelIds(n, targetOfId, carried);
    // A pivotCaches whose children were all removed is not carried at all.
    if (name == "pivotCaches" && !n.first_child()) continue;
    // Prefixes declared on the root travel with the element.
    for (auto a = root.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view an = a.name();
      if (!an.starts_with("xmlns") || n.attribute(a.name())) continue;
      // The root's default namespace is copied only onto a prefixed element. An unprefixed element
      // is stored without it.
      if (an == "xmlns" && std::string_view(n.name()).find(':') == std::string_view::npos) continue;
      n.append_attribute(a.name()).set_value(a.value());
    }
    std::ostringstream s;
    n.print(s, "", pugi::format_raw);
    // Stored as its local name with its serialised text.
    out.push_back({std::string(name), s.str()});
  }
  return out;
}

// Holds the state of one capture. run() moves `out_` out, so each Capture runs once. The zip,
// workbook and id list are held by reference and must outlive it.
class Capture {
 public:
  Capture(ZipReader& zip, const WorkbookInfo& wb, const std::vector<std::string>& kitIds) : zip_(zip), wb_(wb), kitIds_(kitIds) {
    // `modelled_` ends up holding the path of every worksheet that has a kit id, plus the workbook
    // part. carry never takes these.
    types_ = readContentTypes(zip);
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
      if (wb.sheets[i].worksheet() && i < kitIds.size() && !kitIds[i].empty()) {
        modelled_.insert(wb.sheets[i].path);
        // Maps the workbook's sheetId text to the kit id; placeTabIds uses this map.
        kitIdOfNumber_[wb.sheets[i].sheetId] = kitIds[i];
        out_.sheetNames[kitIds[i]] = wb.sheets[i].name;
      }
    }
    modelled_.insert(wb.path);
  }

  // Non-worksheet sheets are carried first, then the other workbook relationships, then each
  // modelled worksheet's relationships. Workbook elements come last because placeRelIds needs the
  // carried parts.
  kit::CarriedParts run() {
    std::set<std::string> sheetRelIds;
    std::size_t position = 0;
    for (const auto& ref : wb_.sheets) {
      // Counts every sheet entry, worksheets included, so `pos` is the chart sheet's index among
      // all sheets.
      const auto pos = position++;
      sheetRelIds.insert(ref.relId);
      if (ref.worksheet() || ref.path.empty() || !zip_.has(ref.path)) continue;
      if (carry(ref.path, ref.relType, "")) {
        // A chart sheet is recorded only when its own part was read (carry's `took`). "visible" is
        // stored as an empty state.
        out_.chartSheets.push_back({ref.name, ref.state == "visible" ? "" : ref.state, ref.path, pos});
      }
    }
    for (const auto& r : wb_.rels) {
      // Relationships that point at sheets were handled by the first loop.
      if (r.external || sheetRelIds.count(r.id) || modelledWorkbookRel(r)) continue;
      if (relIs(r, "/customXml")) {
        // A customXml part holding kPythonNamespace is skipped; the writer makes it from the
        // package extras.
        if (auto xml = zip_.read(r.target); xml && isPythonPart(*xml)) continue;
      }
      carry(r.target, r.type, "");
    }
    for (std::size_t i = 0; i < wb_.sheets.size(); ++i) {
      const auto& ref = wb_.sheets[i];
      if (!ref.worksheet() || i >= kitIds_.size() || kitIds_[i].empty()) continue;
      auto rels = zip_.read(relsPathOf(ref.path));
      if (!rels) continue;
      for (const auto& r : parseRels(*rels, ref.path)) {
        if (r.external || modelledSheetRel(r)) continue;
        // A drawing is carried only when drawingNeedsCarrying says the model cannot hold it.
        if (relIs(r, "/drawing") && !drawingCarried(r.target)) continue;
        carry(r.target, r.type, kitIds_[i]);
      }
    }
    out_.workbook = captureWorkbookElements(wb_, out_);
    return std::move(out_);
  }

 private:
  // A missing drawing part is not carried. Missing drawing rels give an empty list, so any picture
  // in the drawing then has no target and forces carrying.
  bool drawingCarried(const std::string& path) {
    auto xml = zip_.read(path);
    if (!xml) return false;
    std::vector<Relationship> rels;
    if (auto r = zip_.read(relsPathOf(path))) rels = parseRels(*r, path);
    return drawingNeedsCarrying(*xml, rels);
  }

  // An Override always wins. A Default is kept only when it differs from defaultContentType.
  // Example: a png Default of "image/png" gives nullopt, while a bin Default other than
  // printerSettings is kept.
  std::optional<std::string> contentTypeOf(const std::string& path) const {
    if (auto it = types_.overrides.find(path); it != types_.overrides.end()) return it->second;
    const auto ext = extensionOf(path);
    auto def = types_.defaults.find(ext);
    // A Default the writer would not give is kept as the part's own type.
    if (def != types_.defaults.end() && defaultContentType(path) != std::optional<std::string_view>(def->second)) return def->second;
    return std::nullopt;
  }

  // Keeps the part and, breadth first, what its relationships reach.
  bool carry(const std::string& path, const std::string& relType, const std::string& owner) {
    if (auto it = out_.parts.find(path); it != out_.parts.end()) {
      if (it->second.relType.empty()) it->second.relType = relType;
      return true;
    }
    std::deque<std::pair<std::string, std::string>> queue{{path, relType}};
    bool first = true, took = false;
    while (!queue.empty()) {
      auto [p, type] = queue.front();
      queue.pop_front();
      // True only for the first item popped, which is the requested path itself.
      const bool isFirst = std::exchange(first, false);
      // Skips modelled parts, names such as "[Content_Types].xml", and parts already carried. The
      // last check also stops relationship cycles.
      if (modelled_.count(p) || p.starts_with("[") || out_.parts.count(p)) continue;
      auto bytes = zip_.read(p);
      if (!bytes) continue;
      // `took` reports on the requested part only. Parts reached through it do not change it.
      if (isFirst) took = true;
      if (isCacheWithTabs(*bytes)) *bytes = placeTabIds(std::move(*bytes), kitIdOfNumber_);
      out_.parts[p] = kit::CarriedPart{std::move(*bytes), contentTypeOf(p), type, owner};
      const auto relsPath = relsPathOf(p);
      auto rels = zip_.read(relsPath);
      if (!rels) continue;
      for (const auto& r : parseRels(*rels, p)) {
        // Reached parts get an empty relType, which planCarried reads as "not a root".
        if (!r.external) queue.emplace_back(r.target, "");
      }
      // The .rels is stored as read, with no content type. It still names external and modelled
      // targets unchanged.
      out_.parts[relsPath] = kit::CarriedPart{std::move(*rels), std::nullopt, "", owner};
    }
    return took;
  }

  ZipReader& zip_;
  const WorkbookInfo& wb_;
  const std::vector<std::string>& kitIds_;
  ContentTypes types_;
  std::set<std::string> modelled_;
  std::map<std::string, std::string> kitIdOfNumber_;
  kit::CarriedParts out_;
};

}  // namespace

// Gives the type the writer uses for an extension, matched against the lower-cased extension.
// Unknown extensions give nullopt.
std::optional<std::string_view> defaultContentType(std::string_view path) {
  const auto ext = extensionOf(path);
  static const std::pair<std::string_view, std::string_view> table[] = {
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"emf", "image/x-emf"},
      {"wmf", "image/x-wmf"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"svg", "image/svg+xml"},
      {"xml", "application/xml"},
      {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
      {"vml", "application/vnd.openxmlformats-officedocument.vmlDrawing"},
      {"bin", "application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  for (const auto& [e, t] : table) {
    if (e == ext) return t;
  }
  return std::nullopt;
}

// Answers false only when every anchor is a two-cell, one-cell or absolute anchor holding nothing
// but position data, clientData and pictures with png, jpg, jpeg or gif targets. A drawing with no
// anchors also gives false.
bool drawingNeedsCarrying(std::string_view drawingXml, const std::vector<Relationship>& drawingRels) {
  pugi::xml_document doc;
  if (!loadXml(doc, drawingXml)) return true;  // what cannot be read cannot be modelled
  for (auto a = doc.document_element().first_child(); a; a = a.next_sibling()) {
    if (a.type() != pugi::node_element) continue;
    const auto kind = lname(a);
    // Any other root child, such as mc:AlternateContent, forces carrying.
    if (kind != "twoCellAnchor" && kind != "oneCellAnchor" && kind != "absoluteAnchor") return true;
    for (auto c = a.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const auto n = lname(c);
      if (n == "from" || n == "to" || n == "pos" || n == "ext" || n == "clientData") continue;
      if (n != "pic") return true;
      const auto embed = attrText(child(child(c, "blipFill"), "blip"), "embed");
      const Relationship* rel = nullptr;
      for (const auto& r : drawingRels) {
        // The last internal relationship with a matching id wins.
        if (r.id == embed && !r.external) rel = &r;
      }
      // A picture with no internal relationship gets "?", which fails the test below and forces
      // carrying.
      const auto ext = rel ? extensionOf(rel->target) : std::string("?");
      // An empty extension, meaning a target with no dot in its last segment, does not force
      // carrying.
      if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "gif" && !ext.empty()) return true;
    }
  }
  return false;
}

namespace {

constexpr std::string_view kVmlNs = "urn:schemas-microsoft-com:vml";
constexpr std::string_view kExcelNs = "urn:schemas-microsoft-com:office:excel";

// Legacy VML is often loose HTML: a bare <br> is the usual offender.
bool loadVml(pugi::xml_document& doc, const std::string& text) {
  if (loadXml(doc, text)) return true;
  std::string fixed;
  std::size_t from = 0;
  for (auto p = text.find("<br>"); p != std::string::npos; p = text.find("<br>", from)) {
    fixed.append(text, from, p - from).append("<br/>");
    from = p + 4;
  }
  if (from == 0) return false;
  fixed.append(text, from);
  return loadXml(doc, fixed);
}

// Looks only at direct children, for a ClientData with ObjectType="Note".
bool isNoteShape(pugi::xml_node n) {
  for (auto c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && lname(c) == "ClientData" && attrText(c, "ObjectType") == "Note") return true;
  }
  return false;
}

// Shape type ids ("_x0000_t75") a subtree refers to by its `type="#…"`.
void shapeTypesUsed(pugi::xml_node n, std::set<std::string>& out) {
  std::vector<pugi::xml_node> stack{n};
  while (!stack.empty()) {
    auto e = stack.back();
    stack.pop_back();
    if (auto t = e.attribute("type"); t && t.value()[0] == '#') out.insert(t.value() + 1);
    for (auto c = e.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element) stack.push_back(c);
    }
  }
}

}  // namespace

// Stores into `carried.vml[sheetId]`, in document order, the shapelayout, only the shapetypes that
// kept shapes name, and every non-note shape. Returns false and stores nothing when the text
// cannot be read or no such shape is left.
bool captureVmlShapes(ZipReader& zip, const std::string& vmlPath, const std::string& sheetId, kit::CarriedParts& carried) {
  auto text = zip.read(vmlPath);
  pugi::xml_document doc;
  if (!text || !loadVml(doc, *text)) return false;
  auto root = doc.document_element();
  std::vector<pugi::xml_node> shapes;
  pugi::xml_node layout;
  for (auto n = root.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    const auto name = lname(n);
    if (name == "shapelayout") layout = n;
    else if (name != "shapetype" && !isNoteShape(n)) shapes.push_back(n);
  }
  // Returns before the rels and content types are read.
  if (shapes.empty()) return false;
  std::set<std::string> used;
  for (auto s : shapes) shapeTypesUsed(s, used);

  std::map<std::string, Relationship> relOfId;
  if (auto r = zip.read(relsPathOf(vmlPath))) {
    for (auto& rel : parseRels(*r, vmlPath)) relOfId[rel.id] = std::move(rel);
  }
  // Only Overrides are used below. A picture with no Override gets no content type.
  const auto contentTypes = readContentTypes(zip);
  // Relationship ids become "@@path@@" and their parts are carried; an
  // element whose target cannot be kept is left out.
  auto placeRels = [&](pugi::xml_node top) {
    // Returning false stops the walk, and keep then drops the whole shape rather than one element.
    return forEachRelId(top, [&](pugi::xml_attribute a, pugi::xml_node) {
      auto it = relOfId.find(a.value());
      if (it == relOfId.end() || it->second.external) return false;
      const auto& target = it->second.target;
      if (!carried.parts.count(target)) {
        auto bytes = zip.read(target);
        if (!bytes) return false;
        std::optional<std::string> ct;
        if (auto o = contentTypes.overrides.find(target); o != contentTypes.overrides.end()) ct = o->second;
        // Stored with an empty relType. planCarried reaches such pictures only through the
        // placeholders in `carried.vml`.
        carried.parts[target] = kit::CarriedPart{std::move(*bytes), std::move(ct), "", sheetId};
      }
      a.set_value(("@@" + target + "@@").c_str());
      return true;
    });
  };
  auto keep = [&](pugi::xml_node n, std::vector<kit::CarriedElement>& out) {
    // The shapelayout goes through the same check, so it is left out if it names a target that
    // cannot be read.
    if (!placeRels(n)) {
      log::write("telvo-xlsx", vmlPath + ": a shape whose picture cannot be found is left out");
      return;
    }
    // The root's declarations travel with the element, but for the three every VML root makes.
    for (auto a = root.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view an = a.name(), av = a.value();
      if (!an.starts_with("xmlns") || n.attribute(a.name())) continue;
      if ((an == "xmlns:v" && av == kVmlNs) || (an == "xmlns:o" && av == kOfficeNs) || (an == "xmlns:x" && av == kExcelNs)) continue;
      n.append_attribute(a.name()).set_value(a.value());
    }
    std::ostringstream s;
    n.print(s, "", pugi::format_raw);
    // Keyed by local name; the check at the end of this function reads that name.
    out.push_back({std::string(lname(n)), s.str()});
  };
  std::vector<kit::CarriedElement> out;
  if (layout) keep(layout, out);
  // Document order: shape types before the shapes that name them.
  for (auto n = root.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    const auto name = lname(n);
    // A shapetype is kept only when some non-note shape names it by id. Non-note shapes and
    // anything that is not a shapelayout are kept.
    if (name == "shapetype" ? used.count(attrText(n, "id")) != 0 : (name != "shapelayout" && !isNoteShape(n))) keep(n, out);
  }
  // When every shape was dropped for a missing picture, only layout and types would remain, so
  // nothing is stored.
  if (std::none_of(out.begin(), out.end(), [](const kit::CarriedElement& e) { return e.name != "shapelayout" && e.name != "shapetype"; })) {
    return false;
  }
  carried.vml[sheetId] = std::move(out);
  return true;
}

// Collects values written as "@@path@@" inside quotes. The tab:, ext: and dxf: forms are not part
// paths and are skipped. Example: r:id="@@xl/media/image1.png@@" gives "xl/media/image1.png".
std::vector<std::string> placeholderTargets(std::string_view xml) {
  std::vector<std::string> out;
  for (auto p = xml.find("\"@@"); p != std::string_view::npos; p = xml.find("\"@@", p + 1)) {
    const auto end = xml.find("@@\"", p + 3);
    if (end == std::string_view::npos) break;
    const auto target = xml.substr(p + 3, end - p - 3);
    if (!target.starts_with("tab:") && !target.starts_with("ext:") && !target.starts_with("dxf:")) out.emplace_back(target);
    // The scan resumes after the closing "@@", so the closing quote cannot start a new match.
    p = end + 2;
  }
  return out;
}

// Gives nullopt when CarriedParts::empty reports that nothing was taken.
std::optional<kit::CarriedParts> captureCarried(ZipReader& zip, const WorkbookInfo& wb, const std::vector<std::string>& kitIds) {
  auto carried = Capture(zip, wb, kitIds).run();
  if (carried.empty()) return std::nullopt;
  return carried;
}

namespace {

// The sheet name and range a pivot cache reads from.
struct WorksheetSource {
  std::string sheet;
  kit::CellRange range;
};

// Accepts a missing type or "worksheet". The source needs a sheet attribute and a ref without its
// own sheet name. A source given by name has no ref and yields nothing.
std::optional<WorksheetSource> worksheetSourceOf(std::string_view xml) {
  pugi::xml_document doc;
  if (!loadXml(doc, xml)) return std::nullopt;
  auto source = child(doc.document_element(), "cacheSource");
  if (attrText(source, "type") != "worksheet" && !attrText(source, "type").empty()) return std::nullopt;
  auto ws = child(source, "worksheetSource");
  if (!ws || !attrText(ws, "id").empty()) return std::nullopt;  // another workbook
  auto ref = kit::parseA1(attrText(ws, "ref"));
  const auto sheet = attrText(ws, "sheet");
  if (!ref || !ref->sheetName.empty() || sheet.empty()) return std::nullopt;
  return WorksheetSource{sheet, ref->range};
}

}  // namespace

// A 32-bit FNV-1a hash over the non-empty cells of the source range. Each cell mixes its position
// relative to the range's top left ("1,2" for one row down, two columns right), then its text.
// Every field is followed by 0x1F so adjacent fields cannot run together. Blank cells add nothing.
std::optional<std::uint32_t> pivotSourceHash(const kit::Workbook& book, std::string_view cacheDefinitionXml) {
  auto source = worksheetSourceOf(cacheDefinitionXml);
  if (!source) return std::nullopt;
  const kit::Worksheet* sheet = nullptr;
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    // No break, so the last sheet with that name is used.
    if (book.sheetAt(i).name() == source->sheet) sheet = &book.sheetAt(i);
  }
  if (!sheet) return std::nullopt;
  std::uint32_t h = 2166136261u;
  auto mix = [&](std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 16777619u;
    }
    h ^= 0x1F;  // field separator
    h *= 16777619u;
  };
  const auto& r = source->range;
  sheet->forEachCell(r, [&](std::int32_t row, const kit::Cell& c) {
    std::string text;
    switch (c.kind) {
      case kit::ValueKind::None: return;
      case kit::ValueKind::Number: text = numberText(c.v.number); break;
      case kit::ValueKind::Text: text = std::string(book.text(c.v.text)); break;
      case kit::ValueKind::Bool: text = c.v.boolean ? "TRUE" : "FALSE"; break;
      case kit::ValueKind::Error: text = std::string(kit::errorText(c.v.error)); break;
    }
    mix(std::to_string(row - r.startRow) + "," + std::to_string(static_cast<std::int32_t>(c.col) - r.startColumn));
    mix(text);
  });
  return h;
}

// A text search picks cache definitions. Their .rels files are skipped because they can contain
// the same word in a relationship type.
void hashPivotSources(const kit::Workbook& book, kit::CarriedParts& carried) {
  for (const auto& [path, part] : carried.parts) {
    if (part.bytes.find("pivotCacheDefinition") == std::string::npos || path.ends_with(".rels")) continue;
    // Caches whose source cannot be read or found get no entry.
    if (auto h = pivotSourceHash(book, part.bytes)) carried.pivotHashes[path] = *h;
  }
}

namespace {

// XML by extension, or by a content type ending in "+xml" or "/xml". Other parts are copied byte
// for byte by planCarried.
bool isXmlPart(const std::string& path, const kit::CarriedPart& part) {
  const auto ext = extensionOf(path);
  if (ext == "xml" || ext == "vml") return true;
  return part.contentType && (part.contentType->ends_with("+xml") || part.contentType->ends_with("/xml"));
}

}  // namespace

// Works in three passes. First, each part is checked for its owner sheet and moved by followEdits,
// recording which carried parts its rels reach. Second, parts naming left-out parts are dropped
// until nothing changes. Third, kept parts that no root reaches are dropped. Finally the .rels of
// reached parts are added as captured.
CarriedPlan planCarried(const kit::CarriedParts& carried, const std::function<bool(std::string_view)>& sheetExists) {
  CarriedPlan plan;
  std::map<std::string, std::vector<std::string>> targets;  // part → carried parts its relationships reach
  for (const auto& [path, part] : carried.parts) {
    if (path.ends_with(".rels")) continue;
    // With an empty sheetExists, as pivotSummary calls it, no part is dropped for its owner.
    if (!part.ownerSheet.empty() && sheetExists && !sheetExists(part.ownerSheet)) {
      plan.dropped.insert(path);
      continue;
    }
    if (isXmlPart(path, part)) {
      auto text = followEdits(path, part.bytes, part.ownerSheet, carried);
      if (!text) {
        plan.dropped.insert(path);
        continue;
      }
      plan.bytes[path] = std::move(*text);
    } else {
      plan.bytes[path] = part.bytes;
    }
    if (auto r = carried.parts.find(relsPathOf(path)); r != carried.parts.end()) {
      for (const auto& rel : parseRels(r->second.bytes, path)) {
        if (!rel.external && carried.parts.count(rel.target)) targets[path].push_back(rel.target);
      }
    }
  }
  // A part that names a part left out would dangle: it goes too.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [path, list] : targets) {
      if (!plan.kept(path)) continue;
      for (const auto& t : list) {
        if (plan.kept(t)) continue;
        plan.bytes.erase(path);
        plan.dropped.insert(path);
        changed = true;
        break;
      }
    }
  }
  // What only left-out parts reached goes with them.
  std::set<std::string> reached;
  std::vector<std::string> stack;
  for (const auto& [path, part] : carried.parts) {
    // Roots are parts carried straight from a workbook or sheet relationship; only those have a
    // relType.
    if (!part.relType.empty() && plan.kept(path)) stack.push_back(path);
  }
  // The pictures of carried VML shapes are reached from the sheet's VML drawing.
  for (const auto& [sheetId, elements] : carried.vml) {
    // VML of a sheet that no longer exists adds no roots.
    if (sheetExists && !sheetExists(sheetId)) continue;
    for (const auto& e : elements) {
      for (auto& t : placeholderTargets(e.xml)) {
        if (plan.kept(t)) stack.push_back(std::move(t));
      }
    }
  }
  while (!stack.empty()) {
    auto p = stack.back();
    stack.pop_back();
    // Each part is expanded once, which also ends cycles.
    if (!reached.insert(p).second) continue;
    if (auto it = targets.find(p); it != targets.end()) {
      for (const auto& t : it->second) {
        if (plan.kept(t)) stack.push_back(t);
      }
    }
  }
  // Kept parts that no root reaches are moved to `dropped`.
  for (auto it = plan.bytes.begin(); it != plan.bytes.end();) {
    if (!reached.count(it->first)) {
      plan.dropped.insert(it->first);
      it = plan.bytes.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& p : std::vector<std::string>(reached.begin(), reached.end())) {
    if (auto r = carried.parts.find(relsPathOf(p)); r != carried.parts.end()) plan.bytes[r->first] = r->second.bytes;
  }
  return plan;
}

// `fromFolder` is a folder, `path` a file. The last segment of `path` never counts toward the
// common prefix. Example: "xl/worksheets" to "xl/media/image1.png" gives "../media/image1.png",
// and an empty folder gives `path` unchanged.
std::string relativeTarget(std::string_view fromFolder, std::string_view path) {
  std::vector<std::string_view> from, to;
  auto split = [](std::string_view s, std::vector<std::string_view>& out) {
    while (!s.empty()) {
      const auto slash = s.find('/');
      out.push_back(s.substr(0, slash));
      if (slash == std::string_view::npos) break;
      s.remove_prefix(slash + 1);
    }
  };
  split(fromFolder, from);
  split(path, to);
  std::size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string out;
  for (std::size_t i = common; i < from.size(); ++i) out += "../";
  for (std::size_t i = common; i < to.size(); ++i) {
    if (i > common) out += '/';
    out += to[i];
  }
  return out;
}

// Finds the first element in document order, root first, that has any attribute equal to `value`,
// and removes it. Containers emptied by the removal go with it. Returns false, leaving `xml` as it
// was, when it cannot parse or finds no match.
bool removeElementWithValue(std::string& xml, std::string_view value) {
  pugi::xml_document doc;
  // parse_declaration keeps an existing declaration node so save can write it back.
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration)) return false;
  pugi::xml_node holder;
  std::vector<pugi::xml_node> stack{doc.document_element()};
  while (!stack.empty() && !holder) {
    auto e = stack.back();
    stack.pop_back();
    for (auto a = e.first_attribute(); a; a = a.next_attribute()) {
      if (std::string_view(a.value()) == value) holder = e;
    }
    for (auto c = e.last_child(); c; c = c.previous_sibling()) {
      if (c.type() == pugi::node_element) stack.push_back(c);
    }
  }
  if (!holder) return false;
  auto parent = holder.parent();
  // When the root itself holds the value, nothing of the document is left.
  if (holder == doc.document_element()) {
    xml.clear();
    return true;
  }
  parent.remove_child(holder);
  // Containers left without children go too (never the root).
  while (parent && parent != doc.document_element() && parent.type() == pugi::node_element && !parent.first_child()) {
    auto up = parent.parent();
    up.remove_child(parent);
    parent = up;
  }
  std::ostringstream s;
  const bool declared = std::string_view(xml).starts_with("<?xml");
  // A declaration is written only when the input began with one.
  doc.save(s, "", pugi::format_raw | (declared ? 0u : pugi::format_no_declaration));
  xml = s.str();
  return true;
}

// Turns each quoted "@@tab:<kit id>@@" into the sheet number. Example: tabId="@@tab:s2@@" with
// {s2: 4} becomes tabId="4". An unknown id removes its element.
std::string resolveTabIds(std::string xml, const std::map<std::string, long>& sheetNumberOfId) {
  static const std::string key = "\"@@tab:";
  for (auto p = xml.find(key); p != std::string::npos; p = xml.find(key, p)) {
    const auto end = xml.find("@@\"", p + key.size());
    if (end == std::string::npos) break;
    const std::string id = xml.substr(p + key.size(), end - p - key.size());
    if (auto it = sheetNumberOfId.find(id); it != sheetNumberOfId.end()) {
      // Replaces from after the opening quote through the closing "@@", keeping both quotes.
      xml.replace(p + 1, end + 2 - p - 1, std::to_string(it->second));
      ++p;
    } else if (!removeElementWithValue(xml, "@@tab:" + id + "@@")) {
      break;
    } else {
      // Removal re-serialises the text, so earlier offsets are stale and the scan starts over.
      p = 0;
    }
  }
  return xml;
}

// Finds the pivotCacheDefinition start tag, either bare after '<' or prefixed after ':'. It then
// sets an existing refreshOnLoad to 1, or inserts the attribute before '>' or '/>'. Example:
// refreshOnLoad="0" becomes refreshOnLoad="1".
void markRefreshOnLoad(std::string& xml) {
  auto p = xml.find("pivotCacheDefinition");
  while (p != std::string::npos && (p == 0 || (xml[p - 1] != '<' && xml[p - 1] != ':'))) p = xml.find("pivotCacheDefinition", p + 1);
  if (p == std::string::npos) return;
  const auto gt = xml.find('>', p);
  if (gt == std::string::npos) return;
  const auto tag = std::string_view(xml).substr(p, gt - p);
  static const std::string attrKey = "refreshOnLoad=";
  // The attribute needs a space before it. Its value may use either quote character.
  if (auto a = tag.find(" " + attrKey); a != std::string_view::npos) {
    const auto v = p + a + 1 + attrKey.size();
    const char q = xml[v];
    const auto close = xml.find(q, v + 1);
    xml.replace(v + 1, close - v - 1, "1");
    return;
  }
  auto at = gt;
  if (xml[at - 1] == '/') --at;
  xml.insert(at, " refreshOnLoad=\"1\"");
}

}  // namespace telvo::excel::detail

namespace telvo::excel {

// Counts kept pivot tables and slicer or timeline parts by folder, in a plan made without a sheet
// check. `dropped` counts every part left out, not only pivot parts.
PivotSummary pivotSummary(const kit::SideRecords& records) {
  PivotSummary s;
  if (!records.passthrough || !records.passthrough->carried) return s;
  const auto& carried = *records.passthrough->carried;
  const auto plan = detail::planCarried(carried);
  for (const auto& [path, bytes] : plan.bytes) {
    if (path.ends_with(".rels")) continue;
    if (path.find("/pivotTables/") != std::string::npos) ++s.pivots;
    if (path.find("/slicers/") != std::string::npos || path.find("/timelines/") != std::string::npos) ++s.slicers;
  }
  s.dropped = plan.dropped.size();
  return s;
}

}  // namespace telvo::excel

namespace telvo::excel {

// True when the sheet has a drawing part carried straight from its own relationships, which is the
// only place a "/drawing" relType is given.
bool sheetDrawingCarried(const kit::SideRecords& records, std::string_view sheetId) {
  if (!records.passthrough || !records.passthrough->carried) return false;
  for (const auto& [path, part] : records.passthrough->carried->parts) {
    if (part.ownerSheet == sheetId && part.relType.ends_with("/drawing")) return true;
  }
  return false;
}

}  // namespace telvo::excel
