/*
 * Compiles formula text into a flat postfix Program for the evaluator. Scanner turns the text into
 * tokens, with references already split into corners and sheet. Compiler reads them one token
 * ahead with recursive descent and precedence climbing. It emits instructions whose operands index
 * side tables in the Program (numbers, strings, cells, areas, names, sheets, slots, lazy calls,
 * arrays). Relative coordinates are stored as offsets from the formula's own cell. compileInto
 * turns any ParseError into a program holding one error value. Alongside, a TextTemplate records
 * which digits and letters of the text are relative row and column numbers, so matches() can
 * recognise the same formula shifted to another cell. The rest parses structured references,
 * resolves them against a Table, and formats sheet names and references.
 */
#include "kit/formula/parser.hpp"

#include "kit/formula/limits.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace telvo::kit::formula {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes at or above 0x80 count as name characters, so UTF-8 names pass through byte by byte
// without decoding.
constexpr auto kNameChars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                                     c == '.' || c == '\\' || c >= 0x80;
  }
  return t;
}();
bool isNameChar(char c) { return kNameChars[static_cast<unsigned char>(c)]; }
bool isNameStart(char c) { return isLetter(c) || c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// matchError returns the first entry of this list whose text matches.
constexpr std::array<ErrorValue, 10> kErrors{ErrorValue::Null, ErrorValue::Div0, ErrorValue::Value, ErrorValue::Ref,
                                             ErrorValue::Name, ErrorValue::Num,  ErrorValue::NA,    ErrorValue::GettingData,
                                             ErrorValue::Spill, ErrorValue::Calc};

// Length of the error literal at the start of `s`, case-insensitive, or 0.
std::size_t matchError(std::string_view s, ErrorValue& out) {
  for (auto e : kErrors) {
    const auto t = errorText(e);
    if (s.size() < t.size()) continue;
    bool ok = true;
    for (std::size_t i = 0; i < t.size() && ok; ++i) {
      ok = std::toupper(static_cast<unsigned char>(s[i])) == t[i];
    }
    if (ok) {
      out = e;
      return t.size();
    }
  }
  return 0;
}

// From the "[" at `p` past its matching "]" ("'" escapes the next
// character); 0 when it does not close.
std::size_t structuredEnd(std::string_view s, std::size_t p) {
  int depth = 0;
  for (std::size_t i = p; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'') {
      ++i;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      return i + 1;
    }
  }
  return 0;
}

}  // namespace

// Quoted names lose their outer quotes, and doubled quotes are halved: "'It''s'" gives "It's". An
// unquoted name is returned as written.
std::string RefToken::sheet() const {
  if (sheetRaw.size() >= 2 && sheetRaw.front() == '\'') {
    std::string out;
    for (std::size_t i = 1; i + 1 < sheetRaw.size(); ++i) {
      out.push_back(sheetRaw[i]);
      if (sheetRaw[i] == '\'' && i + 2 < sheetRaw.size() && sheetRaw[i + 1] == '\'') ++i;
    }
    return out;
  }
  return std::string(sheetRaw);
}

// One corner: $?letters $?digits, or only letters, or only digits.
struct Corner {
  bool hasCol = false, hasRow = false;
  bool colAbs = false, rowAbs = false;
  std::int32_t col = 0, row = 0;
};

// Returns the number of characters consumed, or 0. Letters are read base 26 with A = 1. The fourth
// letter is read only so that "ABCD" can be rejected. Up to 8 digits are read so that 8 digits
// fail the 7-digit check. "$B$12" gives col 1, row 11, both absolute, and length 5. A "$" with no
// digit after the letters ("A$") is rejected.
static std::size_t scanCorner(std::string_view s, std::size_t i, Corner& c) {
  const std::size_t start = i;
  bool dollar = false;
  if (i < s.size() && s[i] == '$') dollar = true, ++i;
  std::size_t letters = 0;
  std::int64_t col = 0;
  while (i < s.size() && isLetter(s[i]) && letters < 4) {
    col = col * 26 + ((s[i] & ~0x20) - 'A' + 1);
    ++i, ++letters;
  }
  if (letters > 3 || (i < s.size() && isLetter(s[i]))) return 0;
  if (letters) {
    if (col > kMaxColumns) return 0;
    c.hasCol = true;
    c.colAbs = dollar;
    c.col = static_cast<std::int32_t>(col - 1);
    dollar = false;
    if (i < s.size() && s[i] == '$') dollar = true, ++i;
  }
  std::size_t digits = 0;
  std::int64_t row = 0;
  while (i < s.size() && isDigit(s[i]) && digits < 8) {
    row = row * 10 + (s[i] - '0');
    ++i, ++digits;
  }
  if (digits) {
    if (row < 1 || row > kMaxRows || digits > 7) return 0;
    c.hasRow = true;
    c.rowAbs = dollar;
    c.row = static_cast<std::int32_t>(row - 1);
  } else if (dollar && letters) {
    return 0;  // "A$"
  }
  if (!letters && !digits) return 0;
  return i - start;
}

// Both corners of a range must have the same shape: A1:B2 is an area, A:C columns, 1:3 rows. In
// "A1:C" the shapes differ, so only "A1" is returned, since ":" ends a reference. `terminated`
// keeps references from running into names, calls, sheet prefixes or another "$".
bool Scanner::scanRefPart(std::size_t from, RefToken& ref, std::size_t& end) const {
  Corner a;
  std::size_t n = scanCorner(s_, from, a);
  if (!n) return false;
  std::size_t i = from + n;
  auto terminated = [&](std::size_t at) {
    return at >= s_.size() || (!isNameChar(s_[at]) && s_[at] != '(' && s_[at] != '!' && s_[at] != '$');
  };
  auto point = [](const Corner& c) { return RefPoint{c.row, c.col, c.rowAbs, c.colAbs}; };
  if (i < s_.size() && s_[i] == ':') {
    Corner b;
    std::size_t m = scanCorner(s_, i + 1, b);
    if (m && terminated(i + 1 + m) && a.hasCol == b.hasCol && a.hasRow == b.hasRow) {
      ref.a = point(a);
      ref.b = point(b);
      ref.shape = a.hasCol && a.hasRow ? RefShape::Area : a.hasCol ? RefShape::Columns : RefShape::Rows;
      end = i + 1 + m;
      return true;
    }
  }
  if (!(a.hasCol && a.hasRow) || !terminated(i)) return false;
  ref.a = ref.b = point(a);
  ref.shape = RefShape::Cell;
  end = i;
  return true;
}

// Each branch calls finish, which records the end and the text and moves i_. At the end of the
// text an End token with empty text comes back, and it keeps coming on later calls.
Token Scanner::next() {
  Token t;
  t.begin = i_;
  const std::size_t n = s_.size();
  if (i_ >= n) {
    t.kind = Tok::End;
    t.end = i_;
    return t;
  }
  // Every path fills `t` and returns it, so the token is built in place.
  auto finish = [&](Tok kind, std::size_t end) {
    t.kind = kind;
    t.end = end;
    t.text = s_.substr(t.begin, end - t.begin);
    i_ = end;
  };
  const char c = s_[i_];
  if (isSpace(c)) {
    std::size_t j = i_;
    while (j < n && isSpace(s_[j])) ++j;
    { finish(Tok::Space, j); return t; }
  }
  switch (c) {
    // Unlike the lexer, an unclosed string is an Invalid token covering the rest of the text.
    case '"': {
      std::size_t j = i_ + 1;
      while (true) {
        if (j >= n) { finish(Tok::Invalid, n); return t; }
        if (s_[j] == '"') {
          if (j + 1 < n && s_[j + 1] == '"') {
            j += 2;
            continue;
          }
          { finish(Tok::String, j + 1); return t; }
        }
        ++j;
      }
    }
    case '[': {
      // "[1]Sheet!A1" names another workbook: not a structured reference.
      const std::size_t e = structuredEnd(s_, i_);
      // When the bracket does not close, or is followed by a name character, "!" or "'", only the
      // "[" is consumed, as Invalid.
      if (e == 0 || (e < n && (isNameChar(s_[e]) || s_[e] == '!' || s_[e] == '\''))) { finish(Tok::Invalid, i_ + 1); return t; }
      finish(Tok::Table, e);
      return t;
    }
    case '(': { finish(Tok::LParen, i_ + 1); return t; }
    case ')': { finish(Tok::RParen, i_ + 1); return t; }
    case ',': { finish(Tok::Comma, i_ + 1); return t; }
    case ';': { finish(Tok::Semicolon, i_ + 1); return t; }
    case '{': { finish(Tok::LBrace, i_ + 1); return t; }
    case '}': { finish(Tok::RBrace, i_ + 1); return t; }
    case '+':
    case '-':
    case '*':
    case '/':
    case '^':
    case '&':
    case '=':
    case '%':
    case '@':
    case ':': { finish(Tok::Op, i_ + 1); return t; }
    case '<':
      if (i_ + 1 < n && (s_[i_ + 1] == '=' || s_[i_ + 1] == '>')) { finish(Tok::Op, i_ + 2); return t; }
      { finish(Tok::Op, i_ + 1); return t; }
    case '>':
      if (i_ + 1 < n && s_[i_ + 1] == '=') { finish(Tok::Op, i_ + 2); return t; }
      { finish(Tok::Op, i_ + 1); return t; }
    case '#': {
      ErrorValue e;
      if (std::size_t len = matchError(s_.substr(i_), e)) {
        t.error = e;
        { finish(Tok::Error, i_ + len); return t; }
      }
      { finish(Tok::Invalid, i_ + 1); return t; }
    }
    // A quoted sheet must be followed by "!" and then a reference or an error literal
    // ('Old'!#REF!). Anything else is Invalid.
    case '\'': {
      std::size_t j = i_ + 1;
      while (true) {
        if (j >= n) { finish(Tok::Invalid, n); return t; }
        if (s_[j] == '\'') {
          if (j + 1 < n && s_[j + 1] == '\'') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // j at the closing quote
      if (j + 1 >= n || s_[j + 1] != '!') { finish(Tok::Invalid, j + 1); return t; }
      t.ref.sheetRaw = s_.substr(i_, j + 1 - i_);
      t.ref.hasSheet = true;
      std::size_t end = 0;
      if (scanRefPart(j + 2, t.ref, end)) { finish(Tok::Ref, end); return t; }
      ErrorValue e;
      if (j + 2 < n && s_[j + 2] == '#') {
        if (std::size_t len = matchError(s_.substr(j + 2), e)) {
          t.error = e;
          { finish(Tok::Error, j + 2 + len); return t; }
        }
      }
      { finish(Tok::Invalid, j + 2); return t; }
    }
    default: break;
  }
  // A "$" start accepts any reference shape ($A$1, $2:$5). A digit start can only form a row
  // range, since a corner that begins with digits has no column.
  if (isDigit(c) || (c == '.' && i_ + 1 < n && isDigit(s_[i_ + 1])) || c == '$') {
    // Row ranges (1:3, $2:$5) before numbers.
    if (c != '.') {
      std::size_t end = 0;
      if (scanRefPart(i_, t.ref, end) && (t.ref.shape == RefShape::Rows || c == '$')) {
        finish(Tok::Ref, end);
        return t;
      }
      if (c == '$') {
        finish(Tok::Invalid, i_ + 1);
        return t;
      }
    }
    std::size_t j = i_;
    while (j < n && isDigit(s_[j])) ++j;
    if (j < n && s_[j] == '.') {
      ++j;
      while (j < n && isDigit(s_[j])) ++j;
    }
    if (j < n && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < n && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < n && isDigit(s_[k])) {
        while (k < n && isDigit(s_[k])) ++k;
        j = k;
      }
    }
    double v = 0;
    // from_chars must consume exactly the scanned span. A value out of double's range, such as
    // 1e999, makes the token Invalid.
    auto [p, ec] = std::from_chars(s_.data() + i_, s_.data() + j, v);
    if (ec != std::errc() || p != s_.data() + j) { finish(Tok::Invalid, j); return t; }
    t.number = v;
    { finish(Tok::Number, j); return t; }
  }
  // Only an ASCII letter can start a reference, so "_x1" and non-ASCII words are always names,
  // sheets, functions or tables.
  if (isNameStart(c)) {
    std::size_t end = 0;
    if (isLetter(c) && scanRefPart(i_, t.ref, end)) {
      finish(Tok::Ref, end);
      return t;
    }
    std::size_t j = i_;
    while (j < n && isNameChar(s_[j])) ++j;
    if (j < n && s_[j] == '!') {
      t.ref.sheetRaw = s_.substr(i_, j - i_);
      t.ref.hasSheet = true;
      if (scanRefPart(j + 1, t.ref, end)) { finish(Tok::Ref, end); return t; }
      ErrorValue e;
      if (j + 1 < n && s_[j + 1] == '#') {
        if (std::size_t len = matchError(s_.substr(j + 1), e)) {
          t.error = e;
          { finish(Tok::Error, j + 1 + len); return t; }
        }
      }
      { finish(Tok::Invalid, j + 1); return t; }
    }
    if (j < n && s_[j] == '(') { finish(Tok::Function, j); return t; }
    if (j < n && s_[j] == '[') {
      const std::size_t e = structuredEnd(s_, j);
      if (e == 0 || (e < n && (isNameChar(s_[e]) || s_[e] == '!' || s_[e] == '\''))) { finish(Tok::Invalid, j + 1); return t; }
      finish(Tok::Table, e);
      return t;
    }
    const std::string_view word = s_.substr(i_, j - i_);
    auto is = [&](std::string_view w) {
      if (word.size() != w.size()) return false;
      for (std::size_t k = 0; k < w.size(); ++k) {
        // `& ~0x20` uppercases ASCII letters. The literal is upper case, so TRUE matches true,
        // True and so on.
        if ((word[k] & ~0x20) != w[k]) return false;
      }
      return true;
    };
    if ((word.size() == 4 || word.size() == 5) && (is("TRUE") || is("FALSE"))) {
      t.boolean = is("TRUE");
      finish(Tok::Bool, j);
      return t;
    }
    { finish(Tok::Name, j); return t; }
  }
  { finish(Tok::Invalid, i_ + 1); return t; }
}

// --- compiler --------------------------------------------------------------------------

namespace {

// The message goes to the caller's `error` string.
struct ParseError {
  std::string what;
  bool tooComplex = false;  ///< a limit was passed (length, nesting): #CALC!, not #NAME?
};

// A higher number binds tighter: "1+2*3^2" is 1+(2*(3^2)). ":", "%" and "@" get 0, which ends the
// binary loop so that the operand parsers handle them.
int binaryPrecedence(std::string_view op) {
  if (op == "^") return 5;
  if (op == "*" || op == "/") return 4;
  if (op == "+" || op == "-") return 3;
  if (op == "&") return 2;
  if (op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=") return 1;
  return 0;
}

// Anything not listed maps to Ge, so callers pass only operators whose precedence is above 0.
Op binaryOp(std::string_view op) {
  if (op == "^") return Op::Pow;
  if (op == "*") return Op::Mul;
  if (op == "/") return Op::Div;
  if (op == "+") return Op::Add;
  if (op == "-") return Op::Sub;
  if (op == "&") return Op::Concat;
  if (op == "=") return Op::Eq;
  if (op == "<>") return Op::Ne;
  if (op == "<") return Op::Lt;
  if (op == "<=") return Op::Le;
  if (op == ">") return Op::Gt;
  return Op::Ge;
}

// Strips the outer quotes and halves doubled quotes: `"a""b"` becomes a"b.
std::string unescapeString(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    out.push_back(raw[i]);
    if (raw[i] == '"' && i + 2 < raw.size() && raw[i + 1] == '"') ++i;
  }
  return out;
}

// Appends the pieces of one token to a template.
void templatePieces(TextTemplate& t, std::string_view text, const Token& tok) {
  auto literal = [&](std::size_t from, std::size_t len) {
    if (len == 0) return;
    if (!t.pieces.empty() && t.pieces.back().kind == TextTemplate::Literal &&
        t.pieces.back().offset + t.pieces.back().length == from) {
      t.pieces.back().length += static_cast<std::uint32_t>(len);
    } else {
      t.pieces.push_back({TextTemplate::Literal, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(len), 0});
    }
  };
  if (tok.kind != Tok::Ref) {
    literal(tok.begin, tok.end - tok.begin);
    return;
  }
  std::size_t i = tok.begin;
  if (tok.ref.hasSheet) {
    const std::size_t bang = tok.begin + tok.ref.sheetRaw.size();
    literal(i, bang + 1 - i);
    i = bang + 1;
  }
  bool absolute = false;
  while (i < tok.end) {
    const char c = text[i];
    if (c == '$' || c == ':') {
      literal(i, 1);
      absolute = c == '$';
      ++i;
      continue;
    }
    std::size_t j = i;
    std::int32_t v = 0;
    if (isLetter(c)) {
      while (j < tok.end && isLetter(text[j])) v = v * 26 + ((text[j] & ~0x20) - 'A' + 1), ++j;
      if (absolute) {
        literal(i, j - i);
      } else {
        t.pieces.push_back({TextTemplate::Column, 0, 0, v - 1});
      }
    } else {
      while (j < tok.end && isDigit(text[j])) v = v * 10 + (text[j] - '0'), ++j;
      if (absolute) {
        literal(i, j - i);
      } else {
        t.pieces.push_back({TextTemplate::Row, 0, 0, v - 1});
      }
    }
    absolute = false;
    i = j;
  }
}

}  // namespace

// Walks the other text piece by piece. Literals must match exactly. Each Row or Column piece must
// read as its base plus the shift: the pieces of "A1" match "B3" with dRow 2 and dCol 1. All of
// the other text must be used. A template with no pieces matches only empty text.
bool TextTemplate::matches(std::string_view other, std::int32_t dRow, std::int32_t dCol) const {
  std::size_t pos = 0;
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case Literal:
        // pos never passes other.size(), so the subtraction cannot wrap.
        if (other.size() - pos < p.length || other.compare(pos, p.length, text, p.offset, p.length) != 0) return false;
        pos += p.length;
        break;
      case Row: {
        std::int64_t v = 0;
        std::size_t n = 0;
        while (pos < other.size() && isDigit(other[pos]) && n < 8) v = v * 10 + (other[pos++] - '0'), ++n;
        if (n == 0 || n > 7 || v != static_cast<std::int64_t>(p.base) + dRow + 1 || v < 1 || v > kMaxRows) return false;
        break;
      }
      case Column: {
        std::int64_t v = 0;
        std::size_t n = 0;
        while (pos < other.size() && isLetter(other[pos]) && n < 4) v = v * 26 + ((other[pos++] & ~0x20) - 'A' + 1), ++n;
        if (n == 0 || n > 3 || v - 1 != static_cast<std::int64_t>(p.base) + dCol || v < 1 || v > kMaxColumns) return false;
        break;
      }
    }
  }
  return pos == other.size();
}

namespace {

// Holds one lookahead token in tok_. Every parse method starts on its first token and leaves tok_
// on the token after what it read.
class Compiler {
 public:
  Compiler(std::string_view text, std::int32_t row, std::int32_t col, SlotResolver& slots, Program& p, TextTemplate* templ)
      : sc_(text), text_(text), row_(row), col_(col), slots_(slots), p_(p), templ_(templ) {}

  // A leading "=" is optional. An empty formula, or text left after one full expression, is an
  // error.
  void run() {
    advance();
    if (tok_.kind == Tok::Op && tok_.text == "=") advance();
    if (tok_.kind == Tok::End) throw ParseError{"empty formula"};
    expr(1);
    if (tok_.kind != Tok::End) throw ParseError{"unexpected text after the formula"};
    // The formula's last operation, when an addition or subtraction, rounds away noise.
    if (!p_.code.empty() && (p_.code.back().op == Op::Add || p_.code.back().op == Op::Sub)) p_.code.back().pad = 1;
  }

 private:
  // CellRef means the last instruction emitted is a single Cell from a plain reference. Only then
  // may ":" fold two cells into one area.
  enum class Produced { Other, CellRef };

  // Space tokens are skipped, but they still reach the template, so the template covers the whole
  // text. spaceBefore_ remembers them, for the intersection operator.
  void advance() {
    spaceBefore_ = false;
    while (true) {
      tok_ = sc_.next();
      if (templ_) templatePieces(*templ_, text_, tok_);
      if (tok_.kind != Tok::Space) break;
      spaceBefore_ = true;
    }
  }
  // A space between two operands is the intersection operator: the token
  // after it starts an operand (a reference, a name, a call or "(").
  bool intersectionFollows() const {
    return spaceBefore_ && (tok_.kind == Tok::Ref || tok_.kind == Tok::Name || tok_.kind == Tok::Table || tok_.kind == Tok::Function ||
                            tok_.kind == Tok::LParen);
  }
  // Looks ahead on a copy of the scanner. Neither the position nor the template changes.
  Token peek() {
    Scanner copy = sc_;
    Token t;
    do t = copy.next();
    while (t.kind == Tok::Space);
    return t;
  }
  void emit(Op op, std::uint32_t a = 0, std::uint16_t n = 0) { p_.code.push_back(Instr{op, 0, n, a}); }

  // The right operand is parsed at prec + 1, so equal operators group to the left. "1-2-3" is
  // (1-2)-3, and "2^3^2" is (2^3)^2 = 64.
  void expr(int minPrec) {
    unary();
    while (tok_.kind == Tok::Op) {
      const int prec = binaryPrecedence(tok_.text);
      if (prec == 0 || prec < minPrec) break;
      const Op op = binaryOp(tok_.text);
      advance();
      expr(prec + 1);
      emit(op);
    }
  }

  // Signs in a row ("--A1") are counted, not recursed into: their number is
  // bounded only by the length of the text.
  void unary() {
    std::size_t negations = 0;
    while (tok_.kind == Tok::Op && (tok_.text == "-" || tok_.text == "+")) {
      if (tok_.text == "-") ++negations;
      advance();
    }
    postfix();
    // Neg is emitted after the operand but before any binary operator, so "-A1^2" computes
    // (-A1)^2. "+" signs are dropped.
    for (std::size_t i = 0; i < negations; ++i) emit(Op::Neg);
  }

  // "@" binds to the reference expression after it (@A1:A10, @Name, @INDEX(…)).
  Produced implicitOperand() {
    if (tok_.kind == Tok::Op && tok_.text == "@") {
      advance();
      if (tok_.kind == Tok::Op && tok_.text == "@") throw ParseError{"@ twice"};
      // The whole range chain is the operand, so "@A1:B1" applies "@" to A1:B1.
      rangeChain();
      emit(Op::Implicit);
      return Produced::Other;
    }
    return rangeChain();
  }

  /// One level of parentheses or of a call; too many levels is an error, not a deep stack.
  struct Nested {
    explicit Nested(int& depth) : depth_(depth) {
      if (depth_ >= limits::kMaxNesting) {
        throw ParseError{"formula nested deeper than " + std::to_string(limits::kMaxNesting) + " levels", true};
      }
      ++depth_;
    }
    ~Nested() { --depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    int& depth_;
  };

  // Reference operators bind tighter than any other: ":" first, then the
  // intersection (a space), then "%".
  void postfix() {
    implicitOperand();
    while (intersectionFollows()) {
      implicitOperand();
      emit(Op::Isect);
    }
    while (tok_.kind == Tok::Op && tok_.text == "%") {
      advance();
      emit(Op::Percent);
    }
  }

  // ":" between two plain cells folds into one Area. Any other operands ("A1:INDEX(…)") emit a
  // runtime Range.
  Produced rangeChain() {
    Produced left = primary();
    while (tok_.kind == Tok::Op && tok_.text == ":") {
      advance();
      const Produced right = primary();
      if (left == Produced::CellRef && right == Produced::CellRef && foldArea()) {
        left = Produced::Other;
        continue;
      }
      emit(Op::Range);
      left = Produced::Other;
    }
    return left;
  }

  // Two cell references just emitted ("A1 : B2", "S!A1:S!B2") become one area.
  bool foldArea() {
    const std::size_t n = p_.code.size();
    if (n < 2 || p_.code[n - 1].op != Op::Cell || p_.code[n - 2].op != Op::Cell) return false;
    const CellSpec a = p_.cells[p_.code[n - 2].a];
    const CellSpec b = p_.cells[p_.code[n - 1].a];
    if (b.sheet != 0 && b.sheet != a.sheet) return false;
    p_.code.resize(n - 2);
    AreaSpec area;
    area.from = a.at;
    area.to = b.at;
    area.sheet = a.sheet;
    p_.areas.push_back(area);
    emit(Op::Area, static_cast<std::uint32_t>(p_.areas.size() - 1));
    return true;
  }

  // 0 stands for the formula's own sheet. Other sheets are 1-based indices into p_.sheets, one
  // entry per unquoted name.
  std::uint16_t sheetIndex(const RefToken& ref) {
    if (!ref.hasSheet) return 0;
    const std::string name = ref.sheet();
    for (std::size_t i = 0; i < p_.sheets.size(); ++i) {
      if (p_.sheets[i] == name) return static_cast<std::uint16_t>(i + 1);
    }
    p_.sheets.push_back(name);
    return static_cast<std::uint16_t>(p_.sheets.size());
  }

  // Non-absolute coordinates become offsets from the formula's cell. A formula in zero-based row 4
  // that refers to A10 (row 9) stores 5, and the program is marked relative.
  RefPoint relative(RefPoint pt) {
    if (!pt.rowAbs) pt.row -= row_, p_.relative = true;
    if (!pt.colAbs) pt.col -= col_, p_.relative = true;
    return pt;
  }

  Produced reference(const RefToken& ref) {
    const std::uint16_t sheet = sheetIndex(ref);
    if (ref.shape == RefShape::Cell) {
      p_.cells.push_back(CellSpec{relative(ref.a), sheet});
      emit(Op::Cell, static_cast<std::uint32_t>(p_.cells.size() - 1));
      return Produced::CellRef;
    }
    AreaSpec area;
    area.sheet = sheet;
    RefPoint a = ref.a, b = ref.b;
    // Whole columns and rows fill the other dimension with absolute bounds, so only the named
    // columns or rows shift with the formula.
    if (ref.shape == RefShape::Columns) {
      area.wholeColumns = true;
      a.row = 0, b.row = kMaxRows - 1;
      a.rowAbs = b.rowAbs = true;
    } else if (ref.shape == RefShape::Rows) {
      area.wholeRows = true;
      a.col = 0, b.col = kMaxColumns - 1;
      a.colAbs = b.colAbs = true;
    }
    area.from = relative(a);
    area.to = relative(b);
    p_.areas.push_back(area);
    emit(Op::Area, static_cast<std::uint32_t>(p_.areas.size() - 1));
    return Produced::Other;
  }

  // A structured reference becomes the cell or area it covers now; a change
  // of the tables compiles the formula again. "This row" parts stay relative
  // to the formula's row, so the program is shared down a calculated column.
  Produced structured(std::string_view text) {
    p_.structured = true;
    StructuredRef ref;
    std::string otherSheet;
    const Table* t = parseStructuredRef(text, ref) ? slots_.table(ref.table, row_, col_, &otherSheet) : nullptr;
    const auto range = t ? structuredRange(ref, *t, row_) : std::nullopt;
    // #REF! when the text does not parse, the table is unknown or the range cannot be formed.
    // #VALUE! when a "this row" reference to a known table falls outside its data rows. A "this
    // row" reference into another sheet is also #VALUE!.
    if (!range) {
      emit(Op::Err, static_cast<std::uint32_t>(ref.thisRow && t ? ErrorValue::Value : ErrorValue::Ref));
      return Produced::Other;
    }
    if (ref.thisRow && !otherSheet.empty()) {
      emit(Op::Err, static_cast<std::uint32_t>(ErrorValue::Value));
      return Produced::Other;
    }
    std::uint16_t sheet = 0;
    if (!otherSheet.empty()) {
      auto it = std::find(p_.sheets.begin(), p_.sheets.end(), otherSheet);
      if (it == p_.sheets.end()) {
        p_.sheets.push_back(otherSheet);
        sheet = static_cast<std::uint16_t>(p_.sheets.size());
      } else {
        sheet = static_cast<std::uint16_t>(it - p_.sheets.begin() + 1);
      }
    }
    RefPoint a{range->startRow, range->startColumn, true, true};
    RefPoint b{range->endRow, range->endColumn, true, true};
    if (ref.thisRow) a.rowAbs = b.rowAbs = false;
    // Returns Other, not CellRef, so a structured single cell never folds with ":".
    if (range->isSingleCell()) {
      p_.cells.push_back(CellSpec{relative(a), sheet});
      emit(Op::Cell, static_cast<std::uint32_t>(p_.cells.size() - 1));
      return Produced::Other;
    }
    AreaSpec area;
    area.sheet = sheet;
    area.from = relative(a);
    area.to = relative(b);
    p_.areas.push_back(area);
    emit(Op::Area, static_cast<std::uint32_t>(p_.areas.size() - 1));
    return Produced::Other;
  }

  Produced primary() {
    switch (tok_.kind) {
      case Tok::Number: {
        p_.numbers.push_back(tok_.number);
        emit(Op::Num, static_cast<std::uint32_t>(p_.numbers.size() - 1));
        advance();
        return Produced::Other;
      }
      case Tok::String: {
        p_.strings.push_back(unescapeString(tok_.text));
        emit(Op::Str, static_cast<std::uint32_t>(p_.strings.size() - 1));
        advance();
        return Produced::Other;
      }
      case Tok::Bool:
        emit(Op::Bool, tok_.boolean ? 1 : 0);
        advance();
        return Produced::Other;
      case Tok::Error:
        emit(Op::Err, static_cast<std::uint32_t>(tok_.error));
        advance();
        return Produced::Other;
      case Tok::Ref: {
        const RefToken ref = tok_.ref;
        advance();
        return reference(ref);
      }
      case Tok::Table: {
        const std::string text(tok_.text);
        advance();
        return structured(text);
      }
      case Tok::Name: {
        const std::string upper = upperPlain(tok_.text);
        advance();
        // Locals are searched from the innermost outward, so an inner LET or LAMBDA name hides an
        // outer one with the same name.
        for (auto it = locals_.rbegin(); it != locals_.rend(); ++it) {
          if (it->first == upper) {
            emit(Op::Local, it->second);
            return Produced::Other;
          }
        }
        // A table's name alone is its data rows (no defined name may share it).
        if (std::string other; slots_.table(upper, row_, col_, &other)) return structured(upper + "[]");
        std::uint32_t idx = 0;
        auto found = std::find(p_.names.begin(), p_.names.end(), upper);
        if (found == p_.names.end()) {
          p_.names.push_back(upper);
          idx = static_cast<std::uint32_t>(p_.names.size() - 1);
        } else {
          idx = static_cast<std::uint32_t>(found - p_.names.begin());
        }
        emit(Op::Name, idx);
        return Produced::Other;
      }
      case Tok::Function: {
        const Nested level(depth_);
        call();
        return Produced::Other;
      }
      // Each level of parentheses counts toward kMaxNesting through `level`.
      case Tok::LParen: {
        const Nested level(depth_);
        advance();
        expr(1);
        // Inside parentheses "," is the union operator: SUM((A1:A2,C1:C2)).
        while (tok_.kind == Tok::Comma) {
          advance();
          expr(1);
          emit(Op::Union);
        }
        if (tok_.kind != Tok::RParen) throw ParseError{"missing )"};
        advance();
        return Produced::Other;
      }
      case Tok::LBrace: arrayConstant(); return Produced::Other;
      default: throw ParseError{"unexpected " + std::string(tok_.text)};
    }
  }

  // One slot entry per distinct function, found by pointer.
  std::uint32_t slotIndex(FunctionSlot* slot) {
    auto it = std::find(p_.slots.begin(), p_.slots.end(), slot);
    if (it != p_.slots.end()) return static_cast<std::uint32_t>(it - p_.slots.begin());
    p_.slots.push_back(slot);
    return static_cast<std::uint32_t>(p_.slots.size() - 1);
  }

  void call() {
    std::string name = upperPlain(tok_.text);
    // "_XLFN._XLWS." is tried first, because "_XLFN." is its own prefix. A name equal to a prefix
    // is kept whole.
    for (std::string_view prefix : {"_XLFN._XLWS.", "_XLFN.", "_XLWS."}) {
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
        name.erase(0, prefix.size());
        break;
      }
    }
    // Scanner ends a Function token just before "(", so the second advance always consumes the
    // "(".
    advance();  // the name
    advance();  // "("
    if (name == "LET") {
      let();
      return;
    }
    FunctionSlot* slot = slots_.slot(name);
    const std::uint32_t s = slotIndex(slot);
    if (slots_.lazy(slot) && takesLambda(name)) {
      lambdaCall(s);
      return;
    }
    // Op::Lazy comes before the code of its arguments. argStart records where each argument's code
    // begins, and end where the last one stops, so the function can run each argument when it
    // needs it. The count is patched into the instruction once it is known.
    if (slots_.lazy(slot)) {
      const auto li = static_cast<std::uint32_t>(p_.lazy.size());
      p_.lazy.push_back(LazyCall{s, {}, 0});
      const std::size_t at = p_.code.size();
      emit(Op::Lazy, li);
      std::vector<std::uint32_t> starts;
      const std::uint16_t argc = arguments([&] { starts.push_back(static_cast<std::uint32_t>(p_.code.size())); });
      p_.code[at].n = argc;
      p_.lazy[li].argStart = std::move(starts);
      p_.lazy[li].end = static_cast<std::uint32_t>(p_.code.size());
      return;
    }
    const std::uint16_t argc = arguments([] {});
    emit(Op::Call, s, argc);
  }

  template <typename OnArg>
  std::uint16_t arguments(OnArg onArg) {
    std::uint16_t argc = 0;
    if (tok_.kind == Tok::RParen) {
      advance();
      return 0;
    }
    while (true) {
      onArg();
      if (tok_.kind == Tok::Comma || tok_.kind == Tok::RParen) {
        emit(Op::Missing);
      } else {
        expr(1);
      }
      // The 256th argument throws.
      if (++argc > limits::kMaxArguments) throw ParseError{"too many arguments"};
      if (tok_.kind == Tok::Comma) {
        advance();
        continue;
      }
      if (tok_.kind == Tok::RParen) {
        advance();
        return argc;
      }
      throw ParseError{"expected , or )"};
    }
  }

  static bool takesLambda(std::string_view name) {
    for (std::string_view n : {"MAP", "REDUCE", "SCAN", "BYROW", "BYCOL", "MAKEARRAY"}) {
      if (name == n) return true;
    }
    return false;
  }

  /// A call of MAP, REDUCE … whose arguments may include an inline LAMBDA:
  /// its parameters become locals and its body the argument's code, which
  /// the function runs once per element with the locals bound.
  void lambdaCall(std::uint32_t s) {
    const auto li = static_cast<std::uint32_t>(p_.lazy.size());
    p_.lazy.push_back(LazyCall{s, {}, 0});
    const std::size_t at = p_.code.size();
    emit(Op::Lazy, li);
    std::vector<std::uint32_t> starts;
    std::uint16_t argc = 0;
    std::int32_t lambdaArg = -1;
    std::vector<std::uint16_t> params;
    if (tok_.kind == Tok::RParen) {
      advance();
    } else {
      while (true) {
        starts.push_back(static_cast<std::uint32_t>(p_.code.size()));
        if (tok_.kind == Tok::Function && upperPlain(tok_.text) == "LAMBDA") {
          params = lambda();
          lambdaArg = argc;
        } else if (tok_.kind == Tok::Comma || tok_.kind == Tok::RParen) {
          emit(Op::Missing);
        } else {
          expr(1);
        }
        if (++argc > limits::kMaxArguments) throw ParseError{"too many arguments"};
        if (tok_.kind == Tok::Comma) {
          advance();
          continue;
        }
        if (tok_.kind == Tok::RParen) {
          advance();
          break;
        }
        throw ParseError{"expected , or )"};
      }
    }
    p_.code[at].n = argc;
    p_.lazy[li].argStart = std::move(starts);
    p_.lazy[li].end = static_cast<std::uint32_t>(p_.code.size());
    p_.lazy[li].lambdaArg = lambdaArg;
    p_.lazy[li].lambda = std::move(params);
  }

  /// LAMBDA(param1, …, body): returns the parameters' local slots.
  std::vector<std::uint16_t> lambda() {
    advance();  // the name
    advance();  // "("
    const std::size_t scope = locals_.size();
    std::vector<std::uint16_t> slots;
    while (tok_.kind == Tok::Name && peek().kind == Tok::Comma) {
      const std::string upper = upperPlain(tok_.text);
      advance();
      advance();  // ","
      const auto slot = p_.locals++;
      locals_.emplace_back(upper, slot);
      slots.push_back(static_cast<std::uint16_t>(slot));
    }
    expr(1);
    if (tok_.kind != Tok::RParen) throw ParseError{"missing ) after LAMBDA"};
    advance();
    locals_.resize(scope);
    return slots;
  }

  // Each value is compiled before its name enters scope, so in LET(x, x+1, …) the inner x refers
  // to any outer x. SetLocal stores the value just computed. At least one name and value pair, and
  // a final calculation, are required.
  void let() {
    const std::size_t scope = locals_.size();
    bool bound = false;
    while (tok_.kind == Tok::Name && peek().kind == Tok::Comma) {
      const std::string upper = upperPlain(tok_.text);
      advance();
      advance();  // ","
      expr(1);
      const auto slot = p_.locals++;
      emit(Op::SetLocal, slot);
      locals_.emplace_back(upper, slot);
      bound = true;
      if (tok_.kind != Tok::Comma) throw ParseError{"LET needs a calculation"};
      advance();
    }
    if (!bound) throw ParseError{"LET needs a name"};
    expr(1);
    if (tok_.kind != Tok::RParen) throw ParseError{"missing ) after LET"};
    advance();
    locals_.resize(scope);
  }

  // Only literals are allowed, and a sign only before a number. "," starts a new column and ";" a
  // new row: "{1,2;3,4}" is 2×2. "{}" fails, since "}" is not a value.
  void arrayConstant() {
    advance();  // "{"
    std::vector<std::vector<Value>> rows(1);
    while (true) {
      Value v;
      bool negative = false;
      if (tok_.kind == Tok::Op && (tok_.text == "-" || tok_.text == "+")) {
        negative = tok_.text == "-";
        advance();
        if (tok_.kind != Tok::Number) throw ParseError{"sign in an array constant"};
      }
      switch (tok_.kind) {
        case Tok::Number: v = Value(negative ? -tok_.number : tok_.number); break;
        case Tok::String: v = Value(unescapeString(tok_.text)); break;
        case Tok::Bool: v = Value(tok_.boolean); break;
        case Tok::Error: v = Value(tok_.error); break;
        default: throw ParseError{"bad array constant"};
      }
      rows.back().push_back(std::move(v));
      advance();
      if (tok_.kind == Tok::Comma) {
        advance();
      } else if (tok_.kind == Tok::Semicolon) {
        advance();
        rows.emplace_back();
      } else if (tok_.kind == Tok::RBrace) {
        advance();
        break;
      } else {
        throw ParseError{"bad array constant"};
      }
    }
    const std::size_t cols = rows[0].size();
    for (const auto& r : rows) {
      if (r.size() != cols) throw ParseError{"ragged array constant"};
    }
    Array* a = nullptr;
    Value out = makeArray(static_cast<std::int32_t>(rows.size()), static_cast<std::int32_t>(cols), &a);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < cols; ++c) a->at(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)) = rows[r][c];
    }
    p_.arrays.push_back(std::move(out));
    emit(Op::ArrayConst, static_cast<std::uint32_t>(p_.arrays.size() - 1));
  }

  Scanner sc_;
  std::string_view text_;
  Token tok_;
  std::int32_t row_, col_;
  SlotResolver& slots_;
  Program& p_;
  TextTemplate* templ_;
  // Names visible in scope order, with their slots. let() and lambda() truncate it on exit.
  std::vector<std::pair<std::string, std::uint32_t>> locals_;
  int depth_ = 0;
  // Set by advance() for the current tok_. intersectionFollows() reads it to tell the intersection
  // operator from plain white space.
  bool spaceBefore_ = false;  // white space came before tok_
};

}  // namespace

// On failure the Program holds exactly one Err instruction: #CALC! when a limit was passed, #NAME?
// for any other parse error. The template is emptied.
bool compileInto(Program& out, std::string_view text, std::int32_t row, std::int32_t col, SlotResolver& slots,
                 std::string* error, TextTemplate* templ) {
  out.clear();
  if (templ) {
    templ->text.assign(text);
    templ->pieces.clear();
  }
  try {
    // The length is checked before anything is scanned.
    if (text.size() > limits::kMaxFormulaLength && utf8Length(text) > limits::kMaxFormulaLength) {
      throw ParseError{"formula longer than " + std::to_string(limits::kMaxFormulaLength) + " characters", true};
    }
    Compiler(text, row, col, slots, out, templ).run();
    return true;
  } catch (const ParseError& e) {
    if (templ) templ->pieces.clear();
    if (error) *error = e.what;
    out.clear();
    const ErrorValue value = e.tooComplex ? ErrorValue::Calc : ErrorValue::Name;
    out.code.push_back(Instr{Op::Err, 0, 0, static_cast<std::uint32_t>(value)});
    return false;
  }
}

std::shared_ptr<Program> compile(std::string_view text, std::int32_t row, std::int32_t col, SlotResolver& slots,
                                 std::string* error) {
  auto p = std::make_shared<Program>();
  compileInto(*p, text, row, col, slots, error);
  return p;
}

// A name stays bare only when it starts like a name and has name characters without ".". A name
// that scans fully as a corner ("ABC", "A1") is quoted too, while "Sheet1" stays bare because its
// four letters end the corner scan. Quotes inside are doubled: "It's" becomes "'It''s'".
std::string quoteSheetName(std::string_view name) {
  bool plain = !name.empty() && isNameStart(name[0]);
  for (char c : name) plain = plain && isNameChar(c) && c != '.';
  // A name that reads as a reference or a number needs quotes too.
  if (plain) {
    Corner c;
    if (scanCorner(name, 0, c) == name.size()) plain = false;
  }
  if (plain) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out += "'";
  return out;
}

// The sheet prefix is written as stored, quotes included. Rows go back to 1-based.
std::string formatRef(const RefToken& ref) {
  std::string out;
  if (ref.hasSheet) {
    out.append(ref.sheetRaw);
    out.push_back('!');
  }
  auto colText = [](const RefPoint& p) { return (p.colAbs ? "$" : "") + columnLetters(p.col); };
  auto rowText = [](const RefPoint& p) { return (p.rowAbs ? "$" : "") + std::to_string(p.row + 1); };
  switch (ref.shape) {
    case RefShape::Cell: out += colText(ref.a) + rowText(ref.a); break;
    case RefShape::Area: out += colText(ref.a) + rowText(ref.a) + ":" + colText(ref.b) + rowText(ref.b); break;
    case RefShape::Columns: out += colText(ref.a) + ":" + colText(ref.b); break;
    case RefShape::Rows: out += rowText(ref.a) + ":" + rowText(ref.b); break;
  }
  return out;
}

// --- structured references ----------------------------------------------------------

namespace {

// `flag` is a member pointer, so applyItem can set the matching StructuredRef field without a
// switch.
struct Specifier {
  std::string_view english;
  std::string_view turkish;
  bool StructuredRef::*flag;
};
constexpr std::array<Specifier, 5> kSpecifiers = {{
    {"#All", "#Tümü", &StructuredRef::all},
    {"#Data", "#Veri", &StructuredRef::data},
    {"#Headers", "#Başlıklar", &StructuredRef::headers},
    {"#Totals", "#Toplamlar", &StructuredRef::totals},
    {"#This Row", "#Bu Satır", &StructuredRef::thisRow},
}};

// Case-insensitive through upperPlain. Either spelling is accepted.
const Specifier* specifierNamed(std::string_view text) {
  const std::string upper = upperPlain(text);
  for (const auto& s : kSpecifiers) {
    if (upper == upperPlain(s.english) || upper == upperPlain(s.turkish)) return &s;
  }
  return nullptr;
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A column name as written: "'" escapes the next character.
std::string unescapeColumn(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// One "[…]" item starting at `i`: its inner text; `i` moves past it.
bool bracketItem(std::string_view body, std::size_t& i, std::string_view& inner) {
  if (i >= body.size() || body[i] != '[') return false;
  for (std::size_t j = i + 1; j < body.size(); ++j) {
    if (body[j] == '\'') {
      ++j;
    } else if (body[j] == '[') {
      return false;
    } else if (body[j] == ']') {
      inner = body.substr(i + 1, j - i - 1);
      i = j + 1;
      return true;
    }
  }
  return false;
}

// "#" items set their specifier flag. Any other item is the single column: a second column or an
// empty item fails.
bool applyItem(std::string_view item, StructuredRef& out, bool& columnSeen) {
  if (!item.empty() && item.front() == '#') {
    const Specifier* s = specifierNamed(trimSpaces(item));
    if (!s) return false;
    out.*(s->flag) = true;
    return true;
  }
  if (columnSeen || item.empty()) return false;
  columnSeen = true;
  out.firstColumn = out.lastColumn = unescapeColumn(item);
  return true;
}

}  // namespace

// The table name is everything before the first "[" and may be empty ("[@Col]"). A body without
// inner brackets is one item. Otherwise it is a list of "[…]" items, or one "[A]:[C]" column span,
// separated by "," or ";". "T[[#Headers],[A]:[C]]" sets headers, with columns A to C.
bool parseStructuredRef(std::string_view text, StructuredRef& out) {
  out = StructuredRef{};
  const std::size_t open = text.find('[');
  if (open == std::string_view::npos || text.size() < open + 2 || text.back() != ']') return false;
  out.table = std::string(text.substr(0, open));
  const std::string_view body = text.substr(open + 1, text.size() - open - 2);
  bool columnSeen = false;
  if (body.find('[') == std::string_view::npos) {
    // Table1[Col], Table1[#Data], [@Col], [@], Table1[]
    if (body.empty()) return true;
    if (body.front() == '@') {
      out.thisRow = true;
      const std::string_view rest = body.substr(1);
      return rest.empty() || applyItem(rest, out, columnSeen);
    }
    return applyItem(body, out, columnSeen);
  }
  std::size_t i = 0;
  auto skip = [&] {
    while (i < body.size() && body[i] == ' ') ++i;
  };
  skip();
  if (i < body.size() && body[i] == '@') {
    out.thisRow = true;
    ++i;
  }
  while (true) {
    skip();
    std::string_view first;
    if (!bracketItem(body, i, first)) return false;
    skip();
    if (i < body.size() && body[i] == ':') {
      ++i;
      skip();
      std::string_view last;
      if (!bracketItem(body, i, last) || first.empty() || first.front() == '#' || last.empty() || last.front() == '#' ||
          columnSeen) {
        return false;
      }
      columnSeen = true;
      out.firstColumn = unescapeColumn(first);
      out.lastColumn = unescapeColumn(last);
    } else if (!applyItem(first, out, columnSeen)) {
      return false;
    }
    skip();
    if (i >= body.size()) break;
    if (body[i] != ',' && body[i] != ';') return false;
    ++i;
  }
  return true;
}

// Columns are narrowed first, in either order, through min and max. "This row" allows no other
// specifier and needs `row` within the data rows. Otherwise the data rows are the default. Headers
// and totals extend that span upward or downward, or stand alone as one row. Headers and totals
// together without data are rejected.
std::optional<CellRange> structuredRange(const StructuredRef& ref, const Table& t, std::int32_t row) {
  CellRange r = t.range;
  if (!ref.firstColumn.empty()) {
    const std::int32_t a = t.columnIndex(ref.firstColumn), b = t.columnIndex(ref.lastColumn);
    if (a < 0 || b < 0) return std::nullopt;
    r.startColumn = t.range.startColumn + std::min(a, b);
    r.endColumn = t.range.startColumn + std::max(a, b);
  }
  const std::int32_t d0 = t.firstDataRow(), d1 = t.lastDataRow();
  if (ref.thisRow) {
    if (ref.all || ref.data || ref.headers || ref.totals) return std::nullopt;
    if (row < d0 || row > d1) return std::nullopt;
    r.startRow = r.endRow = row;
    return r;
  }
  if (ref.all) return r;
  const bool data = ref.data || (!ref.headers && !ref.totals);
  // A specifier for a part the table lacks (no header row, no totals rows) gives no range.
  if ((ref.headers && !t.headerRow) || (ref.totals && t.totalsRows == 0)) return std::nullopt;
  if (ref.headers && ref.totals && !data) return std::nullopt;
  std::int32_t from = ref.headers ? t.range.startRow : d0;
  std::int32_t to = ref.totals ? t.range.endRow : d1;
  if (!data) from = to = ref.headers ? t.range.startRow : t.range.endRow;
  // Happens when the span runs backwards, e.g. a table whose data rows are empty.
  if (to < from) return std::nullopt;
  r.startRow = from;
  r.endRow = to;
  return r;
}

// Rewrites a structured reference into the English form: ";" becomes ",", and a specifier in
// either spelling becomes its English one ("[#Bu Satır]" gives "[#This Row]"). A character escaped
// by "'" is copied untouched.
std::string englishStructuredRef(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      out += c;
      if (i + 1 < text.size()) out += text[++i];
      continue;
    }
    if (c == ';') {
      out += ',';
      continue;
    }
    if (c == '#') {
      // A specifier runs to the "]" that closes it.
      const std::size_t end = text.find(']', i);
      if (end != std::string_view::npos) {
        if (const Specifier* s = specifierNamed(text.substr(i, end - i))) {
          out += s->english;
          // `end - 1`, because the loop's ++i then lands on the "]", which is copied as it is.
          i = end - 1;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

}  // namespace telvo::kit::formula
