#pragma once
// Pieces of the export shared by its translation units: XML appenders, the
// style and shared-string tables, and the exporter that writes one part
// (or one element of a part) per member function.

#include "excel/carried_parts.hpp"
#include "excel/ooxml.hpp"
#include "excel/page_setup.hpp"
#include "excel/passthrough.hpp"
#include "excel/sheet_elements.hpp"
#include "excel/xlsx.hpp"
#include "excel/zip_package.hpp"
#include "kit/workbook.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace telvo::excel::detail {

namespace json = boost::json;

inline constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

/// Relationships of one part: id, type, target, external.
using RelList = std::vector<std::tuple<std::string, std::string, std::string, bool>>;

/// A resource parsed as a JSON object; nothing when missing or unreadable.

/// Integers without a fraction, other numbers in their shortest form.
void appendNumber(std::string& out, double x);
void appendUnsigned(std::string& out, std::uint64_t n);
/// "AB12" from a zero-based row and column.
void appendCellRef(std::string& out, std::int32_t row, std::int32_t col);
std::string refText(const kit::CellRange& r);
/// Space-separated references of the valid ranges.
std::string sqrefText(const std::vector<kit::CellRange>& ranges);
std::string relsXml(const RelList& rels);
/// `<name a="…" …/>` from a record of attribute values kept from a file
/// (plain names only, values escaped).
void appendEmptyElement(std::string& out, std::string_view name, const json::object& attributes);

/// "rgb(R,G,B)", "rgba(…)", "#RRGGBB" or "AARRGGBB" → ARGB upper case.
std::optional<std::string> parseAnyColour(std::string_view s);
/// ARGB of a style's colour record (`{rgb: "#…"}`) under `key`.
std::optional<std::string> colourOf(const json::object& style, std::string_view key);

/// The style part: fonts, fills, borders and formats de-duplicated by their XML.
class StyleWriter {
 public:
  StyleWriter();
  /// Cells without a font name or size take the workbook's default font.
  void setDefaultFont(std::string name, double size);
  /// Cell format index of a kit style (0 for the default style).
  std::uint32_t xfOf(const kit::Workbook& book, kit::StyleId id);
  /// A differential format for a conditional-format rule style.
  std::uint32_t dxf(const json::object& style);
  /// A differential format as another style part wrote it (`<dxf>…</dxf>`);
  /// the same text gives the same index.
  std::uint32_t dxfXml(std::string_view xml);
  std::string xml() const;

 private:
  static std::uint32_t intern(std::vector<std::string>& list, std::unordered_map<std::string, std::uint32_t>& index,
                              std::string item);
  int numFmtId(const json::object& n);
  std::uint32_t fontId(const json::object& s);
  std::uint32_t fillId(const json::object& s);
  std::uint32_t borderId(const json::object& s);
  static std::string alignmentAttrs(const json::object& s);
  std::uint32_t makeXf(const json::object& s);
  void appendNumFmts(std::string& s) const;

  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::string defaultName_ = "Arial";
  double defaultSize_ = 11;
  std::vector<std::string> fonts_, fills_, borders_, xfs_, dxfs_;
  std::unordered_map<std::string, std::uint32_t> rawDxfIndex_;
  std::unordered_map<std::string, std::uint32_t> fontIndex_, fillIndex_, borderIndex_;
  std::vector<std::uint32_t> xfIndex_;  ///< by kit style id; kNone until made
  std::vector<std::pair<std::string, int>> numFmtOrder_;
};

/// The shared-string part, in first-use order.
class SharedStrings {
 public:
  explicit SharedStrings(std::size_t poolSize) : index_(poolSize, kNone) {}
  std::uint32_t of(const kit::Workbook& book, kit::StrId id) {
    if (id >= index_.size()) index_.resize(id + 1, kNone);
    if (index_[id] == kNone) {
      index_[id] = static_cast<std::uint32_t>(order_.size());
      order_.push_back(book.text(id));
    }
    ++count_;
    return index_[id];
  }
  /// A text that is not in the workbook's pool (hyperlink display texts).
  std::uint32_t ofText(std::string text);
  std::string xml() const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::vector<std::uint32_t> index_;
  std::vector<std::string_view> order_;
  std::deque<std::string> extra_;
  std::unordered_map<std::string, std::uint32_t> extraIndex_;
  std::size_t count_ = 0;
};

/// A hyperlink met in a cell, written in the sheet's `hyperlinks`.
struct Link {
  std::int32_t row, col;
  std::string url;
};

/// A shared-formula master: members that carry only its id get its text moved to them.
struct FormulaMaster {
  std::int32_t row, col;
  std::string_view text;
};

/// What one sheet's writers share while the sheet part is built.
struct SheetWork {
  SheetWork(const kit::Worksheet& s, std::size_t i, const std::string& n) : sheet(s), index(i), name(n) {}
  const kit::Worksheet& sheet;
  std::size_t index;
  const std::string& name;
  const json::object* entry = nullptr;  ///< passthrough record of the sheet
  const json::object* edits = nullptr;  ///< page-setup edits of the sheet
  SheetPageSetup setup;
  RelList rels;
  std::vector<Link> links;
  std::string x;  ///< the sheet part
  /// Carried children in schema order, written between the model's own;
  /// `nextCarried` is the first not written yet.
  std::vector<WrittenElement> carried;
  std::size_t nextCarried = 0;
};

/// The share of an export's progress given to writing the cells.
inline constexpr double kCellsShare = 0.6;

class Exporter {
 public:
  Exporter(const kit::Workbook& book, const ExportOptions& options)
      : book_(book), records_(book.sideRecords()), options_(options), sst_(book.strings().size()) {}

  Expected<ExportResult> run();

 private:
  std::vector<const kit::Worksheet*> sheetOrder(kit::Worksheet& fallback);
  FontSpec defaultFont(const kit::Worksheet& first) const;
  void collectDefinedNames(const std::vector<const kit::Worksheet*>& sheets);
  std::string workbookXml(const std::vector<const kit::Worksheet*>& sheets, RelList& rels);
  std::string contentTypesXml(std::size_t sheetCount) const;
  std::string corePropertiesXml() const;
  PartMap assemble(std::string workbook, const RelList& workbookRels, std::size_t sheetCount);
  bool applyPackageExtras(PartMap& final, const std::vector<const kit::Worksheet*>& sheets) const;

  // Carried parts and chart sheets (export_carried.cpp).
  void planCarried(const std::vector<const kit::Worksheet*>& sheets);
  /// `prefix` + n + `suffix` for the first n from `counter` + 1 that no carried part holds.
  std::string freePath(std::string_view prefix, int& counter, std::string_view suffix) const;
  /// The sheet's drawing is a carried part that is written: the writer makes none.
  bool carriedDrawing(const std::string& sheetId) const;
  /// A carried part (by package path) that this save writes.
  bool carriedKept(std::string_view path) const { return carriedPlan_.kept(path); }
  void appendSheetEntries(std::string& wb, RelList& rels, const std::vector<const kit::Worksheet*>& sheets) const;
  std::string carriedWorkbookElements(RelList& rels);
  void writeCarriedParts(PartMap& final) const;

  // One sheet part (export_sheet.cpp).
  void writeSheet(std::size_t index, const kit::Worksheet& sheet, const std::string& name);
  const json::object* sheetEntry(const json::object* map, const std::string& id) const;
  void writeSheetPr(SheetWork& w) const;
  static void writeSheetViews(SheetWork& w);
  static void writeSheetFormatPr(SheetWork& w);
  static void writeCols(SheetWork& w);
  static void writeMergeCells(SheetWork& w);
  static void writeHyperlinks(SheetWork& w);
  void writePrintDefinedNames(const SheetWork& w);
  void prepareCarried(SheetWork& w, const std::string& path);
  static void writeCarriedBefore(SheetWork& w, std::string_view child);
  static bool hasCarried(const SheetWork& w, std::string_view child);
  void collectPrintParts(const SheetWork& w);

  // Cells (export_cells.cpp).
  void writeSheetData(SheetWork& w);
  std::unordered_map<kit::StrId, FormulaMaster> formulaMasters(const kit::Worksheet& sheet) const;
  void writeCell(SheetWork& w, std::int32_t row, const kit::Cell& cell,
                 const std::unordered_map<kit::StrId, FormulaMaster>& masters);
  /// `arrayRef`, when not empty, makes it an array formula over that range.
  void writeFormulaCell(std::string& x, const kit::Cell& cell, std::string_view formula, std::string_view arrayRef = {});
  void writeValueCell(std::string& x, const kit::Cell& cell);

  // Page layout elements (export_page.cpp).
  static void writePrintOptions(SheetWork& w);
  static void writePageMargins(SheetWork& w);
  static void writePageSetup(SheetWork& w);
  static void writeHeaderFooter(SheetWork& w);
  static void writeRowBreaks(SheetWork& w);

  // Rules from resources (export_rules.cpp).
  /// `extensionCarried`: the sheet's extension list is written as the file had
  /// it, holding the rules read from it (they are not written twice).
  std::string conditionalFormats(const kit::Worksheet& sheet, bool extensionCarried);
  std::string conditionalRule(const kit::ConditionalRule& rule, const kit::CellRange& first, int& priority, bool stopIfTrue);
  std::string dataValidations(const kit::Worksheet& sheet) const;

  // Pictures and notes (export_drawings.cpp).
  void writeDrawing(SheetWork& w);
  std::string pictureAnchors(const kit::Worksheet& sheet, RelList& drawingRels);
  void writeSheetProtection(SheetWork& w) const;
  /// The sheet's legacy VML drawing: its notes (with their comments part)
  /// and the carried shapes beside them.
  void writeNotes(SheetWork& w);
  /// A VML shape id block ("o:idmap data") no sheet uses yet.
  long freeVmlBlock();

  const kit::Workbook& book_;
  const kit::SideRecords& records_;
  const ExportOptions& options_;
  // Progress: cells written so far against all cells; writing the sheets is
  // told as the first part of the export, compressing as the rest.
  std::size_t cellsWritten_ = 0, cellsTotal_ = 1, nextReport_ = 0;
  void noteCellsWritten(std::size_t n);
  PartMap parts_;
  StyleWriter styles_;
  SharedStrings sst_;
  std::vector<std::string> sheetNames_;
  std::vector<std::string> definedNames_;
  std::map<std::string, SheetPrintOutput> printParts_;
  int drawingCount_ = 0, mediaCount_ = 0, commentCount_ = 0, chartCount_ = 0;
  std::optional<std::set<long>> vmlBlocks_;  ///< shape id blocks taken, the carried ones first
  std::set<std::string> mediaExts_;
  std::vector<std::string> overrides_;
  std::string formulaBuf_;
  std::string_view cellTable_;  ///< the table holding the cell being written, if any
  // Carried parts: what this save writes of them, the worksheets' part paths
  // and their positions among all sheets once the chart sheets are in.
  const kit::CarriedParts* carried_ = nullptr;
  /// The carried parts with the parts of tables made here added, when there are any.
  std::optional<kit::CarriedParts> withTables_;
  CarriedPlan carriedPlan_;
  std::vector<std::string> sheetPaths_;
  std::vector<std::size_t> positions_;
  /// Sheets in workbook order: a worksheet index, or a chart sheet (index into carried_->chartSheets) + kChart.
  std::vector<std::size_t> sheetEntries_;
  static constexpr std::size_t kChart = std::size_t(1) << 30;
  std::vector<std::string> chartNames_;
  std::map<std::string, long> sheetNumberOfId_;
  std::map<std::string, std::string> workbookRelOf_;  ///< carried part path → its workbook relationship id
};

}  // namespace telvo::excel::detail
