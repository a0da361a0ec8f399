// Import: package → kit workbook. Worksheets are streamed (inflated on a
// second thread, tokenized once) and cells are built directly in the kit's
// storage; small parts go through pugixml. This file reads the workbook
// part, drives one reader per part and turns what they found into the
// workbook's resources.

#include "base/log.hpp"
#include "excel/carried_parts.hpp"
#include "excel/tables_xml.hpp"
#include "excel/import_detail.hpp"
#include "excel/auto_filter.hpp"
#include "excel/page_setup.hpp"
#include "excel/passthrough.hpp"
#include "excel/texts.hpp"
#include "excel/threaded_comments.hpp"
#include "excel/xlsx.hpp"
#include "kit/comments.hpp"
#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"

namespace telvo::excel {

namespace detail {

namespace {

// The pieces of a defined name's text that are plain A1 references, joined; nothing when any is not.
std::optional<std::string> plainReferences(const std::string& text) {
  std::vector<std::string> refs;
  bool ok = true, inQuote = false;
  std::string cur;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ',';
    if (c == '\'') inQuote = !inQuote;
    if (c != ',' || inQuote) {
      cur.push_back(c);
      continue;
    }
    std::string piece = cur;
    while (!piece.empty() && piece.front() == ' ') piece.erase(0, 1);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    if (!kit::parseA1(piece)) ok = false;
    refs.push_back(piece);
    cur.clear();
  }
  if (!ok || refs.empty()) return std::nullopt;
  std::string joined;
  for (const auto& r : refs) {
    if (!joined.empty()) joined += ",";
    joined += r;
  }
  return joined;
}

// "$1:$2" (or "Sheet!$A:$B") → "1:2" as rows, "A:B" as columns.
void addPrintTitle(const std::string& text, std::pair<std::string, std::string>& t) {
  std::size_t i = 0;
  while (i <= text.size()) {
    auto comma = text.find(',', i);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = text.substr(i, comma - i);
    if (auto bang = piece.rfind('!'); bang != std::string::npos) piece = piece.substr(bang + 1);
    std::string clean;
    for (char c : piece) {
      if (c != '$' && c != ' ') clean.push_back(c);
    }
    if (!clean.empty() && std::isdigit(static_cast<unsigned char>(clean[0]))) t.first = clean;
    else if (!clean.empty()) t.second = clean;
    i = comma + 1;
  }
}

}  // namespace

std::vector<FileDefinedName> readDefinedNames(const pugi::xml_node& workbook) {
  std::vector<FileDefinedName> out;
  for (auto dn : children(child(workbook, "definedNames"), "definedName")) {
    FileDefinedName d;
    d.name = attrText(dn, "name");
    if (d.name.empty() || d.name.starts_with("_xlnm")) continue;
    const std::string text = dn.text().get();
    // Names that are not plain references (formulas, constants, #REF!) are kept as written.
    d.text = plainReferences(text).value_or(text);
    if (d.text.empty()) continue;
    if (auto pos = parseNumber(attrText(dn, "localSheetId")); pos && *pos >= 0) d.localSheet = static_cast<std::size_t>(*pos);
    d.hidden = attrText(dn, "hidden") == "1" || attrText(dn, "hidden") == "true";
    out.push_back(std::move(d));
  }
  return out;
}

std::map<std::size_t, std::pair<std::string, std::string>> printTitlesByPosition(const pugi::xml_node& workbook) {
  std::map<std::size_t, std::pair<std::string, std::string>> titles;
  for (auto dn : children(child(workbook, "definedNames"), "definedName")) {
    if (attrText(dn, "name") != "_xlnm.Print_Titles") continue;
    auto pos = parseNumber(attrText(dn, "localSheetId"));
    if (!pos) continue;
    addPrintTitle(dn.text().get(), titles[static_cast<std::size_t>(*pos)]);
  }
  return titles;
}

namespace {

// Attributes of absent elements read as their defaults, as for present ones.
void fillPageSetupDefaults(json::object& p) {
  const std::pair<std::string_view, json::value> defaults[] = {
      {"orientation", "portrait"}, {"horizontalDpi", 4294967295LL}, {"verticalDpi", 4294967295LL},
      {"pageOrder", "downThenOver"}, {"blackAndWhite", false}, {"draft", false}, {"cellComments", "None"},
      {"errors", "displayed"}, {"scale", 100}, {"fitToWidth", 1}, {"fitToHeight", 1}, {"firstPageNumber", 1},
      {"useFirstPageNumber", false}, {"usePrinterDefaults", false}, {"copies", 1}, {"fitToPage", false},
      {"showRowColHeaders", false}, {"showGridLines", false}, {"horizontalCentered", false}, {"verticalCentered", false}};
  for (const auto& [k, v] : defaults) {
    if (!p.contains(k)) p[k] = v;
  }
}

/// Rule records by sheet id, typed.
template <typename T, typename F>
std::map<std::string, std::vector<T>> rulesBySheet(json::object& bySheet, F&& convert) {
  std::map<std::string, std::vector<T>> out;
  for (auto& kv : bySheet) {
    auto& list = out[std::string(kv.key())];
    for (auto& r : kv.value().get_array()) {
      if (r.is_object()) list.push_back(convert(std::move(r.get_object())));
    }
  }
  return out;
}

}  // namespace

// One import: the package, the workbook being built, and what the sheets
// leave for the workbook's resources.
class Importer {
 public:
  Importer(std::string_view bytes, ZipReader& zip, const WorkbookInfo& wb, const Progress& progress)
      : bytes_(bytes), zip_(zip), wb_(wb), progress_(progress) {}
  Expected<std::unique_ptr<kit::Workbook>> run();

 private:
  std::optional<Error> readStylesAndStrings();
  std::optional<Error> readSheet(const SheetRef& ref, std::size_t pos);
  kit::Worksheet& addSheet(const SheetRef& ref, std::size_t pos);
  void assignSheetIds();
  /// A part kept as captured, written back by the carried-parts writer.
  bool isCarried(std::string_view path) const { return carried_ && carried_->parts.count(std::string(path)); }
  std::optional<Error> streamSheet(const SheetRef& ref, SheetReader& reader, SheetResult& res);
  static void fitGrid(kit::Worksheet& ws, const SheetReader& reader);
  void readSheetParts(const std::vector<Relationship>& rels, const SheetResult& res, kit::Worksheet& ws, SheetPictures& pics);
  void keepSheetRecords(const SheetRef& ref, std::size_t pos, SheetResult& res, SheetPictures& pics, const std::string& id);
  void applyDefaultFont();
  void addDefinedNames();
  std::optional<json::object> workbookPassthrough();
  void addPassthrough();
  void addResources();
  const std::map<std::string, std::string>& persons() {
    if (!persons_) {
      persons_.emplace();
      for (const auto& r : wb_.rels) {
        if (!r.external && relIs(r, "/person")) persons_->merge(readPersons(zip_, r.target));
      }
    }
    return *persons_;
  }

  std::string_view bytes_;
  ZipReader& zip_;
  const WorkbookInfo& wb_;
  pugi::xml_document wbDoc_;
  std::unique_ptr<kit::Workbook> book_;
  IdCounter ids_;
  StyleSheet styles_;
  std::vector<kit::StrId> sst_;
  std::map<std::size_t, std::vector<std::string>> areas_;
  std::map<std::size_t, std::pair<std::string, std::string>> titles_;
  json::object notes_, validations_, cfs_, drawings_, passSheets_;
  json::object sheetCharts_;  // sheet id → charts read from its drawing
  json::object threads_;  // threaded comments: sheet id → row → col → thread
  std::optional<std::map<std::string, std::string>> persons_;  // read with the first threaded comments
  std::optional<json::object> firstPageSetup_;
  std::optional<kit::VbaProject> vba_;  // typed as read: no Base64 on the way in
  std::vector<std::string> kitIds_;      // parallel to the workbook's sheets; empty for chart sheets
  /// What the kit does not model: the parts (captured before the sheets, so a
  /// sheet element is kept only when its targets are) and the sheets' elements.
  std::optional<kit::CarriedParts> carried_;
  std::map<std::string, std::string> sheetIdOfName_;
  std::size_t cellBudget_ = kit::kMaxWorkbookCells;
  const Progress& progress_;
  std::uint64_t sheetBytes_ = 0, sheetBytesRead_ = 0;  // progress is told by sheet text read
};

/// Counts what the sheet reader takes and tells the progress every few megabytes.
class ProgressSource : public ByteSource {
 public:
  ProgressSource(std::unique_ptr<ByteSource> inner, const Progress& progress, std::uint64_t& done, std::uint64_t total)
      : inner_(std::move(inner)), progress_(progress), done_(done), total_(std::max<std::uint64_t>(total, 1)) {}
  std::size_t read(char* dst, std::size_t n) override {
    const auto got = inner_->read(dst, n);
    done_ += got;
    sinceReport_ += got;
    if (sinceReport_ >= (4u << 20)) {
      sinceReport_ = 0;
      report(progress_, 0.05 + 0.9 * std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_)));
    }
    return got;
  }
  std::uint64_t remaining() const override { return inner_->remaining(); }

 private:
  std::unique_ptr<ByteSource> inner_;
  const Progress& progress_;
  std::uint64_t& done_;
  std::uint64_t total_;
  std::uint64_t sinceReport_ = 0;
};

std::optional<Error> Importer::readStylesAndStrings() {
  for (const auto& r : wb_.rels) {
    if (relIs(r, "/styles")) {
      if (auto xml = zip_.read(r.target)) styles_ = parseStyles(*xml, r.target);
    } else if (relIs(r, "/sharedStrings")) {
      auto xml = zip_.readChecked(r.target);
      if (!xml) return xml.error();
      sst_ = readSharedStrings(xml.value(), r.target, book_->strings());
    }
  }
  return std::nullopt;
}

// Sheet ids are known before any sheet is read: carried parts name sheets by them.
void Importer::assignSheetIds() {
  std::set<std::string> taken;
  for (const auto& ref : wb_.sheets) {
    std::string id;
    if (ref.worksheet()) {
      id = "sheet-" + ref.sheetId;
      while (taken.count(id)) id += "-b";
      taken.insert(id);
    }
    kitIds_.push_back(std::move(id));
  }
}

kit::Worksheet& Importer::addSheet(const SheetRef& ref, std::size_t pos) {
  const std::string& id = kitIds_[pos];
  kit::SheetConfig cfg;
  cfg.id = id;
  cfg.name = ref.name;
  cfg.hidden = ref.state.empty() || ref.state == "visible" ? 0 : 1;
  auto& ws = book_->insertSheet(std::make_unique<kit::Worksheet>(std::move(cfg)), book_->sheetCount());
  sheetIdOfName_[ref.name] = id;
  return ws;
}

// The sheet part, inflated ahead on a second thread and scanned once.
std::optional<Error> Importer::streamSheet(const SheetRef& ref, SheetReader& reader, SheetResult& res) {
  auto src = zip_.stream(ref.path);
  if (!src) return src.error();
  std::unique_ptr<ByteSource> ahead = prefetch(std::move(src.value()));
  if (progress_) ahead = std::make_unique<ProgressSource>(std::move(ahead), progress_, sheetBytesRead_, sheetBytes_);
  XmlScanner sc(ahead.get());
  try {
    reader.read(sc, res);
  } catch (const XmlError& e) {
    return damagedPart(XmlPartError(ref.path, sc.offset(), e.what()));
  }
  return std::nullopt;
}

// Room past the last used cell, merge or row record.
void Importer::fitGrid(kit::Worksheet& ws, const SheetReader& reader) {
  std::int32_t lastRow = reader.maxRow(), lastCol = reader.maxCol();
  for (const auto& m : ws.merges()) {
    lastRow = std::max(lastRow, m.endRow);
    lastCol = std::max(lastCol, m.endColumn);
  }
  auto& cfg = ws.config();
  cfg.rowCount = std::min(std::max(lastRow + 1 + 100, 1000), kit::kMaxRows);
  cfg.columnCount = std::min(std::max(lastCol + 1 + 10, 200), kit::kMaxColumns);
}

std::optional<Error> Importer::readSheet(const SheetRef& ref, std::size_t pos) {
  auto& ws = addSheet(ref, pos);
  std::vector<Relationship> sheetRels;
  if (auto r = zip_.read(relsPathOf(ref.path))) sheetRels = parseRels(*r, ref.path);
  SheetResult res;
  SheetReader reader(*book_, ws, styles_, sst_, ids_, wb_.date1904, cellBudget_);
  static const std::map<std::string, kit::CarriedPart> kNoParts;
  const SheetCaptureContext capture{sheetRels, carried_ ? &carried_->parts : &kNoParts, &styles_.dxfXml};
  reader.carryElements(&capture);
  if (auto e = streamSheet(ref, reader, res)) return e;
  if (const auto n = kit::dropInvalidMerges(ws.merges())) {
    log::write("telvo-xlsx", ref.path + ": " + std::to_string(n) + " overlapping or invalid merged ranges dropped");
  }
  dropCoveredCells(ws);
  applyHyperlinks(*book_, ws, reader.hyperlinks(), sheetRels);
  fitGrid(ws, reader);
  SheetPictures pics;
  json::object sheetNotes, sheetThreads;
  for (const auto& r : sheetRels) {
    if (r.external) continue;
    if (relIs(r, "/comments")) readNotes(zip_, r.target, ws, sheetNotes);
    else if (relIs(r, "/threadedComment")) readThreadedComments(zip_, r.target, ws, persons(), sheetThreads);
    else if (relIs(r, "/drawing") && r.id == res.drawingRid) {
      readPictures(zip_, r.target, ws, pics);
      json::array charts;
      readCharts(zip_, r.target, ws, charts);
      if (!charts.empty()) sheetCharts_[ws.id()] = std::move(charts);
    }
  }
  const auto& id = ws.id();
  // A thread's legacy comment is its fallback copy, not a note of its own.
  for (const auto& row : sheetThreads) {
    auto* byRow = sheetNotes.if_contains(row.key());
    if (!byRow || !byRow->is_object()) continue;
    for (const auto& col : row.value().get_object()) byRow->get_object().erase(col.key());
    if (byRow->get_object().empty()) sheetNotes.erase(row.key());
  }
  if (!sheetNotes.empty()) notes_[id] = std::move(sheetNotes);
  if (!sheetThreads.empty()) threads_[id] = std::move(sheetThreads);
  // The notes' VML is written anew; the other shapes in it are carried.
  for (const auto& r : sheetRels) {
    if (r.external || r.id != res.legacyRid || !relIs(r, "/vmlDrawing")) continue;
    const bool had = carried_.has_value();
    auto& c = had ? *carried_ : carried_.emplace();
    if (captureVmlShapes(zip_, r.target, id, c)) c.sheetNames[id] = ref.name;
    else if (!had) carried_.reset();
  }
  if (res.filter) {
    adoptFilteredRows(ws, *res.filter);
    book_->sideRecords().filters[id] = std::move(*res.filter);
  }
  keepSheetRecords(ref, pos, res, pics, id);
  return std::nullopt;
}

// Rules, pictures, and the file page setup as read (with every print area
// and the print titles) for the sheet's passthrough entry.
void Importer::keepSheetRecords(const SheetRef& ref, std::size_t pos, SheetResult& res, SheetPictures& pics, const std::string& id) {
  if (!res.validations.empty()) validations_[id] = std::move(res.validations);
  // The ids that paired rules with their 2010 extension are not kept.
  for (auto& e : res.conditionalFormats) e.as_object()["rule"].as_object().erase("x14id");
  if (!res.conditionalFormats.empty()) cfs_[id] = std::move(res.conditionalFormats);
  if (!res.carried.empty()) {
    if (!carried_) carried_.emplace();
    carried_->sheets[id] = std::move(res.carried);
    carried_->sheetNames[id] = ref.name;
  }
  if (!pics.drawings.empty()) drawings_[id] = json::object{{"data", std::move(pics.drawings)}, {"order", std::move(pics.order)}};
  SheetPrintParts parts;
  if (auto a = areas_.find(pos); a != areas_.end()) parts.printAreas = a->second;
  parts.rowBreaks = res.tail.rowBreaks;
  parts.colBreaks = res.tail.colBreaks;
  if (!res.tail.legacyDrawingHF.empty()) parts.hf = readHfPictures(zip_, ref.path, res.tail.legacyDrawingHF);
  auto& ps = res.pageSetup;
  if (auto t = titles_.find(pos); t != titles_.end()) {
    if (!t->second.first.empty()) ps["printTitlesRow"] = t->second.first;
    if (!t->second.second.empty()) ps["printTitlesColumn"] = t->second.second;
  }
  fillPageSetupDefaults(ps);
  auto entry = makePassthroughSheetEntry(ps.empty() ? nullptr : &ps, res.hasHeaderFooter ? &res.headerFooter : nullptr, &parts);
  if (!firstPageSetup_) {
    const json::object* psEntry = entry && entry->contains("pageSetup") ? &entry->at("pageSetup").get_object() : nullptr;
    const json::object* hfEntry = entry && entry->contains("headerFooter") ? &entry->at("headerFooter").get_object() : nullptr;
    firstPageSetup_ = normalisePageSetup(psEntry, hfEntry);
  }
  if (!pics.anchors.empty()) {
    if (!entry) entry = json::object{};
    (*entry)["images"] = std::move(pics.anchors);
  }
  if (res.sheetProtection) {
    if (!entry) entry = json::object{};
    (*entry)["sheetProtection"] = std::move(*res.sheetProtection);
  }
  if (entry) passSheets_[id] = std::move(*entry);
}

// The default font into every sheet's default style.
void Importer::applyDefaultFont() {
  auto font = readDefaultFont(bytes_);
  if (!font || (font->name == "Arial" && font->size == 11)) return;
  json::object ds;
  if (font->name != "Arial") ds["ff"] = font->name;
  if (font->size != 11) ds["fs"] = kit::numberValue(font->size);
  for (std::size_t i = 0; i < book_->sheetCount(); ++i) book_->sheetAt(i).config().defaultStyle = ds;
}

// The defined names; a sheet's own names keep their sheet (by id), and are
// dropped with it when the sheet is not one this workbook holds.
void Importer::addDefinedNames() {
  auto& names = book_->sideRecords().definedNames;
  for (auto& d : readDefinedNames(wbDoc_.document_element())) {
    std::string scope = "AllDefaultWorkbook";
    if (d.localSheet) {
      if (*d.localSheet >= wb_.sheets.size()) continue;
      auto it = sheetIdOfName_.find(wb_.sheets[*d.localSheet].name);
      if (it == sheetIdOfName_.end()) continue;
      scope = it->second;
    }
    json::object rest;
    if (d.hidden) rest["hidden"] = true;
    names.push_back(kit::DefinedName{ids_.next("dn"), std::move(d.name), std::move(d.text), std::move(scope), std::move(rest)});
  }
}

// The passthrough's workbook record: package extras (code names
// re-keyed by sheet id) and the workbook's protection.
std::optional<json::object> Importer::workbookPassthrough() {
  std::optional<json::object> workbookEntry;
  if (auto extras = readPackageExtras(bytes_); extras && extras.value()) {
    vba_ = std::move(extras.value()->vba);
    json::object w = std::move(extras.value()->record);
    if (auto* names = w.if_contains("sheetCodeNames"); names && names->is_object()) {
      json::object byId;
      for (const auto& kv : names->get_object()) {
        if (auto it = sheetIdOfName_.find(std::string(kv.key())); it != sheetIdOfName_.end()) byId[it->second] = kv.value();
      }
      if (byId.empty()) w.erase("sheetCodeNames");
      else w["sheetCodeNames"] = std::move(byId);
    }
    if (!w.empty()) workbookEntry = std::move(w);
  }
  if (auto protection = child(wbDoc_.document_element(), "workbookProtection")) {
    // Flags and a password hash, kept as written (unprefixed attributes only).
    json::object attrs;
    for (auto a = protection.first_attribute(); a; a = a.next_attribute()) {
      if (std::string_view(a.name()).find(':') == std::string_view::npos) attrs[a.name()] = a.value();
    }
    if (!workbookEntry) workbookEntry = json::object{};
    (*workbookEntry)["workbookProtection"] = std::move(attrs);
  }
  return workbookEntry;
}

// The passthrough: the sheets' entries and the workbook record.
void Importer::addPassthrough() {
  json::object record{{"v", 1}, {"sheets", std::move(passSheets_)}};
  if (auto w = workbookPassthrough()) record["workbook"] = std::move(*w);
  auto p = kit::passthroughFromJson(record);
  if (p) p->vba = std::move(vba_);
  if (carried_) {
    // Tables are modelled: their parts stay carried, written back while unchanged.
    for (const auto& [path, part] : carried_->parts) {
      if (part.ownerSheet.empty() || !part.relType.ends_with("/table")) continue;
      auto t = tableFromXml(part.bytes);
      if (!t || !book_->sheetById(part.ownerSheet)) continue;
      t->sheetId = part.ownerSheet;
      t->part = path;
      book_->sideRecords().tables.push_back(std::move(*t));
    }
  }
  if (p && carried_ && !carried_->empty()) {
    hashPivotSources(*book_, *carried_);
    p->carried = std::move(carried_);
  }
  if (p && !p->empty()) book_->sideRecords().passthrough = std::move(*p);
}

// The side records the sheets left.
void Importer::addResources() {
  auto& records = book_->sideRecords();
  records.notes = std::move(notes_);
  if (!threads_.empty()) records.notes[kit::kThreadsKey] = std::move(threads_);
  addDefinedNames();
  records.validations = rulesBySheet<kit::DataValidation>(validations_, [](json::object r) { return kit::dataValidationFromJson(std::move(r)); });
  records.conditionalFormats = rulesBySheet<kit::ConditionalFormat>(cfs_, [](json::object r) { return kit::conditionalFormatFromJson(std::move(r)); });
  records.pageSetup = std::move(firstPageSetup_);
  addPassthrough();
  records.drawings = std::move(drawings_);
  for (auto& [id, charts] : sheetCharts_) {
    auto& entry = records.drawings[id];
    if (!entry.is_object()) entry = json::object{};
    json::array parts;
    for (const auto& c : charts.as_array()) parts.push_back(c.at("part"));
    entry.get_object()["chartParts"] = std::move(parts);
    entry.get_object()["charts"] = std::move(charts);
  }
}

Expected<std::unique_ptr<kit::Workbook>> Importer::run() {
  loadPart(wbDoc_, wb_.xml, wb_.path);
  book_ = std::make_unique<kit::Workbook>();
  book_->setId(makeWorkbookId());
  book_->setName(std::string(texts::kImportedName));
  if (auto e = readStylesAndStrings()) return *e;
  areas_ = printAreasByPosition(wb_);
  titles_ = printTitlesByPosition(wbDoc_.document_element());
  for (const auto& ref : wb_.sheets) {
    if (ref.worksheet()) sheetBytes_ += zip_.declaredSize(ref.path);
  }
  assignSheetIds();
  // Before the sheets: their readers ask which parts are carried.
  try {
    carried_ = captureCarried(zip_, wb_, kitIds_);
  } catch (const std::exception& e) {
    log::write("telvo-xlsx", std::string(texts::kPivotWarning) + ": " + e.what());
  }
  report(progress_, 0.05);
  std::size_t position = 0;
  for (const auto& ref : wb_.sheets) {
    const std::size_t pos = position++;
    if (!ref.worksheet()) continue;
    if (auto e = readSheet(ref, pos)) return *e;
  }
  applyDefaultFont();
  addResources();
  return std::move(book_);
}

}  // namespace detail

Expected<std::unique_ptr<kit::Workbook>> importXlsxWorkbook(std::string_view bytes, const Progress& progress) {
  using namespace detail;
  try {
    auto zip = ZipReader::open(bytes);
    if (!zip) return zip.error();
    auto wb = readWorkbookInfo(*zip.value());
    if (!wb) return makeError("xlsx-no-workbook", std::string(texts::kMissingWorkbook), "workbook part or its relationships missing");
    Importer importer(bytes, *zip.value(), *wb, progress);
    return importer.run();
  } catch (const Cancelled&) {
    return makeError("cancelled", "", "cancelled");
  } catch (const XmlPartError& e) {
    return damagedPart(e);
  } catch (const XmlError& e) {
    return damaged("XML", e.what());
  } catch (const TooManyCells& e) {
    return makeError("too-many-cells", "", e.what());
  } catch (const TooLarge& e) {
    return makeError("xlsx-too-large", std::string(texts::kTooLarge), e.what());
  } catch (const std::bad_alloc&) {
    return makeError("xlsx-too-large", std::string(texts::kTooLarge), "allocation failed");
  } catch (const std::exception& e) {
    return damaged("", e.what());
  }
}


}  // namespace telvo::excel
