#pragma once
// The workbook's side records: defined names, data validations, conditional
// formats, notes, drawings, page setup and the package passthrough. A
// snapshot carries each as a resource {name, data} whose data is JSON text;
// the text is parsed once when the snapshot is read and written again only
// when a snapshot is written. Resources the kit does not know, and known ones
// whose text it cannot read, stay verbatim in the order they came.

#include "kit/carried.hpp"
#include "kit/filter.hpp"
#include "kit/tables.hpp"

#include <boost/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit {

namespace json = boost::json;

inline constexpr std::string_view kDefinedNamesResource = "SHEET_DEFINED_NAME_PLUGIN";
inline constexpr std::string_view kValidationsResource = "SHEET_DATA_VALIDATION_PLUGIN";
inline constexpr std::string_view kConditionalFormatsResource = "SHEET_CONDITIONAL_FORMATTING_PLUGIN";
inline constexpr std::string_view kNotesResource = "SHEET_NOTE_PLUGIN";
inline constexpr std::string_view kDrawingsResource = "SHEET_DRAWING_PLUGIN";
inline constexpr std::string_view kPageSetupResource = "TELVO_PAGE_SETUP";
inline constexpr std::string_view kPageSetupEditsResource = "TELVO_PAGE_SETUP_EDITS";
inline constexpr std::string_view kPassthroughResource = "TELVO_XLSX_PASSTHROUGH";

/// A workbook-level name; `localSheetId` is empty when the record has none.
struct DefinedName {
  std::string id, name, formulaOrRefString, localSheetId;
  json::object rest;  ///< other fields, as they came
};

struct DataValidation {
  std::optional<std::string> type, operatorName;
  /// The items of a list rule's formula1 (an array, or an array in JSON
  /// text); derived when the rule is read, never written.
  std::optional<json::array> listItems;
  json::object rest;  ///< ranges, formula1, formula2, showDropDown, uid …
};

struct ConditionalRule {
  std::optional<std::string> type, subType, operatorName, text;
  json::object rest;  ///< value, style …
};

struct ConditionalFormat {
  std::optional<ConditionalRule> rule;
  json::object rest;  ///< ranges, cfId …
};

/// A part named by the VBA project's relationships (its signatures).
struct VbaPart {
  std::string path, bytes;
  std::optional<std::string> contentType;
};

struct VbaProject {
  std::string bin;                   ///< xl/vbaProject.bin
  std::optional<std::string> rels;   ///< its relationships part
  std::vector<VbaPart> parts;
  json::object rest;
};

/// What an Excel package held beyond the cells, carried to be written back.
struct Passthrough {
  json::object sheets;                   ///< sheet id → entry (page setup, breaks, header/footer pictures …)
  /// Package extras (code names, external links, Python …) without a
  /// readable VBA project; one whose Base64 is damaged stays here as "vba",
  /// carried but never written into a package.
  std::optional<json::object> workbook;
  std::optional<VbaProject> vba;
  /// Parts and elements the kit does not model, with the edits since capture.
  std::optional<CarriedParts> carried;
  json::object rest;  ///< other top-level fields
  /// Neither sheet entries nor a workbook record: nothing to write back.
  bool empty() const { return sheets.empty() && !workbook && !vba && (!carried || carried->empty()); }
};

struct SideRecords {
  std::vector<DefinedName> definedNames;
  std::map<std::string, std::vector<DataValidation>> validations;         ///< by sheet id
  std::map<std::string, std::vector<ConditionalFormat>> conditionalFormats;  ///< by sheet id
  json::object notes;     ///< sheet id → { row → { column → note } }
  json::object drawings;  ///< sheet id → { data, order }
  std::optional<json::object> pageSetup;  ///< the first sheet's normalised page setup
  json::object pageSetupEdits;            ///< sheet id → partial record
  std::optional<Passthrough> passthrough;
  std::map<std::string, SheetFilter> filters;  ///< AutoFilters by sheet id
  std::vector<Table> tables;

  /// True when the passthrough keeps a readable VBA project: the one test for
  /// a macro-enabled package (content type, extension, save name).
  bool hasVbaProject() const { return passthrough && passthrough->vba; }

  /// Reads a snapshot's `resources` list, replacing what was held.
  void read(const json::array& resources);
  /// The `resources` list: {name, data as JSON text}. Entries keep the order
  /// they were read in; records set since come after, empty ones are left out.
  json::array write() const;
  /// Drops records no reader can use: a passthrough with nothing to write
  /// back, unreadable passthrough or page-setup-edit texts, empty edits.
  void dropUnusable();

 private:
  enum Kind : int { Verbatim = -1, Names, Validations, Formats, Notes, Drawings, PageSetup, Edits, PassthroughKind, Filters, Tables, KindCount };
  struct Slot {
    int kind = Verbatim;
    json::value verbatim;
  };
  bool present(int kind) const;
  std::string dataText(int kind) const;
  std::vector<Slot> order_;
};

// Conversions between a record's JSON and its typed form, for the importer
// and for code that works on snapshot DOMs.
DataValidation dataValidationFromJson(json::object rule);
json::object toJson(const DataValidation& rule);
ConditionalFormat conditionalFormatFromJson(json::object entry);
json::object toJson(const ConditionalFormat& entry);
/// Nothing unless the record is version 1 with a sheets map.
std::optional<Passthrough> passthroughFromJson(const json::object& record);
json::object toJson(const Passthrough& record);
/// The VBA project of a package-extras record's "vba"; nothing unless its bin is Base64.
std::optional<VbaProject> vbaProjectFromJson(const json::value& vba);
json::object toJson(const VbaProject& vba);

/// The carried parts as JSON: UTF-8 parts as text, others as Base64.
json::object toJson(const CarriedParts& carried);
/// Nothing when the record is not an object or names an edit of an unknown kind.
std::optional<CarriedParts> carriedPartsFromJson(const json::value& carried);

/// Parsers of a resource's data text (nothing, or an empty map, when unreadable).
std::optional<Passthrough> parsePassthroughText(std::string_view text);
json::object parsePageSetupEditsText(std::string_view text);

}  // namespace telvo::kit
