// Typed, pasted and programmatically written values under the Turkish rules.

#include "kit/json_util.hpp"
#include "kit/value_input.hpp"
#include "locale/turkish_locale.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace telvo::locale {
namespace {

namespace json = boost::json;

/// A kit with one empty sheet and the Turkish behaviour installed.
class TurkishKit {
 public:
  // Builds a one-sheet workbook from a snapshot, then installs the Turkish behaviour with the
  // given options. Every helper below works through this kit.
  explicit TurkishKit(const TurkishLocaleOptions& options = {}) {
    json::object snap{{"id", "book"},
                      {"sheetOrder", json::array{"s1"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sayfa1"}}}}}};
    book = kit.createWorkbook(snap).value();
    // The returned subscriptions are held in subs for as long as the object lives.
    subs = installTurkishLocale(kit, options);
  }
  kit::Worksheet& sheet() { return book->sheetAt(0); }

  /// Writes a cell record as a program does.
  kit::CommandResult write(std::int32_t row, std::int32_t col, const json::value& value) {
    // Uses the same set-range-values command that the normalisation tests call, with a one-cell
    // range built from row and col.
    return kit.executeCommand("sheet.command.set-range-values",
                              {{"range", kit::rangeToJson(kit::CellRange::cell(row, col))}, {"value", value}});
  }
  /// Commits typed text as the cell editor does.
  void type(std::int32_t row, std::int32_t col, std::string_view text) {
    json::object value;
    // Only text longer than one character that starts with '=' becomes a formula, so a lone "=" is
    // stored as a value. Empty text clears the value with null.
    if (text.size() > 1 && text.front() == '=') value["f"] = text;
    else if (text.empty()) value["v"] = nullptr;
    else value["v"] = text;
    // The editor's conversion produces the record, which is then written by write(), so typed
    // entries also pass the command path that programmatic writes take.
    value = kit.commitCellEdit(kit::CellEditContext{*book, sheet(), row, col}, std::move(value));
    ASSERT_TRUE(write(row, col, value));
  }
  json::object record(std::int32_t row, std::int32_t col) {
    const kit::Cell* c = sheet().cell(row, col);
    // A missing cell yields an empty object, so an untouched cell compares as {}.
    return c ? kit::cellToJson(*book, *c) : json::object{};
  }
  std::string editorText(std::int32_t row, std::int32_t col) {
    // The cell is dereferenced unchecked, so it must already exist at row and col.
    return kit.extensions().editorText({*book, sheet(), row, col, *sheet().cell(row, col)});
  }

  kit::Kit kit;
  kit::Workbook* book = nullptr;
  std::vector<kit::Subscription> subs;
};

std::string canon(const json::value& v) { return kit::canonicalJson(v); }

/// The stored record as JSON text with `v` written as a JSON number when numeric.
std::string numberRecord(double v, const char* pattern = nullptr) {
  // A pattern adds s.n.pattern to the record. Without one, the record holds only v.
  json::object o{{"v", kit::numberValue(v)}};
  if (pattern) o["s"] = json::object{{"n", json::object{{"pattern", pattern}}}};
  return canon(o);
}

std::string textRecord(const char* v, bool forced) {
  json::object o{{"v", v}};
  // Type 4 marks text that conversion was held back from, as the forced-text cases below expect.
  // Plain text carries no type.
  if (forced) o["t"] = 4;
  return canon(o);
}

// Starts from the default options and switches off only the member named by the pointer. For
// example, without(&ConversionOptions::leadingZeros) leaves every other conversion on.
ConversionOptions without(bool ConversionOptions::*option) {
  ConversionOptions o;
  o.*option = false;
  return o;
}

struct TypedCase {
  const char* typed;
  std::string stored;  // canonical record
  ConversionOptions conversion = {};
  EditingOptions editing = {};
  const char* cellStyle = nullptr;  // style record the cell has before typing
};

std::vector<TypedCase> typedCases() {
  // Read once, so entries without a year, such as "15/3", are expected in the current year.
  const int year = kit::currentYear();
  // Under these options the cases below expect leading zeros, long numbers, E notation and letter
  // dates to stay text, while "15/3" still becomes a date.
  const ConversionOptions allOff{false, true, true, true, true};
  // Automatic decimals with 2 places: typed "1234" is divided by 100 to give 12.34, and "1234,5",
  // which has its own comma, is kept as 1234.5. A negative count multiplies, so with -2 typed "12"
  // gives 1200.
  const EditingOptions twoPlaces{true, 2};
  // A letter month before digits reads the digits as a two-digit year, so Mar15 is 1 March 2015.
  // After digits, the number is the day in the current year (15Mar). "3.14" and "15.03" stay
  // forced text, while "1.234" becomes grouped thousands.
  return {
      // The default options, into an empty unformatted cell.
      {"1.234,56", numberRecord(1234.56)},
      {"3.14", textRecord("3.14", true)},
      {"1.2345", textRecord("1.2345", true)},
      {"15.03", textRecord("15.03", true)},
      {"-1.500,00 TL", numberRecord(-1500, "#,##0.00 \"TL\"")},
      {"250 tl", numberRecord(250, "#,##0 \"TL\"")},
      {"₺ 250 ₺", textRecord("₺ 250 ₺", false)},
      {"15-3-24", numberRecord(45366, "dd.mm.yyyy")},
      {"15/3", numberRecord(kit::serialFromDate(year, 3, 15), "d.mmm")},
      {"Mar15", numberRecord(kit::serialFromDate(2015, 3, 1), "mmm.yy")},
      {"15Mar", numberRecord(kit::serialFromDate(year, 3, 15), "d.mmm")},
      {"1 ocak 95", numberRecord(kit::serialFromDate(1995, 1, 1), "d.mmm.yy")},
      {"15 Mart 2024", numberRecord(45366, "d.mmm.yy")},
      {"mart 123", textRecord("mart 123", false)},
      {"3E5", numberRecord(300000, "0.00E+00")},
      {"2,5e3", numberRecord(2500, "0.00E+00")},
      {"12345678901234567890", numberRecord(12345678901234500000.0)},  // 15 digits kept, the rest zeros
      {"doğru", canon(json::parse(R"({"v":1,"t":3})"))},
      {"Dogru", canon(json::parse(R"({"v":1,"t":3})"))},
      {"DOĞRU", canon(json::parse(R"({"v":1,"t":3})"))},
      {"yanlis", canon(json::parse(R"({"v":0,"t":3})"))},
      {"1.234", numberRecord(1234, "#,##0")},
      {"1.234.567", numberRecord(1234567, "#,##0")},
      {"12,5", numberRecord(12.5)},
      {"%15", numberRecord(0.15, "0%")},
      {"15 %", numberRecord(0.15, "0%")},
      {"15.03.2024", numberRecord(45366, "dd.mm.yyyy")},
      {"0532", numberRecord(532)},
      {"31.02.2024", textRecord("31.02.2024", true)},
      {"metin", textRecord("metin", false)},
      // Conversion options.
      {"0532", textRecord("0532", true), without(&ConversionOptions::leadingZeros)},
      {"007", textRecord("007", true), without(&ConversionOptions::leadingZeros)},
      {"1234567890123456", textRecord("1234567890123456", true), without(&ConversionOptions::longNumbers)},
      {"3E5", textRecord("3E5", true), without(&ConversionOptions::scientificE)},
      {"Mar15", textRecord("Mar15", true), without(&ConversionOptions::lettersToDate)},
      {"0532", textRecord("0532", true), allOff},
      {"1234567890123456", textRecord("1234567890123456", true), allOff},
      {"3E5", textRecord("3E5", true), allOff},
      {"Mar15", textRecord("Mar15", true), allOff},
      {"15/3", numberRecord(kit::serialFromDate(year, 3, 15), "d.mmm"), allOff},
      // A cell formatted as text keeps what is typed.
      {"3E5", canon(json::parse(R"({"v":"3E5","s":{"n":{"pattern":"@"}}})")), {}, {}, R"({"n":{"pattern":"@"}})"},
      {"15/3", canon(json::parse(R"({"v":"15/3","s":{"n":{"pattern":"@"}}})")), {}, {}, R"({"n":{"pattern":"@"}})"},
      // Automatic decimals.
      {"1234", numberRecord(12.34), {}, twoPlaces},
      {"-5", numberRecord(-0.05), {}, twoPlaces},
      {"1234,5", numberRecord(1234.5), {}, twoPlaces},
      {"0532", textRecord("0532", true), without(&ConversionOptions::leadingZeros), twoPlaces},
      {"12", numberRecord(1200), {}, EditingOptions{true, -2}},
  };
}

// Each case gets a fresh kit with its own options. A given cell style is written first, so the
// typed text meets an already formatted cell.
TEST(TypedEntries, BecomeTheValuesTurkishUsersMean) {
  for (const auto& c : typedCases()) {
    // The label marks automatic-decimal runs, since the same typed text appears under several
    // options.
    SCOPED_TRACE(std::string(c.typed) + (c.editing.autoDecimal ? " (automatic decimals)" : ""));
    TurkishKit t(TurkishLocaleOptions{c.conversion, c.editing});
    if (c.cellStyle) {
      ASSERT_TRUE(t.write(0, 0, json::object{{"s", json::parse(c.cellStyle)}}));
    }
    t.type(0, 0, c.typed);
    EXPECT_EQ(canon(t.record(0, 0)), c.stored);
  }
}

TEST(TypedEntries, RichTextWithFormattingOrLinksIsNeverConverted) {
  TurkishKit t;
  const char* docs[] = {
      R"({"body":{"dataStream":"1.234,5\r\n","textRuns":[{"st":0,"ed":3,"ts":{"bl":1}}]}})",
      R"({"body":{"dataStream":"1.234,5\r\n","customRanges":[{"startIndex":0,"endIndex":6,"rangeType":0}]}})",
  };
  for (const char* doc : docs) {
    json::object value{{"p", json::parse(doc)}};
    // commitCellEdit is called directly, so nothing is written and only the returned record is
    // checked. Paragraphs with text runs or custom ranges must come back unchanged.
    const auto out = t.kit.commitCellEdit(kit::CellEditContext{*t.book, t.sheet(), 0, 0}, value);
    EXPECT_EQ(canon(out), canon(value));
  }
  // One plain paragraph is read like typed text.
  json::object plain{{"p", json::parse(R"({"body":{"dataStream":"1.234,5\r\n"}})")}};
  const auto out = t.kit.commitCellEdit(kit::CellEditContext{*t.book, t.sheet(), 0, 0}, plain);
  // A paragraph holding only a data stream becomes a bare number with no format.
  EXPECT_EQ(canon(out), canon(json::parse(R"({"v":1234.5})")));
}

struct EditorCase {
  const char* stored;
  const char* text;  // what the editor starts with
};

// Each record is applied to the sheet, and then the editor's starting text is compared. Fractions
// show a comma decimal, while integers, times, forced text and booleans keep the kit's own text.
TEST(EditorText, TurkishNotationOfNumbersDatesAndPercentages) {
  const EditorCase cases[] = {
      {R"({"v":0.125,"s":{"n":{"pattern":"0.00%"}}})", "12,5%"},
      {R"({"v":0.15,"s":{"n":{"pattern":"0%"}}})", "15%"},
      {R"({"v":45366,"s":{"n":{"pattern":"dd.mm.yyyy"}}})", "15.03.2024"},
      {R"({"v":45366.5,"s":{"n":{"pattern":"dd.mm.yyyy hh:mm"}}})", "15.03.2024 12:00:00"},
      {R"({"v":3.14159})", "3,14159"},
      {R"({"v":-0.05,"s":{"n":{"pattern":"#,##0.00"}}})", "-0,05"},
      {R"({"v":12345678901})", "12345678901"},
      {R"({"v":"2.5","t":2})", "2,5"},
      // The kit's own text stands.
      {R"({"v":1234})", "1234"},
      {R"({"v":0.25,"s":{"n":{"pattern":"hh:mm"}}})", "0,25"},
      {R"({"v":"12","t":4})", "12"},
      {R"({"v":12.5,"s":{"n":{"pattern":"@"}}})", "12,5"},
      {R"({"v":1,"t":3})", "DOĞRU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TurkishKit t;
    // Stored exactly, past the normalisation of programmatic writes.
    json::object rec = json::parse(c.stored).as_object();
    kit::CellBlock block;
    // The record becomes a single edit for cell (0,0) and is applied straight to the sheet with
    // the book's styles.
    block.edits.push_back(*kit::editFromJson(*t.book, rec, 0, 0));
    t.sheet().applyEdits(block, t.book->styles(), nullptr);
    EXPECT_EQ(t.editorText(0, 0), c.text);
  }
}

// Five patterns by nine values give 45 combinations. Values without Turkish editor text are
// skipped, and at least 21 combinations must still be checked.
TEST(EditorText, CommittingTheEditorTextUnchangedGivesBackTheValue) {
  const double values[] = {0.1, 1234.5678, -0.05, 45366, 45366.25, 0.333, 98765.4321, 1e-7, 2.5e-3};
  const char* patterns[] = {"", "0.00%", "dd.mm.yyyy", "#,##0.00", "dd.mm.yyyy hh:mm"};
  int checked = 0;
  for (const char* pattern : patterns) {
    for (double v : values) {
      SCOPED_TRACE(std::string(pattern) + " " + std::to_string(v));
      TurkishKit t;
      json::object rec{{"v", v}};
      if (*pattern) rec["s"] = json::object{{"n", json::object{{"pattern", pattern}}}};
      ASSERT_TRUE(t.write(0, 0, rec));
      // Row 1 gets the same record first, so the text is typed into a cell with the same format,
      // which the style comparison below relies on.
      ASSERT_TRUE(t.write(1, 0, rec));
      const kit::Cell& cell = *t.sheet().cell(0, 0);
      const auto text = turkishEditorText(*t.book, cell);
      if (!text) continue;
      t.type(1, 0, *text);
      const auto back = t.record(1, 0);
      ASSERT_TRUE(back.at("v").is_number()) << *text;
      // The number must come back within 1e-9. The style must match, with a missing s on either
      // side compared as null.
      EXPECT_NEAR(back.at("v").to_number<double>(), v, 1e-9) << *text;
      EXPECT_EQ(canon(back.contains("s") ? back.at("s") : json::value()), canon(rec.contains("s") ? rec.at("s") : json::value()));
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);
}

struct PasteCase {
  const char* pasted;
  std::string stored;
  ConversionOptions conversion = {};
};

TEST(Paste, TextFromOtherProgramsFollowsTheConversionOptions) {
  const PasteCase cases[] = {
      {"0532", textRecord("0532", true), without(&ConversionOptions::leadingZeros)},
      {"0532", numberRecord(532)},
      {"3E5", numberRecord(300000, "0.00E+00")},
      {"1.234,56", numberRecord(1234.56)},
      {"Mar15", numberRecord(kit::serialFromDate(2015, 3, 1), "mmm.yy")},
      {"1234567890123456", textRecord("1234567890123456", true), without(&ConversionOptions::longNumbers)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted);
    TurkishKit t(TurkishLocaleOptions{c.conversion, {}});
    // Each paste is a one-by-one matrix of cells at row 0, column 0, converted under that case's
    // options.
    ASSERT_TRUE(t.kit.executeCommand("sheet.command.paste-text", {{"row", 0}, {"col", 0}, {"cells", json::array{json::array{c.pasted}}}}));
    EXPECT_EQ(canon(t.record(0, 0)), c.stored);
  }
  // Options changed later are read at the next paste.
  TurkishKit t;
  // These options are set without the kit, so they are restored to the defaults afterwards to keep
  // later tests unaffected.
  setConversionOptions(without(&ConversionOptions::scientificE));
  ASSERT_TRUE(t.kit.executeCommand("sheet.command.paste-text", {{"row", 0}, {"col", 0}, {"cells", json::array{json::array{"3E5"}}}}));
  EXPECT_EQ(canon(t.record(0, 0)), textRecord("3E5", true));
  setConversionOptions({});
}

TEST(Normalisation, ScriptWritesOfTurkishTextBecomeValues) {
  TurkishKit t;
  // A string written by a program is converted and marked with type 2, which typed entries do not
  // get.
  ASSERT_TRUE(t.write(0, 0, json::object{{"v", "1.234,5"}}));
  EXPECT_EQ(canon(t.record(0, 0)), canon(json::parse(R"({"v":1234.5,"t":2})")));
  ASSERT_TRUE(t.write(1, 0, json::object{{"v", "15.03.2024"}}));
  EXPECT_EQ(canon(t.record(1, 0)), canon(json::parse(R"({"v":45366,"t":2,"s":{"n":{"pattern":"dd.mm.yyyy"}}})")));
  // Unlike typing, a letter date written by a program stays as text.
  ASSERT_TRUE(t.write(2, 0, json::object{{"v", "Mar15"}}));
  EXPECT_EQ(canon(t.record(2, 0)), canon(json::parse(R"({"v":"Mar15"})")));
  // A matrix by row and column; a format given with the value wins; forced text stays.
  ASSERT_TRUE(t.kit.executeCommand("sheet.command.set-range-values",
                                   {{"value", json::parse(R"({"3":{"0":{"v":"%15","s":{"n":{"pattern":"0.0%"}}},
                                                                  "1":{"v":"12,5","t":4}}})")}}));
  EXPECT_EQ(canon(t.record(3, 0)), canon(json::parse(R"({"v":0.15,"t":2,"s":{"n":{"pattern":"0.0%"}}})")));
  EXPECT_EQ(canon(t.record(3, 1)), canon(json::parse(R"({"v":"12,5","t":4})")));
  // Rows of cells from the range's corner; a text-formatted cell keeps text.
  ASSERT_TRUE(t.write(4, 1, json::parse(R"({"s":{"n":{"pattern":"@"}}})")));
  // The range covers row 4, columns 0 to 1, and takes a one-row array. Column 1 was formatted as
  // text beforehand, so "1,5" stays a string.
  ASSERT_TRUE(t.kit.executeCommand("sheet.command.set-range-values",
                                   {{"range", kit::rangeToJson({4, 0, 4, 1})}, {"value", json::parse(R"([[{"v":"250 TL"},{"v":"1,5"}]])")}}));
  EXPECT_EQ(canon(t.record(4, 0)), canon(json::parse(R"({"v":250,"t":2,"s":{"n":{"pattern":"#,##0 \"TL\""}}})")));
  EXPECT_EQ(canon(t.record(4, 1)), canon(json::parse(R"({"v":"1,5","s":{"n":{"pattern":"@"}}})")));
}

// --- the recognisers on their own ----------------------------------------------------------

struct ParseCase {
  const char* text;
  // No value means parseTurkishValue must reject the text. An empty pattern means the result
  // carries no format.
  std::optional<double> value;
  const char* pattern = "";
};

TEST(TurkishValueParser, Rules) {
  const ParseCase cases[] = {
      {"15.03.2024", 45366, "dd.mm.yyyy"},
      {"15/3.2024", 45366, "dd.mm.yyyy"},
      {"15.03.2024 14:30", 45366 + 14.5 / 24, "dd.mm.yyyy hh:mm"},
      {"15.03.2024 14:30:15", 45366 + (14 * 3600 + 30 * 60 + 15) / 86400.0, "dd.mm.yyyy hh:mm:ss"},
      {"31.02.2024", std::nullopt},
      {"15.03.2024 24:00", std::nullopt},
      {"₺1.234,50", 1234.5, "#,##0.00 \"₺\""},
      {"-₺ 250", -250, "#,##0 \"₺\""},
      {"₺-250", -250, "#,##0 \"₺\""},
      {"-₺-250", std::nullopt},
      {"250Tl", 250, "#,##0 \"TL\""},
      {"250", std::nullopt},
      {"%12,5", 0.125, "0.00%"},
      {"-15%", std::nullopt},
      {"-1.234,5", -1234.5},
      {"1.234.567", 1234567},
      {"1.234", std::nullopt},
      {"-0,5", -0.5},
      {"1,2,3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parseTurkishValue(c.text);
    // The ASSERT ends the whole test at the first case whose acceptance differs, so later cases
    // are not run.
    ASSERT_EQ(r.has_value(), c.value.has_value());
    if (!r) continue;
    EXPECT_NEAR(r->value, *c.value, 1e-9);
    EXPECT_EQ(r->pattern, c.pattern);
  }
}

TEST(EntryClassifier, ReferenceYearAndInvalidDates) {
  // The third argument fixes the year for entries that omit it. Where it is left out, these cases
  // use dates with explicit years.
  const auto r = classifyEntry("29/2", {}, 2023);
  EXPECT_FALSE(r.has_value());  // no 29 February in 2023
  const auto leap = classifyEntry("29/2", {}, 2024);
  ASSERT_TRUE(leap.has_value());
  EXPECT_EQ(leap->value, kit::serialFromDate(2024, 2, 29));
  EXPECT_FALSE(classifyEntry("31 şubat 2024", {}).has_value());
  // A formula is never classified as a value.
  EXPECT_FALSE(classifyEntry("=1+2", {}).has_value());
  const auto mayis = classifyEntry("5 mayıs 2024", {});
  ASSERT_TRUE(mayis.has_value());
  EXPECT_EQ(mayis->value, kit::serialFromDate(2024, 5, 5));
}

TEST(AmbiguityGuard, KeepsEnglishDecimalsAsText) {
  for (const char* forced : {"3.14", "-12.05", "1.2345", "1.2.3.4", "12/345"}) EXPECT_TRUE(forcesText(forced)) << forced;
  for (const char* free : {"1.234", "1.234.567", "15.03.2024", "1.2.24", "abc", "12", "1,5"}) EXPECT_FALSE(forcesText(free)) << free;
}

}  // namespace
}  // namespace telvo::locale
