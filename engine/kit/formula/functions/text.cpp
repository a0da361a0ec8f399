// Text functions. Lengths and positions count characters (code points) of
// UTF-8 text; CHAR and CODE use the Windows code page of Turkish Excel (1254).

#include "kit/formula/functions/common.hpp"
#include "kit/formula/functions/text_format.hpp"
#include "kit/formula/limits.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// Windows-1254 bytes 0x80–0x9F and the six Turkish letters above 0xA0.
constexpr char32_t kCp1254High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0x8D,   0x8E,   0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x9E,   0x0178};

// Bytes below 0x80 map to themselves, and 0x80–0x9F are looked up in the table. Six bytes above
// that take their code points from the switch, and every other byte maps to the code point of the
// same value.
char32_t fromCp1254(int b) {
  if (b < 0x80) return static_cast<char32_t>(b);
  if (b < 0xA0) return kCp1254High[b - 0x80];
  switch (b) {
    case 0xD0: return 0x011E;
    case 0xDD: return 0x0130;
    case 0xDE: return 0x015E;
    case 0xF0: return 0x011F;
    case 0xFD: return 0x0131;
    case 0xFE: return 0x015F;
    default: return static_cast<char32_t>(b);
  }
}

// Searches bytes 1..255 in order for one that maps back to u, so when several bytes match, the
// lowest one wins. Byte 0 is never returned, and any code point with no byte (U+0000 included)
// gives '?', which is 63.
int toCp1254(char32_t u) {
  for (int b = 1; b < 256; ++b) {
    if (fromCp1254(b) == u) return b;
  }
  return '?';
}

// Reads one UTF-8 sequence starting at s[i]. The lead byte sets the length, and each following
// byte adds its low six bits. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. Continuation
// bytes are not checked. A sequence cut short at the end still advances i by the full length, so i
// can pass s.size(), and callers looping on i < s.size() stop there.
char32_t decodeAt(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  char32_t u = c;
  std::size_t len = 1;
  if (c >= 0xF0) u = c & 0x07, len = 4;
  else if (c >= 0xE0) u = c & 0x0F, len = 3;
  else if (c >= 0xC0) u = c & 0x1F, len = 2;
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return u;
}

// Returns #VALUE! when fitsText rejects the text, and otherwise returns it as a text value.
Value textOrError(std::string s) {
  if (!fitsText(s)) return err(ErrorValue::Value);
  return Value(std::move(s));
}

// A text built piece by piece that stops growing at the text limit.
class TextBuilder {
 public:
  // chars_ counts characters, not bytes. Once the builder is full, the kept text is dropped and
  // every later piece is ignored.
  void add(std::string_view piece) {
    if (full_ || piece.empty()) return;
    // A character takes at most four bytes: a piece of more than four times
    // the room is too long without counting.
    const std::size_t room = limits::kMaxTextLength - chars_;
    // For example, with room 10 a piece of 44 bytes gives 44 / 4 = 11 > 10. chars_ is then pushed
    // one past the limit without scanning, which forces the overflow below.
    chars_ += piece.size() / 4 > room ? room + 1 : utf8Length(piece);
    if (chars_ > limits::kMaxTextLength) {
      full_ = true;
      out_.clear();
      return;
    }
    out_ += piece;
  }
  bool full() const { return full_; }
  // The number of characters still allowed, and 0 once the limit has been passed.
  std::size_t room() const { return full_ ? 0 : limits::kMaxTextLength - chars_; }
  /// Marks the text as beyond the limit.
  void overflow() {
    full_ = true;
    out_.clear();
  }
  // The result moves the text out, so it is meant to be read once.
  Value result() { return full_ ? err(ErrorValue::Value) : Value(std::move(out_)); }

 private:
  std::string out_;
  std::size_t chars_ = 0;
  bool full_ = false;
};

// CONCAT and TEXTJOIN: the items of every argument in order (every cell of a
// reference, every element of an array), with delimiters between them.
// References are read by their stored cells; the empty cells between them
// are counted, not read, so a mostly empty S1!A1:ZZ70000 costs its contents.
class Joiner {
 public:
  // Records the indices of the non-empty delimiters in ascending order and the characters in one
  // full turn of them. The ascending order is what addRange's lower_bound relies on, and skipping
  // empty delimiters keeps the loops free of them.
  Joiner(std::vector<std::string> delimiters, bool ignoreEmpty) : delims_(std::move(delimiters)), ignoreEmpty_(ignoreEmpty) {
    for (std::size_t i = 0; i < delims_.size(); ++i) {
      if (delims_[i].empty()) continue;
      nonEmpty_.push_back(i);
      cycleChars_ += utf8Length(delims_[i]);
    }
  }

  /// Adds the items of one argument; the first error met is returned.
  std::optional<ErrorValue> argument(Call& c, const Value& v) {
    // The linear position of each visited cell is row × width + column, and the gap since the
    // previous visited cell is made up of unvisited empty cells. For example, in a 2×3 range with
    // cells only at (0,0) and (1,2), the positions are 0 and 5, so four empties are added between
    // them. The trailing call covers empty cells after the last one visited.
    if (v.isRef()) {
      const auto [rows, cols] = c.dims(v);
      const std::int64_t width = cols;
      std::int64_t next = 0;  // position of the next item, row by row
      std::optional<ErrorValue> error;
      c.forEach(v, [&](const Value& x, std::int32_t r, std::int32_t col) {
        if (x.isError()) {
          error = x.error();
          return false;
        }
        const std::int64_t at = static_cast<std::int64_t>(r) * width + col;
        empties(at - next);
        next = at + 1;
        item(x);
        return true;
      });
      if (error) return error;
      empties(static_cast<std::int64_t>(rows) * width - next);
      return std::nullopt;
    }
    if (v.isArray()) {
      for (const auto& x : v.array().cells) {
        if (x.isError()) return x.error();
        item(x);
      }
      return std::nullopt;
    }
    if (v.isError()) return v.error();
    // An omitted argument is joined as an empty value, so it can still take a delimiter.
    item(v.isMissing() ? Value() : v);
    return std::nullopt;
  }

  Value result() { return text_.result(); }

 private:
  static bool isEmpty(const Value& x) { return x.isEmpty() || x.isMissing() || (x.isText() && x.text().empty()); }

  // A delimiter goes before every item except the first, and each empty item that is not ignored
  // still takes its delimiter. Non-text values are turned into text with toText, and an empty
  // value adds nothing of its own.
  void item(const Value& x) {
    if (ignoreEmpty_ && isEmpty(x)) return;
    if (first_) {
      first_ = false;
    } else {
      delimiters(1);
    }
    if (x.isText()) {
      text_.add(x.text());
    } else if (!isEmpty(x)) {
      text_.add(toText(x));
    }
  }

  // `n` empty cells in a row: only their delimiters show.
  void empties(std::int64_t n) {
    // When empties are ignored they add nothing. When they open the join, the first one stands in
    // as the first item, so n empties give n delimiters, or n - 1 at the start.
    if (n <= 0 || ignoreEmpty_) return;
    if (first_) {
      first_ = false;
      --n;
    }
    delimiters(n);
  }

  // The next `n` delimiters, taken in turn from the list; only the non-empty
  // ones are read, and whole turns are counted before any is copied.
  void delimiters(std::int64_t n) {
    // With no delimiters at all, as in CONCAT, nothing is added. When the whole turns alone would
    // exceed the room left, the builder overflows before anything is copied.
    if (n <= 0 || delims_.empty()) return;
    const auto count = static_cast<std::int64_t>(delims_.size());
    const std::int64_t turns = n / count;
    if (!nonEmpty_.empty() && turns > 0) {
      if (static_cast<double>(turns) * static_cast<double>(cycleChars_) > static_cast<double>(text_.room())) {
        text_.overflow();
        return;
      }
      for (std::int64_t k = 0; k < turns; ++k) {
        for (std::size_t i : nonEmpty_) text_.add(delims_[i]);
      }
    }
    // After the whole turns, the `rest` delimiters run from next_ and wrap past the end of the
    // list. next_ then moves on by rest, because whole turns leave the position unchanged. For
    // example, with [",", "", ";"], next_ = 0 and n = 4, the whole turn adds ",;", the rest adds
    // ",", and next_ becomes 1.
    const std::int64_t rest = n % count;
    auto addRange = [&](std::int64_t from, std::int64_t to) {
      for (auto it = std::lower_bound(nonEmpty_.begin(), nonEmpty_.end(), static_cast<std::size_t>(from));
           it != nonEmpty_.end() && static_cast<std::int64_t>(*it) < to && !text_.full(); ++it) {
        text_.add(delims_[*it]);
      }
    };
    const std::int64_t start = next_;
    addRange(start, std::min(start + rest, count));
    if (start + rest > count) addRange(0, start + rest - count);
    next_ = (start + rest) % count;
  }

  std::vector<std::string> delims_;
  std::vector<std::size_t> nonEmpty_;
  std::size_t cycleChars_ = 0;
  bool ignoreEmpty_ = false;
  bool first_ = true;
  std::int64_t next_ = 0;  // index of the next delimiter
  TextBuilder text_;
};

// Uses no delimiters and keeps empty items. The first error from any argument is returned as that
// error.
Value concat(Call& c) {
  Joiner join({}, false);
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (auto e = join.argument(c, c.arg(i))) return err(*e);
  }
  return join.result();
}

Value textjoin(Call& c) {
  std::vector<std::string> delims;
  const Value& d = c.arg(0);
  // Each element of a reference or array becomes one delimiter, in order, and an error element is
  // returned as it is.
  if (d.isRef() || d.isArray()) {
    for (const auto& x : grid(c, d).cells) {
      if (x.isError()) return x;
      delims.push_back(toText(x));
    }
  } else {
    if (d.isError()) return d;
    delims.push_back(toText(d));
  }
  // A reference is dereferenced to one value before the conversion to a boolean, and a conversion
  // error is returned. The items to join begin at the third argument.
  const Bool ignore = toBool(c.arg(1).isRef() ? c.deref(c.arg(1)) : c.arg(1));
  if (ignore.err) return err(*ignore.err);
  Joiner join(std::move(delims), ignore.v);
  for (std::size_t i = 2; i < c.size(); ++i) {
    if (auto e = join.argument(c, c.arg(i))) return err(*e);
  }
  return join.result();
}

// A negative count gives #VALUE!. The count is capped at the text's character length and cut to a
// whole number by the cast. For example, "ab" with 5 takes 2. RIGHT starts at character len -
// take, and character positions become byte offsets through utf8Offset.
Value left(Call& c, bool fromRight) {
  const double n = c.num(1, 1);
  if (n < 0) return err(ErrorValue::Value);
  const std::string_view s = c.str(0);
  const std::size_t len = utf8Length(s);
  const auto take = static_cast<std::size_t>(std::min<double>(n, static_cast<double>(len)));
  if (fromRight) return Value(std::string(s.substr(utf8Offset(s, len - take))));
  return Value(std::string(s.substr(0, utf8Offset(s, take))));
}

Value mid(Call& c) {
  // Both numbers are truncated. A start past the last character gives empty text, and the count is
  // capped at what remains. For example, "hello" with start 4 and count 10 takes from index 3 with
  // min(10, 2) = 2 characters, giving "lo".
  const double start = std::trunc(c.num(1)), n = std::trunc(c.num(2));
  if (start < 1 || n < 0) return err(ErrorValue::Value);
  const std::string_view s = c.str(0);
  const std::size_t len = utf8Length(s);
  if (start > static_cast<double>(len)) return Value(std::string());
  const auto from = static_cast<std::size_t>(start - 1);
  const auto count = static_cast<std::size_t>(std::min<double>(n, static_cast<double>(len - from)));
  const std::size_t a = utf8Offset(s, from);
  const std::size_t b = utf8Offset(s, from + count);
  return Value(std::string(s.substr(a, b - a)));
}

// Turkish case, letter by letter: i ↔ İ and ı ↔ I, every other letter by its
// simple mapping (one letter stays one letter, so İ lowers to i without a dot above).
char32_t turkishUpper(char32_t u) {
  if (u == U'i') return U'\u0130';
  if (u == U'\u0131') return U'I';
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(u)));
}
char32_t turkishLower(char32_t u) {
  if (u == U'I') return U'\u0131';
  if (u == U'\u0130') return U'i';
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(u)));
}

template <char32_t (*Map)(char32_t)>
Value mapCase(Call& c) {
  const std::string_view s = c.str(0);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) appendUtf8(out, Map(decodeAt(s, i)));
  return Value(std::move(out));
}

// A letter that follows a letter is lowered, and any other letter is raised, so a letter after a
// digit or a mark starts a word. For example, "hELLO wORLD 2x" gives "Hello World 2X". Characters
// that are not letters pass through unchanged.
Value proper(Call& c) {
  const std::string_view s = c.str(0);
  std::string out;
  bool prevLetter = false;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t u = decodeAt(s, i);
    const bool letter = u_isalpha(static_cast<UChar32>(u));
    char32_t mapped = u;
    if (letter) mapped = prevLetter ? turkishLower(u) : turkishUpper(u);
    appendUtf8(out, mapped);
    prevLetter = letter;
  }
  return Value(std::move(out));
}

// Only the space byte is trimmed, not tabs. Leading spaces are dropped because `out` is still
// empty. A run of inner spaces becomes one space, and trailing spaces are never written out. For
// example, "  a   b  " gives "a b".
Value trim(Call& c) {
  const std::string_view s = c.str(0);
  std::string out;
  bool space = false;
  for (char ch : s) {
    if (ch == ' ') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += ch;
  }
  return Value(std::move(out));
}

// Drops only bytes below 32. Bytes from 128 up survive the unsigned comparison, so multi-byte
// UTF-8 characters stay whole.
Value clean(Call& c) {
  std::string out;
  for (char ch : c.str(0)) {
    if (static_cast<unsigned char>(ch) >= 32) out += ch;
  }
  return Value(std::move(out));
}

// Character position (1-based) of `needle` in `hay` from character `start`.
Value find(Call& c, bool search) {
  // The start is truncated and must lie in 1..length + 1, or the result is #VALUE!. An empty
  // needle returns the start itself, even one past the end.
  const std::string_view needle = c.str(0);
  const std::string_view hay = c.str(1);
  const double start = std::trunc(c.num(2, 1));
  const std::size_t len = utf8Length(hay);
  if (start < 1 || start > static_cast<double>(len) + 1) return err(ErrorValue::Value);
  const auto from = static_cast<std::size_t>(start - 1);
  if (needle.empty()) return num(start);
  if (!search) {
    // FIND matches case-sensitively over the code points of the haystack, and searchFrom gives a
    // character index, returned 1-based.
    const Wildcard matcher(needle, true);
    const std::size_t at = matcher.searchFrom(toCodePoints(hay), from);
    if (at == std::u32string_view::npos) return err(ErrorValue::Value);
    return num(static_cast<double>(at) + 1);
  }
  // Both texts folded once; the folded haystack remembers where each of its
  // characters came from, so the answer counts the original characters.
  const std::string pattern = foldCase(needle);
  const Wildcard matcher(pattern, !hasWildcards(pattern));
  const FoldedText folded = foldWithOrigins(hay);
  // Finds the first folded character whose origin is at or after the start, so the search begins
  // at the same original character. lower_bound assumes the origins rise in order.
  const auto first = std::lower_bound(folded.origin.begin(), folded.origin.end(), static_cast<std::uint32_t>(from));
  const std::size_t at = matcher.searchFrom(folded.text, static_cast<std::size_t>(first - folded.origin.begin()));
  if (at == std::u32string_view::npos) return err(ErrorValue::Value);
  return num(static_cast<double>(folded.origin[at]) + 1);
}

Value replace(Call& c) {
  // Both numbers are truncated, and a start past the end clamps to appending. For example, "abc"
  // with start 10, count 2 and "x" gives from = to = 3 and "abcx", and a count of 0 inserts
  // without removing anything. The joined text is checked against the text limit.
  const std::string_view s = c.str(0);
  const double start = std::trunc(c.num(1)), n = std::trunc(c.num(2));
  if (start < 1 || n < 0) return err(ErrorValue::Value);
  const std::size_t len = utf8Length(s);
  const auto from = static_cast<std::size_t>(std::min<double>(start - 1, static_cast<double>(len)));
  const auto to = static_cast<std::size_t>(std::min<double>(static_cast<double>(from) + n, static_cast<double>(len)));
  std::string out(s.substr(0, utf8Offset(s, from)));
  out += c.str(3);
  out += s.substr(utf8Offset(s, to));
  return textOrError(std::move(out));
}

Value substitute(Call& c) {
  const std::string_view s = c.str(0);
  const std::string_view old = c.str(1);
  const std::string_view repl = c.str(2);
  // An empty old text leaves the text unchanged. An instance must be at least 1, and 0 means no
  // instance was given, which replaces every match.
  if (old.empty()) return Value(std::string(s));
  std::int64_t instance = 0;
  if (c.has(3)) {
    instance = toInt(c.num(3));
    if (instance < 1) return err(ErrorValue::Value);
  }
  // Built within the text limit: a long replacement of every character stops early.
  TextBuilder out;
  std::size_t pos = 0;
  std::int64_t seen = 0;
  // Matches are found left to right, each search starting after the previous match, so matches
  // never overlap. Text before a match is copied, then either the replacement or the old text. For
  // example, "a-b-c" replacing "-" with "+" at instance 2 gives "a-b+c". The loop stops at the
  // chosen instance or when the builder is full.
  while (!out.full()) {
    const std::size_t at = s.find(old, pos);
    if (at == std::string::npos) break;
    ++seen;
    out.add(s.substr(pos, at - pos));
    if (instance == 0 || seen == instance) {
      out.add(repl);
    } else {
      out.add(old);
    }
    pos = at + old.size();
    if (instance != 0 && seen == instance) break;
  }
  out.add(s.substr(pos));
  return out.result();
}

Value rept(Call& c) {
  const double n = std::trunc(c.num(1));
  if (n < 0) return err(ErrorValue::Value);
  const std::string_view s = c.str(0);
  // An empty text repeated any number of times is empty; otherwise the
  // count is at most the text limit once the length check passed.
  if (s.empty()) return Value(std::string());
  // For example, a 3-character text needs 3 × n to be within the text limit. The cast to size_t
  // follows the truncation and this check.
  if (static_cast<double>(utf8Length(s)) * n > static_cast<double>(limits::kMaxTextLength)) return err(ErrorValue::Value);
  const auto times = static_cast<std::size_t>(n);
  std::string out;
  out.reserve(s.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += s;
  return Value(std::move(out));
}

// After truncation, codes 1..255 are decoded through fromCp1254, so 65 gives "A". Anything else
// gives #VALUE!.
Value charFn(Call& c) {
  const double n = std::trunc(c.num(0));
  if (n < 1 || n > 255) return err(ErrorValue::Value);
  std::string out;
  appendUtf8(out, fromCp1254(static_cast<int>(n)));
  return Value(std::move(out));
}

// Only the first character is decoded, and empty text gives #VALUE!. Without `unicode`, a code
// point with no byte gives 63 through toCp1254.
Value code(Call& c, bool unicode) {
  const std::string_view s = c.str(0);
  if (s.empty()) return err(ErrorValue::Value);
  std::size_t i = 0;
  const char32_t u = decodeAt(s, i);
  return num(unicode ? static_cast<double>(u) : static_cast<double>(toCp1254(u)));
}

Value unichar(Call& c) {
  const double n = std::trunc(c.num(0));
  // Rejects 0, values above 0x10FFFF and the surrogate range D800–DFFF, all after truncation.
  if (n < 1 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return err(ErrorValue::Value);
  std::string out;
  appendUtf8(out, static_cast<char32_t>(n));
  return Value(std::move(out));
}

Value text(Call& c) {
  // Errors pass through, and empty or omitted values are formatted as 0. A text that parseNumber
  // accepts is formatted as its number, so "12" formats like 12. A failing format, or a result
  // over the text limit, gives #VALUE!.
  Value v = c.arg(0);
  if (v.isError()) return v;
  if (v.isEmpty() || v.isMissing()) v = Value(0.0);
  if (v.isText()) {
    if (auto n = parseNumber(v.text())) v = Value(*n);
  }
  auto out = formatValue(v, c.str(1));
  if (!out) return err(ErrorValue::Value);
  return textOrError(std::move(*out));
}

Value value(Call& c) {
  const Value& v = c.arg(0);
  // Numbers and errors are returned as they are, empty or omitted values become 0, and texts must
  // parse as numbers. Booleans and all other kinds fall to default and give #VALUE!.
  switch (v.kind()) {
    case Kind::Number: return v;
    case Kind::Empty:
    case Kind::Missing: return num(0);
    case Kind::Text: {
      auto n = parseNumber(v.text());
      return n ? num(*n) : err(ErrorValue::Value);
    }
    case Kind::Error: return v;
    default: return err(ErrorValue::Value);
  }
}

}  // namespace

// CONCATENATE adds each argument's string straight to a TextBuilder, while CONCAT and TEXTJOIN
// take range parameters so that Joiner sees whole references. EXACT compares bytes, so case
// matters. T passes texts and errors through and gives empty text for anything else.
void registerTextFunctions(FunctionTable& t) {
  using P = Param;
  const auto T = Category::Text;
  t.add({.name = "CONCATENATE", .category = T, .params = {P::text(), P::text().repeating()}, .impl = [](Call& c) {
           TextBuilder s;
           for (std::size_t i = 0; i < c.size(); ++i) s.add(c.str(i));
           return s.result();
         }, .args = "text1, [text2], ...", .abstract = "Joins texts"});
  t.add({.name = "CONCAT", .category = T, .params = {P::range(), P::range().repeating()}, .impl = concat, .args = "text1, [text2], ...", .abstract = "Joins texts and ranges", .arrays = true});
  t.add({.name = "TEXTJOIN", .category = T, .params = {P::range(), P::range(), P::range(), P::range().repeating()}, .impl = textjoin, .args = "delimiter, ignore_empty, text1, [text2], ...", .abstract = "Joins texts with a delimiter", .arrays = true});
  t.add({.name = "LEFT", .category = T, .params = {P::text(), P::number().optional()}, .impl = [](Call& c) { return left(c, false); }, .args = "text, [num_chars]", .abstract = "First characters of a text"});
  t.add({.name = "RIGHT", .category = T, .params = {P::text(), P::number().optional()}, .impl = [](Call& c) { return left(c, true); }, .args = "text, [num_chars]", .abstract = "Last characters of a text"});
  t.add({.name = "MID", .category = T, .params = {P::text(), P::number(), P::number()}, .impl = mid, .args = "text, start_num, num_chars", .abstract = "Characters from the middle of a text"});
  t.add({.name = "LEN", .category = T, .params = {P::text()}, .impl = [](Call& c) { return num(static_cast<double>(utf8Length(c.str(0)))); }, .args = "text", .abstract = "Number of characters"});
  t.add({.name = "UPPER", .category = T, .params = {P::text()}, .impl = mapCase<turkishUpper>, .args = "text", .abstract = "Upper case"});
  t.add({.name = "LOWER", .category = T, .params = {P::text()}, .impl = mapCase<turkishLower>, .args = "text", .abstract = "Lower case"});
  t.add({.name = "PROPER", .category = T, .params = {P::text()}, .impl = proper, .args = "text", .abstract = "Capitalises each word"});
  t.add({.name = "TRIM", .category = T, .params = {P::text()}, .impl = trim, .args = "text", .abstract = "Removes extra spaces"});
  t.add({.name = "CLEAN", .category = T, .params = {P::text()}, .impl = clean, .args = "text", .abstract = "Removes non-printable characters"});
  t.add({.name = "FIND", .category = T, .params = {P::text(), P::text(), P::number().optional()}, .impl = [](Call& c) { return find(c, false); }, .args = "find_text, within_text, [start_num]", .abstract = "Position of a text (case-sensitive)"});
  t.add({.name = "SEARCH", .category = T, .params = {P::text(), P::text(), P::number().optional()}, .impl = [](Call& c) { return find(c, true); }, .args = "find_text, within_text, [start_num]", .abstract = "Position of a text (wildcards, any case)"});
  t.add({.name = "REPLACE", .category = T, .params = {P::text(), P::number(), P::number(), P::text()}, .impl = replace, .args = "old_text, start_num, num_chars, new_text", .abstract = "Replaces characters at a position"});
  t.add({.name = "SUBSTITUTE", .category = T, .params = {P::text(), P::text(), P::text(), P::number().optional()}, .impl = substitute, .args = "text, old_text, new_text, [instance_num]", .abstract = "Replaces occurrences of a text"});
  t.add({.name = "REPT", .category = T, .params = {P::text(), P::number()}, .impl = rept, .args = "text, number_times", .abstract = "Repeats a text"});
  t.add({.name = "CHAR", .category = T, .params = {P::number()}, .impl = charFn, .args = "number", .abstract = "The character of a code"});
  t.add({.name = "CODE", .category = T, .params = {P::text()}, .impl = [](Call& c) { return code(c, false); }, .args = "text", .abstract = "The code of the first character"});
  t.add({.name = "UNICHAR", .category = T, .params = {P::number()}, .impl = unichar, .args = "number", .abstract = "The Unicode character of a number"});
  t.add({.name = "UNICODE", .category = T, .params = {P::text()}, .impl = [](Call& c) { return code(c, true); }, .args = "text", .abstract = "The Unicode number of the first character"});
  t.add({.name = "TEXT", .category = T, .params = {P::scalar(), P::text()}, .impl = text, .args = "value, format_text", .abstract = "Formats a number as text"});
  t.add({.name = "VALUE", .category = T, .params = {P::scalar()}, .impl = value, .args = "text", .abstract = "Converts a text to a number"});
  t.add({.name = "EXACT", .category = T, .params = {P::text(), P::text()}, .impl = [](Call& c) { return Value(c.str(0) == c.str(1)); }, .args = "text1, text2", .abstract = "Whether two texts are identical"});
  t.add({.name = "T", .category = T, .params = {P::scalar()}, .impl = [](Call& c) { return c.arg(0).isText() ? c.arg(0) : c.arg(0).isError() ? c.arg(0) : Value(std::string()); }, .args = "value", .abstract = "The text of a value, else empty text"});
}

}  // namespace telvo::kit::formula
