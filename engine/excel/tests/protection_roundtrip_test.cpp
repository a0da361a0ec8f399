// Protection read from a package is enforced, and a protection set in the
// program is written with Excel's SHA-512 hash and read back.

#include "excel/xlsx.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/protection.hpp"
#include "kit/snapshot.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::excel {
namespace {

namespace json = boost::json;

// Imports the package, writes the result as snapshot text and creates the workbook from that JSON
// inside the given kit, so the kit owns the returned workbook and commands sent through the kit
// act on it.
kit::Workbook& load(kit::Kit& kit, const std::string& bytes) {
  auto imported = importXlsxWorkbook(bytes);
  EXPECT_TRUE(imported.ok());
  auto created = kit.createWorkbook(json::parse(kit::writeSnapshotText(*imported.value())).as_object());
  EXPECT_TRUE(created.ok());
  return *created.value();
}

TEST(ProtectionRoundTrip, LegacyPasswordOpensAndNewProtectionIsWrittenWithSha512) {
  test::PackageSpec spec;
  spec.sheets = {test::sheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)", R"(<sheetProtection password="CBEB" sheet="1" objects="1"/>)")};
  kit::Kit kit;
  // Kept in a named const so the subscription lasts the whole test; the refusals expected below
  // depend on protection being enforced in this kit.
  const kit::Subscription enforced = kit::enforceProtection(kit);
  kit::Workbook& book = load(kit, test::makePackage(spec));
  const std::string sheet = book.sheetAt(0).id();
  // The sheetProtection element read from the package has become protection in the model.
  ASSERT_NE(kit::sheetProtection(book, sheet), nullptr);
  const json::object cell{{"v", 2}};
  // While the sheet is protected, an edit to A1 (row 0, column 0) is refused.
  EXPECT_FALSE(kit.executeCommand("sheet.command.set-range-values",
                                  {{"subUnitId", sheet}, {"range", kit::rangeToJson(kit::CellRange::cell(0, 0))}, {"value", cell}}));
  // The package's legacy hash is checked case by case: "Test" is rejected and only "test"
  // unprotects.
  EXPECT_FALSE(kit.executeCommand("sheet.command.unprotect-sheet", {{"subUnitId", sheet}, {"password", "Test"}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.unprotect-sheet", {{"subUnitId", sheet}, {"password", "test"}}));
  // B2 is left open to edits.
  ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values", {{"subUnitId", sheet},
                                                                    {"range", kit::rangeToJson(kit::CellRange::cell(1, 1))},
                                                                    {"value", json::parse(R"({"v":5,"s":{"pr":{"l":0}}})")}}));
  // A password with non-ASCII letters, so the read-back check below also covers how those
  // characters are hashed.
  ASSERT_TRUE(kit.executeCommand("sheet.command.protect-sheet", {{"subUnitId", sheet}, {"password", "Çok gizli"}}));
  // Locks the workbook structure too; the same password must unlock it after the package is read
  // back.
  ASSERT_TRUE(kit.executeCommand("sheet.command.protect-workbook", {{"lock", true}, {"password", "kitap"}}));

  // The new protections must be written in the SHA-512 form, and the legacy value must not
  // survive.
  auto out = exportXlsxWorkbook(book);
  ASSERT_TRUE(out.ok());
  const auto xml = test::partOf(out.value().bytes, "xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find(R"(<sheetProtection algorithmName="SHA-512" hashValue=")"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(spinCount="100000" sheet="1")"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("CBEB"), std::string::npos);
  // The unlocked style given to B2 must be written as a cell format with locked="0".
  EXPECT_NE(test::partOf(out.value().bytes, "xl/styles.xml").find(R"(applyProtection="1"><protection locked="0"/></xf>)"), std::string::npos);
  EXPECT_NE(test::partOf(out.value().bytes, "xl/workbook.xml").find(R"(<workbookProtection workbookAlgorithmName="SHA-512")"), std::string::npos);

  // A fresh kit with its own enforcement, so everything checked from here comes only from the
  // written package.
  kit::Kit again;
  const kit::Subscription enforcedAgain = kit::enforceProtection(again);
  kit::Workbook& back = load(again, out.value().bytes);
  const auto* p = kit::sheetProtection(back, back.sheetAt(0).id());
  ASSERT_NE(p, nullptr);
  // The stored hash accepts the exact password; changing only the case of the first letter must
  // fail.
  EXPECT_TRUE(kit::passwordOpens(*p, "Çok gizli"));
  EXPECT_FALSE(kit::passwordOpens(*p, "çok gizli"));
  const json::object open{{"v", 6}};
  // B2 was unlocked before protection, so it stays editable after the round trip.
  EXPECT_TRUE(again.executeCommand("sheet.command.set-range-values", {{"subUnitId", back.sheetAt(0).id()},
                                                                      {"range", kit::rangeToJson(kit::CellRange::cell(1, 1))}, {"value", open}}));
  // A neighbouring cell keeps the default lock and is refused.
  EXPECT_FALSE(again.executeCommand("sheet.command.set-range-values", {{"subUnitId", back.sheetAt(0).id()},
                                                                       {"range", kit::rangeToJson(kit::CellRange::cell(1, 2))}, {"value", open}}));
  ASSERT_NE(kit::workbookProtection(back), nullptr);
  // With the workbook locked, inserting a sheet is refused; unlocking with "lock": false and the
  // password succeeds.
  EXPECT_FALSE(again.executeCommand("sheet.command.insert-sheet", {}));
  EXPECT_TRUE(again.executeCommand("sheet.command.protect-workbook", {{"lock", false}, {"password", "kitap"}}));
}

}  // namespace
}  // namespace telvo::excel
