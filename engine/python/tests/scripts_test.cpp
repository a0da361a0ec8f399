/*
 * Exercises the script library kept in a ScriptStore, which is four callbacks that read and write
 * the library text and the panel width; here MemoryStore backs them. readScripts parses the stored
 * JSON into records. saveScript and deleteScript rewrite the list and answer the new library.
 * scriptBridgeMethods wraps these as named methods and announces each change. moduleCompletions
 * reads Python source and sorts its public functions into module, workbook and sheet completions.
 * Each call takes a fresh store() view, so a test can change MemoryStore fields between calls.
 */
#include "python/bridge_methods.hpp"
#include "python/scripts.hpp"

#include <gtest/gtest.h>

#include <map>

namespace telvo::python {
namespace {

namespace json = boost::json;

/// A store in memory; `full` refuses every write.
struct MemoryStore {
  std::optional<std::string> text;
  bool full = false;
  std::optional<std::string> width = std::nullopt;
  // The lambdas capture this, so the returned store is usable only while this MemoryStore lives.
  ScriptStore store() {
    return {[this] { return text; },
            [this](const std::string& t) {
              // A full store refuses the write and leaves text as it was.
              if (full) return false;
              text = t;
              return true;
            },
            [this] { return width; },
            [this](const std::string& t) {
              width = t;
              return true;
            }};
  }
};

TEST(ScriptLibrary, UnreadableValuesGiveAnEmptyLibraryAndMalformedRecordsAreDropped) {
  struct Case {
    std::optional<std::string> stored;
    std::vector<std::string> ids;
  };
  // Only a JSON array yields records, and each entry needs a text id, name and code and a numeric
  // updatedAt. Here B has a numeric id, C a text updatedAt, D no code, and 7 is no object, so only
  // a and e remain.
  const Case cases[] = {
      {std::nullopt, {}},
      {"not json", {}},
      {R"({"id":"a"})", {}},
      {R"([{"id":"a","name":"A","code":"x","updatedAt":5},{"id":1,"name":"B","code":"","updatedAt":1},)"
       R"({"id":"c","name":"C","code":"","updatedAt":"1"},{"id":"d","name":"D","updatedAt":1},7,{"id":"e","name":"E","code":"","updatedAt":2}])",
       {"a", "e"}},
  };
  for (const auto& c : cases) {
    // Aggregate initialisation puts the stored value into text.
    MemoryStore m{c.stored};
    std::vector<std::string> ids;
    for (const auto& r : readScripts(m.store())) ids.push_back(r.id);
    EXPECT_EQ(ids, c.ids) << c.stored.value_or("(none)");
  }
}

TEST(ScriptLibrary, SaveStampsTrimsCutsAndKeepsNewestFirst) {
  MemoryStore m;
  // The name is trimmed, and updatedAt takes the given time, not the record's 0.
  auto first = saveScript(m.store(), {"s-1", "  Toplam  ", "print(1)", 0}, 1000);
  EXPECT_TRUE(first.stored);
  EXPECT_EQ(first.record.name, "Toplam");
  EXPECT_EQ(first.record.updatedAt, 1000);
  // A blank name gets the default, the code is cut to kScriptCodeMax, and an empty id is
  // generated.
  auto second = saveScript(m.store(), {"", "   ", std::string(kScriptCodeMax + 5, 'x'), 0}, 2000);
  EXPECT_EQ(second.record.name, "Adsız betik");
  EXPECT_EQ(second.record.code.size(), kScriptCodeMax);
  // 2000 in base 36 is 1·1296 + 19·36 + 20, written 1jk; a dash and five more characters follow.
  EXPECT_TRUE(second.record.id.starts_with("s-1jk-")) << second.record.id;  // 2000 in base 36
  EXPECT_EQ(second.record.id.size(), std::string("s-1jk-").size() + 5);
  // Saving the first again replaces it and brings it to the front.
  auto third = saveScript(m.store(), {"s-1", "Toplam 2", "print(2)", 0}, 3000);
  const auto library = readScripts(m.store());
  ASSERT_EQ(library.size(), 2u);
  EXPECT_EQ(library[0].id, "s-1");
  EXPECT_EQ(library[0].code, "print(2)");
  EXPECT_EQ(library[1].id, second.record.id);
  // Names are cut by characters, not bytes.
  auto turkish = saveScript(m.store(), {"s-2", std::string(100, 'a') + "ğ", "", 0}, 4000);
  EXPECT_EQ(turkish.record.name, std::string(80, 'a'));
  auto ending = saveScript(m.store(), {"s-2", std::string(79, 'a') + "ğüş", "", 0}, 4000);
  EXPECT_EQ(ending.record.name, std::string(79, 'a') + "ğ");
}

TEST(ScriptLibrary, AFullStoreStillAnswersTheNewLibrary) {
  MemoryStore m;
  m.full = true;
  // The write fails, yet the answer still holds the library with the new record, and nothing was
  // stored.
  auto saved = saveScript(m.store(), {"s-1", "A", "", 0}, 1);
  EXPECT_FALSE(saved.stored);
  ASSERT_EQ(saved.library.size(), 1u);
  EXPECT_FALSE(m.text.has_value());
}

TEST(ScriptLibrary, DeleteRemovesOnlyThatRecord) {
  MemoryStore m;
  (void)saveScript(m.store(), {"s-1", "A", "", 0}, 1);
  (void)saveScript(m.store(), {"s-2", "B", "", 0}, 2);
  // Delete answers the remaining library and also writes it back.
  auto change = deleteScript(m.store(), "s-1");
  ASSERT_EQ(change.library.size(), 1u);
  EXPECT_EQ(change.library[0].id, "s-2");
  EXPECT_EQ(readScripts(m.store()).size(), 1u);
}

TEST(ScriptLibrary, BridgeMethodsSaveListDeleteAndAnnounce) {
  MemoryStore m;
  std::vector<std::string> events;
  // The event callback collects announced names. The clock always answers 42, which becomes
  // updatedAt.
  auto methods = scriptBridgeMethods(m.store(), [&](std::string_view ev, const json::value&) { events.emplace_back(ev); }, [] { return 42; });
  auto saved = methods("scripts.save", json::object{{"name", "Kayıt"}, {"code", "print('x')"}});
  ASSERT_TRUE(saved && saved->ok());
  EXPECT_EQ(saved->value().at("record").at("updatedAt").to_number<double>(), 42);
  const std::string id(saved->value().at("record").at("id").get_string());
  auto list = methods("scripts.list", {});
  ASSERT_EQ(list->value().get_array().size(), 1u);
  EXPECT_EQ(list->value().get_array()[0].at("name").get_string(), "Kayıt");
  // A save without code is refused.
  auto bad = methods("scripts.save", json::object{{"name", "x"}});
  EXPECT_FALSE(bad->ok());
  (void)methods("scripts.delete", json::object{{"id", id}});
  EXPECT_TRUE(methods("scripts.list", {})->value().get_array().empty());
  // One announcement for the save and one for the delete. Listing and the refused save announce
  // nothing.
  EXPECT_EQ(events, (std::vector<std::string>{"scripts.changed", "scripts.changed"}));
  // A name outside the script methods yields an empty optional rather than an error.
  EXPECT_FALSE(methods("python.run", {}).has_value());
}

TEST(ScriptLibrary, PanelWidthIsStoredAsAWholeNumber) {
  MemoryStore m;
  // No event callback is given here.
  auto methods = scriptBridgeMethods(m.store(), nullptr);
  // An unset width reads as null.
  EXPECT_TRUE(methods("scripts.width", {})->value().is_null());
  (void)methods("scripts.setWidth", json::object{{"width", 612.6}});
  // 612.6 is rounded to 613 and stored as text.
  EXPECT_EQ(m.width, "613");
  EXPECT_EQ(methods("scripts.width", {})->value().to_number<double>(), 613);
  // Stored text that is not a number reads as null.
  m.width = "\"wide\"";
  EXPECT_TRUE(methods("scripts.width", {})->value().is_null());
  // A width sent as text is refused.
  EXPECT_FALSE(methods("scripts.setWidth", json::object{{"width", "600"}})->ok());
}

TEST(ModuleCompletions, ReadsMembersAndDocstringsFromTheSource) {
  const std::string source =
      "class Sayfa:\n"
      "    \"\"\"Bir sayfa.\"\"\"\n\n"
      "    def __init__(self, ad=None):\n        self.ad = ad\n\n"
      "    def oku(self, adres):\n"
      "        \"\"\"Değer okur.\n\n        İkinci satır.\n        \"\"\"\n        return 1\n\n"
      "    def bicimle(self, adres, kalin=None,\n                dolgu=None):\n        \"\"\"Biçimler.\"\"\"\n\n"
      "class Tablo:\n    def sayfa(self, ad=None):\n        \"\"\"Sayfa verir.\"\"\"\n\n"
      "def _gizli():\n    pass\n\n"
      "def tablo():\n    \"\"\"Kitap.\"\"\"\n    return Tablo()\n";
  // Methods of Sayfa go to sheet, those of Tablo to workbook, and top-level functions to module.
  // __init__ and _gizli are left out and self is dropped. Parameters split over lines are joined,
  // and each docstring loses its indentation and trailing blank lines.
  const auto c = moduleCompletions(source);
  ASSERT_EQ(c.sheet.size(), 2u);
  EXPECT_EQ(c.sheet[0].name, "oku");
  EXPECT_EQ(c.sheet[0].params, "adres");
  EXPECT_EQ(c.sheet[0].doc, "Değer okur.\n\nİkinci satır.");
  EXPECT_EQ(c.sheet[1].params, "adres, kalin=None, dolgu=None");
  ASSERT_EQ(c.workbook.size(), 1u);
  EXPECT_EQ(c.workbook[0].params, "ad=None");
  ASSERT_EQ(c.module.size(), 1u);
  EXPECT_EQ(c.module[0].name, "tablo");
  EXPECT_EQ(c.module[0].doc, "Kitap.");
}

TEST(ModuleCompletions, TheShippedModuleOffersItsApi) {
  const auto c = moduleCompletions(moduleText());
  auto names = [](const std::vector<Completion>& list) {
    std::vector<std::string> out;
    for (const auto& x : list) out.push_back(x.name);
    return out;
  };
  // Each list must match exactly, order included.
  EXPECT_EQ(names(c.module), (std::vector<std::string>{"tablo", "fonksiyon"}));
  EXPECT_EQ(names(c.workbook), (std::vector<std::string>{"sayfa", "sayfalar", "secim"}));
  EXPECT_EQ(names(c.sheet), (std::vector<std::string>{"yaz", "oku", "temizle", "bicimle", "birlestir", "satir_ekle", "satir_sil",
                                                      "sutun_ekle", "sutun_sil"}));
  // Every sheet method must carry a docstring.
  for (const auto& x : c.sheet) EXPECT_FALSE(x.doc.empty()) << x.name;
}

}  // namespace
}  // namespace telvo::python
