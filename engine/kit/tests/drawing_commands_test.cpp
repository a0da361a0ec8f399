/*
 * A fixture gives each test a fresh book, with `run` adding subUnitId "s1" to every command and
 * `list` reading that sheet's drawings. The tests cover inserting, placing and removing pictures,
 * each undone and redone as one step. Inserts that cannot be stored are refused, and every drawing
 * change is refused once a drawing part from the file is being kept. Pictures keep their order and
 * move down when a row is inserted above them.
 */
#include "kit/drawings.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/side_records.hpp"
#include "kit/workbook.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::kit {
namespace {

namespace json = boost::json;

// An image data URI used as the source of every insert.
constexpr const char* kPng = "data:image/png;base64,iVBORw0KGgo=";

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { book = &test::newBook(kit); }
  CommandResult run(const char* id, json::object p) {
    p["subUnitId"] = "s1";
    return kit.executeCommand(id, std::move(p));
  }
  // Sources are left out unless asked for, as the first test checks.
  json::array list(bool sources = false) const { return drawingList(*book, "s1", sources); }
  static std::string from(const json::value& d) { return json::serialize(d.at("from")); }
  Kit kit;
  Workbook* book = nullptr;
};

TEST_F(DrawingTest, InsertPlaceAndRemoveAreEachOneUndoStep) {
  ASSERT_TRUE(run("sheet.command.insert-float-image", {{"source", kPng}, {"width", 150}, {"height", 40}, {"row", 2}, {"col", 1}}));
  ASSERT_EQ(list().size(), 1u);
  const auto id = std::string(list()[0].at("id").as_string());
  // Inserting at row 2, column 1 anchors the picture there with both offsets zero.
  EXPECT_EQ(from(list()[0]), R"({"column":1,"columnOffset":0,"row":2,"rowOffset":0})");
  EXPECT_FALSE(list()[0].as_object().contains("source"));
  EXPECT_EQ(list(true)[0].at("source").as_string(), kPng);

  // Moved to C5 plus 10 px, and made larger; the bottom-right corner follows the size.
  ASSERT_TRUE(run("sheet.command.set-drawing-place",
                  {{"drawingId", id}, {"row", 4}, {"rowOffset", 3}, {"col", 2}, {"colOffset", 10}, {"width", 300}, {"height", 80}}));
  EXPECT_EQ(from(list()[0]), R"({"column":2,"columnOffset":10,"row":4,"rowOffset":3})");
  EXPECT_EQ(list()[0].at("width").as_int64(), 300);
  // 300 px from 10 px into C ends several columns further.
  double x = 10 + 300, col = 2;
  while (x >= book->sheetAt(0).columnWidth(static_cast<std::int32_t>(col))) x -= book->sheetAt(0).columnWidth(static_cast<std::int32_t>(col++));
  EXPECT_EQ(list()[0].at("to").at("column").to_number<double>(), col);
  EXPECT_NEAR(list()[0].at("to").at("columnOffset").to_number<double>(), x, 1e-9);

  ASSERT_TRUE(run("sheet.command.remove-drawing", {{"drawingId", id}}));
  EXPECT_TRUE(list().empty());
  // Undo steps back through the remove, the place and the insert in turn; redo then reapplies the
  // insert.
  ASSERT_TRUE(kit.undo());
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(from(list()[0]), R"({"column":2,"columnOffset":10,"row":4,"rowOffset":3})");
  ASSERT_TRUE(kit.undo());
  EXPECT_EQ(from(list()[0]), R"({"column":1,"columnOffset":0,"row":2,"rowOffset":0})");
  ASSERT_TRUE(kit.undo());
  EXPECT_TRUE(list().empty());
  ASSERT_TRUE(kit.redo());
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(DrawingTest, RefusesWhatAPackageCannotCarry) {
  struct Case {
    const char* name;
    json::object params;
  };
  // Refused sources are an SVG data URI and a source that is not a data URI; a missing size and a
  // width of 1e9 are refused too.
  const Case cases[] = {
      {"svg", {{"source", "data:image/svg+xml;base64,PHN2Zz4="}, {"width", 10}, {"height", 10}}},
      {"address", {{"source", "https://ornek.com.tr/a.png"}, {"width", 10}, {"height", 10}}},
      {"no size", {{"source", kPng}}},
      {"absurd size", {{"source", kPng}, {"width", 1e9}, {"height", 10}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(run("sheet.command.insert-float-image", c.params).ok) << c.name;
  // An unknown id is refused as well, and none of the refused calls leaves a drawing behind.
  EXPECT_FALSE(run("sheet.command.remove-drawing", {{"drawingId", "yok"}}).ok);
  EXPECT_TRUE(list().empty());
}

// A drawing part kept from the file is written back as it came: nothing may be added to it or moved in
// it, or the change would be lost on save without a word.
TEST_F(DrawingTest, ADrawingKeptFromTheFileRefusesChanges) {
  ASSERT_TRUE(run("sheet.command.insert-float-image", {{"source", kPng}, {"width", 20}, {"height", 20}}));
  const auto id = std::string(list()[0].at("id").as_string());
  // Records a carried drawing part for sheet s1 in the passthrough side records, which makes
  // `drawingKeptFromFile` true for s1 only.
  auto& pass = book->sideRecords().passthrough.emplace();
  pass.carried.emplace().parts["xl/drawings/drawing1.xml"] =
      CarriedPart{"<xdr:wsDr/>", std::nullopt, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing", "s1"};
  EXPECT_TRUE(drawingKeptFromFile(*book, "s1"));
  EXPECT_FALSE(drawingKeptFromFile(*book, "s2"));
  // The refusal carries a message, and the place, remove and insert-chart commands are refused
  // too, leaving the one drawing as it was.
  const auto refused = run("sheet.command.insert-float-image", {{"source", kPng}, {"width", 20}, {"height", 20}});
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.message.empty());
  EXPECT_FALSE(run("sheet.command.set-drawing-place", {{"drawingId", id}, {"row", 4}, {"col", 4}, {"width", 20}, {"height", 20}}).ok);
  EXPECT_FALSE(run("sheet.command.remove-drawing", {{"drawingId", id}}).ok);
  EXPECT_FALSE(run("sheet.command.insert-chart", {{"range", rangeToJson({0, 0, 2, 1})}}).ok);
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(DrawingTest, PicturesStackInOrderAndMoveWithInsertedRows) {
  // The two pictures sit on row 3 in columns 0 and 1.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(run("sheet.command.insert-float-image", {{"source", kPng}, {"width", 20}, {"height", 20}, {"row", 3}, {"col", i}}));
  ASSERT_EQ(list().size(), 2u);
  EXPECT_NE(list()[0].at("id"), list()[1].at("id"));
  // Inserting a row at row 0 moves both anchors from row 3 to row 4.
  ASSERT_TRUE(kit.executeCommand("sheet.command.insert-row", {{"subUnitId", "s1"}, {"range", rangeToJson({0, 0, 0, 0})}}));
  EXPECT_EQ(list()[0].at("from").at("row").to_number<double>(), 4);
  EXPECT_EQ(list()[1].at("from").at("row").to_number<double>(), 4);
}

}  // namespace
}  // namespace telvo::kit
