/*
 * Maps message keys to display texts: the constructor fills the defaults, get looks a key up, and
 * overlay merges nested JSON tables over the defaults by joining nested keys with dots. Later
 * overlays replace earlier values for the same key.
 */
#include "kit/texts.hpp"

namespace telvo::kit {

// Defaults are a mix of English and Turkish texts; some entries take both key and text from
// constants in texts.
TextTable::TextTable() {
  texts_ = {
      {std::string(texts::kSheetNameSpecChar),
       "The name cannot exceed 31 characters, cannot start or end with ', and cannot contain: [ ] : \\ ? * /"},
      {std::string(texts::kSheetNameExists), "The worksheet name already exists, please enter another name."},
      {std::string(texts::kNoHide), "Can't hide, keep at least one sheet tab"},
      {std::string(texts::kNoDelete), std::string(texts::kCannotRemoveLastSheet)},
      {std::string(texts::kDeleteAllRows), "You cannot delete all the rows on the sheet"},
      {std::string(texts::kDeleteAllColumns), "You cannot delete all the columns on the sheet"},
      {std::string(texts::kRowHeightLimit), "Row height must be between 0 ~ 545"},
      {std::string(texts::kColumnWidthLimit), "Column width must be between 0 ~ 2038"},
      {std::string(texts::kSheetTab), "Sheet"},
      {"telvo.names.invalid", "The name is not valid."},
      {"telvo.names.exists", "The name already exists."},
      {"telvo.names.reference", "The reference is not valid."},
      {"telvo.tables.name", "Tablo adı geçerli değil ya da kullanılıyor."},
      {"telvo.tables.overlap", "Bir tablo başka bir tabloyla çakışamaz."},
      {"telvo.tables.resize", "Tablonun üst satırı aynı kalmalı ve en az bir veri satırı olmalı."},
      {"telvo.protection.sheet", "The cell you are trying to change is on a protected sheet."},
      {"telvo.protection.workbook", "The workbook's structure is protected."},
      {"telvo.protection.password", "The password you supplied is not correct."},
      {std::string(texts::kMergeOverlapKey), std::string(texts::kMergeOverlap)},
      {std::string(texts::kFilterNoData), "There is no data to filter here: select a cell inside a block of data"},
      {std::string(texts::kSortMerged), "To sort, all merged cells need to be the same size"},
      {std::string(texts::kUnsupportedImage), "Only PNG, JPEG and GIF pictures can be inserted"},
      {std::string(texts::kKeptDrawing), "This sheet's drawing is kept as it came in the file; pictures and charts cannot be added or moved here"},
  };
}

// An unknown key comes back as the key itself, so a caller always gets a printable string.
std::string TextTable::get(std::string_view key) const {
  auto it = texts_.find(std::string(key));
  return it == texts_.end() ? std::string(key) : it->second;
}

void TextTable::overlay(const boost::json::object& table) { overlayAt(table, {}); }

// Example: {"telvo":{"names":{"invalid":"X"}}} sets key "telvo.names.invalid" to "X"; values that
// are neither strings nor objects are skipped.
void TextTable::overlayAt(const boost::json::object& table, const std::string& prefix) {
  for (const auto& kv : table) {
    // At the top level the prefix is empty, so no leading dot is added.
    std::string key = prefix.empty() ? std::string(kv.key()) : prefix + "." + std::string(kv.key());
    if (kv.value().is_string()) {
      texts_[key] = kv.value().get_string();
    } else if (kv.value().is_object()) {
      overlayAt(kv.value().get_object(), key);
    }
  }
}

}  // namespace telvo::kit
