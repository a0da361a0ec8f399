// Turkish cell display, TEXT() format codes, sorting and day and month series.

#include "kit/json_util.hpp"
#include "kit/numfmt/numfmt.hpp"
#include "kit/numfmt/turkish_codes.hpp"
#include "kit/formula/engine.hpp"
#include "locale/function_names.hpp"
#include "locale/turkish_locale.hpp"

#include <gtest/gtest.h>

namespace telvo::locale {
namespace {

namespace json = boost::json;

// Test helper holding a one-sheet workbook named "Sayfa1" with the Turkish locale installed. The
// subscriptions returned by installTurkishLocale are kept in subs for as long as the object lives.
class Sheet {
 public:
  Sheet() {
    json::object snap{{"id", "book"},
                      {"sheetOrder", json::array{"s1"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sayfa1"}}}}}};
    book = kit.createWorkbook(snap).value();
    subs = installTurkishLocale(kit);
  }
  kit::Worksheet& sheet() { return book->sheetAt(0); }
  /// Stores a record exactly (past the normalisation of programmatic writes).
  const kit::Cell& store(std::int32_t row, std::int32_t col, const char* record) {
    // Builds an edit from the JSON record and applies it straight to the sheet, with no command.
    // The optional returned by editFromJson is dereferenced without a check, so a record it
    // rejects is not reported cleanly.
    kit::CellBlock block;
    block.edits.push_back(*kit::editFromJson(*book, json::parse(record), row, static_cast<std::uint32_t>(col)));
    sheet().applyEdits(block, book->styles(), nullptr);
    return *sheet().cell(row, col);
  }
  // Unlike store, this writes through the set-range-values command, so the kit's normalisation of
  // programmatic writes applies.
  void put(std::int32_t row, std::int32_t col, const json::value& value) {
    ASSERT_TRUE(kit.executeCommand("sheet.command.set-range-values",
                                   {{"range", kit::rangeToJson(kit::CellRange::cell(row, col))}, {"value", value}}));
  }
  // Returns "-" for an absent cell. Otherwise it returns the text the registered extensions
  // produce for the cell, which includes the Turkish display.
  std::string text(std::int32_t row, std::int32_t col) {
    const kit::Cell* c = sheet().cell(row, col);
    if (!c) return "-";
    return kit.extensions().cellView({*book, sheet(), row, col, *c}).text;
  }
  kit::Kit kit;
  kit::Workbook* book = nullptr;
  std::vector<kit::Subscription> subs;
};

struct DisplayCase {
  const char* record;
  const char* shown;
};

// Expected texts use the decimal comma, "." for thousands, and Turkish month and day names and
// logical words. A plain text "TRUE" record stays as typed, while the boolean records show DOĞRU
// or YANLIŞ.
TEST(CellDisplay, NumbersAndLogicalValuesInTurkish) {
  const DisplayCase cases[] = {
      {R"({"v":3.14159})", "3,14159"},
      {R"({"v":1234567.5,"s":{"n":{"pattern":"#,##0.00"}}})", "1.234.567,50"},
      {R"({"v":0.15,"s":{"n":{"pattern":"0%"}}})", "15%"},
      {R"({"v":45366,"s":{"n":{"pattern":"dd mmmm yyyy"}}})", "15 Mart 2024"},
      {R"({"v":45366,"s":{"n":{"pattern":"ddd"}}})", "Cum"},
      {R"({"v":"12.5","t":2,"s":{"n":{"pattern":"0.00"}}})", "12,50"},
      {R"({"v":true})", "DOĞRU"},
      {R"({"v":0,"t":3})", "YANLIŞ"},
      {R"({"v":"true","t":3})", "DOĞRU"},
      {R"({"v":"TRUE"})", "TRUE"},
      {R"({"v":"1,5","t":4})", "1,5"},
  };
  Sheet s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const kit::Cell& cell = s.store(0, 0, c.record);
    // Each case overwrites A1 through store, so one Sheet serves every record.
    EXPECT_EQ(s.kit.extensions().cellView({*s.book, s.sheet(), 0, 0, cell}).text, c.shown);
  }
}

// TurkishDisplay is called directly on a view already holding "kit". For an "@"-formatted number,
// plain text, a "t":4 text and a rich-text body, it must leave the text unchanged and number
// false.
TEST(CellDisplay, LeavesTextFormattedAndNonNumericCellsToTheKit) {
  Sheet s;
  TurkishDisplay display;
  for (const char* record : {R"({"v":12.5,"s":{"n":{"pattern":"@"}}})", R"({"v":"metin"})", R"({"v":"12","t":4})",
                             R"({"p":{"body":{"dataStream":"12\r\n"}}})"}) {
    SCOPED_TRACE(record);
    const kit::Cell& cell = s.store(0, 0, record);
    kit::CellView view;
    view.text = "kit";
    display({*s.book, s.sheet(), 0, 0, cell}, view);
    EXPECT_EQ(view.text, "kit");
    EXPECT_FALSE(view.number);
  }
  // A number keeps what the kit added, here the colour of the format.
  const kit::Cell& red = s.store(0, 0, R"({"v":-1.5,"s":{"n":{"pattern":"0.0;[Red]-0.0"}}})");
  // Here the view goes through the full extension chain, so both the Turkish number text and the
  // colour from the "[Red]" section of the format are expected.
  const auto view = s.kit.extensions().cellView({*s.book, s.sheet(), 0, 0, red});
  EXPECT_EQ(view.text, "-1,5");
  EXPECT_EQ(view.color, 0xFF0000u);
}

// Displays kCacheLimit + 1 distinct numbers. The expected size of 1 shows that the cache is
// emptied when full before the last value is stored, not trimmed.
TEST(CellDisplay, CacheIsEmptiedWhenFull) {
  Sheet s;
  TurkishDisplay display;
  for (std::size_t i = 0; i <= TurkishDisplay::kCacheLimit; ++i) {
    // A cell built in memory and never stored in the sheet; only the display object sees it.
    kit::Cell cell = kit::Cell::number(0, static_cast<double>(i));
    kit::CellView view;
    display({*s.book, s.sheet(), 0, 0, cell}, view);
    ASSERT_EQ(view.text, std::to_string(i));
  }
  EXPECT_EQ(display.cacheSize(), 1u);
}

struct CodeCase {
  const char* code;
  const char* canonical;
};

// Expected mappings: g becomes d and a becomes m, and "." and "," swap roles as grouping and
// decimal marks. Text in quotes such as "aa" stays as it is. Codes with no Turkish letters, such
// as "ss:dd", "hh:mm am/pm", "#,##0", "0.000" and General, come back unchanged.
TEST(TextPatch, TurkishFormatCodes) {
  const CodeCase cases[] = {
      {"gg.aa.yyyy", "dd.mm.yyyy"}, {"#.##0,00", "#,##0.00"}, {"#,##0", "#,##0"},
      {"0.000", "0.000"},           {"0,00", "0.00"},         {"ss:dd", "ss:dd"},
      {"hh:mm am/pm", "hh:mm am/pm"}, {"gg \"aa\" aaaa", "dd \"aa\" mmmm"}, {"General", "General"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto out = convertFormatArgument(kit::formula::Value::text(c.code));
    ASSERT_TRUE(out.isText());
    EXPECT_EQ(out.text(), c.canonical);
  }
  // METNEÇEVİR(45366; "gg.aa.yyyy") shows what TEXT(45366, "dd.mm.yyyy") does.
  const auto code = convertFormatArgument(kit::formula::Value::text("gg.aa.yyyy"));
  // The converted code fed to the number formatter gives the same text as the canonical code
  // would.
  EXPECT_EQ(kit::numfmt::formatNumber(45366, code.text()).text, "15.03.2024");
  // Arrays element by element; other values untouched.
  kit::formula::Array* a = nullptr;
  // makeArray hands back the array Value and writes a pointer to its storage into a, through which
  // the two cells are filled.
  auto arr = kit::formula::makeArray(1, 2, &a);
  a->cells[0] = kit::formula::Value::text("#.##0");
  a->cells[1] = kit::formula::Value::number(5);
  const auto converted = convertFormatArgument(arr);
  ASSERT_TRUE(converted.isArray());
  EXPECT_EQ(converted.array().cells[0].text(), "#,##0");
  EXPECT_TRUE(converted.array().cells[1].isNumber());
  EXPECT_TRUE(convertFormatArgument(kit::formula::Value::number(3)).isNumber());
}

// A bare FunctionKind with a stub impl. The first patch returns true and adds kTextPatchMarker
// exactly once. A second patch returns false and adds no marker, and a null kind returns false.
TEST(TextPatch, WrapsTheExecutorKindOnce) {
  kit::formula::FunctionKind kind;
  kind.spec.name = "TEXT";
  kind.spec.impl = [](kit::formula::Call&) { return kit::formula::Value::number(1); };
  EXPECT_TRUE(patchTextFunction(&kind));
  EXPECT_EQ(std::count(kind.markers.begin(), kind.markers.end(), std::string(kTextPatchMarker)), 1);
  EXPECT_FALSE(patchTextFunction(&kind));
  EXPECT_EQ(kind.markers.size(), 1u);
  EXPECT_FALSE(patchTextFunction(nullptr));
}

TEST(TextPatch, MetnecevirAndTextReadTurkishCodesInFormulas) {
  Sheet s;
  kit::formula::Engine engine(s.kit);
  // The callback runs with the registry during registration, so TEXT is patched inside the same
  // call that adds the Turkish aliases.
  ASSERT_TRUE(registerTurkishFunctionNames(engine, [&](kit::formula::FunctionRegistry&) {
    EXPECT_TRUE(patchTextFunction(engine.kind("TEXT")));
  }));
  EXPECT_FALSE(patchTextFunction(engine.kind("METNEÇEVİR")));  // the alias shares the patched kind
  // Each Turkish code gives what its canonical code gives.
  const struct {
    const char* turkish;
    const char* canonical;
  } cases[] = {
      {R"(=METNEÇEVİR(45366,"gg.aa.yyyy"))", R"(=TEXT(45366,"dd.mm.yyyy"))"},
      {R"(=TEXT(45366,"gg aaaa yyyy"))", R"(=TEXT(45366,"dd mmmm yyyy"))"},
      {R"(=METNEÇEVİR(1234.5,"#.##0,00"))", R"(=TEXT(1234.5,"#,##0.00"))"},
      {R"(=TEXT(0.25,"0,0"))", R"(=TEXT(0.25,"0.0"))"},
  };
  // put writes the formulas directly and does not go through the formula entry, so "," separates
  // arguments here. The Turkish and canonical forms land in A1 and B1 and must produce the same
  // text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turkish);
    s.put(0, 0, json::object{{"f", c.turkish}});
    s.put(0, 1, json::object{{"f", c.canonical}});
    const kit::Cell* a = s.sheet().cell(0, 0);
    const kit::Cell* b = s.sheet().cell(0, 1);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->kind, kit::ValueKind::Text);
    ASSERT_EQ(b->kind, kit::ValueKind::Text);
    EXPECT_EQ(std::string(s.book->text(a->v.text)), std::string(s.book->text(b->v.text)));
  }
  // After the patch even the English name TEXT reads a Turkish code.
  s.put(0, 0, json::object{{"f", R"(=TEXT(45366,"gg.aa.yyyy"))"}});
  EXPECT_EQ(std::string(s.book->text(s.sheet().cell(0, 0)->v.text)), "15.03.2024");
}

// Display texts of rows 0 to n-1 of column A.
std::vector<std::string> columnTexts(Sheet& s, std::int32_t n) {
  std::vector<std::string> out;
  for (std::int32_t r = 0; r < n; ++r) out.push_back(s.text(r, 0));
  return out;
}

struct SortCase {
  std::vector<const char*> values;  // cell records
  const char* command;
  std::vector<std::string> shown;
};

// Expected orders follow the Turkish alphabet: c before ç, s before ş, h, ı, i in that order,
// dotted İ sorting with i, and o before ö and u before ü. "a'a", "ab", "a-c" is the order you get
// when ' and - are ignored. Numbers come before text.
TEST(Sorting, TurkishAlphabeticalOrder) {
  const SortCase cases[] = {
      {{R"({"v":"şeker"})", R"({"v":"sabun"})", R"({"v":"çay"})", R"({"v":"cam"})"}, "sheet.command.sort-range-asc",
       {"cam", "çay", "sabun", "şeker"}},
      {{R"({"v":"iğne"})", R"({"v":"Işık"})", R"({"v":"hava"})", R"({"v":"İnci"})", R"({"v":"ırmak"})"}, "sheet.command.sort-range-asc",
       {"hava", "ırmak", "Işık", "iğne", "İnci"}},
      {{R"({"v":"ab"})", R"({"v":"a-c"})", R"({"v":"a'a"})"}, "sheet.command.sort-range-asc", {"a'a", "ab", "a-c"}},
      {{R"({"v":"Ölçü"})", R"({"v":"oda"})", R"({"v":"üzüm"})", R"({"v":"uçak"})"}, "sheet.command.sort-range-desc",
       {"üzüm", "uçak", "Ölçü", "oda"}},
      {{R"({"v":3})", R"({"v":"b"})", R"({"v":1})", R"({"v":"a"})"}, "sheet.command.sort-range-asc", {"1", "3", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.front());
    // A fresh Sheet per case, so no case sees values left by another.
    Sheet s;
    for (std::size_t i = 0; i < c.values.size(); ++i) s.put(static_cast<std::int32_t>(i), 0, json::parse(c.values[i]));
    const auto n = static_cast<std::int32_t>(c.values.size());
    ASSERT_TRUE(s.kit.executeCommand(c.command, {{"range", kit::rangeToJson({0, 0, n - 1, 0})}}));
    EXPECT_EQ(columnTexts(s, n), c.shown);
  }
}

struct SeriesCase {
  std::vector<const char*> sources;
  const char* direction;
  int count;
  std::vector<std::string> produced;  // sheet order
};

// Expected series: a single day or month steps forward, keeping the source's case, and trims
// surrounding spaces. Aralık wraps to Ocak. Oca, Mar steps by two. "up" fills backwards from
// Pazar. Oca, Şub, Nis has no steady step, so the sources repeat. In Pazartesi, Oca each source
// advances in its own list.
TEST(Series, TurkishDaysAndMonths) {
  const SeriesCase cases[] = {
      {{"Pazartesi"}, "down", 3, {"Salı", "Çarşamba", "Perşembe"}},
      {{"OCAK"}, "down", 2, {"ŞUBAT", "MART"}},
      {{"Oca", "Mar"}, "down", 2, {"May", "Tem"}},
      {{"Pazar"}, "up", 2, {"Cuma", "Cumartesi"}},
      {{"pzt"}, "right", 2, {"sal", "çar"}},
      {{"Aralık"}, "down", 1, {"Ocak"}},
      {{"  cuma "}, "down", 1, {"cumartesi"}},
      {{"Oca", "Şub", "Nis"}, "down", 2, {"Oca", "Şub"}},
      {{"Pazartesi", "Oca"}, "down", 2, {"Salı", "Şub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sources.front()) + " " + c.direction);
    Sheet s;
    const std::string_view dir = c.direction;
    const bool vertical = dir == "down" || dir == "up";
    // For "up" the sources start at row count, so that the target rows 0 to count-1 fit above
    // them.
    const int first = dir == "up" ? c.count : 0;
    const int m = static_cast<int>(c.sources.size());
    for (int i = 0; i < m; ++i) {
      // Every source carries the style {"bl":1}, so the test can check that the filled cells copy
      // it.
      json::object rec{{"v", c.sources[static_cast<std::size_t>(i)]}, {"s", json::object{{"bl", 1}}}};
      s.put(vertical ? first + i : 0, vertical ? 0 : first + i, rec);
    }
    const kit::CellRange source = vertical ? kit::CellRange{first, 0, first + m - 1, 0} : kit::CellRange{0, first, 0, first + m - 1};
    kit::CellRange target = source;
    if (dir == "down") target = {source.endRow + 1, 0, source.endRow + c.count, 0};
    if (dir == "up") target = {0, 0, c.count - 1, 0};
    if (dir == "right") target = {0, source.endColumn + 1, 0, source.endColumn + c.count};
    ASSERT_TRUE(s.kit.executeCommand("sheet.command.auto-fill", {{"sourceRange", kit::rangeToJson(source)},
                                                                 {"targetRange", kit::rangeToJson(target)},
                                                                 {"direction", c.direction}}));
    std::vector<std::string> got;
    for (int k = 0; k < c.count; ++k) {
      // Reads the filled cells in sheet order, so for "up" the cell nearest the top comes first.
      const auto r = vertical ? target.startRow + k : 0, col = vertical ? 0 : target.startColumn + k;
      got.push_back(s.text(r, col));
      // Each new cell carries the formatting of its source.
      const kit::Cell* cell = s.sheet().cell(r, col);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(kit::canonicalJson(s.book->styles().record(cell->style)), R"({"bl":1})");
    }
    EXPECT_EQ(got, c.produced);
    // Undoing the fill must remove the filled cells; the first target cell is checked for absence.
    ASSERT_TRUE(s.kit.undo());
    EXPECT_EQ(s.sheet().cell(target.startRow, target.startColumn), nullptr);
  }
}

}  // namespace
}  // namespace telvo::locale
