#pragma once
// What an Excel package holds that the kit does not model yet — pivot tables
// and caches, tables, slicers, timelines, charts and chart sheets, drawings,
// threaded comments, extension lists, unknown parts and sheet elements —
// carried as captured so that a save writes it back. Captured texts never
// change; the structural edits made since are kept in order and replayed on
// their references when the package is written, so undo is a pop.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace telvo::kit {

/// One structural edit of a sheet, in the numbering of the moment it was made.
struct StructuralEdit {
  enum class Kind { InsertRows, RemoveRows, MoveRows, InsertCols, RemoveCols, MoveCols, RenameSheet, RemoveSheet };
  Kind kind = Kind::InsertRows;
  std::string sheetId;
  std::int32_t at = 0, count = 0;
  std::int32_t landing = 0;  ///< moves: where the block starts after the move
  std::string newName;       ///< RenameSheet
  bool operator==(const StructuralEdit&) const = default;
};

/// A package part kept byte for byte. Relationship parts of carried parts are
/// carried too, under their own paths ("xl/charts/_rels/chart1.xml.rels").
struct CarriedPart {
  std::string bytes;
  std::optional<std::string> contentType;  ///< its Override; Default types come from the extension
  /// The relationship type that leads to the part from a sheet or the
  /// workbook; empty for parts reached only from other carried parts.
  std::string relType;
  /// The sheet id whose cells the part's unqualified references and anchors
  /// point at; empty for workbook-level parts.
  std::string ownerSheet;
  bool operator==(const CarriedPart&) const = default;
};

/// A top-level element of a worksheet or workbook part, as written, except
/// that every relationship id (`r:id`, `r:embed` …) reads "@@" + the target
/// part's path + "@@" and a slicer cache's `tabId` reads "@@tab:" + sheet id
/// + "@@"; the writer turns them back into the new package's ids.
struct CarriedElement {
  std::string name;  ///< local name: tableParts, extLst, conditionalFormatting …
  std::string xml;
  bool operator==(const CarriedElement&) const = default;
};

/// A chart sheet: a sheet of the workbook the kit has no sheet for.
struct ChartSheet {
  std::string name, state;  ///< state: "" (visible), "hidden", "veryHidden"
  std::string path;         ///< its part (a carried part)
  std::size_t position = 0; ///< index among all sheets of the workbook when captured
  bool operator==(const ChartSheet&) const = default;
};

struct CarriedParts {
  std::map<std::string, CarriedPart> parts;                   ///< package path → part
  std::map<std::string, std::vector<CarriedElement>> sheets;  ///< sheet id → elements, in document order
  std::vector<CarriedElement> workbook;                       ///< pivotCaches, extLst …
  /// Sheet id → what its legacy VML drawing holds besides notes (pictures of
  /// embedded objects, form controls …): the top-level VML elements, named by
  /// local name (shape, shapetype, shapelayout …), as written except that
  /// relationship ids (`o:relid`, `r:id` …) read "@@" + the target part's
  /// path + "@@" and the VML root's other namespace declarations are copied
  /// onto each. The writer puts them into the sheet's VML beside the notes.
  std::map<std::string, std::vector<CarriedElement>> vml;
  std::vector<ChartSheet> chartSheets;
  std::map<std::string, std::string> sheetNames;  ///< sheet id → name when captured
  std::vector<StructuralEdit> edits;              ///< since capture, oldest first
  /// Pivot cache definition path → 32-bit FNV-1a of its source cells when
  /// captured: a cache whose source changed since is refreshed on open.
  std::map<std::string, std::uint32_t> pivotHashes;
  bool empty() const { return parts.empty() && sheets.empty() && workbook.empty() && chartSheets.empty() && vml.empty(); }
  bool operator==(const CarriedParts&) const = default;
};

}  // namespace telvo::kit
