// Post-processors: they patch parts as text, so every byte they do not
// touch stays as the writer (or the original file) had it.

#include "excel/ooxml.hpp"
#include "excel/passthrough.hpp"
#include "excel/texts.hpp"
#include "excel/xml_scan.hpp"
#include "excel/zip_package.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

namespace telvo::excel {

using namespace detail;

namespace {

const std::string kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kMsRelBase = "http://schemas.microsoft.com/office/2006/relationships";
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

bool isNameEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

// Position of the opening tag `<name` (followed by white space, / or >) from `from`.
std::size_t findOpen(std::string_view xml, std::string_view name, std::size_t from = 0) {
  const std::string pat = "<" + std::string(name);
  for (auto p = xml.find(pat, from); p != std::string_view::npos; p = xml.find(pat, p + 1)) {
    const auto e = p + pat.size();
    if (e < xml.size() && isNameEnd(xml[e])) return p;
  }
  return std::string_view::npos;
}

// End (one past) of the element that opens at `p`.
std::size_t elementEnd(std::string_view xml, std::size_t p, std::string_view name) {
  const auto gt = xml.find('>', p);
  if (gt == std::string_view::npos) return std::string_view::npos;
  // A `/` just before the first `>` means a self-closing tag, so the element ends there. Otherwise
  // the end is the first matching closing tag after the start tag.
  if (xml[gt - 1] == '/') return gt + 1;
  const std::string close = "</" + std::string(name) + ">";
  const auto c = xml.find(close, gt);
  return c == std::string_view::npos ? std::string_view::npos : c + close.size();
}

// Returns the first tag name in the text. It steps over the `<?xml …?>` declaration and `<!…>`
// items by moving one byte past their `<` and searching again. An input with no tag yields an
// empty string.
std::string rootName(std::string_view xml) {
  std::size_t p = 0;
  for (;;) {
    p = xml.find('<', p);
    if (p == std::string_view::npos) return {};
    if (p + 1 < xml.size() && (xml[p + 1] == '?' || xml[p + 1] == '!')) {
      ++p;
      continue;
    }
    auto e = p + 1;
    while (e < xml.size() && !isNameEnd(xml[e])) ++e;
    return std::string(xml.substr(p + 1, e - p - 1));
  }
}

// Inserts `element` before the first of `later` found, else before the root's closing tag.
void insertBefore(std::string& xml, const std::vector<std::string_view>& later, std::string_view element) {
  // Takes the earliest position among all the `later` elements present, not the first name in the
  // list, so the insert lands before every one of them. This keeps the element ahead of everything
  // that must come after it in the schema.
  std::size_t at = std::string::npos;
  for (auto n : later) {
    const auto p = findOpen(xml, n);
    if (p != std::string::npos) at = std::min(at, p);
  }
  if (at == std::string::npos) {
    const auto root = rootName(xml);
    // With none of them present, the element becomes the last child of the root. Throws if the
    // root's closing tag cannot be found, for example when the root is self-closed.
    at = xml.rfind("</" + root + ">");
    if (at == std::string::npos) throw std::runtime_error("root element not closed");
  }
  xml.insert(at, element);
}

std::string newRels() {
  return std::string(kDecl) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
}

// Adds a relationship and returns its id.
std::string addRelationship(std::string& rels, std::string_view type, std::string_view target) {
  // An empty string stands for a missing relationships part, so a fresh empty one is created
  // first.
  if (rels.empty()) rels = newRels();
  int max = 0;
  static const std::regex idRe("Id=\"rId([0-9]+)\"");
  // The new id is one past the highest numeric `rId` already present, whatever the gaps: ids rId1
  // and rId7 give rId8. At most nine digits are read, which keeps `stoi` within `int` range.
  for (std::sregex_iterator it(rels.begin(), rels.end(), idRe), end; it != end; ++it) {
    max = std::max(max, std::stoi((*it)[1].str().substr(0, 9)));
  }
  const std::string id = "rId" + std::to_string(max + 1);
  const std::string el = "<Relationship Id=\"" + id + "\" Type=\"" + escapedAttr(type) + "\" Target=\"" + escapedAttr(target) + "\"/>";
  auto p = rels.rfind("</Relationships>");
  if (p == std::string::npos) {
    // A self-closed empty element.
    const auto s = rels.rfind("/>");
    if (s == std::string::npos) throw std::runtime_error("relationships part without a root");
    rels.replace(s, 2, ">" + el + "</Relationships>");
    return id;
  }
  rels.insert(p, el);
  return id;
}

void addOverride(std::string& ct, std::string_view part, std::string_view type) {
  // An override already present for this part name is left untouched, including its existing
  // content type.
  if (ct.find("PartName=\"" + std::string(part) + "\"") != std::string::npos) return;
  const auto p = ct.rfind("</Types>");
  if (p == std::string::npos) throw std::runtime_error("content types without a root");
  ct.insert(p, "<Override PartName=\"" + escapedAttr(part) + "\" ContentType=\"" + escapedAttr(type) + "\"/>");
}

void addDefault(std::string& ct, std::string_view ext, std::string_view type) {
  // The extension check ignores case, so an existing `Extension="PNG"` blocks adding "png". The
  // new Default is placed as the first child of `<Types>`.
  std::string lower(ct);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string e(ext);
  for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("extension=\"" + e + "\"") != std::string::npos) return;
  const auto open = findOpen(ct, "Types");
  if (open == std::string::npos) throw std::runtime_error("content types without a root");
  const auto gt = ct.find('>', open);
  ct.insert(gt + 1, "<Default Extension=\"" + escapedAttr(ext) + "\" ContentType=\"" + escapedAttr(type) + "\"/>");
}

// Maps an already lower-cased image extension to its MIME type. Any other extension gets no
// Default entry.
std::optional<std::string_view> defaultTypeOf(std::string_view ext) {
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "emf") return "image/x-emf";
  if (ext == "wmf") return "image/x-wmf";
  if (ext == "tif" || ext == "tiff") return "image/tiff";
  return std::nullopt;
}

// Throws when the part is absent. `onPackage` turns the exception into an export error.
std::string& requirePart(PartMap& parts, std::string_view name) {
  auto* p = parts.getMutable(name);
  if (!p) throw std::runtime_error(std::string(name) + " missing");
  return *p;
}

// Sheet name → position and part path, from the workbook part and its relationships.
struct SheetPath {
  // `position` is the zero-based order of the `<sheet>` element in the workbook and is later
  // written as `localSheetId`. `path` stays empty when no internal relationship matches.
  std::string name, path;
  std::size_t position;
};
// Returns an empty list when the workbook part or its relationships are missing or unparsable, so
// callers then do nothing per sheet. If several relationships share the sheet's id, the last one
// wins.
std::vector<SheetPath> sheetPaths(const PartMap& parts) {
  std::vector<SheetPath> out;
  const auto* wb = parts.get("xl/workbook.xml");
  const auto* rels = parts.get("xl/_rels/workbook.xml.rels");
  if (!wb || !rels) return out;
  pugi::xml_document doc;
  if (!loadXml(doc, *wb)) return out;
  const auto relList = parseRels(*rels, "xl/workbook.xml");
  std::size_t pos = 0;
  for (auto s : children(child(doc.document_element(), "sheets"), "sheet")) {
    SheetPath sp{attrText(s, "name"), {}, pos++};
    const auto id = attrText(s, "id");
    for (const auto& r : relList) {
      if (r.id == id && !r.external) sp.path = r.target;
    }
    out.push_back(std::move(sp));
  }
  return out;
}

// Adds the relationships namespace prefix `r` to the root's opening tag unless it is already
// declared there. It is needed before writing any `r:id` attribute into the part.
void ensureRNamespace(std::string& xml, std::string_view root) {
  const auto p = findOpen(xml, root);
  if (p == std::string::npos) return;
  const auto gt = xml.find('>', p);
  if (xml.substr(p, gt - p).find("xmlns:r=") != std::string::npos) return;
  auto at = gt;
  // On a self-closed root the attribute goes before the `/`.
  if (xml[at - 1] == '/') --at;
  xml.insert(at, " xmlns:r=\"" + kRelBase + "\"");
}

// Sets attribute `name` on the element opening at `p` (replacing an existing one).
void setAttribute(std::string& xml, std::size_t p, std::string_view name, std::string_view value) {
  const auto gt = xml.find('>', p);
  const auto tag = xml.substr(p, gt - p);
  // Matches the attribute with either quote style and at least one white space before it, so
  // `name` does not match inside another attribute such as `xname`. The replacement is always
  // double-quoted and escaped.
  const std::regex re("\\s" + std::string(name) + "\\s*=\\s*(\"[^\"]*\"|'[^']*')");
  std::smatch m;
  if (std::regex_search(tag, m, re)) {
    xml.replace(p + static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)),
                " " + std::string(name) + "=\"" + escapedAttr(value) + "\"");
    return;
  }
  auto at = gt;
  if (xml[at - 1] == '/') --at;
  xml.insert(at, " " + std::string(name) + "=\"" + escapedAttr(value) + "\"");
}

// Makes each cell reference in an area absolute, upper-casing it and dropping anything after the
// row digits. For example, "a1:b2" becomes "$A$1:$B$2" and "A:C" becomes "$A:$C".
std::string absoluteArea(std::string_view area) {
  std::string out;
  std::string up(area);
  for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::size_t i = 0;
  while (i < up.size()) {
    if (up[i] == ':') {
      out.push_back(':');
      ++i;
      continue;
    }
    out.push_back('$');
    while (i < up.size() && std::isalpha(static_cast<unsigned char>(up[i]))) out.push_back(up[i++]);
    if (i < up.size() && std::isdigit(static_cast<unsigned char>(up[i]))) {
      out.push_back('$');
      while (i < up.size() && std::isdigit(static_cast<unsigned char>(up[i]))) out.push_back(up[i++]);
    }
    while (i < up.size() && up[i] != ':') ++i;
  }
  return out;
}

// Removes every `_xlnm.Print_Area` defined name.
void removePrintAreas(std::string& wb) {
  // After an erase, the search restarts at the same offset, because the next element has shifted
  // there. Otherwise it continues from the end of the kept element.
  for (std::size_t p = findOpen(wb, "definedName"); p != std::string::npos; p = findOpen(wb, "definedName", p)) {
    const auto end = elementEnd(wb, p, "definedName");
    const auto gt = wb.find('>', p);
    // The offset 12 skips `<definedName` so only the attributes are passed to `attr`.
    if (attr(std::string_view(wb).substr(p + 12, gt - p - 12), "name") == "_xlnm.Print_Area") {
      wb.erase(p, end - p);
    } else {
      p = end;
    }
  }
}

// `'name'!` with inner quotes doubled, the sheet prefix of a reference.
std::string quotedSheetPrefix(std::string_view name) {
  // Sheet names are always quoted, and any apostrophe is doubled: Q'1 becomes 'Q''1'!.
  std::string q = "'";
  for (char c : name) {
    q.push_back(c);
    if (c == '\'') q.push_back('\'');
  }
  q += "'!";
  return q;
}

// One print-area <definedName> per sheet that has print areas.
std::string printAreaNames(const std::vector<SheetPath>& paths, const std::map<std::string, SheetPrintOutput>& sheets) {
  // Sheets are visited in workbook order. Areas of one sheet are joined by commas: sheet "Data" at
  // position 1 with areas "a1:c5" and "e1:f2" yields `'Data'!$A$1:$C$5,'Data'!$E$1:$F$2` with
  // localSheetId="1". Sheets absent from `sheets` or without areas are skipped.
  std::string names;
  for (const auto& sp : paths) {
    auto it = sheets.find(sp.name);
    if (it == sheets.end() || it->second.printAreas.empty()) continue;
    const std::string q = quotedSheetPrefix(sp.name);
    std::string text;
    for (const auto& a : it->second.printAreas) {
      if (!text.empty()) text += ",";
      text += q + absoluteArea(a);
    }
    names += "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"" + std::to_string(sp.position) + "\">" + escapedText(text) + "</definedName>";
  }
  return names;
}

// Puts `names` into <definedNames> (creating it after the external references or the sheets), then drops an empty list.
void insertDefinedNames(std::string& wb, const std::string& names) {
  if (!names.empty()) {
    // An open `<definedNames>` receives the new names as its first children.
    if (auto p = findOpen(wb, "definedNames"); p != std::string::npos && wb[wb.find('>', p) - 1] != '/') {
      wb.insert(wb.find('>', p) + 1, names);
    } else {
      // A self-closed list is removed and rebuilt. A new list goes after `<externalReferences>`
      // when present, else after `<sheets>`, to follow the workbook schema order.
      if (p != std::string::npos) wb.erase(p, wb.find('>', p) + 1 - p);  // an empty <definedNames/>
      auto at = wb.find("</externalReferences>");
      if (at != std::string::npos) at += std::string("</externalReferences>").size();
      else if ((at = wb.find("</sheets>")) != std::string::npos) at += std::string("</sheets>").size();
      else throw std::runtime_error("workbook part without sheets");
      wb.insert(at, "<definedNames>" + names + "</definedNames>");
    }
  }
  // This runs even when `names` is empty. After `removePrintAreas`, a list that held only print
  // areas may be left empty, and an empty list is dropped.
  for (const std::string empty : {"<definedNames></definedNames>", "<definedNames/>"}) {
    if (auto p = wb.find(empty); p != std::string::npos) wb.erase(p, empty.size());
  }
}

// Write the <colBreaks> element (replacing one already there); nothing without a positive break.
void writeColBreaks(std::string& x, const std::vector<long long>& breaks) {
  // The set drops zero, negative and duplicate breaks and sorts the rest: {3, 0, 3, -1, 5} writes
  // breaks 3 and 5 with count 2.
  std::set<long long> cols;
  for (auto c : breaks) {
    if (c > 0) cols.insert(c);
  }
  if (cols.empty()) return;
  // An existing `<colBreaks>` is replaced only when there is something to write. With no positive
  // break, it is left as it was.
  if (auto p = findOpen(x, "colBreaks"); p != std::string::npos) x.erase(p, elementEnd(x, p, "colBreaks") - p);
  std::string el = "<colBreaks count=\"" + std::to_string(cols.size()) + "\" manualBreakCount=\"" + std::to_string(cols.size()) + "\">";
  for (auto c : cols) el += "<brk id=\"" + std::to_string(c) + "\" max=\"1048575\" man=\"1\"/>";
  el += "</colBreaks>";
  // These are the worksheet children that must follow `<colBreaks>`.
  insertBefore(x, {"customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF",
                   "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst", "mc:AlternateContent"},
               el);
}

// The lower-case extension of a media target, "png" when it has none.
std::string mediaExtension(std::string_view target) {
  std::string ext = "png";
  // The dot counts only when it lies after the last `/`, so "media/image" and "a.b/image" both
  // fall back to "png".
  if (auto dot = target.rfind('.'); dot != std::string_view::npos && target.find('/', dot) == std::string_view::npos) {
    ext = std::string(target.substr(dot + 1));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return ext;
}

// Stores the header/footer pictures (target → Base64) of drawing `number` as media parts and points `rels` at them.
void writeHeaderFooterMedia(PartMap& parts, std::string& ct, int number, const json::object& media, std::string& rels) {
  // `k` counts only decoded pictures, so file names stay consecutive within one drawing:
  // telvo-hf2-1.png, telvo-hf2-2.jpeg. Entries that are not strings or not valid Base64 are
  // skipped silently.
  int k = 0;
  for (const auto& kv : media) {
    if (!kv.value().is_string()) continue;
    auto bytes = base64Decode(kv.value().get_string());
    if (!bytes) continue;
    const std::string target(kv.key());
    const std::string ext = mediaExtension(target);
    const std::string file = "telvo-hf" + std::to_string(number) + "-" + std::to_string(++k) + "." + ext;
    parts.set("xl/media/" + file, std::move(*bytes));
    // A Default is added only for known image extensions. Others are stored without a content type
    // entry.
    if (auto type = defaultTypeOf(ext)) addDefault(ct, ext, *type);
    const std::string from = "Target=\"" + escapedAttr(target) + "\"";
    const std::string to = "Target=\"../media/" + file + "\"";
    // Every relationship whose Target equals the escaped original key is redirected to the stored
    // media file. The search resumes after each replacement so the new text is not scanned again.
    for (auto p = rels.find(from); p != std::string::npos; p = rels.find(from, p + to.size())) rels.replace(p, from.size(), to);
  }
}

// Writes header/footer drawing `number` (its VML, relationships and pictures) and links it from the sheet part.
void writeHeaderFooterDrawing(PartMap& parts, std::string& ct, const std::string& sheetPath, const json::object& hf,
                              std::string_view vml, int number) {
  // `number` makes the VML part name unique within the package.
  const std::string vmlName = "telvoHeaderFooter" + std::to_string(number) + ".vml";
  const std::string vmlPath = "xl/drawings/" + vmlName;
  std::string rels = std::string(kit::stringField(hf, "rels").value_or(""));
  if (const auto* media = hf.if_contains("media"); media && media->is_object()) {
    writeHeaderFooterMedia(parts, ct, number, media->get_object(), rels);
  }
  parts.set(vmlPath, std::string(vml));
  // The drawing always gets a relationships part, empty when the input had none.
  parts.set(relsPathOf(vmlPath), rels.empty() ? newRels() : rels);
  addDefault(ct, "vml", "application/vnd.openxmlformats-officedocument.vmlDrawing");
  // The sheet's relationships are read as a copy, extended and written back, and created when
  // missing. The new id is used in the `legacyDrawingHF` element.
  std::string sheetRels = parts.get(relsPathOf(sheetPath)) ? *parts.get(relsPathOf(sheetPath)) : std::string();
  const auto rid = addRelationship(sheetRels, kRelBase + "/vmlDrawing", "../drawings/" + vmlName);
  parts.set(relsPathOf(sheetPath), std::move(sheetRels));
  auto* sheet = parts.getMutable(sheetPath);
  ensureRNamespace(*sheet, "worksheet");
  // These are the worksheet children that must follow `legacyDrawingHF`.
  insertBefore(*sheet, {"picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst", "mc:AlternateContent"},
               "<legacyDrawingHF r:id=\"" + rid + "\"/>");
}

// Write the external link parts and the workbook's <externalReferences> element; nothing without links.
void writeExternalLinks(PartMap& parts, const json::object& extras, std::string& wb, std::string& rels, std::string& ct) {
  const auto* links = extras.if_contains("externalLinks");
  if (!links || !links->is_array() || links->get_array().empty()) return;
  std::vector<std::string> ids;
  int i = 0;
  // `i` counts only written links, so part numbers stay consecutive even when entries without XML
  // are skipped. `ids` keeps the same order as the parts.
  for (const auto& l : links->get_array()) {
    if (!l.is_object()) continue;
    auto xml = kit::stringField(l.get_object(), "xml");
    if (!xml) continue;
    ++i;
    const std::string path = "xl/externalLinks/externalLink" + std::to_string(i) + ".xml";
    parts.set(path, std::string(*xml));
    if (auto r = kit::stringField(l.get_object(), "rels")) parts.set(relsPathOf(path), std::string(*r));
    ids.push_back(addRelationship(rels, kRelBase + "/externalLink", "externalLinks/externalLink" + std::to_string(i) + ".xml"));
    addOverride(ct, "/" + path, "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml");
  }
  // Any existing `<externalReferences>` is replaced wholesale by one listing only the links
  // written here.
  if (auto p = findOpen(wb, "externalReferences"); p != std::string::npos) wb.erase(p, elementEnd(wb, p, "externalReferences") - p);
  std::string block = "<externalReferences>";
  for (const auto& id : ids) block += "<externalReference r:id=\"" + id + "\"/>";
  block += "</externalReferences>";
  const auto s = wb.find("</sheets>");
  if (s == std::string::npos) throw std::runtime_error("workbook part without sheets");
  // Inserted straight after `</sheets>`, whose nine characters are skipped, because external
  // references follow the sheets in the workbook schema.
  wb.insert(s + 9, block);
  ensureRNamespace(wb, "workbook");
}

// The workbook part's content type made the macro-enabled one.
void setMacroContentType(std::string& ct) {
  const std::string macro = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
  if (auto p = ct.find("PartName=\"/xl/workbook.xml\""); p != std::string::npos) {
    // Steps back from the PartName attribute to the `<` of its Override element, then rewrites
    // that element's ContentType.
    const auto open = ct.rfind('<', p);
    setAttribute(ct, open, "ContentType", macro);
  } else {
    addOverride(ct, "/xl/workbook.xml", macro);
  }
}

// Write the VBA project part, its own parts and the macro-enabled workbook content type.
void writeVbaProject(PartMap& parts, const kit::VbaProject& vba, std::string& rels, std::string& ct) {
  // The relationship target is relative to the workbook part's folder, hence "vbaProject.bin" for
  // "xl/vbaProject.bin".
  parts.set("xl/vbaProject.bin", vba.bin);
  addRelationship(rels, kMsRelBase + "/vbaProject", "vbaProject.bin");
  addOverride(ct, "/xl/vbaProject.bin", "application/vnd.ms-office.vbaProject");
  if (vba.rels) parts.set("xl/_rels/vbaProject.bin.rels", *vba.rels);
  for (const auto& part : vba.parts) {
    // Paths come from the file: keep them inside the package's xl folder.
    if (!part.path.starts_with("xl/") || part.path.find("..") != std::string::npos) continue;
    parts.set(part.path, part.bytes);
    if (part.contentType && !part.contentType->empty()) addOverride(ct, "/" + part.path, *part.contentType);
  }
  // Changes the workbook's content type as the last step, after all VBA parts are stored.
  setMacroContentType(ct);
}

// The number after the last custom XML item already in the package.
int nextCustomXmlItem(const PartMap& parts) {
  // Looks only at item parts, skipping itemProps, and reads the number at offset 14, just past
  // "customXml/item". With customXml/item2.xml present, the result is 3. Without any items, the
  // result is 1.
  int n = 0;
  for (const auto& p : parts.parts()) {
    if (p.first.starts_with("customXml/item") && p.first.ends_with(".xml") && p.first.find("Props") == std::string::npos) {
      n = std::max(n, std::atoi(p.first.c_str() + 14));
    }
  }
  return n + 1;
}

// Write the Python functions as a custom XML item with its properties; nothing when the code is blank.
void writePythonCode(PartMap& parts, const json::object& extras, std::string& rels, std::string& ct) {
  const auto* py = extras.if_contains("python");
  if (!py || !py->is_object()) return;
  const auto code = normaliseCode(kit::stringField(py->get_object(), "code").value_or(""));
  // Code made only of spaces, tabs and line breaks writes nothing.
  if (code.find_first_not_of(" \t\r\n") == std::string::npos) return;
  const auto N = std::to_string(nextCustomXmlItem(parts));
  parts.set("customXml/item" + N + ".xml",
            std::string(kDecl) + "<telvoPython xmlns=\"" + std::string(kPythonNamespace) + "\" surum=\"1\"><modul ad=\"fonksiyonlar\">" +
                escapedText(code) + "</modul></telvoPython>");
  // The item's properties part ties it to the Python namespace through a schema reference and
  // carries a fixed item id.
  parts.set("customXml/itemProps" + N + ".xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<ds:datastoreItem ds:itemID=\"{6F1E3A52-0C2B-4D7E-9A41-1D0E5B7C9F10}\" "
            "xmlns:ds=\"http://schemas.openxmlformats.org/officeDocument/2006/customXml\"><ds:schemaRefs><ds:schemaRef ds:uri=\"" +
                std::string(kPythonNamespace) + "\"/></ds:schemaRefs></ds:datastoreItem>");
  // Links the item to its properties part, links the workbook to the item, and registers content
  // types for both. Plain XML items rely on the `xml` Default.
  std::string itemRels = newRels();
  addRelationship(itemRels, kRelBase + "/customXmlProps", "itemProps" + N + ".xml");
  parts.set("customXml/_rels/item" + N + ".xml.rels", itemRels);
  addRelationship(rels, kRelBase + "/customXml", "../customXml/item" + N + ".xml");
  addOverride(ct, "/customXml/itemProps" + N + ".xml", "application/vnd.openxmlformats-officedocument.customXmlProperties+xml");
  addDefault(ct, "xml", "application/xml");
}

// Sets the workbook's code name on <workbookPr>, creating the element when missing.
void writeWorkbookCodeName(std::string& wb, std::string_view code) {
  // An existing `<workbookPr>` keeps its other attributes. A new one is placed before
  // `<bookViews>`, or before `<sheets>` when there are no views.
  if (auto p = findOpen(wb, "workbookPr"); p != std::string::npos) {
    setAttribute(wb, p, "codeName", code);
    return;
  }
  const std::string el = "<workbookPr codeName=\"" + escapedAttr(code) + "\"/>";
  auto at = findOpen(wb, "bookViews");
  if (at == std::string::npos) at = findOpen(wb, "sheets");
  if (at == std::string::npos) throw std::runtime_error("workbook part without sheets");
  wb.insert(at, el);
}

// Sets each sheet's code name on its <sheetPr>, creating the element when missing.
void writeSheetCodeNames(PartMap& parts, const json::object& codes) {
  // Sheets are matched by their workbook name. Names without a string code name, and sheets
  // without a resolvable part, are skipped.
  for (const auto& sp : sheetPaths(parts)) {
    const auto* c = codes.if_contains(sp.name);
    if (!c || !c->is_string() || sp.path.empty()) continue;
    auto* x = parts.getMutable(sp.path);
    if (!x) continue;
    if (auto p = findOpen(*x, "sheetPr"); p != std::string::npos) {
      setAttribute(*x, p, "codeName", c->get_string());
    } else {
      const auto root = findOpen(*x, "worksheet");
      if (root == std::string::npos) continue;
      // A new `<sheetPr>` becomes the first child of `<worksheet>`, right after its opening tag.
      x->insert(x->find('>', root) + 1, "<sheetPr codeName=\"" + escapedAttr(c->get_string()) + "\"/>");
    }
  }
}

}  // namespace

namespace detail {

// These wrappers expose the helpers above to other files of the package code.
std::string addPackageRelationship(std::string& rels, std::string_view type, std::string_view target) {
  return addRelationship(rels, type, target);
}
void addContentOverride(std::string& ct, std::string_view part, std::string_view type) { addOverride(ct, part, type); }
void addContentDefault(std::string& ct, std::string_view ext, std::string_view type) { addDefault(ct, ext, type); }

void markMacroEnabled(PartMap& parts) {
  // Does nothing when the package has no content types part.
  if (auto* ct = parts.getMutable("[Content_Types].xml")) setMacroContentType(*ct);
}

// Rewrites the first `<font>` in `<fonts>`, the one the default cell style uses, to the given name
// and size. All other bytes of the styles part are kept.
void writeDefaultFont(PartMap& parts, const FontSpec& font) {
  auto* styles = parts.getMutable("xl/styles.xml");
  if (!styles) return;
  auto& s = *styles;
  const auto fonts = findOpen(s, "fonts");
  if (fonts == std::string::npos) return;
  const auto f = findOpen(s, "font", fonts + 6);
  if (f == std::string::npos) return;
  const auto end = elementEnd(s, f, "font");
  if (end == std::string::npos) return;
  std::string el = s.substr(f, end - f);
  // Reads the `val` attribute of the first child element named `tag` in the font, skipping the
  // `<tag` prefix before parsing attributes.
  auto valOf = [&](std::string_view tag) -> std::optional<std::string> {
    const auto p = findOpen(el, tag);
    if (p == std::string::npos) return std::nullopt;
    const auto gt = el.find('>', p);
    return attr(std::string_view(el).substr(p + tag.size() + 1, gt - p - tag.size() - 1), "val");
  };
  const auto name = valOf("name");
  const auto size = valOf("sz");
  // Leaves the part untouched when both name and size already match.
  if (name == font.name && size && parseNumber(*size) == font.size) return;
  const auto gt = el.find('>');
  std::string open = el.substr(0, gt + 1);
  std::string inner;
  if (open.size() >= 2 && open[open.size() - 2] == '/') {
    open.erase(open.size() - 2, 1);  // <font/> becomes <font>…</font>
  } else {
    inner = el.substr(gt + 1, el.size() - gt - 1 - std::string("</font>").size());
  }
  // Removes every `<scheme>` child, which in SpreadsheetML ties the font to the theme's fonts, so
  // the explicit name takes effect.
  for (auto p = findOpen(inner, "scheme"); p != std::string::npos; p = findOpen(inner, "scheme")) {
    inner.erase(p, elementEnd(inner, p, "scheme") - p);
  }
  const std::string sz = "<sz val=\"" + numberText(font.size) + "\"/>";
  // A missing size goes first and a missing name goes last. Existing ones are replaced in place.
  if (auto p = findOpen(inner, "sz"); p != std::string::npos) inner.replace(p, elementEnd(inner, p, "sz") - p, sz);
  else inner.insert(0, sz);
  const std::string nm = "<name val=\"" + escapedAttr(font.name) + "\"/>";
  if (auto p = findOpen(inner, "name"); p != std::string::npos) inner.replace(p, elementEnd(inner, p, "name") - p, nm);
  else inner += nm;
  s.replace(f, end - f, open + inner + "</font>");
}

void writeSheetPrintParts(PartMap& parts, const std::map<std::string, SheetPrintOutput>& sheets) {
  // These references point into the part map, so edits to the workbook and content types happen in
  // place.
  auto& wb = requirePart(parts, "xl/workbook.xml");
  auto& ct = requirePart(parts, "[Content_Types].xml");
  const auto paths = sheetPaths(parts);
  // All old print areas go first, then one name per sheet is written from `sheets`. A sheet
  // without areas therefore loses any print area it had.
  removePrintAreas(wb);
  insertDefinedNames(wb, printAreaNames(paths, sheets));
  int hfNumber = 0;
  // Counts the header/footer drawings already in the package, so new VML part numbers continue
  // after them.
  for (const auto& name : parts.parts()) {
    if (name.first.starts_with("xl/drawings/telvoHeaderFooter")) ++hfNumber;
  }
  for (const auto& sp : paths) {
    auto it = sheets.find(sp.name);
    if (it == sheets.end() || sp.path.empty()) continue;
    auto* sheetXml = parts.getMutable(sp.path);
    if (!sheetXml) continue;
    // Column breaks are written for each listed sheet, even when it gets no header/footer drawing.
    writeColBreaks(*sheetXml, it->second.colBreaks);
    const auto& hf = it->second.hf;
    // A sheet that already links a header/footer drawing keeps it, and no second one is added.
    if (!hf || findOpen(*sheetXml, "legacyDrawingHF") != std::string::npos) continue;
    if (auto vml = kit::stringField(*hf, "vml")) writeHeaderFooterDrawing(parts, ct, sp.path, *hf, *vml, ++hfNumber);
  }
}

void writePackageExtras(PartMap& parts, const json::object& extras, const kit::VbaProject* vba) {
  // Works on copies of the workbook, its relationships and content types. They are written back
  // together once all extras have been applied.
  std::string wb = requirePart(parts, "xl/workbook.xml");
  std::string rels = parts.get("xl/_rels/workbook.xml.rels") ? *parts.get("xl/_rels/workbook.xml.rels") : newRels();
  std::string ct = requirePart(parts, "[Content_Types].xml");
  writeExternalLinks(parts, extras, wb, rels, ct);
  if (vba) writeVbaProject(parts, *vba, rels, ct);
  writePythonCode(parts, extras, rels, ct);
  if (auto code = kit::stringField(extras, "workbookCodeName"); code && !code->empty()) writeWorkbookCodeName(wb, *code);
  parts.set("xl/workbook.xml", wb);
  parts.set("xl/_rels/workbook.xml.rels", rels);
  parts.set("[Content_Types].xml", ct);
  // Runs after the parts are stored, because `sheetPaths` reads the workbook and relationships
  // from the part map.
  if (const auto* codes = extras.if_contains("sheetCodeNames"); codes && codes->is_object()) writeSheetCodeNames(parts, codes->get_object());
}

}  // namespace detail

namespace {
template <typename F>
Expected<std::string> onPackage(std::string_view bytes, F&& f) {
  auto parts = readAllParts(bytes);
  if (!parts) return parts.error();
  try {
    f(parts.value());
  } catch (const std::exception& e) {
    return makeError("xlsx-write", std::string(texts::kExportFailed) + e.what(), e.what());
  }
  return writeZip(parts.value());
}
}  // namespace

Expected<std::string> writeDefaultFont(std::string_view bytes, const FontSpec& font) {
  return onPackage(bytes, [&](PartMap& p) { detail::writeDefaultFont(p, font); });
}

Expected<std::string> writeSheetPrintParts(std::string_view bytes, const std::map<std::string, SheetPrintOutput>& sheets) {
  return onPackage(bytes, [&](PartMap& p) { detail::writeSheetPrintParts(p, sheets); });
}

Expected<std::string> writePackageExtras(std::string_view bytes, const json::object& extras) {
  return onPackage(bytes, [&](PartMap& p) {
    std::optional<kit::VbaProject> vba;
    if (const auto* v = extras.if_contains("vba"); v && v->is_object()) {
      // A `vba` entry that cannot be decoded aborts the whole write through `onPackage`'s error
      // path.
      vba = kit::vbaProjectFromJson(*v);
      if (!vba) throw std::runtime_error("VBA project is not Base64");
    }
    detail::writePackageExtras(p, extras, vba ? &*vba : nullptr);
  });
}

}  // namespace telvo::excel
