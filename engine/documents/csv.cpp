#include "documents/csv.hpp"

#include "kit/json_util.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace telvo::documents {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::vector<std::string> splitLine(std::string_view line, char delimiter) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          fields.back().push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        fields.back().push_back(c);
      }
    } else if (c == delimiter) {
      fields.emplace_back();
    } else if (c == '"') {
      quoted = true;
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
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

std::string sanitiseUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Overlong forms and surrogates are invalid too.
      const auto c1 = static_cast<unsigned char>(in[i + 1]);
      if ((len == 2 && c < 0xC2) || (len == 3 && c == 0xE0 && c1 < 0xA0) || (len == 3 && c == 0xED && c1 >= 0xA0) ||
          (len == 4 && c == 0xF0 && c1 < 0x90) || (len == 4 && (c > 0xF4 || (c == 0xF4 && c1 >= 0x90)))) {
        ok = false;
      }
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

json::object readCsv(std::string_view raw, std::string_view workbookName, const CsvRecognizer& recognize) {
  const std::string text = sanitiseUtf8(raw);
  std::string_view t = text;
  if (t.substr(0, 3) == kBom) t.remove_prefix(3);

  const std::string_view first = t.substr(0, t.find('\n'));
  const auto count = [&](char c) { return std::count(first.begin(), first.end(), c); };
  const auto semis = count(';'), commas = count(','), tabs = count('\t');
  char delimiter = ';';
  if (commas > semis && commas >= tabs) delimiter = ',';
  if (tabs > semis && tabs > commas) delimiter = '\t';

  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= t.size()) {
    const auto nl = t.find('\n', start);
    std::string_view line = t.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();

  json::object cellData;
  std::size_t widest = 0;
  for (std::size_t r = 0; r < lines.size(); ++r) {
    const auto fields = splitLine(lines[r], delimiter);
    widest = std::max(widest, fields.size());
    json::object row;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const std::string& f = fields[c];
      if (f.empty()) continue;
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
    }
    if (!row.empty()) cellData[std::to_string(r)] = std::move(row);
  }
  const auto rows = std::max<std::size_t>(lines.size() + 100, 1000);
  const auto cols = std::max<std::size_t>(widest + 5, 200);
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

std::string writeCsv(const json::object& snapshot, std::string_view delimiter, std::string_view sheetId) {
  const json::object* sheet = sheetOf(snapshot, sheetId);
  if (!sheet) return {};
  const auto* cells = sheet->if_contains("cellData");
  if (!cells || !cells->is_object() || cells->get_object().empty()) return {};
  std::map<long, std::map<long, std::string>> grid;
  long maxRow = -1, maxCol = -1;
  for (const auto& row : cells->get_object()) {
    if (!row.value().is_object()) continue;
    const long r = std::strtol(std::string(row.key()).c_str(), nullptr, 10);
    for (const auto& cell : row.value().get_object()) {
      const long c = std::strtol(std::string(cell.key()).c_str(), nullptr, 10);
      maxRow = std::max(maxRow, r);
      maxCol = std::max(maxCol, c);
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
      grid[r][c] = std::move(field);
    }
  }
  if (maxRow < 0) return {};
  std::string out(kBom);
  for (long r = 0; r <= maxRow; ++r) {
    if (r > 0) out += "\r\n";
    const auto rowIt = grid.find(r);
    for (long c = 0; c <= maxCol; ++c) {
      if (c > 0) out += delimiter;
      if (rowIt == grid.end()) continue;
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
