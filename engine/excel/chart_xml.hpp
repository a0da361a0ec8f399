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

/// A kept drawing part with the anchors of its charts made to follow their
/// records: moved or edited ones take the record's corners, ones deleted here
/// (read from the file, `readParts`, and no longer among `charts`) are left out.
/// The text comes back unchanged when no chart of it was touched.
std::string followChartAnchors(const std::string& drawingXml, const std::string& drawingPath, const std::string& relsXml,
                               const json::array& charts, const json::array& readParts);

}  // namespace telvo::excel
