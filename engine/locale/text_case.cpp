/*
 * Changes the case of UTF-8 text with ICU, under Turkish rules or the root locale, and folds
 * Turkish capital letters to plain ASCII ones. Case mapping converts the text to an ICU string,
 * maps it in place and converts it back. Folding scans the text once through a fixed replacement
 * table, and undotCapitalI uses only that table's first pair.
 */
#include "locale/text_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <span>
#include <utility>

namespace telvo::locale {
namespace {

std::string mapCase(std::string_view text, const icu::Locale& locale, bool upper) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (upper) {
    u.toUpper(locale);
  } else {
    u.toLower(locale);
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Scans left to right. At each position the first matching pair is replaced and the scan resumes
// after it, so replaced text is never scanned again.
std::string replaceAll(std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> pairs) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [from, to] : pairs) {
      if (text.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCapitalFolds = {{
    {"İ", "I"}, {"Ğ", "G"}, {"Ş", "S"}, {"Ü", "U"}, {"Ö", "O"}, {"Ç", "C"},
}};

}  // namespace

std::string turkishUpper(std::string_view text) { return mapCase(text, icu::Locale("tr", "TR"), true); }
std::string turkishLower(std::string_view text) { return mapCase(text, icu::Locale("tr", "TR"), false); }
std::string plainUpper(std::string_view text) { return mapCase(text, icu::Locale::getRoot(), true); }

std::string foldTurkishCapitals(std::string_view text) { return replaceAll(text, kCapitalFolds); }
std::string undotCapitalI(std::string_view text) { return replaceAll(text, std::span(kCapitalFolds).first(1)); }

}  // namespace telvo::locale
