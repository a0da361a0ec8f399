/*
 * Serializes Boost.JSON values with every infinite or NaN double written as null.
 * hasNonFiniteNumber scans the tree first. Only when it finds one does jsonText copy the value and
 * let nullNonFinite rewrite the copy, so the caller's value is never changed.
 */
#include "base/json_text.hpp"

#include <cmath>

namespace telvo {

namespace json = boost::json;

bool hasNonFiniteNumber(const json::value& v) {
  switch (v.kind()) {
    case json::kind::double_:
      return !std::isfinite(v.get_double());
    case json::kind::array:
      for (const auto& e : v.get_array()) {
        if (hasNonFiniteNumber(e)) return true;
      }
      return false;
    case json::kind::object:
      for (const auto& e : v.get_object()) {
        if (hasNonFiniteNumber(e.value())) return true;
      }
      return false;
    default:
      return false;
  }
}

namespace {

void nullNonFinite(json::value& v) {
  if (v.is_double() && !std::isfinite(v.get_double())) {
    v = nullptr;
  } else if (v.is_array()) {
    for (auto& e : v.get_array()) nullNonFinite(e);
  } else if (v.is_object()) {
    for (auto& e : v.get_object()) nullNonFinite(e.value());
  }
}

}  // namespace

std::string jsonText(const json::value& value) {
  if (!hasNonFiniteNumber(value)) return json::serialize(value);
  json::value copy = value;
  nullNonFinite(copy);
  return json::serialize(copy);
}

std::string jsonText(const json::object& object) {
  for (const auto& e : object) {
    // Checks member by member and converts to a value, which copies it, only on a hit.
    if (hasNonFiniteNumber(e.value())) return jsonText(json::value(object));
  }
  return json::serialize(object);
}

}  // namespace telvo
