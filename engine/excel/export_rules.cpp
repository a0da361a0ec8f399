// conditionalFormatting and dataValidations of a sheet part, from the
// workbook's conditional-format and data-validation records.

#include "excel/export_detail.hpp"
#include "kit/cond_format.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace telvo::excel::detail {

namespace {

// The rule list of a sheet in a map by sheet id.
template <typename T>
const std::vector<T>* sheetList(const std::map<std::string, std::vector<T>>& bySheet, const std::string& sheetId) {
  // Returns a pointer into the map, or null when the sheet has no records; callers treat null as
  // nothing to write.
  auto it = bySheet.find(sheetId);
  return it == bySheet.end() ? nullptr : &it->second;
}

// A text rule as the formula Excel evaluates for it, relative to the first cell.
std::string textRuleFormula(std::string_view sub, std::string_view text, const std::string& a1) {
  // Quotes the text as a formula string literal by doubling embedded quotes: a"b becomes "a""b".
  std::string quoted = "\"";
  for (char c : text) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted += "\"";
  // Each form tests the anchor cell a1, e.g. containsText x on B2 gives
  // NOT(ISERROR(SEARCH("x",B2))); SEARCH ignores case.
  if (sub == "containsText") return "NOT(ISERROR(SEARCH(" + quoted + "," + a1 + ")))";
  if (sub == "notContainsText") return "ISERROR(SEARCH(" + quoted + "," + a1 + "))";
  if (sub == "beginsWith") return "LEFT(" + a1 + ",LEN(" + quoted + "))=" + quoted;
  // Any other sub gets the endsWith form; the caller passes only the four text subtypes.
  return "RIGHT(" + a1 + ",LEN(" + quoted + "))=" + quoted;
}

// A rule value or formula as text (numbers in their shortest form).
std::optional<std::string> valueText(const json::value* f) {
  // Strings come back unchanged and numbers go through numberText; anything asNumber cannot read
  // gives nullopt.
  if (!f) return std::nullopt;
  if (f->is_string()) return std::string(f->get_string());
  if (auto n = kit::asNumber(f)) return numberText(*n);
  return std::nullopt;
}

// A list validation's items as one quoted list.
std::string listFormula(const kit::DataValidation& v) {
  // Without parsed items, the stored formula1 is used as it is, or an empty string when it is
  // missing or unreadable.
  if (!v.listItems) return valueText(v.rest.if_contains("formula1")).value_or("");
  std::string joined;
  for (const auto& item : *v.listItems) {
    // Items are comma-joined inside one pair of quotes, e.g. ["Yes",2] gives "Yes,2"; an item that
    // is neither string nor number adds no text of its own.
    if (!joined.empty()) joined += ",";
    if (item.is_string()) joined += item.get_string();
    else if (auto n = kit::asNumber(&item)) joined += numberText(*n);
  }
  return "\"" + joined + "\"";
}

// One dataValidation element; empty for a type that is not written.
std::string validationXml(const kit::DataValidation& v) {
  const auto& r = v.rest;
  const std::string type = v.type.value_or("");
  auto ranges = kit::rangesFromJson(r.if_contains("ranges"));
  // A validation without ranges has nowhere to apply and is not written.
  if (ranges.empty()) return {};
  const std::string sqref = sqrefText(ranges);
  std::string f1, op;
  std::optional<std::string> f2;
  if (type == "list") {
    f1 = listFormula(v);
  } else if (type == "whole" || type == "decimal" || type == "date" || type == "time" || type == "textLength") {
    f1 = valueText(r.if_contains("formula1")).value_or("");
    f2 = valueText(r.if_contains("formula2"));
    op = v.operatorName.value_or("between");
  } else if (type == "custom") {
    f1 = valueText(r.if_contains("formula1")).value_or("");
  } else if (type != "any" || !r.contains("xlsx")) {
    return {};  // "any value" is worth writing only for the file's input message
  }
  std::string body = type == "any" ? std::string("<dataValidation") : "<dataValidation type=\"" + type + "\"";
  if (!op.empty()) body += " operator=\"" + escapedAttr(op) + "\"";
  // The file's own flags and messages when it had them; blanks allowed otherwise.
  const auto* extras = r.if_contains("xlsx");
  // With extras present, only the listed attribute names with string values are copied, escaped;
  // otherwise allowBlank="1" is the only flag.
  if (extras && extras->is_object()) {
    // Only the names the reader takes: a stranger's record cannot write markup.
    for (auto key : kValidationAttributes) {
      const auto* value = extras->get_object().if_contains(key);
      if (value && value->is_string()) body += " " + std::string(key) + "=\"" + escapedAttr(std::string(value->get_string())) + "\"";
    }
  } else {
    body += " allowBlank=\"1\"";
  }
  // The file attribute has an inverted sense: showDropDown="1" hides the in-cell arrow, so it is
  // written only when the record explicitly turns the drop-down off.
  if (type == "list" && r.contains("showDropDown") && !kit::truthy(r.if_contains("showDropDown"))) body += " showDropDown=\"1\"";
  // An any rule has no formula children and closes as an empty element.
  if (type == "any") return body + " sqref=\"" + sqref + "\"/>";
  body += " sqref=\"" + sqref + "\"><formula1>" + escapedText(f1) + "</formula1>";
  if (f2) body += "<formula2>" + escapedText(*f2) + "</formula2>";
  body += "</dataValidation>";
  return body;
}

}  // namespace

namespace {

/// Joins blocks that touch edge to edge into larger ones: first runs down a
/// column span, then runs along a row span.
std::vector<kit::CellRange> coalesced(std::vector<kit::CellRange> ranges) {
  // Pass 0 sorts by column span, then start row, and extends blocks downward; pass 1 sorts by row
  // span, then start column, and extends sideways. Example: A1:A2, A3:A4 and B1:B4 become A1:A4
  // and B1:B4 in pass 0, then A1:B4 in pass 1.
  for (int pass = 0; pass < 2; ++pass) {
    const bool down = pass == 0;
    std::sort(ranges.begin(), ranges.end(), [down](const kit::CellRange& a, const kit::CellRange& b) {
      return down ? std::tie(a.startColumn, a.endColumn, a.startRow) < std::tie(b.startColumn, b.endColumn, b.startRow)
                  : std::tie(a.startRow, a.endRow, a.startColumn) < std::tie(b.startRow, b.endRow, b.startColumn);
    });
    std::vector<kit::CellRange> out;
    for (const auto& r : ranges) {
      if (!out.empty()) {
        auto& last = out.back();
        // The +1 accepts blocks that touch as well as blocks that overlap; max keeps the farther
        // end when one block lies inside another.
        if (down && last.startColumn == r.startColumn && last.endColumn == r.endColumn && last.endRow + 1 >= r.startRow) {
          last.endRow = std::max(last.endRow, r.endRow);
          continue;
        }
        if (!down && last.startRow == r.startRow && last.endRow == r.endRow && last.endColumn + 1 >= r.startColumn) {
          last.endColumn = std::max(last.endColumn, r.endColumn);
          continue;
        }
      }
      out.push_back(r);
    }
    ranges = std::move(out);
  }
  // The result is ordered top to bottom, then left to right, so the sqref comes out in a fixed
  // order.
  std::sort(ranges.begin(), ranges.end(), [](const kit::CellRange& a, const kit::CellRange& b) {
    return std::tie(a.startRow, a.startColumn) < std::tie(b.startRow, b.startColumn);
  });
  return ranges;
}

/// The cells of one file element, read cell by cell and still equal, go back
/// as the one element they were; every other rule stays its own element.
std::vector<kit::DataValidation> mergedRules(const std::vector<kit::DataValidation>& list) {
  std::vector<kit::DataValidation> out;
  std::map<std::string, std::size_t> byKey;
  std::vector<std::vector<kit::CellRange>> cells;
  for (const auto& v : list) {
    // The key is the whole record serialised without its ranges, so rules that differ only in
    // where they apply share a key; for grouped file rules the uid is dropped as well, letting
    // cells split from one element rejoin.
    auto body = kit::toJson(v);
    if (body.contains("xlsxGroup")) body.erase("uid");
    body.erase("ranges");
    const auto key = json::serialize(body);
    auto ranges = kit::rangesFromJson(v.rest.if_contains("ranges"));
    // emplace keeps the first record's index; later duplicates only add their ranges, so the
    // output order follows first appearance.
    auto [it, fresh] = byKey.emplace(key, out.size());
    if (fresh) {
      out.push_back(v);
      cells.push_back(std::move(ranges));
    } else {
      auto& to = cells[it->second];
      to.insert(to.end(), ranges.begin(), ranges.end());
    }
  }
  // Each merged rule's collected ranges are coalesced and written back over its ranges field.
  for (std::size_t i = 0; i < out.size(); ++i) {
    json::array ranges;
    for (const auto& r : coalesced(std::move(cells[i]))) ranges.push_back(kit::rangeToJson(r));
    out[i].rest["ranges"] = std::move(ranges);
  }
  return out;
}

}  // namespace

std::string Exporter::dataValidations(const kit::Worksheet& sheet) const {
  const auto* given = sheetList(records_.validations, sheet.id());
  if (!given) return {};
  // Rules are merged before writing, so records that differ only in their cells come out as one
  // dataValidation element.
  const auto merged = mergedRules(*given);
  const auto* list = &merged;
  std::string body;
  int count = 0;
  // Only rules for which validationXml yields markup are counted, so count matches the children
  // written; a sheet with none writes nothing.
  for (const auto& v : *list) {
    auto one = validationXml(v);
    if (one.empty()) continue;
    body += one;
    ++count;
  }
  if (!count) return {};
  return "<dataValidations count=\"" + std::to_string(count) + "\">" + body + "</dataValidations>";
}

namespace {

/// <cfvo type val gte/> of a threshold record.
std::string cfvoXml(const json::value* t, std::string_view fallback, std::optional<bool> gte = std::nullopt) {
  // fallback is the type used when the record names none; autoMin and autoMax are mapped after
  // that choice.
  std::string type(fallback);
  std::string val;
  if (t && t->is_object()) {
    if (auto ty = kit::stringField(t->get_object(), "type")) type = std::string(*ty);
    if (auto v = valueText(t->get_object().if_contains("value"))) val = *v;
  }
  // autoMin/autoMax are the extension's; the main element writes min/max.
  if (type == "autoMin") type = "min";
  if (type == "autoMax") type = "max";
  std::string x = "<cfvo type=\"" + escapedAttr(type) + "\"";
  if (!val.empty()) x += " val=\"" + escapedAttr(val) + "\"";
  // gte="0" is written only when the caller passes an explicit false; nullopt and true leave the
  // attribute off.
  if (gte && !*gte) x += " gte=\"0\"";
  return x + "/>";
}

/// <color rgb="FFRRGGBB"/>; empty when the colour is unreadable.
std::string colorXml(std::string_view color) {
  // Drops the first character of the normalised colour and prefixes FF for full alpha, so a
  // normalised value whose remaining text is 638EC6 gives FF638EC6.
  const auto c = kit::normaliseColor(color);
  if (c.empty()) return {};
  return "<color rgb=\"FF" + c.substr(1) + "\"/>";
}

}  // namespace

// One cfRule element; empty when the rule is not written.
std::string Exporter::conditionalRule(const kit::ConditionalRule& rule, const kit::CellRange& first, int& priority, bool stopIfTrue) {
  // Operators accepted for cellIs; any other operator falls back to greaterThan.
  static const std::set<std::string> kOps = {"greaterThan", "greaterThanOrEqual", "lessThan", "lessThanOrEqual",
                                             "between",     "notBetween",         "equal",    "notEqual"};
  const auto& r = rule.rest;
  const std::string type = rule.type.value_or("");
  const std::string sub = rule.subType.value_or("");
  json::object style;
  if (const auto* s = r.if_contains("style"); s && s->is_object()) style = s->get_object();
  std::string a1;
  // a1 is the top-left cell of the first range, and every generated formula is relative to it.
  appendCellRef(a1, first.startRow, first.startColumn);
  // head is reached only once a rule is sure to be written, so the shared priority counter rises
  // by exactly one per written rule; dxf rules also register their style with styles_ to get a
  // dxfId.
  auto head = [&](std::string_view fileType, bool dxf) {
    std::string x = "<cfRule type=\"" + std::string(fileType) + "\"";
    if (dxf) x += " dxfId=\"" + std::to_string(styles_.dxf(style)) + "\"";
    x += " priority=\"" + std::to_string(++priority) + "\"";
    if (stopIfTrue) x += " stopIfTrue=\"1\"";
    return x;
  };
  auto formulaXml = [](std::string_view f) {
    // A leading = is stripped, because formula elements hold the formula without it.
    if (!f.empty() && f.front() == '=') f.remove_prefix(1);
    return "<formula>" + escapedText(std::string(f)) + "</formula>";
  };
  if (type == "highlightCell" && sub == "number") {
    std::string op = rule.operatorName.value_or("greaterThan");
    if (!kOps.count(op)) op = "greaterThan";
    std::string x = head("cellIs", true) + " operator=\"" + op + "\">";
    // Each readable value becomes its own formula child, so between gets two.
    if (const auto* vals = r.if_contains("value"); vals && vals->is_array()) {
      for (const auto& v : vals->get_array()) {
        if (auto t = valueText(&v)) x += formulaXml(*t);
      }
    }
    return x + "</cfRule>";
  }
  if (type == "highlightCell" && (sub == "containsText" || sub == "notContainsText" || sub == "beginsWith" || sub == "endsWith")) {
    const auto& t = rule.text;
    // A text rule without its text cannot be evaluated and is not written.
    if (!t) return {};
    return head(sub, true) + " operator=\"" + sub + "\" text=\"" + escapedAttr(*t) + "\">" + formulaXml(textRuleFormula(sub, *t, a1)) +
           "</cfRule>";
  }
  if (type == "highlightCell" && sub == "timePeriod") {
    // The formula Excel writes beside the period, for readers that evaluate it.
    const std::string op = rule.operatorName.value_or("today");
    // FLOOR to 1 and ROUNDDOWN to 0 digits strip the time part, so dates compare as whole days.
    const std::string d = "FLOOR(" + a1 + ",1)", t = "TODAY()", r = "ROUNDDOWN(" + a1 + ",0)";
    const std::map<std::string, std::string> kFormulas = {
        {"today", d + "=" + t},
        {"yesterday", d + "=" + t + "-1"},
        {"tomorrow", d + "=" + t + "+1"},
        {"last7Days", "AND(" + t + "-" + d + "<=6," + d + "<=" + t + ")"},
        {"lastWeek", "AND(" + t + "-" + r + ">=(WEEKDAY(" + t + "))," + t + "-" + r + "<(WEEKDAY(" + t + ")+7))"},
        {"thisWeek", "AND(" + t + "-" + r + "<=WEEKDAY(" + t + ")-1," + r + "-" + t + "<=7-WEEKDAY(" + t + "))"},
        {"nextWeek", "AND(" + r + "-" + t + ">(7-WEEKDAY(" + t + "))," + r + "-" + t + "<(15-WEEKDAY(" + t + ")))"},
        {"lastMonth", "AND(MONTH(" + a1 + ")=MONTH(EDATE(" + t + ",0-1)),YEAR(" + a1 + ")=YEAR(EDATE(" + t + ",0-1)))"},
        {"thisMonth", "AND(MONTH(" + a1 + ")=MONTH(" + t + "),YEAR(" + a1 + ")=YEAR(" + t + "))"},
        {"nextMonth", "AND(MONTH(" + a1 + ")=MONTH(EDATE(" + t + ",0+1)),YEAR(" + a1 + ")=YEAR(EDATE(" + t + ",0+1)))"},
    };
    const auto f = kFormulas.find(op);
    // An unknown period is not written.
    if (f == kFormulas.end()) return {};
    return head("timePeriod", true) + " timePeriod=\"" + op + "\">" + formulaXml(f->second) + "</cfRule>";
  }
  if (type == "highlightCell" && (sub == "containsBlanks" || sub == "notContainsBlanks")) {
    // Blanks are tested after TRIM, so a cell holding only spaces counts as blank.
    return head(sub, true) + ">" + formulaXml("LEN(TRIM(" + a1 + "))" + (sub == "containsBlanks" ? "=0" : ">0")) + "</cfRule>";
  }
  if (type == "highlightCell" && (sub == "containsErrors" || sub == "notContainsErrors")) {
    return head(sub, true) + ">" + formulaXml(sub == "containsErrors" ? "ISERROR(" + a1 + ")" : "NOT(ISERROR(" + a1 + "))") + "</cfRule>";
  }
  if (type == "formula") {
    auto f = valueText(r.if_contains("formula"));
    // A missing or empty formula writes nothing.
    if (!f || f->empty()) return {};
    return head("expression", true) + ">" + formulaXml(*f) + "</cfRule>";
  }
  if (type == "duplicateValues" || type == "uniqueValues") return head(type, true) + "/>";
  if (type == "rank") {
    // rank defaults to 10 when no value is stored.
    std::string x = head("top10", true) + " rank=\"" + numberText(kit::numberField(r, "value").value_or(10)) + "\"";
    if (kit::truthy(r.if_contains("isPercent"))) x += " percent=\"1\"";
    if (kit::truthy(r.if_contains("isBottom"))) x += " bottom=\"1\"";
    return x + "/>";
  }
  if (type == "average") {
    const std::string op = rule.operatorName.value_or("greaterThan");
    std::string x = head("aboveAverage", true);
    // lessThan and lessThanOrEqual give aboveAverage="0"; the OrEqual forms add equalAverage="1";
    // greaterThan or no operator adds neither.
    if (op == "lessThan" || op == "lessThanOrEqual") x += " aboveAverage=\"0\"";
    if (op == "greaterThanOrEqual" || op == "lessThanOrEqual") x += " equalAverage=\"1\"";
    // stdDev is written only when it is positive.
    if (const double sd = kit::numberField(r, "stdDev").value_or(0); sd > 0) x += " stdDev=\"" + numberText(sd) + "\"";
    return x + "/>";
  }
  const auto* cfg = r.if_contains("config");
  if (type == "dataBar" && cfg && cfg->is_object()) {
    const auto& c = cfg->get_object();
    // Data bars, colour scales and icon sets are written without a dxfId.
    std::string x = head("dataBar", false) + "><dataBar";
    if (auto n = kit::numberField(c, "minLength")) x += " minLength=\"" + numberText(*n) + "\"";
    if (auto n = kit::numberField(c, "maxLength")) x += " maxLength=\"" + numberText(*n) + "\"";
    if (c.contains("isShowValue") && !kit::truthy(c.if_contains("isShowValue"))) x += " showValue=\"0\"";
    // A missing or unreadable positive colour falls back to FF638EC6.
    std::string color = colorXml(kit::stringField(c, "positiveColor").value_or("#638EC6"));
    if (color.empty()) color = "<color rgb=\"FF638EC6\"/>";
    return x + ">" + cfvoXml(c.if_contains("min"), "min") + cfvoXml(c.if_contains("max"), "max") + color + "</dataBar></cfRule>";
  }
  if (type == "colorScale" && cfg && cfg->is_array() && cfg->get_array().size() >= 2) {
    std::string cfvos, colors;
    const auto& stops = cfg->get_array();
    // At most three stops are used, and any non-object stop or unreadable colour drops the whole
    // rule. Fallback types are min for the first stop, max when the stop is the array's last, and
    // percentile otherwise.
    for (std::size_t i = 0; i < stops.size() && i < 3; ++i) {
      if (!stops[i].is_object()) return {};
      const auto& o = stops[i].get_object();
      const auto color = colorXml(kit::stringField(o, "color").value_or(""));
      if (color.empty()) return {};
      cfvos += cfvoXml(o.if_contains("value"), i == 0 ? "min" : (i + 1 == stops.size() ? "max" : "percentile"));
      colors += color;
    }
    return head("colorScale", false) + "><colorScale>" + cfvos + colors + "</colorScale></cfRule>";
  }
  if (type == "iconSet") {
    const std::string set(kit::stringField(r, "iconSet").value_or("3TrafficLights1"));
    // The icon count is the set name's leading digit when it is 3 to 5, else 3; for example,
    // 4Arrows gives 4.
    const int n = !set.empty() && set[0] >= '3' && set[0] <= '5' ? set[0] - '0' : 3;
    std::string x = head("iconSet", false) + "><iconSet iconSet=\"" + escapedAttr(set) + "\"";
    if (kit::truthy(r.if_contains("reverse"))) x += " reverse=\"1\"";
    if (r.contains("isShowValue") && !kit::truthy(r.if_contains("isShowValue"))) x += " showValue=\"0\"";
    x += ">";
    for (int i = 0; i < n; ++i) {
      const json::value* t = nullptr;
      std::optional<bool> gte;
      if (cfg && cfg->is_array() && static_cast<std::size_t>(i) < cfg->get_array().size() && cfg->get_array()[i].is_object()) {
        const auto& o = cfg->get_array()[i].get_object();
        t = o.if_contains("value");
        // gte is false only when the threshold's operator is greaterThan.
        gte = kit::stringField(o, "operator").value_or("greaterThanOrEqual") != "greaterThan";
      }
      if (t) {
        x += cfvoXml(t, "percent", gte);
      } else {
        // Missing thresholds get even percent steps i*100/n in integer division: for n = 3 these
        // are 0, 33 and 66.
        x += "<cfvo type=\"percent\" val=\"" + std::to_string(i * 100 / n) + "\"/>";
      }
    }
    return x + "</iconSet></cfRule>";
  }
  return {};
}

std::string Exporter::conditionalFormats(const kit::Worksheet& sheet, bool extensionCarried) {
  const auto* list = sheetList(records_.conditionalFormats, sheet.id());
  if (!list) return {};
  std::string out;
  // priority starts at 0 and is shared by all entries, so written rules are numbered 1, 2, 3 and
  // so on in list order across the sheet.
  int priority = 0;
  for (const auto& entry : *list) {
    auto ranges = kit::rangesFromJson(entry.rest.if_contains("ranges"));
    const std::string sqref = sqrefText(ranges);
    // Entries without ranges or a rule, or whose rule yields no markup, are skipped.
    if (sqref.empty()) continue;
    if (!entry.rule) continue;
    // When the sheet carries an extLst, rules read from the extension are left to it instead of
    // being written twice.
    if (extensionCarried && kit::truthy(entry.rest.if_contains("fromExtension"))) continue;
    // The first range anchors the rule's relative formulas, whatever the other ranges are.
    auto x = conditionalRule(*entry.rule, ranges.front(), priority, kit::truthy(entry.rest.if_contains("stopIfTrue")));
    if (x.empty()) continue;
    // Each entry becomes its own conditionalFormatting element over its sqref.
    out += "<conditionalFormatting sqref=\"" + sqref + "\">" + x + "</conditionalFormatting>";
  }
  return out;
}

}  // namespace telvo::excel::detail
