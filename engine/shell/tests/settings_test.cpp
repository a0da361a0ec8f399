#include "shell/settings.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace telvo::shell {
namespace {

namespace json = boost::json;

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A JSON array of "id0" … "id<count-1>".
std::string ids(int count) {
  json::array array;
  for (int i = 0; i < count; ++i) array.emplace_back("id" + std::to_string(i));
  return json::serialize(array);
}

struct ReadCase {
  std::string name;
  std::string stored;                   // JSON text of a stored record
  std::string pointer;                  // field of the record read back
  std::optional<std::string> expected;  // JSON text; no value: the key is absent
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<ReadCase> readCases() {
  return {
      {"autosave_1", R"({"autosaveInterval":1})", "/autosaveInterval", "2"},
      {"autosave_1000", R"({"autosaveInterval":1000})", "/autosaveInterval", "300"},
      {"autosave_7_6", R"({"autosaveInterval":7.6})", "/autosaveInterval", "8"},
      {"autosave_numeric_text", R"({"autosaveInterval":"10"})", "/autosaveInterval", "5"},
      {"autosave_boolean", R"({"autosaveInterval":true})", "/autosaveInterval", "5"},
      {"font_size_13", R"({"newFontSize":13})", "/newFontSize", "11"},
      {"font_size_14", R"({"newFontSize":14})", "/newFontSize", "14"},
      {"font_size_fraction", R"({"newFontSize":12.5})", "/newFontSize", "11"},
      {"ui_scale_120", R"({"uiScale":120})", "/uiScale", "100"},
      {"ui_scale_125", R"({"uiScale":125.0})", "/uiScale", "125"},
      {"qat_empty", R"({"qat":[]})", "/qat", "[]"},
      {"qat_not_list", R"({"qat":"save"})", "/qat", R"(["save","undo","redo"])"},
      {"qat_duplicates", R"({"qat":["undo","save","undo","",7]})", "/qat", R"(["undo","save"])"},
      {"qat_41_ids", R"({"qat":)" + ids(41) + "}", "/qat", ids(40)},
      {"qat_long_id", R"({"qat":[")" + repeat("x", 70) + R"("]})", "/qat", R"([")" + repeat("x", 60) + R"("])"},
      {"provider_openai", R"({"ai":{"provider":"openai"}})", "/ai/provider", R"("none")"},
      {"provider_openai_compat", R"({"ai":{"provider":"openai-compat"}})", "/ai/provider", R"("openai-compat")"},
      {"display_name_200", R"({"displayName":")" + repeat("a", 200) + R"("})", "/displayName",
       '"' + repeat("a", 120) + '"'},
      {"display_name_turkish_by_characters", R"({"displayName":")" + repeat("ğ", 200) + R"("})", "/displayName",
       '"' + repeat("ğ", 120) + '"'},
      {"display_name_not_text", R"({"displayName":5})", "/displayName", R"("")"},
      {"missing_font_size", R"({"displayName":"Ayşe"})", "/newFontSize", "11"},
      {"missing_flag", R"({"displayName":"Ayşe"})", "/formulaBar", "true"},
      {"missing_ai", R"({"displayName":"Ayşe"})", "/ai/openaiBaseUrl", R"("http://localhost:11434/v1")"},
      {"missing_ai_field", R"({"ai":{"provider":"mock"}})", "/ai/claudeModel", R"("claude-opus-5")"},
      {"ai_not_object", R"({"ai":5})", "/ai/openaiModel", R"("qwen2.5:7b")"},
      {"flag_zero", R"({"formulaBar":0})", "/formulaBar", "false"},
      {"flag_empty_text", R"({"formulaBar":""})", "/formulaBar", "false"},
      {"flag_null", R"({"gridlines":null})", "/gridlines", "false"},
      {"flag_text", R"({"wheelZoom":"no"})", "/wheelZoom", "true"},
      {"flag_empty_list", R"({"qatLabels":[]})", "/qatLabels", "true"},
      {"flag_fraction", R"({"autoDecimal":0.5})", "/autoDecimal", "true"},
      {"unknown_key", R"({"bogus":1})", "/bogus", std::nullopt},
      {"font_blank", R"({"newFont":"   "})", "/newFont", R"("Arial")"},
      {"font_long", R"({"newFont":")" + repeat("F", 70) + R"("})", "/newFont", '"' + repeat("F", 60) + '"'},
      {"font_untrimmed", R"({"newFont":" Calibri "})", "/newFont", R"(" Calibri ")"},
      {"sheet_count_0", R"({"newSheetCount":0})", "/newSheetCount", "1"},
      {"sheet_count_300", R"({"newSheetCount":300})", "/newSheetCount", "255"},
      {"sheet_count_2_5", R"({"newSheetCount":2.5})", "/newSheetCount", "3"},
      {"sheet_count_text", R"({"newSheetCount":"3"})", "/newSheetCount", "1"},
      {"decimal_places_minus_20", R"({"autoDecimalPlaces":-20})", "/autoDecimalPlaces", "-15"},
      {"decimal_places_minus_2_5", R"({"autoDecimalPlaces":-2.5})", "/autoDecimalPlaces", "-2"},
      {"theme_unknown", R"({"theme":"blue"})", "/theme", R"("system")"},
      {"theme_dark", R"({"theme":"dark"})", "/theme", R"("dark")"},
      {"direction_unknown", R"({"enterDirection":"diagonal"})", "/enterDirection", R"("down")"},
      {"sheet_view_page_break", R"({"newSheetView":"pageBreak"})", "/newSheetView", R"("pageBreak")"},
      {"save_format_unknown", R"({"saveFormat":"ods"})", "/saveFormat", R"("xlsx")"},
      {"api_key_500", R"({"ai":{"claudeApiKey":")" + repeat("k", 500) + R"("}})", "/ai/claudeApiKey",
       '"' + repeat("k", 400) + '"'},
      {"api_key_untrimmed", R"({"ai":{"openaiApiKey":" k "}})", "/ai/openaiApiKey", R"(" k ")"},
      {"api_key_not_text", R"({"ai":{"openaiApiKey":5}})", "/ai/openaiApiKey", R"("")"},
      {"model_blank", R"({"ai":{"claudeModel":" \t "}})", "/ai/claudeModel", R"("claude-opus-5")"},
      {"model_long", R"({"ai":{"openaiModel":")" + repeat("m", 90) + R"("}})", "/ai/openaiModel",
       '"' + repeat("m", 80) + '"'},
      {"base_url_empty", R"({"ai":{"openaiBaseUrl":""}})", "/ai/openaiBaseUrl", R"("http://localhost:11434/v1")"},
      {"claude_url_missing", R"({"ai":{"provider":"claude"}})", "/ai/claudeBaseUrl", R"("https://api.anthropic.com")"},
      {"claude_url_blank", R"({"ai":{"claudeBaseUrl":"  "}})", "/ai/claudeBaseUrl", R"("https://api.anthropic.com")"},
      {"claude_url_kept", R"({"ai":{"claudeBaseUrl":"http://127.0.0.1:9/"}})", "/ai/claudeBaseUrl", R"("http://127.0.0.1:9/")"},
  };
}

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, StoredFieldIsRepaired) {
  const ReadCase& c = GetParam();
  json::value stored = json::parse(c.stored);
  json::value read = toJson(fromJson(stored));
  boost::system::error_code ec;
  const json::value* field = read.find_pointer(c.pointer, ec);
  if (!c.expected) {
    EXPECT_EQ(field, nullptr) << json::serialize(read);
    return;
  }
  ASSERT_NE(field, nullptr) << c.pointer;
  EXPECT_EQ(*field, json::parse(*c.expected)) << "got " << json::serialize(*field);
}

INSTANTIATE_TEST_SUITE_P(Settings, ReadTest, ::testing::ValuesIn(readCases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

Settings customised() {
  Settings s;
  s.displayName = "Ayşe Yılmaz";
  s.theme = Theme::Dark;
  s.formulaBar = false;
  s.autosaveInterval = 42;
  s.convLongNumbers = false;
  s.newFont = "DejaVu Sans";
  s.newFontSize = 14;
  s.newSheetView = SheetView::PageBreak;
  s.newSheetCount = 3;
  s.enterDirection = EnterDirection::Left;
  s.autoDecimal = true;
  s.autoDecimalPlaces = -3;
  s.wheelZoom = true;
  s.saveFormat = SaveFormat::Telvo;
  s.uiScale = 125;
  s.qat = {"kaydet", "yazdir"};
  s.qatLabels = true;
  s.ai.provider = AiProvider::OpenAiCompat;
  s.ai.openaiBaseUrl = "http://localhost:8080/v1";
  s.ai.openaiApiKey = "anahtar";
  return s;
}

TEST(Settings, JsonRoundTripKeepsValidRecords) {
  for (const Settings& s : {Settings{}, customised()}) {
    EXPECT_EQ(normalise(s), s);
    EXPECT_EQ(fromJson(toJson(s)), s) << json::serialize(toJson(s));
  }
  EXPECT_EQ(fromJson(json::parse("{}")), Settings{});
  EXPECT_EQ(toJson(Settings{}).size(), 32u);  // every key, no more
}

TEST(Settings, DerivedGroupsCarryTheirSourceFields) {
  Settings s = customised();
  s.convEnabled = false;
  s.convScientificE = false;
  s.enterMove = false;
  s.fillHandle = false;
  s.animations = false;
  EXPECT_EQ(conversionOptions(s), (ConversionOptions{.enabled = false,
                                                     .leadingZeros = true,
                                                     .longNumbers = false,
                                                     .scientificE = false,
                                                     .lettersToDate = true}));
  EXPECT_EQ(newWorkbookDefaults(s), (NewWorkbookDefaults{.font = "DejaVu Sans", .fontSize = 14, .sheetCount = 3}));
  EXPECT_EQ(editingOptions(s), (EditingOptions{.enterMove = false,
                                               .enterDirection = EnterDirection::Left,
                                               .autoDecimal = true,
                                               .autoDecimalPlaces = -3,
                                               .fillHandle = false,
                                               .dragOverwriteWarn = true,
                                               .inCellEdit = true,
                                               .wheelZoom = true,
                                               .animations = false}));
}

TEST(Settings, IsDark) {
  struct Case {
    Theme theme;
    bool platformPrefersDark, expected;
  };
  for (Case c : {Case{Theme::Dark, false, true}, Case{Theme::Light, true, false}, Case{Theme::System, true, true},
                 Case{Theme::System, false, false}}) {
    EXPECT_EQ(isDark(c.theme, c.platformPrefersDark), c.expected)
        << static_cast<int>(c.theme) << " platform dark " << c.platformPrefersDark;
  }
}

}  // namespace
}  // namespace telvo::shell
