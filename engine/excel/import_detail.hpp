#pragma once
// Pieces of the import shared by its translation units.

#include "excel/ooxml.hpp"
#include "kit/workbook.hpp"

#include <boost/json.hpp>

#include <string>
#include <vector>

namespace telvo::excel::detail {

namespace json = boost::json;

/// One cell format of the style sheet, mapped to a snapshot style record.
struct XfInfo {
  json::object style;         ///< may be empty
  bool isDate = false;        ///< its number format shows a date or time
};

struct StyleSheet {
  std::vector<XfInfo> xfs;
  std::vector<json::object> dxfs;  ///< conditional-format styles, already in rule form
};

StyleSheet parseStyles(std::string_view xml);

/// Identifiers dv-1, cf-2 … from one counter per import.
class IdCounter {
 public:
  std::string next(std::string_view prefix);

 private:
  unsigned n_ = 0;
};

}  // namespace telvo::excel::detail
