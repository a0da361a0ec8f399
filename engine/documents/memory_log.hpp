#pragma once
// The file memory: a per-workbook log of what changed where, by whom and
// when, and the reasons users attach to cells. The log is a value; every
// change builds a new one.

#include "kit/kit.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telvo::documents {

namespace json = boost::json;

inline constexpr std::size_t kMemoryLimit = 2000;

struct MemoryEvent {
  std::string id;  ///< "e" + sequence number
  std::int64_t ts = 0;
  std::string kind;  ///< "edit" or "intent"
  std::string sheetId;
  std::optional<std::string> sheetName;
  std::string range;
  std::string summary;
  std::optional<std::string> note;  ///< intent only
  std::optional<std::string> by;
  json::object extra;  ///< fields read from a file that the log does not know, kept
};

struct MemoryLog {
  int version = 1;
  std::int64_t seq = 0;
  std::vector<MemoryEvent> events;  ///< oldest first
};

bool isEmpty(const MemoryLog* log);
/// A new log with `event` appended as "e<seq+1>"; only the last 2000 events are kept.
MemoryLog append(const MemoryLog& log, MemoryEvent event);
/// "B2: 5 → 6", "B2:C4 (6 hücre) değişti".
std::string changeSummary(std::string_view reference, std::string_view before, std::string_view after, std::int64_t cellCount);
std::string serialise(const MemoryLog& log);
/// Never fails: anything unusable gives an empty log.
MemoryLog parseMemoryLog(std::string_view text);

/// The instruction of an =AI() formula ("özetle" for =AI("özetle"; A1)), if any.
std::optional<std::string> aiInstruction(std::string_view formula);

/// Records an event for every value written through set-range-values.
class MemoryRecorder {
 public:
  using Getter = std::function<const MemoryLog&()>;
  using Setter = std::function<void(MemoryLog)>;
  using Author = std::function<std::string()>;
  /// The reason to record beside an edit of one cell, from the cell's new text.
  using IntentDeriver = std::function<std::optional<std::string>(std::string_view newText)>;
  using Clock = std::function<std::int64_t()>;

  MemoryRecorder(kit::Kit& kit, Getter get, Setter set, Author author, IntentDeriver intent, Clock clock = {});

  /// Adds a reason for the active range of the active sheet.
  void addReason(std::string_view text);

 private:
  struct Pending {
    kit::CellRange range;
    std::string sheetId;
    std::string sheetName;
    bool single = false;
    std::int64_t count = 0;
    std::string before;
  };
  std::string cellText(const kit::Workbook& book, const kit::Worksheet& sheet, std::int32_t row, std::int32_t col) const;
  std::int64_t now() const;

  kit::Kit& kit_;
  Getter get_;
  Setter set_;
  Author author_;
  IntentDeriver intent_;
  Clock clock_;
  std::optional<Pending> pending_;
  kit::Subscription before_, after_;
};

}  // namespace telvo::documents
