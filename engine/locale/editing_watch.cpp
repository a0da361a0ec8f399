/*
 * Installs a before-execute hook that applies the editing options to three grid commands:
 * auto-fill, range move and Enter selection moves. The options are read again for every command.
 * Returning false cancels a command. When a changed command is needed, the hook copies the params
 * and sets the reissue marker so the copy passes through untouched. It then runs the copy through
 * post, or through ask after the user says yes.
 */
#include "locale/editing_watch.hpp"

#include "kit/json_util.hpp"

namespace telvo::locale {

namespace {

/// The grid's directions arrive as words or as numbers (0 up, 1 right, 2 down, 3 left).
std::string directionOf(const boost::json::value* v) {
  if (!v) return {};
  if (v->is_string()) return std::string(v->get_string());
  // The number is truncated, so 2.7 reads as 2 ("down").
  if (auto n = kit::asNumber(v)) {
    switch (static_cast<int>(*n)) {
      case 0: return "up";
      case 1: return "right";
      case 2: return "down";
      case 3: return "left";
      default: return {};
    }
  }
  return {};
}

// "right" and any unknown word both give "left".
std::string opposite(const std::string& d) {
  if (d == "down") return "up";
  if (d == "up") return "down";
  if (d == "left") return "right";
  return "left";
}

// The key counts as Enter when keycode is the string "Enter" or the number 13.
bool isEnter(const boost::json::object& params) {
  const auto* k = params.if_contains("keycode");
  if (!k) return false;
  if (k->is_string()) return k->get_string() == "Enter";
  auto n = kit::asNumber(k);
  return n && *n == 13;
}

/// A drop onto cells that hold data outside the dragged block.
bool dropOverwrites(kit::Kit& kit, const boost::json::object& params) {
  // Uses the sheet named by subUnitId, falling back to the active sheet. Any missing piece means
  // no overwrite.
  auto* book = kit.resolveWorkbook(params);
  if (!book) return false;
  kit::Worksheet* sheet = nullptr;
  if (auto id = kit::stringField(params, "subUnitId")) sheet = book->sheetById(*id);
  if (!sheet) sheet = book->activeSheet();
  auto from = kit::rangeFromJson(params.if_contains("fromRange"));
  auto to = kit::rangeFromJson(params.if_contains("toRange"));
  return sheet && from && to && kit::moveOverwrites(*sheet, *from, *to);
}

}  // namespace

kit::Subscription installCommandWatcher(kit::Kit& kit, std::function<EditingWatchOptions()> options, PostTask post, AskOverwrite ask) {
  return kit.onBeforeCommandExecute([&kit, options = std::move(options), post = std::move(post), ask = std::move(ask)](std::string_view id,
                                                                                                                    boost::json::object& params) {
    // The hook's own reissued commands pass through, so they are not intercepted again.
    if (kit::isReissued(params)) return true;
    const EditingWatchOptions o = options();
    if (id == "sheet.command.auto-fill") return o.fillHandle;
    if (id == "sheet.command.move-range") {
      if (!o.fillHandle) return false;
      // Without the warning, without an ask callback, or when nothing would be overwritten, the
      // drag runs as given.
      if (!o.dragOverwriteWarn || !ask || !dropOverwrites(kit, params)) return true;
      boost::json::object again = params;
      again[kit::kReissueMarker] = true;
      ask([&kit, again]() mutable { (void)kit.executeCommand("sheet.command.move-range", std::move(again)); });
      return false;
    }
    if (id != "sheet.command.move-selection-enter-tab" || !isEnter(params)) return true;
    if (!o.enterMove) return false;
    const std::string asked = directionOf(params.if_contains("direction"));
    // An "up" request flips the configured direction; with enterDirection "right", it becomes
    // "left".
    const std::string wanted = asked == "up" ? opposite(o.enterDirection) : o.enterDirection;
    auto* book = kit.resolveWorkbook(params);
    auto* sheet = book ? book->activeSheet() : nullptr;
    // Backward moves from a single cell or from exactly one merged area run as a plain
    // move-selection instead.
    if ((wanted == "up" || wanted == "left") && sheet && sheet->selection().ranges.size() == 1) {
      const auto& r = sheet->selection().ranges.front();
      const auto* merged = sheet->mergeAt(r.startRow, r.startColumn);
      if (r.isSingleCell() || (merged && *merged == r)) {
        boost::json::object move{{"direction", wanted}};
        if (const auto* unit = params.if_contains("unitId")) move["unitId"] = *unit;
        post([&kit, move]() mutable { (void)kit.executeCommand("sheet.command.move-selection", std::move(move)); });
        return false;
      }
    }
    // Any other changed direction is reissued as the Enter command with the new direction.
    if (wanted != asked) {
      boost::json::object again = params;
      again["direction"] = wanted;
      again[kit::kReissueMarker] = true;
      post([&kit, again]() mutable { (void)kit.executeCommand("sheet.command.move-selection-enter-tab", std::move(again)); });
      return false;
    }
    return true;
  });
}

}  // namespace telvo::locale
