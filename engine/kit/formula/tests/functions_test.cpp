// Table tests of the built-in functions over one fixture sheet: ordinary
// use and the sharp edges (errors, empty cells, text numbers, logical
// values, wildcards, approximate matches, negative rounding, date edges).

#include "harness.hpp"

namespace telvo::kit::formula::test {
namespace {

// One table row for the parameterized test: a formula, the value it must evaluate to, and a name
// that becomes part of the test's name.
struct FormulaCase {
  // Used by the name generator of each instantiation as the last part of the test name, as in
  // Math/Functions.Evaluate/sum_range. Googletest accepts only letters, digits and underscores
  // here, and it rejects a name repeated within one table. The same name may appear in two
  // different tables because their prefixes differ.
  const char* name;
  // Evaluated by Sheet::eval in the scratch cell Z1000 of Sheet1. Any formula that depends on its
  // own position sees that cell. For example, ROW() gives 1000.
  const char* formula;
  // Built implicitly from an int, double, C string, bool or ErrorValue in the tables below.
  // sameValue compares the kinds first. After that it compares numbers within a relative 1e-9, and
  // texts, booleans and error codes exactly.
  Value expected;
  // Googletest finds this overload by argument-dependent lookup when it prints a parameter.
  // Failure messages and test listings then show the formula instead of a raw byte dump of the
  // struct.
  friend void PrintTo(const FormulaCase& c, std::ostream* os) { *os << c.formula; }
};

// The fixture (Sheet1):
//   A1:A5  1 2 3 4 5            B1:B5  "apple" "Banana" "cherry" "" TRUE
//   C1:C5  10 "20" (empty) -5 2.5  D1:D3  45292 45323 45351 (2024-01-01, 02-01, 02-29)
//   E1     =1/0
//   F1:G4  1 one / 2 two / 3 three / 5 five        I1:J3  one 1 / two 2 / three 3
//   K1:L6  apple 1 / banana 2 / apple 3 / cherry 4 / 10 5 / 20 6
//   M1:M2  "a*" "ab"
// and "Ali's data"!A1 = 42.
class Functions : public ::testing::TestWithParam<FormulaCase> {
 protected:
  // Builds the fixture described above in one shared Sheet. Every case reads the same cells and
  // none writes to them. ASSERT_TRUE returns from this function on the first failed write, so the
  // later blocks are then not written.
  static void SetUpTestSuite() {
    // Kept on the heap behind a static pointer because the Sheet must outlive each single test but
    // be made only inside the suite hooks. Its constructor also creates the two-sheet workbook.
    sheet_ = new Sheet();
    // Alias only, to keep the setRows calls short.
    Sheet& s = *sheet_;
    // Writes a 5×5 block from A1 row by row. So {1,"apple",10,45292,"=1/0"} fills A1..E1, and row
    // two fills A2..D2. A nullptr clears its cell, which leaves C3 empty. A short row leaves the
    // cells to its right untouched. The "=1/0" text is stored as a formula, so E1 holds a #DIV/0!
    // result.
    ASSERT_TRUE(s.setRows("A1", {{1, "apple", 10, 45292, "=1/0"},
                                 {2, "Banana", "20", 45323},
                                 {3, "cherry", nullptr, 45351},
                                 {4, "", -5},
                                 {5, true, 2.5}}));
    // The third entry of each of the first three rows is nullptr, so column H stays empty. The row
    // {1,"one",nullptr,"one",1} fills F1 and G1, clears H1, and fills I1 and J1. The last row only
    // reaches G4, so F1:G4 has the keys 1, 2, 3, 5 and no 4.
    ASSERT_TRUE(s.setRows("F1", {{1, "one", nullptr, "one", 1}, {2, "two", nullptr, "two", 2}, {3, "three", nullptr, "three", 3}, {5, "five"}}));
    // Mixes texts and numbers in column K so the criteria and XLOOKUP cases can test text-only
    // wildcards and number matching. M1 holds a literal asterisk, and M2 has no asterisk.
    ASSERT_TRUE(s.setRows("K1", {{"apple", 1, "a*"}, {"banana", 2, "ab"}, {"apple", 3}, {"cherry", 4}, {10, 5}, {20, 6}}));
    // The third argument selects sheet s2, the second sheet of the snapshot. The quoted-sheet and
    // INDIRECT cases read this 42 through the sheet's quoted name.
    ASSERT_TRUE(s.set("A1", 42, "s2"));
  }
  // Deletes the shared Sheet once the suite's tests have finished.
  static void TearDownTestSuite() {
    delete sheet_;
    // Reset so that a later SetUpTestSuite starts from a null pointer rather than a dangling one.
    sheet_ = nullptr;
  }
  // Owned by the two suite hooks above. It is null outside the span between them.
  static Sheet* sheet_;
};
// Out-of-class definition that a non-inline static data member needs before it can be linked.
Sheet* Functions::sheet_ = nullptr;

// One test body runs every row of every table. The rows differ only in their parameter.
TEST_P(Functions, Evaluate) {
  const auto& c = GetParam();
  // eval writes the formula into Z1000, reads the calculated value and then clears the cell, so no
  // case leaves anything behind for the next one. Streaming the formula after the assertion result
  // adds it to the failure text next to the "got … expected …" message.
  EXPECT_TRUE(sameValue(sheet_->eval(c.formula), c.expected)) << c.formula;
}

// Arithmetic and rounding cases. Traced example: in sum_skips_text_in_ranges, B1:C5 contributes
// only C1=10, C4=-5 and C5=2.5, which gives 7.5. The text "20" in C2, the texts in B, TRUE in B5
// and the empty C3 are skipped. Passed directly, as in sum_direct_text_and_logical, "2" and TRUE
// count, giving 1+2+1=4.
const FormulaCase kMath[] = {
    {"sum_range", "=SUM(A1:A5)", 15},
    {"sum_direct_text_and_logical", "=SUM(1,\"2\",TRUE)", 4},
    {"sum_skips_text_in_ranges", "=SUM(B1:C5)", 7.5},
    {"sum_error_propagates", "=SUM(A1,E1)", ErrorValue::Div0},
    {"sum_bad_text", "=SUM(\"abc\")", ErrorValue::Value},
    {"sum_whole_column", "=SUM(A:A)", 15},
    {"sum_array_constant", "=SUM({1,2;3,4})", 10},
    {"sumsq", "=SUMSQ(1,2,3)", 14},
    {"product", "=PRODUCT(A1:A5)", 120},
    {"sumproduct", "=SUMPRODUCT(A1:A3,A3:A5)", 26},
    {"sumproduct_condition", "=SUMPRODUCT((A1:A5>2)*A1:A5)", 12},
    {"sumproduct_shape_mismatch", "=SUMPRODUCT(A1:A3,A1:A2)", ErrorValue::Value},
    {"round_binary_fraction", "=ROUND(2.675,2)", 2.68},
    {"round_half_away_from_zero", "=ROUND(-2.5,0)", -3},
    {"round_negative_digits", "=ROUND(1234.567,-2)", 1200},
    {"roundup", "=ROUNDUP(3.2,0)", 4},
    {"roundup_negative", "=ROUNDUP(-3.2,0)", -4},
    {"roundup_negative_digits", "=ROUNDUP(1234,-2)", 1300},
    {"rounddown", "=ROUNDDOWN(-3.7,0)", -3},
    {"trunc", "=TRUNC(-8.9)", -8},
    {"trunc_digits", "=TRUNC(3.14159,2)", 3.14},
    {"int_negative", "=INT(-8.9)", -9},
    {"ceiling", "=CEILING(2.5,1)", 3},
    {"ceiling_negative_positive_sig", "=CEILING(-2.5,2)", -2},
    {"ceiling_both_negative", "=CEILING(-2.5,-2)", -4},
    {"ceiling_sign_mismatch", "=CEILING(2.5,-2)", ErrorValue::Num},
    {"ceiling_decimal_step", "=CEILING(1.1,0.1)", 1.1},
    {"floor", "=FLOOR(2.5,1)", 2},
    {"floor_negative", "=FLOOR(-2.5,2)", -4},
    {"floor_zero_significance", "=FLOOR(2.5,0)", ErrorValue::Div0},
    {"ceiling_math_away", "=CEILING.MATH(-5.5,2,-1)", -6},
    {"ceiling_math_toward", "=CEILING.MATH(-5.5,2)", -4},
    {"mround", "=MROUND(10,3)", 9},
    {"mround_sign_mismatch", "=MROUND(-10,3)", ErrorValue::Num},
    {"abs", "=ABS(-4)", 4},
    {"sign", "=SIGN(-3)", -1},
    {"power", "=POWER(2,10)", 1024},
    {"power_negative_root", "=POWER(-8,0.5)", ErrorValue::Num},
    {"unary_minus_before_power", "=-2^2", 4},
    {"power_of_negative_exponent", "=2^-1", 0.5},
    {"odd_root_of_negative", "=(-8)^(1/3)", -2},
    {"power_zero_zero", "=0^0", ErrorValue::Num},
    {"sqrt_negative", "=SQRT(-1)", ErrorValue::Num},
    {"ln_exp", "=LN(EXP(2))", 2},
    {"log_base", "=LOG(8,2)", 3},
    {"log_default_base", "=LOG(100)", 2},
    {"log10", "=LOG10(1000)", 3},
    {"log_zero", "=LOG(0)", ErrorValue::Num},
    {"pi", "=ROUND(PI(),5)", 3.14159},
    {"even", "=EVEN(1.5)", 2},
    {"even_negative", "=EVEN(-1)", -2},
    {"odd", "=ODD(2)", 3},
    {"odd_zero", "=ODD(0)", 1},
    {"odd_negative", "=ODD(-1.5)", -3},
    {"gcd", "=GCD(24,36)", 12},
    {"lcm", "=LCM(4,6)", 12},
    {"gcd_negative", "=GCD(-1,2)", ErrorValue::Num},
    {"fact", "=FACT(5)", 120},
    {"fact_truncates", "=FACT(5.9)", 120},
    {"fact_negative", "=FACT(-1)", ErrorValue::Num},
    {"mod_negative_number", "=MOD(-3,2)", 1},
    {"mod_negative_divisor", "=MOD(3,-2)", -1},
    {"mod_zero", "=MOD(5,0)", ErrorValue::Div0},
    {"quotient", "=QUOTIENT(-7,2)", -3},
    {"combin", "=COMBIN(5,2)", 10},
    {"percent", "=50%", 0.5},
    {"percent_times", "=200%*3", 6},
    {"text_number_arithmetic", "=\"3\"+1", 4},
    {"text_arithmetic_error", "=\"a\"+1", ErrorValue::Value},
    {"logical_arithmetic", "=TRUE+1", 2},
    {"empty_cell_is_zero", "=C3+1", 1},
    {"date_texts_subtract", "=\"2024-01-02\"-\"2024-01-01\"", 1},
    {"division_by_empty", "=1/C3", ErrorValue::Div0},
    {"sum_of_text_cell_reference", "=C2+1", 21},
    {"comparison_at_fifteen_digits", "=0.1+0.2=0.3", true},
    {"final_subtraction_noise_is_zero", "=0.1+0.2-0.3", 0},
    {"inner_subtraction_keeps_noise", "=(0.1+0.2-0.3)*1", 5.551115123125783e-17},
    {"overflow", "=1E308*10", ErrorValue::Num},
};
// Registers the math table under the prefix Math. The lambda turns each row's name into the test's
// name suffix, so a failure names the case instead of an index.
INSTANTIATE_TEST_SUITE_P(Math, Functions, ::testing::ValuesIn(kMath), [](const auto& i) { return std::string(i.param.name); });

// Statistical cases over the fixture. Traced counts: COUNT(A1:C5) is 5 numbers in A plus 10, -5
// and 2.5 in C, giving 8. COUNTA(B1:C5) counts all five B cells, including the empty text in B4,
// plus C1, C2, C4 and C5, giving 9. AVERAGEA(B1:B5) takes the texts as 0 and TRUE as 1, so
// 1/5=0.2.
const FormulaCase kStatistical[] = {
    {"average", "=AVERAGE(A1:A5)", 3},
    {"average_no_numbers", "=AVERAGE(B1:B3)", ErrorValue::Div0},
    {"averagea_texts_and_logical", "=AVERAGEA(B1:B5)", 0.2},
    {"max_with_direct", "=MAX(A1:A5,10)", 10},
    {"min_negative", "=MIN(C1:C5)", -5},
    {"max_of_texts", "=MAX(B1:B3)", 0},
    {"maxa_logical", "=MAXA(B5)", 1},
    {"count_ranges", "=COUNT(A1:C5)", 8},
    {"count_direct", "=COUNT(1,\"2\",TRUE,\"x\")", 3},
    {"counta", "=COUNTA(B1:C5)", 9},
    {"countblank_counts_empty_text", "=COUNTBLANK(B1:C5)", 2},
    {"large", "=LARGE(A1:A5,2)", 4},
    {"small_out_of_range", "=SMALL(A1:A5,0)", ErrorValue::Num},
    {"median_even", "=MEDIAN(1,2,3,4)", 2.5},
    {"mode", "=MODE(1,2,2,3,3)", 2},
    {"mode_none", "=MODE(1,2,3)", ErrorValue::NA},
    {"stdev_sample", "=STDEV(2,4,4,4,5,5,7,9)", 2.1380899352993952},
    {"stdev_population", "=STDEV.P(2,4,4,4,5,5,7,9)", 2},
    {"var_population", "=VAR.P(2,4,4,4,5,5,7,9)", 4},
    {"var_single_value", "=VAR(1)", ErrorValue::Div0},
    {"subtotal_sum", "=SUBTOTAL(9,A1:A5)", 15},
    {"subtotal_average", "=SUBTOTAL(101,A1:A5)", 3},
    {"rank", "=RANK(4,A1:A5)", 2},
    {"percentile", "=PERCENTILE(A1:A5,0.25)", 2},
};
// Same registration pattern under the prefix Statistical.
INSTANTIATE_TEST_SUITE_P(Statistical, Functions, ::testing::ValuesIn(kStatistical), [](const auto& i) { return std::string(i.param.name); });

// Conditions, branching and comparison. The comparison rows fix the order number < text < logical.
// An empty cell equals both 0 and "". The lazy cases show that an unchosen 1/0 branch never turns
// the result into an error.
const FormulaCase kLogical[] = {
    {"if_true", "=IF(A1>0,\"pos\",\"neg\")", "pos"},
    {"if_false_without_else", "=IF(FALSE,1)", false},
    {"if_missing_branch_is_zero", "=IF(TRUE,,1)", 0},
    {"if_text_condition", "=IF(\"abc\",1,2)", ErrorValue::Value},
    {"if_error_condition", "=IF(E1,1,2)", ErrorValue::Div0},
    {"if_lazy", "=IF(TRUE,1,1/0)", 1},
    {"iferror", "=IFERROR(1/0,\"x\")", "x"},
    {"iferror_passes_value", "=IFERROR(A2,\"x\")", 2},
    {"ifna", "=IFNA(NA(),\"na\")", "na"},
    {"ifna_other_error", "=IFNA(1/0,\"na\")", ErrorValue::Div0},
    {"ifs", "=IFS(A1>5,\"a\",A1>0,\"b\")", "b"},
    {"ifs_none", "=IFS(FALSE,1)", ErrorValue::NA},
    {"and", "=AND(TRUE,1)", true},
    {"and_false", "=AND(TRUE,0)", false},
    {"or_text_true", "=OR(FALSE,0,\"TRUE\")", true},
    {"and_only_texts", "=AND(B1:B3)", ErrorValue::Value},
    {"and_array", "=AND(A1:A5>0)", true},
    {"xor", "=XOR(TRUE,TRUE,TRUE)", true},
    {"not", "=NOT(0)", true},
    {"switch", "=SWITCH(2,1,\"one\",2,\"two\",\"other\")", "two"},
    {"switch_default", "=SWITCH(5,1,\"one\",\"other\")", "other"},
    {"switch_none", "=SWITCH(5,1,\"one\")", ErrorValue::NA},
    {"choose", "=CHOOSE(2,\"a\",\"b\",\"c\")", "b"},
    {"choose_out_of_range", "=CHOOSE(4,\"a\",\"b\")", ErrorValue::Value},
    {"choose_lazy", "=CHOOSE(1,\"x\",1/0)", "x"},
    {"let", "=LET(x,2,y,x*3,x+y)", 8},
    {"let_range", "=LET(r,A1:A5,SUM(r)/COUNT(r))", 3},
    {"true_function", "=TRUE()", true},
    {"compare_case_insensitive", "=\"a\"=\"A\"", true},
    {"compare_number_below_text", "=1<\"a\"", true},
    {"compare_text_below_logical", "=\"z\"<TRUE", true},
    {"empty_equals_zero", "=C3=0", true},
    {"empty_equals_empty_text", "=C3=\"\"", true},
};
// Same registration pattern under the prefix Logical.
INSTANTIATE_TEST_SUITE_P(Logical, Functions, ::testing::ValuesIn(kLogical), [](const auto& i) { return std::string(i.param.name); });

// Text functions. The TEXT rows expect the default Turkish locale: a comma as the decimal mark and
// a dot for thousands. Traced example for text_scaling_comma: the trailing comma in "#,##0,"
// divides 1234567 by 1000, which gives 1234.567. That rounds to 1235 and prints as "1.235". LEFT,
// LEN and CODE count and map characters beyond ASCII.
const FormulaCase kText[] = {
    {"concatenate", "=CONCATENATE(\"a\",1,TRUE)", "a1DOĞRU"},  // logical values become Turkish Excel's words,
    {"ampersand_number", "=\"a\"&1.5", "a1.5"},
    {"ampersand_fifteen_digits", "=1/3&\"\"", "0.333333333333333"},
    {"ampersand_large", "=2^70&\"\"", "1.18059162071741E+21"},
    {"ampersand_error", "=\"a\"&E1", ErrorValue::Div0},
    {"concat_range", "=CONCAT(A1:A3)", "123"},
    {"textjoin_ignore_empty", "=TEXTJOIN(\"-\",TRUE,B1:B4)", "apple-Banana-cherry"},
    {"textjoin_keep_empty", "=TEXTJOIN(\"-\",FALSE,B3:B4)", "cherry-"},
    {"left", "=LEFT(\"Merhaba\",3)", "Mer"},
    {"left_utf8", "=LEFT(\"ğüşİ\",2)", "ğü"},
    {"left_default", "=RIGHT(\"abc\")", "c"},
    {"left_negative", "=LEFT(\"abc\",-1)", ErrorValue::Value},
    {"mid", "=MID(\"Merhaba\",4,2)", "ha"},
    {"mid_past_end", "=MID(\"abc\",5,2)", ""},
    {"mid_zero_start", "=MID(\"abc\",0,1)", ErrorValue::Value},
    {"len_utf8", "=LEN(\"çğış\")", 4},
    {"len_number", "=LEN(123.5)", 5},
    {"upper", "=UPPER(\"abc\")", "ABC"},
    {"lower", "=LOWER(\"ABC\")", "abc"},
    {"proper", "=PROPER(\"hello wORLD\")", "Hello World"},
    {"trim", "=TRIM(\"  a   b  \")", "a b"},
    {"find", "=FIND(\"b\",\"abcb\")", 2},
    {"find_case_sensitive", "=FIND(\"B\",\"abc\")", ErrorValue::Value},
    {"find_from", "=FIND(\"b\",\"abcb\",3)", 4},
    {"search_any_case", "=SEARCH(\"B\",\"abc\")", 2},
    {"search_question_mark", "=SEARCH(\"c?\",\"abcd\")", 3},
    {"search_star", "=SEARCH(\"a*d\",\"xxabcd\")", 3},
    {"replace", "=REPLACE(\"abcdef\",2,3,\"X\")", "aXef"},
    {"substitute_all", "=SUBSTITUTE(\"a-b-c\",\"-\",\"+\")", "a+b+c"},
    {"substitute_instance", "=SUBSTITUTE(\"a-b-c\",\"-\",\"+\",2)", "a-b+c"},
    {"rept", "=REPT(\"ab\",3)", "ababab"},
    {"rept_negative", "=REPT(\"a\",-1)", ErrorValue::Value},
    {"char", "=CHAR(65)", "A"},
    {"char_turkish_code_page", "=CHAR(221)", "İ"},
    {"code", "=CODE(\"A\")", 65},
    {"code_turkish", "=CODE(\"ş\")", 254},
    // TEXT formats in the default (Turkish) locale, like the cells around it.
    {"text_thousands", "=TEXT(1234.567,\"#,##0.00\")", "1.234,57"},
    {"text_percent", "=TEXT(0.256,\"0.0%\")", "25,6%"},
    {"text_date_dotted", "=TEXT(45292,\"dd.mm.yyyy\")", "01.01.2024"},
    {"text_date_iso", "=TEXT(45292,\"yyyy-mm-dd\")", "2024-01-01"},
    {"text_time", "=TEXT(0.75,\"hh:mm\")", "18:00"},
    {"text_leading_zeros", "=TEXT(5,\"000\")", "005"},
    {"text_negative_section", "=TEXT(-3,\"0;(0)\")", "(3)"},
    {"text_scaling_comma", "=TEXT(1234567,\"#,##0,\")", "1.235"},
    {"text_scientific", "=TEXT(12345,\"0.00E+00\")", "1,23E+04"},
    {"text_month_name", "=TEXT(45292,\"mmmm d, yyyy\")", "Ocak 1, 2024"},
    {"text_day_name", "=TEXT(45292,\"dddd\")", "Pazartesi"},
    {"text_elapsed_hours", "=TEXT(1.5,\"[h]:mm\")", "36:00"},
    {"text_ampm", "=TEXT(0.75,\"h:mm AM/PM\")", "6:00 ÖS"},
    {"text_fraction", "=TEXT(1.5,\"# ?/?\")", "1 1/2"},
    {"text_of_text", "=TEXT(\"abc\",\"@\")", "abc"},
    {"text_numeric_text", "=TEXT(\"1234\",\"#,##0\")", "1.234"},
    {"text_literal", "=TEXT(3,\"0 \"\"adet\"\"\")", "3 adet"},
    {"value", "=VALUE(\"1,234.5\")", 1234.5},
    {"value_percent", "=VALUE(\"50%\")", 0.5},
    {"value_bad", "=VALUE(\"abc\")", ErrorValue::Value},
    {"exact", "=EXACT(\"a\",\"A\")", false},
    {"t_number", "=T(123)", ""},
    {"t_text", "=T(\"x\")", "x"},
    {"doubled_quotes", "=\"a\"\"b\"", "a\"b"},
};
// Same registration pattern under the prefix Text.
INSTANTIATE_TEST_SUITE_P(Text, Functions, ::testing::ValuesIn(kText), [](const auto& i) { return std::string(i.param.name); });

// Date and time serials, where 45292 is 2024-01-01 as in the fixture comment. Serial 60 is the
// nonexistent 1900-02-29. DATE(2024,13,1) rolls into 2025-01-01, which is 45292 plus 2024's 366
// days, so 45658. A two-digit year such as 99 is read as 1999, which gives 36161.
const FormulaCase kDate[] = {
    {"date", "=DATE(2024,1,1)", 45292},
    {"date_fictitious_leap_day", "=DATE(1900,2,29)", 60},
    {"date_after_leap_day", "=DATE(1900,3,1)", 61},
    {"date_month_overflow", "=DATE(2024,13,1)", 45658},
    {"date_day_zero", "=DATE(2024,1,0)", 45291},
    {"date_two_digit_year", "=DATE(99,1,1)", 36161},
    {"date_negative_year", "=DATE(-1,1,1)", ErrorValue::Num},
    {"year", "=YEAR(45292)", 2024},
    {"month_of_60", "=MONTH(60)", 2},
    {"day_of_60", "=DAY(60)", 29},
    {"day_of_zero", "=DAY(0)", 0},
    {"year_negative", "=YEAR(-1)", ErrorValue::Num},
    {"year_of_date_text", "=YEAR(\"2024-05-06\")", 2024},
    {"weekday", "=WEEKDAY(45292)", 2},
    {"weekday_monday_first", "=WEEKDAY(45292,2)", 1},
    {"weekday_zero_based", "=WEEKDAY(45292,3)", 0},
    {"weekday_serial_one_is_sunday", "=WEEKDAY(1)", 1},
    {"weeknum", "=WEEKNUM(45292)", 1},
    {"weeknum_year_end", "=WEEKNUM(DATE(2024,12,31))", 53},
    {"isoweeknum", "=ISOWEEKNUM(DATE(2021,1,1))", 53},
    {"time", "=TIME(12,30,0)", 0.5208333333333334},
    {"time_wraps", "=TIME(25,0,0)", 1.0 / 24},
    {"hour", "=HOUR(0.75)", 18},
    {"minute_of_text", "=MINUTE(\"13:45\")", 45},
    {"second", "=SECOND(TIME(1,2,3))", 3},
    {"days", "=DAYS(\"2024-03-01\",\"2024-02-01\")", 29},
    {"days360", "=DAYS360(DATE(2024,1,31),DATE(2024,3,31))", 60},
    {"datevalue", "=DATEVALUE(\"2024-01-15\")", 45306},
    {"datevalue_turkish_order", "=DATEVALUE(\"15.01.2024\")", 45306},
    {"timevalue", "=TIMEVALUE(\"12:00\")", 0.5},
    {"eomonth_leap", "=EOMONTH(DATE(2024,1,15),1)", 45351},
    {"edate_clamps", "=EDATE(DATE(2024,1,31),1)", 45351},
    {"workday_over_weekend", "=WORKDAY(DATE(2024,1,5),1)", 45299},
    {"workday_holiday", "=WORKDAY(DATE(2024,1,5),1,DATE(2024,1,8))", 45300},
    {"networkdays", "=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31))", 23},
    {"datedif_years", "=DATEDIF(DATE(2020,1,15),DATE(2024,3,10),\"Y\")", 4},
    {"datedif_months", "=DATEDIF(DATE(2020,1,15),DATE(2024,3,10),\"M\")", 49},
    {"datedif_ym", "=DATEDIF(DATE(2020,1,15),DATE(2024,3,10),\"YM\")", 1},
    {"datedif_md", "=DATEDIF(DATE(2020,1,15),DATE(2024,3,10),\"MD\")", 24},
    {"datedif_reversed", "=DATEDIF(DATE(2024,1,1),DATE(2020,1,1),\"D\")", ErrorValue::Num},
};
// Same registration pattern under the prefix Date.
INSTANTIATE_TEST_SUITE_P(Date, Functions, ::testing::ValuesIn(kDate), [](const auto& i) { return std::string(i.param.name); });

// Lookups over F1:G4, whose keys are 1, 2, 3 and 5. An exact search for 4 gives #N/A. An
// approximate search stops at the largest key not above 4, which is 3, and returns "three". INDEX
// with row 0 returns the whole first column, so the SUM is 1+2+3+5=11. ROW() yields 1000 because
// eval runs in Z1000.
const FormulaCase kLookup[] = {
    {"vlookup_exact", "=VLOOKUP(3,F1:G4,2,FALSE)", "three"},
    {"vlookup_exact_missing", "=VLOOKUP(4,F1:G4,2,FALSE)", ErrorValue::NA},
    {"vlookup_approximate", "=VLOOKUP(4,F1:G4,2)", "three"},
    {"vlookup_approximate_below_first", "=VLOOKUP(0,F1:G4,2,TRUE)", ErrorValue::NA},
    {"vlookup_approximate_after_last", "=VLOOKUP(99,F1:G4,2,TRUE)", "five"},
    {"vlookup_column_beyond", "=VLOOKUP(3,F1:G4,3,FALSE)", ErrorValue::Ref},
    {"vlookup_column_zero", "=VLOOKUP(3,F1:G4,0,FALSE)", ErrorValue::Value},
    {"vlookup_empty_flag_is_exact", "=VLOOKUP(4,F1:G4,2,)", ErrorValue::NA},
    {"vlookup_wildcard", "=VLOOKUP(\"T*\",I1:J3,2,FALSE)", 2},
    {"vlookup_any_case", "=VLOOKUP(\"THREE\",I1:J3,2,FALSE)", 3},
    {"vlookup_text_number_differs", "=VLOOKUP(\"3\",F1:G4,2,FALSE)", ErrorValue::NA},
    {"vlookup_error_key", "=VLOOKUP(E1,F1:G4,2,FALSE)", ErrorValue::Div0},
    {"hlookup", "=HLOOKUP(2,{1,2,3;\"a\",\"b\",\"c\"},2,FALSE)", "b"},
    {"match_exact", "=MATCH(3,F1:F4,0)", 3},
    {"match_approximate", "=MATCH(4,F1:F4)", 3},
    {"match_exact_missing", "=MATCH(4,F1:F4,0)", ErrorValue::NA},
    {"match_descending", "=MATCH(4,{5,3,1},-1)", 1},
    {"match_wildcard", "=MATCH(\"tw?\",I1:I3,0)", 2},
    {"index_cell", "=INDEX(F1:G4,2,2)", "two"},
    {"index_single_column", "=INDEX(F1:F4,3)", 3},
    {"index_array", "=INDEX({1,2;3,4},2,1)", 3},
    {"index_out_of_range", "=INDEX(F1:G4,5,1)", ErrorValue::Ref},
    {"index_whole_column", "=SUM(INDEX(F1:G4,0,1))", 11},
    {"index_as_range_end", "=SUM(A1:INDEX(A1:A5,3))", 6},
    {"lookup_vector", "=LOOKUP(4,F1:F4,G1:G4)", "three"},
    {"xlookup", "=XLOOKUP(5,F1:F4,G1:G4)", "five"},
    {"xlookup_not_found", "=XLOOKUP(4,F1:F4,G1:G4,\"none\")", "none"},
    {"xlookup_next_smaller", "=XLOOKUP(4,F1:F4,G1:G4,,-1)", "three"},
    {"xlookup_next_larger", "=XLOOKUP(4,F1:F4,G1:G4,,1)", "five"},
    {"xlookup_binary", "=XLOOKUP(3,F1:F4,G1:G4,,0,2)", "three"},
    {"xlookup_last", "=XLOOKUP(\"apple\",K1:K6,L1:L6,,0,-1)", 3},
    {"offset", "=SUM(OFFSET(A1,1,0,2,1))", 5},
    {"offset_off_sheet", "=OFFSET(A1,-1,0)", ErrorValue::Ref},
    {"indirect_cell", "=INDIRECT(\"A2\")", 2},
    {"indirect_range", "=SUM(INDIRECT(\"A1:A3\"))", 6},
    {"indirect_quoted_sheet", "=INDIRECT(\"'Ali''s data'!A1\")", 42},
    {"indirect_bad", "=INDIRECT(\"nope\")", ErrorValue::Ref},
    {"row", "=ROW(C7)", 7},
    {"column", "=COLUMN(C7)", 3},
    {"row_of_caller", "=ROW()", 1000},
    {"rows", "=ROWS(A1:C5)", 5},
    {"columns", "=COLUMNS(A1:C5)", 3},
    {"address", "=ADDRESS(2,3)", "$C$2"},
    {"address_relative", "=ADDRESS(2,3,4)", "C2"},
    {"sheet_reference", "=Sheet1!A1", 1},
    {"quoted_sheet_reference", "='Ali''s data'!A1", 42},
    {"sheet_name_any_case", "='ALI''S DATA'!A1+1", 43},
    {"missing_sheet", "=Nowhere!A1", ErrorValue::Ref},
};
// Same registration pattern under the prefix Lookup.
INSTANTIATE_TEST_SUITE_P(Lookup, Functions, ::testing::ValuesIn(kLookup), [](const auto& i) { return std::string(i.param.name); });

// Type tests and error handling. The row for C2 shows that a number stored as text counts as text,
// not as a number. An unknown function, an unknown name and a formula that ends in an operator all
// evaluate to #NAME?.
const FormulaCase kInformation[] = {
    {"isblank_empty", "=ISBLANK(C3)", true},
    {"isblank_empty_text", "=ISBLANK(B4)", false},
    {"iserror", "=ISERROR(E1)", true},
    {"iserr_na", "=ISERR(NA())", false},
    {"isna", "=ISNA(NA())", true},
    {"isnumber_text_number", "=ISNUMBER(C2)", false},
    {"istext", "=ISTEXT(C2)", true},
    {"isnontext", "=ISNONTEXT(A1)", true},
    {"islogical", "=ISLOGICAL(B5)", true},
    {"iseven", "=ISEVEN(4)", true},
    {"isodd_negative", "=ISODD(-3)", true},
    {"iseven_text", "=ISEVEN(\"x\")", ErrorValue::Value},
    {"isref", "=ISREF(A1)", true},
    {"isref_value", "=ISREF(1)", false},
    {"isformula", "=ISFORMULA(E1)", true},
    {"isformula_value", "=ISFORMULA(A1)", false},
    {"n_logical", "=N(TRUE)", 1},
    {"n_text", "=N(\"x\")", 0},
    {"error_type", "=ERROR.TYPE(1/0)", 2},
    {"error_type_of_value", "=ERROR.TYPE(1)", ErrorValue::NA},
    {"error_literal", "=#N/A", ErrorValue::NA},
    {"unknown_function", "=UNKNOWNFN(1)", ErrorValue::Name},
    {"unknown_name", "=unknown_name", ErrorValue::Name},
    {"syntax_error", "=1+", ErrorValue::Name},
};
// Same registration pattern under the prefix Information.
INSTANTIATE_TEST_SUITE_P(Information, Functions, ::testing::ValuesIn(kInformation), [](const auto& i) { return std::string(i.param.name); });

// Cash-flow functions with the usual sign rule, where money paid out is negative. Example:
// PMT(0,10,1000) with no interest is simply -1000/10=-100. The long expected decimals rely on
// sameValue's relative 1e-9 tolerance rather than on bitwise equality.
const FormulaCase kFinancial[] = {
    {"pmt", "=PMT(0.08/12,10,10000)", -1037.0320893591604},
    {"pmt_zero_rate", "=PMT(0,10,1000)", -100},
    {"fv", "=FV(0.06/12,10,-200,-500,1)", 2581.4033740601185},
    {"pv", "=PV(0.08/12,12*20,500,,0)", -59777.14585118777},
    {"nper", "=NPER(0.12/12,-100,-1000,10000,1)", 59.67386567429457},
    {"npv", "=NPV(0.1,-10000,3000,4200,6800)", 1188.4434123352207},
    {"irr", "=IRR({-70000,12000,15000,18000,21000,26000})", 0.08663094803653162},
    {"irr_no_sign_change", "=IRR({1,2,3})", ErrorValue::Num},
    {"rate", "=RATE(4*12,-200,8000)", 0.007701472488201364},
};
// Same registration pattern under the prefix Financial.
INSTANTIATE_TEST_SUITE_P(Financial, Functions, ::testing::ValuesIn(kFinancial), [](const auto& i) { return std::string(i.param.name); });

// Criteria functions over K1:L6, where L sums to 21. "<>apple" drops L1 and L3, leaving 21-1-3=17.
// ">5" matches only the numbers 10 and 20 in K, which gives L5+L6=11. "*" matches only the four
// text cells. AVERAGEIFS with "<>apple" averages 2, 4, 5 and 6, giving 4.25.
const FormulaCase kCriteria[] = {
    {"sumif_text", "=SUMIF(K1:K6,\"apple\",L1:L6)", 4},
    {"sumif_wildcard", "=SUMIF(K1:K6,\"a*\",L1:L6)", 4},
    {"sumif_not_equal", "=SUMIF(K1:K6,\"<>apple\",L1:L6)", 17},
    {"sumif_greater", "=SUMIF(K1:K6,\">5\",L1:L6)", 11},
    {"sumif_greater_equal", "=SUMIF(K1:K6,\">=20\",L1:L6)", 6},
    {"sumif_same_range", "=SUMIF(L1:L6,\">3\")", 15},
    {"sumif_concatenated_criterion", "=SUMIF(L1:L6,\"<=\"&A3)", 6},
    {"sumif_any_case", "=SUMIF(K1:K6,\"APPLE\",L1:L6)", 4},
    {"sumif_sum_range_resized", "=SUMIF(K1:K6,\"banana\",L1)", 2},
    {"countif_text", "=COUNTIF(K1:K6,\"apple\")", 2},
    {"countif_question_marks", "=COUNTIF(K1:K6,\"?????\")", 2},
    {"countif_star_texts", "=COUNTIF(K1:K6,\"*\")", 4},
    {"countif_number", "=COUNTIF(K1:K6,10)", 1},
    {"countif_number_text", "=COUNTIF(K1:K6,\"10\")", 1},
    {"countif_blank", "=COUNTIF(A1:C5,\"\")", 2},
    {"countif_not_blank", "=COUNTIF(C1:C5,\"<>\")", 4},
    {"countif_number_matches_numeric_text", "=COUNTIF(C1:C5,20)", 1},
    {"countif_escaped_wildcard", "=COUNTIF(M1:M2,\"a~*\")", 1},
    {"countif_logical", "=COUNTIF(B1:B5,TRUE)", 1},
    {"averageif", "=AVERAGEIF(K1:K6,\"apple\",L1:L6)", 2},
    {"averageif_none", "=AVERAGEIF(K1:K6,\"zzz\",L1:L6)", ErrorValue::Div0},
    {"sumifs", "=SUMIFS(L1:L6,K1:K6,\"apple\",L1:L6,\">1\")", 3},
    {"countifs", "=COUNTIFS(K1:K6,\"a*\",L1:L6,\"<3\")", 1},
    {"averageifs", "=AVERAGEIFS(L1:L6,K1:K6,\"<>apple\")", 4.25},
    {"maxifs", "=MAXIFS(L1:L6,K1:K6,\"apple\")", 3},
    {"minifs", "=MINIFS(L1:L6,K1:K6,\"apple\")", 1},
    {"sumifs_shape_mismatch", "=SUMIFS(L1:L6,K1:K5,\"apple\")", ErrorValue::Value},
};
// Same registration pattern under the prefix Criteria.
INSTANTIATE_TEST_SUITE_P(Criteria, Functions, ::testing::ValuesIn(kCriteria), [](const auto& i) { return std::string(i.param.name); });

// Every canonical name of the Turkish name table exists as a function.
TEST(FunctionSet, CanonicalNamesOfTheTurkishTableExist) {
  // A separate Kit and engine with no workbook, because these checks only ask the engine's
  // function registry.
  Kit kit;
  // Attaches the engine to the kit with default options.
  Engine engine(kit);
  // Canonical names that must each be a registered function with a description.
  const char* names[] = {
      "SUM", "SUMIF", "SUMIFS", "SUMPRODUCT", "SUBTOTAL", "ROUND", "ROUNDUP", "ROUNDDOWN", "CEILING", "FLOOR", "TRUNC", "INT", "ABS",
      "SIGN", "POWER", "SQRT", "EXP", "PI", "RAND", "RANDBETWEEN", "PRODUCT", "EVEN", "ODD", "GCD", "LCM", "FACT", "AVERAGE", "AVERAGEA",
      "AVERAGEIF", "AVERAGEIFS", "MAX", "MAXA", "MIN", "MINA", "COUNT", "COUNTA", "COUNTBLANK", "COUNTIF", "COUNTIFS", "LARGE",
      "SMALL", "MEDIAN", "MODE", "STDEV", "CONCATENATE", "CONCAT", "TEXTJOIN", "LEFT", "RIGHT", "MID", "LEN", "UPPER", "LOWER",
      "PROPER", "TRIM", "FIND", "SEARCH", "REPLACE", "SUBSTITUTE", "REPT", "CHAR", "CODE", "TEXT", "VALUE", "EXACT", "TODAY", "NOW",
      "YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "DATE", "TIME", "WEEKDAY", "WEEKNUM", "DAYS", "DAYS360", "DATEVALUE",
      "TIMEVALUE", "EOMONTH", "EDATE", "WORKDAY", "NETWORKDAYS", "DATEDIF", "IF", "IFS", "IFERROR", "IFNA", "AND", "OR", "NOT", "XOR",
      "TRUE", "FALSE", "SWITCH", "VLOOKUP", "HLOOKUP", "XLOOKUP", "LOOKUP", "INDEX", "MATCH", "OFFSET", "INDIRECT", "ROW", "COLUMN",
      "ROWS", "COLUMNS", "CHOOSE", "TRANSPOSE", "UNIQUE", "SORT", "FILTER", "ISBLANK", "ISERROR", "ISERR", "ISNA", "ISNUMBER",
      "ISTEXT", "ISNONTEXT", "ISLOGICAL", "ISEVEN", "ISODD", "PMT", "FV", "PV", "NPV", "IRR", "RATE", "NPER"};
  // Guards the list itself. Adding or removing a name means updating this count of 131.
  EXPECT_EQ(std::size(names), 131u);
  for (const char* n : names) {
    // Streaming the name makes each failure say which function is missing.
    EXPECT_TRUE(engine.has(n)) << n;
    // Each listed function must also carry a non-null description.
    EXPECT_NE(engine.description(n), nullptr) << n;
  }
  // Further functions used by the tables above. These are checked only for existence, not for a
  // description.
  for (const char* n : {"MOD", "QUOTIENT", "LOG", "LOG10", "LN", "SUMSQ", "VAR", "STDEV.P", "STDEV.S", "N", "T", "ISFORMULA", "ISREF", "SEQUENCE"}) {
    // Same existence check as above, with the name in the failure message.
    EXPECT_TRUE(engine.has(n)) << n;
  }
}

}  // namespace
}  // namespace telvo::kit::formula::test
