#pragma once
// A chart drawn as SVG for the print document: the same record and values
// the screen draws, in a plain static form.

#include <boost/json.hpp>

#include <string>

namespace telvo::print {

namespace json = boost::json;

/// SVG of `width` × `height` pixels for a chart record and its values (kit::chartData).
std::string chartSvg(const json::object& chart, const json::object& data, double width, double height);

}  // namespace telvo::print
