// Text pieces and number texts: TEXTBEFORE, TEXTAFTER and TEXTSPLIT (with
// one or several delimiters, case-sensitive or not), FIXED and DOLLAR, which
// write numbers the Turkish way (1.234,57), NUMBERVALUE, which reads them
// back, and TYPE.

#include "kit/formula/functions/common.hpp"

#include <unicode/uchar.h>

#include <cmath>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// Decodes UTF-8 by the lead byte alone: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
// otherwise four, keeping the low 7 − n bits of the lead byte and six bits of each following byte.
// For é (C3 A9): n = 2, 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t u = n == 1 ? c : c & (0x7F >> n);
    // Bytes past the end of the text are never read, so a sequence cut short yields only the bits
    // gathered so far.
    for (int k = 1; k < n && i + k < s.size(); ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(u);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t u : s) appendUtf8(out, u);
  return out;
}

// Simple case folding maps each code point to exactly one, so the folded string keeps the
// original's length and every offset found in it also indexes the unfolded text; beforeAfter and
// textsplit rely on this when they slice the original.
std::u32string folded(std::u32string s) {
  for (auto& u : s) u = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(u), U_FOLD_CASE_DEFAULT));
  return s;
}

// An optional numeric argument given as Any: omitted ones keep `fallback`.
std::optional<ErrorValue> optNumber(Call& c, std::size_t i, double& out) {
  if (!c.has(i)) return std::nullopt;
  // The argument is dereferenced first, so a cell reference yields its value; a conversion error
  // is handed back to the caller.
  const Num n = toNumber(c.deref(c.arg(i)));
  if (n.err) return n.err;
  out = n.v;
  return std::nullopt;
}

// The delimiters of an argument: one text or every element of an array or range.
std::optional<ErrorValue> delimitersOf(Call& c, std::size_t i, bool ignoreCase, std::vector<std::u32string>& out) {
  if (!c.has(i)) return std::nullopt;
  std::optional<ErrorValue> error;
  const Value& v = c.arg(i);
  // Each element is converted to text and, under ignoreCase, folded so it compares with the folded
  // text; an error element is recorded and stops the collection, and any delimiters gathered
  // before it stay in `out`.
  auto add = [&](const Value& x) {
    if (x.isError()) {
      error = x.error();
      return false;
    }
    std::u32string d = decode(toText(x));
    out.push_back(ignoreCase ? folded(std::move(d)) : std::move(d));
    return true;
  };
  // A reference or an array contributes every cell of its grid as a separate delimiter.
  if (v.isRef() || v.isArray()) {
    const Grid g = grid(c, v);
    for (const Value& x : g.cells) {
      if (!add(x)) break;
    }
  } else {
    add(v);
  }
  return error;
}

// One delimiter occurrence: its start offset and its length, both counted in code points.
struct Match {
  std::size_t at = 0, length = 0;
};

// Non-overlapping matches of any delimiter, left to right (the longest where several start at one place).
std::vector<Match> matches(const std::u32string& hay, const std::vector<std::u32string>& delims) {
  std::vector<Match> out;
  for (std::size_t p = 0; p < hay.size();) {
    std::size_t best = 0;
    bool found = false;
    for (const auto& d : delims) {
      // Empty delimiters never match here, and `d.size() > best` keeps the longest one: with "a"
      // and "ab" at position 1 of "xab", the match has length 2 and scanning resumes after the b.
      if (!d.empty() && d.size() > best && hay.compare(p, d.size(), d) == 0) {
        best = d.size();
        found = true;
      }
    }
    if (found) {
      out.push_back({p, best});
      p += best;
    } else {
      ++p;
    }
  }
  return out;
}

Value beforeAfter(Call& c, bool after) {
  // An error in the text argument is returned unchanged before any option is read.
  if (c.arg(0).isError()) return c.arg(0);
  const std::string text = toText(c.arg(0));
  // The defaults are the first instance, a case-sensitive match, and the text's ends not counted
  // as delimiters.
  double instance = 1, mode = 0, end = 0;
  if (auto e = optNumber(c, 2, instance)) return err(*e);
  if (auto e = optNumber(c, 3, mode)) return err(*e);
  if (auto e = optNumber(c, 4, end)) return err(*e);
  const bool ignoreCase = mode != 0;
  std::vector<std::u32string> delims;
  // Delimiters are read after the numeric options, so an error in one of those is reported first.
  if (auto e = delimitersOf(c, 1, ignoreCase, delims)) return err(*e);
  const std::u32string s = decode(text);
  const auto n = static_cast<long long>(std::trunc(instance));
  // The instance is truncated toward zero. Zero, or a magnitude above the text's code-point count
  // (counted as at least 1), is #VALUE!, so "abc" accepts −3 to 3 and an empty text accepts ±1.
  if (n == 0 || static_cast<double>(std::llabs(n)) > static_cast<double>(std::max<std::size_t>(s.size(), 1))) return err(ErrorValue::Value);
  // if_not_found is returned as given; without it, a missing instance gives #N/A.
  auto notFound = [&]() { return c.has(5) ? c.arg(5) : err(ErrorValue::NA); };
  // An empty delimiter matches at once: at the start from the front, at the end from the back.
  const bool emptyDelim = std::any_of(delims.begin(), delims.end(), [](const auto& d) { return d.empty(); });
  std::vector<Match> found;
  // When case is ignored, matching runs on the folded copy, and the offsets it yields are applied
  // to the unfolded s below.
  if (!emptyDelim) found = matches(ignoreCase ? folded(s) : s, delims);
  if (end != 0) {
    // The text's ends count as delimiters too.
    if (n > 0) found.push_back({s.size(), 0});
    else found.insert(found.begin(), Match{0, 0});
  }
  Match m;
  if (emptyDelim) {
    // From the front, TEXTBEFORE therefore yields an empty text and TEXTAFTER the whole text,
    // whatever the instance's magnitude.
    m = n > 0 ? Match{0, 0} : Match{s.size(), 0};
  } else {
    const auto count = static_cast<long long>(found.size());
    if (std::llabs(n) > count) return notFound();
    // Positive instances count from the first match and negative ones from the last: with three
    // matches, 2 picks index 1 and −1 picks index 2.
    m = found[static_cast<std::size_t>(n > 0 ? n - 1 : count + n)];
  }
  // TEXTAFTER takes what follows the chosen match and TEXTBEFORE what precedes it, so a
  // zero-length end marker gives the whole text or nothing.
  if (after) return Value(encode(std::u32string_view(s).substr(m.at + m.length)));
  return Value(encode(std::u32string_view(s).substr(0, m.at)));
}

Value textsplit(Call& c) {
  if (c.arg(0).isError()) return c.arg(0);
  const std::u32string s = decode(toText(c.arg(0)));
  double mode = 0;
  if (auto e = optNumber(c, 4, mode)) return err(*e);
  const bool ignoreCase = mode != 0;
  bool ignoreEmpty = false;
  // ignore_empty goes through toBool on the dereferenced argument, and a conversion error is
  // returned.
  if (c.has(3)) {
    const Bool b = toBool(c.deref(c.arg(3)));
    if (b.err) return err(*b.err);
    ignoreEmpty = b.v;
  }
  std::vector<std::u32string> colDelims, rowDelims;
  if (auto e = delimitersOf(c, 1, ignoreCase, colDelims)) return err(*e);
  if (auto e = delimitersOf(c, 2, ignoreCase, rowDelims)) return err(*e);
  const bool anyCol = std::any_of(colDelims.begin(), colDelims.end(), [](const auto& d) { return !d.empty(); });
  const bool anyRow = std::any_of(rowDelims.begin(), rowDelims.end(), [](const auto& d) { return !d.empty(); });
  // At least one non-empty delimiter is needed among the column and row delimiters together;
  // otherwise the result is #VALUE!.
  if (!anyCol && !anyRow) return err(ErrorValue::Value);
  const std::u32string key = ignoreCase ? folded(s) : s;
  // Splits the range [from, to) of the folded key by the given delimiters and returns [start, end)
  // pairs that index the unfolded s. "a,,b" split on "," gives (0,1), (2,2) and (3,4), and
  // ignore_empty drops (2,2).
  auto split = [&](std::size_t from, std::size_t to, const std::vector<std::u32string>& delims) {
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    const std::u32string piece = key.substr(from, to - from);
    std::size_t start = 0;
    for (const Match& m : matches(piece, delims)) {
      parts.emplace_back(from + start, from + m.at);
      start = m.at + m.length;
    }
    parts.emplace_back(from + start, to);
    if (ignoreEmpty) std::erase_if(parts, [](const auto& p) { return p.first == p.second; });
    return parts;
  };
  // Without row delimiters the whole text is one row. Each row is then split by the column
  // delimiters, or kept whole when there are none.
  const auto rows = anyRow ? split(0, s.size(), rowDelims) : std::vector<std::pair<std::size_t, std::size_t>>{{0, s.size()}};
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> cells;
  std::size_t width = 1;
  for (const auto& [a, b] : rows) {
    cells.push_back(anyCol ? split(a, b, colDelims) : std::vector<std::pair<std::size_t, std::size_t>>{{a, b}});
    // The widest row sets the array width, which starts at 1.
    width = std::max(width, cells.back().size());
  }
  // Rows are empty only when ignore_empty removed each of them, for example in a text made only of
  // row delimiters or an empty text; that gives #CALC!.
  if (cells.empty()) return err(ErrorValue::Calc);
  // The size is checked with fitsArray before the array is made, and a size it refuses gives
  // #NUM!.
  if (!fitsArray(static_cast<std::int64_t>(cells.size()), static_cast<std::int64_t>(width))) return err(ErrorValue::Num);
  // Rows shorter than the width are padded with pad_with, which defaults to #N/A.
  const Value pad = c.has(5) ? c.deref(c.arg(5)) : err(ErrorValue::NA);
  Array* o = nullptr;
  Value out = makeArray(static_cast<std::int32_t>(cells.size()), static_cast<std::int32_t>(width), &o);
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t k = 0; k < width; ++k) {
      o->at(static_cast<std::int32_t>(r), static_cast<std::int32_t>(k)) =
          k < cells[r].size() ? Value(encode(std::u32string_view(s).substr(cells[r][k].first, cells[r][k].second - cells[r][k].first))) : pad;
    }
  }
  return out;
}

// A number rounded to `decimals` and written with Turkish separators.
std::string turkishFixed(double x, int decimals, bool groups) {
  // The sign is taken from the rounded value, and the digits are printed from its absolute value.
  const double r = roundDigits(x, decimals, 0);
  char buf[400];
  // The buffer covers its callers' output: fixed and dollar reject magnitudes of 1e100 or more and
  // decimal counts above 127, which leaves at most 101 integer digits, a point and 127 decimals. A
  // negative decimal count prints no fraction.
  std::snprintf(buf, sizeof buf, "%.*f", std::max(decimals, 0), std::fabs(r));
  std::string digits(buf);
  std::string frac;
  if (auto dot = digits.find('.'); dot != std::string::npos) {
    frac = digits.substr(dot + 1);
    digits.resize(dot);
  }
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each digit that begins a group of three counted from the right: 1234567
    // gets dots before indexes 1 and 4, giving 1.234.567.
    if (groups && i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  // The decimals follow a comma, so 1234.567 with 2 decimals reads 1.234,57.
  if (!frac.empty()) out += ',' + frac;
  return (r < 0 ? "-" : "") + out;
}

Value fixed(Call& c) {
  const double digits = c.num(1, 2);
  // A decimal count above 127 is #VALUE!, and very negative counts are clamped to −308 before the
  // conversion to int.
  if (digits > 127) return err(ErrorValue::Value);
  const double x = c.num(0);
  if (std::fabs(x) >= 1e100) return err(ErrorValue::Value);
  // A true no_commas argument turns the grouping dots off.
  return Value(turkishFixed(x, toInt32(std::max(digits, -308.0)), !c.flag(2)));
}

Value dollar(Call& c) {
  const double digits = c.num(1, 2);
  if (digits > 127) return err(ErrorValue::Value);
  const double x = c.num(0);
  if (std::fabs(x) >= 1e100) return err(ErrorValue::Value);
  // Grouping is always on. The absolute value is formatted, and the sign, decided from the value
  // rounded to the same decimals, goes before the lira sign: −1234.567 gives -₺1.234,57.
  std::string body = turkishFixed(std::fabs(x), toInt32(std::max(digits, -308.0)), true);
  const bool negative = roundDigits(x, toInt32(std::max(digits, -308.0)), 0) < 0;
  return Value((negative ? "-₺" : "₺") + body);
}

Value numbervalue(Call& c) {
  const std::string text = std::string(c.str(0));
  // The separators default to the Turkish ones. Only the first code point of each separator text
  // counts, and an empty separator or two equal ones give #VALUE!.
  std::string dec = c.has(1) ? std::string(c.str(1)) : ",";
  std::string grp = c.has(2) ? std::string(c.str(2)) : ".";
  if (dec.empty() || grp.empty()) return err(ErrorValue::Value);
  const std::u32string d = decode(dec), g = decode(grp);
  const char32_t decimal = d[0], group = g[0];
  if (decimal == group) return err(ErrorValue::Value);
  std::string plain;
  int percents = 0;
  bool seenDecimal = false;
  for (char32_t u : decode(text)) {
    // Whitespace is ignored anywhere in the text, and after a percent sign only further percent
    // signs may follow.
    if (u == U' ' || u == U'\t' || u == U'\n' || u == U'\r') continue;
    if (percents > 0 && u != U'%') return err(ErrorValue::Value);
    if (u == U'%') {
      ++percents;
    } else if (u == decimal) {
      if (seenDecimal) return err(ErrorValue::Value);
      seenDecimal = true;
      plain += '.';
    } else if (u == group) {
      if (seenDecimal) return err(ErrorValue::Value);
    } else if (u < 0x80) {
      plain += static_cast<char>(u);
    } else {
      return err(ErrorValue::Value);
    }
  }
  // A text that is empty after stripping reads as 0.
  if (plain.empty()) return num(0);
  if (plain.find_first_not_of("0123456789.+-eE") != std::string::npos) return err(ErrorValue::Value);
  char* endp = nullptr;
  const double x = std::strtod(plain.c_str(), &endp);
  if (endp != plain.c_str() + plain.size()) return err(ErrorValue::Value);
  // Each percent sign divides by 100: "1.234,5%" becomes 1234.5 and then 12.345.
  return num(x / std::pow(100.0, percents));
}

// The TYPE codes are: text 2, logical 4, error 16, array 64, and 1 for every other kind, numbers
// included.
Value typeOf(const Value& v) {
  switch (v.kind()) {
    case Kind::Text: return num(2);
    case Kind::Bool: return num(4);
    case Kind::Error: return num(16);
    case Kind::Array: return num(64);
    default: return num(1);
  }
}

Value typeFn(Call& c) {
  const Value& v = c.arg(0);
  if (v.isArray()) return num(64);
  if (v.isRef()) {
    // A reference to more than one cell reports 16, and a single cell is typed by its value.
    if (!v.ref().isCell()) return num(16);
    return typeOf(c.deref(v));
  }
  return typeOf(v);
}

}  // namespace

// TEXTBEFORE, TEXTAFTER, TEXTSPLIT and TYPE declare their delimiter or value parameters with
// P::range(), and the implementations above handle the references and arrays that arrive there.
// TEXTSPLIT is flagged as returning an array.
void registerMoreTextFunctions(FunctionTable& t) {
  using P = Param;
  const auto T = Category::Text;
  t.add({.name = "TEXTBEFORE", .category = T, .params = {P::scalar(), P::range(), P::any().optional(), P::any().optional(), P::any().optional(), P::scalar().optional()}, .impl = [](Call& c) { return beforeAfter(c, false); }, .args = "text, delimiter, [instance_num], [match_mode], [match_end], [if_not_found]", .abstract = "Text before a delimiter"});
  t.add({.name = "TEXTAFTER", .category = T, .params = {P::scalar(), P::range(), P::any().optional(), P::any().optional(), P::any().optional(), P::scalar().optional()}, .impl = [](Call& c) { return beforeAfter(c, true); }, .args = "text, delimiter, [instance_num], [match_mode], [match_end], [if_not_found]", .abstract = "Text after a delimiter"});
  t.add({.name = "TEXTSPLIT", .category = T, .params = {P::scalar(), P::range(), P::range().optional(), P::any().optional(), P::any().optional(), P::scalar().optional()}, .impl = textsplit, .args = "text, col_delimiter, [row_delimiter], [ignore_empty], [match_mode], [pad_with]", .abstract = "Splits text into rows and columns", .arrayResult = true});
  t.add({.name = "FIXED", .category = T, .params = {P::number(), P::number().optional(), P::logical().optional()}, .impl = fixed, .args = "number, [decimals], [no_commas]", .abstract = "A number as text with a fixed number of decimals"});
  t.add({.name = "DOLLAR", .category = T, .params = {P::number(), P::number().optional()}, .impl = dollar, .args = "number, [decimals]", .abstract = "A number as text in the currency format"});
  t.add({.name = "NUMBERVALUE", .category = T, .params = {P::text(), P::text().optional(), P::text().optional()}, .impl = numbervalue, .args = "text, [decimal_separator], [group_separator]", .abstract = "A number read from text with given separators"});
  t.add({.name = "TYPE", .category = Category::Information, .params = {P::range()}, .impl = typeFn, .args = "value", .abstract = "The type of a value as a number", .arrays = true});
}

}  // namespace telvo::kit::formula
