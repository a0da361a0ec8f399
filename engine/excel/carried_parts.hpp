#pragma once
// Package parts the kit does not model — pivot tables and caches, tables,
// slicers, timelines, charts and chart sheets, drawings with more than
// pictures, threaded comments, the theme, connections, embeddings, unknown
// parts — captured when a package is opened and planned for writing back.

#include "excel/package_detail.hpp"
#include "kit/carried.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit {
class Workbook;
struct SideRecords;
}  // namespace telvo::kit

namespace telvo::excel::detail {

/// Every part reached from the workbook's or a worksheet's relationships,
/// transitively, that the writer does not make from the model, with the
/// workbook-level elements that name them and the chart sheets.
/// `kitIds` runs parallel to `wb.sheets`: the kit sheet id of each
/// worksheet, empty for other sheets. Nothing when the package holds none.
std::optional<kit::CarriedParts> captureCarried(ZipReader& zip, const WorkbookInfo& wb, const std::vector<std::string>& kitIds);

/// The top-level elements of a sheet's legacy VML drawing that are not notes
/// (pictures of embedded objects, form controls …) with the shape types they
/// use and the shape layout, into `carried.vml[sheetId]`, and the parts they
/// point at into `carried.parts`. Notes are left to the notes writer. False
/// when the drawing holds nothing else or cannot be read.
bool captureVmlShapes(ZipReader& zip, const std::string& vmlPath, const std::string& sheetId, kit::CarriedParts& carried);

/// The parts named by "@@path@@" placeholders of a carried text, in order.
std::vector<std::string> placeholderTargets(std::string_view xml);

/// True when the drawing part holds anything the picture reader does not
/// model (charts, shapes, groups, connectors, slicer anchors, pictures of
/// other kinds): such a drawing is carried whole.
bool drawingNeedsCarrying(std::string_view drawingXml, const std::vector<Relationship>& drawingRels);

/// The pivot caches' source hashes, taken from the cells as loaded.
void hashPivotSources(const kit::Workbook& book, kit::CarriedParts& carried);

/// 32-bit FNV-1a over the value texts of the cells of a cache definition's
/// worksheet source, by their place in the rectangle; nothing when the
/// source is not a range of a sheet of `book`.
std::optional<std::uint32_t> pivotSourceHash(const kit::Workbook& book, std::string_view cacheDefinitionXml);

/// What of the carried parts is written: the bytes of each kept part
/// (followed by the structural edits; relationship parts as captured) and
/// the parts left out.
struct CarriedPlan {
  std::map<std::string, std::string> bytes;  ///< kept path → bytes, relationship parts included
  std::set<std::string> dropped;             ///< parts left out (relationship parts not counted)
  bool kept(std::string_view path) const { return bytes.count(std::string(path)) != 0; }
};
/// `sheetExists` (may be empty) tells whether a sheet id is still in the
/// workbook: a part whose sheet is gone is left out.
CarriedPlan planCarried(const kit::CarriedParts& carried, const std::function<bool(std::string_view)>& sheetExists = {});

/// "xl/pivotCache/x.xml" seen from folder "xl" → "pivotCache/x.xml"; from "xl/worksheets" → "../pivotCache/x.xml".
std::string relativeTarget(std::string_view fromFolder, std::string_view path);

/// The content type a carried part is written with when it has no Override:
/// the usual one of its extension; nothing when the extension has none.
std::optional<std::string_view> defaultContentType(std::string_view path);

/// A carried XML text with every "@@tab:SHEET@@" placeholder turned into
/// the sheet's number in the new workbook part; an element naming a sheet
/// that is gone is taken out (and a parent it leaves empty).
std::string resolveTabIds(std::string xml, const std::map<std::string, long>& sheetNumberOfId);

/// Sets refreshOnLoad="1" on the root of a pivot cache definition.
void markRefreshOnLoad(std::string& cacheDefinitionXml);

/// Removes the element holding attribute value `value` (first occurrence
/// from `from`), and parents it leaves without child elements; false when
/// the value is not found.
bool removeElementWithValue(std::string& xml, std::string_view value);

}  // namespace telvo::excel::detail
