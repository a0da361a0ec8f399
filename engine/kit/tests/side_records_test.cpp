// Side records: snapshot resources read into typed records once and written
// back with the same content; unknown resources kept verbatim.

#include "kit/side_records.hpp"
#include "kit/snapshot.hpp"

#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

// Stores the record as serialized JSON text under "data", the form the resource reader takes;
// tests then compare data by reparsing it, since rewritten text need not match character for
// character.
json::object resource(std::string_view name, const json::value& data) {
  return json::object{{"name", name}, {"data", json::serialize(data)}};
}

// Every byte value 0..255 plus four more, two of them NUL, so the Base64 round trip of the VBA
// binary covers zeros and high bytes; the explicit length 4 keeps the NULs that a plain C string
// would end at.
std::string allBytes() {
  std::string b;
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<char>(i));
  return b + std::string("\0\0PK", 4);
}

// Only workbook.vba.bin varies, so callers can pass valid Base64, damaged text or a non-string
// while the rest of the record, with its sheet setup, code and one extra signature part, stays
// fixed.
json::object passthroughWithVba(json::value bin) {
  return json::object{
      {"v", 1},
      {"sheets", json::object{{"s1", json::object{{"pageSetup", json::object{{"paper", "A4"}}}, {"rowBreaks", json::array{4}}}}}},
      {"workbook", json::object{{"workbookCodeName", "BuÇalışmaKitabı"},
                                {"python", json::object{{"code", "def f(x):\n    return x\n"}}},
                                {"vba", json::object{{"bin", bin},
                                                     {"rels", "<Relationships/>"},
                                                     {"extra", json::array{json::object{{"path", "xl/vbaProjectSignature.bin"},
                                                                                        {"base64", base64::encode("imza\x01\x02")},
                                                                                        {"contentType", "application/vnd.ms-office.vbaProjectSignature"}}}}}}}}};
}

/// Every known record, an unknown one between them, one without data and a known one whose text is damaged.
json::array allResources() {
  // The test below finds the unreadable entries by index: 1 has an unknown name, 5 has no data
  // field and the last repeats the drawings name with text that does not parse, so reordering this
  // list means changing that check.
  return json::array{
      resource(kNotesResource, json::parse(R"({"s1":{"4":{"1":{"note":"Boş hücre notu","width":120}}}})")),
      json::object{{"name", "BAŞKA_EKLENTİ"}, {"data", "{\"k\":[1,2.5,\"ü\"]}"}},
      resource(kDefinedNamesResource, json::parse(R"({"dn-1":{"id":"dn-1","name":"Tablo","formulaOrRefString":"Veri!$A$1:$B$2","localSheetId":"AllDefaultWorkbook"},
                                                      "dn-2":{"id":"dn-2","name":"Oran","formulaOrRefString":"0.18","hidden":true}})")),
      resource(kValidationsResource, json::parse(R"({"s1":[{"uid":"a","type":"list","ranges":[{"startRow":1,"startColumn":1}],"formula1":"[\"Evet\",\"Hayır\"]"},
                                                          {"uid":"b","type":"whole","operator":"between","formula1":"1","formula2":9}]})")),
      resource(kConditionalFormatsResource, json::parse(R"({"s1":[{"cfId":"x","ranges":[{"startRow":0,"startColumn":0}],
        "rule":{"type":"highlightCell","subType":"text","operator":"containsText","text":"ğ","style":{"bl":1}}},{"cfId":"y","rule":{"type":"colorScale"}}]})")),
      json::object{{"name", "VERİSİZ"}, {"başka", json::array{0.1}}},
      resource(kPageSetupResource, json::parse(R"({"paper":"A3","orientation":"landscape","scale":100})")),
      resource(kPassthroughResource, passthroughWithVba(json::string(base64::encode(allBytes())))),
      resource(kDrawingsResource, json::parse(R"({"s1":{"data":{"d1":{"source":"data:image/png;base64,AAAA"}},"order":["d1"]}})")),
      resource(kPageSetupEditsResource, json::parse(R"({"s1":{"scale":50,"printArea":"A1:C10"}})")),
      json::object{{"name", kDrawingsResource}, {"data", "{bozuk"}},
  };
}

// Wraps the resources in a one-sheet snapshot and reads it as text; on failure the test is marked
// failed and an empty Workbook comes back, so later checks fail instead of dereferencing nothing.
std::unique_ptr<Workbook> readResources(const json::array& resources) {
  json::object snap{{"sheetOrder", json::array{"s1"}}, {"sheets", json::object{{"s1", json::object{{"name", "Sayfa1"}}}}}, {"resources", resources}};
  auto book = readSnapshotText(json::serialize(snap));
  EXPECT_TRUE(book.ok());
  return book.ok() ? std::move(book).value() : std::make_unique<Workbook>();
}

// Reparses the written text and takes its resources array; at and as_array throw if that array is
// missing.
json::array writtenResources(const Workbook& book) {
  return json::parse(writeSnapshotText(book)).as_object().at("resources").as_array();
}

TEST(SideRecords, SnapshotTextKeepsEveryResource) {
  const json::array in = allResources();
  auto book = readResources(in);
  // Read twice over: what one pass writes, the next reads the same way.
  const json::array out = writtenResources(*readResources(writtenResources(*book)));
  // Count and order hold across two passes, the duplicated drawings name included.
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto& a = in[i].as_object();
    const auto& b = out[i].as_object();
    SCOPED_TRACE(json::serialize(a.at("name")));
    EXPECT_EQ(a.at("name"), b.at("name"));
    const auto* data = a.if_contains("data");
    // Known entries need only parse to equal JSON, because the writer produces their text anew;
    // entries 1, 5 and the last are kept as read and so must match in full.
    const bool known = i != 1 && i != 5 && i + 1 != in.size();
    if (known) {
      EXPECT_EQ(json::parse(data->as_string()), json::parse(b.at("data").as_string()));
    } else {
      EXPECT_EQ(json::serialize(a), json::serialize(b));  // verbatim, text and key order
    }
  }
  const auto& r = book->sideRecords();
  ASSERT_EQ(r.definedNames.size(), 2u);
  EXPECT_EQ(r.definedNames[0].formulaOrRefString, "Veri!$A$1:$B$2");
  // dn-2 has no localSheetId, which reads as an empty string.
  EXPECT_EQ(r.definedNames[1].localSheetId, "");
  ASSERT_EQ(r.validations.at("s1").size(), 2u);
  // The list validation's formula1 text is parsed into listItems; the "whole" rule gets none.
  ASSERT_TRUE(r.validations.at("s1")[0].listItems);
  EXPECT_EQ(*r.validations.at("s1")[0].listItems, (json::array{"Evet", "Hayır"}));
  EXPECT_FALSE(r.validations.at("s1")[1].listItems);
  EXPECT_EQ(r.conditionalFormats.at("s1")[0].rule->text, "ğ");
  EXPECT_EQ(r.pageSetupEdits.at("s1").at("scale"), 50);
  // The damaged drawings text stayed verbatim, the readable one was read.
  EXPECT_TRUE(r.drawings.contains("s1"));
}

TEST(SideRecords, VbaProjectBytesSurvive) {
  auto book = readResources(json::array{resource(kPassthroughResource, passthroughWithVba(json::string(base64::encode(allBytes()))))});
  // The Base64 in vba.bin is decoded on read, NULs included, and the extra part's base64 field
  // becomes its parts entry's raw bytes.
  const auto& vba = book->sideRecords().passthrough->vba;
  ASSERT_TRUE(vba);
  EXPECT_EQ(vba->bin, allBytes());
  ASSERT_EQ(vba->parts.size(), 1u);
  EXPECT_EQ(vba->parts[0].bytes, "imza\x01\x02");
  // Bytes changed in the model are what the next snapshot carries.
  book->sideRecords().passthrough->vba->bin = std::string("\xD0\xCF\x11\xE0", 4);
  // The edited bin is encoded into the next snapshot and decoded again on this second read.
  auto again = readResources(writtenResources(*book));
  EXPECT_EQ(again->sideRecords().passthrough->vba->bin, std::string("\xD0\xCF\x11\xE0", 4));
}

TEST(SideRecords, HasVbaProject) {
  // Unlike the damaged cases below, this record has no vba entry at all.
  json::object noVba = passthroughWithVba("");
  noVba["workbook"].as_object().erase("vba");
  struct Case {
    const char* name;
    json::array resources;
    bool vba;
  } cases[] = {
      {"no passthrough", json::array{json::object{{"name", "X"}, {"data", "{}"}}}, false},
      {"passthrough without vba", json::array{resource(kPassthroughResource, noVba)}, false},
      {"with vba", json::array{resource(kPassthroughResource, passthroughWithVba(json::string(base64::encode(std::string("VBA\0\1", 5)))))}, true},
      {"damaged Base64", json::array{resource(kPassthroughResource, passthroughWithVba("@@ Base64 değil @@"))}, false},
      {"bin not a string", json::array{resource(kPassthroughResource, passthroughWithVba(12))}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto book = readResources(c.resources);
    // Only a string bin that decodes as Base64 gives a VBA project; damaged text or a number gives
    // false instead of a failed read.
    EXPECT_EQ(book->sideRecords().hasVbaProject(), c.vba);
    // What cannot be read is still carried: the next snapshot has the same record.
    const auto out = writtenResources(*book);
    ASSERT_EQ(out.size(), c.resources.size());
    EXPECT_EQ(json::parse(out[0].at("data").as_string()), json::parse(c.resources[0].at("data").as_string()));
  }
}

TEST(SideRecords, DropUnusableLeavesReadableRecords) {
  auto book = readResources(json::array{
      json::object{{"name", kPassthroughResource}, {"data", "{\"v\":2,\"sheets\":{}}"}},
      json::object{{"name", kPageSetupEditsResource}, {"data", "[1]"}},
      json::object{{"name", "X"}, {"data", "?"}},
      resource(kNotesResource, json::parse(R"({"s1":{}})")),
  });
  // Drops the passthrough with "v":2 and the page setup edits given as an array; the unknown "X"
  // and the readable notes stay, in their original order.
  book->sideRecords().dropUnusable();
  auto out = writtenResources(*book);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].at("name"), "X");
  EXPECT_EQ(out[1].at("name").as_string(), kNotesResource);

  // A passthrough with "v":1 and no sheets does read, so passthrough is set, yet dropUnusable
  // still removes it and nothing is written.
  auto empty = readResources(json::array{resource(kPassthroughResource, json::parse(R"({"v":1,"sheets":{}})"))});
  EXPECT_TRUE(empty->sideRecords().passthrough);
  empty->sideRecords().dropUnusable();
  EXPECT_TRUE(writtenResources(*empty).empty());
}

}  // namespace
}  // namespace telvo::kit
