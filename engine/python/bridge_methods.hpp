#pragma once
// The script runner as bridge methods for the interface:
//   python.run {code}  → {runId} (0: refused, its python.done follows at once)
//   python.stop        → null
//   python.status      → {ready, running}
// Events: python.output {runId, text}, python.done {runId, ok, stdout, error?, ms?, stopped?}.

#include "base/expected.hpp"
#include "python/cell_functions.hpp"
#include "python/runner.hpp"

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

}  // namespace telvo::python
