#pragma once
// Charts floating over a sheet. Each is a JSON record in the "charts" list of
// the sheet's drawings entry (beside the pictures' "data" and "order"):
//   { id, type: column|bar|line|area|pie|doughnut|scatter,
//     from: {row, col, dx, dy}, to: {row, col, dx, dy}   (cells 0-based, offsets in pixels),
//     title?, xTitle?, yTitle?, legend?: b|r|t|l|none, grouping?: clustered|stacked|percentStacked,
//     series: [{ name?, nameRef?, catRef?, valRef?, xRef?, color?, type? (combination part),
//                cache?: {name?, cats: [text], vals: [number|null]} }],
//     part?: the package path of the chart part it was read from, edited?: true once changed here }
// A chart read from a file stays carried byte for byte until it is edited.

#include "kit/commands.hpp"

#include <boost/json.hpp>

#include <string>
#include <string_view>

namespace telvo::kit {

namespace json = boost::json;

class Kit;
class Workbook;
class Worksheet;


/// The charts of a sheet (an empty array when none).
const json::array& sheetCharts(const Workbook& book, std::string_view sheetId);

/// The values a chart draws: `categories` (texts), `series` [{name, values, type?, color?}],
/// read from its references, or from its cache where a reference cannot be read.
json::object chartData(const Workbook& book, const Worksheet& sheet, const json::object& chart);

/// Series for the cells of `range`: the first row is a header when a cell after
/// the first holds text, the first column labels when a data row starts with text.
json::array seriesOfRange(const Workbook& book, const Worksheet& sheet, const CellRange& range);

/// The quoted sheet part of a reference: Sayfa1 or 'Gelir Tablosu'.
std::string sheetRefName(std::string_view name);

void registerChartCommands(Kit& kit);

}  // namespace telvo::kit
