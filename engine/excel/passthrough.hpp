#pragma once
// What an Excel package holds beyond the cells: the passthrough record that
// travels in the snapshot, and the package-level readers and post-processors
// that take those parts out of a file and put them back.

#include "base/expected.hpp"
#include "kit/side_records.hpp"

#include <boost/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit {
class Workbook;
}

namespace telvo::excel {

namespace json = boost::json;

inline constexpr std::string_view kPassthroughResource = kit::kPassthroughResource;
inline constexpr std::string_view kPythonNamespace = "urn:telvo:grid:python:1";

/// Print parts of one sheet read from the package.
struct SheetPrintParts {
  std::vector<std::string> printAreas;
  json::array rowBreaks, colBreaks;  ///< { id, max?, min?, man? }
  std::optional<json::object> hf;    ///< { vml, rels?, media }
};

/// Print areas, breaks and header/footer pictures by sheet name. Never fails.
std::map<std::string, SheetPrintParts> readSheetPrintParts(std::string_view bytes);

/// What a package holds at workbook level beyond the cells.
struct PackageExtras {
  json::object record;                 ///< code names (by sheet name), external links, Python
  std::optional<kit::VbaProject> vba;  ///< the VBA project, its bytes as in the package
};
/// The VBA project, code names, external links and the Python part, or
/// nothing when the package has none of them.
Expected<std::optional<PackageExtras>> readPackageExtras(std::string_view bytes);

struct FontSpec {
  std::string name;
  double size = 0;
};
/// The first font of the style sheet, or nothing (also on any failure).
std::optional<FontSpec> readDefaultFont(std::string_view bytes);

/// The sheet's passthrough entry, or nothing when it would be empty.
std::optional<json::object> makePassthroughSheetEntry(const json::object* pageSetup, const json::object* headerFooter,
                                                       const SheetPrintParts* parts);

/// Input of writeSheetPrintParts for one sheet.
struct SheetPrintOutput {
  std::vector<std::string> printAreas;
  std::vector<long long> colBreaks;
  std::optional<json::object> hf;
};

/// Post-processors: each returns new package bytes.
Expected<std::string> writeDefaultFont(std::string_view bytes, const FontSpec& font);
Expected<std::string> writeSheetPrintParts(std::string_view bytes, const std::map<std::string, SheetPrintOutput>& sheets);
/// `extras` may hold the VBA project as {"bin": Base64 …}; fails when that is not Base64.
Expected<std::string> writePackageExtras(std::string_view bytes, const json::object& extras);

/// The record from a snapshot DOM's resources; nothing when missing or malformed.
std::optional<json::object> readPassthrough(const json::object& snapshot);
/// Replaces the resource; removes it when the record is empty.
void writePassthrough(json::object& snapshot, const std::optional<json::object>& record);

std::optional<std::string> passthroughPythonCode(const std::optional<json::object>& record);
std::optional<json::object> withPythonCode(const std::optional<json::object>& record, std::string_view code);
/// CR LF and lone CR become LF; control characters other than tab and line feed are removed.
std::string normaliseCode(std::string_view code);

/// Header/footer pictures for printing: shape id → { src (data URL), w, h in points }.
json::object readHeaderFooterPictures(const json::object& hf);

/// What the carried parts of an opened file hold that a save writes back.
struct PivotSummary {
  std::size_t pivots = 0;   ///< pivot table parts still placed
  std::size_t slicers = 0;  ///< slicer and timeline parts still placed
  std::size_t dropped = 0;  ///< carried parts that lost their place and are left out
};
PivotSummary pivotSummary(const kit::SideRecords& records);

/// True when the sheet's drawing part is carried whole (it holds charts,
/// shapes or slicers): the writer then makes no drawing of its own for it.
bool sheetDrawingCarried(const kit::SideRecords& records, std::string_view sheetId);

namespace detail {
class PartMap;
/// The post-processors on a package held as parts, for the export's single pass.
void writeDefaultFont(PartMap& parts, const FontSpec& font);
void writeSheetPrintParts(PartMap& parts, const std::map<std::string, SheetPrintOutput>& sheets);
/// The VBA project comes typed; a "vba" field of `extras` is not read.
void writePackageExtras(PartMap& parts, const json::object& extras, const kit::VbaProject* vba);
/// Text edits of a relationships part (returns the new id) and of the content types.
std::string addPackageRelationship(std::string& rels, std::string_view type, std::string_view target);
void addContentOverride(std::string& ct, std::string_view part, std::string_view type);
void addContentDefault(std::string& ct, std::string_view ext, std::string_view type);
/// Gives the workbook part the macro-enabled content type (a .xlsm without a project).
void markMacroEnabled(PartMap& parts);
}  // namespace detail

}  // namespace telvo::excel
