// Tables: the record, its JSON form, name checks, the rewrite of structured
// references on a rename, and the commands that make, rename and resize
// tables. Every command is one undo step: it replaces the workbook's tables
// in one mutation (and, for a rename, the formulas naming the table).

#include "kit/tables.hpp"

#include "kit/extensions.hpp"
#include "kit/formula/lexer.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/names.hpp"
#include "kit/structure_follow.hpp"

#include <algorithm>
#include <chrono>
#include <set>

namespace telvo::kit {

namespace {

// Builds an "invalid-params" error whose last argument carries the detail text, used here for a
// missing sheet, range or unknown table name.
Error badParams(std::string_view what) { return makeError("invalid-params", "", std::string(what)); }
// A "refused" error carries the message looked up from ctx by key, so the user is told why a table
// edit was rejected.
Error refused(CommandContext& ctx, std::string_view key) { return makeError("refused", ctx.text(key)); }

// Returns the cell's shown text through the extensions' cellView, so a header holding a number or
// formula yields what the grid displays; a missing or empty cell gives "".
std::string headerText(CommandContext& ctx, const Worksheet& sheet, std::int32_t row, std::int32_t col) {
  const Cell* c = sheet.cell(row, col);
  if (!c || !c->hasContent()) return {};
  return ctx.kit().extensions().cellView({ctx.workbook(), sheet, row, col, *c}).text;
}

/// Column names from the header cells; empty or repeated ones get "Sütun" + n
/// (repeats also get a number), as the header row must name every column once.
std::vector<std::string> columnNames(CommandContext& ctx, const Worksheet& sheet, const CellRange& range, bool fromCells) {
  std::vector<std::string> out;
  for (std::int32_t c = range.startColumn; c <= range.endColumn; ++c) {
    std::string name = fromCells ? headerText(ctx, sheet, range.startRow, c) : std::string();
    const auto taken = [&](const std::string& n) {
      return std::any_of(out.begin(), out.end(), [&](const std::string& o) { return sameName(o, n); });
    };
    // For an empty header, k starts at the column's one-based position in the range. In a
    // three-column range with an empty middle header, the name is kTableColumnBase followed by 2,
    // or 3, 4 and so on if that is already taken.
    if (name.empty()) {
      for (std::int32_t k = c - range.startColumn + 1;; ++k) {
        name = std::string(kTableColumnBase) + std::to_string(k);
        if (!taken(name)) break;
      }
    } else if (taken(name)) {
      const std::string base = name;
      for (std::int32_t k = 2; taken(name); ++k) name = base + std::to_string(k);
    }
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

// Linear search with sameName; returns the zero-based position of the first matching column, or -1
// when none matches.
std::int32_t Table::columnIndex(std::string_view n) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (sameName(columns[i], n)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// The part fields are written only when part is non-empty, so a table made by these commands
// serializes without them and tableFromJson leaves them at their defaults.
json::object toJson(const Table& t) {
  json::object o{{"sheetId", t.sheetId}, {"name", t.name}, {"id", t.id}, {"range", rangeToJson(t.range)},
                 {"headerRow", t.headerRow}, {"totalsRows", t.totalsRows}, {"style", t.style},
                 {"bandedRows", t.bandedRows}, {"bandedColumns", t.bandedColumns},
                 {"firstColumn", t.firstColumn}, {"lastColumn", t.lastColumn}};
  json::array cols;
  for (const auto& c : t.columns) cols.emplace_back(c);
  o["columns"] = std::move(cols);
  if (!t.part.empty()) {
    o["part"] = t.part;
    o["partName"] = t.partName;
    o["partRange"] = rangeToJson(t.partRange);
  }
  return o;
}

// Returns nothing unless sheetId, name and a valid range are present; every other field keeps the
// Table default when it is absent or of the wrong JSON type.
std::optional<Table> tableFromJson(const json::object& o) {
  Table t;
  auto sheet = stringField(o, "sheetId");
  auto name = stringField(o, "name");
  auto range = rangeFromJson(o.if_contains("range"));
  if (!sheet || !name || !range || !range->valid()) return std::nullopt;
  t.sheetId = std::string(*sheet);
  t.name = std::string(*name);
  t.range = *range;
  if (const auto* v = o.if_contains("id"); v && v->is_int64()) t.id = static_cast<std::int32_t>(v->as_int64());
  if (const auto* v = o.if_contains("headerRow"); v && v->is_bool()) t.headerRow = v->as_bool();
  // Any positive count becomes 1, and zero or a negative value becomes 0.
  if (const auto* v = o.if_contains("totalsRows"); v && v->is_int64()) t.totalsRows = v->as_int64() > 0 ? 1 : 0;
  if (auto s = stringField(o, "style")) t.style = std::string(*s);
  auto flag = [&](std::string_view key, bool& out) {
    if (const auto* v = o.if_contains(key); v && v->is_bool()) out = v->as_bool();
  };
  flag("bandedRows", t.bandedRows);
  flag("bandedColumns", t.bandedColumns);
  flag("firstColumn", t.firstColumn);
  flag("lastColumn", t.lastColumn);
  if (const auto* v = o.if_contains("columns"); v && v->is_array()) {
    // Non-string entries become empty strings rather than being dropped, so each name stays at its
    // column's position.
    for (const auto& c : v->get_array()) t.columns.emplace_back(c.is_string() ? std::string(c.get_string()) : std::string());
  }
  if (auto p = stringField(o, "part")) {
    t.part = std::string(*p);
    t.partName = std::string(stringField(o, "partName").value_or(""));
    // A missing or unreadable partRange becomes {0,0,-1,-1}, whose end lies before its start.
    t.partRange = rangeFromJson(o.if_contains("partRange")).value_or(CellRange{0, 0, -1, -1});
  }
  return t;
}

// The returned pointer points into the vector and is nullptr when no name matches under sameName.
const Table* findTable(const std::vector<Table>& tables, std::string_view name) {
  for (const auto& t : tables) {
    if (sameName(t.name, name)) return &t;
  }
  return nullptr;
}

// Returns the first table on that sheet whose range contains the cell, or nullptr.
const Table* tableAt(const std::vector<Table>& tables, std::string_view sheetId, std::int32_t row, std::int32_t col) {
  for (const auto& t : tables) {
    if (t.sheetId == sheetId && t.range.contains(row, col)) return &t;
  }
  return nullptr;
}

// A table name must pass the defined-name syntax check, differ under sameName from every other
// table's name and from every defined name. The except name lets a table keep a name equal to its
// own current one during a rename.
bool validTableName(const Workbook& book, std::string_view name, std::string_view except) {
  if (!validDefinedName(name)) return false;
  for (const auto& t : book.sideRecords().tables) {
    if (sameName(t.name, name) && !sameName(t.name, except)) return false;
  }
  for (const auto& d : book.sideRecords().definedNames) {
    if (sameName(d.name, name)) return false;
  }
  return true;
}

// Works on lexer tokens, so only name tokens change. A DefinedName token equal to oldName is
// replaced, and a Table token keeps its bracket part: with oldName "Old" and newName "New",
// =SUM(Old[Col]) becomes =SUM(New[Col]). Other tokens are copied by their text, and a formula that
// fails to lex is returned unchanged.
std::string renameTableInFormula(std::string_view formula, std::string_view oldName, std::string_view newName) {
  auto nodes = formula::lex(formula);
  if (!nodes) return std::string(formula);
  std::string out;
  for (const auto& n : *nodes) {
    if (n.type == formula::NodeType::DefinedName && sameName(n.text, oldName)) {
      out += newName;  // the table's name alone
      continue;
    }
    if (n.type == formula::NodeType::Table) {
      const auto bracket = n.text.find('[');
      // bracket > 0 skips Table tokens that begin with '[' and so carry no table name before the
      // bracket.
      if (bracket != std::string::npos && bracket > 0 && sameName(std::string_view(n.text).substr(0, bracket), oldName)) {
        out += newName;
        out.append(n.text, bracket, std::string::npos);
        continue;
      }
    }
    out += n.text;
  }
  return out;
}

namespace {

// Replaces the whole table list in one set-side-records mutation, whose inverse holds the previous
// list.
Status applyTables(CommandContext& ctx, std::vector<Table> tables) {
  return ctx.apply(tablesMutation(ctx.workbook(), std::move(tables)));
}

/// Excel's rule for a new table's rectangle: from the selection's top-left,
/// its columns, and at least two rows (a header and one data row).
CellRange tableRectangle(const CellRange& sel) {
  // A single-cell selection at row 4 gives rows 4 to 5; a selection of rows 4 to 10 is kept as is.
  // Columns are never changed.
  CellRange r = sel;
  r.endRow = r.startRow + std::max(sel.endRow - sel.startRow, 1);
  return r;
}

// Insert passes no exception, while resize passes the resized table's own name so it does not
// collide with itself.
bool overlapsTable(const Workbook& book, std::string_view sheetId, const CellRange& r, std::string_view except = {}) {
  for (const auto& t : book.sideRecords().tables) {
    if (t.sheetId == sheetId && t.range.intersects(r) && !sameName(t.name, except)) return true;
  }
  return false;
}

// Returns one more than the largest id in the workbook, or 1 when there are no tables.
std::int32_t nextTableId(const Workbook& book) {
  std::int32_t id = 0;
  for (const auto& t : book.sideRecords().tables) id = std::max(id, t.id);
  return id + 1;
}

Status insertTable(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return badParams("insert-table: subUnitId");
  // Without a range parameter, the sheet's active selection range is used.
  const CellRange sel = rangeFromJson(params.if_contains("range")).value_or(sheet->selection().activeRange());
  if (!sel.valid()) return badParams("insert-table: range");
  const CellRange range = tableRectangle(sel);
  // The grid check follows tableRectangle, because the added data row under a one-row selection on
  // the last row would fall outside the grid.
  if (!range.withinGrid()) return badParams("insert-table: range");
  Workbook& book = ctx.workbook();
  if (overlapsTable(book, sheet->id(), range)) return refused(ctx, texts::kTableOverlap);
  std::string name(stringField(params, "name").value_or(""));
  if (name.empty()) {
    // The default name is "Tablo" followed by the last four digits of the milliseconds since the
    // epoch; a count ending in 51234 gives "Tablo1234".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string digits = std::to_string(ms);
    name = "Tablo" + digits.substr(digits.size() > 4 ? digits.size() - 4 : 0);
  }
  // A generated name is checked like a given one, so a clash refuses the command instead of
  // choosing another name.
  if (!validTableName(book, name)) return refused(ctx, texts::kTableName);
  // hasHeaders defaults to true when it is absent.
  const bool headers = params.contains("hasHeaders") ? truthy(params.if_contains("hasHeaders")) : true;
  Table t;
  t.sheetId = sheet->id();
  t.name = name;
  t.id = nextTableId(book);
  t.range = range;
  // When headers is false, columnNames ignores the cells and every name is generated.
  t.columns = columnNames(ctx, *sheet, range, headers);
  // The header row must hold the column names: fill the cells that differ.
  CellBlock block;
  // A header cell whose shown text already equals its column name is skipped. Each other cell gets
  // the name as interned text content under kEditContent.
  for (std::int32_t c = range.startColumn; c <= range.endColumn; ++c) {
    const std::string& want = t.columns[static_cast<std::size_t>(c - range.startColumn)];
    if (headers && headerText(ctx, *sheet, range.startRow, c) == want) continue;
    CellEdit e;
    e.row = range.startRow;
    e.cell.col = static_cast<std::uint32_t>(c);
    e.cell.kind = ValueKind::Text;
    e.cell.v.text = book.strings().intern(want);
    e.mask = kEditContent;
    block.edits.push_back(e);
  }
  if (!headers) {
    // The selection becomes the data: a new header row goes in above it.
    return badParams("insert-table: hasHeaders");
  }
  // The header values go in as their own mutation ahead of the table list, and a failure there
  // ends the command before the tables change.
  if (!block.edits.empty()) {
    block.sort();
    auto payload = std::make_shared<CellsPayload>();
    payload->block = std::move(block);
    if (auto s = ctx.apply(Mutation{"sheet.mutation.set-range-values", {{"unitId", book.id()}, {"subUnitId", sheet->id()}},
                                    std::move(payload)});
        !s) {
      return s;
    }
  }
  auto tables = book.sideRecords().tables;
  tables.push_back(std::move(t));
  // The chosen name, including a generated one, is written back into params so the caller can see
  // it.
  params["name"] = name;
  return applyTables(ctx, std::move(tables));
}

Status renameTable(CommandContext& ctx, json::object& params) {
  Workbook& book = ctx.workbook();
  const std::string oldName(stringField(params, "name").value_or(""));
  const std::string newName(stringField(params, "newName").value_or(""));
  // Edits go to a copy of the table list; the workbook's tables change only when applyTables runs
  // at the end.
  auto tables = book.sideRecords().tables;
  auto it = std::find_if(tables.begin(), tables.end(), [&](const Table& t) { return sameName(t.name, oldName); });
  if (it == tables.end()) return badParams("rename-table: name");
  // oldName is passed as the exception, so the table's current name does not count as a clash.
  if (!validTableName(book, newName, oldName)) return refused(ctx, texts::kTableName);
  // was keeps the stored name from before the change; formulas are matched against it.
  const std::string was = it->name;
  it->name = newName;
  // Formulas naming the table follow it.
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    const Worksheet& ws = book.sheetAt(i);
    CellBlock block;
    // Every sheet is scanned over the whole grid. Only cells with a formula are considered, and a
    // changed formula is interned as new content while the rest of the cell is kept.
    ws.forEachCell(CellRange{0, 0, kMaxRows - 1, kMaxColumns - 1}, [&](std::int32_t row, const Cell& cell) {
      if (!cell.content) return;
      const CellContent& content = book.contents().get(cell.content);
      if (!content.formula) return;
      const std::string text(book.text(content.formula));
      const std::string next = renameTableInFormula(text, was, newName);
      if (next == text) return;
      CellContent changed = content;
      changed.formula = book.strings().intern(next);
      CellEdit e;
      e.row = row;
      e.cell = cell;
      e.cell.content = book.contents().intern(changed);
      e.mask = kEditContent;
      block.edits.push_back(e);
    });
    // A sheet with no changed formula adds no mutation. Each other sheet gets its own
    // set-range-values mutation, and a failure stops the command before the table list is
    // replaced.
    if (block.edits.empty()) continue;
    block.sort();
    auto payload = std::make_shared<CellsPayload>();
    payload->block = std::move(block);
    if (auto s = ctx.apply(Mutation{"sheet.mutation.set-range-values", {{"unitId", book.id()}, {"subUnitId", ws.id()}},
                                    std::move(payload)});
        !s) {
      return s;
    }
  }
  return applyTables(ctx, std::move(tables));
}

Status resizeTable(CommandContext& ctx, json::object& params) {
  Workbook& book = ctx.workbook();
  const std::string name(stringField(params, "name").value_or(""));
  auto range = rangeFromJson(params.if_contains("range"));
  // As in rename, changes go to a copy that is applied at the end.
  auto tables = book.sideRecords().tables;
  auto it = std::find_if(tables.begin(), tables.end(), [&](const Table& t) { return sameName(t.name, name); });
  if (it == tables.end()) return badParams("resize-table: name");
  // The header row stays where it is; the table needs a data row.
  if (!range || !range->withinGrid() || range->startRow != it->range.startRow ||
      range->rowCount() < 1 + (it->headerRow ? 1 : 0) + it->totalsRows) {
    // The minimum row count is 1 plus one for a header row plus totalsRows. A table with a header
    // and a totals row needs at least 3 rows, so a two-row range is refused.
    return refused(ctx, texts::kTableResize);
  }
  // Overlap is checked only against other tables, because the resized table is excluded by its
  // name.
  if (overlapsTable(book, it->sheetId, *range, it->name)) return refused(ctx, texts::kTableOverlap);
  const Worksheet* sheet = book.sheetById(it->sheetId);
  if (!sheet) return badParams("resize-table: sheet");
  // Columns keep their names where they stay; new ones read their header.
  std::vector<std::string> cols;
  for (std::int32_t c = range->startColumn; c <= range->endColumn; ++c) {
    // Columns are matched by their offset from the old start column. If the old range starts at
    // column 2 with names X, Y, Z, a new range from column 3 keeps Y and Z for its first two
    // columns. A column left of the old start has a negative offset and reads its header instead.
    const std::int32_t old = c - it->range.startColumn;
    if (old >= 0 && old < static_cast<std::int32_t>(it->columns.size())) {
      cols.push_back(it->columns[static_cast<std::size_t>(old)]);
      continue;
    }
    std::string h = it->headerRow ? headerText(ctx, *sheet, range->startRow, c) : std::string();
    // The generated name uses the column's position in the new range, so the fourth column gets
    // kTableColumnBase followed by 4.
    if (h.empty()) h = std::string(kTableColumnBase) + std::to_string(c - range->startColumn + 1);
    cols.push_back(std::move(h));
  }
  it->range = *range;
  it->columns = std::move(cols);
  return applyTables(ctx, std::move(tables));
}

}  // namespace

// Registers the three table commands; each handler receives its parameters as a mutable object.
void registerTableCommands(Kit& kit) {
  kit.registerCommand("sheet.command.insert-table", insertTable);
  kit.registerCommand("sheet.command.rename-table", renameTable);
  kit.registerCommand("sheet.command.resize-table", resizeTable);
}

}  // namespace telvo::kit
