#pragma once
// The user's script library (kept on this computer, never in a workbook) and
// the completions of the `telvo` module, read from the module's own source.

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::python {

inline constexpr std::string_view kScriptsKey = "telvo-scripts";
inline constexpr std::string_view kScriptPanelWidthKey = "telvo-script-panel-width";
inline constexpr std::size_t kScriptNameMax = 80;
inline constexpr std::size_t kScriptCodeMax = 200000;

struct ScriptRecord {
  std::string id;
  std::string name;
  std::string code;
  double updatedAt = 0;
  boost::json::object toJson() const;
};

/// Where the library lives: the per-user store's text under kScriptsKey.
/// `write` answers whether the text was stored. The panel's width is kept
/// beside it under kScriptPanelWidthKey.
struct ScriptStore {
  std::function<std::optional<std::string>()> read;
  std::function<bool(const std::string&)> write;
  std::function<std::optional<std::string>()> readWidth;
  std::function<bool(const std::string&)> writeWidth;
};

/// "s-" + `nowMs` in base 36 + "-" + five random base-36 characters.
std::string newScriptId(std::int64_t nowMs);
/// The first `max` code points of `text`.
std::string cutCodePoints(std::string_view text, std::size_t max);

/// The stored records; an absent, unreadable or non-list value gives none,
/// malformed records are dropped.
std::vector<ScriptRecord> readScripts(const ScriptStore& store);

struct LibraryChange {
  std::vector<ScriptRecord> library;
  bool stored = false;
};
struct SavedScript : LibraryChange {
  ScriptRecord record;  ///< as stored: stamped, name trimmed and cut, code cut
};

/// Stamps `script` with `nowMs` (a new id when it has none), puts it before
/// the other records (replacing one with its id), newest save first.
SavedScript saveScript(const ScriptStore& store, ScriptRecord script, std::int64_t nowMs);
LibraryChange deleteScript(const ScriptStore& store, std::string_view id);

// --- completions --------------------------------------------------------------------

struct Completion {
  std::string name;
  std::string params;  ///< the signature's parameters without `self`
  std::string doc;     ///< the docstring, its indentation removed
  boost::json::object toJson() const;
};

struct ModuleCompletions {
  std::vector<Completion> module;    ///< public top-level functions
  std::vector<Completion> workbook;  ///< public methods of `Tablo`
  std::vector<Completion> sheet;     ///< public methods of `Sayfa`
  boost::json::object toJson() const;
};

/// Read from a module source laid out like the `telvo` module.
ModuleCompletions moduleCompletions(std::string_view source);

/// The `telvo` module's text, compiled into the library.
std::string_view moduleText();

}  // namespace telvo::python
