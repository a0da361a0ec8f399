// Chart parts: read into the chart record, written from it, and the package
// around them (drawing anchor, relationships, content types).

#include "excel/chart_xml.hpp"
#include "kit/charts.hpp"
#include "kit/json_util.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

namespace telvo::excel {
namespace {

using namespace test;

// Checks chartFromXml and chartToXml on hand-written chart parts, then the export and import of
// charts inside a whole package. space and ser build chart XML from pieces; each ReadCase row is
// read, checked, written from its cached values and read again under the same checks.
// budgetPackage makes a one-sheet package that later tests fill with a chart, either through the
// drawings resource of a snapshot or as file parts. Those tests follow a chart from the record
// into the chart, drawing, rels and content-type parts and back, and show that a file chart is
// copied unchanged until marked edited or moved, and leaves the drawing when removed from the
// record.
const std::string kC = R"(xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";

// Wraps the given content in chartSpace and chart with the c and a namespaces declared.
std::string space(const std::string& chart) { return "<c:chartSpace " + kC + "><c:chart>" + chart + "</c:chart></c:chartSpace>"; }

// One series whose name caches "Gelir", with two cached categories and the values 10 and 2.5;
// extra goes between tx and cat, where kRed adds a fill.
std::string ser(const std::string& name, const std::string& cat, const std::string& val, const std::string& extra = {}) {
  return "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx><c:strRef><c:f>" + name + "</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>Gelir</c:v></c:pt></c:strCache></c:strRef></c:tx>" +
         extra + "<c:cat><c:strRef><c:f>" + cat +
         "</c:f><c:strCache><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>Ocak</c:v></c:pt><c:pt idx=\"1\"><c:v>Şubat</c:v></c:pt></c:strCache></c:strRef></c:cat>"
         "<c:val><c:numRef><c:f>" + val + "</c:f><c:numCache><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>10</c:v></c:pt><c:pt idx=\"1\"><c:v>2.5</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>";
}

const std::string kSer = ser("Sayfa1!$B$1", "Sayfa1!$A$2:$A$3", "Sayfa1!$B$2:$B$3");
const std::string kRed = R"(<c:spPr><a:solidFill><a:srgbClr val="C00000"/></a:solidFill></c:spPr>)";
const std::string kTitle = R"(<c:title><c:tx><c:rich><a:p><a:r><a:t>Bütçe</a:t></a:r></a:p></c:rich></c:tx></c:title>)";
// Category axis titled Ay and value axis titled TL; the bar case expects them as xTitle and
// yTitle.
const std::string kAxes = R"(<c:catAx><c:axId val="1"/><c:title><c:tx><c:rich><a:p><a:r><a:t>Ay</a:t></a:r></a:p></c:rich></c:tx></c:title><c:axPos val="b"/></c:catAx><c:valAx><c:axId val="2"/><c:axPos val="l"/><c:title><c:tx><c:rich><a:p><a:r><a:t>TL</a:t></a:r></a:p></c:rich></c:tx></c:title></c:valAx>)";

// Expected read results. title, legend, xTitle and yTitle are always compared, with "" meaning
// absent; colour and secondType are checked only when non-empty.
struct ReadCase {
  const char* name;
  std::string xml;
  std::string type;        // "" when nothing is drawn
  std::size_t series;
  std::string title, legend, colour, secondType, xTitle, yTitle;
};

TEST(ChartXml, ReadWriteReadKeepsWhatIsDrawn) {
  // Mapped readings include a 3-D bar as column, legend position tr as r, no legend as "none", an
  // empty pie title filled from the series name Gelir, and a combination chart whose second series
  // reads as line.
  const std::vector<ReadCase> cases = {
      {"column", space("<c:plotArea><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" + kSer + "</c:barChart></c:plotArea><c:legend><c:legendPos val=\"r\"/></c:legend>"), "column", 1, "", "r", "", "", "", ""},
      {"bar with colour, titles", space(kTitle + "<c:plotArea><c:barChart><c:barDir val=\"bar\"/>" + ser("Sayfa1!$B$1", "Sayfa1!$A$2:$A$3", "Sayfa1!$B$2:$B$3", kRed) + "</c:barChart>" + kAxes + "</c:plotArea>"), "bar", 1, "Bütçe", "none", "#C00000", "", "Ay", "TL"},
      {"3-D bar reads as column", space("<c:plotArea><c:bar3DChart><c:barDir val=\"col\"/>" + kSer + "</c:bar3DChart></c:plotArea>"), "column", 1, "", "none", "", "", "", ""},
      {"line", space("<c:plotArea><c:lineChart>" + kSer + kSer + "</c:lineChart></c:plotArea><c:legend><c:legendPos val=\"b\"/></c:legend>"), "line", 2, "", "b", "", "", "", ""},
      {"area", space("<c:plotArea><c:areaChart>" + kSer + "</c:areaChart></c:plotArea><c:legend><c:legendPos val=\"t\"/></c:legend>"), "area", 1, "", "t", "", "", "", ""},
      {"pie titled by its series", space("<c:title/><c:plotArea><c:pieChart>" + kSer + "</c:pieChart></c:plotArea><c:legend><c:legendPos val=\"tr\"/></c:legend>"), "pie", 1, "Gelir", "r", "", "", "", ""},
      {"doughnut", space("<c:plotArea><c:doughnutChart>" + kSer + "</c:doughnutChart></c:plotArea>"), "doughnut", 1, "", "none", "", "", "", ""},
      {"combination bar + line", space("<c:plotArea><c:barChart><c:barDir val=\"col\"/>" + kSer + "</c:barChart><c:lineChart>" + kSer + "</c:lineChart></c:plotArea>"), "column", 2, "", "none", "", "line", "", ""},
      {"nothing drawable", space("<c:plotArea><c:surfaceChart/></c:plotArea>"), "", 0, "", "", "", "", "", ""},
      {"not XML", "<c:chartSpace", "", 0, "", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chart = chartFromXml(c.xml);
    // Undrawable charts and text that is not XML both give an empty object.
    if (c.type.empty()) {
      EXPECT_TRUE(chart.empty());
      continue;
    }
    // Run on the first read and again on the reread, so writing must keep refs, titles, legend,
    // colour, second type and caches.
    auto check = [&](const json::object& r) {
      EXPECT_EQ(kit::stringField(r, "type").value_or(""), c.type);
      ASSERT_EQ(r.at("series").as_array().size(), c.series);
      const auto& s0 = r.at("series").as_array()[0].as_object();
      EXPECT_EQ(s0.at("nameRef").as_string(), "Sayfa1!$B$1");
      EXPECT_EQ(s0.at("catRef").as_string(), "Sayfa1!$A$2:$A$3");
      EXPECT_EQ(s0.at("valRef").as_string(), "Sayfa1!$B$2:$B$3");
      EXPECT_EQ(kit::stringField(r, "title").value_or(""), c.title);
      EXPECT_EQ(kit::stringField(r, "legend").value_or(""), c.legend);
      EXPECT_EQ(kit::stringField(r, "xTitle").value_or(""), c.xTitle);
      EXPECT_EQ(kit::stringField(r, "yTitle").value_or(""), c.yTitle);
      if (!c.colour.empty()) {
        EXPECT_EQ(kit::stringField(s0, "color").value_or(""), c.colour);
      }
      if (!c.secondType.empty()) {
        EXPECT_EQ(kit::stringField(r.at("series").as_array()[1].as_object(), "type").value_or(""), c.secondType);
      }
      const auto* cache = s0.if_contains("cache");
      ASSERT_TRUE(cache && cache->is_object());
      EXPECT_EQ(json::serialize(cache->as_object().at("cats")), R"(["Ocak","Şubat"])");
      const auto& vals = cache->as_object().at("vals").as_array();
      ASSERT_EQ(vals.size(), 2u);
      EXPECT_EQ(vals[0].to_number<double>(), 10);
      EXPECT_EQ(vals[1].to_number<double>(), 2.5);
    };
    check(chart);
    // Written with the cached values as its data, then read again.
    json::array series;
    for (const auto& s : chart.at("series").as_array()) {
      const auto& cache = s.as_object().at("cache").as_object();
      series.push_back(json::object{{"name", "Gelir"}, {"values", cache.at("vals")}});
    }
    const json::object data{{"categories", chart.at("series").as_array()[0].at("cache").at("cats")}, {"series", series}};
    const auto written = chartToXml(chart, data);
    auto again = chartFromXml(written);
    // Pie and doughnut are written with one series; these cases have only one, so the count must
    // stay 1.
    if (c.type == "pie" || c.type == "doughnut") {
      EXPECT_EQ(again.at("series").as_array().size(), 1u) << "a pie writes its one series";
    }
    check(again);
  }
}

// Cells A1:C3 of "Sayfa1": Ay | Gelir | Gider, two months.
std::string budgetPackage(const std::map<std::string, std::string>& parts = {}, const std::string& sheetTail = {}) {
  // Gelir holds 10 and 20 in B2:B3, Gider 4 and 6 in C2:C3. Extra parts go into spec.parts and
  // sheetTail is passed as sheetXml's second argument.
  const std::string data =
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Ay</t></is></c><c r="B1" t="inlineStr"><is><t>Gelir</t></is></c><c r="C1" t="inlineStr"><is><t>Gider</t></is></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>Ocak</t></is></c><c r="B2"><v>10</v></c><c r="C2"><v>4</v></c></row>)"
      R"(<row r="3"><c r="A3" t="inlineStr"><is><t>Şubat</t></is></c><c r="B3"><v>20</v></c><c r="C3"><v>6</v></c></row>)";
  PackageSpec spec;
  spec.sheets = {sheetXml(data, sheetTail)};
  spec.names = {"Sayfa1"};
  spec.parts = parts;
  return makePackage(spec);
}

// Returns the first sheet entry in the drawings resource that has charts, keyed as sheet, or an
// empty object if the resource is not an object or none has charts.
json::object chartsOf(const json::object& snap) {
  const auto parsed = resourceOf(snap, kit::kDrawingsResource);
  if (!parsed.is_object()) return {};
  for (const auto& kv : parsed.as_object()) {
    if (kv.value().as_object().contains("charts")) return json::object{{"sheet", kv.key()}, {"charts", kv.value().at("charts")}};
  }
  return {};
}

TEST(ChartXml, ChartsMadeHereAreWrittenAsChartPartsAndReadBack) {
  auto snap = importOk(budgetPackage());
  const auto sheetId = std::string(snap.at("sheetOrder").as_array()[0].as_string());
  // The second series has its own line type; the to corner has dx 10 and dy 5.
  json::object chart{{"id", "chart1"},
                     {"type", "column"},
                     {"title", "Bütçe"},
                     {"legend", "b"},
                     {"from", json::object{{"row", 1}, {"col", 4}, {"dx", 0}, {"dy", 0}}},
                     {"to", json::object{{"row", 16}, {"col", 11}, {"dx", 10}, {"dy", 5}}},
                     {"series", json::array{json::object{{"nameRef", "Sayfa1!$B$1"}, {"catRef", "Sayfa1!$A$2:$A$3"}, {"valRef", "Sayfa1!$B$2:$B$3"}},
                                            json::object{{"nameRef", "Sayfa1!$C$1"}, {"catRef", "Sayfa1!$A$2:$A$3"}, {"valRef", "Sayfa1!$C$2:$C$3"}, {"type", "line"}}}}};
  auto& resources = snap["resources"].as_array();
  // The resource data is JSON text mapping the first sheet's id to its charts.
  resources.push_back(json::object{{"name", kit::kDrawingsResource}, {"data", json::serialize(json::object{{sheetId, json::object{{"charts", json::array{chart}}}}})}});
  auto out = exportXlsx(snap);
  ASSERT_TRUE(out) << out.error().message;
  const auto& bytes = out.value().bytes;
  const auto part = partOf(bytes, "xl/charts/chart1.xml");
  ASSERT_FALSE(part.empty());
  EXPECT_NE(part.find("<c:f>Sayfa1!$B$2:$B$3</c:f>"), std::string::npos);
  // 20 is B3's value, so the caches are filled from the cells, not from the record.
  EXPECT_NE(part.find("<c:v>20</c:v>"), std::string::npos) << "caches hold the cells' values";
  EXPECT_NE(part.find("<c:lineChart>"), std::string::npos) << "the combined series has its own plot";
  const auto drawing = partOf(bytes, "xl/drawings/drawing1.xml");
  EXPECT_NE(drawing.find("<xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"), std::string::npos) << drawing;
  // dx 10 is written as colOff 95250, that is 10 × 9525.
  EXPECT_NE(drawing.find("<xdr:to><xdr:col>11</xdr:col><xdr:colOff>95250</xdr:colOff>"), std::string::npos) << drawing;
  EXPECT_NE(partOf(bytes, "xl/drawings/_rels/drawing1.xml.rels").find("relationships/chart\" Target=\"../charts/chart1.xml\""), std::string::npos);
  EXPECT_NE(partOf(bytes, "[Content_Types].xml").find("/xl/charts/chart1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\""), std::string::npos);
  EXPECT_NE(partOf(bytes, "xl/worksheets/sheet1.xml").find("<drawing r:id="), std::string::npos);

  // Read back: the chart comes from its part, kept as the file's.
  const auto back = chartsOf(importOk(bytes));
  ASSERT_FALSE(back.empty());
  const auto& c = back.at("charts").as_array().at(0).as_object();
  EXPECT_EQ(c.at("type").as_string(), "column");
  EXPECT_EQ(c.at("title").as_string(), "Bütçe");
  // The reread chart records the part it came from.
  EXPECT_EQ(c.at("part").as_string(), "xl/charts/chart1.xml");
  EXPECT_EQ(c.at("series").as_array()[1].at("type").as_string(), "line");
  EXPECT_EQ(c.at("from").at("col").to_number<int>(), 4);
  EXPECT_EQ(c.at("to").at("row").to_number<int>(), 16);
}

TEST(ChartXml, FileChartsStayAsTheyCameUntilEdited) {
  // The trailing comment marks the part, so its survival shows the bytes were copied and not
  // rewritten.
  const std::string chartXml = "<?xml version=\"1.0\"?>" + space("<c:plotArea><c:pieChart>" + ser("Sayfa1!$B$1", "Sayfa1!$A$2:$A$3", "Sayfa1!$B$2:$B$3") + "</c:pieChart></c:plotArea>") +
                               "<!-- kept -->";
  const std::string drawing =
      R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><xdr:twoCellAnchor><xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>14</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Grafik 1"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>)";
  const std::string rel = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  const auto pkg = budgetPackage({{"xl/charts/chart1.xml", chartXml},
                                  {"xl/drawings/drawing1.xml", drawing},
                                  {"xl/drawings/_rels/drawing1.xml.rels", rel + R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart" Target="../charts/chart1.xml"/></Relationships>)"},
                                  {"xl/worksheets/_rels/sheet1.xml.rels", rel + R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing1.xml"/></Relationships>)"}},
                                 R"(<drawing r:id="rId9"/>)");
  auto snap = importOk(pkg);
  const auto read = chartsOf(snap);
  ASSERT_FALSE(read.empty());
  const auto& c = read.at("charts").as_array().at(0).as_object();
  EXPECT_EQ(c.at("type").as_string(), "pie");
  EXPECT_EQ(c.at("from").at("row").to_number<int>(), 2);
  EXPECT_EQ(c.at("to").at("col").to_number<int>(), 9);
  auto out = exportXlsx(snap);
  ASSERT_TRUE(out);
  // Neither the chart nor its drawing was touched, so both come out identical to the input.
  EXPECT_EQ(partOf(out.value().bytes, "xl/charts/chart1.xml"), chartXml) << "unedited: byte for byte";
  EXPECT_EQ(partOf(out.value().bytes, "xl/drawings/drawing1.xml"), drawing) << "its anchor too";

  // Edited here: written from the record.
  auto book = kit::readSnapshot(snap);
  ASSERT_TRUE(book);
  // A reference into the workbook's drawing record, so the edits below change what each later
  // export sees.
  auto& entry = book.value()->sideRecords().drawings[std::string(read.at("sheet").as_string())].as_object();
  auto& edited = entry["charts"].as_array()[0].as_object();
  edited["title"] = "Pay";
  // The edited flag makes the writer rebuild the chart from the record; the title change alone is
  // not relied on.
  edited["edited"] = true;
  auto out2 = exportXlsxWorkbook(*book.value());
  ASSERT_TRUE(out2);
  const auto rewritten = partOf(out2.value().bytes, "xl/charts/chart1.xml");
  // The marker is gone, so the part was written anew; type and refs still come through.
  EXPECT_EQ(rewritten.find("<!-- kept -->"), std::string::npos);
  const auto again = chartFromXml(rewritten);
  EXPECT_EQ(kit::stringField(again, "title").value_or(""), "Pay");
  EXPECT_EQ(kit::stringField(again, "type").value_or(""), "pie");
  EXPECT_EQ(again.at("series").as_array()[0].at("valRef").as_string(), "Sayfa1!$B$2:$B$3");

  // Moved here: the kept drawing takes the new corners.
  edited["from"] = json::object{{"row", 5}, {"col", 6}, {"dx", 2}, {"dy", 0}};
  edited["moved"] = true;
  auto out3 = exportXlsxWorkbook(*book.value());
  ASSERT_TRUE(out3);
  const auto moved = partOf(out3.value().bytes, "xl/drawings/drawing1.xml");
  EXPECT_NE(moved.find("<xdr:from><xdr:col>6</xdr:col><xdr:colOff>19050</xdr:colOff><xdr:row>5</xdr:row>"), std::string::npos) << moved;
  EXPECT_NE(moved.find("<xdr:to><xdr:col>9</xdr:col>"), std::string::npos) << moved;

  // Deleted here: its anchor is left out of the drawing.
  entry["charts"].as_array().clear();
  auto out4 = exportXlsxWorkbook(*book.value());
  ASSERT_TRUE(out4);
  EXPECT_EQ(partOf(out4.value().bytes, "xl/drawings/drawing1.xml").find("graphicFrame"), std::string::npos);
}

}  // namespace
}  // namespace telvo::excel
