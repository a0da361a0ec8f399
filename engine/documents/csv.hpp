#pragma once
// CSV files: read as a one-sheet workbook whose fields are recognised the
// way typed values are; written as ";"-separated UTF-8 with CR LF and a BOM.

#include "base/expected.hpp"
#include "base/progress.hpp"
#include "kit/workbook.hpp"

#include <boost/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::documents {

namespace json = boost::json;

/// A recognised field: a text kept as typed (`t` 1), or a number (`t` 2)
/// shown with `pattern` when one is given.
struct CsvCell {
  bool text = false;
  double number = 0;
  std::string pattern;
};

/// Recognises one field, or nothing to fall back to plain digits-or-text.
using CsvRecognizer = std::function<std::optional<CsvCell>(std::string_view field)>;

/// Never fails: any text gives a one-sheet workbook (possibly without cells).
/// Lines past the last row, fields past the last column and cells past the
/// workbook budget are left out; `notice` then says so in the user's words
/// (else empty).
/// `progress`, when set, hears how far the lines are read and may stop the
/// read: nothing is returned then.
std::unique_ptr<kit::Workbook> readCsv(std::string_view text, std::string_view workbookName, const CsvRecognizer& recognize = {},
                                       std::string* notice = nullptr, const Progress& progress = {});

/// Warning lines for exporting `sheetId` (the first sheet when empty).
std::vector<std::string> csvLossList(const kit::Workbook& book, std::string_view sheetId = {});

/// The text of one sheet (the first sheet when empty) with `delimiter`; fails
/// when the padded grid of fields would be too large to hold.
Expected<std::string> writeCsv(const kit::Workbook& book, std::string_view delimiter = ";", std::string_view sheetId = {});

/// A number as the shortest text that reads back to it ("." decimal mark;
/// exponent only below 1e-6 and from 1e21 on).
std::string shortestNumber(double x);

}  // namespace telvo::documents
