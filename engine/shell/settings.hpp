#pragma once
// The user's preferences as one plain record, its JSON form and the groups of
// it that other modules receive.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace telvo::shell {

/// Colour theme; JSON `system`, `light`, `dark`.
enum class Theme : std::uint8_t { System, Light, Dark };
/// View of new sheets; JSON `normal`, `pageBreak`.
enum class SheetView : std::uint8_t { Normal, PageBreak };
/// Where Enter moves the selection; JSON `down`, `right`, `up`, `left`.
enum class EnterDirection : std::uint8_t { Down, Right, Up, Left };
/// Format of a plain save; JSON `xlsx`, `telvo`.
enum class SaveFormat : std::uint8_t { Xlsx, Telvo };
/// AI service; JSON `none`, `mock`, `claude`, `openai-compat`.
enum class AiProvider : std::uint8_t { None, Mock, Claude, OpenAiCompat };

/// AI preferences, stored under `ai` in the settings record.
struct AiSettings {
  AiProvider provider = AiProvider::None;
  std::string claudeApiKey;
  std::string claudeModel = "claude-opus-5";
  std::string openaiBaseUrl = "http://localhost:11434/v1";
  std::string openaiApiKey;
  std::string openaiModel = "qwen2.5:7b";
  /// Where Claude requests go: the vendor's endpoint, or a gateway (plain
  /// http only on this machine, see ai::endpointAllowed).
  std::string claudeBaseUrl = "https://api.anthropic.com";

  friend bool operator==(const AiSettings&, const AiSettings&) = default;
};

/// The settings record; a default-constructed value holds every default.
/// Field names are the JSON keys.
struct Settings {
  std::string displayName;
  Theme theme = Theme::System;
  bool formulaBar = true;
  bool gridlines = true;
  bool autosaveEnabled = true;
  int autosaveInterval = 5;  ///< seconds, 2…300
  bool convEnabled = true;
  bool convLeadingZeros = true;
  bool convLongNumbers = true;
  bool convScientificE = true;
  bool convLettersToDate = true;
  std::string newFont = "Arial";
  int newFontSize = 11;  ///< one of 8, 9, 10, 11, 12, 14, 16, 18, 20
  SheetView newSheetView = SheetView::Normal;
  int newSheetCount = 1;  ///< 1…255
  bool enterMove = true;
  EnterDirection enterDirection = EnterDirection::Down;
  bool autoDecimal = false;
  int autoDecimalPlaces = 2;  ///< −15…15
  bool fillHandle = true;
  bool dragOverwriteWarn = true;
  bool inCellEdit = true;
  bool wheelZoom = false;
  SaveFormat saveFormat = SaveFormat::Xlsx;
  bool keepDraftOnClose = true;
  bool csvLossWarning = true;
  int uiScale = 100;  ///< percent: 100, 110, 125 or 150
  bool animations = true;
  std::vector<std::string> qat = {"save", "undo", "redo"};  ///< quick access toolbar command ids
  bool qatShow = true;
  bool qatLabels = false;
  AiSettings ai;

  friend bool operator==(const Settings&, const Settings&) = default;
};

/// Returns `settings` with every field made valid: numbers clamped or reset to
/// their default, texts cut to their maximum length (in Unicode code points),
/// blank names reset, the quick access list cleaned. Idempotent.
Settings normalise(Settings settings);

/// The JSON object of `settings`, every key present, as it is stored.
boost::json::object toJson(const Settings& settings);

/// Reads a stored record: its fields are laid over the defaults (missing keys
/// keep their default, unknown keys are dropped) and repaired field by field.
/// Anything that is not an object yields the defaults. Never fails.
Settings fromJson(const boost::json::value& json);

/// Options of value conversion on entry.
struct ConversionOptions {
  bool enabled = true;
  bool leadingZeros = true;
  bool longNumbers = true;
  bool scientificE = true;
  bool lettersToDate = true;
  friend bool operator==(const ConversionOptions&, const ConversionOptions&) = default;
};

/// What a new workbook starts with.
struct NewWorkbookDefaults {
  std::string font;
  int fontSize = 11;
  int sheetCount = 1;
  friend bool operator==(const NewWorkbookDefaults&, const NewWorkbookDefaults&) = default;
};

/// Options of cell editing and movement.
struct EditingOptions {
  bool enterMove = true;
  EnterDirection enterDirection = EnterDirection::Down;
  bool autoDecimal = false;
  int autoDecimalPlaces = 2;
  bool fillHandle = true;
  bool dragOverwriteWarn = true;
  bool inCellEdit = true;
  bool wheelZoom = false;
  bool animations = true;
  friend bool operator==(const EditingOptions&, const EditingOptions&) = default;
};

/// The conversion options of `settings` (`conv…` keys).
ConversionOptions conversionOptions(const Settings& settings);
/// The new-workbook defaults of `settings` (`newFont`, `newFontSize`, `newSheetCount`).
NewWorkbookDefaults newWorkbookDefaults(const Settings& settings);
/// The editing options of `settings`.
EditingOptions editingOptions(const Settings& settings);

/// Whether the interface is dark: `Dark` → true, `Light` → false, `System` →
/// `platformPrefersDark` (pass false when the platform cannot tell).
bool isDark(Theme theme, bool platformPrefersDark);

}  // namespace telvo::shell
