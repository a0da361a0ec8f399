/*
 * Converts a worksheet autoFilter element between its OOXML text and the kit SheetFilter model,
 * and marks the rows a loaded filter hid. filterFromXml keeps unknown root attributes and
 * non-column children as raw text. It turns each filterColumn into a FilterColumn that also keeps
 * its own printed XML. filterToXml re-emits that XML when present, rewriting only colId, and
 * otherwise builds the criterion from the model fields. Colour filters name their style through an
 * @@dxf:...@@ placeholder of escaped dxf XML, which dxfColour reads and criterionXml writes.
 */
#include "excel/auto_filter.hpp"

#include "excel/ooxml.hpp"
#include "excel/sheet_elements.hpp"
#include "excel/xml_rewrite.hpp"
#include "kit/worksheet.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace telvo::excel::detail {

namespace {

using kit::CustomComparison;
using kit::DateGroup;
using kit::FilterColumn;

// The index doubles as the DateGroup::Level value, in rising precision, so criterionXml can write
// every field up to the level.
constexpr std::string_view kLevels[] = {"year", "month", "day", "hour", "minute", "second"};
// The index doubles as the CustomComparison::Op value in both directions.
constexpr std::string_view kOps[] = {"equal", "notEqual", "lessThan", "lessThanOrEqual", "greaterThan", "greaterThanOrEqual"};

// Prints raw with no declaration, so the text can be stored and later spliced back unchanged.
std::string printed(const pugi::xml_node& n) {
  std::ostringstream s;
  n.print(s, "", pugi::format_raw | pugi::format_no_declaration);
  return s.str();
}

// An absent attribute gives the fallback; a present one is true only for "1" or "true".
bool flag(const pugi::xml_node& n, std::string_view name, bool fallback) {
  const auto a = attribute(n, name);
  if (!a) return fallback;
  const std::string_view v = a.value();
  return v == "1" || v == "true";
}

// to_chars gives the shortest text that reads back as the same double, for example 12.5 → "12.5";
// "0" is the fallback if it fails.
std::string numberText(double x) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

/// "#RRGGBB" of an `rgb` attribute ("FFRRGGBB" or "RRGGBB"); "" for none.
std::string rgbOf(const pugi::xml_node& colour) {
  std::string s = attrText(colour, "rgb");
  // Drops the leading alpha byte: "FF336699" → "336699" → "#336699".
  if (s.size() == 8) s.erase(0, 2);
  if (s.size() != 6) return {};
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "#" + s;
}

/// The colour a colour filter's style names; nothing when it is not a plain RGB.
std::optional<std::string> dxfColour(std::string_view placeholder, bool cellColor) {
  // The shortest valid form is the 8 characters "@@dxf:@@"; substr(6, size - 8) takes what lies
  // between, so "@@dxf:X@@" (9 chars) yields "X".
  if (!placeholder.starts_with("@@dxf:") || !placeholder.ends_with("@@") || placeholder.size() < 8) return std::nullopt;
  const std::string xml = placeholderUnescape(placeholder.substr(6, placeholder.size() - 8));
  pugi::xml_document doc;
  if (!loadXml(doc, xml)) return std::nullopt;
  const auto dxf = doc.first_child();
  if (cellColor) {
    const auto fill = child(child(dxf, "fill"), "patternFill");
    if (!fill) return std::nullopt;
    // An empty string means "no fill", a readable colour that criterionXml writes back as
    // patternType none; nullopt instead leaves the filter unmodelled.
    if (attrText(fill, "patternType") == "none") return std::string();
    // bgColor is preferred, and fgColor is the fallback.
    auto c = rgbOf(child(fill, "bgColor"));
    if (c.empty()) c = rgbOf(child(fill, "fgColor"));
    if (c.empty()) return std::nullopt;
    return c;
  }
  auto c = rgbOf(child(child(dxf, "font"), "color"));
  if (c.empty()) return std::nullopt;
  return c;
}

FilterColumn columnFromXml(const pugi::xml_node& n) {
  FilterColumn c;
  // The printed XML lets filterToXml reproduce the column exactly, even for criteria the model
  // does not capture.
  c.xml = printed(n);
  // A missing or unparsable colId becomes -1, which filterFromXml rejects.
  c.colId = static_cast<std::int32_t>(parseNumber(attrText(n, "colId")).value_or(-1));
  const auto criterion = n.first_child();
  // Only the first child is examined; a column with no child gets no criterion fields from this
  // function.
  const std::string_view kind = criterion ? lname(criterion) : std::string_view();
  if (kind == "filters") {
    c.kind = FilterColumn::Kind::Values;
    c.blank = flag(criterion, "blank", false);
    for (const auto& f : children(criterion, "filter")) c.values.emplace_back(attrText(f, "val"));
    for (const auto& g : children(criterion, "dateGroupItem")) {
      DateGroup d;
      const std::string level = attrText(g, "dateTimeGrouping");
      bool known = false;
      for (std::size_t i = 0; i < std::size(kLevels); ++i) {
        if (kLevels[i] == level) d.grouping = static_cast<DateGroup::Level>(i), known = true;
      }
      // An unknown grouping marks the whole column Unknown, though the item is still kept.
      if (!known) c.kind = FilterColumn::Kind::Unknown;
      auto num = [&](std::string_view key, std::int32_t fallback) {
        return static_cast<std::int32_t>(parseNumber(attrText(g, key)).value_or(fallback));
      };
      // Absent attributes default to year 0, month 1, day 1, and 0 for the time fields.
      d.year = num("year", 0), d.month = num("month", 1), d.day = num("day", 1);
      d.hour = num("hour", 0), d.minute = num("minute", 0), d.second = num("second", 0);
      c.dateGroups.push_back(d);
    }
  } else if (kind == "customFilters") {
    c.kind = FilterColumn::Kind::Custom;
    c.matchAll = flag(criterion, "and", false);
    for (const auto& f : children(criterion, "customFilter")) {
      CustomComparison cmp;
      const std::string op = attrText(f, "operator");
      // An absent operator is accepted and leaves cmp.op as constructed; criterionXml likewise
      // writes no operator for Equal.
      bool known = op.empty();
      for (std::size_t i = 0; i < std::size(kOps); ++i) {
        if (kOps[i] == op) cmp.op = static_cast<CustomComparison::Op>(i), known = true;
      }
      if (!known) c.kind = FilterColumn::Kind::Unknown;
      cmp.value = attrText(f, "val");
      c.custom.push_back(std::move(cmp));
    }
    // Only one or two comparisons fit the model.
    if (c.custom.empty() || c.custom.size() > 2) c.kind = FilterColumn::Kind::Unknown;
  } else if (kind == "top10") {
    c.kind = FilterColumn::Kind::Top10;
    // top defaults to true and count to 10 when their attributes are absent.
    c.top = flag(criterion, "top", true);
    c.percent = flag(criterion, "percent", false);
    c.count = parseNumber(attrText(criterion, "val")).value_or(10);
  } else if (kind == "dynamicFilter") {
    c.kind = FilterColumn::Kind::Dynamic;
    c.dynamicType = attrText(criterion, "type");
    if (c.dynamicType.empty()) c.kind = FilterColumn::Kind::Unknown;
  } else if (kind == "colorFilter") {
    // cellColor defaults to true; if the colour cannot be read, the kind is not set to Color.
    c.cellColor = flag(criterion, "cellColor", true);
    if (auto colour = dxfColour(attrText(criterion, "dxfId"), c.cellColor)) {
      c.kind = FilterColumn::Kind::Color;
      c.color = *colour;
    }
  }
  return c;
}

// The start tag of an element's text (quotes may hold ">").
std::size_t startTagEnd(std::string_view xml) {
  char quote = 0;
  // Returns the index just past the first '>' outside quotes, or the whole length if there is
  // none: in `<a b=">">x` it returns 9.
  for (std::size_t i = 0; i < xml.size(); ++i) {
    const char ch = xml[i];
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '>') {
      return i + 1;
    }
  }
  return xml.size();
}

void appendAttr(std::string& x, std::string_view name, std::string_view value) {
  x += ' ';
  x += name;
  x += "=\"";
  escapeAttr(x, value);
  x += '"';
}

std::string criterionXml(const FilterColumn& c) {
  std::string x;
  switch (c.kind) {
    case FilterColumn::Kind::Values:
      x += "<filters";
      if (c.blank) x += " blank=\"1\"";
      // With no values and no dates the element is self-closing, keeping blank if set.
      if (c.values.empty() && c.dateGroups.empty()) {
        x += "/>";
        break;
      }
      x += ">";
      for (const auto& v : c.values) {
        x += "<filter";
        appendAttr(x, "val", v);
        x += "/>";
      }
      for (const auto& g : c.dateGroups) {
        x += "<dateGroupItem year=\"" + std::to_string(g.year) + "\"";
        const int level = static_cast<int>(g.grouping);
        // Only the fields up to the grouping are written: a month grouping (level 1) writes year
        // and month.
        if (level >= 1) x += " month=\"" + std::to_string(g.month) + "\"";
        if (level >= 2) x += " day=\"" + std::to_string(g.day) + "\"";
        if (level >= 3) x += " hour=\"" + std::to_string(g.hour) + "\"";
        if (level >= 4) x += " minute=\"" + std::to_string(g.minute) + "\"";
        if (level >= 5) x += " second=\"" + std::to_string(g.second) + "\"";
        x += " dateTimeGrouping=\"" + std::string(kLevels[level]) + "\"/>";
      }
      x += "</filters>";
      break;
    case FilterColumn::Kind::Custom:
      x += c.matchAll ? "<customFilters and=\"1\">" : "<customFilters>";
      for (const auto& cmp : c.custom) {
        x += "<customFilter";
        if (cmp.op != CustomComparison::Op::Equal) appendAttr(x, "operator", kOps[static_cast<int>(cmp.op)]);
        appendAttr(x, "val", cmp.value);
        x += "/>";
      }
      x += "</customFilters>";
      break;
    case FilterColumn::Kind::Top10:
      x += "<top10";
      if (!c.top) x += " top=\"0\"";
      if (c.percent) x += " percent=\"1\"";
      // numberText keeps a fractional count, such as a percentage, instead of truncating it.
      x += " val=\"" + numberText(c.count) + "\"/>";
      break;
    case FilterColumn::Kind::Dynamic:
      x += "<dynamicFilter";
      appendAttr(x, "type", c.dynamicType);
      x += "/>";
      break;
    case FilterColumn::Kind::Color: {
      // A "#RRGGBB" colour becomes "FFRRGGBB"; any other text, including the empty "no fill"
      // colour, gives an empty argb.
      const std::string argb = c.color.size() == 7 ? "FF" + c.color.substr(1) : std::string();
      std::string dxf;
      if (c.cellColor) {
        dxf = argb.empty() ? "<dxf><fill><patternFill patternType=\"none\"/></fill></dxf>"
                           : "<dxf><fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + argb + "\"/><bgColor rgb=\"" + argb +
                                 "\"/></patternFill></fill></dxf>";
      } else {
        // A font filter with no colour falls back to opaque black.
        dxf = "<dxf><font><color rgb=\"" + (argb.empty() ? std::string("FF000000") : argb) + "\"/></font></dxf>";
      }
      // Uses the same placeholder shape that dxfColour parses, so a written filter reads back the
      // same.
      x += "<colorFilter dxfId=\"@@dxf:" + placeholderEscape(dxf) + "@@\"";
      if (!c.cellColor) x += " cellColor=\"0\"";
      x += "/>";
      break;
    }
    // Unknown yields no text, so filterToXml drops the column unless it carries its own XML.
    case FilterColumn::Kind::Unknown: break;
  }
  return x;
}

}  // namespace

std::optional<kit::SheetFilter> filterFromXml(std::string_view carriedXml) {
  pugi::xml_document doc;
  // Each early return gives nullopt: XML that does not parse, a root other than autoFilter, a ref
  // that is absent, sheet-qualified or outside the grid, or a bad column.
  if (!loadXml(doc, carriedXml)) return std::nullopt;
  const auto root = doc.first_child();
  if (lname(root) != "autoFilter") return std::nullopt;
  auto ref = kit::parseA1(attrText(root, "ref"));
  if (!ref || !ref->sheetName.empty() || !ref->range.withinGrid()) return std::nullopt;
  kit::SheetFilter f;
  f.range = ref->range;
  for (const auto& a : root.attributes()) {
    if (std::string_view(a.name()) == "ref") continue;
    // Root attributes other than ref become ready-made attribute text that filterToXml appends
    // after the new ref.
    appendAttr(f.rootAttrs, a.name(), a.value());
  }
  for (const auto& n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    if (lname(n) != "filterColumn") {
      // Children other than filterColumn are kept raw and re-emitted after all the columns.
      f.extraXml += printed(n);
      continue;
    }
    FilterColumn c = columnFromXml(n);
    // A column outside the range, or given twice, has no place in the model.
    if (c.colId < 0 || c.colId >= f.range.columnCount() || f.column(c.colId)) return std::nullopt;
    f.columns.push_back(std::move(c));
  }
  // Columns are kept ordered by colId whatever order the file listed them in.
  std::sort(f.columns.begin(), f.columns.end(), [](const FilterColumn& a, const FilterColumn& b) { return a.colId < b.colId; });
  return f;
}

std::string filterToXml(const kit::SheetFilter& f) {
  std::string x = "<autoFilter ref=\"" + kit::formatA1(f.range) + "\"" + f.rootAttrs;
  // With neither columns nor extra children the element closes itself.
  if (f.columns.empty() && f.extraXml.empty()) return x + "/>";
  x += ">";
  for (const auto& c : f.columns) {
    if (!c.xml.empty()) {
      // As it came, at the column where it now is.
      const std::size_t end = startTagEnd(c.xml);
      x += withTagAttr(std::string_view(c.xml).substr(0, end), "colId", std::to_string(c.colId));
      x += std::string_view(c.xml).substr(end);
      continue;
    }
    const std::string criterion = criterionXml(c);
    // A column with no carried XML and no writable criterion is left out.
    if (criterion.empty()) continue;
    x += "<filterColumn colId=\"" + std::to_string(c.colId) + "\">" + criterion + "</filterColumn>";
  }
  x += f.extraXml;
  return x + "</autoFilter>";
}

void adoptFilteredRows(kit::Worksheet& sheet, const kit::SheetFilter& filter) {
  // A filter without criteria hid nothing, so the rows stay as they are.
  if (!filter.hasCriteria()) return;
  auto& rows = sheet.rowInfo();
  // Starts below startRow, the header row, and stops at endRow inclusive.
  for (std::int32_t r = filter.range.startRow + 1; r <= filter.range.endRow; ++r) {
    const kit::RowInfo* info = rows.find(r);
    if (!info || !info->hidden()) continue;
    kit::RowInfo next = *info;
    // Each hidden row in that span is rewritten with hd set to kAbsent and fh set to 1; rows
    // without info and rows that are not hidden stay untouched.
    next.hd = kit::kAbsent;
    next.fh = 1;
    rows.set(r, next);
  }
}

}  // namespace telvo::excel::detail
