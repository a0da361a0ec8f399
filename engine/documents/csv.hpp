#pragma once
// CSV files: read as a one-sheet workbook whose fields are recognised the
// way typed values are; written as ";"-separated UTF-8 with CR LF and a BOM.

#include <boost/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::documents {

namespace json = boost::json;

/// Recognises one field: the cell record to store ({v, t, s}), or nothing to
/// fall back to plain digits-or-text.
using CsvRecognizer = std::function<std::optional<json::object>(std::string_view field)>;

/// Never fails: any text gives a snapshot (possibly without cells).
json::object readCsv(std::string_view text, std::string_view workbookName, const CsvRecognizer& recognize = {});

/// Warning lines for exporting `sheetId` (the first sheet when empty).
std::vector<std::string> csvLossList(const json::object& snapshot, std::string_view sheetId = {});

/// The text of one sheet (the first sheet when empty) with `delimiter`.
std::string writeCsv(const json::object& snapshot, std::string_view delimiter = ";", std::string_view sheetId = {});

/// A number as the shortest text that reads back to it ("." decimal mark;
/// exponent only below 1e-6 and from 1e21 on).
std::string shortestNumber(double x);

/// Replaces invalid UTF-8 sequences by U+FFFD.
std::string sanitiseUtf8(std::string_view bytes);

}  // namespace telvo::documents
