#pragma once
// Rows fetched from a web address (CSV or JSON) and the sheet they land on.

#include <boost/json.hpp>

#include <string_view>
#include <vector>

namespace telvo::kit {

class Kit;

using ImportedRows = std::vector<std::vector<boost::json::value>>;

/// Reads fetched text as JSON (by its content type or its first character)
/// or else as CSV. Cells are numbers, booleans or texts; missing ones are "".
ImportedRows parseImportedText(std::string_view text, std::string_view contentType);

/// `sheet.command.import-rows` {rows}: a new sheet "Web<n>" holding the rows
/// from A1, made active; one undo step.
void registerWebImportCommands(Kit& kit);

}  // namespace telvo::kit
