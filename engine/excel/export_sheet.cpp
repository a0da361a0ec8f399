// One worksheet part, element by element, in the order the schema wants:
// sheetPr, sheetViews, sheetFormatPr, cols, sheetData, mergeCells,
// conditionalFormatting, dataValidations, hyperlinks, the page layout
// elements, drawing and legacyDrawing, with the carried children (autoFilter,
// tableParts, extLst …) at their places between them.

#include "excel/export_detail.hpp"
#include "excel/auto_filter.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <cassert>
#include <functional>
#include <limits>

namespace telvo::excel::detail {

const json::object* Exporter::sheetEntry(const json::object* map, const std::string& id) const {
  if (!map) return nullptr;
  const auto* e = map->if_contains(id);
  return e && e->is_object() ? &e->get_object() : nullptr;
}

void Exporter::writeSheet(std::size_t index, const kit::Worksheet& sheet, const std::string& name) {
  SheetWork w{sheet, index, name};
  if (records_.passthrough) w.entry = sheetEntry(&records_.passthrough->sheets, sheet.id());
  w.edits = sheetEntry(&records_.pageSetupEdits, sheet.id());
  w.setup = applyPageSetupToSheet(w.entry, w.edits, records_.pageSetup ? &*records_.pageSetup : nullptr);
  const std::string& path = sheetPaths_[index];
  prepareCarried(w, path);

  auto& x = w.x;
  x.reserve(sheet.cellCount() * 24 + 4096);
  x += kDecl;
  x += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + kR + "\"" +
       hoistedNamespaces(w.carried, {"r"}) + ">";
  // The model's children; the carried ones go in between, each at its place.
  const std::pair<std::string_view, std::function<void()>> children[] = {
      {"sheetPr", [&] { writeSheetPr(w); }},
      {"sheetViews", [&] { writeSheetViews(w); }},
      {"sheetFormatPr", [&] { writeSheetFormatPr(w); }},
      {"cols", [&] { writeCols(w); }},
      {"sheetData", [&] { writeSheetData(w); }},
      {"sheetProtection", [&] { writeSheetProtection(w); }},
      {"mergeCells", [&] { writeMergeCells(w); }},
      // The file's own conditional formats, when the sheet carries them, hold
      // every rule (data bars, colour scales, icon sets and their extensions)
      // and stand for the few the grid reads; until the rules panel owns them
      // the modelled ones are not written beside them.
      {"conditionalFormatting", [&] {
         if (!hasCarried(w, "conditionalFormatting")) x += conditionalFormats(sheet, hasCarried(w, "extLst"));
       }},
      {"dataValidations", [&] { x += dataValidations(sheet); }},
      {"hyperlinks", [&] { writeHyperlinks(w); }},
      {"printOptions", [&] { writePrintOptions(w); }},
      {"pageMargins", [&] { writePageMargins(w); }},
      {"pageSetup", [&] { writePageSetup(w); }},
      {"headerFooter", [&] { writeHeaderFooter(w); }},
      {"rowBreaks", [&] { writeRowBreaks(w); }},
      // One drawing per sheet: a carried one keeps the file's drawing part.
      {"drawing", [&] {
         if (!hasCarried(w, "drawing")) writeDrawing(w);
       }},
      {"legacyDrawing", [&] { writeNotes(w); }},
  };
  for (const auto& [child, write] : children) {
    writeCarriedBefore(w, child);
    write();
  }
  writeCarriedBefore(w, {});
  x += "</worksheet>";
  parts_.set(path, std::move(x));
  if (!w.rels.empty()) parts_.set(relsPathOf(path), relsXml(w.rels));
  writePrintDefinedNames(w);
  collectPrintParts(w);
}

// The sheet's carried children, resolved against the parts this package carries.
void Exporter::prepareCarried(SheetWork& w, const std::string& path) {
  const auto dxf = [this](std::string_view xml) { return styles_.dxfXml(xml); };
  // carried_ holds the parts of tables made here too.
  if (carried_) w.carried = sheetElementsToWrite(*carried_, w.sheet.id(), path, w.rels, dxf);
  // The modelled AutoFilter takes the place of a carried one.
  const auto f = records_.filters.find(w.sheet.id());
  if (f == records_.filters.end()) return;
  std::erase_if(w.carried, [](const WrittenElement& e) { return e.name == "autoFilter"; });
  if (auto xml = resolveStylePlaceholders(filterToXml(f->second), w.rels, dxf)) {
    w.carried.push_back({"autoFilter", worksheetChildRank("autoFilter"), std::move(*xml)});
    std::stable_sort(w.carried.begin(), w.carried.end(), [](const WrittenElement& a, const WrittenElement& b) { return a.rank < b.rank; });
  }
}

// Writes the carried children that come before `child` (all that are left when empty).
void Exporter::writeCarriedBefore(SheetWork& w, std::string_view child) {
  const int rank = child.empty() ? std::numeric_limits<int>::max() : worksheetChildRank(child);
  assert(rank >= 0 && "a child the schema knows");
  while (w.nextCarried < w.carried.size() && w.carried[w.nextCarried].rank < rank) w.x += w.carried[w.nextCarried++].xml;
}

bool Exporter::hasCarried(const SheetWork& w, std::string_view child) {
  return std::any_of(w.carried.begin(), w.carried.end(), [&](const WrittenElement& e) { return e.name == child; });
}

// Carried as the file wrote it: a protection holds flags and a password hash, no references.
void Exporter::writeSheetProtection(SheetWork& w) const {
  const auto* p = w.entry ? w.entry->if_contains("sheetProtection") : nullptr;
  if (p && p->is_object()) appendEmptyElement(w.x, "sheetProtection", p->get_object());
}

void Exporter::writeSheetPr(SheetWork& w) const {
  const auto& cfg = w.sheet.config();
  const bool fit = kit::truthy(w.setup.pageSetup.if_contains("fitToPage"));
  if (cfg.tabColor.empty() && !fit) return;
  w.x += "<sheetPr>";
  if (auto c = argbOfHash(cfg.tabColor)) w.x += "<tabColor rgb=\"" + *c + "\"/>";
  if (fit) w.x += "<pageSetUpPr fitToPage=\"1\"/>";
  w.x += "</sheetPr>";
}

void Exporter::writeSheetViews(SheetWork& w) {
  const auto& cfg = w.sheet.config();
  auto& x = w.x;
  const auto& fr = cfg.freeze;
  if (fr.xSplit > 0 || fr.ySplit > 0) {
    x += "<sheetViews><sheetView workbookViewId=\"0\"";
    if (!cfg.showGridlines) x += " showGridLines=\"0\"";
    x += "><pane";
    if (fr.xSplit > 0) x += " xSplit=\"" + std::to_string(fr.xSplit) + "\"";
    if (fr.ySplit > 0) x += " ySplit=\"" + std::to_string(fr.ySplit) + "\"";
    std::string tl;
    appendCellRef(tl, std::max(0, fr.ySplit), std::max(0, fr.xSplit));
    const char* pane = fr.xSplit > 0 && fr.ySplit > 0 ? "bottomRight" : (fr.ySplit > 0 ? "bottomLeft" : "topRight");
    x += " topLeftCell=\"" + tl + "\" activePane=\"" + pane + "\" state=\"frozen\"/></sheetView></sheetViews>";
  } else if (!cfg.showGridlines) {
    x += "<sheetViews><sheetView workbookViewId=\"0\" showGridLines=\"0\"/></sheetViews>";
  }
}

void Exporter::writeSheetFormatPr(SheetWork& w) {
  const auto& cfg = w.sheet.config();
  w.x += "<sheetFormatPr defaultRowHeight=\"" + round2(cfg.defaultRowHeight / (4.0 / 3.0)) + "\" defaultColWidth=\"" +
         round2(cfg.defaultColumnWidth / 7.5) + "\"/>";
}

// Columns, runs of equal records merged.
void Exporter::writeCols(SheetWork& w) {
  const auto& cols = w.sheet.columnInfo().entries();
  if (cols.empty()) return;
  const double defaultWidth = w.sheet.config().defaultColumnWidth;
  auto same = [](const kit::ColumnInfo& a, const kit::ColumnInfo& b) {
    return (a.w == b.w || (!kit::present(a.w) && !kit::present(b.w))) && a.hidden() == b.hidden();
  };
  std::string c;
  for (std::size_t i = 0; i < cols.size();) {
    std::size_t j = i;
    while (j + 1 < cols.size() && cols[j + 1].first == cols[j].first + 1 && same(cols[j + 1].second, cols[i].second)) ++j;
    const auto& info = cols[i].second;
    if (cols[i].first >= 0 && cols[j].first < kit::kMaxColumns && (kit::present(info.w) || info.hidden())) {
      c += "<col min=\"" + std::to_string(cols[i].first + 1) + "\" max=\"" + std::to_string(cols[j].first + 1) + "\"";
      c += " width=\"" + round2((kit::present(info.w) ? info.w : defaultWidth) / 7.5) + "\"";
      if (kit::present(info.w)) c += " customWidth=\"1\"";
      if (info.hidden()) c += " hidden=\"1\"";
      c += "/>";
    }
    i = j + 1;
  }
  if (!c.empty()) w.x += "<cols>" + c + "</cols>";
}

void Exporter::writeMergeCells(SheetWork& w) {
  if (w.sheet.merges().empty()) return;
  std::string m;
  int count = 0;
  for (const auto& rg : w.sheet.merges()) {
    if (!rg.valid() || rg.isSingleCell() || rg.endRow >= kit::kMaxRows || rg.endColumn >= kit::kMaxColumns) continue;
    m += "<mergeCell ref=\"" + refText(rg) + "\"/>";
    ++count;
  }
  if (count) w.x += "<mergeCells count=\"" + std::to_string(count) + "\">" + m + "</mergeCells>";
}

// Links inside the workbook by location, others through an external relationship.
void Exporter::writeHyperlinks(SheetWork& w) {
  if (w.links.empty()) return;
  auto& x = w.x;
  x += "<hyperlinks>";
  for (const auto& l : w.links) {
    std::string ref;
    appendCellRef(ref, l.row, l.col);
    if (l.url.starts_with("#")) {
      x += "<hyperlink ref=\"" + ref + "\" location=\"" + escapedAttr(l.url.substr(1)) + "\"/>";
    } else {
      const std::string rid = "rId" + std::to_string(w.rels.size() + 1);
      w.rels.emplace_back(rid, kR + "/hyperlink", l.url, true);
      x += "<hyperlink ref=\"" + ref + "\" r:id=\"" + rid + "\"/>";
    }
  }
  x += "</hyperlinks>";
}

namespace {

// "'Sheet ''1'''": a sheet name quoted for a reference.
std::string quotedSheetName(const std::string& name) {
  std::string q = "'";
  for (char c : name) {
    q.push_back(c);
    if (c == '\'') q.push_back('\'');
  }
  return q + "'";
}

// "1:2" → "$1:$2", "A:B" → "$A:$B" (the last piece when several are given).
std::string absoluteTitles(std::string_view s) {
  std::string o;
  for (auto part : splitPrintAreas(std::string(s))) {
    auto colon = part.find(':');
    auto a = part.substr(0, colon), b = colon == std::string::npos ? a : part.substr(colon + 1);
    o = "$" + a + ":$" + b;
  }
  return o;
}

}  // namespace

// Print titles as the sheet's `_xlnm.Print_Titles` defined name.
void Exporter::writePrintDefinedNames(const SheetWork& w) {
  const auto& ps = w.setup.pageSetup;
  std::string titles;
  if (auto r = kit::stringField(ps, "printTitlesRow"); r && !r->empty()) titles += quotedSheetName(w.name) + "!" + absoluteTitles(*r);
  if (auto c = kit::stringField(ps, "printTitlesColumn"); c && !c->empty()) {
    if (!titles.empty()) titles += ",";
    titles += quotedSheetName(w.name) + "!" + absoluteTitles(*c);
  }
  if (titles.empty()) return;
  definedNames_.push_back("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"" + std::to_string(positions_[w.index]) + "\">" +
                          escapedText(titles) + "</definedName>");
}

// Print areas, column breaks and header/footer pictures, written by a post-processor.
void Exporter::collectPrintParts(const SheetWork& w) {
  SheetPrintOutput out;
  if (auto area = kit::stringField(w.setup.pageSetup, "printArea")) out.printAreas = splitPrintAreas(*area);
  const json::value* colBreaks = w.edits && w.edits->contains("colBreaks") ? w.edits->if_contains("colBreaks")
                                                                           : (w.entry ? w.entry->if_contains("colBreaks") : nullptr);
  if (colBreaks && colBreaks->is_array()) {
    for (const auto& v : colBreaks->get_array()) {
      std::optional<double> n = kit::asNumber(&v);
      if (!n && v.is_object()) n = kit::numberField(v.get_object(), "id");
      if (n) out.colBreaks.push_back(static_cast<long long>(*n));
    }
  }
  if (w.entry) {
    if (const auto* hf = w.entry->if_contains("hf"); hf && hf->is_object()) out.hf = hf->get_object();
  }
  if (!out.printAreas.empty() || !out.colBreaks.empty() || out.hf) printParts_[w.name] = std::move(out);
}

}  // namespace telvo::excel::detail
