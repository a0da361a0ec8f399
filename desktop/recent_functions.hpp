#pragma once
// The functions the user inserted last, kept per user for "En Son Kullanılan".

#include "bridge/api.hpp"
#include "shell/kv_store.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace telvo::desktop {

inline constexpr std::string_view kRecentFunctionsKey = "telvo-recent-functions";

/// The first ten names of a stored JSON array; empty when missing, not an array or unreadable.
std::vector<std::string> readRecentFunctions(shell::KeyValueStore& store);
/// Puts `name` in front (once) and keeps ten; storage failures are ignored.
std::vector<std::string> recordRecentFunction(shell::KeyValueStore& store, std::string_view name);

/// `functions.recent` → {names}; `functions.useRecent` {name} → {names}.
bridge::BridgeApi::MethodHook recentFunctionMethods(shell::KeyValueStore& store);

}  // namespace telvo::desktop
