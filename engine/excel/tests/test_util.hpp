/*
 * Builds small xlsx packages in memory from XML text and reads snapshots back, for tests that
 * check import and export without files on disk. importXlsx and exportXlsx turn a package into a
 * snapshot and back through the workbook model, so tests compare JSON rather than model objects.
 * makePackage assembles the content types, workbook, relationships and sheet parts around
 * caller-supplied sheet XML, with sheetXml and styleSheet supplying the inner documents. sheetOf,
 * cellAt and partOf return an empty value when a step of their path is missing, so lookups into a
 * failed import compare unequal instead of crashing.
 */
#pragma once
// Helpers for the Excel tests: small packages built from XML texts, and
// snapshot lookups.

#include "excel/xlsx.hpp"
#include "excel/zip_package.hpp"
#include "kit/snapshot.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace telvo::excel {

// The tests speak snapshots: these read and write them around the model.

/// A package read into a workbook, as its snapshot.
inline Expected<json::object> importXlsx(std::string_view bytes) {
  auto book = importXlsxWorkbook(bytes);
  // The error is passed on unchanged; on success the model workbook is turned into its snapshot.
  if (!book) return book.error();
  return kit::writeSnapshot(*book.value());
}

/// A snapshot's workbook written as a package.
inline Expected<ExportResult> exportXlsx(const json::object& snapshot, const ExportOptions& options = {}) {
  auto book = kit::readSnapshot(snapshot);
  if (!book) return book.error();
  return exportXlsxWorkbook(*book.value(), options);
}

/// True when the snapshot's passthrough record keeps a VBA project.
inline bool hasVbaProject(const json::object& snapshot) {
  auto book = kit::readSnapshot(snapshot);
  // An unreadable snapshot gives false; otherwise the workbook overload decides.
  return book && hasVbaProject(*book.value());
}

}  // namespace telvo::excel

namespace telvo::excel::test {

// Namespace URIs of the main spreadsheet schema and of relationships, used by every generated
// part.
inline const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

/// Sheet XML around the given sheetData content and tail elements.
inline std::string sheetXml(const std::string& data, const std::string& tail = {}, const std::string& head = {}) {
  // head is placed before sheetData and tail after it, since a worksheet's child elements follow a
  // fixed order.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\">" + head +
         "<sheetData>" + data + "</sheetData>" + tail + "</worksheet>";
}

// Input for makePackage. Sheet n, counting from 1, is written as worksheets/sheetn.xml with
// relationship rIdn. Names beyond the list fall back to Sheetn, so names {"A"} with two sheets
// gives A and Sheet2.
struct PackageSpec {
  std::vector<std::string> sheets;  ///< sheet XML texts
  std::vector<std::string> names;   ///< names (default Sheet1 …)
  std::string styles;               ///< xl/styles.xml (optional)
  std::string sharedStrings;        ///< xl/sharedStrings.xml (optional)
  std::string workbookExtra;        ///< inserted after </sheets>
  // Only the first sheet gets the state attribute; an empty string means no attribute.
  std::string sheetStates;          ///< state attribute of the first sheet
  // Set last, after the generated parts, under their given paths. They get no relationship or
  // Override of their own, so only the Default xml and rels content types cover them.
  std::map<std::string, std::string> parts;  ///< further parts
};

// Styles and shared strings get the ids rIdS and rIdT, which cannot clash with the numbered sheet
// ids.
inline std::string makePackage(const PackageSpec& spec) {
  detail::PartMap p;
  std::string ct = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                   "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  std::string wb = "<?xml version=\"1.0\"?><workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"><sheets>";
  std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 0; i < spec.sheets.size(); ++i) {
    const auto n = std::to_string(i + 1);
    const std::string name = i < spec.names.size() ? spec.names[i] : "Sheet" + n;
    wb += "<sheet name=\"" + name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"" +
          (i == 0 && !spec.sheetStates.empty() ? " state=\"" + spec.sheetStates + "\"" : std::string()) + "/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    p.set("xl/worksheets/sheet" + n + ".xml", spec.sheets[i]);
    ct += "<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  wb += "</sheets>" + spec.workbookExtra + "</workbook>";
  if (!spec.styles.empty()) {
    rels += "<Relationship Id=\"rIdS\" Type=\"" + kRel + "/styles\" Target=\"styles.xml\"/>";
    p.set("xl/styles.xml", spec.styles);
  }
  if (!spec.sharedStrings.empty()) {
    rels += "<Relationship Id=\"rIdT\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    p.set("xl/sharedStrings.xml", spec.sharedStrings);
  }
  rels += "</Relationships>";
  ct += "</Types>";
  p.set("[Content_Types].xml", ct);
  p.set("_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"" + kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  p.set("xl/workbook.xml", wb);
  p.set("xl/_rels/workbook.xml.rels", rels);
  for (const auto& [k, v] : spec.parts) p.set(k, v);
  return detail::writeZip(p).value();
}

// One sheet with the default name and no shared strings; styles are left out of the package when
// empty.
inline std::string oneSheet(const std::string& data, const std::string& tail = {}, const std::string& styles = {}) {
  PackageSpec s;
  s.sheets = {sheetXml(data, tail)};
  s.styles = styles;
  return makePackage(s);
}

// A failed import records a non-fatal test failure with its detail and returns an empty object, so
// the test goes on and later lookups find nothing.
inline json::object importOk(const std::string& bytes) {
  auto r = importXlsx(bytes);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().detail);
  return r.ok() ? r.value() : json::object{};
}

// The default id is the one imported packages give their first sheet. A missing sheet returns a
// reference to a static empty object, so the reference stays valid after the call.
inline const json::object& sheetOf(const json::object& snap, const std::string& id = "sheet-1") {
  static const json::object kEmpty;
  const auto* s = snap.if_contains("sheets");
  if (!s || !s->get_object().contains(id)) return kEmpty;
  return s->get_object().at(id).get_object();
}

/// The cell record (null when absent).
inline json::value cellAt(const json::object& snap, int row, int col, const std::string& id = "sheet-1") {
  const auto& sheet = sheetOf(snap, id);
  const auto* data = sheet.if_contains("cellData");
  if (!data) return nullptr;
  const auto* r = data->get_object().if_contains(std::to_string(row));
  if (!r) return nullptr;
  const auto* c = r->get_object().if_contains(std::to_string(col));
  return c ? *c : json::value(nullptr);
}

/// The parsed data of a resource (null when absent).
inline json::value resourceOf(const json::object& snap, std::string_view name) {
  // Each resource stores its data as a JSON string, parsed here on every call; a snapshot without
  // a resources array makes at throw.
  for (const auto& r : snap.at("resources").get_array()) {
    if (r.get_object().at("name").get_string() == name) return json::parse(r.get_object().at("data").get_string());
  }
  return nullptr;
}

// An unreadable archive and an absent part both give an empty string, which callers treat as
// absent.
inline std::string partOf(const std::string& bytes, const std::string& name) {
  auto z = detail::ZipReader::open(bytes);
  if (!z) return {};
  return z.value()->read(name).value_or("");
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// TELVO_EXCEL_TEST_DATA names the directory of test files; a file that cannot be opened reads as
// empty, as in readFile.
inline std::string dataFile(const std::string& name) { return readFile(std::string(TELVO_EXCEL_TEST_DATA) + "/" + name); }

/// Minimal style sheet: the given fonts, fills, borders, cellXfs and dxfs inner XML.
inline std::string styleSheet(const std::string& numFmts, const std::string& fonts, const std::string& fills, const std::string& borders,
                              const std::string& xfs, const std::string& dxfs = {}) {
  // numFmts and dxfs are left out when empty; fonts, fills, borders and cellXfs are always
  // written, even when empty.
  return "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + kMain + "\">" + (numFmts.empty() ? "" : "<numFmts>" + numFmts + "</numFmts>") +
         "<fonts>" + fonts + "</fonts><fills>" + fills + "</fills><borders>" + borders + "</borders><cellXfs>" + xfs + "</cellXfs>" +
         (dxfs.empty() ? "" : "<dxfs>" + dxfs + "</dxfs>") + "</styleSheet>";
}

}  // namespace telvo::excel::test
