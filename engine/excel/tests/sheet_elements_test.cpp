// Worksheet children the model does not read — conditional formats of every
// kind, autoFilter and sortState, protected ranges, custom views, ignored
// errors, extension lists, elements pointing at other parts — written back
// once each, in schema order, with their namespaces and relationships.

#include "excel/export_detail.hpp"
#include "excel/sheet_elements.hpp"
#include "excel/xml_scan.hpp"
#include "test_util.hpp"

#include <pugixml.hpp>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace telvo::excel::test {
namespace {

// Namespace URIs declared on the rich sheet's root; the tests look for the same declarations again
// in what is written.
const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kXm = "http://schemas.microsoft.com/office/excel/2006/main";
const std::string kXr = "http://schemas.microsoft.com/office/spreadsheetml/2014/revision";
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
// Shared by the dataBar rule's x14:id and the x14 extension rule's id, which links the two copies
// of that rule.
const std::string kGuid = "{11111111-2222-3333-4444-555555555555}";

// A sheet as Excel writes one with every kind of conditional format and the
// filter, protection, view and error elements; prefixes declared on the root only.
std::string richSheet() {
  // Six rows with A = r*10 and B = 7-r, so row 1 holds A1=10 and B1=6; the filter value 10 matches
  // A1.
  std::string rows;
  for (int r = 1; r <= 6; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 10) +
            "</v></c><c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(7 - r) + "</v></c></row>";
  }
  // Every prefix is declared on the root only, and xr is marked ignorable, so copied elements must
  // carry their own declarations.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\" xmlns:mc=\"" + kMc +
         "\" mc:Ignorable=\"xr\" xmlns:x14=\"" + kX14 + "\" xmlns:xm=\"" + kXm + "\" xmlns:xr=\"" + kXr + "\">"
         "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
         "<sheetData>" + rows + "</sheetData>"
         "<protectedRanges><protectedRange name=\"Bolge\" sqref=\"A1:B3\"/><protectedRange name=\"Ikinci\" sqref=\"D1\"/></protectedRanges>"
         "<autoFilter ref=\"A1:B6\" xr:uid=\"{AAAAAAAA-0000-0000-0000-000000000001}\"><filterColumn colId=\"0\"><filters><filter val=\"10\"/></filters></filterColumn>"
         "<sortState ref=\"A2:B6\"><sortCondition ref=\"B2:B6\" dxfId=\"0\" sortBy=\"cellColor\"/></sortState></autoFilter>"
         "<customSheetViews><customSheetView guid=\"{BBBBBBBB-0000-0000-0000-000000000002}\" scale=\"80\"><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></customSheetView></customSheetViews>"
         "<conditionalFormatting sqref=\"A1:A6\"><cfRule type=\"dataBar\" priority=\"1\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar>"
         "<extLst><ext uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\"><x14:id>" + kGuid + "</x14:id></ext></extLst></cfRule></conditionalFormatting>"
         "<conditionalFormatting sqref=\"B1:B6\"><cfRule type=\"colorScale\" priority=\"2\"><colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FFF8696B\"/><color rgb=\"FF63BE7B\"/></colorScale></cfRule></conditionalFormatting>"
         "<conditionalFormatting sqref=\"C1:C6\"><cfRule type=\"iconSet\" priority=\"3\"><iconSet iconSet=\"3Arrows\"><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"33\"/><cfvo type=\"percent\" val=\"67\"/></iconSet></cfRule></conditionalFormatting>"
         "<conditionalFormatting sqref=\"A1:B6\"><cfRule type=\"cellIs\" dxfId=\"1\" priority=\"4\" operator=\"greaterThan\"><formula>30</formula></cfRule></conditionalFormatting>"
         "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
         "<ignoredErrors><ignoredError sqref=\"A1:B6\" numberStoredAsText=\"1\"/></ignoredErrors>"
         "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:conditionalFormattings><x14:conditionalFormatting>"
         "<x14:cfRule type=\"dataBar\" id=\"" + kGuid + "\"><x14:dataBar minLength=\"0\" maxLength=\"100\"><x14:cfvo type=\"autoMin\"/><x14:cfvo type=\"autoMax\"/></x14:dataBar></x14:cfRule>"
         "<xm:sqref>A1:A6</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext>"
         "<ext uri=\"{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}\"><x14:dataValidations count=\"1\"><x14:dataValidation type=\"list\" allowBlank=\"1\">"
         "<x14:formula1><xm:f>Liste!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>D1:D4</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>"
         "</worksheet>";
}

// Two differential formats: index 0 has a green fill, index 1 a bold red font on a pink fill; the
// sortCondition uses dxfId 0 and the cellIs rule dxfId 1.
std::string richStyles() {
  return styleSheet("", "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>", "<fill><patternFill patternType=\"none\"/></fill>",
                    "<border/>", "<xf/>",
                    "<dxf><fill><patternFill><bgColor rgb=\"FF00B050\"/></patternFill></fill></dxf>"
                    "<dxf><font><b/><color rgb=\"FF9C0006\"/></font><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill></dxf>");
}

// A failed import is recorded as a non-fatal failure and gives a null pointer, which callers check
// with ASSERT_TRUE.
std::unique_ptr<kit::Workbook> importBook(const std::string& bytes) {
  auto book = importXlsxWorkbook(bytes);
  EXPECT_TRUE(book.ok()) << (book.ok() ? "" : book.error().detail);
  return book.ok() ? std::move(book.value()) : nullptr;
}

// A failed export gives an empty string after recording the failure.
std::string exportBook(const kit::Workbook& book) {
  auto out = exportXlsxWorkbook(book, {});
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().detail);
  return out.ok() ? out.value().bytes : std::string();
}

// Local names of the written worksheet's children, in order.
std::vector<std::string> childNames(const std::string& sheet) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(sheet.c_str())) << sheet;
  std::vector<std::string> out;
  for (auto c : doc.document_element().children()) {
    // Only element nodes are listed, by their local names, so prefixes do not affect the order
    // check.
    if (c.type() == pugi::node_element) out.emplace_back(detail::localName(c.name()));
  }
  return out;
}

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // The search resumes one past each match, so overlapping matches are counted: "aa" appears twice
  // in "aaa".
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

// Runs a Python check on the package; "ok" when it passes.
std::string runPython(const std::string& bytes, const std::string& script) {
  // The process id goes into the file names so test processes running at the same time do not
  // share files.
  const auto base = std::filesystem::temp_directory_path() / ("telvo-elements-" + std::to_string(::getpid()));
  const auto path = base.string() + ".xlsx", py = base.string() + ".py";
  std::ofstream(path, std::ios::binary) << bytes;
  std::ofstream(py) << script;
  std::string output;
  // Standard error is joined to the output, so a Python error shows up in the result and fails the
  // comparison with "ok"; if popen fails the output stays empty.
  if (FILE* p = ::popen(("/usr/bin/python3 -W ignore " + py + " " + path + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) output += buf;
    ::pclose(p);
  }
  // Both temporary files are removed whatever the script printed.
  std::filesystem::remove(path);
  std::filesystem::remove(py);
  return output;
}

TEST(SheetElements, RoundTripWritesEveryChildOnceInSchemaOrder) {
  PackageSpec spec;
  spec.sheets = {richSheet()};
  spec.styles = richStyles();
  const auto book = importBook(makePackage(spec));
  ASSERT_TRUE(book);
  const auto bytes = exportBook(*book);
  const auto sheet = partOf(bytes, "xl/worksheets/sheet1.xml");
  const auto names = childNames(sheet);
  // Schema order: every child's rank at least its predecessor's, and every name known.
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A negative rank means the child name is not known, and the test stops there.
    ASSERT_GE(detail::worksheetChildRank(names[i]), 0) << names[i];
    if (i > 0) {
      // Ranks only need to be non-decreasing, so repeated children such as conditionalFormatting
      // can sit side by side.
      EXPECT_LE(detail::worksheetChildRank(names[i - 1]), detail::worksheetChildRank(names[i])) << names[i - 1] << " before " << names[i];
    }
  }
  struct Expect {
    const char* child;
    std::size_t count;
  };
  // The four conditionalFormatting blocks are the file's own; sheetData and pageMargins are
  // written from the model, and each must still appear once.
  constexpr Expect kChildren[] = {{"protectedRanges", 1}, {"autoFilter", 1}, {"customSheetViews", 1}, {"conditionalFormatting", 4},
                                  {"ignoredErrors", 1},   {"extLst", 1},     {"sheetData", 1},        {"pageMargins", 1}};
  for (const auto& e : kChildren) EXPECT_EQ(std::count(names.begin(), names.end(), e.child), static_cast<long>(e.count)) << e.child;
  // Every rule once: the modelled cellIs rule is not written beside the file's own.
  EXPECT_EQ(countOf(sheet, "<cfRule "), 4u);
  // The x14 copy of the dataBar rule inside extLst is written once as well.
  EXPECT_EQ(countOf(sheet, "<x14:cfRule "), 1u);
  EXPECT_EQ(countOf(sheet, "<sortState "), 1u);
  EXPECT_EQ(countOf(sheet, "<x14:dataValidation "), 1u);
  // Prefixes the elements use are declared; the ignorable one stays ignorable.
  const auto root = sheet.substr(0, sheet.find('>', sheet.find("<worksheet")));
  EXPECT_NE(root.find("xmlns:xr=\"" + kXr + "\""), std::string::npos) << root;
  // Only the ":Ignorable" suffix is looked for, so any prefix bound to the markup compatibility
  // namespace passes.
  EXPECT_NE(root.find(":Ignorable=\"xr\""), std::string::npos) << root;
  // "@@" marks the placeholders used for relationships; none may reach the written part.
  EXPECT_EQ(sheet.find("@@"), std::string::npos) << "placeholders left";

  // Style indexes point at the same formats in the written style part.
  pugi::xml_document sdoc, styles;
  ASSERT_TRUE(sdoc.load_string(sheet.c_str()));
  ASSERT_TRUE(styles.load_string(partOf(bytes, "xl/styles.xml").c_str()));
  std::vector<pugi::xml_node> dxfs;
  for (auto d : styles.document_element().child("dxfs").children("dxf")) dxfs.push_back(d);
  auto dxfFill = [&](pugi::xml_node n) -> std::string {
    // A missing attribute reads as 99, which is past the end of the list and gives "missing".
    const auto i = n.attribute("dxfId").as_uint(99);
    if (i >= dxfs.size()) return "missing";
    return dxfs[i].child("fill").child("patternFill").child("bgColor").attribute("rgb").value();
  };
  auto root2 = sdoc.document_element();
  // The sortCondition's dxfId must still pick the green fill, FF00B050.
  EXPECT_EQ(dxfFill(root2.child("autoFilter").child("sortState").child("sortCondition")), "FF00B050");
  pugi::xml_node cellIs;
  for (auto cf : root2.children("conditionalFormatting")) {
    // The cellIs rule is found by its type, whatever its position among the conditional formats.
    if (std::string(cf.child("cfRule").attribute("type").value()) == "cellIs") cellIs = cf.child("cfRule");
  }
  // The cellIs rule's dxfId must still pick the pink fill, FFFFC7CE.
  EXPECT_EQ(dxfFill(cellIs), "FFFFC7CE");

  // Everything above has already been checked; only the openpyxl check is skipped when the module
  // is missing.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
  // Parses the sheet XML on its own as a namespace check, then loads the package with openpyxl and
  // compares the sorted rule types, the filter range and the sort range.
  const auto output = runPython(bytes, R"py(
import sys, zipfile, openpyxl
from xml.etree import ElementTree
ElementTree.fromstring(zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet1.xml"))  # namespace-valid
ws = openpyxl.load_workbook(sys.argv[1]).active
fails = []
def check(what, got, want):
    if got != want: fails.append(f"{what}: {got!r} != {want!r}")
rules = sorted(r.type for rng in ws.conditional_formatting for r in rng.rules)
check("rules", rules, ["cellIs", "colorScale", "dataBar", "iconSet"])
check("filter", ws.auto_filter.ref, "A1:B6")
check("sort", ws.auto_filter.sortState.ref if ws.auto_filter.sortState else None, "A2:B6")
print("\n".join(fails) if fails else "ok")
)py");
  // print adds the trailing newline.
  EXPECT_EQ(output, "ok\n");
}

// Elements pointing at other parts keep them through placeholders.
struct RelCase {
  // Label for SCOPED_TRACE.
  const char* name;
  std::string element;      // a worksheet child using r:id="rId7"
  std::string relTarget;    // the sheet relationship rId7 ("" for none)
  bool external;
  bool partCarried;         // the target part is carried
  // Whether captureSheetElement keeps the element at all.
  bool keptAtImport;
  std::string writtenTarget;  // the new relationship's target ("" when left out)
};

const std::string kTableType = kRel + "/table";

// Cases: a table with its part carried; a table whose part is not carried, or whose rId7 has no
// relationship, which is dropped at import; a picture whose id uses another prefix bound to the
// relationships namespace; and an external target, which is kept with no carried part.
std::vector<RelCase> relCases() {
  return {
      {"table_carried", "<tableParts count=\"1\"><tablePart r:id=\"rId7\"/></tableParts>", "../tables/table1.xml", false, true, true,
       "../tables/table1.xml"},
      {"table_not_carried", "<tableParts count=\"1\"><tablePart r:id=\"rId7\"/></tableParts>", "../tables/table1.xml", false, false, false, ""},
      {"unknown_id", "<tableParts count=\"1\"><tablePart r:id=\"rId7\"/></tableParts>", "", false, false, false, ""},
      {"other_prefix", "<picture xmlns:q=\"" + kRel + "\" q:id=\"rId7\"/>", "../media/image1.png", false, true, true, "../media/image1.png"},
      {"external", "<picture r:id=\"rId7\"/>", "https://ornek.com.tr/a b.png", true, false, true, "https://ornek.com.tr/a b.png"},
  };
}

TEST(SheetElements, RelationshipsBecomePlaceholdersAndBackRelationships) {
  for (const auto& c : relCases()) {
    SCOPED_TRACE(c.name);
    detail::SheetCaptureContext ctx;
    std::map<std::string, kit::CarriedPart> parts;
    // The element's name decides the package path and the relationship type used below.
    const bool isTable = c.element.find("tablePart") != std::string::npos;
    const std::string path = isTable ? "xl/tables/table1.xml" : "xl/media/image1.png";
    if (c.partCarried) parts[path] = kit::CarriedPart{"bytes", std::nullopt, isTable ? kTableType : kRel + "/image", ""};
    ctx.parts = &parts;
    // With no target there is no relationship, so rId7 cannot be resolved in the unknown_id case.
    if (!c.relTarget.empty()) {
      detail::Relationship r;
      r.id = "rId7";
      r.type = isTable ? kTableType : kRel + "/image";
      r.external = c.external;
      r.rawTarget = c.relTarget;
      // An external target is kept as written; an internal one resolves to the package path.
      r.target = c.external ? c.relTarget : path;
      ctx.rels.push_back(r);
    }
    // The declarations a sheet root would give, for resolving the r and q prefixes.
    const auto root = detail::rootNamespaces(" xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"");
    const std::string local = isTable ? "tableParts" : "picture";
    const auto captured = detail::captureSheetElement(local, c.element, root, ctx);
    ASSERT_EQ(captured.has_value(), c.keptAtImport);
    if (!captured) continue;
    // The captured XML no longer holds the old id; it points at the part through a placeholder.
    EXPECT_EQ(captured->xml.find("rId7"), std::string::npos) << captured->xml;
    kit::CarriedParts carried;
    carried.parts = parts;
    carried.sheets["sheet-1"] = {*captured};
    // rId1 is already taken, so the written relationship must be the next id, rId2.
    detail::RelList rels{{"rId1", kRel + "/hyperlink", "https://a.tr", true}};
    const auto written = detail::sheetElementsToWrite(carried, "sheet-1", "xl/worksheets/sheet3.xml", rels, [](std::string_view) { return 0u; });
    ASSERT_EQ(written.size(), 1u);
    // Exactly one relationship is appended for the element.
    ASSERT_EQ(rels.size(), 2u);
    const auto& [id, type, target, external] = rels[1];
    EXPECT_EQ(id, "rId2");
    EXPECT_EQ(target, c.writtenTarget);
    EXPECT_EQ(external, c.external);
    EXPECT_EQ(type, isTable ? kTableType : kRel + "/image");
    // Only "id=" is matched, so the element keeps whichever prefix it had, q included.
    EXPECT_NE(written[0].xml.find("id=\"rId2\""), std::string::npos) << written[0].xml;
    // The same element with its part gone from the package is left out whole, its relationship too.
    if (!c.external) {
      carried.parts.clear();
      detail::RelList none;
      EXPECT_TRUE(detail::sheetElementsToWrite(carried, "sheet-1", "xl/worksheets/sheet3.xml", none, [](std::string_view) { return 0u; }).empty());
      EXPECT_TRUE(none.empty());
    }
  }
}

// A sheet part whose elements need declarations from the root keeps them on the element itself.
TEST(SheetElements, CapturedElementsAreSelfContained) {
  struct Case {
    const char* name;
    std::string element;
    std::vector<std::string> declared;  // must appear on the captured root tag
    bool kept;
  };
  // The root declares r, mc, xr and x14 and marks xr ignorable, as the rich sheet does.
  const auto root = detail::rootNamespaces(" xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\" xmlns:mc=\"" + kMc +
                                           "\" mc:Ignorable=\"xr\" xmlns:xr=\"" + kXr + "\" xmlns:x14=\"" + kX14 + "\"");
  // requires_prefix names x14 only inside the Requires attribute, yet its declaration must still
  // be copied; an undeclared prefix drops the element; literal "@@" text gets its first '@'
  // written as a character reference so it cannot be read as a placeholder.
  const Case cases[] = {
      {"attribute_prefix", "<autoFilter ref=\"A1:B2\" xr:uid=\"{1}\"/>", {"xmlns:xr=\"" + kXr + "\"", "mc:Ignorable=\"xr\""}, true},
      {"element_prefix", "<extLst><ext uri=\"{1}\"><x14:slicerList/></ext></extLst>", {"xmlns:x14=\"" + kX14 + "\""}, true},
      {"declared_inside", "<extLst><ext uri=\"{1}\" xmlns:x15=\"urn:x15\"><x15:a/></ext></extLst>", {}, true},
      {"requires_prefix", "<mc:AlternateContent><mc:Choice Requires=\"x14\"><controls/></mc:Choice></mc:AlternateContent>",
       {"xmlns:mc=\"" + kMc + "\"", "xmlns:x14=\"" + kX14 + "\""}, true},
      {"undeclared_prefix", "<extLst><ext uri=\"{1}\"><zz:a/></ext></extLst>", {}, false},
      {"literal_at_at", "<ignoredErrors><ignoredError sqref=\"A1\" note=\"@@x@@\"/></ignoredErrors>", {"note=\"&#64;@x@@\""}, true},
  };
  // An empty context, with no relationships or parts; none of these cases uses r:id.
  detail::SheetCaptureContext ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto el = detail::captureSheetElement("x", c.element, root, ctx);
    ASSERT_EQ(el.has_value(), c.kept);
    if (!el) continue;
    for (const auto& d : c.declared) EXPECT_NE(el->xml.find(d), std::string::npos) << el->xml;
    pugi::xml_document doc;
    // Each kept element must parse alone as an XML document.
    EXPECT_TRUE(doc.load_string(el->xml.c_str())) << el->xml;
  }
}

// A byte source handing out a few bytes at a time, so elements span refills.
class Trickle : public detail::ByteSource {
 public:
  explicit Trickle(std::string s) : s_(std::move(s)) {}
  std::size_t read(char* dst, std::size_t n) override {
    // At most seven bytes per call, and zero once the text is used up, so element text is split
    // across many reads.
    n = std::min({n, std::size_t{7}, s_.size() - at_});
    std::copy_n(s_.data() + at_, n, dst);
    at_ += n;
    return n;
  }

 private:
  std::string s_;
  std::size_t at_ = 0;
};

TEST(SheetElements, CaptureSpansRefillsOfAStreamedPart) {
  const std::string inner = "<autoFilter ref=\"A1:B6\"><filterColumn colId=\"0\"><filters><filter val=\"10\"/></filters></filterColumn></autoFilter>";
  const std::string selfClosing = "<ignoredErrors/>";
  // The worksheet's children sit at depth 2; sheetData is skipped and the three elements after it
  // are captured.
  const std::string doc = "<worksheet><sheetData/>" + inner + selfClosing + "<extLst/></worksheet>";
  Trickle src(doc);
  detail::XmlScanner sc(&src);
  std::vector<std::string> got;
  for (auto t = sc.next(); t != detail::XmlToken::Eof; t = sc.next()) {
    // captureElement is called on the start tag and returns the whole element, end tag included.
    if (t == detail::XmlToken::Start && sc.depth() == 2 && detail::localName(sc.name()) != "sheetData") got.push_back(sc.captureElement());
  }
  // The captured texts must match the input byte for byte, self-closing forms included.
  EXPECT_EQ(got, (std::vector<std::string>{inner, selfClosing, "<extLst/>"}));
}

// One drawing element per sheet: a carried drawing stands for the model's pictures.
TEST(SheetElements, CarriedDrawingReplacesTheModelsOwn) {
  auto book = importBook(dataFile("object_position03.xlsx"));
  ASSERT_TRUE(book);
  // First a baseline: with only the model's pictures, the sheet has exactly one drawing element.
  const auto before = partOf(exportBook(*book), "xl/worksheets/sheet1.xml");
  ASSERT_EQ(countOf(before, "<drawing "), 1u) << "the fixture has pictures";
  auto& records = book->sideRecords();
  // Creates the passthrough record if the import left none, then starts a fresh set of carried
  // parts.
  if (!records.passthrough) records.passthrough = kit::Passthrough{};
  auto& carried = records.passthrough->carried.emplace();
  // The drawing part is tied to the first sheet's id, with the drawing relationship type.
  carried.parts["xl/drawings/drawing7.xml"] = kit::CarriedPart{"<xdr:wsDr/>", std::nullopt, kRel + "/drawing", book->sheetAt(0).id()};
  // The placeholder names the carried part's path; export must turn it into a relationship id.
  carried.sheets[book->sheetAt(0).id()] = {{"drawing", "<drawing r:id=\"@@xl/drawings/drawing7.xml@@\"/>"}};
  const auto bytes = exportBook(*book);
  const auto sheet = partOf(bytes, "xl/worksheets/sheet1.xml");
  // Still a single drawing element: the carried one takes the place of the model's.
  EXPECT_EQ(countOf(sheet, "<drawing "), 1u) << sheet;
  const auto rels = partOf(bytes, "xl/worksheets/_rels/sheet1.xml.rels");
  // The target is written relative to the worksheets folder.
  EXPECT_NE(rels.find("Target=\"../drawings/drawing7.xml\""), std::string::npos) << rels;
  // Only one drawing relationship, so the model's own drawing is not linked beside the carried
  // one.
  EXPECT_EQ(countOf(rels, "/drawing\""), 1u) << rels;
}

}  // namespace
}  // namespace telvo::excel::test
