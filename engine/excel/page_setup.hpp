#pragma once
// Page setup: the normalised record every printing feature reads, the edits
// the user made, and how both are applied to a written sheet.

#include "kit/side_records.hpp"

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit {
class Workbook;
}

namespace telvo::excel {

namespace json = boost::json;

inline constexpr std::string_view kPageSetupEditsResource = kit::kPageSetupEditsResource;
inline constexpr std::string_view kPageSetupResource = kit::kPageSetupResource;

struct Margins {
  double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75, header = 0.3, footer = 0.3;
};

/// The record used when there is no sheet or no file page setup.
json::object defaultPageSetup();

/// File page setup and header/footer (either may be missing) → normalised page setup.
json::object normalisePageSetup(const json::object* filePageSetup, const json::object* fileHeaderFooter);
json::object applyPageSetupEdits(const json::object* filePageSetup, const json::object& edits);
json::object applyHeaderFooterEdits(const json::object* fileHeaderFooter, const json::object& edits);
/// Normalised page setup of a sheet from its passthrough entry and edits, breaks included.
json::object effectivePageSetup(const json::object* entry, const json::object* edits);

/// The merge of a partial record into a sheet's edits (given keys replace old ones).
json::object mergePageSetupEdit(const json::object& edits, const json::object& change);

/// { rowBreaks, colBreaks } after adding or removing breaks at a cell.
json::object addPageBreak(const json::object& setup, long long row, long long col);
json::object removePageBreak(const json::object& setup, long long row, long long col);

Margins marginsOf(const json::object& setup);
/// "normal", "wide", "narrow" or "custom".
std::string matchMarginPreset(const Margins& m);
/// Width and height in inches after orientation.
std::pair<double, double> paperInches(const json::object& setup);
std::vector<std::string> splitPrintAreas(std::string_view text);

/// Edits map (sheet id → partial record) of a snapshot DOM or a workbook;
/// empty when missing or unreadable.
json::object readPageSetupEdits(const json::object& snapshot);
const json::object& readPageSetupEdits(const kit::Workbook& book);
/// An empty map removes the resource.
void writePageSetupEdits(json::object& snapshot, const json::object& edits);
void writePageSetupEdits(kit::Workbook& book, const json::object& edits);

/// What the export writes for one sheet: file page setup, header/footer and row breaks.
struct SheetPageSetup {
  json::object pageSetup;
  json::object headerFooter;
  json::array rowBreaks;  ///< { id, max?, min?, man? }
};
/// Library defaults, then the passthrough entry, then the edits; `firstSheet`
/// (the TELVO_PAGE_SETUP record) only for a sheet with neither.
SheetPageSetup applyPageSetupToSheet(const json::object* entry, const json::object* edits, const json::object* firstSheet);

/// Paper code of the file (9 for A4 …) and back.
int paperCode(std::string_view paper);
std::string paperName(long long code);

}  // namespace telvo::excel
