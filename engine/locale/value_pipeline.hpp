#pragma once
// Where the Turkish readings of value_entry.hpp meet the kit: the two entry
// stages around the kit's own recognition, the editor text, the paste hook
// and the normalisation of values written by programs.

#include "kit/extensions.hpp"
#include "kit/kit.hpp"
#include "locale/value_entry.hpp"

#include <memory>
#include <string>
#include <unordered_map>

namespace telvo::locale {

/// Priorities on the kit's after-cell-edit point (its own recognition is at 0).
inline constexpr double kEntryStage1Priority = 5;
inline constexpr double kEntryStage2Priority = -0.5;
/// Priority on the kit's before-cell-edit point.
inline constexpr double kEditorTextPriority = -0.5;

/// The options every stage reads at each call (process-wide, like the paste hook).
void setConversionOptions(const ConversionOptions& options);
void setEditingOptions(const EditingOptions& options);
const ConversionOptions& conversionOptions();
const EditingOptions& editingOptions();

/// Values recognised by stage 1, keyed "workbook|sheet|row|col", taken by stage 2.
using PendingEntries = std::unordered_map<std::string, Recognition>;

/// Stage 1: classifies the committed text, applies automatic decimals, and
/// passes text that must stay text (or that it recognised) on as forced text.
void entryStage1(PendingEntries& pending, const kit::CellEditContext& ctx, kit::json::object& value);
/// Stage 2: writes what stage 1 recognised, then logical words and Turkish values.
void entryStage2(PendingEntries& pending, const kit::CellEditContext& ctx, kit::json::object& value);

/// The Turkish notation of a stored number, date or percentage for the cell
/// editor, chosen so that committing it unchanged gives back the same value;
/// nothing when the kit's own editor text should stand.
std::optional<std::string> turkishEditorText(const kit::Workbook& book, const kit::Cell& cell);

/// The paste hook: the entry classifier under the current conversion options.
std::optional<kit::PasteAnswer> turkishPasteAnswer(std::string_view text);

/// Rewrites the `value` parameter of a set-range-values command: string
/// values the Turkish value parser reads become numbers with their format.
/// Forced text and cells formatted "@" are left alone. Never fails.
void normaliseRangeValues(kit::Kit& kit, kit::json::object& params);

}  // namespace telvo::locale
