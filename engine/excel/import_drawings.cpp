// Parts next to a worksheet: comments (notes) and drawings (pictures), read
// into the SHEET_NOTE_PLUGIN and SHEET_DRAWING_PLUGIN records.

#include "excel/import_detail.hpp"
#include "excel/chart_xml.hpp"
#include "kit/json_util.hpp"

namespace telvo::excel::detail {

// Reads the comments part at `path` and does nothing when the part is missing or its XML does not
// load. Each comment whose `ref` parses is stored under notes[row][col] as a hidden 160×100 note.
// A later comment on the same cell replaces an earlier one.
void readNotes(ZipReader& zip, const std::string& path, const kit::Worksheet& sheet, json::object& notes) {
  auto xml = zip.read(path);
  if (!xml) return;
  pugi::xml_document doc;
  if (!loadXml(doc, *xml)) return;
  for (auto c : children(child(doc.document_element(), "commentList"), "comment")) {
    std::int32_t row = 0, col = 0;
    if (!parseCellRef(attrText(c, "ref"), row, col)) continue;
    // A comment on a cell covered by a merge, other than the merge's top-left cell, is dropped.
    // For example, with B2:C3 merged, a note on C2 is skipped and a note on B2 is kept.
    if (const auto* m = sheet.mergeAt(row, col); m && (m->startRow != row || m->startColumn != col)) continue;
    auto text = joinedText(child(c, "text"));
    // Rows and columns are keyed by their decimal text. A row entry that is not already an object,
    // such as one just created, is replaced by an empty object before the column is written.
    auto& byRow = notes[std::to_string(row)];
    if (!byRow.is_object()) byRow = json::object{};
    byRow.get_object()[std::to_string(col)] =
        json::object{{"note", text}, {"width", 160}, {"height", 100}, {"show", false}, {"row", row}, {"col", col}};
  }
}

namespace {

// For example, a `cx` of 952500 becomes 100 pixels.
constexpr double kEmu = 9525;  // EMUs per pixel

// Parses the text of child `k` as a number, giving 0 when the child is absent or its text is not
// numeric.
double numberOf(const pugi::xml_node& n, std::string_view k) { return parseNumber(child(n, k).text().get()).value_or(0); }

// Keeps the values as the file holds them, with offsets still in EMUs, for the file-side record
// under `file`.
json::object anchorPoint(const pugi::xml_node& n) {
  auto num = [&](std::string_view k) { return kit::numberValue(numberOf(n, k)); };
  return json::object{{"col", num("col")}, {"colOff", num("colOff")}, {"row", num("row")}, {"rowOff", num("rowOff")}};
}

// MIME type of a picture part by its extension; empty for kinds not shown.
std::string pictureMime(const std::string& target) {
  // Takes an extension only when the last dot comes after the last slash and lowercases it. So
  // "media/image1.PNG" gives "png", and "dir.v2/pic" gives none.
  std::string ext;
  if (auto dot = target.rfind('.'); dot != std::string::npos && target.find('/', dot) == std::string::npos) {
    ext = target.substr(dot + 1);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // A part with no extension is treated as PNG. Any other extension gives an empty string, which
  // makes readPictures skip the picture.
  if (ext.empty() || ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  return {};
}

// Column widths and row heights in pixels, for walking offsets across cells.
struct SheetSizes {
  const kit::Worksheet& sheet;
  // Uses the column's own width when it is present, else the sheet default when it is positive,
  // else 64 pixels. `row` does the same with row heights and a fallback of 20.
  double col(std::int32_t c) const {
    if (const auto* info = sheet.columnInfo().find(c); info && kit::present(info->w)) return info->w;
    return sheet.config().defaultColumnWidth > 0 ? sheet.config().defaultColumnWidth : 64.0;
  }
  double row(std::int32_t r) const {
    if (const auto* info = sheet.rowInfo().find(r); info && kit::present(info->h)) return info->h;
    return sheet.config().defaultRowHeight > 0 ? sheet.config().defaultRowHeight : 20.0;
  }
};

// An anchor as read: the file's own record, the top-left cell with offsets and the size, in pixels.
struct AnchorRead {
  // Raw `tl`, `ext`, `br` and `editAs` values, kept apart from the pixel fields.
  json::object file;
  // Used as the size when neither the anchor's `ext` nor the shape's `xfrm` gives one.
  double width = 100, height = 100;
  std::int32_t fc = 0, fr = 0;
  double fco = 0, fro = 0;
};

// The top-left cell comes from `from`, with offsets converted from EMUs to pixels. The size comes
// from the anchor's `ext`, else from `pic`'s spPr/xfrm/ext. For an absolute anchor, the `pos` x/y
// distances are walked from cell 0 over the sheet's column widths and row heights, and the
// resulting cell and offset replace any `from` values.
AnchorRead readAnchor(const pugi::xml_node& anchor, const pugi::xml_node& pic, std::string_view kind, const SheetSizes& sizes) {
  AnchorRead a;
  if (auto from = child(anchor, "from")) {
    a.file["tl"] = anchorPoint(from);
    // Clamping to the sheet's last column and row before the cast keeps negative or huge values in
    // range. Fractions are truncated.
    a.fc = static_cast<std::int32_t>(std::clamp(numberOf(from, "col"), 0.0, 16383.0));
    a.fr = static_cast<std::int32_t>(std::clamp(numberOf(from, "row"), 0.0, 1048575.0));
    a.fco = numberOf(from, "colOff") / kEmu;
    a.fro = numberOf(from, "rowOff") / kEmu;
  }
  if (auto ext = child(anchor, "ext")) {
    auto cx = parseNumber(attrText(ext, "cx")), cy = parseNumber(attrText(ext, "cy"));
    if (cx) a.width = *cx / kEmu;
    if (cy) a.height = *cy / kEmu;
    // The raw `ext` record gets 0 for any side that did not parse, while the pixel size keeps its
    // default.
    a.file["ext"] = json::object{{"cx", kit::numberValue(cx.value_or(0))}, {"cy", kit::numberValue(cy.value_or(0))}};
  } else if (auto xfrm = child(child(pic, "spPr"), "xfrm")) {
    auto e = child(xfrm, "ext");
    if (auto cx = parseNumber(attrText(e, "cx"))) a.width = *cx / kEmu;
    if (auto cy = parseNumber(attrText(e, "cy"))) a.height = *cy / kEmu;
  }
  if (kind == "absoluteAnchor") {
    auto pos = child(anchor, "pos");
    auto [c, co] = walkAnchor(0, parseNumber(attrText(pos, "x")).value_or(0) / kEmu, [&](std::int32_t i) { return sizes.col(i); });
    auto [r, ro] = walkAnchor(0, parseNumber(attrText(pos, "y")).value_or(0) / kEmu, [&](std::int32_t i) { return sizes.row(i); });
    a.fc = c, a.fco = co, a.fr = r, a.fro = ro;
  }
  return a;
}

// The bottom-right point: the file's `to` for a two-cell anchor, else walked from the size.
json::object bottomRight(const pugi::xml_node& anchor, std::string_view kind, AnchorRead& a, const SheetSizes& sizes) {
  // Only a two-cell anchor uses its `to` point. Its column and row are taken as read, its offsets
  // are converted to pixels, and the raw point is saved in `a.file`, which is why `a` is taken by
  // reference.
  if (auto br = child(anchor, "to"); br && kind == "twoCellAnchor") {
    a.file["br"] = anchorPoint(br);
    return {{"column", kit::numberValue(numberOf(br, "col"))},
            {"columnOffset", kit::numberValue(numberOf(br, "colOff") / kEmu)},
            {"row", kit::numberValue(numberOf(br, "row"))},
            {"rowOffset", kit::numberValue(numberOf(br, "rowOff") / kEmu)}};
  }
  // Other anchors reach their bottom-right by walking the size from the top-left. For example,
  // fc=2, fco=10 and width=100 walk 110 pixels from the start of column 2.
  auto [c, co] = walkAnchor(a.fc, a.fco + a.width, [&](std::int32_t i) { return sizes.col(i); });
  auto [r, ro] = walkAnchor(a.fr, a.fro + a.height, [&](std::int32_t i) { return sizes.row(i); });
  return {{"column", c}, {"columnOffset", kit::numberValue(co)}, {"row", r}, {"rowOffset", kit::numberValue(ro)}};
}

// The same transform `st` is used for both the sheet transform and the axis-aligned one.
// `transform` carries only the pixel size, with no position, flip or rotation.
json::object drawingRecord(const std::string& id, std::string_view kind, const std::string& dataUrl, const AnchorRead& a, json::object to) {
  json::object from{{"column", a.fc}, {"columnOffset", kit::numberValue(a.fco)}, {"row", a.fr}, {"rowOffset", kit::numberValue(a.fro)}};
  json::object st{{"from", from}, {"to", std::move(to)}, {"flipX", false}, {"flipY", false}, {"angle", 0}, {"skewX", 0}, {"skewY", 0}};
  // Anchor types are "0" for one-cell, "2" for absolute and "1" for two-cell anchors.
  std::string anchorType = "1";
  if (kind == "oneCellAnchor") anchorType = "0";
  else if (kind == "absoluteAnchor") anchorType = "2";
  return json::object{{"drawingId", id},
                      {"drawingType", 0},
                      {"imageSourceType", "URL"},
                      {"source", dataUrl},
                      {"sheetTransform", st},
                      {"axisAlignSheetTransform", st},
                      {"transform", json::object{{"left", 0}, {"top", 0}, {"width", kit::numberValue(a.width)},
                                                 {"height", kit::numberValue(a.height)}, {"flipX", false}, {"flipY", false},
                                                 {"angle", 0}, {"skewX", 0}, {"skewY", 0}}},
                      {"anchorType", anchorType}};
}

// Returns the last relationship with this id that is not external, or nullptr when there is none.
const Relationship* internalRel(const std::vector<Relationship>& rels, const std::string& id) {
  const Relationship* rel = nullptr;
  for (const auto& r : rels) {
    if (r.id == id && !r.external) rel = &r;
  }
  return rel;
}

}  // namespace

// A missing drawing part or bad XML adds nothing. Without a relationships part no picture
// resolves, so none is added. Only the top-level anchors of the three kinds that hold a `pic` are
// read.
void readPictures(ZipReader& zip, const std::string& drawingPath, kit::Worksheet& sheet, SheetPictures& out) {
  auto xml = zip.read(drawingPath);
  if (!xml) return;
  pugi::xml_document doc;
  if (!loadXml(doc, *xml)) return;
  std::vector<Relationship> rels;
  if (auto r = zip.read(relsPathOf(drawingPath))) rels = parseRels(*r, drawingPath);
  const SheetSizes sizes{sheet};
  int index = 0;
  for (auto anchor = doc.document_element().first_child(); anchor; anchor = anchor.next_sibling()) {
    const auto kind = lname(anchor);
    if (kind != "twoCellAnchor" && kind != "oneCellAnchor" && kind != "absoluteAnchor") continue;
    auto pic = child(anchor, "pic");
    if (!pic) continue;
    const auto* rel = internalRel(rels, attrText(child(child(pic, "blipFill"), "blip"), "embed"));
    // The index counts every picture anchor before its image is resolved, so ids follow the
    // picture's position. If the second picture fails, the third still gets index 2.
    const int myIndex = index++;
    if (!rel) continue;
    const auto mime = pictureMime(rel->target);
    if (mime.empty()) continue;
    auto bytes = zip.read(rel->target);
    if (!bytes) continue;
    auto a = readAnchor(anchor, pic, kind, sizes);
    auto to = bottomRight(anchor, kind, a, sizes);
    const auto editAs = attrText(anchor, "editAs");
    if (!editAs.empty()) a.file["editAs"] = editAs;
    const std::string id = "xlsx-img-" + sheet.id() + "-" + std::to_string(myIndex);
    // The image bytes are embedded in the record as a base64 data URL.
    out.drawings[id] = drawingRecord(id, kind, "data:" + mime + ";base64," + base64Encode(*bytes), a, std::move(to));
    // `order` keeps drawings in file order, and `anchors` holds each one's raw file record under
    // the same id.
    out.order.emplace_back(id);
    out.anchors[id] = std::move(a.file);
  }
}

// Does the same walk as readPictures, but for graphic frames whose chart id resolves to an
// internal relationship. A chart part that chartFromXml turns into an empty object is skipped.
void readCharts(ZipReader& zip, const std::string& drawingPath, const kit::Worksheet& sheet, json::array& out) {
  auto xml = zip.read(drawingPath);
  if (!xml) return;
  pugi::xml_document doc;
  if (!loadXml(doc, *xml)) return;
  std::vector<Relationship> rels;
  if (auto r = zip.read(relsPathOf(drawingPath))) rels = parseRels(*r, drawingPath);
  const SheetSizes sizes{sheet};
  for (auto anchor = doc.document_element().first_child(); anchor; anchor = anchor.next_sibling()) {
    const auto kind = lname(anchor);
    if (kind != "twoCellAnchor" && kind != "oneCellAnchor" && kind != "absoluteAnchor") continue;
    auto frame = child(anchor, "graphicFrame");
    const auto* rel = internalRel(rels, attrText(child(child(child(frame, "graphic"), "graphicData"), "chart"), "id"));
    if (!frame || !rel) continue;
    auto part = zip.read(rel->target);
    if (!part) continue;
    auto chart = chartFromXml(*part);
    if (chart.empty()) continue;
    // Frames keep their size in xdr:xfrm, which readAnchor looks at for the picture's spPr; give it the frame.
    auto a = readAnchor(anchor, frame, kind, sizes);
    // The frame's size is used only when the anchor has no `ext`, and only for positive values. A
    // zero or negative side keeps the default of 100.
    if (auto xfrm = child(frame, "xfrm"); xfrm && !child(anchor, "ext")) {
      auto e = child(xfrm, "ext");
      if (auto cx = parseNumber(attrText(e, "cx")); cx && *cx > 0) a.width = *cx / kEmu;
      if (auto cy = parseNumber(attrText(e, "cy")); cy && *cy > 0) a.height = *cy / kEmu;
    }
    auto to = bottomRight(anchor, kind, a, sizes);
    // Ids follow the length of `out`, so charts appended to the same array across calls keep
    // counting up from 1.
    chart["id"] = "xlsx-chart-" + std::to_string(out.size() + 1);
    chart["from"] = json::object{{"row", a.fr}, {"col", a.fc}, {"dx", kit::numberValue(a.fco)}, {"dy", kit::numberValue(a.fro)}};
    // The bottom-right is renamed from bottomRight's keys into the chart's row/col/dx/dy form.
    chart["to"] = json::object{{"row", to.at("row")}, {"col", to.at("column")}, {"dx", to.at("columnOffset")}, {"dy", to.at("rowOffset")}};
    chart["part"] = rel->target;
    out.push_back(std::move(chart));
  }
}

}  // namespace telvo::excel::detail
