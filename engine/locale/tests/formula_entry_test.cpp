/*
 * Tests the formula-entry conversion that installFormulaEntry hooks into kit.interceptCellEdit. A
 * record typed into a cell editor has its Turkish notation rewritten into the stored form:
 * semicolon separators, decimal commas and logical words. A date number format may also be added.
 * A parameterised suite covers entry, name resolution through a FakeRegistry, format inheritance
 * and export via canonicalizeFormula. Further tests cover existing styles, defined names, records
 * left alone and very deep nesting. Each test builds its own Kit and a workbook with one sheet,
 * Sheet1.
 */
#include "fake_registry.hpp"
#include "kit/formula/engine.hpp"
#include "kit/formula/value.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "locale/formula_entry.hpp"
#include "locale/function_names.hpp"
#include "locale/text_case.hpp"

#include <gtest/gtest.h>

namespace telvo::locale {
namespace {

namespace json = boost::json;

// Selects which branch of Behave checks a case and how its input and expected strings are read.
enum class Check {
  Entry,     ///< the formula stored for `input` typed in an unformatted cell
  Resolves,  ///< the function the engine runs for a name typed as `input`
  Format,    ///< the number format `input` gives an unformatted C3 ("" for none)
  Export,    ///< the canonicaliser's output for `input`
};

struct EdgeCase {
  const char* name;
  Check check;
  const char* input;
  const char* expected;
};

const EdgeCase kEdgeCases[] = {
    {"semicolons_and_decimal_comma", Check::Entry, "=TOPLA(A1;A2)*0,5", "=TOPLA(A1,A2)*0.5"},
    {"only_comma_is_decimal", Check::Entry, "=A1*0,5", "=A1*0.5"},
    {"three_part_number_is_a_list", Check::Entry, "=TOPLA(1,2,3)", "=TOPLA(1,2,3)"},
    {"digit_after_letter_starts_no_number", Check::Entry, "=TOPLA(A1,5)", "=TOPLA(A1,5)"},
    {"every_comma_decimal_without_semicolon", Check::Entry, "=TOPLA(1,2)", "=TOPLA(1.2)"},
    {"semicolon_with_three_part_number", Check::Entry, "=TOPLA(1;2,5,3)", "=TOPLA(1,2,5,3)"},
    {"separators_in_strings_untouched", Check::Entry, "=EĞER(A1>0;\"a;b\";\"c\")", "=EĞER(A1>0,\"a;b\",\"c\")"},
    {"separators_in_sheet_names_untouched", Check::Entry, "=TOPLA('a;b,1'!A1;2)", "=TOPLA('a;b,1'!A1,2)"},
    {"digit_after_dollar_starts_no_number", Check::Entry, "=TOPLA($A$1,5)", "=TOPLA($A$1,5)"},
    {"array_constants_keep_separators", Check::Entry, "=TOPLA({1,2;3,4};1)", "=TOPLA({1,2;3,4},1)"},
    {"logical_words", Check::Entry, "=EĞER(A1;doğru;yanlış)", "=EĞER(A1,TRUE,FALSE)"},
    {"logical_alias_call_stays", Check::Entry, "=DOĞRU()", "=DOĞRU()"},
    {"logical_sheet_name_stays", Check::Entry, "=DOĞRU!A1", "=DOĞRU!A1"},
    {"changed_formula_upper_cased", Check::Entry, "=topla(a1;sayfa1!b2)+şimdi()*0,5", "=TOPLA(A1,sayfa1!B2)+ŞIMDI()*0.5"},
    {"unchanged_formula_kept_as_typed", Check::Entry, "=şimdi()", "=şimdi()"},
    {"lower_case_turkish_name", Check::Resolves, "şimdi", "NOW"},
    {"ascii_typed_name", Check::Resolves, "duseyara", "VLOOKUP"},
    {"date_plus_days", Check::Format, "=A1+7", "dd.mm.yyyy"},
    {"two_dates", Check::Format, "=A1-B1", ""},
    {"multiplication_disqualifies", Check::Format, "=A1*2", ""},
    {"function_disqualifies", Check::Format, "=TOPLA(A1)", ""},
    {"range_disqualifies", Check::Format, "=A1:A2+1", ""},
    {"date_on_named_sheet", Check::Format, "=(Sheet1!$A$1 - 1,5)", "dd.mm.yyyy"},
    {"export_names", Check::Export, "TOPLA(A1,A2)", "SUM(A1,A2)"},
    {"export_undotted", Check::Export, "ŞIMDI()", "NOW()"},
    {"export_lower_case", Check::Export, "şimdi()", "NOW()"},
    {"export_nested", Check::Export, "EĞER(A1>0,TOPLA(B:B),0)", "IF(A1>0,SUM(B:B),0)"},
    {"export_string_untouched", Check::Export, "\"TOPLA(\"&ETOPLA(A:A,\"x\")", "\"TOPLA(\"&SUMIF(A:A,\"x\")"},
    {"export_quoted_sheet_name_untouched", Check::Export, "TOPLA('YIL(2024)'!A1,'x''y'!B2)",
     "SUM('YIL(2024)'!A1,'x''y'!B2)"},
    {"export_lone_quote_not_special", Check::Export, "Tablo1[a'[b]]&TOPLA(1)", "Tablo1[a'[b]]&SUM(1)"},
    {"export_unknown_and_canonical_names", Check::Export, "SUM(Oran)+FOO(1)+min(1)", "SUM(Oran)+FOO(1)+MIN(1)"},
};

// Each case gets a fresh kit with formula entry installed and Sheet1, where A1 and B1 hold a date
// serial.
class FormulaEdgeCases : public ::testing::TestWithParam<EdgeCase> {
 protected:
  void SetUp() override {
    json::object snap{{"id", "book"},
                      {"sheetOrder", json::array{"s1"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sheet1"}}}}}};
    book_ = kit_.createWorkbook(snap).value();
    // A1 and B1 hold dates.
    const json::object date{{"v", 45000}, {"s", json::object{{"n", json::object{{"pattern", "dd.mm.yyyy"}}}}}};
    ASSERT_TRUE(kit_.executeCommand("sheet.command.set-range-values",
                                    {{"range", kit::rangeToJson({0, 0, 0, 1})}, {"value", date}}));
  }

  // Commits the record at row 2, column 2 (C3), a cell with no stored record, and returns what the
  // interceptor made of it.
  json::object commit(const char* formula) {
    return kit_.interceptCellEdit(kit::CellEditContext{*book_, book_->sheetAt(0), 2, 2}, {{"f", formula}});
  }

  kit::Kit kit_;
  kit::Workbook* book_ = nullptr;
  // Members initialise in declaration order before SetUp runs, so entry_ is installed after kit_
  // exists.
  kit::Subscription entry_ = installFormulaEntry(kit_);
};

TEST_P(FormulaEdgeCases, Behave) {
  const EdgeCase& c = GetParam();
  switch (c.check) {
    case Check::Entry: {
      const json::object out = commit(c.input);
      EXPECT_EQ(out.at("f").as_string(), c.expected);
      // Entry cases also expect no style to be added.
      EXPECT_FALSE(out.contains("s"));
      break;
    }
    // Each canonical name is first registered as its own kind, so the Turkish registration finds
    // its targets. The typed name is then committed with Turkish arguments, and the token between
    // "=" and "(" is upper-cased with plainUpper and looked up. For example, "şimdi" is stored as
    // =ŞIMDI(A1,B:C,2), whose token ŞIMDI maps to NOW.
    case Check::Resolves: {
      test::FakeRegistry engine;
      for (const auto& row : turkishFunctionNames()) engine.kinds[std::string(row.canonical)] = row.canonical;
      ASSERT_TRUE(registerTurkishFunctionNames(engine));
      const std::string stored = commit((std::string("=") + c.input + "(A1;B:C;2)").c_str()).at("f").as_string().c_str();
      const std::string token = stored.substr(1, stored.find('(') - 1);
      EXPECT_EQ(engine.kindOf(plainUpper(token)), c.expected) << stored;
      break;
    }
    // A date reference plus or minus a plain number gets dd.mm.yyyy. Two dates, multiplication, a
    // function call or a range give no format, and an empty pattern means the record has no "s".
    case Check::Format: {
      const json::object out = commit(c.input);
      std::string pattern;
      if (const auto* s = out.if_contains("s")) pattern = s->at("n").at("pattern").as_string().c_str();
      EXPECT_EQ(pattern, c.expected);
      break;
    }
    case Check::Export:
      // Export takes text without the leading "=". Quoted strings, quoted sheet names and the
      // bracketed table part keep their contents, unknown names stay as they are, and a canonical
      // name in lower case is upper-cased.
      EXPECT_EQ(canonicalizeFormula(c.input), c.expected);
      break;
  }
}

// The case name becomes the gtest parameter name, so each one must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formulas, FormulaEdgeCases, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OwnFormatCase {
  const char* name;
  const char* stored;  // the cell record at C3 before the commit, or ""
  const char* style;   // the committed record's "s" as JSON, or ""
  const char* expected;
};

// A number format already stored in C3 wins, and nothing is added. A stored style without a number
// format, or a committed style, gets the date pattern merged in. A committed number format is
// kept. The named style vurgu is expanded to its italic, with bl null beside the date pattern.
const OwnFormatCase kOwnFormatCases[] = {
    {"stored_number_format_kept", R"({"v":1,"s":{"n":{"pattern":"0.00"}}})", "", ""},
    {"stored_style_without_format", R"({"v":1,"s":{"bl":1}})", "", R"({"n":{"pattern":"dd.mm.yyyy"}})"},
    {"committed_format_kept", "", R"({"n":{"pattern":"0%"}})", R"({"n":{"pattern":"0%"}})"},
    {"committed_style_merged", "", R"({"it":1})", R"({"it":1,"n":{"pattern":"dd.mm.yyyy"}})"},
    {"named_style_resolved", R"({"v":1,"s":{"bl":1}})", R"("vurgu")",
     R"({"it":1,"bl":null,"n":{"pattern":"dd.mm.yyyy"}})"},
};

// Each case uses its own Kit, with A1 holding a date so that =A1+1 qualifies for the date format.
TEST(FormulaEntry, DateFormatOnlyWithoutAnOwnFormat) {
  for (const auto& c : kOwnFormatCases) {
    kit::Kit kit;
    json::object snap{{"id", "book"},
                      {"sheetOrder", json::array{"s1"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sheet1"}}}}}};
    kit::Workbook& book = *kit.createWorkbook(snap).value();
    book.styles().addNamed("vurgu", json::object{{"it", 1}});
    auto write = [&](int row, int col, const json::value& record) {
      return kit.executeCommand("sheet.command.set-range-values",
                                {{"range", kit::rangeToJson(kit::CellRange::cell(row, col))}, {"value", record}});
    };
    ASSERT_TRUE(write(0, 0, json::parse(R"({"v":45000,"s":{"n":{"pattern":"dd.mm.yyyy"}}})")));
    if (*c.stored) {
      ASSERT_TRUE(write(2, 2, json::parse(c.stored)));
    }
    // Formula entry is installed only after the setup writes.
    auto entry = installFormulaEntry(kit);
    json::object value{{"f", "=A1+1"}};
    if (*c.style) value["s"] = json::parse(c.style);
    const json::object out = kit.interceptCellEdit(kit::CellEditContext{book, book.sheetAt(0), 2, 2}, value);
    const json::value expected = *c.expected ? json::parse(c.expected) : json::value();
    // canonicalJson makes the comparison independent of key order. A missing "s" compares equal
    // only to an expected null.
    EXPECT_EQ(kit::canonicalJson(out.contains("s") ? out.at("s") : json::value()), kit::canonicalJson(expected))
        << c.name;
  }
}

// Each ref is typed with or without a leading "=" and stored without it. It is converted like
// formula text: 1,5 becomes 1.5 and ; becomes ,.
TEST(FormulaEntry, DefinedNameReferencesAreTypedLikeFormulas) {
  const std::pair<const char*, const char*> cases[] = {
      {"=Sheet1!$A$1", "Sheet1!$A$1"},
      {"Sheet1!$A$1:$B$2", "Sheet1!$A$1:$B$2"},
      {"=Sheet1!$A$1*1,5", "Sheet1!$A$1*1.5"},
      {"=MAX(Sheet1!$A$1;2)", "MAX(Sheet1!$A$1,2)"},
  };
  for (const auto& [typed, stored] : cases) {
    kit::Kit kit;
    json::object snap{{"id", "book"},
                      {"sheetOrder", json::array{"s1"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sheet1"}}}}}};
    kit::Workbook& book = *kit.createWorkbook(snap).value();
    auto entry = installFormulaEntry(kit);
    ASSERT_TRUE(kit.executeCommand("sheet.command.define-name", {{"name", "Oran"}, {"ref", typed}})) << typed;
    EXPECT_EQ(book.sideRecords().definedNames.at(0).formulaOrRefString, stored) << typed;
  }
}

TEST(FormulaEntry, OtherValuesPassUntouched) {
  kit::Kit kit;
  json::object snap{{"id", "book"},
                    {"sheetOrder", json::array{"s1"}},
                    {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sheet1"}}}}}};
  kit::Workbook& book = *kit.createWorkbook(snap).value();
  auto entry = installFormulaEntry(kit);
  // Each record comes back equal to its input: a value starting with "=", a value with a decimal
  // comma, a formula with no leading "=", and a typed number.
  for (const char* record : {R"({"v":"=1;2"})", R"({"v":"1,5"})", R"j({"f":"TOPLA(1;2)"})j", R"({"v":3,"t":2})"}) {
    const json::object in = json::parse(record).as_object();
    EXPECT_EQ(kit.interceptCellEdit(kit::CellEditContext{book, book.sheetAt(0), 0, 0}, in), in) << record;
  }
}

// Concatenates n copies of s; n of zero gives an empty string.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FormulaEntry, HostileTextIsConvertedAndCalculatesToAnError) {
  // Nine thousand Turkish calls typed into the cell editor: converted,
  // written back with canonical names, and calculated to #CALC! (too deep),
  // none of it on the machine stack.
  const std::string typed = "=" + repeat("TOPLA(", 9000) + "1;2,5" + repeat(")", 9000);
  // The conversion is called directly here as well as through the cell editor below.
  const std::string stored = convertFormulaEntry(typed);
  EXPECT_EQ(stored, "=" + repeat("TOPLA(", 9000) + "1,2.5" + repeat(")", 9000));
  EXPECT_EQ(canonicalizeFormula(std::string_view(stored).substr(1)), repeat("SUM(", 9000) + "1,2.5" + repeat(")", 9000));

  kit::Kit kit;
  kit::formula::Engine engine(kit);
  // Uses a real engine, whose registration must succeed for the TOPLA calls to calculate.
  ASSERT_TRUE(registerTurkishFunctionNames(engine));
  json::object snap{{"id", "book"},
                    {"sheetOrder", json::array{"s1"}},
                    {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sheet1"}}}}}};
  kit::Workbook& book = *kit.createWorkbook(snap).value();
  auto entry = installFormulaEntry(kit);
  // Converts through the editor, writes the record to A1 with set-range-values and reads the
  // calculated value back. A missing cell yields a default Value.
  auto calculate = [&](const std::string& text) {
    const json::object record = kit.interceptCellEdit(kit::CellEditContext{book, book.sheetAt(0), 0, 0}, json::object{{"f", text}});
    EXPECT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                   {{"range", kit::rangeToJson(kit::CellRange::cell(0, 0))}, {"value", record}}));
    const kit::Cell* cell = book.sheetAt(0).cell(0, 0);
    return cell ? kit::formula::cellValue(book, *cell).owned() : kit::formula::Value();
  };
  const kit::formula::Value deep = calculate(typed);
  ASSERT_TRUE(deep.isError());
  EXPECT_EQ(deep.error(), kit::ErrorValue::Calc);
  // At depth 100 the sum calculates: 1 plus 2.5 is 3.5, and each outer SUM of that single value
  // keeps it.
  const kit::formula::Value shallow = calculate("=" + repeat("TOPLA(", 100) + "1;2,5" + repeat(")", 100));
  ASSERT_TRUE(shallow.isNumber());
  EXPECT_EQ(shallow.num(), 3.5);
}

TEST(FunctionNamesExport, QuotesThatNeverCloseAreCopied) {
  // Every quote here starts a scan that once ran to the end of the text.
  const std::string quotes = "'" + repeat("''", 20000) + "+ŞİMDİ()";
  EXPECT_EQ(canonicalizeFormula(quotes), "'" + repeat("''", 20000) + "+NOW()");
  // A doubled quote inside a quoted sheet name does not end it, and the quoted 'x' is copied
  // unchanged.
  EXPECT_EQ(canonicalizeFormula("'a''b'!A1+'x'+şimdi()"), "'a''b'!A1+'x'+NOW()");
  // YIL inside the quoted sheet name stays, while the call YIL(1) becomes YEAR(1).
  EXPECT_EQ(canonicalizeFormula("'YIL(2024)'!A1+YIL(1)"), "'YIL(2024)'!A1+YEAR(1)");
}

}  // namespace
}  // namespace telvo::locale
