#pragma once
// Shared helpers of the package readers and writers: relationships, part
// paths, small XML documents, Base64, colours and number texts.

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::excel::detail {

inline constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

struct Relationship {
  std::string id, type, target;  ///< target resolved to a package path unless external
  bool external = false;
  std::string rawTarget;
};

/// "xl/worksheets/sheet1.xml" → "xl/worksheets/_rels/sheet1.xml.rels".
std::string relsPathOf(std::string_view part);
/// Folder of a part ("xl/worksheets/sheet1.xml" → "xl/worksheets").
std::string folderOf(std::string_view part);
/// A relative target resolved against a folder, percent-decoded.
std::string resolveTarget(std::string_view folder, std::string_view target);
/// Relationships of a relationships part (owner = the part it belongs to).
std::vector<Relationship> parseRels(std::string_view xml, std::string_view owner);
/// Does the type end with the given path ("/worksheet")?
bool relIs(const Relationship& r, std::string_view suffix);

/// Parses a small part; refuses document type declarations. Nothing on failure.
bool loadXml(pugi::xml_document& doc, std::string_view text);
/// Why a part did not parse: the byte offset and pugixml's description.
struct XmlProblem {
  std::uint64_t offset = 0;
  std::string what;
};
bool loadXml(pugi::xml_document& doc, std::string_view text, XmlProblem& problem);
/// Local-name helpers (prefixes ignored).
std::string_view lname(const pugi::xml_node& n);
pugi::xml_node child(const pugi::xml_node& n, std::string_view local);
std::vector<pugi::xml_node> children(const pugi::xml_node& n, std::string_view local);
pugi::xml_attribute attribute(const pugi::xml_node& n, std::string_view local);
std::string attrText(const pugi::xml_node& n, std::string_view local);
/// All text below a node (runs joined), skipping phonetic runs.
std::string joinedText(const pugi::xml_node& n);

std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

/// Escapes for element text and attribute values.
void escapeText(std::string& out, std::string_view s);
void escapeAttr(std::string& out, std::string_view s);
std::string escapedText(std::string_view s);
std::string escapedAttr(std::string_view s);

/// "FFAABBCC" → "#AABBCC" (last six hex digits); nothing when shorter.
std::optional<std::string> hashColour(std::string_view argb);
/// "#aabbcc" → "FFAABBCC"; nothing for other forms.
std::optional<std::string> argbOfHash(std::string_view hash);

/// Shortest text that reads back as the same double.
std::string numberText(double x);
/// A number rounded to two decimals, as text.
std::string round2(double x);
std::optional<double> parseNumber(std::string_view s);

/// Millisecond-based workbook identifier "telvo-<ms base 36>-<6 random>".
std::string makeWorkbookId();

/// Walks from cell `start` over column widths (or row heights) until `offset`
/// pixels are used up: the cell reached and the offset left inside it.
std::pair<std::int32_t, double> walkAnchor(std::int32_t start, double offset, const std::function<double(std::int32_t)>& size);

/// What a data validation says beyond its rule: blanks, the input message and
/// the error alert, kept as the file wrote them so that a save gives them back.
inline constexpr std::string_view kValidationAttributes[] = {"allowBlank", "showInputMessage", "showErrorMessage", "errorStyle",
                                                             "errorTitle", "error", "promptTitle", "prompt", "imeMode"};

}  // namespace telvo::excel::detail
