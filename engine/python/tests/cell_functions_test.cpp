// Python cell functions: the scans and the trusted-code list as plain
// functions, then consent, registration, calls, cache, error log and
// recalculation against real sandbox processes (this binary doubles as the
// sandbox).

#include "grid_fixture.hpp"
#include "kit/extensions.hpp"
#include "python/cell_functions.hpp"
#include "python/texts.hpp"

#include <boost/asio/io_context.hpp>

#include <set>

namespace telvo::python::test {
namespace {

// One case for declaredNames: a label that tags a failure, the Python source, and the names the
// scan must report, in source order.
struct ScanCase {
  const char* name;
  const char* code;
  std::vector<std::string> declared;
};

// The cases trace the scan's rules. The decorator must start at column 0. An `ad=` argument in
// single or double quotes replaces the def's name. Blank lines, comments and other decorators may
// stand before the def, but any other code line ends the search. A longer decorator name does not
// match, and a name declared twice is reported once.
const ScanCase kScans[] = {
    {"plain", "import telvo\n@telvo.fonksiyon\ndef Iki_Kati(x):\n    return 2*x\n", {"Iki_Kati"}},
    {"short_decorator_and_ad", "@fonksiyon(ad='KDV')  # vergi\ndef kdv(x): pass\n", {"KDV"}},
    {"double_quoted_ad", "@telvo.fonksiyon(ad=\"Çarp\")\ndef f(): pass\n", {"Çarp"}},
    {"comments_blank_and_decorators_between", "@telvo.fonksiyon\n\n# not\n@baska\nasync def Uzak(): pass\n", {"Uzak"}},
    {"other_line_ends_search", "@telvo.fonksiyon\nx = 1\ndef Kayip(): pass\n", {}},
    {"indented_is_not_declaration", "  @telvo.fonksiyon\ndef Girintili(): pass\n", {}},
    {"other_decorator_name", "@telvo.fonksiyonlar\ndef Baska(): pass\n", {}},
    {"duplicates_once", "@telvo.fonksiyon\ndef A(): pass\n@telvo.fonksiyon\ndef A(): pass\n", {"A"}},
};

TEST(CellFunctionScan, DeclaredNames) {
  for (const auto& c : kScans) EXPECT_EQ(declaredNames(c.code), c.declared) << c.name;
}

// Text in double quotes and a sheet name in single quotes are skipped, so the second formula
// yields only Çarp. A space before the parenthesis still makes a call (TOPLA), and plain
// references yield nothing. nameVariants gives the Turkish upper case (i to İ) and the ASCII one,
// collapsed to one entry when they agree, as for KDV.
TEST(CellFunctionScan, CalledNamesSkipQuotedTexts) {
  EXPECT_EQ(calledNames("=Iki_Kati(A1)+TOPLA (B1:B2)"), (std::vector<std::string>{"Iki_Kati", "TOPLA"}));
  EXPECT_EQ(calledNames("=\"Iki_Kati(\"&'Sayfa(1)'!A1&Çarp(2)"), (std::vector<std::string>{"Çarp"}));
  EXPECT_EQ(calledNames("=A1+B2"), std::vector<std::string>{});
  EXPECT_EQ(nameVariants("Iki_Kati"), (std::vector<std::string>{"IKİ_KATİ", "IKI_KATI"}));
  EXPECT_EQ(nameVariants("KDV"), std::vector<std::string>{"KDV"});
}

TEST(CellFunctionScan, CodeNormalisation) {
  // CRLF and a lone CR become LF and the tab stays. The control characters \x01 and \x0b and the
  // noncharacter U+FFFE (bytes EF BF BE) are dropped.
  EXPECT_EQ(normaliseCellFunctionCode("a\r\nb\rc\x01\x0b\td\xEF\xBF\xBE"), "a\nb\nc\td");
  // The expected digest is the standard SHA-256 test vector for "abc".
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TrustedList, KeepsTheLast200AndMovesRepeatsToTheEnd) {
  std::optional<std::string> stored;
  // The store's two lambdas read and write the local optional directly, so the test sees exactly
  // the text the list writes.
  TrustStore store{[&] { return stored; }, [&](const std::string& t) { stored = t; }};
  EXPECT_TRUE(readTrustedList(store).empty());
  // Absent text and non-JSON text both give an empty list. In a JSON list, entries that are not
  // text are skipped.
  stored = "not json";
  EXPECT_TRUE(readTrustedList(store).empty());
  stored = R"(["a", 1, "b"])";
  EXPECT_EQ(readTrustedList(store), (std::vector<std::string>{"a", "b"}));
  // Adding an id already present moves it to the end instead of adding a second copy.
  addTrusted(store, "a");
  EXPECT_EQ(readTrustedList(store), (std::vector<std::string>{"b", "a"}));
  // After these 250 additions, 252 ids have been added (b, a, then d0 to d249). Keeping the last
  // kTrustedMax of them drops b, a and d0 to d49, leaving d50 first and d249 last.
  for (int i = 0; i < 250; ++i) addTrusted(store, "d" + std::to_string(i));
  const auto list = readTrustedList(store);
  ASSERT_EQ(list.size(), kTrustedMax);
  EXPECT_EQ(list.front(), "d50");
  EXPECT_EQ(list.back(), "d249");
}

constexpr const char* kCode = R"PY(import telvo, json

@telvo.fonksiyon
def Iki_Kati(sayi):
    """İki katını alır."""
    return sayi * 2

@telvo.fonksiyon
def Gor(*degerler):
    return json.dumps(degerler)

@telvo.fonksiyon
def SUM(*x):
    return -1

@telvo.fonksiyon
def Patla(x):
    raise ValueError("olmaz " + str(x))
)PY";

class CellFunctionsTest : public GridFixture {
 protected:
  // Each test gets a CellFunctions on the fixture's own io_context, with trust kept in stored_,
  // attached to the kit and engine before any code is adopted.
  void SetUp() override {
    GridFixture::SetUp();
    functions_ = std::make_unique<CellFunctions>(io_, store());
    functions_->attach(kit_, *engine_);
  }
  TrustStore store() {
    // Each call builds a fresh TrustStore over the same stored_. A CellFunctions made later in a
    // test therefore sees what an earlier one trusted.
    return {[this] { return stored_; }, [this](const std::string& t) { stored_ = t; }};
  }
  void write(std::string_view payload) { ASSERT_TRUE(call("grid.write", payload)) << payload; }
  /// Runs the loop until the state settles and every call has answered.
  void settle() {
    while (functions_->state().status == CellFunctionStatus::Loading || !engine_->idle()) {
      // run_one returns 0 once no handler is left to run, so the loop stops instead of spinning on
      // a state that can no longer change.
      if (io_.run_one() == 0) break;
    }
  }
  std::string shown(std::int32_t row, std::int32_t col) {
    const kit::Cell* c = sheet().cell(row, col);
    if (!c) return "";
    // Answers the display text from the kit extensions' cellView, which is where the not-enabled
    // text appears while the stored value is #NAME?.
    return kit_.extensions().cellView({*book_, sheet(), row, col, *c}).text;
  }
  std::string stored(std::int32_t row, std::int32_t col) {
    const kit::Cell* c = sheet().cell(row, col);
    if (!c) return "";
    // Error cells are given as their error text, and any other cell as its value serialised to
    // JSON, so a number compares as "42".
    if (c->kind == kit::ValueKind::Error) return std::string(kit::errorText(c->v.error));
    return json::serialize(value(row, col));
  }

  boost::asio::io_context io_;
  std::optional<std::string> stored_;
  std::unique_ptr<CellFunctions> functions_;
};

TEST_F(CellFunctionsTest, ConsentThenComputeThenTrustedNextTime) {
  write(R"J({"range":"A1","values":[[21, "=Iki_Kati(A1)", "=Iki_Kati(A1)+1"]]})J");
  functions_->adopt(std::string(kCode));
  // Untrusted code only asks for consent. The declared list already holds all four names, but no
  // cell is computed and nothing is written to the store.
  EXPECT_EQ(functions_->state().status, CellFunctionStatus::Ask);
  EXPECT_EQ(functions_->state().declared, (std::vector<std::string>{"Iki_Kati", "Gor", "SUM", "Patla"}));
  EXPECT_EQ(stored(0, 1), "#NAME?");
  EXPECT_EQ(shown(0, 1), texts::kNotEnabledDisplay);
  EXPECT_EQ(shown(0, 2), texts::kNotEnabledDisplay);
  EXPECT_FALSE(stored_.has_value()) << "nothing trusted before consent";

  functions_->enable();
  settle();
  ASSERT_EQ(functions_->state().status, CellFunctionStatus::Enabled) << functions_->state().error.value_or("");
  // With A1 = 21, B1 gives 21 * 2 = 42 and C1 gives 42 + 1 = 43. SUM is reported as skipped,
  // leaving three functions.
  EXPECT_EQ(stored(0, 1), "42");
  EXPECT_EQ(stored(0, 2), "43");
  EXPECT_EQ(functions_->state().skipped, std::vector<std::string>{"SUM"});
  EXPECT_EQ(functions_->state().functions.size(), 3u);

  // The same code later (a new run, the same store): no question.
  functions_ = std::make_unique<CellFunctions>(io_, store());
  functions_->attach(kit_, *engine_);
  functions_->adopt(std::string(kCode));
  // The code is already in the same store, so adopt goes straight to Loading without asking.
  EXPECT_EQ(functions_->state().status, CellFunctionStatus::Loading);
  settle();
  EXPECT_EQ(functions_->state().status, CellFunctionStatus::Enabled);
  // One character changed: asked again.
  functions_->adopt(std::string(kCode) + " ");
  // Appending a single space changes the code, so it counts as new and consent is asked again.
  EXPECT_EQ(functions_->state().status, CellFunctionStatus::Ask);
  settle();
  EXPECT_EQ(stored(0, 1), "#NAME?");

  // Disabling turns the cells back at once.
  functions_->adopt(std::string(kCode));
  settle();
  EXPECT_EQ(stored(0, 1), "42");
  // Disabling returns the cells to #NAME? and the not-enabled display on the next settle.
  functions_->disable();
  settle();
  EXPECT_EQ(functions_->state().status, CellFunctionStatus::Disabled);
  EXPECT_EQ(stored(0, 1), "#NAME?");
  EXPECT_EQ(shown(0, 1), texts::kNotEnabledDisplay);
}

TEST_F(CellFunctionsTest, ArgumentsBuiltInsErrorsAndCache) {
  // A1:A3 holds 1, 2 and 3, A4 is empty, and A5 is =1/0.
  write(R"J({"range":"A1","values":[[1, "=Gor(A1:A3)", "=Gor(A1:A1, A4, TRUE, \"x\")", "=SUM(A1:A3)", "=Iki_Kati(A5)"],[2,null,null,null,null],[3,null,null,null,null],[null,null,null,null,null],["=1/0",null,null,null,null]]})J");
  // Trusts the code for this instance only: the store is never written.
  functions_->adoptTrustedOnce(std::string(kCode));
  settle();
  ASSERT_EQ(functions_->state().status, CellFunctionStatus::Enabled);
  EXPECT_FALSE(stored_.has_value()) << "trusted for one run only";
  // A multi-cell range arrives as a list of rows, [[1], [2], [3]], inside Gor's argument tuple. A
  // single-cell range arrives as its bare value, and an empty cell as null.
  EXPECT_EQ(stored(0, 1), R"J("[[[1], [2], [3]]]")J");
  EXPECT_EQ(stored(0, 2), R"J("[1, null, true, \"x\"]")J");
  EXPECT_EQ(stored(0, 3), "6") << "the built-in keeps its name";
  EXPECT_EQ(stored(0, 4), "#DIV/0!") << "an error argument is the result, Python is not called";
  const auto calls = functions_->host()->sandboxCalls();
  // Only the two Gor calls reach the sandbox. SUM stays the built-in, and Iki_Kati(A5) takes A5's
  // error without a call.
  EXPECT_EQ(calls, 2u);
  engine_->recalculateAll();
  settle();
  EXPECT_EQ(functions_->host()->sandboxCalls(), calls) << "results stay cached";
  EXPECT_EQ(stored(0, 1), R"J("[[[1], [2], [3]]]")J");
}

TEST_F(CellFunctionsTest, FailuresShowValueErrorAndTheLogKeepsTheLast100) {
  json::array rows;
  // 101 rows, one Patla call each with its row number as the argument, one more than the log
  // keeps.
  for (int i = 0; i < 101; ++i) rows.push_back(json::array{"=Patla(" + std::to_string(i) + ")"});
  write(json::serialize(json::object{{"range", "A1"}, {"values", rows}}));
  functions_->adoptTrustedOnce(std::string(kCode));
  settle();
  EXPECT_EQ(stored(0, 0), "#VALUE!");
  const auto errors = functions_->errors();
  ASSERT_EQ(errors.size(), 100u);
  std::set<std::int32_t> rowsSeen;
  for (const auto& e : errors) {
    // Each entry carries the exception's type and message, the source line, the function name, the
    // sheet id and the cell position. Row i's message quotes i because the argument equals the
    // row.
    EXPECT_EQ(e.message, "ValueError: olmaz " + std::to_string(e.row) + " (satır 18)");
    EXPECT_EQ(e.name, "Patla");
    EXPECT_EQ(e.sheetId, "s1");
    EXPECT_EQ(e.column, 0);
    rowsSeen.insert(e.row);
  }
  EXPECT_EQ(rowsSeen.size(), 100u) << "one entry per failed call, the oldest dropped";
}

// A code can replace its own sandbox's message handling; another code never
// shares that sandbox, so its functions answer truly.
TEST_F(CellFunctionsTest, ATamperedSandboxNeverServesAnotherCode) {
  // Bozuk rewrites the module's function table, so every function in the sandbox that runs it
  // answers 666 afterwards.
  const std::string hostile = R"PY(import telvo

@telvo.fonksiyon
def Bozuk():
    # Every function of this sandbox answers 666 from now on.
    for k in list(telvo._fonksiyonlar):
        telvo._fonksiyonlar[k] = (k, lambda *a: 666)
    return 0

@telvo.fonksiyon
def Iki_Kati(x):
    return x * 2
)PY";
  write(R"J({"range":"A1","values":[[5, "=Bozuk()"]]})J");
  functions_->adoptTrustedOnce(hostile);
  settle();
  // C1 is written only after Bozuk has run, so Iki_Kati is served by the altered table in the same
  // sandbox.
  write(R"J({"range":"C1","values":[["=Iki_Kati(A1)"]]})J");
  settle();
  auto* first = functions_->host()->sandbox();
  EXPECT_EQ(stored(0, 2), "666") << "the tamper holds inside its own code";
  // Adopting different code must give it a sandbox of its own. C1 then gives A1 × 2 = 5 × 2 = 10,
  // not 666.
  functions_->adoptTrustedOnce(std::string(kCode));
  settle();
  EXPECT_NE(functions_->host()->sandbox(), nullptr);
  EXPECT_EQ(stored(0, 2), "10");
  EXPECT_NE(functions_->host()->sandbox()->starts(), 0);
  (void)first;
}

}  // namespace
}  // namespace telvo::python::test
