#pragma once
// The macro recorder: watches the mutations the user's commands are made of
// and turns them into a Python script for the `telvo` module. Addresses are
// recorded as they were (absolute). Edits made by a running Python script are
// never recorded.

#include "kit/kit.hpp"
#include "python/bridge_methods.hpp"
#include "python/texts.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::python {

/// Formatting as a recorded action carries it; absent attributes are not set.
struct RecordedStyle {
  std::optional<bool> bold, italic, underline;
  std::optional<std::string> color, fill;
  std::optional<double> size;
  std::optional<std::string> numberFormat, hAlign, vAlign;
  bool empty() const;
  /// A text that is equal exactly for equal styles (the grouping key).
  std::string key() const;
};

/// One recorded change, on the sheet named `sheet`.
struct RecordedAction {
  enum class Kind { Values, Clear, Style, Structure, Merge, Unsupported };
  Kind kind = Kind::Unsupported;
  std::string sheet;
  /// Values: the top-left cell and the block's rows (numbers, texts, logicals, formula texts).
  std::int32_t row = 0, col = 0;
  std::vector<std::vector<boost::json::value>> values;
  /// Clear, Style, Merge.
  kit::CellRange range{0, 0, 0, 0};
  RecordedStyle style;
  /// Structure: `insertRows`, `deleteRows`, `insertCols` or `deleteCols`, from `start` (0-based), `count` lines.
  std::string op;
  std::int32_t start = 0, count = 0;
  /// Unsupported: a Turkish label or a command id.
  std::string what;
};

/// The actions one executed mutation records (none for what is not recorded:
/// background changes without a trigger, sizes, selections, the value
/// changes a structural command makes). `sheetName` is the sheet it happened on.
std::vector<RecordedAction> translateMutation(const kit::CommandInfo& info, const std::string& sheetName);

/// The name of the sheet a mutation happened on: the sheet `subUnitId` of the
/// workbook `unitId` (else the active workbook), else the active sheet, else "Sayfa1".
std::string mutationSheetName(kit::Kit& kit, const kit::CommandInfo& info);

/// The Python script of `actions`, titled `title`; ends with a line feed.
std::string generateScript(const std::vector<RecordedAction>& actions, std::string_view title = texts::kRecordedTitle);

/// One recording: subscribed to the kit's executed mutations from construction
/// until stop() or destruction.
class MacroRecorder {
 public:
  /// `scriptRunning` tells whether a Python script (or another programmatic
  /// caller) is changing the workbook right now; its changes are skipped.
  MacroRecorder(kit::Kit& kit, std::function<bool()> scriptRunning);
  // The subscription refers to this object: it stays where it was made.
  MacroRecorder(const MacroRecorder&) = delete;
  MacroRecorder& operator=(const MacroRecorder&) = delete;
  /// Ends the subscription and hands over the recorded actions, in order.
  std::vector<RecordedAction> stop();
  /// The actions of the commands finished so far.
  const std::vector<RecordedAction>& actions() const { return actions_; }

 private:
  void finishStep(const kit::CommandInfo& info);

  kit::Kit& kit_;
  std::function<bool()> scriptRunning_;
  std::vector<RecordedAction> actions_;
  std::vector<RecordedAction> pending_;  ///< of the command still running
  kit::Subscription subscription_;
};

/// A finished recording as the script store takes it.
struct RecordedScript {
  std::string name;
  std::string code;
};

/// The application's recorder: at most one recording at a time; recordings
/// are numbered from 1 through the run of the application.
class RecorderControl {
 public:
  RecorderControl(kit::Kit& kit, std::function<bool()> scriptRunning);
  bool recording() const { return current_.has_value(); }
  /// Starts a recording; false when one already runs.
  bool start();
  /// Stops the recording. Nothing when none ran or nothing was recorded;
  /// otherwise the script "Kayıt N", which is also kept as last().
  std::optional<RecordedScript> stop();
  const std::optional<RecordedScript>& last() const { return last_; }

 private:
  kit::Kit& kit_;
  std::function<bool()> scriptRunning_;
  std::optional<MacroRecorder> current_;
  std::optional<RecordedScript> last_;
  int counter_ = 0;
};

/// The recorder as bridge methods:
///   recorder.start → {recording}
///   recorder.stop  → {recording, script: {name, code} | null}
///   recorder.state → {recording, last: {name, code} | null}
/// Event: recorder.state {recording} whenever a recording starts or stops.
BridgeMethods recorderBridgeMethods(RecorderControl& control, Emit emit);

}  // namespace telvo::python
