// The style part: numFmts, fonts, fills, borders, cellXfs and dxfs.

#include "excel/export_detail.hpp"
#include "excel/number_formats.hpp"
#include "kit/json_util.hpp"

namespace telvo::excel::detail {

namespace {

// Indexed by the numeric border style code a rule stores: entry 0 is empty and codes 1 to 13 each
// pick a SpreadsheetML style name, which is why borderId accepts only that range.
constexpr std::string_view kBorderNames[] = {"",       "thin",         "hair",          "dotted",
                                             "dashed", "dashDot",      "dashDotDot",    "double",
                                             "medium", "mediumDashed", "mediumDashDot", "mediumDashDotDot",
                                             "slantDashDot", "thick"};

// ARGB of a rule style's colour record under `key`, in any form the interface writes.
std::optional<std::string> anyColourOf(const json::object& style, std::string_view key) {
  const auto* c = style.if_contains(key);
  if (!c || !c->is_object()) return std::nullopt;
  auto rgb = kit::stringField(c->get_object(), "rgb");
  if (!rgb) return std::nullopt;
  // Unlike colourOf, which reads only what argbOfHash takes, this goes through parseAnyColour, so
  // a hash form, eight bare hex digits or an rgb()/rgba() call all give ARGB; a missing or
  // non-object record gives nothing.
  return parseAnyColour(*rgb);
}

// Writes a container whose count attribute is the number of already serialised children, e.g. two
// fonts give <fonts count="2"> followed by both strings.
void appendList(std::string& s, std::string_view tag, const std::vector<std::string>& items) {
  s += "<" + std::string(tag) + " count=\"" + std::to_string(items.size()) + "\">";
  for (const auto& i : items) s += i;
  s += "</" + std::string(tag) + ">";
}

}  // namespace

// Index 0 of each list is the default that style id 0 and every unset component fall back on. The
// format reserves the first two fills, so solid fills start at index 2. This font stays Arial 11
// whatever setDefaultFont later says.
StyleWriter::StyleWriter() {
  fonts_.push_back("<font><sz val=\"11\"/><name val=\"Arial\"/></font>");
  fills_.push_back("<fill><patternFill patternType=\"none\"/></fill>");
  fills_.push_back("<fill><patternFill patternType=\"gray125\"/></fill>");
  borders_.push_back("<border><left/><right/><top/><bottom/><diagonal/></border>");
  xfs_.push_back("<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");
}

// Only fonts built afterwards by fontId read these values, so this has to be called before the
// first xfOf; run() does so before any sheet is written.
void StyleWriter::setDefaultFont(std::string name, double size) {
  defaultName_ = std::move(name);
  defaultSize_ = size;
}

// Lazily maps a workbook style id to a cellXfs index and builds each xf once: id 0 is always the
// default xf, and a slot still holding kNone has not been built yet.
std::uint32_t StyleWriter::xfOf(const kit::Workbook& book, kit::StyleId id) {
  if (id == 0) return 0;
  // Grows the cache on demand, e.g. a first lookup of id 40 on an empty cache makes 41 slots, all
  // set to kNone.
  if (id >= xfIndex_.size()) xfIndex_.resize(static_cast<std::size_t>(id) + 1, kNone);
  auto& slot = xfIndex_[id];
  if (slot == kNone) slot = makeXf(book.styles().record(id));
  return slot;
}

std::uint32_t StyleWriter::dxfXml(std::string_view xml) {
  std::string x(xml);
  // Text that does not start as a dxf element is replaced by an empty <dxf/>, so the list only
  // ever holds dxf elements; equal texts then share one index through rawDxfIndex_.
  if (!x.starts_with("<dxf>") && !x.starts_with("<dxf/>") && !x.starts_with("<dxf ")) x = "<dxf/>";
  if (auto it = rawDxfIndex_.find(x); it != rawDxfIndex_.end()) return it->second;
  dxfs_.push_back(x);
  const auto index = static_cast<std::uint32_t>(dxfs_.size() - 1);
  rawDxfIndex_.emplace(std::move(x), index);
  return index;
}

// Builds a differential format from a rule style: bold, italic and text colour go into a font
// element only when at least one is set, and a background becomes the bgColor of a solid fill.
std::uint32_t StyleWriter::dxf(const json::object& style) {
  std::string x = "<dxf>";
  std::string font;
  if (kit::truthy(style.if_contains("bl"))) font += "<b/>";
  if (kit::truthy(style.if_contains("it"))) font += "<i/>";
  if (auto argb = anyColourOf(style, "cl")) font += "<color rgb=\"" + *argb + "\"/>";
  if (!font.empty()) x += "<font>" + font + "</font>";
  if (auto argb = anyColourOf(style, "bg")) x += "<fill><patternFill patternType=\"solid\"><bgColor rgb=\"" + *argb + "\"/></patternFill></fill>";
  x += "</dxf>";
  // Each call appends a new entry, even for a style equal to an earlier one.
  dxfs_.push_back(std::move(x));
  return static_cast<std::uint32_t>(dxfs_.size() - 1);
}

void StyleWriter::appendNumFmts(std::string& s) const {
  // The numFmts element is left out entirely while only built-in formats are in use.
  if (numFmtOrder_.empty()) return;
  s += "<numFmts count=\"" + std::to_string(numFmtOrder_.size()) + "\">";
  for (const auto& [code, id] : numFmtOrder_) s += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + escapedAttr(code) + "\"/>";
  s += "</numFmts>";
}

// Children are written in the sequence the SpreadsheetML schema requires; cellStyleXfs and
// cellStyles hold the single Normal style every xf points at through xfId="0", and dxfs is written
// even when empty.
std::string StyleWriter::xml() const {
  std::string s(kDecl);
  s += "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  appendNumFmts(s);
  appendList(s, "fonts", fonts_);
  appendList(s, "fills", fills_);
  appendList(s, "borders", borders_);
  s += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  appendList(s, "cellXfs", xfs_);
  s += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
  appendList(s, "dxfs", dxfs_);
  s += "</styleSheet>";
  return s;
}

// Deduplicates on the full XML text: the first occurrence is appended and later equal strings get
// its index. The index counts the whole list, so constructor entries shift it, e.g. the first
// interned fill gets 2.
std::uint32_t StyleWriter::intern(std::vector<std::string>& list, std::unordered_map<std::string, std::uint32_t>& index,
                                  std::string item) {
  auto it = index.find(item);
  if (it != index.end()) return it->second;
  list.push_back(item);
  const auto id = static_cast<std::uint32_t>(list.size() - 1);
  index.emplace(std::move(item), id);
  return id;
}

// Returns 0 for a missing or empty pattern. A stored builtin id is used only when turkishPattern
// of that id gives back the same pattern text; otherwise the text is looked up, and an unknown
// code gets the next custom id from 164 on, so the third distinct code gets 166 and repeats reuse
// theirs.
int StyleWriter::numFmtId(const json::object& n) {
  auto pattern = kit::stringField(n, "pattern");
  if (!pattern || pattern->empty()) return 0;
  if (auto b = kit::numberField(n, "xlsxBuiltin")) {
    const int id = static_cast<int>(*b);
    if (turkishPattern(id) == *pattern) return id;
  }
  if (auto id = builtinId(*pattern)) return *id;
  std::string code(*pattern);
  for (const auto& [c, id] : numFmtOrder_) {
    if (c == code) return id;
  }
  const int id = 164 + static_cast<int>(numFmtOrder_.size());
  numFmtOrder_.emplace_back(code, id);
  return id;
}

// The element order b, i, strike, u, sz, color, name is fixed, so the whole string works as the
// interning key. Strike and underline count only when their record's "s" is 1; size and name fall
// back on the setDefaultFont values when missing, empty or not positive.
std::uint32_t StyleWriter::fontId(const json::object& s) {
  std::string font = "<font>";
  if (kit::numberField(s, "bl") == 1.0) font += "<b/>";
  if (kit::numberField(s, "it") == 1.0) font += "<i/>";
  if (const auto* st = s.if_contains("st"); st && st->is_object() && kit::numberField(st->get_object(), "s") == 1.0) font += "<strike/>";
  if (const auto* ul = s.if_contains("ul"); ul && ul->is_object() && kit::numberField(ul->get_object(), "s") == 1.0) font += "<u/>";
  std::string sz = numberText(defaultSize_);
  if (auto fs = kit::numberField(s, "fs"); fs && *fs > 0) sz = numberText(*fs);
  font += "<sz val=\"" + sz + "\"/>";
  if (auto cl = colourOf(s, "cl")) font += "<color rgb=\"" + *cl + "\"/>";
  std::string ff = defaultName_;
  if (auto f = kit::stringField(s, "ff"); f && !f->empty()) ff = std::string(*f);
  font += "<name val=\"" + escapedAttr(ff) + "\"/></font>";
  return intern(fonts_, fontIndex_, font);
}

// No readable background means fill 0; otherwise a solid pattern with the colour as foreground,
// interned so equal colours share one fill.
std::uint32_t StyleWriter::fillId(const json::object& s) {
  auto bg = colourOf(s, "bg");
  if (!bg) return 0;
  return intern(fills_, fillIndex_, "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + *bg + "\"/><bgColor indexed=\"64\"/></patternFill></fill>");
}

// No "bd" object means border 0. Each side becomes an empty element unless its "s" code is 1 to
// 13; a styled side takes its "cl" colour, or FF000000 when none is readable. The diagonal is
// always empty.
std::uint32_t StyleWriter::borderId(const json::object& s) {
  const auto* bd = s.if_contains("bd");
  if (!bd || !bd->is_object()) return 0;
  std::string b = "<border>";
  for (auto [key, tag] : {std::pair<std::string_view, std::string_view>{"l", "left"}, {"r", "right"}, {"t", "top"}, {"b", "bottom"}}) {
    const auto* side = bd->get_object().if_contains(key);
    const auto code = side && side->is_object() ? kit::numberField(side->get_object(), "s") : std::nullopt;
    if (!code || *code < 1 || *code > 13) {
      b += "<" + std::string(tag) + "/>";
      continue;
    }
    std::string colour = "FF000000";
    if (auto c = colourOf(side->get_object(), "cl")) colour = *c;
    b += "<" + std::string(tag) + " style=\"" + std::string(kBorderNames[static_cast<int>(*code)]) + "\"><color rgb=\"" + colour +
         "\"/></" + std::string(tag) + ">";
  }
  b += "<diagonal/></border>";
  return intern(borders_, borderIndex_, b);
}

// Returns one leading-space attribute per setting, or an empty string, which makeXf uses to decide
// whether an alignment element is written. Horizontal codes 1 to 4 and vertical codes 1 to 3 index
// the tables; other values are dropped, and only "tb" equal to 3 turns on wrapping.
std::string StyleWriter::alignmentAttrs(const json::object& s) {
  std::string align;
  static constexpr std::string_view kH[] = {"", "left", "center", "right", "justify"};
  static constexpr std::string_view kV[] = {"", "top", "center", "bottom"};
  if (auto h = kit::numberField(s, "ht"); h && *h >= 1 && *h <= 4) align += " horizontal=\"" + std::string(kH[static_cast<int>(*h)]) + "\"";
  if (auto v = kit::numberField(s, "vt"); v && *v >= 1 && *v <= 3) align += " vertical=\"" + std::string(kV[static_cast<int>(*v)]) + "\"";
  if (kit::numberField(s, "tb") == 3.0) align += " wrapText=\"1\"";
  if (const auto* tr = s.if_contains("tr"); tr && tr->is_object()) {
    const auto& t = tr->get_object();
    // The vertical flag wins over any angle. A nonzero angle from -90 to 90 is written as is when
    // positive and as 90 minus it when negative, e.g. 45 stays 45 and -30 becomes 120.
    if (kit::numberField(t, "v") == 1.0) {
      align += " textRotation=\"255\"";
    } else if (auto a = kit::numberField(t, "a"); a && *a != 0 && *a >= -90 && *a <= 90) {
      const int deg = static_cast<int>(*a);
      align += " textRotation=\"" + std::to_string(deg > 0 ? deg : 90 - deg) + "\"";
    }
  }
  return align;
}

// Resolves font, fill, border and number format first so their indices are known, then adds an
// apply flag for each nonzero one. The xf is appended without deduplication; xfOf's cache is what
// keeps one xf per style id.
std::uint32_t StyleWriter::makeXf(const json::object& s) {
  const auto font = fontId(s);
  const auto fill = fillId(s);
  const auto border = borderId(s);
  int fmt = 0;
  if (const auto* n = s.if_contains("n"); n && n->is_object()) fmt = numFmtId(n->get_object());
  const auto align = alignmentAttrs(s);
  std::string xf = "<xf numFmtId=\"" + std::to_string(fmt) + "\" fontId=\"" + std::to_string(font) + "\" fillId=\"" +
                   std::to_string(fill) + "\" borderId=\"" + std::to_string(border) + "\" xfId=\"0\"";
  if (fmt) xf += " applyNumberFormat=\"1\"";
  if (font) xf += " applyFont=\"1\"";
  if (fill) xf += " applyFill=\"1\"";
  if (border) xf += " applyBorder=\"1\"";
  std::string protection;
  if (const auto* pr = s.if_contains("pr"); pr && pr->is_object()) {
    const auto& p = pr->get_object();
    // Reads a protection flag from a bool, a nonzero number or the string "1"; an absent key gives
    // no value, so only explicit settings count.
    auto set = [&](std::string_view key) {
      const auto* v = p.if_contains(key);
      if (!v) return std::optional<bool>();
      return std::optional<bool>(v->is_bool() ? v->get_bool() : v->is_number() ? v->to_number<double>() != 0 : v->is_string() && v->get_string() == "1");
    };
    // Only values that differ from the format's defaults are written: locked when false, hidden
    // when true.
    if (auto l = set("l"); l && !*l) protection += " locked=\"0\"";
    if (auto h = set("h"); h && *h) protection += " hidden=\"1\"";
  }
  if (!align.empty()) xf += " applyAlignment=\"1\"";
  if (!protection.empty()) xf += " applyProtection=\"1\"";
  // Self-closing when there are no child elements; otherwise alignment comes before protection,
  // the order the schema sets.
  if (align.empty() && protection.empty()) {
    xf += "/>";
  } else {
    xf += ">";
    if (!align.empty()) xf += "<alignment" + align + "/>";
    if (!protection.empty()) xf += "<protection" + protection + "/>";
    xf += "</xf>";
  }
  xfs_.push_back(std::move(xf));
  return static_cast<std::uint32_t>(xfs_.size() - 1);
}

}  // namespace telvo::excel::detail
