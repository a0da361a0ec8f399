// The deterministic side of translating VBA to Python: the request, the
// script made from the answer, and the cell functions offered from it.

#include "vba/translate.hpp"
#include "vba/texts.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

namespace telvo::vba {

namespace {

// The system prompt, one entry a line.
constexpr std::string_view kSystemPrompt[] = {
    "Sen Excel VBA makrolarını Telvo Diru'in Python betiklerine çeviren bir uzmansın.",
    "",
    "Telvo Diru Türkçe bir elektronik tablodur. Betikler tabloya YALNIZCA `telvo` modülüyle erişir:",
    "",
    "import telvo",
    "tablo = telvo.tablo()                      # çalışma kitabı",
    "sayfa = tablo.sayfa(\"Ad\")                  # sayfa; tablo.sayfa() = etkin sayfa",
    "tablo.sayfalar()                           # sayfa adları listesi",
    "sayfa, aralik = tablo.secim()              # kullanıcının seçimi, ör. \"B2:C5\"",
    "sayfa.oku(\"A1\")                            # tek hücrenin ham değeri",
    "sayfa.oku(\"A1:C3\")                         # satır listesi [[...], ...]",
    "sayfa.yaz(\"A1\", 42)                        # tek değer",
    "sayfa.yaz(\"A1\", [[1, 2], [3, 4]])          # A1'den başlayarak satır listesi",
    "sayfa.yaz(\"C2\", \"=B2*1.2\")                 # \"=\" ile başlayan metin FORMÜLDÜR, Telvo hesaplar",
    "sayfa.temizle(\"B2:C5\")                     # içeriği siler",
    "sayfa.bicimle(\"A1:C1\", kalin=True, italik=None, alti_cizili=None, yazi_rengi=\"#RRGGBB\",",
    "              dolgu=\"#RRGGBB\", boyut=11, sayi_bicimi=\"#,##0.00\", hizala=\"sol|orta|sag\",",
    "              dikey_hizala=\"ust|orta|alt\")",
    "sayfa.birlestir(\"A1:C1\")",
    "sayfa.satir_ekle(3, adet=2) / sayfa.satir_sil(3, adet=1)   # satır numaraları 1'den başlar",
    "sayfa.sutun_ekle(\"C\", adet=1) / sayfa.sutun_sil(\"C\", adet=1)",
    "print(...)                                  # kullanıcıya çıktı (MsgBox yerine)",
    "",
    "Kurallar:",
    "1. Yalnızca `telvo` ve Python standart kütüphanesini kullan. win32com, openpyxl, xlwings, pandas vb. YOK.",
    "2. Karşılıklar: Range(\"A1\").Value → oku/yaz; Cells(r, c) → A1 adresine çevir (yardımcı fonksiyon yazabilirsin);",
    "   Worksheets(\"X\") / Sheets(\"X\") → tablo.sayfa(\"X\"); ActiveSheet → tablo.sayfa(); Selection → tablo.secim();",
    "   MsgBox → print; Debug.Print → print.",
    "3. Karşılığı OLMAYAN şeyi uydurma: UserForm, InputBox, olay makroları (Workbook_Open, Worksheet_Change),",
    "   Application.* ayarları, dosya/diyalog işlemleri, grafik/şekil, pivot. Bunlar için ilgili yere",
    "   \"# ÇEVRİLEMEDİ: <ne ve neden>\" yorumu yaz, mantığın geri kalanını çevir.",
    "4. Hücrede formül olarak kullanılan VBA Function'larını (ör. =YaziyaCevir(A1)) HÜCRE FONKSİYONU olarak çevir:",
    "   betiğin başında `import telvo`, fonksiyonun hemen üstünde tek başına `@telvo.fonksiyon` satırı. Adı VBA'daki",
    "   adla AYNI bırak (hücrelerdeki formüller o adı çağırıyor). Hücre fonksiyonu tabloya ERİŞEMEZ: içinde",
    "   telvo.tablo(), oku, yaz KULLANMA; yalnız argümanlarını kullanır ve sayı, metin, True/False ya da None döndürür.",
    "   Tek hücre argümanı düz değer, aralık satır listesi ([[...], ...]), boş hücre None gelir. VBA Function tabloyu",
    "   doğrudan okuyorsa (Range, Cells) o değeri argümana çevir ve \"# ÇEVRİLEMEDİ: …\" notuyla belirt. Hücre",
    "   fonksiyonları için örnek kullanım kodu EKLEME; yardımcı fonksiyonları ve sabitleri modül düzeyinde bırak.",
    "5. Betikteki formül metinleri KANONİK yazılır: ondalık NOKTA, argüman ayırıcı VİRGÜL (=TOPLA(A1,A2)*0.5);",
    "   İngilizce (SUM, IF) ve Türkçe (TOPLA, EĞER) işlev adları kabul edilir. Sayı biçimleri de kanonik: \"#,##0.00\".",
    "6. Mantığı birebir koru; sayı, sabit ve Türkçe metinleri (ş, ğ, ı, İ…) aynen koru. Değer uydurma.",
    "7. Türkçe, kısa yorumlar yaz. En başa makronun ne yaptığını 1-3 satırla anlatan bir yorum koy.",
    "8. Çıktın YALNIZCA tek bir ```python kod bloğu olsun; bloğun dışında metin yazma.",
};

// The white space stripped by trim and trimEnd: space, tab, CR, LF, form feed and vertical tab.
constexpr std::string_view kWhite = " \t\r\n\f\v";

// An empty or all-white view gives an empty view, because find_last_not_of then returns npos.
std::string_view trimEnd(std::string_view s) {
  const auto end = s.find_last_not_of(kWhite);
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}
// The end is trimmed first, so the leading search runs on the shorter view; an all-white input
// ends up empty.
std::string_view trim(std::string_view s) {
  s = trimEnd(s);
  const auto start = s.find_first_not_of(kWhite);
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}
// substr clips to the view's length, so a prefix longer than s fails the comparison instead of
// throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool isBlank(std::string_view s) { return trim(s).empty(); }

// Only ASCII A–Z are folded; the bytes of multi-byte UTF-8 letters pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An empty word is accepted, so an unlabelled ``` fence counts as Python, as do python, py and
// python3 in any ASCII case.
bool isPythonWord(std::string_view word) {
  const auto w = lower(word);
  return w.empty() || w == "python" || w == "py" || w == "python3";
}

/// Lines with CR LF and lone CR read as LF.
std::vector<std::string> splitLines(std::string_view text) {
  // Starts with one empty line, so empty text gives one empty line and a final break gives a
  // trailing empty line; "a\r\nb\r" gives {"a", "b", ""}.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // The LF of a CR LF pair is skipped, so the pair ends only one line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// --- fenced blocks ------------------------------------------------------------------------

struct Fence {
  // The word after the backticks; empty when the fence has none.
  std::string language;
  std::size_t contentStart = 0;  ///< just after the opening line break
};

/// An opening fence at `at`: three backticks, spaces or tabs, an optional language word, spaces or tabs, a line break.
std::optional<Fence> openingFence(std::string_view text, std::size_t at) {
  // substr clips at the end of the text, so fewer than three remaining characters never match.
  if (text.substr(at, 3) != "```") return std::nullopt;
  std::size_t i = at + 3;
  auto blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  blanks();
  const std::size_t wordStart = i;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '+' || text[i] == '-')) ++i;
  Fence f;
  f.language = std::string(text.substr(wordStart, i - wordStart));
  blanks();
  // Only LF may end the fence line; any other character after the word, CR included, means there
  // is no opening fence here.
  if (i >= text.size() || text[i] != '\n') return std::nullopt;
  f.contentStart = i + 1;
  return f;
}

// --- top-level blocks of a script ---------------------------------------------------------

enum class BlockKind { Comment, Import, Def, Assign, Other };

// One top-level statement of a script with the lines joined to it, classed by its first line.
struct Block {
  BlockKind kind;
  std::string text;
};

/// Bracket depth across lines, skipping strings and comments; a triple-quoted string may span lines.
class BracketCounter {
 public:
  // The depth and the triple-quote state carry over from one call to the next, so lines must be
  // fed in order; brackets count only outside strings and comments.
  void line(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      if (triple_) {
        // Inside a triple-quoted string only its own closing triple quote matters; when the line
        // has none, the rest of the line is string.
        const auto end = s.find(std::string(3, triple_), i);
        if (end == std::string_view::npos) return;
        i = end + 3;
        triple_ = 0;
        continue;
      }
      const char c = s[i];
      // A # outside a string starts a comment that runs to the end of the line.
      if (c == '#') return;
      if (c == '"' || c == '\'') {
        // Three equal quotes open a string that may run over several lines.
        if (s.substr(i, 3) == std::string(3, c)) {
          triple_ = c;
          i += 3;
          continue;
        }
        // A one-line string: up to the closing quote not escaped, or the line's end.
        ++i;
        while (i < s.size() && s[i] != c) i += s[i] == '\\' ? 2 : 1;
        // Steps past the closing quote, while a backslash skips the character it escapes; on an
        // unclosed string i passes the end and the loop stops.
        ++i;
        continue;
      }
      if (c == '(' || c == '[' || c == '{') ++depth_;
      // Extra closing brackets are ignored, so the depth never drops below zero.
      if ((c == ')' || c == ']' || c == '}') && depth_ > 0) --depth_;
      ++i;
    }
  }
  /// Inside brackets or a triple-quoted string: the next line continues this one.
  bool open() const { return depth_ > 0 || triple_ != 0; }

 private:
  // Brackets opened and not yet closed.
  int depth_ = 0;
  // The quote character of an open triple-quoted string; 0 when none is open.
  char triple_ = 0;
};

// A plain prefix test with no space required; topLevelBlocks uses it to find where a decorated
// header ends.
bool startsDefHeader(std::string_view line) {
  return startsWith(line, "def") || startsWith(line, "async def") || startsWith(line, "class");
}

// The tests run in order, so a leading # or import wins before the assignment check.
BlockKind kindOf(const std::string& line) {
  if (startsWith(line, "#")) return BlockKind::Comment;
  if (startsWith(line, "import ") || startsWith(line, "from ")) return BlockKind::Import;
  if (startsWith(line, "@") || startsWith(line, "def ") || startsWith(line, "async def ") || startsWith(line, "class ")) return BlockKind::Def;
  // A name (Turkish letters allowed), an optional annotation, then "=" that is not "==".
  std::size_t i = 0;
  while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_' || static_cast<unsigned char>(line[i]) >= 0x80)) ++i;
  // For "x: int = 1" the name ends at i=1 and the colon sends i to the first "="; that "=" is not
  // followed by another "=", so the result is Assign. "x == 1" reaches "==" and stays Other.
  if (i > 0) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // When an annotation has no "=", find gives npos and the checks below fail, which leaves
    // Other.
    if (i < line.size() && line[i] == ':') i = line.find('=', i);
    if (i < line.size() && line[i] == '=' && (i + 1 >= line.size() || line[i + 1] != '=')) return BlockKind::Assign;
  }
  return BlockKind::Other;
}

// A line joins the previous block when brackets or a triple quote are still open, when it is blank
// or indented, while a decorator header waits for its def, or when it is a comment after a comment
// block; any other line starts a block. "@telvo.fonksiyon\ndef f(x):\n    return x\nY = 2" gives a
// three-line Def block and an Assign block.
std::vector<Block> topLevelBlocks(std::string_view script) {
  std::vector<Block> blocks;
  BracketCounter brackets;
  bool header = false;  // a decorator opened a definition header not yet closed by its def
  for (const auto& line : splitLines(script)) {
    const bool blank = isBlank(line);
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    // The first line always starts a block, even when it is blank or indented.
    bool joins = !blocks.empty() && (brackets.open() || blank || indented);
    // Between a decorator and its def, blank, decorator, comment and def lines stay in the
    // decorator's block.
    if (!joins && !blocks.empty() && header) {
      joins = blank || startsWith(line, "@") || startsWith(line, "#") || startsDefHeader(line);
    }
    // Consecutive comment lines form one Comment block, so that block can be kept or dropped
    // together with what follows it.
    if (!joins && !blocks.empty() && blocks.back().kind == BlockKind::Comment && startsWith(line, "#")) joins = true;
    if (joins) {
      blocks.back().text += "\n" + line;
    } else {
      blocks.push_back({kindOf(line), line});
    }
    // The header flag is updated after the join decision, so a decorator line still starts its own
    // block.
    if (startsWith(line, "@")) header = true;
    else if (startsDefHeader(line)) header = false;
    // The bracket state is updated after the line is placed, so an open bracket affects only the
    // following lines.
    brackets.line(line);
  }
  return blocks;
}

// A text search, not parsing: a mention of these names anywhere, even in a string or a comment,
// counts as touching the grid.
bool touchesGrid(std::string_view text) {
  for (const std::string_view s : {"telvo.tablo", "telvo.cad"}) {
    if (text.find(s) != std::string_view::npos) return true;
  }
  for (const std::string_view call : {".sayfa(", ".sayfalar(", ".secim(", ".oku(", ".yaz(", ".temizle(", ".bicimle(", ".birlestir("}) {
    if (text.find(call) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// Standard, and any value not listed, falls through to the standard-module word.
std::string_view kindWord(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Class: return texts::kKindWordClass;
    case ModuleKind::Form: return texts::kKindWordForm;
    case ModuleKind::Document: return texts::kKindWordDocument;
    case ModuleKind::Standard: break;
  }
  return texts::kKindWordStandard;
}

// The system prompt lines are joined with LF and no final break. The user message names the
// module's kind and its quoted name, then gives its code in a ```vba fence.
TranslationRequest translationRequest(const Module& module) {
  TranslationRequest r;
  for (const auto& line : kSystemPrompt) {
    // Comparing addresses finds the first entry, so no separator comes before it.
    if (&line != &kSystemPrompt[0]) r.system += "\n";
    r.system += line;
  }
  r.user = std::string(texts::kRequestLead) + std::string(kindWord(module.kind)) + " \"" + module.name + "\"" +
           std::string(texts::kRequestTail) + "\n\n```vba\n" + module.code + "\n```";
  return r;
}

// The first pass collects every closed fence whose word is Python or empty and keeps the longest
// content.
std::string extractCodeBlock(std::string_view answer) {
  std::optional<std::string_view> best;
  // A position that is no opening fence, or whose fence is never closed, moves on one character; a
  // closed block resumes scanning after its closing backticks.
  for (std::size_t i = 0; i + 3 <= answer.size();) {
    const auto fence = openingFence(answer, i);
    // The closing fence is the first ``` after the content, wherever it stands on its line.
    const auto close = fence ? answer.find("```", fence->contentStart) : std::string_view::npos;
    if (!fence || close == std::string_view::npos) {
      ++i;
      continue;
    }
    const auto content = answer.substr(fence->contentStart, close - fence->contentStart);
    // Fences of other languages, such as vba, are consumed but not kept; the strict > keeps the
    // earlier of two blocks of equal length.
    if (isPythonWord(fence->language) && (!best || content.size() > best->size())) best = content;
    i = close + 3;
  }
  // "```py\nx=1\n```" gives "x=1\n".
  if (best) return std::string(trimEnd(*best)) + "\n";
  // An answer cut off before its closing fence: everything after the opening one.
  for (std::size_t i = 0; i + 3 <= answer.size(); ++i) {
    const auto fence = openingFence(answer, i);
    // The cut-off case: everything after the first Python opening fence.
    if (fence && isPythonWord(fence->language)) return std::string(trimEnd(answer.substr(fence->contentStart))) + "\n";
  }
  // With no usable fence, the whole answer, trimmed, becomes the body; an empty answer gives "\n".
  return std::string(trim(answer)) + "\n";
}

// A refusal gives an empty script with the refusal text as its warning. Otherwise the script is
// the header line, the review line, an optional warning line, a blank line and then the body.
Translation translationFromAnswer(const Module& module, const ProviderAnswer& answer) {
  if (answer.stop == StopReason::Refusal) return {std::string(), std::string(texts::kRefused)};
  // "Claude" with model "m" gives "Claude · m"; an empty model leaves the label alone.
  const std::string source = answer.model.empty() ? answer.providerLabel : answer.providerLabel + " · " + answer.model;
  const std::string body = extractCodeBlock(answer.text);
  Translation t;
  // A cut-off takes precedence: a Length stop with an empty body gets only the cut-off warning.
  if (answer.stop == StopReason::Length) t.warning = std::string(texts::kCutOff);
  else if (isBlank(body)) t.warning = std::string(texts::kEmptyAnswer);
  t.script = "# \"" + module.name + "\"" + std::string(texts::kHeaderTranslated) + source + ").\n" + std::string(texts::kHeaderReview) + "\n";
  if (t.warning) t.script += std::string(texts::kHeaderWarning) + *t.warning + "\n";
  t.script += "\n" + body;
  return t;
}

std::vector<std::string> declaredFunctionNames(std::string_view code) {
  // The decorator must fill its line from column 0, with an optional "telvo." prefix, optional
  // parentheses and an optional trailing comment; the greedy group 2 runs from the first "(" to
  // the last ")".
  static const std::regex decorator(R"(^@(?:telvo\.)?fonksiyon\b\s*(\((.*)\))?\s*(#.*)?$)");
  // Accepts ad="…" or ad='…' with the same quote on both sides; group 2 takes the text lazily, up
  // to the first matching quote.
  static const std::regex adArgument(R"(\bad\s*=\s*(["'])(.*?)\1)");
  // The function name is everything up to white space or "(".
  static const std::regex definition(R"(^\s*(?:async\s+)?def\s+([^\s(]+)\s*\()");
  const auto lines = splitLines(code);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, decorator)) continue;
    std::string name;
    std::smatch ad;
    const std::string args = m[2].str();
    if (std::regex_search(args, ad, adArgument)) name = ad[2].str();
    std::string function;
    // The decorated function is on the first later line that is not blank, a comment or another
    // decorator; when that line is not a def, function stays empty.
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const auto t = trim(lines[j]);
      if (t.empty() || startsWith(t, "#") || startsWith(t, "@")) continue;
      std::smatch def;
      if (std::regex_search(lines[j], def, definition)) function = def[1].str();
      break;
    }
    // An ad argument wins over the function name: "@fonksiyon(ad=\"KDV\")" above "def kdv(x):"
    // gives "KDV".
    if (name.empty()) name = function;
    // A decorator with neither an ad argument nor a def gives no name; a repeated name keeps its
    // first place.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// Keeps imports, definitions, assignments that do not touch the grid, and the comment blocks just
// before a kept definition or assignment. Other statements, such as top-level calls, are dropped
// before the kept blocks are joined again.
std::optional<CellFunctionOffer> extractCellFunctions(std::string_view script) {
  const auto blocks = topLevelBlocks(script);
  std::vector<const Block*> kept;
  auto keepsAssign = [](const Block& b) { return b.kind == BlockKind::Assign && !touchesGrid(b.text); };
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    bool keep = b.kind == BlockKind::Import || b.kind == BlockKind::Def || keepsAssign(b);
    // A comment is kept only together with what follows it, so a final comment block, or one
    // before an import, is dropped.
    if (b.kind == BlockKind::Comment && i + 1 < blocks.size()) keep = blocks[i + 1].kind == BlockKind::Def || keepsAssign(blocks[i + 1]);
    if (keep) kept.push_back(&b);
  }
  std::string code;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      const auto a = kept[i - 1]->kind, b = kept[i]->kind;
      // After a comment one break keeps the comment attached, and imports stay together; a
      // definition on either side gets two blank lines, and any other pair one break.
      if (a == BlockKind::Comment || (a == BlockKind::Import && b == BlockKind::Import)) code += "\n";
      else if (a == BlockKind::Def || b == BlockKind::Def) code += "\n\n\n";
      else code += "\n";
    }
    code += trimEnd(kept[i]->text);
  }
  // The names are read from the rebuilt code; when there are none, there is nothing to offer.
  auto names = declaredFunctionNames(code);
  if (names.empty()) return std::nullopt;
  bool imports = false;
  for (const auto& line : splitLines(code)) imports = imports || startsWith(line, "import telvo") || startsWith(line, "from telvo import");
  // A prefix test on each line decides whether to add the import; when it is added, two blank
  // lines follow it.
  if (!imports) code = "import telvo\n\n\n" + code;
  code += "\n";
  return CellFunctionOffer{std::move(code), std::move(names)};
}

// Empty or all-white existing code returns the added code as it is. Otherwise the added imports
// already present are dropped, the added code's leading blank lines are removed, and two blank
// lines separate the two parts.
std::string mergeCellFunctions(std::string_view existing, std::string_view added) {
  if (isBlank(existing)) return std::string(added);
  auto isImport = [](std::string_view line) { return startsWith(line, "import ") || startsWith(line, "from "); };
  std::vector<std::string> have;
  for (const auto& line : splitLines(existing)) {
    if (isImport(line)) have.emplace_back(trim(line));
  }
  std::string rest;
  bool leading = true;
  for (const auto& line : splitLines(added)) {
    // Only column-0 import lines are compared, as exact text after trimming, so "import telvo" and
    // "import telvo as t" count as different imports.
    if (isImport(line) && std::find(have.begin(), have.end(), std::string(trim(line))) != have.end()) continue;
    if (leading && isBlank(line)) continue;
    leading = false;
    rest += line + "\n";
  }
  return std::string(trimEnd(existing)) + "\n\n\n" + std::string(trimEnd(rest)) + "\n";
}

}  // namespace telvo::vba
