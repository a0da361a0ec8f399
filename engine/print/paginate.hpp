#pragma once
// Cutting a sheet into pages: print areas, print titles, manual breaks,
// scaling and fitting, page order and comments printed at the end. Lengths
// are CSS pixels at 96 per inch.

#include "print/print_model.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::print {

struct NoteEntry {
  std::string ref, text;
};

struct Page {
  std::string sheetId;
  std::vector<std::int32_t> rows, cols;            ///< indexes on the page, in order
  std::vector<std::int32_t> titleRows, titleCols;  ///< titles repeated on this page
  std::optional<std::vector<NoteEntry>> notes;     ///< a page of comments
};

struct PaginateOptions {
  std::optional<kit::CellRange> area;  ///< replaces the print areas
  bool ignorePrintArea = false;
};

struct Pagination {
  double scale = 1;
  std::vector<Page> pages;
  double paperWidth = 0, paperHeight = 0;  ///< inches, after orientation
  std::vector<kit::CellRange> areas;       ///< the areas that were cut
  std::vector<std::int32_t> manualRows, manualCols;  ///< breaks in force
};

struct BreakStart {
  std::int32_t index = 0;
  bool manual = false;
};

struct PageBreakLayout {
  std::vector<kit::CellRange> areas;
  std::vector<Page> pages;
  std::vector<BreakStart> rowStarts, colStarts;
  std::vector<std::int32_t> manualRows, manualCols;
};

struct PlanEntry {
  Page page;
  const PrintSheetModel* model = nullptr;
  json::object setup;
  double scale = 1;
  int number = 1;       ///< printed page number
  int pageInSheet = 0;  ///< 0-based index within its sheet
  const json::object* pictures = nullptr;  ///< the sheet's header/footer pictures
};

/// A cell or two-corner range ("A1", "$B$2:C9", "Sheet1!A1:B2"); nothing when it does not read as one.
std::optional<kit::CellRange> parseAreaRef(std::string_view text);
/// Valid print areas of a setup's `printArea`, normalised.
std::vector<kit::CellRange> printAreasOf(const json::object& setup);
/// "1:3", "$2:$2", "Sheet1!$1:$1" → 0-based first and last row.
std::optional<std::pair<std::int32_t, std::int32_t>> parseTitleRows(std::string_view text);
/// "A:B", "$A:$A" → 0-based first and last column.
std::optional<std::pair<std::int32_t, std::int32_t>> parseTitleColumns(std::string_view text);

/// Printable width and height in pixels: paper after orientation less both margins, at least half an inch.
std::pair<double, double> printableArea(const json::object& setup);

Pagination paginate(const PrintSheetModel& model, const json::object& setup, const PaginateOptions& options = {});
PageBreakLayout pageBreakLayout(const PrintSheetModel& model, const json::object& setup);

/// Pages of every model in order, numbered on from sheet to sheet. `setupOf`
/// gives a sheet's page setup; the selection is the area when the scope is Selection.
std::vector<PlanEntry> planPrint(const PrintSources& sources, Scope scope,
                                 const std::function<json::object(const std::string& sheetId)>& setupOf, bool ignorePrintArea);

}  // namespace telvo::print
