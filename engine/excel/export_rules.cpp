// conditionalFormatting and dataValidations of a sheet part, from the
// SHEET_CONDITIONAL_FORMATTING_PLUGIN and SHEET_DATA_VALIDATION_PLUGIN resources.

#include "excel/export_detail.hpp"
#include "kit/json_util.hpp"

namespace telvo::excel::detail {

namespace {

// The rule list of a sheet in a resource map (sheet id → array).
const json::array* sheetList(const std::optional<json::object>& resource, const std::string& sheetId) {
  if (!resource) return nullptr;
  const auto* list = resource->if_contains(sheetId);
  return list && list->is_array() ? &list->get_array() : nullptr;
}

// A text rule as the formula Excel evaluates for it, relative to the first cell.
std::string textRuleFormula(std::string_view sub, std::string_view text, const std::string& a1) {
  std::string quoted = "\"";
  for (char c : text) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted += "\"";
  if (sub == "containsText") return "NOT(ISERROR(SEARCH(" + quoted + "," + a1 + ")))";
  if (sub == "notContainsText") return "ISERROR(SEARCH(" + quoted + "," + a1 + "))";
  if (sub == "beginsWith") return "LEFT(" + a1 + ",LEN(" + quoted + "))=" + quoted;
  return "RIGHT(" + a1 + ",LEN(" + quoted + "))=" + quoted;
}

// A rule value or formula as text (numbers in their shortest form).
std::optional<std::string> valueText(const json::value* f) {
  if (!f) return std::nullopt;
  if (f->is_string()) return std::string(f->get_string());
  if (auto n = kit::asNumber(f)) return numberText(*n);
  return std::nullopt;
}

// A list validation's items (an array, or an array in JSON text) as one quoted list.
std::string listFormula(const json::object& r) {
  const auto* f = r.if_contains("formula1");
  json::value parsed;
  if (f && f->is_array()) {
    parsed = *f;
  } else if (f && f->is_string()) {
    boost::system::error_code ec;
    parsed = json::parse(f->get_string(), ec);
    if (ec) parsed = nullptr;
  }
  if (!parsed.is_array()) return valueText(r.if_contains("formula1")).value_or("");
  std::string joined;
  for (const auto& item : parsed.get_array()) {
    if (!joined.empty()) joined += ",";
    if (item.is_string()) joined += item.get_string();
    else if (auto n = kit::asNumber(&item)) joined += numberText(*n);
  }
  return "\"" + joined + "\"";
}

// One dataValidation element; empty for a type that is not written.
std::string validationXml(const json::object& r) {
  const auto type = std::string(kit::stringField(r, "type").value_or(""));
  auto ranges = kit::rangesFromJson(r.if_contains("ranges"));
  if (ranges.empty()) return {};
  const std::string sqref = sqrefText(ranges);
  std::string f1, op;
  std::optional<std::string> f2;
  if (type == "list") {
    f1 = listFormula(r);
  } else if (type == "whole" || type == "decimal" || type == "date" || type == "textLength") {
    f1 = valueText(r.if_contains("formula1")).value_or("");
    f2 = valueText(r.if_contains("formula2"));
    op = std::string(kit::stringField(r, "operator").value_or("between"));
  } else if (type == "custom") {
    f1 = valueText(r.if_contains("formula1")).value_or("");
  } else {
    return {};
  }
  std::string body = "<dataValidation type=\"" + type + "\"";
  if (!op.empty()) body += " operator=\"" + escapedAttr(op) + "\"";
  body += " allowBlank=\"1\"";
  if (type == "list" && r.contains("showDropDown") && !kit::truthy(r.if_contains("showDropDown"))) body += " showDropDown=\"1\"";
  body += " sqref=\"" + sqref + "\"><formula1>" + escapedText(f1) + "</formula1>";
  if (f2) body += "<formula2>" + escapedText(*f2) + "</formula2>";
  body += "</dataValidation>";
  return body;
}

}  // namespace

std::string Exporter::dataValidations(const kit::Worksheet& sheet) const {
  const auto* list = sheetList(validations_, sheet.id());
  if (!list) return {};
  std::string body;
  int count = 0;
  for (const auto& v : *list) {
    if (!v.is_object()) continue;
    auto one = validationXml(v.get_object());
    if (one.empty()) continue;
    body += one;
    ++count;
  }
  if (!count) return {};
  return "<dataValidations count=\"" + std::to_string(count) + "\">" + body + "</dataValidations>";
}

// One cfRule element of a highlight rule; empty when the rule is not written.
std::string Exporter::conditionalRule(const json::object& r, const kit::CellRange& first, int& priority) {
  static const std::set<std::string> kOps = {"greaterThan", "greaterThanOrEqual", "lessThan", "lessThanOrEqual",
                                             "between",     "notBetween",         "equal",    "notEqual"};
  if (kit::stringField(r, "type") != std::optional<std::string_view>("highlightCell")) return {};
  const auto sub = std::string(kit::stringField(r, "subType").value_or(""));
  json::object style;
  if (const auto* s = r.if_contains("style"); s && s->is_object()) style = s->get_object();
  if (sub == "number") {
    std::string op(kit::stringField(r, "operator").value_or("greaterThan"));
    if (!kOps.count(op)) op = "greaterThan";
    std::string x = "<cfRule type=\"cellIs\" dxfId=\"" + std::to_string(styles_.dxf(style)) + "\" priority=\"" +
                    std::to_string(++priority) + "\" operator=\"" + op + "\">";
    if (const auto* vals = r.if_contains("value"); vals && vals->is_array()) {
      for (const auto& v : vals->get_array()) {
        if (auto t = valueText(&v)) x += "<formula>" + escapedText(*t) + "</formula>";
      }
    }
    return x + "</cfRule>";
  }
  if (sub != "containsText" && sub != "notContainsText" && sub != "beginsWith" && sub != "endsWith") return {};
  auto t = kit::stringField(r, "text");
  if (!t) return {};
  std::string a1;
  appendCellRef(a1, first.startRow, first.startColumn);
  const auto formula = textRuleFormula(sub, *t, a1);
  return "<cfRule type=\"" + sub + "\" dxfId=\"" + std::to_string(styles_.dxf(style)) + "\" priority=\"" + std::to_string(++priority) +
         "\" operator=\"" + sub + "\" text=\"" + escapedAttr(*t) + "\"><formula>" + escapedText(formula) + "</formula></cfRule>";
}

std::string Exporter::conditionalFormats(const kit::Worksheet& sheet) {
  const auto* list = sheetList(cfs_, sheet.id());
  if (!list) return {};
  std::string out;
  int priority = 0;
  for (const auto& e : *list) {
    if (!e.is_object()) continue;
    const auto& entry = e.get_object();
    auto ranges = kit::rangesFromJson(entry.if_contains("ranges"));
    const std::string sqref = sqrefText(ranges);
    if (sqref.empty()) continue;
    const auto* rule = entry.if_contains("rule");
    if (!rule || !rule->is_object()) continue;
    auto x = conditionalRule(rule->get_object(), ranges.front(), priority);
    if (x.empty()) continue;
    out += "<conditionalFormatting sqref=\"" + sqref + "\">" + x + "</conditionalFormatting>";
  }
  return out;
}

}  // namespace telvo::excel::detail
