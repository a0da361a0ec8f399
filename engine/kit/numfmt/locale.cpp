/*
 * Keeps the locales the formatter can use: a built-in Turkish one, a built-in US English one, and
 * any added later. One lazily built Registry owns every Locale ever added and lists the current
 * locale for each tag. Lookups by tag, by language and by Windows language id all search that list
 * under its mutex. Adding a locale replaces the entry with the same normalised tag in place, then
 * empties the parsed-format cache.
 */
#include "kit/numfmt/locale.hpp"

#include "kit/numfmt/format.hpp"
#include "kit/numfmt/texts.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace telvo::kit::numfmt {
namespace {

template <std::size_t N>
std::array<std::string, N> strings(const std::array<std::string_view, N>& views) {
  std::array<std::string, N> out;
  std::copy(views.begin(), views.end(), out.begin());
  return out;
}

Locale makeTurkish() {
  Locale l;
  l.tag = "tr-TR";
  l.groupSeparator = ".";
  l.decimalSeparator = ",";
  l.plusSign = "+";
  l.minusSign = "-";
  l.percentSign = "%";
  l.exponentLetter = "E";
  l.nanText = "NaN";
  l.infinityText = std::string(texts::kInfinity);
  l.amText = std::string(texts::kAm);
  l.pmText = std::string(texts::kPm);
  l.monthNames = strings(texts::kMonthNames);
  l.monthAbbreviations = strings(texts::kMonthAbbreviations);
  l.dayNames = strings(texts::kDayNames);
  l.dayAbbreviations = strings(texts::kDayAbbreviations);
  l.trueText = std::string(texts::kTrue);
  l.falseText = std::string(texts::kFalse);
  l.monthDayYear = false;
  return l;
}

Locale makeEnglish() {
  Locale l;
  l.tag = "en-US";
  l.groupSeparator = ",";
  l.decimalSeparator = ".";
  l.plusSign = "+";
  l.minusSign = "-";
  l.percentSign = "%";
  l.exponentLetter = "E";
  l.nanText = "NaN";
  l.infinityText = "∞";
  l.amText = "AM";
  l.pmText = "PM";
  l.monthNames = {"January", "February", "March", "April", "May", "June",
                  "July", "August", "September", "October", "November", "December"};
  l.monthAbbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  l.dayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  l.dayAbbreviations = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  l.trueText = "TRUE";
  l.falseText = "FALSE";
  l.monthDayYear = true;
  return l;
}

// Folds ASCII capitals to lower case and turns "_" into "-", so "TR_tr" and "tr-TR" both become
// "tr-tr"; other bytes pass unchanged.
std::string normaliseTag(std::string_view tag) {
  std::string out;
  out.reserve(tag.size());
  for (char c : tag) {
    if (c == '_') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(c);
  }
  return out;
}

// The part before the first "-": "tr-cy" gives "tr", and a tag without "-" comes back whole.
std::string_view language(std::string_view normalisedTag) {
  return normalisedTag.substr(0, normalisedTag.find('-'));
}

struct Registry {
  std::mutex mutex;
  // Locales are never freed, so pointers handed out stay valid; a replaced
  // locale stays allocated for readers that still hold it.
  std::vector<std::unique_ptr<Locale>> all;
  // The current locale for each tag, in order of first registration; lookups take the first match,
  // so the built-ins win language fallbacks.
  std::vector<const Locale*> active;
  // Set by the constructor and never reassigned, so turkishLocale() and englishLocale() still give
  // the built-ins after addLocale replaces "tr-TR" or "en-US" in `active`.
  const Locale* turkish = nullptr;
  const Locale* english = nullptr;

  Registry() {
    all.push_back(std::make_unique<Locale>(makeTurkish()));
    turkish = all.back().get();
    all.push_back(std::make_unique<Locale>(makeEnglish()));
    english = all.back().get();
    active = {turkish, english};
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

// Read without the mutex, since these pointers never change after construction.
const Locale& turkishLocale() { return *registry().turkish; }
const Locale& englishLocale() { return *registry().english; }
const Locale& defaultLocale() { return *registry().turkish; }

void addLocale(Locale locale) {
  {
    // The braces bound the lock, so the format cache is cleared after the registry mutex is
    // released.
    auto& r = registry();
    const std::lock_guard lock(r.mutex);
    r.all.push_back(std::make_unique<Locale>(std::move(locale)));
    const Locale* added = r.all.back().get();
    const std::string tag = normaliseTag(added->tag);
    // Replacing in place keeps the old position in `active`, so the order that language fallback
    // relies on does not change.
    const auto same = std::find_if(r.active.begin(), r.active.end(),
                                   [&](const Locale* l) { return normaliseTag(l->tag) == tag; });
    if (same != r.active.end()) *same = added;
    else r.active.push_back(added);
  }
  // Parsed formats hold the locales their [$-…] tags named when parsed.
  clearFormatCache();
}

const Locale* findLocale(std::string_view tag) {
  auto& r = registry();
  const std::string wanted = normaliseTag(tag);
  if (wanted.empty()) return nullptr;
  const std::lock_guard lock(r.mutex);
  for (const Locale* l : r.active)
    if (normaliseTag(l->tag) == wanted) return l;
  // Second pass, by language only: with "tr-TR" and "en-US" registered, "tr-CY" finds "tr-TR" and
  // "en-AU" finds "en-US".
  for (const Locale* l : r.active)
    if (language(normaliseTag(l->tag)) == language(wanted)) return l;
  return nullptr;
}

const Locale* findLocale(std::uint32_t lcid) {
  // Only the language id matters; higher bits choose calendars and digits.
  switch (lcid & 0xFFFFu) {
    // Only the low 16 bits are switched on. Each case goes through the tag lookup and its language
    // fallback, so 0x0809 gives "en-US" while no "en-GB" is registered, and 0x0407 gives null
    // until some German locale is.
    case 0x041F: return findLocale("tr-TR");
    case 0x0409: return findLocale("en-US");
    case 0x0809: return findLocale("en-GB");
    case 0x0407: return findLocale("de-DE");
    case 0x040C: return findLocale("fr-FR");
    default: return nullptr;
  }
}

}  // namespace telvo::kit::numfmt
