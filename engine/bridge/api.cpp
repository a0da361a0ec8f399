/*
 * Serves the page's requests by name: each method is a handler registered with add, and call runs
 * the one named, falls back to the hooks in order, or answers an unknown-method error. Handlers
 * read their parameters from a JSON object, resolve the sheet through sheetOf (the given sheetId,
 * else the active sheet) and answer an Expected JSON value built from the WorkbookSession and its
 * kit. The constructor also subscribes to session and kit events and pushes them through emit_ as
 * session.state, kit.changed and kit.workbook messages. viewport keeps, in each connection's
 * state, which style records that connection already holds.
 */
#include "bridge/api.hpp"

#include "base/base64.hpp"
#include "base/log.hpp"
#include "bridge/open_external.hpp"
#include "bridge/texts.hpp"
#include "kit/drawings.hpp"
#include "kit/extensions.hpp"
#include "kit/filter.hpp"
#include "kit/find_replace.hpp"
#include "kit/formula/engine.hpp"
#include "kit/grid_actions.hpp"
#include "kit/checkboxes.hpp"
#include "kit/comments.hpp"
#include "kit/json_util.hpp"
#include "kit/links.hpp"
#include "kit/names.hpp"
#include "vba/convert.hpp"
#include "vba/translate.hpp"
#include "vba/vba.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <unordered_set>

namespace telvo::bridge {

namespace {

// Pairs the invalid-params code with its Turkish text; the detail names the method and the
// offending parameter, e.g. "kit.jump: direction", for the log only.
Error invalidParams(std::string detail) {
  return makeError(std::string(codes::kInvalidParams), std::string(texts::kInvalidParams), std::move(detail));
}
// The detail always points at sheetId, whether the workbook or the sheet was missing.
Error noSheet(std::string method) {
  return makeError(std::string(codes::kNoSheet), std::string(texts::kNoSheet), std::move(method) + ": sheetId");
}

// A missing, non-numeric or non-finite field gives the fallback; otherwise the cast truncates
// toward zero, so 3.9 becomes 3 and -0.5 becomes 0.
std::int32_t intParam(const json::object& p, std::string_view key, std::int32_t fallback = 0) {
  auto n = kit::numberField(p, key);
  return n && std::isfinite(*n) ? static_cast<std::int32_t>(*n) : fallback;
}

std::int64_t valueTypeCode(const kit::Cell& c) {
  // The interface aligns by it: 1 text, 2 number, 3 logical, 4 forced text, 5 error, 0 empty.
  if (c.kind == kit::ValueKind::Error) return 5;
  // The checks run in this order, so an error value wins over everything and forced text wins over
  // a logical; a Number cell whose type is 3 reports 3, not 2.
  if (c.type == 4) return 4;
  if (c.kind == kit::ValueKind::Bool || c.type == 3) return 3;
  if (c.kind == kit::ValueKind::Number) return 2;
  if (c.kind == kit::ValueKind::Text) return 1;
  return 0;
}

// The sheet's selection as the interface reads it: every range plus the active cell, tagged with
// the sheet id.
json::object selectionJson(const kit::Worksheet& sheet) {
  json::array ranges;
  for (const auto& r : sheet.selection().ranges) ranges.push_back(kit::rangeToJson(r));
  const auto& a = sheet.selection().active;
  return {{"sheetId", sheet.id()}, {"ranges", std::move(ranges)}, {"active", json::object{{"row", a.row}, {"col", a.col}}}};
}

}  // namespace

// Both helpers go through the kit's extensions with one context of book, sheet, row and the cell's
// own column, so the grid and the editor show what the extensions decide for that cell.
std::string displayText(const kit::Kit& kit, const kit::Workbook& book, const kit::Worksheet& sheet, std::int32_t row,
                        const kit::Cell& cell) {
  return kit.extensions().cellView({book, sheet, row, static_cast<std::int32_t>(cell.col), cell}).text;
}

std::string editorText(const kit::Kit& kit, const kit::Workbook& book, const kit::Worksheet& sheet, std::int32_t row,
                       const kit::Cell& cell) {
  return kit.extensions().editorText({book, sheet, row, static_cast<std::int32_t>(cell.col), cell});
}

namespace {

/// Rule formulas read through the formula engine, as the cell would if it held them.
kit::CfFormulaHook formulaHook(shell::WorkbookSession& session) {
  // Captures the session by reference, so the session must outlive the conditional-format state
  // holding this hook. An array result is read at its top-left element; an empty array matches
  // none of the kinds below and gives a default CfValue, as does any other kind.
  return [&session](const kit::Workbook& wb, const kit::Worksheet& sheet, const std::string& text, kit::CellAddress anchor,
                    kit::CellAddress at) -> std::optional<kit::CfValue> {
    auto v = session.formulas().evaluateAt(wb, sheet.id(), text, anchor, at);
    // Evaluation that yields nothing leaves the rule without a value.
    if (!v) return std::nullopt;
    if (v->isArray() && v->array().rows > 0 && v->array().cols > 0) v = v->array().at(0, 0);
    if (v->isNumber()) return kit::CfValue::num(v->num());
    // TRUE becomes 1.0 and FALSE 0.0, still tagged Bool.
    if (v->isBool()) return kit::CfValue{kit::CfValue::Kind::Bool, v->boolean() ? 1.0 : 0.0, {}};
    if (v->isText()) return kit::CfValue::str(std::string(v->text()));
    if (v->isError()) return kit::CfValue{kit::CfValue::Kind::Error, 0, std::string(kit::errorText(v->error()))};
    return kit::CfValue{};
  };
}

}  // namespace

// Subscriptions are kept in subscriptions_ for the object's lifetime; the method groups are
// registered after them, and each add asserts that a name is new.
BridgeApi::BridgeApi(shell::WorkbookSession& session, Emit emit)
    : session_(session), emit_(std::move(emit)), conditional_(formulaHook(session)) {
  // Every session state change is pushed as a whole stateJson, not as a difference.
  subscriptions_.push_back(session_.onStateChanged([this](const shell::SessionState&) { emit_("session.state", session_.stateJson()); }));
  auto& kit = session_.kit();
  // Drops what the conditional-format state keeps for a disposed workbook, keyed by its id.
  subscriptions_.push_back(kit.onWorkbookDisposed([this](kit::Workbook& wb) { conditional_.forget(wb.id()); }));
  // Each change becomes one entry. unit ends as the last change's unitId. structure is set when
  // any change is structural or has no sheet id, which also sends a fresh kit.workbook after
  // kit.changed.
  subscriptions_.push_back(kit.onChanged([this](const kit::ChangeSet& changes) {
    json::array list;
    bool structure = false;
    std::string unit;
    auto* book = session_.kit().activeWorkbook();
    for (const auto& c : changes) {
      unit = c.unitId;
      structure = structure || c.structure || c.sheetId.empty();
      list.push_back(json::object{{"sheetId", c.sheetId}, {"range", kit::rangeToJson(c.range)}, {"structure", c.structure}});
      // Rules over the changed cells (ranks, scales, formulas reading them) are drawn again as a whole.
      if (book && book->id() == c.unitId && !c.sheetId.empty() && !c.structure) {
        // Each range cellsChanged reports, with its own sheet id, is sent as one more
        // non-structural entry; the condition above limits this to the active workbook and to
        // non-structural changes with a sheet id.
        for (const auto& [sheetId, range] : conditional_.cellsChanged(*book, c.sheetId, c.range)) {
          list.push_back(json::object{{"sheetId", sheetId}, {"range", kit::rangeToJson(range)}, {"structure", false}});
        }
      }
    }
    // An empty change set still emits kit.changed, with an empty unitId and no entries.
    emit_("kit.changed", json::object{{"unitId", unit}, {"changes", std::move(list)}});
    if (structure) emit_("kit.workbook", workbookInfo());
  }));
  // Switching the active sheet resends the whole workbook summary, including the new
  // activeSheetId.
  subscriptions_.push_back(kit.onActiveSheetChanged([this](kit::Workbook&, kit::Worksheet&) { emit_("kit.workbook", workbookInfo()); }));
  addSessionMethods();
  addSettingsMethods();
  addKitMethods();
  addFormulaMethods();
  addPrintMethods();
  addAuditMethods();
  addDataMethods();
}

// An empty object means no workbook is open. Sheets are listed in workbook order with hidden
// turned into a bool; activeSheetId is empty when the workbook has no active sheet.
json::object BridgeApi::workbookInfo() const {
  auto* book = session_.kit().activeWorkbook();
  if (!book) return {};
  json::array sheets;
  for (std::size_t i = 0; i < book->sheetCount(); ++i) {
    const auto& s = book->sheetAt(i).config();
    sheets.push_back(json::object{{"id", s.id}, {"name", s.name}, {"hidden", s.hidden != 0}, {"tabColor", s.tabColor}});
  }
  const auto* active = book->activeSheet();
  return {{"unitId", book->id()}, {"name", book->name()}, {"activeSheetId", active ? active->id() : ""}, {"sheets", std::move(sheets)}};
}

// A given sheetId is looked up and never falls back to the active sheet, so an unknown id gives
// null; without the field the active sheet is used, which is why sheetOf({}) means the active
// sheet.
kit::Worksheet* BridgeApi::sheetOf(const json::object& params) const {
  auto* book = session_.kit().activeWorkbook();
  if (!book) return nullptr;
  if (auto id = kit::stringField(params, "sheetId")) return book->sheetById(*id);
  return book->activeSheet();
}

// A name registered twice trips the assert in debug builds; otherwise emplace keeps the first
// handler and drops the new one.
void BridgeApi::add(std::string name, Handler handler) {
  [[maybe_unused]] const bool added = methods_.emplace(std::move(name), std::move(handler)).second;
  assert(added && "method registered twice");
}

std::vector<std::string> BridgeApi::methodNames() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : methods_) names.push_back(name);
  return names;
}

// Registered methods win over hooks; hooks are asked in order and the first that answers ends the
// search. The unknown-method error carries the method name as its detail.
Expected<json::value> BridgeApi::call(Connection& conn, std::string_view m, const json::object& p) {
  if (auto it = methods_.find(m); it != methods_.end()) return it->second(conn, p);
  for (const auto& hook : hooks_) {
    if (auto answer = hook(m, p)) return std::move(*answer);
  }
  return makeError(std::string(codes::kUnknownMethod), std::string(texts::kUnknownMethod), std::string(m));
}

// --- session: the document, its files and its drafts --------------------------------


/// The module of the workbook's VBA project named by params.name.
Expected<vba::Module> BridgeApi::vbaModule(const json::object& p, std::string_view method) const {
  // These errors carry codes but no user text. The name is checked before the workbook, so a call
  // without a name gets invalid-params even when there is no VBA project.
  const auto* book = session_.kit().activeWorkbook();
  const auto name = kit::stringField(p, "name");
  if (!name) return makeError("invalid-params", "", std::string(method) + ": name");
  if (!book || !book->sideRecords().hasVbaProject()) return makeError("no-vba", "", std::string(method));
  // The project is parsed again from the kept binary on every call; a parse failure passes its
  // Error on unchanged.
  auto project = vba::readVbaProject(book->sideRecords().passthrough->vba->bin);
  if (!project) return project.error();
  // The first module whose name matches exactly is returned; none gives not-found with the name in
  // the detail.
  for (const auto& module : project->modules) {
    if (module.name == *name) return module;
  }
  return makeError("not-found", "", std::string(method) + ": " + std::string(*name));
}

/// {script, warning?, offer?}: the offer holds the cell functions the script declares, merged
/// into the workbook's own Python code.
json::object BridgeApi::vbaScriptReply(const vba::Translation& t) const {
  json::object reply{{"script", t.script}};
  if (t.warning) reply["warning"] = *t.warning;
  const auto* book = session_.kit().activeWorkbook();
  // Without a workbook or with an empty script there is nothing to merge into, so only script and
  // any warning are sent.
  if (!book || t.script.empty()) return reply;
  if (auto offer = vba::extractCellFunctions(t.script)) {
    std::string existing;
    // The existing code is the string at python.code in the workbook's passthrough record; when
    // there is no such record or value, the merge starts from empty text.
    if (const auto& w = book->sideRecords().passthrough ? book->sideRecords().passthrough->workbook : std::nullopt) {
      if (const auto* py = w->if_contains("python"); py && py->is_object()) {
        if (const auto* code = py->get_object().if_contains("code"); code && code->is_string()) existing = code->get_string();
      }
    }
    json::array names;
    for (const auto& n : offer->names) names.emplace_back(n);
    // Both the offered code alone and the merged result are sent; names lists each declared cell
    // function.
    reply["offer"] = json::object{{"code", offer->code}, {"names", std::move(names)}, {"merged", vba::mergeCellFunctions(existing, offer->code)}};
  }
  return reply;
}

void BridgeApi::addSessionMethods() {
  // A method that only tells the session something and answers null.
  auto notify = [this](std::string name, std::function<void(const json::object&)> fn) {
    add(std::move(name), [fn = std::move(fn)](Connection&, const json::object& p) -> Expected<json::value> {
      fn(p);
      return json::value(nullptr);
    });
  };
  add("session.state", [this](Connection&, const json::object&) -> Expected<json::value> { return json::value(session_.stateJson()); });
  // A missing name is passed on as an empty string, as with the other optional text fields below.
  notify("session.setName", [this](const json::object& p) { session_.setName(kit::stringField(p, "name").value_or("")); });
  notify("session.commitName", [this](const json::object& p) { session_.commitName(kit::stringField(p, "name").value_or("")); });
  // Only after the user agreed in the interface; the address is checked again here.
  add("session.openExternal", [](Connection&, const json::object& p) -> Expected<json::value> {
    // A missing url is passed as empty text; ok carries openExternal's answer.
    return json::value(json::object{{"ok", openExternal(kit::stringField(p, "url").value_or(""))}});
  });
  notify("session.setStatus", [this](const json::object& p) { session_.setStatus(std::string(kit::stringField(p, "message").value_or(""))); });
  // Only string entries of names are kept; a missing or non-array field still calls dropFiles,
  // with an empty list.
  notify("session.dropFiles", [this](const json::object& p) {
    std::vector<std::string> names;
    if (const auto* list = p.if_contains("names"); list && list->is_array()) {
      for (const auto& n : list->get_array()) {
        if (n.is_string()) names.emplace_back(n.get_string());
      }
    }
    session_.dropFiles(names);
  });
  notify("session.newWorkbook", [this](const json::object&) { session_.newWorkbook(); });
  notify("session.applyTemplate", [this](const json::object& p) { session_.applyTemplate(kit::stringField(p, "id").value_or("")); });
  add("session.open", [this](Connection& conn, const json::object& p) -> Expected<json::value> {
    // The file's bytes come after the request in a binary message, or as Base64 in `data`.
    auto name = kit::stringField(p, "name");
    if (!name) return invalidParams("session.open: name");
    std::string bytes;
    // Inline data takes precedence: when data is present but not Base64 the call fails, even if a
    // binary payload also arrived.
    if (auto data = kit::stringField(p, "data")) {
      auto decoded = base64::decode(*data);
      if (!decoded) return invalidParams("session.open: data is not Base64");
      bytes = std::move(*decoded);
    } else if (conn.payload) {
      // The payload is moved out of the connection into bytes.
      bytes = std::move(*conn.payload);
    } else {
      return invalidParams("session.open: no file bytes");
    }
    // The answer is only openFile's success flag.
    const bool ok = session_.openFile(std::string(*name), std::move(bytes));
    return json::value(json::object{{"ok", ok}});
  });
  notify("session.cancelOpen", [this](const json::object&) { session_.cancelOpen(); });
  // The window's own open dialog; `handled` false tells the page to use its file input.
  add("session.openDialog", [this](Connection&, const json::object&) -> Expected<json::value> {
    return json::value(json::object{{"handled", session_.openWithDialog()}});
  });
  add("session.save", [this](Connection&, const json::object& p) -> Expected<json::value> {
    // action maps "saveAs" to SaveAs and "saveTelvo" to SaveNative; anything else, a missing field
    // included, is a plain Save.
    const auto action = kit::stringField(p, "action").value_or("save");
    const auto which = action == "saveAs" ? shell::SaveAction::SaveAs : action == "saveTelvo" ? shell::SaveAction::SaveNative : shell::SaveAction::Save;
    // Parts of an Excel file that the edits leave out are named before saving.
    if (!kit::truthy(p.if_contains("skipWarning"))) {
      // When warnings exist and skipWarning is not set, nothing is saved: the reply carries the
      // lossList with the memory fields off, and the same call with skipWarning true goes on to
      // save.
      json::array lines;
      for (auto& l : session_.saveWarnings(which)) lines.push_back(json::string(l));
      if (!lines.empty()) return json::value(json::object{{"memoryDialog", false}, {"memoryCount", 0}, {"includeMemory", false}, {"lossList", std::move(lines)}});
    }
    const std::size_t ask = session_.save(which);
    // A positive count means: ask the memory question, then call session.saveNative.
    return json::value(json::object{{"memoryDialog", ask > 0}, {"memoryCount", ask}, {"includeMemory", session_.includeMemory()}});
  });
  // includeMemory is false unless the field is truthy.
  notify("session.saveNative", [this](const json::object& p) { session_.saveNative(kit::truthy(p.if_contains("includeMemory")), true); });
  add("session.exportCsv", [this](Connection&, const json::object& p) -> Expected<json::value> {
    json::array lines;
    // skipWarning is passed through; the lines exportCsv returns go back as lossList.
    for (auto& l : session_.exportCsv(kit::truthy(p.if_contains("skipWarning")))) lines.push_back(json::string(l));
    return json::value(json::object{{"lossList", std::move(lines)}});
  });
  notify("session.dismissPivotNotice", [this](const json::object&) { session_.dismissPivotNotice(); });
  notify("session.dismissMacroNotice", [this](const json::object&) { session_.dismissMacroNotice(); });
  // The file screen's recent list and workbook information; the list lives in the per-user store.
  add("session.recentFiles", [this](Connection&, const json::object&) -> Expected<json::value> {
    json::array list;
    for (const auto& f : session_.recentFiles()) list.push_back(json::object{{"name", f.name}, {"openedAt", f.openedAt}});
    return json::value(std::move(list));
  });
  notify("session.clearRecentFiles", [this](const json::object&) { session_.clearRecentFiles(); });
  add("session.info", [this](Connection&, const json::object&) -> Expected<json::value> { return json::value(session_.workbookInfoJson()); });
  // A missing id becomes 0 and a missing yes counts as no.
  notify("session.answer", [this](const json::object& p) { session_.answer(intParam(p, "id"), kit::truthy(p.if_contains("yes"))); });
  notify("session.restoreDraft", [this](const json::object&) { session_.restoreDraft(); });
  notify("session.dismissDraft", [this](const json::object&) { session_.dismissDraft(); });
  add("memory.list", [this](Connection&, const json::object&) -> Expected<json::value> {
    // The memory is serialised to text and parsed back, so the reply has the shape of the
    // serialised form.
    return json::parse(documents::serialise(session_.memory()));
  });
  notify("memory.addReason", [this](const json::object& p) { session_.addReason(kit::stringField(p, "text").value_or("")); });
  // The open workbook's macros for the VBA panel: read from the kept project, never run.
  add("vba.modules", [this](Connection&, const json::object&) -> Expected<json::value> {
    const auto* book = session_.kit().activeWorkbook();
    // present false means no VBA project. A project that fails to read still answers present true,
    // with the user message in error, while the technical detail goes to the log.
    if (!book || !book->sideRecords().hasVbaProject()) return json::value(json::object{{"present", false}});
    auto project = vba::readVbaProject(book->sideRecords().passthrough->vba->bin);
    if (!project) {
      log::write("telvo-vba", project.error().detail);
      return json::value(json::object{{"present", true}, {"error", project.error().message}});
    }
    auto reply = vba::toJson(*project);
    reply["present"] = true;
    return json::value(std::move(reply));
  });
  // A module turned into a script by the fixed rules (no AI provider needed),
  // with the cell functions it declares merged into the workbook's own code.
  add("vba.convert", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto module = vbaModule(p, "vba.convert");
    if (!module) return module.error();
    // Fixed-rule conversion carries no warning, so the translation is built with none.
    return json::value(vbaScriptReply(vba::Translation{vba::convertVbaModule(*module), std::nullopt}));
  });
  // What the AI provider is asked to translate a module: the caller sends it with ai.complete.
  add("vba.translationRequest", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto module = vbaModule(p, "vba.translationRequest");
    if (!module) return module.error();
    // Only builds the request; nothing is sent to a provider here.
    const auto request = vba::translationRequest(*module);
    return json::value(json::object{{"system", request.system}, {"user", request.user}, {"maxTokens", request.maxTokens}});
  });
  // The script made from the provider's answer {name, text, stopReason, label, model}, with the
  // cell functions it declares.
  add("vba.translation", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto module = vbaModule(p, "vba.translation");
    if (!module) return module.error();
    vba::ProviderAnswer answer;
    answer.text = std::string(kit::stringField(p, "text").value_or(""));
    answer.providerLabel = std::string(kit::stringField(p, "label").value_or(""));
    answer.model = std::string(kit::stringField(p, "model").value_or(""));
    // stopReason maps "max_tokens" to Length and "refusal" to Refusal; any other value, a missing
    // field included, counts as Done.
    const auto stop = kit::stringField(p, "stopReason").value_or("end");
    answer.stop = stop == "max_tokens" ? vba::StopReason::Length : stop == "refusal" ? vba::StopReason::Refusal : vba::StopReason::Done;
    return json::value(vbaScriptReply(vba::translationFromAnswer(*module, answer)));
  });
}

// --- settings ----------------------------------------------------------------------------

namespace {

// The settings fields under ai that hold API keys; both helpers below treat exactly these two.
constexpr const char* kApiKeyFields[] = {"claudeApiKey", "openaiApiKey"};

/// The settings as the interface sees them: a stored AI key shows as the mask, never as itself.
json::value settingsForInterface(const shell::Settings& settings) {
  // Only non-empty string keys are masked, so an empty field still shows that no key is stored.
  json::object o = shell::toJson(settings);
  if (auto* ai = o.if_contains("ai"); ai && ai->is_object()) {
    for (const char* key : kApiKeyFields) {
      if (auto* v = ai->get_object().if_contains(key); v && v->is_string() && !v->get_string().empty()) *v = kApiKeyMask;
    }
  }
  return o;
}

/// A patch from the interface without the masks it was shown: a masked key stays as stored.
json::object withoutMaskedKeys(json::object patch) {
  if (auto* ai = patch.if_contains("ai"); ai && ai->is_object()) {
    for (const char* key : kApiKeyFields) {
      if (auto* v = ai->get_object().if_contains(key); v && v->is_string() && v->get_string() == kApiKeyMask) ai->get_object().erase(key);
    }
  }
  return patch;
}

}  // namespace

void BridgeApi::addSettingsMethods() {
  add("settings.get", [this](Connection&, const json::object&) -> Expected<json::value> { return settingsForInterface(session_.settings()); });
  add("settings.update", [this](Connection&, const json::object& p) -> Expected<json::value> {
    const auto* patch = p.if_contains("patch");
    // The patch must be a JSON object; the reply is the settings after the update, masked again.
    if (!patch || !patch->is_object()) return invalidParams("settings.update: patch");
    session_.updateSettings(withoutMaskedKeys(patch->get_object()));
    return settingsForInterface(session_.settings());
  });
  add("settings.clearRecentFiles", [this](Connection&, const json::object&) -> Expected<json::value> {
    session_.clearRecentFiles();
    return json::value(nullptr);
  });
  add("settings.deleteDraft", [this](Connection&, const json::object&) -> Expected<json::value> {
    session_.deleteDraft();
    return json::value(nullptr);
  });
}

// --- kit: the workbook, its sheets and commands ------------------------------------------

void BridgeApi::addKitMethods() {
  add("kit.workbook", [this](Connection&, const json::object&) -> Expected<json::value> { return json::value(workbookInfo()); });
  // These forward to members; each handler's return type comes from the member's Expected result.
  add("kit.sheet", [this](Connection&, const json::object& p) { return sheetInfo(p); });
  add("kit.viewport", [this](Connection& conn, const json::object& p) { return viewport(conn, p); });
  add("kit.cellInput", [this](Connection&, const json::object& p) { return cellInput(p); });
  add("kit.conditionalRules", [this](Connection&, const json::object& p) { return conditionalRules(p); });
  add("kit.comments", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    auto* sheet = sheetOf(p);
    // Both the workbook and the sheet are required; either missing gives the no-sheet error.
    if (!book || !sheet) return noSheet("kit.comments");
    return json::value(kit::sheetComments(*book, sheet->id()));
  });
  add("kit.commitEdit", [this](Connection&, const json::object& p) { return commitEdit(p); });
  add("kit.setSelection", [this](Connection&, const json::object& p) { return setSelection(p); });
  add("kit.jump", [this](Connection&, const json::object& p) { return jump(p); });
  add("kit.fitTexts", [this](Connection&, const json::object& p) { return fitTexts(p); });
  add("kit.filterList", [this](Connection&, const json::object& p) { return filterList(p); });
  // Pictures over a sheet; their data only when asked (`sources`), as it can be large.
  add("kit.drawings", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* sheet = sheetOf(p);
    auto* book = session_.kit().activeWorkbook();
    if (!sheet || !book) return noSheet("kit.drawings");
    // Only a JSON true asks for sources; a number or string does not.
    const auto* sources = p.if_contains("sources");
    return json::value(json::object{{"drawings", kit::drawingList(*book, sheet->id(), sources && sources->is_bool() && sources->get_bool())}});
  });
  add("kit.currentRegion", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* sheet = sheetOf(p);
    if (!sheet) return noSheet("kit.currentRegion");
    auto range = kit::rangeFromJson(p.if_contains("range"));
    // The range must parse and be valid before currentRegion is asked.
    if (!range || !range->valid()) return invalidParams("kit.currentRegion: range");
    return json::value(kit::rangeToJson(kit::currentRegion(*sheet, *range)));
  });
  add("kit.command", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto id = kit::stringField(p, "id");
    if (!id) return invalidParams("kit.command: id");
    json::object params;
    // Parameters that are not an object are replaced by an empty object.
    if (const auto* given = p.if_contains("params"); given && given->is_object()) params = given->get_object();
    // What the command reports back (the data tools' counts) travels in its parameters.
    json::value result;
    // Takes the result field only from events for this same id with an empty trigger; events of
    // other ids, or with a trigger set, are ignored.
    auto sub = session_.kit().onCommandExecuted([&](const kit::CommandInfo& info) {
      if (info.id != *id || !info.trigger.empty()) return;
      if (const auto* r = info.params.if_contains("result")) result = *r;
    });
    auto r = session_.kit().executeCommand(*id, std::move(params));
    json::object reply{{"ok", r.ok}, {"message", r.message}};
    // A result is sent only when the command succeeded and reported an object.
    if (r.ok && result.is_object()) reply["result"] = std::move(result);
    // The active sheet's selection is sent after every command, whether it succeeded or not.
    if (auto* sheet = sheetOf({})) reply["selection"] = selectionJson(*sheet);
    return json::value(std::move(reply));
  });
  // Find: every matching cell, in the order Find Next walks them.
  add("find.all", [this](Connection&, const json::object& p) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    if (!book) return noSheet("find.all");
    json::array hits;
    for (const auto& h : kit::findAll(session_.kit(), *book, kit::findOptionsFromJson(p), 5000)) hits.push_back(kit::toJson(h));
    return json::value(json::object{{"hits", std::move(hits)}});
  });
  // Defined names with what each shows now: the value of a one-cell reference, the
  // first values of a range (the names dialog and "use in formula").
  add("names.list", [this](Connection&, const json::object&) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    if (!book) return noSheet("names.list");
    json::array list;
    for (const auto& n : book->sideRecords().definedNames) {
      // A name is local when it has a sheet id other than the workbook-scope marker; otherwise it
      // is reported with that marker as its scope.
      const bool local = !n.localSheetId.empty() && n.localSheetId != kit::kWorkbookScope;
      const auto* scopeSheet = local ? book->sheetById(n.localSheetId) : nullptr;
      std::string value;
      // A name whose formula does not parse as an A1 reference gets an empty value. Without a
      // sheet name the active sheet is used; otherwise the sheet is found by exact name, and none
      // found gives the reference error text.
      if (auto ref = kit::parseA1(n.formulaOrRefString)) {
        const kit::Worksheet* sheet = ref->sheetName.empty() ? book->activeSheet() : nullptr;
        for (std::size_t i = 0; !sheet && i < book->sheetCount(); ++i) {
          if (book->sheetAt(i).name() == ref->sheetName) sheet = &book->sheetAt(i);
        }
        if (sheet) {
          std::vector<std::string> texts;
          const auto& r = ref->range;
          // Reads at most the first four rows of the range and keeps the first four display texts
          // met.
          sheet->forEachCell(kit::CellRange{r.startRow, r.startColumn, std::min(r.endRow, r.startRow + 3), r.endColumn}, [&](std::int32_t row, const kit::Cell& c) {
            if (texts.size() < 4) texts.push_back(displayText(session_.kit(), *book, *sheet, row, c));
          });
          if (r.isSingleCell()) value = texts.empty() ? std::string() : texts.front();
          else {
            value = "{";
            for (std::size_t i = 0; i < texts.size(); ++i) value += (i ? ";" : "") + texts[i];
            // Example: a name for A1:A10 holding 1 to 10 shows {1;2;3;4;…}; the ellipsis is added
            // whenever four texts were kept.
            value += texts.size() >= 4 ? ";…}" : "}";
          }
        } else {
          value = "#BAŞV!";
        }
      }
      list.push_back(json::object{{"id", n.id}, {"name", n.name}, {"ref", n.formulaOrRefString},
                                  {"scope", local ? n.localSheetId : std::string(kit::kWorkbookScope)},
                                  {"scopeName", scopeSheet ? scopeSheet->name() : std::string()}, {"value", value}});
    }
    return json::value(json::object{{"names", std::move(list)}});
  });
  // Undo and redo answer the selection the step restored.
  for (const bool undo : {true, false}) {
    // One loop registers both methods with the same body; the flag picks undo or redo.
    add(undo ? "kit.undo" : "kit.redo", [this, undo](Connection&, const json::object&) -> Expected<json::value> {
      auto& kit = session_.kit();
      json::object reply{{"ok", undo ? kit.undo() : kit.redo()}};
      if (auto* sheet = sheetOf({})) reply["selection"] = selectionJson(*sheet);
      return json::value(std::move(reply));
    });
  }
}

// --- formulas --------------------------------------------------------------------------

void BridgeApi::addFormulaMethods() {
  add("formula.calculateNow", [this](Connection&, const json::object&) -> Expected<json::value> {
    auto* book = session_.kit().activeWorkbook();
    // ok is false only when no workbook is open; the recalculation itself reports nothing here.
    if (book) session_.formulas().recalculateAll(book->id());
    return json::value(json::object{{"ok", book != nullptr}});
  });
  add("formula.functions", [this](Connection&, const json::object&) -> Expected<json::value> {
    // The function list for autocomplete and argument hints, sent once per page.
    json::array list;
    // Each description supplies name, texts, category and parameters with their optional and
    // repeating flags.
    for (const auto* help : session_.formulas().descriptions()) {
      json::array params;
      for (const auto& param : help->params) {
        params.push_back(json::object{{"name", param.name}, {"detail", param.detail}, {"optional", param.optional}, {"repeating", param.repeating}});
      }
      list.push_back(json::object{{"name", help->name}, {"abstract", help->abstract}, {"description", help->description},
                                  {"category", help->category}, {"params", std::move(params)}});
    }
    return json::value(std::move(list));
  });
}

Expected<json::value> BridgeApi::jump(const json::object& p) {
  // Ctrl+arrow: the kit decides where it lands.
  auto* sheet = sheetOf(p);
  if (!sheet) return noSheet("kit.jump");
  // An unknown or missing direction is refused; missing row or col count as 0.
  const auto direction = kit::parseJumpDirection(kit::stringField(p, "direction").value_or(""));
  if (!direction) return invalidParams("kit.jump: direction");
  const auto to = kit::jumpTarget(*sheet, intParam(p, "row"), intParam(p, "col"), *direction);
  return json::value(json::object{{"row", to.row}, {"col", to.col}});
}

json::value BridgeApi::filterJson(const kit::Worksheet& sheet) const {
  const auto* book = session_.kit().activeWorkbook();
  // null when there is no workbook or no AutoFilter on this sheet.
  if (!book) return nullptr;
  const auto& filters = book->sideRecords().filters;
  const auto it = filters.find(sheet.id());
  if (it == filters.end()) return nullptr;
  json::array filtered;
  // Filter columns are stored relative to the filter range; e.g. a range starting at column 2 with
  // colId 1 reports column 3.
  for (const auto& c : it->second.columns) filtered.push_back(it->second.range.startColumn + c.colId);
  return json::object{{"range", kit::rangeToJson(it->second.range)}, {"filtered", std::move(filtered)}};
}

json::value BridgeApi::tablesJson(const kit::Worksheet& sheet) const {
  json::array out;
  const auto* book = session_.kit().activeWorkbook();
  if (!book) return out;
  for (const auto& t : book->sideRecords().tables) {
    // Only tables on this sheet are listed.
    if (t.sheetId != sheet.id()) continue;
    out.push_back(json::object{{"name", t.name}, {"range", kit::rangeToJson(t.range)}, {"headerRow", t.headerRow},
                               {"totalsRows", t.totalsRows}, {"style", t.style}, {"bandedRows", t.bandedRows}});
  }
  return out;
}

Expected<json::value> BridgeApi::filterList(const json::object& p) {
  // A column's drop-down under the AutoFilter: its values, colours and criterion.
  auto* book = session_.kit().activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return noSheet("kit.filterList");
  const auto& filters = book->sideRecords().filters;
  const auto it = filters.find(sheet->id());
  const auto col = intParam(p, "col");
  // col must lie inside the filter range; a missing col is 0, which passes only when the range
  // starts at column 0.
  if (it == filters.end() || col < it->second.range.startColumn || col > it->second.range.endColumn) {
    return invalidParams("kit.filterList: col");
  }
  // Today's date serial is part of the environment the list is built with.
  const kit::FilterEnv env{*book, *sheet, session_.kit().extensions(), kit::todaySerial()};
  const auto list = kit::filterList(env, it->second, col);
  json::array items, fills, fonts;
  // Each item is a compact [text, checked, count] triple.
  for (const auto& item : list.items) items.push_back(json::array{item.text, item.checked, item.count});
  for (const auto& c : list.fillColors) fills.emplace_back(c);
  for (const auto& c : list.fontColors) fonts.emplace_back(c);
  // The column's own criterion, if it has one, without its xml member; null otherwise.
  const auto* own = it->second.column(col - it->second.range.startColumn);
  json::value criteria = nullptr;
  if (own) {
    json::object o = kit::toJson(*own);
    o.erase("xml");
    criteria = std::move(o);
  }
  return json::value(json::object{{"items", std::move(items)}, {"truncated", list.truncated}, {"fillColors", std::move(fills)},
                                  {"fontColors", std::move(fonts)}, {"numeric", list.numeric}, {"dates", list.dates},
                                  {"criteria", std::move(criteria)}});
}

Expected<json::value> BridgeApi::sheetInfo(const json::object& p) {
  auto* sheet = sheetOf(p);
  if (!sheet) return noSheet("kit.sheet");
  const auto& c = sheet->config();
  json::array merges, rows, cols, ranges;
  for (const auto& r : sheet->merges()) merges.push_back(kit::rangeToJson(r));
  for (const auto& [i, info] : sheet->rowInfo().entries()) {
    // Only rows with an entry are sent, as [index, height or null, concealed]; null means no
    // height is set. Columns follow the same form with width and hidden.
    rows.push_back(json::array{i, kit::present(info.h) ? json::value(info.h) : json::value(nullptr), info.concealed()});
  }
  for (const auto& [i, info] : sheet->columnInfo().entries()) {
    cols.push_back(json::array{i, kit::present(info.w) ? json::value(info.w) : json::value(nullptr), info.hidden()});
  }
  for (const auto& r : sheet->selection().ranges) ranges.push_back(kit::rangeToJson(r));
  const auto& a = sheet->selection().active;
  return json::value(json::object{
      {"id", c.id},
      {"name", c.name},
      {"rowCount", c.rowCount},
      {"columnCount", c.columnCount},
      {"defaultRowHeight", c.defaultRowHeight},
      {"defaultColumnWidth", c.defaultColumnWidth},
      {"freeze", json::object{{"xSplit", c.freeze.xSplit}, {"ySplit", c.freeze.ySplit}, {"startRow", c.freeze.startRow}, {"startColumn", c.freeze.startColumn}}},
      {"showGridlines", c.showGridlines != 0},
      {"zoomRatio", c.zoomRatio},
      {"rowHeader", json::object{{"width", c.rowHeaderWidth}, {"hidden", c.rowHeaderHidden != 0}}},
      {"columnHeader", json::object{{"height", c.columnHeaderHeight}, {"hidden", c.columnHeaderHidden != 0}}},
      {"merges", std::move(merges)},
      {"rows", std::move(rows)},
      {"columns", std::move(cols)},
      {"selection", json::object{{"ranges", std::move(ranges)}, {"active", json::object{{"row", a.row}, {"col", a.col}}}}},
      {"defaultStyle", c.defaultStyle ? json::value(*c.defaultStyle) : json::value(nullptr)},
      {"filter", filterJson(*sheet)},
      {"tables", tablesJson(*sheet)},
  });
}

namespace {

/// The notes inside a viewport block: [row, col, text, shown].
json::array viewportNotes(const kit::Workbook& book, const kit::Worksheet& sheet, const kit::CellRange& r) {
  json::array out;
  // Notes are keyed by row and then by column as decimal text; keys outside the block and values
  // that are not objects are skipped.
  const auto* notes = book.sideRecords().notes.if_contains(sheet.id());
  if (!notes || !notes->is_object()) return out;
  for (const auto& row : notes->get_object()) {
    const std::int32_t rr = std::atoi(std::string(row.key()).c_str());
    if (rr < r.startRow || rr > r.endRow || !row.value().is_object()) continue;
    for (const auto& col : row.value().get_object()) {
      const std::int32_t cc = std::atoi(std::string(col.key()).c_str());
      if (cc < r.startColumn || cc > r.endColumn || !col.value().is_object()) continue;
      const auto& n = col.value().get_object();
      // Each note gives its text, empty when absent, and whether its show field is truthy.
      out.push_back(json::array{rr, cc, json::string(kit::stringField(n, "note").value_or("")), kit::truthy(n.if_contains("show"))});
    }
  }
  return out;
}

/// The threaded comments inside a viewport block: [row, col, resolved].
json::array viewportComments(const kit::Workbook& book, const kit::Worksheet& sheet, const kit::CellRange& r) {
  json::array out;
  // Without comments data the list is empty.
  const auto* all = kit::allComments(book);
  const auto* threads = all ? all->if_contains(sheet.id()) : nullptr;
  if (!threads || !threads->is_object()) return out;
  for (const auto& row : threads->get_object()) {
    const std::int32_t rr = std::atoi(std::string(row.key()).c_str());
    if (rr < r.startRow || rr > r.endRow || !row.value().is_object()) continue;
    for (const auto& col : row.value().get_object()) {
      const std::int32_t cc = std::atoi(std::string(col.key()).c_str());
      if (cc < r.startColumn || cc > r.endColumn || !col.value().is_object()) continue;
      out.push_back(json::array{rr, cc, kit::truthy(col.value().get_object().if_contains("resolved"))});
    }
  }
  return out;
}

/// The checkbox cells inside a viewport block: [row, col, ticked].
json::array viewportChecks(const kit::Workbook& book, const kit::Worksheet& sheet, const kit::CellRange& r) {
  json::array out;
  // Every cell of each checkbox area is listed; ticked is true only for a Bool cell holding true,
  // so an empty cell shows as unticked.
  for (const auto& area : kit::checkboxAreas(book, sheet.id(), r)) {
    for (std::int32_t row = area.startRow; row <= area.endRow; ++row) {
      for (std::int32_t col = area.startColumn; col <= area.endColumn; ++col) {
        const kit::Cell* c = sheet.cell(row, col);
        out.push_back(json::array{row, col, c && c->kind == kit::ValueKind::Bool && c->v.boolean});
      }
    }
  }
  return out;
}

}  // namespace

Expected<json::value> BridgeApi::viewport(Connection& conn, const json::object& p) {
  auto* book = session_.kit().activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return noSheet("kit.viewport");
  // Missing coordinates default to 0; negative starts are clamped to 0 next.
  kit::CellRange r{intParam(p, "r0"), intParam(p, "c0"), intParam(p, "r1"), intParam(p, "c1")};
  r.startRow = std::max(0, r.startRow);
  r.startColumn = std::max(0, r.startColumn);
  // Refuses blocks over 2,000,000 cells, multiplied in 64 bits so the product cannot overflow:
  // 2000 rows by 1001 columns is 2,002,000 and is refused.
  if (!r.valid() || static_cast<std::int64_t>(r.rowCount()) * r.columnCount() > 2'000'000) return invalidParams("kit.viewport: range");
  // Style ids are sent once per connection and workbook.
  auto& sentUnit = conn.state["styleUnit"];
  if (!sentUnit.is_string() || sentUnit.get_string() != book->id()) {
    sentUnit = book->id();
    conn.state["styles"] = json::array{};
  }
  auto& sent = conn.state["styles"].as_array();
  std::unordered_set<std::int64_t> known;
  // known mirrors sent for quick lookup. addStyle skips style 0 and ids already sent, records a
  // new id in both, and puts its record in this reply's styles.
  for (const auto& v : sent) known.insert(v.as_int64());
  json::array cells, links;
  json::object styles;
  auto addStyle = [&](kit::StyleId id) {
    if (id == 0 || known.count(id)) return;
    known.insert(id);
    sent.push_back(static_cast<std::int64_t>(id));
    styles[std::to_string(id)] = book->styles().record(id);
  };
  sheet->forEachCell(r, [&](std::int32_t row, const kit::Cell& c) {
    addStyle(c.style);
    // Each cell goes out as [row, col, display text, style id, value type code].
    cells.push_back(json::array{row, c.col, displayText(session_.kit(), *book, *sheet, row, c), c.style, valueTypeCode(c)});
    // A cell with a link adds [row, col, url].
    if (auto url = kit::cellLink(*book, c)) links.push_back(json::array{row, c.col, json::string(*url)});
  });
  json::array formats;
  // Conditional formats over the same block, one [row, col, format] per affected cell.
  conditional_.evaluate(*book, *sheet, r, [&](std::int32_t row, std::int32_t col, const kit::CfCellFormat& f) {
    formats.push_back(json::array{row, col, kit::toJson(f)});
  });
  // For each row, the nearest filled cells outside the block: their texts may
  // run into it, however far the view has scrolled from them.
  json::array edges;
  // Rows at or past rowSpan() are not scanned.
  const auto lastRow = std::min(r.endRow, sheet->rowSpan() - 1);
  for (std::int32_t row = r.startRow; row <= lastRow; ++row) {
    // Looks left from the block's first column and right from its last; a row with content on both
    // sides gives two edges, in the same form as cells.
    for (const auto& [from, step] : {std::pair{r.startColumn, -1}, std::pair{r.endColumn, 1}}) {
      const kit::Cell* c = kit::nearestContentBeside(*sheet, row, from, step);
      if (!c) continue;
      addStyle(c->style);
      edges.push_back(json::array{row, c->col, displayText(session_.kit(), *book, *sheet, row, *c), c->style, valueTypeCode(*c)});
    }
  }
  json::object reply{{"unitId", book->id()}, {"cells", std::move(cells)}, {"styles", std::move(styles)}, {"edges", std::move(edges)},
                     {"notes", viewportNotes(*book, *sheet, r)}, {"links", std::move(links)}, {"checks", viewportChecks(*book, *sheet, r)}};
  // cf and comments appear only when non-empty, while notes, links and checks are always present.
  if (!formats.empty()) reply["cf"] = std::move(formats);
  if (auto threads = viewportComments(*book, *sheet, r); !threads.empty()) reply["comments"] = std::move(threads);
  return json::value(std::move(reply));
}

Expected<json::value> BridgeApi::conditionalRules(const json::object& p) {
  auto* book = session_.kit().activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return noSheet("kit.conditionalRules");
  json::array list;
  const auto& all = book->sideRecords().conditionalFormats;
  if (auto it = all.find(sheet->id()); it != all.end()) {
    // The sheet's rules in stored order; a sheet without rules gives an empty list.
    for (const auto& f : it->second) list.push_back(kit::toJson(f));
  }
  return json::value(std::move(list));
}

Expected<json::value> BridgeApi::fitTexts(const json::object& p) {
  auto* book = session_.kit().activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return noSheet("kit.fitTexts");
  // axis "row" fits rows; any other value fits columns.
  const bool rows = kit::stringField(p, "axis").value_or("") == "row";
  const std::int32_t first = intParam(p, "first"), last = intParam(p, "last");
  const auto& cfg = sheet->config();
  const std::int32_t count = rows ? cfg.rowCount : cfg.columnCount;
  // first and last must be a valid span within the sheet's row or column count.
  if (first < 0 || last < first || last >= count) return invalidParams("kit.fitTexts: first/last");
  // The longest texts of each line are enough to measure: the interface knows the fonts.
  constexpr std::size_t kKeep = 12;
  struct Entry {
    std::size_t weight;
    std::string text;
    kit::StyleId style;
    std::int32_t other;  ///< the column of a row's cell, the row of a column's
  };
  std::map<std::int32_t, std::vector<Entry>> lines;
  // Rows cover every column, and columns every row.
  const kit::CellRange r = rows ? kit::CellRange{first, 0, last, cfg.columnCount - 1} : kit::CellRange{0, first, cfg.rowCount - 1, last};
  sheet->forEachCell(r, [&](std::int32_t row, const kit::Cell& c) {
    if (!c.hasContent()) return;
    const auto col = static_cast<std::int32_t>(c.col);
    // Merged cells take no part in fitting, as in Excel.
    if (const auto* m = sheet->mergeAt(row, col); m && !m->isSingleCell()) return;
    std::string text = displayText(session_.kit(), *book, *sheet, row, c);
    if (text.empty()) return;
    // Rows rank by line count first: a text with one newline and 3 bytes weighs 1003 and outranks
    // a 40-byte single line weighing 40, as long as texts stay under 1000 bytes. Columns rank by
    // byte length alone.
    const std::size_t weight = rows ? static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) * 1000 + text.size() : text.size();
    auto& list = lines[rows ? row : col];
    list.push_back(Entry{weight, std::move(text), c.style, rows ? col : row});
    // When a line's list passes 48 entries, nth_element moves the 12 heaviest to the front and the
    // rest are dropped, bounding memory for long lines.
    if (list.size() > kKeep * 4) {
      std::nth_element(list.begin(), list.begin() + kKeep, list.end(), [](const Entry& a, const Entry& b) { return a.weight > b.weight; });
      list.resize(kKeep);
    }
  });
  json::array items;
  json::object styles;
  for (auto& [index, list] : lines) {
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.weight > b.weight; });
    // Columns end with at most 12 texts; rows keep what pruning left, up to 48, heaviest first.
    if (!rows && list.size() > kKeep) list.resize(kKeep);
    json::array texts;
    for (const auto& e : list) {
      texts.push_back(json::array{json::string(e.text), e.style, e.other});
      // Style records for the kept texts go in every reply; unlike viewport, nothing is remembered
      // per connection.
      if (e.style != 0) styles[std::to_string(e.style)] = book->styles().record(e.style);
    }
    items.push_back(json::object{{"index", index}, {"texts", std::move(texts)}});
  }
  return json::value(json::object{{"items", std::move(items)}, {"styles", std::move(styles)}});
}

Expected<json::value> BridgeApi::cellInput(const json::object& p) {
  auto* book = session_.kit().activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return noSheet("kit.cellInput");
  const auto row = intParam(p, "row");
  const kit::Cell* c = sheet->cell(row, intParam(p, "col"));
  // An absent cell gives empty text; missing row or col count as 0.
  return json::value(json::object{{"text", c ? editorText(session_.kit(), *book, *sheet, row, *c) : std::string()}});
}

Expected<json::value> BridgeApi::commitEdit(const json::object& p) {
  auto& kit = session_.kit();
  auto* book = kit.activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return noSheet("kit.commitEdit");
  // The fallback -1 makes missing coordinates fail the bounds check.
  const auto row = intParam(p, "row", -1), col = intParam(p, "col", -1);
  if (row < 0 || col < 0 || row >= sheet->config().rowCount || col >= sheet->config().columnCount) return invalidParams("kit.commitEdit: cell");
  const auto text = kit::stringField(p, "text").value_or("");
  // An entry its validation refuses is answered with the alert; `force` is the user's "yes" to a warning.
  const bool force = kit::truthy(p.if_contains("force"));
  if (!force) {
    // The first check runs with the old value still in place; an alert is returned and nothing is
    // written.
    if (auto alert = validateEntry(*book, *sheet, row, col, text, false)) return *alert;
  }
  auto r = kit::commitEditorText(kit, *book, *sheet, row, col, text);
  if (r.ok && !force) {
    // A custom rule reads the sheet with the new value in place.
    if (auto alert = validateEntry(*book, *sheet, row, col, text, true)) {
      // Undoes the commit just made in this workbook, then answers the alert instead of ok.
      kit.undo(book->id());
      return *alert;
    }
  }
  // force skips both checks; ok and message come from commitEditorText.
  return json::value(json::object{{"ok", r.ok}, {"message", r.message}});
}

Expected<json::value> BridgeApi::setSelection(const json::object& p) {
  auto* book = session_.kit().activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return noSheet("kit.setSelection");
  const auto* active = p.if_contains("active");
  json::array selections;
  for (const auto& r : kit::rangesFromJson(p.if_contains("ranges"))) {
    json::object item{{"range", kit::rangeToJson(r)}};
    // Each range containing the active cell gets it as primary; the active cell is read only when
    // it is an object.
    if (active && active->is_object() && r.contains(intParam(active->get_object(), "row"), intParam(active->get_object(), "col"))) {
      item["primary"] = json::object{{"actualRow", intParam(active->get_object(), "row")}, {"actualColumn", intParam(active->get_object(), "col")}};
    }
    selections.push_back(std::move(item));
  }
  // Keep the one carrying the active cell last, so it stays the active range.
  auto r = session_.kit().executeCommand("sheet.operation.set-selections",
                                         {{"unitId", book->id()}, {"subUnitId", sheet->id()}, {"selections", std::move(selections)}});
  // A command that fails is reported as bad ranges.
  if (!r) return invalidParams("kit.setSelection: ranges");
  if (active && active->is_object()) {
    // The active cell is then set directly from the request, over whatever the command chose.
    sheet->selection().active = {intParam(active->get_object(), "row"), intParam(active->get_object(), "col")};
  }
  return json::value(nullptr);
}

}  // namespace telvo::bridge
