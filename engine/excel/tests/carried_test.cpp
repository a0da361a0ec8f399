// Parts the model does not hold — pivot tables and caches, a table, a chart
// in a drawing, a chart sheet, threaded comments, slicer caches, the theme —
// survive an open and a save, with their relationships and content types.

#include "excel/carried_parts.hpp"
#include "excel/passthrough.hpp"
#include "kit/side_records.hpp"
#include "test_util.hpp"

#include <pugixml.hpp>

namespace telvo::excel::test {
namespace {

// Builds one workbook package by hand, holding parts the model does not parse, then opens it,
// saves it and checks the saved package. fixture() gathers every part in a PartMap and zips it.
// unzip turns bytes back into entry names and contents, and openFixture and save wrap import and
// export so that a failure records a test failure and returns an empty result. expectSoundPackage
// checks any saved package for repeated names, missing content types and relationships that point
// nowhere. The tests cover byte-for-byte carrying, slicer tab numbers across sheet removal,
// refreshOnLoad after source edits, snapshot round trips, and which drawings must be carried.
const std::string kPkg = "http://schemas.openxmlformats.org/package/2006/relationships";
// Base for the person and threaded comment relationship types; kX14 below is the base for the
// slicer cache type.
const std::string kMs = "http://schemas.microsoft.com/office/2017/10/relationships";
const std::string kX14 = "http://schemas.microsoft.com/office/2007/relationships";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Builds a relationships part from (Id, Type, Target) triples in list order; values are inserted
// verbatim, and an empty list gives an empty Relationships element.
std::string rels(const std::vector<std::tuple<std::string, std::string, std::string>>& list) {
  std::string r = kDecl + "<Relationships xmlns=\"" + kPkg + "\">";
  for (const auto& [id, type, target] : list) r += "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
  return r + "</Relationships>";
}

// The path is given without its leading slash; the slash is added here and stripped again in
// expectSoundPackage so it matches zip entry names.
std::string over(const std::string& path, const std::string& type) {
  return "<Override PartName=\"/" + path + "\" ContentType=\"" + type + "\"/>";
}

// The length is passed explicitly because the literal holds NUL bytes, where the const char*
// constructor alone would stop. The same bytes back both image parts and are compared after a save
// and after a snapshot.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c" "c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae" "B`\x82", 67);

// Data (sheet 1: a table, a drawing with a chart and a picture, threaded
// comments), a chart sheet, Pivot (sheet 2: a pivot table, a picture).
std::string fixture() {
  detail::PartMap p;
  const std::string ss = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  const std::string dml = "application/vnd.openxmlformats-officedocument.drawingml.";
  // The Defaults cover rels, xml and png, so media parts, rels parts and calcChain.xml need no
  // Override; every other part gets its own.
  std::string ct = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>";
  ct += over("xl/workbook.xml", ss + "sheet.main+xml") + over("xl/worksheets/sheet1.xml", ss + "worksheet+xml") +
        over("xl/worksheets/sheet2.xml", ss + "worksheet+xml") + over("xl/chartsheets/sheet1.xml", ss + "chartsheet+xml") +
        over("xl/tables/table1.xml", ss + "table+xml") + over("xl/pivotTables/pivotTable1.xml", ss + "pivotTable+xml") +
        over("xl/pivotCache/pivotCacheDefinition1.xml", ss + "pivotCacheDefinition+xml") +
        over("xl/pivotCache/pivotCacheRecords1.xml", ss + "pivotCacheRecords+xml") +
        over("xl/drawings/drawing1.xml", "application/vnd.openxmlformats-officedocument.drawing+xml") +
        over("xl/drawings/drawing2.xml", "application/vnd.openxmlformats-officedocument.drawing+xml") +
        over("xl/drawings/drawing3.xml", "application/vnd.openxmlformats-officedocument.drawing+xml") +
        over("xl/charts/chart1.xml", dml + "chart+xml") + over("xl/charts/chart2.xml", dml + "chart+xml") +
        over("xl/charts/style1.xml", "application/vnd.ms-office.chartstyle+xml") +
        over("xl/threadedComments/threadedComment1.xml", "application/vnd.ms-excel.threadedcomments+xml") +
        over("xl/persons/person.xml", "application/vnd.ms-excel.person+xml") +
        over("xl/slicerCaches/slicerCache1.xml", "application/vnd.ms-excel.slicerCache+xml") +
        over("xl/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml") + "</Types>";
  p.set("[Content_Types].xml", ct);
  p.set("_rels/.rels", rels({{"rId1", kRel + "/officeDocument", "xl/workbook.xml"}}));
  // Sheets are listed Data, Grafik, Pivot with sheetIds 1, 3, 2, so order and sheetId disagree.
  // localSheetId 2 is a position and names Pivot, the third entry. cacheId 7 matches the pivot
  // table's cacheId, and the slicer cache is reached only through rId5 inside extLst.
  p.set("xl/workbook.xml",
        kDecl + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
            "\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><sheets>"
            "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Grafik\" sheetId=\"3\" r:id=\"rId3\"/>"
            "<sheet name=\"Pivot\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
            "<definedNames><definedName name=\"Yerel\" localSheetId=\"2\">Pivot!$A$1</definedName></definedNames>"
            "<calcPr calcId=\"191029\"/><pivotCaches><pivotCache cacheId=\"7\" r:id=\"rId4\"/></pivotCaches>"
            "<extLst><ext uri=\"{BBE1A952-AA13-448e-AADC-164F8A28A991}\"><x14:slicerCaches><x14:slicerCache r:id=\"rId5\"/>"
            "</x14:slicerCaches></ext></extLst></workbook>");
  // rId6 to rId8 are named by no workbook element; person and theme must still be reachable from
  // the saved workbook rels, and calcChain must not reappear.
  p.set("xl/_rels/workbook.xml.rels",
        rels({{"rId1", kRel + "/worksheet", "worksheets/sheet1.xml"},
              {"rId2", kRel + "/worksheet", "worksheets/sheet2.xml"},
              {"rId3", kRel + "/chartsheet", "chartsheets/sheet1.xml"},
              {"rId4", kRel + "/pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"},
              {"rId5", kX14 + "/slicerCache", "slicerCaches/slicerCache1.xml"},
              {"rId6", kMs + "/person", "persons/person.xml"},
              {"rId7", kRel + "/theme", "theme/theme1.xml"},
              {"rId8", kRel + "/calcChain", "calcChain.xml"}}));
  // Present only so the test can show that the saved package leaves it out.
  p.set("xl/calcChain.xml", kDecl + "<calcChain xmlns=\"" + kMain + "\"><c r=\"B2\" i=\"1\"/></calcChain>");
  // The header row Ad/Adet and two data rows span A1:B3, the range that the table, the chart
  // formula and the pivot cache source all cover.
  p.set("xl/worksheets/sheet1.xml",
        sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Ad</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Adet</t></is></c></row>"
                 "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>x</t></is></c><c r=\"B2\"><v>1</v></c></row>"
                 "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>y</t></is></c><c r=\"B3\"><v>2</v></c></row>",
                 "<drawing r:id=\"rId2\"/><tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>"));
  // rId3 is not referenced from the sheet XML; the threaded comments are reached only through this
  // rels entry.
  p.set("xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", kRel + "/table", "../tables/table1.xml"},
                                                     {"rId2", kRel + "/drawing", "../drawings/drawing1.xml"},
                                                     {"rId3", kMs + "/threadedComment", "../threadedComments/threadedComment1.xml"}}));
  p.set("xl/tables/table1.xml", kDecl + "<table xmlns=\"" + kMain + "\" id=\"1\" name=\"Tablo1\" displayName=\"Tablo1\" ref=\"A1:B3\">"
                                         "<autoFilter ref=\"A1:B3\"/><tableColumns count=\"2\"><tableColumn id=\"1\" name=\"Ad\"/>"
                                         "<tableColumn id=\"2\" name=\"Adet\"/></tableColumns></table>");
  // The same corners are reused in every two-cell anchor, so the anchors differ only in what they
  // hold.
  const std::string anchorFrom = "<xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
                                 "<xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>12</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>";
  const std::string wsDr = "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + kRel + "\" "
                           "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">";
  // The frame always refers to rId1, so drawing1 and drawing2 each map rId1 to their own chart
  // part.
  const std::string frame = "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Grafik 1\"/><xdr:cNvGraphicFramePr/>"
                            "</xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic>"
                            "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart r:id=\"rId1\"/>"
                            "</a:graphicData></a:graphic></xdr:graphicFrame>";
  // The picture embeds rId2, which drawing1 and drawing3 each map to an image part.
  const std::string pic = "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"3\" name=\"Resim\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>"
                          "<a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr/></xdr:pic>";
  // A chart frame next to a picture makes this drawing one that must be carried as it stands.
  p.set("xl/drawings/drawing1.xml", kDecl + wsDr + "<xdr:twoCellAnchor>" + anchorFrom + frame + "<xdr:clientData/></xdr:twoCellAnchor>" +
                                        "<xdr:twoCellAnchor>" + anchorFrom + pic + "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>");
  p.set("xl/drawings/_rels/drawing1.xml.rels", rels({{"rId1", kRel + "/chart", "../charts/chart1.xml"}, {"rId2", kRel + "/image", "../media/image1.png"}}));
  p.set("xl/media/image1.png", kPng);
  const std::string chart = "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:plotArea>"
                            "<c:barChart><c:ser><c:val><c:numRef><c:f>Data!$B$2:$B$3</c:f></c:numRef></c:val></c:ser></c:barChart>"
                            "</c:plotArea></c:chart></c:chartSpace>";
  p.set("xl/charts/chart1.xml", kDecl + chart);
  p.set("xl/charts/_rels/chart1.xml.rels", rels({{"rId1", "http://schemas.microsoft.com/office/2011/relationships/chartStyle", "style1.xml"}}));
  p.set("xl/charts/style1.xml", kDecl + "<cs:chartStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" id=\"201\"/>");
  p.set("xl/threadedComments/threadedComment1.xml",
        kDecl + "<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\"><threadedComment "
                "ref=\"B2\" id=\"{00000000-0000-0000-0000-000000000001}\" personId=\"{00000000-0000-0000-0000-000000000002}\"><text>Not</text>"
                "</threadedComment></ThreadedComments>");
  p.set("xl/persons/person.xml", kDecl + "<personList xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\"/>");
  p.set("xl/theme/theme1.xml", kDecl + "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Tema\"/>");
  // The chart sheet and its drawing.
  p.set("xl/chartsheets/sheet1.xml", kDecl + "<chartsheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"><sheetViews><sheetView "
                                          "workbookViewId=\"0\"/></sheetViews><drawing r:id=\"rId1\"/></chartsheet>");
  p.set("xl/chartsheets/_rels/sheet1.xml.rels", rels({{"rId1", kRel + "/drawing", "../drawings/drawing2.xml"}}));
  // The chart sheet's drawing uses an absolute anchor rather than cell corners.
  p.set("xl/drawings/drawing2.xml", kDecl + wsDr + "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"1\" cy=\"1\"/>" + frame +
                                        "<xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>");
  p.set("xl/drawings/_rels/drawing2.xml.rels", rels({{"rId1", kRel + "/chart", "../charts/chart2.xml"}}));
  // Same bytes as chart1 but a separate part, reached through the chart sheet.
  p.set("xl/charts/chart2.xml", kDecl + chart);
  // The pivot table, its cache and records, the slicer cache naming the pivot sheet by number.
  p.set("xl/worksheets/sheet2.xml", sheetXml("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>", "<drawing r:id=\"rId2\"/>"));
  p.set("xl/worksheets/_rels/sheet2.xml.rels", rels({{"rId1", kRel + "/pivotTable", "../pivotTables/pivotTable1.xml"},
                                                     {"rId2", kRel + "/drawing", "../drawings/drawing3.xml"}}));
  // Holds only a PNG picture, so the writer rebuilds it; the first test expects its bytes to
  // differ after save.
  p.set("xl/drawings/drawing3.xml", kDecl + wsDr + "<xdr:twoCellAnchor>" + anchorFrom + pic + "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>");
  p.set("xl/drawings/_rels/drawing3.xml.rels", rels({{"rId2", kRel + "/image", "../media/image2.png"}}));
  p.set("xl/media/image2.png", kPng);
  p.set("xl/pivotTables/pivotTable1.xml", kDecl + "<pivotTableDefinition xmlns=\"" + kMain + "\" name=\"PivotTable1\" cacheId=\"7\" "
                                               "dataCaption=\"Values\"><location ref=\"A3:B5\" firstHeaderRow=\"1\" firstDataRow=\"1\" "
                                               "firstDataCol=\"1\"/></pivotTableDefinition>");
  p.set("xl/pivotTables/_rels/pivotTable1.xml.rels", rels({{"rId1", kRel + "/pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml"}}));
  // The r:id attribute resolves through this part's own rels to the records part. The
  // worksheetSource A1:B3 on Data is the range whose edits decide refreshOnLoad.
  p.set("xl/pivotCache/pivotCacheDefinition1.xml", kDecl + "<pivotCacheDefinition xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\" r:id=\"rId1\">"
                                                        "<cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B3\" sheet=\"Data\"/>"
                                                        "</cacheSource></pivotCacheDefinition>");
  p.set("xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels", rels({{"rId1", kRel + "/pivotCacheRecords", "pivotCacheRecords1.xml"}}));
  p.set("xl/pivotCache/pivotCacheRecords1.xml", kDecl + "<pivotCacheRecords xmlns=\"" + kMain + "\" count=\"0\"/>");
  // tabId 2 is a sheet number; the import swaps it for a placeholder that each save resolves
  // again.
  p.set("xl/slicerCaches/slicerCache1.xml",
        kDecl + "<slicerCacheDefinition xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" name=\"Slicer_Ad\" "
                "sourceName=\"Ad\"><pivotTables><pivotTable tabId=\"2\" name=\"PivotTable1\"/></pivotTables></slicerCacheDefinition>");
  // value() assumes the zip is written; the fixture has no failure path.
  return detail::writeZip(p).value();
}

// names keeps the zip's entry order and any repeated name, which the parts map would merge;
// expectSoundPackage needs both.
struct Package {
  std::map<std::string, std::string> parts;
  std::vector<std::string> names;
};

// If the zip does not open, a failure is recorded and an empty Package is returned. An entry that
// fails to read is stored as an empty string instead of stopping the loop.
Package unzip(const std::string& bytes) {
  Package out;
  auto zip = detail::ZipReader::open(bytes);
  EXPECT_TRUE(zip.ok());
  if (!zip.ok()) return out;
  out.names = zip.value()->names();
  for (const auto& n : out.names) out.parts[n] = zip.value()->read(n).value_or("");
  return out;
}

// Returns nullptr after recording a failure, so callers ASSERT on the pointer before using it.
std::unique_ptr<kit::Workbook> openFixture() {
  auto book = importXlsxWorkbook(fixture());
  EXPECT_TRUE(book.ok());
  return book.ok() ? std::move(book.value()) : nullptr;
}

// On failure the export error detail is streamed into the failure message and an empty Package is
// returned; later at() calls on it throw std::out_of_range, which gtest reports as a failure.
Package save(const kit::Workbook& book) {
  auto out = exportXlsxWorkbook(book);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().detail);
  return out.ok() ? unzip(out.value().bytes) : Package{};
}

// The workbook's relationship targets by id.
std::map<std::string, std::string> workbookTargets(const Package& p) {
  std::map<std::string, std::string> out;
  // parseRels resolves each target against the owner part, so the values are package paths such as
  // xl/pivotCache/pivotCacheDefinition1.xml.
  for (const auto& r : detail::parseRels(p.parts.at("xl/_rels/workbook.xml.rels"), "xl/workbook.xml")) out[r.id] = r.target;
  return out;
}

// Every internal relationship target exists, names are unique, every part has a content type.
void expectSoundPackage(const Package& p) {
  std::set<std::string> seen;
  // insert().second is false for a name already seen, so each repeat is reported once.
  for (const auto& n : p.names) EXPECT_TRUE(seen.insert(n).second) << "duplicate part " << n;
  pugi::xml_document ct;
  ASSERT_TRUE(ct.load_string(p.parts.at("[Content_Types].xml").c_str()));
  std::set<std::string> overrides, defaults;
  for (auto n : ct.document_element().children()) {
    // PartName starts with a slash; substr(1) removes it to match zip entry names.
    if (std::string_view(n.name()) == "Override") overrides.insert(std::string(n.attribute("PartName").value()).substr(1));
    if (std::string_view(n.name()) == "Default") defaults.insert(n.attribute("Extension").value());
  }
  for (const auto& [name, bytes] : p.parts) {
    if (name == "[Content_Types].xml") continue;
    // The text after the last dot, e.g. png for xl/media/image1.png. A name with no dot gives npos
    // + 1 == 0, so the whole name is used.
    const auto ext = name.substr(name.rfind('.') + 1);
    EXPECT_TRUE(overrides.count(name) || defaults.count(ext)) << "no content type for " << name;
    if (!name.ends_with(".rels")) continue;
    // Derives the owner part from the rels name: xl/worksheets/_rels/sheet1.xml.rels loses
    // "_rels/" and then ".rels" to give xl/worksheets/sheet1.xml, and _rels/.rels gives the empty
    // string, the package root.
    std::string owner = name;
    owner.erase(owner.find("_rels/"), 6);
    owner.erase(owner.size() - 5);
    for (const auto& r : detail::parseRels(bytes, owner)) {
      // External targets are not package parts and are skipped.
      if (!r.external) EXPECT_TRUE(p.parts.count(r.target)) << name << " names missing " << r.target;
    }
  }
}

TEST(Carried, PartsSurviveWithRelationshipsAndContentTypes) {
  // The fixture's own parts, kept for the byte-for-byte comparisons below.
  const auto in = unzip(fixture());
  auto book = openFixture();
  ASSERT_TRUE(book);
  const auto out = save(*book);
  expectSoundPackage(out);
  // Byte for byte (the slicer cache's sheet number is written anew).
  for (const auto* path : {"xl/tables/table1.xml", "xl/pivotTables/pivotTable1.xml", "xl/pivotCache/pivotCacheRecords1.xml",
                           "xl/charts/chart1.xml", "xl/charts/style1.xml", "xl/charts/chart2.xml", "xl/chartsheets/sheet1.xml",
                           "xl/drawings/drawing1.xml", "xl/drawings/drawing2.xml", "xl/theme/theme1.xml", "xl/media/image1.png",
                           "xl/slicerCaches/slicerCache1.xml",
                           "xl/pivotCache/pivotCacheDefinition1.xml", "xl/drawings/_rels/drawing1.xml.rels"}) {
    // ASSERT first, so the at() on the next line cannot throw for a missing part.
    ASSERT_TRUE(out.parts.count(path)) << path;
    EXPECT_EQ(out.parts.at(path), in.parts.at(path)) << path;
  }
  // Threaded comments are the model's: written anew, the thread as it was.
  ASSERT_TRUE(out.parts.count("xl/threadedComments/threadedComment1.xml"));
  ASSERT_TRUE(out.parts.count("xl/persons/person.xml"));
  // The writer puts personId before id, adds xml:space to the text and uses a personId other than
  // the fixture's, so a match shows the thread is rewritten from the model, not copied.
  EXPECT_NE(out.parts.at("xl/threadedComments/threadedComment1.xml")
                .find("ref=\"B2\" personId=\"{CBF29CE4-8422-4325-8422-2325CBF29CE4}\" id=\"{00000000-0000-0000-0000-000000000001}\"><text xml:space=\"preserve\">Not</text>"),
            std::string::npos)
      << out.parts.at("xl/threadedComments/threadedComment1.xml");
  // The calculation chain is not written back, though the fixture had one.
  EXPECT_FALSE(out.parts.count("xl/calcChain.xml"));
  // The drawing that holds only a picture is the writer's, under a name no carried part holds.
  EXPECT_NE(out.parts.at("xl/drawings/drawing3.xml"), in.parts.at("xl/drawings/drawing3.xml"));
  EXPECT_EQ(out.parts.at("xl/media/image1.png"), kPng);
  // The sheets' relationships reach the carried parts.
  std::set<std::string> sheet1;
  // parseRels gives package paths, so the targets compare directly with the part names below.
  for (const auto& r : detail::parseRels(out.parts.at("xl/worksheets/_rels/sheet1.xml.rels"), "xl/worksheets/sheet1.xml")) sheet1.insert(r.target);
  for (const auto* t : {"xl/tables/table1.xml", "xl/drawings/drawing1.xml", "xl/threadedComments/threadedComment1.xml"}) {
    EXPECT_TRUE(sheet1.count(t)) << t;
  }
  // Workbook: chart sheet in its place, the local name still on Pivot, pivot cache and slicer cache by new ids.
  pugi::xml_document wb;
  ASSERT_TRUE(wb.load_string(out.parts.at("xl/workbook.xml").c_str()));
  const auto targets = workbookTargets(out);
  std::vector<std::string> order;
  // Collects the names in written order; Grafik's r:id must resolve to the chart sheet part, not a
  // worksheet.
  for (auto s : wb.document_element().child("sheets").children("sheet")) {
    order.push_back(s.attribute("name").value());
    if (order.back() == "Grafik") EXPECT_EQ(targets.at(s.attribute("r:id").value()), "xl/chartsheets/sheet1.xml");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Data", "Grafik", "Pivot"}));
  // Pivot is still the third sheet, so the position-based localSheetId stays 2.
  EXPECT_STREQ(wb.document_element().child("definedNames").find_child_by_attribute("name", "Yerel").attribute("localSheetId").value(), "2");
  auto cache = wb.document_element().child("pivotCaches").child("pivotCache");
  EXPECT_STREQ(cache.attribute("cacheId").value(), "7");
  // The cache keeps its cacheId 7 while its r:id may be renumbered; only the target it resolves to
  // is checked.
  EXPECT_EQ(targets.at(cache.attribute("r:id").value()), "xl/pivotCache/pivotCacheDefinition1.xml");
  auto slicer = wb.document_element().child("extLst").child("ext").child("x14:slicerCaches").child("x14:slicerCache");
  EXPECT_EQ(targets.at(slicer.attribute("r:id").value()), "xl/slicerCaches/slicerCache1.xml");
  std::set<std::string> wbTargets;
  for (const auto& [id, t] : targets) wbTargets.insert(t);
  // Person and theme are reached from no workbook element, only from its rels, so they are looked
  // up among all targets.
  for (const auto* t : {"xl/persons/person.xml", "xl/theme/theme1.xml"}) EXPECT_TRUE(wbTargets.count(t)) << t;
  // Position-based records follow the chart sheet: sheet ids stay unique.
  std::set<std::string> ids;
  // With sheetIds 1, 3, 2 in the fixture, every written sheetId must still be distinct.
  for (auto s : wb.document_element().child("sheets").children("sheet")) EXPECT_TRUE(ids.insert(s.attribute("sheetId").value()).second);
  // Taken from the side records of the opened book: one pivot known and none dropped.
  const auto summary = pivotSummary(book->sideRecords());
  EXPECT_EQ(summary.pivots, 1u);
  EXPECT_EQ(summary.dropped, 0u);
}

TEST(Carried, SlicerCacheNamesThePivotSheetByItsNewNumber) {
  auto book = openFixture();
  ASSERT_TRUE(book);
  // Dereferences passthrough and carried directly; the fixture has carried parts, so both are set
  // after import.
  const auto& carried = *book->sideRecords().passthrough->carried;
  // On import the numeric tabId becomes a placeholder keyed by the sheet's id, so it can be
  // renumbered on save.
  EXPECT_NE(carried.parts.at("xl/slicerCaches/slicerCache1.xml").bytes.find("tabId=\"@@tab:sheet-2@@\""), std::string::npos);
  // A placeholder becomes the number the sheet has now; a sheet that is gone takes its reference with it.
  const std::string xml = "<c><pivotTables><pivotTable tabId=\"@@tab:sheet-2@@\" name=\"P\"/><pivotTable tabId=\"@@tab:sheet-9@@\" "
                          "name=\"Q\"/></pivotTables></c>";
  // sheet-2 maps to 5, so its placeholder becomes 5; sheet-9 has no entry, so its whole pivotTable
  // element is removed.
  EXPECT_EQ(detail::resolveTabIds(xml, {{"sheet-2", 5}}), "<c><pivotTables><pivotTable tabId=\"5\" name=\"P\"/></pivotTables></c>");
  // With an empty map both entries go, and the emptied pivotTables element goes too, leaving <c/>.
  EXPECT_EQ(detail::resolveTabIds(xml, {}), "<c/>");
  // Removing the Pivot sheet drops its pivot table part and leaves the slicer cache with no tabId.
  book->removeSheet("sheet-2");
  const auto out = save(*book);
  expectSoundPackage(out);
  EXPECT_FALSE(out.parts.count("xl/pivotTables/pivotTable1.xml"));
  const auto& cacheXml = out.parts.at("xl/slicerCaches/slicerCache1.xml");
  EXPECT_EQ(cacheXml.find("tabId"), std::string::npos) << cacheXml;
}

TEST(Carried, RefreshOnLoadOnlyWhenTheSourceCellsChanged) {
  auto book = openFixture();
  ASSERT_TRUE(book);
  // Each call saves the whole book again, so every check sees the current cells.
  auto definition = [&] { return save(*book).parts.at("xl/pivotCache/pivotCacheDefinition1.xml"); };
  EXPECT_EQ(definition().find("refreshOnLoad"), std::string::npos);
  auto* data = book->sheetByName("Data");
  ASSERT_TRUE(data);
  // Row 5, column 0 is A6, zero-based as in the B3 edit below, outside the A1:B3 source.
  data->setCell(5, kit::Cell::number(0, 42));  // outside the source: no change
  EXPECT_EQ(definition().find("refreshOnLoad"), std::string::npos);
  // Row 2, column 1 is B3, inside the source range, so the saved definition gains
  // refreshOnLoad="1".
  data->setCell(2, kit::Cell::number(1, 20));  // B3 changes
  EXPECT_NE(definition().find("refreshOnLoad=\"1\""), std::string::npos);
}

TEST(Carried, SnapshotKeepsTheCarriedPartsByteIdentical) {
  auto book = openFixture();
  ASSERT_TRUE(book);
  const auto& before = *book->sideRecords().passthrough->carried;
  // The hashes are filled at import and must survive the round trips below along with the parts.
  EXPECT_FALSE(before.pivotHashes.empty());
  // The passthrough record alone goes to JSON text and back and must compare equal.
  const auto text = json::serialize(kit::toJson(*book->sideRecords().passthrough));
  auto back = kit::parsePassthroughText(text);
  ASSERT_TRUE(back && back->carried);
  EXPECT_EQ(*back->carried, before);
  // The binary image bytes come back exactly from the text form.
  EXPECT_EQ(back->carried->parts.at("xl/media/image1.png").bytes, kPng);
  // Through a whole snapshot and back, the save is the same.
  auto again = kit::readSnapshot(kit::writeSnapshot(*book));
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again.value()->sideRecords().passthrough && again.value()->sideRecords().passthrough->carried);
  EXPECT_EQ(*again.value()->sideRecords().passthrough->carried, before);
  // Whole part maps are compared, so every saved part of the reread book must match the original
  // book's save.
  EXPECT_EQ(save(*again.value()).parts, save(*book).parts);
}

TEST(Carried, DrawingsWithMoreThanPicturesAreCarried) {
  // A one-cell anchor whose content replaces %s; with() swaps in the first %s only.
  const std::string dr = "<xdr:wsDr xmlns:xdr=\"x\" xmlns:a=\"a\" xmlns:r=\"r\"><xdr:oneCellAnchor><xdr:from/><xdr:ext/>%s<xdr:clientData/>"
                         "</xdr:oneCellAnchor></xdr:wsDr>";
  auto with = [&](const std::string& body) {
    std::string s = dr;
    return s.replace(s.find("%s"), 2, body);
  };
  // Each relationship holds the resolved package path and the raw relative target along with Id,
  // Type and an external flag set false.
  const std::vector<detail::Relationship> relsPng{{"rId1", kRel + "/image", "xl/media/a.png", false, "../media/a.png"}};
  const std::vector<detail::Relationship> relsEmf{{"rId1", kRel + "/image", "xl/media/a.emf", false, "../media/a.emf"}};
  const std::string pic = "<xdr:pic><xdr:blipFill><a:blip r:embed=\"rId1\"/></xdr:blipFill></xdr:pic>";
  // A PNG picture alone is something the writer can rebuild, so this drawing is not carried.
  EXPECT_FALSE(detail::drawingNeedsCarrying(with(pic), relsPng));
  // The same picture pointing at an EMF image has to be carried.
  EXPECT_TRUE(detail::drawingNeedsCarrying(with(pic), relsEmf));
  // Shapes, groups and graphic frames each make the drawing carried even with a PNG relationship.
  EXPECT_TRUE(detail::drawingNeedsCarrying(with("<xdr:sp/>"), relsPng));
  EXPECT_TRUE(detail::drawingNeedsCarrying(with("<xdr:grpSp/>"), relsPng));
  EXPECT_TRUE(detail::drawingNeedsCarrying(with("<xdr:graphicFrame/>"), relsPng));
  // Markup-compatibility content at the top level is carried as well.
  EXPECT_TRUE(detail::drawingNeedsCarrying("<xdr:wsDr xmlns:xdr=\"x\" xmlns:mc=\"m\"><mc:AlternateContent/></xdr:wsDr>", relsPng));
}

}  // namespace
}  // namespace telvo::excel::test
