// Pictures floating over a sheet: the mutation that sets or removes one, and
// the commands that insert, place and delete them.

#include "kit/drawings.hpp"

#include "kit/side_records.hpp"

#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/texts.hpp"
#include "kit/workbook.hpp"
#include "kit/worksheet.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace telvo::kit {

namespace {

// The picture kinds a package can carry; other data would not survive a save.
constexpr std::string_view kImagePrefixes[] = {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/jpg;base64,",
                                               "data:image/gif;base64,"};
// side() refuses any width or height above this or below 1, and also refuses NaN and infinities.
constexpr double kMaxSide = 20000;  // pixels; larger sizes are a mistake, not a picture

double columnWidth(const Worksheet& sheet, std::int32_t c) { return sheet.columnWidth(c); }
double rowHeight(const Worksheet& sheet, std::int32_t r) { return sheet.rowHeight(r); }

/// The cell and offset `length` pixels on from (index, offset) along an axis.
template <typename Size>
std::pair<std::int32_t, double> walk(std::int32_t index, double offset, double length, std::int32_t last, Size size) {
  // The cell's own offset and the length are added first, then whole cell sizes are subtracted
  // while the remainder still reaches past the current cell. Example: index 2, offset 10, length
  // 150 and cells 64 wide give 160, then 96 at index 3, then 32 at index 4, which stops there with
  // (4, 32). At the last index the loop stops, so the remainder may exceed that cell's size.
  double left = offset + length;
  while (index < last) {
    const double s = size(index);
    // A remainder exactly equal to the cell's size moves on to the next cell with offset 0.
    if (left < s) break;
    left -= s;
    ++index;
  }
  return {index, left};
}

json::object point(std::int32_t col, double colOff, std::int32_t row, double rowOff) {
  return json::object{{"column", col}, {"columnOffset", numberValue(colOff)}, {"row", row}, {"rowOffset", numberValue(rowOff)}};
}

/// A picture record placed with its top-left at (row, col) + offsets and the given size.
json::object placed(const Worksheet& sheet, json::object record, std::int32_t row, double rowOff, std::int32_t col, double colOff,
                    double width, double height) {
  // The end corner comes from walking on from the start cell by the width across columns and by
  // the height across rows, each capped at the sheet's last index.
  auto [tc, tco] = walk(col, colOff, width, sheet.config().columnCount - 1, [&](std::int32_t i) { return columnWidth(sheet, i); });
  auto [tr, tro] = walk(row, rowOff, height, sheet.config().rowCount - 1, [&](std::int32_t i) { return rowHeight(sheet, i); });
  // The same anchor is stored as both sheetTransform and axisAlignSheetTransform, with no flip,
  // rotation or skew.
  json::object st{{"from", point(col, colOff, row, rowOff)}, {"to", point(tc, tco, tr, tro)}, {"flipX", false}, {"flipY", false},
                  {"angle", 0}, {"skewX", 0}, {"skewY", 0}};
  record["sheetTransform"] = st;
  record["axisAlignSheetTransform"] = st;
  // An existing transform object is kept so its other keys survive. Only width and height are
  // overwritten, and missing position, rotation, skew and flip keys get neutral values.
  json::object t = record.contains("transform") && record["transform"].is_object() ? record["transform"].get_object() : json::object{};
  t["width"] = numberValue(width);
  t["height"] = numberValue(height);
  for (const char* k : {"left", "top", "angle", "skewX", "skewY"}) {
    if (!t.contains(k)) t[k] = 0;
  }
  for (const char* k : {"flipX", "flipY"}) {
    if (!t.contains(k)) t[k] = false;
  }
  record["transform"] = std::move(t);
  return record;
}

// Returns null when the sheet has no object entry and create is false; otherwise it makes an empty
// {data, order} entry. A malformed entry is repaired in place: non-object data becomes empty, and
// a missing order is rebuilt from the keys of data in their stored order.
json::object* sheetEntry(Workbook& book, const std::string& sheetId, bool create) {
  auto& all = book.sideRecords().drawings;
  auto* held = all.if_contains(sheetId);
  if (!held || !held->is_object()) {
    if (!create) return nullptr;
    all[sheetId] = json::object{{"data", json::object{}}, {"order", json::array{}}};
    // The entry is looked up again so held points at the stored value rather than the object that
    // was assigned.
    held = all.if_contains(sheetId);
  }
  auto& entry = held->get_object();
  if (!entry.contains("data") || !entry["data"].is_object()) entry["data"] = json::object{};
  if (!entry.contains("order") || !entry["order"].is_array()) {
    json::array order;
    for (const auto& kv : entry["data"].get_object()) order.emplace_back(kv.key());
    entry["order"] = std::move(order);
  }
  return &entry;
}

/// params: unitId, subUnitId, drawingId, drawing (a record, or null to remove), index (stacking place when added).
Expected<Mutation> setDrawing(Workbook& book, const Mutation& m, ChangeSet& changes) {
  const auto sheetId = stringField(m.params, "subUnitId");
  const auto id = stringField(m.params, "drawingId");
  const Worksheet* sheet = sheetId ? book.sheetById(*sheetId) : nullptr;
  const auto* next = m.params.if_contains("drawing");
  if (!sheet || !id || id->empty() || !next || !(next->is_object() || next->is_null())) {
    return makeError("invalid-params", "", m.id + ": sheet, drawingId or drawing");
  }
  const std::string key(*id);
  // An entry is created only when a record is being set. Removing from a sheet with no entry
  // changes nothing, yet still reports a change and returns an inverse whose drawing is null.
  json::object* entry = sheetEntry(book, sheet->id(), next->is_object());
  json::value previous = nullptr;
  std::int64_t previousIndex = -1;
  if (entry) {
    auto& data = (*entry)["data"].get_object();
    auto& order = (*entry)["order"].get_array();
    // The earlier record is copied before it is overwritten or erased, so the inverse can restore
    // it.
    if (auto* old = data.if_contains(key)) previous = *old;
    auto at = std::find_if(order.begin(), order.end(), [&](const json::value& v) { return v.is_string() && v.get_string() == key; });
    if (at != order.end()) previousIndex = at - order.begin();
    if (next->is_object()) {
      data[key] = *next;
      // A replaced record keeps its stacking place. A new one goes in at index, which defaults to
      // the end and is clamped into [0, size]. Example: with three ids, an index of 7 inserts at 3
      // and an index of -2 inserts at 0.
      if (at == order.end()) {
        const auto want = numberField(m.params, "index").value_or(static_cast<double>(order.size()));
        const auto index = static_cast<std::size_t>(std::clamp(want, 0.0, static_cast<double>(order.size())));
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(index), json::value(key));
      }
    } else {
      data.erase(key);
      if (at != order.end()) order.erase(at);
      // When the last record on a sheet goes, the sheet is dropped from the drawing records, so
      // later lookups without create return null.
      if (data.empty()) book.sideRecords().drawings.erase(sheet->id());
    }
  }
  changes.push_back(Change{book.id(), sheet->id(), CellRange{0, 0, -1, -1}, false});
  // The inverse puts back the earlier record, or removes one that did not exist before. It carries
  // the old stacking index only when the id was already in order, so undo restores the same place.
  json::object inverse{{"unitId", book.id()}, {"subUnitId", sheet->id()}, {"drawingId", key}, {"drawing", std::move(previous)}};
  if (previousIndex >= 0) inverse["index"] = previousIndex;
  return Mutation{m.id, std::move(inverse), nullptr};
}

// All three commands route their change through the set-drawing mutation with ctx.apply.
Status applyDrawing(CommandContext& ctx, const Worksheet& sheet, const std::string& id, json::value drawing) {
  return ctx.apply(Mutation{"sheet.mutation.set-drawing",
                            {{"unitId", ctx.workbook().id()}, {"subUnitId", sheet.id()}, {"drawingId", id}, {"drawing", std::move(drawing)}},
                            nullptr});
}

// A missing, non-finite or out-of-range side gives nullopt. Example: 0.5 and 20001 are refused,
// while 1 and 20000 are accepted.
std::optional<double> side(const json::object& params, std::string_view key) {
  auto v = numberField(params, key);
  if (!v || !std::isfinite(*v) || *v < 1 || *v > kMaxSide) return std::nullopt;
  return *v;
}

/// {subUnitId, source (a PNG, JPEG or GIF data URL), width, height, row?, col?}: a picture at the active cell.
Status insertFloatImage(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  // Pictures are refused on a sheet whose drawing part is carried over from the file.
  if (drawingKeptFromFile(ctx.workbook(), sheet->id())) return makeError("kept-drawing", ctx.text(texts::kKeptDrawing));
  const auto source = stringField(params, "source");
  // Only the data URL prefix is checked; the encoded picture itself is not examined.
  if (!source || std::none_of(std::begin(kImagePrefixes), std::end(kImagePrefixes), [&](std::string_view p) { return source->starts_with(p); })) {
    return makeError("unsupported-image", ctx.text(texts::kUnsupportedImage));
  }
  const auto width = side(params, "width"), height = side(params, "height");
  if (!width || !height) return makeError("invalid-params", "", "insert-float-image: width, height");
  // Row and column default to the active cell and are clamped to the sheet. The picture starts at
  // that cell's top-left corner with zero offsets.
  auto row = static_cast<std::int32_t>(numberField(params, "row").value_or(sheet->selection().active.row));
  auto col = static_cast<std::int32_t>(numberField(params, "col").value_or(sheet->selection().active.col));
  row = std::clamp(row, 0, sheet->config().rowCount - 1);
  col = std::clamp(col, 0, sheet->config().columnCount - 1);
  json::object* entry = sheetEntry(ctx.workbook(), sheet->id(), false);
  std::string id;
  // The first free number is used. With img-<sheet>-1 and -2 taken, -3 is chosen, and a gap left
  // by a removed picture is filled again.
  for (int n = 1;; ++n) {
    id = "img-" + sheet->id() + "-" + std::to_string(n);
    if (!entry || !(*entry)["data"].get_object().contains(id)) break;
  }
  // drawingType 0 is the only type drawingList reports; records of other types are skipped there.
  json::object record{{"drawingId", id}, {"drawingType", 0}, {"imageSourceType", "URL"}, {"source", *source}, {"anchorType", "0"}};
  return applyDrawing(ctx, *sheet, id, placed(*sheet, std::move(record), row, 0, col, 0, *width, *height));
}

const json::object* drawingOf(Workbook& book, const std::string& sheetId, std::string_view id) {
  json::object* entry = sheetEntry(book, sheetId, false);
  const auto* d = entry ? (*entry)["data"].get_object().if_contains(id) : nullptr;
  return d && d->is_object() ? &d->get_object() : nullptr;
}

/// {subUnitId, drawingId, row, rowOffset, col, colOffset, width, height}: moves and sizes a picture.
Status placeDrawing(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  if (drawingKeptFromFile(ctx.workbook(), sheet->id())) return makeError("kept-drawing", ctx.text(texts::kKeptDrawing));
  const auto id = stringField(params, "drawingId");
  const json::object* current = id ? drawingOf(ctx.workbook(), sheet->id(), *id) : nullptr;
  if (!current) return makeError("no-drawing", "", "set-drawing-place: drawingId");
  const auto width = side(params, "width"), height = side(params, "height");
  if (!width || !height) return makeError("invalid-params", "", "set-drawing-place: width, height");
  // Unlike insertion, a missing row or column means the first one, and a negative offset becomes
  // 0.
  const auto row = std::clamp(static_cast<std::int32_t>(numberField(params, "row").value_or(0)), 0, sheet->config().rowCount - 1);
  const auto col = std::clamp(static_cast<std::int32_t>(numberField(params, "col").value_or(0)), 0, sheet->config().columnCount - 1);
  const double rowOff = std::max(0.0, numberField(params, "rowOffset").value_or(0));
  const double colOff = std::max(0.0, numberField(params, "colOffset").value_or(0));
  const std::string key(*id);
  // placed receives a copy of the current record, so source and its other fields stay and only the
  // transforms change.
  return applyDrawing(ctx, *sheet, key, placed(*sheet, *current, row, rowOff, col, colOff, *width, *height));
}

Status removeDrawing(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("no-sheet", "", "no sheet");
  if (drawingKeptFromFile(ctx.workbook(), sheet->id())) return makeError("kept-drawing", ctx.text(texts::kKeptDrawing));
  const auto id = stringField(params, "drawingId");
  if (!id || !drawingOf(ctx.workbook(), sheet->id(), *id)) return makeError("no-drawing", "", "remove-drawing: drawingId");
  // A null drawing makes setDrawing erase the record and its place in the order.
  return applyDrawing(ctx, *sheet, std::string(*id), nullptr);
}

}  // namespace

// True when any carried part belongs to this sheet and has a relationship type ending in /drawing.
// With no passthrough, or nothing carried, this is false for every sheet.
bool drawingKeptFromFile(const Workbook& book, std::string_view sheetId) {
  const auto& pass = book.sideRecords().passthrough;
  if (!pass || !pass->carried) return false;
  return std::any_of(pass->carried->parts.begin(), pass->carried->parts.end(),
                     [&](const auto& kv) { return kv.second.ownerSheet == sheetId && kv.second.relType.ends_with("/drawing"); });
}

// Ids follow the stored order list. Data keys missing from that list are appended in their stored
// order, and ids in the list that are absent from data are skipped.
json::array drawingList(const Workbook& book, std::string_view sheetId, bool withSources) {
  json::array out;
  const auto* held = book.sideRecords().drawings.if_contains(sheetId);
  if (!held || !held->is_object()) return out;
  const auto* data = held->get_object().if_contains("data");
  if (!data || !data->is_object()) return out;
  std::vector<std::string> order;
  if (const auto* o = held->get_object().if_contains("order"); o && o->is_array()) {
    for (const auto& v : o->get_array()) {
      if (v.is_string()) order.emplace_back(v.get_string());
    }
  }
  for (const auto& kv : data->get_object()) {
    if (std::find(order.begin(), order.end(), kv.key()) == order.end()) order.emplace_back(kv.key());
  }
  for (const auto& id : order) {
    const auto* d = data->get_object().if_contains(id);
    // Only records of drawingType 0 that have an object sheetTransform are listed. A missing from
    // or to comes out as null, and width and height are left out entirely when transform is not an
    // object.
    if (!d || !d->is_object() || numberField(d->get_object(), "drawingType").value_or(-1) != 0) continue;
    const auto& dr = d->get_object();
    const auto* st = dr.if_contains("sheetTransform");
    const auto* t = dr.if_contains("transform");
    if (!st || !st->is_object()) continue;
    json::object item{{"id", id}, {"from", st->get_object().contains("from") ? st->get_object().at("from") : json::value(nullptr)},
                      {"to", st->get_object().contains("to") ? st->get_object().at("to") : json::value(nullptr)}};
    if (t && t->is_object()) {
      item["width"] = t->get_object().contains("width") ? t->get_object().at("width") : json::value(nullptr);
      item["height"] = t->get_object().contains("height") ? t->get_object().at("height") : json::value(nullptr);
    }
    if (withSources) {
      if (auto src = stringField(dr, "source")) item["source"] = *src;
    }
    out.push_back(std::move(item));
  }
  return out;
}

// Registers one mutation and the three commands that apply it.
void registerDrawingCommands(Kit& kit) {
  kit.registerMutation("sheet.mutation.set-drawing", setDrawing);
  kit.registerCommand("sheet.command.insert-float-image", insertFloatImage);
  kit.registerCommand("sheet.command.set-drawing-place", placeDrawing);
  kit.registerCommand("sheet.command.remove-drawing", removeDrawing);
}

}  // namespace telvo::kit
