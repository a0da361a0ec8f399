// The style sheet: cell formats into snapshot style records, differential
// formats into conditional-format rule styles.

#include "excel/import_detail.hpp"
#include "excel/number_formats.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace telvo::excel::detail {

namespace {

// An absent element is off. One with no val is on, so <b/> counts. Only val "0", "false" or "none"
// turn it off, as <u val="none"/> does.
bool flagOn(const pugi::xml_node& n) {
  if (!n) return false;
  auto v = attribute(n, "val");
  if (!v) return true;
  std::string_view s = v.value();
  return s != "0" && s != "false" && s != "none";
}

// Only an rgb attribute gives a colour.
std::optional<std::string> argbOf(const pugi::xml_node& colour) {
  if (!colour) return std::nullopt;
  auto rgb = attribute(colour, "rgb");
  if (!rgb) return std::nullopt;  // theme and indexed colours are not carried
  return std::string(rgb.value());
}

// Font members equal to the workbook's default font are left out: that font
// travels once, as every sheet's default style.
json::object fontStyle(const pugi::xml_node& font, const pugi::xml_node& defaultFont) {
  json::object s;
  if (!font) return s;
  // Bold, italic, underline and strike are kept whenever they are on, even when the default font
  // has them too. Only size and name are compared with the default.
  if (flagOn(child(font, "b"))) s["bl"] = 1;
  if (flagOn(child(font, "i"))) s["it"] = 1;
  if (flagOn(child(font, "u"))) s["ul"] = json::object{{"s", 1}};
  if (flagOn(child(font, "strike"))) s["st"] = json::object{{"s", 1}};
  if (auto sz = child(font, "sz")) {
    auto v = parseNumber(attrText(sz, "val"));
    if (v && v != parseNumber(attrText(child(defaultFont, "sz"), "val"))) s["fs"] = kit::numberValue(*v);
  }
  if (auto name = child(font, "name")) {
    auto v = attrText(name, "val");
    if (!v.empty() && v != attrText(child(defaultFont, "name"), "val")) s["ff"] = v;
  }
  // The colour is kept only when the font has an rgb colour that hashColour accepts.
  if (auto c = argbOf(child(font, "color"))) {
    if (auto h = hashColour(*c)) s["cl"] = json::object{{"rgb", *h}};
  }
  return s;
}

// A style's index here is its border code. Entry 0 stands for no border.
constexpr std::string_view kBorderStyles[] = {"",       "thin",         "hair",          "dotted",
                                              "dashed", "dashDot",      "dashDotDot",    "double",
                                              "medium", "mediumDashed", "mediumDashDot", "mediumDashDotDot",
                                              "slantDashDot", "thick"};

// Searches codes 1 to 13. An unknown or empty style gives 0, for example "medium" gives 8 and
// "none" gives 0.
int borderCode(std::string_view style) {
  for (int i = 1; i < 14; ++i) {
    if (kBorderStyles[i] == style) return i;
  }
  return 0;
}

// A side with no style or an unknown one is left out. A side's colour stays #000000 unless it has
// an rgb colour that hashColour accepts, so theme and indexed colours come out black.
json::object borderStyle(const pugi::xml_node& border) {
  json::object bd;
  if (!border) return bd;
  const std::pair<std::string_view, std::string_view> sides[] = {{"top", "t"}, {"right", "r"}, {"bottom", "b"}, {"left", "l"}};
  for (const auto& [side, key] : sides) {
    auto n = child(border, side);
    if (!n) continue;
    const int code = borderCode(attrText(n, "style"));
    if (code == 0) continue;
    std::string rgb = "#000000";
    if (auto c = argbOf(child(n, "color"))) {
      if (auto h = hashColour(*c)) rgb = *h;
    }
    bd[key] = json::object{{"s", code}, {"cl", json::object{{"rgb", rgb}}}};
  }
  return bd;
}

void alignmentStyle(const pugi::xml_node& a, json::object& s) {
  if (!a) return;
  const auto h = attrText(a, "horizontal");
  // Other horizontal values, such as general or fill, set no "ht".
  if (h == "left") s["ht"] = 1;
  else if (h == "center") s["ht"] = 2;
  else if (h == "right") s["ht"] = 3;
  else if (h == "justify") s["ht"] = 4;
  const auto v = attrText(a, "vertical");
  if (v == "top") s["vt"] = 1;
  else if (v == "center") s["vt"] = 2;
  else if (v == "bottom") s["vt"] = 3;
  const auto wrap = attrText(a, "wrapText");
  if (wrap == "1" || wrap == "true") s["tb"] = 3;
  // Rotation 255 becomes vertical text. Values from 1 to 180 become an angle, for example 45 gives
  // 45 and 135 gives 90 − 135 = −45. 0, any other value and fractions past the cut to int set
  // nothing.
  if (auto r = parseNumber(attrText(a, "textRotation"))) {
    const int deg = static_cast<int>(*r);
    if (deg == 255) {
      s["tr"] = json::object{{"a", 0}, {"v", 1}};
    } else if (deg > 0 && deg <= 180) {
      // The file counts 91–180 as 1–90 degrees downwards.
      s["tr"] = json::object{{"a", deg <= 90 ? deg : 90 - deg}, {"v", 0}};
    }
  }
}

// "rgb(R,G,B)" of the last six hex digits; nothing for a shorter value.
std::optional<std::string> cssRgb(const pugi::xml_node& colour) {
  auto argb = argbOf(colour);
  // The value must be at least six characters long, and hashColour must accept it.
  if (!argb || argb->size() < 6) return std::nullopt;
  auto h = hashColour(*argb);
  if (!h) return std::nullopt;
  // The hex after hashColour's leading '#' is split into bytes, for example #336699 gives
  // rgb(51,102,153).
  const auto v = std::stoul(h->substr(1), nullptr, 16);
  return "rgb(" + std::to_string((v >> 16) & 0xFF) + "," + std::to_string((v >> 8) & 0xFF) + "," + std::to_string(v & 0xFF) + ")";
}

}  // namespace

std::string IdCounter::next(std::string_view prefix) {
  // The counter wraps at 1,000,000, so after 999999 it comes back to 0, and the first call gives
  // 1.
  n_ = (n_ + 1) % 1'000'000;
  std::string digits;
  unsigned v = n_;
  // The digits are base 36, most significant first. For example, a count of 36 with prefix "cf"
  // gives "cf-10".
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
    v /= 36;
  } while (v);
  return std::string(prefix) + "-" + digits;
}

namespace {

pugi::xml_node pick(const std::vector<pugi::xml_node>& list, std::string_view idText) {
  // An id that does not parse, is negative or is past the list gives a null node. A fractional id
  // is cut, so "1.7" picks entry 1.
  auto id = parseNumber(idText);
  if (!id || *id < 0 || *id >= static_cast<double>(list.size())) return {};
  return list[static_cast<std::size_t>(*id)];
}

// A solid fill's foreground colour as the cell background.
void fillStyle(const pugi::xml_node& fill, json::object& s) {
  auto pf = child(fill, "patternFill");
  // Only a solid pattern fill sets a background, and only from an rgb foreground colour.
  if (!pf || attrText(pf, "patternType") != "solid") return;
  if (auto c = argbOf(child(pf, "fgColor"))) {
    if (auto h = hashColour(*c)) s["bg"] = json::object{{"rgb", *h}};
  }
}

// The number format of a cell format: custom codes first, then the built-in ones;
// the built-in date formats keep their id next to the Turkish pattern.
void numberFormatStyle(const std::map<long, std::string>& customFormats, std::string_view idText, XfInfo& info) {
  std::string format;
  // A missing id counts as 0. A custom code with the same id as a built-in one wins.
  const long id = static_cast<long>(parseNumber(idText).value_or(0));
  if (auto it = customFormats.find(id); it != customFormats.end()) format = it->second;
  else if (auto b = builtinText(static_cast<int>(id))) format = *b;
  // With no format or General, neither "n" nor isDate is set.
  if (format.empty() || format == "General") return;
  // isDate is taken from the format text before any pattern replaces it.
  info.isDate = isDateFormat(format);
  json::object n;
  std::optional<int> builtin;
  // When more than one Turkish entry matches the text, the last one wins.
  for (const auto& t : kTurkishDateFormats) {
    if (builtinText(t.id) == format) builtin = t.id;
  }
  if (builtin) {
    n["pattern"] = *turkishPattern(*builtin);
    n["xlsxBuiltin"] = *builtin;
  } else {
    n["pattern"] = format;
  }
  info.style["n"] = std::move(n);
}

// A theme colour of a differential format, from the default Office theme's
// palette with the colour's tint applied to its lightness, as rgb(R,G,B).
std::optional<std::string> themeRgb(const pugi::xml_node& colour) {
  static constexpr std::uint32_t kPalette[] = {0xFFFFFF, 0x000000, 0xE7E6E6, 0x44546A, 0x4472C4,
                                               0xED7D31, 0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47};
  auto theme = parseNumber(attrText(colour, "theme"));
  // Only theme indices 0 to 9 give a colour.
  if (!theme || *theme < 0 || *theme >= 10) return std::nullopt;
  const auto v = kPalette[static_cast<std::size_t>(*theme)];
  double r = ((v >> 16) & 0xFF) / 255.0, g = ((v >> 8) & 0xFF) / 255.0, b = (v & 0xFF) / 255.0;
  // A tint of 0 leaves the palette colour unchanged, without the lightness conversion.
  if (const auto tint = parseNumber(attrText(colour, "tint")).value_or(0); tint != 0) {
    // Through hue, saturation and lightness: the tint darkens (< 0) or lightens the lightness.
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double h = 0, sat = 0, l = (mx + mn) / 2;
    if (mx != mn) {
      const double d = mx - mn;
      sat = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
      h = mx == r ? (g - b) / d + (g < b ? 6 : 0) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
      h /= 6;
    }
    // A negative tint scales the lightness down, and a positive one moves it toward 1. For a
    // lightness of 0.5, tint −0.25 gives 0.375 and tint 0.4 gives 0.5 × 0.6 + 0.4 = 0.7.
    l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
    // The hue helper first wraps t into 0 to 1, then picks the channel value from the band of the
    // hue circle it falls in.
    auto hue = [](double p, double q, double t) {
      if (t < 0) t += 1;
      if (t > 1) t -= 1;
      if (t < 1.0 / 6) return p + (q - p) * 6 * t;
      if (t < 0.5) return q;
      if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
      return p;
    };
    // A grey colour has no hue, so all three channels take the new lightness.
    if (sat == 0) {
      r = g = b = l;
    } else {
      const double q = l < 0.5 ? l * (1 + sat) : l + sat - l * sat, p = 2 * l - q;
      r = hue(p, q, h + 1.0 / 3), g = hue(p, q, h), b = hue(p, q, h - 1.0 / 3);
    }
  }
  // Each channel is clamped to 0 to 1, then rounded to a byte.
  auto byte = [](double x) { return std::to_string(static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255))); };
  return "rgb(" + byte(r) + "," + byte(g) + "," + byte(b) + ")";
}

std::optional<std::string> dxfColour(const pugi::xml_node& colour) {
  // An rgb colour is used first, and a theme colour is the fallback. A null node gives nothing.
  if (auto c = cssRgb(colour)) return c;
  return colour ? themeRgb(colour) : std::nullopt;
}

// A differential format (conditional-format style) in rule form.
json::object dxfStyle(const pugi::xml_node& dxf) {
  // Colours here come out as rgb(R,G,B) strings, not the '#' form used for cell styles. Font size
  // and name are not read.
  json::object st;
  if (auto fill = child(dxf, "fill")) {
    auto pf = child(fill, "patternFill");
    // The fill's background colour is preferred, and its foreground colour is used only when that
    // gives nothing.
    auto bg = dxfColour(child(pf, "bgColor"));
    if (!bg) bg = dxfColour(child(pf, "fgColor"));
    if (bg) st["bg"] = json::object{{"rgb", *bg}};
  }
  if (auto font = child(dxf, "font")) {
    if (auto c = dxfColour(child(font, "color"))) st["cl"] = json::object{{"rgb", *c}};
    if (flagOn(child(font, "b"))) st["bl"] = 1;
    if (flagOn(child(font, "i"))) st["it"] = 1;
    if (flagOn(child(font, "strike"))) st["st"] = json::object{{"s", 1}};
    if (flagOn(child(font, "u"))) st["ul"] = json::object{{"s", 1}};
  }
  if (auto bd = borderStyle(child(dxf, "border")); !bd.empty()) st["bd"] = std::move(bd);
  return st;
}

}  // namespace

json::object dxfStyleOf(const pugi::xml_node& dxf) { return dxfStyle(dxf); }

// Custom formats go into the map first, with a later duplicate id replacing an earlier one. Then
// there is one XfInfo per cellXfs xf, in file order, so a cell's xf index is its index in xfs.
StyleSheet parseStyles(std::string_view xml, std::string_view part) {
  StyleSheet out;
  pugi::xml_document doc;
  loadPart(doc, xml, part);
  auto root = doc.document_element();
  std::map<long, std::string> customFormats;
  for (auto nf : children(child(root, "numFmts"), "numFmt")) {
    if (auto id = parseNumber(attrText(nf, "numFmtId"))) customFormats[static_cast<long>(*id)] = attrText(nf, "formatCode");
  }
  const auto fonts = children(child(root, "fonts"), "font");
  const auto fills = children(child(root, "fills"), "fill");
  const auto borders = children(child(root, "borders"), "border");
  for (auto xf : children(child(root, "cellXfs"), "xf")) {
    XfInfo info;
    auto& s = info.style;
    // Font 0 is the default font that members are compared against. With no fonts the default is a
    // null node.
    s = fontStyle(pick(fonts, attrText(xf, "fontId")), fonts.empty() ? pugi::xml_node() : fonts[0]);
    if (auto fill = pick(fills, attrText(xf, "fillId"))) fillStyle(fill, s);
    alignmentStyle(child(xf, "alignment"), s);
    // Cell protection: only what differs from Excel's default (locked, not hidden).
    if (auto pr = child(xf, "protection")) {
      json::object p;
      const std::string locked(attrText(pr, "locked")), hidden(attrText(pr, "hidden"));
      // Only an unlocked or hidden format adds "pr".
      if (locked == "0" || locked == "false") p["l"] = 0;
      if (hidden == "1" || hidden == "true") p["h"] = 1;
      if (!p.empty()) s["pr"] = std::move(p);
    }
    // The number format also sets info.isDate.
    numberFormatStyle(customFormats, attrText(xf, "numFmtId"), info);
    auto bd = borderStyle(pick(borders, attrText(xf, "borderId")));
    if (!bd.empty()) s["bd"] = std::move(bd);
    out.xfs.push_back(std::move(info));
  }
  // A differential format's rule style and its raw XML are pushed together, so both lists share
  // its index.
  for (auto dxf : children(child(root, "dxfs"), "dxf")) {
    out.dxfs.push_back(dxfStyle(dxf));
    std::ostringstream raw;
    // Printed without a declaration or indentation.
    dxf.print(raw, "", pugi::format_raw | pugi::format_no_declaration);
    out.dxfXml.push_back(raw.str());
  }
  return out;
}

}  // namespace telvo::excel::detail
