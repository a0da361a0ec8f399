#pragma once
// Installs the Turkish behaviour of value entry, display, sorting and series
// into a kit. The application calls installTurkishLocale once at startup and
// the option setters after every settings change.

#include "kit/kit.hpp"
#include "locale/turkish_display.hpp"
#include "locale/value_entry.hpp"
#include "locale/value_pipeline.hpp"

#include <vector>

namespace telvo::locale {

struct TurkishLocaleOptions {
  ConversionOptions conversion;
  EditingOptions editing;
};

/// Registers, in order: the normalisation of set-range-values, the tr-TR
/// number locale with the cell display (priority 1), the two entry stages
/// (5 and −0.5), the editor text (−0.5), the paste hook, the Turkish sort
/// comparison and the day and month series (900). Disposing the returned
/// subscriptions removes all of it. The TEXT() patch is separate
/// (patchTextFunction), as it needs the formula engine.
[[nodiscard]] std::vector<kit::Subscription> installTurkishLocale(kit::Kit& kit, const TurkishLocaleOptions& options = {});

}  // namespace telvo::locale
