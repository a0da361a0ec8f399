// Data validation over the bridge: the rule and choices of a cell (drop-down
// and input message), the rules of a sheet (the validation dialog), the cells
// whose values fail their rules (circled), and the check of a typed entry.

#include "bridge/api.hpp"
#include "kit/grid_actions.hpp"
#include "kit/json_util.hpp"
#include "kit/validation.hpp"

namespace telvo::bridge {

namespace {

// The most cells validation.invalid returns; it is passed to kit::invalidCells as its limit.
constexpr std::size_t kMaxCircles = 2000;

/// Rule formulas read through the formula engine, as the cell would if it held them.
kit::CfFormulaHook formulasOf(shell::WorkbookSession& session) {
  // The hook captures the session by reference, so it must not outlive the session. Here each hook
  // is used only within the call it is handed to.
  return [&session](const kit::Workbook& wb, const kit::Worksheet& sheet, const std::string& text, kit::CellAddress anchor,
                    kit::CellAddress at) -> std::optional<kit::CfValue> {
    auto v = session.formulas().evaluateAt(wb, sheet.id(), text, anchor, at);
    // A formula that could not be evaluated gives nullopt, which is distinct from the empty
    // CfValue returned at the end.
    if (!v) return std::nullopt;
    // An array result is reduced to its top-left element, so a rule formula giving {5,6} counts as
    // 5. An empty array stays an array and falls through to the empty CfValue.
    if (v->isArray() && v->array().rows > 0 && v->array().cols > 0) v = v->array().at(0, 0);
    if (v->isNumber()) return kit::CfValue::num(v->num());
    // Booleans keep the Bool kind and carry 1.0 or 0.0 in the number slot.
    if (v->isBool()) return kit::CfValue{kit::CfValue::Kind::Bool, v->boolean() ? 1.0 : 0.0, {}};
    if (v->isText()) return kit::CfValue::str(std::string(v->text()));
    // Errors carry the error's display text from kit::errorText and 0 as their number.
    if (v->isError()) return kit::CfValue{kit::CfValue::Kind::Error, 0, std::string(kit::errorText(v->error()))};
    return kit::CfValue{};
  };
}

// Warning and Information keep their names; every other style, Stop included, reads "stop".
std::string_view styleName(kit::ValidationStyle s) {
  switch (s) {
    case kit::ValidationStyle::Warning: return "warning";
    case kit::ValidationStyle::Information: return "information";
    default: return "stop";
  }
}

}  // namespace

// Returns a refusal object only when the entry fails an enforced rule; nullopt means the entry is
// accepted.
std::optional<json::value> BridgeApi::validateEntry(kit::Workbook& book, kit::Worksheet& sheet, std::int32_t row, std::int32_t col,
                                                    std::string_view text, bool committed) {
  const auto* rule = kit::validationAt(book, sheet.id(), row, col);
  if (!rule) return std::nullopt;
  const bool custom = rule->type && *rule->type == "custom";
  // Custom rules are checked only for committed values, and all other rules only for typed text. A
  // custom rule with `committed` false, or a list rule with `committed` true, returns nullopt
  // without checking.
  if (custom != committed) return std::nullopt;
  auto& kit = session_.kit();
  json::object value;
  if (committed) {
    const kit::Cell* c = sheet.cell(row, col);
    if (!c) return std::nullopt;
    value = kit::cellToJson(book, *c);
    // The "f" key is removed, so the check sees the stored value and not the formula text.
    value.erase("f");
  } else {
    // For typed text, the value checked is what commitCellEdit gives for that editor text at this
    // cell.
    value = kit.commitCellEdit(kit::CellEditContext{book, sheet, row, col}, kit::editorTextRecord(text));
  }
  auto verdict = kit::checkValidation(kit, book, sheet, *rule, row, col, value, formulasOf(session_));
  // Passing values and failures of rules that are not enforced both give nullopt.
  if (verdict.ok || !verdict.enforced) return std::nullopt;
  // The top-level "message" stays empty. The rule's style, title and message travel in
  // "validation", together with the refused text and its position.
  return json::value(json::object{{"ok", false},
                                  {"message", ""},
                                  {"validation", json::object{{"style", styleName(verdict.style)},
                                                              {"title", verdict.title},
                                                              {"message", verdict.message},
                                                              {"text", text},
                                                              {"row", row},
                                                              {"col", col}}}});
}

void BridgeApi::addDataMethods() {
  // The rule over one cell with its list choices: the drop-down and the input message.
  add("validation.cell", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    auto* sheet = sheetOf(p);
    if (!book || !sheet) return makeError("no-sheet", "", "validation.cell");
    // A missing row or column defaults to -1 and is passed to validationAt unchanged.
    const auto row = static_cast<std::int32_t>(kit::numberField(p, "row").value_or(-1));
    const auto col = static_cast<std::int32_t>(kit::numberField(p, "col").value_or(-1));
    const auto* rule = kit::validationAt(*book, sheet->id(), row, col);
    // A cell without a rule answers {"rule": null} rather than an error.
    if (!rule) return json::value(json::object{{"rule", nullptr}});
    json::array choices;
    for (auto& c : kit::validationChoices(session_.kit(), *book, *sheet, *rule)) choices.emplace_back(c);
    return json::value(json::object{{"rule", kit::validationView(*rule)}, {"choices", std::move(choices)}});
  });
  add("validation.list", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    auto* sheet = sheetOf(p);
    if (!book || !sheet) return makeError("no-sheet", "", "validation.list");
    json::array list;
    const auto& all = book->sideRecords().validations;
    if (auto it = all.find(sheet->id()); it != all.end()) {
      for (const auto& rule : it->second) {
        // Checkbox rules are left out of the sheet's list.
        if (rule.type && *rule.type == "checkbox") continue;
        list.push_back(kit::validationView(rule));
      }
    }
    return json::value(std::move(list));
  });
  // Cells whose current values fail their rules: [row, col] in reading order.
  add("validation.invalid", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    auto* sheet = sheetOf(p);
    if (!book || !sheet) return makeError("no-sheet", "", "validation.invalid");
    json::array cells;
    // Rule formulas are evaluated through the engine by the hook, and at most kMaxCircles cells
    // come back. Each cell is sent as a [row, col] pair.
    for (const auto& a : kit::invalidCells(session_.kit(), *book, *sheet, formulasOf(session_), kMaxCircles)) {
      cells.push_back(json::array{a.row, a.col});
    }
    return json::value(std::move(cells));
  });
}

}  // namespace telvo::bridge
