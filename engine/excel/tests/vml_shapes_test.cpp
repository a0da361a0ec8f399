// The shapes of a sheet's legacy VML drawing that are not notes — here the
// picture of an embedded object — survive a save beside the notes the writer
// makes, keep their ids and pictures, and follow inserted rows.

#include "excel/carried_parts.hpp"
#include "excel/passthrough.hpp"
#include "kit/side_records.hpp"
#include "test_util.hpp"

#include <pugixml.hpp>

#include <set>

namespace telvo::excel::test {
namespace {

// Namespace of a package relationships part; every rels part the fixtures build is written with
// it.
const std::string kPkg = "http://schemas.openxmlformats.org/package/2006/relationships";
// Built with an explicit length of 15 so the embedded NUL bytes and the high byte stay in the
// string; comparing the saved picture to it shows the picture's bytes travel unchanged, not just
// its text up to the first NUL.
const std::string kEmf = std::string("\x01\0\0\0emf-bytes\0\xff", 15);

// Builds a relationships part from (id, type, target) triples, in the order given, with no
// TargetMode, so every target is package-relative.
std::string rels(const std::vector<std::tuple<std::string, std::string, std::string>>& list) {
  std::string r = "<?xml version=\"1.0\"?><Relationships xmlns=\"" + kPkg + "\">";
  for (const auto& [id, type, target] : list) r += "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
  return r + "</Relationships>";
}

// Sheet1 with an embedded object whose picture (_x0000_s1025, the id the
// note writer would take first) lives in the sheet's VML, and, when `note`,
// a note on B2 whose shape is in the same VML.
std::string fixture(bool note) {
  // The sheet's tail places legacyDrawing (rId1) before oleObjects, and the oleObject's shapeId
  // 1025 names the VML shape _x0000_s1025, the link the tests check survives.
  PackageSpec spec;
  std::string tail = "<legacyDrawing r:id=\"rId1\"/><oleObjects><oleObject progId=\"Package\" shapeId=\"1025\" r:id=\"rId2\"/></oleObjects>";
  spec.sheets = {sheetXml("<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>", tail)};
  std::vector<std::tuple<std::string, std::string, std::string>> sheetRels = {
      {"rId1", kRel + "/vmlDrawing", "../drawings/vmlDrawing1.vml"}, {"rId2", kRel + "/oleObject", "../embeddings/oleObject1.bin"}};
  // The picture shape's imagedata o:relid rId1 resolves through the VML part's own rels, not the
  // sheet's. Its x:Anchor lists column, offset, row, offset for the top-left corner and then for
  // the bottom-right, so rows 3 and 12 are the values the row-insert test expects to move.
  std::string vml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\"\n xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
      " xmlns:x=\"urn:schemas-microsoft-com:office:excel\">\n <o:shapelayout v:ext=\"edit\">\n  <o:idmap v:ext=\"edit\" data=\"1\"/>\n"
      " </o:shapelayout><v:shapetype id=\"_x0000_t75\" coordsize=\"21600,21600\" o:spt=\"75\" o:preferrelative=\"t\" "
      "path=\"m@4@5l@4@11@9@11@9@5xe\" filled=\"f\" stroked=\"f\">\n  <v:stroke joinstyle=\"miter\"/>\n"
      "  <o:lock v:ext=\"edit\" aspectratio=\"t\"/>\n </v:shapetype><v:shape id=\"_x0000_s1025\" type=\"#_x0000_t75\" "
      "style='position:absolute;margin-left:96pt;margin-top:45pt;width:3in;height:2in;z-index:1'>\n"
      "  <v:imagedata o:relid=\"rId1\" o:title=\"\"/>\n  <x:ClientData ObjectType=\"Pict\">\n   <x:Anchor>\n    2, 0, 3, 0, 6, 32, 12, 5</x:Anchor>\n"
      "   <x:CF>Pict</x:CF>\n  </x:ClientData>\n </v:shape>";
  // The note's shape takes the next id, _x0000_s1026, and its x:Row and x:Column are zero-based
  // (1, 1 is B2), matching the comment's ref below.
  if (note) {
    vml += "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\">"
           "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>"
           "<v:shape id=\"_x0000_s1026\" type=\"#_x0000_t202\" style='position:absolute;visibility:hidden' fillcolor=\"infoBackground [80]\">"
           "<v:textbox><div style='text-align:left'></div></v:textbox><x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/>"
           "<x:Anchor>2, 15, 0, 2, 4, 15, 4, 16</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>1</x:Row><x:Column>1</x:Column></x:ClientData></v:shape>";
    // rId3 follows the sheet's two existing rels, so the notes reach the package through a third
    // relationship on the same sheet.
    sheetRels.emplace_back("rId3", kRel + "/comments", "../comments1.xml");
    spec.parts["xl/comments1.xml"] = "<?xml version=\"1.0\"?><comments xmlns=\"" + kMain +
                                     "\"><authors><author>A</author></authors><commentList><comment ref=\"B2\" authorId=\"0\"><text><t>Not</t>"
                                     "</text></comment></commentList></comments>";
  }
  vml += "</xml>";
  // Written after the optional note so the rels list includes the comments relationship only when
  // `note` is set.
  spec.parts["xl/worksheets/_rels/sheet1.xml.rels"] = rels(sheetRels);
  spec.parts["xl/drawings/vmlDrawing1.vml"] = vml;
  // The VML's own rels map its imagedata id to the EMF; the id matches the sheet's rId1 only by
  // chance, as the two live in different rels parts.
  spec.parts["xl/drawings/_rels/vmlDrawing1.vml.rels"] = rels({{"rId1", kRel + "/image", "../media/image1.emf"}});
  spec.parts["xl/media/image1.emf"] = kEmf;
  spec.parts["xl/embeddings/oleObject1.bin"] = "ole";
  return makePackage(spec);
}

// The saved package as part name → bytes.
struct Saved {
  std::map<std::string, std::string> parts;
  // A missing part yields a shared empty string instead of throwing, so a test that asks for an
  // absent part fails on its comparison rather than aborting.
  const std::string& at(const std::string& name) const {
    static const std::string kNone;
    auto it = parts.find(name);
    return it == parts.end() ? kNone : it->second;
  }
};

// Reads every entry of the archive; when the archive cannot be opened the failure is recorded and
// an empty map returned, so the later lookups see only empty parts.
Saved unzip(const std::string& bytes) {
  Saved out;
  auto zip = detail::ZipReader::open(bytes);
  EXPECT_TRUE(zip.ok());
  if (!zip.ok()) return out;
  // An unreadable entry is stored as an empty string, keeping its name visible in `parts`.
  for (const auto& n : zip.value()->names()) out.parts[n] = zip.value()->read(n).value_or("");
  return out;
}

// What the saved sheet's legacy drawing shows.
struct LegacyDrawing {
  // Resolved from the sheet's legacyDrawing r:id through the sheet rels, as a package path.
  std::string path;                                ///< the VML part
  std::vector<std::string> shapeIds;               ///< every v:shape id, in order
  std::map<std::string, std::string> objectType;   ///< shape id → ObjectType
  std::map<std::string, std::string> anchor;       ///< shape id → x:Anchor text
  std::map<std::string, std::string> pictureOf;   ///< shape id → the part its imagedata names
  // The o:idmap data attribute of the shape layout, the block of shape ids the part claims.
  std::string idmap;
};

// Follows the sheet's legacyDrawing r:id through the sheet rels to the VML part, then maps the
// VML's own rels so each shape's imagedata id can be turned into the part it shows.
LegacyDrawing legacyDrawingOf(const Saved& out) {
  LegacyDrawing d;
  const auto sheetRels = detail::parseRels(out.at("xl/worksheets/_rels/sheet1.xml.rels"), "xl/worksheets/sheet1.xml");
  pugi::xml_document sheet;
  EXPECT_TRUE(sheet.load_string(out.at("xl/worksheets/sheet1.xml").c_str()));
  const auto legacy = sheet.document_element().child("legacyDrawing");
  EXPECT_TRUE(legacy) << "no legacyDrawing";
  for (const auto& r : sheetRels) {
    // Both the id and the relationship type must match, so a relationship that shares the id but
    // has another type is not taken as the drawing.
    if (r.id == legacy.attribute("r:id").value() && detail::relIs(r, "/vmlDrawing")) d.path = r.target;
  }
  EXPECT_FALSE(d.path.empty());
  pugi::xml_document vml;
  EXPECT_TRUE(vml.load_string(out.at(d.path).c_str())) << "VML not well-formed";
  std::map<std::string, std::string> targetOf;
  // detail::relsPathOf gives the rels part beside the VML; targets come back resolved against
  // d.path so they can be looked up in `out` directly.
  for (const auto& r : detail::parseRels(out.at(detail::relsPathOf(d.path)), d.path)) targetOf[r.id] = r.target;
  d.idmap = vml.document_element().child("o:shapelayout").child("o:idmap").attribute("data").value();
  // Only direct v:shape children of the root are read; shape types are not counted here.
  for (auto s : vml.document_element().children("v:shape")) {
    const std::string id = s.attribute("id").value();
    d.shapeIds.push_back(id);
    d.objectType[id] = s.child("x:ClientData").attribute("ObjectType").value();
    d.anchor[id] = s.child("x:ClientData").child_value("x:Anchor");
    // Shapes without imagedata, such as the note, get no entry in pictureOf.
    if (auto rel = s.child("v:imagedata").attribute("o:relid")) d.pictureOf[id] = targetOf[rel.value()];
  }
  return d;
}

// The shapeId the first oleObject of the saved sheet names, compared against the VML shape ids.
std::string oleShapeId(const Saved& out) {
  pugi::xml_document sheet;
  EXPECT_TRUE(sheet.load_string(out.at("xl/worksheets/sheet1.xml").c_str()));
  return sheet.document_element().child("oleObjects").child("oleObject").attribute("shapeId").value();
}

// The picture and the note share one VML part: two shapes with distinct ids, the picture keeping
// _x0000_s1025 so the oleObject's shapeId 1025 still points at it, the idmap block staying 1 and
// the picture's EMF bytes and content type kept.
TEST(VmlShapes, ObjectPictureSharesTheVmlWithTheNotes) {
  // Through the snapshot, so the carried shapes survive its serialisation too.
  const auto out = unzip(exportXlsx(importOk(fixture(true))).value().bytes);
  const auto d = legacyDrawingOf(out);
  ASSERT_EQ(d.shapeIds.size(), 2u);
  EXPECT_EQ(std::set<std::string>(d.shapeIds.begin(), d.shapeIds.end()).size(), 2u) << "shape ids collide";
  EXPECT_EQ(d.objectType.at("_x0000_s1025"), "Pict");
  // The order of the two shapes is not asserted; the note is whichever id is not the picture's.
  const auto note = d.shapeIds[0] == "_x0000_s1025" ? d.shapeIds[1] : d.shapeIds[0];
  EXPECT_EQ(d.objectType.at(note), "Note");
  EXPECT_EQ(oleShapeId(out), "1025");
  EXPECT_EQ(d.idmap, "1");
  ASSERT_EQ(d.pictureOf.count("_x0000_s1025"), 1u);
  EXPECT_EQ(out.at(d.pictureOf.at("_x0000_s1025")), kEmf);
  EXPECT_NE(out.at("[Content_Types].xml").find("Extension=\"emf\""), std::string::npos);
  // One shape type each: the notes' own and the picture's.
  const auto& vml = out.at(d.path);
  // Counted on the raw text, so a shape type would be counted even if a parser dropped it.
  std::size_t types = 0;
  for (auto p = vml.find("<v:shapetype"); p != std::string::npos; p = vml.find("<v:shapetype", p + 1)) ++types;
  EXPECT_EQ(types, 2u);
  EXPECT_NE(out.at("xl/comments1.xml").find("Not"), std::string::npos);
}

// Without notes the picture alone fills the VML part, no comments part is made, and the sheet
// names one legacyDrawing, placed before oleObjects.
TEST(VmlShapes, WithoutNotesTheObjectPictureGetsAVmlOfItsOwn) {
  const auto out = unzip(exportXlsx(importOk(fixture(false))).value().bytes);
  const auto d = legacyDrawingOf(out);
  ASSERT_EQ(d.shapeIds, std::vector<std::string>{"_x0000_s1025"});
  EXPECT_EQ(oleShapeId(out), "1025");
  EXPECT_EQ(out.at(d.pictureOf.at("_x0000_s1025")), kEmf);
  EXPECT_FALSE(out.parts.count("xl/comments1.xml"));
  // legacyDrawing comes before oleObjects.
  const auto& sheet = out.at("xl/worksheets/sheet1.xml");
  EXPECT_LT(sheet.find("<legacyDrawing"), sheet.find("<oleObjects"));
  // find and rfind agree only when the element occurs once.
  EXPECT_EQ(sheet.find("<legacyDrawing"), sheet.rfind("<legacyDrawing"));
}

// Imports straight into a workbook so the structural edit can be pushed into the carried record
// before export, as the structure follower would.
TEST(VmlShapes, InsertedRowsMoveTheObjectPicture) {
  auto book = importXlsxWorkbook(fixture(true));
  ASSERT_TRUE(book.ok());
  auto& records = book.value()->sideRecords();
  ASSERT_TRUE(records.passthrough && records.passthrough->carried);
  // What the structure follower records when two rows come in above row 2.
  records.passthrough->carried->edits.push_back({kit::StructuralEdit::Kind::InsertRows, "sheet-1", 1, 2, 0, ""});
  auto saved = exportXlsxWorkbook(*book.value());
  ASSERT_TRUE(saved.ok());
  const auto d = legacyDrawingOf(unzip(saved.value().bytes));
  // Two rows inserted above row 2 move the anchor's top row from 3 to 5 and its bottom row from 12
  // to 14; columns and offsets stay.
  EXPECT_EQ(d.anchor.at("_x0000_s1025"), "2, 0, 5, 0, 6, 32, 14, 5");
}

// A second sheet's notes must claim a different idmap block than the first sheet's carried VML.
TEST(VmlShapes, NotesOfOtherSheetsTakeAnotherIdBlock) {
  // Sheet2's notes must not reuse block 1, which sheet1's object picture holds.
  PackageSpec spec;
  // fixture(false) supplies the sheet, its VML, media, embedding and sheet rels; only those parts
  // are copied so makePackage builds the rest for two sheets.
  auto one = unzip(fixture(false));
  for (const auto& [name, bytes] : one.parts) {
    if (name.starts_with("xl/drawings/") || name.starts_with("xl/media/") || name.starts_with("xl/embeddings/") ||
        name == "xl/worksheets/_rels/sheet1.xml.rels") {
      spec.parts[name] = bytes;
    }
  }
  spec.sheets = {one.at("xl/worksheets/sheet1.xml"), sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")};
  spec.parts["xl/worksheets/_rels/sheet2.xml.rels"] = rels({{"rId1", kRel + "/comments", "../comments9.xml"}});
  spec.parts["xl/comments9.xml"] = "<?xml version=\"1.0\"?><comments xmlns=\"" + kMain +
                                   "\"><authors><author/></authors><commentList><comment ref=\"A1\" authorId=\"0\"><text><t>B</t></text>"
                                   "</comment></commentList></comments>";
  // Every saved .vml part is parsed; the set of idmap values must be exactly 1 and 2, one block
  // per part.
  const auto out = unzip(exportXlsx(importOk(makePackage(spec))).value().bytes);
  std::set<std::string> idmaps;
  for (const auto& [name, bytes] : out.parts) {
    if (!name.ends_with(".vml")) continue;
    pugi::xml_document vml;
    ASSERT_TRUE(vml.load_string(bytes.c_str())) << name;
    idmaps.insert(vml.document_element().child("o:shapelayout").child("o:idmap").attribute("data").value());
  }
  EXPECT_EQ(idmaps, (std::set<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace telvo::excel::test
