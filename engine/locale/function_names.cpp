#include "locale/function_names.hpp"

#include "locale/function_help.hpp"
#include "locale/text_case.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace telvo::locale {
namespace {

namespace formula = kit::formula;

constexpr std::array<FunctionName, 131> kNames = {{
    {"TOPLA", "SUM"}, {"ETOPLA", "SUMIF"}, {"ÇOKETOPLA", "SUMIFS"}, {"TOPLA.ÇARPIM", "SUMPRODUCT"},
    {"ALTTOPLAM", "SUBTOTAL"}, {"YUVARLA", "ROUND"}, {"YUKARIYUVARLA", "ROUNDUP"}, {"AŞAĞIYUVARLA", "ROUNDDOWN"},
    {"TAVANAYUVARLA", "CEILING"}, {"TABANAYUVARLA", "FLOOR"}, {"NSAT", "TRUNC"}, {"TAMSAYI", "INT"},
    {"MUTLAK", "ABS"}, {"İŞARET", "SIGN"}, {"KUVVET", "POWER"}, {"KAREKÖK", "SQRT"}, {"ÜS", "EXP"}, {"Pİ", "PI"},
    {"S_SAYI_ÜRET", "RAND"}, {"RASTGELEARADA", "RANDBETWEEN"}, {"ÇARPIM", "PRODUCT"}, {"ÇİFT", "EVEN"},
    {"TEK", "ODD"}, {"OBEB", "GCD"}, {"OKEK", "LCM"}, {"ÇARPINIM", "FACT"}, {"ORTALAMA", "AVERAGE"},
    {"ORTALAMAA", "AVERAGEA"}, {"EĞERORTALAMA", "AVERAGEIF"}, {"ÇOKEĞERORTALAMA", "AVERAGEIFS"}, {"MAK", "MAX"},
    {"MAKA", "MAXA"}, {"MİN", "MIN"}, {"MİNA", "MINA"}, {"BAĞ_DEĞ_SAY", "COUNT"}, {"BAĞ_DEĞ_DOLU_SAY", "COUNTA"},
    {"BOŞLUKSAY", "COUNTBLANK"}, {"EĞERSAY", "COUNTIF"}, {"ÇOKEĞERSAY", "COUNTIFS"}, {"BÜYÜK", "LARGE"},
    {"KÜÇÜK", "SMALL"}, {"ORTANCA", "MEDIAN"}, {"ENÇOK_OLAN", "MODE"}, {"STDSAPMA", "STDEV"},
    {"BİRLEŞTİR", "CONCATENATE"}, {"ARALIKBİRLEŞTİR", "CONCAT"}, {"METİNBİRLEŞTİR", "TEXTJOIN"}, {"SOLDAN", "LEFT"},
    {"SAĞDAN", "RIGHT"}, {"PARÇAAL", "MID"}, {"UZUNLUK", "LEN"}, {"BÜYÜKHARF", "UPPER"}, {"KÜÇÜKHARF", "LOWER"},
    {"YAZIM.DÜZENİ", "PROPER"}, {"KIRP", "TRIM"}, {"BUL", "FIND"}, {"MBUL", "SEARCH"}, {"DEĞİŞTİR", "REPLACE"},
    {"YERİNEKOY", "SUBSTITUTE"}, {"YİNELE", "REPT"}, {"DAMGA", "CHAR"}, {"KOD", "CODE"}, {"METNEÇEVİR", "TEXT"},
    {"SAYIYAÇEVİR", "VALUE"}, {"ÖZDEŞ", "EXACT"}, {"BUGÜN", "TODAY"}, {"ŞİMDİ", "NOW"}, {"YIL", "YEAR"},
    {"AY", "MONTH"}, {"GÜN", "DAY"}, {"SAAT", "HOUR"}, {"DAKİKA", "MINUTE"}, {"SANİYE", "SECOND"}, {"TARİH", "DATE"},
    {"ZAMAN", "TIME"}, {"HAFTANINGÜNÜ", "WEEKDAY"}, {"HAFTASAY", "WEEKNUM"}, {"GÜNSAY", "DAYS"},
    {"GÜN360", "DAYS360"}, {"TARİHSAYISI", "DATEVALUE"}, {"ZAMANSAYISI", "TIMEVALUE"}, {"SERİAY", "EOMONTH"},
    {"SERİTARİH", "EDATE"}, {"İŞGÜNÜ", "WORKDAY"}, {"TAMİŞGÜNÜ", "NETWORKDAYS"}, {"ETARİHLİ", "DATEDIF"},
    {"EĞER", "IF"}, {"ÇOKEĞER", "IFS"}, {"EĞERHATA", "IFERROR"}, {"EĞERYOKSA", "IFNA"}, {"VE", "AND"},
    {"YADA", "OR"}, {"DEĞİL", "NOT"}, {"ÖZELVEYA", "XOR"}, {"DOĞRU", "TRUE"}, {"YANLIŞ", "FALSE"},
    {"İLKEŞLEŞEN", "SWITCH"}, {"DÜŞEYARA", "VLOOKUP"}, {"YATAYARA", "HLOOKUP"}, {"ÇAPRAZARA", "XLOOKUP"},
    {"ARA", "LOOKUP"}, {"İNDİS", "INDEX"}, {"KAÇINCI", "MATCH"}, {"KAYDIR", "OFFSET"}, {"DOLAYLI", "INDIRECT"},
    {"SATIR", "ROW"}, {"SÜTUN", "COLUMN"}, {"SATIRSAY", "ROWS"}, {"SÜTUNSAY", "COLUMNS"}, {"ELEMAN", "CHOOSE"},
    {"DEVRİK_DÖNÜŞÜM", "TRANSPOSE"}, {"BENZERSİZ", "UNIQUE"}, {"SIRALA", "SORT"}, {"FİLTRE", "FILTER"},
    {"EBOŞSA", "ISBLANK"}, {"EHATALIYSA", "ISERROR"}, {"EHATA", "ISERR"}, {"EYOKSA", "ISNA"},
    {"ESAYIYSA", "ISNUMBER"}, {"EMETİNSE", "ISTEXT"}, {"EMETİNDEĞİLSE", "ISNONTEXT"}, {"EMANTIKSALSA", "ISLOGICAL"},
    {"ÇİFTMİ", "ISEVEN"}, {"TEKMİ", "ISODD"}, {"DEVRESEL_ÖDEME", "PMT"}, {"GD", "FV"}, {"BD", "PV"}, {"NBD", "NPV"},
    {"İÇ_VERİM_ORANI", "IRR"}, {"FAİZ_ORANI", "RATE"}, {"TAKSİT_SAYISI", "NPER"},
}};

bool isAsciiNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// The Turkish letters a function name may contain besides ASCII.
constexpr std::array<std::string_view, 12> kTurkishNameLetters = {
    "Ç", "Ğ", "İ", "Ö", "Ş", "Ü", "ç", "ğ", "ı", "ö", "ş", "ü",
};

// Length of the name character at `p`, or 0.
std::size_t nameCharLength(std::string_view s, std::size_t p) {
  if (isAsciiNameChar(s[p])) return 1;
  for (std::string_view letter : kTurkishNameLetters) {
    if (s.substr(p, letter.size()) == letter) return letter.size();
  }
  return 0;
}

// For every position k, where a scan for a closing quote that starts at k
// stops: the first quote from k on that is not doubled ('' is an escaped
// quote), or npos. One pass from the right, so that a text of many quotes
// costs no more than a text of few.
std::vector<std::size_t> closingQuotes(std::string_view s) {
  std::vector<std::size_t> close(s.size() + 2, std::string_view::npos);
  for (std::size_t k = s.size(); k-- > 0;) {
    if (s[k] != '\'') {
      close[k] = close[k + 1];
    } else if (k + 1 < s.size() && s[k + 1] == '\'') {
      close[k] = close[k + 2];
    } else {
      close[k] = k;
    }
  }
  return close;
}

// The end of the quoted sheet name starting at `p` (just past its "!"), or
// npos when the quote does not close or is not followed by "!".
std::size_t quotedSheetEnd(std::string_view s, const std::vector<std::size_t>& close, std::size_t p) {
  const std::size_t i = close[p + 1];
  if (i == std::string_view::npos) return i;
  return (i + 1 < s.size() && s[i + 1] == '!') ? i + 2 : std::string_view::npos;
}

}  // namespace

std::span<const FunctionName> turkishFunctionNames() { return kNames; }

std::vector<std::string> nameVariants(std::string_view turkish) {
  std::vector<std::string> out;
  for (std::string v : {std::string(turkish), undotCapitalI(turkish), foldTurkishCapitals(turkish)}) {
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(std::move(v));
  }
  return out;
}

const std::unordered_map<std::string, std::string>& functionAliasMap() {
  static const auto map = [] {
    std::unordered_map<std::string, std::string> m;
    for (const FunctionName& row : kNames) {
      for (std::string& v : nameVariants(row.turkish)) m.try_emplace(std::move(v), row.canonical);
    }
    return m;
  }();
  return map;
}

std::string canonicalizeFormula(std::string_view formula) {
  const auto& aliases = functionAliasMap();
  std::string out;
  out.reserve(formula.size());
  const std::vector<std::size_t> close = closingQuotes(formula);
  std::size_t i = 0;
  while (i < formula.size()) {
    // A quoted sheet name is copied as it is: 'YIL(2024)'!A1 must keep its name.
    if (formula[i] == '\'') {
      if (std::size_t end = quotedSheetEnd(formula, close, i); end != std::string_view::npos) {
        out.append(formula.substr(i, end - i));
        i = end;
        continue;
      }
    }
    if (formula[i] == '"') {
      std::size_t j = i + 1;
      while (j < formula.size()) {
        if (formula[j] == '"') {
          if (j + 1 < formula.size() && formula[j + 1] == '"') {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      out.append(formula.substr(i, j - i));
      i = j;
      continue;
    }
    std::size_t j = i;
    while (j < formula.size()) {
      std::size_t n = nameCharLength(formula, j);
      if (n == 0) break;
      j += n;
    }
    if (j == i) {
      out += formula[i++];
      continue;
    }
    std::string_view name = formula.substr(i, j - i);
    std::string_view replacement = name;
    if (j < formula.size() && formula[j] == '(') {
      auto it = aliases.find(turkishUpper(name));
      if (it == aliases.end()) it = aliases.find(plainUpper(name));
      if (it != aliases.end()) replacement = it->second;
    }
    out.append(replacement);
    i = j;
  }
  return out;
}

bool registerTurkishFunctionNames(formula::FunctionRegistry& registry, const BeforeAliasesHook& beforeAliases) {
  if (!registry.has("SUM")) return false;
  if (beforeAliases) beforeAliases(registry);

  // The Turkish help replaces the engine's own texts of the canonical functions.
  std::vector<formula::FunctionHelp> canonicalHelp;
  for (const formula::FunctionHelp& help : turkishFunctionHelp()) {
    const formula::FunctionHelp* own = registry.description(help.name);
    if (!own && !registry.has(help.name)) continue;
    canonicalHelp.push_back(withEngineDetails(help, own));
  }
  if (!canonicalHelp.empty()) registry.registerDescriptions(std::move(canonicalHelp));

  std::vector<formula::FunctionHelp> copies;
  for (const FunctionName& row : kNames) {
    if (!registry.has(row.canonical)) continue;
    for (const std::string& v : nameVariants(row.turkish)) {
      // Folded spellings of PI, MIN and MINA are the canonical names themselves.
      if (v == row.turkish || !registry.has(v)) registry.registerAlias(v, row.canonical);
    }
    if (const formula::FunctionHelp* help = registry.description(row.canonical)) {
      formula::FunctionHelp copy = *help;
      copy.name = std::string(row.turkish);
      copy.abstract = help->abstract + " (" + std::string(row.canonical) + ")";
      copies.push_back(std::move(copy));
    }
  }
  if (!copies.empty()) registry.registerDescriptions(std::move(copies));
  return true;
}

}  // namespace telvo::locale
