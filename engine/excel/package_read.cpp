// Package-level reads: print parts, VBA project, code names, external links,
// the Python part and the default font.

#include "base/utf8.hpp"
#include "excel/package_detail.hpp"
#include "excel/xml_scan.hpp"
#include "kit/json_util.hpp"
#include "kit/types.hpp"
#include "kit/workbook.hpp"

#include <cctype>

namespace telvo::excel {

using namespace detail;

namespace detail {

// Reads a brk element's attribute text. id must parse as a number or nothing is returned; max, min
// and man may be numbers or true/false (1/0), and any other value is left out. Example: id="5"
// max="16383" man="true" gives {id:5, max:16383, man:1}.
std::optional<json::object> breakRecord(std::string_view attrs) {
  auto id = parseNumber(attr(attrs, "id"));
  if (!id) return std::nullopt;
  json::object b{{"id", kit::numberValue(*id)}};
  for (auto key : {"max", "min", "man"}) {
    std::string_view raw;
    if (findAttr(attrs, key, raw)) {
      auto v = parseNumber(raw);
      if (!v && (raw == "true" || raw == "false")) v = raw == "true" ? 1 : 0;
      if (v) b[key] = kit::numberValue(*v);
    }
  }
  return b;
}

std::optional<WorkbookInfo> readWorkbookInfo(ZipReader& zip) {
  WorkbookInfo info;
  // Falls back to xl/workbook.xml; an internal officeDocument relationship in the root
  // relationships whose target exists replaces it, the last such one winning.
  info.path = "xl/workbook.xml";
  if (auto root = zip.read("_rels/.rels")) {
    for (const auto& r : parseRels(*root, "")) {
      if (relIs(r, "/officeDocument") && !r.external && zip.has(r.target)) info.path = r.target;
    }
  }
  auto xml = zip.read(info.path);
  auto rels = zip.read(relsPathOf(info.path));
  // Both the workbook part and its relationships part are required; either missing, or workbook
  // XML that does not parse, gives nothing.
  if (!xml || !rels) return std::nullopt;
  info.xml = std::move(*xml);
  info.rels = parseRels(*rels, info.path);
  pugi::xml_document doc;
  if (!loadXml(doc, info.xml)) return std::nullopt;
  auto root = doc.document_element();
  const auto d1904 = attrText(child(root, "workbookPr"), "date1904");
  info.date1904 = d1904 == "1" || d1904 == "true";
  for (auto s : children(child(root, "sheets"), "sheet")) {
    SheetRef ref;
    ref.name = attrText(s, "name");
    ref.sheetId = attrText(s, "sheetId");
    ref.state = attrText(s, "state");
    // The local name id matches r:id; a sheet with no internal relationship of that id keeps an
    // empty path, which callers skip, and if several match the last wins.
    ref.relId = attrText(s, "id");
    for (const auto& r : info.rels) {
      if (r.id == ref.relId && !r.external) {
        ref.path = r.target;
        ref.relType = r.type;
      }
    }
    // Sheets stay in file order: their index is the position localSheetId refers to in
    // printAreasByPosition.
    info.sheets.push_back(std::move(ref));
  }
  return info;
}

namespace {

// Column letters (one to three) and row digits, optionally ":" and another such cell.
bool isAreaText(std::string_view s) {
  // One to three letters followed by at least one digit and nothing more: "AB12" passes,
  // whole-column "A:A" and whole-row "1:1" do not, and a '$' left in would fail.
  auto cell = [](std::string_view c) {
    std::size_t i = 0;
    while (i < c.size() && std::isalpha(static_cast<unsigned char>(c[i]))) ++i;
    if (i < 1 || i > 3) return false;
    const auto d = i;
    while (i < c.size() && std::isdigit(static_cast<unsigned char>(c[i]))) ++i;
    return i > d && i == c.size();
  };
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return cell(s);
  return cell(s.substr(0, colon)) && cell(s.substr(colon + 1));
}

// Splits on commas outside single quotes.
std::vector<std::string> splitOutsideQuotes(std::string_view s) {
  // Quotes stay in the pieces, and a doubled '' inside quotes is an escaped quote that must not
  // end the name. Example: "'a,b'!A1,S!B2" gives "'a,b'!A1" and "S!B2".
  std::vector<std::string> out;
  std::string cur;
  bool q = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'') {
      if (q && i + 1 < s.size() && s[i + 1] == '\'') {
        cur += "''";
        ++i;
        continue;
      }
      q = !q;
    }
    if (c == ',' && !q) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

}  // namespace

std::map<std::size_t, std::vector<std::string>> printAreasByPosition(const WorkbookInfo& wb) {
  std::map<std::size_t, std::vector<std::string>> out;
  pugi::xml_document doc;
  if (!loadXml(doc, wb.xml)) return out;
  for (auto dn : children(child(doc.document_element(), "definedNames"), "definedName")) {
    if (attrText(dn, "name") != "_xlnm.Print_Area") continue;
    auto pos = parseNumber(attrText(dn, "localSheetId"));
    // localSheetId must be a number within the sheet list; missing or out-of-range ids are
    // skipped.
    if (!pos || *pos < 0 || *pos >= static_cast<double>(wb.sheets.size())) continue;
    for (auto piece : splitOutsideQuotes(dn.text().get())) {
      // Cutting at the last '!' removes the sheet name even when a quoted name holds '!'. Example:
      // "'My Sheet'!$A$1:$D$20" becomes "A1:D20" after the '$' removal and trimming below.
      if (auto bang = piece.rfind('!'); bang != std::string::npos) piece = piece.substr(bang + 1);
      std::string clean;
      for (char c : piece) {
        if (c != '$') clean.push_back(c);
      }
      while (!clean.empty() && std::isspace(static_cast<unsigned char>(clean.front()))) clean.erase(0, 1);
      while (!clean.empty() && std::isspace(static_cast<unsigned char>(clean.back()))) clean.pop_back();
      if (isAreaText(clean)) out[static_cast<std::size_t>(*pos)].push_back(clean);
    }
  }
  return out;
}

// Only the first internal relationship with relId is used; a missing VML part gives nothing. The
// VML's relationships text is kept raw, and each internal media part it names is stored
// Base64-encoded under its raw target, the key readHeaderFooterPictures looks it up by.
std::optional<json::object> readHfPictures(ZipReader& zip, const std::string& sheetPath, const std::string& relId) {
  auto rels = zip.read(relsPathOf(sheetPath));
  if (!rels) return std::nullopt;
  for (const auto& r : parseRels(*rels, sheetPath)) {
    if (r.id != relId || r.external) continue;
    auto vml = zip.read(r.target);
    if (!vml) return std::nullopt;
    json::object hf{{"vml", *vml}};
    json::object media;
    if (auto vrels = zip.read(relsPathOf(r.target))) {
      hf["rels"] = *vrels;
      for (const auto& m : parseRels(*vrels, r.target)) {
        if (m.external) continue;
        if (auto bytes = zip.read(m.target)) media[m.rawTarget] = base64Encode(*bytes);
      }
    }
    hf["media"] = std::move(media);
    return hf;
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

// Scans a sheet part for its breaks, header/footer drawing and code name.
SheetTail scanSheetTail(ZipReader& zip, const std::string& path, bool headOnly) {
  SheetTail tail;
  // A part that cannot be streamed gives an empty tail.
  auto src = zip.stream(path);
  if (!src) return tail;
  XmlScanner sc(src.value().get());
  // Non-null only between a rowBreaks or colBreaks start tag and its end, so brk elements
  // elsewhere are ignored.
  json::array* breaks = nullptr;
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) break;
    if (t == XmlToken::End) {
      const auto n = localName(sc.name());
      if (n == "rowBreaks" || n == "colBreaks") breaks = nullptr;
      continue;
    }
    if (t != XmlToken::Start) continue;
    const auto n = localName(sc.name());
    if (n == "sheetPr") {
      tail.codeName = attr(sc.attrs(), "codeName");
      // headOnly stops here once the code name is read, or at sheetData when no sheetPr came
      // before it.
      if (headOnly) break;
    } else if (n == "sheetData") {
      if (headOnly) break;
      // The full scan skips the cell data without visiting its rows.
      if (!sc.selfClosing()) sc.skipElement();
    } else if (n == "rowBreaks") {
      breaks = &tail.rowBreaks;
    } else if (n == "colBreaks") {
      breaks = &tail.colBreaks;
    } else if (n == "brk" && breaks) {
      auto b = breakRecord(sc.attrs());
      // At most 10,000 breaks are kept per list.
      if (b && breaks->size() < 10000) breaks->push_back(std::move(*b));
    } else if (n == "legacyDrawingHF") {
      tail.legacyDrawingHF = attr(sc.attrs(), "id");
    }
  }
  return tail;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// The code of a Python part, or nothing when the part is not ours.
std::optional<std::string> pythonCodeOf(std::string_view xml) {
  // A cheap substring test before any scanning: the namespace must appear somewhere in the text.
  if (xml.find(kPythonNamespace) == std::string_view::npos) return std::nullopt;
  XmlScanner sc(xml);
  bool rootSeen = false;
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) return std::nullopt;
    if (t != XmlToken::Start) continue;
    const auto n = localName(sc.name());
    if (!rootSeen) {
      rootSeen = true;
      // The first start tag is the root; it must be named telvoPython and declare kPythonNamespace
      // for its own prefix, xmlns for an unprefixed name or xmlns:p for p:telvoPython.
      if (n != "telvoPython") return std::nullopt;
      // The root must be in our namespace (default or prefixed).
      bool ours = false;
      AttrIter it(sc.attrs());
      std::string_view an, av;
      const auto colon = sc.name().find(':');
      const std::string wanted = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(sc.name().substr(0, colon));
      while (it.next(an, av)) {
        if (an == wanted && av == kPythonNamespace) ours = true;
      }
      if (!ours) return std::nullopt;
      // A surum above 1 is refused; a missing or non-numeric surum is accepted.
      if (auto v = parseNumber(attr(sc.attrs(), "surum")); v && *v > 1) return std::nullopt;
      continue;
    }
    // The first modul element anywhere below the root gives the result; a self-closing one gives
    // empty code.
    if (n == "modul") {
      if (sc.selfClosing()) return std::string();
      // Exactly one CDATA section is taken as it is; anything else is unescaped.
      std::string text;
      int pieces = 0;
      bool onlyCdata = true;
      // Tokens are read until the depth falls back to target, so text in nested elements is joined
      // in; the end of input before that gives nothing.
      const int target = sc.depth() - 1;
      while (sc.depth() > target) {
        const auto u = sc.next();
        if (u == XmlToken::Eof) return std::nullopt;
        if (u == XmlToken::Text) {
          ++pieces;
          if (sc.isCdata()) utf8::appendRepaired(text, sc.text());
          else {
            onlyCdata = false;
            appendUnescaped(text, sc.text());
          }
        }
      }
      (void)pieces;
      (void)onlyCdata;
      return normaliseCode(text);
    }
  }
}

}  // namespace

// Keys are sheet names, so sheets sharing a name share one entry; print areas are written first,
// then breaks and pictures, for worksheets only.
std::map<std::string, SheetPrintParts> readSheetPrintParts(std::string_view bytes) {
  std::map<std::string, SheetPrintParts> out;
  try {
    auto zipR = ZipReader::open(bytes);
    if (!zipR) return out;
    auto& zip = *zipR.value();
    auto wb = readWorkbookInfo(zip);
    if (!wb) return out;
    // pos is within wb->sheets because printAreasByPosition keeps only in-range positions.
    for (const auto& [pos, areas] : printAreasByPosition(*wb)) out[wb->sheets[pos].name].printAreas = areas;
    for (const auto& s : wb->sheets) {
      if (s.path.empty() || !s.worksheet()) continue;
      auto tail = scanSheetTail(zip, s.path, false);
      auto& p = out[s.name];
      p.rowBreaks = std::move(tail.rowBreaks);
      p.colBreaks = std::move(tail.colBreaks);
      if (!tail.legacyDrawingHF.empty()) p.hf = readHfPictures(zip, s.path, tail.legacyDrawingHF);
    }
  } catch (const std::exception&) {
    // What was read so far is kept.
  }
  return out;
}

namespace {

// The parts named by the VBA project's relationships (its signatures), with their content types.
std::vector<kit::VbaPart> readVbaParts(ZipReader& zip, const std::string& file, const std::string& rels) {
  std::vector<kit::VbaPart> out;
  // A missing [Content_Types].xml parses as nothing, so every part then has no content type.
  std::string types = zip.read("[Content_Types].xml").value_or("");
  pugi::xml_document tdoc;
  loadXml(tdoc, types);
  for (const auto& rel : parseRels(rels, "xl/" + file)) {
    if (rel.external) continue;
    // The path is the raw target under xl/, e.g. "a.bin" gives "xl/a.bin"; the resolved target is
    // not used.
    const std::string path = "xl/" + rel.rawTarget;
    auto data = zip.read(path);
    if (!data) continue;
    kit::VbaPart part{path, std::move(*data), std::nullopt};
    for (auto o : children(tdoc.document_element(), "Override")) {
      // The Override whose PartName is the path with a leading '/' supplies the type; with
      // several, the last wins.
      if (attrText(o, "PartName") == "/" + path) part.contentType = attrText(o, "ContentType");
    }
    out.push_back(std::move(part));
  }
  return out;
}

// The first VBA project the workbook's relationships name, with its bytes as the package holds them.
std::optional<kit::VbaProject> readVbaProject(ZipReader& zip, const WorkbookInfo& wb) {
  for (const auto& r : wb.rels) {
    if (!relIs(r, "/vbaProject") || r.external) continue;
    std::string target = r.rawTarget;
    // Strips a leading /xl/ or /, so "vbaProject.bin" and "/xl/vbaProject.bin" both read
    // xl/vbaProject.bin; an unreadable target moves on to the next relationship.
    if (target.starts_with("/xl/")) target = target.substr(4);
    else if (target.starts_with("/")) target = target.substr(1);
    auto bin = zip.read("xl/" + target);
    if (!bin) continue;
    kit::VbaProject vba;
    vba.bin = std::move(*bin);
    const auto slash = target.rfind('/');
    const std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
    // The project's relationships are looked up by file name alone under xl/_rels.
    if (auto rels = zip.read("xl/_rels/" + file + ".rels")) {
      vba.parts = readVbaParts(zip, file, *rels);
      vba.rels = std::move(*rels);
    }
    return vba;
  }
  return std::nullopt;
}

// The external link parts (with their relationships) the workbook refers to, in its order.
json::array readExternalLinks(ZipReader& zip, const WorkbookInfo& wb, pugi::xml_node root) {
  json::array links;
  // Links follow externalReference order; a reference whose relationship is external or whose part
  // is missing is left out.
  for (auto ref : children(child(root, "externalReferences"), "externalReference")) {
    const auto id = attrText(ref, "id");
    for (const auto& r : wb.rels) {
      if (r.id != id || r.external) continue;
      auto xml = zip.read(r.target);
      if (!xml) continue;
      json::object link{{"xml", *xml}};
      if (auto rels = zip.read(relsPathOf(r.target))) link["rels"] = *rels;
      links.push_back(std::move(link));
    }
  }
  return links;
}

// The workbook's and the sheets' code names (by sheet name) and the external links into `out`.
void readCodeNamesAndLinks(ZipReader& zip, const WorkbookInfo& wb, json::object& out) {
  pugi::xml_document doc;
  if (!loadXml(doc, wb.xml)) return;
  auto root = doc.document_element();
  const auto code = attrText(child(root, "workbookPr"), "codeName");
  if (!code.empty()) out["workbookCodeName"] = code;
  json::object codeNames;
  for (const auto& s : wb.sheets) {
    if (s.path.empty() || !s.worksheet()) continue;
    // Only the code name is needed, so the head-only scan stops before the cell data.
    auto tail = scanSheetTail(zip, s.path, true);
    if (!tail.codeName.empty()) codeNames[s.name] = tail.codeName;
  }
  if (!codeNames.empty()) out["sheetCodeNames"] = std::move(codeNames);
  if (auto links = readExternalLinks(zip, wb, root); !links.empty()) out["externalLinks"] = std::move(links);
}

// The code of the first custom XML part that is our Python part and not blank.
std::optional<std::string> readPythonCode(ZipReader& zip, const WorkbookInfo& wb) {
  for (const auto& r : wb.rels) {
    if (!relIs(r, "/customXml") || r.external) continue;
    auto xml = zip.read(r.target);
    if (!xml) continue;
    auto code = pythonCodeOf(*xml);
    // Custom XML relationships are tried in order; a part that is not ours or holds only
    // whitespace moves on to the next.
    if (code && !trimmed(*code).empty()) return code;
  }
  return std::nullopt;
}

}  // namespace

Expected<std::optional<PackageExtras>> readPackageExtras(std::string_view bytes) {
  try {
    auto zipR = ZipReader::open(bytes);
    // A package that cannot be opened is an error, but a missing workbook or nothing found is an
    // empty result, not an error.
    if (!zipR) return zipR.error();
    auto& zip = *zipR.value();
    auto wb = readWorkbookInfo(zip);
    if (!wb) return std::optional<PackageExtras>();
    PackageExtras out;
    out.vba = readVbaProject(zip, *wb);
    readCodeNamesAndLinks(zip, *wb, out.record);
    if (auto code = readPythonCode(zip, *wb)) out.record["python"] = json::object{{"code", *code}};
    if (out.record.empty() && !out.vba) return std::optional<PackageExtras>();
    return std::optional<PackageExtras>(std::move(out));
  } catch (const std::exception& e) {
    // Exceptions become an xlsx-extras error carrying their message.
    return makeError("xlsx-extras", "", e.what());
  }
}

std::optional<FontSpec> readDefaultFont(std::string_view bytes) {
  try {
    auto zipR = ZipReader::open(bytes);
    if (!zipR) return std::nullopt;
    // styles.xml is read at this fixed path, not through relationships, and its first font element
    // is taken as the default.
    auto xml = zipR.value()->read("xl/styles.xml");
    if (!xml) return std::nullopt;
    pugi::xml_document doc;
    if (!loadXml(doc, *xml)) return std::nullopt;
    auto font = child(child(doc.document_element(), "fonts"), "font");
    if (!font) return std::nullopt;
    FontSpec f;
    f.name = attrText(child(font, "name"), "val");
    auto sz = parseNumber(attrText(child(font, "sz"), "val"));
    // Both a name and a positive size are needed; otherwise nothing.
    if (f.name.empty() || !sz || *sz <= 0) return std::nullopt;
    f.size = *sz;
    return f;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<json::object> makePassthroughSheetEntry(const json::object* pageSetup, const json::object* headerFooter,
                                                       const SheetPrintParts* parts) {
  json::object entry;
  json::object ps;
  if (pageSetup) {
    // Null values are dropped from the copied page setup, and likewise from the header/footer
    // below.
    for (const auto& kv : *pageSetup) {
      if (!kv.value().is_null()) ps[kv.key()] = kv.value();
    }
  }
  if (parts && !parts->printAreas.empty()) {
    std::string joined;
    for (const auto& a : parts->printAreas) {
      // Several areas are joined with "&&": A1:D20 and F1:G5 give "A1:D20&&F1:G5", replacing any
      // printArea already in the page setup.
      if (!joined.empty()) joined += "&&";
      joined += a;
    }
    ps["printArea"] = joined;
  }
  if (!ps.empty()) entry["pageSetup"] = std::move(ps);
  if (headerFooter) {
    json::object hf;
    for (const auto& kv : *headerFooter) {
      if (!kv.value().is_null()) hf[kv.key()] = kv.value();
    }
    if (!hf.empty()) entry["headerFooter"] = std::move(hf);
  }
  if (parts) {
    if (!parts->rowBreaks.empty()) entry["rowBreaks"] = parts->rowBreaks;
    if (!parts->colBreaks.empty()) entry["colBreaks"] = parts->colBreaks;
    if (parts->hf) entry["hf"] = *parts->hf;
  }
  // Nothing when no key was set, so sheets without print settings add no entry.
  if (entry.empty()) return std::nullopt;
  return entry;
}

// --- the record ----------------------------------------------------------------

namespace {

bool recordEmpty(const json::object& r) {
  const auto* s = r.if_contains("sheets");
  // Empty means no non-empty sheets object and no workbook key; other keys such as v do not count.
  return (!s || !s->is_object() || s->get_object().empty()) && !r.contains("workbook");
}

}  // namespace

std::optional<json::object> readPassthrough(const json::object& snapshot) {
  const auto* res = snapshot.if_contains("resources");
  if (!res || !res->is_array()) return std::nullopt;
  // The first resource named kPassthroughResource with string data decides; if its text does not
  // parse, nothing is returned without looking further.
  for (const auto& e : res->get_array()) {
    if (!e.is_object()) continue;
    auto name = kit::stringField(e.get_object(), "name");
    auto data = kit::stringField(e.get_object(), "data");
    if (name && *name == kPassthroughResource && data) {
      auto record = kit::parsePassthroughText(*data);
      if (!record) return std::nullopt;
      return kit::toJson(*record);
    }
  }
  return std::nullopt;
}

void writePassthrough(json::object& snapshot, const std::optional<json::object>& record) {
  json::array out;
  if (const auto* res = snapshot.if_contains("resources"); res && res->is_array()) {
    // Every existing passthrough resource is removed, the others keep their order, and a non-array
    // resources value is replaced by an array.
    for (const auto& e : res->get_array()) {
      if (e.is_object() && kit::stringField(e.get_object(), "name") == std::optional<std::string_view>(kPassthroughResource)) continue;
      out.push_back(e);
    }
  }
  // An empty or absent record just removes the resource; resources is written back even when the
  // array ends up empty.
  if (record && !recordEmpty(*record)) out.push_back(json::object{{"name", kPassthroughResource}, {"data", json::serialize(*record)}});
  snapshot["resources"] = std::move(out);
}

std::string normaliseCode(std::string_view code) {
  std::string out;
  out.reserve(code.size());
  for (std::size_t i = 0; i < code.size(); ++i) {
    const auto c = static_cast<unsigned char>(code[i]);
    // CR LF and a lone CR both become LF: a CR LF b CR c gives a LF b LF c.
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < code.size() && code[i + 1] == '\n') ++i;
      continue;
    }
    if (c < 0x20 && c != '\t' && c != '\n') continue;
    // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
    if (c == 0xEF && i + 2 < code.size() && static_cast<unsigned char>(code[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(code[i + 2]) == 0xBE || static_cast<unsigned char>(code[i + 2]) == 0xBF)) {
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::optional<std::string> passthroughPythonCode(const std::optional<json::object>& record) {
  // The code sits at workbook.python.code; whitespace-only code counts as none.
  if (!record) return std::nullopt;
  const auto* wb = record->if_contains("workbook");
  if (!wb || !wb->is_object()) return std::nullopt;
  const auto* py = wb->get_object().if_contains("python");
  if (!py || !py->is_object()) return std::nullopt;
  auto code = kit::stringField(py->get_object(), "code");
  if (!code || trimmed(*code).empty()) return std::nullopt;
  return std::string(*code);
}

std::optional<json::object> withPythonCode(const std::optional<json::object>& record, std::string_view code) {
  // Without a record a fresh one with v 1 and an empty sheets object is started.
  json::object r = record ? *record : json::object{{"v", 1}, {"sheets", json::object{}}};
  json::object wb;
  if (auto* w = r.if_contains("workbook"); w && w->is_object()) wb = w->get_object();
  const auto clean = normaliseCode(code);
  // Blank code removes the python entry, an emptied workbook object is removed, and a record left
  // empty becomes nothing: no record plus code "  " gives nothing.
  if (trimmed(clean).empty()) wb.erase("python");
  else wb["python"] = json::object{{"code", clean}};
  if (wb.empty()) r.erase("workbook");
  else r["workbook"] = std::move(wb);
  if (recordEmpty(r)) return std::nullopt;
  return r;
}

namespace {

// A length of a VML style ("width:1.5in;…") in points, 0 when missing.
double styleNumber(std::string_view style, std::string_view key) {
  auto p = style.find(key);
  while (p != std::string_view::npos && p > 0 && style[p - 1] != ';' && style[p - 1] != ' ') p = style.find(key, p + 1);
  if (p == std::string_view::npos) return 0;
  auto rest = style.substr(p + key.size());
  const auto end = rest.find(';');
  rest = rest.substr(0, end);
  std::size_t i = 0;
  while (i < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[i])) || rest[i] == '.' || rest[i] == '-')) ++i;
  const double v = parseNumber(rest.substr(0, i)).value_or(0);
  const auto unit = trimmed(rest.substr(i));
  // Converts to points: "width:1.5in" gives 108, "width:20px" gives 15; pt, no unit or an unknown
  // unit is returned as read.
  if (unit == "in") return v * 72;
  if (unit == "px") return v * 0.75;
  if (unit == "cm") return v / 2.54 * 72;
  if (unit == "mm") return v / 25.4 * 72;
  return v;
}

// The image type of a picture the interface can show, by the target's extension; nothing for other kinds.
std::optional<std::string_view> pictureMime(std::string_view target) {
  // The extension is lower-cased, so "IMAGE1.PNG" gives image/png; a target without a dot gives
  // nothing.
  const auto dot = target.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(target.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  return std::nullopt;
}

// The <v:shape> elements under `root` in visiting order (depth first, at most 100,000 elements visited).
std::vector<pugi::xml_node> vmlShapes(pugi::xml_node root) {
  std::vector<pugi::xml_node> shapes;
  std::vector<pugi::xml_node> stack{root};
  std::size_t visited = 0;
  // Children are pushed in order and popped from the back, so siblings come out last first; the
  // visit counter caps the walk. Only the exact name v:shape matches, not another prefix.
  while (!stack.empty() && visited++ < 100000) {
    auto n = stack.back();
    stack.pop_back();
    for (auto c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element) stack.push_back(c);
    }
    if (std::string_view(n.name()) == "v:shape") shapes.push_back(n);
  }
  return shapes;
}

}  // namespace

json::object readHeaderFooterPictures(const json::object& hf) {
  json::object out;
  auto vml = kit::stringField(hf, "vml");
  if (!vml) return out;
  std::map<std::string, std::string> targetOfRel;
  if (auto rels = kit::stringField(hf, "rels")) {
    // Only raw targets are kept, matching the keys readHfPictures gives the media.
    for (const auto& r : parseRels(*rels, "xl/drawings/x.vml")) targetOfRel[r.id] = r.rawTarget;
  }
  const json::object* media = hf.contains("media") && hf.at("media").is_object() ? &hf.at("media").get_object() : nullptr;
  pugi::xml_document doc;
  std::string text(*vml);
  if (!loadXml(doc, text)) return out;
  for (auto n : vmlShapes(doc.document_element())) {
    const auto id = attrText(n, "id");
    auto img = child(n, "imagedata");
    if (id.empty() || !img) continue;
    // The o:relid attribute is looked up by its full prefixed name.
    auto it = targetOfRel.find(std::string(img.attribute("o:relid").value()));
    if (it == targetOfRel.end() || !media || !media->contains(it->second)) continue;
    const auto mime = pictureMime(it->second);
    if (!mime) continue;
    const auto& b64 = media->at(it->second);
    if (!b64.is_string()) continue;
    const auto style = attrText(n, "style");
    // Each picture is keyed by shape id as a data URL, with width and height in points from the
    // shape's style.
    out[id] = json::object{{"src", "data:" + std::string(*mime) + ";base64," + std::string(b64.get_string())},
                           {"w", styleNumber(style, "width:")},
                           {"h", styleNumber(style, "height:")}};
  }
  return out;
}

}  // namespace telvo::excel
