/*
 * Renders a chart as one SVG string from a chart description (type, title, legend) and its data
 * (categories, and series of numbers where non-numbers are gaps). Drawing runs top to bottom: the
 * frame and title fix the top edge and the legend row fixes the bottom edge. The rest is then
 * either a pie or doughnut of the first series, or a value axis and category labels with bars,
 * lines, areas or scatter points sharing one value range. Coordinates are written with one decimal
 * place, and axis labels with a decimal comma.
 */
#include "print/chart_svg.hpp"

#include "kit/json_util.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace telvo::print {

namespace {

// Default colours, cycled by index modulo 7: by series in cartesian charts, and by category for
// pie and doughnut slices and their legend.
constexpr const char* kPalette[] = {"#0E7A5F", "#2F9E8B", "#66C2A5", "#A8DDD0", "#B07D2E", "#D9A94E", "#5C6B66"};

std::string n(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  return buf;
}

// Escapes the characters that would end an attribute or open markup, for names, categories and
// colours taken from the data.
std::string esc(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string label(double v) {
  char buf[32];
  // Values of a million and up, or non-zero below 0.001, get 3 significant digits in exponent
  // form; others are rounded to 3 decimals. Dots become commas, so 2.5 reads "2,5" and 1500000
  // reads "1,5e+06".
  if (std::fabs(v) >= 1e6 || (std::fabs(v) < 1e-3 && v != 0)) std::snprintf(buf, sizeof buf, "%.3g", v);
  else std::snprintf(buf, sizeof buf, "%.10g", std::round(v * 1000) / 1000);
  std::string s = buf;
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

struct Series {
  std::string name, colour, type;
  std::vector<std::optional<double>> values;
};

/// A round step for about `ticks` divisions of [lo, hi].
double niceStep(double span, int ticks) {
  // Picks the smallest of 1, 2, 2.5, 5 or 10 times the power of ten at or below span/ticks that is
  // not below it. Span 37 over 5 ticks gives raw 7.4 and step 10; span 0.9 gives raw 0.18 and step
  // 0.2. A non-positive span gives 1.
  if (span <= 0) return 1;
  const double raw = span / ticks, mag = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (raw <= m * mag) return m * mag;
  }
  return 10 * mag;
}

}  // namespace

std::string chartSvg(const json::object& chart, const json::object& data, double width, double height) {
  const std::string type(kit::stringField(chart, "type").value_or("column"));
  std::vector<std::string> cats;
  if (const auto* c = data.if_contains("categories"); c && c->is_array()) {
    for (const auto& v : c->get_array()) cats.emplace_back(v.is_string() ? std::string(v.get_string()) : std::string());
  }
  std::vector<Series> series;
  if (const auto* s = data.if_contains("series"); s && s->is_array()) {
    for (const auto& v : s->get_array()) {
      if (!v.is_object()) continue;
      const auto& o = v.get_object();
      Series x;
      x.name = kit::stringField(o, "name").value_or("");
      // Each series defaults to the chart's type, so bars and lines can mix; a missing colour
      // takes the palette entry at the series' position.
      x.colour = kit::stringField(o, "color").value_or(kPalette[series.size() % 7]);
      x.type = kit::stringField(o, "type").value_or(type);
      if (const auto* vals = o.if_contains("values"); vals && vals->is_array()) {
        // Non-numeric entries stay as empty slots so later values keep their category positions.
        for (const auto& e : vals->get_array()) x.values.push_back(e.is_number() ? std::optional(e.to_number<double>()) : std::nullopt);
      }
      series.push_back(std::move(x));
    }
  }
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n(width) + "\" height=\"" + n(height) + "\" viewBox=\"0 0 " + n(width) +
                    " " + n(height) + "\" font-family=\"Arial,sans-serif\" font-size=\"11\">";
  out += "<rect x=\"0.5\" y=\"0.5\" width=\"" + n(width - 1) + "\" height=\"" + n(height - 1) + "\" fill=\"#fff\" stroke=\"#bfbfbf\"/>";
  // A title moves the top edge of the drawing area from 10 to 36.
  double top = 10;
  if (const auto title = kit::stringField(chart, "title")) {
    out += "<text x=\"" + n(width / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\">" + esc(*title) + "</text>";
    top = 36;
  }
  const bool round = type == "pie" || type == "doughnut";
  // The legend defaults to the bottom row when there is more than one series or the chart is
  // round. Any value other than "none" draws it at the bottom.
  const std::string legend(kit::stringField(chart, "legend").value_or(series.size() > 1 || round ? "b" : "none"));
  double bottom = height - 10;
  if (legend != "none") {
    // One row of legend entries at the bottom.
    std::vector<std::pair<std::string, std::string>> entries;
    if (round) {
      for (std::size_t i = 0; i < cats.size(); ++i) entries.emplace_back(cats[i], kPalette[i % 7]);
    } else {
      for (const auto& s : series) entries.emplace_back(s.name, s.colour);
    }
    double x = 10;
    for (const auto& [name, colour] : entries) {
      out += "<rect x=\"" + n(x) + "\" y=\"" + n(height - 20) + "\" width=\"10\" height=\"10\" fill=\"" + esc(colour) + "\"/>";
      out += "<text x=\"" + n(x + 14) + "\" y=\"" + n(height - 11) + "\">" + esc(name) + "</text>";
      // Entries advance 24 units for swatch and gap plus 6.5 per byte of name; the row does not
      // wrap.
      x += 24 + 6.5 * static_cast<double>(name.size());
    }
    bottom = height - 28;
  }
  // With no series, only the frame, title and legend are drawn.
  if (series.empty()) return out + "</svg>";
  if (round) {
    const auto& s = series.front();
    double total = 0;
    for (const auto& v : s.values) total += v && *v > 0 ? *v : 0;
    // Only the first series is drawn, and missing or non-positive values get no slice. The radius
    // leaves 10 units of margin but is at least 10.
    const double cx = width / 2, cy = (top + bottom) / 2, r = std::max(10.0, std::min(width, bottom - top) / 2 - 10);
    // Slices start at 12 o'clock and run clockwise, since SVG's y axis points down and the sweep
    // flag is 1. Values 1 and 3 give a quarter slice, then a three-quarter one.
    double angle = -std::numbers::pi / 2;
    for (std::size_t i = 0; i < s.values.size() && total > 0; ++i) {
      const double v = s.values[i] && *s.values[i] > 0 ? *s.values[i] : 0;
      if (v <= 0) continue;
      const double sweep = v / total * 2 * std::numbers::pi, end = angle + sweep;
      const std::string colour = kPalette[i % 7];
      // A slice holding the whole total is drawn as a circle, because an arc ending where it
      // starts draws nothing. The large-arc flag is set for slices over half the circle.
      if (sweep >= 2 * std::numbers::pi - 1e-9) {
        out += "<circle cx=\"" + n(cx) + "\" cy=\"" + n(cy) + "\" r=\"" + n(r) + "\" fill=\"" + colour + "\"/>";
      } else {
        out += "<path d=\"M" + n(cx) + "," + n(cy) + " L" + n(cx + r * std::cos(angle)) + "," + n(cy + r * std::sin(angle)) + " A" + n(r) + "," + n(r) +
               " 0 " + (sweep > std::numbers::pi ? "1" : "0") + " 1 " + n(cx + r * std::cos(end)) + "," + n(cy + r * std::sin(end)) + " Z\" fill=\"" +
               colour + "\" stroke=\"#fff\"/>";
      }
      angle = end;
    }
    // The doughnut hole is a white disc of half the radius drawn over the slices.
    if (type == "doughnut") out += "<circle cx=\"" + n(cx) + "\" cy=\"" + n(cy) + "\" r=\"" + n(r * 0.5) + "\" fill=\"#fff\"/>";
    return out + "</svg>";
  }
  // Value range over every series, zero included.
  double lo = 0, hi = 0;
  std::size_t count = cats.size();
  for (const auto& s : series) {
    count = std::max(count, s.values.size());
    for (const auto& v : s.values) {
      if (v) lo = std::min(lo, *v), hi = std::max(hi, *v);
    }
  }
  // lo and hi start at 0, so the axis always includes zero; when every value is 0 or none exists,
  // the range becomes 0…1. Values −3…37 give step 10 and an axis from −10 to 40.
  if (hi == lo) hi = lo + 1;
  const double step = niceStep(hi - lo, 5);
  lo = std::floor(lo / step) * step, hi = std::ceil(hi / step) * step;
  const bool horizontal = type == "bar";
  const double left = 50, right = width - 14, plotTop = top + 4, plotBottom = bottom - 22;
  const double pw = std::max(1.0, right - left), ph = std::max(1.0, plotBottom - plotTop);
  // Maps a value to a pixel along the value axis: x for "bar" charts, otherwise y, inverted so
  // larger values sit higher.
  auto valuePos = [&](double v) { return horizontal ? left + (v - lo) / (hi - lo) * pw : plotBottom - (v - lo) / (hi - lo) * ph; };
  // Half a step of slack keeps the last gridline at hi despite rounding in the repeated additions.
  for (double t = lo; t <= hi + step / 2; t += step) {
    const double p = valuePos(t);
    if (horizontal) {
      out += "<line x1=\"" + n(p) + "\" y1=\"" + n(plotTop) + "\" x2=\"" + n(p) + "\" y2=\"" + n(plotBottom) + "\" stroke=\"#e3e3e3\"/>";
      out += "<text x=\"" + n(p) + "\" y=\"" + n(plotBottom + 14) + "\" text-anchor=\"middle\" fill=\"#555\">" + label(t) + "</text>";
    } else {
      out += "<line x1=\"" + n(left) + "\" y1=\"" + n(p) + "\" x2=\"" + n(right) + "\" y2=\"" + n(p) + "\" stroke=\"#e3e3e3\"/>";
      out += "<text x=\"" + n(left - 4) + "\" y=\"" + n(p + 4) + "\" text-anchor=\"end\" fill=\"#555\">" + label(t) + "</text>";
    }
  }
  if (count == 0) return out + "</svg>";
  // Each category gets an equal band along the category axis, and its items are centred in it.
  const double band = (horizontal ? ph : pw) / static_cast<double>(count);
  auto bandPos = [&](std::size_t i) { return (horizontal ? plotTop : left) + band * (static_cast<double>(i) + 0.5); };
  for (std::size_t i = 0; i < count && i < cats.size(); ++i) {
    // Beyond 24 categories, only every (count/12+1)-th label is drawn: with 30 categories every
    // third is drawn, 10 labels in all.
    if (count > 24 && i % (count / 12 + 1)) continue;  // labels thinned where they would overlap
    if (horizontal) out += "<text x=\"" + n(left - 4) + "\" y=\"" + n(bandPos(i) + 4) + "\" text-anchor=\"end\" fill=\"#555\">" + esc(cats[i]) + "</text>";
    else out += "<text x=\"" + n(bandPos(i)) + "\" y=\"" + n(plotBottom + 14) + "\" text-anchor=\"middle\" fill=\"#555\">" + esc(cats[i]) + "</text>";
  }
  std::size_t bars = 0;
  for (const auto& s : series) bars += s.type == "column" || s.type == "bar";
  std::size_t barIndex = 0;
  const double zero = valuePos(std::clamp(0.0, lo, hi));
  for (const auto& s : series) {
    if (s.type == "column" || s.type == "bar") {
      // Bar series share 70% of each band side by side in series order, growing from the zero line
      // in either direction; with two bar series each is 0.35 of a band wide.
      const double w = band * 0.7 / static_cast<double>(std::max<std::size_t>(1, bars));
      for (std::size_t i = 0; i < s.values.size(); ++i) {
        if (!s.values[i]) continue;
        const double start = bandPos(i) - band * 0.35 + w * static_cast<double>(barIndex), p = valuePos(*s.values[i]);
        if (horizontal) {
          out += "<rect x=\"" + n(std::min(zero, p)) + "\" y=\"" + n(start) + "\" width=\"" + n(std::fabs(p - zero)) + "\" height=\"" + n(w) + "\" fill=\"" +
                 esc(s.colour) + "\"/>";
        } else {
          out += "<rect x=\"" + n(start) + "\" y=\"" + n(std::min(zero, p)) + "\" width=\"" + n(w) + "\" height=\"" + n(std::fabs(p - zero)) + "\" fill=\"" +
                 esc(s.colour) + "\"/>";
        }
      }
      ++barIndex;
      continue;
    }
    // Missing values are left out of the point list, so lines join across gaps.
    std::string pts;
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      if (!s.values[i]) continue;
      pts += (pts.empty() ? "" : " ") + n(bandPos(i)) + "," + n(valuePos(*s.values[i]));
    }
    if (pts.empty()) continue;
    if (s.type == "area") {
      // The area is closed down to the zero line at the x of the first and last points, cut back
      // out of the point string; its outline is the polyline drawn below.
      const auto firstX = pts.substr(0, pts.find(','));
      const auto lastX = pts.substr(pts.rfind(' ') == std::string::npos ? 0 : pts.rfind(' ') + 1);
      out += "<polygon points=\"" + firstX + "," + n(zero) + " " + pts + " " + lastX.substr(0, lastX.find(',')) + "," + n(zero) + "\" fill=\"" +
             esc(s.colour) + "\" fill-opacity=\"0.35\"/>";
    }
    // Scatter series get dots without a line; every other non-bar type is drawn as a polyline.
    if (s.type == "scatter") {
      for (std::size_t i = 0; i < s.values.size(); ++i) {
        if (s.values[i]) out += "<circle cx=\"" + n(bandPos(i)) + "\" cy=\"" + n(valuePos(*s.values[i])) + "\" r=\"3\" fill=\"" + esc(s.colour) + "\"/>";
      }
    } else {
      out += "<polyline points=\"" + pts + "\" fill=\"none\" stroke=\"" + esc(s.colour) + "\" stroke-width=\"2\"/>";
    }
  }
  // The axis line is drawn last, over the bars and lines.
  out += "<line x1=\"" + n(left) + "\" y1=\"" + n(plotBottom) + "\" x2=\"" + n(right) + "\" y2=\"" + n(plotBottom) + "\" stroke=\"#888\"/>";
  return out + "</svg>";
}

}  // namespace telvo::print
