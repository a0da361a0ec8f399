#pragma once
// Package-level reading shared by the import and the passthrough readers.

#include "excel/ooxml.hpp"
#include "excel/passthrough.hpp"
#include "excel/zip_package.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace telvo::excel::detail {

/// A `sheet` element of the workbook part with its relationship resolved.
struct SheetRef {
  std::string name, sheetId, state, relId, path, relType;
  bool worksheet() const { return relType.ends_with("/worksheet"); }
};

struct WorkbookInfo {
  std::string path;  ///< usually xl/workbook.xml
  std::string xml;
  std::vector<Relationship> rels;
  std::vector<SheetRef> sheets;
  bool date1904 = false;
};

/// Reads the workbook part and its relationships; nothing when either is missing.
std::optional<WorkbookInfo> readWorkbookInfo(ZipReader& zip);

/// `_xlnm.Print_Area` pieces by sheet position (A1 texts without `$`).
std::map<std::size_t, std::vector<std::string>> printAreasByPosition(const WorkbookInfo& wb);

/// Header/footer pictures of a sheet whose `legacyDrawingHF` has relationship `relId`.
std::optional<json::object> readHfPictures(ZipReader& zip, const std::string& sheetPath, const std::string& relId);

/// Breaks and the header/footer drawing id found in a sheet part's tail.
struct SheetTail {
  json::array rowBreaks, colBreaks;
  std::string legacyDrawingHF;
  std::string codeName;
};

/// A page break (`brk`) record from its attributes: `id`, and `max`, `min`,
/// `man` when given; nothing without a numeric id.
std::optional<boost::json::object> breakRecord(std::string_view attrs);

}  // namespace telvo::excel::detail
