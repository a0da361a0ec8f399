/*
 * Reads a DrawingML chart part into a JSON description (type, grouping, series with their formulas
 * and cached values, title, axis titles, legend), writes such a description back as a chart part,
 * and builds or updates the drawing anchors that place charts on a sheet. chartFromXml takes the
 * first drawable plot as the chart's type and tags the series of later plots with their own type.
 * chartToXml groups series back by that type into one plot each; the plots and both axes share one
 * fixed pair of axis ids. Pixel offsets in the JSON become EMUs through kEmu, both in point for
 * new anchors and in followChartAnchors for existing ones. followChartAnchors rewrites the
 * drawing's anchors of moved or edited charts and removes anchors of charts that were read but are
 * no longer listed.
 */
#include "excel/chart_xml.hpp"

#include "excel/ooxml.hpp"
#include "kit/json_util.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace telvo::excel {

namespace {

using namespace detail;

// Converts the pixel offsets dx and dy into colOff and rowOff; for example, dx 4 becomes 38100.
constexpr double kEmu = 9525;  // EMUs per pixel

// Whole numbers below 1e15 print with no fraction, so 3.0 becomes "3". Other values keep 15
// significant digits, so 2.5 becomes "2.5" and 1e20 becomes "1e+20".
std::string num(double x) {
  char buf[40];
  if (std::floor(x) == x && std::fabs(x) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", x);
  else std::snprintf(buf, sizeof buf, "%.15g", x);
  return buf;
}

// Rich text joins paragraphs with a newline and concatenates the runs of each. A title taken from
// a cell concatenates the points of its string cache instead. Anything else gives an empty string.
std::string richText(const pugi::xml_node& title) {
  std::string out;
  auto tx = child(title, "tx");
  if (auto rich = child(tx, "rich")) {
    bool first = true;
    for (auto p : children(rich, "p")) {
      if (!first) out += "\n";
      first = false;
      for (auto r : children(p, "r")) out += child(r, "t").text().get();
    }
  } else if (auto f = child(child(tx, "strRef"), "strCache")) {
    for (auto pt : children(f, "pt")) out += child(pt, "v").text().get();
  }
  return out;
}

// Builds an array of ptCount slots prefilled with null (numbers) or "" (texts), then places each
// pt at its idx. For example, ptCount 3 with points at idx 0 and 2 gives [1, null, 3].
json::array cachePoints(const pugi::xml_node& cache, bool numbers) {
  json::array out;
  const auto count = parseNumber(attrText(child(cache, "ptCount"), "val")).value_or(0);
  // A negative or very large ptCount yields an empty array rather than a huge allocation.
  if (count < 0 || count > 100000) return out;
  out.resize(static_cast<std::size_t>(count));
  for (auto& v : out) v = numbers ? json::value(nullptr) : json::value(json::string());
  for (auto pt : children(cache, "pt")) {
    const auto idx = parseNumber(attrText(pt, "idx"));
    if (!idx || *idx < 0) continue;
    const auto i = static_cast<std::size_t>(*idx);
    // A point whose idx lies past ptCount still lands in place, because the array grows to reach
    // it.
    if (i >= out.size()) out.resize(i + 1);
    const std::string v = child(pt, "v").text().get();
    if (numbers) {
      // A value that does not parse as a number leaves its slot null.
      if (auto x = parseNumber(v)) out[i] = *x;
    } else {
      out[i] = json::string(v);
    }
  }
  return out;
}

/// A data source (cat, val, xVal, yVal, tx): its formula and cache.
void readSource(const pugi::xml_node& src, json::object& s, json::object& cache, const char* refKey, const char* cacheKey, bool numbers) {
  for (auto kind : {"numRef", "strRef", "multiLvlStrRef"}) {
    if (auto ref = child(src, kind)) {
      s[refKey] = std::string(child(ref, "f").text().get());
      const bool isNum = std::string_view(kind) == "numRef";
      auto c = child(ref, isNum ? "numCache" : (std::string_view(kind) == "strRef" ? "strCache" : "multiLvlStrCache"));
      // For a multi-level reference, only the first level is used when it has points; otherwise
      // the cache element itself is read.
      if (std::string_view(kind) == "multiLvlStrRef") c = child(child(c, "lvl"), "pt") ? child(c, "lvl") : c;
      // Values are read as numbers only when requested and the source is a numRef, so a strRef
      // under val yields texts.
      cache[cacheKey] = cachePoints(c, numbers && isNum);
      return;
    }
  }
  for (auto kind : {"numLit", "strLit"}) {
    if (auto lit = child(src, kind)) cache[cacheKey] = cachePoints(lit, numbers && std::string_view(kind) == "numLit");
  }
}

// Returns "#RRGGBB" from an sRGB solid fill, trying the shape fill first and then the outline.
// Theme or other colour kinds give an empty string, and no colour is stored.
std::string colourOf(const pugi::xml_node& spPr) {
  for (auto fillName : {"solidFill"}) {
    auto fill = child(spPr, fillName);
    if (auto c = child(fill, "srgbClr")) return "#" + attrText(c, "val");
  }
  // Lines carry their colour on the outline.
  if (auto c = child(child(child(spPr, "ln"), "solidFill"), "srgbClr")) return "#" + attrText(c, "val");
  return {};
}

/// "column"… of a plot element; empty for kinds not drawn.
std::string plotType(const pugi::xml_node& plot) {
  const auto n = lname(plot);
  if (n == "barChart" || n == "bar3DChart") return attrText(child(plot, "barDir"), "val") == "bar" ? "bar" : "column";
  if (n == "lineChart" || n == "line3DChart" || n == "stockChart") return "line";
  if (n == "areaChart" || n == "area3DChart") return "area";
  if (n == "pieChart" || n == "pie3DChart" || n == "ofPieChart") return "pie";
  if (n == "doughnutChart") return "doughnut";
  if (n == "scatterChart" || n == "bubbleChart") return "scatter";
  if (n == "radarChart") return "line";
  return {};
}

std::string axisTitle(const pugi::xml_node& ax) {
  auto t = child(ax, "title");
  return t ? richText(t) : std::string();
}

// The size is in hundredths of a point: small titles (axes) are 10 pt and not bold, the chart
// title 14 pt bold.
std::string titleXml(std::string_view text, bool small) {
  std::string out = "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"";
  out += small ? "1000" : "1400";
  out += "\" b=\"";
  out += small ? "0" : "1";
  out += "\"/></a:pPr><a:r><a:rPr lang=\"tr-TR\"/><a:t>" + escapedText(text) + "</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
  return out;
}

// ptCount counts every slot, but non-string entries get no pt element, leaving the same gaps that
// cachePoints reads back as "".
std::string strCache(const json::array& texts) {
  std::string out = "<c:strCache><c:ptCount val=\"" + std::to_string(texts.size()) + "\"/>";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!texts[i].is_string()) continue;
    out += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + escapedText(texts[i].get_string()) + "</c:v></c:pt>";
  }
  return out + "</c:strCache>";
}

// Like strCache: non-numbers leave a gap that reads back as null.
std::string numCache(const json::array& values) {
  std::string out = "<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" + std::to_string(values.size()) + "\"/>";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].is_number()) continue;
    out += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + num(values[i].to_number<double>()) + "</c:v></c:pt>";
  }
  return out + "</c:numCache>";
}

// Returns a reference to a static empty array when the key is missing or not an array, so callers
// can iterate without checks.
const json::array& arrayField(const json::object& o, std::string_view key) {
  static const json::array none;
  const auto* v = o.if_contains(key);
  return v && v->is_array() ? v->get_array() : none;
}

std::string str(const json::object& o, std::string_view key) { return std::string(kit::stringField(o, key).value_or("")); }

constexpr const char* kPalette[] = {"0E7A5F", "2F9E8B", "66C2A5", "B07D2E", "D9A94E", "5C6B66", "A8DDD0"};

// The style fields (refs, colour) come from the chart record `s`, while the name and values come
// from the data record `d`. A colour that is not six hex digits after stripping '#' falls back to
// the palette by series index; for example, series 8 takes kPalette[8 % 7], which is kPalette[1].
std::string seriesXml(const json::object& s, const json::object& d, const json::array& cats, std::size_t i, std::string_view type) {
  std::string out = "<c:ser><c:idx val=\"" + std::to_string(i) + "\"/><c:order val=\"" + std::to_string(i) + "\"/>";
  const std::string name = str(d, "name");
  if (const auto ref = str(s, "nameRef"); !ref.empty()) {
    out += "<c:tx><c:strRef><c:f>" + escapedText(ref) + "</c:f>" + strCache(json::array{json::string(name)}) + "</c:strRef></c:tx>";
  } else if (!name.empty()) {
    out += "<c:tx><c:v>" + escapedText(name) + "</c:v></c:tx>";
  }
  std::string colour = str(s, "color");
  if (!colour.empty() && colour.front() == '#') colour.erase(0, 1);
  if (colour.size() != 6) colour = kPalette[i % 7];
  const bool lineLike = type == "line" || type == "scatter";
  // Pie and doughnut series get no fill, so varyColors colours each slice.
  if (type != "pie" && type != "doughnut") {
    out += lineLike ? "<c:spPr><a:ln w=\"28575\"><a:solidFill><a:srgbClr val=\"" + colour + "\"/></a:solidFill></a:ln></c:spPr>"
                    : "<c:spPr><a:solidFill><a:srgbClr val=\"" + colour + "\"/></a:solidFill></c:spPr>";
  }
  if (type == "line") out += "<c:marker><c:symbol val=\"none\"/></c:marker>";
  if (type == "scatter") out += "<c:marker><c:symbol val=\"circle\"/></c:marker>";
  // A scatter series uses xRef for its x values and falls back to catRef. All other types use
  // catRef.
  const auto catRef = str(s, type == "scatter" ? "xRef" : "catRef").empty() ? str(s, "catRef") : str(s, type == "scatter" ? "xRef" : "catRef");
  const char* catTag = type == "scatter" ? "c:xVal" : "c:cat";
  const char* valTag = type == "scatter" ? "c:yVal" : "c:val";
  // Categories come from the shared data categories and are written only when the series has a
  // reference for them.
  if (!catRef.empty()) {
    out += std::string("<") + catTag + "><c:strRef><c:f>" + escapedText(catRef) + "</c:f>" + strCache(cats) + "</c:strRef></" + catTag + ">";
  }
  // The value reference is always written, even with an empty formula.
  out += std::string("<") + valTag + "><c:numRef><c:f>" + escapedText(str(s, "valRef")) + "</c:f>" + numCache(arrayField(d, "values")) +
         "</c:numRef></" + valTag + ">";
  if (type == "line" || type == "scatter") out += "<c:smooth val=\"0\"/>";
  return out + "</c:ser>";
}

// An empty grouping means clustered. Line and area plots call that "standard" instead. Any type
// not matched is written as a pie.
std::string plotXml(std::string_view type, const std::string& grouping, const std::string& series, bool withAxes, bool overlap) {
  const std::string axIds = withAxes ? "<c:axId val=\"500000001\"/><c:axId val=\"500000002\"/>" : "";
  const std::string group = grouping.empty() ? "clustered" : grouping;
  if (type == "column" || type == "bar") {
    std::string out = "<c:barChart><c:barDir val=\"" + std::string(type == "bar" ? "bar" : "col") + "\"/><c:grouping val=\"" + group +
                      "\"/><c:varyColors val=\"0\"/>" + series + "<c:gapWidth val=\"150\"/>";
    // Stacked bars, or a highlight series read with overlap, need full overlap so the bars sit on
    // one another.
    if (group != "clustered" || overlap) out += "<c:overlap val=\"100\"/>";
    return out + axIds + "</c:barChart>";
  }
  const std::string lineGroup = group == "clustered" ? "standard" : group;
  if (type == "line") return "<c:lineChart><c:grouping val=\"" + lineGroup + "\"/><c:varyColors val=\"0\"/>" + series + "<c:marker val=\"1\"/>" + axIds + "</c:lineChart>";
  if (type == "area") return "<c:areaChart><c:grouping val=\"" + lineGroup + "\"/><c:varyColors val=\"0\"/>" + series + axIds + "</c:areaChart>";
  if (type == "scatter") return "<c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:varyColors val=\"0\"/>" + series + axIds + "</c:scatterChart>";
  if (type == "doughnut") return "<c:doughnutChart><c:varyColors val=\"1\"/>" + series + "<c:firstSliceAng val=\"0\"/><c:holeSize val=\"50\"/></c:doughnutChart>";
  return "<c:pieChart><c:varyColors val=\"1\"/>" + series + "<c:firstSliceAng val=\"0\"/></c:pieChart>";
}

// Each axis names the other through crossAx, so the id/cross pair passed for one axis must be
// swapped for the other. Value axes get gridlines and a number format.
std::string axisXml(const char* tag, const char* id, const char* cross, const char* pos, const std::string& title, bool values) {
  std::string out = std::string("<c:") + tag + "><c:axId val=\"" + id + "\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"" + pos + "\"/>";
  if (values) out += "<c:majorGridlines/>";
  if (!title.empty()) out += titleXml(title, true);
  out += values ? "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>" : "";
  out += "<c:majorTickMark val=\"out\"/><c:minorTickMark val=\"none\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"";
  out += cross;
  out += "\"/><c:crosses val=\"autoZero\"/>";
  if (std::string_view(tag) == "catAx") out += "<c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/><c:noMultiLvlLbl val=\"0\"/>";
  if (std::string_view(tag) == "valAx") out += "<c:crossBetween val=\"between\"/>";
  return out + "</c:" + tag + ">";
}

// Reads col, row, dx and dy from chart[key]. Cells are floored and negatives clamped to 0; offsets
// go from pixels to EMU. For example, {col: 2.7, dx: 3} gives col 2 and colOff 28575.
std::string point(const json::object& chart, std::string_view key) {
  const auto* p = chart.if_contains(key);
  const json::object empty;
  const auto& o = p && p->is_object() ? p->get_object() : empty;
  auto n = [&](std::string_view k) { return kit::numberField(o, k).value_or(0); };
  return "<xdr:col>" + num(std::max(0.0, std::floor(n("col")))) + "</xdr:col><xdr:colOff>" + num(std::round(std::max(0.0, n("dx")) * kEmu)) +
         "</xdr:colOff><xdr:row>" + num(std::max(0.0, std::floor(n("row")))) + "</xdr:row><xdr:rowOff>" + num(std::round(std::max(0.0, n("dy")) * kEmu)) +
         "</xdr:rowOff>";
}

}  // namespace

// Returns an empty object when the XML does not parse or no plot is of a drawable kind.
json::object chartFromXml(std::string_view xml) {
  pugi::xml_document doc;
  if (!loadXml(doc, xml)) return {};
  auto chart = child(doc.document_element(), "chart");
  auto plotArea = child(chart, "plotArea");
  json::object out;
  json::array series;
  for (auto plot = plotArea.first_child(); plot; plot = plot.next_sibling()) {
    const auto type = plotType(plot);
    if (type.empty()) continue;
    // Only the first drawable plot sets the chart's type, grouping and overlap. Series of later
    // plots carry their own "type", which makes a combined chart.
    const bool first = !out.contains("type");
    if (first) {
      out["type"] = type;
      const auto g = attrText(child(plot, "grouping"), "val");
      // Clustered and standard groupings are left unset, because chartToXml defaults to clustered.
      if (g == "stacked" || g == "percentStacked") out["grouping"] = g;
      // Bars drawn over each other (a highlight series) keep that.
      if (const auto o = parseNumber(attrText(child(plot, "overlap"), "val")); o && *o >= 100 && (type == "column" || type == "bar")) out["overlap"] = 100;
    }
    for (auto ser : children(plot, "ser")) {
      json::object s, cache;
      if (auto tx = child(ser, "tx")) {
        if (auto ref = child(tx, "strRef")) {
          s["nameRef"] = std::string(child(ref, "f").text().get());
          // The cached series name is kept under cache.name, beside the formula.
          auto pts = cachePoints(child(ref, "strCache"), false);
          if (!pts.empty()) cache["name"] = pts.front();
        } else if (auto v = child(tx, "v")) {
          s["name"] = std::string(v.text().get());
        }
      }
      // Scatter x and y values fill the same "cats" and "vals" keys as categories and values, with
      // x read as texts.
      if (type == "scatter") {
        readSource(child(ser, "xVal"), s, cache, "xRef", "cats", false);
        readSource(child(ser, "yVal"), s, cache, "valRef", "vals", true);
      } else {
        readSource(child(ser, "cat"), s, cache, "catRef", "cats", false);
        readSource(child(ser, "val"), s, cache, "valRef", "vals", true);
      }
      if (const auto c = colourOf(child(ser, "spPr")); !c.empty()) s["color"] = c;
      if (!first) s["type"] = type;
      if (!cache.empty()) s["cache"] = std::move(cache);
      series.push_back(std::move(s));
    }
  }
  if (!out.contains("type")) return {};
  out["series"] = std::move(series);
  if (auto t = child(chart, "title")) {
    auto text = richText(t);
    // A title without text of its own names the only series.
    if (text.empty() && out.at("series").get_array().size() == 1) {
      const auto& s = out.at("series").get_array().front().get_object();
      // The cached name of a referenced series is preferred over a literal name.
      if (const auto* c = s.if_contains("cache"); c && c->is_object() && c->get_object().contains("name")) text = c->get_object().at("name").as_string();
      else text = str(s, "name");
    }
    if (!text.empty()) out["title"] = text;
  }
  // Axis titles: the category (or the bottom value) axis is x.
  for (auto ax = plotArea.first_child(); ax; ax = ax.next_sibling()) {
    const auto n = lname(ax);
    if (n != "catAx" && n != "valAx" && n != "dateAx") continue;
    const auto title = axisTitle(ax);
    if (title.empty()) continue;
    const auto pos = attrText(child(ax, "axPos"), "val");
    // In a scatter both axes are value axes, so position decides: bottom or top is x. Otherwise
    // any axis that is not a value axis is x. A later titled axis overwrites an earlier one.
    const bool x = out.at("type") == "scatter" ? (pos == "b" || pos == "t") : n != "valAx";
    out[x ? "xTitle" : "yTitle"] = title;
  }
  if (auto legend = child(chart, "legend")) {
    auto pos = attrText(child(legend, "legendPos"), "val");
    // The top-right position is read as right, and any position outside r, t, l and b becomes "r".
    // A chart with no legend element gets "none".
    if (pos == "tr") pos = "r";
    out["legend"] = pos == "r" || pos == "t" || pos == "l" || pos == "b" ? pos : "r";
  } else {
    out["legend"] = "none";
  }
  return out;
}

// `data.series` matches `chart.series` by index, and `data.categories` is shared by all series. A
// missing type means column.
std::string chartToXml(const json::object& chart, const json::object& data) {
  const std::string type = str(chart, "type").empty() ? "column" : str(chart, "type");
  const auto& series = arrayField(chart, "series");
  const auto& ds = arrayField(data, "series");
  const auto& cats = arrayField(data, "categories");
  // Series grouped by plot: the chart's type first, then each combined type.
  std::vector<std::string> order{type};
  for (const auto& s : series) {
    if (!s.is_object()) continue;
    const auto t = str(s.get_object(), "type");
    if (!t.empty() && std::find(order.begin(), order.end(), t) == order.end()) order.push_back(t);
  }
  // Pie and doughnut charts drop plots of other types, write only their first series, and have no
  // axes.
  const bool round = type == "pie" || type == "doughnut";
  std::string plots;
  for (const auto& t : order) {
    if (round && t != type) continue;
    std::string sx;
    for (std::size_t i = 0; i < series.size(); ++i) {
      if (!series[i].is_object()) continue;
      const auto st = str(series[i].get_object(), "type");
      // A series with no type of its own belongs to the chart's type.
      if ((st.empty() ? type : st) != t) continue;
      static const json::object none;
      // A series with no matching data record is written with an empty value cache.
      const auto& d = i < ds.size() && ds[i].is_object() ? ds[i].get_object() : none;
      sx += seriesXml(series[i].get_object(), d, cats, i, t);
      if (round) break;  // a pie draws one series
    }
    if (sx.empty()) continue;
    // If either the chart or this plot is scatter, the plot is written as scatter.
    plots += plotXml(t == "scatter" || type == "scatter" ? "scatter" : t, str(chart, "grouping"), sx, !round, chart.contains("overlap"));
  }
  std::string out(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<c:chartSpace "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:roundedCorners val=\"0\"/><c:chart>");
  // With no title, the automatic title is marked deleted.
  if (const auto title = str(chart, "title"); !title.empty()) out += titleXml(title, false) + "<c:autoTitleDeleted val=\"0\"/>";
  else out += "<c:autoTitleDeleted val=\"1\"/>";
  out += "<c:plotArea><c:layout/>" + plots;
  if (!round) {
    const bool horizontal = type == "bar";
    // A bar chart puts the category axis on the left and the value axis at the bottom. A scatter
    // uses a bottom value axis for x.
    if (type == "scatter") {
      out += axisXml("valAx", "500000001", "500000002", "b", str(chart, "xTitle"), true);
    } else {
      out += axisXml("catAx", "500000001", "500000002", horizontal ? "l" : "b", str(chart, "xTitle"), false);
    }
    out += axisXml("valAx", "500000002", "500000001", horizontal ? "b" : "l", str(chart, "yTitle"), true);
  }
  out += "</c:plotArea>";
  const auto legend = str(chart, "legend");
  // An empty or "none" legend writes no legend element.
  if (legend != "none" && !legend.empty()) out += "<c:legend><c:legendPos val=\"" + legend + "\"/><c:overlay val=\"0\"/></c:legend>";
  out += "<c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";
  return out;
}

// The frame is named after the title, or "Grafik" plus frameId when there is none. The xfrm is
// zero because the from and to cells give the position. rid must be a relationship id in the
// drawing's rels.
std::string chartAnchorXml(const json::object& chart, int frameId, std::string_view rid) {
  const std::string name = str(chart, "title").empty() ? "Grafik " + std::to_string(frameId) : str(chart, "title");
  return "<xdr:twoCellAnchor><xdr:from>" + point(chart, "from") + "</xdr:from><xdr:to>" + point(chart, "to") +
         "</xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"" + std::to_string(frameId) + "\" name=\"" +
         escapedAttr(name) +
         "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm>"
         "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"" +
         std::string(rid) + "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>";
}

// Resolves each chart anchor's r:id through the drawing's relationships to a part path and matches
// it to a record by "part". The original text comes back unchanged when it does not parse or
// nothing changed.
std::string followChartAnchors(const std::string& drawingXml, const std::string& drawingPath, const std::string& relsXml,
                               const json::array& charts, const json::array& readParts) {
  auto recordOf = [&](const std::string& part) -> const json::object* {
    for (const auto& c : charts) {
      if (c.is_object() && kit::stringField(c.get_object(), "part") == std::optional<std::string_view>(part)) return &c.get_object();
    }
    return nullptr;
  };
  auto wasRead = [&](const std::string& part) {
    return std::any_of(readParts.begin(), readParts.end(), [&](const json::value& v) { return v.is_string() && v.get_string() == part; });
  };
  pugi::xml_document doc;
  // Keeping the declaration and whitespace-only text lets the saved part stay close to what was
  // read.
  if (!doc.load_buffer(drawingXml.data(), drawingXml.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single)) return drawingXml;
  const auto rels = parseRels(relsXml, drawingPath);
  bool changed = false;
  auto root = doc.document_element();
  std::vector<pugi::xml_node> gone;
  for (auto anchor = root.first_child(); anchor; anchor = anchor.next_sibling()) {
    const auto kind = lname(anchor);
    if (kind != "twoCellAnchor" && kind != "oneCellAnchor") continue;
    const auto rid = attrText(child(child(child(child(anchor, "graphicFrame"), "graphic"), "graphicData"), "chart"), "id");
    if (rid.empty()) continue;
    std::string path;
    for (const auto& r : rels) {
      // External relationships are skipped; if several ids match, the last one wins.
      if (r.id == rid && !r.external) path = r.target;
    }
    if (path.empty()) continue;
    const auto* rec = recordOf(path);
    if (!rec) {
      // A listed chart that was read on load but now has no record was removed, so its anchor
      // goes. Charts never read (carried ones) keep their anchors.
      if (wasRead(path)) gone.push_back(anchor);
      continue;
    }
    // Records neither moved nor edited keep their anchor as it stands.
    if (!kit::truthy(rec->if_contains("moved")) && !kit::truthy(rec->if_contains("edited"))) continue;
    auto set = [&](pugi::xml_node pt, const char* key) {
      const auto* p = rec->if_contains(key);
      if (!pt || !p || !p->is_object()) return;
      const auto& o = p->get_object();
      auto put = [&](const char* name, double v) {
        // Only elements already in the anchor are rewritten; a missing col, row or offset element
        // is not created.
        if (auto n = child(pt, name)) n.text().set(num(v).c_str());
      };
      put("col", std::floor(kit::numberField(o, "col").value_or(0)));
      put("row", std::floor(kit::numberField(o, "row").value_or(0)));
      put("colOff", std::round(std::max(0.0, kit::numberField(o, "dx").value_or(0)) * kEmu));
      put("rowOff", std::round(std::max(0.0, kit::numberField(o, "dy").value_or(0)) * kEmu));
    };
    set(child(anchor, "from"), "from");
    // A one-cell anchor has no "to" point.
    if (kind == "twoCellAnchor") set(child(anchor, "to"), "to");
    changed = true;
  }
  // Removal waits until after the loop, because removing the current sibling would break
  // next_sibling().
  for (auto& a : gone) root.remove_child(a);
  if (!changed && gone.empty()) return drawingXml;
  std::ostringstream out;
  // Raw output adds no indentation or line breaks to the saved drawing.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

}  // namespace telvo::excel
