// Functions as a Turkish user types them: Turkish names, ";" between
// arguments and the decimal comma, committed through the formula entry and
// calculated by the engine. One table per family, with Excel's documented
// results, edge cases and errors.

#include "kit/formula/engine.hpp"
#include "kit/formula/value.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/workbook.hpp"
#include "locale/formula_entry.hpp"
#include "locale/function_names.hpp"
#include "locale/function_help.hpp"

#include <set>

#include <gtest/gtest.h>

#include <cmath>

namespace telvo::locale {
namespace {

namespace json = boost::json;
using kit::ErrorValue;
using kit::formula::Kind;
using kit::formula::Value;

// One parameter. The typed formula uses Turkish syntax, and tolerance is an absolute bound used
// only for numbers. PrintTo makes gtest print the formula instead of raw bytes when a case fails.
struct Case {
  const char* typed;
  Value expected;
  double tolerance = 1e-9;  ///< absolute, for numbers (Excel's documented results are rounded)
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.typed; }
};

// The fixture (Sheet1), rows 1…:
//   A: 1 2 3 4 5            B: elma armut muz kiraz erik    C1:E2: 3 1 2 / c a b
//   A10: #N/A (an error cell from a file)  A11: 5  A12: #DIV/0!
//   G: 1 2 4 7 8 9 10 12    H: 6 7 15 36 39 40 41 42 43 47 49    I: 1 2 3 6 6 6 7 8 9
//   J: 89 88 92 101 94 97 95    K: 1 2 2 3    L: 1 #DIV/0! 3 10 =TOPLAMA(9;6;L1:L4)
//   M: -10000 2750 4250 3250 2750    N: their dates 2008-01-01 … 2009-04-01
class TurkishFunctions : public ::testing::TestWithParam<Case> {
 protected:
  // Builds one workbook shared by every parameter of every instantiation. It is created once per
  // suite, so the cases must not depend on one another's cells. An ASSERT here returns only from
  // this function.
  static void SetUpTestSuite() {
    kit_ = new kit::Kit();
    engine_ = new kit::formula::Engine(*kit_);
    ASSERT_TRUE(registerTurkishFunctionNames(*engine_));
    entry_ = new kit::Subscription(installFormulaEntry(*kit_));
    json::object snap{{"id", "book"},
                      {"sheetOrder", json::array{"s1"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sheet1"}}}}}};
    book_ = kit_->createWorkbook(snap).value();
    // Error records with "t":5 stand for error cells read from a file rather than computed. A10
    // holds #N/A, A12 holds #DIV/0! and L2 holds #DIV/0!.
    const json::value error = json::parse(R"({"v":"#N/A","t":5})");
    const json::value div0 = json::parse(R"({"v":"#DIV/0!","t":5})");
    column(0, {1, 2, 3, 4, 5});
    column(1, {"elma", "armut", "muz", "kiraz", "erik"});
    put(0, 2, 3), put(0, 3, 1), put(0, 4, 2), put(1, 2, "c"), put(1, 3, "a"), put(1, 4, "b");
    put(9, 0, error), put(10, 0, 5), put(11, 0, div0);
    column(6, {1, 2, 4, 7, 8, 9, 10, 12});
    column(7, {6, 7, 15, 36, 39, 40, 41, 42, 43, 47, 49});
    column(8, {1, 2, 3, 6, 6, 6, 7, 8, 9});
    column(9, {89, 88, 92, 101, 94, 97, 95});
    column(10, {1, 2, 2, 3});
    column(11, {1, div0, 3, 10});
    // This formula goes through put, not the formula entry, so it uses "," separators. The
    // FORMÜLMETNİ cases read it back as stored.
    put(4, 11, json::object{{"f", "=TOPLAMA(9,6,L1:L4)"}});
    column(12, {-10000, 2750, 4250, 3250, 2750});
    column(13, {39448, 39508, 39751, 39859, 39904});
  }
  // Deletes in the reverse of the creation order: the entry subscription first, then the engine,
  // then the kit.
  static void TearDownTestSuite() {
    delete entry_;
    delete engine_;
    delete kit_;
  }

  // A bare value is wrapped as {"v": value}. Objects, such as error records or {"f": ...}, pass
  // through unchanged.
  static void put(int row, int col, const json::value& v) {
    const json::value record = v.is_object() ? v : json::value(json::object{{"v", v}});
    ASSERT_TRUE(kit_->executeCommand("sheet.command.set-range-values",
                                     {{"range", kit::rangeToJson(kit::CellRange::cell(row, col))}, {"value", record}}));
  }
  static void column(int col, const std::vector<json::value>& values) {
    for (std::size_t r = 0; r < values.size(); ++r) put(static_cast<int>(r), col, values[r]);
  }

  /// The formula typed into Z1000 and committed as the cell editor does.
  static Value calculate(const char* typed) {
    // Z1000 is row 999, column 25, far from the fixture data. After the value is read, the cell is
    // cleared so the next case starts on an empty cell. The result of the clearing command is not
    // checked.
    kit::Worksheet& sheet = book_->sheetAt(0);
    const json::object record = kit_->interceptCellEdit(kit::CellEditContext{*book_, sheet, 999, 25}, json::object{{"f", typed}});
    EXPECT_TRUE(kit_->executeCommand("sheet.command.set-range-values",
                                     {{"range", kit::rangeToJson(kit::CellRange::cell(999, 25))}, {"value", record}}));
    const kit::Cell* cell = sheet.cell(999, 25);
    Value v = cell ? kit::formula::cellValue(*book_, *cell).owned() : Value();
    kit_->executeCommand("sheet.command.set-range-values",
                         {{"range", kit::rangeToJson(kit::CellRange::cell(999, 25))}, {"value", nullptr}});
    return v;
  }

  static kit::Kit* kit_;
  static kit::formula::Engine* engine_;
  static kit::Subscription* entry_;
  static kit::Workbook* book_;
};
kit::Kit* TurkishFunctions::kit_ = nullptr;
kit::formula::Engine* TurkishFunctions::engine_ = nullptr;
kit::Subscription* TurkishFunctions::entry_ = nullptr;
kit::Workbook* TurkishFunctions::book_ = nullptr;

// Readable form of a Value for the failure message in Calculate.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Number: return "number " + kit::formula::numberToText(v.num());
    case Kind::Text: return "text \"" + std::string(v.text()) + "\"";
    case Kind::Bool: return v.boolean() ? "TRUE" : "FALSE";
    case Kind::Error: return std::string(kit::errorText(v.error()));
    case Kind::Empty: return "empty";
    default: return "other";
  }
}

// Kinds must match first. Numbers then compare within the case's absolute tolerance, while text,
// booleans and errors compare exactly. Empty and other kinds count as equal once the kinds agree.
TEST_P(TurkishFunctions, Calculate) {
  const Case& c = GetParam();
  const Value got = calculate(c.typed);
  bool same = got.kind() == c.expected.kind();
  if (same) {
    switch (got.kind()) {
      case Kind::Number: same = std::fabs(got.num() - c.expected.num()) <= c.tolerance; break;
      case Kind::Text: same = got.text() == c.expected.text(); break;
      case Kind::Bool: same = got.boolean() == c.expected.boolean(); break;
      case Kind::Error: same = got.error() == c.expected.error(); break;
      default: break;
    }
  }
  EXPECT_TRUE(same) << c.typed << ": got " << describe(got) << ", expected " << describe(c.expected);
}

// A10 holds #N/A, A11 holds 5 and A12 holds #DIV/0!. SUM passes the error through, while A11 twice
// gives 5+5 = 10. COUNTIF matches the error by its Turkish or English text. METİNBİRLEŞTİR and
// comparing A10 with itself pass #N/A through.
const Case kErrorCells[] = {
    {"=EHATALIYSA(A10)", true},
    {"=EYOKSA(A10)", true},
    {"=TOPLA(A10:A11)", ErrorValue::NA},
    {"=TOPLA(A11;A11)", 10},
    {"=EĞERSAY(A10:A12;\"#YOK\")", 1},
    {"=EĞERSAY(A10:A12;\"#N/A\")", 1},
    {"=EĞERSAY(A10:A12;\"#DEĞER!\")", 0},
    {"=METİNBİRLEŞTİR(\"-\";DOĞRU;A11;A10)", ErrorValue::NA},
    {"=EĞERHATA(A12;\"hata\")", "hata"},
    {"=A10=A10", ErrorValue::NA},
};

const Case kTurkishText[] = {
    {"=KÜÇÜKHARF(\"IİŞĞ\")", "ıişğ"},
    {"=BÜYÜKHARF(\"iışğü\")", "İIŞĞÜ"},
    {"=UZUNLUK(KÜÇÜKHARF(\"İ\"))", 1},
    {"=YAZIM.DÜZENİ(\"istanbul ılık\")", "İstanbul Ilık"},
    {"=YAZIM.DÜZENİ(\"İZMİR IĞDIR\")", "İzmir Iğdır"},
    {"=DOĞRU()&\"\"", "DOĞRU"},
    {"=\"a\"&yanlış", "aYANLIŞ"},
    {"=BİRLEŞTİR(1=1;\"!\")", "DOĞRU!"},
    {"=UZUNLUK(DOĞRU())", 5},
    {"=SOLDAN(YANLIŞ;3)", "YAN"},
    {"=METİNBİRLEŞTİR(\",\";DOĞRU;DOĞRU;1)", "DOĞRU,1"},
    {"=EĞER(\"DOĞRU\";1;2)", 1},
};

// MOD uses decimal-comma operands, and MOD(6,3;2,1) must be exactly 0 in spite of floating error.
// The sign follows the divisor: MOD(-3;2) = 1 and MOD(3;-2) = -1. Arrays of unequal size make
// ÇAPRAZARA fail even when a not-found value is given. SIRALA with DOĞRU sorts columns: descending
// by row 1 (3 1 2), the columns go 3, 2, 1, so row 2 starts with "c".
const Case kSmallFaults[] = {
    {"=MOD(6,3;2,1)", 0},
    {"=MOD(5,5;2)", 1.5},
    {"=MOD(-3;2)", 1},
    {"=MOD(3;-2)", -1},
    {"=MOD(-6,3;2,1)", 0},
    {"=MOD(0,3;0,1)", 0},
    {"=MOD(1;0)", ErrorValue::Div0},
    {"=ÇAPRAZARA(2;A1:A5;B1:B4)", ErrorValue::Value},
    {"=ÇAPRAZARA(9;A1:A5;B1:B4;\"yok\")", ErrorValue::Value},
    {"=ÇAPRAZARA(2;A1:A5;B1:B5)", "armut"},
    {"=İNDİS(SIRALA(A1:A5;;-1);1)", 5},
    {"=İNDİS(SIRALA(A1:A5;1;-1);5)", 1},
    {"=İNDİS(SIRALA(C1:E2;1;-1;DOĞRU);2;1)", "c"},
    {"=İNDİS(SIRALA(C1:E2;1;1;DOĞRU);2;1)", "a"},
    {"=İNDİS(SIRALA(C1:E2;2;-1;1);1;1)", 3},
    {"=SIRALA(A1:A5;0)", ErrorValue::Value},
    {"=SIRALA(A1:A5;1;2)", ErrorValue::Value},
};

// With mode 1, 3,5 finds the next larger value, 4 at position 4; with mode -1 it finds 3. A
// negative instance counts from the end. Matching is case-sensitive unless the match mode is 1.
// The fifth argument lets the end of the text act as a delimiter. SAYIDÜZENLE(1234,567;-1) rounds
// to tens and shows 1.230.
const Case kLookupAndText[] = {
    {"=ÇAPRAZEŞLEŞTİR(3;A1:A5)", 3},
    {"=ÇAPRAZEŞLEŞTİR(3,5;A1:A5;1)", 4},
    {"=ÇAPRAZEŞLEŞTİR(3,5;A1:A5;-1)", 3},
    {"=ÇAPRAZEŞLEŞTİR(9;A1:A5)", ErrorValue::NA},
    {"=ÇAPRAZEŞLEŞTİR(\"k*\";B1:B5;2)", 4},
    {"=ÇAPRAZEŞLEŞTİR(\"e*\";B1:B5;2;-1)", 5},
    {"=ÇAPRAZEŞLEŞTİR(2;A1:A5;3)", ErrorValue::Value},
    {"=ÖNCEKİMETİN(\"Kırmızı Başlıklı Kız\";\" \")", "Kırmızı"},
    {"=ÖNCEKİMETİN(\"a-b-c\";\"-\";-1)", "a-b"},
    {"=SONRAKİMETİN(\"a-b-c\";\"-\";2)", "c"},
    {"=SONRAKİMETİN(\"a-b-c\";\"-\";-1)", "c"},
    {"=SONRAKİMETİN(\"a-b-c\";\"X\")", ErrorValue::NA},
    {"=SONRAKİMETİN(\"a-b-c\";\"X\";;;;\"yok\")", "yok"},
    {"=ÖNCEKİMETİN(\"aXbxc\";\"x\")", "aXb"},
    {"=ÖNCEKİMETİN(\"aXbxc\";\"x\";;1)", "a"},
    {"=ÖNCEKİMETİN(\"abc\";\"-\";;;1)", "abc"},
    {"=ÖNCEKİMETİN(\"a-b\";\"-\";3)", ErrorValue::NA},
    {"=ÖNCEKİMETİN(\"abc\";\"b\";0)", ErrorValue::Value},
    {"=ÖNCEKİMETİN(\"abc\";\"\")", ""},
    {"=SONRAKİMETİN(\"abc\";\"\";-1)", ""},
    {"=ÖNCEKİMETİN(\"bir armut bir muz\";B2:B3;2)", "bir armut bir "},
    {"=İNDİS(METİNBÖL(\"a,b,c\";\",\");1;3)", "c"},
    {"=SÜTUNSAY(METİNBÖL(\"a,b,c\";\",\"))", 3},
    {"=SATIRSAY(METİNBÖL(\"a,b;c,d,e\";\",\";\";\"))", 2},
    {"=İNDİS(METİNBÖL(\"a,b;c,d,e\";\",\";\";\");1;3)", ErrorValue::NA},
    {"=İNDİS(METİNBÖL(\"a,b;c,d,e\";\",\";\";\";;;\"-\");1;3)", "-"},
    {"=SÜTUNSAY(METİNBÖL(\"a,,b\";\",\";;DOĞRU))", 2},
    {"=SÜTUNSAY(METİNBÖL(\"a,,b\";\",\"))", 3},
    {"=İNDİS(METİNBÖL(\"1x2X3\";\"x\";;;1);1;3)", "3"},
    {"=METİNBÖL(\"abc\";\"\")", ErrorValue::Value},
    {"=SAYIDÜZENLE(1234,567;1)", "1.234,6"},
    {"=SAYIDÜZENLE(1234,567;-1)", "1.230"},
    {"=SAYIDÜZENLE(-1234,567;-1;DOĞRU)", "-1230"},
    {"=SAYIDÜZENLE(44,332)", "44,33"},
    {"=LİRA(1234,567)", "₺1.234,57"},
    {"=LİRA(-0,126;2)", "-₺0,13"},
    {"=SAYIDEĞERİ(\"2.500,27\")", 2500.27},
    {"=SAYIDEĞERİ(\"3,5%\")", 0.035},
    {"=SAYIDEĞERİ(\"2,500.27\";\".\";\",\")", 2500.27},
    {"=SAYIDEĞERİ(\"1,2,3\")", ErrorValue::Value},
    {"=SAYIDEĞERİ(\"\")", 0},
    {"=TÜR(1)", 1},
    {"=TÜR(\"a\")", 2},
    {"=TÜR(DOĞRU)", 4},
    {"=TÜR(A10)", 16},
    {"=TÜR({1;2})", 64},
};

// A weekend given as a seven-character mask must have exactly seven characters and must not mark
// every day. TAMİŞGÜNÜ.ULUSL turns negative when the start date is after the end date. Expected
// results are date serials.
const Case kDates[] = {
    {"=İŞGÜNÜ.ULUSL(TARİH(2012;1;1);30;0)", ErrorValue::Num},
    {"=İŞGÜNÜ.ULUSL(TARİH(2012;1;1);90;11)", 41013},
    {"=İŞGÜNÜ.ULUSL(TARİH(2012;1;1);30;17)", 40944},
    {"=İŞGÜNÜ.ULUSL(TARİH(2024;3;15);1)", 45369},
    {"=İŞGÜNÜ.ULUSL(TARİH(2024;3;15);1;\"0000110\")", 45368},
    {"=TAMİŞGÜNÜ.ULUSL(TARİH(2006;1;1);TARİH(2006;1;31))", 22},
    {"=TAMİŞGÜNÜ.ULUSL(TARİH(2006;2;28);TARİH(2006;1;31))", -21},
    {"=TAMİŞGÜNÜ.ULUSL(TARİH(2006;1;1);TARİH(2006;2;1);\"0010001\")", 22},
    {"=TAMİŞGÜNÜ.ULUSL(TARİH(2006;1;1);TARİH(2006;1;31);1;TARİH(2006;1;2))", 21},
    {"=TAMİŞGÜNÜ.ULUSL(1;10;\"1111111\")", ErrorValue::Value},
    {"=TAMİŞGÜNÜ.ULUSL(1;10;\"01\")", ErrorValue::Value},
    {"=TAMİŞGÜNÜ.ULUSL(1;10;8)", ErrorValue::Num},
};

// Quartiles outside 0 to 4, or 1 to 3 for .HRC, give #NUM!. YÜZDEBİRLİK.HRC on nine values rejects
// k below 1/10. The tied 2s in K1:K4 take ranks 2 and 3, which average to 2.5. On L1:L4 (1,
// #DIV/0!, 3, 10), option 6 skips the error and sums 14. Over L1:L5, option 3 skips the nested
// TOPLAMA in L5 and gives 14, while option 6 counts it and gives 28.
const Case kStatistics[] = {
    {"=DÖRTTEBİRLİK.DHL(G1:G8;1)", 3.5},
    {"=DÖRTTEBİRLİK(G1:G8;3)", 9.25},
    {"=DÖRTTEBİRLİK(G1:G8;5)", ErrorValue::Num},
    {"=DÖRTTEBİRLİK.HRC(H1:H11;1)", 15},
    {"=DÖRTTEBİRLİK.HRC(H1:H11;3)", 43},
    {"=DÖRTTEBİRLİK.HRC(H1:H11;4)", ErrorValue::Num},
    {"=YÜZDEBİRLİK.HRC(I1:I9;0,25)", 2.5},
    {"=YÜZDEBİRLİK.HRC(I1:I9;0)", ErrorValue::Num},
    {"=YÜZDEBİRLİK.HRC(I1:I9;0,01)", ErrorValue::Num},
    {"=RANK.ORT(94;J1:J7)", 4},
    {"=RANK.ORT(2;K1:K4)", 2.5},
    {"=RANK.ORT(2;K1:K4;1)", 2.5},
    {"=RANK.ORT(7;K1:K4)", ErrorValue::NA},
    {"=SATIRSAY(ENÇOK_OLAN.ÇOK(1;2;3;4;3;2;1;2;3;5;6;1))", 3},
    {"=İNDİS(ENÇOK_OLAN.ÇOK(1;2;3;4;3;2;1;2;3;5;6;1);3)", 3},
    {"=ENÇOK_OLAN.ÇOK(1;2)", ErrorValue::NA},
    {"=TOPLAMA(9;6;L1:L4)", 14},
    {"=TOPLAMA(9;4;L1:L4)", ErrorValue::Div0},
    {"=TOPLAMA(14;6;L1:L4;2)", 3},
    {"=TOPLAMA(15;6;L1:L4;1)", 1},
    {"=TOPLAMA(12;6;L1:L4)", 3},
    {"=TOPLAMA(4;6;L1:L4)", 10},
    {"=TOPLAMA(9;3;L1:L5)", 14},
    {"=TOPLAMA(9;6;L1:L5)", 28},
    {"=TOPLAMA(20;0;L1:L4)", ErrorValue::Value},
    {"=TOPLAMA(14;6;L1:L4)", ErrorValue::Value},
    {"=GEOORT(4;5;8;7;11;4;3)", 5.476986969, 1e-9},
    {"=HARORT(4;5;8;7;11;4;3)", 5.028375962, 1e-9},
    {"=KORELASYON({3;2;4;5;6};{9;7;12;15;17})", 0.997054486, 1e-9},
};

// Tolerances match the number of digits in each expected value. A zero deviation or zero degrees
// of freedom gives #NUM!. The billion-trial BİNOM.DAĞ case exercises large arguments, and a sample
// of one makes GÜVENİLİRLİK.T divide by zero.
const Case kDistributions[] = {
    {"=NORM.DAĞ(42;40;1,5;DOĞRU)", 0.9087888, 1e-7},
    {"=NORM.DAĞ(42;40;1,5;YANLIŞ)", 0.10934005, 1e-8},
    {"=NORM.DAĞ(42;40;0;DOĞRU)", ErrorValue::Num},
    {"=NORM.TERS(0,908789;40;1,5)", 42.000002, 1e-6},
    {"=NORM.TERS(0;40;1,5)", ErrorValue::Num},
    {"=NORM.S.DAĞ(1,333333;DOĞRU)", 0.908788726, 1e-9},
    {"=NORM.S.DAĞ(1,333333;YANLIŞ)", 0.164010148, 1e-9},
    {"=NORM.S.TERS(0,908789)", 1.3333347, 1e-6},
    {"=T.DAĞ(60;1;DOĞRU)", 0.99469533, 1e-8},
    {"=T.DAĞ(8;3;YANLIŞ)", 0.00073691, 1e-8},
    {"=T.DAĞ.2K(1,959999998;60)", 0.054644930, 1e-9},
    {"=T.DAĞ.SAĞK(1,959999998;60)", 0.027322465, 1e-9},
    {"=T.TERS(0,75;2)", 0.8164966, 1e-7},
    {"=T.TERS.2K(0,546449;60)", 0.606533, 1e-6},
    {"=T.DAĞ(1;0;DOĞRU)", ErrorValue::Num},
    {"=KİKARE.DAĞ(0,5;1;DOĞRU)", 0.52049988, 1e-8},
    {"=KİKARE.DAĞ(2;3;YANLIŞ)", 0.20755375, 1e-8},
    {"=KİKARE.DAĞ.SAĞK(18,307;10)", 0.0500006, 1e-7},
    {"=KİKARE.TERS(0,93;1)", 3.283020286, 1e-9},
    {"=KİKARE.TERS(0,6;2)", 1.832581464, 1e-9},
    {"=KİKARE.TERS.SAĞK(0,050001;10)", 18.30697346, 1e-8},
    {"=F.DAĞ(15,2069;6;4;DOĞRU)", 0.99, 1e-6},
    {"=F.DAĞ(15,2069;6;4;YANLIŞ)", 0.0012238, 1e-7},
    {"=F.DAĞ.SAĞK(15,2068649;6;4)", 0.01, 1e-8},
    {"=F.TERS(0,01;6;4)", 0.10930991, 1e-8},
    {"=F.TERS.SAĞK(0,01;6;4)", 15.20686, 1e-5},
    {"=BİNOM.DAĞ(6;10;0,5;YANLIŞ)", 0.2050781, 1e-7},
    {"=BİNOM.DAĞ(6;10;0,5;DOĞRU)", 0.828125, 1e-12},
    {"=BİNOM.DAĞ(11;10;0,5;DOĞRU)", ErrorValue::Num},
    {"=BİNOM.DAĞ(1000000000;2000000000;0,5;DOĞRU)", 0.5000089, 1e-6},
    {"=POISSON.DAĞ(2;5;DOĞRU)", 0.124652, 1e-6},
    {"=POISSON.DAĞ(2;5;YANLIŞ)", 0.084224, 1e-6},
    {"=ÜSTEL.DAĞ(0,2;10;DOĞRU)", 0.86466472, 1e-8},
    {"=ÜSTEL.DAĞ(0,2;10;YANLIŞ)", 1.35335283, 1e-8},
    {"=GAMA.DAĞ(10,00001131;9;2;YANLIŞ)", 0.032639, 1e-6},
    {"=GAMA.DAĞ(10,00001131;9;2;DOĞRU)", 0.068094, 1e-6},
    {"=GAMA.TERS(0,068094;9;2)", 10.0000112, 1e-4},
    {"=BETA.DAĞ(2;8;10;DOĞRU;1;3)", 0.6854706, 1e-7},
    {"=BETA.DAĞ(2;8;10;YANLIŞ;1;3)", 1.4837646, 1e-7},
    {"=BETA.TERS(0,685470581;8;10;1;3)", 2, 1e-8},
    {"=LOGNORM.DAĞ(4;3,5;1,2;DOĞRU)", 0.0390836, 1e-7},
    {"=LOGNORM.DAĞ(4;3,5;1,2;YANLIŞ)", 0.0176176, 1e-7},
    {"=LOGNORM.TERS(0,039084;3,5;1,2)", 4.0000252, 1e-6},
    {"=WEIBULL.DAĞ(105;20;100;DOĞRU)", 0.929581, 1e-6},
    {"=WEIBULL.DAĞ(105;20;100;YANLIŞ)", 0.035589, 1e-6},
    {"=GÜVENİLİRLİK.NORM(0,05;2,5;50)", 0.692952, 1e-6},
    {"=GÜVENİLİRLİK.T(0,05;1;50)", 0.284196855, 1e-9},
    {"=GÜVENİLİRLİK.T(0,05;1;1)", ErrorValue::Div0},
};

// The conversion names stay in English. Binary inputs are read as ten-bit two's complement, so
// 1111111111 is -1 and 1000000000 is -512. A "places" value too short for the result, 512 for
// DEC2BIN or a negative BİTVE argument gives #NUM!. Converting between units of different kinds
// gives #N/A.
const Case kEngineering[] = {
    {"=BIN2DEC(1100100)", 100},
    {"=BIN2DEC(1111111111)", -1},
    {"=BIN2DEC(1000000000)", -512},
    {"=BIN2DEC(2)", ErrorValue::Num},
    {"=DEC2BIN(9;4)", "1001"},
    {"=DEC2BIN(9;2)", ErrorValue::Num},
    {"=DEC2BIN(-100)", "1110011100"},
    {"=DEC2BIN(512)", ErrorValue::Num},
    {"=DEC2HEX(100;4)", "0064"},
    {"=DEC2HEX(-54)", "FFFFFFFFCA"},
    {"=HEX2DEC(\"FFFFFFFF5B\")", -165},
    {"=HEX2BIN(\"F\";8)", "00001111"},
    {"=OCT2DEC(54)", 44},
    {"=DEC2OCT(58;3)", "072"},
    {"=BİTVE(1;5)", 1},
    {"=BİTVEYA(23;10)", 31},
    {"=BİTÖZELVEYA(5;3)", 6},
    {"=BİTSOLAKAYDIR(4;2)", 16},
    {"=BİTSAĞAKAYDIR(13;2)", 3},
    {"=BİTVE(-1;5)", ErrorValue::Num},
    {"=ÇEVİR(1;\"lbm\";\"kg\")", 0.45359237, 1e-12},
    {"=ÇEVİR(68;\"F\";\"C\")", 20, 1e-9},
    {"=ÇEVİR(6;\"mi\";\"km\")", 9.656064, 1e-9},
    {"=ÇEVİR(1;\"gal\";\"l\")", 3.785411784, 1e-9},
    {"=ÇEVİR(2,5;\"ft\";\"sec\")", ErrorValue::NA},
    {"=DELTA(5;4)", 0},
    {"=BESINIR(5;4)", 1},
};

// A1:A2 holds the cash flows 1 and 2, with no change of sign, so AİÇVERİMORANI gives #NUM!. A
// payment type other than 0 or 1 also gives #NUM!.
const Case kFinancial[] = {
    {"=ANBD(0,09;M1:M5;N1:N5)", 2086.647602, 1e-6},
    {"=AİÇVERİMORANI(M1:M5;N1:N5)", 0.373362535, 1e-8},
    {"=AİÇVERİMORANI(A1:A2;N1:N2)", ErrorValue::Num},
    {"=TOP.ÖDENEN.FAİZ(0,09/12;30*12;125000;13;24;0)", -11135.23213, 1e-5},
    {"=TOP.ÖDENEN.FAİZ(0,09/12;30*12;125000;1;1;0)", -937.5, 1e-9},
    {"=TOP.ANA.PARA(0,09/12;30*12;125000;13;24;0)", -934.1071234, 1e-7},
    {"=TOP.ANA.PARA(0,09/12;30*12;125000;1;1;0)", -68.27827118, 1e-8},
    {"=TOP.ANA.PARA(0,09/12;30*12;125000;1;1;2)", ErrorValue::Num},
    {"=ETKİN(0,0525;4)", 0.053542667, 1e-9},
    {"=NOMİNAL(0,053543;4)", 0.05250032, 1e-8},
    {"=DA(30000;7500;10)", 2250},
    {"=YAT(30000;7500;10;1)", 4090.909091, 1e-6},
    {"=ÇAM(2400;300;10*365;1)", 1.315068493, 1e-9},
    {"=ÇAM(2400;300;10;2)", 384, 1e-9},
    {"=AZALANBAKİYE(1000000;100000;6;1;7)", 186083.33, 0.01},
    {"=AZALANBAKİYE(1000000;100000;6;2;7)", 259639.42, 0.01},
};

// RASGDİZİ is random, so only its shape and bounds are asserted. LET binds x to 2 and y to x+1 =
// 3, giving 6.
const Case kMath[] = {
    {"=KOMBİNASYONA(4;3)", 20},
    {"=ÇİFTFAKTÖR(7)", 105},
    {"=ÇİFTFAKTÖR(1E+300)", ErrorValue::Num},
    {"=TABAN(7;2)", "111"},
    {"=TABAN(15;2;10)", "0000001111"},
    {"=ONDALIK(\"FF\";16)", 255},
    {"=ROMEN(499)", "CDXCIX"},
    {"=ARAP(\"LVII\")", 57},
    {"=KAREKÖKPİ(1)", 1.772453851, 1e-9},
    {"=SATIRSAY(RASGDİZİ(3;2))", 3},
    {"=SÜTUNSAY(RASGDİZİ(3;2))", 2},
    {"=MİN(RASGDİZİ(50;1;5;7;DOĞRU))>=5", true},
    {"=MAK(RASGDİZİ(50;1;5;7;DOĞRU))<=7", true},
    {"=MAK(RASGDİZİ(20))<1", true},
    {"=RASGDİZİ(2;2;5;1)", ErrorValue::Value},
    {"=LET(x;2;y;x+1;x*y)", 6},
};

// Inside braces "," separates columns, ";" separates rows and "." is the decimal point. For
// example, DÇARP of the column {1;2} and the row {3,4} is a 2x2 matrix summing to 3+4+6+8 = 21,
// with 2*4 = 8 at (2;2). Taking zero rows, or dropping every row, gives #CALC!. Padding without a
// pad value gives #N/A, and errors skipped by SÜTUNA leave only A11.
const Case kArraysAndMore[] = {
    {"=SATIRSAY(SÜTUNSEÇ(C1:E2;1;3))", 2},
    {"=İNDİS(SÜTUNSEÇ(C1:E2;-1);2;1)", "b"},
    {"=SÜTUNSEÇ(C1:E2;4)", ErrorValue::Value},
    {"=İNDİS(SATIRSEÇ(A1:A5;-1;1);1)", 5},
    {"=TOPLA(AL(A1:A5;2))", 3},
    {"=TOPLA(AL(A1:A5;-2))", 9},
    {"=AL(A1:A5;0)", ErrorValue::Calc},
    {"=TOPLA(BIRAK(A1:A5;2))", 12},
    {"=TOPLA(BIRAK(A1:A5;-4))", 1},
    {"=BIRAK(A1:A5;5)", ErrorValue::Calc},
    {"=SATIRSAY(GENİŞLET(A1:A2;3;2))", 3},
    {"=İNDİS(GENİŞLET(A1:A2;3;2;0);3;2)", 0},
    {"=İNDİS(GENİŞLET(A1:A2;3;2);3;2)", ErrorValue::NA},
    {"=GENİŞLET(A1:A5;2)", ErrorValue::Value},
    {"=SATIRSAY(DÜŞEYYIĞ(A1:A5;C1:E2))", 7},
    {"=İNDİS(DÜŞEYYIĞ(A1:A2;C1:E1);1;2)", ErrorValue::NA},
    {"=SÜTUNSAY(YATAYYIĞ(A1:A5;C1:E2))", 4},
    {"=SATIRSAY(SÜTUNA(C1:E2))", 6},
    {"=İNDİS(SÜTUNA(C1:E2;;DOĞRU);2)", "c"},
    {"=SÜTUNSAY(SATIRA(A1:A5))", 5},
    {"=SATIRSAY(SÜTUNA(A10:A12;2))", 1},
    {"=SATIRSAY(SATIRSAR(A1:A5;2))", 3},
    {"=İNDİS(SATIRSAR(A1:A5;2);3;2)", ErrorValue::NA},
    {"=İNDİS(SÜTUNSAR(A1:A5;2);2;1)", 2},
    {"=SATIRSAR(C1:E2;2)", ErrorValue::Value},
    {"=KIRPORTALAMA({4;5;6;7;2;3;4;5;1;2;3};0,2)", 3.777777778, 1e-9},
    {"=YÜZDERANK.DHL({13;12;11;8;4;3;2;1;1;1};5)", 0.583},
    {"=YÜZDERANK.DHL({13;12;11;8;4;3;2;1;1;1};2)", 0.333},
    {"=YÜZDERANK.HRC(I1:I9;7)", 0.7},
    {"=YÜZDERANK.HRC(I1:I9;5,43)", 0.381},
    {"=YÜZDERANK.HRC(I1:I9;5,43;1)", 0.3},
    {"=YÜZDERANK.HRC(I1:I9;10)", ErrorValue::NA},
    {"=TOPLA(DÇARP({1;2};{3,4}))", 21},
    {"=İNDİS(DÇARP({1;2};{3,4});2;2)", 8},
    {"=DÇARP({1;2};{1;2})", ErrorValue::Value},
    {"=DETERMİNANT({1,3,8,5;1,3,6,1;1,1,1,0;7,3,10,2})", 88, 1e-9},
    {"=DETERMİNANT({1,2;3,4})", -2, 1e-12},
    {"=İNDİS(DİZEY_TERS({4,-1;2,0});1;2)", 0.5, 1e-12},
    {"=DİZEY_TERS({1,2;2,4})", ErrorValue::Num},
    {"=TOPLA(BİRİMMATRİS(3))", 3},
    {"=D_İÇ_VERİM_ORANI({-120000;39000;30000;21000;37000;46000};0,1;0,12)", 0.126094, 1e-6},
    {"=GDPROGRAM(1;{1;2})", 6},
    {"=YILORAN(TARİH(2012;1;1);TARİH(2012;7;30))", 0.58055556, 1e-8},
    {"=YILORAN(TARİH(2012;1;1);TARİH(2012;7;30);1)", 0.57650273, 1e-8},
    {"=YILORAN(TARİH(2012;1;1);TARİH(2012;7;30);3)", 0.57808219, 1e-8},
    {"=YILORAN(1;2;5)", ErrorValue::Num},
    {"=VARSA(1;2;3;4)", 1.25, 1e-12},
    {"=STDSAPMASA(1;2;3;4)", 1.118033989, 1e-9},
    {"=VARA(1;2;3;4)", 1.666666667, 1e-9},
    {"=HİPERGEOM.DAĞ(1;4;8;20;DOĞRU)", 0.4654, 1e-4},
    {"=HİPERGEOM.DAĞ(1;4;8;20;YANLIŞ)", 0.3633, 1e-4},
    {"=HİPERGEOM.DAĞ(5;4;8;20;YANLIŞ)", ErrorValue::Num},
    {"=NEGBİNOM.DAĞ(10;5;0,25;DOĞRU)", 0.3135141, 1e-7},
    {"=NEGBİNOM.DAĞ(10;5;0,25;YANLIŞ)", 0.05504866, 1e-8},
    {"=BİNOM.TERS(6;0,5;0,75)", 4},
    {"=BİNOM.DAĞ.ARALIK(60;0,75;48)", 0.083974967, 1e-9},
    {"=BİNOM.DAĞ.ARALIK(60;0,75;45;50)", 0.523629793, 1e-9},
    {"=İNDİS(SIKLIK({79;85;78;85;50;81;95;88;97};{70;79;89});3)", 4},
    {"=SATIRSAY(SIKLIK({79;85;78;85;50;81;95;88;97};{70;79;89}))", 4},
    {"=İNDİS(SIKLIK({79;85;78;85;50;81;95;88;97};{70;79;89});4)", 2},
    {"=ÇOKTERİMLİ(2;3;4)", 1260},
    {"=SERİTOPLA(2;1;1;{1,1})", 6},
    {"=TAVANAYUVARLA.DUYARLI(-4,3)", -4},
    {"=TAVANAYUVARLA.DUYARLI(4,3;-2)", 6},
    {"=TABANAYUVARLA.DUYARLI(-3,2;-1)", -4},
    {"=ISO.TAVAN(4,3;2)", 6},
    {"=ÇOKEĞERMAK(A1:A5;A1:A5;\"<4\")", 3},
    {"=TOPLA(SIRALI(3))", 6},
    {"=Z.TEST({3;6;7;8;6;5;4;2;1;9};4)", 0.090574, 1e-6},
    {"=Z.TEST({3;6;7;8;6;5;4;2;1;9};6)", 0.863043, 1e-6},
    {"=Z.TEST({3;6;7;8;6;5;4;2;1;9};4;6)", 0.2810413, 1e-7},  // 1 − Φ((5,1 − 4) / (6 / √10))
    {"=T.TEST({3;4;5;8;9;1;2;4;5};{6;19;3;2;14;4;5;17;1};2;1)", 0.196016, 1e-6},
    {"=T.TEST({3;4;5;8;9;1;2;4;5};{6;19;3;2;14;4;5;17;1};2;4)", ErrorValue::Num},
    {"=F.TEST({6;7;9;15;21};{20;28;31;38;40})", 0.64831785, 1e-8},
    {"=KİKARE.TEST({58,35;11,25;10,23};{45.35,47.65;17.56,18.44;16.09,16.91})", 0.0003082, 1e-7},
    {"=OLASILIK({0;1;2;3};{0.2;0.3;0.1;0.4};2)", 0.1, 1e-12},
    {"=OLASILIK({0;1;2;3};{0.2;0.3;0.1;0.4};1;3)", 0.8, 1e-12},
    {"=PSÜRE(0,025;2000;2200)", 3.859866163, 1e-9},
    {"=RRI(96;10000;11000)", 0.0009933, 1e-7},
    {"=ISPMT(0,1/12;1;3*12;8000000)", -64814.8148, 1e-4},
    {"=LİRAON(1,02;16)", 1.125, 1e-12},
    {"=LİRAKES(1,125;16)", 1.02, 1e-12},
};

INSTANTIATE_TEST_SUITE_P(ErrorCells, TurkishFunctions, ::testing::ValuesIn(kErrorCells));
// Formulas about formulas and sheets (the fixture has one sheet, "Sheet1"; L5 holds =TOPLAMA(9,6,L1:L4)).
const Case kSheetsAndFormulas[] = {
    {"=FORMÜLMETNİ(L5)", "=TOPLAMA(9,6,L1:L4)"},
    {"=formülmetni(L5)", "=TOPLAMA(9,6,L1:L4)"},
    {"=UZUNLUK(FORMÜLMETNİ(L5))", 19},
    {"=FORMÜLMETNİ(A1)", ErrorValue::NA},
    {"=FORMÜLMETNİ(\"L5\")", ErrorValue::NA},
    {"=EFORMÜLSE(L5)", true},
    {"=EFORMÜLSE(A1)", false},
    {"=SAYFA()", 1},
    {"=SAYFA(B2)", 1},
    {"=SAYFA(\"sheet1\")", 1},
    {"=SAYFA(\"Yok\")", ErrorValue::NA},
    {"=SAYFALAR()", 1},
    {"=SAYFALAR(A1:C3)", 1},
    {"=SAYFALAR(5)", ErrorValue::Ref},
};

// LAMBDA and the functions that run one (A1:A5 = 1…5, C1:E2 = 3 1 2 / c a b, K1:K4 = 1 2 2 3).
const Case kLambdas[] = {
    {"=TOPLA(MAP(A1:A5;LAMBDA(x;x*x)))", 55},
    {"=İNDİS(MAP(A1:A3;K1:K3;LAMBDA(a;b;a+b));3)", 5},
    {"=İNDİS(MAP(A1:A2;LAMBDA(x;EĞER(x>1;\"büyük\";\"küçük\")));1)", "küçük"},
    {"=REDUCE(0;A1:A5;LAMBDA(t;x;t+x))", 15},
    {"=REDUCE(1;A1:A5;LAMBDA(t;x;t*x))", 120},
    {"=REDUCE(;K1:K4;LAMBDA(t;x;t+x))", 8},
    {"=İNDİS(SCAN(0;A1:A5;LAMBDA(t;x;t+x));4)", 10},
    {"=SATIRSAY(SCAN(\"\";B1:B3;LAMBDA(t;x;t&x)))", 3},
    {"=İNDİS(SCAN(\"\";B1:B3;LAMBDA(t;x;t&x));3)", "elmaarmutmuz"},
    {"=İNDİS(BYROW(C1:E2;LAMBDA(satir;BAĞ_DEĞ_SAY(satir)));1)", 3},
    {"=İNDİS(BYROW(C1:E2;LAMBDA(satir;BAĞ_DEĞ_SAY(satir)));2)", 0},
    {"=SÜTUNSAY(BYCOL(C1:E2;LAMBDA(sutun;BAĞ_DEĞ_DOLU_SAY(sutun))))", 3},
    {"=TOPLA(BYCOL(C1:E2;LAMBDA(sutun;MAK(sutun))))", 6},
    {"=TOPLA(MAKEARRAY(3;3;LAMBDA(i;j;i*j)))", 36},
    {"=İNDİS(MAKEARRAY(2;3;LAMBDA(i;j;i&\"-\"&j));2;3)", "2-3"},
    // Nested: the inner LAMBDA's parameters do not disturb the outer one's.
    {"=TOPLA(MAP(A1:A3;LAMBDA(x;REDUCE(0;A1:A3;LAMBDA(t;y;t+x*y)))))", 36},
    // Errors: a LAMBDA of the wrong arity, one never called, a size that is no size.
    {"=MAP(A1:A3;LAMBDA(x;y;x+y))", ErrorValue::Value},
    {"=REDUCE(0;A1:A3;LAMBDA(x;x))", ErrorValue::Value},
    {"=LAMBDA(x;x+1)", ErrorValue::Calc},
    {"=MAKEARRAY(0;2;LAMBDA(i;j;1))", ErrorValue::Value},
    {"=BYROW(A1:A3;5)", ErrorValue::Value},
    {"=REDUCE(0;A10:A11;LAMBDA(t;x;t+x))", ErrorValue::NA},
};

// Each instantiation runs Calculate once per row of its table. Lambda cases: an empty initial
// value adds as 0, so 1+2+2+3 = 8. Row 2 of C1:E2 is text and counts 0 numbers. The nested case
// sums x*(1+2+3) for x = 1 to 3, giving 36. Wrong arity, an uncalled LAMBDA and a zero size are
// errors.
INSTANTIATE_TEST_SUITE_P(Lambdas, TurkishFunctions, ::testing::ValuesIn(kLambdas));
// L5 keeps its "," separators in FORMÜLMETNİ and is 19 characters long. A cell without a formula,
// or a text address, gives #N/A. Sheet names match regardless of case, and a non-reference passed
// to SAYFALAR gives #REF!.
INSTANTIATE_TEST_SUITE_P(SheetsAndFormulas, TurkishFunctions, ::testing::ValuesIn(kSheetsAndFormulas));
INSTANTIATE_TEST_SUITE_P(TurkishText, TurkishFunctions, ::testing::ValuesIn(kTurkishText));
INSTANTIATE_TEST_SUITE_P(SmallFaults, TurkishFunctions, ::testing::ValuesIn(kSmallFaults));
INSTANTIATE_TEST_SUITE_P(LookupAndText, TurkishFunctions, ::testing::ValuesIn(kLookupAndText));
INSTANTIATE_TEST_SUITE_P(Dates, TurkishFunctions, ::testing::ValuesIn(kDates));
INSTANTIATE_TEST_SUITE_P(Statistics, TurkishFunctions, ::testing::ValuesIn(kStatistics));
INSTANTIATE_TEST_SUITE_P(Distributions, TurkishFunctions, ::testing::ValuesIn(kDistributions));
INSTANTIATE_TEST_SUITE_P(Engineering, TurkishFunctions, ::testing::ValuesIn(kEngineering));
INSTANTIATE_TEST_SUITE_P(Financial, TurkishFunctions, ::testing::ValuesIn(kFinancial));
INSTANTIATE_TEST_SUITE_P(Math, TurkishFunctions, ::testing::ValuesIn(kMath));
INSTANTIATE_TEST_SUITE_P(ArraysAndMore, TurkishFunctions, ::testing::ValuesIn(kArraysAndMore));

// Every further Turkish name reaches an engine function, and carries a Turkish line of help.
TEST(TurkishFunctionNames, EveryFurtherNameResolvesWithHelp) {
  // Each row of the further-names table must resolve under both its canonical and its Turkish
  // name. Its help abstract must equal the row's abstract, plus " (CANONICAL)" when the Turkish
  // name differs.
  kit::Kit kit;
  kit::formula::Engine engine(kit);
  ASSERT_TRUE(registerTurkishFunctionNames(engine));
  for (const auto& row : moreTurkishFunctionNames()) {
    EXPECT_TRUE(engine.has(row.canonical)) << row.canonical;
    EXPECT_TRUE(engine.has(row.turkish)) << row.turkish;
    const auto* help = engine.description(row.turkish);
    ASSERT_NE(help, nullptr) << row.turkish;
    // A name Turkish Excel keeps in English gets its help without the "(NAME)" suffix.
    const std::string suffix = row.turkish == row.canonical ? "" : " (" + std::string(row.canonical) + ")";
    EXPECT_EQ(help->abstract, std::string(row.abstract) + suffix);
  }
}

// The function list offers every engine function with Turkish help: a
// function added to the engine without a row in the Turkish tables fails here.
TEST(TurkishFunctionNames, EveryEngineFunctionHasTurkishHelp) {
  kit::Kit kit;
  kit::formula::Engine engine(kit);
  ASSERT_TRUE(registerTurkishFunctionNames(engine));
  // std::less<> lets contains look up without building a std::string from each name.
  std::set<std::string, std::less<>> turkish;
  for (const auto& help : turkishFunctionHelp()) turkish.insert(help.name);
  for (const auto& row : moreTurkishFunctionNames()) turkish.insert(std::string(row.canonical));
  const auto builtins = kit::formula::builtinFunctions();
  // The size floor makes sure the loop below runs over a real list, not an empty one.
  ASSERT_GT(builtins.specs().size(), 300u);
  for (const auto& spec : builtins.specs()) {
    EXPECT_TRUE(turkish.contains(spec.name)) << spec.name << " has no Turkish name and help";
    const auto* help = engine.description(spec.name);
    ASSERT_NE(help, nullptr) << spec.name;
    EXPECT_FALSE(help->description.empty()) << spec.name;
    EXPECT_NE(help->category, "") << spec.name;
    // The engine's own English line would be the same as its declaration's.
    if (!spec.abstract.empty()) EXPECT_NE(help->abstract, spec.abstract) << spec.name << " still shows English help";
  }
}

}  // namespace
}  // namespace telvo::locale
