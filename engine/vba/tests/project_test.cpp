// Projects built here: kinds and order, code pages, names, code cleaning,
// sector sizes, directory cycles, and a table of damaged files.

#include "builder.hpp"
#include "vba/vba.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>

namespace telvo::vba {
namespace {

using test::DirModule;
using test::Stream;

// One module to build. The dir record keeps the code-page bytes of the name; streamPath only
// renames the stream inside the compound file.
struct Source {
  std::string name;        ///< bytes in the code page
  std::string code;        ///< bytes in the code page
  std::string unicodeName = {};  ///< UTF-16LE or empty
  std::string streamPath = {};  ///< the stream's name in UTF-8 when the name is not ASCII
};

// Byte offset of the compressed source inside every built module stream; the damage table adds it
// to a stream's start to reach the container's signature byte.
constexpr std::uint32_t kOffset = 37;

/// A project file with PROJECT lines and the modules given.
std::string project(std::uint16_t codePage, const std::vector<Source>& sources, const std::string& projectLines,
                    unsigned sectorShift = 9, test::Layout* layout = nullptr) {
  std::vector<DirModule> modules;
  // The PROJECT stream opens with an ID line, then the caller's kind lines, then the Name line,
  // each ending in CRLF.
  std::vector<Stream> streams{{"PROJECT", "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n" + projectLines + "Name=\"VBAProject\"\r\n"}};
  for (const auto& s : sources) {
    // The stream-name field gets the code-page name and no Unicode stream name, so the reader must
    // decode that name through the code page to find a stream stored under streamPath.
    modules.push_back({s.name, s.unicodeName, s.name, "", kOffset, true});
  }
  // The dir stream itself is stored compressed, as the reader expects of a real project.
  streams.push_back({"VBA/dir", test::compressLiterals(test::dirStream(codePage, modules))});
  for (const auto& s : sources) {
    streams.push_back({"VBA/" + (s.streamPath.empty() ? s.name : s.streamPath), test::moduleStream(s.code, kOffset)});
  }
  // With a layout the builder records entry and sector positions so tests can patch the bytes
  // afterwards.
  return test::compoundFile(streams, sectorShift, layout);
}

// Joins "kind:name" pairs with commas in the reader's order, so one string comparison covers both
// kinds and ordering.
std::string names(const Project& p) {
  std::string out;
  for (const auto& m : p.modules) out += (out.empty() ? "" : ",") + std::string(kindName(m.kind)) + ":" + m.name;
  return out;
}

// A VB_Name module attribute line that the reader drops, so expected code starts with the line
// after it.
const std::string kAttr = "Attribute VB_Name = \"X\"\r\n";

// Standard modules come first, then class, form and document; within a kind, names sort
// alphabetically, so Extra precedes Module1.
TEST(Project, KindsComeInOrder) {
  const auto bytes = project(1252,
                             {{"Sayfa1", kAttr + "Private Sub Worksheet_Activate()\r\nEnd Sub\r\n"},
                              {"Module1", kAttr + "Sub A()\r\nEnd Sub\r\n"},
                              {"UserForm1", kAttr + "Private Sub UserForm_Click()\r\nEnd Sub\r\n"},
                              {"Class1", kAttr + "Public X As Long\r\n"},
                              {"Extra", kAttr + "Sub B()\r\nEnd Sub\r\n"}},
                             "Document=Sayfa1/&H00000000\r\nModule=Module1\r\nClass=Class1\r\nBaseClass=UserForm1\r\n");
  const auto p = readVbaProject(bytes);
  ASSERT_TRUE(p.ok()) << p.error().message << " " << p.error().detail;
  // A module the PROJECT stream does not name counts as standard.
  EXPECT_EQ(names(*p), "standard:Extra,standard:Module1,class:Class1,form:UserForm1,document:Sayfa1");
  // CRLF becomes LF and the trailing line break is dropped.
  EXPECT_EQ(p->modules[1].code, "Sub A()\nEnd Sub");
}

// Names sort by the Turkish alphabet, not by code point: Ç follows C and comes before I, where
// byte or UTF-8 order would put it after Z.
TEST(Project, TurkishOrderOfNames) {
  std::vector<Source> sources;
  std::string lines;
  // Windows-1254: Ç C7, I 49, İ DD, Ş DE, Ö D6.
  const std::pair<const char*, const char*> named[] = {{"Zaman", "Zaman"}, {"\xC7izelge", "Çizelge"}, {"Cetvel", "Cetvel"},
                                                       {"\xDD\xFEle", "İşle"},  {"Ilik", "Ilik"},       {"\xD6zet", "Özet"},
                                                       {"Sabit", "Sabit"},       {"\xDE" "ablon", "Şablon"}};
  // Each stream is stored under the UTF-8 name, so a module is found only when the code-page name
  // decodes correctly.
  for (const auto& [bytes, utf8] : named) sources.push_back({bytes, kAttr + "Sub A()\r\nEnd Sub", "", utf8});
  const auto p = readVbaProject(project(1254, sources, ""));
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(names(*p),
            "standard:Cetvel,standard:Çizelge,standard:Ilik,standard:İşle,standard:Özet,standard:Sabit,standard:Şablon,standard:Zaman");
}

// Module names and source both go through the project's code page; the stream is stored under the
// expected name, so a wrong decode also loses the module.
TEST(Project, CodePagesDecodeNamesAndCode) {
  struct Case {
    const char* name;
    std::uint16_t codePage;
    std::string moduleName, code;
    const char* wantName;
    const char* wantCode;
  };
  const Case cases[] = {
      {"1254 Turkish", 1254, "Hesapla\xFE", "' \xDD\xFE\xE7i \xFC\xF0\xFCt\r\nMsgBox \"\xF0\xFD\"", "Hesaplaş", "' İşçi üğüt\nMsgBox \"ğı\""},
      {"65001 UTF-8", 65001, "Mod\xC3\xBCl", "' \xC4\x9F\xC3\xBC\xC5\x9F", "Modül", "' ğüş"},
      {"1251 Cyrillic", 1251, "Module1", "' \xCF\xF0\xE8\xE2\xE5\xF2", "Module1", "' Привет"},
      {"1252 Western", 1252, "Module1", "' caf\xE9", "Module1", "' café"},
      {"932 Japanese", 932, "Module1", "' \x93\xfa\x96\x7b", "Module1", "' 日本"},
      // A code page without a decoder reads as Windows-1252.
      {"unknown code page", 4242, "Module1", "' caf\xE9", "Module1", "' café"},
  };
  for (const auto& c : cases) {
    const auto p = readVbaProject(project(c.codePage, {{c.moduleName, kAttr + c.code, "", c.wantName}}, ""));
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.error().message;
    EXPECT_EQ(p->codePage, c.codePage) << c.name;
    ASSERT_EQ(p->modules.size(), 1u) << c.name;
    EXPECT_EQ(p->modules[0].name, c.wantName) << c.name;
    EXPECT_EQ(p->modules[0].code, c.wantCode) << c.name;
  }
}

TEST(Project, UnicodeNameAndStreamName) {
  // The Unicode name wins over the byte name; the UTF-16 stream name replaces the byte one and is
  // looked up without regard to case.
  std::vector<DirModule> modules{{"Modul?", test::utf16(u"Modül"), "WRONG", test::utf16(u"MODÜLAKIŞI"), 0, true}};
  std::vector<Stream> streams{{"PROJECT", "Module=Modül\r\n"},
                              {"VBA/dir", test::compressLiterals(test::dirStream(1252, modules))},
                              {"VBA/ModülAkışı", test::moduleStream("Sub A()\r\nEnd Sub", 0)}};
  const auto p = readVbaProject(test::compoundFile(streams));
  ASSERT_TRUE(p.ok()) << p.error().message;
  ASSERT_EQ(p->modules.size(), 1u);
  EXPECT_EQ(p->modules[0].name, "Modül");
  EXPECT_EQ(p->modules[0].code, "Sub A()\nEnd Sub");
}

// Neither a missing stream nor a missing offset record fails the read; such modules are simply
// left out of the list.
TEST(Project, ModulesWithoutStreamOrOffsetAreLeftOut) {
  std::vector<DirModule> modules{{"Kayip", "", "Kayip", "", 0, true},      // no such stream
                                 {"Ofsetsiz", "", "Ofsetsiz", "", 0, false},  // no offset record
                                 {"Var", "", "Var", "", 3, true}};
  std::vector<Stream> streams{{"VBA/dir", test::compressLiterals(test::dirStream(1252, modules))},
                              {"VBA/Ofsetsiz", test::moduleStream("Sub A()", 0)},
                              {"VBA/Var", test::moduleStream("Sub B()", 3)}};
  const auto p = readVbaProject(test::compoundFile(streams));
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(names(*p), "standard:Var");
  EXPECT_EQ(p->modules[0].code, "Sub B()");
}

// Only module attribute lines at the start of a line are removed, matched without regard to case.
// Empty lines are trimmed at both ends, and lines holding spaces count as text.
TEST(Project, CodeIsCleaned) {
  struct Case {
    const char* name;
    std::string code, want;
  };
  const Case cases[] = {
      {"attributes only", "Attribute VB_Name = \"Sayfa1\"\r\nAttribute VB_Base = \"0{00020820}\"\r\nATTRIBUTE vb_Exposed = True\r\n", ""},
      {"blank lines around", "\r\n\r\nSub A()\r\n\r\nEnd Sub\r\n\r\n\r\n", "Sub A()\n\nEnd Sub"},
      {"LF only", "Sub A()\nEnd Sub\n", "Sub A()\nEnd Sub"},
      // Procedure attributes are not module attributes; an indented one is code.
      {"other attributes stay", "Sub A()\r\nAttribute A.VB_Description = \"d\"\r\n  Attribute VB_X\r\nEnd Sub", "Sub A()\nAttribute A.VB_Description = \"d\"\n  Attribute VB_X\nEnd Sub"},
      {"spaces are not blank lines", "  \r\nSub A()\r\n \r\n", "  \nSub A()\n "},
  };
  for (const auto& c : cases) {
    const auto p = readVbaProject(project(1252, {{"M", c.code}}, ""));
    ASSERT_TRUE(p.ok()) << c.name;
    ASSERT_EQ(p->modules.size(), 1u) << c.name;
    EXPECT_EQ(p->modules[0].code, c.want) << c.name;
  }
}

// Shifts 9 and 12 give 512- and 4096-byte sectors; the two files must read to the same record, so
// the sector size affects only how chains are followed.
TEST(Project, LargeSectorsReadTheSame) {
  std::string longCode;
  // Four hundred CRLF lines make the module stream span many sectors at either size.
  for (int i = 0; i < 400; ++i) longCode += "Debug.Print " + std::to_string(i) + "\r\n";
  const std::vector<Source> sources{{"Module1", kAttr + longCode}, {"Sheet1", kAttr}};
  const std::string lines = "Module=Module1\r\nDocument=Sheet1/&H00000000\r\n";
  const auto small = readVbaProject(project(1252, sources, lines, 9));
  const auto large = readVbaProject(project(1252, sources, lines, 12));
  ASSERT_TRUE(small.ok()) << small.error().message;
  ASSERT_TRUE(large.ok()) << large.error().message;
  // Comparing serialized JSON checks the code page, every name, kind and code text together.
  EXPECT_EQ(boost::json::serialize(toJson(*small)), boost::json::serialize(toJson(*large)));
  EXPECT_EQ(names(*large), "standard:Module1,document:Sheet1");
  EXPECT_EQ(large->modules[0].code.size(), longCode.size() - 401);  // CRs and the last LF
}

TEST(Project, DirectoryCycleEnds) {
  test::Layout layout;
  auto bytes = project(1252, {{"Module1", "Sub A()"}, {"Module2", "Sub B()"}}, "", 9, &layout);
  // Entries: 0 root, 1 PROJECT, 2 VBA, 3 dir, 4 Module1, 5 Module2. Module2's right sibling back to dir,
  // the root's own child link as VBA's left sibling.
  test::set32(bytes, layout.dirEntryOffset(5) + 72, 3);
  test::set32(bytes, layout.dirEntryOffset(2) + 68, 1);
  const auto p = readVbaProject(bytes);
  ASSERT_TRUE(p.ok()) << p.error().message;
  // The walk still ends, and each module is listed exactly once.
  EXPECT_EQ(names(*p), "standard:Module1,standard:Module2");
}

// With no PROJECT stream there are no kind lines, so even a module named Sheet1 reads as standard.
TEST(Project, WithoutProjectStreamAllAreStandard) {
  std::vector<Stream> streams{{"VBA/dir", test::compressLiterals(test::dirStream(1252, {{"Sheet1", "", "Sheet1", "", 0, true}}))},
                              {"VBA/Sheet1", test::moduleStream("Sub A()", 0)}};
  const auto p = readVbaProject(test::compoundFile(streams));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(names(*p), "standard:Sheet1");
}

TEST(Project, JsonRecord) {
  // The PROJECT line names the class in code-page bytes, matching the dir record's byte name.
  const auto p = readVbaProject(project(1254, {{"Mod\xFC", "Sub A()", "", "Modü"}}, "Class=Mod\xFC\r\n"));
  ASSERT_TRUE(p.ok());
  // Fields come out in the order codePage, modules, then name, kind and code for each module.
  EXPECT_EQ(boost::json::serialize(toJson(*p)),
            R"json({"codePage":1254,"modules":[{"name":"Modü","kind":"class","code":"Sub A()"}]})json");
}

// --- damaged projects ------------------------------------------------------------------------

struct Damage {
  // Label printed when a case fails.
  const char* name;
  // Changes the file bytes in place, using the builder's recorded positions to find entries and
  // sectors.
  std::function<void(std::string&, const test::Layout&)> apply;
  // The exact error message the reader must report for this damage.
  const char* message;
};

// Each case starts from a fresh one-module project with 512-byte sectors, so the damages never
// build on each other.
std::string damaged(const Damage& d) {
  test::Layout layout;
  auto bytes = project(1252, {{"Module1", kAttr + "Sub A()\r\nEnd Sub"}}, "Module=Module1\r\n", 9, &layout);
  d.apply(bytes, layout);
  return bytes;
}

// Streams in a built project: 0 PROJECT, 1 VBA/dir, 2 VBA/Module1.
const Damage kDamages[] = {
    {"empty", [](std::string& b, const test::Layout&) { b.clear(); }, "vbaProject.bin: Compound File imzası yok"},
    {"shorter than a header", [](std::string& b, const test::Layout&) { b.resize(511); }, "vbaProject.bin: Compound File imzası yok"},
    {"wrong signature", [](std::string& b, const test::Layout&) { b[3] = 'X'; }, "vbaProject.bin: Compound File imzası yok"},
    {"sector size exponent 31", [](std::string& b, const test::Layout&) { b[30] = 31; }, "vbaProject.bin: geçersiz sektör boyutu"},
    {"mini sectors larger than sectors", [](std::string& b, const test::Layout&) { b[32] = 10; }, "vbaProject.bin: geçersiz sektör boyutu"},
    {"FAT loop in the dir stream",
     [](std::string& b, const test::Layout& l) { test::set32(b, test::fatEntryOffset(l, l.streamStart[1]), l.streamStart[1]); },
     "vbaProject.bin: döngüsel sektör zinciri"},
    {"FAT loop in the directory",
     [](std::string& b, const test::Layout& l) { test::set32(b, test::fatEntryOffset(l, l.dirStart), l.dirStart); },
     "vbaProject.bin: döngüsel sektör zinciri"},
    {"DIFAT sector pointing to itself",
     [](std::string& b, const test::Layout& l) {
       // Sector n starts at byte (n+1)·sectorSize, so the sector about to be appended gets index
       // size/sectorSize − 1; a 3072-byte file gives index 5 at byte 3072.
       const auto extra = static_cast<std::uint32_t>(b.size() / l.sectorSize - 1);
       std::string sector(l.sectorSize, '\xFF');
       // The last four bytes of a DIFAT sector name the next one; here the sector names itself.
       test::set32(sector, l.sectorSize - 4, extra);
       b += sector;
       // Header offset 68 holds the first DIFAT sector and 72 the DIFAT sector count; the count is
       // set huge, so only loop detection ends the walk.
       test::set32(b, 68, extra);
       test::set32(b, 72, 1000000);
     },
     "vbaProject.bin: döngüsel sektör zinciri"},
    {"FAT sector outside the file", [](std::string& b, const test::Layout&) { test::set32(b, 76, 5000); }, "vbaProject.bin: sektör dosyanın dışında"},
    {"truncated in the streams",
     [](std::string& b, const test::Layout& l) { b.resize((l.streamStart[2] + 1) * l.sectorSize); },
     "vbaProject.bin: sektör dosyanın dışında"},
    {"directory entry 0 not the root", [](std::string& b, const test::Layout& l) { b[l.dirEntryOffset(0) + 66] = 1; },
     "vbaProject.bin: kök dizin girdisi yok"},
    {"no directory", [](std::string& b, const test::Layout&) { test::set32(b, 48, 0xFFFFFFFE); }, "vbaProject.bin: kök dizin girdisi yok"},
    {"dir stream renamed", [](std::string& b, const test::Layout& l) { b[l.dirEntryOffset(3)] = 'D' + 1; }, "vbaProject.bin: VBA/dir akışı yok"},
    {"dir stream not compressed",
     [](std::string& b, const test::Layout& l) { b[(l.streamStart[1] + 1) * l.sectorSize] = 0; },
     "VBA sıkıştırılmış kapsayıcı imzası (0x01) yok"},
    {"module text offset past its container",
     [](std::string& b, const test::Layout& l) { b[(l.streamStart[2] + 1) * l.sectorSize + kOffset] = 7; },
     "VBA sıkıştırılmış kapsayıcı imzası (0x01) yok"},
    {"bad copy token in a module",
     [](std::string& b, const test::Layout& l) {
       // The first flag byte of the module's first chunk: its first token becomes a copy token.
       b[(l.streamStart[2] + 1) * l.sectorSize + kOffset + 3] = 1;
     },
     "VBA sıkıştırması bozuk (geçersiz kopya uzaklığı)"},
    // With a cutoff of 4096 the streams are looked for in a mini stream the file lacks: they read empty.
    {"streams in a mini stream the file lacks",
     [](std::string& b, const test::Layout&) { test::set32(b, 56, 4096); },
     "VBA sıkıştırılmış kapsayıcı imzası (0x01) yok"},
};

// The error detail is printed only on a mismatch, to show where the reader stopped.
TEST(DamagedProject, FailsWithItsMessage) {
  for (const auto& d : kDamages) {
    const auto p = readVbaProject(damaged(d));
    ASSERT_FALSE(p.ok()) << d.name;
    EXPECT_EQ(p.error().message, d.message) << d.name << " (" << p.error().detail << ")";
  }
}

TEST(DamagedProject, WrongSizesStayWithinTheChain) {
  // A stream declaring far more than its chain holds reads what the chain has; one declaring
  // less cuts its text short.
  test::Layout layout;
  auto big = project(1252, {{"Module1", "Sub A()"}}, "", 9, &layout);
  // Offset 120 of a directory entry holds the stream size; entry 4 is Module1, so its size becomes
  // far larger than its sector chain.
  test::set32(big, layout.dirEntryOffset(4) + 120, 0xFFFFFFF0);
  const auto p = readVbaProject(big);
  ASSERT_TRUE(p.ok()) << p.error().message;
  ASSERT_EQ(p->modules.size(), 1u);
  // Only the start is compared, because bytes read past the real text come from whatever fills the
  // chain.
  EXPECT_EQ(p->modules[0].code.substr(0, 7), "Sub A()");

  auto small = project(1252, {{"Module1", "Sub Uzun()"}}, "", 9, &layout);
  // 37 + 1 + 2 + 1 + 5 = 46: the text offset, the signature byte, the chunk header, one flag byte
  // and five literals, which cuts the text to "Sub U".
  test::set32(small, layout.dirEntryOffset(4) + 120, kOffset + 1 + 2 + 1 + 5);
  const auto cut = readVbaProject(small);
  ASSERT_TRUE(cut.ok()) << cut.error().message;
  EXPECT_EQ(cut->modules[0].code, "Sub U");

  // A dir stream cut after its code page record lists no module.
  auto noModules = project(1252, {{"Module1", "Sub A()"}}, "", 9, &layout);
  // Entry 3 is the dir stream; its records are read only within the declared size, so no module
  // record is reached.
  test::set32(noModules, layout.dirEntryOffset(3) + 120, 1 + 2 + 1 + 10 + 8);
  const auto none = readVbaProject(noModules);
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_TRUE(none->modules.empty());
}

// About 33,000 bytes of code: both a 1000-byte output bound and a 4096-byte stream bound stop the
// read with the same size message, while default limits accept it.
TEST(DamagedProject, LimitsBoundTheWork) {
  std::string code;
  for (int i = 0; i < 3000; ++i) code += "x = x + 1\r\n";
  const auto bytes = project(1252, {{"Module1", code}}, "");
  Limits tight;
  tight.decompressedBytes = 1000;
  EXPECT_EQ(readVbaProject(bytes, tight).error().message, "vbaProject.bin: proje çok büyük; güvenlik için okunmadı");
  Limits fewStreams;
  fewStreams.streamBytes = 4096;
  EXPECT_EQ(readVbaProject(bytes, fewStreams).error().message, "vbaProject.bin: proje çok büyük; güvenlik için okunmadı");
  EXPECT_TRUE(readVbaProject(bytes).ok());
}

}  // namespace
}  // namespace telvo::vba
