// Chart records of a sheet: the mutation that sets or removes them one by
// one, the commands built on it, and reading the values a chart draws.

#include "kit/charts.hpp"
#include "kit/drawings.hpp"

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/texts.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace telvo::kit {

namespace {

// The only chart types and legend values validChart accepts; "none" hides the legend.
constexpr std::array<std::string_view, 7> kTypes = {"column", "bar", "line", "area", "pie", "doughnut", "scatter"};
constexpr std::array<std::string_view, 5> kLegends = {"b", "r", "t", "l", "none"};

bool knownType(std::string_view t) { return std::find(kTypes.begin(), kTypes.end(), t) != kTypes.end(); }

// A function-local static lives for the whole run, so sheetCharts and chartData can hand out a
// reference to it when a sheet has no chart list.
const json::array& emptyArray() {
  static const json::array none;
  return none;
}

/// Sets (an object) or removes (null) the chart with `id`; `at` places a new one.
/// Returns the previous record (null when there was none) and its index.
std::pair<json::value, std::int64_t> putChart(Workbook& book, const std::string& sheetId, const std::string& id, const json::value& chart,
                                              std::int64_t at) {
  // A sheet with no entry, or a non-object one, gets an entry only when a chart is being set;
  // removing from such a sheet changes nothing and reports index -1.
  auto& drawings = book.sideRecords().drawings;
  if (!drawings.contains(sheetId) || !drawings[sheetId].is_object()) {
    if (!chart.is_object()) return {nullptr, -1};
    drawings[sheetId] = json::object{};
  }
  auto& entry = drawings[sheetId].get_object();
  if (!entry.contains("charts") || !entry["charts"].is_array()) {
    if (!chart.is_object()) return {nullptr, -1};
    entry["charts"] = json::array{};
  }
  auto& list = entry["charts"].get_array();
  auto it = std::find_if(list.begin(), list.end(), [&](const json::value& v) {
    return v.is_object() && stringField(v.get_object(), "id") == std::optional<std::string_view>(id);
  });
  json::value previous = nullptr;
  std::int64_t index = -1;
  // A found record is replaced in place (keeping its index) or erased. A new one goes in at `at`
  // when 0 ≤ at ≤ n, or else at the end: with 3 charts, at -1 or 7 both append at index 3. A new
  // chart reports index -1.
  if (it != list.end()) {
    previous = *it;
    index = it - list.begin();
    if (chart.is_object()) *it = chart;
    else list.erase(it);
  } else if (chart.is_object()) {
    const auto n = static_cast<std::int64_t>(list.size());
    list.insert(list.begin() + (at >= 0 && at <= n ? at : n), chart);
  }
  // Pruning the empty list, then the empty entry, means that a sheet whose last chart is removed
  // leaves nothing in drawings.
  if (list.empty()) {
    entry.erase("charts");
    if (entry.empty()) drawings.erase(sheetId);
  }
  return {std::move(previous), index};
}

/// params: unitId, subUnitId, charts: [[id, chart or null, index?] …].
Expected<Mutation> setCharts(Workbook& book, const Mutation& m, ChangeSet& changes) {
  const auto sheetId = stringField(m.params, "subUnitId");
  const Worksheet* sheet = sheetId ? book.sheetById(*sheetId) : nullptr;
  const auto* list = m.params.if_contains("charts");
  if (!sheet || !list || !list->is_array()) return makeError("invalid-params", "", m.id + ": sheet or charts");
  // Each inverse item is [id, previous record or null, previous index]. Replaying it removes a
  // chart that was new, and puts a changed or removed one back as it was, at its old index.
  json::array inverse;
  for (const auto& item : list->get_array()) {
    const auto* entry = item.if_array();
    if (!entry || entry->size() < 2 || !(*entry)[0].is_string() || !((*entry)[1].is_object() || (*entry)[1].is_null())) {
      return makeError("invalid-params", "", m.id + ": chart entry");
    }
    const std::int64_t at = entry->size() > 2 && (*entry)[2].is_int64() ? (*entry)[2].get_int64() : -1;
    auto [previous, index] = putChart(book, sheet->id(), std::string((*entry)[0].get_string()), (*entry)[1], at);
    inverse.push_back(json::array{(*entry)[0], std::move(previous), index});
  }
  // Reversal matters when one id appears twice. Setting c to A and then B on an empty sheet yields
  // [c,null,-1] and [c,A,0], reversed to [c,A,0] and [c,null,-1]: first B becomes A, then c is
  // removed. In the forward order, the removal would run first and leave A behind.
  std::reverse(inverse.begin(), inverse.end());
  // The range {0,0,-1,-1} is not valid (insertChart uses it to mean no range), so the change names
  // the sheet without any cells.
  changes.push_back(Change{book.id(), sheet->id(), {0, 0, -1, -1}, false});
  // The returned mutation, under the same mutation id, is the inverse: applying it undoes this
  // one.
  return Mutation{m.id, {{"unitId", book.id()}, {"subUnitId", sheet->id()}, {"charts", std::move(inverse)}}, nullptr};
}

// An empty list applies no mutation at all.
Status applyCharts(CommandContext& ctx, const Worksheet& sheet, json::array charts) {
  if (charts.empty()) return {};
  return ctx.apply(Mutation{"sheet.mutation.set-charts",
                            {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet.id()}, {"charts", std::move(charts)}}, nullptr});
}

const json::object* findChart(const Workbook& book, const std::string& sheetId, std::string_view id) {
  for (const auto& v : sheetCharts(book, sheetId)) {
    if (v.is_object() && stringField(v.get_object(), "id") == std::optional<std::string_view>(id)) return &v.get_object();
  }
  return nullptr;
}

// Counts up from the number of charts plus one until an id is free. With chart1 and chart3
// present, n starts at 3, chart3 is taken, and chart4 is returned.
std::string newChartId(const Workbook& book, const std::string& sheetId) {
  for (int n = static_cast<int>(sheetCharts(book, sheetId).size()) + 1;; ++n) {
    std::string id = "chart" + std::to_string(n);
    if (!findChart(book, sheetId, id)) return id;
  }
}

// The text a chart shows for a label or series name. Whole numbers below 1e15 print without
// decimals (3.0 → "3"); others get up to ten significant digits (0.1+0.2 → "0.3"). Logical values
// use the texts shown here. A null cell or any other kind gives "".
std::string cellText(const Workbook& book, const Cell* c) {
  if (!c) return {};
  switch (c->kind) {
    case ValueKind::Text: return std::string(book.text(c->v.text));
    case ValueKind::Number: {
      char buf[32];
      const double x = c->v.number;
      if (std::floor(x) == x && std::fabs(x) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", x);
      else std::snprintf(buf, sizeof buf, "%.10g", x);
      return buf;
    }
    case ValueKind::Bool: return c->v.boolean ? "DOĞRU" : "YANLIŞ";
    case ValueKind::Error: return std::string(errorText(c->v.error));
    default: return {};
  }
}

bool isText(const Cell* c) { return c && c->kind == ValueKind::Text; }

// The value a chart plots: numbers as stored, logical values as 1 or 0, and a text only when all
// of it parses once commas become points. "3,5" gives 3.5, but "1.234,5" becomes "1.234.5", stops
// parsing early and gives null, which is drawn as a gap.
json::value cellNumber(const Workbook& book, const Cell* c) {
  if (!c) return nullptr;
  if (c->kind == ValueKind::Number) return c->v.number;
  if (c->kind == ValueKind::Bool) return c->v.boolean ? 1.0 : 0.0;
  if (c->kind == ValueKind::Text) {
    std::string t(book.text(c->v.text));
    std::replace(t.begin(), t.end(), ',', '.');
    double x = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    if (ec == std::errc() && p == t.data() + t.size()) return x;
  }
  return nullptr;
}

// An absolute reference with the sheet's name, in the form Name!$B$1:$B$5; a single cell has no
// ":" part.
std::string refText(const Worksheet& sheet, const CellRange& r) {
  const auto abs = [](CellAddress a) { return "$" + columnLetters(a.col) + "$" + std::to_string(a.row + 1); };
  std::string s = sheetRefName(sheet.name()) + "!" + abs({r.startRow, r.startColumn});
  if (r.rowCount() > 1 || r.columnCount() > 1) s += ":" + abs({r.endRow, r.endColumn});
  return s;
}

/// The cells of a reference in reading order; nothing when it names no known sheet.
std::optional<std::vector<const Cell*>> refCells(const Workbook& book, const Worksheet& home, std::string_view ref) {
  // A leading '=' is dropped. A text starting with '(' is a union, which yields nothing, so
  // callers fall back to the cached values.
  if (!ref.empty() && ref.front() == '=') ref.remove_prefix(1);
  if (ref.size() > 2 && ref.front() == '(') return std::nullopt;  // unions are read from the cache
  const auto a = parseA1(ref);
  if (!a) return std::nullopt;
  // No sheet name means the chart's own sheet; the const_cast only allows calling sheetByName.
  const Worksheet* sheet = a->sheetName.empty() ? &home : const_cast<Workbook&>(book).sheetByName(a->sheetName);
  if (!sheet) return std::nullopt;
  const auto& r = a->range;
  // Ranges over 100000 cells are not read live, and callers use the cache instead. The product is
  // taken in 64 bits, so even a whole-sheet range cannot overflow.
  if (static_cast<std::int64_t>(r.rowCount()) * r.columnCount() > 100000) return std::nullopt;
  std::vector<const Cell*> out;
  for (auto row = r.startRow; row <= r.endRow; ++row) {
    // A cell that is not stored may come back as null; cellText and cellNumber both accept null.
    for (auto col = r.startColumn; col <= r.endColumn; ++col) out.push_back(sheet->cell(row, col));
  }
  return out;
}

const json::object* cacheOf(const json::object& s) {
  const auto* c = s.if_contains("cache");
  return c && c->is_object() ? &c->get_object() : nullptr;
}

// Keys in `changes` overwrite and a null deletes, but "id" and "part" are never touched. An update
// therefore cannot rename a chart or detach it from its file part.
json::object mergedChart(json::object chart, const json::object& changes) {
  for (const auto& kv : changes) {
    if (kv.key() == "id" || kv.key() == "part") continue;
    if (kv.value().is_null()) chart.erase(kv.key());
    else chart[kv.key()] = kv.value();
  }
  return chart;
}

// Checks only the shape: a known type, a listed legend if one is present, from and to anchors with
// row and column inside the sheet's limits, and an array of series, whose items are not inspected.
Status validChart(const json::object& chart) {
  const auto type = stringField(chart, "type");
  if (!type || !knownType(*type)) return makeError("invalid-params", "", "chart: type");
  if (const auto l = stringField(chart, "legend"); l && std::find(kLegends.begin(), kLegends.end(), *l) == kLegends.end()) {
    return makeError("invalid-params", "", "chart: legend");
  }
  for (auto key : {"from", "to"}) {
    const auto* p = chart.if_contains(key);
    if (!p || !p->is_object()) return makeError("invalid-params", "", std::string("chart: ") + key);
    const auto r = numberField(p->get_object(), "row"), c = numberField(p->get_object(), "col");
    if (!r || !c || *r < 0 || *c < 0 || *r >= kMaxRows || *c >= kMaxColumns) return makeError("invalid-params", "", std::string("chart: ") + key);
  }
  const auto* s = chart.if_contains("series");
  if (!s || !s->is_array()) return makeError("invalid-params", "", "chart: series");
  return {};
}

Status insertChart(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  // A drawing kept from the file is written back as it was: a chart added to it would be lost.
  if (drawingKeptFromFile(ctx.workbook(), sheet->id())) return makeError("kept-drawing", ctx.text(texts::kKeptDrawing));
  // A missing type defaults to "column"; an unknown one is refused by validChart.
  const std::string type(stringField(params, "type").value_or("column"));
  // With no range given, the first selection range is used; with no selection either, the range is
  // invalid, and then series must be given.
  CellRange range = sheet->selection().ranges.empty() ? CellRange{0, 0, -1, -1} : sheet->selection().ranges.front();
  if (auto r = rangeFromJson(params.if_contains("range"))) range = *r;
  json::array series;
  // Given series win; the range then only decides where the chart is placed.
  if (const auto* given = params.if_contains("series"); given && given->is_array()) {
    series = given->get_array();
  } else {
    if (!range.valid()) return makeError("no-data", std::string(texts::kChartNoRange), "insert-chart: range");
    series = seriesOfRange(ctx.workbook(), *sheet, range);
    if (series.empty()) return makeError("no-data", std::string(texts::kChartNoData), "insert-chart: data");
  }
  json::object chart{{"id", newChartId(ctx.workbook(), sheet->id())}, {"type", type}, {"series", std::move(series)}};
  if (const auto* from = params.if_contains("from"); from && from->is_object()) {
    chart["from"] = *from;
    // When from is given without to, to becomes null, and validChart refuses the chart.
    chart["to"] = params.contains("to") ? params.at("to") : json::value(nullptr);
  } else {
    // The default place starts at the range's first row, two columns right of its last column, and
    // spans 15 rows and 7 columns. For B2:D10 that is from row 1 col 5 to row 16 col 12. Clamping
    // to kMaxColumns−9 keeps col+7 inside the sheet.
    const std::int32_t row = std::max(0, range.startRow), col = std::min(kMaxColumns - 9, std::max(0, range.endColumn) + 2);
    chart["from"] = json::object{{"row", row}, {"col", col}, {"dx", 0}, {"dy", 0}};
    chart["to"] = json::object{{"row", row + 15}, {"col", col + 7}, {"dx", 0}, {"dy", 0}};
  }
  for (auto key : {"title", "xTitle", "yTitle", "legend", "grouping"}) {
    if (const auto* v = params.if_contains(key); v && v->is_string()) chart[key] = *v;
  }
  // The default legend sits at the bottom when there is more than one series or the type is pie or
  // doughnut; otherwise it is hidden.
  if (!chart.contains("legend")) chart["legend"] = chart.at("series").get_array().size() > 1 || type == "pie" || type == "doughnut" ? "b" : "none";
  if (auto st = validChart(chart); !st) return st;
  const std::string id(chart.at("id").get_string());
  // params is writable so that the caller can read the new id back.
  params["chartId"] = id;  // the caller learns the new id
  return applyCharts(ctx, *sheet, json::array{json::array{id, std::move(chart)}});
}

Status updateChart(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  const auto id = stringField(params, "id");
  const json::object* old = id ? findChart(ctx.workbook(), sheet->id(), *id) : nullptr;
  const auto* changes = params.if_contains("changes");
  if (!old || !changes || !changes->is_object()) return makeError("invalid-params", "", "update-chart: id or changes");
  json::object change = changes->get_object();
  // A range given takes the place of the series: the chart draws those cells now.
  if (auto r = rangeFromJson(params.if_contains("range"))) {
    auto series = seriesOfRange(ctx.workbook(), *sheet, *r);
    if (series.empty()) return makeError("no-data", std::string(texts::kChartNoData), "update-chart: data");
    change["series"] = std::move(series);
  }
  json::object next = mergedChart(*old, change);
  // An update that changes nothing returns success without applying a mutation.
  if (next == *old) return {};
  // A file's chart is written from the record once anything but its place changed.
  const bool placeOnly = std::all_of(change.begin(), change.end(),
                                     [](const auto& kv) { return kv.key() == "from" || kv.key() == "to"; });
  // A chart taken from a file part gets "edited" once anything but its anchors changed, and
  // "moved" for an anchor-only change. Neither flag is cleared here, so both can end up set over
  // several updates.
  if (next.contains("part") && !placeOnly) next["edited"] = true;
  if (next.contains("part") && placeOnly) next["moved"] = true;
  if (auto st = validChart(next); !st) return st;
  return applyCharts(ctx, *sheet, json::array{json::array{std::string(*id), std::move(next)}});
}

Status deleteChart(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  const auto id = stringField(params, "id");
  if (!id || !findChart(ctx.workbook(), sheet->id(), *id)) return makeError("invalid-params", "", "delete-chart: id");
  // A null record makes putChart erase the chart; the inverse brings it back at its old index.
  return applyCharts(ctx, *sheet, json::array{json::array{std::string(*id), nullptr}});
}

}  // namespace

// A name stays bare when it is non-empty, does not start with a digit, and holds only letters,
// digits, '_', '.' or bytes ≥ 0x80 (the bytes of any non-ASCII character). Otherwise it is quoted
// with inner quotes doubled: It's → 'It''s'.
std::string sheetRefName(std::string_view name) {
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name.front()));
  for (unsigned char ch : name) {
    if (!(std::isalnum(ch) || ch == '_' || ch == '.' || ch >= 0x80)) plain = false;
  }
  if (plain) return std::string(name);
  std::string out = "'";
  for (char ch : name) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out + "'";
}

// The returned reference points into the side records, so it no longer holds once putChart changes
// that sheet's list.
const json::array& sheetCharts(const Workbook& book, std::string_view sheetId) {
  const auto* entry = book.sideRecords().drawings.if_contains(sheetId);
  const auto* v = entry && entry->is_object() ? entry->get_object().if_contains("charts") : nullptr;
  return v && v->is_array() ? v->get_array() : emptyArray();
}

json::array seriesOfRange(const Workbook& book, const Worksheet& sheet, const CellRange& given) {
  CellRange r = given;
  if (!r.valid()) return {};
  // Whole columns or rows stop at the sheet's data.
  r.endRow = std::min(r.endRow, std::max(r.startRow, sheet.config().rowCount - 1));
  r.endColumn = std::min(r.endColumn, std::max(r.startColumn, sheet.config().columnCount - 1));
  bool header = false, labels = false;
  // Any text right of the first cell in the first row makes that row the series names.
  for (auto c = r.startColumn + 1; c <= r.endColumn; ++c) header = header || isText(sheet.cell(r.startRow, c));
  const auto first = header ? r.startRow + 1 : r.startRow;
  // A range that holds only a header row gives no series.
  if (first > r.endRow) return {};
  // Any text in the first column, below the header, makes that column the categories.
  for (auto row = first; row <= r.endRow; ++row) labels = labels || isText(sheet.cell(row, r.startColumn));
  const auto firstCol = labels ? r.startColumn + 1 : r.startColumn;
  json::array out;
  // One series per remaining column that has at least one non-zero number. For A1:C4 with texts in
  // B1, C1 and A2:A4 and numbers below, the result is two series, B2:B4 and C2:C4, named by B1 and
  // C1, with A2:A4 as categories.
  for (auto c = firstCol; c <= r.endColumn; ++c) {
    bool any = false;
    for (auto row = first; row <= r.endRow && !any; ++row) {
      const auto v = cellNumber(book, sheet.cell(row, c));
      any = v.is_double() && v.get_double() != 0;
    }
    if (!any) continue;
    json::object s{{"valRef", refText(sheet, {first, c, r.endRow, c})}};
    if (header) s["nameRef"] = refText(sheet, {r.startRow, c, r.startRow, c});
    else s["name"] = std::string(texts::kChartSeries) + std::to_string(out.size() + 1);
    if (labels) s["catRef"] = refText(sheet, {first, r.startColumn, r.endRow, r.startColumn});
    out.push_back(std::move(s));
  }
  return out;
}

// Builds what a chart draws: for each series its name, its values, and any type or color it
// carries, plus one list of categories. Live cells are preferred, and the cached values are the
// fallback.
json::object chartData(const Workbook& book, const Worksheet& sheet, const json::object& chart) {
  json::array categories, series;
  const auto* list = chart.if_contains("series");
  std::size_t longest = 0;
  for (const auto& sv : list && list->is_array() ? list->get_array() : emptyArray()) {
    if (!sv.is_object()) continue;
    const auto& s = sv.get_object();
    const auto* cache = cacheOf(s);
    json::object out;
    std::string name(stringField(s, "name").value_or(""));
    if (const auto ref = stringField(s, "nameRef")) {
      // The first cell of a name reference is used even when it is empty; the cache's name is
      // consulted only when the reference cannot be read.
      if (auto cells = refCells(book, sheet, *ref); cells && !cells->empty()) name = cellText(book, cells->front());
      else if (cache) name = stringField(*cache, "name").value_or(name);
    }
    if (name.empty()) name = std::string(texts::kChartSeries) + std::to_string(series.size() + 1);
    out["name"] = name;
    json::array values;
    const auto valRef = stringField(s, "valRef");
    // Values come from the live cells when valRef can be read, otherwise from the cache; a series
    // with neither has no values.
    if (auto cells = valRef ? refCells(book, sheet, *valRef) : std::nullopt) {
      for (const auto* c : *cells) values.push_back(cellNumber(book, c));
    } else if (const auto* v = cache ? cache->if_contains("vals") : nullptr; v && v->is_array()) {
      values = v->get_array();
    }
    longest = std::max(longest, values.size());
    out["values"] = std::move(values);
    for (auto key : {"type", "color"}) {
      if (const auto* v = s.if_contains(key); v && v->is_string()) out[key] = *v;
    }
    // Categories come from the first series that yields any. A scatter chart reads xRef and falls
    // back to catRef when a series has none.
    if (categories.empty()) {
      const auto catRef = stringField(s, chart.if_contains("type") && stringField(chart, "type") == std::optional<std::string_view>("scatter") ? "xRef" : "catRef");
      const auto catKey = catRef ? catRef : stringField(s, "catRef");
      if (auto cells = catKey ? refCells(book, sheet, *catKey) : std::nullopt) {
        for (const auto* c : *cells) categories.push_back(json::string(cellText(book, c)));
      } else if (const auto* v = cache ? cache->if_contains("cats") : nullptr; v && v->is_array()) {
        categories = v->get_array();
      }
    }
    series.push_back(std::move(out));
  }
  // Without categories, the points are numbered "1" to "n", where n is the length of the longest
  // series.
  if (categories.empty()) {
    for (std::size_t i = 1; i <= longest; ++i) categories.push_back(json::string(std::to_string(i)));
  }
  return {{"categories", std::move(categories)}, {"series", std::move(series)}};
}

// Each of the three commands changes charts only through the set-charts mutation, which returns
// its own inverse.
void registerChartCommands(Kit& kit) {
  kit.registerMutation("sheet.mutation.set-charts", setCharts);
  kit.registerCommand("sheet.command.insert-chart", insertChart);
  kit.registerCommand("sheet.command.update-chart", updateChart);
  kit.registerCommand("sheet.command.delete-chart", deleteChart);
}

}  // namespace telvo::kit
