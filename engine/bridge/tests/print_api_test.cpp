/*
 * Tests the print methods of the bridge over a fresh session: the page plan, a one-page preview, a
 * multi-page document and the page-break layout. The fixture's call returns the reply as an
 * object, or an empty object when the call fails or the reply is not an object, so a lookup with
 * operator[] on a bad reply finds nothing instead of throwing. The last test also edits the
 * sheet's page setup directly and reads the change back through the API.
 */
#include "bridge/api.hpp"
#include "kit/workbook.hpp"
#include "../../shell/tests/test_support.hpp"

#include <gtest/gtest.h>

namespace telvo::bridge {
namespace {

class PrintApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.startup();
    api = std::make_unique<BridgeApi>(session, [](std::string_view, const json::value&) {});
  }
  json::object call(std::string_view m, json::object p = {}) {
    auto r = api->call(conn, m, p);
    EXPECT_TRUE(r.ok()) << m;
    return r.ok() && r.value().is_object() ? r.value().as_object() : json::object{};
  }
  shell::test::MemoryStore kv;
  shell::SettingsStore settings{kv};
  shell::WorkbookSession session{settings};
  std::unique_ptr<BridgeApi> api;
  Connection conn;
};

TEST_F(PrintApiTest, EmptySheetHasNothingToPrint) {
  // With no cells there are no pages, yet a preview of index 0 still answers, with a zero count
  // and empty html.
  EXPECT_EQ(call("print.plan")["count"].to_number<std::int64_t>(), 0);
  auto preview = call("print.preview", {{"index", 0}});
  EXPECT_EQ(preview["count"].to_number<std::int64_t>(), 0);
  EXPECT_EQ(preview["html"].as_string(), "");
  EXPECT_EQ(call("print.pageBreaks")["pages"].as_array().size(), 0u);
}

TEST_F(PrintApiTest, PlanPreviewDocumentAndPageBreaks) {
  // A1 typed the Turkish way; A100 makes 100 rows of 24 px: 40 a page on A4 (971.3 px).
  call("kit.commitEdit", {{"row", 0}, {"col", 0}, {"text", "1234,5"}});
  call("kit.commitEdit", {{"row", 99}, {"col", 0}, {"text", "son"}});
  auto plan = call("print.plan");
  // 100 rows at 40 a page give pages of 40, 40 and 20 rows; page numbers start at 1, so the third
  // page is numbered 3.
  ASSERT_EQ(plan["count"].to_number<std::int64_t>(), 3);
  EXPECT_EQ(plan["pages"].as_array()[2].as_object().at("number").to_number<std::int64_t>(), 3);

  // The preview shows the displayed text, not the stored number.
  auto preview = call("print.preview", {{"index", 0}});
  const std::string html(preview["html"].as_string());
  EXPECT_NE(html.find(">1234,5<"), std::string::npos);
  EXPECT_EQ(html.find("1234.5"), std::string::npos);
  EXPECT_NE(html.find("class=\"preview\""), std::string::npos);
  // A4 is 210 mm wide: 210 / 25.4 * 96 ≈ 793.7 px at 96 px per inch.
  EXPECT_NEAR(preview["width"].as_double(), 210 / 25.4 * 96, 0.01);
  // Past the end: the last page.
  EXPECT_EQ(call("print.preview", {{"index", 99}})["index"].to_number<std::int64_t>(), 2);

  // Positions 2–3, two copies, not collated.
  auto doc = call("print.document", {{"from", 2}, {"to", 3}, {"copies", 2}, {"collate", false}});
  // Two pages times two copies give four sections.
  EXPECT_EQ(doc["count"].to_number<std::int64_t>(), 4);
  const std::string text(doc["html"].as_string());
  std::size_t sections = 0;
  for (auto at = text.find("<section"); at != std::string::npos; at = text.find("<section", at + 1)) ++sections;
  EXPECT_EQ(sections, 4u);

  auto layout = call("print.pageBreaks");
  ASSERT_EQ(layout["pages"].as_array().size(), 3u);
  // The second page starts at row 40, right after the first 40 rows.
  EXPECT_EQ(layout["rowStarts"].as_array()[1].as_object().at("index").to_number<std::int64_t>(), 40);

  // A manual break from the sheet's page setup edits.
  auto* book = session.kit().activeWorkbook();
  // The edit goes straight into the side records for the active sheet, keyed by its id, and the
  // next pageBreaks call picks it up.
  book->sideRecords().pageSetupEdits[book->activeSheet()->id()] = json::object{{"rowBreaks", json::array{10}}};
  layout = call("print.pageBreaks");
  EXPECT_EQ(layout["manualRows"].as_array().size(), 1u);
  EXPECT_TRUE(layout["rowStarts"].as_array()[1].as_object().at("manual").as_bool());
  EXPECT_EQ(call("print.plan")["count"].to_number<std::int64_t>(), 4);  // 0–9, 10–49, 50–89, 90–99
}

}  // namespace
}  // namespace telvo::bridge
