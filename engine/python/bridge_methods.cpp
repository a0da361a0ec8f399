/*
 * Builds the bridge handlers that answer interface method calls by name. Each factory returns a
 * closure that compares the method string, checks its params, then calls into the script runner,
 * the cell functions, the active workbook or the script store. It wraps the answer, or a
 * makeError, in Expected. A nullopt answer means the method is not this handler's. The runner,
 * cell functions and kit are held by reference, so they must outlive the closures, and results
 * that arrive later go out through the Emit callback as events.
 */
#include "python/bridge_methods.hpp"

#include "kit/workbook.hpp"
#include "python/texts.hpp"

#include <chrono>
#include <cmath>

namespace telvo::python {

namespace json = boost::json;

BridgeMethods pythonBridgeMethods(ScriptRunner& runner, Emit emit) {
  // The runner is captured by reference and emit by value, so each closure keeps its own copy of
  // the event sink.
  return [&runner, emit = std::move(emit)](std::string_view m, const json::object& p) -> std::optional<Expected<json::value>> {
    if (m == "python.run") {
      const auto* code = p.if_contains("code");
      if (!code || !code->is_string()) return Expected<json::value>(makeError("invalid-params", "", "python.run: code"));
      // The id lives in a shared cell because both callbacks are built before run() returns it.
      // They read it only when they fire, so a callback fired during run() itself sees 0.
      auto runId = std::make_shared<std::uint64_t>(0);
      *runId = runner.run(
          std::string(code->get_string()),
          [emit, runId](const RunResult& r) {
            // The runId is added so a listener can match a python.done event to the run it
            // started.
            json::object d = r.toJson();
            d["runId"] = *runId;
            emit("python.done", d);
          },
          [emit, runId](const std::string& text) { emit("python.output", json::object{{"runId", *runId}, {"text", text}}); });
      // The call answers at once with the id; output and completion arrive later as events.
      return Expected<json::value>(json::value(json::object{{"runId", *runId}}));
    }
    if (m == "python.stop") {
      // Stop answers null whether or not a run was going.
      runner.stop();
      return Expected<json::value>(json::value(nullptr));
    }
    if (m == "python.status") return Expected<json::value>(json::value(json::object{{"ready", runner.ready()}, {"running", runner.running()}}));
    // Any other method is left to other handlers.
    return std::nullopt;
  };
}

BridgeMethods cellFunctionBridgeMethods(CellFunctions& functions) {
  // None of these four methods reads its params.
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
        // Each logged call failure becomes one flat object with the calling cell's sheet, row and
        // column.
        out.push_back(json::object{{"name", e.name}, {"message", e.message}, {"sheetId", e.sheetId}, {"row", e.row}, {"column", e.column}});
      }
      return Expected<json::value>(json::value(std::move(out)));
    }
    return std::nullopt;
  };
}

namespace {

json::array libraryJson(const std::vector<ScriptRecord>& library) {
  json::array out;
  // Each record serialises itself; the order of the library is kept.
  for (const auto& r : library) out.push_back(r.toJson());
  return out;
}

std::string textField(const json::object& p, std::string_view key) {
  const auto* v = p.if_contains(key);
  // A missing or non-string field gives an empty string, so scripts.save without an id and
  // scripts.delete without an id pass "" on.
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

}  // namespace

BridgeMethods cellFunctionSaveMethods(CellFunctions& functions, kit::Kit& kit, std::function<void()> edited) {
  return [&functions, &kit, edited = std::move(edited)](std::string_view m, const json::object& p) -> std::optional<Expected<json::value>> {
    // This handler answers one method only.
    if (m != "python.cellFunctions.save") return std::nullopt;
    const auto* code = p.if_contains("code");
    // Code may be absent, null or a string; any other type is rejected. Absent and null are both
    // treated as blank below.
    if (code && !code->is_string() && !code->is_null()) return Expected<json::value>(makeError("invalid-params", "", "python.cellFunctions.save: code"));
    auto* book = kit.activeWorkbook();
    // The workbook is checked before anything is normalised or stored, so nothing changes without
    // one.
    if (!book) return Expected<json::value>(makeError("no-workbook", std::string(texts::kNoWorkbook), "python.cellFunctions.save"));
    std::string text = code && code->is_string() ? normaliseCellFunctionCode(code->get_string()) : std::string();
    // Blank means only spaces, tabs and newlines; a CR needs no check because normalising has
    // already turned it into LF.
    const bool blank = text.find_first_not_of(" \t\n") == std::string::npos;
    auto& records = book->sideRecords();
    if (blank) {
      if (records.passthrough && records.passthrough->workbook) {
        // Blank code removes the "python" entry and drops the workbook map when that leaves it
        // empty. adopt with no code then resets the state to none.
        records.passthrough->workbook->erase("python");
        if (records.passthrough->workbook->empty()) records.passthrough->workbook.reset();
      }
      functions.adopt(std::nullopt, false, true);
    } else {
      // The passthrough record and its workbook map are created on demand. The code is stored as
      // {code} under "python", which workbookCode reads back.
      if (!records.passthrough) records.passthrough.emplace();
      if (!records.passthrough->workbook) records.passthrough->workbook.emplace();
      (*records.passthrough->workbook)["python"] = json::object{{"code", text}};
      // Saving from the panel counts as consent, so the code is adopted as trusted. disableFirst
      // makes a running host disable rather than dispose.
      functions.adopt(text, true, true);
    }
    if (edited) edited();
    // The answer is the state right after adopt; since the host's load answers through a callback,
    // it can still show loading.
    return Expected<json::value>(json::value(functions.state().toJson()));
  };
}

BridgeMethods scriptBridgeMethods(ScriptStore store, Emit emit, std::function<std::int64_t()> nowMs) {
  // A caller may pass its own clock; otherwise wall-clock milliseconds since the Unix epoch are
  // used.
  if (!nowMs) {
    nowMs = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
  }
  return [store = std::move(store), emit = std::move(emit), nowMs = std::move(nowMs)](std::string_view m, const json::object& p) -> std::optional<Expected<json::value>> {
    if (m == "scripts.list") return Expected<json::value>(json::value(libraryJson(readScripts(store))));
    if (m == "scripts.save") {
      const auto* code = p.if_contains("code");
      if (!code || !code->is_string()) return Expected<json::value>(makeError("invalid-params", "", "scripts.save: code"));
      // The record is built from id, name and code with its last field at 0; the current time goes
      // to saveScript separately.
      ScriptRecord r{textField(p, "id"), textField(p, "name"), std::string(code->get_string()), 0};
      auto saved = saveScript(store, std::move(r), nowMs());
      // The library is serialised once, copied into the event and moved into the answer.
      json::array library = libraryJson(saved.library);
      if (emit) emit("scripts.changed", json::object{{"library", library}});
      return Expected<json::value>(json::value(json::object{{"record", saved.record.toJson()}, {"library", std::move(library)}, {"stored", saved.stored}}));
    }
    if (m == "scripts.delete") {
      auto change = deleteScript(store, textField(p, "id"));
      json::array library = libraryJson(change.library);
      if (emit) emit("scripts.changed", json::object{{"library", library}});
      return Expected<json::value>(json::value(json::object{{"library", std::move(library)}, {"stored", change.stored}}));
    }
    if (m == "scripts.width") {
      // With no width reader, or nothing stored, the answer is null.
      const auto text = store.readWidth ? store.readWidth() : std::nullopt;
      if (!text) return Expected<json::value>(json::value(nullptr));
      boost::system::error_code ec;
      const json::value v = json::parse(*text, ec);
      // Stored text that is not valid JSON, or not a number, answers null rather than an error.
      return Expected<json::value>(!ec && v.is_number() ? v : json::value(nullptr));
    }
    if (m == "scripts.setWidth") {
      const auto* width = p.if_contains("width");
      if (!width || !width->is_number()) return Expected<json::value>(makeError("invalid-params", "", "scripts.setWidth: width"));
      // The width is rounded to the nearest integer, with halves away from zero (240.5 becomes
      // 241), and stored as JSON text. The write result is ignored, and without a writer the call
      // still answers null.
      if (store.writeWidth) (void)store.writeWidth(json::serialize(json::value(static_cast<std::int64_t>(std::llround(width->to_number<double>())))));
      return Expected<json::value>(json::value(nullptr));
    }
    if (m == "python.completions") {
      // The function-local static is computed on the first call and then shared by every closure
      // for the life of the process.
      static const json::object completions = moduleCompletions(moduleText()).toJson();
      return Expected<json::value>(json::value(completions));
    }
    return std::nullopt;
  };
}

}  // namespace telvo::python
