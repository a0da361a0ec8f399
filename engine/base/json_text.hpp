#pragma once
// JSON text that every JSON reader accepts. Boost.JSON writes an infinite
// number as "Infinity" and NaN as "NaN", which no reader (the browser's
// JSON.parse, Boost.JSON itself) takes back.

#include <boost/json.hpp>

#include <string>

namespace telvo {

/// True when `value` holds an infinite or NaN number anywhere.
bool hasNonFiniteNumber(const boost::json::value& value);

/// `value` serialized, with every infinite or NaN number written as null.
/// Copies the value only when it holds such a number.
std::string jsonText(const boost::json::value& value);
std::string jsonText(const boost::json::object& object);

}  // namespace telvo
