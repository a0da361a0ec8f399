// Rule-based conversion: VBA snippets and the Python they become.

#include "util.hpp"
#include "vba/convert.hpp"

#include <gtest/gtest.h>

namespace telvo::vba {
namespace {

/// The converted procedure body of a snippet wrapped in `Sub T()`, without the def line.
std::string body(const std::string& snippet) {
  // Wraps the snippet in Sub T() inside a Document module and converts the whole module.
  const auto script = convertVbaModule({"M", ModuleKind::Document, "Sub T()\n" + snippet + "\nEnd Sub"});
  const auto def = script.find("def T():\n");
  if (def == std::string::npos) return "(no def) " + script;
  // Skipping the 9 characters of "def T():\n" leaves only the indented body; without a def, the
  // whole script is returned with a prefix so a failed comparison shows what came out.
  return script.substr(def + 9);
}

// name labels a failing case, vba is the input lines, python is the expected body with four-space
// indentation.
struct Snippet {
  const char* name;
  const char* vba;
  const char* python;
};

// Cell reads and writes become sayfa.oku and sayfa.yaz, Cells(row, col) goes through _adres, and
// named sheets through tablo.sayfa. Lines with no counterpart become "# ÇEVRİLEMEDİ:" notes, and a
// block left with only notes gets pass. A trailing comment is placed on its own line before its
// statement. For loops move the end by one in the direction of the step: To 1 Step -2 gives
// range(10, 1 - 1, -2).
const Snippet kSnippets[] = {
    {"cell write and read", "Range(\"B2\").Value = Range(\"A1\").Value * 2", "    sayfa.yaz(\"B2\", sayfa.oku(\"A1\") * 2)\n"},
    {"cells by number", "Cells(i, 3) = Cells(i + 1, 2).Value", "    sayfa.yaz(_adres(i, 3), sayfa.oku(_adres(i + 1, 2)))\n"},
    {"named sheet", "Worksheets(\"Veri\").Range(\"A1\") = \"ğüş\"", "    tablo.sayfa(\"Veri\").yaz(\"A1\", \"ğüş\")\n"},
    {"sheet variable", "Dim ws As Worksheet\nSet ws = Sheets(\"Özet\")\nws.Cells(1, 1).Value = 5",
     "    ws = None\n    ws = tablo.sayfa(\"Özet\")\n    ws.yaz(_adres(1, 1), 5)\n"},
    {"range of two cells", "Range(Cells(1, 1), Cells(2, 3)).ClearContents", "    sayfa.temizle(_adres(1, 1) + \":\" + _adres(2, 3))\n"},
    {"messages", "MsgBox \"Toplam: \" & t, vbInformation\nDebug.Print a; b",
     "    print(\"Toplam: \" + str(t))\n    print(a, b)\n"},
    {"declarations", "Dim n As Long, s As String, ok As Boolean, v\nConst KDV = 0.2\nDim a(10) As Double",
     "    n = 0\n    s = \"\"\n    ok = False\n    v = None\n    KDV = 0.2\n    a = [0] * (10 + 1)\n"},
    {"for with step", "Dim a(10)\nFor i = 10 To 1 Step -2\n  a(i) = i ^ 2\nNext i",
     "    a = [None] * (10 + 1)\n    for i in range(10, 1 - 1, -2):\n        a[i] = i ** 2\n"},
    {"if blocks", "If x = 1 And Not y Then\nz = 1\nElseIf x <> 2 Then\nz = 2\nElse\nz = 3\nEnd If",
     "    if x == 1 and not y:\n        z = 1\n    elif x != 2:\n        z = 2\n    else:\n        z = 3\n"},
    {"one-line if", "If x > 0 Then y = 1 Else y = 2", "    if x > 0:\n        y = 1\n    else:\n        y = 2\n"},
    {"do loops", "Do While i < 5\ni = i + 1\nLoop\nDo\ni = i - 1\nLoop Until i = 0",
     "    while i < 5:\n        i = i + 1\n    while True:\n        i = i - 1\n        if i == 0:\n            break\n"},
    {"select case", "Select Case n\nCase 1, 2\nk = \"az\"\nCase 3 To 5\nk = \"orta\"\nCase Is > 5\nk = \"çok\"\nCase Else\nk = \"\"\nEnd Select",
     "    _secim = n\n    if _secim == 1 or _secim == 2:\n        k = \"az\"\n    elif 3 <= _secim <= 5:\n        k = \"orta\"\n    elif _secim > 5:\n        k = \"çok\"\n    else:\n        k = \"\"\n"},
    {"string functions", "s = UCase(Left(ad, 3)) & Len(ad) & Mid(ad, 2, 1)",
     "    s = str(str(str(ad)[:3]).upper()) + str(len(ad)) + str(str(ad)[(2) - 1:(2) - 1 + (1)])\n"},
    {"texts joined before comparing", "If \"x\" & (a & 1) = b Then c = (1 + 2) * 3", "    if \"x\" + str((str(a) + str(1))) == b:\n        c = (1 + 2) * 3\n"},
    {"quotes in strings", "s = \"a \"\"b\"\" c\"", "    s = \"a \\\"b\\\" c\"\n"},
    {"comments", "' açıklama\nx = 1 ' sonra\nRem eski", "    # açıklama\n    # sonra\n    x = 1\n    # eski\n"},
    {"continued line", "x = 1 + _\n    2", "    x = 1 + 2\n"},
    {"exit and empty blocks", "For i = 1 To 3\nIf i = 2 Then Exit For\nNext", "    for i in range(1, 3 + 1):\n        if i == 2:\n            break\n"},
    {"no counterpart", "Application.ScreenUpdating = False\nOn Error Resume Next\nx = InputBox(\"?\")\nWith Range(\"A1\")\n.Font.Bold = True\nEnd With",
     "    # ÇEVRİLEMEDİ: Application.ScreenUpdating = False\n    # ÇEVRİLEMEDİ: On Error Resume Next\n"
     "    # ÇEVRİLEMEDİ: x = InputBox(\"?\")\n    # ÇEVRİLEMEDİ: With Range(\"A1\")\n    # ÇEVRİLEMEDİ: .Font.Bold = True\n"
     "    # ÇEVRİLEMEDİ: End With\n    pass\n"},
    {"block with only a note", "If x Then\nUnload Me\nEnd If", "    if x:\n        # ÇEVRİLEMEDİ: Unload Me\n        pass\n"},
};

// EXPECT_EQ does not stop the loop, so every snippet is checked and each failure is labelled by
// its name.
TEST(Convert, Snippets) {
  for (const auto& s : kSnippets) EXPECT_EQ(body(s.vba), s.python) << s.name;
}

// Converts a whole module with module-level state, a function with an optional argument and a Sub
// calling both. The result must match the stored hesap_converted.py byte for byte.
TEST(Convert, WholeModule) {
  const Module m{"Hesap", ModuleKind::Standard,
                 "Option Explicit\n"
                 "Dim sayac As Long\n"
                 "\n"
                 "' KDV ekler\n"
                 "Public Function KDVLI(ByVal tutar As Double, Optional oran As Double = 0.2) As Double\n"
                 "    KDVLI = tutar * (1 + oran)\n"
                 "End Function\n"
                 "\n"
                 "Private Function Oku(r As Long) As Variant\n"
                 "    Oku = Cells(r, 1).Value\n"
                 "End Function\n"
                 "\n"
                 "Sub Doldur()\n"
                 "    Dim i As Integer\n"
                 "    For i = 1 To 3\n"
                 "        Cells(i, 2).Value = KDVLI(Oku(i))\n"
                 "        sayac = sayac + 1\n"
                 "    Next i\n"
                 "    MsgBox \"Bitti\"\n"
                 "End Sub\n"};
  // The same text runs in the Python worker (run_converted_test.sh).
  EXPECT_EQ(convertVbaModule(m), test::readFile(test::dataPath("hesap_converted.py")));
}

TEST(Convert, UnbalancedBlocksStillCloseTheProcedure) {
  // An If and a For left open are closed at End Sub, with pass in the innermost block. The stray
  // Next and Loop after it become notes at column 0.
  const auto script = convertVbaModule({"M", ModuleKind::Class, "Sub A()\nIf x Then\nFor i = 1 To 2\nEnd Sub\nNext\nLoop"});
  EXPECT_NE(script.find("def A():\n    if x:\n        for i in range(1, 2 + 1):\n            pass\n"), std::string::npos) << script;
  EXPECT_NE(script.find("# ÇEVRİLEMEDİ: Next\n# ÇEVRİLEMEDİ: Loop\n"), std::string::npos) << script;
  // A class module's procedures are not called at the end.
  EXPECT_EQ(script.find("\nA()"), std::string::npos);
}

}  // namespace
}  // namespace telvo::vba
