// Package passthrough: parts kept byte for byte, print parts, default font,
// the Python part and the record in the snapshot.

#include "excel/ooxml.hpp"
#include "excel/page_setup.hpp"
#include "excel/passthrough.hpp"
#include "kit/snapshot.hpp"
#include "kit/workbook.hpp"
#include "test_util.hpp"

namespace telvo::excel::test {
namespace {

// Imports then exports, reporting failures with EXPECT because gtest's ASSERT cannot be used in a
// function that returns a value. It returns an empty string when the export fails and sets mime
// only on success.
std::string roundTrip(const std::string& bytes, std::string* mime = nullptr) {
  auto snap = importXlsx(bytes);
  EXPECT_TRUE(snap.ok());
  auto out = exportXlsx(snap.value());
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().detail);
  if (mime && out.ok()) *mime = out.value().mimeType;
  return out.ok() ? out.value().bytes : std::string();
}

// The VBA project and its signature are copied byte for byte. The export is typed as .xlsm, the
// workbook part gets the macro-enabled content type, and workbook.xml.rels points at
// vbaProject.bin.
TEST(Passthrough, VbaProjectAndSignatureSurviveByteIdentical) {
  const auto original = dataFile("macro04.xlsm");
  auto snap = importOk(original);
  EXPECT_TRUE(hasVbaProject(snap));
  std::string mime;
  const auto written = roundTrip(original, &mime);
  EXPECT_EQ(mime, kXlsmMime);
  EXPECT_EQ(partOf(written, "xl/vbaProject.bin"), partOf(original, "xl/vbaProject.bin"));
  // Ensures the equality below compares real bytes and not two empty strings.
  EXPECT_FALSE(partOf(original, "xl/vbaProjectSignature.bin").empty());
  EXPECT_EQ(partOf(written, "xl/vbaProjectSignature.bin"), partOf(original, "xl/vbaProjectSignature.bin"));
  const auto ct = partOf(written, "[Content_Types].xml");
  EXPECT_NE(ct.find("PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\""), std::string::npos);
  EXPECT_NE(ct.find("application/vnd.ms-office.vbaProject"), std::string::npos);
  EXPECT_NE(partOf(written, "xl/_rels/workbook.xml.rels").find("relationships/vbaProject\" Target=\"vbaProject.bin\""), std::string::npos);
}

// The import hands the VBA project over as bytes; the snapshot still carries it as Base64.
TEST(Passthrough, VbaProjectImportedAsBytes) {
  const auto original = dataFile("macro04.xlsm");
  // The workbook model holds the project as raw bytes: the bin, its rels and each extra part with
  // its path and content type, and not as a "vba" member of the workbook JSON. The single extra
  // part here is the signature. The snapshot record carries the same bytes Base64-encoded under
  // workbook.vba, with extra parts under "extra".
  auto book = importXlsxWorkbook(original);
  ASSERT_TRUE(book.ok());
  const auto& pass = book.value()->sideRecords().passthrough;
  ASSERT_TRUE(pass && pass->vba);
  EXPECT_FALSE(pass->workbook && pass->workbook->contains("vba"));
  EXPECT_EQ(pass->vba->bin, partOf(original, "xl/vbaProject.bin"));
  EXPECT_EQ(pass->vba->rels, partOf(original, "xl/_rels/vbaProject.bin.rels"));
  ASSERT_EQ(pass->vba->parts.size(), 1u);
  EXPECT_EQ(pass->vba->parts[0].path, "xl/vbaProjectSignature.bin");
  EXPECT_EQ(pass->vba->parts[0].bytes, partOf(original, "xl/vbaProjectSignature.bin"));
  EXPECT_EQ(pass->vba->parts[0].contentType, "application/vnd.ms-office.vbaProjectSignature");
  auto record = readPassthrough(importOk(original));
  ASSERT_TRUE(record);
  const auto& vba = record->at("workbook").at("vba").as_object();
  EXPECT_EQ(vba.at("bin").as_string(), detail::base64Encode(partOf(original, "xl/vbaProject.bin")));
  EXPECT_EQ(vba.at("extra").at(0).at("base64").as_string(), detail::base64Encode(partOf(original, "xl/vbaProjectSignature.bin")));
}

// The workbook code name and each sheet's code name are recorded keyed by sheet id, and written
// back as workbookPr codeName and the sheet's codeName attribute.
TEST(Passthrough, CodeNamesSurvive) {
  const auto original = dataFile("SimpleMacro.xlsm");
  auto record = readPassthrough(importOk(original));
  ASSERT_TRUE(record);
  const auto& wb = record->at("workbook").as_object();
  EXPECT_EQ(wb.at("workbookCodeName"), "ThisWorkbook");
  EXPECT_EQ(wb.at("sheetCodeNames").at("sheet-1"), "Sheet1");
  const auto written = roundTrip(original);
  EXPECT_NE(partOf(written, "xl/workbook.xml").find("<workbookPr codeName=\"ThisWorkbook\"/>"), std::string::npos);
  EXPECT_NE(partOf(written, "xl/worksheets/sheet1.xml").find("codeName=\"Sheet1\""), std::string::npos);
}

// Both external link parts and their rels are copied byte for byte, and the workbook lists
// externalReferences directly after sheets.
TEST(Passthrough, ExternalLinksSurviveByteIdentical) {
  const auto original = dataFile("ref2-56737.xlsx");
  const auto written = roundTrip(original);
  for (const char* part : {"xl/externalLinks/externalLink1.xml", "xl/externalLinks/externalLink2.xml",
                           "xl/externalLinks/_rels/externalLink1.xml.rels", "xl/externalLinks/_rels/externalLink2.xml.rels"}) {
    // Ensures each part exists in the source file, so an empty copy cannot pass.
    EXPECT_FALSE(partOf(original, part).empty()) << part;
    EXPECT_EQ(partOf(written, part), partOf(original, part)) << part;
  }
  const auto wb = partOf(written, "xl/workbook.xml");
  EXPECT_NE(wb.find("</sheets><externalReferences><externalReference r:id=\"rId"), std::string::npos);
}

TEST(Passthrough, PythonPartWrittenAndReadBack) {
  auto snap = importOk(oneSheet(""));
  // withPythonCode turns CRLF and a lone CR into LF and drops the \x01 control character, as the
  // expected text shows.
  auto record = withPythonCode(readPassthrough(snap), "def KDV(x):\r\n    return x * 1.2 & 1 < 2\r\x01");
  writePassthrough(snap, record);
  ASSERT_EQ(passthroughPythonCode(readPassthrough(snap)), "def KDV(x):\n    return x * 1.2 & 1 < 2\n");
  const auto bytes = exportXlsx(snap).value().bytes;
  const auto item = partOf(bytes, "customXml/item1.xml");
  // The code is stored as escaped XML text, with "&" and "<" as entities.
  EXPECT_EQ(item, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<telvoPython xmlns=\"urn:telvo:grid:python:1\" surum=\"1\">"
                  "<modul ad=\"fonksiyonlar\">def KDV(x):\n    return x * 1.2 &amp; 1 &lt; 2\n</modul></telvoPython>");
  EXPECT_NE(partOf(bytes, "customXml/itemProps1.xml").find("{6F1E3A52-0C2B-4D7E-9A41-1D0E5B7C9F10}"), std::string::npos);
  EXPECT_NE(partOf(bytes, "customXml/_rels/item1.xml.rels").find("itemProps1.xml"), std::string::npos);
  // Reading the exported file back yields the same normalised code.
  auto back = importOk(bytes);
  EXPECT_EQ(passthroughPythonCode(readPassthrough(back)), "def KDV(x):\n    return x * 1.2 & 1 < 2\n");
  // Saving again adds the next item.
  EXPECT_FALSE(partOf(exportXlsx(back).value().bytes, "customXml/item1.xml").empty());
  // Code that is only whitespace produces no record at all.
  EXPECT_EQ(withPythonCode(std::nullopt, "  \n"), std::nullopt);
}

// Custom XML part content, with the code expected from it. A null code means the part must not be
// read as Python.
struct PythonPartCase {
  const char* name;
  const char* xml;
  const char* code;  // nullptr: not ours
};
// Reading accepts a prefixed namespace, entity and numeric character references (&#x41;&#66; gives
// "AB") and CDATA. It rejects version 2 and a foreign namespace, even when the expected URI
// appears elsewhere as an attribute value.
const PythonPartCase kPythonParts[] = {
    {"plain", "<p:telvoPython xmlns:p=\"urn:telvo:grid:python:1\"><p:modul ad=\"fonksiyonlar\">x = 1 &lt; 2 &#x41;&#66;</p:modul></p:telvoPython>", "x = 1 < 2 AB"},
    {"cdata", "<telvoPython xmlns=\"urn:telvo:grid:python:1\" surum=\"1\"><modul><![CDATA[a < b & c]]></modul></telvoPython>", "a < b & c"},
    {"newer_version", "<telvoPython xmlns=\"urn:telvo:grid:python:1\" surum=\"2\"><modul>x</modul></telvoPython>", nullptr},
    {"wrong_namespace", "<telvoPython xmlns=\"urn:other\"><modul>x</modul><z a=\"urn:telvo:grid:python:1\"/></telvoPython>", nullptr},
};
TEST(Passthrough, PythonPartReading) {
  for (const auto& c : kPythonParts) {
    PackageSpec s;
    s.sheets = {sheetXml("")};
    s.parts["customXml/item1.xml"] = c.xml;
    auto bytes = makePackage(s);
    auto parts = detail::readAllParts(bytes).value();
    auto rels = *parts.get("xl/_rels/workbook.xml.rels");
    // makePackage does not link the part, so a customXml relationship is added to
    // workbook.xml.rels by hand for the import to find it.
    rels.insert(rels.find("</Relationships>"), "<Relationship Id=\"rIdP\" Type=\"" + kRel + "/customXml\" Target=\"../customXml/item1.xml\"/>");
    parts.set("xl/_rels/workbook.xml.rels", rels);
    auto code = passthroughPythonCode(readPassthrough(importOk(detail::writeZip(parts).value())));
    if (c.code) EXPECT_EQ(code, std::string(c.code)) << c.name;
    else EXPECT_EQ(code, std::nullopt) << c.name;
  }
}

TEST(Passthrough, PrintAreasAndColumnBreaks) {
  PackageSpec s;
  s.sheets = {sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"), sheetXml("")};
  s.names = {"Ali's", "Sayfa2"};
  // The sheet name holds an apostrophe, so it is quoted and the apostrophe doubled, as in
  // 'Ali''s'.
  s.workbookExtra = "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">'Ali''s'!$A$1:$C$10,'Ali''s'!$E$1:$F$5</definedName></definedNames>";
  auto snap = importOk(makePackage(s));
  auto record = readPassthrough(snap);
  ASSERT_TRUE(record);
  // On import the sheet prefix and "$" signs are removed, and the comma-separated areas are joined
  // with "&&".
  EXPECT_EQ(record->at("sheets").at("sheet-1").at("pageSetup").at("printArea"), "A1:C10&&E1:F5");
  // Edits: a one-cell area on the second sheet and column breaks 5, 0, 3, 5.
  json::object edits{{"sheet-2", json::object{{"printArea", "b2"}, {"colBreaks", json::array{5, 0, 3, 5}}}}};
  writePageSetupEdits(snap, edits);
  const auto bytes = exportXlsx(snap).value().bytes;
  const auto wb = partOf(bytes, "xl/workbook.xml");
  // The first sheet's area was not edited, so its defined name is written back exactly as
  // imported.
  EXPECT_NE(wb.find("<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">'Ali''s'!$A$1:$C$10,'Ali''s'!$E$1:$F$5</definedName>"), std::string::npos) << wb;
  EXPECT_NE(wb.find("<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">'Sayfa2'!$B$2</definedName>"), std::string::npos) << wb;
  EXPECT_NE(partOf(bytes, "xl/worksheets/sheet2.xml")
                .find("<colBreaks count=\"2\" manualBreakCount=\"2\"><brk id=\"3\" max=\"1048575\" man=\"1\"/><brk id=\"5\" max=\"1048575\" man=\"1\"/></colBreaks>"),
            std::string::npos);
}

TEST(Passthrough, DefaultFontRoundTrip) {
  // The stylesheet's single font carries theme colour, family and scheme elements besides size and
  // name.
  const std::string styles = styleSheet("", "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font>",
                                        "<fill/>", "<border/>", "<xf/>");
  const auto bytes = oneSheet("", "", styles);
  auto font = readDefaultFont(bytes);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->name, "Calibri");
  auto snap = importOk(bytes);
  // The imported default font becomes the sheet's defaultStyle, and only its name is recorded.
  EXPECT_EQ(json::serialize(sheetOf(snap).at("defaultStyle")), R"j({"ff":"Calibri"})j");
  const auto written = exportXlsx(snap).value().bytes;
  // The export writes that font with just size 11 and the name.
  EXPECT_NE(partOf(written, "xl/styles.xml").find("<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"), std::string::npos);
  // The post-processor alone: scheme removed, size and name replaced, other bytes kept.
  auto patched = writeDefaultFont(bytes, FontSpec{"Arial", 10});
  ASSERT_TRUE(patched.ok());
  EXPECT_NE(partOf(patched.value(), "xl/styles.xml").find("<font><sz val=\"10\"/><color theme=\"1\"/><name val=\"Arial\"/><family val=\"2\"/></font>"), std::string::npos);
  EXPECT_EQ(partOf(patched.value(), "xl/workbook.xml"), partOf(bytes, "xl/workbook.xml"));
}

// The header/footer picture capture ("hf") is copied onto a second sheet. Each sheet gets its own
// numbered VML drawing and media files plus a legacyDrawingHF reference. readHeaderFooterPictures
// returns the pictures as JPEG data URIs.
TEST(Passthrough, HeaderPicturesNumberedPerSheet) {
  const auto original = dataFile("header_image01.xlsx");
  auto snap = importOk(original);
  auto record = readPassthrough(snap);
  ASSERT_TRUE(record && record->at("sheets").at("sheet-1").as_object().contains("hf"));
  // A second sheet carrying the same capture.
  auto& sheets = snap["sheets"].as_object();
  auto copy = sheets["sheet-1"].as_object();
  copy["id"] = "sheet-2";
  copy["name"] = "İkinci";
  sheets["sheet-2"] = copy;
  snap["sheetOrder"].as_array().push_back("sheet-2");
  record->at("sheets").as_object()["sheet-2"] = record->at("sheets").at("sheet-1");
  writePassthrough(snap, record);
  const auto bytes = exportXlsx(snap).value().bytes;
  EXPECT_FALSE(partOf(bytes, "xl/drawings/telvoHeaderFooter1.vml").empty());
  EXPECT_FALSE(partOf(bytes, "xl/drawings/telvoHeaderFooter2.vml").empty());
  EXPECT_FALSE(partOf(bytes, "xl/media/telvo-hf1-1.jpeg").empty());
  EXPECT_FALSE(partOf(bytes, "xl/media/telvo-hf2-1.jpeg").empty());
  EXPECT_NE(partOf(bytes, "xl/worksheets/sheet2.xml").find("<legacyDrawingHF r:id="), std::string::npos);
  auto pictures = readHeaderFooterPictures(record->at("sheets").at("sheet-1").at("hf").as_object());
  ASSERT_FALSE(pictures.empty());
  EXPECT_TRUE(std::string(pictures.begin()->value().at("src").as_string()).starts_with("data:image/jpeg;base64,"));
}

// One test decides whether a workbook is macro-enabled: the exporter's
// content type and the project written agree with it.
TEST(Passthrough, HasVbaProjectAgreesWithTheExport) {
  // Built with an explicit length because the bytes include an embedded NUL.
  const std::string bin("\xD0\xCF\x11\xE0\0VBA", 8);
  // Builds passthrough record text at version 1. A "vba" member is added only for a non-null
  // value.
  auto record = [](json::value vba) {
    json::object wb{{"workbookCodeName", "Kitap"}};
    if (!vba.is_null()) wb["vba"] = std::move(vba);
    return json::serialize(json::object{{"v", 1}, {"sheets", json::object{}}, {"workbook", std::move(wb)}});
  };
  // Bin text that is not valid Base64 counts as having no project.
  struct Case {
    const char* name;
    std::optional<std::string> data;
    bool vba;
  } cases[] = {
      {"no passthrough", std::nullopt, false},
      {"passthrough without vba", record(nullptr), false},
      {"with vba", record(json::object{{"bin", detail::base64Encode(bin)}}), true},
      {"damaged Base64", record(json::object{{"bin", "%%%% değil"}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::object snap{{"sheetOrder", json::array{"sheet-1"}}, {"sheets", json::object{{"sheet-1", json::object{{"name", "Sayfa1"}}}}}};
    json::array res;
    if (c.data) res.push_back(json::object{{"name", "TELVO_XLSX_PASSTHROUGH"}, {"data", *c.data}});
    snap["resources"] = std::move(res);
    // The answer must be the same from the snapshot JSON and from the workbook read out of it.
    // With no name-driven options, the mime type, the project part and the macro-enabled content
    // type all follow that answer.
    auto book = kit::readSnapshot(snap);
    ASSERT_TRUE(book.ok());
    EXPECT_EQ(hasVbaProject(snap), c.vba);
    EXPECT_EQ(hasVbaProject(*book.value()), c.vba);
    auto out = exportXlsxWorkbook(*book.value());
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.value().mimeType, c.vba ? kXlsmMime : kXlsxMime);
    EXPECT_EQ(partOf(out.value().bytes, "xl/vbaProject.bin"), c.vba ? bin : "");
    EXPECT_EQ(partOf(out.value().bytes, "[Content_Types].xml").find("macroEnabled") != std::string::npos, c.vba);
    // A name that asks for a kind gets it: .xlsx never carries the project,
    // .xlsm is macro-enabled even without one.
    for (const bool xlsm : {false, true}) {
      // macroEnabled forces the kind. .xlsx never carries the project, .xlsm always gets the
      // macro-enabled content type, and the vbaProject relationship appears only when the book is
      // .xlsm and has a project.
      ExportOptions options;
      options.macroEnabled = xlsm;
      auto named = exportXlsxWorkbook(*book.value(), options);
      ASSERT_TRUE(named.ok());
      EXPECT_EQ(named.value().mimeType, xlsm ? kXlsmMime : kXlsxMime);
      EXPECT_EQ(partOf(named.value().bytes, "xl/vbaProject.bin"), xlsm && c.vba ? bin : "");
      EXPECT_EQ(partOf(named.value().bytes, "[Content_Types].xml").find("macroEnabled.main") != std::string::npos, xlsm);
      EXPECT_EQ(partOf(named.value().bytes, "xl/_rels/workbook.xml.rels").find("vbaProject") != std::string::npos, xlsm && c.vba);
    }
  }
}

TEST(Passthrough, MalformedRecordReadsAsNone) {
  // Text that is not JSON, version 2, a record without sheets, and a non-object all read as no
  // record.
  for (const char* data : {"not json", "{\"v\":2,\"sheets\":{}}", "{\"v\":1}", "[1]"}) {
    json::object snap{{"resources", json::array{json::object{{"name", "TELVO_XLSX_PASSTHROUGH"}, {"data", data}}}}};
    EXPECT_FALSE(readPassthrough(snap)) << data;
  }
  json::object snap{{"resources", json::array{}}};
  // A record with nothing in it writes no resource.
  writePassthrough(snap, json::object{{"v", 1}, {"sheets", json::object{}}});
  EXPECT_TRUE(snap["resources"].as_array().empty());
}

}  // namespace
}  // namespace telvo::excel::test

namespace telvo::excel {
namespace {

// Sheet and workbook protection survive the import, a snapshot text round trip and the export.
// Only the first sheet gets sheetProtection, attributes with a namespace prefix are left out, and
// workbookProtection is placed after workbookPr and before bookViews.
TEST(Passthrough, ProtectionIsCarriedThroughASnapshotAndWrittenSafely) {
  test::PackageSpec spec;
  spec.sheets = {test::sheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)",
                                R"(<sheetProtection xmlns:xr="urn:x" algorithmName="SHA-512" hashValue="a&amp;b" sheet="1" xr:uid="{1}"/>)"),
                 test::sheetXml("")};
  spec.workbookExtra = R"(<workbookProtection lockStructure="1" workbookPassword="CC1A"/>)";
  auto imported = importXlsxWorkbook(test::makePackage(spec));
  ASSERT_TRUE(imported.ok());
  // Through a snapshot (a .telvo or a draft) and back.
  auto book = kit::readSnapshotText(kit::writeSnapshotText(*imported.value()));
  ASSERT_TRUE(book.ok());
  auto out = exportXlsxWorkbook(*book.value());
  ASSERT_TRUE(out.ok());
  const auto first = test::partOf(out.value().bytes, "xl/worksheets/sheet1.xml");
  // Prefixed attributes stay behind: their namespaces are not declared where the element lands.
  EXPECT_NE(first.find(R"(</sheetData><sheetProtection algorithmName="SHA-512" hashValue="a&amp;b" sheet="1"/>)"), std::string::npos) << first;
  EXPECT_EQ(test::partOf(out.value().bytes, "xl/worksheets/sheet2.xml").find("sheetProtection"), std::string::npos);
  EXPECT_NE(test::partOf(out.value().bytes, "xl/workbook.xml").find(R"(<workbookPr/><workbookProtection lockStructure="1" workbookPassword="CC1A"/><bookViews>)"),
            std::string::npos);

  // A record from a stranger's snapshot cannot write markup: odd names are left out, values escaped.
  auto& sheets = book.value()->sideRecords().passthrough->sheets;
  auto& entry = sheets.at(book.value()->sheetAt(0).id()).as_object();
  entry["sheetProtection"] = json::object{{"sheet", "1\"/><x a=\"<"}, {"bad name", "1"}, {"a><b", "1"}};
  const auto hostile = test::partOf(exportXlsxWorkbook(*book.value()).value().bytes, "xl/worksheets/sheet1.xml");
  EXPECT_NE(hostile.find(R"(<sheetProtection sheet="1&quot;/&gt;&lt;x a=&quot;&lt;"/>)"), std::string::npos) << hostile;
}

}  // namespace
}  // namespace telvo::excel
