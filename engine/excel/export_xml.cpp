// Export helpers: number and reference appenders, relationship parts,
// colours, and the shared-string part.

#include "excel/export_detail.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace telvo::excel::detail {

void appendNumber(std::string& out, double x) {
  char buf[32];
  // Whole numbers below 1e15 in magnitude go through long long with no decimal point, e.g. 3.0
  // gives "3"; others use the shortest round-trip form of to_chars, e.g. 2.5 gives "2.5".
  if (x == std::floor(x) && std::fabs(x) < 1e15) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
    out.append(buf, p);
    return;
  }
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, p);
}

void appendUnsigned(std::string& out, std::uint64_t n) {
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, p);
}

// Takes zero-based row and column: column 0 is A, 25 is Z and 26 is AA, as n = 27 writes A and
// then (27 - 1) / 26 = 1 writes another A.
void appendCellRef(std::string& out, std::int32_t row, std::int32_t col) {
  // Column letters written backwards into a small buffer: no temporary string.
  char buf[24];
  char* end = buf + 8;
  char* p = end;
  for (std::int64_t n = static_cast<std::int64_t>(col) + 1; n > 0 && p > buf; n = (n - 1) / 26) {
    *--p = static_cast<char>('A' + (n - 1) % 26);
  }
  // Letters end at buf + 8 and the row digits start there, so both form one run appended at once;
  // row 0, column 27 gives "AB1".
  auto [q, ec] = std::to_chars(end, buf + sizeof buf, static_cast<std::int64_t>(row) + 1);
  out.append(p, q);
}

std::string refText(const kit::CellRange& r) {
  std::string s;
  appendCellRef(s, r.startRow, r.startColumn);
  // A single cell is written without a colon, e.g. "B2" rather than "B2:B2".
  if (!r.isSingleCell()) {
    s.push_back(':');
    appendCellRef(s, r.endRow, r.endColumn);
  }
  return s;
}

std::string sqrefText(const std::vector<kit::CellRange>& ranges) {
  std::string sqref;
  for (const auto& rg : ranges) {
    // Invalid ranges are skipped and the rest joined by single spaces, so the result can be empty.
    if (!rg.valid()) continue;
    if (!sqref.empty()) sqref += " ";
    sqref += refText(rg);
  }
  return sqref;
}

std::string relsXml(const RelList& rels) {
  std::string s(kDecl);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, type, target, external] : rels) {
    // Only the target is escaped; ids and types are written as given.
    s += "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + escapedAttr(target) + "\"";
    if (external) s += " TargetMode=\"External\"";
    s += "/>";
  }
  s += "</Relationships>";
  return s;
}

namespace {

// "rgb(R,G,B)" and "rgba(R,G,B,A)": the three colour components.
std::optional<std::string> argbOfFunction(std::string_view s) {
  // Reads between the first "(" and the first ")"; each component is rounded and clamped to
  // 0..255, any alpha is ignored and the prefix is always FF, so "rgba(300, 128, 0, 0.5)" gives
  // "FFFF8000". Fewer than three components give nothing.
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
    if (comma == std::string_view::npos && i < 2) return std::nullopt;
    inner = comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1);
  }
  char buf[9];
  std::snprintf(buf, sizeof buf, "FF%02X%02X%02X", comps[0], comps[1], comps[2]);
  return std::string(buf);
}

}  // namespace

std::optional<std::string> parseAnyColour(std::string_view s) {
  // Tries argbOfHash first, then eight bare hex digits taken as ARGB and uppercased, then the
  // rgb()/rgba() call form; anything else gives nothing.
  if (auto h = argbOfHash(s)) return h;
  if (s.size() == 8 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
    std::string o(s);
    for (auto& c : o) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return o;
  }
  if (s.starts_with("rgb")) return argbOfFunction(s);
  return std::nullopt;
}

std::optional<std::string> colourOf(const json::object& style, std::string_view key) {
  const auto* c = style.if_contains(key);
  if (!c || !c->is_object()) return std::nullopt;
  auto rgb = kit::stringField(c->get_object(), "rgb");
  if (!rgb) return std::nullopt;
  return argbOfHash(*rgb);
}

std::uint32_t SharedStrings::ofText(std::string text) {
  // count_ counts every call, repeats included, while equal texts share the index of their first
  // occurrence; that index is order_.size(), so it follows whatever order_ already holds.
  ++count_;
  auto it = extraIndex_.find(text);
  if (it != extraIndex_.end()) return it->second;
  extra_.push_back(std::move(text));
  const auto i = static_cast<std::uint32_t>(order_.size());
  order_.push_back(extra_.back());
  extraIndex_.emplace(extra_.back(), i);
  return i;
}

std::string SharedStrings::xml() const {
  std::string s(kDecl);
  s.reserve(order_.size() * 16);
  s += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" + std::to_string(count_) +
       "\" uniqueCount=\"" + std::to_string(order_.size()) + "\">";
  for (auto t : order_) {
    // xml:space="preserve" is set when the text starts or ends with a space or holds a newline, as
    // XML readers may otherwise collapse that whitespace.
    const bool keep = !t.empty() && (t.front() == ' ' || t.back() == ' ' || t.find('\n') != std::string_view::npos);
    s += keep ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    escapeText(s, t);
    s += "</t></si>";
  }
  s += "</sst>";
  return s;
}

// Writes a self-closing element with one attribute per string value of the object, each value
// escaped; non-string values are left out.
void appendEmptyElement(std::string& out, std::string_view name, const json::object& attributes) {
  out += '<';
  out += name;
  for (const auto& kv : attributes) {
    // Names come from a file too: only plain XML names are written.
    const std::string_view key = kv.key();
    const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
    if (!plain || !kv.value().is_string()) continue;
    out += ' ';
    out += key;
    out += "=\"";
    escapeAttr(out, kv.value().get_string());
    out += '"';
  }
  out += "/>";
}

}  // namespace telvo::excel::detail
