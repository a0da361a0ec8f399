// Pictures (SHEET_DRAWING_PLUGIN) as a drawing part with its media, and
// notes (SHEET_NOTE_PLUGIN) as a comments part with the VML that shows them.

#include "base/log.hpp"
#include "excel/carried_follow.hpp"
#include "excel/export_detail.hpp"
#include "excel/chart_xml.hpp"
#include "kit/charts.hpp"
#include "excel/threaded_comments.hpp"
#include "kit/comments.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace telvo::excel::detail {

namespace {

constexpr double kEmu = 9525;  // EMUs per pixel

// Column width in pixels: the column's own width when it has one, else the sheet's default when
// positive, else 64. The anchor code sums these to turn cell positions into distances.
double colWidthOf(const kit::Worksheet& sheet, std::int32_t c) {
  if (const auto* info = sheet.columnInfo().find(c); info && kit::present(info->w)) return info->w;
  return sheet.config().defaultColumnWidth > 0 ? sheet.config().defaultColumnWidth : 64.0;
}

// Row height in pixels, found the same way as column widths: the row's own height, else a positive
// sheet default, else 20.
double rowHeightOf(const kit::Worksheet& sheet, std::int32_t r) {
  if (const auto* info = sheet.rowInfo().find(r); info && kit::present(info->h)) return info->h;
  return sheet.config().defaultRowHeight > 0 ? sheet.config().defaultRowHeight : 20.0;
}

// Builds an `xdr:from` or `xdr:to` marker. Negative cell indices are clamped to 0, and offsets
// arrive in EMUs and are rounded to whole numbers. For example, 10.4 px × 9525 = 99060 EMU.
std::string point(std::string_view tag, double col, double colOffEmu, double row, double rowOffEmu) {
  std::string s = "<xdr:" + std::string(tag) + ">";
  s += "<xdr:col>" + numberText(std::max(0.0, col)) + "</xdr:col><xdr:colOff>" + numberText(std::round(colOffEmu)) + "</xdr:colOff>";
  s += "<xdr:row>" + numberText(std::max(0.0, row)) + "</xdr:row><xdr:rowOff>" + numberText(std::round(rowOffEmu)) + "</xdr:rowOff>";
  s += "</xdr:" + std::string(tag) + ">";
  return s;
}

std::string extXml(double cx, double cy) {
  return "<xdr:ext cx=\"" + numberText(std::round(cx)) + "\" cy=\"" + numberText(std::round(cy)) + "\"/>";
}

// The picture element every anchor ends with. Picture n gets non-visual id n + 1 and embeds the
// image through `rid`. Its frame size is the rounded EMU extent passed in.
std::string picXml(int n, const std::string& rid, double cx, double cy) {
  return "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + std::to_string(n + 1) + "\" name=\"Picture " + std::to_string(n) +
         "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"" + rid +
         "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
         numberText(std::round(cx)) + "\" cy=\"" + numberText(std::round(cy)) +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>";
}

// Where a picture sits: its from and to cells with offsets in pixels.
struct Placement {
  // Cell indices (fc, fr, tc, tr) and pixel offsets inside those cells for the from and to
  // corners.
  double fc = 0, fco = 0, fr = 0, fro = 0, tc = 0, tco = 0, tr = 0, tro = 0;
};

// Any missing `from`/`to` object or field reads as 0, so a placement with no `to` ends at cell A1
// with no offset.
Placement placementOf(const json::object& t) {
  auto pt = [&](std::string_view k, std::string_view a) {
    const auto* p = t.if_contains(k);
    return p && p->is_object() ? kit::numberField(p->get_object(), a).value_or(0) : 0.0;
  };
  return {pt("from", "column"), pt("from", "columnOffset"), pt("from", "row"), pt("from", "rowOffset"),
          pt("to", "column"),   pt("to", "columnOffset"),   pt("to", "row"),   pt("to", "rowOffset")};
}

// The picture's size in pixels from its transform (100 × 100 when missing).
std::pair<double, double> transformSize(const json::object& dr) {
  const auto* tf = dr.if_contains("transform");
  if (!tf || !tf->is_object()) return {100, 100};
  return {kit::numberField(tf->get_object(), "width").value_or(100), kit::numberField(tf->get_object(), "height").value_or(100)};
}

// The anchor a picture had in the file, when it has not moved since; empty otherwise.
std::string keptAnchorXml(const kit::Worksheet& sheet, const json::object& fa, const json::object& dr, const Placement& p, int n,
                          const std::string& rid) {
  auto num = [&](std::string_view k, std::string_view a) {
    const auto* v = fa.if_contains(k);
    return v && v->is_object() ? kit::numberField(v->get_object(), a).value_or(0) : 0.0;
  };
  // The file's offsets are in EMUs and are divided by kEmu, so they compare with the placement's
  // pixel offsets. For example, a colOff of 95250 becomes 10 px.
  const double c0 = num("tl", "col"), co0 = num("tl", "colOff") / kEmu, r0 = num("tl", "row"), ro0 = num("tl", "rowOff") / kEmu;
  double c1, co1, r1, ro1;
  if (fa.contains("br")) {
    c1 = num("br", "col"), co1 = num("br", "colOff") / kEmu, r1 = num("br", "row"), ro1 = num("br", "rowOff") / kEmu;
  } else {
    // A one-cell anchor has no bottom-right corner. Its end is found by stepping from the top-left
    // cell across column widths and row heights by the offset plus the file's extent in pixels, or
    // 100 px when it has no extent.
    const double w = fa.contains("ext") ? num("ext", "cx") / kEmu : 100, h = fa.contains("ext") ? num("ext", "cy") / kEmu : 100;
    auto [cc, cco] = walkAnchor(static_cast<std::int32_t>(c0), co0 + w, [&](std::int32_t c) { return colWidthOf(sheet, c); });
    auto [rr, rro] = walkAnchor(static_cast<std::int32_t>(r0), ro0 + h, [&](std::int32_t r) { return rowHeightOf(sheet, r); });
    c1 = cc, co1 = cco, r1 = rr, ro1 = rro;
  }
  // Cell indices must match exactly. Offsets may drift by up to one pixel, which absorbs the
  // EMU-to-pixel rounding. For example, a file offset of 10 px against a placement offset of 10.4
  // px still counts as unmoved.
  const bool same = c0 == p.fc && r0 == p.fr && c1 == p.tc && r1 == p.tr && std::fabs(co0 - p.fco) <= 1 && std::fabs(ro0 - p.fro) <= 1 &&
                    std::fabs(co1 - p.tco) <= 1 && std::fabs(ro1 - p.tro) <= 1;
  if (!same || !fa.contains("tl")) return {};
  auto [w, h] = transformSize(dr);
  double cx = w * kEmu, cy = h * kEmu;
  // The file's own extent, when present, wins over the transform size, so an unmoved picture keeps
  // its exact EMU size.
  if (fa.contains("ext")) cx = num("ext", "cx"), cy = num("ext", "cy");
  // The original EMU offsets are written back, not the pixel values compared above, so nothing is
  // lost to rounding.
  const auto from = point("from", c0, num("tl", "colOff"), r0, num("tl", "rowOff"));
  if (!fa.contains("br")) return "<xdr:oneCellAnchor>" + from + extXml(cx, cy) + picXml(n, rid, cx, cy) + "</xdr:oneCellAnchor>";
  // The file's `editAs` attribute is kept only on two-cell anchors, and its value is escaped.
  const auto editAs = kit::stringField(fa, "editAs");
  return "<xdr:twoCellAnchor" + (editAs ? " editAs=\"" + escapedAttr(*editAs) + "\"" : std::string()) + ">" + from +
         point("to", c1, num("br", "colOff"), r1, num("br", "rowOff")) + picXml(n, rid, cx, cy) + "</xdr:twoCellAnchor>";
}

// An anchor made from the picture's placement and its anchor type (0 one-cell, 1 two-cell, 2 absolute).
std::string newAnchorXml(const kit::Worksheet& sheet, const json::object& dr, const Placement& p, int n, const std::string& rid) {
  auto [w, h] = transformSize(dr);
  // A missing anchorType is taken as "0", one-cell. Any value other than "1" or "2" also falls
  // through to the one-cell anchor at the end.
  const auto type = std::string(kit::stringField(dr, "anchorType").value_or("0"));
  const auto pic = picXml(n, rid, w * kEmu, h * kEmu);
  if (type == "1") {
    return "<xdr:twoCellAnchor>" + point("from", p.fc, p.fco * kEmu, p.fr, p.fro * kEmu) +
           point("to", p.tc, p.tco * kEmu, p.tr, p.tro * kEmu) + pic + "</xdr:twoCellAnchor>";
  }
  if (type == "2") {
    double x = p.fco, y = p.fro;
    // The absolute position is the sum of the widths (or heights) of the cells before the start
    // cell, plus the start offset. The loops stop at 16384 columns and 1048576 rows. For example,
    // fc = 2 with default 64 px columns and fco = 5 gives x = 133 px, which is 1266825 EMU.
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(p.fc) && c < 16384; ++c) x += colWidthOf(sheet, c);
    for (std::int32_t r = 0; r < static_cast<std::int32_t>(p.fr) && r < 1048576; ++r) y += rowHeightOf(sheet, r);
    return "<xdr:absoluteAnchor><xdr:pos x=\"" + numberText(std::round(x * kEmu)) + "\" y=\"" + numberText(std::round(y * kEmu)) +
           "\"/>" + extXml(w * kEmu, h * kEmu) + pic + "</xdr:absoluteAnchor>";
  }
  return "<xdr:oneCellAnchor>" + point("from", p.fc, p.fco * kEmu, p.fr, p.fro * kEmu) + extXml(w * kEmu, h * kEmu) + pic +
         "</xdr:oneCellAnchor>";
}

// File extension of an embedded picture's data URL; empty for other types.
std::string imageExtension(std::string_view source) {
  std::string ext;
  for (auto [prefix, e] : {std::pair<std::string_view, std::string_view>{"data:image/png;base64,", "png"},
                           {"data:image/jpeg;base64,", "jpeg"}, {"data:image/jpg;base64,", "jpeg"},
                           {"data:image/gif;base64,", "gif"}}) {
    // The prefixes differ, so at most one matches. A source with none of them leaves the extension
    // empty, and its picture is skipped.
    if (source.starts_with(prefix)) ext = e;
  }
  return ext;
}

// Drawing ids in their stacking order (the order list, else the map's order).
std::vector<std::string> drawingOrder(const json::object& entry, const json::object& data) {
  std::vector<std::string> order;
  // Non-string ids in the order list are ignored. Ids with no entry in the data map are skipped
  // later by the caller.
  if (const auto* o = entry.if_contains("order"); o && o->is_array()) {
    for (const auto& id : o->get_array()) {
      if (id.is_string()) order.emplace_back(id.get_string());
    }
  } else {
    for (const auto& kv : data) order.emplace_back(kv.key());
  }
  return order;
}

}  // namespace

// Anchors of the sheet's embedded pictures; each picture's bytes become a media part.
std::string Exporter::pictureAnchors(const kit::Worksheet& sheet, RelList& rels) {
  // Pictures come from the sheet's drawings record. The passthrough record supplies the anchors
  // the file had, keyed by the same drawing ids.
  const auto* entry = sheetEntry(&records_.drawings, sheet.id());
  if (!entry) return {};
  const auto* data = entry->if_contains("data");
  if (!data || !data->is_object()) return {};
  const json::object* fileAnchors = nullptr;
  if (records_.passthrough) {
    if (const auto* s = sheetEntry(&records_.passthrough->sheets, sheet.id())) {
      if (const auto* im = s->if_contains("images"); im && im->is_object()) fileAnchors = &im->get_object();
    }
  }
  std::string anchors;
  int n = 0;
  for (const auto& id : drawingOrder(*entry, data->get_object())) {
    const auto* d = data->get_object().if_contains(id);
    if (!d || !d->is_object()) continue;
    const auto& dr = d->get_object();
    // Only drawing type 0 is written as a picture. Entries without a type read as -1 and are
    // skipped.
    if (kit::numberField(dr, "drawingType").value_or(-1) != 0) continue;
    auto source = kit::stringField(dr, "source");
    const auto* st = dr.if_contains("sheetTransform");
    if (!source || !st || !st->is_object()) continue;
    const auto ext = imageExtension(*source);
    if (ext.empty()) continue;
    // Only the text after the data URL's comma is decoded. A source that fails to decode is
    // skipped without using a relationship id.
    auto bytes = base64Decode(source->substr(source->find(',') + 1));
    if (!bytes) continue;
    const auto placement = placementOf(st->get_object());
    // n counts only pictures that got this far. It numbers both the drawing relationship ids and
    // the picture names, so the ids have no gaps.
    const std::string rid = "rId" + std::to_string(++n);
    // Each picture gets the next media path no carried part already holds. mediaCount_ is shared
    // across sheets.
    const std::string media = freePath("xl/media/image", mediaCount_, "." + ext);
    parts_.set(media, std::move(*bytes));
    mediaExts_.insert(ext);
    // The target is relative to xl/drawings because this relationship belongs to the drawing part,
    // not to the sheet.
    rels.emplace_back(rid, kR + "/image", relativeTarget("xl/drawings", media), false);
    // An unmoved picture keeps the anchor it had in the file.
    std::string anchorXml;
    // The kept anchor is tried first. It comes back empty when the picture moved or the file had
    // no top-left corner, and then a new anchor is built from the placement.
    if (const auto* fa = sheetEntry(fileAnchors, id)) anchorXml = keptAnchorXml(sheet, *fa, dr, placement, n, rid);
    if (anchorXml.empty()) anchorXml = newAnchorXml(sheet, dr, placement, n, rid);
    anchors += anchorXml;
  }
  return anchors;
}

void Exporter::writeDrawing(SheetWork& w) {
  // A carried drawing holds the sheet's pictures with its charts and shapes.
  const auto& charts = kit::sheetCharts(book_, w.sheet.id());
  if (carriedDrawing(w.sheet.id())) {
    // Charts with a `part` already sit in the carried drawing. Only charts made in this session
    // would be lost, and they are only logged.
    const auto fresh = std::count_if(charts.begin(), charts.end(), [](const json::value& c) { return c.is_object() && !c.get_object().contains("part"); });
    if (fresh > 0) log::write("telvo-xlsx", "sheet " + w.sheet.name() + ": charts added beside a kept drawing are not written");
    return;
  }
  RelList rels;
  auto anchors = pictureAnchors(w.sheet, rels);
  // Charts made here get their own chart parts, framed in the same drawing.
  int frame = 1000;
  for (const auto& cv : charts) {
    if (!cv.is_object() || cv.get_object().contains("part")) continue;
    const auto& chart = cv.get_object();
    const std::string cpath = freePath("xl/charts/chart", chartCount_, ".xml");
    parts_.set(cpath, chartToXml(chart, kit::chartData(book_, w.sheet, chart)));
    overrides_.push_back("<Override PartName=\"/" + cpath + "\" ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>");
    // Chart relationship ids continue after the pictures' ids, because they count the list the
    // pictures already filled.
    const std::string rid = "rId" + std::to_string(rels.size() + 1);
    rels.emplace_back(rid, kR + "/chart", relativeTarget("xl/drawings", cpath), false);
    anchors += chartAnchorXml(chart, ++frame, rid);
  }
  // A sheet with no picture and no new chart gets no drawing part and no relationship.
  if (anchors.empty()) return;
  const std::string dpath = freePath("xl/drawings/drawing", drawingCount_, ".xml");
  std::string xml(kDecl);
  xml += "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + kR + "\">" + anchors + "</xdr:wsDr>";
  parts_.set(dpath, std::move(xml));
  parts_.set(relsPathOf(dpath), relsXml(rels));
  overrides_.push_back("<Override PartName=\"/" + dpath + "\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>");
  // The sheet's relationship ids are handed out as the list's size plus one. Each writer must
  // append to w.rels right after taking its id so ids stay unique.
  const std::string drawingRel = "rId" + std::to_string(w.rels.size() + 1);
  w.rels.emplace_back(drawingRel, kR + "/drawing", relativeTarget("xl/worksheets", dpath), false);
  w.x += "<drawing r:id=\"" + drawingRel + "\"/>";
}

namespace {

// The VML shape that shows the note of a cell.
std::string noteShapeXml(int shape, long row, long col) {
  // The note box is hidden and tied to its cell through the Row and Column of its client data. Its
  // id is the "_x0000_s" prefix plus the shape number.
  return "<v:shape id=\"_x0000_s" + std::to_string(shape) +
         "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:80pt;margin-top:2pt;width:120pt;height:75pt;z-index:1;visibility:hidden\" "
         "fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill color2=\"#ffffe1\"/><v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>"
         "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox>"
         "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:AutoFill>False</x:AutoFill><x:Row>" +
         std::to_string(row) + "</x:Row><x:Column>" + std::to_string(col) + "</x:Column></x:ClientData></v:shape>";
}

// The shape type that note shapes refer to as "#_x0000_t202". It is written once, ahead of the
// note shapes.
constexpr std::string_view kNoteShapeType =
    "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\"><v:stroke "
    "joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>";

std::string vmlXml(std::string_view idmap, std::string_view body) {
  return "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
         "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"" +
         escapedAttr(idmap) + "\"/></o:shapelayout>" + std::string(body) + "</xml>";
}

// The numbers of an idmap list ("1,3"); shape ids n*1024 … n*1024+1023 belong to block n.
std::vector<long> idmapBlocks(std::string_view data) {
  // Blocks are read from a comma- or space-separated list; for example, "1,3" gives {1, 3}. Values
  // of 0 or less are dropped, and parsing stops at the first text that is not a number.
  std::vector<long> out;
  while (!data.empty()) {
    while (!data.empty() && (data.front() == ',' || data.front() == ' ')) data.remove_prefix(1);
    long v = 0;
    auto [p, ec] = std::from_chars(data.data(), data.data() + data.size(), v);
    if (ec != std::errc()) break;
    if (v > 0) out.push_back(v);
    data.remove_prefix(static_cast<std::size_t>(p - data.data()));
  }
  return out;
}

// Reads the idmap data attribute of a carried shapelayout element. Unparsable XML gives an empty
// string.
std::string idmapOf(std::string_view shapelayoutXml) {
  pugi::xml_document doc;
  if (!loadXml(doc, shapelayoutXml)) return {};
  return attrText(child(doc.document_element(), "idmap"), "data");
}

// The largest "_x0000_sN" shape id a carried text names (its own id or o:spid).
long largestShapeId(std::string_view xml) {
  // Every occurrence of the prefix is checked. For example, "_x0000_s1026" and
  // o:spid="_x0000_s1030" give 1030. Occurrences not followed by digits are passed over.
  long best = 0;
  static constexpr std::string_view key = "_x0000_s";
  for (auto p = xml.find(key); p != std::string_view::npos; p = xml.find(key, p + 1)) {
    long v = 0;
    const char* start = xml.data() + p + key.size();
    if (std::from_chars(start, xml.data() + xml.size(), v).ec == std::errc()) best = std::max(best, v);
  }
  return best;
}

bool parseIndex(std::string_view key, long& out) {
  return std::from_chars(key.data(), key.data() + key.size(), out).ec == std::errc();
}

// Comment elements and their VML shapes from a sheet's notes (row → column → note).
void collectNotes(const json::object& notes, std::string& list, std::string& shapes, int shape, std::string& authors) {
  // Author 0 is the empty author the comments part writes first. Each threaded note adds its own
  // "tc=<thread id>" author. For example, two threaded notes use authors 1 and 2.
  int authorCount = 1;  // 0 is the nameless author of plain notes
  for (const auto& rowKv : notes) {
    long row = 0;
    // Row keys must parse as numbers and hold objects. Column keys are then checked the same way.
    if (!rowKv.value().is_object() || !parseIndex(rowKv.key(), row)) continue;
    for (const auto& colKv : rowKv.value().get_object()) {
      long col = 0;
      if (!parseIndex(colKv.key(), col)) continue;
      // Notes outside the sheet's row and column limits, or without a `note` text, are left out.
      if (!colKv.value().is_object() || row < 0 || col < 0 || row >= kit::kMaxRows || col >= kit::kMaxColumns) continue;
      auto text = kit::stringField(colKv.value().get_object(), "note");
      if (!text) continue;
      std::string ref;
      appendCellRef(ref, static_cast<std::int32_t>(row), static_cast<std::int32_t>(col));
      // A thread's fallback names its thread through the author, as Excel links them.
      std::string author = "0";
      if (auto tc = kit::stringField(colKv.value().get_object(), "thread")) {
        authors += "<author>tc=" + escapedText(*tc) + "</author>";
        author = std::to_string(authorCount++);
      }
      list += "<comment ref=\"" + ref + "\" authorId=\"" + author + "\"><text><t xml:space=\"preserve\">" + escapedText(*text) + "</t></text></comment>";
      // The shape counter is incremented before use, so the first note takes the number after the
      // starting value.
      shapes += noteShapeXml(++shape, row, col);
    }
  }
}

}  // namespace

long Exporter::freeVmlBlock() {
  if (!vmlBlocks_) {
    vmlBlocks_.emplace();
    // The first call gathers every block named by any carried shapelayout on any sheet. Later
    // calls reuse that set, so new blocks never collide with carried ones.
    for (const auto& [sheetId, elements] : carried_ ? carried_->vml : decltype(kit::CarriedParts::vml){}) {
      for (const auto& e : elements) {
        if (e.name == "shapelayout") {
          for (auto b : idmapBlocks(idmapOf(e.xml))) vmlBlocks_->insert(b);
        }
      }
    }
  }
  // Returns the smallest positive block not taken yet and records it. For example, with carried
  // blocks {1, 3}, the first call gives 2 and the next gives 4.
  long b = 1;
  while (vmlBlocks_->count(b)) ++b;
  vmlBlocks_->insert(b);
  return b;
}

void Exporter::writeNotes(SheetWork& w) {
  const auto& sheetId = w.sheet.id();
  const std::vector<kit::CarriedElement>* kept = nullptr;
  if (carried_) {
    if (auto it = carried_->vml.find(sheetId); it != carried_->vml.end()) kept = &it->second;
  }
  const auto* sheetNotes = sheetEntry(&records_.notes, sheetId);
  const auto* threads = sheetEntry(sheetEntry(&records_.notes, std::string(kit::kThreadsKey)), sheetId);
  // An empty threads record counts as no threads.
  if (threads && threads->empty()) threads = nullptr;
  // Nothing is written when the sheet has no carried VML, no notes and no threads.
  if (!kept && (!sheetNotes || sheetNotes->empty()) && !threads) return;
  // Each thread also goes out as the legacy comment older readers show.
  json::object withThreads;
  if (threads) {
    // The thread fallbacks are merged into a copy of the plain notes. A thread at the same cell as
    // a note replaces that note.
    if (sheetNotes) withThreads = *sheetNotes;
    for (const auto& row : *threads) {
      if (!row.value().is_object()) continue;
      for (const auto& col : row.value().get_object()) {
        if (!col.value().is_object()) continue;
        auto& byRow = withThreads[row.key()];
        if (!byRow.is_object()) byRow = json::object{};
        byRow.get_object()[col.key()] =
            json::object{{"note", legacyThreadText(col.value().get_object())}, {"thread", kit::stringField(col.value().get_object(), "id").value_or("")}};
      }
    }
    sheetNotes = &withThreads;
  }

  // Shape ids: the carried shapes keep theirs (embedded objects name them),
  // the notes take the next ones of the sheet's block.
  std::string idmap;
  long largest = 0;
  if (kept) {
    for (const auto& e : *kept) {
      // The carried shapelayout supplies the sheet's block. Every other carried element only
      // raises the largest shape id already in use.
      if (e.name == "shapelayout") idmap = idmapOf(e.xml);
      else largest = std::max(largest, largestShapeId(e.xml));
    }
  }
  const auto blocks = idmapBlocks(idmap);
  // A sheet with no carried block takes a fresh one, so its note ids start past every other
  // sheet's.
  if (blocks.empty()) idmap = std::to_string(freeVmlBlock());
  const long block = blocks.empty() ? std::stol(idmap) : blocks.front();
  std::string list, noteShapes;
  std::string authors;
  // Note ids start after both the block's base and the carried shapes. For example, block 1 with
  // carried shape 1030 starts at 1030, so the first note gets _x0000_s1031. Without carried shapes
  // the first note gets 1025.
  if (sheetNotes) collectNotes(*sheetNotes, list, noteShapes, static_cast<int>(std::max(block * 1024, largest)), authors);

  RelList vmlRels;
  std::map<std::string, std::string> ridOfPath;
  std::string body;
  bool shapes = false;
  for (const auto& e : kept ? *kept : std::vector<kit::CarriedElement>{}) {
    if (e.name == "shapelayout") continue;
    // The notes bring their own shape type.
    if (e.name == "shapetype" && !list.empty() && e.xml.find("\"_x0000_t202\"") != std::string::npos) continue;
    // A carried element for which followEdits returns nothing is left out.
    auto followed = followEdits("vml", e.xml, sheetId, *carried_);
    if (!followed) continue;
    std::string xml = std::move(*followed);
    bool whole = true;
    // Each "@@path@@" placeholder must name a carried part this save writes. Otherwise the whole
    // shape is dropped, since it would point at a missing picture.
    for (const auto& path : placeholderTargets(xml)) {
      if (!carriedKept(path)) {
        whole = false;
        break;
      }
      // A picture used by several shapes gets one relationship id.
      auto [it, fresh] = ridOfPath.try_emplace(path, "rId" + std::to_string(vmlRels.size() + 1));
      // VML points only at the pictures it shows.
      if (fresh) vmlRels.emplace_back(it->second, kR + "/image", relativeTarget("xl/drawings", path), false);
      // Only the text between the quotes is replaced, and the search resumes at the same spot. The
      // replacement no longer matches, so every occurrence is rewritten once.
      for (auto p = xml.find("\"@@" + path + "@@\""); p != std::string::npos; p = xml.find("\"@@" + path + "@@\"", p)) {
        xml.replace(p + 1, path.size() + 4, it->second);
      }
    }
    if (!whole) {
      log::write("telvo-xlsx", "a VML shape of sheet " + sheetId + " lost its picture and is left out");
      continue;
    }
    // Shape types alone do not make a VML part worth writing. Only real shapes or notes do.
    if (e.name != "shapetype") shapes = true;
    body += xml;
  }
  if (list.empty() && !shapes) return;
  if (!list.empty()) body += std::string(kNoteShapeType) + noteShapes;

  // One number serves the comments, VML and threaded-comment parts. It is raised past any number a
  // kept carried part already uses for any of the three paths.
  int n = ++commentCount_;
  while (carriedKept("xl/comments" + std::to_string(n) + ".xml") || carriedKept("xl/drawings/vmlDrawing" + std::to_string(n) + ".vml") ||
         carriedKept("xl/threadedComments/threadedComment" + std::to_string(n) + ".xml")) {
    n = ++commentCount_;
  }
  if (threads) {
    const std::string tpath = "xl/threadedComments/threadedComment" + std::to_string(n) + ".xml";
    // The threaded part holds the threads themselves. Their legacy copies went into the comment
    // list above.
    parts_.set(tpath, threadedCommentsXml(*threads));
    overrides_.push_back("<Override PartName=\"/" + tpath + "\" ContentType=\"" + std::string(kThreadedCommentsType) + "\"/>");
    w.rels.emplace_back("rId" + std::to_string(w.rels.size() + 1), std::string(kThreadedCommentRel),
                        "../threadedComments/threadedComment" + std::to_string(n) + ".xml", false);
  }
  if (!list.empty()) {
    const std::string cpath = "xl/comments" + std::to_string(n) + ".xml";
    // The empty first author is author 0 of plain notes. The thread authors collected above follow
    // it.
    parts_.set(cpath, std::string(kDecl) + "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors><author></author>" + authors + "</authors><commentList>" +
                          list + "</commentList></comments>");
    overrides_.push_back("<Override PartName=\"/" + cpath + "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>");
    const std::string crid = "rId" + std::to_string(w.rels.size() + 1);
    w.rels.emplace_back(crid, kR + "/comments", "../comments" + std::to_string(n) + ".xml", false);
  }
  const std::string vpath = "xl/drawings/vmlDrawing" + std::to_string(n) + ".vml";
  parts_.set(vpath, vmlXml(idmap, body));
  // The VML part gets a relationships part only when carried shapes point at pictures.
  if (!vmlRels.empty()) parts_.set(relsPathOf(vpath), relsXml(vmlRels));
  // "vml" is recorded among the media extensions together with the picture extensions.
  mediaExts_.insert("vml");
  const std::string vrid = "rId" + std::to_string(w.rels.size() + 1);
  w.rels.emplace_back(vrid, kR + "/vmlDrawing", "../drawings/vmlDrawing" + std::to_string(n) + ".vml", false);
  // The legacy drawing element is written even when there are no notes, so that carried shapes
  // such as embedded-object images stay attached to the sheet.
  w.x += "<legacyDrawing r:id=\"" + vrid + "\"/>";
}

}  // namespace telvo::excel::detail
