#pragma once
// Carried references following the structural edits made since capture.

#include "kit/carried.hpp"
#include "kit/side_records.hpp"

#include <cstdint>
#include <functional>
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
/// Column edits inside a table rebuild its column list (new columns get
/// fresh ids and "Sütun1"-style names) and renumber its filter columns, as
/// for a sheet's autoFilter; a query table whose columns change is left out.
/// Nothing when the element or part no longer has a place (every row or
/// column of its range was removed, or its sheet was): the writer leaves it
/// out and reports it.
std::optional<std::string> followEdits(std::string_view path, std::string_view xml, std::string_view ownerSheet,
                                       const kit::CarriedParts& carried);

/// A table part's text (after followEdits) with its tableColumn names taken
/// from its header cells, as Excel requires them to match: column k is named
/// by `headerText(row, col)` of the header row's k-th cell, trimmed, unless
/// that is empty or equals (in Turkish lower case) another column's name in
/// the table, when the column keeps its name. A table without a header row,
/// or whose text cannot be read, stays as it is.
std::string followHeaderCells(std::string_view tableXml,
                              const std::function<std::string(std::int32_t row, std::int32_t col)>& headerText);

/// What a save would leave out, or turn into #REF!, of the carried parts and
/// elements because of the structural edits made since they were captured:
/// one Turkish line each ("Tablo1 tablosu: satırları ya da sütunları silindiği
/// için kaydedilmeyecek."), tables, pivot tables, charts and the sheet
/// elements with ranges. Empty when nothing is lost.
std::vector<std::string> carriedLossList(const kit::SideRecords& records);

}  // namespace telvo::excel
