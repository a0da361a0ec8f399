// Protection: Excel's password hashes, protected sheets refusing edits
// (but letting the allowed actions through), workbook structure locks and
// passwords on the way back.

#include "kit/json_util.hpp"
#include "kit/protection.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace telvo::kit {
namespace {

using test::newBook;

// Each of the 64 digest bytes becomes two lowercase hex digits, 128 characters in all. buf holds
// the two digits plus snprintf's terminator.
std::string hex(const std::array<std::uint8_t, 64>& d) {
  std::string out;
  char buf[3];
  for (auto b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// A SHA-512 block is 128 bytes, and padding needs at least 17 of them (one marker byte plus a
// 16-byte length). So 111 bytes is the longest message that fits in one block, the 112-byte string
// needs two, and 128 and 300 bytes need two and three blocks.
TEST(PasswordHash, Sha512KnownDigests) {
  // Lengths around the one- and two-block padding boundaries.
  const std::pair<std::string, const char*> cases[] = {
      {"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {std::string(111, 'a'), "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c68d04e297b0eb7b2b4d60fc6b566a2"},
      {std::string(128, 'a'), "b73d1929aa615934e61a871596b3f3b33359f42b8175602e89f7e06e5f658a243667807ed300314b95cacdd579f3e33abdfbe351909519a846d465c59582f321"},
      {std::string(300, 'a'), "a6a77010dd9696c23831e6549de51724df332c2075039b75fcfe6c2e6de42fbd3c80ed4073267e00c8c320712c3cdd9d65a96f90a3fe4a58a6b70a103be08e83"},
  };
  // The streamed size names the failing case, since two of the inputs are long runs of 'a'.
  for (const auto& [text, digest] : cases) EXPECT_EQ(hex(sha512(text)), digest) << text.size();
}

// legacyPasswordHash gives four uppercase hex digits. The agile hash here uses the salt bytes 0 to
// 15 and 100000 spins and is returned as base64. passwordOpens compares passwords case-sensitively
// in both schemes: "ŞİFRE", "sifre" and "Test" fail. A stored legacy hash matches in either letter
// case ("cbeb"), and a record with no password accepts the empty password.
TEST(PasswordHash, LegacyAndAgileKnownValues) {
  EXPECT_EQ(legacyPasswordHash("test"), "CBEB");
  EXPECT_EQ(legacyPasswordHash("password"), "83AF");
  EXPECT_EQ(legacyPasswordHash("abc"), "CC1A");
  std::string salt;
  for (int i = 0; i < 16; ++i) salt.push_back(static_cast<char>(i));
  EXPECT_EQ(agilePasswordHash("test", salt, 100000),
            "kdzmKvUf75HfA139bmknTx3jS5fWiutEA6RBGAszO6u8TWVHxbvj+mCzRnoOrXQhYGnJ5tcghBKAX1PBRLZdtg==");
  const json::object turkish{{"algorithmName", "SHA-512"},
                             {"hashValue", "OkKPSKLiiYdOCLwvbVmtfe/FSRYCf5knAK+Bu2590XVYNxw+RtjkH7UkGmivzFoefdqxw7uZX3XDqK1woQ0kUw=="},
                             {"saltValue", "qwVJ0T+Ra2DjtJN2ocfUVQ=="},
                             {"spinCount", "100000"},
                             {"sheet", "1"}};
  EXPECT_TRUE(passwordOpens(turkish, "şifre"));
  EXPECT_FALSE(passwordOpens(turkish, "ŞİFRE"));
  EXPECT_FALSE(passwordOpens(turkish, "sifre"));
  EXPECT_TRUE(passwordOpens(json::object{{"password", "cbeb"}}, "test"));
  EXPECT_FALSE(passwordOpens(json::object{{"password", "CBEB"}}, "Test"));
  EXPECT_TRUE(passwordOpens(json::object{{"sheet", "1"}}, ""));
  // Written attributes open with their password and nothing else.
  const auto written = passwordAttributes("Gizli1");
  EXPECT_EQ(written.at("algorithmName").as_string(), "SHA-512");
  EXPECT_TRUE(passwordOpens(written, "Gizli1"));
  EXPECT_FALSE(passwordOpens(written, "gizli1"));
  EXPECT_TRUE(passwordAttributes("").empty());
}

// Also checks that a refused write carries a message. EXPECT is used in place of ASSERT, so a
// wrong outcome is reported without stopping the test.
void put(Kit& kit, const char* sheet, std::int32_t row, std::int32_t col, const char* json, bool expectOk) {
  const auto r = kit.executeCommand("sheet.command.set-range-values", {{"subUnitId", sheet},
                                                                       {"range", rangeToJson(CellRange::cell(row, col))},
                                                                       {"value", json::parse(json)}});
  EXPECT_EQ(r.ok, expectOk) << json;
  if (!expectOk) EXPECT_FALSE(r.message.empty());
}

// Protection is enforced only while the Subscription returned by enforceProtection is alive.
// Refused writes leave the value at 1 and add no undo step. The cell marked unlocked (pr.l 0)
// while the sheet was unprotected stays writable after it is protected again, while its locked
// neighbour does not.
TEST(SheetProtection, RefusesEditsUntilUnprotectedWithThePassword) {
  Kit kit;
  const Subscription enforced = enforceProtection(kit);
  Workbook& book = newBook(kit);
  put(kit, "s1", 0, 0, R"({"v":1})", true);
  ASSERT_TRUE(kit.executeCommand("sheet.command.protect-sheet",
                                 {{"subUnitId", "s1"}, {"password", "parola"}, {"allow", json::object{{"insertRows", true}, {"formatCells", true}}}}));
  ASSERT_NE(sheetProtection(book, "s1"), nullptr);
  const auto undoDepth = book.history().undoSize();
  put(kit, "s1", 0, 0, R"({"v":2})", false);
  put(kit, "s1", 5, 5, R"({"v":"yeni"})", false);
  EXPECT_EQ(canonicalJson(cellToJson(book, *book.sheetAt(0).cell(0, 0)).at("v")), "1");
  EXPECT_EQ(book.history().undoSize(), undoDepth);
  // An unlocked cell stays editable.
  ASSERT_TRUE(kit.executeCommand("sheet.command.unprotect-sheet", {{"subUnitId", "s1"}, {"password", "parola"}}));
  put(kit, "s1", 3, 3, R"({"s":{"pr":{"l":0}}})", true);
  ASSERT_TRUE(kit.executeCommand("sheet.command.protect-sheet",
                                 {{"subUnitId", "s1"}, {"password", "parola"}, {"allow", json::object{{"insertRows", true}, {"formatCells", true}}}}));
  put(kit, "s1", 3, 3, R"({"v":"serbest"})", true);
  put(kit, "s1", 3, 4, R"({"v":"kilitli"})", false);
  // The allowed actions pass; the others do not.
  put(kit, "s1", 0, 0, R"({"s":{"bl":1}})", true);
  EXPECT_TRUE(kit.executeCommand("sheet.command.insert-row", {{"subUnitId", "s1"}, {"range", rangeToJson(CellRange{2, 0, 2, 0})}}));
  EXPECT_FALSE(kit.executeCommand("sheet.command.insert-col", {{"subUnitId", "s1"}, {"range", rangeToJson(CellRange{0, 2, 0, 2})}}));
  EXPECT_FALSE(kit.executeCommand("sheet.command.replace-all", {{"query", "1"}, {"replacement", "2"}, {"subUnitId", "s1"}}));
  // A wrong password keeps the protection.
  EXPECT_FALSE(kit.executeCommand("sheet.command.unprotect-sheet", {{"subUnitId", "s1"}, {"password", "Parola"}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.unprotect-sheet", {{"subUnitId", "s1"}, {"password", "parola"}}));
  EXPECT_EQ(sheetProtection(book, "s1"), nullptr);
  put(kit, "s1", 0, 0, R"({"v":3})", true);
  // Undo steps back through the unprotect, and the sheet refuses edits again.
  ASSERT_TRUE(kit.undo());
  ASSERT_TRUE(kit.undo());
  EXPECT_NE(sheetProtection(book, "s1"), nullptr);
  put(kit, "s1", 0, 0, R"({"v":4})", false);
}

TEST(SheetProtection, ReadsTheFlagsAFileWrote) {
  Kit kit;
  const Subscription enforced = enforceProtection(kit);
  Workbook& book = newBook(kit);
  Passthrough pt;
  // A flag written as "0" lets that action through and an absent flag does not: deleteRows is
  // allowed and insertRows refused. The legacy hash CBEB opens with "test", as shown above, and
  // not with "tset".
  pt.sheets["s1"] = json::object{{"sheetProtection", json::object{{"password", "CBEB"}, {"sheet", "1"}, {"deleteRows", "0"}}}};
  book.sideRecords().passthrough = pt;
  const json::object* p = sheetProtection(book, "s1");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(protectionAllows(*p, "deleteRows"));
  EXPECT_FALSE(protectionAllows(*p, "insertRows"));
  EXPECT_FALSE(kit.executeCommand("sheet.command.unprotect-sheet", {{"subUnitId", "s1"}, {"password", "tset"}}));
  EXPECT_TRUE(kit.executeCommand("sheet.command.unprotect-sheet", {{"subUnitId", "s1"}, {"password", "test"}}));
  // The record "sheet=false" of some writers protects nothing.
  book.sideRecords().passthrough->sheets["s1"] = json::object{{"sheetProtection", json::object{{"sheet", "false"}}}};
  EXPECT_EQ(sheetProtection(book, "s1"), nullptr);
}

// Without a live Subscription the protection record stays but edits go through. Inside the block
// the write is refused. When the block ends the Subscription is destroyed and writes pass again.
TEST(SheetProtection, IsEnforcedOnlyWhileInstalled) {
  Kit kit;
  Workbook& book = newBook(kit);
  ASSERT_TRUE(kit.executeCommand("sheet.command.protect-sheet", {{"subUnitId", "s1"}}));
  // A batch run works as the file's owner: the record stays, the edit goes through.
  put(kit, "s1", 0, 0, R"({"v":1})", true);
  {
    const Subscription enforced = enforceProtection(kit);
    put(kit, "s1", 0, 0, R"({"v":2})", false);
  }
  put(kit, "s1", 0, 0, R"({"v":3})", true);
  EXPECT_NE(sheetProtection(book, "s1"), nullptr);
}

TEST(WorkbookProtection, LocksTheStructure) {
  Kit kit;
  const Subscription enforced = enforceProtection(kit);
  Workbook& book = newBook(kit);
  // Locking stores the workbook hash under workbookAlgorithmName. Inserting and renaming sheets
  // are refused, so the count stays at 1, while cell edits still pass. Only the matching password
  // unlocks the structure.
  ASSERT_TRUE(kit.executeCommand("sheet.command.protect-workbook", {{"lock", true}, {"password", "kitap"}}));
  ASSERT_NE(workbookProtection(book), nullptr);
  EXPECT_EQ(workbookProtection(book)->at("workbookAlgorithmName").as_string(), "SHA-512");
  EXPECT_FALSE(kit.executeCommand("sheet.command.insert-sheet", {}));
  EXPECT_FALSE(kit.executeCommand("sheet.command.set-worksheet-name", {{"subUnitId", "s1"}, {"name", "Yeni"}}));
  EXPECT_EQ(book.sheetCount(), 1u);
  // Cells stay editable.
  put(kit, "s1", 0, 0, R"({"v":1})", true);
  EXPECT_FALSE(kit.executeCommand("sheet.command.protect-workbook", {{"lock", false}, {"password", "yanlış"}}));
  ASSERT_TRUE(kit.executeCommand("sheet.command.protect-workbook", {{"lock", false}, {"password", "kitap"}}));
  EXPECT_TRUE(kit.executeCommand("sheet.command.insert-sheet", {}));
  EXPECT_EQ(book.sheetCount(), 2u);
}

}  // namespace
}  // namespace telvo::kit
