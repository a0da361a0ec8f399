// Formulas written to break the engine: deep nesting, long text, huge
// counts and arrays, names that use names, and ranges wider than the sheet
// is shown. Each must come back as a value or a bounded error value.

#include "harness.hpp"

#include "kit/formula/limits.hpp"
#include "kit/workbook.hpp"

#include <string>
#include <vector>

namespace telvo::kit::formula::test {
namespace {

// Builds n copies of s back to back, reserving the full size once so the loop never reallocates; n
// of zero gives an empty string. For example, repeat("1+", 3) is "1+1+1+".
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

/// "=" + open × n + middle + close × n.
std::string nested(std::string_view open, std::size_t n, std::string_view middle, std::string_view close) {
  // Wraps middle in n copies of open and close after a leading "=", so the nesting depth equals n:
  // nested("ABS(", 2, "-3", ")") gives "=ABS(ABS(-3))".
  return "=" + repeat(open, n) + std::string(middle) + repeat(close, n);
}

// One row of the parameterized suite. The name becomes the test's name in the instantiations
// below, so within one suite it must be unique and made of letters, digits and underscores only.
struct HostileCase {
  std::string name;
  std::string formula;
  // Compared with the cell's result through sameValue, so an error here must be the same error
  // kind, not just any error.
  Value expected;
  /// Evaluated on "Ali's data", for formulas over the whole of Sheet1 (which
  /// would include their own cell there).
  bool onSecondSheet = false;
  // Makes failure output print only the case name rather than the formula, which can be tens of
  // thousands of characters long.
  friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture (Sheet1, shown 20 columns wide as new sheets are):
//   A1 1, Z1 100, GJH1 (column 5000) 1000, A1500 "x", C1500 "y", GJH70000 10000
//   A2:A4 "apple" "banana" "cherry", and "Ali's data"!A3000 "p", ZZ70000 "q"
class Hostile : public ::testing::TestWithParam<HostileCase> {
 protected:
  // Builds one Sheet shared by every case of every instantiation. Each case touches only Z1000 and
  // clears it again, so these fixture cells stay as set here. The totals the cases expect follow
  // from them: row 1 sums to 1 + 100 + 1000 = 1101, and adding GJH70000 makes the whole of Sheet1
  // 11101.
  static void SetUpTestSuite() {
    sheet_ = new Sheet();
    Sheet& s = *sheet_;
    // The cases depend on this: with only 20 columns shown, Z1 and GJH1 already lie outside the
    // shown area, so a range that stopped at the shown width would miss them.
    ASSERT_EQ(s.book->sheetById("s1")->config().columnCount, 20);
    ASSERT_TRUE(s.set("A1", 1));
    ASSERT_TRUE(s.set("Z1", 100));
    ASSERT_TRUE(s.set("GJH1", 1000));
    ASSERT_TRUE(s.setRows("A2", {{"apple"}, {"banana"}, {"cherry"}}));
    ASSERT_TRUE(s.set("A1500", "x"));
    ASSERT_TRUE(s.set("C1500", "y"));
    ASSERT_TRUE(s.set("GJH70000", 10000));
    // Cells on the second sheet (id s2). A3000 and ZZ70000 are its only cells, which is why CONCAT
    // over its A1:ZZ70000 gives "pq".
    ASSERT_TRUE(s.set("A3000", "p", "s2"));
    ASSERT_TRUE(s.set("ZZ70000", "q", "s2"));
  }
  // Frees the shared sheet once every case of the suite has run.
  static void TearDownTestSuite() {
    delete sheet_;
    sheet_ = nullptr;
  }
  static Sheet* sheet_;
};
Sheet* Hostile::sheet_ = nullptr;

// Writes the case's formula into Z1000, reads its value back and clears the cell again. Z1000 lies
// inside any whole-sheet range of Sheet1, so those cases set onSecondSheet and evaluate on s2
// instead; on Sheet1 the formula would read its own cell and form a cycle.
TEST_P(Hostile, GivesABoundedResult) {
  const auto& c = GetParam();
  const std::string_view sheet = c.onSecondSheet ? "s2" : "s1";
  ASSERT_TRUE(sheet_->set("Z1000", json::value(c.formula), sheet));
  // An EXPECT rather than an ASSERT, so a wrong value still lets the clearing below run and the
  // next case starts from the fixture alone.
  EXPECT_TRUE(sameValue(sheet_->get("Z1000", sheet), c.expected)) << c.name;
  ASSERT_TRUE(sheet_->set("Z1000", nullptr, sheet));
}

// The parser's nesting limit; the depth cases below are built around it: at it, one above it, and
// far beyond.
const int kDeep = limits::kMaxNesting;

// Two worked lengths. length_at_limit has k = (kMaxFormulaLength - 2) / 2 copies of "1+", so its
// text is 2k + 2 characters, never over the limit, and its value is k + 1. length_beyond_limit
// uses kMaxFormulaLength / 2 copies and so is two characters over. too_many_arguments passes 255 +
// 1 = 256 arguments to SUM. The sign cases rest on parity: 10000 minus signs cancel to 4, while
// 10001 leave -4.
std::vector<HostileCase> parsingCases() {
  return {
      // Nesting: the limit itself parses, one more level is #CALC!, thousands never reach the stack.
      {"parentheses_at_limit", nested("(", kDeep, "7", ")"), 7},
      {"parentheses_beyond_limit", nested("(", kDeep + 1, "7", ")"), ErrorValue::Calc},
      {"parentheses_9000", nested("(", 9000, "1", ")"), ErrorValue::Calc},
      {"abs_at_limit", nested("ABS(", kDeep, "-3", ")"), 3},
      {"abs_9000", nested("ABS(", 9000, "1", ")"), ErrorValue::Calc},
      {"if_9000", nested("IF(TRUE,", 9000, "1", ")"), ErrorValue::Calc},
      {"unclosed_9000", "=" + repeat("(", 9000), ErrorValue::Calc},
      {"sum_brackets_9000", nested("SUM({1},", 2000, "1", ")"), ErrorValue::Calc},
      // Signs are counted, not nested: ten thousand of them are one level.
      {"signs_10000", "=" + repeat("-", 10000) + "4", 4},
      {"signs_10001", "=" + repeat("-", 10001) + "4", -4},
      {"signs_50000", "=" + repeat("-", 50000) + "1", ErrorValue::Calc},
      // Length: up to the limit parses; longer text is #CALC! before it is scanned.
      {"length_at_limit", "=" + repeat("1+", (limits::kMaxFormulaLength - 2) / 2) + "1", static_cast<double>((limits::kMaxFormulaLength - 2) / 2 + 1)},
      {"length_beyond_limit", "=" + repeat("1+", limits::kMaxFormulaLength / 2) + "1", ErrorValue::Calc},
      {"string_beyond_limit", "=\"" + repeat("x", limits::kMaxFormulaLength) + "\"", ErrorValue::Calc},
      {"syntax_error_stays_name", "=1+*2", ErrorValue::Name},
      {"too_many_arguments", "=SUM(" + repeat("1,", 255) + "1)", ErrorValue::Name},
      // Lazy arguments nested to the parser's limit still evaluate.
      {"if_at_limit", nested("IF(TRUE,", kDeep - 1, "5", ")"), 5},
      {"choose_at_limit", nested("CHOOSE(1,", kDeep - 1, "6", ")"), 6},
  };
}

// Expected values are computed in double, the way the engine must reach them. COMBIN(1E6,1E6-3)
// equals COMBIN(1E6,3), so it is 1E6 × (1E6 - 1) × (1E6 - 2) / 6. REPT of "ab" 16383 times is
// 32766 characters; 16384 copies make 32768 and give #VALUE!.
std::vector<HostileCase> countCases() {
  return {
      {"combin_huge", "=COMBIN(1E15,5E14)", ErrorValue::Num},
      {"combin_huge_small_k", "=COMBIN(1E15,2)", 1e15 * (1e15 - 1) / 2},
      {"combin_symmetric", "=COMBIN(1E6,1E6-3)", 1e6 * (1e6 - 1) * (1e6 - 2) / 6},
      {"combin_overflows", "=COMBIN(2000,1000)", ErrorValue::Num},
      {"fact_huge", "=FACT(1E15)", ErrorValue::Num},
      {"rept_empty_huge", "=REPT(\"\",1E15)", ""},
      {"rept_2_pow_31", "=REPT(\"x\",2^31)", ErrorValue::Value},
      {"rept_at_limit", "=LEN(REPT(\"ab\",16383))", 32766},
      {"rept_beyond_limit", "=REPT(\"ab\",16384)", ErrorValue::Value},
      {"rept_negative", "=REPT(\"x\",-1)", ErrorValue::Value},
      {"workday_huge", "=WORKDAY(1,1E15)", ErrorValue::Num},
      {"workday_huge_negative", "=WORKDAY(2958465,-1E300)", ErrorValue::Num},
      {"networkdays_whole_calendar", "=NETWORKDAYS(1,2958465)", 2113190},
      {"edate_huge", "=EDATE(1,1E15)", ErrorValue::Num},
      {"eomonth_huge", "=EOMONTH(1,-1E300)", ErrorValue::Num},
      {"round_huge_digits", "=ROUND(1.5,1E300)", 1.5},
      {"round_huge_negative_digits", "=ROUND(123,-1E300)", 0},
      {"choose_huge_index", "=CHOOSE(1E300,1)", ErrorValue::Value},
      {"weekday_huge_type", "=WEEKDAY(1,1E300)", ErrorValue::Num},
      {"subtotal_huge_code", "=SUBTOTAL(1E300,A1)", ErrorValue::Value},
      {"substitute_huge_instance", "=SUBSTITUTE(\"aaa\",\"a\",\"b\",1E300)", "aaa"},
      {"lcm_beyond_exact", "=LCM(2^52,2^52-1)", ErrorValue::Num},
      {"year_huge_serial", "=YEAR(1E300)", ErrorValue::Num},
      {"rate_does_not_converge", "=RATE(1E300,1,1)", ErrorValue::Num},
  };
}

// The text bound is 32767 characters: 32000 + 767 reaches it exactly, and 32000 + 768 is one over.
// LEN counts characters, so 20000 + 12767 two-byte letters still make 32767. Wildcard positions
// follow from the pattern length: 100 "?" and a "b" match 101 characters ending at position 32001,
// so the match starts at 31901. Likewise 3000 "a?" and a "b" make 6001 characters ending at 32767,
// starting at 26767.
std::vector<HostileCase> textCases() {
  return {
      {"concat_operator_at_limit", "=LEN(REPT(\"x\",32000)&REPT(\"y\",767))", 32767},
      {"concat_operator_beyond_limit", "=REPT(\"x\",32000)&REPT(\"y\",768)", ErrorValue::Value},
      {"concat_operator_keeps_errors_first", "=1/0&REPT(\"x\",32767)", ErrorValue::Div0},
      {"concatenate_beyond_limit", "=CONCATENATE(REPT(\"x\",32767),\"y\")", ErrorValue::Value},
      {"concat_beyond_limit", "=CONCAT(REPT(\"x\",32767),\"y\")", ErrorValue::Value},
      {"concat_error_after_long_text", "=CONCAT(REPT(\"x\",32767),\"y\",1/0)", ErrorValue::Div0},
      {"concat_counts_characters_not_bytes", "=LEN(CONCAT(REPT(\"ğ\",20000),REPT(\"ş\",12767)))", 32767},
      {"concatenate_counts_characters_not_bytes", "=LEN(CONCATENATE(REPT(\"ğ\",32767)))", 32767},
      {"substitute_growing", "=SUBSTITUTE(REPT(\"a\",32767),\"a\",REPT(\"b\",1000))", ErrorValue::Value},
      {"substitute_within_limit", "=LEN(SUBSTITUTE(REPT(\"a\",100),\"a\",\"bc\"))", 200},
      {"text_repeated_at", "=TEXT(REPT(\"x\",1000),REPT(\"@\",1000))", ErrorValue::Value},
      {"text_many_leading_commas", "=LEN(TEXT(1234,REPT(\",\",30000)&\"0\"))", 30004},
      {"text_many_scaling_commas", "=TEXT(1234,\"0\"&REPT(\",\",30000))", "0"},
      {"text_fraction_beyond_digits", "=TEXT(1E14,\"?/???????\")", "100000000000000/1      "},
      // SEARCH and FIND in time linear in the text for each piece of the pattern.
      {"search_long_miss", "=SEARCH(REPT(\"a\",16000)&\"b\",REPT(\"a\",32767))", ErrorValue::Value},
      {"search_stars_miss", "=SEARCH(\"*a*a*a*a*a*a*b\",REPT(\"a\",32767))", ErrorValue::Value},
      {"search_questions", "=SEARCH(REPT(\"?\",100)&\"b\",REPT(\"a\",32000)&\"b\")", 31901},
      {"search_long_question_piece", "=SEARCH(REPT(\"a?\",3000)&\"b\",REPT(\"a\",32766)&\"b\")", 26767},
      {"find_long_miss", "=FIND(REPT(\"a\",16000)&\"b\",REPT(\"a\",32767))", ErrorValue::Value},
      {"search_star_middle", "=SEARCH(\"b*d\",\"abcd\")", 2},
      {"search_star_only", "=SEARCH(\"*\",\"abc\")", 1},
      {"search_escaped_star", "=SEARCH(\"~*\",\"a*b\")", 2},
      {"search_from_start", "=SEARCH(\"C\",\"abcABC\",4)", 6},
      {"search_counts_original_characters", "=SEARCH(\"x\",\"ßßx\")", 3},
      {"search_turkish_letters", "=SEARCH(\"Ş\",\"aaşb\")", 3},
      {"find_turkish_letters", "=FIND(\"ğ\",\"aağb\")", 3},
      {"countif_wildcards_long_text", "=COUNTIF(A2:A4,\"*a*a*a*a*a*a*a*b\")", 0},
      {"countif_wildcards", "=COUNTIF(A2:A4,\"*an?n*\")", 1},
      {"match_wildcards", "=MATCH(\"c*y\",A2:A4,0)", 3},
  };
}

// broadcast_small adds a 3-row column to a 4-column row, giving a 3 × 4 array whose sum is 4 ×
// (1+2+3) + 3 × (1+2+3+4) = 54. By contrast, 16000 × 16000 would be 256 million elements and gives
// #NUM!. unique_once keeps only values that occur exactly once, 3 and 4, so it sums to 7.
// arrays_built_within_limit sums 1..5000 ten times, 5000 × 5001 / 2 each, whereas eleven arrays of
// five million elements together go over the total bound.
std::vector<HostileCase> arrayCases() {
  return {
      {"sequence_whole_grid", "=SEQUENCE(1048576,16384)", ErrorValue::Num},
      {"broadcast_16000_squared", "=SUM(SEQUENCE(16000)+SEQUENCE(1,16000))", ErrorValue::Num},
      {"broadcast_small", "=SUM(SEQUENCE(3)+SEQUENCE(1,4))", 54},
      {"broadcast_shape", "=COLUMNS(SEQUENCE(3)+SEQUENCE(1,4))", 4},
      {"broadcast_million", "=ROWS(SEQUENCE(1000)*SEQUENCE(1,1000))", 1000},
      {"lifted_call_too_large", "=SUM(DATE(SEQUENCE(3000),SEQUENCE(1,3000),1))", ErrorValue::Num},
      {"iferror_catches_large", "=IFERROR(SUM(SEQUENCE(16000)+SEQUENCE(1,16000)),-1)", -1},
      {"indirect_whole_sheet_sum", "=SUM(INDIRECT(\"Sheet1!A1:XFD1048576\"))", 11101, true},
      {"indirect_whole_sheet_values", "=ROWS(INDIRECT(\"Sheet1!A1:XFD1048576\")+0)", ErrorValue::Num, true},
      {"offset_whole_sheet", "=SUM(OFFSET(Sheet1!A1,0,0,1048576,16384))", 11101, true},
      {"unique_many_rows", "=ROWS(UNIQUE(MOD(SEQUENCE(100000),7)))", 7},
      {"unique_once", "=SUM(UNIQUE({1;2;2;3;1;4},FALSE,TRUE))", 7},
      // Arrays and texts one formula builds are bounded in total, not only one by one.
      {"arrays_built_one_after_another", "=SUM(" + repeat("ROWS(SEQUENCE(1000000,5)),", 10) + "ROWS(SEQUENCE(1000000,5)))", ErrorValue::Num},
      {"arrays_built_within_limit", "=SUM(" + repeat("SUM(SEQUENCE(1000,5)),", 10) + "0)", 10 * 5000.0 * 5001 / 2},
      {"lifted_texts_too_many_bytes", "=ROWS(REPT(\"x\",32767+0*SEQUENCE(100000)))", ErrorValue::Num},
      {"lifted_texts_within_limit", "=SUM(LEN(REPT(\"x\",100+0*SEQUENCE(1000))))", 100000},
  };
}

// Expected values come from the fixture. Row 1 holds 1, 100 and 1000, so COUNTIF(">50") is 2 and
// MATCH finds 1000 at column 5000. A1500:D1500 is x, empty, y, empty, so joining with "-" gives
// "x--y-", and with the delimiters "+", "*", "+" taken in turn it gives "x+*y+". The texts and
// numbers of Sheet1 have 32 characters between them. A1:A40000 would need 39999 commas, more than
// a text may hold, so it is #VALUE!.
std::vector<HostileCase> rangeCases() {
  return {
      // Whole rows and wide ranges reach every stored column, not the 20 shown.
      {"sum_whole_row", "=SUM(1:1)", 1101},
      {"sum_row_part", "=SUM(A1:Z1)", 101},
      {"sum_whole_grid", "=SUM(Sheet1!A1:XFD1048576)", 11101, true},
      {"count_whole_row", "=COUNT(1:1)", 3},
      {"max_whole_grid", "=MAX(Sheet1!A:XFD)", 10000, true},
      {"countif_whole_row", "=COUNTIF(1:1,\">50\")", 2},
      {"sumif_whole_row", "=SUMIF(1:1,\">50\")", 1100},
      {"match_whole_row", "=MATCH(1000,1:1,0)", 5000},
      {"hlookup_whole_row", "=HLOOKUP(1000,1:1,1,FALSE)", 1000},
      {"sumproduct_whole_row", "=SUMPRODUCT(1:1)", 1101},
      {"columns_whole_row", "=COLUMNS(1:1)", 16384},
      // Mostly empty ranges are walked by their stored cells.
      {"concat_mostly_empty", "=CONCAT('Ali''s data'!A1:ZZ70000)", "pq"},
      {"textjoin_ignoring_empty", "=TEXTJOIN(\"-\",TRUE,'Ali''s data'!A1:ZZ70000)", "p-q"},
      {"textjoin_counts_empty_cells", "=TEXTJOIN(\"-\",FALSE,A1500:D1500)", "x--y-"},
      {"textjoin_delimiters_in_turn", "=TEXTJOIN({\"+\",\"*\"},FALSE,A1500:D1500)", "x+*y+"},
      {"textjoin_empty_delimiters", "=TEXTJOIN({\"\",\"\",\"-\"},FALSE,A1500:E1500)", "xy-"},
      {"textjoin_too_many_empty_cells", "=TEXTJOIN(\",\",FALSE,A1:A40000)", ErrorValue::Value},
      {"textjoin_empty_delimiter_whole_grid", "=LEN(TEXTJOIN(\"\",FALSE,Sheet1!A1:XFD1048576))", 32, true},
  };
}

// Each instantiation names its tests by HostileCase::name, so names must not repeat within a
// suite.
INSTANTIATE_TEST_SUITE_P(Parsing, Hostile, ::testing::ValuesIn(parsingCases()), [](const auto& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(Counts, Hostile, ::testing::ValuesIn(countCases()), [](const auto& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(Texts, Hostile, ::testing::ValuesIn(textCases()), [](const auto& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(Arrays, Hostile, ::testing::ValuesIn(arrayCases()), [](const auto& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(Ranges, Hostile, ::testing::ValuesIn(rangeCases()), [](const auto& i) { return i.param.name; });

// --- defined names ------------------------------------------------------------

/// Defines names ({name, formula}) on the sheet's workbook.
void defineNames(Sheet& s, const std::vector<std::pair<std::string, std::string>>& list) {
  // Replaces, rather than adds to, the workbook's defined names. Ids run n0, n1, … in list order,
  // and the engine reloads the book's names afterwards so that formulas evaluated next see the new
  // list.
  auto& names = s.book->sideRecords().definedNames;
  names.clear();
  for (std::size_t i = 0; i < list.size(); ++i) names.push_back({"n" + std::to_string(i), list[i].first, list[i].second, "", {}});
  s.engine.reloadNames(s.book->id());
}

// Every way a name can reach itself ends as #REF!, the same error the engine gives cell cycles:
// directly, through a second name, or through INDIRECT at run time.
TEST(HostileNames, NamesThatReferToThemselvesEndInAnError) {
  Sheet s;
  defineNames(s, {{"Loop", "Loop+1"}, {"Ping", "Pong*2"}, {"Pong", "Ping/2"}, {"Ind", "INDIRECT(\"Ind\")"}});
  EXPECT_TRUE(sameValue(s.eval("=Loop"), ErrorValue::Ref));
  EXPECT_TRUE(sameValue(s.eval("=Ping"), ErrorValue::Ref));
  EXPECT_TRUE(sameValue(s.eval("=Ind"), ErrorValue::Ref));
  EXPECT_TRUE(sameValue(s.eval("=SUM(Ind)"), ErrorValue::Ref));
}

TEST(HostileNames, NamesThatUseManyNamesAreCutOffNotMultiplied) {
  // Eight levels of ten names, each the sum of all ten names below it: 10^8
  // evaluations of the last level if nothing stopped them, and as many
  // visits when the dependencies are collected.
  Sheet s;
  std::vector<std::pair<std::string, std::string>> list;
  constexpr int kLevels = 8, kWidth = 10;
  for (int level = 0; level < kLevels; ++level) {
    for (int i = 0; i < kWidth; ++i) {
      std::string formula;
      // The last level refers to A1 directly, so every name resolves to A1 times a power of ten;
      // L7_0*2 is just 2.
      if (level + 1 == kLevels) {
        formula = "Sheet1!$A$1";
      } else {
        // Builds "L{next}_0+L{next}_1+…+L{next}_9", the sum of all ten names of the level below.
        for (int j = 0; j < kWidth; ++j) formula += (j ? "+L" : "L") + std::to_string(level + 1) + "_" + std::to_string(j);
      }
      list.emplace_back("L" + std::to_string(level) + "_" + std::to_string(i), formula);
    }
  }
  defineNames(s, list);
  ASSERT_TRUE(s.set("A1", 1));
  ASSERT_TRUE(s.set("B1", "=L7_0*2"));
  EXPECT_TRUE(sameValue(s.get("B1"), 2.0));
  ASSERT_TRUE(s.set("B2", "=L0_0"));
  // L0_0 would fan out to 10^7 uses of A1, so it ends as #CALC! instead of being evaluated.
  EXPECT_TRUE(sameValue(s.get("B2"), ErrorValue::Calc));
  // The dependency on A1 through all the levels is still known.
  ASSERT_TRUE(s.set("A1", 3));
  EXPECT_TRUE(sameValue(s.get("B1"), 6.0));
}

TEST(HostileNames, LazyArgumentsNestedThroughNamesStopAtTheDepthLimit) {
  // Four names, each 200 IFs deep around the next: 800 nested evaluations.
  Sheet s;
  std::vector<std::pair<std::string, std::string>> list;
  for (int i = 0; i < 4; ++i) {
    const std::string inner = i == 3 ? "1" : "Deep" + std::to_string(i + 1);
    // substr(1) drops the leading "=" that nested() adds, so the name's formula is stored without
    // it. Deep0 to Deep2 each wrap the next name, and Deep3 wraps the number 1.
    list.emplace_back("Deep" + std::to_string(i), nested("IF(TRUE,", 200, inner, ")").substr(1));
  }
  defineNames(s, list);
  // Deep3 is 200 levels deep and Deep2 is 400, and both evaluate; Deep0 reaches 800 levels and
  // gets #CALC!.
  EXPECT_TRUE(sameValue(s.eval("=Deep3"), 1.0));
  EXPECT_TRUE(sameValue(s.eval("=Deep2"), 1.0));
  EXPECT_TRUE(sameValue(s.eval("=Deep0"), ErrorValue::Calc));
}

// K2000:SK2990 is 495 columns by 991 rows, so it spills from B1 to SB991: K2000 lands on B1 and
// SK2990 on SB991. An empty source cell shows as 0 (SB990). Clearing B1 must remove the whole
// spill, leaving only the two written cells stored.
TEST(HostileCells, AWideRangeAsAResultSpillsAndIsClearedAgain) {
  Sheet s;
  ASSERT_TRUE(s.set("K2000", 5));
  ASSERT_TRUE(s.set("SK2990", 7));
  ASSERT_TRUE(s.set("B1", "=K2000:SK2990"));
  EXPECT_TRUE(sameValue(s.get("B1"), 5.0));
  EXPECT_TRUE(sameValue(s.get("SB991"), 7.0));
  EXPECT_TRUE(sameValue(s.get("SB990"), 0.0));
  ASSERT_TRUE(s.set("B1", nullptr));
  EXPECT_TRUE(s.get("SB991").isEmpty());
  EXPECT_TRUE(s.get("C1").isEmpty());
  EXPECT_EQ(s.book->sheetById("s1")->cellCount(), 2u);
}

// After the column removal, the far-right cell moves left, so the sheet's span stays just under
// kMaxColumns and SUM(5:5) still finds both values.
TEST(HostileCells, CellsWrittenFarRightCountInWholeRowsAfterColumnEdits) {
  // Cells written past the shown columns, then moved by column edits: sums follow them.
  Sheet s;
  ASSERT_TRUE(s.set("A5", 1));
  ASSERT_TRUE(s.set("XFD5", 2));
  ASSERT_TRUE(s.set("B6", "=SUM(5:5)"));
  EXPECT_TRUE(sameValue(s.get("B6"), 3.0));
  ASSERT_TRUE(s.kit.executeCommand("sheet.command.remove-col",
                                   {{"unitId", s.book->id()}, {"subUnitId", "s1"}, {"range", rangeToJson(CellRange{0, 5, 0, 5})}}));
  EXPECT_TRUE(sameValue(s.get("B6"), 3.0));
  EXPECT_GE(s.book->sheetById("s1")->columnSpan(), kMaxColumns - 1);
  EXPECT_LT(s.book->sheetById("s1")->columnSpan(), kMaxColumns);
}

}  // namespace
}  // namespace telvo::kit::formula::test
