/*
 * Fits the kit's cell display, the TEXT function, sorting and the fill handle to Turkish notation.
 * TurkishDisplay renders numbers and logical values through the tr-TR number formatter and
 * memoises the results. The TEXT wrapper turns Turkish format codes into canonical ones before the
 * original implementation runs. compareTurkish sorts text with ICU collation for "tr". The series
 * fill rule finds typed day and month names in lists that are built once and lower-cased by
 * Turkish rules, infers a constant step from the source cells, and writes the following names in
 * the letter case of the first source. Each hook answers nothing when a cell is outside its scope,
 * so the kit's own behaviour stays in place.
 */
#include "locale/turkish_display.hpp"

#include "kit/numfmt/numfmt.hpp"
#include "kit/numfmt/turkish_codes.hpp"
#include "kit/value_input.hpp"
#include "locale/text_case.hpp"
#include "locale/texts.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

namespace telvo::locale {

namespace {

// Tag that registerTurkishNumberLocale checks for and render formats with; both must use the same
// value.
constexpr std::string_view kLocaleTag = "tr-TR";

// A cell with no content handle is neither rich text nor a formula; otherwise the flags come from
// its entry in the content store.
bool isRich(const kit::Workbook& book, const kit::Cell& c) { return c.content && book.contents().get(c.content).rich; }
bool hasFormula(const kit::Workbook& book, const kit::Cell& c) { return c.content && book.contents().get(c.content).formula; }

// Cell stores its type as a std::uint8_t, so the enum is compared through that byte.
bool typed(const kit::Cell& c, kit::CellType t) { return c.type == static_cast<std::uint8_t>(t); }

/// The number a cell holds: a number, or a numeric text in a cell typed as number.
std::optional<double> numericValue(const kit::Workbook& book, const kit::Cell& c) {
  // A numeric text converts only when all of the trimmed text parses: "12.5" gives 12.5, while
  // "12,5" stops at the comma and "12abc" stops at the letters, and both are refused. from_chars
  // accepts only a dot as the decimal mark.
  if (c.kind == kit::ValueKind::Number) return c.v.number;
  if (c.kind == kit::ValueKind::Text && typed(c, kit::CellType::Number)) {
    const auto text = kit::trimText(book.text(c.v.text));
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return v;
  }
  return std::nullopt;
}

// --- series --------------------------------------------------------------------------------

struct SeriesList {
  // Views the constant arrays in texts, which have static storage, so the span never dangles.
  std::span<const std::string_view> entries;
  // Holds the turkishLower form of each entry, at the same index as in entries.
  std::vector<std::string> lower;  // matching form
};

const std::array<SeriesList, 4>& seriesLists() {
  // Built on the first call. The order is long weekdays (0), short weekdays (1), long months (2)
  // and short months (3). SeriesPlace::list indexes this array.
  static const std::array<SeriesList, 4> lists = [] {
    std::array<SeriesList, 4> out{SeriesList{texts::kWeekLong, {}}, SeriesList{texts::kWeekShort, {}},
                                  SeriesList{texts::kMonthLong, {}}, SeriesList{texts::kMonthShort, {}}};
    for (auto& l : out) {
      for (auto e : l.entries) l.lower.push_back(turkishLower(e));
    }
    return out;
  }();
  return lists;
}

// Position of a text in seriesLists: the list index and the entry index within that list.
struct SeriesPlace {
  int list = -1;
  int index = -1;
};

std::optional<SeriesPlace> seriesPlace(const kit::Workbook& book, const kit::Cell& c) {
  // Rich text and formula cells never join a series, so a fill never rewrites their content.
  if (c.kind != kit::ValueKind::Text || isRich(book, c) || hasFormula(book, c)) return std::nullopt;
  // Turkish lower-casing lets "SALI" become "salı" and match index 1 of the long weekdays; a plain
  // lower-case rule would give "sali" and miss.
  const std::string key = turkishLower(kit::trimText(book.text(c.v.text)));
  const auto& lists = seriesLists();
  // The lists are searched in order, and the first list that holds the key decides the place.
  for (std::size_t l = 0; l < lists.size(); ++l) {
    const auto& lower = lists[l].lower;
    if (auto it = std::find(lower.begin(), lower.end(), key); it != lower.end()) {
      return SeriesPlace{static_cast<int>(l), static_cast<int>(it - lower.begin())};
    }
  }
  return std::nullopt;
}

enum class LetterCase { Upper, Lower, AsListed };

// "PAZARTESİ" is Upper, "pzt" is Lower and "Pazartesi" is AsListed. A text without cased letters
// is unchanged by both mappings, so it counts as Lower.
LetterCase caseOf(std::string_view text) {
  const std::string up = turkishUpper(text), low = turkishLower(text);
  if (up == text && low != text) return LetterCase::Upper;
  if (low == text) return LetterCase::Lower;
  return LetterCase::AsListed;
}

// AsListed returns the entry exactly as it is spelled in texts, for example "Pazartesi".
std::string inCase(std::string_view entry, LetterCase c) {
  switch (c) {
    case LetterCase::Upper: return turkishUpper(entry);
    case LetterCase::Lower: return turkishLower(entry);
    case LetterCase::AsListed: break;
  }
  return std::string(entry);
}

std::vector<kit::Cell> fillSeries(kit::Workbook& book, const kit::FillRun& run) {
  // When the fill runs backwards, the sources are reversed so that taken.back() is the cell the
  // new values continue from; finish reverses the output back again.
  const bool back = kit::fillsBackwards(run.direction);
  std::vector<kit::Cell> taken(run.sources.begin(), run.sources.end());
  if (back) std::reverse(taken.begin(), taken.end());
  const std::size_t m = taken.size();
  auto finish = [&](std::vector<kit::Cell> away) {
    if (back) std::reverse(away.begin(), away.end());
    return away;
  };
  // Fallback that repeats the sources cyclically: with 2 sources and a count of 5 it yields s0 s1
  // s0 s1 s0.
  auto copies = [&] {
    std::vector<kit::Cell> away;
    for (std::size_t k = 0; k < run.count; ++k) away.push_back(taken[k % m]);
    return finish(std::move(away));
  };
  std::vector<int> places;
  int list = -1;
  for (const auto& c : taken) {
    auto p = seriesPlace(book, c);
    // A source that is not a series name, or sources from different lists, make the fill a plain
    // copy.
    if (!p || (list >= 0 && p->list != list)) return copies();
    list = p->list;
    places.push_back(p->index);
  }
  const auto& entries = seriesLists()[static_cast<std::size_t>(list)].entries;
  const int length = static_cast<int>(entries.size());
  // With a single source the step is one entry forwards, or one backwards for a backward fill.
  // Filling "Salı" backwards gives "Pazartesi".
  int step = back ? -1 : 1;
  if (m > 1) {
    // Gaps are taken modulo the list length and brought into 0..length-1, so wrapping past the end
    // still counts as the same step. Cumartesi, Pazar, Pazartesi gives places 5, 6, 0 and gaps 1
    // and (−6+7)=1, so the step is 1. Kasım, Ocak gives (0−10+12)=2.
    const int first = ((places[1] - places[0]) % length + length) % length;
    for (std::size_t i = 2; i < m; ++i) {
      // Any unequal gap means the sources are not an arithmetic series, so they are copied
      // instead.
      if (((places[i] - places[i - 1]) % length + length) % length != first) return copies();
    }
    step = first;
  }
  // The letter case comes from the first source alone.
  const LetterCase letterCase = caseOf(book.text(taken.front().v.text));
  std::vector<kit::Cell> away;
  for (std::size_t k = 1; k <= run.count; ++k) {
    // Counts on from the last source: last place 6 (Pazar), step 1 and k=1 give 7%7=0, which is
    // Pazartesi. The added length keeps the index non-negative when the step is negative.
    const int at = ((places.back() + step * static_cast<int>(k)) % length + length) % length;
    // Each new cell is a copy of the source at the same point in the cycle, with only its text
    // handle replaced.
    kit::Cell c = taken[(k - 1) % m];
    c.v.text = book.strings().intern(inCase(entries[static_cast<std::size_t>(at)], letterCase));
    away.push_back(c);
  }
  return finish(std::move(away));
}

// --- sorting ------------------------------------------------------------------------------------

std::optional<std::string> sortText(const kit::SortItem& item) {
  // When kit::richText yields a string, that string is the sort key, and an empty one means no
  // key. Otherwise only Text values whose type is 0 or Text give a key, so numeric text typed as
  // Number is left to other comparators.
  if (!item.cell) return std::nullopt;
  const kit::Cell& c = *item.cell;
  if (auto rich = kit::richText(item.book, c)) {
    if (rich->empty()) return std::nullopt;
    return rich;
  }
  if (c.kind != kit::ValueKind::Text || (c.type != 0 && !typed(c, kit::CellType::Text))) return std::nullopt;
  const auto text = item.book.text(c.v.text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string withoutMarks(std::string text) {
  // Hyphens and apostrophes are dropped before comparing, so "e-posta" sorts as "eposta" and
  // "Ali'nin" sorts as "Alinin".
  std::erase_if(text, [](char ch) { return ch == '-' || ch == '\''; });
  return text;
}

const icu::Collator* turkishCollator() {
  // Created once. If ICU fails, the static holds null and compareTurkish declines every
  // comparison. PRIMARY strength ignores differences of letter case.
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("tr"), status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setStrength(icu::Collator::PRIMARY);
    return c;
  }();
  return collator.get();
}

}  // namespace

void registerTurkishNumberLocale() {
  // Calling it twice does nothing more: the second call finds the locale and adds nothing.
  if (!kit::numfmt::findLocale(kLocaleTag)) kit::numfmt::addLocale(kit::numfmt::turkishLocale());
}

std::optional<std::string> TurkishDisplay::render(double value, std::string_view pattern) {
  // The key is the 8 raw bytes of the double, a space, then the pattern, so 0.0 and −0.0 are
  // cached apart. key_ is reused across calls to keep its buffer.
  key_.resize(sizeof value);
  std::memcpy(key_.data(), &value, sizeof value);
  key_ += ' ';
  key_.append(pattern);
  // Failures are cached as nullopt as well, so they are not formatted again.
  if (auto it = cache_.find(key_); it != cache_.end()) return it->second;
  std::optional<std::string> text;
  // NaN and infinities are never formatted. They cache nullopt and keep the kit's view.
  if (std::isfinite(value)) {
    // A blank or all-space pattern is formatted as General.
    const std::string_view used = kit::trimText(pattern).empty() ? std::string_view("General") : pattern;
    auto f = kit::numfmt::format(kit::numfmt::Value(value), used, kLocaleTag);
    if (f.status != kit::numfmt::Status::InvalidPattern && !f.text.empty()) text = std::move(f.text);
  }
  // At the limit the whole cache is dropped and then the new entry is added, so its size never
  // exceeds kCacheLimit.
  if (cache_.size() >= kCacheLimit) cache_.clear();
  cache_.emplace(key_, text);
  return text;
}

void TurkishDisplay::operator()(const kit::CellViewContext& ctx, kit::CellView& view) {
  const kit::Cell& c = ctx.cell;
  const bool rich = isRich(ctx.book, c);
  // Applies to Bool values and to any cell typed Logical. A number counts as true only when it is
  // exactly 1. A text counts as true only when plainUpper makes it "TRUE", so "true" and "True"
  // qualify; any other kind shows the false word.
  if (!rich && (c.kind == kit::ValueKind::Bool || typed(c, kit::CellType::Logical))) {
    bool on = false;
    if (c.kind == kit::ValueKind::Bool) on = c.v.boolean;
    else if (c.kind == kit::ValueKind::Number) on = c.v.number == 1;
    else if (c.kind == kit::ValueKind::Text) on = plainUpper(ctx.book.text(c.v.text)) == "TRUE";
    const auto& l = kit::numfmt::turkishLocale();
    view.text = on ? l.trueText : l.falseText;
    return;
  }
  // Rich text and forced-text cells keep the kit's view.
  if (rich || typed(c, kit::CellType::ForcedText)) return;
  const auto value = numericValue(ctx.book, c);
  if (!value) return;
  const auto pattern = kit::cellPattern(ctx.book, c);
  // A text ("@") pattern keeps the kit's view even for a number.
  if (kit::isTextPattern(pattern)) return;
  auto text = render(*value, pattern);
  if (!text) return;
  view.text = std::move(*text);
  view.number = true;
}

kit::formula::Value convertFormatArgument(const kit::formula::Value& format) {
  using kit::formula::Value;
  // Arrays are rebuilt with the same shape, and each element is converted recursively.
  if (format.isArray()) {
    const auto& in = format.array();
    kit::formula::Array* out = nullptr;
    Value result = kit::formula::makeArray(in.rows, in.cols, &out);
    for (std::size_t i = 0; i < in.cells.size(); ++i) out->cells[i] = convertFormatArgument(in.cells[i]);
    return result;
  }
  if (!format.isText()) return format;
  const std::string_view code = format.text();
  std::string converted = kit::numfmt::canonicalFromTurkish(code);
  // An unchanged code returns the original value object rather than a new text.
  if (converted == code) return format;
  return Value::text(std::move(converted));
}

bool patchTextFunction(kit::formula::FunctionKind* textKind) {
  if (!textKind) return false;
  auto& markers = textKind->markers;
  // The marker keeps a second call from wrapping again, which would run the conversion twice on
  // each call.
  if (std::find(markers.begin(), markers.end(), kTextPatchMarker) != markers.end()) return false;
  // Captured by value, so the wrapper still reaches the previous implementation after spec.impl is
  // replaced.
  auto calculate = textKind->spec.impl;
  if (!calculate) return false;
  textKind->spec.impl = [calculate](kit::formula::Call& call) -> kit::formula::Value {
    // Only argument 1, the format, is converted, and only when it is present.
    if (call.has(1)) call[1] = convertFormatArgument(call.arg(1));
    return calculate(call);
  };
  markers.emplace_back(kTextPatchMarker);
  return true;
}

std::optional<int> compareTurkish(kit::SortOrder order, const kit::SortItem& a, const kit::SortItem& b) {
  const auto x = sortText(a), y = sortText(b);
  // Missing text on either side, a missing collator or an ICU error returns nullopt, which gives
  // no opinion on the order.
  if (!x || !y) return std::nullopt;
  const icu::Collator* collator = turkishCollator();
  if (!collator) return std::nullopt;
  const std::string p = withoutMarks(*x), q = withoutMarks(*y);
  UErrorCode status = U_ZERO_ERROR;
  const auto r = collator->compareUTF8(icu::StringPiece(p.data(), static_cast<std::int32_t>(p.size())),
                                       icu::StringPiece(q.data(), static_cast<std::int32_t>(q.size())), status);
  if (U_FAILURE(status)) return std::nullopt;
  const int sign = r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  // Descending order negates the collation sign.
  return order == kit::SortOrder::Ascending ? sign : -sign;
}

kit::FillRule turkishSeriesRule() {
  kit::FillRule rule;
  rule.type = "trSeries";
  rule.match = [](const kit::Workbook& book, const kit::Cell& c) { return seriesPlace(book, c).has_value(); };
  rule.continues = [](const kit::Workbook& book, const kit::Cell& prev, const kit::Cell& next) {
    const auto p = seriesPlace(book, prev), n = seriesPlace(book, next);
    // True only when both cells are names in the same list; "Pzt" followed by "Salı" is false,
    // because short and long weekdays are separate lists.
    return p && n && p->list == n->list;
  };
  rule.apply = fillSeries;
  return rule;
}

}  // namespace telvo::locale
