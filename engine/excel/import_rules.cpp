// dataValidation and conditionalFormatting elements of a worksheet part, as
// the rule records of the SHEET_DATA_VALIDATION_PLUGIN and
// SHEET_CONDITIONAL_FORMATTING_PLUGIN resources.

#include "excel/import_detail.hpp"
#include "excel/limits.hpp"
#include "kit/json_util.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <unordered_map>

namespace telvo::excel::detail {

namespace {

// A quoted list ("a,b,c") as the JSON text of its items.
std::string listItemsJson(const std::string& f1) {
  json::array items;
  // Drops the first and last characters, which the caller has checked are quotes, and splits at
  // every comma with no trimming. For example, "a,b,,c" in quotes gives ["a","b","","c"], and ""
  // in quotes gives [""].
  const auto inner = std::string_view(f1).substr(1, f1.size() - 2);
  std::size_t i = 0;
  for (;;) {
    const auto comma = inner.find(',', i);
    items.emplace_back(inner.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
    if (comma == std::string_view::npos) break;
    i = comma + 1;
  }
  return json::serialize(items);
}

// The rule fields shared by every range of a validation; nothing for an unknown type.
std::optional<json::object> validationBase(const std::string& a, const std::string& f1, const std::optional<std::string>& f2) {
  // No type is "any value": such a rule only shows its input message.
  const auto type = attr(a, "type").empty() || attr(a, "type") == "none" ? std::string("any") : attr(a, "type");
  json::object base;
  base["type"] = type;
  json::object extras;
  // Each listed attribute present on the element is kept under "xlsx" with its value. findAttr
  // only tests whether the attribute is present.
  for (auto key : kValidationAttributes) {
    std::string_view raw;
    if (findAttr(a, key, raw)) extras[key] = attr(a, key);
  }
  base["xlsx"] = std::move(extras);
  if (type == "list") {
    // A quoted literal list becomes the JSON text of its items. Any other formula1, such as a
    // range, is kept as written.
    base["formula1"] = f1.size() >= 2 && f1.front() == '"' && f1.back() == '"' ? listItemsJson(f1) : f1;
    // The file's showDropDown="1" hides the in-cell arrow (the attribute reads backwards).
    const auto hide = attr(a, "showDropDown");
    // A missing attribute, or any value other than "1" or "true", shows the arrow.
    base["showDropDown"] = !(hide == "1" || hide == "true");
  } else if (type == "whole" || type == "decimal" || type == "date" || type == "time" || type == "textLength") {
    base["formula1"] = f1;
    if (f2) base["formula2"] = *f2;
    const auto op = attr(a, "operator");
    // A rule with no operator is read as "between".
    base["operator"] = op.empty() ? "between" : op;
  } else if (type == "custom") {
    base["formula1"] = f1;
  } else if (type != "any") {
    return std::nullopt;
  }
  return base;
}

// Formulas of the element just started (its `formula` or `formula1`/`formula2` children).
template <class F>
void readFormulas(XmlScanner& sc, std::string_view element, F&& onFormula) {
  // A self-closing element has no children, so the scanner just steps past it. Otherwise tokens
  // are read until the element's own end tag. Children that `onFormula` rejects are skipped whole,
  // and end of input throws.
  if (sc.selfClosing()) {
    sc.next();
    return;
  }
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) throw XmlError("unterminated " + std::string(element));
    if (t == XmlToken::End && localName(sc.name()) == element) return;
    if (t != XmlToken::Start) continue;
    const auto n = localName(sc.name());
    if (!onFormula(n) && !sc.selfClosing()) sc.skipElement();
  }
}

}  // namespace

void SheetReader::readValidation(XmlScanner& sc, SheetResult& out) {
  // Kept as an owned copy for use after the children have been scanned.
  const std::string a(sc.attrs());
  std::string f1;
  // Left empty rather than set to an empty string when there is no formula2, so only a present
  // formula2 is written.
  std::optional<std::string> f2;
  readFormulas(sc, "dataValidation", [&](std::string_view n) {
    if (n == "formula1") f1 = sc.elementText();
    else if (n == "formula2") f2 = sc.elementText();
    else return false;
    return true;
  });
  if (auto base = validationBase(a, f1, f2)) addValidationRules(*base, attr(a, "sqref"), out);
}

// Each cell becomes its own rule; very large blocks stay one rule.
void SheetReader::addValidationRules(const json::object& given, std::string_view sqref, SheetResult& out) {
  // The cells of one file element keep a mark, so that they are written back as that one element.
  json::object base = given;
  // Every rule from this element carries the count of validations made before it. For example, if
  // 5 rules already exist, all the cells of this element get 5.
  base["xlsxGroup"] = static_cast<std::int64_t>(out.validations.size());
  std::size_t made = 0;
  for (auto part : splitSpaces(sqref)) {
    const auto colon = part.find(':');
    // When the whole part does not parse, the text before its colon is tried as a single cell. A
    // part that fails both ways is dropped.
    auto range = parseRangeRef(part);
    if (!range) {
      if (auto first = parseRangeRef(part.substr(0, colon))) range = first;
      else continue;
    }
    // For example, A1:C4 gives 4 rows × 3 columns = 12 cells.
    const auto cells = static_cast<std::size_t>(range->rowCount()) * static_cast<std::size_t>(range->columnCount());
    // `made` counts the cells already split into single-cell rules across this element's parts. A
    // part that would take the total past kMaxRuleCells stays one rule over its whole range and
    // does not add to `made`.
    if (made + cells > limits::kMaxRuleCells) {
      json::object rule = base;
      rule["uid"] = ids_.next("dv");
      rule["ranges"] = json::array{kit::rangeToJson(*range)};
      out.validations.push_back(std::move(rule));
      continue;
    }
    // Each cell gets a copy of the base with its own uid and a one-cell range.
    for (auto r = range->startRow; r <= range->endRow; ++r) {
      for (auto c = range->startColumn; c <= range->endColumn; ++c, ++made) {
        json::object rule = base;
        rule["uid"] = ids_.next("dv");
        rule["ranges"] = json::array{kit::rangeToJson(kit::CellRange::cell(r, c))};
        out.validations.push_back(std::move(rule));
      }
    }
  }
}

namespace {

/// A threshold of a scale, bar or icon set: {type, value} (value a number when it reads as one).
json::object thresholdJson(std::string_view attrs) {
  // A `val` that parses becomes a number, and any other text, such as a formula, is kept as text.
  // A missing `val` leaves no "value" key.
  json::object t{{"type", attr(attrs, "type")}};
  const auto val = attr(attrs, "val");
  if (!val.empty()) {
    if (auto n = parseNumber(val)) t["value"] = kit::numberValue(*n);
    else t["value"] = val;
  }
  return t;
}

/// "#RRGGBB" of a <color rgb="AARRGGBB"/>; empty for theme and indexed colours.
std::string colorOf(std::string_view attrs) {
  // Values shorter than six characters give an empty string. Otherwise the last six are used,
  // dropping any alpha: "FF00FF00" gives "#00FF00".
  const auto rgb = attr(attrs, "rgb");
  if (rgb.size() < 6) return {};
  return "#" + std::string(rgb.substr(rgb.size() - 6));
}

// A missing attribute gives `fallback`. Otherwise only "1" or "true" count as true.
bool flag(std::string_view attrs, std::string_view name, bool fallback) {
  const auto v = attr(attrs, name);
  if (v.empty()) return fallback;
  return v == "1" || v == "true";
}

}  // namespace

// The children of a cfRule's dataBar, colorScale or iconSet element.
void SheetReader::readRuleScale(XmlScanner& sc, const std::string& element, json::object& rule) {
  // Collects the cfvo attribute text and the colours in document order. Every other child is
  // skipped whole.
  const std::string a(sc.attrs());
  json::array thresholds, colors;
  if (!sc.selfClosing()) {
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated " + element);
      if (t == XmlToken::End && localName(sc.name()) == element) break;
      if (t != XmlToken::Start) continue;
      const auto n = localName(sc.name());
      if (n == "cfvo") thresholds.push_back(json::object{{"attrs", std::string(sc.attrs())}});
      else if (n == "color") colors.emplace_back(colorOf(sc.attrs()));
      if (!sc.selfClosing()) sc.skipElement();
    }
  } else {
    sc.next();
  }
  // Missing thresholds default to "min" for index 0 and "max" for any later index.
  auto thresholdAt = [&](std::size_t i) {
    return i < thresholds.size() ? thresholdJson(thresholds[i].at("attrs").as_string()) : json::object{{"type", i ? "max" : "min"}};
  };
  if (element == "dataBar") {
    // Defaults are minLength 10, maxLength 90 and a shown value. Gradient and axis position are
    // fixed here, and the first colour is used as the positive colour when it is not empty.
    json::object cfg{{"min", thresholdAt(0)}, {"max", thresholdAt(1)},
                     {"minLength", kit::numberValue(parseNumber(attr(a, "minLength")).value_or(10))},
                     {"maxLength", kit::numberValue(parseNumber(attr(a, "maxLength")).value_or(90))},
                     {"isShowValue", flag(a, "showValue", true)}, {"isGradient", true}, {"axisPosition", "automatic"}};
    if (!colors.empty() && !colors[0].as_string().empty()) cfg["positiveColor"] = colors[0];
    rule = {{"type", "dataBar"}, {"config", std::move(cfg)}};
  } else if (element == "colorScale") {
    json::array stops;
    // Thresholds and colours are paired by index. When one list is longer, its extra entries are
    // dropped.
    for (std::size_t i = 0; i < thresholds.size() && i < colors.size(); ++i) {
      stops.push_back(json::object{{"value", thresholdAt(i)}, {"color", colors[i]}});
    }
    rule = {{"type", "colorScale"}, {"config", std::move(stops)}};
  } else {
    // A cfvo without `gte` counts as greater-than-or-equal. The set defaults to "3TrafficLights1".
    json::array cfg;
    for (std::size_t i = 0; i < thresholds.size(); ++i) {
      const auto ta = thresholds[i].at("attrs").as_string();
      cfg.push_back(json::object{{"value", thresholdAt(i)}, {"operator", flag(ta, "gte", true) ? "greaterThanOrEqual" : "greaterThan"}});
    }
    const auto set = attr(a, "iconSet");
    rule = {{"type", "iconSet"}, {"iconSet", set.empty() ? std::string("3TrafficLights1") : std::string(set)},
            {"reverse", flag(a, "reverse", false)}, {"isShowValue", flag(a, "showValue", true)}, {"config", std::move(cfg)}};
  }
}

// The rule record of a cfRule; nothing for kinds that are not read.
std::optional<json::object> SheetReader::conditionalRule(const std::string& a, const std::vector<std::string>& formulas,
                                                         std::optional<json::object> scale) {
  // Maps a cfRule's type and attributes onto a rule record, and returns nothing for types not
  // listed.
  const auto type = attr(a, "type");
  json::object rule;
  if (type == "cellIs") {
    static const std::string_view kOps[] = {"greaterThan", "greaterThanOrEqual", "lessThan", "lessThanOrEqual",
                                            "between",     "notBetween",         "equal",    "notEqual"};
    auto op = attr(a, "operator");
    // An operator outside the eight known names falls back to "greaterThan".
    if (std::find(std::begin(kOps), std::end(kOps), op) == std::end(kOps)) op = "greaterThan";
    json::array values;
    for (const auto& f : formulas) {
      // Formulas that read as numbers become numbers, and the rest stay as formula text.
      if (auto n = parseNumber(f)) values.push_back(kit::numberValue(*n));
      else values.emplace_back(f);
    }
    rule = {{"type", "highlightCell"}, {"subType", "number"}, {"operator", op}, {"value", std::move(values)}};
  } else if (type == "containsText" || type == "notContainsText" || type == "beginsWith" || type == "endsWith") {
    rule = {{"type", "highlightCell"}, {"subType", type}, {"text", attr(a, "text")}};
  } else if (type == "timePeriod") {
    rule = {{"type", "highlightCell"}, {"subType", "timePeriod"}, {"operator", attr(a, "timePeriod")}};
  } else if (type == "containsBlanks" || type == "notContainsBlanks" || type == "containsErrors" || type == "notContainsErrors") {
    rule = {{"type", "highlightCell"}, {"subType", type}};
  } else if (type == "expression") {
    // An expression rule without a formula is dropped.
    if (formulas.empty()) return std::nullopt;
    rule = {{"type", "formula"}, {"formula", formulas.front()}};
  } else if (type == "duplicateValues" || type == "uniqueValues") {
    rule = {{"type", type}};
  } else if (type == "top10") {
    rule = {{"type", "rank"}, {"value", kit::numberValue(parseNumber(attr(a, "rank")).value_or(10))},
            {"isPercent", flag(a, "percent", false)}, {"isBottom", flag(a, "bottom", false)}};
  } else if (type == "aboveAverage") {
    // `aboveAverage` defaults to true and `equalAverage` to false. For example, aboveAverage="0"
    // with equalAverage="1" gives "lessThanOrEqual".
    const bool above = flag(a, "aboveAverage", true), equal = flag(a, "equalAverage", false);
    rule = {{"type", "average"},
            {"operator", above ? (equal ? "greaterThanOrEqual" : "greaterThan") : (equal ? "lessThanOrEqual" : "lessThan")},
            {"stdDev", kit::numberValue(parseNumber(attr(a, "stdDev")).value_or(0))}};
  } else if ((type == "dataBar" || type == "colorScale" || type == "iconSet") && scale) {
    return scale;
  } else {
    return std::nullopt;
  }
  // The style is attached only when dxfId is a number inside the range of `styles_.dxfs` and the
  // style it names is not empty.
  if (auto dxf = parseNumber(attr(a, "dxfId")); dxf && *dxf >= 0 && *dxf < static_cast<double>(styles_.dxfs.size())) {
    const auto& st = styles_.dxfs[static_cast<std::size_t>(*dxf)];
    if (!st.empty()) rule["style"] = st;
  }
  return rule;
}

void SheetReader::readConditionalFormatting(XmlScanner& sc, SheetResult& out) {
  json::array ranges;
  // Each space-separated part loses its '$' signs before parsing, and parts that do not parse are
  // dropped. The rules are still added when no range is left.
  const auto sqref = attr(sc.attrs(), "sqref");
  for (auto part : splitSpaces(sqref)) {
    std::string clean;
    for (char c : part) {
      if (c != '$') clean.push_back(c);
    }
    // Single cells are accepted too: the export writes one-cell ranges that way.
    if (auto r = parseRangeRef(clean)) ranges.push_back(kit::rangeToJson(*r));
  }
  // A self-closing block has no rules, so the scanner just steps past it.
  if (sc.selfClosing()) {
    sc.next();
    return;
  }
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) throw XmlError("unterminated conditionalFormatting");
    if (t == XmlToken::End && localName(sc.name()) == "conditionalFormatting") return;
    // Children other than cfRule are skipped whole.
    if (t != XmlToken::Start || localName(sc.name()) != "cfRule") {
      if (t == XmlToken::Start && !sc.selfClosing()) sc.skipElement();
      continue;
    }
    const std::string a(sc.attrs());
    std::vector<std::string> formulas;
    std::optional<json::object> scale;
    std::string extId;
    readFormulas(sc, "cfRule", [&](std::string_view n) {
      if (n == "formula") {
        formulas.push_back(sc.elementText());
        return true;
      }
      if (n == "dataBar" || n == "colorScale" || n == "iconSet") {
        // If a cfRule holds more than one scale element, each one replaces the one before it.
        scale.emplace();
        readRuleScale(sc, std::string(n), *scale);
        return true;
      }
      if (n == "extLst" && !sc.selfClosing()) {
        // The id that ties the rule to its 2010 extension (data bar details).
        for (;;) {
          const auto t = sc.next();
          if (t == XmlToken::Eof) throw XmlError("unterminated extLst");
          if (t == XmlToken::End && localName(sc.name()) == "extLst") break;
          if (t == XmlToken::Start && localName(sc.name()) == "id") extId = sc.elementText();
        }
        return true;
      }
      return false;
    });
    auto rule = conditionalRule(a, formulas, std::move(scale));
    if (!rule) continue;
    // Lets readExtensionRules find this rule and merge its extension's details into it.
    if (!extId.empty()) (*rule)["x14id"] = extId;
    // A missing priority becomes 1e9, so the rule sorts after every numbered one.
    addConditionalEntry(std::move(*rule), ranges, parseNumber(attr(a, "priority")).value_or(1e9), flag(a, "stopIfTrue", false), out);
  }
}

// Rules are kept in priority order (the file's numbers; equal or missing ones in file order).
void SheetReader::addConditionalEntry(json::object rule, json::array ranges, double priority, bool stopIfTrue, SheetResult& out,
                                      bool fromExtension) {
  // `cfPriority_` runs in step with `out.conditionalFormats`, one priority per entry, and both
  // must be changed together. The new entry goes after the last entry whose priority is not
  // greater. With priorities [1,3,3], a new 3 lands at index 3 and a new 2 at index 1.
  json::object entry{{"cfId", ids_.next("cf")}, {"ranges", std::move(ranges)}, {"stopIfTrue", stopIfTrue}, {"rule", std::move(rule)}};
  // Written back by the file's own extension list while the sheet carries it.
  if (fromExtension) entry["fromExtension"] = true;
  auto at = out.conditionalFormats.size();
  while (at > 0 && cfPriority_[at - 1] > priority) --at;
  out.conditionalFormats.insert(out.conditionalFormats.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  cfPriority_.insert(cfPriority_.begin() + static_cast<std::ptrdiff_t>(at), priority);
}

namespace {

// Returns the first element child with this local name, whatever its prefix, or a null node when
// there is none.
pugi::xml_node childNamed(const pugi::xml_node& n, std::string_view local) {
  for (auto c : n.children()) {
    if (c.type() == pugi::node_element && localName(c.name()) == local) return c;
  }
  return {};
}

/// A 2010 threshold: {type, value} with the value from its formula child.
json::object extThreshold(const pugi::xml_node& cfvo) {
  // The value comes from the text of the `f` child: a number when it parses, else the text as is.
  // A missing child leaves no value.
  json::object t{{"type", cfvo.attribute("type").value()}};
  if (auto f = childNamed(cfvo, "f")) {
    const std::string text = f.text().get();
    if (auto n = parseNumber(text)) t["value"] = kit::numberValue(*n);
    else t["value"] = text;
  }
  return t;
}

// Uses the last six characters of `rgb`, or gives an empty string when it is shorter than that.
std::string extColour(const pugi::xml_node& c) {
  const std::string rgb = c.attribute("rgb").value();
  return rgb.size() >= 6 ? "#" + rgb.substr(rgb.size() - 6) : std::string();
}

}  // namespace

// Parses the extension list without doctypes and does nothing when it fails to load. Then it
// collects every conditionalFormatting block found under any extension's conditionalFormattings.
void SheetReader::readExtensionRules(std::string_view extLst, SheetResult& out) {
  pugi::xml_document doc;
  if (!doc.load_buffer(extLst.data(), extLst.size(), pugi::parse_default & ~pugi::parse_doctype)) return;
  std::vector<pugi::xml_node> blocks;
  for (auto ext : doc.document_element().children()) {
    if (auto list = childNamed(ext, "conditionalFormattings")) {
      for (auto cf : list.children()) {
        if (localName(cf.name()) == "conditionalFormatting") blocks.push_back(cf);
      }
    }
  }
  // Rules read before, by the id that pairs them with their extension; new
  // rules join the list after the walk so that these stay valid.
  std::unordered_map<std::string, json::object*> byId;
  // When two earlier rules share an id, only the first is kept in the map.
  for (auto& e : out.conditionalFormats) {
    auto& r = e.as_object()["rule"].as_object();
    if (const auto* x = r.if_contains("x14id"); x && x->is_string()) byId.emplace(std::string(x->get_string()), &r);
  }
  struct Added {
    json::object rule;
    json::array ranges;
    double priority;
    bool stop;
  };
  std::vector<Added> added;
  for (const auto& block : blocks) {
    json::array ranges;
    // The block's ranges come from its `sqref` child's text, with '$' signs removed. A block with
    // no range that parses is skipped.
    for (auto part : splitSpaces(childNamed(block, "sqref").text().get())) {
      std::string clean;
      for (char c : part) {
        if (c != '$') clean.push_back(c);
      }
      if (auto r = parseRangeRef(clean)) ranges.push_back(kit::rangeToJson(*r));
    }
    if (ranges.empty()) continue;
    for (auto rule : block.children()) {
      if (localName(rule.name()) != "cfRule") continue;
      const std::string type = rule.attribute("type").value(), id = rule.attribute("id").value();
      // A data bar whose id matches a rule read earlier updates that rule's config in place,
      // overriding values from the main part. Otherwise it becomes a new rule.
      if (type == "dataBar") {
        const auto bar = childNamed(rule, "dataBar");
        const auto found = id.empty() ? byId.end() : byId.find(id);
        json::object* target = found == byId.end() ? nullptr : found->second;
        json::object fresh{{"type", "dataBar"}, {"config", json::object{}}};
        auto& cfg = (target ? *target : fresh)["config"].as_object();
        // Here the defaults are 0 and 100, and gradient stays on unless it is "0".
        cfg["minLength"] = kit::numberValue(bar.attribute("minLength").as_double(0));
        cfg["maxLength"] = kit::numberValue(bar.attribute("maxLength").as_double(100));
        cfg["isGradient"] = std::string(bar.attribute("gradient").value()) != "0";
        const std::string axis = bar.attribute("axisPosition").value();
        cfg["axisPosition"] = axis.empty() ? std::string("automatic") : axis;
        int k = 0;
        for (auto c : bar.children()) {
          const auto n = localName(c.name());
          // The first cfvo sets "min". Each later one sets "max", with the last one winning.
          if (n == "cfvo") cfg[k++ == 0 ? "min" : "max"] = extThreshold(c);
          else if (n == "negativeFillColor" && !extColour(c).empty()) cfg["negativeColor"] = extColour(c);
          else if (n == "axisColor" && !extColour(c).empty()) cfg["axisColor"] = extColour(c);
          else if (n == "fillColor" && !extColour(c).empty()) cfg["positiveColor"] = extColour(c);
        }
        // New data bars never stop later rules.
        if (!target) added.push_back({std::move(fresh), ranges, rule.attribute("priority").as_double(1e9), false});
      } else if (type == "iconSet") {
        const auto set = childNamed(rule, "iconSet");
        json::array cfg;
        for (auto c : set.children()) {
          if (localName(c.name()) != "cfvo") continue;
          // Only gte="0" gives "greaterThan".
          cfg.push_back(json::object{{"value", extThreshold(c)},
                                     {"operator", std::string(c.attribute("gte").value()) == "0" ? "greaterThan" : "greaterThanOrEqual"}});
        }
        const std::string name = set.attribute("iconSet").value();
        json::object r{{"type", "iconSet"}, {"iconSet", name.empty() ? std::string("3TrafficLights1") : name},
                       {"reverse", std::string(set.attribute("reverse").value()) == "1"},
                       {"isShowValue", std::string(set.attribute("showValue").value()) != "0"}, {"config", std::move(cfg)}};
        added.push_back({std::move(r), ranges, rule.attribute("priority").as_double(1e9), false});
      } else {
        // Rules whose formulas read other sheets: the main part cannot hold them.
        std::vector<std::string> formulas;
        // Each `f` child is taken as one formula, in order.
        for (auto c : rule.children()) {
          if (localName(c.name()) == "f") formulas.emplace_back(c.text().get());
        }
        std::string a;
        // The attributes are rebuilt as name="value" pairs separated by spaces, so that
        // conditionalRule can read them as it reads the main part's attributes, including dxfId.
        for (auto at : rule.attributes()) a += std::string(at.name()) + "=\"" + at.value() + "\" ";
        auto r = conditionalRule(a, formulas, std::nullopt);
        if (!r) continue;
        // An inline dxf style, when it is not empty, replaces any style found through dxfId.
        if (auto dxf = childNamed(rule, "dxf")) {
          if (auto st = dxfStyleOf(dxf); !st.empty()) (*r)["style"] = std::move(st);
        }
        added.push_back({std::move(*r), ranges, rule.attribute("priority").as_double(1e9), std::string(rule.attribute("stopIfTrue").value()) == "1"});
      }
    }
  }
  // Entries join only now, after the walk over `byId` is finished. Each is marked as coming from
  // the extension.
  for (auto& a : added) addConditionalEntry(std::move(a.rule), std::move(a.ranges), a.priority, a.stop, out, true);
}

}  // namespace telvo::excel::detail
