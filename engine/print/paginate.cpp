/*
 * Cuts one sheet's print model into pages. It first picks the areas to print: an explicit area,
 * else the setup's print areas, else the whole used extent, with hidden rows and columns dropped.
 * Each area's visible rows and columns are split into chunks that fill the printable size at a
 * chosen scale. That scale is the setup's percentage, or, when fit-to-width or fit-to-height is
 * set, the result of a bisection that keeps page counts within those limits; manual breaks are
 * ignored in that case. Pages come out per area in the chosen order with titles attached, and
 * comment pages may follow. pageBreakLayout and planPrint both build on paginate.
 */
#include "print/paginate.hpp"

#include "excel/page_setup.hpp"
#include "kit/json_util.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace telvo::print {

namespace {

// Pixels per inch; printableArea converts inches to pixels with it.
constexpr double kPx = 96;
// Pixel room taken by row and column headings when printHeadings is on; it comes off the column
// room (width) and the row room (height) and is not scaled.
constexpr double kHeadingWidth = 36, kHeadingHeight = 18;

// Drops everything up to the last '!' and then every '$' and space, so "Sheet1!$B$2 : C9" becomes
// "B2:C9".
std::string cleanRef(std::string_view text) {
  if (auto bang = text.rfind('!'); bang != std::string_view::npos) text.remove_prefix(bang + 1);
  std::string out;
  for (char c : text) {
    if (c != '$' && !std::isspace(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// Column letters (1 to 3) then a row number from 1; the whole text must be used.
std::optional<std::pair<std::int32_t, std::int32_t>> parseCell(std::string_view s) {
  std::size_t i = 0;
  std::int64_t col = 0;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) {
    // Letters count in bijective base 26: "AB" gives 1*26+2 = 28, returned below as 0-based 27.
    col = col * 26 + (std::toupper(static_cast<unsigned char>(s[i])) - 'A' + 1);
    ++i;
  }
  // Rejects text with no letters, with more than three letters, or with letters and no row digits.
  if (i == 0 || i > 3 || i == s.size()) return std::nullopt;
  std::int64_t row = 0;
  for (std::size_t j = i; j < s.size(); ++j) {
    // At most eight digits are read, so row cannot overflow before the range check.
    if (!std::isdigit(static_cast<unsigned char>(s[j])) || j - i > 7) return std::nullopt;
    row = row * 10 + (s[j] - '0');
  }
  if (row < 1 || row > kit::kMaxRows || col > kit::kMaxColumns) return std::nullopt;
  return std::pair{static_cast<std::int32_t>(row - 1), static_cast<std::int32_t>(col - 1)};
}

// A bare 1-based row number of up to eight digits, returned 0-based.
std::optional<std::int32_t> parseRowNumber(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > kit::kMaxRows) return std::nullopt;
  return static_cast<std::int32_t>(v - 1);
}

// Letters only, up to three, returned as a 0-based column.
std::optional<std::int32_t> parseColumnLetters(std::string_view s) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
  }
  if (v > kit::kMaxColumns) return std::nullopt;
  return static_cast<std::int32_t>(v - 1);
}

// Parses "a" or "a:b" with `one` and orders the ends, so "3:1" gives (0, 2); without a colon,
// substr(0, npos) takes the whole text and both ends are the same.
template <typename F>
std::optional<std::pair<std::int32_t, std::int32_t>> parseSpan(std::string_view text, F one) {
  const std::string s = cleanRef(text);
  const auto colon = s.find(':');
  auto a = one(std::string_view(s).substr(0, colon));
  if (!a) return std::nullopt;
  auto b = colon == std::string::npos ? a : one(std::string_view(s).substr(colon + 1));
  if (!b) return std::nullopt;
  return std::pair{std::min(*a, *b), std::max(*a, *b)};
}

// The number under key, or fallback when the key is missing or holds a non-number.
double numberField(const json::object& o, std::string_view key, double fallback) {
  const auto* v = o.if_contains(key);
  return v && v->is_number() ? v->to_number<double>() : fallback;
}

// True only for a stored boolean true; a missing key, a number or a string all give false.
bool flag(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

// Numeric entries are truncated to int, then sorted and deduplicated; entries that are not numbers
// are skipped.
std::vector<std::int32_t> indexList(const json::object& o, std::string_view key) {
  std::vector<std::int32_t> out;
  const auto* v = o.if_contains(key);
  if (!v || !v->is_array()) return out;
  for (const auto& x : v->get_array()) {
    if (x.is_number()) out.push_back(static_cast<std::int32_t>(x.to_number<double>()));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

using Chunks = std::vector<std::vector<std::int32_t>>;

// Greedy packing in index order. A new chunk starts at a manual break or when the next item would
// pass the limit. An item larger than the room still gets a chunk of its own, because a break
// needs a non-empty chunk. Example: room 100, titles totalling 20, items of 30 past the titles:
// the limit is 80, two items fit (60), and the third (90) opens a new chunk.
template <typename Size>
Chunks chunk(const std::vector<std::int32_t>& items, Size size, double room, const std::vector<std::int32_t>& titles,
             const std::set<std::int32_t>& breaks) {
  const std::int32_t last = titles.empty() ? -1 : titles.back();
  double titleSize = 0;
  for (auto t : titles) titleSize += size(t);
  Chunks out;
  std::vector<std::int32_t> cur;
  double used = 0, limit = room;
  for (auto item : items) {
    const double s = size(item);
    if (!cur.empty() && (breaks.count(item) || used + s > limit)) {
      out.push_back(std::move(cur));
      cur.clear();
      used = 0;
    }
    // The limit is fixed when a chunk opens. Chunks starting past the last title lose the titles'
    // size, matching the rule in addPage that repeats titles only on such pages.
    if (cur.empty()) limit = item > last && !titles.empty() ? room - titleSize : room;
    cur.push_back(item);
    used += s;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// An area with its visible rows and columns in ascending order; the note lookup below
// binary-searches them.
struct AreaAxes {
  kit::CellRange rect;
  std::vector<std::int32_t> rows, cols;
};

struct Cut {
  std::vector<std::pair<Chunks, Chunks>> areas;  // row chunks, column chunks
};

// Truncates to three decimals; the 1e-9 keeps a product like 699.9999 from 0.7*1000 from dropping
// to 0.699.
double floor3(double x) { return std::floor(x * 1000 + 1e-9) / 1000; }

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx).
std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Splits on '\n' and trims one trailing '\r'; empty text yields one empty line, and a trailing
// newline yields a final empty line.
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '\n') {
      auto line = s.substr(start, i - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      out.push_back(line);
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

std::optional<kit::CellRange> parseAreaRef(std::string_view text) {
  const std::string s = cleanRef(text);
  const auto colon = s.find(':');
  auto a = parseCell(std::string_view(s).substr(0, colon));
  if (!a) return std::nullopt;
  auto b = colon == std::string::npos ? a : parseCell(std::string_view(s).substr(colon + 1));
  if (!b) return std::nullopt;
  return kit::CellRange{std::min(a->first, b->first), std::min(a->second, b->second), std::max(a->first, b->first),
                        std::max(a->second, b->second)};
}

// A missing printArea gives no areas; pieces that do not parse are skipped.
std::vector<kit::CellRange> printAreasOf(const json::object& setup) {
  std::vector<kit::CellRange> out;
  auto text = kit::stringField(setup, "printArea");
  if (!text) return out;
  for (const auto& piece : excel::splitPrintAreas(*text)) {
    if (auto r = parseAreaRef(piece)) out.push_back(*r);
  }
  return out;
}

std::optional<std::pair<std::int32_t, std::int32_t>> parseTitleRows(std::string_view text) { return parseSpan(text, parseRowNumber); }

std::optional<std::pair<std::int32_t, std::int32_t>> parseTitleColumns(std::string_view text) {
  return parseSpan(text, parseColumnLetters);
}

// Both margins come off each side, with a floor of half an inch, then converted at 96 px per inch.
std::pair<double, double> printableArea(const json::object& setup) {
  const auto [w, h] = excel::paperInches(setup);
  const auto m = excel::marginsOf(setup);
  return {std::max(0.5, w - m.left - m.right) * kPx, std::max(0.5, h - m.top - m.bottom) * kPx};
}

Pagination paginate(const PrintSheetModel& model, const json::object& setup, const PaginateOptions& options) {
  Pagination out;
  std::tie(out.paperWidth, out.paperHeight) = excel::paperInches(setup);
  std::vector<kit::CellRange> rects;
  // An explicit area wins even when ignorePrintArea is set.
  if (options.area) rects.push_back(*options.area);
  else if (!options.ignorePrintArea) rects = printAreasOf(setup);
  // Falls back to the used extent; a model with no content (lastRow -1) gets no areas and so no
  // pages.
  if (rects.empty() && model.lastRow >= 0 && model.lastCol >= 0) rects.push_back({0, 0, model.lastRow, model.lastCol});

  std::vector<AreaAxes> areas;
  for (const auto& r : rects) {
    AreaAxes a{r, {}, {}};
    for (auto i = r.startRow; i <= r.endRow; ++i) {
      if (!model.hiddenRows.count(i)) a.rows.push_back(i);
    }
    for (auto i = r.startColumn; i <= r.endColumn; ++i) {
      if (!model.hiddenCols.count(i)) a.cols.push_back(i);
    }
    // Areas whose rows or columns are all hidden are dropped, so out.areas lists only areas that
    // produce pages.
    if (!a.rows.empty() && !a.cols.empty()) {
      out.areas.push_back(r);
      areas.push_back(std::move(a));
    }
  }
  if (areas.empty()) return out;

  // Title rows and columns skip hidden indexes; they need not lie inside any print area.
  std::vector<std::int32_t> titleRows, titleCols;
  if (auto t = kit::stringField(setup, "printTitleRows"); t && !t->empty()) {
    if (auto span = parseTitleRows(*t)) {
      for (auto i = span->first; i <= span->second; ++i) {
        if (!model.hiddenRows.count(i)) titleRows.push_back(i);
      }
    }
  }
  if (auto t = kit::stringField(setup, "printTitleColumns"); t && !t->empty()) {
    if (auto span = parseTitleColumns(*t)) {
      for (auto i = span->first; i <= span->second; ++i) {
        if (!model.hiddenCols.count(i)) titleCols.push_back(i);
      }
    }
  }

  auto [width, height] = printableArea(setup);
  const bool headings = flag(setup, "printHeadings");
  const double hw = headings ? kHeadingWidth : 0, hh = headings ? kHeadingHeight : 0;
  const double fitW = numberField(setup, "fitToWidth", 0), fitH = numberField(setup, "fitToHeight", 0);
  const bool fitted = fitW > 0 || fitH > 0;
  std::set<std::int32_t> rowBreaks, colBreaks;
  // Manual breaks apply only without fitting, so manualRows and manualCols come back empty when
  // fitting is on.
  if (!fitted) {
    for (auto b : indexList(setup, "rowBreaks")) rowBreaks.insert(b);
    for (auto b : indexList(setup, "colBreaks")) colBreaks.insert(b);
  }
  out.manualRows.assign(rowBreaks.begin(), rowBreaks.end());
  out.manualCols.assign(colBreaks.begin(), colBreaks.end());

  auto colSize = [&](std::int32_t c) { return model.colWidth(c); };
  auto rowSize = [&](std::int32_t r) { return model.rowHeight(r); };
  // At scale s, the room in sheet pixels is the printable size divided by s, less the unscaled
  // headings. Example: height 960 at 0.5 gives 1920 - 18 = 1902 with headings.
  auto cutAt = [&](double s) {
    Cut cut;
    for (const auto& a : areas) {
      cut.areas.emplace_back(chunk(a.rows, rowSize, height / s - hh, titleRows, rowBreaks),
                             chunk(a.cols, colSize, width / s - hw, titleCols, colBreaks));
    }
    return cut;
  };
  // Every area must stay within fitW pages across and fitH pages down; a limit of 0 leaves that
  // axis free.
  auto fits = [&](const Cut& cut) {
    for (const auto& [rows, cols] : cut.areas) {
      if (fitW > 0 && static_cast<double>(cols.size()) > fitW) return false;
      if (fitH > 0 && static_cast<double>(rows.size()) > fitH) return false;
    }
    return true;
  };

  double scale = 1;
  Cut cut;
  if (!fitted) {
    // The setup's percentage, default 100, is clamped to 10%–400% and truncated to three decimals.
    scale = floor3(std::clamp(numberField(setup, "scale", 100) / 100, 0.1, 4.0));
    cut = cutAt(scale);
  } else {
    // 100% is tried first, so fitting only ever shrinks.
    cut = cutAt(1);
    if (!fits(cut)) {
      // Bisection keeps hi as a scale known not to fit; lo starts at 0.1 unchecked, so 0.1 is the
      // result when even that overflows. It stops after 18 halvings or once the gap is under
      // 0.0005.
      double lo = 0.1, hi = 1;
      Cut loCut = cutAt(lo);
      for (int i = 0; i < 18 && hi - lo >= 0.0005; ++i) {
        const double mid = (lo + hi) / 2;
        Cut c = cutAt(mid);
        if (fits(c)) {
          lo = mid;
          loCut = std::move(c);
        } else {
          hi = mid;
        }
      }
      scale = floor3(lo);
      // The cut is redone when truncation changed lo, so the pages match the reported scale.
      cut = scale != lo ? cutAt(scale) : std::move(loCut);
    }
  }
  out.scale = scale;

  // "overThenDown" walks columns within each row band; any other value walks rows within each
  // column band.
  const bool across = kit::stringField(setup, "pageOrder").value_or("") == "overThenDown";
  const std::int32_t lastTitleRow = titleRows.empty() ? -1 : titleRows.back();
  const std::int32_t lastTitleCol = titleCols.empty() ? -1 : titleCols.back();
  // Titles are attached only when the page starts past the last title index; pages that begin at
  // or before it already hold those rows or columns.
  auto addPage = [&](const std::vector<std::int32_t>& rows, const std::vector<std::int32_t>& cols) {
    Page p;
    p.sheetId = model.id;
    p.rows = rows;
    p.cols = cols;
    if (!titleRows.empty() && rows.front() > lastTitleRow) p.titleRows = titleRows;
    if (!titleCols.empty() && cols.front() > lastTitleCol) p.titleCols = titleCols;
    out.pages.push_back(std::move(p));
  };
  for (const auto& [rowChunks, colChunks] : cut.areas) {
    if (across) {
      for (const auto& r : rowChunks) {
        for (const auto& c : colChunks) addPage(r, c);
      }
    } else {
      for (const auto& c : colChunks) {
        for (const auto& r : rowChunks) addPage(r, c);
      }
    }
  }

  // Comments after the sheet's pages.
  if (kit::stringField(setup, "comments").value_or("") == "atEnd" && !model.notes.empty()) {
    // A note is listed only when its cell is a visible row and column of some area; the break
    // keeps overlapping areas from listing it twice.
    std::vector<const PrintNote*> listed;
    for (const auto& n : model.notes) {
      for (const auto& a : areas) {
        if (std::binary_search(a.rows.begin(), a.rows.end(), n.row) && std::binary_search(a.cols.begin(), a.cols.end(), n.col)) {
          listed.push_back(&n);
          break;
        }
      }
    }
    std::sort(listed.begin(), listed.end(), [](const PrintNote* a, const PrintNote* b) {
      return a->row != b->row ? a->row < b->row : a->col < b->col;
    });
    // Estimated characters per printed line, at least 20; width 672 gives floor(592 / 6.5) = 91.
    const double perLine = std::max(20.0, std::floor((width - 80) / 6.5));
    std::vector<NoteEntry> current;
    double used = 0;
    auto flush = [&] {
      Page p;
      p.sheetId = model.id;
      p.notes = std::move(current);
      out.pages.push_back(std::move(p));
      current.clear();
      used = 0;
    };
    for (const auto* n : listed) {
      double lines = 0;
      // Each source line takes at least one printed line and wraps by code points: 200 at 91 per
      // line gives 3.
      for (auto line : splitLines(n->text)) lines += std::max(1.0, std::ceil(static_cast<double>(codePoints(line)) / perLine));
      // Three lines need (3 + 1) * 16 + 8 = 72 pixels.
      const double need = (lines + 1) * 16 + 8;
      // A page is flushed when the next note would overflow it; the first note on a page is always
      // placed, however tall.
      if (!current.empty() && used + need > height) flush();
      // The reference joins the column letters and the 1-based row, as in "B3".
      current.push_back({kit::columnLetters(n->col) + std::to_string(n->row + 1), n->text});
      used += need;
    }
    if (!current.empty()) flush();
  }
  return out;
}

// Reruns paginate with default options, drops comment pages, and collects the distinct first row
// and first column of each page. A start is flagged manual when a manual break sits at that index.
PageBreakLayout pageBreakLayout(const PrintSheetModel& model, const json::object& setup) {
  auto p = paginate(model, setup);
  PageBreakLayout out;
  out.areas = p.areas;
  const std::set<std::int32_t> manualRows(p.manualRows.begin(), p.manualRows.end());
  const std::set<std::int32_t> manualCols(p.manualCols.begin(), p.manualCols.end());
  std::set<std::int32_t> rows, cols;
  for (auto& page : p.pages) {
    if (page.notes) continue;
    if (!page.rows.empty()) rows.insert(page.rows.front());
    if (!page.cols.empty()) cols.insert(page.cols.front());
    out.pages.push_back(std::move(page));
  }
  for (auto r : rows) out.rowStarts.push_back({r, manualRows.count(r) > 0});
  for (auto c : cols) out.colStarts.push_back({c, manualCols.count(c) > 0});
  out.manualRows = std::move(p.manualRows);
  out.manualCols = std::move(p.manualCols);
  return out;
}

// Numbering runs on across sheets. A numeric firstPageNumber restarts it for that sheet, and
// `last` moves only for sheets that produced pages. Example: sheet one has 3 pages, so sheet two
// starts at 4, or at 10, 11, … when it sets 10.
std::vector<PlanEntry> planPrint(const PrintSources& sources, Scope scope,
                                 const std::function<json::object(const std::string& sheetId)>& setupOf, bool ignorePrintArea) {
  std::vector<PlanEntry> plan;
  int last = 0;
  for (const auto& model : sources.models) {
    json::object setup = setupOf(model.id);
    PaginateOptions options;
    // The same selection range is applied to every model.
    if (scope == Scope::Selection) options.area = sources.selection;
    options.ignorePrintArea = ignorePrintArea;
    auto p = paginate(model, setup, options);
    const auto* first = setup.if_contains("firstPageNumber");
    int number = first && first->is_number() ? static_cast<int>(first->to_number<double>()) : last + 1;
    auto pics = sources.pictures.find(model.id);
    int index = 0;
    for (auto& page : p.pages) {
      PlanEntry e;
      e.page = std::move(page);
      // model and pictures point into `sources`, which must outlive the plan; setup is copied into
      // every entry.
      e.model = &model;
      e.setup = setup;
      e.scale = p.scale;
      e.number = number++;
      e.pageInSheet = index++;
      e.pictures = pics == sources.pictures.end() ? nullptr : &pics->second;
      plan.push_back(std::move(e));
    }
    if (!p.pages.empty()) last = number - 1;
  }
  return plan;
}

}  // namespace telvo::print
