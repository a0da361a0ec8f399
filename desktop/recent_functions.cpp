/*
 * Keeps the names of recently inserted functions as one JSON array string under a single key of a
 * `KeyValueStore`, newest first and at most ten. It serves them through two bridge methods: one
 * reads the list, and the other moves a name to the front and saves.
 */
#include "recent_functions.hpp"

#include "kit/json_util.hpp"

#include <algorithm>

namespace telvo::desktop {

namespace json = boost::json;

namespace {
constexpr std::size_t kKept = 10;
}

std::vector<std::string> readRecentFunctions(shell::KeyValueStore& store) {
  std::vector<std::string> names;
  auto text = store.get(kRecentFunctionsKey);
  // Both the store's result and the value inside it must be present; otherwise the list is empty.
  if (!text || !text.value()) return names;
  boost::system::error_code ec;
  json::value v = json::parse(*text.value(), ec);
  if (ec || !v.is_array()) return names;
  for (const auto& item : v.as_array()) {
    // The cap applies while reading, and entries that are not strings are skipped without
    // counting.
    if (names.size() == kKept) break;
    if (item.is_string()) names.emplace_back(item.as_string());
  }
  return names;
}

std::vector<std::string> recordRecentFunction(shell::KeyValueStore& store, std::string_view name) {
  auto names = readRecentFunctions(store);
  // Removes any earlier copy first: [SUM, AVERAGE, IF] with AVERAGE becomes [AVERAGE, SUM, IF].
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  names.insert(names.begin(), std::string(name));
  if (names.size() > kKept) names.resize(kKept);
  json::array list;
  for (const auto& n : names) list.emplace_back(n);
  (void)store.set(kRecentFunctionsKey, json::serialize(list));
  return names;
}

bridge::BridgeApi::MethodHook recentFunctionMethods(shell::KeyValueStore& store) {
  return [&store](std::string_view method, const json::object& p) -> std::optional<Expected<json::value>> {
    auto reply = [](const std::vector<std::string>& names) {
      json::array list;
      for (const auto& n : names) list.emplace_back(n);
      return Expected<json::value>(json::value(json::object{{"names", std::move(list)}}));
    };
    if (method == "functions.recent") return reply(readRecentFunctions(store));
    if (method == "functions.useRecent") {
      const auto name = kit::stringField(p, "name");
      // A missing or empty name is rejected before anything is stored.
      if (!name || name->empty()) return Expected<json::value>(makeError("invalid-params", "", "functions.useRecent: name"));
      return reply(recordRecentFunction(store, *name));
    }
    // Methods other than these two are not handled here.
    return std::nullopt;
  };
}

}  // namespace telvo::desktop
