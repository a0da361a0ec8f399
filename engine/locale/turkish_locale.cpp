/*
 * Wires every Turkish hook into a kit and returns the subscriptions that undo them. It stores the
 * options first, then adds the command normaliser, the number locale with the display, the two
 * entry stages, the editor text, the global paste hook, the sort comparator and the series rule.
 * Shared state lives in shared_ptr objects captured by the hooks.
 */
#include "locale/turkish_locale.hpp"

#include "kit/extensions.hpp"

#include <memory>

namespace telvo::locale {

std::vector<kit::Subscription> installTurkishLocale(kit::Kit& kit, const TurkishLocaleOptions& options) {
  setConversionOptions(options.conversion);
  setEditingOptions(options.editing);
  std::vector<kit::Subscription> subs;
  // The hook reaches the kit through this raw pointer, so the kit must outlive the subscription.
  kit::Kit* k = &kit;
  subs.push_back(kit.onBeforeCommandExecute([k](std::string_view id, kit::json::object& params) {
    if (id == "sheet.command.set-range-values") normaliseRangeValues(*k, params);
    // Returns true for every command; only the params of set-range-values are rewritten.
    return true;
  }));

  registerTurkishNumberLocale();
  // Shared so that every copy of the lambda uses one display and one cache.
  auto display = std::make_shared<TurkishDisplay>();
  subs.push_back(kit.extensions().addDisplayInterceptor(
      kDisplayPriority, [display](const kit::CellViewContext& ctx, kit::CellView& view) { (*display)(ctx, view); }));

  // Both entry stages capture the same PendingEntries, so what stage 1 records reaches stage 2.
  auto pending = std::make_shared<PendingEntries>();
  subs.push_back(kit.addCellEditInterceptor(
      kEntryStage1Priority, [pending](const kit::CellEditContext& ctx, kit::json::object& v) { entryStage1(*pending, ctx, v); }));
  subs.push_back(kit.addCellEditInterceptor(
      kEntryStage2Priority, [pending](const kit::CellEditContext& ctx, kit::json::object& v) { entryStage2(*pending, ctx, v); }));
  subs.push_back(kit.extensions().addEditorTextInterceptor(kEditorTextPriority, [](const kit::CellViewContext& ctx, std::string& text) {
    if (auto t = turkishEditorText(ctx.book, ctx.cell)) text = std::move(*t);
  }));
  kit::setPasteHook(turkishPasteAnswer);
  // The paste hook is global, so this subscription resets it to empty when disposed.
  subs.emplace_back([] { kit::setPasteHook({}); });

  subs.push_back(kit.extensions().addSortComparator(compareTurkish));
  subs.push_back(kit.extensions().addFillRule(kSeriesPriority, turkishSeriesRule()));
  return subs;
}

}  // namespace telvo::locale
