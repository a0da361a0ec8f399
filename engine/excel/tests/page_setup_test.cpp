// Page setup: normalisation, edits and what the export writes.

#include "excel/page_setup.hpp"
#include "excel/passthrough.hpp"
#include "test_util.hpp"

namespace telvo::excel::test {
namespace {

// Parses JSON text that the caller knows to be an object.
json::object obj(const char* text) { return json::parse(text).as_object(); }

// Left margin to try, with the preset name expected for it while the other sides stay fixed.
struct MarginCase {
  double left;
  const char* preset;
};
// The other sides are right 0.25 and top/bottom 0.75. A left margin of 0.25 or 0.26 is still
// classed "narrow", so matching allows a small difference, while 0.3 falls out to "custom".
TEST(PageSetup, MarginPresetMatching) {
  for (const auto& c : {MarginCase{0.25, "narrow"}, MarginCase{0.26, "narrow"}, MarginCase{0.3, "custom"}}) {
    json::object file{{"margins", json::object{{"left", c.left}, {"right", 0.25}, {"top", 0.75}, {"bottom", 0.75}}}};
    const auto n = normalisePageSetup(&file, nullptr);
    EXPECT_EQ(n.at("margin"), c.preset) << c.left;
  }
}

struct EditCase {
  const char* name;
  const char* file;   // file page setup
  const char* edits;
  const char* expected;  // normalised members to check (subset)
};
// Each case gives the sheet's file setup, the edits and a subset of the normalised result. "wide"
// sets the four sides to 1 but keeps the file's header 0.2 and footer 0.3. A height-only fit sets
// fitToWidth to 0. ";" and "," separators in print areas become "&&". paperSize 5 reads as
// "Legal", and the unknown 66 falls back to "A4". cellComments is reported as comments.
const EditCase kEditCases[] = {
    {"wide_keeps_header_margin", R"j({"margins":{"left":0.7,"right":0.7,"top":0.75,"bottom":0.75,"header":0.2,"footer":0.3}})j",
     R"j({"margin":"wide"})j", R"j({"margin":"wide","margins":{"left":1,"right":1,"top":1,"bottom":1,"header":0.2,"footer":0.3}})j"},
    {"fitted_file", R"j({"fitToPage":true,"fitToWidth":1,"fitToHeight":0})j", R"j({})j", R"j({"fitToWidth":1,"fitToHeight":0})j"},
    {"unfit", R"j({"fitToPage":true,"fitToWidth":1,"fitToHeight":0})j", R"j({"fitToWidth":0})j", R"j({"fitToWidth":0})j"},
    {"fit_height_only", R"j({})j", R"j({"fitToHeight":2})j", R"j({"fitToWidth":0,"fitToHeight":2})j"},
    {"print_area_separators", R"j({})j", R"j({"printArea":"A1:C3;E1:F2"})j", R"j({"printArea":"A1:C3&&E1:F2"})j"},
    {"print_area_commas", R"j({})j", R"j({"printArea":"A1:C3,E1:F2"})j", R"j({"printArea":"A1:C3&&E1:F2"})j"},
    {"paper_and_orientation", R"j({"paperSize":5})j", R"j({"orientation":"landscape"})j", R"j({"paper":"Legal","orientation":"landscape"})j"},
    {"unknown_paper_is_a4", R"j({"paperSize":66})j", R"j({})j", R"j({"paper":"A4"})j"},
    {"first_page_number", R"j({})j", R"j({"firstPageNumber":3})j", R"j({"firstPageNumber":3})j"},
    {"comments_and_errors", R"j({"cellComments":"atEnd","errors":"dash"})j", R"j({})j", R"j({"comments":"atEnd","errors":"dash"})j"},
};

// Values are compared as serialised text, so they must match in kind as well as in value.
TEST(PageSetup, EditsApplied) {
  for (const auto& c : kEditCases) {
    json::object entry{{"pageSetup", obj(c.file)}};
    const auto edits = obj(c.edits);
    // effectivePageSetup takes the whole sheet entry, with the file setup under "pageSetup",
    // together with the edits.
    const auto n = effectivePageSetup(&entry, &edits);
    for (const auto& kv : obj(c.expected)) {
      ASSERT_TRUE(n.contains(kv.key())) << c.name << " " << kv.key();
      EXPECT_EQ(json::serialize(n.at(kv.key())), json::serialize(kv.value())) << c.name << " " << kv.key();
    }
    // Setting fitToWidth to 0 removes fitToHeight from the normalised view. It also turns
    // fitToPage off in the file-form setup that applyPageSetupEdits returns.
    if (std::string(c.name) == "unfit") {
      EXPECT_FALSE(n.contains("fitToHeight"));
      EXPECT_EQ(applyPageSetupEdits(&entry.at("pageSetup").as_object(), edits).at("fitToPage"), false);
    }
    if (std::string(c.name) == "fit_height_only") {
      // With no file setup at all, a height-only fit still switches fitToPage on.
      EXPECT_EQ(applyPageSetupEdits(nullptr, edits).at("fitToPage"), true);
    }
  }
}

// Nulls in the edits clear fields the file had. The effective view drops them, while the view
// without edits still has all five. The written sheet loses printArea and oddHeader, and clearing
// firstPageNumber also sets useFirstPageNumber to false.
TEST(PageSetup, ClearedFieldsStayCleared) {
  json::object entry{{"pageSetup", obj(R"j({"printArea":"A1:B2","printTitlesRow":"1:2","useFirstPageNumber":true,"firstPageNumber":4})j")},
                     {"headerFooter", obj(R"j({"oddHeader":"&CBaşlık","differentFirst":true})j")}};
  // Cleared fields are nulls, kept by a JSON write and read.
  const auto edits = obj(json::serialize(obj(R"j({"printArea":null,"printTitleRows":null,"firstPageNumber":null,"header":null,"differentFirst":false})j")).c_str());
  const auto n = effectivePageSetup(&entry, &edits);
  for (const char* k : {"printArea", "printTitleRows", "firstPageNumber", "header", "differentFirst"}) EXPECT_FALSE(n.contains(k)) << k;
  const auto untouched = effectivePageSetup(&entry, nullptr);
  for (const char* k : {"printArea", "printTitleRows", "firstPageNumber", "header", "differentFirst"}) EXPECT_TRUE(untouched.contains(k)) << k;
  const auto written = applyPageSetupToSheet(&entry, &edits, nullptr);
  EXPECT_FALSE(written.pageSetup.contains("printArea"));
  EXPECT_FALSE(written.headerFooter.contains("oddHeader"));
  EXPECT_EQ(written.pageSetup.at("useFirstPageNumber"), false);
}

// addPageBreak keeps breaks sorted (4 goes before 9), ignores index 0, and removePageBreak undoes
// it. In file form, breaks are objects, and the effective view reduces them to sorted ids: 12 and
// 3 give [3,12]. Edits [5,0,5,2] are written sorted and without duplicates, with 0 dropped, so
// only 2 and 5 remain, each with max 16383 and man 1.
TEST(PageSetup, Breaks) {
  const auto setup = obj(R"j({"rowBreaks":[9],"colBreaks":[]})j");
  EXPECT_EQ(json::serialize(addPageBreak(setup, 4, 2)), R"j({"rowBreaks":[4,9],"colBreaks":[2]})j");
  EXPECT_EQ(json::serialize(addPageBreak(obj("{}"), 0, 0)), R"j({"rowBreaks":[],"colBreaks":[]})j");
  EXPECT_EQ(json::serialize(removePageBreak(addPageBreak(obj("{}"), 4, 2), 4, 2)), R"j({"rowBreaks":[],"colBreaks":[]})j");
  json::object entry{{"rowBreaks", json::array{json::object{{"id", 12}, {"max", 16383}}, json::object{{"id", 3}}}}};
  EXPECT_EQ(json::serialize(effectivePageSetup(&entry, nullptr).at("rowBreaks")), "[3,12]");
  const auto edits = obj(R"j({"rowBreaks":[5,0,5,2]})j");
  EXPECT_EQ(json::serialize(applyPageSetupToSheet(&entry, &edits, nullptr).rowBreaks),
            R"j([{"id":2,"max":16383,"man":1},{"id":5,"max":16383,"man":1}])j");
}

TEST(PageSetup, HelpersAndResource) {
  // Accepts "&&", ";" and "," as separators, trims spaces and drops empty pieces.
  EXPECT_EQ(splitPrintAreas(" A1:B2 && C3 ;; D4,"), (std::vector<std::string>{"A1:B2", "C3", "D4"}));
  // Landscape swaps the sides, so Letter is reported as 11 wide by 8.5 high.
  auto [w, h] = paperInches(obj(R"j({"paper":"Letter","orientation":"landscape"})j"));
  EXPECT_DOUBLE_EQ(w, 11);
  EXPECT_DOUBLE_EQ(h, 8.5);
  // With neither a file setup nor edits, normalisation yields exactly the defaults.
  EXPECT_EQ(json::serialize(normalisePageSetup(nullptr, nullptr)), json::serialize(defaultPageSetup()));
  json::object snap{{"resources", json::array{}}};
  writePageSetupEdits(snap, json::object{{"sheet-1", json::object{{"scale", 50}}}});
  EXPECT_EQ(readPageSetupEdits(snap).at("sheet-1").at("scale"), 50);
  // Writing empty edits removes the resource instead of storing an empty object.
  writePageSetupEdits(snap, json::object{});
  EXPECT_TRUE(snap.at("resources").as_array().empty());
  // Data that fails to parse reads as no edits, with no error raised.
  json::object bad{{"resources", json::array{json::object{{"name", "TELVO_PAGE_SETUP_EDITS"}, {"data", "{oops"}}}}};
  EXPECT_TRUE(readPageSetupEdits(bad).empty());
}

// A sheet added after import has no setup of its own, so the export gives it the first imported
// sheet's paper and orientation. The imported sheet keeps its margins exactly.
TEST(PageSetup, NewSheetTakesFirstImportedSheetSetup) {
  PackageSpec s;
  s.sheets = {sheetXml("", "<pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0.5\" footer=\"0.5\"/>"
                           "<pageSetup paperSize=\"8\" orientation=\"landscape\"/>")};
  auto snap = importOk(makePackage(s));
  EXPECT_EQ(resourceOf(snap, "TELVO_PAGE_SETUP").at("paper"), "A3");
  auto& sheets = snap["sheets"].as_object();
  sheets["yeni"] = json::object{{"id", "yeni"}, {"name", "Yeni"}};
  snap["sheetOrder"].as_array().push_back("yeni");
  const auto bytes = exportXlsx(snap).value().bytes;
  EXPECT_NE(partOf(bytes, "xl/worksheets/sheet2.xml").find("<pageSetup paperSize=\"8\" orientation=\"landscape\"/>"), std::string::npos)
      << partOf(bytes, "xl/worksheets/sheet2.xml");
  // The imported sheet keeps its own file values exactly.
  EXPECT_NE(partOf(bytes, "xl/worksheets/sheet1.xml").find("<pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0.5\" footer=\"0.5\"/>"),
            std::string::npos);
}

}  // namespace
}  // namespace telvo::excel::test
