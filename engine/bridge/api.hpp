#pragma once
// The bridge's methods: what the interface may ask of the workbook session
// and the kit, and the events pushed back. Independent of the transport.

#include "base/expected.hpp"
#include "bridge/server.hpp"
#include "kit/cond_format.hpp"
#include "kit/kit.hpp"
#include "shell/session.hpp"

#include <boost/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::vba {
struct Module;
struct Translation;
}  // namespace telvo::vba

namespace telvo::bridge {

namespace json = boost::json;

/// Display text of a stored cell: what the kit's display chain shows.
std::string displayText(const kit::Kit& kit, const kit::Workbook& book, const kit::Worksheet& sheet, std::int32_t row,
                        const kit::Cell& cell);
/// Text the cell editor starts with: what the kit's before-cell-edit chain gives.
std::string editorText(const kit::Kit& kit, const kit::Workbook& book, const kit::Worksheet& sheet, std::int32_t row,
                       const kit::Cell& cell);

/// What the interface gets in place of a stored AI key; sent back unchanged, it keeps the key.
inline constexpr std::string_view kApiKeyMask = "••••••••";

class BridgeApi {
 public:
  using Emit = std::function<void(std::string_view event, const json::value& data)>;

  /// `emit` pushes an event to every connected interface.
  BridgeApi(shell::WorkbookSession& session, Emit emit);

  /// One method's handler: the reply's value, or an Error whose code and
  /// message become the error reply.
  using Handler = std::function<Expected<json::value>(Connection& conn, const json::object& params)>;

  /// Answers one request: the table's handler, else the first hook that
  /// knows the method, else an "unknown-method" error.
  Expected<json::value> call(Connection& conn, std::string_view method, const json::object& params);

  /// True when the method table itself serves `method` (hooks not counted).
  bool hasMethod(std::string_view method) const { return methods_.find(method) != methods_.end(); }
  /// The method table's names, sorted.
  std::vector<std::string> methodNames() const;

  json::object workbookInfo() const;

  /// Methods served by another subsystem (`python.*`, `hostlink.*` …): the
  /// handler answers the methods it knows and nothing for the rest.
  using MethodHook = std::function<std::optional<Expected<json::value>>(std::string_view method, const json::object& params)>;
  void addMethods(MethodHook hook) { hooks_.push_back(std::move(hook)); }
  /// Pushes an event to every connected interface.
  void emit(std::string_view event, const json::value& data) { emit_(event, data); }

 private:
  void add(std::string name, Handler handler);
  void addSessionMethods();
  void addSettingsMethods();
  void addKitMethods();
  void addFormulaMethods();
  void addPrintMethods();
  void addAuditMethods();
  Expected<vba::Module> vbaModule(const json::object& p, std::string_view method) const;
  json::object vbaScriptReply(const vba::Translation& t) const;
  void addDataMethods();
  /// A validation alert for an entry at the cell, when its rule refuses it (api_data.cpp).
  std::optional<json::value> validateEntry(kit::Workbook& book, kit::Worksheet& sheet, std::int32_t row, std::int32_t col,
                                           std::string_view text, bool committed);

  Expected<json::value> sheetInfo(const json::object& params);
  Expected<json::value> jump(const json::object& params);
  Expected<json::value> fitTexts(const json::object& params);
  Expected<json::value> viewport(Connection& conn, const json::object& params);
  Expected<json::value> cellInput(const json::object& params);
  Expected<json::value> conditionalRules(const json::object& params);
  Expected<json::value> commitEdit(const json::object& params);
  Expected<json::value> setSelection(const json::object& params);
  kit::Worksheet* sheetOf(const json::object& params) const;
  Expected<json::value> filterList(const json::object& p);
  json::value filterJson(const kit::Worksheet& sheet) const;
  json::value tablesJson(const kit::Worksheet& sheet) const;

  shell::WorkbookSession& session_;
  Emit emit_;
  /// The conditional formats of the cells the interface asks for.
  kit::ConditionalFormats conditional_;
  std::vector<kit::Subscription> subscriptions_;
  std::vector<MethodHook> hooks_;
  std::map<std::string, Handler, std::less<>> methods_;
};

}  // namespace telvo::bridge
