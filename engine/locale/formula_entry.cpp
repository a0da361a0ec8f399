/*
 * Rewrites formulas typed the Turkish way into the form the engine reads, and gives a formula cell
 * a date format taken from the one date cell it refers to. convertFormulaEntry converts
 * separators, then logical words, and relexes only when something changed, to fix function and
 * reference case. applyFormulaEntry runs as a cell edit interceptor: it converts, then merges an
 * inherited date pattern unless the cell already has a pattern. installFormulaEntry registers the
 * interceptor and a define-name hook that converts the same way, and returns one subscription that
 * disposes both.
 */
#include "locale/formula_entry.hpp"

#include "kit/formula/lexer.hpp"
#include "kit/json_util.hpp"
#include "kit/numfmt/pattern_info.hpp"
#include "kit/types.hpp"
#include "locale/text_case.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>
#include <set>
#include <vector>

namespace telvo::locale {
namespace {

namespace json = boost::json;
namespace formula = kit::formula;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The code point at byte `p` (negative when malformed); `next` gets the following offset.
UChar32 codePointAt(std::string_view s, std::size_t p, std::size_t* next = nullptr) {
  auto i = static_cast<std::int32_t>(p);
  UChar32 c = 0;
  // ICU's U8_NEXT advances i past the code point and yields a negative value for malformed bytes.
  U8_NEXT(s.data(), i, static_cast<std::int32_t>(s.size()), c);
  if (next) *next = static_cast<std::size_t>(i);
  return c;
}

bool isLetter(UChar32 c) { return c > 0 && u_isalpha(c); }

// The code point that ends just before byte `p`, or 0 at the start.
UChar32 codePointBefore(std::string_view s, std::size_t p) {
  if (p == 0) return 0;
  auto i = static_cast<std::int32_t>(p);
  UChar32 c = 0;
  U8_PREV(s.data(), 0, i, c);
  return c;
}

// Whether a number or a name starting at `p` is really the tail of something
// else (A1, x_1, $1, 1.5, Sayfa!…).
bool continuesToken(std::string_view s, std::size_t p, bool bangToo) {
  // A digit after "A" is the tail of A1, a digit after "x_" is part of a name, and with bangToo a
  // name after "Sheet!" is part of a reference.
  UChar32 c = codePointBefore(s, p);
  if (c <= 0) return false;
  if (isLetter(c)) return true;
  return (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '.' || (bangToo && c == '!');
}

struct Segment {
  std::size_t begin = 0;
  std::size_t end = 0;
  // False marks a literal: a quoted string, a sheet name or an array constant.
  bool code = true;
};

// Code segments alternate with literals: quoted strings and sheet names (a
// doubled quote escapes, an unclosed one runs to the end) and array constants.
std::vector<Segment> splitSegments(std::string_view s) {
  std::vector<Segment> out;
  std::size_t codeStart = 0;
  std::size_t i = 0;
  auto closeCode = [&](std::size_t at) {
    if (at > codeStart) out.push_back({codeStart, at, true});
  };
  while (i < s.size()) {
    char c = s[i];
    std::size_t end = i;
    if (c == '"' || c == '\'') {
      end = s.size();
      for (std::size_t j = i + 1; j < s.size(); ++j) {
        if (s[j] != c) continue;
        // A doubled quote is an escape, so 'a''b' stays one literal.
        if (j + 1 < s.size() && s[j + 1] == c) {
          ++j;
          continue;
        }
        end = j + 1;
        break;
      }
    } else if (c == '{') {
      std::size_t close = s.find('}', i);
      end = close == std::string_view::npos ? s.size() : close + 1;
    } else {
      ++i;
      continue;
    }
    // Emits the code run that precedes this literal.
    closeCode(i);
    out.push_back({i, end, false});
    i = codeStart = end;
  }
  closeCode(s.size());
  return out;
}

// Step one: Turkish separators. Returns the input when it is not read the Turkish way.
std::string convertSeparators(std::string_view s) {
  const auto segments = splitSegments(s);
  bool semicolon = false;
  std::size_t commas = 0;
  std::set<std::size_t> decimalCommas;
  for (const Segment& seg : segments) {
    if (!seg.code) continue;
    for (std::size_t i = seg.begin; i < seg.end; ++i) {
      if (s[i] == ';') semicolon = true;
      if (s[i] == ',') ++commas;
    }
    for (std::size_t i = seg.begin; i < seg.end;) {
      // Digits that continue a token, such as the 1 in A1, do not start a number.
      if (!isDigit(s[i]) || continuesToken(s, i, false)) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < seg.end && isDigit(s[j])) ++j;
      std::vector<std::size_t> groupCommas;
      // Collects commas that sit between digit runs; "1,2,3" yields two commas.
      while (j + 1 < seg.end && s[j] == ',' && isDigit(s[j + 1])) {
        groupCommas.push_back(j);
        ++j;
        while (j < seg.end && isDigit(s[j])) ++j;
      }
      // "1,5" is a decimal; "1,2,3" is a list of arguments.
      if (groupCommas.size() == 1) decimalCommas.insert(groupCommas.front());
      i = j;
    }
  }
  const bool allDecimal = !decimalCommas.empty() && decimalCommas.size() == commas;
  // Comma-separated text read the usual way is returned as is.
  if (!semicolon && !allDecimal) return std::string(s);

  std::string out(s);
  for (const Segment& seg : segments) {
    if (!seg.code) continue;
    for (std::size_t i = seg.begin; i < seg.end; ++i) {
      if (decimalCommas.count(i)) {
        out[i] = '.';
      } else if (s[i] == ';') {
        out[i] = ',';
      }
    }
  }
  return out;
}

// Sets `next` past the '_' or the letter.
bool isNameStart(std::string_view s, std::size_t p, std::size_t* next) {
  if (s[p] == '_') {
    *next = p + 1;
    return true;
  }
  return isLetter(codePointAt(s, p, next));
}

bool isNameChar(std::string_view s, std::size_t p, std::size_t* next) {
  if (isDigit(s[p]) || s[p] == '.') {
    *next = p + 1;
    return true;
  }
  return isNameStart(s, p, next);
}

// Step two: DOĞRU and YANLIŞ as logical values (not as calls or sheet names).
std::string convertLogicalWords(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const Segment& seg : splitSegments(s)) {
    if (!seg.code) {
      out.append(s.substr(seg.begin, seg.end - seg.begin));
      continue;
    }
    std::size_t i = seg.begin;
    while (i < seg.end) {
      std::size_t next = 0;
      // Anything that does not start a name, or that continues a token, is copied one code point
      // at a time; a malformed byte is copied alone.
      if (!isNameStart(s, i, &next) || continuesToken(s, i, true)) {
        UChar32 c = codePointAt(s, i, &next);
        std::size_t step = c < 0 ? i + 1 : std::min(next, seg.end);
        out.append(s.substr(i, step - i));
        i = step;
        continue;
      }
      std::size_t end = next;
      while (end < seg.end && isNameChar(s, end, &next)) end = next;
      std::string_view name = s.substr(i, end - i);
      std::size_t after = end;
      while (after < seg.end && isSpace(s[after])) ++after;
      // A name followed, after spaces, by '(' or '!' is a call or a sheet name and is copied
      // unchanged.
      const bool callOrSheet = after < seg.end && (s[after] == '(' || s[after] == '!');
      // The uppercased and folded name is compared with DOGRU and YANLIS.
      const std::string folded = callOrSheet ? std::string() : foldTurkishCapitals(turkishUpper(name));
      if (folded == "DOGRU") {
        out += "TRUE";
      } else if (folded == "YANLIS") {
        out += "FALSE";
      } else {
        out.append(name);
      }
      i = end;
    }
  }
  return out;
}

// Step three: function names and references in the case the engine writes them.
std::optional<std::string> reserialize(std::string_view body) {
  auto nodes = formula::lex(body);
  // A lex failure lets the caller fall back to the converted text as it stands.
  if (!nodes) return std::nullopt;
  std::string out = "=";
  for (const formula::LexNode& n : *nodes) {
    if (n.type == formula::NodeType::Function) {
      out += plainUpper(n.text);
    } else if (n.type == formula::NodeType::Reference) {
      // The sheet prefix up to the last '!' keeps its case; the rest is uppercased, so "Sayfa1!a1"
      // becomes "Sayfa1!A1".
      const std::size_t bang = n.text.rfind('!');
      const std::size_t split = bang == std::string::npos ? 0 : bang + 1;
      out.append(n.text, 0, split);
      out += plainUpper(std::string_view(n.text).substr(split));
    } else {
      out += n.text;
    }
  }
  return out;
}

// The number-format pattern of a style record, or empty.
std::string_view patternOf(const json::object& style) {
  const auto* n = style.if_contains("n");
  if (!n || !n->is_object()) return {};
  const auto* pattern = n->get_object().if_contains("pattern");
  if (!pattern || !pattern->is_string()) return {};
  std::string_view p = pattern->get_string();
  // "General" counts as having no pattern.
  return p == "General" ? std::string_view{} : p;
}

std::string_view cellPattern(const kit::Workbook& book, const kit::Worksheet& sheet, std::int32_t row,
                             std::int32_t col) {
  const kit::Cell* cell = sheet.cell(row, col);
  if (!cell || cell->style == 0) return {};
  return patternOf(book.styles().record(cell->style));
}

// An exact name match is tried first.
const kit::Worksheet* sheetNamed(const kit::Workbook& book, std::string_view name) {
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    if (book.sheetAt(i).name() == name) return &book.sheetAt(i);
  }
  // Sheet names are compared without regard to case, the Turkish way.
  const std::string wanted = turkishUpper(name);
  for (std::size_t i = 0; i < book.sheetCount(); ++i) {
    if (turkishUpper(book.sheetAt(i).name()) == wanted) return &book.sheetAt(i);
  }
  return nullptr;
}

// Only digits, spaces, dots, + and - and parentheses qualify, so "+7" qualifies but "*2" does not.
bool isPlainArithmetic(std::string_view text) {
  for (char c : text) {
    if (!(isSpace(c) || isDigit(c) || c == '.' || c == '+' || c == '-' || c == '(' || c == ')')) return false;
  }
  return true;
}

// Whether the cell being written already has a number format: given in the
// written record, or kept from its current style.
bool hasOwnPattern(const kit::CellEditContext& ctx, const json::object& cellValue) {
  const auto* s = cellValue.if_contains("s");
  if (s && s->is_string()) {
    const kit::StyleId id = ctx.workbook.styles().findNamed(s->get_string());
    return id != 0 && !patternOf(ctx.workbook.styles().record(id)).empty();
  }
  // An explicit null clears the style, leaving no pattern.
  if (s && s->is_null()) return false;
  if (s && s->is_object()) {
    // An object with an "n" key decides by that key; without one, the cell's current style
    // decides.
    if (const auto* n = s->get_object().if_contains("n")) return !n->is_null() && !patternOf(s->get_object()).empty();
  }
  return !cellPattern(ctx.workbook, ctx.sheet, ctx.row, ctx.col).empty();
}

void mergePattern(const kit::CellEditContext& ctx, json::object& cellValue, const std::string& pattern) {
  json::object patch;
  auto* s = cellValue.if_contains("s");
  if (s && s->is_string()) {
    // A named style replaces the cell's style, so spell it out in full and
    // clear what the current style has beyond it.
    const kit::StyleTable& styles = ctx.workbook.styles();
    patch = styles.record(styles.findNamed(s->get_string()));
    if (const kit::Cell* cell = ctx.sheet.cell(ctx.row, ctx.col); cell && cell->style != 0) {
      for (const auto& kv : styles.record(cell->style)) {
        // Keys of the current style that the named style lacks are set to null so they get
        // cleared.
        if (!patch.contains(kv.key())) patch[kv.key()] = nullptr;
      }
    }
  } else if (s && s->is_object()) {
    patch = s->get_object();
  }
  // When "s" is absent or of another type, the patch holds the number format alone.
  patch["n"] = json::object{{"pattern", pattern}};
  cellValue["s"] = std::move(patch);
}

}  // namespace

std::string convertFormulaEntry(std::string_view text) {
  // Text that is not a formula passes through unchanged.
  if (text.empty() || text.front() != '=') return std::string(text);
  const std::string_view body = text.substr(1);
  const std::string converted = convertLogicalWords(convertSeparators(body));
  // Nothing changed, so the typed text is kept and no relexing happens.
  if (converted == body) return std::string(text);
  return reserialize(converted).value_or("=" + converted);
}

// Only single-cell references joined by plain arithmetic qualify; a range or any other token gives
// nothing. "=A1+7" with A1 formatted as a date returns A1's pattern, while "=A1-B1" with both
// dates returns nothing.
std::optional<std::string> inheritedDatePattern(const kit::Workbook& book, const kit::Worksheet& sheet,
                                                std::string_view text) {
  if (text.empty() || text.front() != '=') return std::nullopt;
  auto nodes = formula::lex(text.substr(1));
  if (!nodes) return std::nullopt;
  std::vector<std::string_view> references;
  for (const formula::LexNode& n : *nodes) {
    switch (n.type) {
      case formula::NodeType::Reference:
        if (n.text.find(':') != std::string::npos) return std::nullopt;
        references.push_back(n.text);
        break;
      case formula::NodeType::Number:
      case formula::NodeType::Normal:
      case formula::NodeType::Text:
        if (!isPlainArithmetic(n.text)) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
  }
  std::optional<std::string> found;
  int dates = 0;
  for (std::string_view ref : references) {
    auto parsed = kit::parseA1(ref);
    // References that do not parse, or that name a missing sheet, are skipped.
    if (!parsed) continue;
    const kit::Worksheet* target = parsed->sheetName.empty() ? &sheet : sheetNamed(book, parsed->sheetName);
    if (!target) continue;
    std::string_view pattern = cellPattern(book, *target, parsed->range.startRow, parsed->range.startColumn);
    if (pattern.empty() || !kit::numfmt::isDatePattern(pattern)) continue;
    if (++dates > 1) return std::nullopt;
    found = std::string(pattern);
  }
  return found;
}

void applyFormulaEntry(const kit::CellEditContext& ctx, json::object& cellValue) {
  auto* f = cellValue.if_contains("f");
  if (!f || !f->is_string() || f->get_string().empty() || f->get_string().front() != '=') return;
  std::string text = convertFormulaEntry(f->get_string());
  // The formula is written back only when the conversion changed it.
  if (text != f->get_string()) *f = text;
  // A pattern the cell already has takes precedence over an inherited one.
  if (hasOwnPattern(ctx, cellValue)) return;
  if (auto pattern = inheritedDatePattern(ctx.workbook, ctx.sheet, text)) mergePattern(ctx, cellValue, *pattern);
}

kit::Subscription installFormulaEntry(kit::Kit& kit) {
  // Both subscriptions are held through shared pointers so the disposing lambda can hold them by
  // copy.
  auto cells = std::make_shared<kit::Subscription>(kit.addCellEditInterceptor(kFormulaEntryPriority, applyFormulaEntry));
  // A defined name's reference is typed like a formula: ";" and the decimal comma as in a cell.
  auto names = std::make_shared<kit::Subscription>(kit.onBeforeCommandExecute([](std::string_view id, kit::json::object& params) {
    if (id != "sheet.command.define-name") return true;
    if (auto ref = kit::stringField(params, "ref")) {
      std::string_view text = *ref;
      while (!text.empty() && (text.front() == ' ' || text.front() == '=')) text.remove_prefix(1);
      if (!text.empty()) params["ref"] = convertFormulaEntry("=" + std::string(text)).substr(1);
    }
    // The define-name command always runs; only its reference is rewritten.
    return true;
  }));
  return kit::Subscription([cells, names] {
    cells->dispose();
    names->dispose();
  });
}

}  // namespace telvo::locale
