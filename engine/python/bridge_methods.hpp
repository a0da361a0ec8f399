#pragma once
// The script runner as bridge methods for the interface:
//   python.run {code}  → {runId} (0: refused, its python.done follows at once)
//   python.stop        → null
//   python.status      → {ready, running}
// Events: python.output {runId, text}, python.done {runId, ok, stdout, error?, ms?, stopped?}.

#include "base/expected.hpp"
#include "python/cell_functions.hpp"
#include "python/runner.hpp"
#include "python/scripts.hpp"

#include <boost/json.hpp>

#include <functional>
#include <optional>
#include <string_view>

namespace telvo::python {

using Emit = std::function<void(std::string_view event, const boost::json::value& data)>;
using BridgeMethods = std::function<std::optional<Expected<boost::json::value>>(std::string_view method, const boost::json::object& params)>;

/// Answers the `python.*` methods with `runner`; nothing for other methods.
BridgeMethods pythonBridgeMethods(ScriptRunner& runner, Emit emit);

/// The cell functions of the open workbook:
///   python.cellFunctions.state   → the state record
///   python.cellFunctions.enable  → null (consent)
///   python.cellFunctions.disable → null
///   python.cellFunctions.errors  → [{name, message, sheetId, row, column}]
/// Event: python.cellFunctions (the state record) whenever it changes.
BridgeMethods cellFunctionBridgeMethods(CellFunctions& functions);

/// Saving the workbook's cell-function code from the functions panel:
///   python.cellFunctions.save {code: text | null} → the state record.
/// The code (normalised; blank or null removes it) goes into the active
/// workbook's record and is enabled as trusted; `edited` then marks the
/// workbook changed.
BridgeMethods cellFunctionSaveMethods(CellFunctions& functions, kit::Kit& kit, std::function<void()> edited);

/// The user's script library and the module's completions:
///   scripts.list                      → [record]
///   scripts.save {id?, name, code}    → {record, library, stored}
///   scripts.delete {id}               → {library, stored}
///   scripts.width                     → the stored panel width (a number) or null
///   scripts.setWidth {width}          → null
///   python.completions                → {module, workbook, sheet}: [{name, params, doc}]
/// Event: scripts.changed {library} after every save and delete.
BridgeMethods scriptBridgeMethods(ScriptStore store, Emit emit, std::function<std::int64_t()> nowMs = {});

}  // namespace telvo::python
