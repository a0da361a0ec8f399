#pragma once
// The kit's interface texts: English defaults keyed like the interface
// locale, over which the application lays its own tables.

#include <boost/json.hpp>

#include <string>
#include <string_view>
#include <unordered_map>

namespace telvo::kit {

namespace texts {
// Keys of the texts the kit itself shows.
inline constexpr std::string_view kSheetNameSpecChar = "sheets-ui.sheetConfig.sheetNameSpecCharError";
inline constexpr std::string_view kSheetNameExists = "sheets-ui.sheetConfig.sheetNameAlreadyExistsError";
inline constexpr std::string_view kNoHide = "sheets-ui.sheetConfig.noHide";
inline constexpr std::string_view kNoDelete = "sheets-ui.sheetConfig.noDelete";
inline constexpr std::string_view kDeleteAllRows = "sheets-ui.rightClick.deleteAllRowsAlert";
inline constexpr std::string_view kDeleteAllColumns = "sheets-ui.rightClick.deleteAllColumnsAlert";
inline constexpr std::string_view kRowHeightLimit = "sheets-ui.info.tipRowHeightLimit";
inline constexpr std::string_view kColumnWidthLimit = "sheets-ui.info.tipColumnWidthLimit";
inline constexpr std::string_view kSheetTab = "sheets.tabs.sheet";
inline constexpr std::string_view kMergeOverlapKey = "sheets-ui.merge.overlappingError";
inline constexpr std::string_view kFilterNoData = "sheets-filter.error.noData";
inline constexpr std::string_view kSortMerged = "sheets-sort.error.mergeSize";
inline constexpr std::string_view kUnsupportedImage = "telvo.drawing.unsupportedImage";
inline constexpr std::string_view kKeptDrawing = "telvo.drawing.kept";

/// Message of a refused merge; callers such as grid calls pass it on as it is.
inline constexpr std::string_view kMergeOverlap = "The ranges to be merged overlap with the existing merged cells";
inline constexpr std::string_view kCannotRemoveLastSheet = "Can't delete, keep at least one sheet";

// Data validation alerts and the data tools' labels, shown as they are.
inline constexpr std::string_view kValidationTitle = "Veri Doğrulama";
inline constexpr std::string_view kValidationMessage =
    "Bu değer, bu hücre için tanımlanan veri doğrulama kısıtlamalarıyla eşleşmiyor.";
inline constexpr std::string_view kSubtotalGrand = "Genel";
/// Charts: refusals of a chart without data, and the name of an unnamed series.
inline constexpr std::string_view kChartNoRange = "Önce tabloda bir veri aralığı seçin.";
inline constexpr std::string_view kChartNoData = "Seçilen aralıkta çizilebilir sayısal veri bulunamadı.";
inline constexpr std::string_view kChartSeries = "Seri ";
}  // namespace texts

/// Key → text, English by default; overlays replace texts key by key.
class TextTable {
 public:
  TextTable();
  /// The text of `key`, or the key itself when unknown.
  std::string get(std::string_view key) const;
  /// Lays a nested table ({"sheets-ui": {"sheetConfig": {...}}}) or a flat
  /// one ({"a.b.c": "..."}) over the current texts.
  void overlay(const boost::json::object& table);

 private:
  void overlayAt(const boost::json::object& table, const std::string& prefix);
  std::unordered_map<std::string, std::string> texts_;
};

}  // namespace telvo::kit
