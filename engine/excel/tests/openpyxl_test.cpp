// An independent reader: Debian's openpyxl opens what we write and checks
// values, formulas, styles, merges, validations, names and page setup.

#include "excel/page_setup.hpp"
#include "test_util.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace telvo::excel::test {
namespace {

// Python checker run against the exported file. It gathers every mismatch instead of stopping at
// the first one, prints them all and exits with status 1, or prints exactly "ok" so the C++ side
// can compare the output. The defined-name lookup handles defined_names both as a mapping and as a
// list carrying definedName, whichever shape the installed openpyxl gives.
constexpr const char* kChecker = R"py(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
fails = []
def check(what, got, want):
    if got != want:
        fails.append(f"{what}: {got!r} != {want!r}")
ws = wb["Veri"]
check("number", ws["A1"].value, 1234.5)
check("text", ws["B1"].value, "Çağrı İşleri")
check("bool", ws["C1"].value, True)
check("formula", ws["D1"].value, "=SUM(A1:A2)+IF(A1>0,1,2)")
check("date format", ws["E1"].number_format, "mm-dd-yy")
check("custom format", ws["F1"].number_format, "#,##0.00 \"TL\"")
check("bold", ws["B1"].font.b, True)
check("font size", ws["B1"].font.sz, 14)
check("font colour", ws["B1"].font.color.rgb, "FFFF0000")
check("fill", ws["B1"].fill.fgColor.rgb, "FF00FF00")
check("fill type", ws["B1"].fill.fill_type, "solid")
check("align", ws["B1"].alignment.horizontal, "center")
check("wrap", ws["B1"].alignment.wrap_text, True)
check("border", ws["B1"].border.bottom.style, "thick")
check("merges", sorted(str(r) for r in ws.merged_cells.ranges), ["A3:C4"])
check("column width", ws.column_dimensions["B"].width, 20)
check("row height", ws.row_dimensions[2].height, 30)
check("freeze", ws.freeze_panes, "A2")
dvs = ws.data_validations.dataValidation
check("validation count", len(dvs), 1)
check("validation", (dvs[0].type, dvs[0].formula1, str(dvs[0].sqref)), ("list", '"Evet,Hayır"', "G1:G3"))
names = wb.defined_names
dn = names["Tablo"] if hasattr(names, "__getitem__") and not isinstance(names, list) else [d for d in names.definedName if d.name == "Tablo"][0]
check("defined name", dn.attr_text, "Veri!$A$1:$B$2")
check("print area", ws.print_area, ["$A$1:$C$10", "$E$1:$F$5"])
check("orientation", ws.page_setup.orientation, "landscape")
check("paper", int(ws.page_setup.paperSize), 8)
check("margin left", ws.page_margins.left, 1)
check("fit", ws.sheet_properties.pageSetUpPr.fitToPage, True)
check("fit width", int(ws.page_setup.fitToWidth), 1)
check("header", ws.oddHeader.center.text, "Başlık")
check("hidden sheet", wb["Gizli"].sheet_state, "hidden")
check("tab colour", wb["Gizli"].sheet_properties.tabColor.rgb, "FF112233")
if fails:
    print("\n".join(fails))
    sys.exit(1)
print("ok")
)py";

TEST(Openpyxl, ReadsWhatWeWrite) {
  // Skips rather than fails when python3 cannot import openpyxl, so the test only runs where the
  // independent reader is present.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
  // Snapshot indices are zero-based, so row 0 column 1 is B1, the merge over rows 2-3 and columns
  // 0-2 must come out as A3:C4, and ySplit 1 as freeze_panes "A2". The formula uses localised
  // function names that the checker expects back as SUM and IF. The resource data are JSON text
  // nested inside JSON, hence the escaped quotes. The list formula ["Evet","Hayır"] must become
  // the quoted list "Evet,Hayır", and the print area "A1:C10;E1:F5" must become two absolute
  // ranges.
  const auto snap = json::parse(R"j({
    "id":"w","name":"n","sheetOrder":["sheet-1","sheet-2"],
    "sheets":{
      "sheet-1":{"id":"sheet-1","name":"Veri",
        "freeze":{"xSplit":0,"ySplit":1,"startRow":1,"startColumn":0},
        "columnData":{"1":{"w":150}},"rowData":{"1":{"h":40}},
        "mergeData":[{"startRow":2,"startColumn":0,"endRow":3,"endColumn":2}],
        "cellData":{"0":{
          "0":{"v":1234.5},
          "1":{"v":"Çağrı İşleri","s":{"bl":1,"fs":14,"cl":{"rgb":"#FF0000"},"bg":{"rgb":"#00FF00"},"ht":2,"tb":3,"bd":{"b":{"s":13}}}},
          "2":{"v":1,"t":3},
          "3":{"f":"=TOPLA(A1:A2)+EĞER(A1>0,1,2)","v":3},
          "4":{"v":45292,"t":2,"s":{"n":{"pattern":"dd.mm.yyyy","xlsxBuiltin":14}}},
          "5":{"v":2,"s":{"n":{"pattern":"#,##0.00 \"TL\""}}}}}},
      "sheet-2":{"id":"sheet-2","name":"Gizli","hidden":1,"tabColor":"#112233"}},
    "resources":[
      {"name":"SHEET_DATA_VALIDATION_PLUGIN","data":"{\"sheet-1\":[{\"uid\":\"dv-1\",\"type\":\"list\",\"ranges\":[{\"startRow\":0,\"startColumn\":6,\"endRow\":2,\"endColumn\":6}],\"formula1\":\"[\\\"Evet\\\",\\\"Hayır\\\"]\"}]}"},
      {"name":"SHEET_DEFINED_NAME_PLUGIN","data":"{\"dn-1\":{\"id\":\"dn-1\",\"name\":\"Tablo\",\"formulaOrRefString\":\"Veri!$A$1:$B$2\"}}"},
      {"name":"TELVO_PAGE_SETUP_EDITS","data":"{\"sheet-1\":{\"printArea\":\"A1:C10;E1:F5\",\"orientation\":\"landscape\",\"paper\":\"A3\",\"margin\":\"wide\",\"fitToWidth\":1,\"header\":\"&CBaşlık\"}}"}]})j")
                        .as_object();
  auto out = exportXlsx(snap);
  // Shows the exporter's error detail when the export fails.
  ASSERT_TRUE(out.ok()) << out.error().detail;
  // The process id in both names keeps concurrent test processes from overwriting each other's
  // files.
  const auto path = std::filesystem::temp_directory_path() / ("telvo-openpyxl-" + std::to_string(::getpid()) + ".xlsx");
  const auto script = std::filesystem::temp_directory_path() / ("telvo-openpyxl-" + std::to_string(::getpid()) + ".py");
  {
    // The inner block closes both streams before python3 starts, so the files are complete on
    // disk. Binary mode writes the zip bytes unchanged.
    std::ofstream(path, std::ios::binary) << out.value().bytes;
    std::ofstream(script) << kChecker;
  }
  // Stderr is merged into stdout so a Python traceback appears in the failure message.
  const std::string cmd = "/usr/bin/python3 " + script.string() + " " + path.string() + " 2>&1";
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  // pclose returns the wait status of the shell, which is zero only when python3 exited with 0.
  const int rc = ::pclose(p);
  std::filesystem::remove(path);
  std::filesystem::remove(script);
  // The status catches a crash or failed checks. The exact "ok\n" comparison also catches stray
  // output from a run that otherwise passed.
  EXPECT_EQ(rc, 0) << output;
  EXPECT_EQ(output, "ok\n");
}

}  // namespace
}  // namespace telvo::excel::test
