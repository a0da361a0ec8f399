// Export mappings, checked on the written parts and by reading the file back.

#include "excel/formula_text.hpp"
#include "kit/formula/legacy.hpp"
#include "kit/formula/engine.hpp"
#include "kit/formula/shift.hpp"
#include "kit/kit.hpp"
#include "kit/snapshot.hpp"
#include "test_util.hpp"

namespace telvo::excel::test {
namespace {

// Builds a one-sheet snapshot: style "st1" is bold, and sheet "s1" is named "Veri". cellData,
// sheetExtra and resources are spliced in as raw JSON text, so sheetExtra must start with a comma
// and resources must be a JSON array.
json::object snapshotWith(const std::string& cellData, const std::string& sheetExtra = {}, const std::string& resources = "[]") {
  return json::parse(R"j({"id":"w","name":"n","styles":{"st1":{"bl":1}},"sheetOrder":["s1"],"resources":)j" + resources +
                     R"j(,"sheets":{"s1":{"id":"s1","name":"Veri","cellData":)j" + cellData + sheetExtra + "}}}")
      .as_object();
}

// Records a failed export with its detail and returns empty bytes in that case.
std::string exported(const json::object& snap, ExportOptions options = {}) {
  auto r = exportXlsx(snap, options);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().detail);
  return r.ok() ? r.value().bytes : std::string();
}

struct PartCase {
  const char* name;
  const char* cellData;
  const char* sheetExtra;
  const char* part;
  const char* needle;  // text the part must contain
};

// Row and column keys are zero-based, so row key "1" is written as r="2". Column width 75 is
// expected as 10, and row height 20 as ht 15. The automatic height 30 is used when h is absent and
// comes out as 22.5. The first custom number format gets id 164, while a pattern carrying
// xlsxBuiltin keeps that built-in id.
const PartCase kPartCases[] = {
    {"builtin_date_format_kept", R"j({"0":{"0":{"v":45292,"t":2,"s":{"n":{"pattern":"dd.mm.yyyy","xlsxBuiltin":14}}}}})j", "",
     "xl/styles.xml", "numFmtId=\"14\""},
    {"same_pattern_without_builtin_is_custom", R"j({"0":{"0":{"v":1,"s":{"n":{"pattern":"dd.mm.yyyy"}}}}})j", "", "xl/styles.xml",
     "<numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy\"/>"},
    {"turkish_function_names", R"j({"0":{"0":{"f":"=TOPLA(A2:A3)+EĞER(B1>0,1,2)","v":3}}})j", "", "xl/worksheets/sheet1.xml",
     "<f>SUM(A2:A3)+IF(B1&gt;0,1,2)</f><v>3</v>"},
    {"quoted_text_and_name_without_paren_untouched", R"j({"0":{"0":{"f":"=\"TOPLA(\"&TOPLA"}}})j", "", "xl/worksheets/sheet1.xml",
     "<f>\"TOPLA(\"&amp;TOPLA</f>"},
    {"new_functions_get_prefixes", R"j({"0":{"0":{"f":"=XLOOKUP(1,A:A,B:B)+SUM(FILTER(A1:A3,A1:A3>0))"}}})j", "", "xl/worksheets/sheet1.xml",
     "<f>_xlfn.XLOOKUP(1,A:A,B:B)+SUM(_xlfn._xlws.FILTER(A1:A3,A1:A3&gt;0))</f>"},
    {"boolean_result_not_cached", R"j({"0":{"0":{"f":"=1=1","v":true}}})j", "", "xl/worksheets/sheet1.xml", "<c r=\"A1\"><f>1=1</f></c>"},
    {"full_calc_on_load", R"j({})j", "", "xl/workbook.xml", "fullCalcOnLoad=\"1\""},
    {"column_width_in_characters", R"j({})j", R"j(,"columnData":{"2":{"w":75}})j", "xl/worksheets/sheet1.xml",
     "<col min=\"3\" max=\"3\" width=\"10\" customWidth=\"1\"/>"},
    {"row_height_in_points", R"j({"1":{"0":{"v":1}}})j", R"j(,"rowData":{"1":{"h":20}})j", "xl/worksheets/sheet1.xml",
     "<row r=\"2\" ht=\"15\" customHeight=\"1\">"},
    {"automatic_height_used_without_h", R"j({})j", R"j(,"rowData":{"4":{"ah":30,"hd":1}})j", "xl/worksheets/sheet1.xml",
     "<row r=\"5\" ht=\"22.5\" customHeight=\"1\" hidden=\"1\"/>"},
    {"frozen_first_row", R"j({})j", R"j(,"freeze":{"xSplit":0,"ySplit":1,"startRow":1,"startColumn":0})j", "xl/worksheets/sheet1.xml",
     "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"},
    {"hidden_gridlines_normal_view", R"j({})j", R"j(,"showGridlines":0)j", "xl/worksheets/sheet1.xml",
     "<sheetView workbookViewId=\"0\" showGridLines=\"0\"/>"},
    {"named_style_resolved", R"j({"0":{"0":{"v":1,"s":"st1"}}})j", "", "xl/styles.xml", "<font><b/><sz val=\"11\"/><name val=\"Arial\"/></font>"},
    {"boolean_cell", R"j({"0":{"0":{"v":1,"t":3}}})j", "", "xl/worksheets/sheet1.xml", "<c r=\"A1\" t=\"b\"><v>1</v></c>"},
    {"error_text_written_as_error", R"j({"0":{"0":{"v":"#N/A"}}})j", "", "xl/worksheets/sheet1.xml", "<c r=\"A1\" t=\"e\"><v>#N/A</v></c>"},
    {"tab_colour_and_hidden", R"j({})j", R"j(,"tabColor":"#a1b2c3","hidden":1)j", "xl/worksheets/sheet1.xml", "<tabColor rgb=\"FFA1B2C3\"/>"},
    {"border_without_colour_is_black", R"j({"0":{"0":{"v":1,"s":{"bd":{"b":{"s":13},"t":{"s":1,"cl":{"rgb":"red"}}}}}}})j", "", "xl/styles.xml",
     "<top style=\"thin\"><color rgb=\"FF000000\"/></top><bottom style=\"thick\"><color rgb=\"FF000000\"/></bottom>"},
    {"array_formula", R"j({"5":{"1":{"f":"=TOPLA(A1:A5*B1:B5)","ar":"B6","v":55}}})j", "", "xl/worksheets/sheet1.xml",
     "<c r=\"B6\"><f t=\"array\" ref=\"B6\">SUM(A1:A5*B1:B5)</f><v>55</v></c>"},
    {"array_range_elsewhere_written_plain", R"j({"0":{"0":{"f":"=1","ar":"B1:B2","v":1}}})j", "", "xl/worksheets/sheet1.xml",
     "<c r=\"A1\"><f>1</f><v>1</v></c>"},
    {"merges", R"j({})j", R"j(,"mergeData":[{"startRow":0,"startColumn":0,"endRow":1,"endColumn":2}])j", "xl/worksheets/sheet1.xml",
     "<mergeCell ref=\"A1:C2\"/>"},
};

// Runs WritesPart once for each entry of kPartCases.
class PartExport : public ::testing::TestWithParam<PartCase> {};

// On failure, the whole part is printed, so the mismatch can be seen next to the needle.
TEST_P(PartExport, WritesPart) {
  const auto& c = GetParam();
  const auto bytes = exported(snapshotWith(c.cellData, c.sheetExtra));
  EXPECT_NE(partOf(bytes, c.part).find(c.needle), std::string::npos) << partOf(bytes, c.part);
}

// Each instance is named after the case's name field, so a failing case is reported by name.
INSTANTIATE_TEST_SUITE_P(Parts, PartExport, ::testing::ValuesIn(kPartCases), [](const auto& info) { return std::string(info.param.name); });

TEST(Export, MimeTypeAndCreator) {
  // The creator is given with leading and trailing spaces. core.xml must hold it trimmed.
  auto r = exportXlsx(snapshotWith("{}"), {.creator = "  Ayşe Yılmaz "});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().mimeType, kXlsxMime);
  EXPECT_NE(partOf(r.value().bytes, "docProps/core.xml").find("<dc:creator>Ayşe Yılmaz</dc:creator>"), std::string::npos);
  // A snapshot without any VBA content reports no VBA project.
  EXPECT_FALSE(hasVbaProject(snapshotWith("{}")));
}

TEST(Export, EmptyNameUsesSheetId) {
  auto snap = snapshotWith("{}");
  // An empty sheet name makes the workbook part use the sheet id "s1" as the name.
  snap["sheets"].as_object()["s1"].as_object()["name"] = "";
  EXPECT_NE(partOf(exported(snap), "xl/workbook.xml").find("<sheet name=\"s1\""), std::string::npos);
}

TEST(Export, NoteOnEmptyCellAndHyperlink) {
  // The resource data is itself JSON encoded as a string. The note sits on row 4, column 1, a cell
  // with no content.
  const std::string notes = R"j([{"name":"SHEET_NOTE_PLUGIN","data":"{\"s1\":{\"4\":{\"1\":{\"note\":\"Boş hücre notu\"}}}}"}])j";
  auto snap = snapshotWith(
      R"j({"0":{"0":{"v":"Site","p":{"body":{"dataStream":"Site\r\n","customRanges":[{"startIndex":0,"endIndex":3,"rangeType":0,"properties":{"url":"https://a.tr"}}]}}}}})j",
      "", notes);
  // After export and reimport, the note is found under the importer's sheet id, and A1's link
  // survives in its rich-text custom range.
  auto back = importOk(exported(snap));
  EXPECT_EQ(json::serialize(resourceOf(back, "SHEET_NOTE_PLUGIN").at("sheet-1").at("4").at("1").at("note")), "\"Boş hücre notu\"");
  EXPECT_EQ(cellAt(back, 0, 0).at("p").at("body").at("customRanges").at(0).at("properties").at("url"), "https://a.tr");
}

TEST(Export, ValidationsAndConditionalFormats) {
  // Validations: a two-item list over B2:B4, a whole-number rule from 1 to 9 on C1, and an "any"
  // rule on D1. Ranges without end fields stand for single cells. Conditional formats: a between 1
  // and 10 highlight on two ranges, and a colour scale with no config.
  const std::string res =
      R"j([{"name":"SHEET_DATA_VALIDATION_PLUGIN","data":"{\"s1\":[{\"uid\":\"a\",\"type\":\"list\",\"ranges\":[{\"startRow\":1,\"startColumn\":1,\"endRow\":3,\"endColumn\":1}],\"formula1\":\"[\\\"Evet\\\",\\\"Hayır\\\"]\"},{\"uid\":\"b\",\"type\":\"whole\",\"ranges\":[{\"startRow\":0,\"startColumn\":2}],\"formula1\":\"1\",\"formula2\":\"9\"},{\"uid\":\"c\",\"type\":\"any\",\"ranges\":[{\"startRow\":0,\"startColumn\":3}]}]}"},)j"
      R"j({"name":"SHEET_CONDITIONAL_FORMATTING_PLUGIN","data":"{\"s1\":[{\"cfId\":\"x\",\"ranges\":[{\"startRow\":0,\"startColumn\":0,\"endRow\":9,\"endColumn\":0},{\"startRow\":2,\"startColumn\":2}],\"rule\":{\"type\":\"highlightCell\",\"subType\":\"number\",\"operator\":\"between\",\"value\":[1,10],\"style\":{\"bg\":{\"rgb\":\"rgb(255,199,206)\"},\"bl\":1}}},{\"cfId\":\"y\",\"ranges\":[{\"startRow\":0,\"startColumn\":1}],\"rule\":{\"type\":\"colorScale\"}}]}"}])j";
  const auto bytes = exported(snapshotWith("{}", "", res));
  const auto sheet = partOf(bytes, "xl/worksheets/sheet1.xml");
  // List items are joined into one quoted, comma-separated formula.
  EXPECT_NE(sheet.find("<dataValidation type=\"list\" allowBlank=\"1\" sqref=\"B2:B4\"><formula1>\"Evet,Hayır\"</formula1>"), std::string::npos);
  EXPECT_NE(sheet.find("<dataValidation type=\"whole\" operator=\"between\" allowBlank=\"1\" sqref=\"C1\"><formula1>1</formula1><formula2>9</formula2>"), std::string::npos);
  // The "any" validation is not written at all.
  EXPECT_EQ(sheet.find("type=\"any\""), std::string::npos);
  EXPECT_NE(sheet.find("<conditionalFormatting sqref=\"A1:A10 C3\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"between\"><formula>1</formula><formula>10</formula>"),
            std::string::npos);
  // The colour scale without config is not written.
  EXPECT_EQ(sheet.find("colorScale"), std::string::npos);
  // The highlight's style becomes differential format 0: bold, then a solid fill where
  // rgb(255,199,206) is written as FFFFC7CE.
  EXPECT_NE(partOf(bytes, "xl/styles.xml").find("<dxf><font><b/></font><fill><patternFill patternType=\"solid\"><bgColor rgb=\"FFFFC7CE\"/>"), std::string::npos);
  // Read back: one-cell rules and the same highlight rule.
  auto back = importOk(bytes);
  // Four validations come back: one for each cell of B2:B4, plus the one on C1.
  EXPECT_EQ(resourceOf(back, "SHEET_DATA_VALIDATION_PLUGIN").at("sheet-1").as_array().size(), 4u);
  EXPECT_EQ(json::serialize(resourceOf(back, "SHEET_CONDITIONAL_FORMATTING_PLUGIN").at("sheet-1").at(0).at("rule")),
            R"j({"type":"highlightCell","subType":"number","operator":"between","value":[1,10],"style":{"bg":{"rgb":"rgb(255,199,206)"},"bl":1}})j");
}

struct FormulaCase {
  const char* name;
  const char* in;
  const char* out;
};
// Each input is shifted by one row and one column. Parts marked with $ stay fixed, text inside
// string literals is untouched, and a doubled quote in a sheet name is kept.
const FormulaCase kShiftCases[] = {
    {"relative", "A1+B2", "B2+C3"},
    {"absolute_parts", "$A1+A$1+$A$1", "$A2+B$1+$A$1"},
    {"ranges_and_sheets", "SUM(Sayfa1!A1:B2,'Ali''s'!C3)", "SUM(Sayfa1!B2:C3,'Ali''s'!D4)"},
    {"strings_untouched", "\"A1\"&A1", "\"A1\"&B2"},
    {"whole_columns", "SUM(A:A)", "SUM(B:B)"},
};
TEST(FormulaText, SharedFormulaShift) {
  for (const auto& c : kShiftCases) EXPECT_EQ(kit::formula::shiftReferences(c.in, 1, 1), c.out) << c.name;
}
TEST(FormulaText, TheAtOperator) {
  struct Case {
    const char* stored;
    bool arrayFormula;
    const char* file;
    const char* readBack;  // what reading the file's plain formula stores again
  };
  // Where implicit intersection is implied, as in the plain cases, @ is dropped in the file.
  // Elsewhere, and in every array formula, it becomes _xlfn.SINGLE. Reading back, SINGLE returns
  // as @ with parentheses around its argument.
  const Case cases[] = {
      {"@A1:A3*2", false, "A1:A3*2", "@A1:A3*2"},  // a plain formula in the file implies it
      {"SUM(@A1:A3*2,B1:B3)", false, "SUM(A1:A3*2,B1:B3)", "SUM(@A1:A3*2,B1:B3)"},
      {"SUMPRODUCT(@A1:A3)", false, "SUMPRODUCT(_xlfn.SINGLE(A1:A3))", "SUMPRODUCT(@(A1:A3))"},  // not implied there
      {"\"@A1:A3\"&@(A1:A3)", false, "\"@A1:A3\"&_xlfn.SINGLE((A1:A3))", "\"@A1:A3\"&@((A1:A3))"},
      {"SUM(A1:A3)", false, "SUM(A1:A3)", "SUM(A1:A3)"},
      {"@A1:A3*2", true, "_xlfn.SINGLE(A1:A3)*2", nullptr},
      {"@'My sheet'!$A$1:$A$3+@INDEX(B1:B3,1):B3", true, "_xlfn.SINGLE('My sheet'!$A$1:$A$3)+_xlfn.SINGLE(INDEX(B1:B3,1):B3)", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileFormula(c.stored, c.arrayFormula), c.file) << c.stored;
    // Array cases have no readBack and skip the round trip through stripping prefixes and marking
    // intersections.
    if (c.readBack) EXPECT_EQ(kit::formula::markImplicitIntersections(stripFunctionPrefixes(c.file)), c.readBack) << c.stored;
  }
}

TEST(FormulaText, LetParametersRoundTrip) {
  // LET parameter names, and their uses, get the _xlpm. prefix, and stripping the prefixes
  // restores the original text.
  EXPECT_EQ(addFunctionPrefixes("LET(x,1,y,2,x+y)"), "_xlfn.LET(_xlpm.x,1,_xlpm.y,2,_xlpm.x+_xlpm.y)");
  EXPECT_EQ(stripFunctionPrefixes(addFunctionPrefixes("LET(x,1,y,2,x+y)")), "LET(x,1,y,2,x+y)");
  // "LET(" inside a string literal is not prefixed, while CONCAT gets _xlfn.
  EXPECT_EQ(addFunctionPrefixes("SUM(A1)+CONCAT(\"LET(\")"), "SUM(A1)+_xlfn.CONCAT(\"LET(\")");
}

}  // namespace
}  // namespace telvo::excel::test

namespace telvo::excel::test {
namespace {
TEST(Export, SharedFormulaMembersGetTheirOwnText) {
  // The anchor of shared formula "k" is at C1, and its member is at D3, two rows and one column
  // further. The member is expected to be written with its own shifted text, where A1 becomes B3
  // and $B$1 stays.
  const auto bytes = exportXlsx(snapshotWith(R"j({"0":{"2":{"f":"=A1+$B$1","si":"k"}},"2":{"3":{"si":"k","v":4}}})j")).value().bytes;
  EXPECT_NE(partOf(bytes, "xl/worksheets/sheet1.xml").find("<c r=\"D3\"><f>B3+$B$1</f><v>4</v></c>"), std::string::npos);
}

// Array formulas read from a file are written back as array formulas over
// the same range; the other cells of the range stay values.
TEST(Export, ArrayFormulasSurviveImportAndExport) {
  struct Case {
    const char* name;
    const char* data;
    std::vector<const char*> written;
  };
  // The first file has a one-cell array formula in B6. The second has an array over C1:D2 whose
  // other three cells hold only values.
  const Case cases[] = {
      {"one cell",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
       "<row r=\"6\"><c r=\"B6\"><f t=\"array\" ref=\"B6\">SUM(A1:A5*B1:B5)</f><v>55</v></c></row>",
       {"<c r=\"B6\"><f t=\"array\" ref=\"B6\">SUM(A1:A5*B1:B5)</f><v>55</v></c>"}},
      {"several cells",
       "<row r=\"1\"><c r=\"C1\"><f t=\"array\" ref=\"C1:D2\">A1:B2*2</f><v>2</v></c><c r=\"D1\"><v>4</v></c></row>"
       "<row r=\"2\"><c r=\"C2\"><v>6</v></c><c r=\"D2\"><v>8</v></c></row>",
       {"<c r=\"C1\"><f t=\"array\" ref=\"C1:D2\">A1:B2*2</f><v>2</v></c><c r=\"D1\"><v>4</v></c>",
        "<c r=\"C2\"><v>6</v></c><c r=\"D2\"><v>8</v></c>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Imported, then exported straight away, with no edits in between.
    const auto bytes = exported(importOk(oneSheet(c.data)));
    const auto sheet = partOf(bytes, "xl/worksheets/sheet1.xml");
    for (const char* needle : c.written) EXPECT_NE(sheet.find(needle), std::string::npos) << needle << "\n" << sheet;
    // And read again, the same records.
    EXPECT_EQ(json::serialize(sheetOf(importOk(bytes), "sheet-1").at("cellData")),
              json::serialize(sheetOf(importOk(oneSheet(c.data)), "sheet-1").at("cellData")));
  }
}

// Results a formula spilled into its neighbours are the formula's, not
// constants of the file: they stay out of the sheet part (a style alone is
// kept), the anchor keeps its formula and value, real values next to them and
// the cells of a legacy array formula's range stay, and read back and
// calculated again the results come back.
TEST(Export, SpilledResultsAreNotWrittenAsConstants) {
  kit::Kit kit;
  kit::formula::Engine engine(kit);
  // SEQUENCE(4) in A1 spills into A2:A4, and {10,20} in C1 spills into D1. B2 holds a real 7, A3
  // has only style st1 inside the spill area, and A6 is a legacy array formula over A6:B6.
  auto read = kit::readSnapshot(snapshotWith(R"j({"0":{"0":{"f":"=SEQUENCE(4)"},"2":{"f":"={10,20}"}},"1":{"1":{"v":7}},)j"
                                             R"j("2":{"0":{"s":"st1"}},"5":{"0":{"f":"={1,2}","ar":"A6:B6"}}})j"));
  ASSERT_TRUE(read.ok());
  kit::Workbook& book = kit.addWorkbook(std::move(read).value());
  // Spills exist only after calculation, so this must run before spillAreas is read.
  engine.recalculateAll();
  const auto& ws = book.sheetAt(0);
  ASSERT_TRUE(ws.cell(3, 0) && ws.cell(3, 0)->v.number == 4);  // the spill is in the model
  ExportOptions options;
  // The spill areas are passed to the export in the options; they are what keeps the spilled
  // results out of the written part.
  options.spills = engine.spillAreas(book.id());
  ASSERT_EQ(options.spills.size(), 1u);
  const auto bytes = exported(kit::writeSnapshot(book), options);
  const auto sheet = partOf(bytes, "xl/worksheets/sheet1.xml");
  // The anchors keep their formula with the first result cached, and SEQUENCE gets its _xlfn
  // prefix. B2's real value is kept, and A3 is written with a style attribute. The legacy array
  // range keeps B6's value of 2.
  for (const char* needle : {"<c r=\"A1\"><f>_xlfn.SEQUENCE(4)</f><v>1</v></c><c r=\"C1\"><f>{10,20}</f><v>10</v></c></row>",
                             "<row r=\"2\"><c r=\"B2\"><v>7</v></c></row>", "<row r=\"3\"><c r=\"A3\" s=\"",
                             "<c r=\"A6\"><f t=\"array\" ref=\"A6:B6\">{1,2}</f><v>1</v></c><c r=\"B6\"><v>2</v></c>"}) {
    EXPECT_NE(sheet.find(needle), std::string::npos) << needle << "\n" << sheet;
  }
  const auto a3 = sheet.find("<c r=\"A3\"");
  ASSERT_NE(a3, std::string::npos);
  // Takes the two characters before the first '>' after A3's start; "/>" means the element is
  // empty and has no value.
  EXPECT_EQ(sheet.substr(sheet.find('>', a3) - 1, 2), "/>") << "a spilled cell keeps its style, not its value";
  // Spilled A2, A4 and D1 are absent. Row 4 (index 3) held only spilled content, so it is missing
  // entirely.
  for (const char* absent : {"r=\"A2\"", "r=\"D1\"", "r=\"A4\"", "<row r=\"4\""}) {
    EXPECT_EQ(sheet.find(absent), std::string::npos) << absent << "\n" << sheet;
  }
  // Without the list the results are constants: the list is what keeps them out.
  EXPECT_NE(partOf(exported(kit::writeSnapshot(book)), "xl/worksheets/sheet1.xml").find("<c r=\"D1\"><v>20</v></c>"), std::string::npos);
  // Read back and calculated, the results come back.
  kit::Kit again;
  // A fresh kit and engine, so that the results come only from the written file after calculating
  // again.
  kit::formula::Engine againEngine(again);
  auto back = importXlsxWorkbook(bytes);
  ASSERT_TRUE(back.ok());
  kit::Workbook& reread = again.addWorkbook(std::move(back).value());
  againEngine.recalculateAll();
  const auto& rs = reread.sheetAt(0);
  // Triples of zero-based row, column and expected value: A2 2, A4 4, D1 20, B2 7 and B6 2.
  for (auto [r, c, want] : {std::tuple{1, 0, 2.0}, {3, 0, 4.0}, {0, 3, 20.0}, {1, 1, 7.0}, {5, 1, 2.0}}) {
    ASSERT_TRUE(rs.cell(r, c)) << r << "," << c;
    EXPECT_EQ(rs.cell(r, c)->v.number, want) << r << "," << c;
  }
}

// Error cells of a file are error values: formulas see them as errors
// (ISERROR, SUM, COUNTIF with "#N/A", TEXTJOIN), and both they and formulas
// whose result is an error are written back with t="e".
TEST(Export, ErrorCellsStayErrorValues) {
  // A1 is #N/A, A2 is #DIV/0!, A3 is 5, and B3 holds #BLOCKED!. The formulas in B1 to G1 read
  // these cells.
  const std::string data =
      "<row r=\"1\"><c r=\"A1\" t=\"e\"><v>#N/A</v></c><c r=\"B1\"><f>ISERROR(A1)</f></c><c r=\"C1\"><f>SUM(A1:A3)</f></c>"
      "<c r=\"D1\"><f>COUNTIF(A1:A3,\"#N/A\")</f></c><c r=\"E1\"><f>TEXTJOIN(\",\",TRUE,A1:A3)</f></c>"
      "<c r=\"F1\"><f>IFERROR(A2,\"hata\")</f></c><c r=\"G1\"><f>SUM(A3,A3)</f></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"e\"><v>#DIV/0!</v></c></row><row r=\"3\"><c r=\"A3\"><v>5</v></c><c r=\"B3\" t=\"e\"><v>#BLOCKED!</v></c></row>";
  kit::Kit kit;
  kit::formula::Engine engine(kit);
  auto read = importXlsxWorkbook(oneSheet(data));
  ASSERT_TRUE(read.ok());
  kit::Workbook& book = kit.addWorkbook(std::move(read).value());
  engine.recalculateAll();
  const auto& ws = book.sheetAt(0);
  ASSERT_TRUE(ws.cell(0, 0));
  EXPECT_EQ(ws.cell(0, 0)->kind, kit::ValueKind::Error);
  EXPECT_EQ(ws.cell(0, 0)->v.error, kit::ErrorValue::NA);
  EXPECT_EQ(ws.cell(2, 1)->kind, kit::ValueKind::Text) << "an unknown error stays its text";
  // Evaluates the cell at row 0 in the given column and takes an owned copy of its value.
  const auto value = [&](int col) { return kit::formula::cellValue(book, *ws.cell(0, col)).owned(); };
  EXPECT_TRUE(value(1).isBool() && value(1).boolean());
  // SUM over a range that holds #N/A yields #N/A.
  EXPECT_TRUE(value(2).isError() && value(2).error() == kit::ErrorValue::NA);
  // COUNTIF with the criterion "#N/A" matches only A1, so the count is 1.
  EXPECT_TRUE(value(3).isNumber() && value(3).num() == 1);
  EXPECT_TRUE(value(4).isError() && value(4).error() == kit::ErrorValue::NA);
  // IFERROR replaces A2's #DIV/0! with the fallback text.
  EXPECT_TRUE(value(5).isText() && value(5).text() == "hata");
  // A3 counted twice: 5 + 5 = 10.
  EXPECT_TRUE(value(6).isNumber() && value(6).num() == 10);

  const auto bytes = exported(kit::writeSnapshot(book));
  const auto sheet = partOf(bytes, "xl/worksheets/sheet1.xml");
  // C1 is a formula whose result is an error, so it is written with t="e" and #N/A as its cached
  // value.
  for (const char* needle : {"<c r=\"A1\" t=\"e\"><v>#N/A</v></c>", "<c r=\"A2\" t=\"e\"><v>#DIV/0!</v></c>",
                             "<c r=\"C1\" t=\"e\"><f>SUM(A1:A3)</f><v>#N/A</v></c>"}) {
    EXPECT_NE(sheet.find(needle), std::string::npos) << needle << "\n" << sheet;
  }
  auto back = importXlsxWorkbook(bytes);
  ASSERT_TRUE(back.ok());
  // A2, at row 1 and column 0, must come back as the #DIV/0! error value rather than as text.
  const kit::Cell* a2 = back.value()->sheetAt(0).cell(1, 0);
  ASSERT_TRUE(a2);
  EXPECT_EQ(a2->kind, kit::ValueKind::Error);
  EXPECT_EQ(a2->v.error, kit::ErrorValue::Div0);
}

}  // namespace
}  // namespace telvo::excel::test
