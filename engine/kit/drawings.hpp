#pragma once
// Pictures over a sheet, kept in the workbook's drawing records.

#include <boost/json.hpp>

#include <string_view>

namespace telvo::kit {

class Kit;
class Workbook;

/// The sheet's pictures in stacking order: {id, from, to, width, height[, source]}.
boost::json::array drawingList(const Workbook& book, std::string_view sheetId, bool withSources);

/// Whether the sheet's drawing part came from the file and is written back as it was (it holds
/// shapes or charts the kit does not model): pictures and charts cannot be added to it or moved in it.
bool drawingKeptFromFile(const Workbook& book, std::string_view sheetId);

void registerDrawingCommands(Kit& kit);

}  // namespace telvo::kit
