// Formula auditing over the bridge: precedents and dependents (drawn as
// arrows by the interface), the formula and error lists, the steps of
// evaluating a formula, and the cells of a watch list.

#include "bridge/api.hpp"
#include "kit/formula/audit.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <cmath>

namespace telvo::bridge {

namespace {

namespace formula = kit::formula;

// Reads a cell index from a request parameter. A missing or non-finite number gives 0; any other
// number is clamped to 0…2e7 and then truncated by the cast, so -5 becomes 0 and 3.7 becomes 3.
// The clamp keeps the cast to int32 in range.
std::int32_t indexOf(const json::object& p, std::string_view key) {
  const auto n = kit::numberField(p, key);
  return n && std::isfinite(*n) ? static_cast<std::int32_t>(std::clamp(*n, 0.0, 2e7)) : 0;
}

// Sends a range with the startRow/startColumn/endRow/endColumn keys; api_print.cpp has its own
// rangeJson in its anonymous namespace with r0/c0/r1/c1 keys instead.
json::object rangeJson(const kit::CellRange& r) {
  return {{"startRow", r.startRow}, {"startColumn", r.startColumn}, {"endRow", r.endRow}, {"endColumn", r.endColumn}};
}

// Gives one JSON shape for a cell, used both for dependents in audit.cell and for each row of
// audit.list.
json::object cellJson(const formula::AuditCell& c) {
  return {{"sheetId", c.sheetId}, {"sheetName", c.sheetName}, {"row", c.row}, {"col", c.col},
          {"formula", c.formula}, {"value", c.value}, {"error", c.error}};
}

// A precedent is sent as a reference, not a cell: its text, the sheet it points to, its range, and
// whether that sheet is another one than the audited cell's.
json::object refJson(const formula::AuditRef& r) {
  return {{"text", r.text}, {"sheetId", r.sheetId}, {"sheetName", r.sheetName}, {"range", rangeJson(r.range)},
          {"otherSheet", r.otherSheet}};
}

// Maps step kinds to the strings the interface receives; a value outside the four named kinds
// falls back to "call".
const char* stepKind(formula::EvalStep::Kind k) {
  switch (k) {
    case formula::EvalStep::Kind::Reference: return "reference";
    case formula::EvalStep::Kind::Name: return "name";
    case formula::EvalStep::Kind::Call: return "call";
    case formula::EvalStep::Kind::Formula: return "formula";
  }
  return "call";
}

}  // namespace

// The handlers look up the session's active workbook when each request arrives, not when they are
// registered.
void BridgeApi::addAuditMethods() {
  // One cell's audit record: formula, value, precedents, dependents and evaluation steps.
  add("audit.cell", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    auto* sheet = sheetOf(p);
    // A missing workbook or sheet answers null rather than an error.
    if (!book || !sheet) return json::value(nullptr);
    auto& engine = session_.formulas();
    // Both indices go through indexOf, so a malformed position audits row 0, column 0.
    const kit::CellAddress at{indexOf(p, "row"), indexOf(p, "col")};
    // `cell` is null for an empty cell. Precedents, dependents and the formula are still looked up
    // by address, and the value becomes "".
    const kit::Cell* cell = sheet->cell(at.row, at.col);
    json::array precedents, dependents, steps;
    for (const auto& r : formula::precedents(engine, *book, sheet->id(), at)) precedents.push_back(refJson(r));
    for (const auto& c : formula::dependents(engine, *book, sheet->id(), at)) dependents.push_back(cellJson(c));
    // Evaluation steps are gathered only when "steps" is truthy; otherwise the reply still carries
    // "steps" as an empty array.
    if (kit::truthy(p.if_contains("steps"))) {
      for (const auto& s : formula::evaluationSteps(engine, *book, sheet->id(), at)) {
        steps.push_back(json::object{{"expression", s.expression}, {"value", s.value}, {"begin", s.begin},
                                     {"end", s.end}, {"kind", stepKind(s.kind)}});
      }
    }
    return json::value(json::object{
        {"sheetId", sheet->id()},
        {"row", at.row},
        {"col", at.col},
        {"formula", engine.formulaAt(book->id(), sheet->id(), at.row, at.col)},
        {"value", cell ? formula::auditValueText(formula::cellValue(*book, *cell)) : ""},
        {"precedents", std::move(precedents)},
        {"dependents", std::move(dependents)},
        {"steps", std::move(steps)}});
  });
  // Every formula (or every error cell) of the workbook.
  add("audit.list", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    json::array rows;
    if (book) {
      // Any "kind" other than "errors", including a missing one, lists formulas.
      const bool errors = kit::stringField(p, "kind").value_or("formulas") == "errors";
      for (const auto& c : formula::auditList(session_.formulas(), *book, errors)) rows.push_back(cellJson(c));
    }
    return json::value(std::move(rows));
  });
  // The values and formulas of watched cells, read on the given (active) sheet.
  add("audit.watch", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    auto* sheet = sheetOf(p);
    json::array rows;
    const auto* refs = p.if_contains("refs");
    // Without a workbook, a sheet or an array "refs", the reply is an empty array, not an error.
    if (!book || !sheet || !refs || !refs->is_array()) return json::value(std::move(rows));
    auto& engine = session_.formulas();
    for (const auto& r : refs->get_array()) {
      // Non-string entries are skipped. Once 1000 rows are built, every remaining entry is skipped
      // too, so the reply holds at most 1000 rows.
      if (!r.is_string() || rows.size() >= 1000) continue;
      const auto a1 = kit::parseA1(r.get_string());
      if (!a1) continue;
      // Only the top-left cell of a parsed reference is read, so "B2:C5" reports B2. The lookup
      // always uses the request's sheet.
      const auto row = a1->range.startRow, col = a1->range.startColumn;
      const kit::Cell* cell = sheet->cell(row, col);
      // "ref" echoes the text exactly as sent, so the interface can match each row to its own
      // list.
      rows.push_back(json::object{{"ref", r.get_string()},
                                  {"value", cell ? formula::auditValueText(formula::cellValue(*book, *cell)) : ""},
                                  {"formula", engine.formulaAt(book->id(), sheet->id(), row, col)}});
    }
    return json::value(std::move(rows));
  });
}

}  // namespace telvo::bridge
