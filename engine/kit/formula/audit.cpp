/*
 * Supports formula auditing on top of the formula scanner and the engine. References are read
 * token by token from a formula's text and resolved to a sheet and a normalised rectangle.
 * precedents reads one cell's formula, while dependents and auditList walk every formula cell or
 * error cell of the workbook. evaluationSteps rescans a formula, evaluates each reference, name
 * and function call through the engine at the cell's address, and ends with the whole formula
 * valued as the cell holds it. auditValueText turns any resulting value into the text shown for
 * it.
 */
#include "kit/formula/audit.hpp"

#include "kit/formula/parser.hpp"
#include "kit/workbook.hpp"

#include <algorithm>

namespace telvo::kit::formula {
namespace {

constexpr std::size_t kArrayShown = 12;  // elements of an array shown before "…"
constexpr std::size_t kMaxSteps = 200;   // a very long formula gets its first steps and the result

// Returns the first sheet in tab order whose name equals `name` under equalsFolded, or null when
// none does.
const Worksheet* sheetNamedFolded(const Workbook& book, std::string_view name) {
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    const Worksheet& s = book.sheetAt(i);
    if (equalsFolded(s.name(), name)) return &s;
  }
  return nullptr;
}

// "$A$1" and "A1" read the same after this, so formulaReferences lists them once.
std::string withoutDollars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '$') out.push_back(c);
  }
  return out;
}

// Removes at most one leading '='.
std::string_view body(std::string_view formula) {
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  return formula;
}

AuditRef resolve(const Workbook& book, const Worksheet* own, const Token& t) {
  AuditRef r;
  r.text = withoutDollars(t.text);
  CellRange range{t.ref.a.row, t.ref.a.col, t.ref.b.row, t.ref.b.col};
  // Whole-column references span every row, and whole-row references span every column.
  if (t.ref.shape == RefShape::Columns) range.startRow = 0, range.endRow = kMaxRows - 1;
  if (t.ref.shape == RefShape::Rows) range.startColumn = 0, range.endColumn = kMaxColumns - 1;
  // Corners are ordered, so B5:A1 becomes the rectangle of rows 0–4 and columns 0–1.
  r.range = CellRange{std::min(range.startRow, range.endRow), std::min(range.startColumn, range.endColumn),
                      std::max(range.startRow, range.endRow), std::max(range.startColumn, range.endColumn)};
  // A named sheet that does not exist, or a missing own sheet, leaves sheetId and sheetName empty
  // and otherSheet false.
  const Worksheet* sheet = t.ref.hasSheet ? sheetNamedFolded(book, t.ref.sheet()) : own;
  if (sheet) {
    r.sheetId = sheet->id();
    r.sheetName = sheet->name();
    r.otherSheet = sheet != own;
  }
  return r;
}

// Both bounds are inclusive.
bool contains(const CellRange& r, std::int32_t row, std::int32_t col) {
  return row >= r.startRow && row <= r.endRow && col >= r.startColumn && col <= r.endColumn;
}

}  // namespace

std::string auditValueText(const Value& v) {
  switch (v.kind()) {
    case Kind::Number: return numberToText(v.num());
    case Kind::Text: return std::string(v.text());
    // Logical values use the Turkish words.
    case Kind::Bool: return v.boolean() ? "DOĞRU" : "YANLIŞ";
    case Kind::Error: return std::string(errorText(v.error()));
    case Kind::Array: {
      const Array& a = v.array();
      std::string out = "{";
      std::size_t shown = 0;
      for (std::int32_t r = 0; r < a.rows; ++r) {
        for (std::int32_t c = 0; c < a.cols; ++c) {
          // After kArrayShown elements, the text closes with "…}" and the rest is left out.
          if (shown == kArrayShown) return out + "…}";
          // Commas separate columns and semicolons separate rows, with texts quoted: a 2×2 array
          // of 1, 2, 3 and "x" shows as {1,2;3,"x"}.
          if (c > 0) out += ",";
          else if (r > 0) out += ";";
          const Value& e = a.at(r, c);
          out += e.isText() ? "\"" + std::string(e.text()) + "\"" : auditValueText(e);
          ++shown;
        }
      }
      return out + "}";
    }
    // Other kinds give an empty text.
    default: return "";
  }
}

std::vector<AuditRef> formulaReferences(const Workbook& book, std::string_view formulaSheetId, std::string_view formula) {
  std::vector<AuditRef> out;
  const Worksheet* own = book.sheetById(formulaSheetId);
  Scanner sc(body(formula));
  for (Token t = sc.next(); t.kind != Tok::End; t = sc.next()) {
    // Only reference tokens are kept, in order of first appearance; a reference with the same
    // sheet, rectangle and text is listed once.
    if (t.kind != Tok::Ref) continue;
    AuditRef r = resolve(book, own, t);
    const bool seen = std::any_of(out.begin(), out.end(), [&](const AuditRef& o) {
      return o.sheetId == r.sheetId && o.range == r.range && o.text == r.text;
    });
    if (!seen) out.push_back(std::move(r));
  }
  return out;
}

std::vector<AuditRef> precedents(const Engine& engine, const Workbook& book, std::string_view sheetId, CellAddress at) {
  const std::string f = engine.formulaAt(book.id(), sheetId, at.row, at.col);
  // A cell without a formula has no precedents.
  if (f.empty()) return {};
  return formulaReferences(book, sheetId, f);
}

namespace {

/// Calls f(sheet, row, cell, formula text) for every formula cell, in tab order and row by row.
template <typename F>
void forEachFormula(const Engine& engine, const Workbook& book, F&& f) {
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    const Worksheet& sheet = book.sheetAt(i);
    for (std::int32_t row = 0; row < sheet.rowSpan(); ++row) {
      for (const Cell& c : sheet.rowCells(row)) {
        if (c.content == 0) continue;
        std::string text = engine.formulaAt(book.id(), sheet.id(), row, static_cast<std::int32_t>(c.col));
        // A false return from f stops the whole walk, not only the current sheet.
        if (!text.empty() && !f(sheet, row, c, std::move(text))) return;
      }
    }
  }
}

AuditCell auditCell(const Workbook& book, const Worksheet& sheet, std::int32_t row, const Cell& c, std::string formula) {
  const Value v = cellValue(book, c);
  // An unnamed sheet is shown by its id.
  return AuditCell{sheet.id(), sheet.name().empty() ? sheet.id() : sheet.name(), row, static_cast<std::int32_t>(c.col),
                   std::move(formula), auditValueText(v), v.isError()};
}

}  // namespace

// Scans every formula in the workbook on each call.
std::vector<AuditCell> dependents(const Engine& engine, const Workbook& book, std::string_view sheetId, CellAddress at) {
  std::vector<AuditCell> out;
  forEachFormula(engine, book, [&](const Worksheet& sheet, std::int32_t row, const Cell& c, std::string text) {
    for (const AuditRef& r : formulaReferences(book, sheet.id(), text)) {
      // A formula is listed once even if several of its references cover the cell; references to
      // unknown sheets carry an empty id and match only an empty sheetId.
      if (r.sheetId == sheetId && contains(r.range, at.row, at.col)) {
        out.push_back(auditCell(book, sheet, row, c, std::move(text)));
        break;
      }
    }
    return true;
  });
  return out;
}

std::vector<AuditCell> auditList(const Engine& engine, const Workbook& book, bool errors, std::size_t limit) {
  std::vector<AuditCell> out;
  if (!errors) {
    forEachFormula(engine, book, [&](const Worksheet& sheet, std::int32_t row, const Cell& c, std::string text) {
      out.push_back(auditCell(book, sheet, row, c, std::move(text)));
      // Returning false once the limit is reached ends the walk.
      return out.size() < limit;
    });
    return out;
  }
  for (std::size_t i = 0; i < book.sheetCount() && out.size() < limit; ++i) {
    const Worksheet& sheet = book.sheetAt(i);
    for (std::int32_t row = 0; row < sheet.rowSpan() && out.size() < limit; ++row) {
      for (const Cell& c : sheet.rowCells(row)) {
        // Error mode lists every cell holding an error value, with whatever formula text formulaAt
        // gives for it.
        if (c.kind != ValueKind::Error) continue;
        const auto col = static_cast<std::int32_t>(c.col);
        out.push_back(auditCell(book, sheet, row, c, engine.formulaAt(book.id(), sheet.id(), row, col)));
        if (out.size() >= limit) break;
      }
    }
  }
  return out;
}

std::vector<EvalStep> evaluationSteps(Engine& engine, const Workbook& book, std::string_view sheetId, CellAddress at) {
  const std::string formula = engine.formulaAt(book.id(), sheetId, at.row, at.col);
  if (formula.empty()) return {};
  const std::string_view text = body(formula);
  std::vector<EvalStep> steps;
  // Steps never repeat an expression text and stop at kMaxSteps; a part the engine cannot evaluate
  // is shown as "?".
  auto evaluate = [&](std::size_t begin, std::size_t end, EvalStep::Kind kind) {
    if (steps.size() >= kMaxSteps) return;
    std::string part(text.substr(begin, end - begin));
    for (const EvalStep& s : steps) {
      if (s.expression == part) return;
    }
    // Each part is evaluated at the formula cell's own position.
    const auto v = engine.evaluateAt(book, sheetId, part, at, at);
    steps.push_back({std::move(part), v ? auditValueText(*v) : "?", static_cast<std::int32_t>(begin),
                     static_cast<std::int32_t>(end), kind});
  };
  // Open parentheses: where the call's name begins, or npos for grouping.
  std::vector<std::size_t> open;
  std::size_t pendingCall = std::string_view::npos;
  Scanner sc(text);
  // For =SUM(A1,MAX(B1,2)) the steps come out as A1, B1, MAX(B1,2), then SUM(…) spanning the whole
  // body, which the erase below replaces.
  for (Token t = sc.next(); t.kind != Tok::End; t = sc.next()) {
    switch (t.kind) {
      // The start of a function name is remembered until its '(' arrives.
      case Tok::Function: pendingCall = t.begin; break;
      case Tok::LParen:
        open.push_back(pendingCall);
        pendingCall = std::string_view::npos;
        break;
      case Tok::RParen:
        if (!open.empty()) {
          // A ')' closes the innermost open parenthesis, and only a call's is evaluated, from its
          // name through the ')'. Grouping parentheses and an unmatched ')' give no step.
          if (open.back() != std::string_view::npos) evaluate(open.back(), t.end, EvalStep::Kind::Call);
          open.pop_back();
        }
        break;
      case Tok::Ref: evaluate(t.begin, t.end, EvalStep::Kind::Reference); break;
      case Tok::Name: evaluate(t.begin, t.end, EvalStep::Kind::Name); break;
      default: break;
    }
  }
  // The whole formula gives what the cell holds (a spilled result included).
  const Worksheet* sheet = book.sheetById(sheetId);
  const Cell* cell = sheet ? sheet->cell(at.row, at.col) : nullptr;
  // Any step spanning the whole body gives way to the final Formula step, whose value comes from
  // the cell and not from a fresh evaluation; with no cell, its value text is empty.
  std::erase_if(steps, [&](const EvalStep& s) { return s.begin == 0 && static_cast<std::size_t>(s.end) == text.size(); });
  steps.push_back({std::string(text), cell ? auditValueText(cellValue(book, *cell)) : "", 0,
                   static_cast<std::int32_t>(text.size()), EvalStep::Kind::Formula});
  return steps;
}

}  // namespace telvo::kit::formula
