// Commands on a sheet's conditional formats. Every change replaces the
// sheet's rule list through one mutation whose inverse holds the list before.

#include "kit/cond_format.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"

#include <algorithm>

namespace telvo::kit {

namespace {

Error badParams(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }

json::array listJson(const std::vector<ConditionalFormat>& list) {
  json::array out;
  for (const auto& f : list) out.push_back(toJson(f));
  return out;
}

std::vector<ConditionalFormat> listFrom(const json::value* v) {
  std::vector<ConditionalFormat> out;
  if (!v || !v->is_array()) return out;
  for (const auto& e : v->get_array()) {
    if (e.is_object()) out.push_back(conditionalFormatFromJson(e.get_object()));
  }
  return out;
}

void reportRanges(const Workbook& book, const std::string& sheetId, const std::vector<ConditionalFormat>& list, ChangeSet& changes) {
  for (const auto& f : list) {
    for (const auto& r : rangesFromJson(f.rest.if_contains("ranges"))) changes.push_back(Change{book.id(), sheetId, r, false});
  }
}

// Builds the rule list from "rules" and stores it, or erases the sheet's key when the list is
// empty. It returns the inverse under the same mutation id, carrying the list as it was before.
// Ranges of both the old and the new list are reported, so cells that lose a format are drawn
// again as well as cells that gain one.
Expected<Mutation> setRules(Workbook& book, const Mutation& m, ChangeSet& changes) {
  const auto sheetId = stringField(m.params, "subUnitId");
  if (!sheetId || !book.sheetById(*sheetId)) return makeError("no-sheet", "", "set-conditional-rules: subUnitId");
  auto& all = book.sideRecords().conditionalFormats;
  const std::string id(*sheetId);
  std::vector<ConditionalFormat> before;
  // Copied before `all` is written, so the inverse still holds the previous rules after the
  // assignment below.
  if (auto it = all.find(id); it != all.end()) before = it->second;
  auto next = listFrom(m.params.if_contains("rules"));
  reportRanges(book, id, before, changes);
  reportRanges(book, id, next, changes);
  if (next.empty()) all.erase(id);
  else all[id] = std::move(next);
  Mutation inverse{m.id, {{"unitId", book.id()}, {"subUnitId", id}, {"rules", listJson(before)}}, nullptr};
  // Once its rules are edited the sheet's list is the whole truth: the rules
  // carried from the file as written give way (and come back on undo).
  auto& pass = book.sideRecords().passthrough;
  if (pass && pass->carried) {
    if (auto it = pass->carried->sheets.find(id); it != pass->carried->sheets.end()) {
      auto& elements = it->second;
      json::array removed;
      for (std::size_t i = 0; i < elements.size();) {
        if (elements[i].name == "conditionalFormatting") {
          // The index is the element's position in the list before any removal. Example: [A, cf,
          // B, cf] records 1, then 2 + 1 = 3. Restoring in that order rebuilds it: inserting at 1
          // gives [A, cf, B], and inserting at 3 gives [A, cf, B, cf].
          removed.push_back(json::object{{"index", i + removed.size()}, {"xml", elements[i].xml}});
          elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
      // The inverse restores these elements on undo. When the inverse runs, the loop above takes
      // them out again and records them, so a redo removes them once more.
      if (!removed.empty()) inverse.params["restoreCarried"] = std::move(removed);
    }
  }
  // Runs after the removal above, so elements restored by an undo stay in place and are not taken
  // straight back out.
  if (const auto* restore = m.params.if_contains("restoreCarried"); restore && restore->is_array()) {
    if (!pass) pass.emplace();
    if (!pass->carried) pass->carried.emplace();
    auto& elements = pass->carried->sheets[id];
    for (const auto& r : restore->get_array()) {
      if (!r.is_object()) continue;
      // A missing or negative index becomes 0. An index past the end is clamped to the end by the
      // min below.
      const auto at = static_cast<std::size_t>(std::max(0.0, numberField(r.get_object(), "index").value_or(0)));
      CarriedElement el{"conditionalFormatting", std::string(stringField(r.get_object(), "xml").value_or(""))};
      elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(std::min(at, elements.size())), std::move(el));
    }
  }
  return inverse;
}

// Returns a copy. Commands edit it and hand the whole list to `apply`; the stored list changes
// only through the mutation.
std::vector<ConditionalFormat> current(const Workbook& book, const std::string& sheetId) {
  const auto& all = book.sideRecords().conditionalFormats;
  const auto it = all.find(sheetId);
  return it == all.end() ? std::vector<ConditionalFormat>{} : it->second;
}

// Goes through the mutation, not a direct write, so every command gets an inverse for undo.
Status apply(CommandContext& ctx, const Worksheet& sheet, const std::vector<ConditionalFormat>& list) {
  return ctx.apply(Mutation{"sheet.mutation.set-conditional-rules",
                            {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet.id()}, {"rules", listJson(list)}}, nullptr});
}

// Starts at the workbook-wide rule count plus one and counts up until no rule on any sheet has
// that cfId. Example: two rules with ids cf-u1 and cf-u3 try cf-u3, which is taken, then settle on
// cf-u4.
std::string freshId(const Workbook& book) {
  std::size_t n = 0;
  for (const auto& [sheet, list] : book.sideRecords().conditionalFormats) n += list.size();
  for (;; ++n) {
    const std::string id = "cf-u" + std::to_string(n + 1);
    bool used = false;
    for (const auto& [sheet, list] : book.sideRecords().conditionalFormats) {
      for (const auto& f : list) {
        if (const auto* v = f.rest.if_contains("cfId"); v && v->is_string() && v->get_string() == id) used = true;
      }
    }
    if (!used) return id;
  }
}

// A single "range" wins over "ranges". A present but empty or unreadable "ranges" gives no ranges
// rather than the selection. The selection is used only when neither key is present.
std::vector<CellRange> targetRanges(const json::object& p, const Worksheet& sheet) {
  if (auto r = rangeFromJson(p.if_contains("range"))) return {*r};
  if (p.contains("ranges")) return rangesFromJson(p.if_contains("ranges"));
  return sheet.selection().ranges;
}

/// A rule entry from the parameters: its rule record, ranges (the selection
/// when missing) and stop-if-true.
std::optional<ConditionalFormat> entryFrom(const json::object& p, const Worksheet& sheet) {
  const auto* rule = p.if_contains("rule");
  if (!rule || !rule->is_object()) return std::nullopt;
  json::object entry;
  // Either {rule: entry} (an entry with its own rule record) or {rule: record}.
  if (rule->get_object().contains("rule")) entry = rule->get_object();
  else entry["rule"] = rule->get_object();
  if (!entry.contains("ranges")) {
    json::array ranges;
    for (const auto& r : targetRanges(p, sheet)) ranges.push_back(rangeToJson(r));
    entry["ranges"] = std::move(ranges);
  }
  // An entry that ends up with no readable range is rejected, so no rule is stored without cells.
  if (rangesFromJson(entry.if_contains("ranges")).empty()) return std::nullopt;
  if (!entry.contains("stopIfTrue")) entry["stopIfTrue"] = false;
  auto f = conditionalFormatFromJson(std::move(entry));
  // A record with no type is rejected as well.
  if (!f.rule || !f.rule->type) return std::nullopt;
  return f;
}

// Finds the first entry whose cfId is that string, or returns −1. Entries without a string cfId
// never match.
std::ptrdiff_t indexOf(const std::vector<ConditionalFormat>& list, std::string_view cfId) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (const auto* v = list[i].rest.if_contains("cfId"); v && v->is_string() && v->get_string() == cfId) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

/// The parts of `r` outside `cut`, as at most four rectangles.
std::vector<CellRange> subtract(const CellRange& r, const CellRange& cut) {
  // The top and bottom bands span the full width of `r`. The side pieces span only the rows shared
  // with `cut`, so no two pieces overlap. Example: rows 0–9 and cols 0–9 minus rows 3–4 and cols
  // 2–5 gives rows 0–2 full width, rows 5–9 full width, rows 3–4 cols 0–1 and rows 3–4 cols 6–9.
  // When `cut` covers `r` the result is empty.
  if (!r.intersects(cut)) return {r};
  std::vector<CellRange> out;
  if (r.startRow < cut.startRow) out.push_back({r.startRow, r.startColumn, cut.startRow - 1, r.endColumn});
  if (r.endRow > cut.endRow) out.push_back({cut.endRow + 1, r.startColumn, r.endRow, r.endColumn});
  const std::int32_t top = std::max(r.startRow, cut.startRow), bottom = std::min(r.endRow, cut.endRow);
  if (r.startColumn < cut.startColumn) out.push_back({top, r.startColumn, bottom, cut.startColumn - 1});
  if (r.endColumn > cut.endColumn) out.push_back({top, cut.endColumn + 1, bottom, r.endColumn});
  return out;
}

// Declares `sheetPtr`, `sheet` and `list` in the calling lambda's scope and returns an error from
// it when no sheet matches the parameters.
#define TELVO_CF_SHEET(ctx, params)                                     \
  Worksheet* sheetPtr = ctx.sheet(params);                              \
  if (!sheetPtr) return makeError("no-sheet", "", "no sheet");          \
  Worksheet& sheet = *sheetPtr;                                         \
  auto list = current(ctx.workbook(), sheet.id())

}  // namespace

void registerConditionalFormatCommands(Kit& kit) {
  kit.registerMutation("sheet.mutation.set-conditional-rules", setRules);

  // A new rule goes first: the highest priority, as a rule made last is what the user sees.
  kit.registerCommand("sheet.command.add-conditional-rule", [](CommandContext& ctx, json::object& p) -> Status {
    TELVO_CF_SHEET(ctx, p);
    auto entry = entryFrom(p, sheet);
    if (!entry) return badParams("add-conditional-rule: rule");
    // A cfId already given in the parameters is kept as it is.
    if (!entry->rest.contains("cfId")) entry->rest["cfId"] = freshId(ctx.workbook());
    list.insert(list.begin(), std::move(*entry));
    return apply(ctx, sheet, list);
  });
  kit.registerCommand("sheet.command.set-conditional-rule", [](CommandContext& ctx, json::object& p) -> Status {
    TELVO_CF_SHEET(ctx, p);
    const auto at = indexOf(list, stringField(p, "cfId").value_or(""));
    if (at < 0) return badParams("set-conditional-rule: cfId");
    auto entry = entryFrom(p, sheet);
    if (!entry) return badParams("set-conditional-rule: rule");
    // The rule keeps its existing cfId, and any cfId in the new entry is overwritten. `at`
    // succeeds because `indexOf` matched on this key.
    entry->rest["cfId"] = list[static_cast<std::size_t>(at)].rest.at("cfId");
    list[static_cast<std::size_t>(at)] = std::move(*entry);
    return apply(ctx, sheet, list);
  });
  kit.registerCommand("sheet.command.delete-conditional-rule", [](CommandContext& ctx, json::object& p) -> Status {
    TELVO_CF_SHEET(ctx, p);
    const auto at = indexOf(list, stringField(p, "cfId").value_or(""));
    if (at < 0) return badParams("delete-conditional-rule: cfId");
    list.erase(list.begin() + at);
    return apply(ctx, sheet, list);
  });
  kit.registerCommand("sheet.command.move-conditional-rule", [](CommandContext& ctx, json::object& p) -> Status {
    TELVO_CF_SHEET(ctx, p);
    const auto at = indexOf(list, stringField(p, "cfId").value_or(""));
    const auto to = numberField(p, "index");
    if (at < 0 || !to) return badParams("move-conditional-rule: cfId, index");
    // `list` is not empty here because `at` matched, so size − 1 cannot wrap. `dest` is the rule's
    // position in the final list. Example: with three rules, index 7 clamps to 2, the last place.
    const auto dest = static_cast<std::ptrdiff_t>(std::clamp(*to, 0.0, static_cast<double>(list.size() - 1)));
    // Returns without a mutation, so no undo step is recorded.
    if (dest == at) return Status{};
    auto moving = std::move(list[static_cast<std::size_t>(at)]);
    list.erase(list.begin() + at);
    list.insert(list.begin() + dest, std::move(moving));
    return apply(ctx, sheet, list);
  });
  // Rules lose the selected cells; a rule left without cells goes.
  kit.registerCommand("sheet.command.clear-range-conditional-rule", [](CommandContext& ctx, json::object& p) -> Status {
    TELVO_CF_SHEET(ctx, p);
    const auto cuts = targetRanges(p, sheet);
    bool changed = false;
    std::vector<ConditionalFormat> kept;
    for (auto& f : list) {
      auto ranges = rangesFromJson(f.rest.if_contains("ranges"));
      // Every cut is applied to the pieces left by the previous cuts.
      for (const auto& cut : cuts) {
        std::vector<CellRange> next;
        for (const auto& r : ranges) {
          auto parts = subtract(r, cut);
          // A range counts as unchanged only when subtraction gives back exactly that range.
          changed = changed || parts.size() != 1 || !(parts[0] == r);
          next.insert(next.end(), parts.begin(), parts.end());
        }
        ranges = std::move(next);
      }
      // A rule whose cells were all cleared is dropped from the list.
      if (ranges.empty()) continue;
      json::array out;
      for (const auto& r : ranges) out.push_back(rangeToJson(r));
      f.rest["ranges"] = std::move(out);
      kept.push_back(std::move(f));
    }
    // When no rule lost a cell, no mutation is applied and nothing enters the undo history.
    if (!changed) return Status{};
    return apply(ctx, sheet, kept);
  });
  kit.registerCommand("sheet.command.clear-worksheet-conditional-rule", [](CommandContext& ctx, json::object& p) -> Status {
    TELVO_CF_SHEET(ctx, p);
    // An already empty list applies nothing, so no empty undo step is recorded.
    if (list.empty()) return Status{};
    return apply(ctx, sheet, {});
  });
}

}  // namespace telvo::kit
