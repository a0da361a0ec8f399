#pragma once
// Chart parts (c:chartSpace) read into the kit's chart record and written
// from it. Reading keeps what is drawn: plot types, series with their
// references and cached values, titles, axis titles, legend and colours.

#include <boost/json.hpp>

#include <string>
#include <string_view>

namespace telvo::excel {

namespace json = boost::json;

/// The record of a chart part (without id and anchor); an empty object when
/// the part holds no plot the program draws.
json::object chartFromXml(std::string_view xml);

/// A chart part for the record; `data` (kit::chartData) fills the caches.
std::string chartToXml(const json::object& chart, const json::object& data);

/// The xdr anchor of a chart frame for the record's from/to (pixels → EMU).
std::string chartAnchorXml(const json::object& chart, int frameId, std::string_view rid);

}  // namespace telvo::excel
