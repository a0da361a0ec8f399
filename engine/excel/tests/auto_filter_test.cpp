// The AutoFilter through a round trip: criteria read into the model, rows the
// file hid marked as filtered, the element written back (what the model does
// not know as it came), following column inserts, and read by openpyxl.

#include "kit/kit.hpp"
#include "kit/json_util.hpp"
#include "test_util.hpp"

#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace telvo::excel::test {
namespace {

// Six filtered columns, one criterion of each kind; row 3 hidden by the filter.
const std::string kFilter =
    "<autoFilter ref=\"A1:F6\">"
    "<filterColumn colId=\"0\"><filters blank=\"1\"><filter val=\"cam\"/><filter val=\"çay\"/></filters></filterColumn>"
    "<filterColumn colId=\"1\"><customFilters and=\"1\"><customFilter operator=\"greaterThan\" val=\"5\"/>"
    "<customFilter operator=\"lessThan\" val=\"50\"/></customFilters></filterColumn>"
    "<filterColumn colId=\"2\"><top10 top=\"0\" percent=\"1\" val=\"20\"/></filterColumn>"
    "<filterColumn colId=\"3\"><dynamicFilter type=\"aboveAverage\" val=\"12.5\"/></filterColumn>"
    "<filterColumn colId=\"4\"><colorFilter dxfId=\"0\"/></filterColumn>"
    "<filterColumn colId=\"5\"><iconFilter iconSet=\"3Arrows\" iconId=\"1\"/></filterColumn>"
    "</autoFilter>";

// Builds a one-sheet package of six rows by six columns, where each cell holds its row times ten
// (so A2 to F2 hold 20). Row 3 is marked hidden, kFilter is placed in the sheet, and the style
// part has a single dxf: the red fill that column 4's colorFilter dxfId="0" refers to.
std::string package() {
  std::string rows;
  for (int r = 1; r <= 6; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"" + (r == 3 ? " hidden=\"1\"" : "") + ">";
    for (char c = 'A'; c <= 'F'; ++c) rows += std::string("<c r=\"") + c + std::to_string(r) + "\"><v>" + std::to_string(r * 10) + "</v></c>";
    rows += "</row>";
  }
  const auto styles = styleSheet("", "<font/>", "<fill><patternFill patternType=\"none\"/></fill>", "<border/>", "<xf/>",
                                 "<dxf><fill><patternFill><bgColor rgb=\"FFFF0000\"/></patternFill></fill></dxf>");
  return oneSheet(rows, kFilter, styles);
}

// Returns the filter stored for "sheet-1" in the filters resource, or an empty object when the
// resource or the sheet entry is missing; the ASSERT_FALSE in the first test catches that empty
// object.
json::object filterOf(const json::object& snap) {
  const auto r = resourceOf(snap, kit::kFiltersResource);
  return r.is_object() && r.get_object().contains("sheet-1") ? r.get_object().at("sheet-1").get_object() : json::object{};
}

// Renders each column as "colId:kind " with a trailing space, for example "0:values 1:custom ", so
// a whole filter can be compared as one string.
std::string kinds(const json::object& filter) {
  std::string out;
  for (const auto& c : filter.at("columns").get_array()) {
    out += std::to_string(c.at("colId").to_number<int>()) + ":" + std::string(c.at("kind").get_string()) + " ";
  }
  return out;
}

// Writes the workbook and the script to temp files named after the process id, then runs python3
// with the workbook path as its argument. It returns stdout and stderr combined, and removes both
// files after the run.
std::string runPython(const std::string& bytes, const char* script) {
  const auto base = std::filesystem::temp_directory_path() / ("telvo-filter-" + std::to_string(::getpid()));
  const auto path = base.string() + ".xlsx", py = base.string() + ".py";
  std::ofstream(path, std::ios::binary) << bytes;
  std::ofstream(py) << script;
  std::string output;
  FILE* p = ::popen(("/usr/bin/python3 " + py + " " + path + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  ::pclose(p);
  std::filesystem::remove(path);
  std::filesystem::remove(py);
  return output;
}

TEST(AutoFilter, CriteriaAreModelledAndFilteredRowsKeptApart) {
  const auto snap = importOk(package());
  const auto f = filterOf(snap);
  ASSERT_FALSE(f.empty());
  // This is the ref A1:F6 with rows and columns counted from zero.
  EXPECT_EQ(kit::rangeFromJson(f.if_contains("range")), (kit::CellRange{0, 0, 5, 5}));
  // The iconFilter has no model kind, so column 5 reads as "unknown".
  EXPECT_EQ(kinds(f), "0:values 1:custom 2:top10 3:dynamic 4:color 5:unknown ");
  const auto& cols = f.at("columns").get_array();
  EXPECT_EQ(json::serialize(cols[0].at("values")), R"(["cam","çay"])");
  EXPECT_EQ(cols[0].at("blank"), json::value(true));
  EXPECT_EQ(cols[2].at("top"), json::value(false));
  EXPECT_EQ(cols[2].at("percent"), json::value(true));
  // The dxf's bgColor FFFF0000 comes out as "#FF0000", without the alpha byte.
  EXPECT_EQ(cols[4].at("color"), json::value("#FF0000"));
  // Row 3 is the filter's, not hidden by hand.
  const auto& row = sheetOf(snap).at("rowData").at("2").get_object();
  // rowData keys count from zero, so "2" is row 3; it is marked fh, as hidden by the filter, and
  // does not carry hd.
  EXPECT_EQ(row.at("fh"), json::value(1));
  EXPECT_FALSE(row.contains("hd"));
  // Nothing of it is carried as well.
  const auto pass = resourceOf(snap, "TELVO_XLSX_PASSTHROUGH");
  // Because the filter is modelled, the passthrough resource must hold no copy of it.
  EXPECT_EQ(json::serialize(pass).find("autoFilter"), std::string::npos);
}

TEST(AutoFilter, WrittenBackAsItCameAndFollowingEdits) {
  const auto snap = importOk(package());
  auto out = exportXlsx(snap);
  ASSERT_TRUE(out.ok()) << out.error().detail;
  std::string sheet = partOf(out.value().bytes, "xl/worksheets/sheet1.xml");
  // With no edits, the ref and the criteria come back as written.
  EXPECT_NE(sheet.find("<autoFilter ref=\"A1:F6\">"), std::string::npos) << sheet;
  // Criteria the model does not know, and attributes it does not read, stay.
  EXPECT_NE(sheet.find("<iconFilter iconSet=\"3Arrows\" iconId=\"1\"/>"), std::string::npos);
  EXPECT_NE(sheet.find("<dynamicFilter type=\"aboveAverage\" val=\"12.5\"/>"), std::string::npos);
  EXPECT_NE(sheet.find("<row r=\"3\" hidden=\"1\">"), std::string::npos);
  const std::string styles = partOf(out.value().bytes, "xl/styles.xml");
  // The dxf behind the kept colour filter survives the rebuilt style part.
  EXPECT_NE(styles.find("FFFF0000"), std::string::npos);

  // Edited in the kit: a column inserted at B, the first column's criterion replaced, a colour filter on the new column.
  kit::Kit kit;
  auto* book = kit.createWorkbook(snap).value();
  // Inserting a column at index 1 (B) widens the ref from A1:F6 to A1:G6 and moves colIds 1 to 5
  // up by one. The custom filter therefore becomes colId 2, and the icon filter becomes colId 6.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-col", {{"subUnitId", "sheet-1"}, {"range", kit::rangeToJson({0, 1, 0, 1})}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-filter-criteria",
                                 {{"subUnitId", "sheet-1"}, {"col", 0}, {"criteria", json::parse(R"({"kind":"values","values":["10","60"]})")}}));
  // Column 1 is the newly inserted column, so this colour needs a new dxf in the rebuilt style
  // part.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-filter-criteria",
                                 {{"subUnitId", "sheet-1"}, {"col", 1}, {"criteria", json::parse(R"({"kind":"color","color":"#00B050"})")}}));
  auto edited = exportXlsxWorkbook(*book);
  ASSERT_TRUE(edited.ok()) << edited.error().detail;
  sheet = partOf(edited.value().bytes, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<autoFilter ref=\"A1:G6\">"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<filterColumn colId=\"0\"><filters><filter val=\"10\"/><filter val=\"60\"/></filters></filterColumn>"),
            std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<filterColumn colId=\"6\"><iconFilter"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<filterColumn colId=\"2\"><customFilters and=\"1\">"), std::string::npos) << sheet;

  // Skips only the openpyxl check when python3 or openpyxl is not available; every assertion above
  // has already run by this point.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
  // An independent reader checks the edited export: the shifted colIds, the new values, the custom
  // and top10 details, the new colour's fill (fgColor FF00B050), the kept colour's fill (bgColor
  // FFFF0000), the icon filter, and that rows 2 to 6 are hidden.
  const auto said = runPython(edited.value().bytes, R"py(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
af = ws.auto_filter
cols = {c.colId: c for c in af.filterColumn}
fails = []
def check(what, got, want):
    if got != want:
        fails.append(f"{what}: {got!r} != {want!r}")
check("ref", af.ref, "A1:G6")
check("columns", sorted(cols), [0, 1, 2, 3, 4, 5, 6])
check("values", list(cols[0].filters.filter), ["10", "60"])
check("custom and", cols[2].customFilters._and, True)
check("custom", [(f.operator, f.val) for f in cols[2].customFilters.customFilter], [("greaterThan", "5"), ("lessThan", "50")])
check("top10", (cols[3].top10.top, cols[3].top10.percent, cols[3].top10.val), (False, True, 20))
check("dynamic", cols[4].dynamicFilter.type, "aboveAverage")
new = wb._differential_styles[cols[1].colorFilter.dxfId]
check("new colour", new.fill.fgColor.rgb, "FF00B050")
old = wb._differential_styles[cols[5].colorFilter.dxfId]
check("kept colour", old.fill.bgColor.rgb, "FFFF0000")
check("icon", (cols[6].iconFilter.iconSet, cols[6].iconFilter.iconId), ("3Arrows", 1))
check("hidden rows", sorted(r for r, d in ws.row_dimensions.items() if d.hidden), [2, 3, 4, 5, 6])
print("\n".join(fails) if fails else "ok")
)py");
  // The script prints "ok", or one line for each mismatch, so a failure shows every value that
  // differs.
  EXPECT_EQ(said, "ok\n");
}

}  // namespace
}  // namespace telvo::excel::test
