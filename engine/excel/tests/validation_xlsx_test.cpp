// Data validations through a file and back: openpyxl writes a workbook with
// every kind of rule, we import and export it, and openpyxl must read the
// same rules (types, operators, formulas, cells, flags and messages).

#include "test_util.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace telvo::excel::test {
namespace {

// Python helper with two modes. write builds a sheet named Doğrulama holding eight rules over
// seven types, saves it to argv[2] and dumps their normalized form to argv[3]. read loads argv[2]
// and compares its rules with that dump, printing both and exiting 1 on a difference, else
// printing ok. rules sorts each rule's cell ranges and the rule list itself, so a changed order
// after a round trip is not counted as a difference.
constexpr const char* kScript = R"py(
import sys, json, openpyxl
from openpyxl.worksheet.datavalidation import DataValidation

def rules(ws):
    out = []
    for dv in ws.data_validations.dataValidation:
        out.append({"type": dv.type, "operator": dv.operator, "f1": dv.formula1, "f2": dv.formula2,
                    "sqref": sorted(str(dv.sqref).split()), "allowBlank": bool(dv.allow_blank),
                    "showErrorMessage": bool(dv.showErrorMessage), "errorStyle": dv.errorStyle,
                    "errorTitle": dv.errorTitle, "error": dv.error, "promptTitle": dv.promptTitle, "prompt": dv.prompt,
                    "hideDropDown": bool(dv.showDropDown)})
    return sorted(out, key=lambda r: json.dumps(r, sort_keys=True))

if sys.argv[1] == "write":
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Doğrulama"
    ws["D1"], ws["D2"] = "Kırmızı", "Yeşil"
    def add(dv, ref):
        ws.add_data_validation(dv)
        for part in ref.split():
            dv.add(part)
    add(DataValidation(type="list", formula1='"Evet,Hayır"', allow_blank=True, showErrorMessage=True,
                       errorTitle="Hatalı", error="Evet ya da Hayır"), "B2:B4")
    add(DataValidation(type="list", formula1="$D$1:$D$2", showErrorMessage=True, showDropDown=True), "E2:E3")
    add(DataValidation(type="whole", operator="between", formula1="1", formula2="10", showErrorMessage=True,
                       errorStyle="warning", promptTitle="Adet", prompt="1 ile 10 arası", showInputMessage=True), "C2:C10 F1")
    add(DataValidation(type="decimal", operator="greaterThan", formula1="0.5", showErrorMessage=True, errorStyle="information"), "G2")
    add(DataValidation(type="date", operator="lessThanOrEqual", formula1="45658", showErrorMessage=True), "H2:H5")
    add(DataValidation(type="time", operator="between", formula1="0.25", formula2="0.75", showErrorMessage=True), "I2")
    add(DataValidation(type="textLength", operator="lessThan", formula1="5", showErrorMessage=True), "J2:K3")
    add(DataValidation(type="custom", formula1="ISNUMBER(L2)", showErrorMessage=True), "L2:L4")
    wb.save(sys.argv[2])
    with open(sys.argv[3], "w") as f:
        json.dump(rules(ws), f)
else:
    wb = openpyxl.load_workbook(sys.argv[2])
    got = rules(wb["Doğrulama"])
    want = json.load(open(sys.argv[3]))
    if got != want:
        print("got ", json.dumps(got, ensure_ascii=False))
        print("want", json.dumps(want, ensure_ascii=False))
        sys.exit(1)
    print("ok")
)py";

// Runs a shell command with stderr merged into stdout and returns what it printed. A non-zero exit
// adds the prefix "failed: ", and a failed popen returns a fixed message, so either differs from
// any expected output.
std::string run(const std::string& cmd) {
  std::string output;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  return ::pclose(p) == 0 ? output : "failed: " + output;
}

TEST(ValidationXlsx, OpenpyxlReadsTheRulesItWrote) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
  // One directory per process holds the script, both workbooks and the rules dump.
  const auto dir = std::filesystem::temp_directory_path() / ("telvo-dv-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto script = (dir / "dv.py").string(), source = (dir / "in.xlsx").string(), written = (dir / "out.xlsx").string(),
             rules = (dir / "rules.json").string();
  std::ofstream(script) << kScript;
  // write mode prints nothing on success, so any output, a traceback included, fails here.
  ASSERT_EQ(run("/usr/bin/python3 " + script + " write " + source + " " + rules), "");

  auto snap = importXlsx(readFile(source));
  ASSERT_TRUE(snap.ok()) << snap.error().detail;
  // The list rule arrives cell by cell, each with both items.
  const auto dv = resourceOf(snap.value(), "SHEET_DATA_VALIDATION_PLUGIN");
  ASSERT_TRUE(dv.is_object());
  const auto& bySheet = dv.as_object();
  int listCells = 0;
  for (const auto& r : bySheet.at("sheet-1").as_array()) {
    const auto& o = r.as_object();
    // The quoted list "Evet,Hayır" appears in formula1 as a JSON array of its two items. B2:B4
    // covers three cells, hence the expected count of three.
    if (o.at("type") == "list" && o.at("formula1") == "[\"Evet\",\"Hayır\"]") ++listCells;
  }
  EXPECT_EQ(listCells, 3);

  // Exported from the snapshot, not from the model, so the snapshot form of every rule must carry
  // all the fields the read check compares.
  auto out = exportXlsx(snap.value());
  ASSERT_TRUE(out.ok()) << out.error().detail;
  std::ofstream(written, std::ios::binary) << out.value().bytes;
  // read mode compares against the dump made from the source workbook, so openpyxl must see the
  // same rules in the exported file as in its own.
  EXPECT_EQ(run("/usr/bin/python3 " + script + " read " + written + " " + rules), "ok\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace telvo::excel::test
