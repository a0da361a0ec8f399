#pragma once
// Formula auditing: what a formula reads (precedents), which formulas read a
// cell (dependents), the formulas and error cells of a workbook, and the
// steps of evaluating one formula. Everything reads the workbook and the
// engine's current values; nothing is changed.

#include "kit/formula/engine.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace telvo::kit::formula {

/// A reference found in a formula, resolved to a sheet of the workbook.
struct AuditRef {
  std::string text;       ///< as written, "$" removed ("B1:B3", "'Ali''s data'!C2")
  std::string sheetId;    ///< empty when the sheet does not exist (or lives in another file)
  std::string sheetName;  ///< the resolved sheet's name (empty as above)
  CellRange range;        ///< whole columns and rows span the grid
  bool otherSheet = false;  ///< on another sheet than the formula's own
};

/// A formula cell of the workbook.
struct AuditCell {
  std::string sheetId;
  std::string sheetName;
  std::int32_t row = 0;
  std::int32_t col = 0;
  std::string formula;  ///< with its "="; empty for a value cell
  std::string value;    ///< the value as text ("" for none, "#DIV/0!" for errors)
  bool error = false;
};

/// One step of an evaluation: a part of the formula and what it gives.
struct EvalStep {
  std::string expression;
  std::string value;
  std::int32_t begin = 0;  ///< byte span of the part in the formula text (after "=")
  std::int32_t end = 0;
  enum class Kind : std::uint8_t { Reference, Name, Call, Formula } kind = Kind::Call;
};

/// Text of a value as the auditing lists show it: numbers in General, texts
/// as they are, DOĞRU/YANLIŞ, error codes, arrays as {a;b} (long ones cut).
std::string auditValueText(const Value& v);

/// The references of a formula text, in the order written, each once.
/// References inside strings are never taken; names followed by "(" are functions.
std::vector<AuditRef> formulaReferences(const Workbook& book, std::string_view formulaSheetId, std::string_view formula);

/// The cell's direct precedents; empty for a cell without a formula.
std::vector<AuditRef> precedents(const Engine& engine, const Workbook& book, std::string_view sheetId, CellAddress at);

/// Formula cells of every sheet whose formula refers (directly) to the cell,
/// on the cell's own sheet or through a sheet-qualified reference; sheets in
/// tab order, cells row by row.
std::vector<AuditCell> dependents(const Engine& engine, const Workbook& book, std::string_view sheetId, CellAddress at);

/// The formula cells (errors = false) or the error cells (errors = true) of
/// every sheet, in tab order and row by row; at most `limit` of them.
std::vector<AuditCell> auditList(const Engine& engine, const Workbook& book, bool errors, std::size_t limit = 10'000);

/// The steps of evaluating the cell's formula: each reference and each
/// function call in the order they complete (inner calls first), and last
/// the whole formula with the cell's value. Empty without a formula.
std::vector<EvalStep> evaluationSteps(Engine& engine, const Workbook& book, std::string_view sheetId, CellAddress at);

}  // namespace telvo::kit::formula
