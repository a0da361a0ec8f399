/*
 * Builds one HTML document for printing: renderPrintDocument first gives every distinct paper size
 * a named @page rule, then a PageRenderer per plan entry writes a fixed-size section holding a
 * header, a body box and a footer. The body is either a notes page or a table of the title rows
 * and columns followed by the page's own, with merged pieces, borders, overflowing text and shown
 * comments, and charts laid over it using the same row and column lists. Header and footer texts
 * pass through renderHeaderFooterCodes into formatted runs, which renderRuns turns into spans or
 * images. selectPrintPages chooses and repeats plan entries for copies before rendering, and small
 * helpers escape text and filter fonts and colours before they reach HTML or CSS.
 */
#include "print/document.hpp"

#include "excel/page_setup.hpp"
#include "kit/json_util.hpp"
#include "print/chart_svg.hpp"
#include "print/texts.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace telvo::print {

namespace {

// --- small helpers -------------------------------------------------------------------

std::string escape(std::string_view s) {
  // Replaces the five HTML special characters, so text and attribute values cannot open tags or
  // close quotes; used for cell text, notes, titles and image sources.
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Four decimals, then trailing zeros and a dangling point are trimmed: 1.5 gives "1.5000" then
// "1.5", 2 gives "2", and -0.00001 gives "-0.0000", then "-0", then "0". The trimming stops at the
// point, so the zeros of 10 stay.
std::string num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", x);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// The cast to unsigned char keeps bytes of 0x80 and above valid arguments for tolower.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Font names go into CSS: letters (any script), digits, spaces, underscores and hyphens only.
std::string cleanFont(std::string_view name) {
  // Bytes of 0x80 and above are kept, so UTF-8 names survive, while quotes, semicolons and braces
  // are dropped; "Times;}" becomes "Times", which cannot close the quoted family in the CSS.
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x80 || std::isalnum(c) || c == ' ' || c == '_' || c == '-') out += static_cast<char>(c);
  }
  return out;
}

std::string fontFamily(std::string_view name) {
  // A name left empty by cleaning falls back to Arial alone; otherwise the quoted name comes
  // first, with Arial as its fallback.
  const auto f = cleanFont(name);
  return f.empty() ? "Arial, sans-serif" : "'" + f + "', Arial, sans-serif";
}

// A colour CSS can take: # with 3 to 8 hex digits (bare digits get the #), or rgb()/rgba().
std::optional<std::string> cssColour(std::string_view c) {
  // rgb()/rgba() values are kept unchanged, but only if every character is a letter, digit,
  // parenthesis, comma, point, space or percent sign; one other character rejects the whole value.
  if (c.rfind("rgb(", 0) == 0 || c.rfind("rgba(", 0) == 0) {
    for (char ch : c) {
      if (!(std::isdigit(static_cast<unsigned char>(ch)) || std::isalpha(static_cast<unsigned char>(ch)) || ch == '(' || ch == ')' ||
            ch == ',' || ch == '.' || ch == ' ' || ch == '%'))
        return std::nullopt;
    }
    return std::string(c);
  }
  // Hex form: an optional leading # is removed, 3 to 8 hex digits are required, and the # is put
  // back, so "FF0000" gives "#FF0000" and "#12" gives nothing.
  std::string_view hex = c;
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() < 3 || hex.size() > 8) return std::nullopt;
  for (char ch : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  return "#" + std::string(hex);
}

// The style entry must be an object with a string "rgb"; any other shape gives no colour, and the
// caller then writes no colour CSS.
std::optional<std::string> styleColour(const json::object& style, std::string_view key) {
  const auto* v = style.if_contains(key);
  if (!v || !v->is_object()) return std::nullopt;
  auto rgb = kit::stringField(v->get_object(), "rgb");
  if (!rgb) return std::nullopt;
  return cssColour(*rgb);
}

// A missing value or one that is not a number, including a numeric string such as "3", yields the
// fallback.
double numberOf(const json::object& o, std::string_view key, double fallback = 0) {
  const auto* v = o.if_contains(key);
  return v && v->is_number() ? v->to_number<double>() : fallback;
}

// A bool or a nonzero number counts as on; strings, objects and a missing key count as off.
bool flagOn(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v) return false;
  if (v->is_bool()) return v->get_bool();
  if (v->is_number()) return v->to_number<double>() != 0;
  return false;
}

// A decoration may be an object whose "s" member is nonzero when on, or a plain flag.
bool decorationOn(const json::object& style, std::string_view key) {
  const auto* v = style.if_contains(key);
  if (!v) return false;
  if (v->is_object()) return numberOf(v->get_object(), "s") != 0;
  return flagOn(style, key);
}

// Zero-padded to two digits: 5 gives "05".
std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// --- header and footer ----------------------------------------------------------------

struct RunFormat {
  // The format part of an HfRun; the defaulted == decides whether new text can join the previous
  // run.
  bool bold = false, italic = false, underline = false, strike = false;
  double size = 0;
  std::string font, color;
  bool operator==(const RunFormat&) const = default;
};

RunFormat formatOf(const HfRun& r) { return {r.bold, r.italic, r.underline, r.strike, r.size, r.font, r.color}; }

// Empty text adds nothing. Text whose format matches the last run is appended to it, so "x"
// followed by "ab" in the same format becomes one run "xab"; an image run always ends this
// merging.
void appendText(std::vector<HfRun>& runs, std::string_view text, const RunFormat& f) {
  if (text.empty()) return;
  if (!runs.empty() && !runs.back().image && formatOf(runs.back()) == f) {
    runs.back().text += text;
    return;
  }
  HfRun r;
  r.text = std::string(text);
  r.bold = f.bold;
  r.italic = f.italic;
  r.underline = f.underline;
  r.strike = f.strike;
  r.size = f.size;
  r.font = f.font;
  r.color = f.color;
  runs.push_back(std::move(r));
}

}  // namespace

HfSections renderHeaderFooterCodes(std::string_view text, int page, int pages, std::string_view sheetName,
                                   std::string_view fileName, const std::tm& now) {
  // Parsing starts in the center section with default formatting; the codes toggle or set fields
  // of f, and later text is appended with the current f.
  HfSections out;
  std::vector<HfRun>* section = &out.center;
  RunFormat f;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Plain text: a lead byte is taken together with its continuation bytes (10xxxxxx), so a UTF-8
    // character is never split between runs.
    if (c != '&') {
      // One UTF-8 character at a time keeps runs whole.
      std::size_t n = 1;
      while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
      appendText(*section, text.substr(i, n), f);
      i += n;
      continue;
    }
    // A lone ampersand at the end stops parsing and prints nothing.
    if (++i >= text.size()) break;
    const char code = text[i++];
    switch (code) {
      // Switching section resets the format to defaults; going back to a section appends after its
      // earlier runs.
      case 'L': case 'l': section = &out.left; f = {}; break;
      case 'C': case 'c': section = &out.center; f = {}; break;
      case 'R': case 'r': section = &out.right; f = {}; break;
      // &P prints the page number with an optional +n or -n offset: page 3 with "&P+2" gives 5,
      // and "&P-5" gives -2. A sign with no digit after it is left to print as text.
      case 'P': case 'p': {
        long long v = page;
        if (i + 1 < text.size() && (text[i] == '+' || text[i] == '-') && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
          const bool minus = text[i] == '-';
          ++i;
          // Digits stop adding once off reaches 100000000, and the rest of the digits are skipped,
          // so a long digit string cannot overflow.
          long long off = 0;
          while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && off < 100000000) off = off * 10 + (text[i++] - '0');
          while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
          v += minus ? -off : off;
        }
        appendText(*section, std::to_string(v), f);
        break;
      }
      case 'N': case 'n': appendText(*section, std::to_string(pages), f); break;
      // Day.month.year with two-digit day and month; tm_mon counts from 0 and tm_year from 1900,
      // hence the +1 and +1900.
      case 'D': case 'd':
        appendText(*section, twoDigits(now.tm_mday) + "." + twoDigits(now.tm_mon + 1) + "." + std::to_string(now.tm_year + 1900), f);
        break;
      // Hours and minutes as stored in tm_hour and tm_min, zero-padded.
      case 'T': case 't': appendText(*section, twoDigits(now.tm_hour) + ":" + twoDigits(now.tm_min), f); break;
      case 'A': case 'a': appendText(*section, sheetName, f); break;
      case 'F': case 'f': appendText(*section, fileName, f); break;
      // &Z prints nothing, and &X and &Y below toggle nothing either.
      case 'Z': case 'z': break;
      // An image placeholder with no text; renderRuns later looks up the picture by section
      // letter, header or footer, and position.
      case 'G': case 'g': {
        HfRun r;
        r.image = true;
        section->push_back(std::move(r));
        break;
      }
      // "&&" prints one ampersand.
      case '&': appendText(*section, "&", f); break;
      case 'B': case 'b': f.bold = !f.bold; break;
      case 'I': case 'i': f.italic = !f.italic; break;
      case 'S': case 's': f.strike = !f.strike; break;
      // U and E both flip the single underline flag.
      case 'U': case 'u': case 'E': case 'e': f.underline = !f.underline; break;
      case 'X': case 'x': case 'Y': case 'y': break;
      // &"name,style" reads up to the next quote, or to the end if there is none. A name that is
      // empty or "-" keeps the current font. Style words are matched after lowercasing, and
      // "regular" or "normal" is checked last, so it clears bold and italic even when those words
      // also appear; &"Arial,Bold Italic" sets Arial, bold and italic.
      case '"': {
        const auto end = text.find('"', i);
        const auto spec = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        i = end == std::string_view::npos ? text.size() : end + 1;
        const auto comma = spec.find(',');
        const auto name = spec.substr(0, comma);
        if (!name.empty() && name != "-") f.font = std::string(name);
        if (comma != std::string_view::npos) {
          const auto style = asciiLower(spec.substr(comma + 1));
          if (style.find("bold") != std::string::npos || style.find("kalın") != std::string::npos) f.bold = true;
          if (style.find("italic") != std::string::npos || style.find("italik") != std::string::npos ||
              style.find("İtalik") != std::string::npos)
            f.italic = true;
          if (style.find("regular") != std::string::npos || style.find("normal") != std::string::npos) f.bold = f.italic = false;
        }
        break;
      }
      // &K is followed by six hex digits, so "&KFF0000" gives "#FF0000". Up to six characters are
      // consumed even when they are not all hex, in which case the colour stays as it was.
      case 'K': case 'k': {
        const auto hex = text.substr(i, 6);
        i = std::min(text.size(), i + 6);
        if (hex.size() == 6 && std::all_of(hex.begin(), hex.end(), [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); }))
          f.color = "#" + std::string(hex);
        break;
      }
      // A digit code sets the font size from all the following digits, capped at 1e6, so "&12"
      // gives 12 points; any other unknown code is dropped together with its ampersand.
      default:
        if (std::isdigit(static_cast<unsigned char>(code))) {
          double size = code - '0';
          while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) size = std::min(size * 10 + (text[i++] - '0'), 1e6);
          f.size = size;
        }
        break;
    }
  }
  return out;
}

std::vector<const PlanEntry*> selectPrintPages(const std::vector<PlanEntry>& plan, int from, int to, int copies, bool collate) {
  // The returned pointers point into plan and stay valid only while plan is neither resized nor
  // destroyed.
  std::vector<const PlanEntry*> out;
  const int n = static_cast<int>(plan.size());
  // A from or to of 0 or less means an open end; both ends are clamped to 1..n. If from is past
  // to, or the plan is empty, nothing is selected.
  const int a = std::max(1, from > 0 ? from : 1);
  const int b = std::min(n, to > 0 ? to : n);
  // Copies are clamped to 1..999. For pages 1 to 2 with 2 copies, collating gives 1,2,1,2 and the
  // other branch gives 1,1,2,2.
  copies = std::clamp(copies, 1, 999);
  if (collate) {
    for (int k = 0; k < copies; ++k) {
      for (int i = a; i <= b; ++i) out.push_back(&plan[i - 1]);
    }
  } else {
    for (int i = a; i <= b; ++i) {
      for (int k = 0; k < copies; ++k) out.push_back(&plan[i - 1]);
    }
  }
  return out;
}

namespace {

constexpr std::string_view kStyleBody = R"(*{box-sizing:border-box}
html,body{margin:0;padding:0}
body{font-family:Arial,sans-serif;font-size:11pt;color:#000;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.pp{position:relative;overflow:hidden;background:#fff;break-after:page}
.pp:last-child{break-after:auto}
.pp.mono img,.pp.mono .pch{filter:grayscale(1)}
.pb{position:absolute;display:flex;overflow:hidden}
.pt{border-collapse:collapse;table-layout:fixed;width:max-content}
.pt td{padding:0 2px;overflow:hidden;white-space:pre;vertical-align:bottom;line-height:1.15;position:relative}
.pt td.ph{background:#f2f2f2;border:0.5pt solid #9a9a9a;text-align:center;vertical-align:middle;font-size:9pt;color:#333}
.pw{white-space:pre-wrap;overflow-wrap:anywhere;word-break:break-word;overflow:hidden}
.po{position:absolute;top:0;bottom:0;display:flex;padding:0 2px;white-space:pre;overflow:hidden;z-index:1}
.pcm{position:absolute;left:100%;top:0;margin-left:6px;z-index:2;padding:3px 5px;background:#ffffe1;border:1px solid #555;font-size:9pt;white-space:pre-wrap;text-align:left;overflow:hidden}
.pp.mono .pcm{background:#fff}
.phf{position:absolute;display:grid;grid-template-columns:1fr auto 1fr;column-gap:8px;font-size:10pt;white-space:pre;align-items:end}
.phf>div:nth-child(2){text-align:center}
.phf>div:nth-child(3){text-align:right}
.pimg{width:100%;height:100%;display:flex;align-items:center;justify-content:center}
.pnotes{width:100%;font-size:10pt}
.pnotes h1{font-size:10pt;font-weight:bold;margin:0 0 10px}
.pnotes p{white-space:pre-wrap;margin:0 0 10px}
@media screen{body.preview{background:transparent;overflow:hidden}body.preview .pp{box-shadow:0 1px 6px rgba(0,0,0,.35)}}
)";

// Maps the side's "s" code to a CSS width and line style, so {s:7} gives "3px double #000". A
// missing side or code 0 gives no border, an unknown code gives 1px solid, and in mono the colour
// is always black.
std::string borderCss(const json::value* side, bool mono) {
  if (!side || !side->is_object()) return {};
  const auto& o = side->get_object();
  const int code = static_cast<int>(numberOf(o, "s"));
  if (code == 0) return {};
  std::string kind;
  switch (code) {
    case 1: kind = "1px solid"; break;
    case 2: kind = "0.5px solid"; break;
    case 3: kind = "1px dotted"; break;
    case 4: case 5: case 6: case 12: kind = "1px dashed"; break;
    case 7: kind = "3px double"; break;
    case 8: kind = "2px solid"; break;
    case 9: case 10: case 11: kind = "2px dashed"; break;
    case 13: kind = "3px solid"; break;
    default: kind = "1px solid";
  }
  std::string colour = "#000";
  if (!mono) {
    if (auto c = styleColour(o, "cl")) colour = *c;
  }
  return kind + " " + colour;
}

// The part of one merge that falls on a page in one block of rows and columns, anchored at its
// top-left page position; height sums its row heights and caps wrapped text.
struct Piece {
  std::int32_t rowSpan = 1, colSpan = 1;
  double height = 0;
  const kit::CellRange* merge = nullptr;
};

std::string renderRuns(const std::vector<HfRun>& runs, bool mono, bool draft, const json::object* pictures, char letter, char hf,
                       std::string_view position) {
  // A picture is looked up first by letter, H or F, and position, such as "LHFIRST", then by
  // letter and H or F alone, such as "LH". It is skipped in draft mode, when there are no
  // pictures, or when its source is not a data:image/ URI; its size is given in points from w and
  // h.
  std::string out;
  for (const auto& r : runs) {
    if (r.image) {
      if (draft || !pictures) continue;
      std::string id = std::string(1, letter) + hf;
      const json::value* pic = pictures->if_contains(id + std::string(position));
      if (!pic) pic = pictures->if_contains(id);
      if (!pic || !pic->is_object()) continue;
      const auto& p = pic->get_object();
      auto src = kit::stringField(p, "src");
      if (!src || src->rfind("data:image/", 0) != 0) continue;
      out += "<img src=\"" + escape(*src) + "\" style=\"width:" + num(numberOf(p, "w")) + "pt;height:" + num(numberOf(p, "h")) +
             "pt;vertical-align:bottom\">";
      continue;
    }
    // Only the properties that are set become CSS, and the colour is dropped in mono, so a plain
    // run is a bare span.
    std::string css;
    if (r.bold) css += "font-weight:bold;";
    if (r.italic) css += "font-style:italic;";
    if (r.underline || r.strike) css += std::string("text-decoration:") + (r.underline ? "underline " : "") + (r.strike ? "line-through" : "") + ";";
    if (r.size > 0) css += "font-size:" + num(r.size) + "pt;";
    if (!r.font.empty()) css += "font-family:" + fontFamily(r.font) + ";";
    if (!mono && !r.color.empty()) css += "color:" + r.color + ";";
    out += css.empty() ? "<span>" : "<span style=\"" + css + "\">";
    out += escape(r.text) + "</span>";
  }
  return out;
}

// Renders one plan entry and keeps references to the entry and the options, so both must outlive
// it. render sets mono_ and draft_ before any helper reads them.
class PageRenderer {
 public:
  PageRenderer(const PlanEntry& e, const DocumentOptions& o, const std::string& pageName) : e_(e), o_(o), pageName_(pageName) {}

  std::string render() {
    const auto& setup = e_.setup;
    const auto [pw, ph] = excel::paperInches(setup);
    const auto m = excel::marginsOf(setup);
    mono_ = flagOn(setup, "blackAndWhite");
    draft_ = flagOn(setup, "draft");
    // Sized to the paper in inches and tied to its named @page through the page property.
    std::string out = "<section class=\"pp" + std::string(mono_ ? " mono" : "") + "\" style=\"width:" + num(pw) + "in;height:" + num(ph) +
                      "in;page:" + pageName_ + "\">";
    std::string hKey = "header", fKey = "footer", position;
    // The sheet's first page uses the first-page texts when differentFirst is on; otherwise, with
    // differentOddEven, even print numbers use the even texts. The first-page choice wins, and
    // position picks matching pictures.
    if (flagOn(setup, "differentFirst") && e_.pageInSheet == 0) {
      hKey = "firstHeader", fKey = "firstFooter", position = "FIRST";
    } else if (flagOn(setup, "differentOddEven") && e_.number % 2 == 0) {
      hKey = "evenHeader", fKey = "evenFooter", position = "EVEN";
    }
    out += headerFooter(kit::stringField(setup, hKey).value_or(""), 'H', position, "top:" + num(m.header) + "in", m);
    const bool centerH = flagOn(setup, "centerHorizontally"), centerV = flagOn(setup, "centerVertically");
    // The body box is inset by the four margins, and the centering flags become flex justify and
    // align values.
    out += "<div class=\"pb\" style=\"left:" + num(m.left) + "in;right:" + num(m.right) + "in;top:" + num(m.top) + "in;bottom:" + num(m.bottom) +
           "in;justify-content:" + (centerH ? "center" : "flex-start") + ";align-items:" + (centerV ? "center" : "flex-start") + "\">";
    if (e_.page.notes) out += notesPage();
    else out += "<div style=\"zoom:" + num(e_.scale) + ";position:relative\">" + table() + charts() + "</div>";
    out += "</div>";
    out += headerFooter(kit::stringField(setup, fKey).value_or(""), 'F', position, "bottom:" + num(m.footer) + "in", m);
    out += "</section>";
    return out;
  }

 private:
  std::string headerFooter(std::string_view text, char hf, const std::string& position, const std::string& placement,
                           const excel::Margins& m) {
    // No element for an empty text, or for one whose codes produce no runs; the print time is
    // converted with localtime_r, and &P and &N take the entry's number and the plan length.
    if (text.empty()) return {};
    std::tm now{};
    localtime_r(&o_.now, &now);
    const auto s = renderHeaderFooterCodes(text, e_.number, o_.pages, e_.model->name, o_.fileName, now);
    if (s.empty()) return {};
    return "<div class=\"phf\" style=\"" + placement + ";left:" + num(m.left) + "in;right:" + num(m.right) + "in\"><div>" +
           renderRuns(s.left, mono_, draft_, e_.pictures, 'L', hf, position) + "</div><div>" +
           renderRuns(s.center, mono_, draft_, e_.pictures, 'C', hf, position) + "</div><div>" +
           renderRuns(s.right, mono_, draft_, e_.pictures, 'R', hf, position) + "</div></div>";
  }

  std::string notesPage() {
    // A title with the sheet name, then one paragraph per note with its cell reference and text,
    // all escaped.
    std::string out = "<div class=\"pnotes\"><h1>" + escape(std::string(texts::kCommentsTitle) + e_.model->name) + "</h1>";
    for (const auto& n : *e_.page.notes) {
      out += "<p><b>" + escape(std::string(texts::kCommentCell) + n.ref) + "</b>\n" + escape(std::string(texts::kCommentText) + n.text) + "</p>";
    }
    return out + "</div>";
  }

  std::string cellText(const PrintCell& c, std::int32_t r, std::int32_t col) const {
    // The display callback replaces the text only when the stored text is non-empty. Error cells
    // then follow the "errors" setup value: "blank", "dash" or "NA" replace the text, and any
    // other value keeps it.
    std::string text = c.text;
    if (!text.empty() && e_.model->display) {
      if (auto d = e_.model->display(r, col)) text = *d;
    }
    if (c.err) {
      const auto mode = kit::stringField(e_.setup, "errors").value_or("");
      if (mode == "blank") text.clear();
      else if (mode == "dash") text = texts::kErrorDash;
      else if (mode == "NA") text = texts::kErrorNA;
    }
    return text;
  }

  std::string table() {
    const auto& model = *e_.model;
    // Title rows and columns come before the page's own, so they repeat at the top and left of
    // each page; a page position is an index into these lists.
    std::vector<std::int32_t> rows = e_.page.titleRows, cols = e_.page.titleCols;
    rows.insert(rows.end(), e_.page.rows.begin(), e_.page.rows.end());
    cols.insert(cols.end(), e_.page.cols.begin(), e_.page.cols.end());
    const bool grid = flagOn(e_.setup, "printGridlines") && !draft_;
    const bool headings = flagOn(e_.setup, "printHeadings");
    const bool shownComments = kit::stringField(e_.setup, "comments").value_or("") == "asDisplayed";

    // Merged pieces: runs of page rows and columns that are consecutive on the page.
    std::map<std::pair<int, int>, Piece> anchors;  // by page position
    std::set<std::pair<int, int>> covered;
    for (const auto& mg : model.merges) {
      // Finds the stretches of page positions whose sheet indices lie inside the merge and are
      // adjacent both on the page and in the sheet. With rows [0,1,5,6,7] and a merge of rows
      // 5..7, the result is one run starting at position 2 with length 3. Each row run times each
      // column run becomes a piece; only the lone piece of a one-cell merge is skipped. Every cell
      // of a piece except its top-left is marked covered.
      auto runsOf = [](const std::vector<std::int32_t>& list, std::int32_t lo, std::int32_t hi) {
        std::vector<std::pair<int, int>> runs;  // first position, length
        for (int i = 0; i < static_cast<int>(list.size()); ++i) {
          if (list[i] < lo || list[i] > hi) continue;
          if (!runs.empty() && runs.back().first + runs.back().second == i && list[i - 1] + 1 == list[i]) ++runs.back().second;
          else runs.push_back({i, 1});
        }
        return runs;
      };
      for (const auto& [r0, rn] : runsOf(rows, mg.startRow, mg.endRow)) {
        for (const auto& [c0, cn] : runsOf(cols, mg.startColumn, mg.endColumn)) {
          if (rn == 1 && cn == 1 && mg.startRow == mg.endRow && mg.startColumn == mg.endColumn) continue;
          Piece p{rn, cn, 0, &mg};
          for (int k = 0; k < rn; ++k) p.height += model.rowHeight(rows[r0 + k]);
          anchors[{r0, c0}] = p;
          for (int a = 0; a < rn; ++a) {
            for (int b = 0; b < cn; ++b) {
              if (a || b) covered.insert({r0 + a, c0 + b});
            }
          }
        }
      }
    }
    // A neighbour blocks overflowing text if it lies in a merged piece or holds non-empty text.
    auto occupied = [&](int ri, int ci) {
      if (covered.count({ri, ci}) || anchors.count({ri, ci})) return true;
      const auto* c = model.cell(rows[ri], cols[ci]);
      return c && !c->text.empty();
    };

    std::string out = "<table class=\"pt\"><colgroup>";
    // The 36px heading column and the 18px heading row match the offsets that charts() adds.
    if (headings) out += "<col style=\"width:36px\">";
    for (auto c : cols) out += "<col style=\"width:" + num(model.colWidth(c)) + "px\">";
    out += "</colgroup>";
    if (headings) {
      out += "<tr style=\"height:18px\"><td class=\"ph\"></td>";
      for (auto c : cols) out += "<td class=\"ph\">" + kit::columnLetters(c) + "</td>";
      out += "</tr>";
    }
    for (int ri = 0; ri < static_cast<int>(rows.size()); ++ri) {
      const auto r = rows[ri];
      out += "<tr style=\"height:" + num(model.rowHeight(r)) + "px\">";
      // Row headings show 1-based row numbers.
      if (headings) out += "<td class=\"ph\">" + std::to_string(r + 1) + "</td>";
      for (int ci = 0; ci < static_cast<int>(cols.size()); ++ci) {
        // Covered positions write no td; the rowspan and colspan of their anchor fill them.
        if (covered.count({ri, ci})) continue;
        const auto col = cols[ci];
        auto anchor = anchors.find({ri, ci});
        const Piece* piece = anchor == anchors.end() ? nullptr : &anchor->second;
        // A piece takes its content and style from the merge's top-left cell, even when that cell
        // lies on another page, so a merge split across pages shows its text in each piece.
        const std::int32_t srcRow = piece ? piece->merge->startRow : r, srcCol = piece ? piece->merge->startColumn : col;
        const PrintCell* pc = model.cell(srcRow, srcCol);
        // Cells without a record use an empty style, so every lookup below finds nothing.
        static const json::object kNone;
        const json::object& st = pc ? model.style(*pc) : kNone;
        std::string css;
        std::string attrs;
        if (piece) {
          if (piece->rowSpan > 1) attrs += " rowspan=\"" + std::to_string(piece->rowSpan) + "\"";
          if (piece->colSpan > 1) attrs += " colspan=\"" + std::to_string(piece->colSpan) + "\"";
        }
        // Font and colours.
        if (auto ff = kit::stringField(st, "ff"); ff && *ff != "Arial" && !cleanFont(*ff).empty()) css += "font-family:" + fontFamily(*ff) + ";";
        // Arial and 11pt are the body defaults and are not repeated.
        if (const double fs = numberOf(st, "fs"); fs > 0 && fs != 11) css += "font-size:" + num(fs) + "pt;";
        if (flagOn(st, "bl")) css += "font-weight:bold;";
        if (flagOn(st, "it")) css += "font-style:italic;";
        const bool ul = decorationOn(st, "ul"), strike = decorationOn(st, "st");
        if (ul || strike) css += std::string("text-decoration:") + (ul ? "underline " : "") + (strike ? "line-through" : "") + ";";
        if (!mono_) {
          if (auto c = styleColour(st, "cl")) css += "color:" + *c + ";";
          if (auto c = styleColour(st, "bg")) css += "background:" + *c + ";";
        }
        // Alignment.
        const int ht = static_cast<int>(numberOf(st, "ht"));
        std::string align = ht == 2 ? "center" : ht == 3 ? "right" : ht == 4 ? "justify" : ht == 1 ? "left" : "";
        if (align.empty() && pc) align = pc->num ? "right" : (pc->boolean || pc->err) ? "center" : "left";
        if (align.empty()) align = "left";
        if (align != "left") css += "text-align:" + align + ";";
        // 1 is top and 2 is middle; any other value keeps the stylesheet's bottom.
        const int vt = static_cast<int>(numberOf(st, "vt"));
        if (vt == 1) css += "vertical-align:top;";
        else if (vt == 2) css += "vertical-align:middle;";
        // Borders: a merged piece takes each side from the merge's corner cells.
        const json::object* bd = nullptr;
        auto bordersOf = [&](std::int32_t rr, std::int32_t cc) -> const json::object* {
          const auto* p = model.cell(rr, cc);
          if (!p) return nullptr;
          const auto* v = model.style(*p).if_contains("bd");
          return v && v->is_object() ? &v->get_object() : nullptr;
        };
        bd = bordersOf(srcRow, srcCol);
        const char* sides[] = {"t", "r", "b", "l"};
        const char* names[] = {"top", "right", "bottom", "left"};
        for (int k = 0; k < 4; ++k) {
          const json::object* from = bd;
          if (piece) {
            const auto* mg = piece->merge;
            // A piece takes its right side from the merge's top-right cell and its bottom side
            // from its bottom-left cell, and only when that corner defines the side. Top, left and
            // any undefined side come from the top-left cell, and a side still empty gets the
            // light gridline when gridlines print.
            const json::object* corner = k == 1 ? bordersOf(mg->startRow, mg->endColumn) : k == 2 ? bordersOf(mg->endRow, mg->startColumn) : bd;
            if (corner && corner->if_contains(sides[k])) from = corner;
          }
          std::string b = from ? borderCss(from->if_contains(sides[k]), mono_) : std::string();
          if (b.empty() && grid) b = "0.5pt solid #bfbfbf";
          if (!b.empty()) css += std::string("border-") + names[k] + ":" + b + ";";
        }
        std::string content;
        if (pc) {
          const std::string text = cellText(*pc, srcRow, srcCol);
          double angle = 0;
          // CSS rotate turns clockwise for positive angles, so the stored angle is negated.
          if (const auto* tr = st.if_contains("tr"); tr && tr->is_object()) angle = numberOf(tr->get_object(), "a");
          // tb code 3 wraps text; the wrapped box is capped at the piece height or the row height.
          const bool wrap = numberOf(st, "tb") == 3;
          if (!text.empty()) {
            if (angle != 0) {
              content = "<div style=\"display:inline-block;transform:rotate(" + num(-angle) + "deg)\">" + escape(text) + "</div>";
            } else if (wrap) {
              content = "<div class=\"pw\" style=\"max-height:" + num(piece ? piece->height : model.rowHeight(r)) + "px\">" + escape(text) + "</div>";
            } else if (!piece && !pc->num && !inMerge(srcRow, srcCol)) {
              // Text flows over free neighbours on the page.
              double right = 0, left = 0;
              // Sums the widths of free neighbours on each side until an occupied position or the
              // page edge is reached.
              for (int k = ci + 1; k < static_cast<int>(cols.size()) && !occupied(ri, k); ++k) right += model.colWidth(cols[k]);
              for (int k = ci - 1; k >= 0 && !occupied(ri, k); --k) left += model.colWidth(cols[k]);
              // Right-aligned text spills left, left-aligned text spills right, and centered text
              // spills equally by the smaller free side: 40px free on the left and 100px free on
              // the right gives 40px each way.
              double l = 0, rr = 0;
              if (align == "right") l = left;
              else if (align == "center") l = rr = std::min(left, right);
              else rr = right;
              if (l > 0 || rr > 0) {
                const std::string justify = align == "right" ? "flex-end" : align == "center" ? "center" : "flex-start";
                const std::string items = vt == 1 ? "flex-start" : vt == 2 ? "center" : "flex-end";
                css += "overflow:visible;";  // the box reaches into the neighbours
                content = "<div class=\"po\" style=\"left:" + num(-l) + "px;right:" + num(-rr) + "px;justify-content:" + justify +
                          ";align-items:" + items + "\">" + escape(text) + "</div>";
              } else {
                content = escape(text);
              }
            } else {
              content = escape(text);
            }
          }
        }
        // With "comments" set to "asDisplayed", each shown note on the source cell adds a box
        // beside it, sized by the note or 160×80px by default.
        if (shownComments) {
          for (const auto& n : model.notes) {
            if (n.shown && n.row == srcRow && n.col == srcCol) {
              content += "<div class=\"pcm\" style=\"width:" + num(n.width > 0 ? n.width : 160) + "px;height:" + num(n.height > 0 ? n.height : 80) +
                         "px\">" + escape(n.text) + "</div>";
            }
          }
        }
        out += "<td" + attrs + (css.empty() ? "" : " style=\"" + css + "\"") + ">" + content + "</td>";
      }
      out += "</tr>";
    }
    return out + "</table>";
  }

  // The sheet's charts over this page's cells, placed by the page's rows and columns.
  std::string charts() const {
    // Nothing when the sheet has no charts or the page has no rows or columns of its own.
    const auto& model = *e_.model;
    if (model.charts.empty() || e_.page.rows.empty() || e_.page.cols.empty()) return {};
    std::vector<std::int32_t> rows = e_.page.titleRows, cols = e_.page.titleCols;
    rows.insert(rows.end(), e_.page.rows.begin(), e_.page.rows.end());
    cols.insert(cols.end(), e_.page.cols.begin(), e_.page.cols.end());
    const bool headings = flagOn(e_.setup, "printHeadings");
    // Position of a cell edge plus offset along the page's lines; lines before the page count as nothing.
    auto along = [](const std::vector<std::int32_t>& lines, std::int32_t at, double off, double start, auto size) {
      // Walks the lines in page order and adds up their sizes until the first line at or past at;
      // the offset is added only on an exact match. With cols [0,1,4], 64px each, at=4 and off=10,
      // the result is 138; with at=2 it is 128; and if every line comes before at, it is the full
      // width.
      double x = start;
      for (auto l : lines) {
        if (l >= at) return x + (l == at ? off : 0);
        x += size(l);
      }
      return x;
    };
    auto colSize = [&](std::int32_t c) { return model.colWidth(c); };
    auto rowSize = [&](std::int32_t r) { return model.rowHeight(r); };
    std::string out;
    for (const auto& c : model.charts) {
      // A chart is kept only if its span touches the page's own rows and columns; title lines do
      // not count.
      const auto pr0 = e_.page.rows.front(), pr1 = e_.page.rows.back(), pc0 = e_.page.cols.front(), pc1 = e_.page.cols.back();
      if (c.r1 < pr0 || c.r0 > pr1 || c.c1 < pc0 || c.c0 > pc1) continue;
      // Parts before the page: the chart starts that far outside it.
      double x0 = along(cols, c.c0, c.dx0, headings ? 36 : 0, colSize), y0 = along(rows, c.r0, c.dy0, headings ? 18 : 0, rowSize);
      // If the chart starts before the page's first column, along stops at that column's left edge
      // without the offset. The widths of columns c0 to pc0-1 are subtracted and dx0 added, so the
      // chart starts to the left: c0=2, dx0=10, pc0=5 and 64px columns give start minus 182.
      for (auto k = c.c0; k < pc0 && c.c0 < pc0; ++k) x0 -= model.colWidth(k);
      for (auto k = c.r0; k < pr0 && c.r0 < pr0; ++k) y0 -= model.rowHeight(k);
      if (c.c0 < pc0) x0 += c.dx0;
      if (c.r0 < pr0) y0 += c.dy0;
      double w = 0, h = 0;
      // Size in sheet columns and rows from c0 to c1-1, plus the end offset and minus the start
      // offset: c0=1, c1=3, dx0=10, dx1=20 and 64px columns give 138.
      for (auto k = c.c0; k < c.c1; ++k) w += model.colWidth(k);
      for (auto k = c.r0; k < c.r1; ++k) h += model.rowHeight(k);
      w += c.dx1 - c.dx0;
      h += c.dy1 - c.dy0;
      // Charts smaller than 8px in either direction are skipped.
      if (w < 8 || h < 8) continue;
      out += "<div class=\"pch\" style=\"position:absolute;left:" + num(x0) + "px;top:" + num(y0) + "px;width:" + num(w) + "px;height:" + num(h) +
             "px\">" + chartSvg(c.chart, c.data, w, h) + "</div>";
    }
    return out;
  }

  // Linear scan over all merges.
  bool inMerge(std::int32_t r, std::int32_t c) const {
    for (const auto& mg : e_.model->merges) {
      if (mg.contains(r, c)) return true;
    }
    return false;
  }

  // References to the entry and the options, not copies.
  const PlanEntry& e_;
  const DocumentOptions& o_;
  std::string pageName_;
  bool mono_ = false, draft_ = false;
};

// Rounds to three decimals, so sizes that agree to 0.001 inch share one @page name.
std::string paperKey(double w, double h) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f×%.3f", w, h);
  return buf;
}

}  // namespace

std::string renderPrintDocument(const std::vector<const PlanEntry*>& entries, const DocumentOptions& options) {
  // First pass: each distinct paper size gets a name p0, p1 and so on, in order of first
  // appearance, with one @page rule each. The unnamed @page takes the first size, or 8.27in ×
  // 11.69in when there are no entries.
  std::map<std::string, std::string> pageNames;
  std::string pageRules;
  std::string firstSize = "8.27in 11.69in";
  for (const auto* e : entries) {
    const auto [w, h] = excel::paperInches(e->setup);
    const auto key = paperKey(w, h);
    if (pageNames.count(key)) continue;
    const std::string name = "p" + std::to_string(pageNames.size());
    pageNames[key] = name;
    if (pageNames.size() == 1) firstSize = num(w) + "in " + num(h) + "in";
    pageRules += "@page " + name + "{size:" + num(w) + "in " + num(h) + "in;margin:0}\n";
  }
  // The title is escaped and falls back to the default text; the preview class turns on the
  // screen-only preview styles.
  std::string out = "<!DOCTYPE html><html lang=\"tr\"><head><meta charset=\"utf-8\"><title>" +
                    escape(options.title.empty() ? std::string(texts::kDefaultTitle) : options.title) + "</title><style>@page{size:" + firstSize +
                    ";margin:0}\n" + pageRules + std::string(kStyleBody) + "</style></head><body" + (options.preview ? " class=\"preview\"" : "") + ">";
  // Second pass: every entry's size key was named in the first pass, so the lookup always finds
  // it.
  for (const auto* e : entries) {
    const auto [w, h] = excel::paperInches(e->setup);
    out += PageRenderer(*e, options, pageNames[paperKey(w, h)]).render();
  }
  return out + "</body></html>";
}

}  // namespace telvo::print
