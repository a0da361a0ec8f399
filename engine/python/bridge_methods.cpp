#include "python/bridge_methods.hpp"

namespace telvo::python {

namespace json = boost::json;

BridgeMethods pythonBridgeMethods(ScriptRunner& runner, Emit emit) {
  return [&runner, emit = std::move(emit)](std::string_view m, const json::object& p) -> std::optional<Expected<json::value>> {
    if (m == "python.run") {
      const auto* code = p.if_contains("code");
      if (!code || !code->is_string()) return Expected<json::value>(makeError("invalid-params", "", "python.run: code"));
      auto runId = std::make_shared<std::uint64_t>(0);
      *runId = runner.run(
          std::string(code->get_string()),
          [emit, runId](const RunResult& r) {
            json::object d = r.toJson();
            d["runId"] = *runId;
            emit("python.done", d);
          },
          [emit, runId](const std::string& text) { emit("python.output", json::object{{"runId", *runId}, {"text", text}}); });
      return Expected<json::value>(json::value(json::object{{"runId", *runId}}));
    }
    if (m == "python.stop") {
      runner.stop();
      return Expected<json::value>(json::value(nullptr));
    }
    if (m == "python.status") return Expected<json::value>(json::value(json::object{{"ready", runner.ready()}, {"running", runner.running()}}));
    return std::nullopt;
  };
}

BridgeMethods cellFunctionBridgeMethods(CellFunctions& functions) {
  return [&functions](std::string_view m, const json::object&) -> std::optional<Expected<json::value>> {
    if (m == "python.cellFunctions.state") return Expected<json::value>(json::value(functions.state().toJson()));
    if (m == "python.cellFunctions.enable") {
      functions.enable();
      return Expected<json::value>(json::value(nullptr));
    }
    if (m == "python.cellFunctions.disable") {
      functions.disable();
      return Expected<json::value>(json::value(nullptr));
    }
    if (m == "python.cellFunctions.errors") {
      json::array out;
      for (const auto& e : functions.errors()) {
        out.push_back(json::object{{"name", e.name}, {"message", e.message}, {"sheetId", e.sheetId}, {"row", e.row}, {"column", e.column}});
      }
      return Expected<json::value>(json::value(std::move(out)));
    }
    return std::nullopt;
  };
}

}  // namespace telvo::python
