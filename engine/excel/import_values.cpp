// Import helpers: errors that name a damaged part, reference and number
// parsers, and the shared-string part.

#include "base/utf8.hpp"
#include "excel/import_detail.hpp"
#include "excel/limits.hpp"
#include "excel/texts.hpp"

#include <charconv>
#include <cmath>

namespace telvo::excel::detail {

// The message joins the part, the problem and the byte offset, while the part and offset are also
// kept as fields so `damagedPart` can build its own user text from them.
XmlPartError::XmlPartError(std::string p, std::uint64_t at, const std::string& problem)
    : std::runtime_error(p + ": " + problem + " at byte " + std::to_string(at)), part(std::move(p)), offset(at) {}

// Every damaged-file error shares the code "xlsx-damaged". The user text is `kDamaged` followed
// directly by `what`, with no separator added here.
Error damaged(std::string_view what, std::string detail) {
  return makeError("xlsx-damaged", std::string(texts::kDamaged) + std::string(what), std::move(detail));
}

// The user text names the part and its byte offset, and the full exception message becomes the
// detail.
Error damagedPart(const XmlPartError& e) {
  return damaged(e.part + " (" + std::string(texts::kAtByte) + " " + std::to_string(e.offset) + ")", e.what());
}

void loadPart(pugi::xml_document& doc, std::string_view xml, std::string_view part) {
  XmlProblem problem;
  // A failed load becomes an `XmlPartError`, so a caller further up can report which part broke
  // and where.
  if (!loadXml(doc, xml, problem)) throw XmlPartError(std::string(part), problem.offset, problem.what);
}

// Turns "$B$12" into zero-based row 11, column 1. Letters may be lower case, each '$' is optional,
// and any character after the digits fails. Letters count in base 26 with A=1, so "AB" is
// 1*26+2=28, giving column 27. Both totals are checked against the limits inside their loops, so
// long inputs never overflow.
bool parseCellRef(std::string_view r, std::int32_t& row, std::int32_t& col) {
  std::size_t i = 0;
  std::int64_t c = 0;
  if (i < r.size() && r[i] == '$') ++i;
  const auto c0 = i;
  while (i < r.size()) {
    char ch = r[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + (ch - 'A' + 1);
    if (c > kit::kMaxColumns) return false;
    ++i;
  }
  // At least one column letter is required.
  if (i == c0) return false;
  if (i < r.size() && r[i] == '$') ++i;
  std::int64_t n = 0;
  const auto d0 = i;
  for (; i < r.size(); ++i) {
    if (r[i] < '0' || r[i] > '9') return false;
    n = n * 10 + (r[i] - '0');
    if (n > kit::kMaxRows) return false;
  }
  // Rejects a missing row number and row 0, as in "A0".
  if (i == d0 || n < 1) return false;
  row = static_cast<std::int32_t>(n - 1);
  col = static_cast<std::int32_t>(c - 1);
  return true;
}

// Without a colon, `substr(0, npos)` is the whole text, which gives a one-cell range.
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
  // Rows and columns are swapped independently, so "C3:A1" and "A3:C1" both become A1:C3.
  if (r.endRow < r.startRow) std::swap(r.endRow, r.startRow);
  if (r.endColumn < r.startColumn) std::swap(r.endColumn, r.startColumn);
  return r;
}

// Any run of space, tab, CR or LF separates pieces, and no empty pieces are produced. The views
// point into `s`, so `s` must outlive the result.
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

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Moving January and February to the end of the previous year puts the leap day last. For
  // 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

// Short plain decimals ("-1234.56") take an exact fast path: an integer below
// 2^53 divided by an exact power of ten is correctly rounded; everything else
// goes through from_chars.
bool parseDecimal(std::string_view s, double& out) {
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
      // The fast path accepts at most 15 digits, so `m` stays below 10^15 < 2^53 and `frac`
      // indexes `kPow10`. The break leaves `i` short of the end, which forces the slow path.
      if (++digits > 15) break;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  // The fast path needs the whole string consumed and at least one digit, so "", "-" and "." fall
  // through.
  if (i == s.size() && digits > 0) {
    const double v = static_cast<double>(m) / kPow10[frac];
    out = neg ? -v : v;
    return true;
  }
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && (*b == ' ' || *b == '+')) ++b;
  auto [p, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && p == e && std::isfinite(out);
}

// Parses "YYYY-MM-DD" with an optional "Thh:mm[:ss.fff]" (a space may replace the 'T') into a day
// serial that puts 1970-01-01 at 25569. For example, "1970-01-02T12:00" gives 1 + 25569 + 0.5 =
// 25570.5.
std::optional<double> isoSerial(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double sec = 0;
  auto num = [&](std::size_t at, std::size_t len, int& out) {
    if (at + len > s.size()) return false;
    auto [p, ec] = std::from_chars(s.data() + at, s.data() + at + len, out);
    return ec == std::errc() && p == s.data() + at + len;
  };
  if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d)) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  if (s.size() >= 16 && (s[10] == 'T' || s[10] == ' ')) {
    if (!num(11, 2, h) || s[13] != ':' || !num(14, 2, mi)) return std::nullopt;
    if (s.size() >= 19 && s[16] == ':') {
      std::size_t e = 17;
      while (e < s.size() && (std::isdigit(static_cast<unsigned char>(s[e])) || s[e] == '.')) ++e;
      // Seconds that `parseNumber` cannot read count as zero.
      sec = parseNumber(s.substr(17, e - 17)).value_or(0);
    }
  }
  const double days = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)));
  return days + 25569 + (h * 3600 + mi * 60 + sec) / 86400.0;
}

namespace {

// Each `si` as one text (runs joined, phonetic runs skipped).
std::vector<kit::StrId> scanSharedStrings(XmlScanner& sc, kit::StringPool& pool) {
  // Each closing `si` interns its collected text, so the index into `out` is the shared-string
  // index. Text inside `rPh` is skipped, and a self-closing `t` adds nothing.
  std::vector<kit::StrId> out;
  std::string text;
  int siDepth = -1, rphDepth = -1;
  bool inT = false;
  for (;;) {
    const auto t = sc.next();
    if (t == XmlToken::Eof) break;
    if (t == XmlToken::Start) {
      const auto n = localName(sc.name());
      if (n == "si") {
        siDepth = sc.depth();
        text.clear();
      } else if (n == "rPh") {
        rphDepth = sc.depth();
      } else if (n == "t" && siDepth >= 0 && rphDepth < 0) {
        inT = !sc.selfClosing();
      }
    } else if (t == XmlToken::End) {
      const auto n = localName(sc.name());
      if (n == "t") inT = false;
      else if (n == "rPh") rphDepth = -1;
      else if (n == "si" && siDepth >= 0) {
        // Checked before the push, so at most `kMaxSharedStrings` entries are kept.
        if (out.size() >= limits::kMaxSharedStrings) throw XmlError("too many shared strings");
        out.push_back(pool.intern(text));
        siDepth = -1;
      }
    } else if (t == XmlToken::Text && inT) {
      // CDATA is taken raw with UTF-8 repair, while other text has its entities unescaped.
      if (sc.isCdata()) utf8::appendRepaired(text, sc.text());
      else appendUnescaped(text, sc.text());
    }
  }
  return out;
}

}  // namespace

std::vector<kit::StrId> readSharedStrings(std::string_view xml, std::string_view part, kit::StringPool& pool) {
  XmlScanner sc(xml);
  try {
    return scanSharedStrings(sc, pool);
  } catch (const XmlError& e) {
    // The scanner's offset at failure locates the error within the named part.
    throw XmlPartError(std::string(part), sc.offset(), e.what());
  }
}

}  // namespace telvo::excel::detail
