// libFuzzer target for one part at a time: the first byte picks a part of a
// small fixed workbook, the rest replaces that part's text. The mutator then
// works on XML rather than on zip bytes, and a run costs a fraction of a
// whole-package input.

#include "excel/passthrough.hpp"
#include "excel/xlsx.hpp"
#include "excel/zip_package.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using telvo::excel::detail::PartMap;

// Namespace URIs that the parts' root elements declare, spliced in by string concatenation.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// A run replaces kParts[data[0] % 10], one of these ten. "_rels/.rels" is not listed, so the
// package relationship to the workbook always stays as written.
constexpr const char* kParts[] = {
    "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",           "xl/workbook.xml",
    "xl/_rels/workbook.xml.rels", "xl/worksheets/_rels/sheet1.xml.rels", "xl/comments1.xml", "[Content_Types].xml",
    "xl/drawings/drawing1.xml",   "xl/worksheets/sheet2.xml",
};

// Each listed part has a base text here, and the parts point at one another by relationship ids,
// so one replaced part is still read within a whole workbook.
PartMap basePackage() {
  PartMap p;
  p.set("[Content_Types].xml",
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "</Types>");
  // The package relationship points at xl/workbook.xml, the only part with a content-type
  // override.
  p.set("_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  // Two sheets with r:id rId1 and rId2, a print area local to sheet 0, and the workbook-wide name
  // Toplam that sheet2's formula reads.
  p.set("xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                               "\"><sheets><sheet name=\"Sayfa1\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"İki\" sheetId=\"2\" r:id=\"rId2\"/>"
                               "</sheets><definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Sayfa1!$A$1:$B$2</definedName>"
                               "<definedName name=\"Toplam\">Sayfa1!$A$1:$A$2</definedName></definedNames></workbook>");
  // rId1 and rId2 match the sheet entries in the workbook part, rId3 is the style part and rId4
  // the shared strings.
  p.set("xl/_rels/workbook.xml.rels",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"" + kPkgRel + "\">" +
            "<Relationship Id=\"rId1\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
            "<Relationship Id=\"rId2\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet2.xml\"/>" +
            "<Relationship Id=\"rId3\" Type=\"" + kRel + "/styles\" Target=\"styles.xml\"/>" +
            "<Relationship Id=\"rId4\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
  // Holds a frozen pane, column widths, a shared-string cell, a styled number, a plain formula and
  // a shared formula (master B2 over B2:B3, member B3), plus an error cell, an inline string, a
  // merge, a list validation, and a cell-is rule using dxf 0. It also holds a hyperlink through
  // rId9, page settings, a manual row break, and drawing and legacy-drawing ids.
  p.set("xl/worksheets/sheet1.xml",
        "<?xml version=\"1.0\"?><worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
            "\"><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" state=\"frozen\"/></sheetView></sheetViews>"
            "<cols><col min=\"1\" max=\"2\" width=\"12\" customWidth=\"1\"/></cols><sheetData>"
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>3.5</v></c></row>"
            "<row r=\"2\"><c r=\"A2\"><f>B1*2</f><v>7</v></c><c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"0\">A2+1</f><v>8</v></c></row>"
            "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/></c><c r=\"C3\" t=\"e\"><v>#N/A</v></c><c r=\"D3\" t=\"inlineStr\"><is><t>iç</t></is></c></row>"
            "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"C1:D1\"/></mergeCells>"
            "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"E1\"><formula1>\"a,b\"</formula1></dataValidation></dataValidations>"
            "<conditionalFormatting sqref=\"A1:B3\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"greaterThan\"><formula>5</formula></cfRule></conditionalFormatting>"
            "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId9\"/></hyperlinks>"
            "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
            "<pageSetup orientation=\"landscape\" paperSize=\"9\"/><rowBreaks count=\"1\"><brk id=\"2\" max=\"16383\" man=\"1\"/></rowBreaks>"
            "<drawing r:id=\"rId2\"/><legacyDrawing r:id=\"rId3\"/></worksheet>");
  // rId2 is the drawing the sheet names, rId9 the external hyperlink, and rId1 the comments part.
  p.set("xl/worksheets/_rels/sheet1.xml.rels",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"" + kPkgRel + "\">" +
            "<Relationship Id=\"rId1\" Type=\"" + kRel + "/comments\" Target=\"../comments1.xml\"/>" +
            "<Relationship Id=\"rId2\" Type=\"" + kRel + "/drawing\" Target=\"../drawings/drawing1.xml\"/>" +
            "<Relationship Id=\"rId9\" Type=\"" + kRel + "/hyperlink\" Target=\"https://example.com/\" TargetMode=\"External\"/></Relationships>");
  // A formula with no cached value that reads another sheet and a defined name.
  p.set("xl/worksheets/sheet2.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + kMain + "\"><sheetData><row r=\"1\"><c r=\"A1\"><f>Sayfa1!A2+Toplam</f></c></row></sheetData></worksheet>");
  // Index 0 is the plain text that A1 reads, and index 1 is rich text in two runs.
  p.set("xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst xmlns=\"" + kMain +
                                    "\" count=\"2\" uniqueCount=\"2\"><si><t>Çay</t></si><si><r><rPr><b/></rPr><t>kalın</t></r><r><t> düz</t></r></si></sst>");
  // Format 1 combines custom number format 164, font 1 and fill 1, and B1 uses it through s="1".
  // dxf 0 serves the conditional rule.
  p.set("xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + kMain +
                             "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00 &quot;₺&quot;\"/></numFmts>"
                             "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><color rgb=\"FFFF0000\"/><sz val=\"12\"/><name val=\"Arial\"/></font></fonts>"
                             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill></fills>"
                             "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                             "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
                             "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"1\" borderId=\"0\" applyNumberFormat=\"1\"><alignment horizontal=\"center\" wrapText=\"1\"/></xf></cellXfs>"
                             "<dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs></styleSheet>");
  // One comment on B1 with author index 0.
  p.set("xl/comments1.xml", "<?xml version=\"1.0\"?><comments xmlns=\"" + kMain +
                                "\"><authors><author>Ayşe</author></authors><commentList><comment ref=\"B1\" authorId=\"0\"><text><t>not</t></text></comment></commentList></comments>");
  // One two-cell anchor with no content inside.
  p.set("xl/drawings/drawing1.xml", "<?xml version=\"1.0\"?><xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\">"
                                        "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:row>1</xdr:row></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:row>5</xdr:row></xdr:to></xdr:twoCellAnchor></xdr:wsDr>");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once per process and copied each run, so a replaced part never carries into later runs.
  static const PartMap base = basePackage();
  // An empty input has no selector byte.
  if (size == 0) return 0;
  PartMap parts = base;
  // The selector byte is not part of the text, and an input of one byte sets the chosen part to
  // empty text.
  parts.set(kParts[data[0] % (sizeof kParts / sizeof kParts[0])], std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  // The package is zipped again, and a failure to write ends the run.
  auto bytes = telvo::excel::detail::writeZip(parts);
  if (!bytes) return 0;
  // Import, export and the print-part reader all see the same zipped bytes.
  auto book = telvo::excel::importXlsxWorkbook(bytes.value());
  if (book.ok()) {
    // What was read must also be writable.
    (void)telvo::excel::exportXlsxWorkbook(*book.value());
  }
  (void)telvo::excel::readSheetPrintParts(bytes.value());
  // libFuzzer expects 0 from each run.
  return 0;
}
