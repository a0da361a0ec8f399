#pragma once
// Carried references following the structural edits made since capture.

#include "kit/carried.hpp"
#include "kit/side_records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::excel {

/// The carried XML text `xml` — a part at `path` ("xl/tables/table1.xml"), or
/// a sheet/workbook element whose `path` is its local name ("autoFilter",
/// "extLst" …) — with its references moved by `carried.edits` in order:
/// ranges, sqref lists, formulas (sheet-qualified ones by the sheet names,
/// renames included) and drawing anchors; `path` "vml" is a shape of a
/// sheet's legacy VML drawing (CarriedParts::vml), whose x:Anchor follows. `ownerSheet` is the sheet id the
/// unqualified references belong to (empty for workbook-level texts).
/// Nothing when the element or part no longer has a place (every row or
/// column of its range was removed, or its sheet was): the writer leaves it
/// out and reports it.
std::optional<std::string> followEdits(std::string_view path, std::string_view xml, std::string_view ownerSheet,
                                       const kit::CarriedParts& carried);

/// What a save would leave out, or turn into #REF!, of the carried parts and
/// elements because of the structural edits made since they were captured:
/// one Turkish line each ("Tablo1 tablosu: satırları ya da sütunları silindiği
/// için kaydedilmeyecek."), tables, pivot tables, charts and the sheet
/// elements with ranges. Empty when nothing is lost.
std::vector<std::string> carriedLossList(const kit::SideRecords& records);

}  // namespace telvo::excel
