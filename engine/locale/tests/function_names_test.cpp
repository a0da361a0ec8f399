/*
 * Checks the Turkish function-name data and how it is registered. Covered are the name table, the
 * spelling variants derived from each Turkish name, and the alias map built from the main and
 * additional tables. Registration into a FakeRegistry is tested with its hook and Turkish help. So
 * are the help records themselves and how withEngineDetails merges engine parameter details into
 * them.
 */
#include "fake_registry.hpp"
#include "locale/function_help.hpp"
#include "locale/function_names.hpp"

#include <gtest/gtest.h>

#include <set>

namespace telvo::locale {
namespace {

using kit::formula::FunctionHelp;
using kit::formula::ParamHelp;
using test::FakeRegistry;

// Joins parameter display names with "; "; an empty list gives an empty string.
std::string joinNames(const std::vector<ParamHelp>& params) {
  std::string out;
  for (const auto& p : params) out += (out.empty() ? "" : "; ") + p.name;
  return out;
}

// An engine that knows every canonical function but DATEDIF, with English
// help for SUM, and an executor of its own under one folded spelling.
FakeRegistry engineWithCanonicalFunctions() {
  FakeRegistry r;
  for (const auto& row : turkishFunctionNames()) {
    // Leaving DATEDIF out leaves its Turkish row without a target, which the registration test
    // expects to be skipped.
    if (row.canonical != "DATEDIF") r.kinds[std::string(row.canonical)] = std::string(row.canonical);
  }
  // A preset executor under the folded spelling of DÜŞEYARA, which registration must leave in
  // place.
  r.kinds["DUSEYARA"] = "PLUGIN";
  r.help["SUM"] = FunctionHelp{"SUM", "math", "Adds its arguments.", "Adds its arguments",
                               {{"number1", "number1", "First.", false, false}, {"number2", "number2", "More.", true, true}}};
  return r;
}

TEST(FunctionNames, TableHas131DistinctRowsStartingWithTopla) {
  const auto names = turkishFunctionNames();
  // Besides the count, no Turkish or canonical name may repeat, as the set sizes below check.
  ASSERT_EQ(names.size(), 131u);
  EXPECT_EQ(names.front().turkish, "TOPLA");
  EXPECT_EQ(names.back().canonical, "NPER");
  std::set<std::string_view> turkish, canonical;
  for (const auto& row : names) {
    turkish.insert(row.turkish);
    canonical.insert(row.canonical);
  }
  EXPECT_EQ(turkish.size(), 131u);
  EXPECT_EQ(canonical.size(), 131u);
}

struct VariantCase {
  const char* name;
  std::vector<std::string> variants;
};

// Variants are the name as written, then with dotted İ turned into I, then with every Turkish
// letter folded to ASCII. Repeats are dropped, so Pİ gives Pİ, PI, and DÜŞEYARA, which has no İ,
// gives DÜŞEYARA, DUSEYARA.
const VariantCase kVariantCases[] = {
    {"TOPLA", {"TOPLA"}},
    {"ŞİMDİ", {"ŞİMDİ", "ŞIMDI", "SIMDI"}},
    {"DÜŞEYARA", {"DÜŞEYARA", "DUSEYARA"}},
    {"Pİ", {"Pİ", "PI"}},
    {"İÇ_VERİM_ORANI", {"İÇ_VERİM_ORANI", "IÇ_VERIM_ORANI", "IC_VERIM_ORANI"}},
    {"YAZIM.DÜZENİ", {"YAZIM.DÜZENİ", "YAZIM.DÜZENI", "YAZIM.DUZENI"}},
};

TEST(FunctionNames, VariantsAreOrderedWithoutDuplicates) {
  for (const auto& c : kVariantCases) EXPECT_EQ(nameVariants(c.name), c.variants) << c.name;
}

// Main-table variants are checked before the additional table's. Only the first row that produces
// a variant sets its target, and equal sizes show that the map holds no other keys.
TEST(FunctionNames, AliasMapHoldsEveryVariantAndTheFirstRowWins) {
  const auto& map = functionAliasMap();
  std::set<std::string> seen;
  for (const auto& row : turkishFunctionNames()) {
    for (const auto& v : nameVariants(row.turkish)) {
      ASSERT_TRUE(map.contains(v)) << v;
      if (seen.insert(v).second) {
        EXPECT_EQ(map.at(v), row.canonical) << v;
      }
    }
  }
  for (const auto& row : moreTurkishFunctionNames()) {
    for (const auto& v : nameVariants(row.turkish)) {
      ASSERT_TRUE(map.contains(v)) << v;
      if (seen.insert(v).second) {
        EXPECT_EQ(map.at(v), row.canonical) << v;
      }
    }
  }
  EXPECT_EQ(map.size(), seen.size());
  for (const char* v : {"ŞİMDİ", "ŞIMDI", "SIMDI"}) EXPECT_EQ(map.at(v), "NOW") << v;
  // The folded spellings of MİN and Pİ map to the canonical names themselves.
  EXPECT_EQ(map.at("MIN"), "MIN");
  EXPECT_EQ(map.at("PI"), "PI");
}

TEST(FunctionRegistration, WaitsForTheEngine) {
  // A registry knowing only AVERAGE makes registration return false without calling the hook,
  // registering an alias or adding any description.
  FakeRegistry r;
  r.kinds["AVERAGE"] = "AVERAGE";
  bool hookRan = false;
  EXPECT_FALSE(registerTurkishFunctionNames(r, [&](auto&) { hookRan = true; }));
  EXPECT_FALSE(hookRan);
  EXPECT_TRUE(r.aliasCalls.empty());
  EXPECT_EQ(r.descriptionCalls, 0);
}

TEST(FunctionRegistration, RegistersSpellingsAndTurkishHelp) {
  FakeRegistry r = engineWithCanonicalFunctions();
  bool hookSawNoAliases = false;
  // The hook runs before any alias exists, since TOPLA is absent when it looks.
  ASSERT_TRUE(registerTurkishFunctionNames(r, [&](auto& reg) { hookSawNoAliases = !reg.has("TOPLA"); }));
  EXPECT_TRUE(hookSawNoAliases);

  for (const char* name : {"ŞİMDİ", "ŞIMDI", "SIMDI"}) EXPECT_EQ(r.kindOf(name), "NOW") << name;
  EXPECT_EQ(r.kindOf("TOPLA.ÇARPIM"), "SUMPRODUCT");
  EXPECT_EQ(r.kindOf("DÜŞEYARA"), "VLOOKUP");
  EXPECT_EQ(r.kindOf("DUSEYARA"), "PLUGIN") << "an existing executor under a folded spelling stays";
  // The folded spellings of Pİ, MİN and MİNA are the canonical functions themselves.
  for (const char* name : {"PI", "MIN", "MINA"}) {
    EXPECT_EQ(r.kindOf(name), name);
    EXPECT_EQ(std::count(r.aliasCalls.begin(), r.aliasCalls.end(), name), 0) << name;
  }
  EXPECT_EQ(r.kindOf("MİN"), "MIN");
  EXPECT_FALSE(r.has("ETARİHLİ")) << "a row without its canonical function is skipped";

  // Help is registered under both the Turkish and the canonical name, replacing the engine's
  // English SUM help. The Turkish entry's abstract ends with the canonical name in parentheses.
  ASSERT_NE(r.description("TOPLA"), nullptr);
  EXPECT_EQ(r.description("TOPLA")->abstract, "Bağımsız değişkenlerini toplar (SUM)");
  EXPECT_EQ(r.description("SUM")->abstract, "Bağımsız değişkenlerini toplar");
  EXPECT_EQ(r.description("TOPLA")->category, "math");
  EXPECT_EQ(joinNames(r.description("DÜŞEYARA")->params), "aranan_değer; tablo_dizisi; sütun_indis_sayısı; aralık_bak");
  // Variant spellings get no description.
  EXPECT_EQ(r.description("ŞIMDI"), nullptr) << "only the Turkish name itself is offered";
  EXPECT_EQ(r.description("ETARİHLİ"), nullptr);
  // There are 130 registered rows, every row but the skipped DATEDIF one, each under two names.
  // That gives 260 help entries from two description calls.
  EXPECT_EQ(r.descriptionCalls, 2);
  EXPECT_EQ(r.help.size(), 130u * 2);
}

TEST(FunctionHelpData, Covers131FunctionsInTableOrder) {
  const auto& help = turkishFunctionHelp();
  const auto names = turkishFunctionNames();
  ASSERT_EQ(help.size(), 131u);
  const std::set<std::string> categories = {"math", "statistical", "logical", "text", "date",
                                            "lookup", "financial", "information"};
  // Help records follow the table index for index. Every category is one of the eight listed, and
  // parameter keys within one function are distinct.
  for (std::size_t i = 0; i < help.size(); ++i) {
    const FunctionHelp& h = help[i];
    EXPECT_EQ(h.name, names[i].canonical) << i;
    EXPECT_TRUE(categories.contains(h.category)) << h.name;
    EXPECT_FALSE(h.description.empty()) << h.name;
    EXPECT_FALSE(h.abstract.empty()) << h.name;
    std::set<std::string> keys;
    for (const ParamHelp& p : h.params) {
      EXPECT_TRUE(keys.insert(p.key).second) << h.name << " " << p.key;
      EXPECT_FALSE(p.name.empty()) << h.name;
      EXPECT_FALSE(p.detail.empty()) << h.name;
    }
  }
}

// Searches the help table linearly; an unknown name throws out_of_range, which fails the calling
// test.
const FunctionHelp& helpOf(std::string_view canonical) {
  for (const auto& h : turkishFunctionHelp()) {
    if (h.name == canonical) return h;
  }
  throw std::out_of_range(std::string(canonical));
}

struct HelpCase {
  const char* canonical;
  const char* abstract;
  const char* params;
};

const HelpCase kHelpCases[] = {
    {"SUM", "Bağımsız değişkenlerini toplar", "sayı1; sayı2"},
    {"SUMIFS", "Birden çok ölçütü karşılayan tüm bağımsız değişkenlerini toplar.",
     "toplam_aralığı; ölçüt_aralığı1; ölçüt1; ölçüt_aralığı2; ölçüt2"},
    {"PI", "Pi değerini verir", ""},
    {"VLOOKUP", "Bir dizinin ilk sütununda arar ve satır boyunca ilerleyerek bir hücrenin değerini verir",
     "aranan_değer; tablo_dizisi; sütun_indis_sayısı; aralık_bak"},
    {"XLOOKUP", "Aralık veya dizide arar; ilk eşleşmeye karşılık gelen öğeyi verir",
     "aranan_değer; arama_dizisi; dönüş_dizisi; bulunamadıysa; eşleştirme_modu; arama_modu"},
    {"NOT", "Bağımsız değişkeninin mantığını tersine çevirir.", "mantıksal"},
    {"RATE", "Bir yatırımın dönem başına faiz oranını verir", "dönem_sayısı; devresel_ödeme; bd; gd; tür; tahmin"},
};

TEST(FunctionHelpData, AbstractsAndParameterNames) {
  for (const auto& c : kHelpCases) {
    const FunctionHelp& h = helpOf(c.canonical);
    EXPECT_EQ(h.abstract, c.abstract) << c.canonical;
    EXPECT_EQ(joinNames(h.params), c.params) << c.canonical;
  }
}

TEST(FunctionHelpData, SharedParameterRecordsAreAlike) {
  const ParamHelp& tested = helpOf("ISBLANK").params.at(0);
  EXPECT_EQ(tested.name, "değer");
  for (const char* f : {"ISERROR", "ISERR", "ISNA", "ISNUMBER", "ISTEXT", "ISNONTEXT", "ISLOGICAL"}) {
    EXPECT_EQ(helpOf(f).params.at(0).detail, tested.detail) << f;
  }
  const std::pair<const char*, const char*> dateParts[] = {{"YEAR", "Yılını"},     {"MONTH", "Ayını"},
                                                           {"DAY", "Gününü"},      {"HOUR", "Saatini"},
                                                           {"MINUTE", "Dakikasını"}, {"SECOND", "Saniyesini"}};
  for (const auto& [f, part] : dateParts) {
    const ParamHelp& p = helpOf(f).params.at(0);
    EXPECT_EQ(p.name, "seri_no");
    // rfind from position 0 returns 0 only when the detail starts with the expected phrase.
    EXPECT_EQ(p.detail.rfind(std::string(part) + " bulmak istediğiniz tarih.", 0), 0u) << f;
  }
  for (const char* f : {"ROUNDUP", "ROUNDDOWN"}) {
    EXPECT_EQ(helpOf(f).params.at(0).detail, "Yuvarlamak istediğiniz sayı.");
    EXPECT_EQ(helpOf(f).params.at(1).detail, "Sayının yuvarlanacağı basamak sayısı.");
  }
  EXPECT_EQ(helpOf("PMT").params.at(0).detail, helpOf("NPER").params.at(0).detail);
  EXPECT_EQ(helpOf("FV").params.at(2).detail, helpOf("PV").params.at(2).detail);
}

TEST(FunctionHelpData, EngineKeysAndFlagsWin) {
  const FunctionHelp& turkish = helpOf("LEFT");
  const FunctionHelp sameKeys{"LEFT", "text", "", "", {{"num_chars", "", "", false, false}, {"text", "", "", true, true}}};
  // With matching keys, parameters pair by key. The Turkish order and names stay, and each
  // parameter takes its optional flag from the engine record with the same key.
  FunctionHelp out = withEngineDetails(turkish, &sameKeys);
  EXPECT_EQ(out.params.at(0).key, "text");
  EXPECT_TRUE(out.params.at(0).optional);
  EXPECT_FALSE(out.params.at(1).optional);
  EXPECT_EQ(out.params.at(1).name, "karakter_sayısı");

  const FunctionHelp otherKeys{"LEFT", "", "", "", {{"s", "", "", false, false}, {"n", "", "", true, false}}};
  // With unmatched keys, parameters pair by position and take the engine's keys. Category and
  // description stay Turkish even where the engine's are empty.
  out = withEngineDetails(turkish, &otherKeys);
  EXPECT_EQ(out.params.at(0).key, "s");
  EXPECT_EQ(out.params.at(1).key, "n");
  EXPECT_EQ(out.category, "text");
  EXPECT_EQ(out.description, turkish.description);
}

}  // namespace
}  // namespace telvo::locale
