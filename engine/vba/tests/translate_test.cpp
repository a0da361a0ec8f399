// Translating a module: the request, code blocks out of answers, the script
// header and warnings, the cell functions offered and their merge.

#include "vba/translate.hpp"

#include <gtest/gtest.h>

namespace telvo::vba {
namespace {

// Cast because std::count returns a signed difference type, while the expectations use
// std::size_t.
std::size_t count(std::string_view text, char c) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), c)); }

// The user message names the module, uses the kind word for its kind, and wraps the code in a
// fenced vba block.
TEST(Translate, Request) {
  const Module m{"Hesap", ModuleKind::Document, "Sub A()\nEnd Sub"};
  const auto r = translationRequest(m);
  EXPECT_EQ(r.maxTokens, 16000);
  EXPECT_EQ(r.user, "Aşağıdaki VBA sayfa/çalışma kitabı modülü \"Hesap\" kodunu Telvo Python betiğine çevir.\n\n```vba\nSub A()\nEnd Sub\n```");
  // 43 lines: 42 line breaks, no trailing one.
  EXPECT_EQ(count(r.system, '\n'), 42u);
  // Only fixed points of the system prompt are checked (its start, two inner lines and its last
  // rule), together with its line count.
  EXPECT_TRUE(r.system.starts_with("Sen Excel VBA makrolarını Telvo Diru'in Python betiklerine çeviren bir uzmansın.\n\nTelvo Diru"));
  EXPECT_NE(r.system.find("\n              dolgu=\"#RRGGBB\", boyut=11"), std::string::npos);
  EXPECT_NE(r.system.find("\n   MsgBox → print; Debug.Print → print.\n"), std::string::npos);
  EXPECT_TRUE(r.system.ends_with("\n8. Çıktın YALNIZCA tek bir ```python kod bloğu olsun; bloğun dışında metin yazma."));
  // Each of the four kinds has its own word in the request.
  const std::pair<ModuleKind, const char*> words[] = {{ModuleKind::Standard, "standart modül"}, {ModuleKind::Class, "sınıf modülü"},
                                                      {ModuleKind::Form, "UserForm"}, {ModuleKind::Document, "sayfa/çalışma kitabı modülü"}};
  for (const auto& [kind, word] : words) EXPECT_EQ(kindWord(kind), word);
}

// The longest python block wins, with the first one kept on a tie; the language word is matched
// without regard to case or surrounding spaces, and other languages are skipped. An unclosed fence
// runs to the end; with no usable fence the whole trimmed answer is returned; the result always
// ends in one newline.
TEST(Translate, ExtractCodeBlock) {
  struct Case {
    const char* name;
    const char* answer;
    const char* body;
  };
  const Case cases[] = {
      {"one python block", "Açıklama\n```python\nprint(1)\n```\nson", "print(1)\n"},
      {"longer of two", "```\nx = 1\n```\n```py\nimport telvo\nprint(2)  \n\n```", "import telvo\nprint(2)\n"},
      {"first of equally long", "```python\naaa\n```\n```python3\nbbb\n```", "aaa\n"},
      {"other languages skipped", "```vba\nSub Uzun()\nEnd Sub\n```\n```PYTHON\nx\n```", "x\n"},
      {"spaces around the word", "```  python \t\nx = 2\n```", "x = 2\n"},
      {"cut off before the closing fence", "Çeviri:\n```python\nimport telvo\nx = 1\n", "import telvo\nx = 1\n"},
      {"no fence", "  print('merhaba')  \n", "print('merhaba')\n"},
      {"only a vba block", "```vba\nSub A()\n```", "```vba\nSub A()\n```\n"},
      {"fence without a line break", "```python x = 1```", "```python x = 1```\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(extractCodeBlock(c.answer), c.body) << c.name;
}

// The script header names the module and the provider, adding "· model" only when a model is
// given. A length stop or an empty answer adds a warning line in the script and a warning string;
// a refusal gives no script at all.
TEST(Translate, ScriptFromAnswer) {
  const Module m{"Module1", ModuleKind::Standard, "Sub A()"};
  struct Case {
    const char* name;
    ProviderAnswer answer;
    const char* script;
    // A null pointer means the translation must carry no warning at all.
    const char* warning;  ///< nullptr: none
  };
  const Case cases[] = {
      {"done",
       {"```python\nprint(1)\n```", StopReason::Done, "Claude", "claude-x"},
       "# \"Module1\" VBA modülünden yapay zekâ ile çevrildi (Claude · claude-x).\n"
       "# Çalıştırmadan önce gözden geçirin; \"ÇEVRİLEMEDİ\" notlarını kontrol edin.\n\nprint(1)\n",
       nullptr},
      {"cut off",
       {"```python\nprint(1)\n", StopReason::Length, "OpenAI uyumlu", ""},
       "# \"Module1\" VBA modülünden yapay zekâ ile çevrildi (OpenAI uyumlu).\n"
       "# Çalıştırmadan önce gözden geçirin; \"ÇEVRİLEMEDİ\" notlarını kontrol edin.\n"
       "# UYARI: Çeviri çıktı sınırında KESİLDİ; betik yarım. Modülü parçalara bölerek yeniden deneyin.\n\nprint(1)\n",
       "Çeviri çıktı sınırında KESİLDİ; betik yarım. Modülü parçalara bölerek yeniden deneyin."},
      {"empty",
       {"  ", StopReason::Done, "Claude", ""},
       "# \"Module1\" VBA modülünden yapay zekâ ile çevrildi (Claude).\n"
       "# Çalıştırmadan önce gözden geçirin; \"ÇEVRİLEMEDİ\" notlarını kontrol edin.\n# UYARI: Yapay zekâ boş yanıt döndü.\n\n\n",
       "Yapay zekâ boş yanıt döndü."},
      {"refused", {"Yapamam.", StopReason::Refusal, "Claude", ""}, "", "Yapay zekâ bu çeviriyi yapmayı reddetti. Kodu elle çevirmeniz gerekecek."},
  };
  for (const auto& c : cases) {
    const auto t = translationFromAnswer(m, c.answer);
    EXPECT_EQ(t.script, c.script) << c.name;
    EXPECT_EQ(t.warning.has_value(), c.warning != nullptr) << c.name;
    // The text is compared only when both sides have a warning; a mismatch in presence is already
    // reported by the line above.
    if (c.warning && t.warning) {
      EXPECT_EQ(*t.warning, c.warning) << c.name;
    }
  }
}

// A name comes from @telvo.fonksiyon or @fonksiyon(ad=…), where ad overrides the function name.
// Other decorators, comments and blank lines may stand between decorator and def, and async def
// counts. A decorator followed by other code, an indented one or a longer word like fonksiyonlar
// is ignored. The repeated YaziyaCevir appears once.
TEST(Translate, DeclaredNames) {
  const char* code =
      "import telvo\n"
      "@telvo.fonksiyon\n"
      "def YaziyaCevir(sayi):\n    return str(sayi)\n"
      "@fonksiyon(ad=\"KDV_EKLE\")  # vergi\n"
      "# açıklama\n\n"
      "@baska\n"
      "async def kdv(x):\n    return x\n"
      "@telvo.fonksiyon()\n"
      "x = 1\n"
      "def sonra(): pass\n"
      "  @telvo.fonksiyon\n"
      "def girintili(): pass\n"
      "@telvo.fonksiyonlar\n"
      "def degil(): pass\n"
      "@telvo.fonksiyon\r\n"
      "def YaziyaCevir(s): pass\n";
  EXPECT_EQ(declaredFunctionNames(code), (std::vector<std::string>{"YaziyaCevir", "KDV_EKLE"}));
  // Single quotes are accepted in ad=, and a decorated class counts as well.
  EXPECT_EQ(declaredFunctionNames("@telvo.fonksiyon(ad='tek')\nclass X: pass\n"), (std::vector<std::string>{"tek"}));
}

TEST(Translate, CellFunctionsOffered) {
  // A decorated function and a main routine that reads the grid: only the function is offered.
  const char* script =
      "# \"Module1\" VBA modülünden yapay zekâ ile çevrildi (Claude).\n"
      "# Çalıştırmadan önce gözden geçirin; \"ÇEVRİLEMEDİ\" notlarını kontrol edin.\n"
      "\n"
      "import telvo\n"
      "import math\n"
      "\n"
      "KDV = 0.20  # oran\n"
      "tablo = telvo.tablo()\n"
      "sayfa = tablo.sayfa()\n"
      "deger = sayfa.oku(\"A1\")\n"
      "\n"
      "# Tutara KDV ekler\n"
      "@telvo.fonksiyon\n"
      "def KDVLI(tutar):\n"
      "    \"\"\"Tutar artı vergi.\n"
      "\n"
      "Satır başından devam eden belge metni.\"\"\"\n"
      "    return tutar * (1 +\n"
      "KDV)\n"
      "\n"
      "# Ana makro\n"
      "def ana():\n"
      "    sayfa.yaz(\"B1\", KDVLI(deger))\n"
      "\n"
      "ana()\n"
      "print('bitti')\n"
      "liste = [\n"
      "    1, 2,\n"
      "]\n"
      "eşik: float = 0.5\n"
      "karsilastir == 3\n";
  // Kept: imports, plain constants, comments, decorated and plain defs with their column-0
  // continuation lines, bracketed lists and annotated assignments. Dropped: the header,
  // assignments reading the grid, bare calls, print and the comparison line.
  const auto offer = extractCellFunctions(script);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->names, std::vector<std::string>{"KDVLI"});
  EXPECT_EQ(offer->code,
            "import telvo\n"
            "import math\n"
            "KDV = 0.20  # oran\n"
            "# Tutara KDV ekler\n"
            "@telvo.fonksiyon\n"
            "def KDVLI(tutar):\n"
            "    \"\"\"Tutar artı vergi.\n"
            "\n"
            "Satır başından devam eden belge metni.\"\"\"\n"
            "    return tutar * (1 +\n"
            "KDV)\n"
            "\n\n"
            "# Ana makro\n"
            "def ana():\n"
            "    sayfa.yaz(\"B1\", KDVLI(deger))\n"
            "\n\n"
            "liste = [\n"
            "    1, 2,\n"
            "]\n"
            "eşik: float = 0.5\n");

  // Without a cell function nothing is offered; without the import it is put in front.
  EXPECT_FALSE(extractCellFunctions("import telvo\ndef f():\n    pass\n"));
  // A decorated function alone is enough for an offer; the missing telvo import is put in front,
  // followed by two blank lines.
  const auto bare = extractCellFunctions("@telvo.fonksiyon\ndef f(x):\n    return x\n");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->code, "import telvo\n\n\n@telvo.fonksiyon\ndef f(x):\n    return x\n");
}

// A blank existing text takes the added code unchanged. Otherwise the added code's telvo import is
// dropped while its other imports stay, and the rest is appended after two blank lines with a
// trailing newline.
TEST(Translate, MergeCellFunctions) {
  struct Case {
    const char* name;
    const char* existing;
    const char* added;
    const char* merged;
  };
  const Case cases[] = {
      {"blank existing", "  \n", "import telvo\n\n\n@telvo.fonksiyon\ndef f(x): return x\n", "import telvo\n\n\n@telvo.fonksiyon\ndef f(x): return x\n"},
      {"import not repeated", "import telvo\nimport math\n\n@telvo.fonksiyon\ndef g(x): return x\n\n",
       "import telvo\n\n\n@telvo.fonksiyon\ndef f(x): return x\n",
       "import telvo\nimport math\n\n@telvo.fonksiyon\ndef g(x): return x\n\n\n@telvo.fonksiyon\ndef f(x): return x\n"},
      {"other imports stay", "import telvo\n", "import re\nimport telvo\n\ndef f(): pass", "import telvo\n\n\nimport re\n\ndef f(): pass\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(mergeCellFunctions(c.existing, c.added), c.merged) << c.name;
}

}  // namespace
}  // namespace telvo::vba
