#pragma once
// The editing options that bend the grid's fixed behaviour: where Enter
// moves, and whether the fill handle and cell dragging work. A watcher sees
// every command before it runs and cancels it, lets it run, or cancels it and
// issues a changed one on the next turn of the event loop.

#include "kit/kit.hpp"

#include <functional>
#include <string>

namespace telvo::locale {

struct EditingWatchOptions {
  bool enterMove = true;
  std::string enterDirection = "down";  ///< down, right, up, left
  bool fillHandle = true;
  bool dragOverwriteWarn = true;
};

/// Asks the user whether a drop may overwrite filled cells; calls `yes` only on a yes.
using AskOverwrite = std::function<void(std::function<void()> yes)>;

/// Runs a task on the next turn of the event loop.
using PostTask = std::function<void(std::function<void()>)>;

[[nodiscard]] kit::Subscription installCommandWatcher(kit::Kit& kit, std::function<EditingWatchOptions()> options, PostTask post,
                                                       AskOverwrite ask = {});

}  // namespace telvo::locale
