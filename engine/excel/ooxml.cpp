/*
 * Shared helpers for package parts: part paths and relationships, guarded XML parsing with
 * prefix-blind lookups, Base64, XML escaping, colour and number texts, and anchor walking. A
 * part's relationships part is found by relsPathOf and parsed by parseRels through loadXml, which
 * resolves each internal target against folderOf of the owner with resolveTarget. No state is
 * shared; makeWorkbookId alone reads the clock and a random source.
 */
#include "excel/ooxml.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

namespace telvo::excel::detail {

// An empty part gives "_rels/.rels", the package's root relationships; "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string relsPathOf(std::string_view part) {
  const auto slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

std::string folderOf(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Percent escapes are decoded before segments are split, so an encoded slash or dot-dot acts like
// a literal one; a '%' without two hex digits after it is kept. Example: folder "xl/worksheets",
// target "../media/a%20b.png" gives "xl/media/a b.png".
std::string resolveTarget(std::string_view folder, std::string_view target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 && hexValue(target[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2])));
      i += 2;
    } else {
      decoded.push_back(target[i]);
    }
  }
  std::vector<std::string> segs;
  std::string_view path = decoded;
  if (!path.empty() && path[0] == '/') {
    path.remove_prefix(1);
  } else {
    std::string_view f = folder;
    while (!f.empty()) {
      const auto s = f.find('/');
      segs.emplace_back(f.substr(0, s));
      if (s == std::string_view::npos) break;
      f.remove_prefix(s + 1);
    }
  }
  while (!path.empty()) {
    const auto s = path.find('/');
    const auto seg = path.substr(0, s);
    // ".." never climbs above the package root; "." and the empty segments of doubled slashes are
    // dropped.
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (seg != "." && !seg.empty()) {
      segs.emplace_back(seg);
    }
    if (s == std::string_view::npos) break;
    path.remove_prefix(s + 1);
  }
  std::string out;
  for (const auto& s : segs) {
    if (!out.empty()) out.push_back('/');
    out += s;
  }
  return out;
}

bool loadXml(pugi::xml_document& doc, std::string_view text) {
  XmlProblem problem;
  return loadXml(doc, text, problem);
}

bool loadXml(pugi::xml_document& doc, std::string_view text, XmlProblem& problem) {
  // Both markers are searched in the raw text, comments and CDATA included; the earlier one is
  // reported, and the min of two npos stays npos.
  const auto dtd = std::min(text.find("<!DOCTYPE"), text.find("<!ENTITY"));
  if (dtd != std::string_view::npos) {
    problem = {dtd, "document type declarations are not accepted"};
    return false;
  }
  // Text nodes and attributes reach the model as they are, so damaged bytes are replaced first.
  std::string repaired;
  // text now points into the repaired copy, which is why repaired lives in this scope until the
  // parse ends.
  if (!utf8::isValid(text)) text = repaired = utf8::repaired(text);
  const auto r = doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype, pugi::encoding_utf8);
  if (!r) problem = {static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(r.offset, 0)), r.description()};
  return static_cast<bool>(r);
}

std::string_view lname(const pugi::xml_node& n) {
  std::string_view s = n.name();
  const auto p = s.find(':');
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

// Gives an empty node when nothing matches; pugixml treats such a node as having no children or
// attributes, so calls like child(child(root, "a"), "b") can be chained.
pugi::xml_node child(const pugi::xml_node& n, std::string_view local) {
  for (auto c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && lname(c) == local) return c;
  }
  return {};
}

std::vector<pugi::xml_node> children(const pugi::xml_node& n, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (auto c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && lname(c) == local) out.push_back(c);
  }
  return out;
}

pugi::xml_attribute attribute(const pugi::xml_node& n, std::string_view local) {
  for (auto a = n.first_attribute(); a; a = a.next_attribute()) {
    std::string_view s = a.name();
    // Namespace declarations are skipped so a local name never returns an xmlns attribute; the
    // first match in document order wins, so r:id and id both answer "id".
    if (s.starts_with("xmlns")) continue;
    const auto p = s.find(':');
    if ((p == std::string_view::npos ? s : s.substr(p + 1)) == local) return a;
  }
  return {};
}

std::string attrText(const pugi::xml_node& n, std::string_view local) {
  auto a = attribute(n, local);
  return a ? std::string(a.value()) : std::string();
}

std::string joinedText(const pugi::xml_node& n) {
  std::string out;
  // Iterative walk: documents are small, but nesting depth is not trusted.
  for (auto it = n.first_child(); it;) {
    // rPh subtrees are neither entered nor collected, and text counts only when its parent's local
    // name is t. Example: <si><r><t>a</t></r><rPh><t>x</t></rPh><t>b</t></si> gives "ab".
    if (it.type() == pugi::node_element && lname(it) == "rPh") {
      // phonetic guide text is not part of the value
    } else if (it.type() == pugi::node_pcdata || it.type() == pugi::node_cdata) {
      if (lname(it.parent()) == "t") out += it.value();
    } else if (it.first_child()) {
      it = it.first_child();
      continue;
    }
    while (it && !it.next_sibling() && it != n) it = it.parent();
    if (!it || it == n) break;
    it = it.next_sibling();
  }
  return out;
}

// Unparseable XML gives an empty list; external targets are left unresolved.
std::vector<Relationship> parseRels(std::string_view xml, std::string_view owner) {
  std::vector<Relationship> out;
  pugi::xml_document doc;
  if (!loadXml(doc, xml)) return out;
  const auto folder = folderOf(owner);
  for (auto r : children(doc.document_element(), "Relationship")) {
    Relationship rel;
    rel.id = attrText(r, "Id");
    rel.type = attrText(r, "Type");
    rel.rawTarget = attrText(r, "Target");
    rel.external = attrText(r, "TargetMode") == "External";
    rel.target = rel.external ? rel.rawTarget : resolveTarget(folder, rel.rawTarget);
    out.push_back(std::move(rel));
  }
  return out;
}

bool relIs(const Relationship& r, std::string_view suffix) { return r.type.ends_with(suffix); }

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                            static_cast<unsigned char>(in[i + 2]);
    out.push_back(kB64[v >> 18]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(kB64[(v >> 6) & 63]);
    out.push_back(kB64[v & 63]);
  }
  // One or two leftover bytes are zero-padded into a group: one byte gives two characters plus
  // "==" ("M" becomes "TQ=="), two give three plus "=".
  if (i < in.size()) {
    std::uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out.push_back(kB64[v >> 18]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kB64[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Accepts both the standard and the URL-safe alphabet and ignores '=', spaces and line breaks
// wherever they stand; any other character gives nothing. Bits gather six at a time and a byte is
// emitted once eight are there; fewer than eight left at the end are dropped. Example: "TQ=="
// gives 19 and 16, twelve bits, one byte 77, 'M'.
std::optional<std::string> base64Decode(std::string_view in) {
  std::string out;
  out.reserve(in.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=' || c == '\n' || c == '\r' || c == ' ') continue;
    else return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

void escapeText(std::string& out, std::string_view s) {
  // A damaged byte would make the whole part unreadable.
  std::string repaired;
  if (!utf8::isValid(s)) s = repaired = utf8::repaired(s);
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        // Control characters are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out.push_back(c);
    }
  }
}

// Also escapes '"', so values must be written inside double quotes; apostrophes are left as they
// are. Tab, LF and CR become character references because XML attribute-value normalisation would
// turn literal ones into spaces.
void escapeAttr(std::string& out, std::string_view s) {
  std::string repaired;
  if (!utf8::isValid(s)) s = repaired = utf8::repaired(s);
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#9;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) break;
        out.push_back(c);
    }
  }
}

std::string escapedText(std::string_view s) {
  std::string o;
  escapeText(o, s);
  return o;
}
std::string escapedAttr(std::string_view s) {
  std::string o;
  escapeAttr(o, s);
  return o;
}

// Only the last six characters are checked and kept, so any alpha prefix is dropped: "ffaabbcc"
// gives "#AABBCC".
std::optional<std::string> hashColour(std::string_view argb) {
  if (argb.size() < 6) return std::nullopt;
  auto six = argb.substr(argb.size() - 6);
  for (char c : six) {
    if (hexValue(c) < 0) return std::nullopt;
  }
  std::string out = "#";
  for (char c : six) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return out;
}

std::optional<std::string> argbOfHash(std::string_view hash) {
  if (hash.size() != 7 || hash[0] != '#') return std::nullopt;
  std::string out = "FF";
  for (char c : hash.substr(1)) {
    if (hexValue(c) < 0) return std::nullopt;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

std::string numberText(double x) {
  // Whole numbers below 1e15 in magnitude are written as integer digits, 3.0 as "3"; others use
  // to_chars's shortest round-trip form, 0.1 as "0.1" and 1e20 as "1e+20".
  if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e15) {
    return std::to_string(static_cast<long long>(x));
  }
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

// Halves round away from zero: 1.006 gives 100.6, then 101, then "1.01".
std::string round2(double x) { return numberText(std::round(x * 100) / 100); }

std::optional<double> parseNumber(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A leading '+' was stripped because from_chars rejects it; the whole trimmed text must be
  // consumed and inf or nan spellings are refused: " +2.5 " gives 2.5, "2.5x" and "" give nothing.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string makeWorkbookId() {
  auto base36 = [](unsigned long long v) {
    std::string s;
    do {
      s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
      v /= 36;
    } while (v);
    return s;
  };
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::random_device rd;
  std::string tail;
  for (int i = 0; i < 6; ++i) tail.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[rd() % 36]);
  return "telvo-" + base36(static_cast<unsigned long long>(ms)) + "-" + tail;
}

// Example: start 2, offset 150, every size 64 goes 150→86 at 3, 86→22 at 4, giving {4, 22}. An
// offset equal to a size stays in that cell, a non-positive size stops the walk there, and at most
// 10,000 cells are crossed.
std::pair<std::int32_t, double> walkAnchor(std::int32_t start, double offset, const std::function<double(std::int32_t)>& size) {
  std::int32_t i = start;
  for (int step = 0; step < 10000; ++step) {
    const double s = size(i);
    if (offset <= s || s <= 0) break;
    offset -= s;
    ++i;
  }
  return {i, offset};
}

}  // namespace telvo::excel::detail
