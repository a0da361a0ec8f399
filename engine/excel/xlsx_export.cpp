// Export: kit workbook → package. One writer per part, parts kept in a map,
// the post-processors run on that map and the archive is written once.

#include "excel/formula_text.hpp"
#include "excel/number_formats.hpp"
#include "excel/ooxml.hpp"
#include "excel/page_setup.hpp"
#include "excel/passthrough.hpp"
#include "excel/texts.hpp"
#include "excel/xlsx.hpp"
#include "excel/zip_package.hpp"
#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"

#include <charconv>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

namespace telvo::excel {

using namespace detail;

namespace {

// Declaration put at the head of every XML part this writer builds.
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Reads a workbook resource as a JSON object; a missing resource, invalid JSON or a non-object
// value all yield nullopt, so callers treat them alike as absent.
std::optional<json::object> resourceJson(const kit::Workbook& book, std::string_view name) {
  const auto* data = book.resource(name);
  if (!data) return std::nullopt;
  boost::system::error_code ec;
  auto v = json::parse(*data, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

// Integral values below 1e15 in magnitude are written through long long, so 3.0 becomes "3" with
// no decimal point; other values use the shortest text that reads back to the same double, such as
// 2.5.
void appendNumber(std::string& out, double x) {
  char buf[32];
  if (x == std::floor(x) && std::fabs(x) < 1e15) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
    out.append(buf, p);
    return;
  }
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, p);
}

// The kit's rows are 0-based and A1 rows 1-based, so row 0 is written as 1.
void appendCellRef(std::string& out, std::int32_t row, std::int32_t col) {
  out += kit::columnLetters(col);
  char buf[16];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, row + 1);
  out.append(buf, p);
}

// A single cell writes one ref; any larger range writes start:end.
std::string refText(const kit::CellRange& r) {
  std::string s;
  appendCellRef(s, r.startRow, r.startColumn);
  if (!r.isSingleCell()) {
    s.push_back(':');
    appendCellRef(s, r.endRow, r.endColumn);
  }
  return s;
}

// "rgb(R,G,B)", "rgba(…)", "#RRGGBB" or "AARRGGBB" → ARGB upper case.
std::optional<std::string> parseAnyColour(std::string_view s) {
  if (auto h = argbOfHash(s)) return h;
  // An eight-digit hex string is taken as ARGB already and only upper-cased.
  if (s.size() == 8 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
    std::string o(s);
    for (auto& c : o) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return o;
  }
  // Each component is rounded and clamped to 0–255 with alpha fixed at FF: "rgb(300, 10.6, 0)"
  // gives FFFF0B00. For rgba only the first three components are read.
  if (s.starts_with("rgb")) {
    const auto open = s.find('('), close = s.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    auto inner = s.substr(open + 1, close - open - 1);
    int comps[3];
    for (int i = 0; i < 3; ++i) {
      const auto comma = inner.find(',');
      auto part = inner.substr(0, comma);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
      auto v = parseNumber(part);
      if (!v) return std::nullopt;
      comps[i] = std::clamp(static_cast<int>(std::lround(*v)), 0, 255);
      // The first two components must be followed by a comma; a list that ends early fails rather
      // than reusing earlier values.
      if (comma == std::string_view::npos && i < 2) return std::nullopt;
      inner = comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1);
    }
    char buf[9];
    std::snprintf(buf, sizeof buf, "FF%02X%02X%02X", comps[0], comps[1], comps[2]);
    return std::string(buf);
  }
  return std::nullopt;
}

// Reads style[key].rgb; unlike dxf colours only the forms argbOfHash accepts are turned into ARGB
// here.
std::optional<std::string> colourOf(const json::object& style, std::string_view key) {
  const auto* c = style.if_contains(key);
  if (!c || !c->is_object()) return std::nullopt;
  auto rgb = kit::stringField(c->get_object(), "rgb");
  if (!rgb) return std::nullopt;
  return argbOfHash(*rgb);
}

// Indexed by the kit's border style code 1 to 13; slot 0 is never used because makeXf writes an
// empty side for codes outside that range.
constexpr std::string_view kBorderNames[] = {"",       "thin",         "hair",          "dotted",
                                             "dashed", "dashDot",      "dashDotDot",    "double",
                                             "medium", "mediumDashed", "mediumDashDot", "mediumDashDotDot",
                                             "slantDashDot", "thick"};

// The style part: fonts, fills, borders and formats de-duplicated by their XML.
class StyleWriter {
 public:
  /// Cells without a font name or size take the workbook's default font.
  void setDefaultFont(std::string name, double size) {
    // Must be called before the first xfOf, since makeXf reads these values when it builds each
    // font.
    defaultName_ = std::move(name);
    defaultSize_ = size;
  }
  // Slot 0 of each list is the default that style id 0 maps to; the two fills at 0 and 1 are the
  // pair spreadsheet readers expect first, so solid fills start at index 2.
  StyleWriter() {
    fonts_.push_back("<font><sz val=\"11\"/><name val=\"Arial\"/></font>");
    fills_.push_back("<fill><patternFill patternType=\"none\"/></fill>");
    fills_.push_back("<fill><patternFill patternType=\"gray125\"/></fill>");
    borders_.push_back("<border><left/><right/><top/><bottom/><diagonal/></border>");
    xfs_.push_back("<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");
  }

  // Each kit style id is turned into an xf once and cached, so cells sharing a style share one
  // cellXfs entry; id 0 always maps to the default xf 0.
  std::uint32_t xfOf(const kit::Workbook& book, kit::StyleId id) {
    if (id == 0) return 0;
    auto it = xfIndex_.find(id);
    if (it != xfIndex_.end()) return it->second;
    const auto x = makeXf(book.styles().record(id));
    xfIndex_.emplace(id, x);
    return x;
  }

  // Every call appends a new dxf, even for an identical style, and returns its index for a
  // conditional format's dxfId.
  std::uint32_t dxf(const json::object& style) {
    std::string x = "<dxf>";
    std::string font;
    if (kit::truthy(style.if_contains("bl"))) font += "<b/>";
    if (kit::truthy(style.if_contains("it"))) font += "<i/>";
    if (const auto* cl = style.if_contains("cl"); cl && cl->is_object()) {
      if (auto rgb = kit::stringField(cl->get_object(), "rgb")) {
        if (auto argb = parseAnyColour(*rgb)) font += "<color rgb=\"" + *argb + "\"/>";
      }
    }
    if (!font.empty()) x += "<font>" + font + "</font>";
    if (const auto* bg = style.if_contains("bg"); bg && bg->is_object()) {
      if (auto rgb = kit::stringField(bg->get_object(), "rgb")) {
        if (auto argb = parseAnyColour(*rgb)) x += "<fill><patternFill patternType=\"solid\"><bgColor rgb=\"" + *argb + "\"/></patternFill></fill>";
      }
    }
    x += "</dxf>";
    dxfs_.push_back(std::move(x));
    return static_cast<std::uint32_t>(dxfs_.size() - 1);
  }

  // Writes numFmts only when a custom format was used, listing them in the order they were first
  // seen so their ids match the xfs that name them.
  std::string xml() const {
    std::string s(kDecl);
    s += "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!numFmts_.empty()) {
      s += "<numFmts count=\"" + std::to_string(numFmts_.size()) + "\">";
      for (const auto& [code, id] : numFmtOrder_) s += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + escapedAttr(code) + "\"/>";
      s += "</numFmts>";
    }
    auto list = [&](std::string_view tag, const std::vector<std::string>& items) {
      s += "<" + std::string(tag) + " count=\"" + std::to_string(items.size()) + "\">";
      for (const auto& i : items) s += i;
      s += "</" + std::string(tag) + ">";
    };
    list("fonts", fonts_);
    list("fills", fills_);
    list("borders", borders_);
    s += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    list("cellXfs", xfs_);
    s += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    list("dxfs", dxfs_);
    s += "</styleSheet>";
    return s;
  }

 private:
  // Returns the index of an existing identical XML string or appends it; the key is the exact
  // text, so the same font with attributes in another order would not match.
  static std::uint32_t intern(std::vector<std::string>& list, std::unordered_map<std::string, std::uint32_t>& index,
                              std::string item) {
    auto it = index.find(item);
    if (it != index.end()) return it->second;
    list.push_back(item);
    const auto id = static_cast<std::uint32_t>(list.size() - 1);
    index.emplace(std::move(item), id);
    return id;
  }

  // A missing or empty pattern maps to format 0. A stored built-in id is kept only when
  // turkishPattern of that id still equals the pattern, so an edited pattern gets a new id.
  int numFmtId(const json::object& n) {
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
    // Custom formats take ids from 164 upward in first-use order: the first is 164, the second
    // 165.
    const int id = 164 + static_cast<int>(numFmtOrder_.size());
    numFmtOrder_.emplace_back(code, id);
    numFmts_.insert(code);
    return id;
  }

  // Builds font, fill, border, number format and alignment as XML, interns the first three and
  // always appends a new xf; the cache in xfOf keeps one xf per kit style.
  std::uint32_t makeXf(const json::object& s) {
    // Font.
    std::string font = "<font>";
    if (kit::numberField(s, "bl") == 1.0) font += "<b/>";
    if (kit::numberField(s, "it") == 1.0) font += "<i/>";
    if (const auto* st = s.if_contains("st"); st && st->is_object() && kit::numberField(st->get_object(), "s") == 1.0) font += "<strike/>";
    if (const auto* ul = s.if_contains("ul"); ul && ul->is_object() && kit::numberField(ul->get_object(), "s") == 1.0) font += "<u/>";
    // The size falls back to the workbook's default size, and the name further down to its default
    // font name, whenever the style sets none.
    std::string sz = numberText(defaultSize_);
    if (auto fs = kit::numberField(s, "fs"); fs && *fs > 0) sz = numberText(*fs);
    font += "<sz val=\"" + sz + "\"/>";
    if (auto cl = colourOf(s, "cl")) font += "<color rgb=\"" + *cl + "\"/>";
    std::string ff = defaultName_;
    if (auto f = kit::stringField(s, "ff"); f && !f->empty()) ff = std::string(*f);
    font += "<name val=\"" + escapedAttr(ff) + "\"/></font>";
    const auto fontId = intern(fonts_, fontIndex_, font);
    // Fill.
    std::uint32_t fillId = 0;
    // Only a background colour makes a fill; a style without one uses fill 0.
    if (auto bg = colourOf(s, "bg")) {
      fillId = intern(fills_, fillIndex_, "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + *bg + "\"/><bgColor indexed=\"64\"/></patternFill></fill>");
    }
    // Border.
    std::uint32_t borderId = 0;
    // Every side is written, empty when it has no valid style code, so a border with only a left
    // line still lists right, top and bottom.
    if (const auto* bd = s.if_contains("bd"); bd && bd->is_object()) {
      std::string b = "<border>";
      for (auto [key, tag] : {std::pair<std::string_view, std::string_view>{"l", "left"}, {"r", "right"}, {"t", "top"}, {"b", "bottom"}}) {
        const auto* side = bd->get_object().if_contains(key);
        const auto code = side && side->is_object() ? kit::numberField(side->get_object(), "s") : std::nullopt;
        // Codes outside 1–13 would index past kBorderNames, so they are written as an empty side.
        if (!code || *code < 1 || *code > 13) {
          b += "<" + std::string(tag) + "/>";
          continue;
        }
        // A side with a style but no colour is drawn black.
        std::string colour = "FF000000";
        if (auto c = colourOf(side->get_object(), "cl")) colour = *c;
        b += "<" + std::string(tag) + " style=\"" + std::string(kBorderNames[static_cast<int>(*code)]) + "\"><color rgb=\"" + colour +
             "\"/></" + std::string(tag) + ">";
      }
      b += "<diagonal/></border>";
      borderId = intern(borders_, borderIndex_, b);
    }
    int fmt = 0;
    if (const auto* n = s.if_contains("n"); n && n->is_object()) fmt = numFmtId(n->get_object());
    // Alignment.
    std::string align;
    static constexpr std::string_view kH[] = {"", "left", "center", "right", "justify"};
    static constexpr std::string_view kV[] = {"", "top", "center", "bottom"};
    // Codes 1–4 index kH and 1–3 index kV; any other value writes no alignment attribute.
    if (auto h = kit::numberField(s, "ht"); h && *h >= 1 && *h <= 4) align += " horizontal=\"" + std::string(kH[static_cast<int>(*h)]) + "\"";
    if (auto v = kit::numberField(s, "vt"); v && *v >= 1 && *v <= 3) align += " vertical=\"" + std::string(kV[static_cast<int>(*v)]) + "\"";
    if (kit::numberField(s, "tb") == 3.0) align += " wrapText=\"1\"";
    // A vertical flag wins over an angle and writes 255. Positive angles are written as they are;
    // negative ones as 90 minus the angle, so -30 becomes 120. Zero and values beyond ±90 write
    // nothing.
    if (const auto* tr = s.if_contains("tr"); tr && tr->is_object()) {
      const auto& t = tr->get_object();
      if (kit::numberField(t, "v") == 1.0) {
        align += " textRotation=\"255\"";
      } else if (auto a = kit::numberField(t, "a"); a && *a != 0 && *a >= -90 && *a <= 90) {
        const int deg = static_cast<int>(*a);
        align += " textRotation=\"" + std::to_string(deg > 0 ? deg : 90 - deg) + "\"";
      }
    }
    // The apply flags are set only for non-zero ids, and the alignment child only when some
    // alignment attribute was built.
    std::string xf = "<xf numFmtId=\"" + std::to_string(fmt) + "\" fontId=\"" + std::to_string(fontId) + "\" fillId=\"" +
                     std::to_string(fillId) + "\" borderId=\"" + std::to_string(borderId) + "\" xfId=\"0\"";
    if (fmt) xf += " applyNumberFormat=\"1\"";
    if (fontId) xf += " applyFont=\"1\"";
    if (fillId) xf += " applyFill=\"1\"";
    if (borderId) xf += " applyBorder=\"1\"";
    if (!align.empty()) xf += " applyAlignment=\"1\"><alignment" + align + "/></xf>";
    else xf += "/>";
    xfs_.push_back(std::move(xf));
    return static_cast<std::uint32_t>(xfs_.size() - 1);
  }

  std::string defaultName_ = "Arial";
  double defaultSize_ = 11;
  std::vector<std::string> fonts_, fills_, borders_, xfs_, dxfs_;
  std::unordered_map<std::string, std::uint32_t> fontIndex_, fillIndex_, borderIndex_;
  std::unordered_map<kit::StyleId, std::uint32_t> xfIndex_;
  std::set<std::string> numFmts_;
  std::vector<std::pair<std::string, int>> numFmtOrder_;
};

// The shared-strings part: a kit text id gets its index on first use, and count_ counts every
// reference while order_.size() is the unique count.
class SharedStrings {
 public:
  // index_ is sized to the workbook's string pool up front, kNone marking ids not yet written.
  explicit SharedStrings(std::size_t poolSize) : index_(poolSize, kNone) {}
  std::uint32_t of(const kit::Workbook& book, kit::StrId id) {
    // Grows the index if an id lies beyond the initial pool size.
    if (id >= index_.size()) index_.resize(id + 1, kNone);
    if (index_[id] == kNone) {
      index_[id] = static_cast<std::uint32_t>(order_.size());
      order_.push_back(book.text(id));
    }
    ++count_;
    return index_[id];
  }
  /// A text that is not in the workbook's pool (hyperlink display texts).
  std::uint32_t ofText(std::string text) {
    // count_ grows for every cell that uses the text, found or new.
    ++count_;
    auto it = extraIndex_.find(text);
    if (it != extraIndex_.end()) return it->second;
    extra_.push_back(std::move(text));
    const auto i = static_cast<std::uint32_t>(order_.size());
    // order_ holds views; extra_ is a deque because adding at its end leaves the earlier strings
    // where they are, so the views stay valid.
    order_.push_back(extra_.back());
    extraIndex_.emplace(extra_.back(), i);
    return i;
  }
  // Entries are written in first-use order, so each index handed out matches its position in the
  // part.
  std::string xml() const {
    std::string s(kDecl);
    s.reserve(order_.size() * 16);
    s += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" + std::to_string(count_) +
         "\" uniqueCount=\"" + std::to_string(order_.size()) + "\">";
    for (auto t : order_) {
      // Leading or trailing spaces and line breaks are kept only with xml:space="preserve"; other
      // texts are written plain.
      const bool keep = !t.empty() && (t.front() == ' ' || t.back() == ' ' || t.find('\n') != std::string_view::npos);
      s += keep ? "<si><t xml:space=\"preserve\">" : "<si><t>";
      escapeText(s, t);
      s += "</t></si>";
    }
    s += "</sst>";
    return s;
  }

 private:
  // Marks a pool id that has no shared-string index yet.
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::vector<std::uint32_t> index_;
  // Views into the workbook's texts or into extra_, in index order.
  std::vector<std::string_view> order_;
  std::deque<std::string> extra_;
  // Extra texts are de-duplicated only among themselves, not against the pool's texts.
  std::unordered_map<std::string, std::uint32_t> extraIndex_;
  std::size_t count_ = 0;
};

// A cell holding a hyperlink, collected while the cells are written and turned into hyperlink
// elements after the merges, conditional formats and validations.
struct Link {
  std::int32_t row, col;
  std::string url;
};

struct Picture {
  std::string ext;
  std::string bytes;
  std::string anchorXml;
};

// Returns the first non-empty url among the rich text's custom ranges and sets `text` to what the
// cell shows; cells without rich text or such a range return an empty string and leave `text`
// alone.
std::string linkOf(const kit::Workbook& book, const kit::Cell& cell, std::string& text) {
  const auto& c = book.contents().get(cell.content);
  if (!c.rich) return {};
  const auto& doc = book.contents().rich(c.rich);
  if (!doc.is_object()) return {};
  const auto* body = doc.get_object().if_contains("body");
  if (!body || !body->is_object()) return {};
  const auto* ranges = body->get_object().if_contains("customRanges");
  if (!ranges || !ranges->is_array()) return {};
  for (const auto& r : ranges->get_array()) {
    if (!r.is_object()) continue;
    const auto* props = r.get_object().if_contains("properties");
    if (!props || !props->is_object()) continue;
    if (auto url = kit::stringField(props->get_object(), "url"); url && !url->empty()) {
      // The display text comes from the cell's value; for other kinds it falls back to the rich
      // text's dataStream without trailing line breaks.
      if (cell.kind == kit::ValueKind::Text) {
        text = std::string(book.text(cell.v.text));
      } else if (cell.kind == kit::ValueKind::Number) {
        text = numberText(cell.v.number);
      } else if (auto ds = kit::stringField(body->get_object(), "dataStream")) {
        text = std::string(*ds);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      }
      // A link with nothing to show displays its url.
      if (text.empty()) text = std::string(*url);
      return std::string(*url);
    }
  }
  return {};
}

struct SheetParts {
  std::string path;
  std::vector<std::pair<std::string, std::string>> rels;  // id → (type, target) kept as xml pieces
  std::string relsXml;
};

// Writes a relationships part from (id, type, target, external) tuples; only the target is
// escaped, and external targets get TargetMode="External".
std::string relsXml(const std::vector<std::tuple<std::string, std::string, std::string, bool>>& rels) {
  std::string s(kDecl);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, type, target, external] : rels) {
    s += "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + escapedAttr(target) + "\"";
    if (external) s += " TargetMode=\"External\"";
    s += "/>";
  }
  s += "</Relationships>";
  return s;
}

// Namespace base of officeDocument relationships; relationship types are built by appending a
// suffix such as "/image".
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";


// Writes a from or to marker; negative cells are clamped to 0 and offsets rounded to whole EMU.
std::string point(std::string_view tag, double col, double colOffEmu, double row, double rowOffEmu) {
  std::string s = "<xdr:" + std::string(tag) + ">";
  s += "<xdr:col>" + numberText(std::max(0.0, col)) + "</xdr:col><xdr:colOff>" + numberText(std::round(colOffEmu)) + "</xdr:colOff>";
  s += "<xdr:row>" + numberText(std::max(0.0, row)) + "</xdr:row><xdr:rowOff>" + numberText(std::round(rowOffEmu)) + "</xdr:rowOff>";
  s += "</xdr:" + std::string(tag) + ">";
  return s;
}

// Picture element for drawing entry `n`: its cNvPr id is n + 1 and its name "Picture n". The
// position inside xfrm is always 0,0, only the extent varies.
std::string picXml(int n, const std::string& rid, double cx, double cy) {
  return "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + std::to_string(n + 1) + "\" name=\"Picture " + std::to_string(n) +
         "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"" + rid +
         "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
         numberText(std::round(cx)) + "\" cy=\"" + numberText(std::round(cy)) +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>";
}

// Writes sheets first, filling parts_, styles_, sst_, overrides_ and mediaExts_, and only then the
// workbook, styles, shared strings and content types, because those depend on what the sheets
// used.
class Exporter {
 public:
  // The shared-string index is sized to the workbook's pool so most lookups need no resize.
  Exporter(const kit::Workbook& book, const ExportOptions& options)
      : book_(book), options_(options), sst_(book.strings().size()) {}

  Expected<ExportResult> run();

 private:
  void writeSheet(std::size_t index, const kit::Worksheet& sheet, const std::string& name);
  std::string conditionalFormats(const kit::Worksheet& sheet);
  std::string dataValidations(const kit::Worksheet& sheet);
  void writePictures(const kit::Worksheet& sheet, std::size_t index, std::string& drawingRel,
                     std::vector<std::tuple<std::string, std::string, std::string, bool>>& rels);

  const kit::Workbook& book_;
  const ExportOptions& options_;
  PartMap parts_;
  StyleWriter styles_;
  SharedStrings sst_;
  // Plugin resources and carried records loaded once at the start of run(); any absent one stays
  // nullopt and its feature is skipped for every sheet.
  std::optional<json::object> notes_, validations_, cfs_, drawings_, passthrough_, edits_, firstSetup_;
  std::vector<std::string> sheetNames_;
  std::vector<std::string> definedNames_;
  // Per-sheet print areas, column breaks and header/footer records, keyed by sheet name, for the
  // print post-processor.
  std::map<std::string, SheetPrintOutput> printParts_;
  // Running numbers across sheets so drawing, media and comments part names stay unique in the
  // package.
  int drawingCount_ = 0, mediaCount_ = 0, commentCount_ = 0;
  // Extensions that need a Default content type, the media types plus "vml".
  std::set<std::string> mediaExts_;
  // Override entries for drawing and comments parts, added to the content types after the fixed
  // ones.
  std::vector<std::string> overrides_;
};

// Builds the sheet's dataValidations element from the validation plugin's list; entries with no
// valid range or an unknown type are skipped, and nothing is written when none remain.
std::string Exporter::dataValidations(const kit::Worksheet& sheet) {
  if (!validations_) return {};
  const auto* list = validations_->if_contains(sheet.id());
  if (!list || !list->is_array()) return {};
  std::string body;
  int count = 0;
  for (const auto& v : list->get_array()) {
    if (!v.is_object()) continue;
    const auto& r = v.get_object();
    const auto type = std::string(kit::stringField(r, "type").value_or(""));
    auto ranges = kit::rangesFromJson(r.if_contains("ranges"));
    if (ranges.empty()) continue;
    std::string sqref;
    for (const auto& rg : ranges) {
      // Invalid ranges are dropped one by one; sqref lists the remaining ones separated by spaces.
      if (!rg.valid()) continue;
      if (!sqref.empty()) sqref += " ";
      sqref += refText(rg);
    }
    std::string f1, f2, op;
    bool hasF2 = false;
    // A formula given as a number is turned into its text, so 5 and "5" write the same formula.
    auto text = [&](std::string_view k) -> std::optional<std::string> {
      const auto* f = r.if_contains(k);
      if (!f) return std::nullopt;
      if (f->is_string()) return std::string(f->get_string());
      if (auto n = kit::asNumber(f)) return numberText(*n);
      return std::nullopt;
    };
    // A list given as an array, or as a JSON string holding one, is joined into one quoted
    // literal: ["a","b",3] becomes "a,b,3" in quotes. Any other string is taken as a formula as it
    // stands.
    if (type == "list") {
      const auto* f = r.if_contains("formula1");
      json::value parsed;
      if (f && f->is_array()) parsed = *f;
      else if (f && f->is_string()) {
        boost::system::error_code ec;
        parsed = json::parse(f->get_string(), ec);
        if (ec) parsed = nullptr;
      }
      if (parsed.is_array()) {
        std::string joined;
        for (const auto& item : parsed.get_array()) {
          if (!joined.empty()) joined += ",";
          if (item.is_string()) joined += item.get_string();
          else if (auto n = kit::asNumber(&item)) joined += numberText(*n);
        }
        f1 = "\"" + joined + "\"";
      } else {
        f1 = text("formula1").value_or("");
      }
    } else if (type == "whole" || type == "decimal" || type == "date" || type == "textLength") {
      f1 = text("formula1").value_or("");
      if (auto s = text("formula2")) f2 = *s, hasF2 = true;
      op = std::string(kit::stringField(r, "operator").value_or("between"));
    } else if (type == "custom") {
      f1 = text("formula1").value_or("");
    } else {
      // Other types, and records without a type, are left out.
      continue;
    }
    body += "<dataValidation type=\"" + type + "\"";
    if (!op.empty()) body += " operator=\"" + escapedAttr(op) + "\"";
    body += " allowBlank=\"1\"";
    // Written only when the record holds showDropDown with a false value; in the file the
    // attribute has the inverse sense, "1" hiding the arrow.
    if (type == "list" && r.contains("showDropDown") && !kit::truthy(r.if_contains("showDropDown"))) body += " showDropDown=\"1\"";
    body += " sqref=\"" + sqref + "\"><formula1>" + escapedText(f1) + "</formula1>";
    if (hasF2) body += "<formula2>" + escapedText(f2) + "</formula2>";
    body += "</dataValidation>";
    ++count;
  }
  // An element with a count of zero is not written at all.
  if (!count) return {};
  return "<dataValidations count=\"" + std::to_string(count) + "\">" + body + "</dataValidations>";
}

// Writes only highlightCell rules, one conditionalFormatting element per rule; priority counts the
// rules written, so the first kept rule gets 1.
std::string Exporter::conditionalFormats(const kit::Worksheet& sheet) {
  if (!cfs_) return {};
  const auto* list = cfs_->if_contains(sheet.id());
  if (!list || !list->is_array()) return {};
  static const std::set<std::string> kOps = {"greaterThan", "greaterThanOrEqual", "lessThan", "lessThanOrEqual",
                                             "between",     "notBetween",         "equal",    "notEqual"};
  std::string out;
  int priority = 0;
  for (const auto& e : list->get_array()) {
    if (!e.is_object()) continue;
    const auto& entry = e.get_object();
    auto ranges = kit::rangesFromJson(entry.if_contains("ranges"));
    std::string sqref;
    for (const auto& rg : ranges) {
      if (!rg.valid()) continue;
      if (!sqref.empty()) sqref += " ";
      sqref += refText(rg);
    }
    // A rule whose ranges are all invalid is skipped before a dxf is made for it.
    if (sqref.empty()) continue;
    const auto* rule = entry.if_contains("rule");
    if (!rule || !rule->is_object()) continue;
    const auto& r = rule->get_object();
    // Compares an optional view with an optional, so a missing type is also skipped.
    if (kit::stringField(r, "type") != std::optional<std::string_view>("highlightCell")) continue;
    const auto sub = std::string(kit::stringField(r, "subType").value_or(""));
    json::object style;
    if (const auto* s = r.if_contains("style"); s && s->is_object()) style = s->get_object();
    std::string x;
    // Text formulas are relative to the top-left cell of the first range, the cell readers
    // evaluate them for.
    const auto first = ranges.front();
    std::string a1;
    appendCellRef(a1, first.startRow, first.startColumn);
    if (sub == "number") {
      std::string op(kit::stringField(r, "operator").value_or("greaterThan"));
      if (!kOps.count(op)) op = "greaterThan";
      // styles_.dxf is called while the rule is built, so every written rule adds its own dxf and
      // its index lines up with this rule.
      x = "<cfRule type=\"cellIs\" dxfId=\"" + std::to_string(styles_.dxf(style)) + "\" priority=\"" + std::to_string(++priority) +
          "\" operator=\"" + op + "\">";
      if (const auto* vals = r.if_contains("value"); vals && vals->is_array()) {
        for (const auto& v : vals->get_array()) {
          std::string t;
          if (v.is_string()) t = std::string(v.get_string());
          else if (auto n = kit::asNumber(&v)) t = numberText(*n);
          else continue;
          x += "<formula>" + escapedText(t) + "</formula>";
        }
      }
      x += "</cfRule>";
    } else if (sub == "containsText" || sub == "notContainsText" || sub == "beginsWith" || sub == "endsWith") {
      auto t = kit::stringField(r, "text");
      if (!t) continue;
      // Double quotes inside the text are doubled for the formula literal: ab"c becomes "ab""c".
      std::string quoted = "\"";
      for (char c : *t) {
        quoted.push_back(c);
        if (c == '"') quoted.push_back('"');
      }
      quoted += "\"";
      std::string formula;
      // For containsText on A1 with text x the rule formula reads NOT(ISERROR(SEARCH("x",A1)));
      // the other subtypes test with ISERROR, LEFT or RIGHT against LEN of the same literal.
      if (sub == "containsText") formula = "NOT(ISERROR(SEARCH(" + quoted + "," + a1 + ")))";
      else if (sub == "notContainsText") formula = "ISERROR(SEARCH(" + quoted + "," + a1 + "))";
      else if (sub == "beginsWith") formula = "LEFT(" + a1 + ",LEN(" + quoted + "))=" + quoted;
      else formula = "RIGHT(" + a1 + ",LEN(" + quoted + "))=" + quoted;
      x = "<cfRule type=\"" + sub + "\" dxfId=\"" + std::to_string(styles_.dxf(style)) + "\" priority=\"" + std::to_string(++priority) +
          "\" operator=\"" + sub + "\" text=\"" + escapedAttr(*t) + "\"><formula>" + escapedText(formula) + "</formula></cfRule>";
    } else {
      continue;
    }
    out += "<conditionalFormatting sqref=\"" + sqref + "\">" + x + "</conditionalFormatting>";
  }
  return out;
}

// Writes the sheet's images as one drawing part with its rels, then adds the drawing relationship
// to the sheet's rels and reports its id in `drawingRel`; nothing is written when no picture
// qualifies.
void Exporter::writePictures(const kit::Worksheet& sheet, std::size_t, std::string& drawingRel,
                             std::vector<std::tuple<std::string, std::string, std::string, bool>>& sheetRels) {
  if (!drawings_) return;
  const auto* entry = drawings_->if_contains(sheet.id());
  if (!entry || !entry->is_object()) return;
  const auto* data = entry->get_object().if_contains("data");
  if (!data || !data->is_object()) return;
  std::vector<std::string> order;
  // The stored order decides the order of anchors; without one the data object's key order is
  // used.
  if (const auto* o = entry->get_object().if_contains("order"); o && o->is_array()) {
    for (const auto& id : o->get_array()) {
      if (id.is_string()) order.emplace_back(id.get_string());
    }
  } else {
    for (const auto& kv : data->get_object()) order.emplace_back(kv.key());
  }
  const json::object* fileAnchors = nullptr;
  // Anchors read from the file for this sheet's images, used to keep an unmoved picture's anchor
  // exactly.
  if (passthrough_) {
    if (const auto* s = passthrough_->at("sheets").get_object().if_contains(sheet.id()); s && s->is_object()) {
      if (const auto* im = s->get_object().if_contains("images"); im && im->is_object()) fileAnchors = &im->get_object();
    }
  }
  const auto& cfg = sheet.config();
  // Width and height fall back to the sheet defaults and then to 64 and 20 when the sheet has
  // none, for anchors that must be measured in cells.
  auto colWidth = [&](std::int32_t c) {
    if (const auto* info = sheet.columnInfo().find(c); info && kit::present(info->w)) return info->w;
    return cfg.defaultColumnWidth > 0 ? cfg.defaultColumnWidth : 64.0;
  };
  auto rowHeight = [&](std::int32_t r) {
    if (const auto* info = sheet.rowInfo().find(r); info && kit::present(info->h)) return info->h;
    return cfg.defaultRowHeight > 0 ? cfg.defaultRowHeight : 20.0;
  };
  std::string anchors;
  std::vector<std::tuple<std::string, std::string, std::string, bool>> rels;
  int n = 0;
  for (const auto& id : order) {
    const auto* d = data->get_object().if_contains(id);
    if (!d || !d->is_object()) continue;
    const auto& dr = d->get_object();
    // Only drawing type 0 entries are written; a missing type reads as -1 and is skipped.
    if (kit::numberField(dr, "drawingType").value_or(-1) != 0) continue;
    auto source = kit::stringField(dr, "source");
    const auto* st = dr.if_contains("sheetTransform");
    if (!source || !st || !st->is_object()) continue;
    std::string ext;
    // Only data URLs of PNG, JPEG or GIF are written; anything else, such as an external address,
    // leaves the picture out.
    for (auto [prefix, e] : {std::pair<std::string_view, std::string_view>{"data:image/png;base64,", "png"},
                             {"data:image/jpeg;base64,", "jpeg"}, {"data:image/jpg;base64,", "jpeg"},
                             {"data:image/gif;base64,", "gif"}}) {
      if (source->starts_with(prefix)) ext = e;
    }
    if (ext.empty()) continue;
    // Decodes everything after the first comma; a decoding failure drops just this picture.
    auto bytes = base64Decode(source->substr(source->find(',') + 1));
    if (!bytes) continue;
    const auto& t = st->get_object();
    auto pt = [&](std::string_view k, std::string_view a) {
      const auto* p = t.if_contains(k);
      return p && p->is_object() ? kit::numberField(p->get_object(), a).value_or(0) : 0.0;
    };
    const double fc = pt("from", "column"), fco = pt("from", "columnOffset"), fr = pt("from", "row"), fro = pt("from", "rowOffset");
    const double tc = pt("to", "column"), tco = pt("to", "columnOffset"), tr = pt("to", "row"), tro = pt("to", "rowOffset");
    // Relationship ids count per drawing part, so the first picture of every sheet is rId1 in its
    // drawing's rels.
    const std::string rid = "rId" + std::to_string(++n);
    // Media names count across the whole workbook, so pictures of different sheets never share a
    // part name.
    const std::string media = "image" + std::to_string(++mediaCount_) + "." + ext;
    parts_.set("xl/media/" + media, std::move(*bytes));
    mediaExts_.insert(ext);
    rels.emplace_back(rid, kR + "/image", "../media/" + media, false);
    // An unmoved picture keeps the anchor it had in the file.
    std::string anchorXml;
    const json::object* fa = nullptr;
    if (fileAnchors) {
      if (const auto* a = fileAnchors->if_contains(id); a && a->is_object()) fa = &a->get_object();
    }
    // With a file anchor, the picture keeps it only when the kit's from/to still match it; a moved
    // or resized picture gets a freshly built anchor below.
    if (fa) {
      auto num = [&](std::string_view k, std::string_view a) {
        const auto* p = fa->if_contains(k);
        return p && p->is_object() ? kit::numberField(p->get_object(), a).value_or(0) : 0.0;
      };
      // File offsets are EMU; dividing by 9525 brings them to the kit's units for the comparison.
      const double c0 = num("tl", "col"), co0 = num("tl", "colOff") / 9525, r0 = num("tl", "row"), ro0 = num("tl", "rowOff") / 9525;
      double c1, co1, r1, ro1;
      if (fa->contains("br")) {
        c1 = num("br", "col"), co1 = num("br", "colOff") / 9525, r1 = num("br", "row"), ro1 = num("br", "rowOff") / 9525;
      } else {
        // A one-cell file anchor has no end cell, so its end is found by walking column widths and
        // row heights from the start by the extent (100 when the file gave none).
        const double w = fa->contains("ext") ? num("ext", "cx") / 9525 : 100, h = fa->contains("ext") ? num("ext", "cy") / 9525 : 100;
        auto [cc, cco] = detail::walkAnchor(static_cast<std::int32_t>(c0), co0 + w, colWidth);
        auto [rr, rro] = detail::walkAnchor(static_cast<std::int32_t>(r0), ro0 + h, rowHeight);
        c1 = cc, co1 = cco, r1 = rr, ro1 = rro;
      }
      // Cells must match exactly and each offset within one unit: a file colOff of 95250 (10 after
      // division) matches a kit offset of 10.4.
      const bool same = c0 == fc && r0 == fr && c1 == tc && r1 == tr && std::fabs(co0 - fco) <= 1 && std::fabs(ro0 - fro) <= 1 &&
                        std::fabs(co1 - tco) <= 1 && std::fabs(ro1 - tro) <= 1;
      if (same && fa->contains("tl")) {
        double cx = 100 * 9525, cy = 100 * 9525;
        if (const auto* tf = dr.if_contains("transform"); tf && tf->is_object()) {
          cx = kit::numberField(tf->get_object(), "width").value_or(100) * 9525;
          cy = kit::numberField(tf->get_object(), "height").value_or(100) * 9525;
        }
        // The file's own extent wins over the kit's size, so an unmoved picture is written at its
        // original size.
        if (fa->contains("ext")) cx = num("ext", "cx"), cy = num("ext", "cy");
        const auto editAs = kit::stringField(*fa, "editAs");
        if (fa->contains("br")) {
          // The original EMU offsets are written, not the compared values, so no rounding creeps
          // in; editAs is carried only when the file had one.
          anchorXml = "<xdr:twoCellAnchor" + (editAs ? " editAs=\"" + escapedAttr(*editAs) + "\"" : std::string()) + ">" +
                      point("from", c0, num("tl", "colOff"), r0, num("tl", "rowOff")) +
                      point("to", c1, num("br", "colOff"), r1, num("br", "rowOff")) + picXml(n, rid, cx, cy) + "</xdr:twoCellAnchor>";
        } else {
          anchorXml = "<xdr:oneCellAnchor>" + point("from", c0, num("tl", "colOff"), r0, num("tl", "rowOff")) + "<xdr:ext cx=\"" +
                      numberText(std::round(cx)) + "\" cy=\"" + numberText(std::round(cy)) + "\"/>" + picXml(n, rid, cx, cy) +
                      "</xdr:oneCellAnchor>";
        }
      }
    }
    // No file anchor, or one that no longer matches: the anchor is built from the kit's values,
    // scaled by 9525.
    if (anchorXml.empty()) {
      const auto* tf = dr.if_contains("transform");
      double w = 100, h = 100;
      if (tf && tf->is_object()) {
        w = kit::numberField(tf->get_object(), "width").value_or(100);
        h = kit::numberField(tf->get_object(), "height").value_or(100);
      }
      const auto type = std::string(kit::stringField(dr, "anchorType").value_or("0"));
      // anchorType "1" writes both corners, "2" an absolute position, and anything else, "0"
      // included, a one-cell anchor with the size as extent.
      if (type == "1") {
        anchorXml = "<xdr:twoCellAnchor>" + point("from", fc, fco * 9525, fr, fro * 9525) + point("to", tc, tco * 9525, tr, tro * 9525) +
                    picXml(n, rid, w * 9525, h * 9525) + "</xdr:twoCellAnchor>";
      } else if (type == "2") {
        // The absolute position sums the widths of the columns and heights of the rows before the
        // anchor cell, plus the offset: column 2 with two 64-wide columns gives x = 128 + offset.
        // The loops stop at the grid's column and row limits.
        double x = fco, y = fro;
        for (std::int32_t c = 0; c < static_cast<std::int32_t>(fc) && c < 16384; ++c) x += colWidth(c);
        for (std::int32_t r = 0; r < static_cast<std::int32_t>(fr) && r < 1048576; ++r) y += rowHeight(r);
        anchorXml = "<xdr:absoluteAnchor><xdr:pos x=\"" + numberText(std::round(x * 9525)) + "\" y=\"" + numberText(std::round(y * 9525)) +
                    "\"/><xdr:ext cx=\"" + numberText(std::round(w * 9525)) + "\" cy=\"" + numberText(std::round(h * 9525)) + "\"/>" +
                    picXml(n, rid, w * 9525, h * 9525) + "</xdr:absoluteAnchor>";
      } else {
        anchorXml = "<xdr:oneCellAnchor>" + point("from", fc, fco * 9525, fr, fro * 9525) + "<xdr:ext cx=\"" +
                    numberText(std::round(w * 9525)) + "\" cy=\"" + numberText(std::round(h * 9525)) + "\"/>" +
                    picXml(n, rid, w * 9525, h * 9525) + "</xdr:oneCellAnchor>";
      }
    }
    anchors += anchorXml;
  }
  // A sheet whose pictures were all skipped gets no drawing part and no drawing element.
  if (anchors.empty()) return;
  const std::string dpath = "xl/drawings/drawing" + std::to_string(++drawingCount_) + ".xml";
  std::string xml(kDecl);
  xml += "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + kR + "\">" + anchors + "</xdr:wsDr>";
  parts_.set(dpath, std::move(xml));
  parts_.set(relsPathOf(dpath), relsXml(rels));
  overrides_.push_back("<Override PartName=\"/" + dpath + "\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>");
  // The id follows the rels already on the sheet, so writeSheet must call this after adding
  // hyperlinks and before adding comments for the ids to stay unique and in order.
  drawingRel = "rId" + std::to_string(sheetRels.size() + 1);
  sheetRels.emplace_back(drawingRel, kR + "/drawing", "../drawings/drawing" + std::to_string(drawingCount_) + ".xml", false);
}

// Builds the worksheet XML element by element in the order spreadsheet readers require and stores
// it with its rels; print titles go to the workbook's defined names and print areas, column breaks
// and header/footer records to printParts_ for later post-processing.
void Exporter::writeSheet(std::size_t index, const kit::Worksheet& sheet, const std::string& name) {
  const auto& cfg = sheet.config();
  std::vector<std::tuple<std::string, std::string, std::string, bool>> rels;
  std::vector<Link> links;
  const json::object* sheetNotes = nullptr;
  if (notes_) {
    if (const auto* n = notes_->if_contains(sheet.id()); n && n->is_object()) sheetNotes = &n->get_object();
  }
  const json::object* entry = nullptr;
  if (passthrough_) {
    if (const auto* s = passthrough_->at("sheets").get_object().if_contains(sheet.id()); s && s->is_object()) entry = &s->get_object();
  }
  const json::object* edits = nullptr;
  if (edits_) {
    if (const auto* e = edits_->if_contains(sheet.id()); e && e->is_object()) edits = &e->get_object();
  }
  // Merges the carried file record, the page-setup edits and the first setup resource into the
  // page setup and header/footer written below.
  const auto setup = applyPageSetupToSheet(entry, edits, firstSetup_ ? &*firstSetup_ : nullptr);
  const auto& ps = setup.pageSetup;

  std::string x;
  x.reserve(sheet.cellCount() * 24 + 4096);
  x += kDecl;
  x += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + kR + "\">";
  const bool fit = kit::truthy(ps.if_contains("fitToPage"));
  // sheetPr is written only for a tab colour or fit-to-page, the two things that need it here.
  if (!cfg.tabColor.empty() || fit) {
    x += "<sheetPr>";
    if (auto c = argbOfHash(cfg.tabColor)) x += "<tabColor rgb=\"" + *c + "\"/>";
    if (fit) x += "<pageSetUpPr fitToPage=\"1\"/>";
    x += "</sheetPr>";
  }
  // Views.
  const auto& fr = cfg.freeze;
  // A frozen pane sets xSplit/ySplit, its first unfrozen cell as topLeftCell and the pane that is
  // active: both splits give bottomRight, only rows bottomLeft, only columns topRight.
  if (fr.xSplit > 0 || fr.ySplit > 0) {
    x += "<sheetViews><sheetView workbookViewId=\"0\"";
    if (!cfg.showGridlines) x += " showGridLines=\"0\"";
    x += "><pane";
    if (fr.xSplit > 0) x += " xSplit=\"" + std::to_string(fr.xSplit) + "\"";
    if (fr.ySplit > 0) x += " ySplit=\"" + std::to_string(fr.ySplit) + "\"";
    std::string tl;
    appendCellRef(tl, std::max(0, fr.ySplit), std::max(0, fr.xSplit));
    const char* pane = fr.xSplit > 0 && fr.ySplit > 0 ? "bottomRight" : (fr.ySplit > 0 ? "bottomLeft" : "topRight");
    x += " topLeftCell=\"" + tl + "\" activePane=\"" + pane + "\" state=\"frozen\"/></sheetView></sheetViews>";
  } else if (!cfg.showGridlines) {
    x += "<sheetViews><sheetView workbookViewId=\"0\" showGridLines=\"0\"/></sheetViews>";
  }
  // Row heights are divided by 4/3 and column widths by 7.5 to reach the file's units: a 20-high
  // default row becomes 15, a 64-wide column about 8.53.
  x += "<sheetFormatPr defaultRowHeight=\"" + round2(cfg.defaultRowHeight / (4.0 / 3.0)) + "\" defaultColWidth=\"" +
       round2(cfg.defaultColumnWidth / 7.5) + "\"/>";
  // Columns, runs of equal records merged.
  const auto& cols = sheet.columnInfo().entries();
  if (!cols.empty()) {
    std::string c;
    // Consecutive columns with the same width and hidden state merge into one col element: columns
    // 2, 3 and 4 alike write min 3, max 5.
    for (std::size_t i = 0; i < cols.size();) {
      std::size_t j = i;
      auto same = [&](const kit::ColumnInfo& a, const kit::ColumnInfo& b) {
        return (a.w == b.w || (!kit::present(a.w) && !kit::present(b.w))) && a.hidden() == b.hidden();
      };
      while (j + 1 < cols.size() && cols[j + 1].first == cols[j].first + 1 && same(cols[j + 1].second, cols[i].second)) ++j;
      const auto& info = cols[i].second;
      // Runs with neither a width nor hidden are left out, and the run must lie inside the grid.
      if (cols[i].first >= 0 && cols[j].first < kit::kMaxColumns && (kit::present(info.w) || info.hidden())) {
        c += "<col min=\"" + std::to_string(cols[i].first + 1) + "\" max=\"" + std::to_string(cols[j].first + 1) + "\"";
        // A hidden column without its own width is written at the default width without
        // customWidth.
        c += " width=\"" + round2((kit::present(info.w) ? info.w : cfg.defaultColumnWidth) / 7.5) + "\"";
        if (kit::present(info.w)) c += " customWidth=\"1\"";
        if (info.hidden()) c += " hidden=\"1\"";
        c += "/>";
      }
      i = j + 1;
    }
    if (!c.empty()) x += "<cols>" + c + "</cols>";
  }
  // Cells.
  x += "<sheetData>";
  const auto& rowInfos = sheet.rowInfo().entries();
  std::size_t ri = 0;
  const std::int32_t span = sheet.rowSpan();
  std::string formulaBuf;
  // Members of a shared formula that carry only its id get the master's text moved to them.
  struct Master {
    std::int32_t row, col;
    std::string_view text;
  };
  // Shared-formula masters by shared id; a member cell holding only the id gets its formula
  // rebuilt from the master's text.
  std::unordered_map<kit::StrId, Master> masters;
  bool hasMembers = false;
  for (std::int32_t r = 0; r < span; ++r) {
    for (const auto& cell : sheet.rowCells(r)) {
      if (!cell.content) continue;
      const auto& c = book_.contents().get(cell.content);
      if (!c.sharedId) continue;
      // The first master seen for an id is kept; emplace does not replace it.
      if (c.formula) masters.emplace(c.sharedId, Master{r, static_cast<std::int32_t>(cell.col), book_.text(c.formula)});
      else hasMembers = true;
    }
  }
  // When no member needs a rebuilt formula the map is emptied, so the cell loop skips the lookups.
  if (!hasMembers) masters.clear();
  // Walks rows holding cells (below rowSpan) and rows with records, which may lie past the last
  // cell, taking whichever comes next; each pass writes one row and advances r past it.
  for (std::int32_t r = 0;;) {
    while (ri < rowInfos.size() && rowInfos[ri].first < r) ++ri;
    std::int32_t next = r < span ? r : INT32_MAX;
    if (ri < rowInfos.size()) next = std::min(next, rowInfos[ri].first);
    // Skip rows with neither cells nor records quickly.
    while (next == r && r < span && sheet.rowCells(r).empty() && !(ri < rowInfos.size() && rowInfos[ri].first == r)) {
      ++r;
      next = r < span ? r : INT32_MAX;
      if (ri < rowInfos.size()) next = std::min(next, rowInfos[ri].first);
    }
    // Stops when neither cells nor records remain, or at the grid's last row.
    if (next == INT32_MAX || next >= kit::kMaxRows) break;
    r = next;
    const kit::RowInfo* info = ri < rowInfos.size() && rowInfos[ri].first == r ? &rowInfos[ri].second : nullptr;
    const auto& cells = r < span ? sheet.rowCells(r) : sheet.rowCells(span);
    x += "<row r=\"";
    appendNumber(x, r + 1);
    x += "\"";
    if (info) {
      // An explicit height wins over the automatic one; either is written with customHeight.
      const double h = kit::present(info->h) ? info->h : info->ah;
      if (kit::present(h)) x += " ht=\"" + round2(h / (4.0 / 3.0)) + "\" customHeight=\"1\"";
      if (info->hidden()) x += " hidden=\"1\"";
    }
    // A row with a record but no cells is written empty so its height or hidden state survives.
    if (cells.empty()) {
      x += "/>";
      ++r;
      continue;
    }
    x += ">";
    for (const auto& cell : cells) {
      if (cell.col >= static_cast<std::uint32_t>(kit::kMaxColumns)) continue;
      x += "<c r=\"";
      appendCellRef(x, r, static_cast<std::int32_t>(cell.col));
      x += "\"";
      if (cell.style) {
        // A style that maps to xf 0 writes no s attribute.
        if (const auto xf = styles_.xfOf(book_, cell.style)) {
          x += " s=\"";
          appendNumber(x, xf);
          x += "\"";
        }
      }
      const kit::CellContent* content = cell.content ? &book_.contents().get(cell.content) : nullptr;
      std::string memberText;
      // A member formula is the master's text shifted by the member's distance: a master in row 2
      // and a member in row 5 shift it by 3 rows.
      if (content && !content->formula && content->sharedId) {
        if (auto m = masters.find(content->sharedId); m != masters.end()) {
          auto t = m->second.text;
          if (!t.empty() && t.front() == '=') t.remove_prefix(1);
          memberText = shiftFormula(t, r - m->second.row, static_cast<std::int32_t>(cell.col) - m->second.col);
        }
      }
      if (content && (content->formula || !memberText.empty())) {
        auto f = memberText.empty() ? book_.text(content->formula) : std::string_view(memberText);
        if (!f.empty() && f.front() == '=') f.remove_prefix(1);
        formulaBuf = fileFormula(f);
        // A cached text result needs t="str"; cached booleans or errors are not written, only the
        // formula.
        if (cell.kind == kit::ValueKind::Text) x += " t=\"str\"";
        x += "><f>";
        escapeText(x, formulaBuf);
        x += "</f>";
        if (cell.kind == kit::ValueKind::Number) {
          x += "<v>";
          appendNumber(x, cell.v.number);
          x += "</v>";
        } else if (cell.kind == kit::ValueKind::Text) {
          x += "<v>";
          escapeText(x, book_.text(cell.v.text));
          x += "</v>";
        }
        x += "</c>";
        continue;
      }
      std::string linkText;
      if (content && content->rich) {
        // A rich-text cell with a link is written as a shared string of its display text, its
        // value replaced by that text, and the link kept for the hyperlinks element.
        auto url = linkOf(book_, cell, linkText);
        if (!url.empty()) {
          links.push_back({r, static_cast<std::int32_t>(cell.col), url});
          x += " t=\"s\"><v>";
          appendNumber(x, sst_.ofText(linkText));
          x += "</v></c>";
          continue;
        }
      }
      switch (cell.kind) {
        case kit::ValueKind::Number:
          // Number cells of type 3 are booleans, written as 1 only for exactly 1.
          if (cell.type == 3) {
            x += " t=\"b\"><v>";
            x += cell.v.number == 1 ? "1" : "0";
            x += "</v></c>";
          } else {
            x += "><v>";
            appendNumber(x, cell.v.number);
            x += "</v></c>";
          }
          break;
        case kit::ValueKind::Text: {
          const auto t = book_.text(cell.v.text);
          // Text that reads as an error, such as #N/A, is written as an error unless the cell's
          // type is 4.
          if (cell.type != 4 && kit::parseErrorText(t)) {
            x += " t=\"e\"><v>";
            x += t;
            x += "</v></c>";
          } else {
            x += " t=\"s\"><v>";
            appendNumber(x, sst_.of(book_, cell.v.text));
            x += "</v></c>";
          }
          break;
        }
        case kit::ValueKind::Bool:
          x += " t=\"b\"><v>";
          x += cell.v.boolean ? "1" : "0";
          x += "</v></c>";
          break;
        case kit::ValueKind::Error:
          x += " t=\"e\"><v>";
          x += kit::errorText(cell.v.error);
          x += "</v></c>";
          break;
        // Empty cells keep their style element; type 3 writes a false boolean value.
        default:
          if (cell.type == 3) {
            x += " t=\"b\"><v>0</v></c>";
          } else {
            x += "/>";
          }
      }
    }
    x += "</row>";
    ++r;
  }
  x += "</sheetData>";
  // Merges.
  if (!sheet.merges().empty()) {
    std::string m;
    int count = 0;
    for (const auto& rg : sheet.merges()) {
      // Single-cell, invalid or out-of-grid merges are dropped, and count counts only those
      // written.
      if (!rg.valid() || rg.isSingleCell() || rg.endRow >= kit::kMaxRows || rg.endColumn >= kit::kMaxColumns) continue;
      m += "<mergeCell ref=\"" + refText(rg) + "\"/>";
      ++count;
    }
    if (count) x += "<mergeCells count=\"" + std::to_string(count) + "\">" + m + "</mergeCells>";
  }
  // Conditional formats and validations come after merges and before hyperlinks, the order a
  // worksheet's children must follow.
  x += conditionalFormats(sheet);
  x += dataValidations(sheet);
  if (!links.empty()) {
    x += "<hyperlinks>";
    for (const auto& l : links) {
      std::string ref;
      appendCellRef(ref, l.row, l.col);
      if (l.url.starts_with("#")) {
        x += "<hyperlink ref=\"" + ref + "\" location=\"" + escapedAttr(l.url.substr(1)) + "\"/>";
      } else {
        // Internal links (#Sheet!A1) use location and need no relationship; external ones get the
        // next id on the sheet's rels with TargetMode External.
        const std::string rid = "rId" + std::to_string(rels.size() + 1);
        rels.emplace_back(rid, kR + "/hyperlink", l.url, true);
        x += "<hyperlink ref=\"" + ref + "\" r:id=\"" + rid + "\"/>";
      }
    }
    x += "</hyperlinks>";
  }
  // Page setup.
  auto flag = [&](std::string_view k) { return kit::truthy(ps.if_contains(k)); };
  // printOptions is written only when at least one of its flags is set.
  if (flag("showRowColHeaders") || flag("showGridLines") || flag("horizontalCentered") || flag("verticalCentered")) {
    x += "<printOptions";
    if (flag("horizontalCentered")) x += " horizontalCentered=\"1\"";
    if (flag("verticalCentered")) x += " verticalCentered=\"1\"";
    if (flag("showRowColHeaders")) x += " headings=\"1\"";
    if (flag("showGridLines")) x += " gridLines=\"1\"";
    x += "/>";
  }
  // Margins the record leaves out keep the values of a default Margins.
  if (const auto* mm = ps.if_contains("margins"); mm && mm->is_object()) {
    Margins m;
    {
      const auto& o = mm->get_object();
      m.left = kit::numberField(o, "left").value_or(m.left);
      m.right = kit::numberField(o, "right").value_or(m.right);
      m.top = kit::numberField(o, "top").value_or(m.top);
      m.bottom = kit::numberField(o, "bottom").value_or(m.bottom);
      m.header = kit::numberField(o, "header").value_or(m.header);
      m.footer = kit::numberField(o, "footer").value_or(m.footer);
    }
    x += "<pageMargins left=\"" + numberText(m.left) + "\" right=\"" + numberText(m.right) + "\" top=\"" + numberText(m.top) +
         "\" bottom=\"" + numberText(m.bottom) + "\" header=\"" + numberText(m.header) + "\" footer=\"" + numberText(m.footer) + "\"/>";
  }
  {
    std::string a;
    if (auto v = kit::numberField(ps, "paperSize")) a += " paperSize=\"" + numberText(*v) + "\"";
    // A scale of 100 and a single copy are left out as the defaults; the dpi values are skipped
    // when not positive or equal to 4294967295.
    if (auto v = kit::numberField(ps, "scale"); v && *v != 100) a += " scale=\"" + numberText(*v) + "\"";
    if (auto v = kit::numberField(ps, "firstPageNumber"); v && flag("useFirstPageNumber")) a += " firstPageNumber=\"" + numberText(*v) + "\"";
    // With fit-to-page on, width and height default to one page each.
    if (fit) {
      a += " fitToWidth=\"" + numberText(kit::numberField(ps, "fitToWidth").value_or(1)) + "\"";
      a += " fitToHeight=\"" + numberText(kit::numberField(ps, "fitToHeight").value_or(1)) + "\"";
    }
    if (kit::stringField(ps, "pageOrder") == std::optional<std::string_view>("overThenDown")) a += " pageOrder=\"overThenDown\"";
    if (auto o = kit::stringField(ps, "orientation"); o && (*o == "landscape" || *o == "portrait")) a += " orientation=\"" + std::string(*o) + "\"";
    if (flag("usePrinterDefaults")) a += " usePrinterDefaults=\"1\"";
    if (flag("blackAndWhite")) a += " blackAndWhite=\"1\"";
    if (flag("draft")) a += " draft=\"1\"";
    if (auto c = kit::stringField(ps, "cellComments"); c && (*c == "atEnd" || *c == "asDisplayed")) a += " cellComments=\"" + std::string(*c) + "\"";
    if (flag("useFirstPageNumber")) a += " useFirstPageNumber=\"1\"";
    if (auto e = kit::stringField(ps, "errors"); e && (*e == "dash" || *e == "blank" || *e == "NA")) a += " errors=\"" + std::string(*e) + "\"";
    for (auto k : {"horizontalDpi", "verticalDpi"}) {
      if (auto v = kit::numberField(ps, k); v && *v != 4294967295.0 && *v > 0) a += " " + std::string(k) + "=\"" + numberText(*v) + "\"";
    }
    if (auto v = kit::numberField(ps, "copies"); v && *v != 1 && *v > 0) a += " copies=\"" + numberText(*v) + "\"";
    if (!a.empty()) x += "<pageSetup" + a + "/>";
  }
  {
    const auto& hf = setup.headerFooter;
    std::string inner;
    // Only non-empty header and footer texts are written; the element is still written when only
    // its flags are set.
    for (auto k : {"oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"}) {
      if (auto s = kit::stringField(hf, k); s && !s->empty()) inner += "<" + std::string(k) + ">" + escapedText(*s) + "</" + std::string(k) + ">";
    }
    const bool df = kit::truthy(hf.if_contains("differentFirst")), doe = kit::truthy(hf.if_contains("differentOddEven"));
    if (!inner.empty() || df || doe) {
      x += "<headerFooter";
      if (doe) x += " differentOddEven=\"1\"";
      if (df) x += " differentFirst=\"1\"";
      x += ">" + inner + "</headerFooter>";
    }
  }
  if (!setup.rowBreaks.empty()) {
    std::string b;
    int count = 0, manual = 0;
    for (const auto& v : setup.rowBreaks) {
      if (!v.is_object()) continue;
      // A break entry without an id is skipped; min, max and man are copied when present, and
      // manualBreakCount counts entries with man equal to 1.
      auto id = kit::numberField(v.get_object(), "id");
      if (!id) continue;
      b += "<brk id=\"" + numberText(*id) + "\"";
      for (auto k : {"min", "max", "man"}) {
        if (auto n = kit::numberField(v.get_object(), k)) b += " " + std::string(k) + "=\"" + numberText(*n) + "\"";
      }
      if (kit::numberField(v.get_object(), "man") == 1.0) ++manual;
      b += "/>";
      ++count;
    }
    if (count) x += "<rowBreaks count=\"" + std::to_string(count) + "\" manualBreakCount=\"" + std::to_string(manual) + "\">" + b + "</rowBreaks>";
  }
  std::string drawingRel;
  // Pictures are written after hyperlinks have taken their relationship ids, so the drawing's id
  // follows them.
  writePictures(sheet, index, drawingRel, rels);
  if (!drawingRel.empty()) x += "<drawing r:id=\"" + drawingRel + "\"/>";
  // Notes: comments part plus the VML that shows them.
  if (sheetNotes && !sheetNotes->empty()) {
    std::string list, shapes;
    // Each sheet's note shapes are numbered from _x0000_s1025, one per written note.
    int shape = 1024;
    for (const auto& rowKv : *sheetNotes) {
      if (!rowKv.value().is_object()) continue;
      long row = 0;
      if (std::from_chars(rowKv.key().data(), rowKv.key().data() + rowKv.key().size(), row).ec != std::errc()) continue;
      for (const auto& colKv : rowKv.value().get_object()) {
        long col = 0;
        if (std::from_chars(colKv.key().data(), colKv.key().data() + colKv.key().size(), col).ec != std::errc()) continue;
        if (!colKv.value().is_object() || row < 0 || col < 0 || row >= kit::kMaxRows || col >= kit::kMaxColumns) continue;
        auto text = kit::stringField(colKv.value().get_object(), "note");
        if (!text) continue;
        std::string ref;
        appendCellRef(ref, static_cast<std::int32_t>(row), static_cast<std::int32_t>(col));
        list += "<comment ref=\"" + ref + "\" authorId=\"0\"><text><t xml:space=\"preserve\">" + escapedText(*text) + "</t></text></comment>";
        // Row and column are written 0-based in the shape's client data, while the comment's ref
        // is A1 text.
        shapes += "<v:shape id=\"_x0000_s" + std::to_string(++shape) +
                  "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:80pt;margin-top:2pt;width:120pt;height:75pt;z-index:1;visibility:hidden\" "
                  "fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill color2=\"#ffffe1\"/><v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>"
                  "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox>"
                  "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:AutoFill>False</x:AutoFill><x:Row>" +
                  std::to_string(row) + "</x:Row><x:Column>" + std::to_string(col) + "</x:Column></x:ClientData></v:shape>";
      }
    }
    if (!list.empty()) {
      // The comments and VML parts share the number n, which is also the VML's idmap block, so
      // each sheet with notes claims its own block.
      const int n = ++commentCount_;
      const std::string cpath = "xl/comments" + std::to_string(n) + ".xml";
      parts_.set(cpath, std::string(kDecl) + "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors><author></author></authors><commentList>" +
                            list + "</commentList></comments>");
      overrides_.push_back("<Override PartName=\"/" + cpath + "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>");
      const std::string vpath = "xl/drawings/vmlDrawing" + std::to_string(n) + ".vml";
      parts_.set(vpath, "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"" +
                            std::to_string(n) + "\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
                            "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>" +
                            shapes + "</xml>");
      // Marks the vml extension so run() adds its Default content type; VML parts get no Override.
      mediaExts_.insert("vml");
      // Comments take the next id and the VML the one after; legacyDrawing names the VML's id.
      const std::string crid = "rId" + std::to_string(rels.size() + 1);
      rels.emplace_back(crid, kR + "/comments", "../comments" + std::to_string(n) + ".xml", false);
      const std::string vrid = "rId" + std::to_string(rels.size() + 1);
      rels.emplace_back(vrid, kR + "/vmlDrawing", "../drawings/vmlDrawing" + std::to_string(n) + ".vml", false);
      x += "<legacyDrawing r:id=\"" + vrid + "\"/>";
    }
  }
  x += "</worksheet>";
  // Sheet files are numbered by position, matching the workbook rels run() writes.
  const std::string path = "xl/worksheets/sheet" + std::to_string(index + 1) + ".xml";
  parts_.set(path, std::move(x));
  if (!rels.empty()) parts_.set(relsPathOf(path), relsXml(rels));

  // Print areas and titles as defined names; column breaks and pictures later.
  auto quoted = [&] {
    // Quotes the sheet name for a reference, doubling apostrophes: O'Neil becomes 'O''Neil'.
    std::string q = "'";
    for (char c : name) {
      q.push_back(c);
      if (c == '\'') q.push_back('\'');
    }
    return q + "'";
  };
  std::string titles;
  // Makes a row or column span absolute: "1:2" becomes $1:$2 and a single "3" becomes $3:$3.
  auto absRows = [](std::string_view s) {
    std::string o;
    for (auto part : splitPrintAreas(std::string(s))) {
      auto colon = part.find(':');
      auto a = part.substr(0, colon), b = colon == std::string::npos ? a : part.substr(colon + 1);
      o = "$" + a + ":$" + b;
    }
    return o;
  };
  // Row titles come before column titles, joined by a comma, under one Print_Titles name scoped to
  // this sheet's position.
  if (auto r = kit::stringField(ps, "printTitlesRow"); r && !r->empty()) titles += quoted() + "!" + absRows(*r);
  if (auto c = kit::stringField(ps, "printTitlesColumn"); c && !c->empty()) {
    if (!titles.empty()) titles += ",";
    titles += quoted() + "!" + absRows(*c);
  }
  if (!titles.empty()) {
    definedNames_.push_back("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"" + std::to_string(index) + "\">" + escapedText(titles) + "</definedName>");
  }
  SheetPrintOutput out;
  if (auto area = kit::stringField(ps, "printArea")) out.printAreas = splitPrintAreas(*area);
  // Column breaks from the edits win over the file's when the edits hold the key at all; each item
  // is a number or an object with an id.
  const json::value* colBreaks = edits && edits->contains("colBreaks") ? edits->if_contains("colBreaks")
                                                                       : (entry ? entry->if_contains("colBreaks") : nullptr);
  if (colBreaks && colBreaks->is_array()) {
    for (const auto& v : colBreaks->get_array()) {
      std::optional<double> n = kit::asNumber(&v);
      if (!n && v.is_object()) n = kit::numberField(v.get_object(), "id");
      if (n) out.colBreaks.push_back(static_cast<long long>(*n));
    }
  }
  if (entry) {
    if (const auto* hf = entry->if_contains("hf"); hf && hf->is_object()) out.hf = hf->get_object();
  }
  // Only sheets with something to print are handed to the post-processor.
  if (!out.printAreas.empty() || !out.colBreaks.empty() || out.hf) printParts_[name] = std::move(out);
}

// Loads the resources, writes every sheet, then the defined names, workbook, content types and
// properties, gathers all parts into one map, runs the post-processors on it and zips once.
Expected<ExportResult> Exporter::run() {
  notes_ = resourceJson(book_, "SHEET_NOTE_PLUGIN");
  validations_ = resourceJson(book_, "SHEET_DATA_VALIDATION_PLUGIN");
  cfs_ = resourceJson(book_, "SHEET_CONDITIONAL_FORMATTING_PLUGIN");
  drawings_ = resourceJson(book_, "SHEET_DRAWING_PLUGIN");
  passthrough_ = readPassthrough(book_);
  edits_ = readPageSetupEdits(book_);
  firstSetup_ = resourceJson(book_, kPageSetupResource);

  std::vector<const kit::Worksheet*> sheets;
  std::set<std::string> used;
  for (std::size_t i = 0; i < book_.sheetCount(); ++i) {
    const auto& s = book_.sheetAt(i);
    // A sheet without a name is written under its id; a repeated name gets underscores until
    // unique, so two sheets named A become A and A_.
    std::string name = s.name().empty() ? s.id() : s.name();
    while (used.count(name)) name += "_";
    used.insert(name);
    sheets.push_back(&s);
    sheetNames_.push_back(name);
  }
  // The package needs one sheet at least.
  kit::Worksheet fallback(kit::SheetConfig{});
  if (sheets.empty()) {
    // The fallback's id "sheet-1" makes it sheetId 1 in the numbering below.
    fallback.config().id = "sheet-1";
    sheets.push_back(&fallback);
    sheetNames_.push_back("Sheet1");
  }
  // The default font comes from the first sheet's default style only, falling back to Arial 11.
  FontSpec font{"Arial", 11};
  if (sheets[0]->config().defaultStyle) {
    const auto& ds = *sheets[0]->config().defaultStyle;
    if (auto ff = kit::stringField(ds, "ff"); ff && !ff->empty()) font.name = std::string(*ff);
    if (auto fs = kit::numberField(ds, "fs"); fs && *fs > 0) font.size = *fs;
  }
  styles_.setDefaultFont(font.name, font.size);
  // Sheets are written in workbook order; sheet i becomes sheet(i + 1).xml.
  for (std::size_t i = 0; i < sheets.size(); ++i) writeSheet(i, *sheets[i], sheetNames_[i]);

  // Defined names.
  if (auto names = resourceJson(book_, "SHEET_DEFINED_NAME_PLUGIN")) {
    for (const auto& kv : *names) {
      if (!kv.value().is_object()) continue;
      auto name = kit::stringField(kv.value().get_object(), "name");
      auto refs = kit::stringField(kv.value().get_object(), "formulaOrRefString");
      if (!name || name->empty() || !refs) continue;
      std::string joined;
      std::size_t i = 0;
      std::string text(*refs);
      bool q = false;
      std::string cur;
      // Splits the refs on commas outside single quotes; running to text.size() with a comma put
      // in at the end flushes the last part.
      for (; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (c == '\'') q = !q;
        if (c == ',' && !q) {
          auto b = cur.find_first_not_of(' ');
          auto e = cur.find_last_not_of(' ');
          if (b != std::string::npos) {
            auto part = cur.substr(b, e - b + 1);
            // Only parts kit::parseA1 accepts are kept; a name left with none is not written.
            if (kit::parseA1(part)) {
              if (!joined.empty()) joined += ",";
              joined += part;
            }
          }
          cur.clear();
        } else {
          cur.push_back(c);
        }
      }
      if (joined.empty()) continue;
      definedNames_.push_back("<definedName name=\"" + escapedAttr(*name) + "\">" + escapedText(joined) + "</definedName>");
    }
  }

  // Workbook part.
  std::string wb(kDecl);
  wb += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + kR + "\">";
  wb += "<workbookPr/><bookViews><workbookView/></bookViews><sheets>";
  std::vector<std::tuple<std::string, std::string, std::string, bool>> wbRels;
  // Sheets keep their number (sheet-7 is written as sheetId 7) so that ids
  // survive a round trip; other ids get the next free numbers.
  std::vector<long> numbers(sheets.size(), 0);
  std::set<long> taken;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const auto& id = sheets[i]->id();
    if (!id.starts_with("sheet-")) continue;
    long v = 0;
    auto [p, ec] = std::from_chars(id.data() + 6, id.data() + id.size(), v);
    // A kit id sheet-N becomes sheetId N when N lies between 1 and 65534 and is not already taken;
    // later duplicates and other ids get the smallest free numbers. Ids sheet-2, x, sheet-2 become
    // 2, 1 and 3.
    if (ec == std::errc() && p == id.data() + id.size() && v > 0 && v < 65535 && !taken.count(v)) {
      numbers[i] = v;
      taken.insert(v);
    }
  }
  long nextNumber = 1;
  for (auto& v : numbers) {
    if (v) continue;
    while (taken.count(nextNumber)) ++nextNumber;
    v = nextNumber;
    taken.insert(v);
  }
  // Sheet relationships take rId1..n in sheet order, the styles and shared strings the two ids
  // after.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string rid = "rId" + std::to_string(i + 1);
    wb += "<sheet name=\"" + escapedAttr(sheetNames_[i]) + "\" sheetId=\"" + std::to_string(numbers[i]) + "\"";
    if (sheets[i]->config().hidden) wb += " state=\"hidden\"";
    wb += " r:id=\"" + rid + "\"/>";
    wbRels.emplace_back(rid, kR + "/worksheet", "worksheets/sheet" + std::to_string(i + 1) + ".xml", false);
  }
  wb += "</sheets>";
  if (!definedNames_.empty()) {
    wb += "<definedNames>";
    for (const auto& d : definedNames_) wb += d;
    wb += "</definedNames>";
  }
  wb += "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/></workbook>";
  const auto n = sheets.size();
  wbRels.emplace_back("rId" + std::to_string(n + 1), kR + "/styles", "styles.xml", false);
  wbRels.emplace_back("rId" + std::to_string(n + 2), kR + "/sharedStrings", "sharedStrings.xml", false);

  // Content types.
  std::string ct(kDecl);
  ct += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  // Each picture extension gets image/<ext> as its content type, vml its drawing type.
  for (const auto& e : mediaExts_) {
    if (e == "vml") ct += "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>";
    else ct += "<Default Extension=\"" + e + "\" ContentType=\"image/" + e + "\"/>";
  }
  ct += "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  for (std::size_t i = 0; i < n; ++i) {
    ct += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
          ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  ct += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
  // Drawing and comments overrides gathered while the sheets were written.
  for (const auto& o : overrides_) ct += o;
  ct += "</Types>";

  // The creator is trimmed of surrounding white space and written as both creator and last
  // modifier; an empty one writes neither.
  std::string creator = options_.creator;
  while (!creator.empty() && std::isspace(static_cast<unsigned char>(creator.front()))) creator.erase(0, 1);
  while (!creator.empty() && std::isspace(static_cast<unsigned char>(creator.back()))) creator.pop_back();
  std::string core(kDecl);
  core += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  if (!creator.empty()) core += "<dc:creator>" + escapedText(creator) + "</dc:creator><cp:lastModifiedBy>" + escapedText(creator) + "</cp:lastModifiedBy>";
  core += "</cp:coreProperties>";
  std::string app(kDecl);
  app += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\"><Application>Telvo Diru</Application></Properties>";

  // Fixed parts go in first and the sheet-level parts after, so the post-processors below see the
  // whole package.
  PartMap final;
  final.set("[Content_Types].xml", std::move(ct));
  final.set("_rels/.rels", relsXml({{"rId1", kR + "/officeDocument", "xl/workbook.xml", false},
                                    {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", "docProps/core.xml", false},
                                    {"rId3", kR + "/extended-properties", "docProps/app.xml", false}}));
  final.set("docProps/core.xml", std::move(core));
  final.set("docProps/app.xml", std::move(app));
  final.set("xl/workbook.xml", std::move(wb));
  final.set("xl/_rels/workbook.xml.rels", relsXml(wbRels));
  final.set("xl/styles.xml", styles_.xml());
  final.set("xl/sharedStrings.xml", sst_.xml());
  for (auto& [name, data] : parts_.parts()) final.set(name, std::move(data));

  // Post-processors, in order.
  detail::writeDefaultFont(final, font);
  // The post-processors run in this order on the finished map: default font, print parts, then the
  // carried package extras.
  if (!printParts_.empty()) detail::writeSheetPrintParts(final, printParts_);
  bool vba = false;
  if (passthrough_) {
    if (const auto* w = passthrough_->if_contains("workbook"); w && w->is_object()) {
      json::object extras = w->get_object();
      vba = extras.contains("vba");
      // Code names are stored by sheet id; they are rekeyed by the names the sheets were written
      // under.
      if (auto* codes = extras.if_contains("sheetCodeNames"); codes && codes->is_object()) {
        json::object byName;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
          if (const auto* c = codes->get_object().if_contains(sheets[i]->id())) byName[sheetNames_[i]] = *c;
        }
        extras["sheetCodeNames"] = std::move(byName);
      }
      detail::writePackageExtras(final, extras);
      // Pivot restore is a later seam: the pivot record is carried, not written.
    }
  }
  auto bytes = writeZip(final);
  if (!bytes) return bytes.error();
  // A carried VBA project makes the result macro-enabled; otherwise it is a plain workbook.
  return ExportResult{std::move(bytes.value()), std::string(vba ? kXlsmMime : kXlsxMime)};
}

}  // namespace

// Any std::exception thrown while writing becomes an "xlsx-write" error whose message carries the
// Turkish prefix and whose detail is the exception text.
Expected<ExportResult> exportXlsxWorkbook(const kit::Workbook& book, const ExportOptions& options) {
  try {
    Exporter e(book, options);
    return e.run();
  } catch (const std::exception& ex) {
    return makeError("xlsx-write", std::string(texts::kExportFailed) + ex.what(), ex.what());
  }
}

// Builds a workbook from the snapshot first; a snapshot that cannot be read returns its error
// without exporting.
Expected<ExportResult> exportXlsx(const json::object& snapshot, const ExportOptions& options) {
  auto book = kit::readSnapshot(snapshot);
  if (!book) return book.error();
  return exportXlsxWorkbook(*book.value(), options);
}

// True only when the snapshot's passthrough record has a workbook object holding a vba key.
bool hasVbaProject(const json::object& snapshot) {
  auto r = readPassthrough(snapshot);
  if (!r) return false;
  const auto* w = r->if_contains("workbook");
  return w && w->is_object() && w->get_object().contains("vba");
}

// Same test on a workbook already in memory.
bool hasVbaProject(const kit::Workbook& book) {
  auto r = readPassthrough(book);
  if (!r) return false;
  const auto* w = r->if_contains("workbook");
  return w && w->is_object() && w->get_object().contains("vba");
}

}  // namespace telvo::excel
