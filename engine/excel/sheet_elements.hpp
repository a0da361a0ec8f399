#pragma once
// Worksheet children the kit does not model (autoFilter, sortState,
// protectedRanges, customSheetViews, conditionalFormatting, ignoredErrors,
// tableParts, extLst …), captured as the file wrote them and written back in
// place.
//
// A captured element is self-contained text:
// - every attribute in the relationships namespace (r:id, r:embed, r:pict …,
//   whatever its prefix) reads "@@" + the target part's package path + "@@",
//   or, for an external target, "@@ext:" + type + "|" + target + "@@" with
//   type and target percent-escaped ("%", "@", "|", quotes, markup characters,
//   spaces and control bytes as %XX);
// - every `dxfId` (conditional-format and sort styles index the file's style
//   part, which the export rebuilds) reads "@@dxf:" + the `<dxf>` element as
//   the style part wrote it, percent-escaped the same way, + "@@";
// - the namespace declarations the element relies on from the worksheet root
//   are copied onto its root tag, with `mc:Ignorable` for the prefixes the
//   root made ignorable;
// - an attribute value the file itself started with "@@" has its first "@"
//   written as a character reference, so it never reads as a placeholder.

#include "excel/ooxml.hpp"
#include "kit/carried.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace telvo::excel::detail {

/// Relationships of one part: id, type, target, external (as the exporter keeps them).
using RelList = std::vector<std::tuple<std::string, std::string, std::string, bool>>;

/// Position of a worksheet child in the schema's child order; -1 for a name
/// that is no worksheet child.
int worksheetChildRank(std::string_view localName);
/// The name a carried element is ordered by: its own, or for an
/// `mc:AlternateContent` the first element inside its first choice.
std::string orderingName(const kit::CarriedElement& element);
/// Is the worksheet child `localName` carried as written (rather than read
/// into the model, derived, or kept elsewhere)?
bool carriesWorksheetChild(std::string_view localName);

/// What capturing needs to know about the sheet being read.
struct SheetCaptureContext {
  std::vector<Relationship> rels;                               ///< the sheet's relationships
  const std::map<std::string, kit::CarriedPart>* parts = nullptr;  ///< carried parts (none: no internal target is kept)
  const std::vector<std::string>* dxfXml = nullptr;             ///< the style part's `<dxf>` elements, as written
};

/// The worksheet root's namespace declarations and ignorable prefixes.
struct RootNamespaces {
  std::map<std::string, std::string> byPrefix;  ///< "" is the default namespace
  std::vector<std::string> ignorable;           ///< from mc:Ignorable
};
RootNamespaces rootNamespaces(std::string_view rootAttrs);

/// The element `raw` (a worksheet child, byte for byte) with placeholders and
/// namespace declarations as described above; nothing when it points at a
/// part that is not carried, at a relationship the sheet does not have, or
/// uses a prefix nowhere declared.
std::optional<kit::CarriedElement> captureSheetElement(std::string_view localName, std::string_view raw,
                                                       const RootNamespaces& root, const SheetCaptureContext& context);

/// A carried element made ready for one sheet part: placeholders turned into
/// relationships of `rels` (targets relative to `sheetPath`) and style indexes.
struct WrittenElement {
  std::string name;  ///< ordering name
  int rank = 0;
  std::string xml;
};
/// The sheet's carried elements in schema order, each passed through the
/// reference follower; an element the follower drops, whose target part is
/// not carried, or that is not a worksheet child is left out (and logged).
/// `dxf` gives the new style index of a `<dxf>` element.
std::vector<WrittenElement> sheetElementsToWrite(const kit::CarriedParts& carried, const std::string& sheetId,
                                                 std::string_view sheetPath, RelList& rels,
                                                 const std::function<std::uint32_t(std::string_view)>& dxf);
/// An element of the model written in carried form: its style placeholders
/// resolved; nothing when it names a part (the model's elements never do).
std::optional<std::string> resolveStylePlaceholders(std::string_view xml, RelList& rels,
                                                    const std::function<std::uint32_t(std::string_view)>& dxf);

/// The namespace declarations (` xmlns:p="…"`, and one ` mc:Ignorable`) the
/// written elements' root tags make; the worksheet root repeats them so
/// every prefix is declared where Excel expects it. `rootHas` lists prefixes
/// the root already declares.
std::string hoistedNamespaces(const std::vector<WrittenElement>& elements, const std::vector<std::string>& rootHas);

/// Percent escaping of placeholder payloads.
std::string placeholderEscape(std::string_view s);
std::string placeholderUnescape(std::string_view s);

}  // namespace telvo::excel::detail
