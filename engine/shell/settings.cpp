/*
 * Validates and repairs the user's settings record, converts it to and from its stored JSON form,
 * and splits it into the option groups other modules receive. fromJson starts from a
 * default-constructed Settings and lays each stored key over it through readers that check the
 * JSON type. It then hands the result to normalise, which clamps numbers, resets unknown enum
 * values and blank names, cuts texts to a code-point limit and cleans the quick access list.
 * toJson writes every field back under the same keys, using the same name tables as the readers so
 * enum values round-trip.
 */
#include "shell/settings.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

namespace telvo::shell {
namespace {

namespace json = boost::json;

// Text limits in Unicode code points, applied by cutToCodePoints; kQatMax instead caps the number
// of quick access entries.
constexpr std::size_t kDisplayNameMax = 120;
constexpr std::size_t kFontNameMax = 60;
constexpr std::size_t kQatIdMax = 60;
constexpr std::size_t kQatMax = 40;
constexpr std::size_t kApiKeyMax = 400;
constexpr std::size_t kModelMax = 80;
constexpr std::size_t kBaseUrlMax = 400;

// Inclusive bounds shared by readRounded, which clamps stored numbers, and normalise, which clamps
// values built in code.
struct IntRange { int min, max; };
constexpr IntRange kAutosaveInterval{2, 300};
constexpr IntRange kSheetCount{1, 255};
constexpr IntRange kDecimalPlaces{-15, 15};
// Only these exact values are accepted; oneOf replaces anything else with the default rather than
// the nearest entry, so 13 becomes 11.
constexpr std::array kFontSizes{8, 9, 10, 11, 12, 14, 16, 18, 20};
constexpr std::array kUiScales{100, 110, 125, 150};

// One shared default-constructed record, built on first use, that supplies the fallbacks for blank
// names and values outside the allowed sets.
const Settings& defaults() {
  static const Settings value;
  return value;
}

// The JSON names of each enumeration; the first entry is the default.
template <typename E>
struct Name {
  E value;
  std::string_view text;
};
constexpr Name<Theme> kThemes[] = {{Theme::System, "system"}, {Theme::Light, "light"}, {Theme::Dark, "dark"}};
constexpr Name<SheetView> kSheetViews[] = {{SheetView::Normal, "normal"}, {SheetView::PageBreak, "pageBreak"}};
constexpr Name<EnterDirection> kDirections[] = {{EnterDirection::Down, "down"},
                                                {EnterDirection::Right, "right"},
                                                {EnterDirection::Up, "up"},
                                                {EnterDirection::Left, "left"}};
constexpr Name<SaveFormat> kSaveFormats[] = {{SaveFormat::Xlsx, "xlsx"}, {SaveFormat::Telvo, "telvo"}};
constexpr Name<AiProvider> kProviders[] = {{AiProvider::None, "none"},
                                           {AiProvider::Mock, "mock"},
                                           {AiProvider::Claude, "claude"},
                                           {AiProvider::OpenAiCompat, "openai-compat"}};

// A value missing from the table, such as one cast from an out-of-range integer, is written as the
// table's first name.
template <typename E, std::size_t N>
std::string_view nameOf(const Name<E> (&names)[N], E value) {
  for (const auto& name : names) {
    if (name.value == value) return name.text;
  }
  return names[0].text;
}

// Keeps a listed value and replaces any other value of the enum with the table's first entry, so
// normalise lets no unnamed value through.
template <typename E, std::size_t N>
E knownOrDefault(const Name<E> (&names)[N], E value) {
  for (const auto& name : names) {
    if (name.value == value) return value;
  }
  return names[0].value;
}

// ---- UTF-8 text. Lengths are counted in Unicode code points.

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Keeps the first `limit` code points; never splits a UTF-8 sequence.
std::string cutToCodePoints(std::string text, std::size_t limit) {
  // Counts code points by their lead bytes. With limit 2 on "aéz" (bytes a, C3, A9, z), the count
  // reaches 2 after é, and the lead byte z at index 3 triggers resize(3). Continuation bytes are
  // skipped, so the cut never lands inside a sequence.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isContinuationByte(text[i])) continue;
    if (count == limit) {
      text.resize(i);
      break;
    }
    ++count;
  }
  return text;
}

// Decodes the code point at `i` and advances past it; bad bytes read as U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  auto lead = static_cast<unsigned char>(text[i]);
  // Sequence length from the lead byte's high bits: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3
  // and 11110xxx is 4. A stray continuation byte or any other lead gives 0 and reads as one
  // replacement character, as does a sequence that would run past the end.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // Masks off the length marker: 0x7F >> 2 keeps the low five bits of a two-byte lead, >> 3 keeps
  // four bits and >> 4 keeps three.
  char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    // On a bad continuation byte only the lead byte is consumed, so the following byte is decoded
    // afresh on the next call.
    if (!isContinuationByte(text[i + k])) {
      ++i;
      return 0xFFFD;
    }
    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  }
  i += length;
  return code;
}

// The white space that JavaScript's trim() removes, so names typed in the
// interface are judged blank the same way on both sides.
bool isTrimmedSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      // Covers the run of typographic spaces from U+2000 to U+200A.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// An empty text is blank, and so is one made only of trimmed spaces. Undecodable bytes read as
// U+FFFD, which is not a space, so they make the text non-blank.
bool isBlank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!isTrimmedSpace(nextCodePoint(text, i))) return false;
  }
  return true;
}

// Cut first, then judge blankness, so that normalising twice changes nothing.
std::string nameOrDefault(std::string text, std::size_t limit, const std::string& fallback) {
  text = cutToCodePoints(std::move(text), limit);
  return isBlank(text) ? fallback : text;
}

template <std::size_t N>
int oneOf(const std::array<int, N>& allowed, int value, int fallback) {
  // Linear search; the allowed sets have at most nine entries.
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? value : fallback;
}

// Skips empty ids, cuts each to kQatIdMax, drops any id equal to one already kept and stops once
// kQatMax are kept, preserving order. Duplicates are judged after cutting, so two ids that agree
// in their first 60 code points collapse into the first.
std::vector<std::string> cleanQat(std::vector<std::string> ids) {
  std::vector<std::string> kept;
  for (std::string& id : ids) {
    if (id.empty()) continue;
    std::string cut = cutToCodePoints(std::move(id), kQatIdMax);
    if (std::find(kept.begin(), kept.end(), cut) != kept.end()) continue;  // first one wins
    kept.push_back(std::move(cut));
    if (kept.size() == kQatMax) break;
  }
  return kept;
}

// Applies the same repairs as normalise to the nested AI record. Blank model names and base URLs
// fall back to the defaults, while empty API keys stay empty.
AiSettings normaliseAi(AiSettings ai) {
  const AiSettings& fallback = defaults().ai;
  ai.provider = knownOrDefault(kProviders, ai.provider);
  // Keys are taken as typed: no trimming.
  ai.claudeApiKey = cutToCodePoints(std::move(ai.claudeApiKey), kApiKeyMax);
  ai.openaiApiKey = cutToCodePoints(std::move(ai.openaiApiKey), kApiKeyMax);
  ai.claudeModel = nameOrDefault(std::move(ai.claudeModel), kModelMax, fallback.claudeModel);
  ai.openaiModel = nameOrDefault(std::move(ai.openaiModel), kModelMax, fallback.openaiModel);
  ai.openaiBaseUrl = nameOrDefault(std::move(ai.openaiBaseUrl), kBaseUrlMax, fallback.openaiBaseUrl);
  ai.claudeBaseUrl = nameOrDefault(std::move(ai.claudeBaseUrl), kBaseUrlMax, fallback.claudeBaseUrl);
  return ai;
}

// ---- Reading stored JSON. Every reader leaves the field at its default when
// the stored value has the wrong type.

// JavaScript truthiness: false, 0, "" and null are false, everything else true.
bool truthy(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null: return false;
    case json::kind::bool_: return value.get_bool();
    case json::kind::int64: return value.get_int64() != 0;
    case json::kind::uint64: return value.get_uint64() != 0;
    // NaN is false, like zero.
    case json::kind::double_: return value.get_double() != 0.0 && !std::isnan(value.get_double());
    case json::kind::string: return !value.get_string().empty();
    case json::kind::array:
    case json::kind::object: return true;
  }
  return false;
}

// Accepts only JSON numbers and rejects infinities, so callers see either a finite double or
// nothing.
std::optional<double> finiteNumber(const json::value& value) {
  double number = 0;
  switch (value.kind()) {
    case json::kind::int64: number = static_cast<double>(value.get_int64()); break;
    case json::kind::uint64: number = static_cast<double>(value.get_uint64()); break;
    case json::kind::double_: number = value.get_double(); break;
    default: return std::nullopt;  // numeric strings and booleans are not numbers here
  }
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// Halves round up (2.5 → 3, −2.5 → −2), as the interface's Math.round does.
double roundHalfUp(double number) {
  double floor = std::floor(number);
  // Compares the fractional part with 0.5: for −2.5 the floor is −3 and the fraction 0.5, giving
  // −2.
  return number - floor >= 0.5 ? floor + 1 : floor;
}

// A present key of any type sets the flag by truthiness, so "no" reads as true and 0 as false; an
// absent key keeps the default.
void readFlag(const json::object& object, std::string_view key, bool& field) {
  if (const json::value* value = object.if_contains(key)) field = truthy(*value);
}

// A non-string value, null included, leaves the field unchanged.
void readText(const json::object& object, std::string_view key, std::string& field) {
  if (const json::value* value = object.if_contains(key); value != nullptr && value->is_string()) {
    field = std::string(value->get_string());
  }
}

void readRounded(const json::object& object, std::string_view key, int& field, IntRange range) {
  const json::value* value = object.if_contains(key);
  if (value == nullptr) return;
  if (std::optional<double> number = finiteNumber(*value)) {
    // Clamping in double before the cast keeps huge values such as 1e300 from overflowing int. For
    // autosaveInterval, 4.5 rounds to 5 and 1000 clamps to 300.
    field = static_cast<int>(std::clamp(roundHalfUp(*number), double(range.min), double(range.max)));
  }
}

// A whole number is kept for normalise() to check against its allowed set;
// anything else keeps the default.
void readWhole(const json::object& object, std::string_view key, int& field) {
  const json::value* value = object.if_contains(key);
  if (value == nullptr) return;
  // The 1e6 bound keeps the cast to int defined. A fraction such as 11.5 or a huge number leaves
  // the default, while a whole but unlisted value like 13 is passed on for normalise to reset.
  if (std::optional<double> number = finiteNumber(*value);
      number && std::floor(*number) == *number && std::abs(*number) < 1e6) {
    field = static_cast<int>(*number);
  }
}

template <typename E, std::size_t N>
void readEnum(const json::object& object, std::string_view key, const Name<E> (&names)[N], E& field) {
  const json::value* value = object.if_contains(key);
  if (value == nullptr) return;
  // Unlike the other readers, a present key with a non-string or unknown value resets the field to
  // the table's first entry rather than leaving it. Since fromJson starts from defaults and the
  // first entries are the defaults, the result is the same there.
  field = names[0].value;
  if (const json::string* text = value->if_string()) {
    for (const auto& name : names) {
      if (*text == name.text) field = name.value;
    }
  }
}

// A present array replaces the default list entirely, so an empty stored array yields an empty
// toolbar. Non-string items are dropped here; empty or repeated ids are dropped later in cleanQat.
void readQat(const json::object& object, std::vector<std::string>& field) {
  const json::value* value = object.if_contains("qat");
  if (value == nullptr || !value->is_array()) return;
  field.clear();
  for (const json::value& item : value->get_array()) {
    if (const json::string* id = item.if_string()) field.emplace_back(*id);
  }
}

// Each key goes through readText, so non-string values keep the AI defaults.
void readAi(const json::object& object, AiSettings& ai) {
  readEnum(object, "provider", kProviders, ai.provider);
  readText(object, "claudeApiKey", ai.claudeApiKey);
  readText(object, "claudeModel", ai.claudeModel);
  readText(object, "openaiBaseUrl", ai.openaiBaseUrl);
  readText(object, "openaiApiKey", ai.openaiApiKey);
  readText(object, "openaiModel", ai.openaiModel);
  readText(object, "claudeBaseUrl", ai.claudeBaseUrl);
}

}  // namespace

// Each field is repaired independently, and bool fields need no repair. Clamping here repeats
// readRounded's work so that records built in code, not only those read from JSON, stay in range.
Settings normalise(Settings s) {
  const Settings& fallback = defaults();
  s.displayName = cutToCodePoints(std::move(s.displayName), kDisplayNameMax);
  s.theme = knownOrDefault(kThemes, s.theme);
  s.autosaveInterval = std::clamp(s.autosaveInterval, kAutosaveInterval.min, kAutosaveInterval.max);
  s.newFont = nameOrDefault(std::move(s.newFont), kFontNameMax, fallback.newFont);
  s.newFontSize = oneOf(kFontSizes, s.newFontSize, fallback.newFontSize);
  s.newSheetView = knownOrDefault(kSheetViews, s.newSheetView);
  s.newSheetCount = std::clamp(s.newSheetCount, kSheetCount.min, kSheetCount.max);
  s.enterDirection = knownOrDefault(kDirections, s.enterDirection);
  s.autoDecimalPlaces = std::clamp(s.autoDecimalPlaces, kDecimalPlaces.min, kDecimalPlaces.max);
  s.saveFormat = knownOrDefault(kSaveFormats, s.saveFormat);
  s.uiScale = oneOf(kUiScales, s.uiScale, fallback.uiScale);
  s.qat = cleanQat(std::move(s.qat));
  s.ai = normaliseAi(std::move(s.ai));
  return s;
}

// Writes every key, so a stored record always carries all fields. API keys are written as they
// stand in the record; SettingsStore::save empties those the secret service has taken before
// calling this.
json::object toJson(const Settings& s) {
  json::array qat;
  for (const std::string& id : s.qat) qat.emplace_back(std::string_view(id));
  json::object ai;
  ai["provider"] = nameOf(kProviders, s.ai.provider);
  ai["claudeApiKey"] = s.ai.claudeApiKey;
  ai["claudeModel"] = s.ai.claudeModel;
  ai["openaiBaseUrl"] = s.ai.openaiBaseUrl;
  ai["openaiApiKey"] = s.ai.openaiApiKey;
  ai["openaiModel"] = s.ai.openaiModel;
  ai["claudeBaseUrl"] = s.ai.claudeBaseUrl;

  json::object o;
  o["displayName"] = s.displayName;
  o["theme"] = nameOf(kThemes, s.theme);
  o["formulaBar"] = s.formulaBar;
  o["gridlines"] = s.gridlines;
  o["autosaveEnabled"] = s.autosaveEnabled;
  o["autosaveInterval"] = s.autosaveInterval;
  o["convEnabled"] = s.convEnabled;
  o["convLeadingZeros"] = s.convLeadingZeros;
  o["convLongNumbers"] = s.convLongNumbers;
  o["convScientificE"] = s.convScientificE;
  o["convLettersToDate"] = s.convLettersToDate;
  o["newFont"] = s.newFont;
  o["newFontSize"] = s.newFontSize;
  o["newSheetView"] = nameOf(kSheetViews, s.newSheetView);
  o["newSheetCount"] = s.newSheetCount;
  o["enterMove"] = s.enterMove;
  o["enterDirection"] = nameOf(kDirections, s.enterDirection);
  o["autoDecimal"] = s.autoDecimal;
  o["autoDecimalPlaces"] = s.autoDecimalPlaces;
  o["fillHandle"] = s.fillHandle;
  o["dragOverwriteWarn"] = s.dragOverwriteWarn;
  o["inCellEdit"] = s.inCellEdit;
  o["wheelZoom"] = s.wheelZoom;
  o["saveFormat"] = nameOf(kSaveFormats, s.saveFormat);
  o["keepDraftOnClose"] = s.keepDraftOnClose;
  o["csvLossWarning"] = s.csvLossWarning;
  o["uiScale"] = s.uiScale;
  o["animations"] = s.animations;
  o["qat"] = std::move(qat);
  o["qatShow"] = s.qatShow;
  o["qatLabels"] = s.qatLabels;
  o["ai"] = std::move(ai);
  return o;
}

// A non-object input, such as an array or a number, returns the defaults unnormalised, since they
// are already valid.
Settings fromJson(const json::value& json) {
  Settings s;
  const json::object* stored = json.if_object();
  if (stored == nullptr) return s;
  const json::object& o = *stored;
  readText(o, "displayName", s.displayName);
  readEnum(o, "theme", kThemes, s.theme);
  readFlag(o, "formulaBar", s.formulaBar);
  readFlag(o, "gridlines", s.gridlines);
  readFlag(o, "autosaveEnabled", s.autosaveEnabled);
  readRounded(o, "autosaveInterval", s.autosaveInterval, kAutosaveInterval);
  readFlag(o, "convEnabled", s.convEnabled);
  readFlag(o, "convLeadingZeros", s.convLeadingZeros);
  readFlag(o, "convLongNumbers", s.convLongNumbers);
  readFlag(o, "convScientificE", s.convScientificE);
  readFlag(o, "convLettersToDate", s.convLettersToDate);
  readText(o, "newFont", s.newFont);
  readWhole(o, "newFontSize", s.newFontSize);
  readEnum(o, "newSheetView", kSheetViews, s.newSheetView);
  readRounded(o, "newSheetCount", s.newSheetCount, kSheetCount);
  readFlag(o, "enterMove", s.enterMove);
  readEnum(o, "enterDirection", kDirections, s.enterDirection);
  readFlag(o, "autoDecimal", s.autoDecimal);
  readRounded(o, "autoDecimalPlaces", s.autoDecimalPlaces, kDecimalPlaces);
  readFlag(o, "fillHandle", s.fillHandle);
  readFlag(o, "dragOverwriteWarn", s.dragOverwriteWarn);
  readFlag(o, "inCellEdit", s.inCellEdit);
  readFlag(o, "wheelZoom", s.wheelZoom);
  readEnum(o, "saveFormat", kSaveFormats, s.saveFormat);
  readFlag(o, "keepDraftOnClose", s.keepDraftOnClose);
  readFlag(o, "csvLossWarning", s.csvLossWarning);
  readWhole(o, "uiScale", s.uiScale);
  readFlag(o, "animations", s.animations);
  readQat(o, s.qat);
  readFlag(o, "qatShow", s.qatShow);
  readFlag(o, "qatLabels", s.qatLabels);
  // A stored `ai` that is not an object has no fields: all defaults.
  if (const json::value* ai = o.if_contains("ai"); ai != nullptr && ai->is_object()) readAi(ai->get_object(), s.ai);
  // Normalising at the end repairs the texts and whole numbers the readers let through unchecked.
  return normalise(std::move(s));
}

// This and the next two functions copy fields into groups without checking them, so they pass on
// whatever the record holds; give them a normalised record.
ConversionOptions conversionOptions(const Settings& s) {
  return {.enabled = s.convEnabled,
          .leadingZeros = s.convLeadingZeros,
          .longNumbers = s.convLongNumbers,
          .scientificE = s.convScientificE,
          .lettersToDate = s.convLettersToDate};
}

NewWorkbookDefaults newWorkbookDefaults(const Settings& s) {
  return {.font = s.newFont, .fontSize = s.newFontSize, .sheetCount = s.newSheetCount};
}

EditingOptions editingOptions(const Settings& s) {
  return {.enterMove = s.enterMove,
          .enterDirection = s.enterDirection,
          .autoDecimal = s.autoDecimal,
          .autoDecimalPlaces = s.autoDecimalPlaces,
          .fillHandle = s.fillHandle,
          .dragOverwriteWarn = s.dragOverwriteWarn,
          .inCellEdit = s.inCellEdit,
          .wheelZoom = s.wheelZoom,
          .animations = s.animations};
}

// An enum value outside the three cases falls through to the platform preference.
bool isDark(Theme theme, bool platformPrefersDark) {
  switch (theme) {
    case Theme::Dark: return true;
    case Theme::Light: return false;
    case Theme::System: break;
  }
  return platformPrefersDark;
}

}  // namespace telvo::shell
