// Conditional formats through xlsx: every kind of rule the kit holds is
// written, read back the same, and read by openpyxl; editing the rules of a
// file replaces the rules carried from it, and undo brings them back.

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "test_util.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace telvo::excel::test {
namespace {

// Imports xlsx bytes and records a failed import as a non-fatal expectation carrying the error
// detail. It returns nullptr on failure, so callers follow with ASSERT_TRUE on the pointer.
std::unique_ptr<kit::Workbook> importBook(const std::string& bytes) {
  auto book = importXlsxWorkbook(bytes);
  EXPECT_TRUE(book.ok()) << (book.ok() ? "" : book.error().detail);
  return book.ok() ? std::move(book.value()) : nullptr;
}

// Exports with default options. On failure it records the error detail and returns an empty
// string, so the later searches of the written part find nothing.
std::string exportBook(const kit::Workbook& book) {
  auto out = exportXlsxWorkbook(book, {});
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().detail);
  return out.ok() ? out.value().bytes : std::string();
}

// Writes the workbook bytes and the script to two temporary files, named after the process id, and
// runs the script with python3 with warnings ignored. The xlsx path is passed as argv[1], and the
// combined output is returned for an exact comparison.
std::string runPython(const std::string& bytes, const std::string& script) {
  const auto base = std::filesystem::temp_directory_path() / ("telvo-cf-" + std::to_string(::getpid()));
  const auto path = base.string() + ".xlsx", py = base.string() + ".py";
  std::ofstream(path, std::ios::binary) << bytes;
  std::ofstream(py) << script;
  std::string output;
  // stderr is merged into stdout, so a Python traceback shows up in the compared output instead of
  // being lost. If popen fails, the output stays empty.
  if (FILE* p = ::popen(("/usr/bin/python3 -W ignore " + py + " " + path + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) output += buf;
    ::pclose(p);
  }
  // Both temporary files are removed whatever the script printed or whether it ran at all.
  std::filesystem::remove(path);
  std::filesystem::remove(py);
  return output;
}

// Counts occurrences of needle, overlapping ones included, because each search resumes one
// character after the last match. For example, "aa" is found twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

// The rules in priority order, each as written by the kit (rule record, ranges, stop-if-true).
const char* const kRules[] = {
    R"j({"type":"highlightCell","subType":"number","operator":"between","value":[1,"$B$1"],"style":{"bg":{"rgb":"rgb(255,199,206)"},"bl":1}})j",
    R"j({"type":"highlightCell","subType":"containsText","text":"ara","style":{"it":1}})j",
    R"j({"type":"highlightCell","subType":"timePeriod","operator":"last7Days","style":{"bl":1}})j",
    R"j({"type":"highlightCell","subType":"containsBlanks","style":{"bl":1}})j",
    R"j({"type":"highlightCell","subType":"notContainsErrors","style":{"bl":1}})j",
    R"j({"type":"formula","formula":"MOD(ROW(),2)=1","style":{"bg":{"rgb":"rgb(0,255,0)"}}})j",
    R"j({"type":"duplicateValues","style":{"bl":1}})j",
    R"j({"type":"uniqueValues","style":{"bl":1}})j",
    R"j({"type":"rank","value":3,"isPercent":true,"isBottom":true,"style":{"bl":1}})j",
    R"j({"type":"average","operator":"lessThanOrEqual","stdDev":1,"style":{"bl":1}})j",
    R"j({"type":"dataBar","config":{"min":{"type":"num","value":0},"max":{"type":"percentile","value":90},"minLength":10,"maxLength":90,"isShowValue":false,"isGradient":true,"axisPosition":"automatic","positiveColor":"#63BE7B"}})j",
    R"j({"type":"colorScale","config":[{"value":{"type":"min"},"color":"#F8696B"},{"value":{"type":"percentile","value":50},"color":"#FFEB84"},{"value":{"type":"max"},"color":"#63BE7B"}]})j",
    R"j({"type":"iconSet","iconSet":"5Quarters","reverse":true,"isShowValue":true,"config":[{"value":{"type":"percent","value":0},"operator":"greaterThanOrEqual"},{"value":{"type":"percent","value":20},"operator":"greaterThanOrEqual"},{"value":{"type":"num","value":5},"operator":"greaterThan"},{"value":{"type":"percent","value":60},"operator":"greaterThanOrEqual"},{"value":{"type":"formula","value":"$B$2"},"operator":"greaterThanOrEqual"}]})j",
};

/// Rules of a sheet as "rule|ranges|stop" lines, styles left out (the file keeps them as dxf records).
std::vector<std::string> ruleLines(const kit::Workbook& book, const std::string& sheetId) {
  std::vector<std::string> out;
  // Conditional formats are held per sheet id. A sheet with no entry yields an empty vector, which
  // still compares equal to another empty result.
  const auto& all = book.sideRecords().conditionalFormats;
  const auto it = all.find(sheetId);
  if (it == all.end()) return out;
  for (const auto& f : it->second) {
    // The rule is taken from the kit's JSON form of the record, so the comparison sees what would
    // be serialized. Ranges and stopIfTrue are read from the record's remaining fields.
    auto rule = kit::toJson(f).at("rule").as_object();
    rule.erase("style");
    // One line per rule in stored order, shaped as rule JSON, then ranges JSON, then "stop" or
    // nothing. Equal vectors therefore mean the same order, the same ranges and the same stop
    // flags.
    out.push_back(json::serialize(rule) + "|" + json::serialize(f.rest.at("ranges")) + "|" +
                  (kit::truthy(f.rest.if_contains("stopIfTrue")) ? "stop" : ""));
  }
  return out;
}

TEST(ConditionalFormatXlsx, EveryKindIsWrittenAndReadBackInPriorityOrder) {
  // B1 holds the 5 that the first rule's "$B$1" bound points at; A1 gives the first range a value.
  auto book = importBook(oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>5</v></c></row>"));
  ASSERT_TRUE(book);
  const std::string sheetId = book->sheetAt(0).id();
  kit::Kit kit;
  // The kit takes ownership of the book; wb is the reference through which the kit's state is
  // later read and exported.
  auto& wb = kit.addWorkbook(std::move(book));
  // Added lowest priority first: each new rule goes on top.
  for (std::size_t i = std::size(kRules); i-- > 0;) {
    // Every rule gets the same two ranges, rows 0–9 of column 0 and the single cell at row 2,
    // column 2. The export expects these as "A1:A10 C3". Only the first rule has stopIfTrue set.
    json::object p{{"subUnitId", sheetId}, {"rule", json::parse(kRules[i])},
                   {"ranges", json::array{kit::rangeToJson({0, 0, 9, 0}), kit::rangeToJson({2, 2, 2, 2})}}, {"stopIfTrue", i == 0}};
    // The first rule is passed in the nested form, with stopIfTrue inside the rule object as well
    // as beside it. The openpyxl output must still show stop-if-true only on priority 1.
    if (i == 0) p["rule"] = json::object{{"rule", json::parse(kRules[i])}, {"stopIfTrue", true}};
    ASSERT_TRUE(kit.executeCommand("sheet.command.add-conditional-rule", std::move(p)).ok) << kRules[i];
  }
  // Taken before export so that the reimport can be compared against the kit's own records.
  const auto before = ruleLines(wb, sheetId);
  ASSERT_EQ(before.size(), std::size(kRules));
  const auto bytes = exportBook(wb);
  const auto sheet = partOf(bytes, "xl/worksheets/sheet1.xml");
  // One cfRule element per rule, so no rule is dropped or split by the export.
  EXPECT_EQ(countOf(sheet, "<cfRule "), std::size(kRules));
  // Both ranges share one conditionalFormatting element, and its sqref lists them separated by a
  // space.
  EXPECT_NE(sheet.find("sqref=\"A1:A10 C3\""), std::string::npos);

  auto again = importBook(bytes);
  ASSERT_TRUE(again);
  // Reimporting must give the same rules, ranges, order and stop flags. Styles are compared
  // separately below.
  EXPECT_EQ(ruleLines(*again, again->sheetAt(0).id()), before);
  // Styles come back through the file's differential formats.
  const auto& first = again->sideRecords().conditionalFormats.at(again->sheetAt(0).id()).front();
  // The top rule's fill and bold come back exactly as given, including the rgb() form of the
  // colour.
  EXPECT_EQ(json::serialize(first.rule->rest.at("style")), R"j({"bg":{"rgb":"rgb(255,199,206)"},"bl":1})j");

  // The openpyxl check is skipped when the module cannot be imported. Expectations that already
  // failed above still count.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
  // The script sorts the rules of all conditionalFormatting blocks by priority and prints one line
  // of attributes per rule. It also prints whether a dxfId is present, with extra fields for the
  // data bar, colour scale and icon set.
  const auto output = runPython(bytes, R"py(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
rules = sorted((r for cf in ws.conditional_formatting for r in cf.rules), key=lambda r: r.priority)
for r in rules:
    extra = ""
    if r.dataBar: extra = f"bar {[c.type for c in r.dataBar.cfvo]} {r.dataBar.color.rgb} show={r.dataBar.showValue}"
    if r.colorScale: extra = f"scale {[c.type for c in r.colorScale.cfvo]} {[c.rgb for c in r.colorScale.color]}"
    if r.iconSet: extra = f"icons {r.iconSet.iconSet} {[(c.type, c.val, c.gte) for c in r.iconSet.cfvo]} reverse={r.iconSet.reverse}"
    print(r.priority, r.type, r.operator, r.formula, r.text, r.timePeriod, r.rank, r.percent, r.bottom, r.aboveAverage, r.equalAverage, r.stdDev, r.stopIfTrue, r.dxfId is not None, extra)
)py");
  // Highlight kinds become cellIs, containsText, timePeriod, containsBlanks and notContainsErrors,
  // with formulas written relative to A1. Rank becomes top10 with percent and bottom set. The
  // lessThanOrEqual average becomes aboveAverage False, equalAverage True, stdDev 1. The three
  // visual kinds carry no dxf, and colours gain an FF alpha, so #63BE7B becomes FF63BE7B. In the
  // icon set, greaterThan writes gte False, while greaterThanOrEqual leaves gte unset.
  EXPECT_EQ(output,
            "1 cellIs between ['1', '$B$1'] None None None None None None None None True True \n"
            "2 containsText containsText ['NOT(ISERROR(SEARCH(\"ara\",A1)))'] ara None None None None None None None None True \n"
            "3 timePeriod None ['AND(TODAY()-FLOOR(A1,1)<=6,FLOOR(A1,1)<=TODAY())'] None last7Days None None None None None None None True \n"
            "4 containsBlanks None ['LEN(TRIM(A1))=0'] None None None None None None None None None True \n"
            "5 notContainsErrors None ['NOT(ISERROR(A1))'] None None None None None None None None None True \n"
            "6 expression None ['MOD(ROW(),2)=1'] None None None None None None None None None True \n"
            "7 duplicateValues None [] None None None None None None None None None True \n"
            "8 uniqueValues None [] None None None None None None None None None True \n"
            "9 top10 None [] None None 3 True True None None None None True \n"
            "10 aboveAverage None [] None None None None None False True 1 None True \n"
            "11 dataBar None [] None None None None None None None None None False bar ['num', 'percentile'] FF63BE7B show=False\n"
            "12 colorScale None [] None None None None None None None None None False scale ['min', 'percentile', 'max'] ['FFF8696B', 'FFFFEB84', 'FF63BE7B']\n"
            "13 iconSet None [] None None None None None None None None None False icons 5Quarters [('percent', 0.0, None), ('percent', 20.0, None), ('num', 5.0, False), ('percent', 60.0, None), ('formula', '$B$2', None)] reverse=True\n");
}

TEST(ConditionalFormatXlsx, EditingTheRulesOfAFileReplacesItsCarriedRulesUntilUndone) {
  // A colour scale on A1:A6 at priority 1, exactly as the file carries it. The test then looks for
  // this text verbatim in the export.
  const std::string carried =
      "<conditionalFormatting sqref=\"A1:A6\"><cfRule type=\"colorScale\" priority=\"1\"><colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/>"
      "<color rgb=\"FFF8696B\"/><color rgb=\"FF63BE7B\"/></colorScale></cfRule></conditionalFormatting>";
  // The carried block is given to oneSheet as extra sheet content next to a single value in A1.
  auto book = importBook(oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", carried));
  ASSERT_TRUE(book);
  const std::string sheetId = book->sheetAt(0).id();
  kit::Kit kit;
  auto& wb = kit.addWorkbook(std::move(book));
  // Exports afresh on each call, so every check sees the kit's current state after each edit, undo
  // and redo.
  auto written = [&] { return partOf(exportBook(wb), "xl/worksheets/sheet1.xml"); };
  // With no edits, the file's conditional formatting is written back verbatim.
  EXPECT_NE(written().find(carried), std::string::npos) << "the file's rules are written as they came";

  // Rows 0–5 of column 1, which is written as B1:B6.
  json::object p{{"subUnitId", sheetId}, {"ranges", json::array{kit::rangeToJson({0, 1, 5, 1})}},
                 {"rule", json::parse(R"({"type":"duplicateValues","style":{"bl":1}})")}};
  ASSERT_TRUE(kit.executeCommand("sheet.command.add-conditional-rule", std::move(p)).ok);
  auto sheet = written();
  // After one edit, the carried text is no longer copied. Both rules are written from the model
  // instead, and the count of two shows the carried rule is not written twice.
  EXPECT_EQ(sheet.find(carried), std::string::npos);
  EXPECT_EQ(countOf(sheet, "<cfRule "), 2u);
  // The new rule is on top at priority 1 and takes the first differential format, dxfId 0.
  EXPECT_NE(sheet.find("<conditionalFormatting sqref=\"B1:B6\"><cfRule type=\"duplicateValues\" dxfId=\"0\" priority=\"1\"/>"), std::string::npos) << sheet;
  // The carried colour scale is renumbered to priority 2 below the new rule, and its range is
  // unchanged.
  EXPECT_NE(sheet.find("<conditionalFormatting sqref=\"A1:A6\"><cfRule type=\"colorScale\" priority=\"2\">"), std::string::npos) << sheet;

  // Undoing the only edit must restore the verbatim carried block with a single rule.
  ASSERT_TRUE(kit.undo());
  sheet = written();
  EXPECT_NE(sheet.find(carried), std::string::npos) << "undo brings the file's own rules back";
  EXPECT_EQ(countOf(sheet, "<cfRule "), 1u);
  // Redo goes back to the model-written pair of rules.
  ASSERT_TRUE(kit.redo());
  EXPECT_EQ(countOf(written(), "<cfRule "), 2u);
}

}  // namespace
}  // namespace telvo::excel::test

namespace telvo::excel::test {
namespace {

// Rule formats given in theme colours (as Excel's presets are) take the
// default theme's colour with its tint; strike and borders come along.
TEST(ConditionalFormatXlsx, RuleFormatsReadThemeColoursStrikeAndBorders) {
  // Differential format 0 has strike, a theme-1 font colour, a theme-7 fill with a tint of about
  // 0.4 and a thin red bottom border. Format 1 has only a theme-4 fill with a tint of -0.5.
  const auto styles = styleSheet("", "<font><sz val=\"11\"/></font>", "<fill><patternFill patternType=\"none\"/></fill>", "<border/>", "<xf/>",
                                 "<dxf><font><strike/><color theme=\"1\"/></font><fill><patternFill><bgColor theme=\"7\" tint=\"0.39994506668294322\"/></patternFill></fill>"
                                 "<border><bottom style=\"thin\"><color rgb=\"FFFF0000\"/></bottom></border></dxf>"
                                 "<dxf><fill><patternFill><bgColor theme=\"4\" tint=\"-0.5\"/></patternFill></fill></dxf>");
  // Two rules on A1:A3 that point at differential formats 0 and 1 in turn.
  auto snap = importOk(oneSheet("", "<conditionalFormatting sqref=\"A1:A3\"><cfRule type=\"duplicateValues\" dxfId=\"0\" priority=\"1\"/>"
                                    "<cfRule type=\"uniqueValues\" dxfId=\"1\" priority=\"2\"/></conditionalFormatting>", styles));
  // The imported snapshot keeps conditional formats in a plugin resource keyed by the importer's
  // sheet id, "sheet-1".
  const auto cfs = resourceOf(snap, "SHEET_CONDITIONAL_FORMATTING_PLUGIN").at("sheet-1").as_array();
  ASSERT_EQ(cfs.size(), 2u);
  // Accent 4 (#FFC000) lightened by 40 %; text 1 is black; accent 1 (#4472C4) darkened by half.
  EXPECT_EQ(json::serialize(cfs[0].at("rule").at("style")),
            R"j({"bg":{"rgb":"rgb(255,217,102)"},"cl":{"rgb":"rgb(0,0,0)"},"st":{"s":1},"bd":{"b":{"s":1,"cl":{"rgb":"#FF0000"}}}})j");
  EXPECT_EQ(json::serialize(cfs[1].at("rule").at("style")), R"j({"bg":{"rgb":"rgb(32,56,100)"}})j");
}

}  // namespace
}  // namespace telvo::excel::test

namespace telvo::excel::test {
namespace {

// The 2010 extension: data bar details joined to their rule by id, and rules only the extension holds.
TEST(ConditionalFormatXlsx, ExtensionRulesAndDataBarDetailsAreRead) {
  // This id joins the main-part data bar rule to its details in the extension list.
  const std::string guid = "{0A1B2C3D-0000-4000-8000-000000000001}";
  // The main part holds only a data bar rule at priority 2 that points at the id. The extension
  // holds that bar's details, an icon set at priority 1 and an expression at priority 3 with its
  // own inline differential format; both exist only in the extension.
  const std::string tail =
      "<conditionalFormatting sqref=\"A1:A6\"><cfRule type=\"dataBar\" priority=\"2\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/>"
      "<color rgb=\"FF638EC6\"/></dataBar><extLst><ext uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:id>" + guid + "</x14:id></ext></extLst></cfRule></conditionalFormatting>"
      "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
      "<x14:conditionalFormattings xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
      "<x14:conditionalFormatting><x14:cfRule type=\"dataBar\" id=\"" + guid + "\"><x14:dataBar minLength=\"0\" maxLength=\"100\" gradient=\"0\" axisPosition=\"middle\">"
      "<x14:cfvo type=\"autoMin\"/><x14:cfvo type=\"num\"><xm:f>$H$1</xm:f></x14:cfvo><x14:negativeFillColor rgb=\"FFFF0000\"/><x14:axisColor rgb=\"FF000000\"/>"
      "</x14:dataBar></x14:cfRule><xm:sqref>A1:A6</xm:sqref></x14:conditionalFormatting>"
      "<x14:conditionalFormatting><x14:cfRule type=\"iconSet\" priority=\"1\" id=\"{X}\"><x14:iconSet iconSet=\"3Stars\" custom=\"0\">"
      "<x14:cfvo type=\"percent\"><xm:f>0</xm:f></x14:cfvo><x14:cfvo type=\"percent\"><xm:f>33</xm:f></x14:cfvo><x14:cfvo type=\"percent\" gte=\"0\"><xm:f>67</xm:f></x14:cfvo>"
      "</x14:iconSet></x14:cfRule><xm:sqref>B1:B6</xm:sqref></x14:conditionalFormatting>"
      "<x14:conditionalFormatting><x14:cfRule type=\"expression\" priority=\"3\" id=\"{Y}\"><xm:f>A1&gt;'Veri 2'!$A$1</xm:f>"
      "<x14:dxf><font><b/></font></x14:dxf></x14:cfRule><xm:sqref>C1:C6</xm:sqref></x14:conditionalFormatting>"
      "</x14:conditionalFormattings></ext></extLst>";
  auto snap = importOk(oneSheet("", tail));
  const auto cfs = resourceOf(snap, "SHEET_CONDITIONAL_FORMATTING_PLUGIN").at("sheet-1").as_array();
  // Three rules, not four: the extension's data bar record is merged into the main-part rule with
  // the same id.
  ASSERT_EQ(cfs.size(), 3u);
  // Rules come out in priority order: icon set, then data bar, then expression. gte="0" on the
  // third threshold turns it into greaterThan, and the other thresholds default to
  // greaterThanOrEqual.
  EXPECT_EQ(json::serialize(cfs[0].at("rule")),
            R"j({"type":"iconSet","iconSet":"3Stars","reverse":false,"isShowValue":true,"config":[{"value":{"type":"percent","value":0},"operator":"greaterThanOrEqual"},{"value":{"type":"percent","value":33},"operator":"greaterThanOrEqual"},{"value":{"type":"percent","value":67},"operator":"greaterThan"}]})j");
  // The extension supplies autoMin, the lengths, gradient 0 as isGradient false, the axis position
  // and the negative and axis colours. The max keeps "$H$1" as text, and every colour loses its FF
  // alpha.
  EXPECT_EQ(json::serialize(cfs[1].at("rule")),
            R"j({"type":"dataBar","config":{"min":{"type":"autoMin"},"max":{"type":"num","value":"$H$1"},"minLength":0,"maxLength":100,"isShowValue":true,"isGradient":false,"axisPosition":"middle","positiveColor":"#638EC6","negativeColor":"#FF0000","axisColor":"#000000"}})j");
  // The escaped &gt; is read as ">", and the quoted sheet name stays intact. The inline bold
  // becomes bl 1.
  EXPECT_EQ(json::serialize(cfs[2].at("rule")), R"j({"type":"formula","formula":"A1>'Veri 2'!$A$1","style":{"bl":1}})j");
  // C1:C6 is column 2, rows 0 through 5.
  EXPECT_EQ(json::serialize(cfs[2].at("ranges")), R"j([{"startRow":0,"startColumn":2,"endRow":5,"endColumn":2}])j");
}

}  // namespace
}  // namespace telvo::excel::test
