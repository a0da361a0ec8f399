// Text fetched from a web address becomes rows: JSON lists of records or of
// values, or CSV with the delimiter its first line uses most.

#include "kit/web_import.hpp"

#include "kit/json_util.hpp"
#include "kit/kit.hpp"

#include <algorithm>
#include <array>

namespace telvo::kit {

namespace json = boost::json;

namespace {

// Only ASCII space, tab, CR and LF are stripped.
std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// A missing or null value becomes empty text; arrays and objects become their serialized JSON
// text.
json::value jsonCell(const json::value* v) {
  if (!v || v->is_null()) return json::string();
  if (v->is_number() || v->is_bool() || v->is_string()) return *v;
  return json::string(json::serialize(*v));
}

// Returns false only when the text does not parse, which sends the caller to CSV; any parsed
// document counts as read.
bool readJson(std::string_view text, ImportedRows& rows) {
  boost::system::error_code ec;
  json::value doc = json::parse(text, ec);
  if (ec) return false;
  json::array list;
  if (doc.is_array()) {
    list = std::move(doc.as_array());
  } else if (doc.is_object()) {
    // An object stands for its first list, or for itself as the only record.
    const json::array* first = nullptr;
    // The first array-valued member in the object's stored order wins.
    for (const auto& kv : doc.as_object()) {
      if (kv.value().is_array()) {
        first = &kv.value().as_array();
        break;
      }
    }
    list = first ? *first : json::array{doc};
  } else {
    list = json::array{doc};
  }
  // An empty list yields no rows but still counts as read.
  if (list.empty()) return true;
  // The first item decides record mode. The header is the union of keys in first-seen order, e.g.
  // [{"a":1},{"b":2}] gives a header a, b and rows 1, "" and "", 2; non-object items give rows of
  // empty cells.
  if (list.front().is_object()) {
    std::vector<std::string> keys;
    for (const auto& item : list) {
      if (!item.is_object()) continue;
      for (const auto& kv : item.as_object()) {
        if (std::find(keys.begin(), keys.end(), kv.key()) == keys.end()) keys.emplace_back(kv.key());
      }
    }
    std::vector<json::value> header;
    for (const auto& k : keys) header.emplace_back(json::string(k));
    rows.push_back(std::move(header));
    for (const auto& item : list) {
      std::vector<json::value> row;
      const json::object* o = item.is_object() ? &item.as_object() : nullptr;
      for (const auto& k : keys) row.push_back(jsonCell(o ? o->if_contains(k) : nullptr));
      rows.push_back(std::move(row));
    }
  } else {
    for (const auto& item : list) rows.push_back({jsonCell(&item)});
  }
  return true;
}

/// "-", digits, optionally "." and digits: a number; anything else stays text.
json::value csvCell(std::string field) {
  std::string_view s = field;
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  const auto digits = [](std::string_view d) { return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }); };
  const auto dot = s.find('.');
  const bool number = dot == std::string_view::npos ? digits(s) : digits(s.substr(0, dot)) && digits(s.substr(dot + 1));
  if (number) {
    try {
      // Integers shorter than 18 characters stay exact as 64-bit integers; longer ones and
      // decimals become doubles, and a failed conversion leaves the field as text. "-" or "1."
      // stay text.
      if (dot == std::string_view::npos && field.size() < 18) return static_cast<std::int64_t>(std::stoll(field));
      return std::stod(field);
    } catch (...) {
    }
  }
  return json::string(field);
}

void readCsv(std::string_view text, ImportedRows& rows) {
  std::string_view firstLine = text.substr(0, text.find('\n'));
  char delimiter = ',';
  std::size_t best = 0;
  // Only a strictly larger count replaces the choice, so ties keep the earlier of ";" "," tab, and
  // a first line with none of them keeps ",". E.g. "a;b,c;d" picks ";".
  for (char d : std::array<char, 3>{';', ',', '\t'}) {
    const auto n = static_cast<std::size_t>(std::count(firstLine.begin(), firstLine.end(), d));
    if (n > best) best = n, delimiter = d;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    std::vector<json::value> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // Inside quotes a doubled quote is one literal quote; any other quote toggles quoting and is
      // dropped.
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else if (c == delimiter && !quoted) {
        row.push_back(csvCell(std::move(field)));
        field.clear();
      } else {
        field += c;
      }
    }
    row.push_back(csvCell(std::move(field)));
    // A line that yields one empty text field is skipped.
    if (row.size() == 1 && row.front().is_string() && row.front().as_string().empty()) continue;  // a blank line
    rows.push_back(std::move(row));
  }
}

Status importRows(CommandContext& ctx, json::object& params) {
  const auto* list = params.if_contains("rows");
  if (!list || !list->is_array() || list->as_array().empty()) return makeError("invalid-params", "", "import-rows: rows");
  const auto& rows = list->as_array();
  std::size_t widest = 0;
  // Rows that are not arrays count as width 0 and become empty lines.
  for (const auto& r : rows) widest = std::max(widest, r.is_array() ? r.as_array().size() : 0);
  json::object cells;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    json::object line;
    const json::array* values = rows[r].is_array() ? &rows[r].as_array() : nullptr;
    for (std::size_t c = 0; c < widest; ++c) {
      // Short rows are padded with empty text up to the widest.
      json::value v = values && c < values->size() ? (*values)[c] : json::value(json::string());
      // Non-scalar values are stored as their JSON text; empty texts are left out, and so are
      // lines with no cells, so cellData is sparse, keyed by row and column index as strings.
      if (!v.is_number() && !v.is_bool() && !v.is_string()) v = json::string(json::serialize(v));
      if (v.is_string() && v.as_string().empty()) continue;
      line[std::to_string(c)] = json::object{{"v", std::move(v)}};
    }
    if (!line.empty()) cells[std::to_string(r)] = std::move(line);
  }
  Workbook& book = ctx.workbook();
  // The name follows the sheet count, e.g. a book of two sheets gives "Web3".
  const std::string name = "Web" + std::to_string(book.sheetCount() + 1);
  // At least 1000 rows and 50 columns, otherwise 100 rows and 5 columns beyond the data, e.g. 2000
  // rows gives 2100.
  json::object sheet{{"name", name},
                     {"rowCount", static_cast<std::int64_t>(std::max<std::size_t>(rows.size() + 100, 1000))},
                     {"columnCount", static_cast<std::int64_t>(std::max<std::size_t>(widest + 5, 50))},
                     {"cellData", std::move(cells)}};
  json::object p{{"unitId", book.id()}, {"sheet", std::move(sheet)}};
  // The sheet is added through insert-sheet, and its failure message is passed on as
  // import-failed.
  if (auto r = ctx.execute("sheet.command.insert-sheet", std::move(p)); !r) return makeError("import-failed", r.message);
  return {};
}

}  // namespace

ImportedRows parseImportedText(std::string_view text, std::string_view contentType) {
  ImportedRows rows;
  const std::string_view t = trim(text);
  const bool looksJson = contentType.find("json") != std::string_view::npos || (!t.empty() && (t.front() == '[' || t.front() == '{'));
  if (looksJson && readJson(t, rows)) return rows;
  // CSV starts from an empty set, reading the untrimmed text.
  rows.clear();
  readCsv(text, rows);
  return rows;
}

void registerWebImportCommands(Kit& kit) { kit.registerCommand("sheet.command.import-rows", importRows); }

}  // namespace telvo::kit
