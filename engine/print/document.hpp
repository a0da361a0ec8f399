#pragma once
// The print document: one HTML document with a section per printed page,
// built from the page plan; the same builder serves printing, PDF output and
// the preview of a single page.

#include "print/paginate.hpp"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::print {

struct HfRun {
  std::string text;
  bool image = false;
  bool bold = false, italic = false, underline = false, strike = false;
  double size = 0;  ///< points; 0 = unset
  std::string font, color;
};

struct HfSections {
  std::vector<HfRun> left, center, right;
  bool empty() const { return left.empty() && center.empty() && right.empty(); }
};

/// Reads a header or footer text with its ampersand codes into runs of the
/// left, center and right sections.
HfSections renderHeaderFooterCodes(std::string_view text, int page, int pages, std::string_view sheetName,
                                   std::string_view fileName, const std::tm& now);

/// Plan positions from..to (1-based, 0 = open end) repeated for the copies,
/// collated or page by page.
std::vector<const PlanEntry*> selectPrintPages(const std::vector<PlanEntry>& plan, int from, int to, int copies, bool collate);

struct DocumentOptions {
  std::string title;     ///< the document's title; "Telvo Diru" when empty
  std::string fileName;  ///< what &F prints
  std::time_t now = 0;   ///< the time of the print
  int pages = 0;         ///< what &N prints: the length of the whole plan
  bool preview = false;
};

/// The HTML print document of the given plan entries, in order.
std::string renderPrintDocument(const std::vector<const PlanEntry*>& entries, const DocumentOptions& options);

}  // namespace telvo::print
