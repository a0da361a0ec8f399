// conditionalFormatting and dataValidations of a sheet part, from the
// workbook's conditional-format and data-validation records.

#include "excel/export_detail.hpp"
#include "kit/json_util.hpp"

namespace telvo::excel::detail {

namespace {

// The rule list of a sheet in a map by sheet id.
template <typename T>
const std::vector<T>* sheetList(const std::map<std::string, std::vector<T>>& bySheet, const std::string& sheetId) {
  auto it = bySheet.find(sheetId);
  return it == bySheet.end() ? nullptr : &it->second;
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

// A list validation's items as one quoted list.
std::string listFormula(const kit::DataValidation& v) {
  if (!v.listItems) return valueText(v.rest.if_contains("formula1")).value_or("");
  std::string joined;
  for (const auto& item : *v.listItems) {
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
  if (extras && extras->is_object()) {
    // Only the names the reader takes: a stranger's record cannot write markup.
    for (auto key : kValidationAttributes) {
      const auto* value = extras->get_object().if_contains(key);
      if (value && value->is_string()) body += " " + std::string(key) + "=\"" + escapedAttr(std::string(value->get_string())) + "\"";
    }
  } else {
    body += " allowBlank=\"1\"";
  }
  if (type == "list" && r.contains("showDropDown") && !kit::truthy(r.if_contains("showDropDown"))) body += " showDropDown=\"1\"";
  if (type == "any") return body + " sqref=\"" + sqref + "\"/>";
  body += " sqref=\"" + sqref + "\"><formula1>" + escapedText(f1) + "</formula1>";
  if (f2) body += "<formula2>" + escapedText(*f2) + "</formula2>";
  body += "</dataValidation>";
  return body;
}

}  // namespace

std::string Exporter::dataValidations(const kit::Worksheet& sheet) const {
  const auto* list = sheetList(records_.validations, sheet.id());
  if (!list) return {};
  std::string body;
  int count = 0;
  for (const auto& v : *list) {
    auto one = validationXml(v);
    if (one.empty()) continue;
    body += one;
    ++count;
  }
  if (!count) return {};
  return "<dataValidations count=\"" + std::to_string(count) + "\">" + body + "</dataValidations>";
}

// One cfRule element of a highlight rule; empty when the rule is not written.
std::string Exporter::conditionalRule(const kit::ConditionalRule& rule, const kit::CellRange& first, int& priority) {
  static const std::set<std::string> kOps = {"greaterThan", "greaterThanOrEqual", "lessThan", "lessThanOrEqual",
                                             "between",     "notBetween",         "equal",    "notEqual"};
  if (rule.type != std::optional<std::string>("highlightCell")) return {};
  const auto& r = rule.rest;
  const std::string sub = rule.subType.value_or("");
  json::object style;
  if (const auto* s = r.if_contains("style"); s && s->is_object()) style = s->get_object();
  if (sub == "number") {
    std::string op = rule.operatorName.value_or("greaterThan");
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
  const auto& t = rule.text;
  if (!t) return {};
  std::string a1;
  appendCellRef(a1, first.startRow, first.startColumn);
  const auto formula = textRuleFormula(sub, *t, a1);
  return "<cfRule type=\"" + sub + "\" dxfId=\"" + std::to_string(styles_.dxf(style)) + "\" priority=\"" + std::to_string(++priority) +
         "\" operator=\"" + sub + "\" text=\"" + escapedAttr(*t) + "\"><formula>" + escapedText(formula) + "</formula></cfRule>";
}

std::string Exporter::conditionalFormats(const kit::Worksheet& sheet) {
  const auto* list = sheetList(records_.conditionalFormats, sheet.id());
  if (!list) return {};
  std::string out;
  int priority = 0;
  for (const auto& entry : *list) {
    auto ranges = kit::rangesFromJson(entry.rest.if_contains("ranges"));
    const std::string sqref = sqrefText(ranges);
    if (sqref.empty()) continue;
    if (!entry.rule) continue;
    auto x = conditionalRule(*entry.rule, ranges.front(), priority);
    if (x.empty()) continue;
    out += "<conditionalFormatting sqref=\"" + sqref + "\">" + x + "</conditionalFormatting>";
  }
  return out;
}

}  // namespace telvo::excel::detail
