#pragma once
// Pieces of the import shared by its translation units: value parsers, the
// style sheet, the streaming worksheet reader, and one reader per part.

#include "base/expected.hpp"
#include "excel/ooxml.hpp"
#include "excel/package_detail.hpp"
#include "excel/sheet_elements.hpp"
#include "excel/xml_scan.hpp"
#include "kit/filter.hpp"
#include "kit/workbook.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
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
  std::vector<std::string> dxfXml; ///< the same, as the style part wrote them (for carried elements)
};

/// The style part; throws XmlPartError when it is not well-formed.
StyleSheet parseStyles(std::string_view xml, std::string_view part = "xl/styles.xml");
/// A differential format (<dxf>) in rule-style form.
json::object dxfStyleOf(const pugi::xml_node& dxf);

/// Identifiers dv-1, cf-2 … from one counter per import.
class IdCounter {
 public:
  std::string next(std::string_view prefix);

 private:
  unsigned n_ = 0;
};

// --- errors ------------------------------------------------------------------

struct TooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};
/// More cells than a workbook may hold: told apart from a bomb, the user can act on it.
struct TooManyCells : TooLarge {
  using TooLarge::TooLarge;
};

/// A part that is not well-formed XML: which part, where, and what.
struct XmlPartError : std::runtime_error {
  XmlPartError(std::string part, std::uint64_t offset, const std::string& problem);
  std::string part;
  std::uint64_t offset;
};

/// "xlsx-damaged" naming what is damaged.
Error damaged(std::string_view what, std::string detail);
/// "xlsx-damaged" for a part that is not well-formed, with the byte offset.
Error damagedPart(const XmlPartError& e);

/// Parses a small part with pugixml; throws XmlPartError naming the part and offset.
void loadPart(pugi::xml_document& doc, std::string_view xml, std::string_view part);

// --- small parsers -------------------------------------------------------------

/// "AB12" → (row 11, col 27); false when malformed or beyond the limits.
bool parseCellRef(std::string_view r, std::int32_t& row, std::int32_t& col);
std::optional<kit::CellRange> parseRangeRef(std::string_view text);
std::vector<std::string_view> splitSpaces(std::string_view s);
/// A number as the file writes it (fast path for short plain decimals).
bool parseDecimal(std::string_view s, double& out);
/// ISO 8601 date (and time) → serial day.
std::optional<double> isoSerial(std::string_view s);

// --- parts -----------------------------------------------------------------------

/// The shared-string part, interned into the workbook's pool; throws XmlPartError.
std::vector<kit::StrId> readSharedStrings(std::string_view xml, std::string_view part, kit::StringPool& pool);

struct Hyperlink {
  std::string ref, rid, location;
};

/// What a worksheet part gives besides cells, rows, columns and merges.
struct SheetResult {
  json::array validations, conditionalFormats;
  json::object pageSetup;
  json::object headerFooter{{"differentFirst", false}, {"differentOddEven", false}};  // flags read as false when absent
  bool hasHeaderFooter = true;
  std::string drawingRid, legacyRid;
  SheetTail tail;
  /// The attributes of the sheet's protection element, as the file wrote
  /// them (flags and a password hash: no references, so they stay right
  /// whatever is edited); nothing when the sheet is not protected.
  std::optional<json::object> sheetProtection;
  /// Children kept as written, in document order.
  std::vector<kit::CarriedElement> carried;
  /// The sheet's AutoFilter, read into the model (then not carried).
  std::optional<kit::SheetFilter> filter;
};

/// Streams one worksheet part into a kit sheet.
class SheetReader {
 public:
  SheetReader(kit::Workbook& book, kit::Worksheet& sheet, const StyleSheet& styles, const std::vector<kit::StrId>& sst,
              IdCounter& ids, bool date1904, std::size_t& cellBudget);

  void read(XmlScanner& sc, SheetResult& out);
  /// Keep the children the model does not read as carried elements; without
  /// a context they are skipped.
  void carryElements(const SheetCaptureContext* context) { capture_ = context; }
  std::vector<Hyperlink>& hyperlinks() { return hyperlinks_; }
  std::int32_t maxRow() const { return maxRow_; }
  std::int32_t maxCol() const { return maxCol_; }

 private:
  static constexpr kit::StyleId kUnset = 0xFFFFFFFF;

  /// A cell as read from the file, before it becomes a kit cell.
  struct CellRead {
    std::int32_t row = 0, col = 0;
    std::size_t xf = 0;
    char type = 'n';  // n, s, b, e, t (str/inlineStr), d
    bool hasValue = false, hasFormula = false;
    std::string fType, fSi, fRef;
  };

  kit::StyleId styleOf(std::size_t xf, bool dateWithoutFormat);
  void readSheetData(XmlScanner& sc);
  void readElement(XmlScanner& sc, const std::string& name, SheetResult& out);
  void carryElement(XmlScanner& sc, const std::string& name, SheetResult& out);
  // Elements before and after sheetData (import_sheet.cpp).
  void readSheetPr(XmlScanner& sc, SheetResult& out);
  void readSheetViews(XmlScanner& sc);
  void readSheetFormatPr(const std::string& attrs);
  void readCols(XmlScanner& sc);
  void readMergeCells(XmlScanner& sc);
  void readHyperlinks(XmlScanner& sc);
  void readDataValidations(XmlScanner& sc, SheetResult& out);
  static void readPageMargins(const std::string& attrs, SheetResult& out);
  static void readPageSetup(const std::string& attrs, SheetResult& out);
  static void readPrintOptions(const std::string& attrs, SheetResult& out);
  static void readHeaderFooter(XmlScanner& sc, SheetResult& out);
  static void readBreaks(XmlScanner& sc, const std::string& name, SheetResult& out);
  // Rows and cells (import_cells.cpp).
  void readRow(XmlScanner& sc);
  void readCell(XmlScanner& sc, std::int32_t row);
  void readCellAttrs(XmlScanner& sc, CellRead& c);
  void readCellBody(XmlScanner& sc, CellRead& c);
  std::string formulaTextOf(const CellRead& c);
  bool setCellValue(kit::Cell& cell, const CellRead& c, bool isDateXf);
  kit::StrId arrayRefOf(const CellRead& c);
  kit::ContentId formulaContent(const std::string& formulaText, kit::StrId arrayRef = 0);
  void addCell(std::int32_t row, const kit::Cell& cell);
  void endRow();
  void flushAll();
  // Rules (import_rules.cpp).
  void readValidation(XmlScanner& sc, SheetResult& out);
  void addValidationRules(const json::object& base, std::string_view sqref, SheetResult& out);
  void readConditionalFormatting(XmlScanner& sc, SheetResult& out);
  std::optional<json::object> conditionalRule(const std::string& attrs, const std::vector<std::string>& formulas,
                                              std::optional<json::object> scale);
  void readRuleScale(XmlScanner& sc, const std::string& element, json::object& rule);
  /// The 2010 extension's conditional formats in a worksheet's extLst: data
  /// bar details of the rules read before, and rules only the extension holds
  /// (icon sets like 3Stars, rules reading other sheets).
  void readExtensionRules(std::string_view extLst, SheetResult& out);
  void addConditionalEntry(json::object rule, json::array ranges, double priority, bool stopIfTrue, SheetResult& out,
                           bool fromExtension = false);
  std::vector<double> cfPriority_;  ///< priorities of the sheet's rules read so far, in the order kept

  // Rows are built in a buffer and handed to the sheet with exact capacity,
  // in batches; cells that arrive out of order go to the sheet one by one.
  std::vector<kit::Cell> rowBuf_;
  std::int32_t bufRow_ = -1, lastBuffered_ = -1, batchBase_ = -1;
  std::vector<std::vector<kit::Cell>> batch_;

  kit::Workbook& book_;
  kit::Worksheet& sheet_;
  const StyleSheet& styles_;
  const std::vector<kit::StrId>& sst_;
  IdCounter& ids_;
  bool date1904_;
  std::size_t& cellBudget_;
  std::vector<kit::StyleId> xfStyle_, xfDateStyle_;
  struct Shared {
    std::int32_t row, col;
    std::string text;
  };
  std::unordered_map<std::string, Shared> shared_;
  std::vector<Hyperlink> hyperlinks_;
  std::int32_t maxRow_ = -1, maxCol_ = -1, nextRow_ = 0, nextCol_ = 0;
  std::size_t columnRecords_ = 0;
  bool firstView_ = true;
  const SheetCaptureContext* capture_ = nullptr;
  RootNamespaces rootNs_;
  std::string value_, formula_, scratch_;
};

/// Hyperlinks of a sheet become rich-text cells with a link.
void applyHyperlinks(kit::Workbook& book, kit::Worksheet& sheet, const std::vector<Hyperlink>& links,
                     const std::vector<Relationship>& rels);
/// Cells under a merged range other than its first are emptied.
void dropCoveredCells(kit::Worksheet& sheet);

/// Notes of a comments part, by row then column.
void readNotes(ZipReader& zip, const std::string& path, const kit::Worksheet& sheet, json::object& notes);

/// Pictures of a drawing part: drawing records, their order, and the anchors as the file had them.
struct SheetPictures {
  json::object drawings, anchors;
  json::array order;
};
void readPictures(ZipReader& zip, const std::string& drawingPath, kit::Worksheet& sheet, SheetPictures& out);
/// The charts a drawing frames, as chart records pointing at their parts.
void readCharts(ZipReader& zip, const std::string& drawingPath, const kit::Worksheet& sheet, json::array& out);

/// Defined names that are plain range references (print areas and titles are read separately).
/// A defined name as the workbook part states it.
struct FileDefinedName {
  std::string name;
  std::string text;  ///< plain references rejoined, else the formula as written
  std::optional<std::size_t> localSheet;  ///< position in the sheet list when the name is the sheet's own
  bool hidden = false;
};
/// Every defined name but the built-in ones (_xlnm.*), which are read as print settings.
std::vector<FileDefinedName> readDefinedNames(const pugi::xml_node& workbook);
/// Print titles (rows, columns) by sheet position.
std::map<std::size_t, std::pair<std::string, std::string>> printTitlesByPosition(const pugi::xml_node& workbook);

}  // namespace telvo::excel::detail
