/*
 * Checks the formula lexer against a table of formulas. Each case lexes the text, writes the nodes
 * as "type:text" joined by "|", and compares that with the expected string, or with "none" when
 * lex returns no value. Whenever lexing succeeds, the test also joins every node's text and
 * requires the original formula back, so spaces, quotes and letter case must survive in the nodes
 * unchanged.
 */
#include "kit/formula/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace telvo::kit::formula {
namespace {

// Short tags keep the expected strings compact; the return after the switch covers values outside
// the listed enumerators.
std::string_view typeName(NodeType t) {
  switch (t) {
    case NodeType::Text: return "text";
    case NodeType::Function: return "fn";
    case NodeType::Reference: return "ref";
    case NodeType::Number: return "num";
    case NodeType::Normal: return "normal";
    case NodeType::String: return "str";
    case NodeType::Array: return "arr";
    case NodeType::DefinedName: return "name";
    case NodeType::Table: return "table";
  }
  return "?";
}

// "type:text|type:text…", or "none" when the lexer refuses the input.
std::string describe(const std::optional<std::vector<LexNode>>& nodes) {
  if (!nodes) return "none";
  std::string out;
  for (const LexNode& n : *nodes) {
    if (!out.empty()) out += '|';
    out += typeName(n.type);
    out += ':';
    out += n.text;
  }
  return out;
}

struct LexCase {
  std::string_view name;
  std::string_view formula;
  std::string_view expected;
};

// XFE1 and A1048577 lie past the last column and row, so they lex as names, not references. A
// sheet prefix before a non-cell makes a scoped name. An unclosed string runs to the end and is
// still accepted, while an unclosed array, quoted sheet or structured reference is refused.
const LexCase kCases[] = {
    {"empty", "", ""},
    {"call_with_references", "SUM(A1,A2)", "fn:SUM|text:(|ref:A1|text:,|ref:A2|text:)"},
    {"absolute_and_range", "$A$1+A$2:$B3", "ref:$A$1|text:+|ref:A$2:$B3"},
    {"whole_columns_and_rows", "SUM(A:C)+SUM($1:$3)", "fn:SUM|text:(|ref:A:C|text:)|text:+|fn:SUM|text:(|ref:$1:$3|text:)"},
    {"sheet_prefix_kept_as_typed", "sheet1!a1+'My sheet'!A1:B2",
     "ref:sheet1!a1|text:+|ref:'My sheet'!A1:B2"},
    {"quoted_sheet_with_escaped_quote", "'Ali''s'!B2", "ref:'Ali''s'!B2"},
    {"three_d_prefix", "SUM(Jan:Mar!B2)", "fn:SUM|text:(|ref:Jan:Mar!B2|text:)"},
    {"turkish_sheet_name", "DOĞRU!A1", "ref:DOĞRU!A1"},
    {"deleted_reference", "Sayfa1!#REF!+#REF!", "ref:Sayfa1!#REF!|text:+|normal:#REF!"},
    {"numbers", "1+1.5*1e3-.5+2E-2%", "num:1|text:+|num:1.5|text:*|num:1e3|text:-|num:.5|text:+|num:2E-2|text:%"},
    {"logical_literals", "IF(true,FALSE)", "fn:IF|text:(|normal:true|text:,|normal:FALSE|text:)"},
    {"logical_functions", "TRUE()", "fn:TRUE|text:(|text:)"},
    {"error_literals", "#N/A&#DIV/0!&#NAME?&#NULL!&#NUM!&#VALUE!&#SPILL!&#CALC!",
     "normal:#N/A|text:&|normal:#DIV/0!|text:&|normal:#NAME?|text:&|normal:#NULL!|text:&|normal:#NUM!|text:&|"
     "normal:#VALUE!|text:&|normal:#SPILL!|text:&|normal:#CALC!"},
    {"string_with_escaped_quote", "\"a\"\"b;c\"&A1", "str:\"a\"\"b;c\"|text:&|ref:A1"},
    {"unclosed_string_runs_to_end", "LEN(\"abc)", "fn:LEN|text:(|str:\"abc)"},
    {"array_constant", "SUM({1,2;3,\"}\"},1)", "fn:SUM|text:(|arr:{1,2;3,\"}\"}|text:,|num:1|text:)"},
    {"turkish_dotted_names", "TOPLA.ÇARPIM(A1:A2)+yazım.düzeni(B1)",
     "fn:TOPLA.ÇARPIM|text:(|ref:A1:A2|text:)|text:+|fn:yazım.düzeni|text:(|ref:B1|text:)"},
    {"turkish_capitals", "İŞARET(ŞİMDİ())+ığdır", "fn:İŞARET|text:(|fn:ŞİMDİ|text:(|text:)|text:)|text:+|name:ığdır"},
    {"defined_names", "Oran*Net_Tutar+A1B", "name:Oran|text:*|name:Net_Tutar|text:+|name:A1B"},
    {"function_looking_like_cell", "LOG10(100)", "fn:LOG10|text:(|num:100|text:)"},
    {"beyond_sheet_limits", "XFE1+A1048577", "name:XFE1|text:+|name:A1048577"},
    {"structured_reference", "SUM(Tablo1[Tutar])+[@Adet]", "fn:SUM|text:(|table:Tablo1[Tutar]|text:)|text:+|table:[@Adet]"},
    {"nested_structured_reference", "Tablo1[[#Başlıklar],[Ad]]", "table:Tablo1[[#Başlıklar],[Ad]]"},
    {"operators_and_spaces", " A1 <> B1 >= 2 ", "text: |ref:A1|text: |text:<>|text: |ref:B1|text: |text:>=|text: |num:2|text: "},
    {"space_runs_join", "A1  +\t1", "ref:A1|text:  |text:+|text:\t|num:1"},
    {"range_then_call", "A1:INDEX(B:B,2)", "ref:A1|text::|fn:INDEX|text:(|ref:B:B|text:,|num:2|text:)"},
    {"sheet_scoped_name", "Sayfa1!Oran", "name:Sayfa1!Oran"},
    {"unclosed_array_refused", "SUM({1,2", "none"},
    {"unclosed_quoted_sheet_refused", "'My sheet!A1", "none"},
    {"quoted_sheet_without_reference_refused", "'abc'+1", "none"},
    {"unclosed_structured_reference_refused", "Tablo1[Tutar", "none"},
};

class LexerTest : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTest, SplitsIntoTypedNodes) {
  const LexCase& c = GetParam();
  auto nodes = lex(c.formula);
  EXPECT_EQ(describe(nodes), c.expected);
  // The round trip applies only when the lexer accepted the input.
  if (nodes) {
    std::string joined;
    for (const LexNode& n : *nodes) joined += n.text;
    EXPECT_EQ(joined, c.formula);
  }
}

// Uses the case's name field as the test name, so those names stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(Formulas, LexerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LexCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvo::kit::formula
