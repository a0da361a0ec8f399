/*
 * Turns the sheet edits a user makes into a Python macro script. MacroRecorder listens to the
 * kit's executed commands and translates each sheet mutation into RecordedActions: values, clears,
 * styles, row and column changes, merges, or labels for what a script cannot express. These
 * actions collect as pending until the outermost command ends, and then become one step; undo and
 * redo of structural changes are rewritten at that point. RecorderControl starts and stops one
 * recorder at a time, turns the recorded actions into script text with generateScript, and names
 * each script with a running counter. recorderBridgeMethods answers recorder.start, recorder.stop
 * and recorder.state on top of it. Mutations made while a script runs are not recorded.
 */
#include "python/recorder.hpp"

#include "kit/json_util.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace telvo::python {

namespace json = boost::json;
using kit::CellRange;
using Kind = RecordedAction::Kind;

// --- styles ---------------------------------------------------------------------------

bool RecordedStyle::empty() const {
  // Empty when no attribute is set. Such styles are dropped from grouping, and generateScript
  // skips them.
  return !bold && !italic && !underline && !color && !fill && !size && !numberFormat && !hAlign && !vAlign;
}

// Only the attributes that are set, serialized in a fixed field order, so equal styles give equal
// text. The text serves both as the grouping key and as the index into the styles map.
std::string RecordedStyle::key() const {
  json::object o;
  if (bold) o["bold"] = *bold;
  if (italic) o["italic"] = *italic;
  if (underline) o["underline"] = *underline;
  if (color) o["color"] = *color;
  if (fill) o["fill"] = *fill;
  if (size) o["size"] = *size;
  if (numberFormat) o["numberFormat"] = *numberFormat;
  if (hAlign) o["hAlign"] = *hAlign;
  if (vAlign) o["vAlign"] = *vAlign;
  return json::serialize(o);
}

namespace {

// True when the value is absent or JSON null.
bool isNone(const json::value* v) { return !v || v->is_null(); }

// Only JSON true or a number exactly 1 counts as on; 0, 2 or the string "1" count as off.
bool flagOn(const json::value& v) {
  if (v.is_bool()) return v.get_bool();
  if (auto n = kit::asNumber(&v)) return *n == 1;
  return false;
}

// Colors are accepted only as an object with a string "rgb" field; any other shape ends up as
// unsupported.
std::optional<std::string> rgbOf(const json::value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto* rgb = v.get_object().if_contains("rgb");
  if (!rgb || !rgb->is_string()) return std::nullopt;
  return std::string(rgb->get_string());
}

// Whole numbers only: 2 gives 2, while 2.5 gives nothing.
std::optional<int> smallCode(const json::value& v) {
  auto n = kit::asNumber(&v);
  if (!n || *n != std::trunc(*n)) return std::nullopt;
  return static_cast<int>(*n);
}

/// Labels of the attributes a script cannot set.
std::string unsupportedLabel(std::string_view key) {
  if (key == "ht") return std::string(texts::kAlignJustify);
  if (key == "vt") return std::string(texts::kAlignVertical);
  if (key == "bd") return std::string(texts::kBorder);
  if (key == "tb") return std::string(texts::kWrap);
  if (key == "tr") return std::string(texts::kRotation);
  if (key == "ff") return std::string(texts::kFontFamily);
  if (key == "st") return std::string(texts::kStrike);
  if (key == "va") return std::string(texts::kScript);
  if (key == "pd") return std::string(texts::kPadding);
  // Keys without a label of their own get a generic one built around the key itself.
  return std::string(texts::kOtherFormatBefore) + std::string(key) + std::string(texts::kOtherFormatAfter);
}

/// The recordable part of a style record; what it cannot express goes to `unsupported`.
RecordedStyle translateStyle(const json::object& s, std::vector<std::string>& unsupported) {
  RecordedStyle out;
  // Codes 1–3 select these names in order, e.g. ht 2 gives "orta"; the names become the script's
  // argument values.
  static const char* const kAlignH[] = {"sol", "orta", "sag"};
  static const char* const kAlignV[] = {"ust", "orta", "alt"};
  for (const auto& [k, v] : s) {
    // Null attributes are skipped entirely: neither recorded nor reported as unsupported.
    if (v.is_null()) continue;
    bool done = false;
    if (k == "bl") {
      out.bold = flagOn(v), done = true;
    } else if (k == "it") {
      out.italic = flagOn(v), done = true;
    } else if (k == "ul") {
      if (v.is_object()) {
        const auto* on = v.get_object().if_contains("s");
        // Underline counts as on only when the object's "s" flag is on; an object without "s"
        // records false.
        out.underline = on && flagOn(*on), done = true;
      }
    } else if (k == "cl") {
      if (auto rgb = rgbOf(v)) out.color = *rgb, done = true;
    } else if (k == "bg") {
      if (auto rgb = rgbOf(v)) out.fill = *rgb, done = true;
    } else if (k == "fs") {
      // Boolean values are rejected here and fall through to the unsupported list.
      if (auto n = kit::asNumber(&v); n && !v.is_bool()) out.size = *n, done = true;
    } else if (k == "n") {
      if (v.is_object()) {
        if (const auto* p = v.get_object().if_contains("pattern"); p && p->is_string()) out.numberFormat = std::string(p->get_string()), done = true;
      }
    } else if (k == "ht") {
      // Codes outside 1–3 leave hAlign unset and are reported with the kAlignJustify label.
      if (auto c = smallCode(v); c && *c >= 1 && *c <= 3) out.hAlign = kAlignH[*c - 1], done = true;
    } else if (k == "vt") {
      if (auto c = smallCode(v); c && *c >= 1 && *c <= 3) out.vAlign = kAlignV[*c - 1], done = true;
    }
    // The unsupported list is shared by every cell of the record set, so each label appears in it
    // only once.
    if (!done) {
      std::string label = unsupportedLabel(k);
      if (std::find(unsupported.begin(), unsupported.end(), label) == unsupported.end()) unsupported.push_back(std::move(label));
    }
  }
  return out;
}

// --- grouping -------------------------------------------------------------------------

struct Rect {
  std::string key;
  CellRange range;
};

/// Cells (row → column → key) grouped into rectangles: one-row runs of equal
/// keys, stacked onto the rectangle just above when it has the same key and columns.
std::vector<Rect> groupCells(const std::map<std::int32_t, std::map<std::int32_t, std::string>>& cells) {
  // Rows and columns arrive in ascending order because std::map keeps its keys sorted.
  std::vector<Rect> rects;
  for (const auto& [row, cols] : cells) {
    for (auto it = cols.begin(); it != cols.end();) {
      const std::int32_t first = it->first;
      const std::string& key = it->second;
      std::int32_t last = first;
      auto next = std::next(it);
      while (next != cols.end() && next->first == last + 1 && next->second == key) last = next->first, ++next;
      it = next;
      // A run joins an existing rectangle only if the key and both columns match exactly and that
      // rectangle ends on the previous row. Rows 1 and 2 with columns 2–3 and key "a" become one
      // rectangle covering rows 1–2. If row 2 instead spans columns 2–4, it starts a new
      // rectangle.
      auto joined = std::find_if(rects.begin(), rects.end(), [&](const Rect& r) {
        return r.key == key && r.range.startColumn == first && r.range.endColumn == last && r.range.endRow == row - 1;
      });
      if (joined != rects.end()) {
        joined->range.endRow = row;
      } else {
        // Arguments are start row, start column, end row, end column.
        rects.push_back(Rect{key, CellRange{row, first, row, last}});
      }
    }
  }
  return rects;
}

// --- cells ---------------------------------------------------------------------------

/// The plain text of a rich-text record, without a final line break.
std::optional<std::string> richText(const json::value& p) {
  if (!p.is_object()) return std::nullopt;
  const json::value* body = p.get_object().if_contains("body");
  const json::value* data = body && body->is_object() ? body->get_object().if_contains("dataStream") : nullptr;
  if (!data || !data->is_string()) return std::nullopt;
  std::string text(data->get_string());
  // At most one final line break is removed: "Hi\r\n" and "Hi\n" both give "Hi".
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  else if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Nothing: the record carries no content change. Cleared: the content was explicitly emptied.
enum class CellOutcome { Nothing, Value, Cleared };

// Content is taken in priority order: formula, then rich text, then plain value.
CellOutcome cellValueOf(const json::object& cell, json::value& out) {
  const json::value* f = cell.if_contains("f");
  // Only text starting with '=' counts as a formula; it is recorded as that text so the script
  // writes it back.
  if (f && f->is_string() && !f->get_string().empty() && f->get_string().front() == '=') {
    out = *f;
    return CellOutcome::Value;
  }
  if (const json::value* p = cell.if_contains("p"); p && !p->is_null()) {
    if (auto text = richText(*p)) {
      out = json::string(*text);
      return CellOutcome::Value;
    }
  }
  const json::value* v = cell.if_contains("v");
  if (v && !v->is_null()) {
    const json::value* t = cell.if_contains("t");
    // A logical cell is normalized to a bool. true, 1, "1" and "TRUE" give True; anything else,
    // such as 0, gives False.
    if (t && kit::asNumber(t) && *kit::asNumber(t) == static_cast<double>(kit::CellType::Logical)) {
      const bool on = (v->is_bool() && v->get_bool()) || (kit::asNumber(v) && !v->is_string() && *kit::asNumber(v) == 1) ||
                      (v->is_string() && (v->get_string() == "1" || v->get_string() == "TRUE"));
      out = on;
    } else if (v->is_bool() || v->is_string() || v->is_number()) {
      out = *v;
    } else {
      // Objects and arrays as values cannot be written by a script.
      return CellOutcome::Nothing;
    }
    return CellOutcome::Value;
  }
  // A cell is cleared only when "v" is explicitly null and neither a formula nor rich text is
  // present. A record without "v" at all (e.g. a style-only change) gives Nothing.
  if (v && v->is_null() && isNone(f) && isNone(cell.if_contains("p"))) return CellOutcome::Cleared;
  return CellOutcome::Nothing;
}

// Value edits caused by row or column commands are left out; the structural action already
// recorded reproduces them, and replaying both would apply them twice.
bool triggeredByStructure(std::string_view trigger) {
  for (std::string_view part : {"insert-row", "insert-col", "remove-row", "remove-col", "move-rows", "move-cols", "move-range", "delete-range",
                                "insert-range"}) {
    if (trigger.find(part) != std::string_view::npos) return true;
  }
  return false;
}

/// Actions of cell records given as row → column → record.
std::vector<RecordedAction> translateCellRecords(const json::object& cells, const std::string& sheet) {
  std::vector<RecordedAction> out;
  // valued and cleared use "" as the key for every cell, so any adjacent cells group together;
  // styled uses the style key, so only equal styles merge.
  std::map<std::int32_t, std::map<std::int32_t, std::string>> valued, cleared, styled;
  std::map<std::pair<std::int32_t, std::int32_t>, json::value> values;
  std::map<std::string, RecordedStyle> styles;
  std::vector<std::string> unsupported;
  auto note = [&](std::string label) {
    if (std::find(unsupported.begin(), unsupported.end(), label) == unsupported.end()) unsupported.push_back(std::move(label));
  };
  for (const auto& [rowKey, rowValue] : cells) {
    if (!rowValue.is_object()) continue;
    // Keys are decimal text; strtol turns non-numeric text into 0.
    const auto row = static_cast<std::int32_t>(std::strtol(std::string(rowKey).c_str(), nullptr, 10));
    for (const auto& [colKey, record] : rowValue.get_object()) {
      const auto col = static_cast<std::int32_t>(std::strtol(std::string(colKey).c_str(), nullptr, 10));
      if (record.is_null()) {
        // The whole cell went (a row order or a paste that left it empty): its content is cleared.
        cleared[row][col] = "";
        continue;
      }
      if (!record.is_object()) continue;
      const json::object& cell = record.get_object();
      json::value value;
      // One cell can produce both a value action and a style action.
      switch (cellValueOf(cell, value)) {
        case CellOutcome::Value:
          valued[row][col] = "";
          values[{row, col}] = std::move(value);
          break;
        case CellOutcome::Cleared: cleared[row][col] = ""; break;
        case CellOutcome::Nothing: break;
      }
      if (const json::value* s = cell.if_contains("s")) {
        if (s->is_object()) {
          RecordedStyle style = translateStyle(s->get_object(), unsupported);
          // A style made only of unsupported attributes adds nothing here; its labels were already
          // noted.
          if (!style.empty()) {
            std::string key = style.key();
            styled[row][col] = key;
            styles.emplace(key, std::move(style));
          }
        } else if (s->is_string()) {
          note(std::string(texts::kNamedStyle));
        } else if (s->is_null()) {
          // Formats removed; a script can set formats but not remove them.
          note(std::string(texts::kFormatCleared));
        }
      }
    }
  }
  // The cells of one values block are its own rectangles: keys are all equal.
  for (const Rect& r : groupCells(valued)) {
    // Anchored at the top-left cell, with values filled row by row. values.at always finds an
    // entry, because every valued cell stored one.
    RecordedAction a;
    a.kind = Kind::Values;
    a.sheet = sheet;
    a.row = r.range.startRow;
    a.col = r.range.startColumn;
    for (std::int32_t row = r.range.startRow; row <= r.range.endRow; ++row) {
      auto& line = a.values.emplace_back();
      for (std::int32_t col = r.range.startColumn; col <= r.range.endColumn; ++col) line.push_back(values.at({row, col}));
    }
    out.push_back(std::move(a));
  }
  // Output order is values, then clears, then styles, then the unsupported labels in first-seen
  // order.
  for (const Rect& r : groupCells(cleared)) {
    RecordedAction a;
    a.kind = Kind::Clear;
    a.sheet = sheet;
    a.range = r.range;
    out.push_back(std::move(a));
  }
  for (const Rect& r : groupCells(styled)) {
    RecordedAction a;
    a.kind = Kind::Style;
    a.sheet = sheet;
    a.range = r.range;
    // The rectangle's key is a style key, so it indexes the styles map.
    a.style = styles.at(r.key);
    out.push_back(std::move(a));
  }
  for (auto& label : unsupported) {
    RecordedAction a;
    a.kind = Kind::Unsupported;
    a.sheet = sheet;
    a.what = std::move(label);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<RecordedAction> translateCells(const kit::CommandInfo& info, const std::string& sheet) {
  if (triggeredByStructure(info.trigger)) return {};
  return translateCellRecords(info.cellValue(), sheet);
}

// params.values maps an id to its ranges, and refMap maps the same id to its pattern. Each range
// becomes a Style action carrying only the number format. Ids without a pattern in refMap are
// skipped.
std::vector<RecordedAction> translateNumfmt(const kit::CommandInfo& info, const std::string& sheet) {
  std::vector<RecordedAction> out;
  const auto* values = info.params.if_contains("values");
  const auto* refMap = info.params.if_contains("refMap");
  if (!values || !values->is_object() || !refMap || !refMap->is_object()) return out;
  for (const auto& [id, entry] : values->get_object()) {
    const auto* ref = refMap->get_object().if_contains(id);
    if (!ref || !ref->is_object()) continue;
    auto pattern = kit::stringField(ref->get_object(), "pattern");
    if (!pattern) continue;
    const auto* ranges = entry.is_object() ? entry.get_object().if_contains("ranges") : nullptr;
    for (const CellRange& r : kit::rangesFromJson(ranges)) {
      RecordedAction a;
      a.kind = Kind::Style;
      a.sheet = sheet;
      a.range = r;
      a.style.numberFormat = std::string(*pattern);
      out.push_back(std::move(a));
    }
  }
  return out;
}

RecordedAction unsupportedAction(const std::string& sheet, std::string what) {
  RecordedAction a;
  a.kind = Kind::Unsupported;
  a.sheet = sheet;
  a.what = std::move(what);
  return a;
}

}  // namespace

std::vector<RecordedAction> translateMutation(const kit::CommandInfo& info, const std::string& sheet) {
  std::vector<RecordedAction> out;
  const std::string_view id = info.id;
  // Mutations without a triggering command are not recorded.
  if (info.trigger.empty()) return out;
  // View-only changes are matched by substring of the id and skipped: row heights, column widths,
  // selection, the active sheet, freezing and refreshes.
  for (std::string_view skip : {"auto-height", "row-height", "col-width", "selection", "set-worksheet-active", "set-frozen", "refresh"}) {
    if (id.find(skip) != std::string_view::npos) return out;
  }
  // Number-format removals produce nothing, not even an unsupported note.
  if (id == "sheet.mutation.remove.numfmt") return out;
  if (id == "sheet.mutation.set-range-values") return translateCells(info, sheet);
  if (id == "sheet.mutation.set.numfmt") return translateNumfmt(info, sheet);
  if (id == "sheet.mutation.insert-row" || id == "sheet.mutation.remove-rows" || id == "sheet.mutation.insert-col" ||
      id == "sheet.mutation.remove-col") {
    auto range = kit::rangeFromJson(info.params.if_contains("range"));
    // A mutation without a readable range produces no action.
    if (!range) return out;
    const bool rows = id == "sheet.mutation.insert-row" || id == "sheet.mutation.remove-rows";
    RecordedAction a;
    a.kind = Kind::Structure;
    a.sheet = sheet;
    // These op names are what structureLine and finishStep compare against.
    a.op = id == "sheet.mutation.insert-row" ? "insertRows" : id == "sheet.mutation.remove-rows" ? "deleteRows" : id == "sheet.mutation.insert-col" ? "insertCols" : "deleteCols";
    a.start = rows ? range->startRow : range->startColumn;
    // Rows 4–6 give start 4 and count 3.
    a.count = rows ? range->rowCount() : range->columnCount();
    out.push_back(std::move(a));
    return out;
  }
  if (id == "sheet.mutation.add-worksheet-merge") {
    for (const CellRange& r : kit::rangesFromJson(info.params.if_contains("ranges"))) {
      RecordedAction a;
      a.kind = Kind::Merge;
      a.sheet = sheet;
      a.range = r;
      out.push_back(std::move(a));
    }
    return out;
  }
  // Any other mutation is reported as unsupported under its trigger id, with the "sheet.command."
  // prefix removed: "sheet.command.x" becomes "x".
  std::string what(info.trigger);
  if (what.starts_with("sheet.command.")) what.erase(0, std::string_view("sheet.command.").size());
  out.push_back(unsupportedAction(sheet, std::move(what)));
  return out;
}

// The workbook is the params' unitId if it resolves, otherwise the info's workbook, otherwise the
// active one. The sheet is the one named by subUnitId if it exists, otherwise the active sheet.
// Without a workbook the default sheet name is used.
std::string mutationSheetName(kit::Kit& kit, const kit::CommandInfo& info) {
  kit::Workbook* book = nullptr;
  if (auto unit = kit::stringField(info.params, "unitId")) book = kit.workbook(*unit);
  if (!book) book = info.workbook ? info.workbook : kit.activeWorkbook();
  if (book) {
    if (auto sheetId = kit::stringField(info.params, "subUnitId")) {
      if (auto* s = book->sheetById(*sheetId)) return s->name();
    }
    if (auto* s = book->activeSheet()) return s->name();
  }
  return std::string(texts::kDefaultSheetName);
}

// --- the script ------------------------------------------------------------------------

namespace {

// The JSON string form serves as a Python string literal, with quotes, backslashes and control
// characters escaped.
std::string textLiteral(std::string_view text) { return json::serialize(json::value(json::string(text))); }

std::string numberLiteral(double d) {
  // NaN and infinities have no literal, so None is written instead.
  if (!std::isfinite(d)) return "None";
  char buf[64];
  // to_chars writes the shortest text that reads back as the same double, e.g. 3.0 gives "3" and
  // 0.1 gives "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::string literal(const json::value& v) {
  if (v.is_null()) return "None";
  if (v.is_bool()) return v.get_bool() ? "True" : "False";
  if (v.is_string()) return textLiteral(v.get_string());
  if (auto n = kit::asNumber(&v)) return numberLiteral(*n);
  return "None";
}

std::string rangeLiteral(const CellRange& r) { return textLiteral(kit::formatA1(r)); }

// Keyword arguments come in a fixed order, e.g. bold with size 12 gives "kalin=True, boyut=12".
std::string styleArguments(const RecordedStyle& s) {
  std::vector<std::string> parts;
  auto flag = [](bool b) { return std::string(b ? "True" : "False"); };
  if (s.bold) parts.push_back("kalin=" + flag(*s.bold));
  if (s.italic) parts.push_back("italik=" + flag(*s.italic));
  if (s.underline) parts.push_back("alti_cizili=" + flag(*s.underline));
  if (s.color) parts.push_back("yazi_rengi=" + textLiteral(*s.color));
  if (s.fill) parts.push_back("dolgu=" + textLiteral(*s.fill));
  if (s.size) parts.push_back("boyut=" + numberLiteral(*s.size));
  if (s.numberFormat) parts.push_back("sayi_bicimi=" + textLiteral(*s.numberFormat));
  if (s.hAlign) parts.push_back("hizala=" + textLiteral(*s.hAlign));
  if (s.vAlign) parts.push_back("dikey_hizala=" + textLiteral(*s.vAlign));
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

std::string valuesArgument(const RecordedAction& a) {
  // A single cell is passed as a bare literal; anything larger becomes a list of row lists, e.g.
  // [[1, 2], [3, 4]].
  if (a.values.size() == 1 && a.values.front().size() == 1) return literal(a.values.front().front());
  std::string out = "[";
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (i) out += ", ";
    out += "[";
    for (std::size_t j = 0; j < a.values[i].size(); ++j) out += (j ? ", " : "") + literal(a.values[i][j]);
    out += "]";
  }
  return out + "]";
}

std::string structureLine(const RecordedAction& a) {
  const bool rows = a.op == "insertRows" || a.op == "deleteRows";
  const std::string call = a.op == "insertRows" ? "satir_ekle" : a.op == "deleteRows" ? "satir_sil" : a.op == "insertCols" ? "sutun_ekle" : "sutun_sil";
  // Rows are passed 1-based, so start 4 becomes 5; columns are passed as letter strings. The count
  // is omitted when it is 1, e.g. insertRows start 4 count 3 gives sayfa.satir_ekle(5, 3).
  std::string line = "sayfa." + call + "(" + (rows ? std::to_string(a.start + 1) : textLiteral(kit::columnLetters(a.start)));
  if (a.count > 1) line += ", " + std::to_string(a.count);
  return line + ")";
}

}  // namespace

std::string generateScript(const std::vector<RecordedAction>& actions, std::string_view title) {
  std::vector<std::string> lines{"# " + std::string(title) + std::string(texts::kScriptHeaderAfterTitle), std::string(texts::kScriptReviewNote),
                                 "import telvo", "", "tablo = telvo.tablo()"};
  const RecordedAction* previous = nullptr;
  for (const RecordedAction& a : actions) {
    // `sayfa` is reassigned at the first action and whenever the sheet changes, followed by a
    // blank line.
    if (!previous || previous->sheet != a.sheet) {
      lines.push_back("sayfa = tablo.sayfa(" + textLiteral(a.sheet) + ")");
      lines.push_back("");
    }
    switch (a.kind) {
      case Kind::Values: lines.push_back("sayfa.yaz(" + textLiteral(kit::formatA1(CellRange::cell(a.row, a.col))) + ", " + valuesArgument(a) + ")"); break;
      case Kind::Clear: lines.push_back("sayfa.temizle(" + rangeLiteral(a.range) + ")"); break;
      case Kind::Style:
        if (!a.style.empty()) lines.push_back("sayfa.bicimle(" + rangeLiteral(a.range) + ", " + styleArguments(a.style) + ")");
        break;
      case Kind::Structure: lines.push_back(structureLine(a)); break;
      case Kind::Merge: lines.push_back("sayfa.birlestir(" + rangeLiteral(a.range) + ")"); break;
      case Kind::Unsupported:
        // Consecutive identical unsupported labels collapse into one note.
        if (!(previous && previous->kind == Kind::Unsupported && previous->what == a.what)) lines.push_back(std::string(texts::kNotRecorded) + a.what);
        break;
    }
    previous = &a;
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// --- recording ---------------------------------------------------------------------------

namespace {

/// The contents of lines an undo or redo put back (a removal undone): read from the sheet.
std::vector<RecordedAction> restoredLines(kit::Workbook& book, const RecordedAction& a) {
  const kit::Worksheet* sheet = book.sheetByName(a.sheet);
  if (!sheet) return {};
  // Only insertRows selects rows; any other op, as used here for insertCols, selects columns.
  const bool rows = a.op == "insertRows";
  // The restored lines span the whole sheet across: rows 4–5 for start 4 and count 2, over every
  // column.
  const CellRange lines = rows ? CellRange{a.start, 0, a.start + a.count - 1, sheet->config().columnCount - 1}
                               : CellRange{0, a.start, sheet->config().rowCount - 1, a.start + a.count - 1};
  json::object cells;
  sheet->forEachCell(lines, [&](std::int32_t row, const kit::Cell& c) {
    json::object record = kit::cellToJson(book, c);
    // Cells with an empty record are left out, so they add no value.
    if (record.empty()) return;
    auto& line = cells[std::to_string(row)];
    if (!line.is_object()) line = json::object{};
    line.as_object()[std::to_string(c.col)] = std::move(record);
  });
  auto out = translateCellRecords(cells, a.sheet);
  // Restored lines start out empty, so clears add nothing; only values and styles are kept.
  std::erase_if(out, [](const RecordedAction& x) { return x.kind == Kind::Clear; });
  return out;
}

}  // namespace

MacroRecorder::MacroRecorder(kit::Kit& kit, std::function<bool()> scriptRunning) : kit_(kit), scriptRunning_(std::move(scriptRunning)) {
  // The subscription lives until stop disposes it.
  subscription_ = kit_.onCommandExecuted([this](const kit::CommandInfo& info) {
    // Edits made by a running script are ignored, so replaying a macro does not record itself.
    if (scriptRunning_ && scriptRunning_()) return;
    // Mutations accumulate in pending_ until the outermost command ends.
    if (info.id.starts_with("sheet.mutation.")) {
      auto recorded = translateMutation(info, mutationSheetName(kit_, info));
      pending_.insert(pending_.end(), std::make_move_iterator(recorded.begin()), std::make_move_iterator(recorded.end()));
      return;
    }
    // The outermost command ended: its mutations form one step.
    if (info.trigger.empty()) finishStep(info);
  });
}

void MacroRecorder::finishStep(const kit::CommandInfo& info) {
  const bool replay = info.id == kit::kUndoCommand || info.id == kit::kRedoCommand;
  // Only undo or redo steps that contain a row or column change are rewritten; every other step is
  // taken as recorded.
  if (replay && info.workbook && std::any_of(pending_.begin(), pending_.end(), [](const RecordedAction& a) { return a.kind == Kind::Structure; })) {
    // An undone or redone row or column change carries the cell edits that
    // once followed it (references moved): the structural call makes those
    // again, and lines put back get their contents from the sheet.
    std::vector<RecordedAction> step;
    for (auto& a : pending_) {
      // Values and Clear actions are dropped: the structural call remakes those edits.
      if (a.kind == Kind::Values || a.kind == Kind::Clear) continue;
      const bool inserted = a.kind == Kind::Structure && (a.op == "insertRows" || a.op == "insertCols");
      // The copy is taken before `a` is moved into the step, because restoredLines needs its op,
      // start and count.
      RecordedAction copy = a;
      step.push_back(std::move(a));
      if (inserted) {
        auto lines = restoredLines(*info.workbook, copy);
        step.insert(step.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
      }
    }
    pending_ = std::move(step);
  }
  // The step is appended to the recording as one block.
  actions_.insert(actions_.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
}

std::vector<RecordedAction> MacroRecorder::stop() {
  // The subscription is disposed first, so no callback runs while the actions are collected. A
  // step left unfinished is still included.
  subscription_.dispose();
  actions_.insert(actions_.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
  // The actions are moved out, leaving this recorder empty.
  return std::move(actions_);
}

RecorderControl::RecorderControl(kit::Kit& kit, std::function<bool()> scriptRunning) : kit_(kit), scriptRunning_(std::move(scriptRunning)) {}

bool RecorderControl::start() {
  // Only one recording at a time; a second start returns false and changes nothing.
  if (current_) return false;
  current_.emplace(kit_, scriptRunning_);
  return true;
}

std::optional<RecordedScript> RecorderControl::stop() {
  if (!current_) return std::nullopt;
  auto actions = current_->stop();
  current_.reset();
  // Stopping with nothing recorded yields no script and leaves the counter unchanged, so script
  // names stay consecutive.
  if (actions.empty()) return std::nullopt;
  RecordedScript script;
  script.name = std::string(texts::kRecordingName) + std::to_string(++counter_);
  script.code = generateScript(actions, script.name);
  // Kept so recorder.state can report the last script.
  last_ = script;
  return script;
}

BridgeMethods recorderBridgeMethods(RecorderControl& control, Emit emit) {
  auto scriptJson = [](const std::optional<RecordedScript>& s) -> json::value {
    if (!s) return nullptr;
    return json::object{{"name", s->name}, {"code", s->code}};
  };
  // The returned function holds `control` by reference, so the control must outlive it. Other
  // method names return nullopt, meaning they are not answered here.
  return [&control, emit = std::move(emit), scriptJson](std::string_view m, const json::object&) -> std::optional<Expected<json::value>> {
    if (m == "recorder.start") {
      // The state event is emitted only when a recording actually started; a repeated start just
      // answers recording true.
      if (control.start() && emit) emit("recorder.state", json::object{{"recording", true}});
      return Expected<json::value>(json::value(json::object{{"recording", control.recording()}}));
    }
    if (m == "recorder.stop") {
      const bool was = control.recording();
      auto script = control.stop();
      // The stop event is emitted only if a recording was running; script is null when nothing was
      // recorded.
      if (was && emit) emit("recorder.state", json::object{{"recording", false}});
      return Expected<json::value>(json::value(json::object{{"recording", false}, {"script", scriptJson(script)}}));
    }
    if (m == "recorder.state") {
      return Expected<json::value>(json::value(json::object{{"recording", control.recording()}, {"last", scriptJson(control.last())}}));
    }
    return std::nullopt;
  };
}

}  // namespace telvo::python
