/*
 * Converts between a table part's XML and the kit's table record. tableFromXml parses with pugixml
 * and matches elements by local name, so any namespace prefix is accepted; it strips "$" from ref
 * before parsing it as an A1 range and sizes the column list to the range width. tableXml builds
 * the part as a string, escaping names and formulas through escapedAttr and escapedText, and adds
 * an autoFilter only when there is a header row. The read keeps no calculated-column formulas, and
 * it collapses any totals count to 0 or 1.
 */
#include "excel/tables_xml.hpp"

#include "excel/ooxml.hpp"

#include <pugixml.hpp>

#include <cstring>

namespace telvo::excel {

namespace {

using detail::escapedAttr;
using detail::escapedText;

// Drops any prefix, so "x:table" gives "table"; a name without a colon is returned whole.
std::string_view localName(const pugi::xml_node& n) {
  std::string_view s = n.name();
  const auto colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

// Returns the first child whose local name matches, or an empty node when there is none; an empty
// node tests false and has no children, so callers can chain on it without checks.
pugi::xml_node childNamed(const pugi::xml_node& n, std::string_view name) {
  for (auto c : n.children()) {
    if (localName(c) == name) return c;
  }
  return {};
}

// Only "1" or "true" count as set, so any other value that is present, such as "0" or "false",
// reads as false; the fallback applies only when the attribute is absent.
bool attrFlag(const pugi::xml_node& n, const char* name, bool fallback) {
  const auto a = n.attribute(name);
  if (!a) return fallback;
  const std::string_view v = a.value();
  return v == "1" || v == "true";
}

}  // namespace

std::optional<kit::Table> tableFromXml(std::string_view xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default)) return std::nullopt;
  const auto root = doc.document_element();
  if (localName(root) != "table") return std::nullopt;
  std::string ref = root.attribute("ref").value();
  // Absolute references such as "$A$1:$C$4" become "A1:C4" before parsing.
  std::erase(ref, '$');
  const auto a1 = kit::parseA1(ref);
  // A ref that names a sheet is rejected, as is one that does not parse.
  if (!a1 || !a1->sheetName.empty()) return std::nullopt;
  kit::Table t;
  t.range = a1->range;
  t.name = root.attribute("displayName").value();
  // displayName is preferred, and name is used when it is missing or empty.
  if (t.name.empty()) t.name = root.attribute("name").value();
  t.id = root.attribute("id").as_int(0);
  // An absent headerRowCount means one header row; only an explicit 0 turns it off.
  t.headerRow = root.attribute("headerRowCount").as_int(1) != 0;
  // Any positive totals count collapses to 1.
  t.totalsRows = root.attribute("totalsRowCount").as_int(0) > 0 ? 1 : 0;
  for (auto c : childNamed(root, "tableColumns").children()) {
    if (localName(c) == "tableColumn") t.columns.emplace_back(c.attribute("name").value());
  }
  // Pads with empty names or truncates so there is one name per range column; for example, a
  // three-column range that lists two columns gets an empty third name.
  t.columns.resize(static_cast<std::size_t>(t.range.columnCount()));
  if (const auto style = childNamed(root, "tableStyleInfo")) {
    t.style = style.attribute("name").value();
    t.bandedRows = attrFlag(style, "showRowStripes", false);
    t.bandedColumns = attrFlag(style, "showColumnStripes", false);
    t.firstColumn = attrFlag(style, "showFirstColumn", false);
    t.lastColumn = attrFlag(style, "showLastColumn", false);
  } else {
    // Without tableStyleInfo the style is emptied, and tableXml then writes no style element.
    t.style.clear();
  }
  // The name and range as read are also kept in partName and partRange.
  t.partName = t.name;
  t.partRange = t.range;
  return t;
}

std::string tableXml(const kit::Table& t, std::int32_t id, const std::vector<std::string>& formulas) {
  const std::string ref = kit::formatA1(t.range);
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  x += "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"" + std::to_string(id) + "\" name=\"" +
       escapedAttr(t.name) + "\" displayName=\"" + escapedAttr(t.name) + "\" ref=\"" + ref + "\"";
  if (!t.headerRow) x += " headerRowCount=\"0\"";
  // When there is no totals row, totalsRowShown="0" is written instead.
  if (t.totalsRows > 0) x += " totalsRowCount=\"1\"";
  else x += " totalsRowShown=\"0\"";
  x += ">";
  // Excel filters a table with a header row; the filter spans all but the totals row.
  if (t.headerRow) {
    // For example, a range of A1:C10 with one totals row gives a filter over A1:C9.
    kit::CellRange f = t.range;
    f.endRow -= t.totalsRows;
    x += "<autoFilter ref=\"" + kit::formatA1(f) + "\"/>";
  }
  x += "<tableColumns count=\"" + std::to_string(t.columns.size()) + "\">";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    x += "<tableColumn id=\"" + std::to_string(i + 1) + "\" name=\"" + escapedAttr(t.columns[i]) + "\"";
    // A formula is written only for an index the vector covers whose entry is non-empty, so a
    // shorter vector leaves the trailing columns plain.
    if (i < formulas.size() && !formulas[i].empty()) {
      x += "><calculatedColumnFormula>" + escapedText(formulas[i]) + "</calculatedColumnFormula></tableColumn>";
    } else {
      x += "/>";
    }
  }
  x += "</tableColumns>";
  // The stripe and first/last column flags are written only together with a style name, since they
  // are attributes of tableStyleInfo.
  if (!t.style.empty()) {
    auto flag = [](bool b) { return b ? "1" : "0"; };
    x += "<tableStyleInfo name=\"" + escapedAttr(t.style) + "\" showFirstColumn=\"" + flag(t.firstColumn) +
         "\" showLastColumn=\"" + flag(t.lastColumn) + "\" showRowStripes=\"" + flag(t.bandedRows) +
         "\" showColumnStripes=\"" + flag(t.bandedColumns) + "\"/>";
  }
  x += "</table>";
  return x;
}

}  // namespace telvo::excel
