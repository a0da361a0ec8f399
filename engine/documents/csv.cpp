/*
 * Turns CSV text into a one-sheet workbook and a sheet back into CSV text. readCsv repairs invalid
 * UTF-8, drops a leading kBom and guesses the delimiter from the first line. It then splits the
 * text into lines, splits each line into fields with splitLine and gives every non-empty field to
 * CsvSheetBuilder, all within row, column and cell limits. writeCsv finds the used grid, refuses
 * grids that are too large and writes kBom, then rows joined by CR LF. Each row is padded with
 * delimiters to the widest column and quoted by appendQuoted. csvLossList lists what such an
 * export drops.
 */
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
#include <memory>

namespace telvo::documents {

namespace {

// Stripped from the start of read text and written first in every non-empty export.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

/// Calls `field(column, text)` for each field of a line; stops after `maxFields`
/// and returns how many fields the line has (up to that bound plus one).
template <typename F>
std::size_t splitLine(std::string_view line, char delimiter, std::size_t maxFields, std::string& scratch, F&& field) {
  // Column of the field being collected; it also counts the fields emitted so far.
  std::size_t index = 0;
  // Inside quotes the delimiter is plain text, so "a;b" in quotes is one field.
  bool quoted = false;
  scratch.clear();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote inside quotes is one literal quote: "a""b" gives a"b.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          scratch.push_back('"');
          ++i;
        } else {
          // Text after the closing quote joins the same field, so "a"b gives ab.
          quoted = false;
        }
      } else {
        scratch.push_back(c);
      }
    } else if (c == delimiter) {
      field(index, scratch);
      scratch.clear();
      // With maxFields 3, "a;b;c;d" emits a, b and c and returns 4, one past the bound, so the
      // caller can tell the line was cut.
      if (++index == maxFields) return index + 1;
    } else if (c == '"') {
      quoted = true;
    } else {
      scratch.push_back(c);
    }
  }
  // The last field is always emitted, even empty: "a;" gives two fields and an empty line gives
  // one empty field.
  field(index, scratch);
  return index + 1;
}

bool minusAndDigits(std::string_view s) {
  // Accepts an optional leading minus and then digits only: "-12" and "007" pass; "-", "", "1.5"
  // and "+3" do not.
  std::size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
  if (i >= s.size()) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const kit::Worksheet* sheetOf(const kit::Workbook& book, std::string_view sheetId) {
  if (!sheetId.empty()) {
    if (const auto* s = book.sheetById(sheetId)) return s;
  }
  // An empty or unknown id falls back to the first sheet; a workbook without sheets gives null.
  return book.sheetCount() ? &book.sheetAt(0) : nullptr;
}

/// Builds the sheet's cells, one number style per distinct pattern.
class CsvSheetBuilder {
 public:
  CsvSheetBuilder(kit::Workbook& book, kit::Worksheet& sheet) : book_(book), sheet_(sheet) {}

  // Order matters: an error name wins over the recognizer, the recognizer over plain integers, and
  // anything left is text. The cell type is 0 for plain text, 1 for text the recognizer kept as
  // typed, and 2 for numbers.
  void add(std::int32_t row, std::uint32_t col, const std::string& field, const CsvRecognizer& recognize) {
    kit::Cell cell;
    cell.col = col;
    // A whole field naming an error ("#N/A", Turkish "#YOK") is that error, as a spreadsheet wrote it.
    if (auto e = kit::parseErrorName(field)) {
      cell.kind = kit::ValueKind::Error;
      cell.v.error = *e;
      cell.type = static_cast<std::uint8_t>(kit::CellType::Error);
    } else if (auto recognised = recognize ? recognize(field) : std::nullopt) {
      if (recognised->text) {
        setText(cell, field, 1);
      } else {
        setNumber(cell, recognised->number);
        cell.style = styleFor(recognised->pattern);
      }
    } else if (minusAndDigits(field)) {
      double x = 0;
      // minusAndDigits has already limited the field to an optional minus and digits, so only the
      // integer form reaches this parse.
      std::from_chars(field.data(), field.data() + field.size(), x);
      setNumber(cell, x);
    } else {
      setText(cell, field, 0);
    }
    sheet_.setCell(row, cell);
  }

 private:
  void setText(kit::Cell& cell, std::string_view text, std::uint8_t type) {
    cell.kind = kit::ValueKind::Text;
    cell.v.text = book_.strings().intern(text);
    cell.type = type;
  }
  static void setNumber(kit::Cell& cell, double x) {
    cell.kind = kit::ValueKind::Number;
    cell.v.number = x;
    cell.type = 2;
  }
  // An empty pattern means the default style 0. The map interns each distinct pattern in the
  // workbook once per import and reuses its id for later cells; std::less<> allows lookups without
  // building a key.
  kit::StyleId styleFor(const std::string& pattern) {
    if (pattern.empty()) return 0;
    auto [it, added] = styles_.try_emplace(pattern, 0);
    if (added) it->second = book_.styles().internInline(json::object{{"n", json::object{{"pattern", pattern}}}});
    return it->second;
  }

  kit::Workbook& book_;
  kit::Worksheet& sheet_;
  std::map<std::string, kit::StyleId, std::less<>> styles_;
};

/// The field a cell gives (into `field`): its value, else its formula text.
void fieldOf(const kit::Workbook& book, const kit::Cell& c, std::string& field) {
  // A stored value wins; only a cell with no value falls through to its formula text, and a cell
  // with neither gives an empty field.
  switch (c.kind) {
    case kit::ValueKind::Text: field = book.text(c.v.text); return;
    case kit::ValueKind::Bool: field = c.v.boolean ? "TRUE" : "FALSE"; return;
    case kit::ValueKind::Number: field = shortestNumber(c.v.number); return;
    case kit::ValueKind::Error: field = kit::errorText(c.v.error); return;
    case kit::ValueKind::None: break;
  }
  field.clear();
  if (c.content != 0) {
    if (const auto f = book.contents().get(c.content).formula) field = book.text(f);
  }
}

// Quotes only fields holding the delimiter, a quote, CR or LF, and doubles inner quotes: a"b
// becomes "a""b".
void appendQuoted(std::string& out, const std::string& f, std::string_view delimiter) {
  if (f.find(delimiter) == std::string::npos && f.find_first_of("\"\r\n") == std::string::npos) {
    out += f;
    return;
  }
  out += '"';
  for (char ch : f) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

}  // namespace

std::unique_ptr<kit::Workbook> readCsv(std::string_view raw, std::string_view workbookName, const CsvRecognizer& recognize,
                                       std::string* notice, const Progress& progress) {
  // Owns the repaired copy so that `t` keeps pointing at live text.
  std::string repairedText;
  std::string_view t = raw;
  if (!utf8::isValid(raw)) {
    repairedText = utf8::repaired(raw);
    t = repairedText;
  }
  if (t.substr(0, 3) == kBom) t.remove_prefix(3);

  const std::string_view first = t.substr(0, t.find_first_of("\r\n"));
  const auto count = [&](char c) { return std::count(first.begin(), first.end(), c); };
  const auto semis = count(';'), commas = count(','), tabs = count('\t');
  char delimiter = ';';
  // Ties keep ';'. For "a,b\tc" commas and tabs are 1 each and semicolons 0, so ',' is chosen,
  // since tabs must strictly beat both.
  if (commas > semis && commas >= tabs) delimiter = ',';
  if (tabs > semis && tabs > commas) delimiter = '\t';

  // Lines end at LF, CR LF or a lone CR (old Mac files, mixed endings).
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The `<=` lets empty text or a trailing break yield an empty last line, which the loop below
  // drops.
  while (start <= t.size()) {
    const auto end = t.find_first_of("\r\n", start);
    lines.push_back(t.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    // CR LF counts as one break: in "a\r\nb" the break is at 1 and the next line starts at 3.
    start = end + (t[end] == '\r' && end + 1 < t.size() && t[end + 1] == '\n' ? 2 : 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();

  // The grid and the cell budget bound what is read; what is left out is told.
  bool rowsCut = false, columnsCut = false, cellsCut = false;
  if (lines.size() > static_cast<std::size_t>(kit::kMaxRows)) {
    lines.resize(static_cast<std::size_t>(kit::kMaxRows));
    rowsCut = true;
  }
  auto book = std::make_unique<kit::Workbook>();
  book->setName(workbookName.empty() ? std::string("İçe aktarılan CSV") : std::string(workbookName));
  kit::SheetConfig config;
  config.id = "csv-1";
  config.name = "Sayfa1";
  auto sheet = std::make_unique<kit::Worksheet>(std::move(config));
  CsvSheetBuilder builder(*book, *sheet);
  // Counts non-empty fields across the whole file; empty fields cost nothing.
  std::size_t budget = kit::kMaxWorkbookCells;
  std::size_t widest = 0;
  std::string scratch;
  for (std::size_t r = 0; r < lines.size() && !cellsCut; ++r) {
    // Reports every 4096 lines as a fraction of the lines; a false answer abandons the read and
    // returns null.
    if (progress && r % 4096 == 0 && !progress(static_cast<double>(r) / static_cast<double>(lines.size()))) return nullptr;
    const auto fields = splitLine(lines[r], delimiter, static_cast<std::size_t>(kit::kMaxColumns), scratch,
                                  [&](std::size_t c, const std::string& f) {
      // Empty fields make no cell but still use up their column index.
      if (f.empty() || cellsCut) return;
      if (budget == 0) {
        cellsCut = true;
        return;
      }
      --budget;
      builder.add(static_cast<std::int32_t>(r), static_cast<std::uint32_t>(c), f, recognize);
    });
    // Only a line cut by splitLine reports more fields than the column limit.
    if (fields > static_cast<std::size_t>(kit::kMaxColumns)) columnsCut = true;
    widest = std::max(widest, std::min(fields, static_cast<std::size_t>(kit::kMaxColumns)));
  }
  // Only one notice is given, in the order cells, then rows, then columns.
  if (notice) {
    notice->clear();
    if (cellsCut) *notice = texts::kCsvCellsCut;
    else if (rowsCut) *notice = texts::kCsvRowsCut;
    else if (columnsCut) *notice = texts::kCsvColumnsCut;
  }
  // Leaves room to grow: 50 lines give 1000 rows and 5000 give 5100, never past kMaxRows.
  sheet->config().rowCount = static_cast<std::int32_t>(std::min<std::size_t>(std::max<std::size_t>(lines.size() + 100, 1000), kit::kMaxRows));
  // The widest line plus 5 columns, at least 200 and at most kMaxColumns.
  sheet->config().columnCount = static_cast<std::int32_t>(std::min<std::size_t>(std::max<std::size_t>(widest + 5, 200), kit::kMaxColumns));
  sheet->compact();
  book->insertSheet(std::move(sheet), 0);
  return book;
}

std::vector<std::string> csvLossList(const kit::Workbook& book, std::string_view sheetId) {
  std::vector<std::string> out;
  if (book.sheetCount() > 1) out.push_back("Yalnızca etkin sayfa kaydedilir; öteki " + std::to_string(book.sheetCount() - 1) + " sayfa kaybolur.");
  const kit::Worksheet* sheet = sheetOf(book, sheetId);
  bool formulas = false, formatting = false;
  // Stops scanning rows once both kinds of loss are found.
  for (std::int32_t r = 0; sheet && r < sheet->rowSpan() && !(formulas && formatting); ++r) {
    for (const auto& c : sheet->rowCells(r)) {
      if (c.style != 0) formatting = true;
      if (c.content == 0) continue;
      const auto& content = book.contents().get(c.content);
      // A shared formula counts as a formula even without its own text.
      if (content.formula || content.sharedId) formulas = true;
      if (content.rich) formatting = true;
    }
  }
  if (sheet && !sheet->merges().empty()) formatting = true;
  if (formulas) out.emplace_back("Formüller kaybolur; yalnızca son hesaplanan değerler kalır.");
  if (formatting) out.emplace_back("Biçimlendirme (yazı tipi, renk, kenarlık, birleştirme) kaybolur.");
  return out;
}

std::string shortestNumber(double x) {
  // Also turns -0 into "0", since -0 compares equal to 0.
  if (x == 0) return "0";
  const double ax = std::fabs(x);
  char buf[64];
  std::to_chars_result r;
  if (ax < 1e-6 || ax >= 1e21) {
    // Without a precision, to_chars gives the shortest text that reads back exactly: 0.1 gives
    // "0.1" and 1e21 gives "1e+21".
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  }
  return std::string(buf, r.ptr);
}

Expected<std::string> writeCsv(const kit::Workbook& book, std::string_view delimiter, std::string_view sheetId) {
  const kit::Worksheet* sheet = sheetOf(book, sheetId);
  // An empty sheet gives empty text, without kBom.
  if (!sheet || sheet->cellCount() == 0) return std::string();
  std::int32_t maxRow = -1, maxCol = -1;
  for (std::int32_t r = 0; r < sheet->rowSpan(); ++r) {
    const auto& cells = sheet->rowCells(r);
    if (cells.empty()) continue;
    maxRow = r;
    // Takes the last cell of each row as that row's widest column.
    maxCol = std::max(maxCol, static_cast<std::int32_t>(cells.back().col));
  }
  if (maxRow < 0) return std::string();
  // Every row is padded to the widest: refuse before allocating what a lone far cell would ask for.
  const auto fields = static_cast<std::uint64_t>(maxRow + 1) * static_cast<std::uint64_t>(maxCol + 1);
  if (fields > limits::kMaxCsvFields) {
    return makeError("csv-too-large", std::string(texts::kCsvTooLarge),
                     std::to_string(maxRow + 1) + " rows x " + std::to_string(maxCol + 1) + " columns");
  }
  std::string out(kBom);
  // A rough guess of 10 bytes per cell plus the line breaks.
  out.reserve(static_cast<std::size_t>(sheet->cellCount()) * 10 + static_cast<std::size_t>(maxRow) * 2 + 16);
  std::string field;
  for (std::int32_t r = 0; r <= maxRow; ++r) {
    if (r > 0) out += "\r\n";
    std::int32_t at = 0;  // the column the next field starts
    for (const auto& c : sheet->rowCells(r)) {
      // Cells at columns 0 and 2 give "x;;y": the gap before column 2 adds one delimiter, and
      // writing the field adds another.
      for (; at < static_cast<std::int32_t>(c.col); ++at) {
        if (at > 0) out += delimiter;
      }
      if (at > 0) out += delimiter;
      ++at;
      fieldOf(book, c, field);
      appendQuoted(out, field, delimiter);
    }
    // Pads the row to maxCol, so every line has the same number of delimiters.
    for (; at <= maxCol; ++at) {
      if (at > 0) out += delimiter;
    }
  }
  return out;
}

}  // namespace telvo::documents
