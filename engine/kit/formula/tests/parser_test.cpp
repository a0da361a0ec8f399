// The scanner, the compiler's precedence and reference forms, text
// templates and the translation of formulas.

#include "harness.hpp"

#include "kit/formula/parser.hpp"

namespace telvo::kit::formula::test {
namespace {

// Scans up to the End token and keeps every kind but Space, so a case lists only the meaningful
// tokens; a leading "=" comes back as an Op.
std::vector<Tok> kinds(std::string_view text) {
  std::vector<Tok> out;
  Scanner sc(text);
  for (Token t = sc.next(); t.kind != Tok::End; t = sc.next()) {
    if (t.kind != Tok::Space) out.push_back(t.kind);
  }
  return out;
}

TEST(Scanner, ClassifiesTokens) {
  using T = Tok;
  EXPECT_EQ(kinds("=SUM(A1:B2,$C$3)"), (std::vector<Tok>{T::Op, T::Function, T::LParen, T::Ref, T::Comma, T::Ref, T::RParen}));
  EXPECT_EQ(kinds("LOG10(A:C)+1:3"), (std::vector<Tok>{T::Function, T::LParen, T::Ref, T::RParen, T::Op, T::Ref}));
  EXPECT_EQ(kinds("'Ali''s'!A1&Sheet2!B$2&\"x\"\"y\""), (std::vector<Tok>{T::Ref, T::Op, T::Ref, T::Op, T::String}));
  EXPECT_EQ(kinds("TRUE+true()+#N/A+Rate+XFD1+XFE1"),
            (std::vector<Tok>{T::Bool, T::Op, T::Function, T::LParen, T::RParen, T::Op, T::Error, T::Op, T::Name, T::Op, T::Ref, T::Op, T::Name}));
  // A1048576 is the last row and still a reference; one row further is a name, just as XFE1, one
  // column past XFD, is.
  EXPECT_EQ(kinds("A1048576+A1048577"), (std::vector<Tok>{T::Ref, T::Op, T::Name}));
  EXPECT_EQ(kinds("DÜŞEYARA(1)+TOPLA.ÇARPIM(2)"), (std::vector<Tok>{T::Function, T::LParen, T::Number, T::RParen, T::Op, T::Function, T::LParen, T::Number, T::RParen}));
  EXPECT_EQ(kinds("Sheet1!#REF!"), (std::vector<Tok>{T::Error}));
  // sheet() returns the quoted prefix unquoted, with its doubled quote made single, and formatRef
  // doubles it again, so the text round-trips.
  Scanner sc("'Ali''s'!$A$1");
  const Token t = sc.next();
  ASSERT_EQ(t.kind, Tok::Ref);
  EXPECT_EQ(t.ref.sheet(), "Ali's");
  EXPECT_TRUE(t.ref.a.rowAbs && t.ref.a.colAbs);
  EXPECT_EQ(formatRef(t.ref), "'Ali''s'!$A$1");
}

struct EvalCase {
  const char* formula;
  Value expected;
  friend void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.formula; }
};

class Precedence : public ::testing::TestWithParam<EvalCase> {};

TEST_P(Precedence, MatchesExcel) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{2}, {3}}));
  // Every case sees A1 = 2 and A2 = 3. "=-2^2" gives 4 because negation binds tighter than ^, and
  // "=1+2&3" gives "33" because + comes before &.
  EXPECT_TRUE(sameValue(s.eval(GetParam().formula), GetParam().expected)) << GetParam().formula;
}

const EvalCase kPrecedence[] = {
    {"=1+2*3", 7},         {"=(1+2)*3", 9},        {"=2^3^2", 64},       {"=-2^2", 4},           {"=-(2^2)", -4},
    {"=2*-3", -6},         {"=10%*50", 5},         {"=1+2&3", "33"},     {"=1&2=\"12\"", true},  {"=2>1=TRUE", true},
    {"=--\"3\"", 3},       {"=+A1", 2},            {"=A1:A2 ", Value(2.0)}, {"= 1 + 2 ", 3},     {"=5-2-1", 2},
    {"=12/4/3", 1},        {"=1<2<3", false},  // TRUE<3: logical values sort after numbers
};
INSTANTIATE_TEST_SUITE_P(Operators, Precedence, ::testing::ValuesIn(kPrecedence));

TEST(Templates, MatchOnlyRelativeMoves) {
  // Resolves every function name to the one VLOOKUP slot and reports none as lazy, so compileInto
  // runs without an engine.
  struct Slots final : SlotResolver {
    FunctionSlot f{"VLOOKUP", nullptr};
    FunctionSlot* slot(std::string_view) override { return &f; }
    bool lazy(const FunctionSlot*) const override { return false; }
  } slots;
  Program p;
  TextTemplate t;
  // The template keeps the formula's shape. matches(text, dr, dc) accepts another text only if
  // every relative part is moved by those offsets and all else is identical; with (2, 1), A5
  // becomes B7 and G9 becomes H11.
  ASSERT_TRUE(compileInto(p, "=VLOOKUP(A5+$H$1,$F$1:G9,2)&\"B5\"", 4, 1, slots, nullptr, &t));
  EXPECT_TRUE(t.matches("=VLOOKUP(A5+$H$1,$F$1:G9,2)&\"B5\"", 0, 0));
  EXPECT_TRUE(t.matches("=VLOOKUP(A6+$H$1,$F$1:G10,2)&\"B5\"", 1, 0));
  EXPECT_TRUE(t.matches("=VLOOKUP(B7+$H$1,$F$1:H11,2)&\"B5\"", 2, 1));
  EXPECT_TRUE(t.matches("=VLOOKUP(a6+$H$1,$F$1:g10,2)&\"B5\"", 1, 0));  // letter case is the scanner's matter
  EXPECT_FALSE(t.matches("=VLOOKUP(A6+$H$2,$F$1:G10,2)&\"B5\"", 1, 0));  // absolute parts stay
  EXPECT_FALSE(t.matches("=VLOOKUP(A6+$H$1,$F$1:G9,2)&\"B5\"", 1, 0));   // every relative part moves
  EXPECT_FALSE(t.matches("=VLOOKUP(A6+$H$1,$F$1:G10,2)&\"B6\"", 1, 0));  // strings are literal
  EXPECT_FALSE(t.matches("=VLOOKUP(A6+$H$1,$F$1:G10,3)&\"B5\"", 1, 0));
  EXPECT_FALSE(t.matches("=VLOOKUP(A6+$H$1,$F$1:G10,2)&\"B5\" ", 1, 0));
  TextTemplate edge;
  // A move of one row and one column keeps A1048575 and XFC1 inside the grid; a move of two takes
  // them past it.
  ASSERT_TRUE(compileInto(p, "=A1048575+XFC1", 0, 0, slots, nullptr, &edge));
  EXPECT_TRUE(edge.matches("=B1048576+XFD2", 1, 1));
  EXPECT_FALSE(edge.matches("=C1048577+XFE3", 2, 2));  // beyond the sheet: names, not references
}

// One column mixes shapes: same-cell sums, a sum with the row above, and growing SUM ranges. Rows
// that look alike must not get the wrong program: B1 is 1 + 1, B3 is 3 + 3, and B4 sums A1:A4 to
// 10.
TEST(Templates, ColumnsOfMixedShapesCompileCorrectly) {
  Sheet s;
  ASSERT_TRUE(s.setRows("A1", {{1, "=A1+A1"}, {2, "=A2+A1"}, {3, "=A3+A3"}, {4, "=SUM(A$1:A4)"}, {5, "=SUM(A$1:A5)"}}));
  EXPECT_TRUE(sameValue(s.get("B1"), 2.0));
  EXPECT_TRUE(sameValue(s.get("B2"), 3.0));
  EXPECT_TRUE(sameValue(s.get("B3"), 6.0));
  EXPECT_TRUE(sameValue(s.get("B4"), 10.0));
  EXPECT_TRUE(sameValue(s.get("B5"), 15.0));
}

TEST(Translation, MovesRelativePartsOnly) {
  Kit kit;
  Engine engine(kit);
  // Cell (3, 4) carries only the shared id "m" of cell (0, 2), so its formula is the anchor's,
  // moved 3 rows down and 2 columns right. A1 becomes C4, $C3 keeps its column and becomes $C6,
  // and 1:2 becomes 4:5; the "A1" inside quotes is text and stays.
  json::object cells = json::parse(R"json({"0": {"2": {"f": "=SUM(A1:B$2,$C3,'X y'!D4,A:A,1:2)&\"A1\"", "si": "m"}},
                                           "3": {"4": {"si": "m"}}})json").as_object();
  json::object snap{{"id", "w"}, {"sheetOrder", json::array{"a"}},
                    {"sheets", json::object{{"a", json::object{{"id", "a"}, {"name", "S"}, {"cellData", cells}}}}}};
  ASSERT_TRUE(kit.createWorkbook(snap));
  EXPECT_EQ(engine.formulaAt("w", "a", 3, 4), "=SUM(C4:D$2,$C6,'X y'!F7,C:C,4:5)&\"A1\"");
}

}  // namespace
}  // namespace telvo::kit::formula::test
