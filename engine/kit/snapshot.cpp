#include "kit/snapshot.hpp"

#include "kit/json_util.hpp"

#include "base/json_text.hpp"

#include <charconv>
#include <cmath>
#include <unordered_set>

namespace telvo::kit {

namespace {

/// A row or column key: digits only. Keys past the grid are reported, not read.
enum class Index : std::uint8_t { Ok, NotIndex, OutOfGrid };
Index parseIndex(std::string_view key, std::int32_t limit, std::int32_t& n) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
  if (p != key.data() + key.size() || key.empty() || key[0] == '-') return Index::NotIndex;
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && v >= limit)) return Index::OutOfGrid;
  if (ec != std::errc()) return Index::NotIndex;
  n = static_cast<std::int32_t>(v);
  return Index::Ok;
}

Error outOfGrid(std::string_view sheet, std::string_view what, std::string_view key) {
  return makeError("out-of-grid", "", "sheet " + std::string(sheet) + ": " + std::string(what) + " " + std::string(key) + " past the grid");
}

std::int32_t intOr(const json::object& o, std::string_view key, std::int32_t fallback, std::int32_t lo = INT32_MIN,
                   std::int32_t hi = INT32_MAX) {
  const auto* v = o.if_contains(key);
  if (v && v->is_bool()) return v->get_bool() ? 1 : 0;
  auto n = asNumber(v);
  if (!n || std::isnan(*n)) return fallback;
  return static_cast<std::int32_t>(std::clamp(*n, static_cast<double>(lo), static_cast<double>(hi)));
}

double numOr(const json::object& o, std::string_view key, double fallback) {
  auto n = numberField(o, key);
  return n && std::isfinite(*n) ? *n : fallback;
}

double optNum(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v && v->is_bool()) return v->get_bool() ? 1 : 0;
  auto n = asNumber(v);
  return n ? *n : kAbsent;
}

void putOpt(json::object& o, std::string_view key, double x) {
  if (present(x)) o[key] = numberValue(x);
}

constexpr std::string_view kSheetFields[] = {
    "id", "name", "tabColor", "hidden", "rowCount", "columnCount", "zoomRatio", "freeze", "scrollTop",
    "scrollLeft", "defaultColumnWidth", "defaultRowHeight", "mergeData", "cellData", "rowData", "columnData",
    "showGridlines", "rowHeader", "columnHeader", "rightToLeft", "defaultStyle"};

constexpr std::string_view kBookFields[] = {"id", "name", "appVersion", "locale", "styles", "sheetOrder", "sheets",
                                            "resources"};

template <std::size_t N>
bool known(const std::string_view (&fields)[N], std::string_view key) {
  for (auto f : fields) {
    if (f == key) return true;
  }
  return false;
}

Status readCells(Workbook& book, Worksheet& sheet, const json::object& cellData, std::size_t& budget) {
  std::vector<std::pair<std::int32_t, const json::object*>> rows;
  rows.reserve(cellData.size());
  for (const auto& kv : cellData) {
    std::int32_t r = 0;
    const auto got = parseIndex(kv.key(), kMaxRows, r);
    if (got == Index::OutOfGrid) return outOfGrid(sheet.id(), "row", kv.key());
    if (got != Index::Ok || !kv.value().is_object()) continue;
    rows.emplace_back(r, &kv.value().get_object());
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  CellBlock block;
  for (const auto& [r, cols] : rows) {
    for (const auto& kv : *cols) {
      std::int32_t c = 0;
      const auto got = parseIndex(kv.key(), kMaxColumns, c);
      if (got == Index::OutOfGrid) return outOfGrid(sheet.id(), "column", kv.key());
      if (got != Index::Ok || !kv.value().is_object()) continue;
      if (budget == 0) return makeError("too-many-cells", "", "more than " + std::to_string(kMaxWorkbookCells) + " cells");
      --budget;
      Cell cell = cellFromJson(book, kv.value().get_object(), static_cast<std::uint32_t>(c));
      if (cell.isVoid()) continue;
      block.edits.push_back(CellEdit{cell, r, 0, kEditReplace});
    }
  }
  block.sort();
  sheet.applyEdits(block, book.styles(), nullptr);
  return {};
}

/// One sheet record; `budget` is what is left of the workbook's cells.
Expected<std::unique_ptr<Worksheet>> readSheetRecordWithin(Workbook& book, const json::object& o, std::size_t& budget) {
  SheetConfig cfg;
  if (auto id = stringField(o, "id")) cfg.id = *id;
  if (auto name = stringField(o, "name")) cfg.name = *name;
  if (auto tab = stringField(o, "tabColor")) cfg.tabColor = *tab;
  cfg.hidden = intOr(o, "hidden", 0);
  cfg.rowCount = intOr(o, "rowCount", 1000, 1, kMaxRows);
  cfg.columnCount = intOr(o, "columnCount", 20, 1, kMaxColumns);
  cfg.zoomRatio = numOr(o, "zoomRatio", 1);
  if (const auto* f = o.if_contains("freeze"); f && f->is_object()) {
    const auto& fo = f->get_object();
    cfg.freeze = Freeze{intOr(fo, "xSplit", 0, 0, kMaxColumns - 1), intOr(fo, "ySplit", 0, 0, kMaxRows - 1),
                        intOr(fo, "startRow", -1, -1, kMaxRows - 1), intOr(fo, "startColumn", -1, -1, kMaxColumns - 1)};
  }
  cfg.scrollTop = numOr(o, "scrollTop", 0);
  cfg.scrollLeft = numOr(o, "scrollLeft", 0);
  cfg.defaultColumnWidth = numOr(o, "defaultColumnWidth", 88);
  cfg.defaultRowHeight = numOr(o, "defaultRowHeight", 24);
  cfg.showGridlines = intOr(o, "showGridlines", 1);
  if (const auto* h = o.if_contains("rowHeader"); h && h->is_object()) {
    cfg.rowHeaderWidth = numOr(h->get_object(), "width", 46);
    cfg.rowHeaderHidden = intOr(h->get_object(), "hidden", 0);
  }
  if (const auto* h = o.if_contains("columnHeader"); h && h->is_object()) {
    cfg.columnHeaderHeight = numOr(h->get_object(), "height", 20);
    cfg.columnHeaderHidden = intOr(h->get_object(), "hidden", 0);
  }
  cfg.rightToLeft = intOr(o, "rightToLeft", 0);
  if (const auto* ds = o.if_contains("defaultStyle"); ds && ds->is_object()) cfg.defaultStyle = ds->get_object();
  for (const auto& kv : o) {
    if (!known(kSheetFields, kv.key())) cfg.extra[kv.key()] = kv.value();
  }

  auto sheet = std::make_unique<Worksheet>(std::move(cfg));
  if (const auto* md = o.if_contains("mergeData"); md && md->is_array()) {
    for (const auto& m : md->get_array()) {
      if (auto r = rangeFromJson(&m)) sheet->merges().push_back(*r);
    }
    dropInvalidMerges(sheet->merges());
  }
  if (const auto* rd = o.if_contains("rowData"); rd && rd->is_object()) {
    for (const auto& kv : rd->get_object()) {
      std::int32_t r = 0;
      const auto got = parseIndex(kv.key(), kMaxRows, r);
      if (got == Index::OutOfGrid) return outOfGrid(sheet->id(), "row", kv.key());
      if (got != Index::Ok || !kv.value().is_object()) continue;
      const auto& ro = kv.value().get_object();
      RowInfo info{optNum(ro, "h"), optNum(ro, "ah"), optNum(ro, "ia"), optNum(ro, "hd")};
      if (!info.empty()) sheet->rowInfo().set(r, info);
    }
  }
  if (const auto* cd = o.if_contains("columnData"); cd && cd->is_object()) {
    for (const auto& kv : cd->get_object()) {
      std::int32_t c = 0;
      const auto got = parseIndex(kv.key(), kMaxColumns, c);
      if (got == Index::OutOfGrid) return outOfGrid(sheet->id(), "column", kv.key());
      if (got != Index::Ok || !kv.value().is_object()) continue;
      const auto& co = kv.value().get_object();
      ColumnInfo info{optNum(co, "w"), optNum(co, "hd")};
      if (!info.empty()) sheet->columnInfo().set(c, info);
    }
  }
  if (const auto* cells = o.if_contains("cellData"); cells && cells->is_object()) {
    if (auto st = readCells(book, *sheet, cells->get_object(), budget); !st) return st.error();
  }
  return sheet;
}

}  // namespace

Expected<std::unique_ptr<Worksheet>> readSheetRecord(Workbook& book, const json::object& o) {
  std::size_t budget = kMaxWorkbookCells;
  return readSheetRecordWithin(book, o, budget);
}

Expected<std::unique_ptr<Workbook>> readSnapshot(const json::object& s) {
  auto book = std::make_unique<Workbook>();
  if (auto id = stringField(s, "id")) book->setId(std::string(*id));
  if (auto name = stringField(s, "name")) book->setName(std::string(*name));
  if (auto v = stringField(s, "appVersion")) book->appVersion = *v;
  if (auto v = stringField(s, "locale")) book->locale = *v;
  for (const auto& kv : s) {
    if (!known(kBookFields, kv.key())) book->extra[kv.key()] = kv.value();
  }
  if (const auto* styles = s.if_contains("styles"); styles && styles->is_object()) {
    for (const auto& kv : styles->get_object()) {
      if (kv.value().is_object()) book->styles().addNamed(kv.key(), kv.value().get_object());
    }
  }
  if (const auto* res = s.if_contains("resources"); res && res->is_array()) book->resources() = res->get_array();

  const json::object* sheets = nullptr;
  if (const auto* sv = s.if_contains("sheets"); sv && sv->is_object()) sheets = &sv->get_object();
  std::vector<std::string> order;
  std::unordered_set<std::string> seen;
  if (const auto* so = s.if_contains("sheetOrder"); so && so->is_array()) {
    for (const auto& id : so->get_array()) {
      if (id.is_string() && sheets && sheets->contains(id.get_string()) && seen.insert(std::string(id.get_string())).second) {
        order.emplace_back(id.get_string());
      }
    }
  }
  if (sheets) {
    // Sheets missing from the order keep their place after the ordered ones.
    for (const auto& kv : *sheets) {
      if (seen.insert(std::string(kv.key())).second) order.emplace_back(kv.key());
    }
  }
  std::size_t budget = kMaxWorkbookCells;
  for (const auto& id : order) {
    const auto& rec = sheets->at(id);
    if (!rec.is_object()) return makeError("invalid-snapshot", "", "sheet " + id + " is not an object");
    auto sheet = readSheetRecordWithin(*book, rec.get_object(), budget);
    if (!sheet) return sheet.error();
    sheet.value()->config().id = id;  // the map key is the sheet's identity
    book->insertSheet(std::move(sheet).value(), book->sheetCount());
  }
  return book;
}

Expected<std::unique_ptr<Workbook>> readSnapshotText(std::string_view text) {
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  if (ec || !v.is_object()) return makeError("invalid-snapshot", "", ec ? ec.message() : "not an object");
  return readSnapshot(v.get_object());
}

json::object writeSheetRecord(const Workbook& book, const Worksheet& sheet) {
  const auto& c = sheet.config();
  json::object o;
  o.reserve(24 + c.extra.size());
  o["id"] = c.id;
  o["name"] = c.name;
  o["tabColor"] = c.tabColor;
  o["hidden"] = c.hidden;
  o["rowCount"] = c.rowCount;
  o["columnCount"] = c.columnCount;
  o["zoomRatio"] = numberValue(c.zoomRatio);
  o["freeze"] = {{"xSplit", c.freeze.xSplit}, {"ySplit", c.freeze.ySplit}, {"startRow", c.freeze.startRow},
                 {"startColumn", c.freeze.startColumn}};
  o["scrollTop"] = numberValue(c.scrollTop);
  o["scrollLeft"] = numberValue(c.scrollLeft);
  o["defaultColumnWidth"] = numberValue(c.defaultColumnWidth);
  o["defaultRowHeight"] = numberValue(c.defaultRowHeight);
  json::array merges;
  for (const auto& m : sheet.merges()) merges.push_back(rangeToJson(m));
  o["mergeData"] = std::move(merges);

  json::object cellData;
  for (std::int32_t r = 0; r < sheet.rowSpan(); ++r) {
    const auto& cells = sheet.rowCells(r);
    if (cells.empty()) continue;
    json::object row;
    row.reserve(cells.size());
    for (const auto& cell : cells) row.emplace(std::to_string(cell.col), cellToJson(book, cell));
    cellData.emplace(std::to_string(r), std::move(row));
  }
  o["cellData"] = std::move(cellData);

  json::object rowData;
  for (const auto& [r, info] : sheet.rowInfo().entries()) {
    json::object ro;
    putOpt(ro, "h", info.h);
    putOpt(ro, "ah", info.ah);
    putOpt(ro, "ia", info.ia);
    putOpt(ro, "hd", info.hd);
    rowData.emplace(std::to_string(r), std::move(ro));
  }
  o["rowData"] = std::move(rowData);
  json::object columnData;
  for (const auto& [col, info] : sheet.columnInfo().entries()) {
    json::object co;
    putOpt(co, "w", info.w);
    putOpt(co, "hd", info.hd);
    columnData.emplace(std::to_string(col), std::move(co));
  }
  o["columnData"] = std::move(columnData);
  o["showGridlines"] = c.showGridlines;
  o["rowHeader"] = {{"width", numberValue(c.rowHeaderWidth)}, {"hidden", c.rowHeaderHidden}};
  o["columnHeader"] = {{"height", numberValue(c.columnHeaderHeight)}, {"hidden", c.columnHeaderHidden}};
  o["rightToLeft"] = c.rightToLeft;
  if (c.defaultStyle) o["defaultStyle"] = *c.defaultStyle;
  for (const auto& kv : c.extra) o[kv.key()] = kv.value();
  return o;
}

json::object writeSnapshot(const Workbook& book) {
  json::object s;
  s["id"] = book.id();
  s["name"] = book.name();
  s["appVersion"] = book.appVersion;
  s["locale"] = book.locale;
  json::object styles;
  for (StyleId id : book.styles().namedStyles()) styles[book.styles().name(id)] = book.styles().record(id);
  s["styles"] = std::move(styles);
  json::array order;
  json::object sheets;
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    const auto& sheet = book.sheetAt(i);
    order.push_back(json::string(sheet.id()));
    sheets[sheet.id()] = writeSheetRecord(book, sheet);
  }
  s["sheetOrder"] = std::move(order);
  s["sheets"] = std::move(sheets);
  s["resources"] = book.resources();
  for (const auto& kv : book.extra) s[kv.key()] = kv.value();
  return s;
}

std::string writeSnapshotText(const Workbook& book) { return jsonText(writeSnapshot(book)); }

}  // namespace telvo::kit
