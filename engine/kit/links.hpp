#pragma once
// Hyperlinks of cells: a linked cell holds rich text whose one custom range
// carries the address ("https://…", "mailto:…", or "#Sayfa!A1" inside the
// workbook). Excel files read and write them through the same record.

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace telvo::kit {

class Kit;
class Workbook;
struct Cell;

/// The rich-text document of a cell showing `text` linked to `url`.
boost::json::object hyperlinkDocument(std::string_view text, std::string_view url);

/// The address a cell links to, or nothing.
std::optional<std::string> cellLink(const Workbook& book, const Cell& cell);

/// Registers "sheet.command.set-hyperlink" (address, label; the active cell
/// or row/col): the cell shows the label, or the address when the label is
/// empty, and links to the address. An empty address is refused.
void registerLinkCommands(Kit& kit);

}  // namespace telvo::kit
