// Precedents, dependents, the formula and error lists and evaluation steps.

#include "harness.hpp"
#include "kit/formula/audit.hpp"

namespace telvo::kit::formula::test {
namespace {

// Flattens each reference to "text@sheetId". A reference to an unknown sheet has an empty sheet
// id, so it ends in a bare "@".
std::vector<std::string> texts(const std::vector<AuditRef>& refs) {
  std::vector<std::string> out;
  for (const auto& r : refs) out.push_back(r.text + "@" + r.sheetId);
  return out;
}

// Formats each cell as "sheetId!A1"; for example, row 0, column 2 on s1 gives "s1!C1".
std::vector<std::string> places(const std::vector<AuditCell>& cells) {
  std::vector<std::string> out;
  for (const auto& c : cells) out.push_back(c.sheetId + "!" + formatA1(CellAddress{c.row, c.col}));
  return out;
}

struct RefCase {
  std::string_view name, formula;
  std::vector<std::string> expected;
};

TEST(Audit, ReferencesOfAFormula) {
  Sheet s;
  const RefCase cases[] = {
      {"if_sum", "=IF(A1>0,SUM(B1:B3),0)", {"A1@s1", "B1:B3@s1"}},
      {"function_name_is_no_cell", "=LOG10(A1)", {"A1@s1"}},
      {"quoted_text_ignored", "=\"A1\"&B2", {"B2@s1"}},
      {"dollars_dropped_repeats_once", "=$A$1+A1+$A1", {"A1@s1"}},
      {"other_sheet_quoted", "='Ali''s data'!C2*2", {"'Ali''s data'!C2@s2"}},
      {"other_sheet_case_folded", "=sheet1!A1+SUM('ALI''S DATA'!A:A)", {"sheet1!A1@s1", "'ALI''S DATA'!A:A@s2"}},
      {"unknown_sheet_unresolved", "=Nowhere!A1", {"Nowhere!A1@"}},
  };
  // formulaReferences keeps each reference's text as written without $ signs and lists a repeated
  // one only once. Function names and quoted text yield no cells, and sheet names match sheet ids
  // regardless of case.
  for (const auto& c : cases) {
    EXPECT_EQ(texts(formulaReferences(*s.book, "s1", c.formula)), c.expected) << c.name;
  }
  // A whole column spans every row: rows 0 to kMaxRows-1 of column 2. otherSheet stays false
  // because the formula's own sheet is used.
  const auto whole = formulaReferences(*s.book, "s1", "=SUM(C:C)");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].range, (CellRange{0, 2, kMaxRows - 1, 2}));
  EXPECT_FALSE(whole[0].otherSheet);
  EXPECT_TRUE(formulaReferences(*s.book, "s1", "='Ali''s data'!C2")[0].otherSheet);
}

TEST(Audit, PrecedentsAndDependentsAcrossSheets) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1.0, 10.0, "=IF(A1>0,SUM(B1:B3),0)"}, {nullptr, 20.0, "=B2*2"}, {nullptr, 30.0, "=C1+1"}}));
  ASSERT_TRUE(s.set("A1", json::value("=Sheet1!B2+1"), "s2"));
  ASSERT_TRUE(s.set("B1", json::value("=SUM(Sheet1!A:A)"), "s2"));
  ASSERT_TRUE(s.set("C1", json::value("=B2"), "s2"));  // B2 of its own sheet, not Sheet1's

  EXPECT_EQ(texts(precedents(s.engine, *s.book, "s1", Sheet::at("C1"))), (std::vector<std::string>{"A1@s1", "B1:B3@s1"}));
  // B1 holds a constant, so it has no precedents.
  EXPECT_TRUE(precedents(s.engine, *s.book, "s1", Sheet::at("B1")).empty());

  // B2 feeds the SUM of C1, C2 directly, and Sheet2!A1 through a qualified reference.
  EXPECT_EQ(places(dependents(s.engine, *s.book, "s1", Sheet::at("B2"))),
            (std::vector<std::string>{"s1!C1", "s1!C2", "s2!A1"}));
  // A1 is read by C1 and by the whole-column SUM on the other sheet.
  EXPECT_EQ(places(dependents(s.engine, *s.book, "s1", Sheet::at("A1"))), (std::vector<std::string>{"s1!C1", "s2!B1"}));
  // Only C3 (=C1+1) reads C1.
  EXPECT_EQ(places(dependents(s.engine, *s.book, "s1", Sheet::at("C1"))), (std::vector<std::string>{"s1!C3"}));
  EXPECT_TRUE(dependents(s.engine, *s.book, "s1", Sheet::at("D9")).empty());
}

TEST(Audit, FormulaAndErrorLists) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{0.0, "=1/A1", "#YOK"}, {"=A1+1", "=NA()", nullptr}}));
  ASSERT_TRUE(s.set("A1", json::value("=SQRT(-1)"), "s2"));

  // With false, every formula cell is listed, sheet by sheet and row by row: B1, then A2 and B2 on
  // s1, then A1 on s2. Values come back as display text: 1/0 gives #DIV/0! and A1+1 = 0+1 gives 1.
  const auto formulas = auditList(s.engine, *s.book, false);
  EXPECT_EQ(places(formulas), (std::vector<std::string>{"s1!B1", "s1!A2", "s1!B2", "s2!A1"}));
  EXPECT_EQ(formulas[0].formula, "=1/A1");
  EXPECT_EQ(formulas[0].value, "#DIV/0!");
  EXPECT_EQ(formulas[1].value, "1");
  EXPECT_EQ(formulas[3].sheetName, "Ali's data");

  // A text that looks like an error is no error.
  const auto errors = auditList(s.engine, *s.book, true);
  // A2's value of 1 is not an error, so it drops out of this list.
  EXPECT_EQ(places(errors), (std::vector<std::string>{"s1!B1", "s1!B2", "s2!A1"}));
  EXPECT_EQ(errors[1].value, "#N/A");
  EXPECT_TRUE(errors[2].error);
  // With a fourth argument of 2, only two of the four formula cells come back.
  EXPECT_EQ(auditList(s.engine, *s.book, false, 2).size(), 2u);
}

TEST(Audit, EvaluationSteps) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{5.0, 1.0, "=IF(A1>0,SUM(B1:B3)*ROUND(B2/3,1),0)"}, {nullptr, 2.0}, {nullptr, 3.0}}));
  const auto steps = evaluationSteps(s.engine, *s.book, "s1", Sheet::at("C1"));
  std::vector<std::string> seen;
  for (const auto& st : steps) seen.push_back(st.expression + " = " + st.value);
  // Inner parts come before the expressions that contain them: SUM = 1+2+3 = 6 and ROUND(2/3,1) =
  // 0.7. The IF yields 6*0.7 = 4.2 because A1 = 5 > 0.
  EXPECT_EQ(seen, (std::vector<std::string>{"A1 = 5", "B1:B3 = {1;2;3}", "SUM(B1:B3) = 6", "B2 = 2", "ROUND(B2/3,1) = 0.7",
                                            "IF(A1>0,SUM(B1:B3)*ROUND(B2/3,1),0) = 4.2"}));
  EXPECT_EQ(steps.back().kind, EvalStep::Kind::Formula);
  EXPECT_EQ(steps[2].kind, EvalStep::Kind::Call);
  // Spans point into the formula text after "=".
  const std::string f = "IF(A1>0,SUM(B1:B3)*ROUND(B2/3,1),0)";
  // "IF(A1>0," is 8 characters long, so SUM(B1:B3) spans from offset 8 to offset 18.
  EXPECT_EQ(f.substr(steps[2].begin, steps[2].end - steps[2].begin), "SUM(B1:B3)");

  // Errors show as their codes; a cell without a formula has no steps.
  EXPECT_TRUE(evaluationSteps(s.engine, *s.book, "s1", Sheet::at("A1")).empty());
  // B1 is 1, so the divisor is 0 and the last step is #DIV/0!.
  ASSERT_TRUE(s.set("D2", json::value("=1/(B1-1)")));
  const auto err = evaluationSteps(s.engine, *s.book, "s1", Sheet::at("D2"));
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back().value, "#DIV/0!");
}

TEST(Audit, ValueTexts) {
  EXPECT_EQ(auditValueText(Value(1.5)), "1.5");
  // Booleans are shown as localized Turkish text, and an empty value shows as an empty string.
  EXPECT_EQ(auditValueText(Value(true)), "DOĞRU");
  EXPECT_EQ(auditValueText(Value(ErrorValue::NA)), "#N/A");
  EXPECT_EQ(auditValueText(Value()), "");
}

}  // namespace
}  // namespace telvo::kit::formula::test
