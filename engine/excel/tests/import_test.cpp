// Import mappings, one table row per case.

#include "excel/formula_text.hpp"
#include "kit/formula/legacy.hpp"
#include "kit/formula/engine.hpp"
#include "kit/kit.hpp"
#include "kit/formula/tests/shift_cases.hpp"
#include "kit/types.hpp"
#include "test_util.hpp"

namespace telvo::excel::test {
namespace {

// One stylesheet serves every cell case, so the s index in a case's XML picks an xf listed below.
// Font 0 (Calibri 11) is the default. Fill 3's darkGrid pattern and border 1's "weird" right edge
// are inputs the expectations show being dropped. Formats 14, 20 and 22 are built-in ids, while
// 164 and 165 are defined here. The two dxf entries are used only by the conditional-format tests.
// dxf 0's FFFFC7CE background comes back as rgb(255,199,206).
const std::string kStyles = styleSheet(
    "<numFmt numFmtId=\"164\" formatCode=\"0.000\"/><numFmt numFmtId=\"165\" formatCode=\"dd/mm/yyyy hh:mm\"/>",
    "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><i/><u/><strike/><sz val=\"12\"/><color rgb=\"FFFF0000\"/><name val=\"Arial\"/></font>"
    "<font><b val=\"0\"/><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/></font>",
    "<fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF00FF00\"/></patternFill></fill>"
    "<fill><patternFill patternType=\"darkGrid\"><fgColor rgb=\"FF0000FF\"/></patternFill></fill>",
    "<border/><border><left style=\"medium\"/><top style=\"thin\"><color rgb=\"FF112233\"/></top><right style=\"weird\"/></border>",
    /*0*/ "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    /*1*/ "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    /*2*/ "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\"><alignment horizontal=\"center\" vertical=\"center\" wrapText=\"1\" textRotation=\"45\"/></xf>"
    /*3*/ "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    /*4*/ "<xf numFmtId=\"22\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    /*5*/ "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"3\" borderId=\"0\"><alignment textRotation=\"255\" horizontal=\"general\"/></xf>"
    /*6*/ "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"><alignment textRotation=\"135\" vertical=\"top\"/></xf>"
    /*7*/ "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"2\" borderId=\"0\"/>"
    /*8*/ "<xf numFmtId=\"20\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>",
    "<dxf><font><b/><color rgb=\"FF9C0006\"/></font><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill></dxf>"
    "<dxf><fill><patternFill><fgColor rgb=\"FF00FF00\"/></patternFill></fill></dxf>");

// One table row: the XML placed inside sheetData, the zero-based cell to read back, and the JSON
// the importer should give for that cell.
struct CellCase {
  const char* name;
  const char* data;  // row content
  // Zero-based, so C1 is row 0, column 2, and B6 is row 5, column 1.
  int row, col;
  const char* expected;  // cell record as JSON, "null" for no cell
};

// Worked traces. s="2" is xf 2: font 1 gives bold, italic, underline, strike, size 12, Arial and
// red; fill 2 gives green; alignment center/center/wrap gives ht 2, vt 2, tb 3. Rotation 135
// becomes a -45 angle, and 255 becomes vertical text (v:1). The shared member C3 sits two rows
// below master C1, so A1 and B1 move to A3 and B3 while $B$1 stays. Member A3 of master B2 is one
// column left, so A1 would fall off the sheet and gives #REF!. Cells without r take the next
// column.
const CellCase kCellCases[] = {
    {"number", "<row r=\"1\"><c r=\"A1\"><v>1.25</v></c></row>", 0, 0, R"j({"v":1.25})j"},
    {"inline_string", "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>Çağrı</t></is></c></row>", 0, 1, R"j({"v":"Çağrı"})j"},
    {"rich_inline_joined", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>Ab</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> cd</t></r></is></c></row>", 0, 0, R"j({"v":"Ab cd"})j"},
    {"boolean", "<row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c></row>", 0, 0, R"j({"v":1,"t":3})j"},
    {"error_value", "<row r=\"1\"><c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c></row>", 0, 0, R"j({"v":"#DIV/0!","t":5})j"},
    {"date_builtin_14", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45292</v></c></row>", 0, 0,
     R"j({"v":45292,"t":2,"s":{"n":{"pattern":"dd.mm.yyyy","xlsxBuiltin":14}}})j"},
    {"date_builtin_22", "<row r=\"1\"><c r=\"A1\" s=\"4\"><v>45292.5</v></c></row>", 0, 0,
     R"j({"v":45292.5,"t":2,"s":{"n":{"pattern":"dd.mm.yyyy hh:mm","xlsxBuiltin":22}}})j"},
    {"time_builtin_20", "<row r=\"1\"><c r=\"A1\" s=\"8\"><v>0.5</v></c></row>", 0, 0,
     R"j({"v":0.5,"t":2,"s":{"n":{"pattern":"hh:mm","xlsxBuiltin":20}}})j"},
    {"iso_date_without_format", "<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2024-01-01</v></c></row>", 0, 0,
     R"j({"v":45292,"t":2,"s":{"n":{"pattern":"yyyy-mm-dd"}}})j"},
    {"custom_date_format", "<row r=\"1\"><c r=\"A1\" s=\"7\"><v>45292</v></c></row>", 0, 0,
     R"j({"v":45292,"t":2,"s":{"bg":{"rgb":"#00FF00"},"n":{"pattern":"dd/mm/yyyy hh:mm"}}})j"},
    {"custom_number_format", "<row r=\"1\"><c r=\"A1\" s=\"3\"><v>2</v></c></row>", 0, 0, R"j({"v":2,"s":{"n":{"pattern":"0.000"}}})j"},
    {"style_only", "<row r=\"1\"><c r=\"C1\" s=\"2\"/></row>", 0, 2,
     R"j({"s":{"bl":1,"it":1,"ul":{"s":1},"st":{"s":1},"fs":12,"ff":"Arial","cl":{"rgb":"#FF0000"},"bg":{"rgb":"#00FF00"},"ht":2,"vt":2,"tb":3,"tr":{"a":45,"v":0},"bd":{"t":{"s":1,"cl":{"rgb":"#112233"}},"l":{"s":8,"cl":{"rgb":"#000000"}}}}})j"},
    {"theme_colour_and_pattern_fill_dropped_vertical_text", "<row r=\"1\"><c r=\"A1\" s=\"5\"><v>1</v></c></row>", 0, 0,
     R"j({"v":1,"s":{"tr":{"a":0,"v":1}}})j"},
    {"downward_rotation", "<row r=\"1\"><c r=\"A1\" s=\"6\"><v>1</v></c></row>", 0, 0, R"j({"v":1,"s":{"vt":1,"tr":{"a":-45,"v":0}}})j"},
    {"default_style_is_no_style", "<row r=\"1\"><c r=\"A1\" s=\"0\"/></row>", 0, 0, "null"},
    {"formula_with_number", "<row r=\"1\"><c r=\"A1\"><f>SUM(B1:B2)</f><v>3</v></c></row>", 0, 0, R"j({"v":3,"f":"=SUM(B1:B2)"})j"},
    {"plain_formula_range_in_one_value_place", "<row r=\"2\"><c r=\"B2\"><f>A1:A3*2</f><v>4</v></c></row>", 1, 1, R"j({"v":4,"f":"=@A1:A3*2"})j"},
    {"array_formula_keeps_its_ranges", "<row r=\"1\"><c r=\"B1\"><f t=\"array\" ref=\"B1:B3\">A1:A3*2</f><v>2</v></c></row>", 0, 1,
     R"j({"v":2,"f":"=A1:A3*2","ar":"B1:B3"})j"},
    {"single_is_the_at_operator", "<row r=\"1\"><c r=\"B1\"><f>_xlfn.SUMPRODUCT(_xlfn.SINGLE(A1:A3))</f></c></row>", 0, 1,
     R"j({"f":"=SUMPRODUCT(@(A1:A3))"})j"},
    {"formula_with_string", "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c></row>", 0, 0, R"j({"v":"ab","f":"=\"a\"&\"b\""})j"},
    {"formula_with_boolean_keeps_boolean", "<row r=\"1\"><c r=\"A1\" t=\"b\"><f>TRUE()</f><v>1</v></c></row>", 0, 0, R"j({"v":true,"f":"=TRUE()"})j"},
    {"formula_error_result_dropped", "<row r=\"1\"><c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>", 0, 0, R"j({"f":"=1/0"})j"},
    {"formula_date_result_is_serial", "<row r=\"1\"><c r=\"A1\" s=\"1\"><f>TODAY()</f><v>45292</v></c></row>", 0, 0,
     R"j({"v":45292,"f":"=TODAY()","s":{"n":{"pattern":"dd.mm.yyyy","xlsxBuiltin":14}}})j"},
    {"prefixes_removed", "<row r=\"1\"><c r=\"A1\"><f>_xlfn.CONCAT(\"_xlfn.x\",_xlfn._xlws.FILTER(A2:A3,A2:A3&gt;0))</f></c></row>", 0, 0,
     R"j({"f":"=CONCAT(\"_xlfn.x\",FILTER(A2:A3,A2:A3>0))"})j"},
    {"let_parameters", "<row r=\"1\"><c r=\"A1\"><f>_xlfn.LET(_xlpm.x,1,_xlpm.x+1)</f><v>2</v></c></row>", 0, 0, R"j({"v":2,"f":"=LET(x,1,x+1)"})j"},
    {"shared_formula_member", "<row r=\"1\"><c r=\"C1\"><f t=\"shared\" ref=\"C1:C3\" si=\"0\">A1+$B$1+B1</f><v>1</v></c></row>"
                              "<row r=\"3\"><c r=\"C3\"><f t=\"shared\" si=\"0\"/><v>5</v></c></row>", 2, 2, R"j({"v":5,"f":"=A3+$B$1+B3"})j"},
    {"shared_formula_off_sheet_is_ref_error", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:C2\" si=\"1\">A1</f></c><c r=\"C2\"/></row>"
                                              "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"1\"/></c></row>", 2, 0, R"j({"f":"=#REF!"})j"},
    {"array_formula_one_cell", "<row r=\"6\"><c r=\"B6\"><f t=\"array\" ref=\"B6\">SUM(A1:A5*B1:B5)</f><v>55</v></c></row>", 5, 1,
     R"j({"v":55,"f":"=SUM(A1:A5*B1:B5)","ar":"B6"})j"},
    {"array_formula_anchor", "<row r=\"1\"><c r=\"C1\"><f t=\"array\" ref=\"$C$1:C3\">A1:A3*2</f><v>2</v></c></row>"
                             "<row r=\"2\"><c r=\"C2\"><v>4</v></c></row>", 0, 2, R"j({"v":2,"f":"=A1:A3*2","ar":"C1:C3"})j"},
    {"array_formula_other_cell_is_a_value", "<row r=\"1\"><c r=\"C1\"><f t=\"array\" ref=\"C1:C3\">A1:A3*2</f><v>2</v></c></row>"
                                            "<row r=\"2\"><c r=\"C2\"><v>4</v></c></row>", 1, 2, R"j({"v":4})j"},
    {"array_formula_without_ref_is_its_cell", "<row r=\"1\"><c r=\"D1\"><f t=\"array\">1+1</f><v>2</v></c></row>", 0, 3,
     R"j({"v":2,"f":"=1+1","ar":"D1"})j"},
    {"array_range_not_starting_at_the_cell_is_plain", "<row r=\"2\"><c r=\"A2\"><f t=\"array\" ref=\"A1:A3\">1+1</f><v>2</v></c></row>", 1, 0,
     R"j({"v":2,"f":"=1+1"})j"},
    {"shared_formula_ref_is_no_array", "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">1+1</f><v>2</v></c></row>", 0, 0,
     R"j({"v":2,"f":"=1+1"})j"},
    {"cells_without_reference", "<row><c><v>1</v></c><c><v>2</v></c></row>", 0, 1, R"j({"v":2})j"},
};

// Parameterized fixture with no state of its own; each kCellCases row becomes one MapsCell test.
class CellImport : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellImport, MapsCell) {
  const auto& c = GetParam();
  // Every case is imported with kStyles, so its s indices resolve against the xf list above.
  auto snap = importOk(oneSheet(c.data, {}, kStyles));
  // Both sides are compared as serialized text. Parse and serialize keep object key order, so each
  // expected literal must list keys in the order the importer writes them. "null" parses to a null
  // value, which matches cellAt for a cell that was not created.
  EXPECT_EQ(json::serialize(cellAt(snap, c.row, c.col)), json::serialize(json::parse(c.expected)));
}

// The case name becomes the test name, so every name in kCellCases must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cells, CellImport, ::testing::ValuesIn(kCellCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shared-formula members read from a file move as the shared table says
// (rows after the master, as files order them).
TEST(Import, SharedFormulaMembersMoveAsTheSharedTableSays) {
  // Escapes formula text for use as an element body. It works one character at a time, so an '&'
  // it has just written is never escaped a second time.
  auto xml = [](std::string_view text) {
    std::string out;
    for (char ch : text) {
      if (ch == '&') out += "&amp;";
      else if (ch == '<') out += "&lt;";
      else if (ch == '>') out += "&gt;";
      else if (ch == '"') out += "&quot;";
      else out.push_back(ch);
    }
    return out;
  };
  // The shift table's formulas start with '=', but an <f> element holds the formula without it.
  auto bare = [](std::string_view f) { return f.starts_with('=') ? f.substr(1) : f; };
  int checked = 0;
  for (const auto& c : kit::formula::test::kShiftTable) {
    // Only members that come after the master in file order are built: a later row, or the same
    // row further right. dCol must not go below -10, because the master is at column 10 and a
    // lower value would place the member cell before column A.
    if (c.dRow < 0 || (c.dRow == 0 && c.dCol <= 0) || c.dCol < -10) continue;
    SCOPED_TRACE(c.name);
    // Master at zero-based (10,10). The r attributes below add 1 to the row, and cellAt reads back
    // with the same zero-based indices.
    const int r0 = 10, c0 = 10;
    const std::string master = kit::columnLetters(c0) + std::to_string(r0 + 1);
    const std::string member = kit::columnLetters(c0 + c.dCol) + std::to_string(r0 + c.dRow + 1);
    // The master carries the formula and the wide shared ref. The member below carries only
    // si="0", so its formula must come from shifting the master's.
    std::string data = "<row r=\"" + std::to_string(r0 + 1) + "\"><c r=\"" + master + "\"><f t=\"shared\" ref=\"A1:Z40\" si=\"0\">" +
                       xml(bare(c.in)) + "</f></c>";
    const std::string memberCell = "<c r=\"" + member + "\"><f t=\"shared\" si=\"0\"/></c>";
    // A member on the master's row is appended inside that row. Otherwise it gets its own later
    // row, which keeps the row elements in ascending order as files have them.
    if (c.dRow == 0) data += memberCell + "</row>";
    else data += "</row><row r=\"" + std::to_string(r0 + c.dRow + 1) + "\">" + memberCell + "</row>";
    auto snap = importOk(oneSheet(data, {}, kStyles));
    const auto cell = cellAt(snap, r0 + c.dRow, c0 + c.dCol);
    // Asserted first so that .at("f") below never runs on a missing cell.
    ASSERT_TRUE(cell.is_object());
    // Ranges in one-value places get the "@" such files imply.
    EXPECT_EQ(json::value_to<std::string>(cell.as_object().at("f")),
              "=" + kit::formula::markImplicitIntersections(stripFunctionPrefixes(bare(c.out))));
    ++checked;
  }
  // Guards against the filter above skipping nearly the whole table and leaving the test with
  // little to check.
  EXPECT_GE(checked, 10);
}

TEST(Import, SharedStringsRichTextAndPhonetics) {
  PackageSpec s;
  // C1 points at shared string 7, but the table below has only two entries, 0 and 1.
  s.sheets = {sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>7</v></c></row>")};
  // Entry 1 is rich text made of two runs plus a phonetic rPh run.
  s.sharedStrings = "<sst xmlns=\"" + kMain + "\"><si><t>düz</t></si><si><r><t>zen</t></r><r><t>gin</t></r><rPh><t>x</t></rPh></si></sst>";
  auto snap = importOk(makePackage(s));
  EXPECT_EQ(cellAt(snap, 0, 0).at("v"), "düz");
  // The runs are joined; the phonetic text "x" is not part of the value.
  EXPECT_EQ(cellAt(snap, 0, 1).at("v"), "zengin");
  EXPECT_TRUE(cellAt(snap, 0, 2).is_null());  // index out of range
}

// Worked conversions: row height 30 pt becomes 40 px and default 15 pt becomes 20 px (×4/3).
// Column width 10 becomes 75 and width 8 becomes 60 (×7.5). Row and column keys are zero-based, so
// row 1500 is "1499", row 3 is "2", and column 5 is "4".
TEST(Import, SheetRecord) {
  PackageSpec s;
  s.sheets = {sheetXml("<row r=\"1500\" ht=\"30\" customHeight=\"1\"><c r=\"A1500\"><v>1</v></c></row><row r=\"3\" hidden=\"1\"/>",
                       "<mergeCells><mergeCell ref=\"A1:B1\"/><mergeCell ref=\"C5\"/></mergeCells>",
                       "<sheetPr><tabColor rgb=\"FF123456\"/></sheetPr><sheetViews><sheetView showGridLines=\"0\" workbookViewId=\"0\">"
                       "<pane xSplit=\"2\" ySplit=\"1\" topLeftCell=\"C2\" state=\"frozen\"/></sheetView></sheetViews>"
                       "<sheetFormatPr defaultRowHeight=\"15\" defaultColWidth=\"10\"/><cols><col min=\"2\" max=\"3\" width=\"10\" customWidth=\"1\"/>"
                       "<col min=\"5\" max=\"5\" width=\"8\" hidden=\"1\"/></cols>"),
              sheetXml("")};
  // Applies to the first sheet; "veryHidden" shows up as hidden = 1 on sheet-1.
  s.sheetStates = "veryHidden";
  auto snap = importOk(makePackage(s));
  const auto& sh = sheetOf(snap);
  // The last row used is 1500 and this sheet reports 1600; the empty second sheet reports 1000.
  EXPECT_EQ(sh.at("rowCount"), 1600);
  EXPECT_EQ(sh.at("columnCount"), 200);
  EXPECT_EQ(sh.at("hidden"), 1);
  // The ARGB value FF123456 loses its alpha byte.
  EXPECT_EQ(sh.at("tabColor"), "#123456");
  EXPECT_EQ(sh.at("showGridlines"), 0);
  // startRow/startColumn come out as the zero-based position of topLeftCell C2, next to the split
  // counts.
  EXPECT_EQ(json::serialize(sh.at("freeze")), R"j({"xSplit":2,"ySplit":1,"startRow":1,"startColumn":2})j");
  EXPECT_EQ(sh.at("defaultRowHeight"), 20);
  EXPECT_EQ(sh.at("defaultColumnWidth"), 75);
  EXPECT_EQ(json::serialize(sh.at("rowData").at("1499")), R"j({"h":40})j");
  EXPECT_EQ(json::serialize(sh.at("rowData").at("2")), R"j({"hd":1})j");
  EXPECT_EQ(json::serialize(sh.at("columnData").at("1")), R"j({"w":75})j");
  EXPECT_EQ(json::serialize(sh.at("columnData").at("4")), R"j({"w":60,"hd":1})j");
  // Only A1:B1 is kept; the single-cell merge C5 does not appear.
  EXPECT_EQ(json::serialize(sh.at("mergeData")), R"j([{"startRow":0,"startColumn":0,"endRow":0,"endColumn":1}])j");
  const auto& empty = sheetOf(snap, "sheet-2");
  EXPECT_EQ(empty.at("rowCount"), 1000);
  EXPECT_EQ(empty.at("columnCount"), 200);
  EXPECT_EQ(json::serialize(snap.at("sheetOrder")), R"j(["sheet-1","sheet-2"])j");
  EXPECT_EQ(snap.at("name"), "İçe aktarılan dosya");
  EXPECT_TRUE(std::string(snap.at("id").as_string()).starts_with("telvo-"));
}

TEST(Import, MergeKeepsOnlyTopLeftValue) {
  auto snap = importOk(oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>",
                                "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"));
  // The merge over A1:B1 keeps A1's value and removes B1's value 2.
  EXPECT_EQ(cellAt(snap, 0, 0).at("v"), 1);
  EXPECT_TRUE(cellAt(snap, 0, 1).is_null());
}

TEST(Import, SheetIdsFollowSheetIdAttribute) {
  PackageSpec s;
  s.sheets = {sheetXml(""), sheetXml("")};
  auto bytes = makePackage(s);
  auto parts = detail::readAllParts(bytes).value();
  auto wb = *parts.get("xl/workbook.xml");
  // 11 is the length of sheetId="2". The generated workbook must contain that text, because find
  // would return npos and replace would then throw. The sheet ids follow the attribute (sheet-7),
  // not the sheet's position.
  wb.replace(wb.find("sheetId=\"2\""), 11, "sheetId=\"7\"");
  parts.set("xl/workbook.xml", wb);
  auto snap = importOk(detail::writeZip(parts).value());
  EXPECT_EQ(json::serialize(snap.at("sheetOrder")), R"j(["sheet-1","sheet-7"])j");
}

TEST(Import, ValidationsBecomeOneCellRules) {
  auto snap = importOk(oneSheet(
      "", "<dataValidations count=\"3\"><dataValidation type=\"list\" sqref=\"B2:B4\"><formula1>\"Evet,Hayır\"</formula1></dataValidation>"
          "<dataValidation type=\"whole\" operator=\"greaterThan\" sqref=\"C1\"><formula1>5</formula1></dataValidation>"
          "<dataValidation type=\"decimal\" sqref=\"D1\"><formula1>1</formula1><formula2>2</formula2></dataValidation>"
          "<dataValidation type=\"list\" sqref=\"E1\"><formula1>$A$1:$A$3</formula1></dataValidation>"
          "<dataValidation type=\"time\" sqref=\"F1\"><formula1>0.5</formula1></dataValidation></dataValidations>"));
  const auto rules = resourceOf(snap, "SHEET_DATA_VALIDATION_PLUGIN").at("sheet-1").as_array();
  // 7 = the list over B2:B4 split into three one-cell rules, plus one rule each for C1, D1, E1 and
  // F1.
  ASSERT_EQ(rules.size(), 7u);
  for (int i = 0; i < 3; ++i) {
    // A quoted inline list becomes a JSON array text of its items.
    EXPECT_EQ(rules[i].at("formula1"), R"j(["Evet","Hayır"])j");
    EXPECT_EQ(rules[i].at("showDropDown"), true);
    // The three one-cell rules cover B2, B3 and B4, which are zero-based rows 1, 2 and 3.
    EXPECT_EQ(rules[i].at("ranges").at(0).at("startRow"), i + 1);
  }
  EXPECT_EQ(rules[0].at("uid"), "dv-1");
  EXPECT_EQ(rules[3].at("operator"), "greaterThan");
  // The decimal rule has no operator attribute and comes back as "between".
  EXPECT_EQ(rules[4].at("operator"), "between");
  EXPECT_EQ(rules[4].at("formula2"), "2");
  // A range source is kept as written, with no array conversion.
  EXPECT_EQ(rules[5].at("formula1"), "$A$1:$A$3");
  EXPECT_EQ(rules[6].at("type"), "time");
}

TEST(Import, ConditionalFormats) {
  auto snap = importOk(oneSheet(
      "", "<conditionalFormatting sqref=\"$A$1:$A$10 C3\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"between\">"
          "<formula>1</formula><formula>10</formula></cfRule><cfRule type=\"dataBar\" priority=\"2\"><dataBar/></cfRule></conditionalFormatting>"
          "<conditionalFormatting sqref=\"B1:B5\"><cfRule type=\"containsText\" dxfId=\"1\" operator=\"containsText\" text=\"ara\" priority=\"3\">"
          "<formula>NOT(ISERROR(SEARCH(\"ara\",B1)))</formula></cfRule><cfRule type=\"cellIs\" operator=\"weird\" priority=\"4\"><formula>A1</formula></cfRule>"
          "</conditionalFormatting>",
      kStyles));
  const auto cfs = resourceOf(snap, "SHEET_CONDITIONAL_FORMATTING_PLUGIN").at("sheet-1").as_array();
  // One entry per cfRule; the two ranges in the first sqref stay on one entry rather than doubling
  // it.
  ASSERT_EQ(cfs.size(), 4u);
  EXPECT_EQ(json::serialize(cfs[0].at("rule")),
            R"j({"type":"highlightCell","subType":"number","operator":"between","value":[1,10],"style":{"bg":{"rgb":"rgb(255,199,206)"},"cl":{"rgb":"rgb(156,0,6)"},"bl":1}})j");
  // "$A$1:$A$10 C3" is split on the space into two ranges.
  EXPECT_EQ(cfs[0].at("ranges").as_array().size(), 2u);
  EXPECT_EQ(cfs[0].at("cfId"), "cf-1");
  EXPECT_EQ(json::serialize(cfs[1].at("rule")),
            R"j({"type":"dataBar","config":{"min":{"type":"min"},"max":{"type":"max"},"minLength":10,"maxLength":90,"isShowValue":true,"isGradient":true,"axisPosition":"automatic"}})j");
  EXPECT_EQ(json::serialize(cfs[2].at("rule")),
            R"j({"type":"highlightCell","subType":"containsText","text":"ara","style":{"bg":{"rgb":"rgb(0,255,0)"}}})j");
  // The unknown operator "weird" comes back as greaterThan, and the formula A1 becomes a one-item
  // text value.
  EXPECT_EQ(json::serialize(cfs[3].at("rule")), R"j({"type":"highlightCell","subType":"number","operator":"greaterThan","value":["A1"]})j");
}

// Every kind of rule a file carries is read, in the order of the file's priorities.
TEST(Import, ConditionalFormatKinds) {
  auto snap = importOk(oneSheet(
      "", "<conditionalFormatting sqref=\"A1:A9\">"
          "<cfRule type=\"iconSet\" priority=\"9\"><iconSet iconSet=\"3Arrows\" reverse=\"1\"><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"num\" val=\"$B$1\"/><cfvo type=\"percentile\" val=\"67\" gte=\"0\"/></iconSet></cfRule>"
          "<cfRule type=\"colorScale\" priority=\"8\"><colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FFF8696B\"/><color rgb=\"FF63BE7B\"/></colorScale></cfRule>"
          "<cfRule type=\"top10\" dxfId=\"0\" priority=\"3\" rank=\"5\" percent=\"1\" bottom=\"1\"/>"
          "<cfRule type=\"aboveAverage\" dxfId=\"0\" priority=\"4\" aboveAverage=\"0\" equalAverage=\"1\" stdDev=\"2\"/>"
          "<cfRule type=\"expression\" dxfId=\"1\" priority=\"1\" stopIfTrue=\"1\"><formula>MOD(ROW(),2)=1</formula></cfRule>"
          "<cfRule type=\"timePeriod\" dxfId=\"0\" priority=\"2\" timePeriod=\"lastWeek\"><formula>x</formula></cfRule>"
          "<cfRule type=\"duplicateValues\" dxfId=\"0\" priority=\"5\"/><cfRule type=\"containsBlanks\" dxfId=\"0\" priority=\"6\"/>"
          "<cfRule type=\"dataBar\" priority=\"7\"><dataBar showValue=\"0\"><cfvo type=\"num\" val=\"0\"/><cfvo type=\"formula\" val=\"MAX($A:$A)\"/><color rgb=\"FF638EC6\"/></dataBar></cfRule>"
          "</conditionalFormatting>",
      kStyles));
  const auto cfs = resourceOf(snap, "SHEET_CONDITIONAL_FORMATTING_PLUGIN").at("sheet-1").as_array();
  // One entry per cfRule, nine in all. They come back in priority order (1 to 9), not in the order
  // the file lists them.
  ASSERT_EQ(cfs.size(), 9u);
  std::vector<std::string> rules;
  for (const auto& cf : cfs) {
    auto rule = cf.at("rule").as_object();
    rule.erase("style");
    rules.push_back(json::serialize(rule));
  }
  EXPECT_EQ(cfs[0].at("stopIfTrue"), true);
  // stopIfTrue is set only on the priority-1 expression rule.
  EXPECT_EQ(cfs[1].at("stopIfTrue"), false);
  const std::vector<std::string> expected = {
      R"j({"type":"formula","formula":"MOD(ROW(),2)=1"})j",
      R"j({"type":"highlightCell","subType":"timePeriod","operator":"lastWeek"})j",
      R"j({"type":"rank","value":5,"isPercent":true,"isBottom":true})j",
      R"j({"type":"average","operator":"lessThanOrEqual","stdDev":2})j",
      R"j({"type":"duplicateValues"})j",
      R"j({"type":"highlightCell","subType":"containsBlanks"})j",
      R"j({"type":"dataBar","config":{"min":{"type":"num","value":0},"max":{"type":"formula","value":"MAX($A:$A)"},"minLength":10,"maxLength":90,"isShowValue":false,"isGradient":true,"axisPosition":"automatic","positiveColor":"#638EC6"}})j",
      R"j({"type":"colorScale","config":[{"value":{"type":"min"},"color":"#F8696B"},{"value":{"type":"max"},"color":"#63BE7B"}]})j",
      R"j({"type":"iconSet","iconSet":"3Arrows","reverse":true,"isShowValue":true,"config":[{"value":{"type":"percent","value":0},"operator":"greaterThanOrEqual"},{"value":{"type":"num","value":"$B$1"},"operator":"greaterThanOrEqual"},{"value":{"type":"percentile","value":67},"operator":"greaterThan"}]})j",
  };
  EXPECT_EQ(rules, expected);
  EXPECT_TRUE(cfs[0].at("rule").as_object().contains("style"));
}

TEST(Import, HyperlinksNotesAndDefinedNames) {
  PackageSpec s;
  // A1 links to an external target through rId9. B2 has only an in-workbook location and no cell
  // data.
  s.sheets = {sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Site</t></is></c></row>",
                       "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId9\"/><hyperlink ref=\"B2\" location=\"Sheet1!A1\"/></hyperlinks>")};
  // The Print_Area name is not expected among the defined names below, and the constant 0.18 is.
  s.workbookExtra = "<definedNames><definedName name=\"Veri\">Sheet1!$A$1:$B$2,Sheet1!$D$4</definedName>"
                    "<definedName name=\"Sabit\">0.18</definedName><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Sheet1!$A$1:$C$3</definedName></definedNames>";
  // rId9 resolves the external hyperlink, and rId2 leads the importer to comments1.xml.
  s.parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId9\" Type=\"" + kRel + "/hyperlink\" Target=\"https://ornek.com.tr/a\" TargetMode=\"External\"/>"
      "<Relationship Id=\"rId2\" Type=\"" + kRel + "/comments\" Target=\"../comments1.xml\"/></Relationships>";
  // The comment on C3 is split into two runs; the note text joins them as "Not bir".
  s.parts["xl/comments1.xml"] = "<comments xmlns=\"" + kMain + "\"><authors><author>a</author></authors><commentList>"
                                "<comment ref=\"C3\" authorId=\"0\"><text><r><t>Not </t></r><r><t>bir</t></r></text></comment></commentList></comments>";
  auto snap = importOk(makePackage(s));
  const auto a1 = cellAt(snap, 0, 0).as_object();
  EXPECT_EQ(a1.at("v"), "Site");
  EXPECT_EQ(json::serialize(a1.at("p")),
            R"j({"id":"d","documentStyle":{},"body":{"dataStream":"Site\r\n","textRuns":[],"paragraphs":[{"startIndex":4,"paragraphStyle":{"horizontalAlign":0}}],"sectionBreaks":[{"startIndex":5}],"customDecorations":[],"customRanges":[{"startIndex":0,"endIndex":3,"rangeType":0,"rangeId":"hl-4-22","properties":{"url":"https://ornek.com.tr/a"}}]}})j");
  // A location-only hyperlink puts "#" plus the location into the cell value at B2, which had no
  // value before.
  EXPECT_EQ(cellAt(snap, 1, 1).at("v"), "#Sheet1!A1");
  EXPECT_EQ(json::serialize(resourceOf(snap, "SHEET_NOTE_PLUGIN")),
            R"j({"sheet-1":{"2":{"2":{"note":"Not bir","width":160,"height":100,"show":false,"row":2,"col":2}}}})j");
  // A name that is not a reference (a constant here) is kept as written, not dropped.
  EXPECT_EQ(json::serialize(resourceOf(snap, "SHEET_DEFINED_NAME_PLUGIN")),
            R"j({"dn-1":{"id":"dn-1","name":"Veri","formulaOrRefString":"Sheet1!$A$1:$B$2,Sheet1!$D$4","localSheetId":"AllDefaultWorkbook"},)j"
            R"j("dn-2":{"id":"dn-2","name":"Sabit","formulaOrRefString":"0.18","localSheetId":"AllDefaultWorkbook"}})j");
  // Resource order.
  std::vector<std::string> names;
  // Collects resource names in the order the snapshot lists them.
  for (const auto& r : snap.at("resources").as_array()) names.emplace_back(r.at("name").as_string());
  // No drawing, validation or conditional-format resource is expected here, because this package
  // has none of those.
  EXPECT_EQ(names, (std::vector<std::string>{"SHEET_NOTE_PLUGIN", "SHEET_DEFINED_NAME_PLUGIN", "TELVO_PAGE_SETUP", "TELVO_XLSX_PASSTHROUGH"}));
}

TEST(Import, DefaultFontBecomesSheetDefaultStyle) {
  PackageSpec s;
  s.sheets = {sheetXml("<row r=\"1\"><c r=\"A1\" s=\"2\"/></row>")};
  s.styles = kStyles;
  auto snap = importOk(makePackage(s));
  // Only the font name of font 0 is carried into the sheet's defaultStyle; size 11 is not.
  EXPECT_EQ(json::serialize(sheetOf(snap).at("defaultStyle")), R"j({"ff":"Calibri"})j");
}

TEST(Import, PicturesWithOneCellAnchor) {
  PackageSpec s;
  s.sheets = {sheetXml("", "<drawing r:id=\"rId1\"/>")};
  s.parts["xl/worksheets/_rels/sheet1.xml.rels"] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                                   "<Relationship Id=\"rId1\" Type=\"" + kRel + "/drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>";
  s.parts["xl/drawings/drawing1.xml"] =
      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + kRel + "\">"
      "<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
      "<xdr:ext cx=\"1905000\" cy=\"476250\"/><xdr:pic><xdr:blipFill><a:blip r:embed=\"rId1\"/></xdr:blipFill></xdr:pic><xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>";
  // The drawing's own rels resolve r:embed="rId1" to the image part.
  s.parts["xl/drawings/_rels/drawing1.xml.rels"] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                                   "<Relationship Id=\"rId1\" Type=\"" + kRel + "/image\" Target=\"../media/image1.png\"/></Relationships>";
  // The image bytes are text, so the expected data URI below is simply their base64 form.
  s.parts["xl/media/image1.png"] = "PNGDATA";
  // 64-pixel columns: 200 pixels end three columns on with 8 pixels left.
  auto bytes = makePackage(s);
  auto parts = detail::readAllParts(bytes).value();
  auto sheet = *parts.get("xl/worksheets/sheet1.xml");
  // defaultColWidth 8.5333333 ×7.5 gives 64 px columns, and defaultRowHeight 15 gives 20 px rows.
  // The inserted text needs sheetXml to produce a "<sheetData>" element.
  sheet.insert(sheet.find("<sheetData>"), "<sheetFormatPr defaultRowHeight=\"15\" defaultColWidth=\"8.5333333\"/>");
  parts.set("xl/worksheets/sheet1.xml", sheet);
  // cx 1905000 EMU / 9525 = 200 px: from column 1, three 64 px columns cover 192 px, ending in
  // column 4 at offset 8. cy 476250 / 9525 = 50 px: from row 2, two 20 px rows cover 40 px, ending
  // in row 4 at offset 10.
  auto snap = importOk(detail::writeZip(parts).value());
  const auto d = resourceOf(snap, "SHEET_DRAWING_PLUGIN").at("sheet-1");
  EXPECT_EQ(json::serialize(d.at("order")), R"j(["xlsx-img-sheet-1-0"])j");
  const auto& pic = d.at("data").at("xlsx-img-sheet-1-0");
  EXPECT_EQ(pic.at("anchorType"), "0");
  EXPECT_EQ(pic.at("source"), "data:image/png;base64,UE5HREFUQQ==");
  EXPECT_EQ(json::serialize(pic.at("sheetTransform").at("to")), R"j({"column":4,"columnOffset":8,"row":4,"rowOffset":10})j");
  EXPECT_EQ(pic.at("transform").at("width"), 200);
  // The original EMU extent is kept under the pass-through resource, next to the pixel transform.
  const auto pass = json::parse(std::string(resourceOf(snap, "TELVO_XLSX_PASSTHROUGH").is_null() ? "{}" : json::serialize(resourceOf(snap, "TELVO_XLSX_PASSTHROUGH"))));
  EXPECT_EQ(json::serialize(pass.at("sheets").at("sheet-1").at("images").at("xlsx-img-sheet-1-0").at("ext")), R"j({"cx":1905000,"cy":476250})j");
}

}  // namespace
}  // namespace telvo::excel::test

namespace telvo::excel::test {
namespace {
// Rows arrive out of order, row 5 appears twice, and A6 is given twice.
TEST(Import, CellsOutOfOrderAllKept) {
  auto snap = importOk(oneSheet("<row r=\"5\"><c r=\"C5\"><v>3</v></c><c r=\"A5\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>2</v></c></row>"
                                "<row r=\"5\"><c r=\"B5\"><v>4</v></c></row><row r=\"6\"><c r=\"A6\"><v>5</v></c><c r=\"A6\"><v>6</v></c></row>"));
  // Cells from both row-5 elements are merged, keys come out in ascending order, and the later A6
  // value (6) replaces the earlier one.
  EXPECT_EQ(json::serialize(sheetOf(snap).at("cellData")),
            R"j({"1":{"1":{"v":2}},"4":{"0":{"v":1},"1":{"v":4},"2":{"v":3}},"5":{"0":{"v":6}}})j");
}
}  // namespace
}  // namespace telvo::excel::test

namespace telvo::excel {
namespace {

TEST(Import, EveryDefinedNameComesBackWithItsScope) {
  test::PackageSpec spec;
  spec.sheets = {test::sheetXml(R"(<row r="1"><c r="A1"><v>2</v></c><c r="B1"><f>Oran*A1</f></c></row>)"), test::sheetXml("")};
  // Names the two sheets, so "Veri" in the formulas below refers to the first sheet.
  spec.names = {"Veri", "Diğer"};
  // Five names are given: a constant, a #REF!, a hidden sheet-scoped one, a function with commas,
  // and one scoped to localSheetId 7, which this two-sheet file does not have.
  spec.workbookExtra = R"(<definedNames><definedName name="Oran">0.18</definedName>)"
                       R"(<definedName name="Bozuk">#REF!</definedName>)"
                       R"(<definedName name="Toplam" localSheetId="1" hidden="1">SUM(Veri!$A$1:$A$9)&amp;""</definedName>)"
                       R"(<definedName name="Alan">OFFSET(Veri!$A$1,0,0,COUNTA(Veri!$A:$A),7)</definedName>)"
                       R"(<definedName name="Yok" localSheetId="7">Veri!$A$1</definedName></definedNames>)";
  auto book = importXlsxWorkbook(test::makePackage(spec));
  ASSERT_TRUE(book.ok());
  const auto& names = book.value()->sideRecords().definedNames;
  ASSERT_EQ(names.size(), 4u);  // a name of a sheet the file does not have goes
  // names[2] is Toplam; its localSheetId 1 is turned into the id of the sheet at index 1.
  EXPECT_EQ(names[2].localSheetId, book.value()->sheetAt(1).id());
  // Exports the imported workbook and reads back the written workbook.xml so the names can be
  // compared as written text.
  const auto wb = test::partOf(exportXlsxWorkbook(*book.value()).value().bytes, "xl/workbook.xml");
  for (const char* expected : {R"(<definedName name="Oran">0.18</definedName>)", R"(<definedName name="Bozuk">#REF!</definedName>)",
                               R"(<definedName name="Toplam" localSheetId="1" hidden="1">SUM(Veri!$A$1:$A$9)&amp;""</definedName>)",
                               // Commas inside a function are not a list of references.
                               R"(<definedName name="Alan">OFFSET(Veri!$A$1,0,0,COUNTA(Veri!$A:$A),7)</definedName>)"}) {
    EXPECT_NE(wb.find(expected), std::string::npos) << expected << "\n" << wb;
  }
  // The constant still calculates.
  kit::Kit kit;
  kit::formula::Engine engine(kit);
  // The workbook is moved into the kit, so book is not used after this.
  auto& added = kit.addWorkbook(std::move(book).value());
  engine.recalculateAll();
  // B1 is Oran*A1 = 0.18 × 2 = 0.36, calculated through the constant name.
  EXPECT_DOUBLE_EQ(added.sheetAt(0).cell(0, 1)->v.number, 0.36);
}

}  // namespace
}  // namespace telvo::excel

namespace telvo::excel {
namespace {

// A validation keeps its input message, error alert and flags through a save;
// time rules are written too; a stranger's record cannot add attributes.
TEST(Import, ValidationMessagesAndTimeRulesSurviveASave) {
  // Three rules: a time rule carrying every message attribute, a whole rule without an operator,
  // and a rule without a type that has only an input prompt.
  const std::string rules =
      R"(<dataValidations count="2"><dataValidation type="time" operator="greaterThan" allowBlank="1" showInputMessage="1")"
      R"( showErrorMessage="1" errorStyle="warning" errorTitle="Saat" error="Sabah 8&apos;den sonra &quot;olmalı&quot;")"
      R"( promptTitle="Giriş" prompt="Bir saat yazın" sqref="B2"><formula1>0.333333333333333</formula1></dataValidation>)"
      R"(<dataValidation type="whole" showErrorMessage="1" sqref="C1"><formula1>1</formula1><formula2>9</formula2></dataValidation>)"
      R"(<dataValidation showInputMessage="1" prompt="Adınızı yazın" sqref="D1"/></dataValidations>)";
  auto book = importXlsxWorkbook(test::makePackage([&] {
    test::PackageSpec s;
    s.sheets = {test::sheetXml("", rules)};
    return s;
  }()));
  ASSERT_TRUE(book.ok());
  // The first entry of the validations map holds this file's only sheet's list.
  auto& list = book.value()->sideRecords().validations.begin()->second;
  ASSERT_EQ(list.size(), 3u);
  list[1].rest["xlsx"].as_object()["onload\" x=\""] = "y";
  const auto sheet = test::partOf(exportXlsxWorkbook(*book.value()).value().bytes, "xl/worksheets/sheet1.xml");
  for (const char* expected :
       {R"(type="time" operator="greaterThan" allowBlank="1" showInputMessage="1" showErrorMessage="1" errorStyle="warning")",
        R"(errorTitle="Saat" error="Sabah 8'den sonra &quot;olmalı&quot;" promptTitle="Giriş" prompt="Bir saat yazın" sqref="B2")",
        R"(<dataValidation type="whole" operator="between" showErrorMessage="1" sqref="C1">)",
        R"(<dataValidation showInputMessage="1" prompt="Adınızı yazın" sqref="D1"/>)"}) {
    EXPECT_NE(sheet.find(expected), std::string::npos) << expected << "\n" << sheet;
  }
  EXPECT_EQ(sheet.find("onload"), std::string::npos);
}

}  // namespace
}  // namespace telvo::excel
