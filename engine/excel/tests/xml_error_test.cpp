// A part that is not well-formed XML: the error names the part and the byte
// offset where the damage starts, for the streamed sheet reader as for the
// parts read whole.

#include "excel/texts.hpp"
#include "test_util.hpp"

namespace telvo::excel::test {
namespace {

struct BrokenPart {
  const char* name;
  const char* part;     // the damaged part
  std::string bytes;    // the package
  std::size_t offset;   // where the damage starts in that part
};

// The offset of the last `marker` in `xml`, plus `shift`.
std::size_t at(const std::string& xml, const std::string& marker, std::size_t shift = 0) {
  const auto p = xml.rfind(marker);
  EXPECT_NE(p, std::string::npos) << marker;
  return p + shift;
}

std::vector<BrokenPart> brokenParts() {
  std::vector<BrokenPart> out;
  {  // A part cut inside a tag after the cells.
    auto sheet = sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<pageMargins left=\"0.7\"/>");
    sheet.resize(sheet.find("/>", sheet.find("<pageMargins")));
    PackageSpec s;
    s.sheets = {sheet};
    out.push_back({"sheet_unterminated_tag", "xl/worksheets/sheet1.xml", makePackage(s), at(sheet, "<pageMargins")});
  }
  {  // The same far past the scanner's first window: the offset counts the bytes already dropped.
    std::string rows;
    for (int r = 1; r <= 40000; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
    const auto sheet = sheetXml(rows + "<row r=\"40001\"><c r=\"A40001\"><v>1</v></c><!-- unterminated", "");
    EXPECT_GT(sheet.size(), 1u << 20);
    PackageSpec s;
    s.sheets = {sheet};
    out.push_back({"sheet_damage_after_a_megabyte", "xl/worksheets/sheet1.xml", makePackage(s), at(sheet, "<!-- unterminated")});
  }
  {  // A document type declaration in the second sheet.
    const auto bad = "<?xml version=\"1.0\"?><!DOCTYPE worksheet><worksheet xmlns=\"" + kMain + "\"><sheetData/></worksheet>";
    PackageSpec s;
    s.sheets = {sheetXml(""), bad};
    out.push_back({"second_sheet_doctype", "xl/worksheets/sheet2.xml", makePackage(s), at(bad, "<!DOCTYPE")});
  }
  {  // An attribute value without quotes: pugixml stops at the value.
    const auto styles = "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + kMain + "\"><fonts count=1><font/></fonts></styleSheet>";
    PackageSpec s;
    s.sheets = {sheetXml("")};
    s.styles = styles;
    out.push_back({"styles_unquoted_attribute", "xl/styles.xml", makePackage(s), at(styles, "count=1", 6)});
  }
  {  // A shared-string part cut inside an end tag.
    const auto sst = "<?xml version=\"1.0\"?><sst xmlns=\"" + kMain + "\"><si><t>bir</t></si><si><t>iki</t";
    PackageSpec s;
    s.sheets = {sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")};
    s.sharedStrings = sst;
    out.push_back({"shared_strings_cut", "xl/sharedStrings.xml", makePackage(s), at(sst, "</t")});
  }
  return out;
}

TEST(XmlErrors, NameThePartAndTheByteOffset) {
  for (const auto& c : brokenParts()) {
    auto r = importXlsxWorkbook(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    const auto& e = r.error();
    const std::string offset = std::to_string(c.offset);
    EXPECT_EQ(e.code, "xlsx-damaged") << c.name;
    EXPECT_EQ(e.message, std::string(texts::kDamaged) + c.part + " (" + std::string(texts::kAtByte) + " " + offset + ")") << c.name;
    EXPECT_TRUE(e.detail.starts_with(std::string(c.part) + ": ")) << c.name << ": " << e.detail;
    EXPECT_TRUE(e.detail.ends_with(" at byte " + offset)) << c.name << ": " << e.detail;
  }
}

}  // namespace
}  // namespace telvo::excel::test
