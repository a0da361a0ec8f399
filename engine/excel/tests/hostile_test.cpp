// Damaged and hostile input: a Turkish error or a soft drop, never a crash.

#include "excel/texts.hpp"
#include "test_util.hpp"

#include <zip.h>

namespace telvo::excel::test {
namespace {

// A package whose sheet part is `sheet` stored with libzip (real DEFLATE).
std::string withRawSheet(const std::string& sheet) {
  PackageSpec s;
  s.sheets = {sheet};
  return makePackage(s);
}

struct BadCase {
  const char* name;
  std::string bytes;
  const char* code;  // expected error code, or "" for success
};

std::vector<BadCase> badCases() {
  std::string bomb = std::string(200u << 20, ' ');  // 200 MiB of blanks: a ratio far beyond any worksheet
  PackageSpec deep;
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<x>";
  for (int i = 0; i < 100000; ++i) nested += "</x>";
  deep.sheets = {sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + nested)};
  PackageSpec noWorkbookRels;
  noWorkbookRels.sheets = {sheetXml("")};
  auto nwr = detail::readAllParts(makePackage(noWorkbookRels)).value();
  detail::PartMap stripped;
  for (const auto& [k, v] : nwr.parts()) {
    if (k != "xl/_rels/workbook.xml.rels") stripped.set(k, v);
  }
  PackageSpec missingSheet;
  missingSheet.sheets = {sheetXml("")};
  auto ms = detail::readAllParts(makePackage(missingSheet)).value();
  detail::PartMap noSheet;
  for (const auto& [k, v] : ms.parts()) {
    if (k != "xl/worksheets/sheet1.xml") noSheet.set(k, v);
  }
  return {
      {"empty", "", "xlsx-not-zip"},
      {"not_zip", "PK\x03\x04 certainly not a zip", "xlsx-not-zip"},
      {"truncated", makePackage(missingSheet).substr(0, 200), "xlsx-not-zip"},
      {"doctype_entities", withRawSheet("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><worksheet><sheetData/></worksheet>"), "xlsx-damaged"},
      {"unterminated", withRawSheet("<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1"), "xlsx-damaged"},
      {"bad_cell_reference", withRawSheet(sheetXml("<row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row>")), "xlsx-damaged"},
      {"huge_row_number", withRawSheet(sheetXml("<row r=\"99999999\"/>")), "xlsx-damaged"},
      {"deep_nesting_is_fine", detail::writeZip(detail::readAllParts(makePackage(deep)).value()).value(), ""},
      {"bomb", withRawSheet(bomb), "xlsx-too-large"},
      {"no_workbook_relationships", detail::writeZip(stripped).value(), "xlsx-no-workbook"},
      {"missing_sheet_part", detail::writeZip(noSheet).value(), "xlsx-missing"},
  };
}

TEST(Hostile, ErrorsAreTurkishValues) {
  for (const auto& c : badCases()) {
    auto r = importXlsx(c.bytes);
    if (std::string(c.code).empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error().detail);
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().detail;
    EXPECT_FALSE(r.error().message.empty()) << c.name;
  }
}

TEST(Hostile, LyingSizeInCentralDirectory) {
  // A stored entry whose declared size is huge: refused before allocating.
  auto bytes = oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  // Patch the central directory's uncompressed size of the sheet entry to 3 GiB.
  const std::string name = "xl/worksheets/sheet1.xml";
  auto cd = bytes.rfind(name);  // the central directory copy comes last
  ASSERT_NE(cd, std::string::npos);
  const std::size_t header = cd - 46;
  ASSERT_EQ(bytes.substr(header, 4), std::string("PK\x01\x02", 4));
  const std::uint32_t big = 3u << 30;
  for (int i = 0; i < 4; ++i) bytes[header + 24 + i] = static_cast<char>((big >> (8 * i)) & 0xFF);
  auto r = importXlsx(bytes);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().code == "xlsx-too-large" || r.error().code == "xlsx-damaged") << r.error().code;
}

TEST(Hostile, SoftDrops) {
  // Unknown cell types, bad styles index, validation blocks far too large and
  // missing optional parts are dropped or bounded without failing the file.
  auto snap = importOk(oneSheet("<row r=\"1\"><c r=\"A1\" s=\"99\" t=\"zz\"><v>x</v></c></row>",
                                "<dataValidations><dataValidation type=\"whole\" sqref=\"A1:XFD1048576\"><formula1>1</formula1></dataValidation></dataValidations>"
                                "<drawing r:id=\"rId42\"/><hyperlinks><hyperlink ref=\"??\" location=\"x\"/></hyperlinks>"));
  EXPECT_TRUE(cellAt(snap, 0, 0).is_null());
  EXPECT_EQ(resourceOf(snap, "SHEET_DATA_VALIDATION_PLUGIN").at("sheet-1").as_array().size(), 1u);
}

}  // namespace
}  // namespace telvo::excel::test
