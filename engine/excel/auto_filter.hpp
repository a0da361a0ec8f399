#pragma once
// A sheet's autoFilter element and the kit's AutoFilter model. The element is
// read in its carried form (style indexes as "@@dxf:…@@" placeholders, see
// sheet_elements.hpp) and written back in the same form; each filterColumn
// keeps the text it came with until its criterion changes, so criteria the
// model does not know survive a round trip.

#include "kit/filter.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace telvo::kit {
class Worksheet;
}

namespace telvo::excel::detail {

/// The model of a captured autoFilter; nothing when it has no usable range.
std::optional<kit::SheetFilter> filterFromXml(std::string_view carriedXml);
/// The autoFilter element for `filter`, in carried form.
std::string filterToXml(const kit::SheetFilter& filter);
/// Rows the file hid inside a filter with criteria are the filter's rows.
void adoptFilteredRows(kit::Worksheet& sheet, const kit::SheetFilter& filter);

}  // namespace telvo::excel::detail
