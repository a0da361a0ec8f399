// Export: kit workbook → package. One writer per part, parts kept in a map,
// the post-processors run on that map and the archive is written once. This
// file holds the package-level parts (workbook, relationships, content
// types, document properties) and the public entry points.

#include "excel/export_detail.hpp"
#include "excel/texts.hpp"
#include "excel/threaded_comments.hpp"
#include "kit/comments.hpp"
#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"

#include <charconv>

namespace telvo::excel {

namespace detail {

// Sheets in order with unique names; `fallback` stands in for an empty book,
// as the package needs one sheet at least.
std::vector<const kit::Worksheet*> Exporter::sheetOrder(kit::Worksheet& fallback) {
  // Empty names fall back on the sheet id, and a taken name gets underscores appended until it is
  // free, e.g. two sheets named Data become Data and Data_. sheetNames_ grows in step with the
  // returned vector, so index i names sheets[i].
  std::vector<const kit::Worksheet*> sheets;
  std::set<std::string> used;
  for (std::size_t i = 0; i < book_.sheetCount(); ++i) {
    const auto& s = book_.sheetAt(i);
    std::string name = s.name().empty() ? s.id() : s.name();
    while (used.count(name)) name += "_";
    used.insert(name);
    sheets.push_back(&s);
    sheetNames_.push_back(name);
  }
  // The fallback belongs to the caller, which must keep it alive while the returned pointers are
  // used; run() holds it for the whole export.
  if (sheets.empty()) {
    fallback.config().id = "sheet-1";
    sheets.push_back(&fallback);
    sheetNames_.push_back("Sheet1");
  }
  return sheets;
}

// Only the first sheet's default style is read; a missing or empty "ff" keeps Arial and a missing
// or non-positive "fs" keeps 11.
FontSpec Exporter::defaultFont(const kit::Worksheet& first) const {
  FontSpec font{"Arial", 11};
  if (first.config().defaultStyle) {
    const auto& ds = *first.config().defaultStyle;
    if (auto ff = kit::stringField(ds, "ff"); ff && !ff->empty()) font.name = std::string(*ff);
    if (auto fs = kit::numberField(ds, "fs"); fs && *fs > 0) font.size = *fs;
  }
  return font;
}

namespace {

// A comma-separated list of plain A1 references (quotes respected), rejoined;
// empty when any piece is something else, so that a formula is written whole.
std::string plainReferences(const std::string& text) {
  std::string joined, cur;
  bool q = false;
  // Runs one step past the end with a made-up comma so the last piece is flushed like the others.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ',';
    // A quote toggles quoted mode, so a comma inside a quoted sheet name stays in the piece.
    if (c == '\'') q = !q;
    if (c != ',' || q) {
      cur.push_back(c);
      continue;
    }
    auto b = cur.find_first_not_of(' ');
    auto e = cur.find_last_not_of(' ');
    // Pieces of only spaces, as between two commas, are dropped; the rest are trimmed and rejoined
    // with bare commas, so "X , Y" becomes "X,Y" when both parse.
    if (b != std::string::npos) {
      auto part = cur.substr(b, e - b + 1);
      // A function's argument list holds commas too: "OFFSET(Sheet1!$A$1,0,0)".
      if (part.find('(') != std::string::npos || part.find(')') != std::string::npos || !kit::parseA1(part)) return {};
      if (!joined.empty()) joined += ",";
      joined += part;
    }
    cur.clear();
  }
  return joined;
}

}  // namespace

// The defined names: plain references rejoined, anything else (a formula, a
// constant, #REF!) as it was written; a sheet's own names by its position.
void Exporter::collectDefinedNames(const std::vector<const kit::Worksheet*>& sheets) {
  for (const auto& n : records_.definedNames) {
    // Entries with an empty name, or whose text ends up empty, are skipped.
    if (n.name.empty()) continue;
    std::string text = plainReferences(n.formulaOrRefString);
    // Not a plain reference list: the text is kept as written, minus one leading equals sign.
    if (text.empty()) text = n.formulaOrRefString.starts_with('=') ? n.formulaOrRefString.substr(1) : n.formulaOrRefString;
    if (text.empty()) continue;
    std::string attrs = " name=\"" + escapedAttr(n.name) + "\"";
    // "AllDefaultWorkbook" is treated as workbook scope, like an empty id; otherwise localSheetId
    // is the positions_ entry at that sheet's index in `sheets`.
    if (!n.localSheetId.empty() && n.localSheetId != "AllDefaultWorkbook") {
      const auto at = std::find_if(sheets.begin(), sheets.end(), [&](const kit::Worksheet* s) { return s->id() == n.localSheetId; });
      if (at == sheets.end()) continue;  // its sheet is gone, and the name with it
      attrs += " localSheetId=\"" + std::to_string(positions_[static_cast<std::size_t>(at - sheets.begin())]) + "\"";
    }
    if (kit::truthy(n.rest.if_contains("hidden"))) attrs += " hidden=\"1\"";
    definedNames_.push_back("<definedName" + attrs + ">" + escapedText(text) + "</definedName>");
  }
}

// Children follow the order the workbook schema requires. rels arrives empty from run() and
// appendSheetEntries adds the sheet relationships first, so later ids continue the count: with
// three entries by then, styles gets rId4 and sharedStrings rId5.
std::string Exporter::workbookXml(const std::vector<const kit::Worksheet*>& sheets, RelList& rels) {
  std::string wb(kDecl);
  wb += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + kR + "\">";
  wb += "<workbookPr/>";
  // Carried as the file wrote it: flags and a password hash, no references.
  const auto* carried = records_.passthrough && records_.passthrough->workbook ? &*records_.passthrough->workbook : nullptr;
  if (const auto* p = carried ? carried->if_contains("workbookProtection") : nullptr; p && p->is_object()) {
    appendEmptyElement(wb, "workbookProtection", p->get_object());
  }
  wb += "<bookViews><workbookView/></bookViews><sheets>";
  appendSheetEntries(wb, rels, sheets);
  wb += "</sheets>";
  if (!definedNames_.empty()) {
    wb += "<definedNames>";
    for (const auto& d : definedNames_) wb += d;
    wb += "</definedNames>";
  }
  wb += "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>";
  rels.emplace_back("rId" + std::to_string(rels.size() + 1), kR + "/styles", "styles.xml", false);
  rels.emplace_back("rId" + std::to_string(rels.size() + 1), kR + "/sharedStrings", "sharedStrings.xml", false);
  wb += carriedWorkbookElements(rels);
  wb += "</workbook>";
  // The authors of the threaded comments the sheets wrote.
  if (const auto* threads = records_.notes.if_contains(kit::kThreadsKey); threads && threads->is_object() && !carriedKept("xl/persons/person.xml")) {
    if (auto persons = personsXml(threads->get_object()); !persons.empty()) {
      parts_.set("xl/persons/person.xml", std::move(persons));
      overrides_.push_back("<Override PartName=\"/xl/persons/person.xml\" ContentType=\"" + std::string(kPersonType) + "\"/>");
      rels.emplace_back("rId" + std::to_string(rels.size() + 1), std::string(kPersonRel), "persons/person.xml", false);
    }
  }
  return wb;
}

std::string Exporter::contentTypesXml(std::size_t sheetCount) const {
  std::string ct(kDecl);
  ct += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  // Each media extension gets a Default entry: vml with its drawing type, any other as
  // image/<ext>.
  for (const auto& e : mediaExts_) {
    if (e == "vml") ct += "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>";
    else ct += "<Default Extension=\"" + e + "\" ContentType=\"image/" + e + "\"/>";
  }
  ct += "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  // sheetPaths_ is read for every index below sheetCount; the overrides collected in overrides_
  // come after the fixed ones.
  for (std::size_t i = 0; i < sheetCount; ++i) {
    ct += "<Override PartName=\"/" + sheetPaths_[i] + "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  ct += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
  for (const auto& o : overrides_) ct += o;
  ct += "</Types>";
  return ct;
}

std::string Exporter::corePropertiesXml() const {
  // Leading and trailing whitespace is trimmed; a creator blank after that writes neither creator
  // nor lastModifiedBy, otherwise both get the same value.
  std::string creator = options_.creator;
  while (!creator.empty() && std::isspace(static_cast<unsigned char>(creator.front()))) creator.erase(0, 1);
  while (!creator.empty() && std::isspace(static_cast<unsigned char>(creator.back()))) creator.pop_back();
  std::string core(kDecl);
  core += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  if (!creator.empty()) core += "<dc:creator>" + escapedText(creator) + "</dc:creator><cp:lastModifiedBy>" + escapedText(creator) + "</cp:lastModifiedBy>";
  core += "</cp:coreProperties>";
  return core;
}

// Package-level parts first, then the parts the sheets made.
PartMap Exporter::assemble(std::string workbook, const RelList& workbookRels, std::size_t sheetCount) {
  std::string app(kDecl);
  app += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\"><Application>Telvo Diru</Application></Properties>";
  PartMap final;
  final.set("[Content_Types].xml", contentTypesXml(sheetCount));
  // The package relationships are fixed: rId1 the workbook, rId2 the core and rId3 the extended
  // properties, matching the parts set here.
  final.set("_rels/.rels", relsXml({{"rId1", kR + "/officeDocument", "xl/workbook.xml", false},
                                    {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", "docProps/core.xml", false},
                                    {"rId3", kR + "/extended-properties", "docProps/app.xml", false}}));
  final.set("docProps/core.xml", corePropertiesXml());
  final.set("docProps/app.xml", std::move(app));
  final.set("xl/workbook.xml", std::move(workbook));
  final.set("xl/_rels/workbook.xml.rels", relsXml(workbookRels));
  // Styles and shared strings are serialised here, so every style and string must already be
  // registered; run() writes all sheets before calling this.
  final.set("xl/styles.xml", styles_.xml());
  final.set("xl/sharedStrings.xml", sst_.xml());
  for (auto& [name, data] : parts_.parts()) final.set(name, std::move(data));
  return final;
}

// The passthrough's workbook record (VBA project, code names …) written
// back into the package; true when a VBA project is kept.
bool Exporter::applyPackageExtras(PartMap& final, const std::vector<const kit::Worksheet*>& sheets) const {
  const auto& p = records_.passthrough;
  // Returns false at once when there is no passthrough or it carries neither a workbook record nor
  // a VBA project.
  if (!p || (!p->workbook && !p->vba)) return false;
  json::object extras = p->workbook.value_or(json::object{});
  // A project whose Base64 was damaged is carried in the record, never written.
  extras.erase("vba");
  // A VBA project is written only when one is kept and macroEnabled is not set to false; unset
  // counts as true here.
  const bool vba = records_.hasVbaProject() && options_.macroEnabled.value_or(true);
  // Code names are stored by sheet id but written by sheet name: each written sheet with an entry
  // gets it under its name in sheetNames_, and entries for other ids are dropped.
  if (auto* codes = extras.if_contains("sheetCodeNames"); codes && codes->is_object()) {
    json::object byName;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      if (const auto* c = codes->get_object().if_contains(sheets[i]->id())) byName[sheetNames_[i]] = *c;
    }
    extras["sheetCodeNames"] = std::move(byName);
  }
  writePackageExtras(final, extras, vba ? &*p->vba : nullptr);
  return vba;
}

void Exporter::noteCellsWritten(std::size_t n) {
  cellsWritten_ += n;
  // Throttles progress to one report per 65536 cells, e.g. a report at 70000 cells sets the next
  // at 135536. The fraction is the share of cells written, scaled into the first kCellsShare of
  // the bar.
  if (!options_.progress || cellsWritten_ < nextReport_) return;
  nextReport_ = cellsWritten_ + 65536;
  report(options_.progress, kCellsShare * static_cast<double>(cellsWritten_) / static_cast<double>(cellsTotal_));
}

Expected<ExportResult> Exporter::run() {
  // The fallback sheet lives here so the pointers sheetOrder returns stay valid through the whole
  // export.
  kit::Worksheet fallback(kit::SheetConfig{});
  const auto sheets = sheetOrder(fallback);
  // The total has to be known before any sheet is written, as noteCellsWritten divides by it.
  for (const auto* s : sheets) cellsTotal_ += s->cellCount();
  planCarried(sheets);
  const auto font = defaultFont(*sheets[0]);
  // Set before writeSheet, since the sheets build styles and fontId reads the default font.
  styles_.setDefaultFont(font.name, font.size);
  for (std::size_t i = 0; i < sheets.size(); ++i) writeSheet(i, *sheets[i], sheetNames_[i]);
  collectDefinedNames(sheets);
  RelList workbookRels;
  // Has to come before assemble: it fills workbookRels and may add the persons part and its
  // override, which assemble and contentTypesXml then read.
  auto workbook = workbookXml(sheets, workbookRels);
  auto final = assemble(std::move(workbook), workbookRels, sheets.size());
  // Before the post-processors: those that add parts pick names the carried ones left free.
  writeCarriedParts(final);
  // Post-processors, in order.
  writeDefaultFont(final, font);
  if (!printParts_.empty()) writeSheetPrintParts(final, printParts_);
  const bool vba = applyPackageExtras(final, sheets);
  // The package is macro-enabled when a VBA project was written or the option asks for it;
  // markMacroEnabled runs only in the second case, without a project.
  const bool macroEnabled = vba || options_.macroEnabled.value_or(false);
  if (macroEnabled && !vba) markMacroEnabled(final);
  // Compression reports its own 0 to 1, mapped onto the rest of the bar from kCellsShare up to 1.
  const Progress compressing = options_.progress ? Progress([this](double f) { return options_.progress(kCellsShare + (1 - kCellsShare) * f); })
                                                 : Progress();
  auto bytes = writeZip(final, compressing);
  // A failed archive write is returned as its error.
  if (!bytes) return bytes.error();
  return ExportResult{std::move(bytes.value()), std::string(macroEnabled ? kXlsmMime : kXlsxMime)};
}

}  // namespace detail

Expected<ExportResult> exportXlsxWorkbook(const kit::Workbook& book, const ExportOptions& options) {
  // Every exception becomes an error value: Cancelled gives a "cancelled" error and any other
  // std::exception an "xlsx-write" error carrying its message; Cancelled is caught first so a
  // cancellation is never reported as a write failure.
  try {
    detail::Exporter e(book, options);
    return e.run();
  } catch (const Cancelled&) {
    return makeError("cancelled", "", "cancelled");
  } catch (const std::exception& ex) {
    return makeError("xlsx-write", std::string(texts::kExportFailed) + ex.what(), ex.what());
  }
}



// Reads the workbook's side records only; no export takes place.
bool hasVbaProject(const kit::Workbook& book) { return book.sideRecords().hasVbaProject(); }

}  // namespace telvo::excel
