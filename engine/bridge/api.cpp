#include "bridge/api.hpp"

#include "base/base64.hpp"
#include "kit/extensions.hpp"
#include "kit/json_util.hpp"

#include <cmath>
#include <unordered_set>

namespace telvo::bridge {

namespace {

Error badRequest(std::string detail) { return makeError("bad-request", "", std::move(detail)); }

std::int32_t intParam(const json::object& p, std::string_view key, std::int32_t fallback = 0) {
  auto n = kit::numberField(p, key);
  return n && std::isfinite(*n) ? static_cast<std::int32_t>(*n) : fallback;
}

std::int64_t valueTypeCode(const kit::Cell& c) {
  // The interface aligns by it: 1 text, 2 number, 3 logical, 4 forced text, 5 error, 0 empty.
  if (c.kind == kit::ValueKind::Error) return 5;
  if (c.type == 4) return 4;
  if (c.kind == kit::ValueKind::Bool || c.type == 3) return 3;
  if (c.kind == kit::ValueKind::Number) return 2;
  if (c.kind == kit::ValueKind::Text) return 1;
  return 0;
}

json::object selectionJson(const kit::Worksheet& sheet) {
  json::array ranges;
  for (const auto& r : sheet.selection().ranges) ranges.push_back(kit::rangeToJson(r));
  const auto& a = sheet.selection().active;
  return {{"sheetId", sheet.id()}, {"ranges", std::move(ranges)}, {"active", json::object{{"row", a.row}, {"col", a.col}}}};
}

}  // namespace

std::string displayText(const kit::Kit& kit, const kit::Workbook& book, const kit::Worksheet& sheet, std::int32_t row,
                        const kit::Cell& cell) {
  return kit.extensions().cellView({book, sheet, row, static_cast<std::int32_t>(cell.col), cell}).text;
}

std::string editorText(const kit::Kit& kit, const kit::Workbook& book, const kit::Worksheet& sheet, std::int32_t row,
                       const kit::Cell& cell) {
  return kit.extensions().editorText({book, sheet, row, static_cast<std::int32_t>(cell.col), cell});
}

BridgeApi::BridgeApi(shell::WorkbookSession& session, Emit emit) : session_(session), emit_(std::move(emit)) {
  subscriptions_.push_back(session_.onStateChanged([this](const shell::SessionState&) { emit_("session.state", session_.stateJson()); }));
  auto& kit = session_.kit();
  subscriptions_.push_back(kit.onChanged([this](const kit::ChangeSet& changes) {
    json::array list;
    bool structure = false;
    std::string unit;
    for (const auto& c : changes) {
      unit = c.unitId;
      structure = structure || c.structure || c.sheetId.empty();
      list.push_back(json::object{{"sheetId", c.sheetId}, {"range", kit::rangeToJson(c.range)}, {"structure", c.structure}});
    }
    emit_("kit.changed", json::object{{"unitId", unit}, {"changes", std::move(list)}});
    if (structure) emit_("kit.workbook", workbookInfo());
  }));
  subscriptions_.push_back(kit.onActiveSheetChanged([this](kit::Workbook&, kit::Worksheet&) { emit_("kit.workbook", workbookInfo()); }));
}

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

kit::Worksheet* BridgeApi::sheetOf(const json::object& params) const {
  auto* book = session_.kit().activeWorkbook();
  if (!book) return nullptr;
  if (auto id = kit::stringField(params, "sheetId")) return book->sheetById(*id);
  return book->activeSheet();
}

Expected<json::value> BridgeApi::call(Connection& conn, std::string_view m, const json::object& p) {
  auto& kit = session_.kit();
  if (m == "session.state") return json::value(session_.stateJson());
  if (m == "session.setName") {
    session_.setName(kit::stringField(p, "name").value_or(""));
    return json::value(nullptr);
  }
  if (m == "session.commitName") {
    session_.commitName(kit::stringField(p, "name").value_or(""));
    return json::value(nullptr);
  }
  if (m == "session.setStatus") {
    session_.setStatus(std::string(kit::stringField(p, "message").value_or("")));
    return json::value(nullptr);
  }
  if (m == "session.dropFiles") {
    std::vector<std::string> names;
    if (const auto* list = p.if_contains("names"); list && list->is_array()) {
      for (const auto& n : list->get_array()) {
        if (n.is_string()) names.emplace_back(n.get_string());
      }
    }
    session_.dropFiles(names);
    return json::value(nullptr);
  }
  if (m == "session.newWorkbook") {
    session_.newWorkbook();
    return json::value(nullptr);
  }
  if (m == "session.applyTemplate") {
    session_.applyTemplate(kit::stringField(p, "id").value_or(""));
    return json::value(nullptr);
  }
  if (m == "session.open") {
    // The file's bytes come after the request in a binary message, or as Base64 in `data`.
    auto name = kit::stringField(p, "name");
    if (!name) return badRequest("session.open: name");
    std::string bytes;
    if (auto data = kit::stringField(p, "data")) {
      auto decoded = base64::decode(*data);
      if (!decoded) return badRequest("session.open: data is not Base64");
      bytes = std::move(*decoded);
    } else if (conn.payload) {
      bytes = std::move(*conn.payload);
    } else {
      return badRequest("session.open: no file bytes");
    }
    const bool ok = session_.openFile(std::string(*name), std::move(bytes));
    return json::value(json::object{{"ok", ok}});
  }
  if (m == "session.cancelOpen") {
    session_.cancelOpen();
    return json::value(nullptr);
  }
  if (m == "session.save") {
    const auto action = kit::stringField(p, "action").value_or("save");
    const auto which = action == "saveAs" ? shell::SaveAction::SaveAs : action == "saveTelvo" ? shell::SaveAction::SaveNative : shell::SaveAction::Save;
    // Parts of an Excel file that the edits leave out are named before saving.
    if (!kit::truthy(p.if_contains("skipWarning"))) {
      json::array lines;
      for (auto& l : session_.saveWarnings(which)) lines.push_back(json::string(l));
      if (!lines.empty()) return json::value(json::object{{"memoryDialog", false}, {"memoryCount", 0}, {"includeMemory", false}, {"lossList", std::move(lines)}});
    }
    const std::size_t ask = session_.save(which);
    // A positive count means: ask the memory question, then call session.saveNative.
    return json::value(json::object{{"memoryDialog", ask > 0}, {"memoryCount", ask}, {"includeMemory", session_.includeMemory()}});
  }
  if (m == "session.saveNative") {
    session_.saveNative(kit::truthy(p.if_contains("includeMemory")), true);
    return json::value(nullptr);
  }
  if (m == "session.exportCsv") {
    json::array lines;
    for (auto& l : session_.exportCsv(kit::truthy(p.if_contains("skipWarning")))) lines.push_back(json::string(l));
    return json::value(json::object{{"lossList", std::move(lines)}});
  }
  if (m == "session.dismissPivotNotice") {
    session_.dismissPivotNotice();
    return json::value(nullptr);
  }
  if (m == "session.restoreDraft") {
    session_.restoreDraft();
    return json::value(nullptr);
  }
  if (m == "session.dismissDraft") {
    session_.dismissDraft();
    return json::value(nullptr);
  }
  if (m == "memory.list") {
    json::value log = json::parse(documents::serialise(session_.memory()));
    return log;
  }
  if (m == "memory.addReason") {
    session_.addReason(kit::stringField(p, "text").value_or(""));
    return json::value(nullptr);
  }
  if (m == "settings.get") return json::value(shell::toJson(session_.settings()));
  if (m == "settings.update") {
    const auto* patch = p.if_contains("patch");
    if (!patch || !patch->is_object()) return badRequest("settings.update: patch");
    session_.updateSettings(patch->get_object());
    return json::value(shell::toJson(session_.settings()));
  }
  if (m == "kit.workbook") return json::value(workbookInfo());
  if (m == "kit.sheet") return sheetInfo(p);
  if (m == "kit.viewport") return viewport(conn, p);
  if (m == "kit.cellInput") return cellInput(p);
  if (m == "kit.commitEdit") return commitEdit(p);
  if (m == "kit.setSelection") return setSelection(p);
  if (m == "kit.command") {
    auto id = kit::stringField(p, "id");
    if (!id) return badRequest("kit.command: id");
    json::object params;
    if (const auto* given = p.if_contains("params"); given && given->is_object()) params = given->get_object();
    auto r = kit.executeCommand(*id, std::move(params));
    json::object reply{{"ok", r.ok}, {"message", r.message}};
    if (auto* sheet = sheetOf({})) reply["selection"] = selectionJson(*sheet);
    return json::value(std::move(reply));
  }
  if (m == "kit.jump") return jump(p);
  if (m == "formula.functions") {
    // The function list for autocomplete and argument hints, sent once per page.
    json::array list;
    for (const auto* help : session_.formulas().descriptions()) {
      json::array params;
      for (const auto& param : help->params) {
        params.push_back(json::object{{"name", param.name}, {"detail", param.detail}, {"optional", param.optional}, {"repeating", param.repeating}});
      }
      list.push_back(json::object{{"name", help->name}, {"abstract", help->abstract}, {"description", help->description},
                                  {"category", help->category}, {"params", std::move(params)}});
    }
    return json::value(std::move(list));
  }
  if (m == "kit.undo" || m == "kit.redo") {
    json::object reply{{"ok", m == "kit.undo" ? kit.undo() : kit.redo()}};
    if (auto* sheet = sheetOf({})) reply["selection"] = selectionJson(*sheet);
    return json::value(std::move(reply));
  }
  for (const auto& hook : hooks_) {
    if (auto answer = hook(m, p)) return std::move(*answer);
  }
  return makeError("unknown-method", "", std::string(m));
}

Expected<json::value> BridgeApi::jump(const json::object& p) {
  // Ctrl+arrow: to the edge of the data block, or to the next data, or to the sheet edge.
  auto* sheet = sheetOf(p);
  if (!sheet) return badRequest("kit.jump: sheetId");
  std::int32_t row = intParam(p, "row"), col = intParam(p, "col");
  const auto dir = kit::stringField(p, "direction").value_or("");
  const int dr = dir == "down" ? 1 : dir == "up" ? -1 : 0;
  const int dc = dir == "right" ? 1 : dir == "left" ? -1 : 0;
  if (dr == 0 && dc == 0) return badRequest("kit.jump: direction");
  const auto maxRow = sheet->config().rowCount - 1, maxCol = sheet->config().columnCount - 1;
  auto filled = [&](std::int32_t r, std::int32_t c) {
    const kit::Cell* cell = sheet->cell(r, c);
    return cell && cell->hasContent();
  };
  auto inside = [&](std::int32_t r, std::int32_t c) { return r >= 0 && c >= 0 && r <= maxRow && c <= maxCol; };
  const bool startFilled = filled(row, col);
  const bool nextFilled = inside(row + dr, col + dc) && filled(row + dr, col + dc);
  if (startFilled && nextFilled) {
    while (inside(row + dr, col + dc) && filled(row + dr, col + dc)) row += dr, col += dc;
  } else {
    // Skip the gap up to the next filled cell. Along a row the cells are sparse
    // and sorted, so this is a search, not a walk over a million rows.
    std::int32_t r = row + dr, c = col + dc;
    std::optional<std::pair<std::int32_t, std::int32_t>> found;
    if (dc != 0) {
      const auto& cells = sheet->rowCells(row);
      if (dc > 0) {
        for (const auto& cell : cells) {
          if (static_cast<std::int32_t>(cell.col) > col && cell.hasContent()) { found = {row, static_cast<std::int32_t>(cell.col)}; break; }
        }
      } else {
        for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
          if (static_cast<std::int32_t>(it->col) < col && it->hasContent()) { found = {row, static_cast<std::int32_t>(it->col)}; break; }
        }
      }
    } else {
      const std::int32_t last = std::min(maxRow, sheet->rowSpan() - 1);
      for (; r >= 0 && r <= last; r += dr) {
        if (filled(r, col)) { found = {r, col}; break; }
      }
    }
    (void)c;
    if (found) {
      row = found->first, col = found->second;
    } else {
      row = dr > 0 ? maxRow : dr < 0 ? 0 : row;
      col = dc > 0 ? maxCol : dc < 0 ? 0 : col;
    }
  }
  return json::value(json::object{{"row", row}, {"col", col}});
}

Expected<json::value> BridgeApi::sheetInfo(const json::object& p) {
  auto* sheet = sheetOf(p);
  if (!sheet) return badRequest("kit.sheet: sheetId");
  const auto& c = sheet->config();
  json::array merges, rows, cols, ranges;
  for (const auto& r : sheet->merges()) merges.push_back(kit::rangeToJson(r));
  for (const auto& [i, info] : sheet->rowInfo().entries()) {
    rows.push_back(json::array{i, kit::present(info.h) ? json::value(info.h) : json::value(nullptr), info.hidden()});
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
  });
}

Expected<json::value> BridgeApi::viewport(Connection& conn, const json::object& p) {
  auto* book = session_.kit().activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return badRequest("kit.viewport: sheetId");
  kit::CellRange r{intParam(p, "r0"), intParam(p, "c0"), intParam(p, "r1"), intParam(p, "c1")};
  r.startRow = std::max(0, r.startRow);
  r.startColumn = std::max(0, r.startColumn);
  if (!r.valid() || static_cast<std::int64_t>(r.rowCount()) * r.columnCount() > 2'000'000) return badRequest("kit.viewport: range");
  // Style ids are sent once per connection and workbook.
  auto& sentUnit = conn.state["styleUnit"];
  if (!sentUnit.is_string() || sentUnit.get_string() != book->id()) {
    sentUnit = book->id();
    conn.state["styles"] = json::array{};
  }
  auto& sent = conn.state["styles"].as_array();
  std::unordered_set<std::int64_t> known;
  for (const auto& v : sent) known.insert(v.as_int64());
  json::array cells;
  json::object styles;
  auto addStyle = [&](kit::StyleId id) {
    if (id == 0 || known.count(id)) return;
    known.insert(id);
    sent.push_back(static_cast<std::int64_t>(id));
    styles[std::to_string(id)] = book->styles().record(id);
  };
  sheet->forEachCell(r, [&](std::int32_t row, const kit::Cell& c) {
    addStyle(c.style);
    cells.push_back(json::array{row, c.col, displayText(session_.kit(), *book, *sheet, row, c), c.style, valueTypeCode(c)});
  });
  return json::value(json::object{{"unitId", book->id()}, {"cells", std::move(cells)}, {"styles", std::move(styles)}});
}

Expected<json::value> BridgeApi::cellInput(const json::object& p) {
  auto* book = session_.kit().activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return badRequest("kit.cellInput: sheetId");
  const auto row = intParam(p, "row");
  const kit::Cell* c = sheet->cell(row, intParam(p, "col"));
  return json::value(json::object{{"text", c ? editorText(session_.kit(), *book, *sheet, row, *c) : std::string()}});
}

Expected<json::value> BridgeApi::commitEdit(const json::object& p) {
  auto& kit = session_.kit();
  auto* book = kit.activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return badRequest("kit.commitEdit: sheetId");
  const auto row = intParam(p, "row", -1), col = intParam(p, "col", -1);
  if (row < 0 || col < 0 || row >= sheet->config().rowCount || col >= sheet->config().columnCount) return badRequest("kit.commitEdit: cell");
  const std::string text(kit::stringField(p, "text").value_or(""));
  json::object value;
  if (!text.empty() && text.front() == '=' && text.size() > 1) {
    value["f"] = text;
  } else if (text.empty()) {
    value["v"] = nullptr;
  } else {
    value["v"] = text;  // recognised on the kit's edit path
  }
  value = kit.commitCellEdit(kit::CellEditContext{*book, *sheet, row, col}, std::move(value));
  auto r = kit.executeCommand("sheet.command.set-range-values", {{"unitId", book->id()},
                                                                  {"subUnitId", sheet->id()},
                                                                  {"range", kit::rangeToJson(kit::CellRange::cell(row, col))},
                                                                  {"value", std::move(value)}});
  return json::value(json::object{{"ok", r.ok}, {"message", r.message}});
}

Expected<json::value> BridgeApi::setSelection(const json::object& p) {
  auto* book = session_.kit().activeWorkbook();
  auto* sheet = sheetOf(p);
  if (!book || !sheet) return badRequest("kit.setSelection: sheetId");
  const auto* active = p.if_contains("active");
  json::array selections;
  for (const auto& r : kit::rangesFromJson(p.if_contains("ranges"))) {
    json::object item{{"range", kit::rangeToJson(r)}};
    if (active && active->is_object() && r.contains(intParam(active->get_object(), "row"), intParam(active->get_object(), "col"))) {
      item["primary"] = json::object{{"actualRow", intParam(active->get_object(), "row")}, {"actualColumn", intParam(active->get_object(), "col")}};
    }
    selections.push_back(std::move(item));
  }
  // Keep the one carrying the active cell last, so it stays the active range.
  auto r = session_.kit().executeCommand("sheet.operation.set-selections",
                                         {{"unitId", book->id()}, {"subUnitId", sheet->id()}, {"selections", std::move(selections)}});
  if (!r) return badRequest("kit.setSelection: ranges");
  if (active && active->is_object()) {
    sheet->selection().active = {intParam(active->get_object(), "row"), intParam(active->get_object(), "col")};
  }
  return json::value(nullptr);
}

}  // namespace telvo::bridge
