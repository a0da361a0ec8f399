// Import: package → kit workbook. Worksheets are streamed (inflated on a
// second thread, tokenized once) and cells are built directly in the kit's
// storage; small parts go through pugixml.

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "excel/import_detail.hpp"
#include "excel/formula_text.hpp"
#include "excel/limits.hpp"
#include "excel/number_formats.hpp"
#include "excel/package_detail.hpp"
#include "excel/page_setup.hpp"
#include "excel/passthrough.hpp"
#include "excel/texts.hpp"
#include "excel/xlsx.hpp"
#include "excel/xml_scan.hpp"
#include "kit/json_util.hpp"
#include "kit/snapshot.hpp"

#include <charconv>
#include <functional>
#include <cmath>
#include <unordered_map>

namespace telvo::excel {

using namespace detail;

namespace {

using limits::kMaxColumnRecords;
using limits::kMaxRuleCells;
using limits::kMaxSharedStrings;

// Base for size-limit failures; importXlsxWorkbook maps it to the "xlsx-too-large" error.
// TooManyCells derives from it, so the catch for TooManyCells must come before the catch for
// TooLarge.
struct TooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};
/// More cells than a workbook may hold: told apart from a bomb, the user can act on it.
struct TooManyCells : TooLarge {
  using TooLarge::TooLarge;
};

// Builds an "xlsx-damaged" error whose message is the damaged-file text followed by the part name
// or kind given in what. For example, damaged(ref.path, e.what()) names the worksheet part that
// failed to parse.
Error damaged(std::string_view what, std::string detail) {
  return makeError("xlsx-damaged", std::string(texts::kDamaged) + std::string(what), std::move(detail));
}

// --- small parsers ---------------------------------------------------------

// "AB12" → (row 11, col 27); false when malformed or beyond the limits.
bool parseCellRef(std::string_view r, std::int32_t& row, std::int32_t& col) {
  // Reads the column letters first, then the row digits, with an optional '$' before each. "AB12"
  // gives A=1, then 1*26+2=28 for the column, so col is 27, and row 12 becomes 11.
  std::size_t i = 0;
  std::int64_t c = 0;
  if (i < r.size() && r[i] == '$') ++i;
  const auto c0 = i;
  while (i < r.size()) {
    char ch = r[i];
    // Lower-case letters are folded to upper case by subtracting 32, so "ab12" parses the same as
    // "AB12".
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + (ch - 'A' + 1);
    // The check runs after each letter, so a long run of letters is rejected before c can grow
    // without bound.
    if (c > kit::kMaxColumns) return false;
    ++i;
  }
  // At least one column letter is required, so "12" or "$5" is rejected.
  if (i == c0) return false;
  if (i < r.size() && r[i] == '$') ++i;
  std::int64_t n = 0;
  const auto d0 = i;
  for (; i < r.size(); ++i) {
    if (r[i] < '0' || r[i] > '9') return false;
    n = n * 10 + (r[i] - '0');
    // Row digits are checked against the limit as they accumulate, so a huge row number fails
    // early. Any non-digit after the row, such as ":", makes the whole reference fail.
    if (n > kit::kMaxRows) return false;
  }
  // Row 0 and a missing row number are both rejected, so the n - 1 below never goes negative.
  if (i == d0 || n < 1) return false;
  row = static_cast<std::int32_t>(n - 1);
  col = static_cast<std::int32_t>(c - 1);
  return true;
}

// Parses "A1:B2" or a single "A1"; a single cell becomes a one-cell range. Returns nullopt when
// either end fails to parse.
std::optional<kit::CellRange> parseRangeRef(std::string_view text) {
  const auto colon = text.find(':');
  kit::CellRange r;
  if (!parseCellRef(text.substr(0, colon), r.startRow, r.startColumn)) return std::nullopt;
  if (colon == std::string_view::npos) {
    r.endRow = r.startRow;
    r.endColumn = r.startColumn;
  } else if (!parseCellRef(text.substr(colon + 1), r.endRow, r.endColumn)) {
    return std::nullopt;
  }
  // Corners written in reverse order are normalised, so "B2:A1" yields the same range as "A1:B2".
  if (r.endRow < r.startRow) std::swap(r.endRow, r.startRow);
  if (r.endColumn < r.startColumn) std::swap(r.endColumn, r.startColumn);
  return r;
}

// Splits on spaces, tabs, CR and LF, and drops empty pieces. This is how sqref lists such as
// "A1:B2 D4" are split into separate ranges.
std::vector<std::string_view> splitSpaces(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    auto j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\n' && s[j] != '\r') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February are counted as the end of the previous year, so a leap day falls last in
  // the year. Tracing (1970, 1, 1): y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
  // 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Flooring division for negative years: without the -399, years before 0 would round toward zero
  // and land in the wrong era.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// A number as the file writes it. Short plain decimals ("-1234.56") take an
// exact fast path: an integer below 2^53 divided by an exact power of ten is
// correctly rounded; everything else goes through from_chars.
bool parseDecimal(std::string_view s, double& out) {
  // Exact powers of ten up to 1e15. Since the scan stops after 15 digits, frac never exceeds 15 on
  // the fast path.
  static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t i = 0;
  const bool neg = !s.empty() && s[0] == '-';
  if (neg) ++i;
  std::uint64_t m = 0;
  int digits = 0, frac = 0;
  bool dot = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      m = m * 10 + static_cast<std::uint64_t>(c - '0');
      if (dot) ++frac;
      // A 16th digit ends the scan early, which leaves i short of s.size() and sends the text to
      // from_chars. This keeps m within the range where the division is exact.
      if (++digits > 15) break;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  // The fast path needs the whole string consumed and at least one digit. "-1234.56" gives
  // m=123456 and frac=2, so 123456/100 = 1234.56, then negated. "1e5", "+3" or "" fall through to
  // from_chars.
  if (i == s.size() && digits > 0) {
    const double v = static_cast<double>(m) / kPow10[frac];
    out = neg ? -v : v;
    return true;
  }
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && (*b == ' ' || *b == '+')) ++b;
  auto [p, ec] = std::from_chars(b, e, out);
  // Infinite or NaN results are refused as well as partial parses. An empty string fails here and
  // returns false.
  return ec == std::errc() && p == e && std::isfinite(out);
}

// ISO 8601 date (and time) → serial day.
std::optional<double> isoSerial(std::string_view s) {
  // Only the date part is required. Hours, minutes and seconds stay 0 unless the string is at
  // least 16 characters long with 'T' or a space at index 10.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double sec = 0;
  auto num = [&](std::size_t at, std::size_t len, int& out) {
    if (at + len > s.size()) return false;
    auto [p, ec] = std::from_chars(s.data() + at, s.data() + at + len, out);
    return ec == std::errc() && p == s.data() + at + len;
  };
  // The fixed layout is YYYY-MM-DD. Each field must be all digits of exactly its width because num
  // checks that from_chars consumed the whole slice.
  if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d)) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  if (s.size() >= 16 && (s[10] == 'T' || s[10] == ' ')) {
    if (!num(11, 2, h) || s[13] != ':' || !num(14, 2, mi)) return std::nullopt;
    if (s.size() >= 19 && s[16] == ':') {
      std::size_t e = 17;
      while (e < s.size() && (std::isdigit(static_cast<unsigned char>(s[e])) || s[e] == '.')) ++e;
      sec = parseNumber(s.substr(17, e - 17)).value_or(0);
    }
  }
  const double days = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)));
  // Day 0 of daysFromCivil is shifted by 25569 onto the serial day scale, and the time is added as
  // a fraction of a day. For example, 12:00 adds 43200/86400 = 0.5.
  return days + 25569 + (h * 3600 + mi * 60 + sec) / 86400.0;
}

// --- shared strings ----------------------------------------------------------

std::vector<kit::StrId> readSharedStrings(std::string_view xml, kit::StringPool& pool) {
  // Each si element yields exactly one interned string, even an empty one. This keeps positions
  // aligned with the numeric indices that 's' cells carry.
  std::vector<kit::StrId> out;
  XmlScanner sc(xml);
  std::string text;
  // siDepth >= 0 means the scanner is inside an si element. rphDepth >= 0 means it is inside an
  // rPh element, whose t text is left out of the string.
  int siDepth = -1, rphDepth = -1;
  bool inT = false;
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) break;
    if (t == XmlToken::Start) {
      const auto n = localName(sc.name());
      if (n == "si") {
        siDepth = sc.depth();
        // Text is reset at each si start, so the text of all t runs inside one si is joined into a
        // single string.
        text.clear();
      } else if (n == "rPh") {
        rphDepth = sc.depth();
      } else if (n == "t" && siDepth >= 0 && rphDepth < 0) {
        inT = !sc.selfClosing();
      }
    } else if (t == XmlToken::End) {
      const auto n = localName(sc.name());
      // Any closing t ends collection. A t outside an si, or one inside rPh, never set inT in the
      // first place.
      if (n == "t") inT = false;
      else if (n == "rPh") rphDepth = -1;
      else if (n == "si" && siDepth >= 0) {
        // Exceeding the limit throws XmlError, which makes the whole import report a damaged file
        // rather than truncate the table.
        if (out.size() >= kMaxSharedStrings) throw XmlError("too many shared strings");
        out.push_back(pool.intern(text));
        siDepth = -1;
      }
    } else if (t == XmlToken::Text && inT) {
      // CDATA text is kept raw with its UTF-8 repaired, while ordinary text has its entities
      // unescaped.
      if (sc.isCdata()) utf8::appendRepaired(text, sc.text());
      else appendUnescaped(text, sc.text());
    }
  }
  return out;
}

// --- one worksheet -------------------------------------------------------------

struct Hyperlink {
  // A hyperlink as read from the sheet: its cell ref, relationship id and in-document location.
  // These are resolved later by applyHyperlinks, once the sheet's relationships are known.
  std::string ref, rid, location;
};

// Everything a worksheet yields apart from the cells themselves: rules, page and print data,
// drawing relationship ids, and the tail that is passed through unchanged.
struct SheetResult {
  json::array validations, conditionalFormats;
  json::object pageSetup;
  json::object headerFooter{{"differentFirst", false}, {"differentOddEven", false}};  // flags read as false when absent
  // Starts as true, so a header/footer object is always handed to makePassthroughSheetEntry. The
  // default object carries both flags as false.
  bool hasHeaderFooter = true;
  std::string drawingRid, legacyRid;
  SheetTail tail;
};

// Streams one worksheet's XML straight into a kit::Worksheet. Cells are built as they are read,
// and everything else goes to a SheetResult. It shares the workbook-wide cell budget, id counter
// and shared-string table with the caller.
class SheetReader {
 public:
  SheetReader(kit::Workbook& book, kit::Worksheet& sheet, const StyleSheet& styles, const std::vector<kit::StrId>& sst,
              IdCounter& ids, bool date1904, std::size_t& cellBudget)
      : book_(book), sheet_(sheet), styles_(styles), sst_(sst), ids_(ids), date1904_(date1904), cellBudget_(cellBudget) {
    // Two style caches per xf index: one for the style as written, and one for the same style with
    // a date pattern added. Both start unset and are filled lazily by styleOf.
    xfStyle_.assign(styles.xfs.size(), kUnset);
    xfDateStyle_.assign(styles.xfs.size(), kUnset);
  }

  void read(XmlScanner& sc, SheetResult& out);
  std::vector<Hyperlink>& hyperlinks() { return hyperlinks_; }
  std::int32_t maxRow() const { return maxRow_; }
  std::int32_t maxCol() const { return maxCol_; }

 private:
  // Sentinel for a style not yet computed. Real style ids are 0 for "no style" or ids returned by
  // internInline.
  static constexpr kit::StyleId kUnset = 0xFFFFFFFF;

  kit::StyleId styleOf(std::size_t xf, bool dateWithoutFormat);
  void readRow(XmlScanner& sc);
  void readCell(XmlScanner& sc, std::int32_t row);
  void readHead(XmlScanner& sc, std::string_view name, SheetResult& out);
  void readTail(XmlScanner& sc, std::string_view name, SheetResult& out);
  void readValidation(XmlScanner& sc, SheetResult& out);
  void readConditionalFormatting(XmlScanner& sc, SheetResult& out);
  void addCell(std::int32_t row, const kit::Cell& cell);
  void endRow();
  void flushAll();

  // Rows are built in a buffer and handed to the sheet with exact capacity,
  // in batches; cells that arrive out of order go to the sheet one by one.
  std::vector<kit::Cell> rowBuf_;
  // bufRow_ is the row being collected in rowBuf_, or -1. lastBuffered_ is the highest row already
  // placed in a batch. batchBase_ is the first row of batch_, or -1 when no batch is open.
  std::int32_t bufRow_ = -1, lastBuffered_ = -1, batchBase_ = -1;
  // batch_[i] holds the cells of row batchBase_ + i. Rows without cells stay as empty vectors.
  std::vector<std::vector<kit::Cell>> batch_;

  kit::Workbook& book_;
  kit::Worksheet& sheet_;
  const StyleSheet& styles_;
  const std::vector<kit::StrId>& sst_;
  IdCounter& ids_;
  bool date1904_;
  // A reference to a counter shared by every sheet of the workbook. Each stored cell decrements
  // it, and reaching zero throws TooManyCells.
  std::size_t& cellBudget_;
  std::vector<kit::StyleId> xfStyle_, xfDateStyle_;
  struct Shared {
    std::int32_t row, col;
    std::string text;
  };
  // Shared-formula masters keyed by their si attribute. Each stores the master's position and its
  // text with function prefixes stripped, ready to be shifted for member cells.
  std::unordered_map<std::string, Shared> shared_;
  std::vector<Hyperlink> hyperlinks_;
  // nextRow_ and nextCol_ give the position for row and c elements that have no r attribute. Each
  // such element takes the position after the previous one.
  std::int32_t maxRow_ = -1, maxCol_ = -1, nextRow_ = 0, nextCol_ = 0;
  std::size_t columnRecords_ = 0;
  bool firstView_ = true;
  std::string value_, formula_, scratch_;
};

kit::StyleId SheetReader::styleOf(std::size_t xf, bool dateWithoutFormat) {
  // An xf index beyond the stylesheet gives style 0 rather than failing.
  if (xf >= styles_.xfs.size()) return 0;
  auto& slot = dateWithoutFormat ? xfDateStyle_[xf] : xfStyle_[xf];
  if (slot != kUnset) return slot;
  json::object s = styles_.xfs[xf].style;
  // Cells typed as ISO dates in a non-date style get a yyyy-mm-dd number format. This is added
  // only when the xf has no number format of its own.
  if (dateWithoutFormat && !s.contains("n")) s["n"] = json::object{{"pattern", "yyyy-mm-dd"}};
  // An empty style maps to 0, so unstyled cells can later be dropped if they also carry no value
  // or formula.
  slot = s.empty() ? 0 : book_.styles().internInline(s);
  return slot;
}

void SheetReader::read(XmlScanner& sc, SheetResult& out) {
  // Root element first.
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) throw XmlError("no worksheet element");
    if (t == XmlToken::Start) break;
  }
  for (;;) {
    const auto t = sc.next();
    // Depth 0 at an End token is the root closing. Everything in between is a direct child, either
    // sheetData or a head or tail element.
    if (t == XmlToken::Eof || (t == XmlToken::End && sc.depth() == 0)) break;
    if (t != XmlToken::Start) continue;
    const auto name = localName(sc.name());
    if (name == "sheetData") {
      if (sc.selfClosing()) {
        // A self-closing sheetData has no rows; the extra next() moves past it.
        sc.next();
        continue;
      }
      for (;;) {
        const auto u = sc.next();
        if (u == XmlToken::Eof) throw XmlError("unterminated sheetData");
        if (u == XmlToken::End) break;
        if (u == XmlToken::Start) {
          if (localName(sc.name()) == "row") readRow(sc);
          else sc.skipElement();
        }
      }
      // Rows still buffered are handed to the sheet here, before any later element is read.
      flushAll();
    } else {
      // The name is copied into an owned string before readHead moves the scanner on.
      const std::string n(name);
      readHead(sc, n, out);
    }
  }
}

void SheetReader::addCell(std::int32_t row, const kit::Cell& cell) {
  // Fast path: the cell continues the row being buffered with a higher column. Whenever bufRow_
  // matches, rowBuf_ holds at least one cell, so back() is valid.
  if (row == bufRow_ && rowBuf_.back().col < cell.col) {
    rowBuf_.push_back(cell);
    return;
  }
  if (row != bufRow_) {
    endRow();
    // A new row is buffered only if it comes after every row already buffered and the sheet holds
    // nothing in it yet. Out-of-order rows go through setCell so they cannot clash with a batch.
    if (row > lastBuffered_ && sheet_.rowCells(row).empty()) {
      bufRow_ = row;
      rowBuf_.push_back(cell);
      return;
    }
  }
  // Out-of-order cells, such as a lower column in the current row or an earlier row, first flush
  // every batch and then go to the sheet one at a time.
  flushAll();
  sheet_.setCell(row, cell);
}

void SheetReader::endRow() {
  if (rowBuf_.empty()) return;
  constexpr std::int32_t kBatchRows = 4096;
  // A batch spans at most 4096 rows from its base. With base 0, row 4100 hands rows 0..4095 to
  // restoreRows and opens a new batch based at 4100.
  if (batchBase_ < 0 || bufRow_ - batchBase_ >= kBatchRows) {
    if (!batch_.empty()) sheet_.restoreRows(batchBase_, std::move(batch_));
    batch_.clear();
    batchBase_ = bufRow_;
  }
  const auto idx = static_cast<std::size_t>(bufRow_ - batchBase_);
  // Rows skipped inside the batch become empty vectors, so the index always equals the row minus
  // batchBase_.
  if (batch_.size() <= idx) batch_.resize(idx + 1);
  batch_[idx].assign(rowBuf_.begin(), rowBuf_.end());
  lastBuffered_ = bufRow_;
  rowBuf_.clear();
  bufRow_ = -1;
}

void SheetReader::flushAll() {
  endRow();
  if (!batch_.empty()) sheet_.restoreRows(batchBase_, std::move(batch_));
  batch_.clear();
  // Resetting the base makes the next endRow open a fresh batch. lastBuffered_ is kept, so later
  // buffering still only accepts rows after it.
  batchBase_ = -1;
}

void SheetReader::readHead(XmlScanner& sc, std::string_view name, SheetResult& out) {
  auto& cfg = sheet_.config();
  // The attributes are copied because the scanner moves on inside several branches below, while a
  // is still read afterwards.
  const std::string a(sc.attrs());
  if (name == "sheetPr") {
    out.tail.codeName = attr(a, "codeName");
    if (sc.selfClosing()) {
      sc.next();
      return;
    }
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated sheetPr");
      if (t == XmlToken::End && localName(sc.name()) == "sheetPr") return;
      if (t != XmlToken::Start) continue;
      const auto n = localName(sc.name());
      if (n == "tabColor") {
        // Only a colour that hashColour accepts replaces the tab colour; others leave it
        // unchanged.
        if (auto h = hashColour(attr(sc.attrs(), "rgb"))) cfg.tabColor = *h;
      } else if (n == "pageSetUpPr") {
        const auto f = attr(sc.attrs(), "fitToPage");
        out.pageSetup["fitToPage"] = f == "1" || f == "true";
      }
    }
  }
  if (name == "sheetViews") {
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated sheetViews");
      if (t == XmlToken::End && localName(sc.name()) == "sheetViews") return;
      if (t != XmlToken::Start) continue;
      const auto n = localName(sc.name());
      if (n == "sheetView") {
        // Gridline settings are taken from the first sheetView only. Later views just clear
        // firstView_ again.
        if (firstView_ && attr(sc.attrs(), "showGridLines") == "0") cfg.showGridlines = 0;
        if (firstView_ && attr(sc.attrs(), "showGridLines") == "false") cfg.showGridlines = 0;
        firstView_ = false;
      } else if (n == "pane") {
        const auto state = attr(sc.attrs(), "state");
        // Only the first frozen pane is applied: once freeze has been set, later panes fail the
        // negative check.
        if ((state == "frozen" || state == "frozenSplit") && cfg.freeze.startRow < 0 && cfg.freeze.startColumn < 0) {
          // The split counts are clamped to the grid. A missing or unreadable xSplit or ySplit
          // counts as 0.
          const auto x = static_cast<std::int32_t>(std::clamp(parseNumber(attr(sc.attrs(), "xSplit")).value_or(0), 0.0, 16384.0));
          const auto y = static_cast<std::int32_t>(std::clamp(parseNumber(attr(sc.attrs(), "ySplit")).value_or(0), 0.0, 1048576.0));
          cfg.freeze = kit::Freeze{x, y, y, x};
        }
      }
    }
  }
  if (name == "sheetFormatPr") {
    // Heights are scaled by 4/3 and widths by 7.5, so a default row height of 15 becomes 20 and a
    // column width of 8.43 becomes round(63.225) = 63. Values outside (0, 1000) are ignored.
    if (auto h = parseNumber(attr(a, "defaultRowHeight")); h && *h > 0 && *h < 1000) cfg.defaultRowHeight = std::round(*h * 4 / 3);
    if (auto w = parseNumber(attr(a, "defaultColWidth")); w && *w > 0 && *w < 1000) cfg.defaultColumnWidth = std::round(*w * 7.5);
  } else if (name == "cols") {
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated cols");
      if (t == XmlToken::End && localName(sc.name()) == "cols") return;
      if (t != XmlToken::Start || localName(sc.name()) != "col") continue;
      const auto lo = parseNumber(attr(sc.attrs(), "min")), hi = parseNumber(attr(sc.attrs(), "max"));
      // Ranges with an unreadable, reversed or out-of-grid min or max are skipped, not rejected.
      if (!lo || !hi || *lo < 1 || *hi < *lo || *hi > kit::kMaxColumns) continue;
      const auto width = parseNumber(attr(sc.attrs(), "width"));
      const auto hiddenText = attr(sc.attrs(), "hidden");
      const bool hidden = hiddenText == "1" || hiddenText == "true";
      if (!width && !hidden) continue;
      // A col range expands into one entry per column, so min=1 and max=3 writes three entries.
      // columnRecords_ caps the total across the whole sheet, not per range.
      for (int c = static_cast<int>(*lo); c <= static_cast<int>(*hi) && columnRecords_ < kMaxColumnRecords; ++c, ++columnRecords_) {
        auto& info = sheet_.columnInfo().at(c - 1);
        if (width && *width >= 0 && *width < 10000) info.w = std::round(*width * 7.5);
        if (hidden) info.hd = 1;
      }
    }
  } else {
    // Elements not handled above go to readTail, which also consumes them.
    readTail(sc, name, out);
    return;
  }
  // Reached only for sheetFormatPr, since every other branch returns earlier. The element is
  // consumed whether or not it has children.
  if (!sc.selfClosing()) sc.skipElement();
  else sc.next();
}

void SheetReader::readTail(XmlScanner& sc, std::string_view name, SheetResult& out) {
  const std::string a(sc.attrs());
  // Consumes the current element whatever its form. Branches that walk their own children return
  // before reaching this.
  auto finish = [&] {
    if (sc.selfClosing()) sc.next();
    else sc.skipElement();
  };
  auto flag = [&](std::string_view key) {
    const auto v = attr(a, key);
    return v == "1" || v == "true";
  };
  if (name == "mergeCells") {
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated mergeCells");
      if (t == XmlToken::End && localName(sc.name()) == "mergeCells") return;
      if (t == XmlToken::Start && localName(sc.name()) == "mergeCell") {
        const auto ref = attr(sc.attrs(), "ref");
        // A mergeCell without a colon would be a single cell and is not recorded as a merge.
        if (ref.find(':') == std::string::npos) continue;
        if (auto r = parseRangeRef(ref)) sheet_.merges().push_back(*r);
      }
    }
  }
  if (name == "hyperlinks") {
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated hyperlinks");
      if (t == XmlToken::End && localName(sc.name()) == "hyperlinks") return;
      if (t == XmlToken::Start && localName(sc.name()) == "hyperlink") {
        // Links are only recorded here and applied after sheetData. By then the target cells and
        // merges exist for applyHyperlinks to use.
        hyperlinks_.push_back({attr(sc.attrs(), "ref"), attr(sc.attrs(), "id"), attr(sc.attrs(), "location")});
      }
    }
  }
  if (name == "dataValidations") {
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated dataValidations");
      if (t == XmlToken::End && localName(sc.name()) == "dataValidations") return;
      if (t == XmlToken::Start && localName(sc.name()) == "dataValidation") readValidation(sc, out);
    }
  }
  if (name == "conditionalFormatting") {
    readConditionalFormatting(sc, out);
    return;
  }
  if (name == "pageMargins") {
    json::object m;
    for (auto key : {"left", "right", "top", "bottom", "header", "footer"}) {
      // Only margins that parse are kept. If none parse, no "margins" key is written.
      if (auto v = parseNumber(attr(a, key))) m[key] = *v;
    }
    if (!m.empty()) out.pageSetup["margins"] = std::move(m);
  } else if (name == "pageSetup") {
    auto& p = out.pageSetup;
    const auto orientation = attr(a, "orientation");
    // Each absent attribute gets the value fillPageSetupDefaults uses, so the sheet reads the same
    // whether or not pageSetup is present. An orientation of "default" is read as "portrait".
    p["orientation"] = orientation.empty() || orientation == "default" ? "portrait" : orientation;
    if (auto v = parseNumber(attr(a, "paperSize"))) p["paperSize"] = kit::numberValue(*v);
    p["horizontalDpi"] = kit::numberValue(parseNumber(attr(a, "horizontalDpi")).value_or(4294967295.0));
    p["verticalDpi"] = kit::numberValue(parseNumber(attr(a, "verticalDpi")).value_or(4294967295.0));
    const auto order = attr(a, "pageOrder");
    p["pageOrder"] = order.empty() ? "downThenOver" : order;
    p["blackAndWhite"] = flag("blackAndWhite");
    p["draft"] = flag("draft");
    const auto comments = attr(a, "cellComments");
    // The file's "none" becomes "None", the spelling fillPageSetupDefaults also uses.
    p["cellComments"] = comments.empty() || comments == "none" ? "None" : comments;
    const auto errors = attr(a, "errors");
    p["errors"] = errors.empty() ? "displayed" : errors;
    p["scale"] = kit::numberValue(parseNumber(attr(a, "scale")).value_or(100));
    p["fitToWidth"] = kit::numberValue(parseNumber(attr(a, "fitToWidth")).value_or(1));
    p["fitToHeight"] = kit::numberValue(parseNumber(attr(a, "fitToHeight")).value_or(1));
    p["firstPageNumber"] = kit::numberValue(parseNumber(attr(a, "firstPageNumber")).value_or(1));
    p["useFirstPageNumber"] = flag("useFirstPageNumber");
    p["usePrinterDefaults"] = flag("usePrinterDefaults");
    p["copies"] = kit::numberValue(parseNumber(attr(a, "copies")).value_or(1));
  } else if (name == "printOptions") {
    out.pageSetup["showRowColHeaders"] = flag("headings");
    out.pageSetup["showGridLines"] = flag("gridLines");
    out.pageSetup["horizontalCentered"] = flag("horizontalCentered");
    out.pageSetup["verticalCentered"] = flag("verticalCentered");
  } else if (name == "headerFooter") {
    // The two flags always overwrite the defaults, while each header or footer text is set only
    // when its element is present.
    out.hasHeaderFooter = true;
    auto& hf = out.headerFooter;
    hf["differentFirst"] = flag("differentFirst");
    hf["differentOddEven"] = flag("differentOddEven");
    if (sc.selfClosing()) {
      sc.next();
      return;
    }
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated headerFooter");
      if (t == XmlToken::End && localName(sc.name()) == "headerFooter") return;
      if (t == XmlToken::Start) {
        const std::string n(localName(sc.name()));
        // A self-closing child gives empty text. Children other than the six header and footer
        // names are read and then discarded.
        auto text = sc.selfClosing() ? (sc.next(), std::string()) : sc.elementText();
        if (n == "oddHeader" || n == "oddFooter" || n == "evenHeader" || n == "evenFooter" || n == "firstHeader" ||
            n == "firstFooter") {
          hf[n] = std::move(text);
        }
      }
    }
  } else if (name == "rowBreaks" || name == "colBreaks") {
    auto& list = name == "rowBreaks" ? out.tail.rowBreaks : out.tail.colBreaks;
    if (sc.selfClosing()) {
      sc.next();
      return;
    }
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated breaks");
      // Either closing tag ends the list, whichever element was opened.
      if (t == XmlToken::End && (localName(sc.name()) == "rowBreaks" || localName(sc.name()) == "colBreaks")) return;
      if (t == XmlToken::Start && localName(sc.name()) == "brk") {
        auto b = breakRecord(sc.attrs());
        // Break records that breakRecord rejects are dropped, and each list stops growing at 10000
        // entries.
        if (b && list.size() < 10000) list.push_back(std::move(*b));
      }
    }
  } else if (name == "drawing") {
    // Only the relationship id is kept. importXlsxWorkbook reads pictures from the drawing
    // relationship whose id matches it.
    out.drawingRid = attr(a, "id");
  } else if (name == "legacyDrawing") {
    out.legacyRid = attr(a, "id");
  } else if (name == "legacyDrawingHF") {
    out.tail.legacyDrawingHF = attr(a, "id");
  }
  finish();
}

void SheetReader::readValidation(XmlScanner& sc, SheetResult& out) {
  const std::string a(sc.attrs());
  // has2 records that formula2 was present even if empty, so formula2 is written only for rules
  // that had one.
  std::string f1, f2;
  bool has2 = false;
  if (!sc.selfClosing()) {
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated dataValidation");
      if (t == XmlToken::End && localName(sc.name()) == "dataValidation") break;
      if (t == XmlToken::Start) {
        const auto n = localName(sc.name());
        if (n == "formula1") f1 = sc.elementText();
        else if (n == "formula2") f2 = sc.elementText(), has2 = true;
        else if (!sc.selfClosing()) sc.skipElement();
      }
    }
  } else {
    sc.next();
  }
  const auto type = attr(a, "type");
  json::object base;
  base["type"] = type;
  if (type == "list") {
    // A quoted literal list becomes a serialized JSON array of its items, split on every comma.
    // "a,b,c" in quotes gives ["a","b","c"], and an empty literal gives [""]. Unquoted sources,
    // such as a range, are kept as written.
    if (f1.size() >= 2 && f1.front() == '"' && f1.back() == '"') {
      json::array items;
      const auto inner = std::string_view(f1).substr(1, f1.size() - 2);
      std::size_t i = 0;
      for (;;) {
        const auto comma = inner.find(',', i);
        items.emplace_back(inner.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
        if (comma == std::string_view::npos) break;
        i = comma + 1;
      }
      base["formula1"] = json::serialize(items);
    } else {
      base["formula1"] = f1;
    }
    base["showDropDown"] = true;
  } else if (type == "whole" || type == "decimal" || type == "date" || type == "textLength") {
    base["formula1"] = f1;
    if (has2) base["formula2"] = f2;
    const auto op = attr(a, "operator");
    base["operator"] = op.empty() ? "between" : op;
  } else if (type == "custom") {
    base["formula1"] = f1;
  } else {
    // Validation types other than list, whole, decimal, date, textLength and custom produce no
    // rules.
    return;
  }
  std::size_t made = 0;
  const auto sqref = attr(a, "sqref");
  for (auto part : splitSpaces(sqref)) {
    const auto colon = part.find(':');
    // Each cell becomes its own rule; very large blocks stay one rule.
    auto range = parseRangeRef(part);
    if (!range) {
      // A range that fails to parse as a whole falls back to its first cell, so a bad second
      // corner still yields one rule.
      if (auto first = parseRangeRef(part.substr(0, colon))) range = first;
      else continue;
    }
    const auto cells = static_cast<std::size_t>(range->rowCount()) * static_cast<std::size_t>(range->columnCount());
    // Each cell gets its own rule until the running count would pass kMaxRuleCells; then the whole
    // block becomes one rule. For example, "A1:B2" yields four one-cell rules and leaves made at
    // 4.
    if (made + cells > kMaxRuleCells) {
      json::object rule = base;
      rule["uid"] = ids_.next("dv");
      rule["ranges"] = json::array{kit::rangeToJson(*range)};
      out.validations.push_back(std::move(rule));
      continue;
    }
    for (auto r = range->startRow; r <= range->endRow; ++r) {
      for (auto c = range->startColumn; c <= range->endColumn; ++c, ++made) {
        json::object rule = base;
        rule["uid"] = ids_.next("dv");
        rule["ranges"] = json::array{kit::rangeToJson(kit::CellRange::cell(r, c))};
        out.validations.push_back(std::move(rule));
      }
    }
  }
}

void SheetReader::readConditionalFormatting(XmlScanner& sc, SheetResult& out) {
  json::array ranges;
  const auto sqref = attr(sc.attrs(), "sqref");
  for (auto part : splitSpaces(sqref)) {
    std::string clean;
    // Dollar signs are dropped, though parseCellRef would accept them anyway.
    for (char c : part) {
      if (c != '$') clean.push_back(c);
    }
    // Single cells are accepted too: the export writes one-cell ranges that way.
    if (auto r = parseRangeRef(clean)) ranges.push_back(kit::rangeToJson(*r));
  }
  if (sc.selfClosing()) {
    sc.next();
    return;
  }
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) throw XmlError("unterminated conditionalFormatting");
    if (t == XmlToken::End && localName(sc.name()) == "conditionalFormatting") return;
    if (t != XmlToken::Start || localName(sc.name()) != "cfRule") {
      // Children other than cfRule are skipped whole, so their nested elements are not mistaken
      // for rules.
      if (t == XmlToken::Start && !sc.selfClosing()) sc.skipElement();
      continue;
    }
    const std::string a(sc.attrs());
    std::vector<std::string> formulas;
    if (!sc.selfClosing()) {
      for (;;) {
        const auto u = sc.next();
        if (u == XmlToken::Eof) throw XmlError("unterminated cfRule");
        if (u == XmlToken::End && localName(sc.name()) == "cfRule") break;
        if (u == XmlToken::Start) {
          if (localName(sc.name()) == "formula") formulas.push_back(sc.elementText());
          else if (!sc.selfClosing()) sc.skipElement();
        }
      }
    } else {
      sc.next();
    }
    const auto type = attr(a, "type");
    json::object rule;
    if (type == "cellIs") {
      static const std::string_view kOps[] = {"greaterThan", "greaterThanOrEqual", "lessThan", "lessThanOrEqual",
                                              "between",     "notBetween",         "equal",    "notEqual"};
      auto op = attr(a, "operator");
      // An operator outside the eight known names is replaced by greaterThan rather than dropping
      // the rule.
      if (std::find(std::begin(kOps), std::end(kOps), op) == std::end(kOps)) op = "greaterThan";
      json::array values;
      for (const auto& f : formulas) {
        // Formulas that parse as numbers become numbers, and all others stay as strings. For
        // example, "5" becomes 5, while "A1" stays "A1".
        if (auto n = parseNumber(f)) values.push_back(kit::numberValue(*n));
        else values.emplace_back(f);
      }
      rule = {{"type", "highlightCell"}, {"subType", "number"}, {"operator", op}, {"value", std::move(values)}};
    } else if (type == "containsText" || type == "notContainsText" || type == "beginsWith" || type == "endsWith") {
      rule = {{"type", "highlightCell"}, {"subType", type}, {"text", attr(a, "text")}};
    } else {
      // Rule types other than cellIs and the four text matches are consumed but produce no entry.
      continue;
    }
    // The style is attached only when dxfId indexes an existing non-empty entry in the stylesheet.
    if (auto dxf = parseNumber(attr(a, "dxfId")); dxf && *dxf >= 0 && *dxf < static_cast<double>(styles_.dxfs.size())) {
      const auto& st = styles_.dxfs[static_cast<std::size_t>(*dxf)];
      if (!st.empty()) rule["style"] = st;
    }
    // Every rule of one conditionalFormatting block shares the same ranges array and gets its own
    // cfId.
    out.conditionalFormats.push_back(json::object{
        {"cfId", ids_.next("cf")}, {"ranges", ranges}, {"stopIfTrue", false}, {"rule", std::move(rule)}});
  }
}

void SheetReader::readRow(XmlScanner& sc) {
  // Without an r attribute the row follows the previous one; a present but bad r throws.
  std::int32_t row = nextRow_;
  std::string_view name, raw;
  AttrIter it(sc.attrs());
  std::optional<double> ht;
  bool hidden = false;
  while (it.next(name, raw)) {
    if (name == "r") {
      long long r = 0;
      auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), r);
      if (ec == std::errc() && r >= 1 && r <= kit::kMaxRows) row = static_cast<std::int32_t>(r - 1);
      else throw XmlError("bad row number");
    } else if (name == "ht") {
      ht = parseNumber(raw);
    } else if (name == "hidden") {
      hidden = raw == "1" || raw == "true";
    }
  }
  // Heights use the same 4/3 scale as the default row height, so ht="15" becomes 20. Values
  // outside [0, 10000) are ignored.
  if (ht && *ht >= 0 && *ht < 10000) sheet_.rowInfo().at(row).h = std::round(*ht * 4 / 3);
  if (hidden) sheet_.rowInfo().at(row).hd = 1;
  // Rows carrying only a height or hidden flag still count toward maxRow_, so the sheet's row
  // count covers them.
  if (ht || hidden) maxRow_ = std::max(maxRow_, row);
  if (row >= kit::kMaxRows) throw XmlError("row past the last row of the grid");
  nextRow_ = row + 1;
  // Column numbering restarts for each row, so cells without an r attribute begin at column 0.
  nextCol_ = 0;
  if (sc.selfClosing()) {
    sc.next();
    return;
  }
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) throw XmlError("unterminated row");
    if (t == XmlToken::End) return;
    if (t == XmlToken::Start) {
      if (localName(sc.name()) == "c") readCell(sc, row);
      else sc.skipElement();
    }
  }
}

void SheetReader::readCell(XmlScanner& sc, std::int32_t row) {
  // Without an r attribute the cell takes the column after the previous cell of this row.
  std::int32_t col = nextCol_;
  std::size_t xf = 0;
  char type = 'n';  // n, s, b, e, t (str/inlineStr), d
  std::string_view name, raw;
  AttrIter it(sc.attrs());
  while (it.next(name, raw)) {
    if (name == "r") {
      std::int32_t r = 0;
      if (!parseCellRef(raw, r, col)) throw XmlError("bad cell reference");
      // A cell reference gives both the row and the column; the row may differ from the enclosing
      // row element's.
      if (r != row) row = r;  // trust the cell's own reference
    } else if (name == "s") {
      // The result of from_chars is not checked. On failure it leaves xf unchanged, so an
      // unreadable s means style index 0.
      std::from_chars(raw.data(), raw.data() + raw.size(), xf);
    } else if (name == "t") {
      if (raw == "s") type = 's';
      else if (raw == "b") type = 'b';
      else if (raw == "e") type = 'e';
      else if (raw == "str" || raw == "inlineStr") type = 't';
      else if (raw == "d") type = 'd';
    }
  }
  // Cells without a reference follow the one before: they may run off the grid.
  if (col >= kit::kMaxColumns || row >= kit::kMaxRows) throw XmlError("cell past the last column or row of the grid");
  nextCol_ = col + 1;
  bool hasValue = false, hasFormula = false;
  std::string fType, fRef, fSi;
  std::string_view simple;
  // Fast path for a cell whose only content is a simple value, read without walking the child
  // tokens.
  if (!sc.selfClosing() && sc.simpleCellValue(simple)) {
    value_.clear();
    appendUnescaped(value_, simple);
    hasValue = true;
  } else if (!sc.selfClosing()) {
    for (;;) {
      const auto t = sc.next();
      if (t == XmlToken::Eof) throw XmlError("unterminated cell");
      if (t == XmlToken::End) break;
      if (t != XmlToken::Start) continue;
      const auto n = localName(sc.name());
      if (n == "v") {
        value_ = sc.selfClosing() ? (sc.next(), std::string()) : sc.elementText();
        hasValue = true;
      } else if (n == "is") {
        value_ = sc.elementText();
        hasValue = true;
        // Inline string content always makes the cell text, whatever its t attribute said.
        type = 't';
      } else if (n == "f") {
        const std::string a(sc.attrs());
        fType = attr(a, "t");
        fRef = attr(a, "ref");
        fSi = attr(a, "si");
        formula_ = sc.selfClosing() ? (sc.next(), std::string()) : sc.elementText();
        hasFormula = true;
      } else if (!sc.selfClosing()) {
        sc.skipElement();
      } else {
        sc.next();
      }
    }
  } else {
    sc.next();
  }

  kit::Cell cell;
  cell.col = static_cast<std::uint32_t>(col);
  // Formula text: shared-formula members get the master's text moved to them.
  std::string formulaText;
  if (hasFormula) {
    if (fType == "shared" && !fSi.empty()) {
      if (!formula_.empty()) {
        // A master shared formula is stored under its si unless the table is full. Every member
        // with an empty formula is rebuilt from it by shifting by the row and column difference.
        // For example, a master at row 1 and a member at row 4 of the same column gives a shift of
        // (3, 0).
        if (shared_.size() < limits::kMaxSharedFormulas) shared_[fSi] = Shared{row, col, stripFunctionPrefixes(formula_)};
        formulaText = stripFunctionPrefixes(formula_);
      } else if (auto s = shared_.find(fSi); s != shared_.end()) {
        formulaText = shiftFormula(s->second.text, row - s->second.row, col - s->second.col);
      }
    } else {
      formulaText = stripFunctionPrefixes(formula_);
    }
    // A formula that ends up with no text is treated as absent. This happens when a member's si
    // has no stored master.
    if (formulaText.empty()) hasFormula = false;
  }
  const bool isDateXf = xf < styles_.xfs.size() && styles_.xfs[xf].isDate;
  bool dateWithoutFormat = false;
  if (hasValue) {
    switch (type) {
      case 's': {
        std::size_t idx = 0;
        auto [p, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), idx);
        // A bad or out-of-range shared-string index leaves the cell without a value; it is still
        // kept if it has a formula or style.
        if (ec == std::errc() && idx < sst_.size()) {
          cell.kind = kit::ValueKind::Text;
          cell.v.text = sst_[idx];
        }
        break;
      }
      case 't':
        cell.kind = kit::ValueKind::Text;
        cell.v.text = book_.strings().intern(value_);
        break;
      case 'b':
        // A boolean with a formula stays a Bool. A literal boolean becomes the number 0 or 1 with
        // cell type 3.
        if (hasFormula) {
          cell.kind = kit::ValueKind::Bool;
          cell.v.boolean = value_ == "1" || value_ == "true";
        } else {
          cell.kind = kit::ValueKind::Number;
          cell.v.number = value_ == "1" || value_ == "true" ? 1 : 0;
          cell.type = 3;
        }
        break;
      case 'e':
        if (!hasFormula) {  // a formula's error result is not kept
          cell.kind = kit::ValueKind::Text;
          cell.v.text = book_.strings().intern(value_);
        }
        break;
      case 'd':
        // An ISO date becomes a serial number. Without a formula the cell is typed 2, and a
        // non-date style asks styleOf for a date format.
        if (auto serial = isoSerial(value_)) {
          cell.kind = kit::ValueKind::Number;
          cell.v.number = *serial;
          if (!hasFormula) {
            cell.type = 2;
            dateWithoutFormat = !isDateXf;
          }
        }
        break;
      default: {
        double x = 0;
        if (parseDecimal(value_, x)) {
          cell.kind = kit::ValueKind::Number;
          // Only cells with a date style are shifted by 1462 in 1904-based workbooks; plain
          // numbers are kept as written.
          if (isDateXf && date1904_) x += 1462;
          cell.v.number = x;
          if (isDateXf && !hasFormula) cell.type = 2;
        }
      }
    }
  }
  cell.style = styleOf(xf, dateWithoutFormat);
  if (hasFormula) {
    scratch_.assign("=");
    scratch_ += formulaText;
    // Both pools de-duplicate: equal formula texts share one string and one content.
    kit::CellContent content;
    content.formula = book_.strings().intern(scratch_);
    cell.content = book_.contents().intern(content);
  }
  // Cells with no value, no formula and no style are not stored and do not use up the budget.
  if (cell.kind == kit::ValueKind::None && !hasFormula && cell.style == 0) return;
  if (cellBudget_ == 0) throw TooManyCells("more cells than a workbook may hold");
  --cellBudget_;
  addCell(row, cell);
  // Only stored cells extend maxRow_ and maxCol_.
  maxRow_ = std::max(maxRow_, row);
  maxCol_ = std::max(maxCol_, col);
}

// --- the rest of a sheet -------------------------------------------------------

json::object hyperlinkDocument(std::string_view text, std::string_view url) {
  // Builds a one-paragraph rich document whose text is wholly one link. For "abc", L=3: the link
  // covers indices 0 to 2, the paragraph mark is at 3 and the section break at 4, matching the
  // "\r\n" after the text.
  const auto L = static_cast<std::int64_t>(text.size());
  json::object link{{"startIndex", 0},
                    {"endIndex", L - 1},
                    {"rangeType", 0},
                    {"rangeId", "hl-" + std::to_string(L) + "-" + std::to_string(url.size())},
                    {"properties", json::object{{"url", url}}}};
  json::object body{{"dataStream", std::string(text) + "\r\n"},
                    {"textRuns", json::array{}},
                    {"paragraphs", json::array{json::object{{"startIndex", L}, {"paragraphStyle", json::object{{"horizontalAlign", 0}}}}}},
                    {"sectionBreaks", json::array{json::object{{"startIndex", L + 1}}}},
                    {"customDecorations", json::array{}},
                    {"customRanges", json::array{std::move(link)}}};
  return json::object{{"id", "d"}, {"documentStyle", json::object{}}, {"body", std::move(body)}};
}

// The label a hyperlink will show when the cell already has a value: text as stored, numbers
// through numberText, booleans as TRUE or FALSE. Empty or other kinds give "".
std::string cellText(const kit::Workbook& book, const kit::Cell& cell) {
  switch (cell.kind) {
    case kit::ValueKind::Text: return std::string(book.text(cell.v.text));
    case kit::ValueKind::Number: return numberText(cell.v.number);
    case kit::ValueKind::Bool: return cell.v.boolean ? "TRUE" : "FALSE";
    case kit::ValueKind::Error: return std::string(kit::errorText(cell.v.error));
    default: return {};
  }
}

void applyHyperlinks(kit::Workbook& book, kit::Worksheet& sheet, const std::vector<Hyperlink>& links,
                     const std::vector<Relationship>& rels) {
  // Only the first cell of a link's ref receives the link.
  for (const auto& h : links) {
    std::int32_t row = 0, col = 0;
    const auto first = std::string_view(h.ref).substr(0, h.ref.find(':'));
    if (!parseCellRef(first, row, col)) continue;
    std::string url;
    if (!h.rid.empty()) {
      for (const auto& r : rels) {
        // The loop does not stop at a match, so the last relationship with that id supplies the
        // URL.
        if (r.id == h.rid) url = r.rawTarget;
      }
    }
    // Links with no relationship target fall back to an in-document location prefixed with '#';
    // links with neither are dropped.
    if (url.empty() && !h.location.empty()) url = "#" + h.location;
    if (url.empty()) continue;
    // A link on a cell covered by a merge, other than its top-left cell, is skipped.
    if (sheet.mergeAt(row, col) && (sheet.mergeAt(row, col)->startRow != row || sheet.mergeAt(row, col)->startColumn != col)) continue;
    kit::Cell cell;
    if (const auto* old = sheet.cell(row, col)) cell = *old;
    cell.col = static_cast<std::uint32_t>(col);
    std::string text = cellText(book, cell);
    // An empty cell shows the URL itself as its text.
    if (text.empty()) text = url;
    cell.kind = kit::ValueKind::Text;
    cell.v.text = book.strings().intern(text);
    cell.type = 0;
    kit::CellContent content;
    // Existing content, such as a formula, is copied, so adding the rich text does not drop it.
    if (cell.content) content = book.contents().get(cell.content);
    content.rich = book.contents().addRich(hyperlinkDocument(text, url));
    cell.content = book.contents().intern(content);
    sheet.setCell(row, cell);
  }
}

void dropCoveredCells(kit::Worksheet& sheet) {
  for (const auto& m : sheet.merges()) {
    // Covered positions are collected first and cleared afterwards, so the sheet is not changed
    // while forEachCell walks it.
    std::vector<std::pair<std::int32_t, std::uint32_t>> covered;
    sheet.forEachCell(m, [&](std::int32_t r, const kit::Cell& c) {
      if (r != m.startRow || static_cast<std::int32_t>(c.col) != m.startColumn) covered.emplace_back(r, c.col);
    });
    for (const auto& [r, c] : covered) {
      kit::Cell empty;
      empty.col = c;
      sheet.setCell(r, empty);
    }
  }
}

void readNotes(ZipReader& zip, const std::string& path, const kit::Worksheet& sheet, json::object& notes) {
  // A missing comments part or one that is not well-formed XML adds no notes and raises no error.
  auto xml = zip.read(path);
  if (!xml) return;
  pugi::xml_document doc;
  if (!loadXml(doc, *xml)) return;
  for (auto c : children(child(doc.document_element(), "commentList"), "comment")) {
    std::int32_t row = 0, col = 0;
    if (!parseCellRef(attrText(c, "ref"), row, col)) continue;
    // Comments on cells hidden under a merge are skipped, as with hyperlinks.
    if (const auto* m = sheet.mergeAt(row, col); m && (m->startRow != row || m->startColumn != col)) continue;
    auto text = joinedText(child(c, "text"));
    // Notes are keyed by row number as a string, then by column number as a string. A later
    // comment on the same cell replaces the earlier one.
    auto& byRow = notes[std::to_string(row)];
    if (!byRow.is_object()) byRow = json::object{};
    byRow.get_object()[std::to_string(col)] =
        json::object{{"note", text}, {"width", 160}, {"height", 100}, {"show", false}, {"row", row}, {"col", col}};
  }
}


json::object anchorPoint(const pugi::xml_node& n) {
  // Missing or unreadable children read as 0. Values are kept unscaled, as the file has them.
  auto num = [&](std::string_view k) { return kit::numberValue(parseNumber(child(n, k).text().get()).value_or(0)); };
  return json::object{{"col", num("col")}, {"colOff", num("colOff")}, {"row", num("row")}, {"rowOff", num("rowOff")}};
}

void readPictures(ZipReader& zip, const std::string& drawingPath, kit::Worksheet& sheet, json::object& drawings,
                  json::array& order, json::object& anchors) {
  auto xml = zip.read(drawingPath);
  if (!xml) return;
  pugi::xml_document doc;
  if (!loadXml(doc, *xml)) return;
  std::vector<Relationship> rels;
  if (auto r = zip.read(relsPathOf(drawingPath))) rels = parseRels(*r, drawingPath);
  const auto& cfg = sheet.config();
  // Widths and heights fall back to the sheet default, then to 64 and 20. walkAnchor uses them to
  // turn distances into cell positions.
  auto colWidth = [&](std::int32_t c) {
    if (const auto* info = sheet.columnInfo().find(c); info && kit::present(info->w)) return info->w;
    return cfg.defaultColumnWidth > 0 ? cfg.defaultColumnWidth : 64.0;
  };
  auto rowHeight = [&](std::int32_t r) {
    if (const auto* info = sheet.rowInfo().find(r); info && kit::present(info->h)) return info->h;
    return cfg.defaultRowHeight > 0 ? cfg.defaultRowHeight : 20.0;
  };
  int index = 0;
  for (auto anchor = doc.document_element().first_child(); anchor; anchor = anchor.next_sibling()) {
    const auto kind = lname(anchor);
    if (kind != "twoCellAnchor" && kind != "oneCellAnchor" && kind != "absoluteAnchor") continue;
    auto pic = child(anchor, "pic");
    if (!pic) continue;
    const auto embed = attrText(child(child(pic, "blipFill"), "blip"), "embed");
    const Relationship* rel = nullptr;
    for (const auto& r : rels) {
      if (r.id == embed && !r.external) rel = &r;
    }
    // The index advances for every picture anchor, even ones skipped later, so ids follow each
    // picture's position among the anchors in the file.
    const int myIndex = index++;
    if (!rel) continue;
    std::string ext;
    // The extension is taken only from the last path segment; a dot in a folder name does not
    // count.
    if (auto dot = rel->target.rfind('.'); dot != std::string::npos && rel->target.find('/', dot) == std::string::npos) {
      ext = rel->target.substr(dot + 1);
      for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string mime;
    // A target with no extension is taken as PNG. Formats other than PNG, JPEG and GIF are
    // skipped.
    if (ext.empty() || ext == "png") mime = "image/png";
    else if (ext == "jpg" || ext == "jpeg") mime = "image/jpeg";
    else if (ext == "gif") mime = "image/gif";
    else continue;
    auto bytes = zip.read(rel->target);
    if (!bytes) continue;
    json::object fileAnchor;
    double width = 100, height = 100;
    std::int32_t fc = 0, fr = 0;
    double fco = 0, fro = 0;
    if (auto from = child(anchor, "from")) {
      fileAnchor["tl"] = anchorPoint(from);
      fc = static_cast<std::int32_t>(std::clamp(parseNumber(child(from, "col").text().get()).value_or(0), 0.0, 16383.0));
      fr = static_cast<std::int32_t>(std::clamp(parseNumber(child(from, "row").text().get()).value_or(0), 0.0, 1048575.0));
      // Offsets and sizes are divided by 9525 everywhere in this function, so 952500 becomes 100.
      fco = parseNumber(child(from, "colOff").text().get()).value_or(0) / 9525;
      fro = parseNumber(child(from, "rowOff").text().get()).value_or(0) / 9525;
    }
    if (auto ext2 = child(anchor, "ext")) {
      auto cx = parseNumber(attrText(ext2, "cx")), cy = parseNumber(attrText(ext2, "cy"));
      if (cx) width = *cx / 9525;
      if (cy) height = *cy / 9525;
      fileAnchor["ext"] = json::object{{"cx", kit::numberValue(cx.value_or(0))}, {"cy", kit::numberValue(cy.value_or(0))}};
    } else if (auto xfrm = child(child(pic, "spPr"), "xfrm")) {
      auto e = child(xfrm, "ext");
      if (auto cx = parseNumber(attrText(e, "cx"))) width = *cx / 9525;
      if (auto cy = parseNumber(attrText(e, "cy"))) height = *cy / 9525;
    }
    // An absolute position is walked from column 0 and row 0 through the sheet's widths and
    // heights to find its cell and offset.
    if (kind == "absoluteAnchor") {
      auto pos = child(anchor, "pos");
      auto [c, co] = detail::walkAnchor(0, parseNumber(attrText(pos, "x")).value_or(0) / 9525, colWidth);
      auto [r, ro] = detail::walkAnchor(0, parseNumber(attrText(pos, "y")).value_or(0) / 9525, rowHeight);
      fc = c, fco = co, fr = r, fro = ro;
    }
    json::object to;
    // Only a two-cell anchor uses the file's own end point; the others get one computed by walking
    // the picture's size from its start.
    if (auto br = child(anchor, "to"); br && kind == "twoCellAnchor") {
      fileAnchor["br"] = anchorPoint(br);
      to = {{"column", kit::numberValue(parseNumber(child(br, "col").text().get()).value_or(0))},
            {"columnOffset", kit::numberValue(parseNumber(child(br, "colOff").text().get()).value_or(0) / 9525)},
            {"row", kit::numberValue(parseNumber(child(br, "row").text().get()).value_or(0))},
            {"rowOffset", kit::numberValue(parseNumber(child(br, "rowOff").text().get()).value_or(0) / 9525)}};
    } else {
      auto [c, co] = detail::walkAnchor(fc, fco + width, colWidth);
      auto [r, ro] = detail::walkAnchor(fr, fro + height, rowHeight);
      to = {{"column", c}, {"columnOffset", kit::numberValue(co)}, {"row", r}, {"rowOffset", kit::numberValue(ro)}};
    }
    const auto editAs = attrText(anchor, "editAs");
    if (!editAs.empty()) fileAnchor["editAs"] = editAs;
    json::object from{{"column", fc}, {"columnOffset", kit::numberValue(fco)}, {"row", fr}, {"rowOffset", kit::numberValue(fro)}};
    json::object st{{"from", from}, {"to", to}, {"flipX", false}, {"flipY", false}, {"angle", 0}, {"skewX", 0}, {"skewY", 0}};
    const std::string id = "xlsx-img-" + sheet.id() + "-" + std::to_string(myIndex);
    // Anchor kinds map to "1" for two-cell, "0" for one-cell and "2" for absolute.
    std::string anchorType = "1";
    if (kind == "oneCellAnchor") anchorType = "0";
    else if (kind == "absoluteAnchor") anchorType = "2";
    json::object d{{"drawingId", id},
                   {"drawingType", 0},
                   {"imageSourceType", "URL"},
                   {"source", "data:" + mime + ";base64," + base64Encode(*bytes)},
                   {"sheetTransform", st},
                   {"axisAlignSheetTransform", st},
                   {"transform", json::object{{"left", 0}, {"top", 0}, {"width", kit::numberValue(width)},
                                              {"height", kit::numberValue(height)}, {"flipX", false}, {"flipY", false},
                                              {"angle", 0}, {"skewX", 0}, {"skewY", 0}}},
                   {"anchorType", anchorType}};
    drawings[id] = std::move(d);
    order.emplace_back(id);
    // fileAnchor keeps the file's own anchor values, unscaled. They are stored separately from the
    // computed transform.
    anchors[id] = std::move(fileAnchor);
  }
}

// Defined names that are plain range references (print areas and titles are
// read separately).
std::vector<std::pair<std::string, std::string>> readDefinedNames(const pugi::xml_node& workbook) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto dn : children(child(workbook, "definedNames"), "definedName")) {
    const std::string name = attrText(dn, "name");
    // Names starting with the _xlnm prefix are skipped here; print areas and titles are read
    // elsewhere.
    if (name.empty() || name.starts_with("_xlnm.") || name.starts_with("_xlnm")) continue;
    std::string text = dn.text().get();
    std::vector<std::string> refs;
    bool ok = true;
    std::size_t i = 0;
    bool inQuote = false;
    std::string cur;
    for (; i <= text.size(); ++i) {
      const char c = i < text.size() ? text[i] : ',';
      // Commas inside quoted sheet names do not split the text.
      if (c == '\'') inQuote = !inQuote;
      if (c == ',' && !inQuote) {
        std::string piece = cur;
        while (!piece.empty() && piece.front() == ' ') piece.erase(0, 1);
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        // One piece that parseA1 rejects drops the whole name, not just that piece.
        if (!kit::parseA1(piece)) ok = false;
        refs.push_back(piece);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    if (!ok || refs.empty()) continue;
    std::string joined;
    for (const auto& r : refs) {
      if (!joined.empty()) joined += ",";
      // Pieces are joined with plain commas and no spaces, so " A1 , B2 " comes out as "A1,B2".
      joined += r;
    }
    out.emplace_back(name, joined);
  }
  return out;
}

// Attributes of absent elements read as their defaults, as for present ones.
void fillPageSetupDefaults(json::object& p) {
  const std::pair<std::string_view, json::value> defaults[] = {
      {"orientation", "portrait"}, {"horizontalDpi", 4294967295LL}, {"verticalDpi", 4294967295LL},
      {"pageOrder", "downThenOver"}, {"blackAndWhite", false}, {"draft", false}, {"cellComments", "None"},
      {"errors", "displayed"}, {"scale", 100}, {"fitToWidth", 1}, {"fitToHeight", 1}, {"firstPageNumber", 1},
      {"useFirstPageNumber", false}, {"usePrinterDefaults", false}, {"copies", 1}, {"fitToPage", false},
      {"showRowColHeaders", false}, {"showGridLines", false}, {"horizontalCentered", false}, {"verticalCentered", false}};
  for (const auto& [k, v] : defaults) {
    // Keys already present, whether read from the file or set earlier, are kept.
    if (!p.contains(k)) p[k] = v;
  }
}

void addResource(kit::Workbook& book, std::string_view name, const json::value& data) {
  // The data is stored as serialized JSON text under the resource name.
  book.resources().push_back(json::object{{"name", name}, {"data", json::serialize(data)}});
}

}  // namespace

Expected<std::unique_ptr<kit::Workbook>> importXlsxWorkbook(std::string_view bytes) {
  try {
    IdCounter ids;
    auto zipR = ZipReader::open(bytes);
    if (!zipR) return zipR.error();
    // Reads the package in a fixed order: workbook part, styles and shared strings, print names,
    // then each worksheet, then workbook-wide resources. Any thrown failure is mapped to an error
    // by the catch clauses at the end.
    auto& zip = *zipR.value();
    auto wbInfo = readWorkbookInfo(zip);
    if (!wbInfo) return makeError("xlsx-no-workbook", std::string(texts::kMissingWorkbook), "workbook part or its relationships missing");
    pugi::xml_document wbDoc;
    if (!loadXml(wbDoc, wbInfo->xml)) return damaged(wbInfo->path, "workbook part is not well-formed XML");
    const auto wbRoot = wbDoc.document_element();

    auto book = std::make_unique<kit::Workbook>();
    book->setId(makeWorkbookId());
    book->setName(std::string(texts::kImportedName));

    StyleSheet styles;
    std::vector<kit::StrId> sst;
    for (const auto& r : wbInfo->rels) {
      if (relIs(r, "/styles")) {
        // A missing styles part leaves the default StyleSheet, whereas an unreadable
        // shared-strings part fails the import.
        if (auto xml = zip.read(r.target)) styles = parseStyles(*xml);
      } else if (relIs(r, "/sharedStrings")) {
        auto xml = zip.readChecked(r.target);
        if (!xml) return xml.error();
        sst = readSharedStrings(xml.value(), book->strings());
      }
    }

    // Print areas and titles are keyed by sheet position, the index that localSheetId refers to.
    const auto areas = printAreasByPosition(*wbInfo);
    // Print titles by sheet position.
    std::map<std::size_t, std::pair<std::string, std::string>> titles;
    for (auto dn : children(child(wbRoot, "definedNames"), "definedName")) {
      if (attrText(dn, "name") != "_xlnm.Print_Titles") continue;
      auto pos = parseNumber(attrText(dn, "localSheetId"));
      if (!pos) continue;
      std::string text = dn.text().get();
      auto& t = titles[static_cast<std::size_t>(*pos)];
      std::size_t i = 0;
      while (i <= text.size()) {
        auto comma = text.find(',', i);
        if (comma == std::string::npos) comma = text.size();
        std::string piece = text.substr(i, comma - i);
        // Each piece loses its sheet prefix, '$' and spaces, so "Sheet1!$1:$2" becomes "1:2".
        if (auto bang = piece.rfind('!'); bang != std::string::npos) piece = piece.substr(bang + 1);
        std::string clean;
        for (char c : piece) {
          if (c != '$' && c != ' ') clean.push_back(c);
        }
        // A piece starting with a digit is a row span and anything else a column span. A later
        // piece of the same kind replaces an earlier one.
        if (!clean.empty() && std::isdigit(static_cast<unsigned char>(clean[0]))) t.first = clean;
        else if (!clean.empty()) t.second = clean;
        i = comma + 1;
      }
    }

    json::object notes, validations, cfs, drawingsRes, passSheets;
    std::optional<json::object> firstPageSetup;
    std::map<std::string, std::string> sheetIdOfName;
    std::size_t position = 0;
    std::size_t cellBudget = kit::kMaxWorkbookCells;
    for (const auto& ref : wbInfo->sheets) {
      // The position advances for every sheet entry, worksheet or not, so it stays in step with
      // localSheetId.
      const std::size_t pos = position++;
      if (!ref.worksheet()) continue;
      std::string id = "sheet-" + ref.sheetId;
      while (book->sheetById(id)) id += "-b";
      kit::SheetConfig cfg;
      cfg.id = id;
      cfg.name = ref.name;
      cfg.hidden = ref.state.empty() || ref.state == "visible" ? 0 : 1;
      auto sheet = std::make_unique<kit::Worksheet>(std::move(cfg));
      auto& ws = book->insertSheet(std::move(sheet), book->sheetCount());
      sheetIdOfName[ref.name] = id;

      std::vector<Relationship> sheetRels;
      if (auto r = zip.read(relsPathOf(ref.path))) sheetRels = parseRels(*r, ref.path);
      SheetResult res;
      // The reader shares the cell budget with all sheets, so the workbook-wide limit applies
      // across the whole file.
      SheetReader reader(*book, ws, styles, sst, ids, wbInfo->date1904, cellBudget);
      {
        auto src = zip.stream(ref.path);
        if (!src) return src.error();
        // The worksheet is inflated ahead on another thread while the scanner tokenizes it.
        auto ahead = prefetch(std::move(src.value()));
        XmlScanner sc(ahead.get());
        try {
          reader.read(sc, res);
        } catch (const XmlError& e) {
          // XML errors inside a sheet are reported with that sheet's part path.
          return damaged(ref.path, e.what());
        }
      }
      // Invalid or overlapping merges are removed before dropCoveredCells, applyHyperlinks and
      // readNotes consult them.
      if (const auto n = kit::dropInvalidMerges(ws.merges())) {
        log::write("telvo-xlsx", ref.path + ": " + std::to_string(n) + " overlapping or invalid merged ranges dropped");
      }
      dropCoveredCells(ws);
      applyHyperlinks(*book, ws, reader.hyperlinks(), sheetRels);
      auto& wcfg = ws.config();
      std::int32_t lastRow = reader.maxRow(), lastCol = reader.maxCol();
      for (const auto& m : ws.merges()) {
        lastRow = std::max(lastRow, m.endRow);
        lastCol = std::max(lastCol, m.endColumn);
      }
      // The grid gets 100 spare rows and 10 spare columns past the last used cell or merge, at
      // least 1000 by 200, capped at the limits. A last row of 4999 gives 5100 rows, and a last
      // row of 10 gives 1000.
      wcfg.rowCount = std::min(std::max(lastRow + 1 + 100, 1000), kit::kMaxRows);
      wcfg.columnCount = std::min(std::max(lastCol + 1 + 10, 200), kit::kMaxColumns);

      json::object sheetNotes;
      json::object pictures, anchors;
      json::array order;
      for (const auto& r : sheetRels) {
        if (r.external) continue;
        if (relIs(r, "/comments")) readNotes(zip, r.target, ws, sheetNotes);
        else if (relIs(r, "/drawing") && r.id == res.drawingRid) readPictures(zip, r.target, ws, pictures, order, anchors);
      }
      if (!sheetNotes.empty()) notes[id] = std::move(sheetNotes);
      if (!res.validations.empty()) validations[id] = std::move(res.validations);
      if (!res.conditionalFormats.empty()) cfs[id] = std::move(res.conditionalFormats);
      if (!pictures.empty()) drawingsRes[id] = json::object{{"data", std::move(pictures)}, {"order", std::move(order)}};

      // File page setup as read, with every print area and the print titles.
      SheetPrintParts parts;
      if (auto a = areas.find(pos); a != areas.end()) parts.printAreas = a->second;
      parts.rowBreaks = res.tail.rowBreaks;
      parts.colBreaks = res.tail.colBreaks;
      if (!res.tail.legacyDrawingHF.empty()) parts.hf = readHfPictures(zip, ref.path, res.tail.legacyDrawingHF);
      auto& ps = res.pageSetup;
      if (auto t = titles.find(pos); t != titles.end()) {
        if (!t->second.first.empty()) ps["printTitlesRow"] = t->second.first;
        if (!t->second.second.empty()) ps["printTitlesColumn"] = t->second.second;
      }
      // Defaults are filled after the titles are added, so every sheet's entry carries the full
      // set of page keys.
      fillPageSetupDefaults(ps);
      auto entry = makePassthroughSheetEntry(ps.empty() ? nullptr : &ps, res.hasHeaderFooter ? &res.headerFooter : nullptr, &parts);
      // The page setup of the first worksheet alone becomes the workbook-wide page-setup resource.
      if (!firstPageSetup) {
        const json::object* psEntry = entry && entry->contains("pageSetup") ? &entry->at("pageSetup").get_object() : nullptr;
        const json::object* hfEntry = entry && entry->contains("headerFooter") ? &entry->at("headerFooter").get_object() : nullptr;
        firstPageSetup = normalisePageSetup(psEntry, hfEntry);
      }
      if (!anchors.empty()) {
        if (!entry) entry = json::object{};
        (*entry)["images"] = std::move(anchors);
      }
      // Sheets that yield no passthrough entry are left out of the record.
      if (entry) passSheets[id] = std::move(*entry);
    }

    // Default font into every sheet's default style.
    if (auto font = readDefaultFont(bytes); font && (font->name != "Arial" || font->size != 11)) {
      json::object ds;
      if (font->name != "Arial") ds["ff"] = font->name;
      if (font->size != 11) ds["fs"] = kit::numberValue(font->size);
      for (std::size_t i = 0; i < book->sheetCount(); ++i) book->sheetAt(i).config().defaultStyle = ds;
    }

    if (!notes.empty()) addResource(*book, "SHEET_NOTE_PLUGIN", notes);
    json::object names;
    for (const auto& [name, refs] : readDefinedNames(wbRoot)) {
      const auto id = ids.next("dn");
      // Every defined name is stored with workbook scope.
      names[id] = json::object{{"id", id}, {"name", name}, {"formulaOrRefString", refs}, {"localSheetId", "AllDefaultWorkbook"}};
    }
    if (!names.empty()) addResource(*book, "SHEET_DEFINED_NAME_PLUGIN", names);
    if (!validations.empty()) addResource(*book, "SHEET_DATA_VALIDATION_PLUGIN", validations);
    if (!cfs.empty()) addResource(*book, "SHEET_CONDITIONAL_FORMATTING_PLUGIN", cfs);
    if (firstPageSetup) addResource(*book, kPageSetupResource, *firstPageSetup);

    json::object record{{"v", 1}, {"sheets", std::move(passSheets)}};
    std::optional<json::object> workbookEntry;
    if (auto extras = readPackageExtras(bytes); extras && extras.value()) {
      json::object w = std::move(*extras.value());
      // Code names keyed by sheet name are rekeyed to the new sheet ids. Names of unknown sheets
      // are dropped, and the key is removed if none remain.
      if (auto* names2 = w.if_contains("sheetCodeNames"); names2 && names2->is_object()) {
        json::object byId;
        for (const auto& kv : names2->get_object()) {
          if (auto it = sheetIdOfName.find(std::string(kv.key())); it != sheetIdOfName.end()) byId[it->second] = kv.value();
        }
        if (byId.empty()) w.erase("sheetCodeNames");
        else w["sheetCodeNames"] = std::move(byId);
      }
      if (!w.empty()) workbookEntry = std::move(w);
    }
    // A failure while capturing pivot parts is logged and the import goes on without them.
    try {
      if (auto pivot = capturePivotParts(bytes, sheetIdOfName)) {
        if (!workbookEntry) workbookEntry = json::object{};
        (*workbookEntry)["pivot"] = std::move(*pivot);
      }
    } catch (const std::exception& e) {
      log::write("telvo-xlsx", std::string(texts::kPivotWarning) + ": " + e.what());
    }
    if (workbookEntry) record["workbook"] = std::move(*workbookEntry);
    // The passthrough resource is added only when there is sheet or workbook data to carry.
    if (!record["sheets"].get_object().empty() || record.contains("workbook")) addResource(*book, kPassthroughResource, record);
    if (!drawingsRes.empty()) addResource(*book, "SHEET_DRAWING_PLUGIN", drawingsRes);
    return book;
  } catch (const XmlError& e) {
    // Catch order matters: TooManyCells must come before its base TooLarge, and the general
    // std::exception catch comes last.
    return damaged("XML", e.what());
  } catch (const TooManyCells& e) {
    return makeError("too-many-cells", "", e.what());
  } catch (const TooLarge& e) {
    return makeError("xlsx-too-large", std::string(texts::kTooLarge), e.what());
  } catch (const std::bad_alloc&) {
    return makeError("xlsx-too-large", std::string(texts::kTooLarge), "allocation failed");
  } catch (const std::exception& e) {
    return damaged("", e.what());
  }
}

Expected<json::object> importXlsx(std::string_view bytes) {
  // Imports to a kit workbook, then returns its snapshot JSON. Import errors pass through
  // unchanged.
  auto book = importXlsxWorkbook(bytes);
  if (!book) return book.error();
  return kit::writeSnapshot(*book.value());
}

}  // namespace telvo::excel
