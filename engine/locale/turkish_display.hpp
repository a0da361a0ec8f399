#pragma once
// Turkish notation on screen and in the grid's services: every number and
// logical value rendered in tr-TR, TEXT() accepting Turkish format codes,
// Turkish alphabetical sorting and the day and month series of the fill handle.

#include "kit/extensions.hpp"
#include "kit/formula/function.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace telvo::locale {

/// Priority of the Turkish cell display: after the kit's own rendering (10).
inline constexpr double kDisplayPriority = 1;
/// Priority of the Turkish day and month series among the fill rules.
inline constexpr double kSeriesPriority = 900;
/// Marker set on the TEXT executor kind once its format argument is converted.
inline constexpr std::string_view kTextPatchMarker = "__telvoTrFormat";

/// Adds the Turkish locale to the number-format engine under "tr-TR" unless
/// the engine already answers for it.
void registerTurkishNumberLocale();

/// Renders numbers and logical values of a cell in tr-TR, through a cache of
/// at most 50000 (value, pattern) pairs emptied when full. Cells formatted
/// "@", forced text, rich text and non-numeric cells keep the kit's view.
class TurkishDisplay {
 public:
  static constexpr std::size_t kCacheLimit = 50000;
  void operator()(const kit::CellViewContext& ctx, kit::CellView& view);
  std::size_t cacheSize() const { return cache_.size(); }

 private:
  std::optional<std::string> render(double value, std::string_view pattern);
  std::unordered_map<std::string, std::optional<std::string>> cache_;
  std::string key_;
};

/// The TEXT format argument with Turkish codes turned canonical: arrays
/// element by element; texts only when the conversion changes them; other
/// values as they are.
kit::formula::Value convertFormatArgument(const kit::formula::Value& format);

/// Makes the TEXT executor kind (and so every alias of it, METNEÇEVİR too)
/// convert its format argument before calculating. False, doing nothing, for
/// a missing kind or one that already carries kTextPatchMarker.
bool patchTextFunction(kit::formula::FunctionKind* textKind);

/// Turkish comparison of two text cells for sorting (collation `tr` at base
/// strength, "-" and "'" ignored); no opinion unless both cells hold text.
std::optional<int> compareTurkish(kit::SortOrder order, const kit::SortItem& a, const kit::SortItem& b);

/// The `trSeries` fill rule: Turkish day and month names and abbreviations.
kit::FillRule turkishSeriesRule();

}  // namespace telvo::locale
