// Every project of the corpus reads into the modules its source lists, with
// the code page it declares and the source text of its macros.

#include "util.hpp"
#include "vba/vba.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace telvo::vba {
namespace {

// One corpus entry: the file the project is read from, the code page the reader must report, and
// the single module whose macro text is compared in full.
struct CorpusCase {
  const char* file;
  std::uint16_t codePage;
  /// "kind:name" in the order the reader sorts them.
  std::vector<std::string> modules;
  // Matched against the reader's decoded module name; document modules with any other name must
  // read as empty code.
  const char* withCode;  ///< the one module holding code
  // Expected text after the reader's cleaning: LF line ends, module attribute lines gone,
  // procedure attribute lines kept (as in SimpleMacro.xlsm).
  const char* code;
};

// Built on each call because the cases hold std::string vectors that a constant initializer list
// could not share.
std::vector<CorpusCase> corpusCases() {
  // Three sheets plus the workbook, already in the reader's alphabetical order inside the document
  // kind.
  const std::vector<std::string> sheets3{"document:Sheet1", "document:Sheet2", "document:Sheet3", "document:ThisWorkbook"};
  // Puts the standard module in front of the shared document list, since standard modules sort
  // before documents.
  auto with = [](std::string first, std::vector<std::string> rest) {
    rest.insert(rest.begin(), std::move(first));
    return rest;
  };
  return {
      {"SimpleMacro.xlsm", 1252, with("standard:Module1", sheets3), "Module1",
       "Sub TestMacro()\n"
       "Attribute TestMacro.VB_Description = \"This is a test macro\"\n"
       "Attribute TestMacro.VB_ProcData.VB_Invoke_Func = \" \\n14\"\n"
       "'\n' TestMacro Macro\n' This is a test macro\n'\n\n'\n"
       "    ActiveCell.FormulaR1C1 = \"This is a macro workbook\"\n    Range(\"A2\").Select\nEnd Sub"},
      {"ExcelWithAttachments.xlsm", 1251, with("standard:Module1", sheets3), "Module1",
       "Sub macro_excel()\n'Новый год, Happy New Year, йўилдан йўилга\nEnd Sub"},
      {"45431.xlsm", 950, with("standard:Module1", sheets3), "Module1", "Sub Button1_Click()\n    MsgBox \"bingo\"\nEnd Sub"},
      {"issue281.xlsm", 932, with("standard:testVBA", sheets3), "testVBA", "Public Sub test()\n    MsgBox \"Hello from vba!\"\nEnd Sub"},
      {"number_format_russian.xlsm", 1251,
       {"standard:Module1", "document:Sheet1", "document:Sheet2", "document:Sheet3", "document:Sheet4", "document:ThisWorkbook"},
       "Module1",
       "Public Function NumFmt(cell As Range) As String\n    Application.Volatile\n    NumFmt = cell.NumberFormat\nEnd Function\n\n"
       "Public Function DoFmt(val As Range, fmt As Range) As String\n    Application.Volatile\n"
       "    DoFmt = Format(val.Value, fmt.Value)\nEnd Function\n\n"
       "Public Sub doit_(s As Integer, e As Integer)\n    For i = s To e\n    Cells(i, 6).NumberFormat = Cells(i, 5).Value\n"
       "    Next i\nEnd Sub\n\nPublic Sub doit()\nCall doit_(3, 29)\nEnd Sub"},
      {"BlankSheetTypes.xlsm", 10000,
       {"standard:Module1", "class:Class1", "form:UserForm1", "document:Chart1", "document:Sheet1", "document:ThisWorkbook"}, "Class1",
       "'Class Module\nPrivate x As Integer\n\nPrivate Sub Class_Initialize()\n    x = x + 1\nEnd Sub\n\n"
       "Private Sub Class_Terminate()\n    x = x - 1\nEnd Sub"},
      {"macro04.xlsm", 1252, {"standard:Module1", "document:Sheet1", "document:ThisWorkbook"}, "Module1",
       "Sub say_hello()\n    MsgBox \"Hello, World!\"\nEnd Sub"},
      {"vbaProject05.bin", 1252, {"standard:Module1", "document:Sheet1", "document:ThisWorkbook"}, "Module1",
       "Sub say_hello()\n    MsgBox \"Hello, World!\"\nEnd Sub"},
      {"XlsxWriter_vbaProject.bin", 1252,
       {"standard:Module1", "document:Sheet1", "document:Sheet2", "document:ThisWorkbook", "document:ThisWorkbook1"}, "Module1",
       "Sub say_hello()\n    MsgBox (\"Hello from Python!\")\nEnd Sub"},
      {"rust_xlsxwriter_vbaProject.bin", 10000,
       {"standard:Module1", "document:Sheet1", "document:Sheet2", "document:ThisWorkbook", "document:ThisWorkbook1"}, "Module1",
       "Sub say_hello()\n    MsgBox (\"Hello from Rust!\")\nEnd Sub"},
  };
}

// Parameter fixture: each CorpusCase becomes one test instance.
class Corpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, ReadsModulesAndCode) {
  const auto& c = GetParam();
  // An empty result means the file carries no project, which the assert reports before any
  // parsing.
  const auto bytes = test::projectBytes(c.file);
  ASSERT_FALSE(bytes.empty()) << "no vbaProject.bin in " << c.file;
  const auto project = readVbaProject(bytes);
  // On failure both the short message and the detail are printed, so a broken corpus file shows
  // where reading stopped.
  ASSERT_TRUE(project.ok()) << project.error().message << " / " << project.error().detail;
  EXPECT_EQ(project->codePage, c.codePage);
  std::vector<std::string> listed;
  // Same "kind:name" form as the cases, so order and kinds are checked by one vector comparison.
  for (const auto& m : project->modules) listed.push_back(std::string(kindName(m.kind)) + ":" + m.name);
  EXPECT_EQ(listed, c.modules);
  // Every module is checked for stray carriage returns; only the named one and document modules
  // are checked for content.
  for (const auto& m : project->modules) {
    if (m.name == c.withCode) {
      EXPECT_EQ(m.code, c.code);
    } else if (m.kind == ModuleKind::Document) {
      // Sheet and workbook modules of these files hold only attribute lines.
      EXPECT_EQ(m.code, "") << m.name;
    }
    EXPECT_EQ(m.code.find('\r'), std::string::npos) << m.name;
  }
}

// gtest parameter names may hold only letters, digits and underscores, so every other character
// becomes '_', e.g. "SimpleMacro.xlsm" gives "SimpleMacro_xlsm".
INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(corpusCases()), [](const auto& info) {
  std::string name;
  for (const char ch : std::string(info.param.file)) name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return name;
});

// A signature part is not a Compound File, so reading stops at the header check with the signature
// message.
TEST(Corpus, SignaturePartIsNotAProject) {
  const auto project = readVbaProject(test::readFile(test::dataPath("vbaProject05Signature.bin")));
  ASSERT_FALSE(project.ok());
  EXPECT_EQ(project.error().message, "vbaProject.bin: Compound File imzası yok");
}

// Reads the container alone, below the VBA project layer.
TEST(Corpus, StreamsOfTheCompoundFile) {
  // The paths are full and the mini stream's small streams read to their declared size.
  const auto streams = readCompoundFile(test::projectBytes("vbaProject05.bin"));
  ASSERT_TRUE(streams.ok());
  // Stream names carry their storage path joined with '/', so VBA storage streams are found as
  // "VBA/…".
  for (const char* path : {"PROJECT", "PROJECTwm", "VBA/dir", "VBA/_VBA_PROJECT", "VBA/Module1", "VBA/Sheet1", "VBA/ThisWorkbook"}) {
    EXPECT_TRUE(streams->contains(path)) << path;
  }
  // Compared as a two-byte string so the embedded bytes are checked exactly, not stopped at a
  // terminator.
  EXPECT_EQ(streams->at("VBA/_VBA_PROJECT").substr(0, 2), std::string("\xCC\x61", 2));
  EXPECT_EQ(streams->at("PROJECT").substr(0, 4), "ID=\"");
}

// The Base64 entry point must give the same project as the byte one; macro04.xlsm lists three
// modules in its case.
TEST(Corpus, Base64FormOfTheProject) {
  const auto bytes = test::projectBytes("macro04.xlsm");
  const auto fromText = readVbaProjectBase64(test::base64(bytes));
  ASSERT_TRUE(fromText.ok());
  EXPECT_EQ(fromText->modules.size(), 3u);
  // Text that is not Base64 fails with its own message rather than the signature one.
  const auto bad = readVbaProjectBase64("@@ Base64 değil @@");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "vbaProject.bin: Base64 metni bozuk");
}

}  // namespace
}  // namespace telvo::vba
