#include "documents/csv.hpp"

#include "base/utf8.hpp"
#include "documents/limits.hpp"
#include "documents/texts.hpp"
#include "kit/json_util.hpp"
#include "kit/types.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace telvo::documents {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

/// Calls `field(column, text)` for each field of a line; stops after `maxFields`
/// and returns how many fields the line has (up to that bound plus one).
template <typename F>
std::size_t splitLine(std::string_view line, char delimiter, std::size_t maxFields, std::string& scratch, F&& field) {
  std::size_t index = 0;
  bool quoted = false;
  scratch.clear();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          scratch.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        scratch.push_back(c);
      }
    } else if (c == delimiter) {
      field(index, scratch);
      scratch.clear();
      if (++index == maxFields) return index + 1;
    } else if (c == '"') {
      quoted = true;
    } else {
      scratch.push_back(c);
    }
  }
  field(index, scratch);
  return index + 1;
}

bool minusAndDigits(std::string_view s) {
  std::size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
  if (i >= s.size()) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const json::object* sheetOf(const json::object& snapshot, std::string_view sheetId) {
  const auto* sheets = snapshot.if_contains("sheets");
  if (!sheets || !sheets->is_object()) return nullptr;
  if (!sheetId.empty()) {
    const auto* s = sheets->get_object().if_contains(sheetId);
    if (s && s->is_object()) return &s->get_object();
  }
  if (const auto* order = snapshot.if_contains("sheetOrder"); order && order->is_array()) {
    for (const auto& id : order->get_array()) {
      if (!id.is_string()) continue;
      const auto* s = sheets->get_object().if_contains(id.get_string());
      if (s && s->is_object()) return &s->get_object();
    }
  }
  for (const auto& kv : sheets->get_object()) {
    if (kv.value().is_object()) return &kv.value().get_object();
  }
  return nullptr;
}

bool hasStyle(const json::value* s) {
  if (!s || s->is_null()) return false;
  if (s->is_string()) return !s->get_string().empty();
  return s->is_object() && !s->get_object().empty();
}

}  // namespace

json::object readCsv(std::string_view raw, std::string_view workbookName, const CsvRecognizer& recognize, std::string* notice) {
  const std::string text = utf8::repaired(raw);
  std::string_view t = text;
  if (t.substr(0, 3) == kBom) t.remove_prefix(3);

  const std::string_view first = t.substr(0, t.find_first_of("\r\n"));
  const auto count = [&](char c) { return std::count(first.begin(), first.end(), c); };
  const auto semis = count(';'), commas = count(','), tabs = count('\t');
  char delimiter = ';';
  if (commas > semis && commas >= tabs) delimiter = ',';
  if (tabs > semis && tabs > commas) delimiter = '\t';

  // Lines end at LF, CR LF or a lone CR (old Mac files, mixed endings).
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= t.size()) {
    const auto end = t.find_first_of("\r\n", start);
    lines.push_back(t.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + (t[end] == '\r' && end + 1 < t.size() && t[end + 1] == '\n' ? 2 : 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();

  // The grid and the cell budget bound what is read; what is left out is told.
  bool rowsCut = false, columnsCut = false, cellsCut = false;
  if (lines.size() > static_cast<std::size_t>(kit::kMaxRows)) {
    lines.resize(static_cast<std::size_t>(kit::kMaxRows));
    rowsCut = true;
  }
  std::size_t budget = kit::kMaxWorkbookCells;
  json::object cellData;
  std::size_t widest = 0;
  std::string scratch;
  for (std::size_t r = 0; r < lines.size() && !cellsCut; ++r) {
    json::object row;
    const auto fields = splitLine(lines[r], delimiter, static_cast<std::size_t>(kit::kMaxColumns), scratch,
                                  [&](std::size_t c, const std::string& f) {
      if (f.empty() || cellsCut) return;
      if (budget == 0) {
        cellsCut = true;
        return;
      }
      --budget;
      json::object cell;
      if (auto recognised = recognize ? recognize(f) : std::nullopt) {
        cell = std::move(*recognised);
      } else if (minusAndDigits(f)) {
        double x = 0;
        std::from_chars(f.data(), f.data() + f.size(), x);
        cell = {{"v", kit::numberValue(x)}, {"t", 2}};
      } else {
        cell = {{"v", f}};
      }
      row[std::to_string(c)] = std::move(cell);
    });
    if (fields > static_cast<std::size_t>(kit::kMaxColumns)) columnsCut = true;
    widest = std::max(widest, std::min(fields, static_cast<std::size_t>(kit::kMaxColumns)));
    if (!row.empty()) cellData[std::to_string(r)] = std::move(row);
  }
  if (notice) {
    notice->clear();
    if (cellsCut) *notice = texts::kCsvCellsCut;
    else if (rowsCut) *notice = texts::kCsvRowsCut;
    else if (columnsCut) *notice = texts::kCsvColumnsCut;
  }
  const auto rows = std::min<std::size_t>(std::max<std::size_t>(lines.size() + 100, 1000), kit::kMaxRows);
  const auto cols = std::min<std::size_t>(std::max<std::size_t>(widest + 5, 200), kit::kMaxColumns);
  json::object sheet{{"id", "csv-1"}, {"name", "Sayfa1"}, {"rowCount", rows}, {"columnCount", cols}, {"cellData", std::move(cellData)}};
  return {{"name", workbookName.empty() ? std::string_view("İçe aktarılan CSV") : workbookName},
          {"sheetOrder", json::array{"csv-1"}},
          {"sheets", json::object{{"csv-1", std::move(sheet)}}},
          {"styles", json::object{}}};
}

std::vector<std::string> csvLossList(const json::object& snapshot, std::string_view sheetId) {
  std::vector<std::string> out;
  std::size_t sheets = 0;
  if (const auto* s = snapshot.if_contains("sheets"); s && s->is_object()) sheets = s->get_object().size();
  if (sheets > 1) out.push_back("Yalnızca etkin sayfa kaydedilir; öteki " + std::to_string(sheets - 1) + " sayfa kaybolur.");
  const json::object* sheet = sheetOf(snapshot, sheetId);
  bool formulas = false, formatting = false;
  if (sheet) {
    if (const auto* cells = sheet->if_contains("cellData"); cells && cells->is_object()) {
      for (const auto& row : cells->get_object()) {
        if (!row.value().is_object()) continue;
        for (const auto& cell : row.value().get_object()) {
          if (!cell.value().is_object()) continue;
          const auto& c = cell.value().get_object();
          if (c.contains("f") || c.contains("si")) formulas = true;
          if (hasStyle(c.if_contains("s")) || (c.contains("p") && !c.at("p").is_null())) formatting = true;
        }
      }
    }
    if (const auto* m = sheet->if_contains("mergeData"); m && m->is_array() && !m->get_array().empty()) formatting = true;
  }
  if (formulas) out.emplace_back("Formüller kaybolur; yalnızca son hesaplanan değerler kalır.");
  if (formatting) out.emplace_back("Biçimlendirme (yazı tipi, renk, kenarlık, birleştirme) kaybolur.");
  return out;
}

std::string shortestNumber(double x) {
  if (x == 0) return "0";
  const double ax = std::fabs(x);
  char buf[64];
  std::to_chars_result r;
  if (ax < 1e-6 || ax >= 1e21) {
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  }
  return std::string(buf, r.ptr);
}

Expected<std::string> writeCsv(const json::object& snapshot, std::string_view delimiter, std::string_view sheetId) {
  const json::object* sheet = sheetOf(snapshot, sheetId);
  if (!sheet) return std::string();
  const auto* cells = sheet->if_contains("cellData");
  if (!cells || !cells->is_object() || cells->get_object().empty()) return std::string();
  const auto index = [](std::string_view key, std::int32_t limit) -> std::optional<std::int32_t> {
    std::int32_t n = 0;
    auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    if (ec != std::errc() || p != key.data() + key.size() || n < 0 || n >= limit) return std::nullopt;
    return n;
  };
  std::map<std::int32_t, std::map<std::int32_t, std::string>> grid;
  std::int32_t maxRow = -1, maxCol = -1;
  for (const auto& row : cells->get_object()) {
    const auto r = index(row.key(), kit::kMaxRows);
    if (!r || !row.value().is_object()) continue;
    for (const auto& cell : row.value().get_object()) {
      const auto c = index(cell.key(), kit::kMaxColumns);
      if (!c) continue;
      maxRow = std::max(maxRow, *r);
      maxCol = std::max(maxCol, *c);
      if (!cell.value().is_object()) continue;
      const auto& o = cell.value().get_object();
      std::string field;
      const auto* v = o.if_contains("v");
      if (v && !v->is_null()) {
        if (v->is_string()) field = v->get_string();
        else if (v->is_bool()) field = v->get_bool() ? "TRUE" : "FALSE";
        else if (auto n = kit::asNumber(v)) field = shortestNumber(*n);
      } else if (auto f = kit::stringField(o, "f")) {
        field = *f;
      }
      grid[*r][*c] = std::move(field);
    }
  }
  if (maxRow < 0) return std::string();
  // Every row is padded to the widest: refuse before allocating what a lone far cell would ask for.
  const auto fields = static_cast<std::uint64_t>(maxRow + 1) * static_cast<std::uint64_t>(maxCol + 1);
  if (fields > limits::kMaxCsvFields) {
    return makeError("csv-too-large", std::string(texts::kCsvTooLarge),
                     std::to_string(maxRow + 1) + " rows x " + std::to_string(maxCol + 1) + " columns");
  }
  std::string out(kBom);
  for (std::int32_t r = 0; r <= maxRow; ++r) {
    if (r > 0) out += "\r\n";
    const auto rowIt = grid.find(r);
    if (rowIt == grid.end()) {
      for (std::int32_t c = 0; c < maxCol; ++c) out += delimiter;
      continue;
    }
    for (std::int32_t c = 0; c <= maxCol; ++c) {
      if (c > 0) out += delimiter;
      const auto it = rowIt->second.find(c);
      if (it == rowIt->second.end()) continue;
      const std::string& f = it->second;
      if (f.find(delimiter) != std::string::npos || f.find_first_of("\"\r\n") != std::string::npos) {
        out += '"';
        for (char ch : f) {
          if (ch == '"') out += '"';
          out += ch;
        }
        out += '"';
      } else {
        out += f;
      }
    }
  }
  return out;
}

}  // namespace telvo::documents
