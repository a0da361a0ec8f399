// The carried parts written back: chart sheets among the sheets, the
// workbook's carried elements with new relationship ids, and every kept
// part with its relationships and content type. The writer's own parts take
// names no carried part holds, so carried paths stay as they were.

#include "base/log.hpp"
#include "excel/carried_follow.hpp"
#include "excel/export_detail.hpp"
#include "excel/chart_xml.hpp"
#include "kit/charts.hpp"
#include "kit/json_util.hpp"
#include "excel/tables_xml.hpp"
#include "kit/extensions.hpp"
#include "locale/turkish_display.hpp"

#include <algorithm>
#include <charconv>

namespace telvo::excel::detail {

namespace {

// Sheets keep their number (sheet-7 is written as sheetId 7) so that ids
// survive a round trip; other ids, then the chart sheets, get the next free numbers.
std::vector<long> sheetNumbers(const std::vector<const kit::Worksheet*>& sheets, std::size_t extra) {
  std::vector<long> numbers(sheets.size() + extra, 0);
  std::set<long> taken;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const auto& id = sheets[i]->id();
    if (!id.starts_with("sheet-")) continue;
    long v = 0;
    auto [p, ec] = std::from_chars(id.data() + 6, id.data() + id.size(), v);
    if (ec == std::errc() && p == id.data() + id.size() && v > 0 && v < 65535 && !taken.count(v)) {
      numbers[i] = v;
      taken.insert(v);
    }
  }
  long nextNumber = 1;
  for (auto& v : numbers) {
    if (v) continue;
    while (taken.count(nextNumber)) ++nextNumber;
    v = nextNumber;
    taken.insert(v);
  }
  return numbers;
}

// Header cells read as the grid shows them (numbers and dates in tr-TR), for
// the table column names that must match them.
class HeaderCells {
 public:
  explicit HeaderCells(const kit::Workbook& book) : book_(book) {
    locale::registerTurkishNumberLocale();
    auto display = std::make_shared<locale::TurkishDisplay>();
    sub_ = extensions_.addDisplayInterceptor(locale::kDisplayPriority,
                                              [display](const kit::CellViewContext& ctx, kit::CellView& view) { (*display)(ctx, view); });
  }
  std::string text(const kit::Worksheet& sheet, std::int32_t row, std::int32_t col) const {
    const kit::Cell* cell = sheet.cell(row, col);
    if (!cell || cell->kind == kit::ValueKind::None) return {};
    return extensions_.cellView({book_, sheet, row, col, *cell}).text;
  }

 private:
  const kit::Workbook& book_;
  kit::Extensions extensions_;
  kit::Subscription sub_;
};

const std::string kSheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

}  // namespace

void Exporter::planCarried(const std::vector<const kit::Worksheet*>& sheets) {
  if (records_.passthrough && records_.passthrough->carried) carried_ = &*records_.passthrough->carried;
  // Tables made here go out as parts of their own, beside the carried ones:
  // a table part, its relationship from the sheet and a tablePart entry.
  std::map<std::string, std::string> fresh;  // path → text, written as it is (no edits to replay)
  std::map<std::string, std::string> changed;  // carried table parts renamed or resized since they were read
  for (const auto& t : records_.tables) {
    if (!t.part.empty() && t.changedSinceRead()) changed[t.part] = tableXml(t, t.id);
    if (!t.part.empty()) continue;
    if (!std::any_of(sheets.begin(), sheets.end(), [&](const kit::Worksheet* s) { return s->id() == t.sheetId; })) continue;
    if (!withTables_) withTables_ = carried_ ? *carried_ : kit::CarriedParts{};
    std::int32_t id = 1;
    for (const auto& o : records_.tables) id = std::max(id, o.id + 1);
    id += static_cast<std::int32_t>(fresh.size());
    std::string path;
    for (int n = 1;; ++n) {
      path = "xl/tables/table" + std::to_string(n) + ".xml";
      if (!withTables_->parts.count(path)) break;
    }
    std::string xml = tableXml(t, id);
    withTables_->parts[path] = kit::CarriedPart{xml, std::string("application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"),
                                                "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table", t.sheetId};
    fresh[path] = std::move(xml);
    const std::string entry = "<tablePart r:id=\"@@" + path + "@@\"/>";
    auto& elements = withTables_->sheets[t.sheetId];
    auto it = std::find_if(elements.begin(), elements.end(), [](const kit::CarriedElement& e) { return e.name == "tableParts"; });
    if (it == elements.end()) {
      elements.push_back({"tableParts", "<tableParts xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" count=\"1\">" +
                                            entry + "</tableParts>"});
    } else if (const auto end = it->xml.rfind("</"); end != std::string::npos) {
      it->xml.insert(end, entry);
      std::size_t count = 0;
      for (auto p = it->xml.find("<tablePart "); p != std::string::npos; p = it->xml.find("<tablePart ", p + 1)) ++count;
      if (const auto c = it->xml.find("count=\""); c != std::string::npos) {
        const auto q = it->xml.find('"', c + 7);
        if (q != std::string::npos) it->xml.replace(c + 7, q - c - 7, std::to_string(count));
      }
    }
  }
  if (withTables_) carried_ = &*withTables_;
  if (carried_) {
    carriedPlan_ = detail::planCarried(*carried_, [&](std::string_view id) {
      return std::any_of(sheets.begin(), sheets.end(), [&](const kit::Worksheet* s) { return s->id() == id; });
    });
    for (auto& [path, xml] : fresh) carriedPlan_.bytes[path] = std::move(xml);
    for (auto& [path, xml] : changed) {
      if (carriedPlan_.kept(path)) carriedPlan_.bytes[path] = std::move(xml);
    }
    if (!carriedPlan_.dropped.empty()) {
      log::write("telvo-xlsx", std::to_string(carriedPlan_.dropped.size()) + " carried parts lost their place and are left out");
    }
  }
  int n = 0;
  for (std::size_t i = 0; i < sheets.size(); ++i) sheetPaths_.push_back(freePath("xl/worksheets/sheet", n, ".xml"));
  // Chart sheets go back where they were among the sheets, as far as the sheets left allow.
  for (std::size_t i = 0; i < sheets.size(); ++i) sheetEntries_.push_back(i);
  std::set<std::string> used(sheetNames_.begin(), sheetNames_.end());
  std::vector<std::size_t> charts;
  if (carried_) {
    for (std::size_t c = 0; c < carried_->chartSheets.size(); ++c) {
      if (carriedPlan_.kept(carried_->chartSheets[c].path)) charts.push_back(c);
    }
    std::stable_sort(charts.begin(), charts.end(),
                     [&](std::size_t a, std::size_t b) { return carried_->chartSheets[a].position < carried_->chartSheets[b].position; });
  }
  chartNames_.resize(carried_ ? carried_->chartSheets.size() : 0);
  for (auto c : charts) {
    const auto& cs = carried_->chartSheets[c];
    const auto at = std::min(cs.position, sheetEntries_.size());
    sheetEntries_.insert(sheetEntries_.begin() + static_cast<std::ptrdiff_t>(at), c + kChart);
    std::string name = cs.name.empty() ? "Chart" : cs.name;
    while (used.count(name)) name += "_";
    used.insert(name);
    chartNames_[c] = name;
  }
  positions_.assign(sheets.size(), 0);
  for (std::size_t p = 0; p < sheetEntries_.size(); ++p) {
    if (sheetEntries_[p] < kChart) positions_[sheetEntries_[p]] = p;
  }
  const auto numbers = sheetNumbers(sheets, charts.size());
  for (std::size_t i = 0; i < sheets.size(); ++i) sheetNumberOfId_[sheets[i]->id()] = numbers[i];
}

std::string Exporter::freePath(std::string_view prefix, int& counter, std::string_view suffix) const {
  for (;;) {
    std::string path = std::string(prefix) + std::to_string(++counter) + std::string(suffix);
    if (!carriedPlan_.kept(path)) return path;
  }
}

bool Exporter::carriedDrawing(const std::string& sheetId) const {
  if (!carried_) return false;
  for (const auto& [path, part] : carried_->parts) {
    if (part.ownerSheet == sheetId && part.relType.ends_with("/drawing") && carriedPlan_.kept(path)) return true;
  }
  return false;
}

// The <sheet> elements: worksheets and chart sheets in workbook order.
void Exporter::appendSheetEntries(std::string& wb, RelList& rels, const std::vector<const kit::Worksheet*>& sheets) const {
  std::vector<long> numbers;
  for (const auto* s : sheets) numbers.push_back(sheetNumberOfId_.at(s->id()));
  std::set<long> taken(numbers.begin(), numbers.end());
  long next = 1;
  for (const auto entry : sheetEntries_) {
    const std::string rid = "rId" + std::to_string(rels.size() + 1);
    if (entry < kChart) {
      wb += "<sheet name=\"" + escapedAttr(sheetNames_[entry]) + "\" sheetId=\"" + std::to_string(numbers[entry]) + "\"";
      if (sheets[entry]->config().hidden) wb += " state=\"hidden\"";
      wb += " r:id=\"" + rid + "\"/>";
      rels.emplace_back(rid, kSheetType, relativeTarget("xl", sheetPaths_[entry]), false);
      continue;
    }
    const auto& cs = carried_->chartSheets[entry - kChart];
    while (taken.count(next)) ++next;
    taken.insert(next);
    wb += "<sheet name=\"" + escapedAttr(chartNames_[entry - kChart]) + "\" sheetId=\"" + std::to_string(next) + "\"";
    if (cs.state == "hidden" || cs.state == "veryHidden") wb += " state=\"" + cs.state + "\"";
    wb += " r:id=\"" + rid + "\"/>";
    const auto& part = carried_->parts.at(cs.path);
    rels.emplace_back(rid, part.relType.empty() ? kR + "/chartsheet" : part.relType, relativeTarget("xl", cs.path), false);
  }
}

namespace {

// Elements of the workbook that hold a list: without an item left they go.
bool emptyContainer(const std::string& xml, std::string_view name) {
  if (name == "smartTagPr" || name == "webPublishing") return xml.empty();
  pugi::xml_document doc;
  if (xml.empty() || !doc.load_buffer(xml.data(), xml.size())) return true;
  for (auto c = doc.document_element().first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) return false;
  }
  return true;
}

}  // namespace

// Relationships to the workbook-level carried parts, then the carried
// elements (pivotCaches, extLst …) with their placeholders resolved.
std::string Exporter::carriedWorkbookElements(RelList& rels) {
  if (!carried_) return {};
  std::set<std::string> chartPaths;
  for (const auto& cs : carried_->chartSheets) chartPaths.insert(cs.path);
  for (const auto& [path, part] : carried_->parts) {
    if (part.relType.empty() || !part.ownerSheet.empty() || chartPaths.count(path) || !carriedPlan_.kept(path)) continue;
    const std::string rid = "rId" + std::to_string(rels.size() + 1);
    rels.emplace_back(rid, part.relType, relativeTarget("xl", path), false);
    workbookRelOf_[path] = rid;
  }
  std::string out;
  for (const auto& e : carried_->workbook) {
    auto followed = followEdits(e.name, e.xml, "", *carried_);
    if (!followed) continue;
    std::string xml = resolveTabIds(std::move(*followed), sheetNumberOfId_);
    for (auto p = xml.find("\"@@"); p != std::string::npos && !xml.empty(); p = xml.find("\"@@", p + 1)) {
      const auto end = xml.find("@@\"", p + 3);
      if (end == std::string::npos) break;
      const std::string path = xml.substr(p + 3, end - p - 3);
      if (auto it = workbookRelOf_.find(path); it != workbookRelOf_.end()) {
        xml.replace(p + 1, end + 2 - p - 1, it->second);
      } else if (removeElementWithValue(xml, "@@" + path + "@@")) {
        p = 0;
      } else {
        break;
      }
    }
    if (!emptyContainer(xml, e.name)) out += xml;
  }
  return out;
}

// Every kept part with its relationships part and content type; sheet-level
// parts get a relationship from their sheet when none leads to them yet.
void Exporter::writeCarriedParts(PartMap& final) const {
  if (!carried_ || carriedPlan_.bytes.empty()) return;
  auto* ct = final.getMutable("[Content_Types].xml");
  if (!ct) return;
  std::map<std::string, std::string> sheetPathOfId;
  std::map<std::string, const kit::Worksheet*> sheetOfId;
  for (std::size_t i = 0; i < book_.sheetCount() && i < sheetPaths_.size(); ++i) {
    sheetPathOfId[book_.sheetAt(i).id()] = sheetPaths_[i];
    sheetOfId[book_.sheetAt(i).id()] = &book_.sheetAt(i);
  }
  std::optional<HeaderCells> headers;
  for (const auto& [path, bytes] : carriedPlan_.bytes) {
    if (final.has(path)) {
      // Only the package's own parts can be here: the writer's new parts avoid carried names.
      log::write("telvo-xlsx", "carried part " + path + " not written: the package makes its own");
      continue;
    }
    std::string data = bytes;
    const auto& part = carried_->parts.at(path);
    if (data.find("\"@@tab:") != std::string::npos) data = resolveTabIds(std::move(data), sheetNumberOfId_);
    if (path.starts_with("xl/tables/") && !path.ends_with(".rels")) {
      // Header cells edited since capture rename their columns.
      if (auto sheet = sheetOfId.find(part.ownerSheet); sheet != sheetOfId.end()) {
        if (!headers) headers.emplace(book_);
        data = followHeaderCells(data, [&](std::int32_t row, std::int32_t col) { return headers->text(*sheet->second, row, col); });
      }
    }
    if (path.starts_with("xl/drawings/drawing") && !path.ends_with(".rels") && !part.ownerSheet.empty()) {
      // Charts moved or deleted here take their anchors along.
      const auto* entry = records_.drawings.if_contains(part.ownerSheet);
      const auto* read = entry && entry->is_object() ? entry->get_object().if_contains("chartParts") : nullptr;
      const auto rels = carriedPlan_.bytes.find(relsPathOf(path));
      if (read && read->is_array() && rels != carriedPlan_.bytes.end()) {
        data = followChartAnchors(data, path, rels->second, kit::sheetCharts(book_, part.ownerSheet), read->get_array());
      }
    }
    if (path.starts_with("xl/charts/") && !path.ends_with(".rels")) {
      // A file's chart edited here is written from its record; unedited ones stay as they came.
      if (auto sheet = sheetOfId.find(part.ownerSheet); sheet != sheetOfId.end()) {
        for (const auto& cv : kit::sheetCharts(book_, part.ownerSheet)) {
          const auto* c = cv.if_object();
          if (c && kit::stringField(*c, "part") == std::optional<std::string_view>(path) && kit::truthy(c->if_contains("edited"))) {
            data = chartToXml(*c, kit::chartData(book_, *sheet->second, *c));
          }
        }
      }
    }
    if (auto h = carried_->pivotHashes.find(path); h != carried_->pivotHashes.end()) {
      // The source cells changed since capture (or cannot be found): the cache is rebuilt on open.
      if (pivotSourceHash(book_, data) != std::optional<std::uint32_t>(h->second)) markRefreshOnLoad(data);
    }
    final.set(path, std::move(data));
    if (path.ends_with(".rels")) continue;
    if (part.contentType && !part.contentType->empty()) {
      addContentOverride(*ct, "/" + path, *part.contentType);
    } else if (auto type = defaultContentType(path)) {
      const auto dot = path.rfind('.');
      addContentDefault(*ct, path.substr(dot + 1), *type);
    }
    if (part.relType.empty() || part.ownerSheet.empty()) continue;
    auto sp = sheetPathOfId.find(part.ownerSheet);
    if (sp == sheetPathOfId.end()) continue;
    const auto relsPath = relsPathOf(sp->second);
    std::string rels = final.get(relsPath) ? *final.get(relsPath) : std::string();
    const bool linked = std::ranges::any_of(parseRels(rels, sp->second), [&](const Relationship& r) { return !r.external && r.target == path; });
    if (linked) continue;
    addPackageRelationship(rels, part.relType, relativeTarget(folderOf(sp->second), path));
    final.set(relsPath, std::move(rels));
  }
}

}  // namespace telvo::excel::detail
