/*
 * Splits formula text into typed nodes whose texts, joined, give back the input byte for byte. The
 * Lexer keeps one position; step() looks at the character there and picks a matcher. The matchers
 * (references, numbers, names, quoted sheets, brackets, arrays) only find where a token ends.
 * push() then copies that slice into a node and moves the position on. Letters outside ASCII are
 * classified with ICU. The whole result is dropped, and nothing is returned, when an array
 * constant, a quoted sheet, a sheet-prefixed token or a bracket cannot be closed.
 */
#include "kit/formula/lexer.hpp"

#include "kit/types.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace telvo::kit::formula {
namespace {

// "No match" marker, returned by every matcher. It equals npos, so it can never be a real end
// position.
constexpr std::size_t kNone = std::string_view::npos;

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ASCII-only comparison. The size check comes first, so a slice cut short at the end of the text
// fails: substr gives "#N/" where "#N/A" is wanted.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

// Error literals, longest first among those sharing a prefix.
constexpr std::array<std::string_view, 9> kErrorLiterals = {
    "#N/A", "#DIV/0!", "#REF!", "#NAME?", "#NULL!", "#NUM!", "#VALUE!", "#SPILL!", "#CALC!",
};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  // Every successful step() moves pos_ forward by at least one byte, so the loop ends. A single
  // failing step discards all the nodes built so far.
  std::optional<std::vector<LexNode>> run() {
    while (pos_ < s_.size()) {
      if (!step()) return std::nullopt;
    }
    return std::move(nodes_);
  }

 private:
  // The code point at `p` (negative for a malformed sequence) and where the next one starts.
  UChar32 codePoint(std::size_t p, std::size_t* next) const {
    auto i = static_cast<std::int32_t>(p);
    UChar32 c = 0;
    U8_NEXT(s_.data(), i, static_cast<std::int32_t>(s_.size()), c);
    if (next) *next = static_cast<std::size_t>(i);
    return c;
  }

  bool isLetterAt(std::size_t p, std::size_t* next = nullptr) const {
    if (p >= s_.size()) return false;
    UChar32 c = codePoint(p, next);
    // c > 0 rejects malformed sequences (negative) as well as NUL.
    return c > 0 && (c < 0x80 ? isAsciiLetter(static_cast<char>(c)) : u_isalpha(c) != 0);
  }

  // "_" and "\\" can start a name but are not letters. They take the one-byte path, so `next` is
  // set without decoding.
  bool isNameStartAt(std::size_t p, std::size_t* next) const {
    if (p >= s_.size()) return false;
    if (s_[p] == '_' || s_[p] == '\\') {
      *next = p + 1;
      return true;
    }
    return isLetterAt(p, next);
  }

  // Name characters add digits, "." and "?" to the start characters. For non-ASCII bytes a whole
  // code point is consumed through isLetterAt.
  bool isNameCharAt(std::size_t p, std::size_t* next) const {
    if (p >= s_.size()) return false;
    char c = s_[p];
    if (isDigit(c) || c == '_' || c == '.' || c == '\\' || c == '?') {
      *next = p + 1;
      return true;
    }
    return isLetterAt(p, next);
  }

  // End of the name (letters, digits, "_", "." …) starting at `p`, or kNone.
  std::size_t nameEnd(std::size_t p) const {
    std::size_t next = 0;
    if (!isNameStartAt(p, &next)) return kNone;
    p = next;
    while (isNameCharAt(p, &next)) p = next;
    return p;
  }

  // "$"? 1–3 ASCII letters naming a column within the sheet limits.
  std::size_t matchColumn(std::size_t p) const {
    if (p < s_.size() && s_[p] == '$') ++p;
    std::size_t start = p;
    while (p < s_.size() && isAsciiLetter(s_[p]) && p - start < 4) ++p;
    if (p == start || p - start > 3) return kNone;
    auto col = parseColumnLetters(s_.substr(start, p - start));
    if (!col || *col >= kMaxColumns) return kNone;
    return p;
  }

  // "$"? a 1-based row within the sheet limits.
  std::size_t matchRow(std::size_t p) const {
    if (p < s_.size() && s_[p] == '$') ++p;
    std::size_t start = p;
    std::int64_t row = 0;
    while (p < s_.size() && isDigit(s_[p])) {
      row = row * 10 + (s_[p] - '0');
      if (row > kMaxRows) return kNone;
      ++p;
    }
    if (p == start || row < 1) return kNone;
    return p;
  }

  std::size_t matchCell(std::size_t p) const {
    std::size_t e = matchColumn(p);
    return e == kNone ? kNone : matchRow(e);
  }

  // A reference must not run on into a name, a call, a sheet prefix or a
  // structured reference: "A1B", "LOG10(", "A1!x", "T1[" are not references.
  bool atReferenceBoundary(std::size_t p) const {
    if (p >= s_.size()) return true;
    char c = s_[p];
    if (c == '(' || c == '!' || c == '[' || c == '$') return false;
    std::size_t next = 0;
    return !isNameCharAt(p, &next);
  }

  // A1, $A$1, A1:B2, A:C, 1:3 starting at `p`; the end or kNone.
  std::size_t matchReferenceBody(std::size_t p) const {
    std::size_t e = matchCell(p);
    if (e != kNone) {
      if (e < s_.size() && s_[e] == ':') {
        std::size_t e2 = matchCell(e + 1);
        if (e2 != kNone && atReferenceBoundary(e2)) return e2;
      }
      return atReferenceBoundary(e) ? e : kNone;
    }
    e = matchColumn(p);
    if (e != kNone && e < s_.size() && s_[e] == ':') {
      std::size_t e2 = matchColumn(e + 1);
      if (e2 != kNone && atReferenceBoundary(e2)) return e2;
    }
    e = matchRow(p);
    if (e != kNone && e < s_.size() && s_[e] == ':') {
      std::size_t e2 = matchRow(e + 1);
      if (e2 != kNone && atReferenceBoundary(e2)) return e2;
    }
    return kNone;
  }

  // The error literal starting at `p` (case-insensitive), or kNone.
  std::size_t matchError(std::size_t p) const {
    for (std::string_view lit : kErrorLiterals) {
      if (equalsIgnoreCase(s_.substr(p, lit.size()), lit)) return p + lit.size();
    }
    return kNone;
  }

  // A quoted run from the quote at `p` to its closing quote (a doubled quote
  // is an escaped quote); kNone when it does not close.
  std::size_t quotedEnd(std::size_t p, char quote) const {
    for (std::size_t i = p + 1; i < s_.size(); ++i) {
      if (s_[i] != quote) continue;
      if (i + 1 < s_.size() && s_[i + 1] == quote) {
        ++i;
        continue;
      }
      return i + 1;
    }
    return kNone;
  }

  // From "[" at `p` to its matching "]"; "'" escapes the next character.
  std::size_t bracketEnd(std::size_t p) const {
    int depth = 0;
    for (std::size_t i = p; i < s_.size(); ++i) {
      char c = s_[i];
      if (c == '\'') {
        ++i;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']' && --depth == 0) {
        return i + 1;
      }
    }
    return kNone;
  }

  // What follows a sheet prefix's "!" at `p`: the end of the whole token and
  // its type, or kNone.
  std::size_t afterSheet(std::size_t p, NodeType* type) const {
    std::size_t e = matchReferenceBody(p);
    if (e != kNone) {
      *type = NodeType::Reference;
      return e;
    }
    if (equalsIgnoreCase(s_.substr(p, 5), "#REF!")) {
      *type = NodeType::Reference;
      return p + 5;
    }
    e = nameEnd(p);
    if (e != kNone && (e >= s_.size() || s_[e] != '(')) {
      *type = NodeType::DefinedName;
      return e;
    }
    return kNone;
  }

  // Node text is exactly the slice from pos_ to `end`. This is what lets the joined nodes
  // reproduce the input.
  void push(NodeType type, std::size_t end) {
    nodes_.push_back({type, std::string(s_.substr(pos_, end - pos_))});
    pos_ = end;
  }

  // Quoted strings are skipped, so a "}" inside one does not end the constant. The braces and
  // everything between them become one node.
  bool lexArray() {
    std::size_t i = pos_ + 1;
    while (i < s_.size() && s_[i] != '}') {
      if (s_[i] == '"') {
        std::size_t e = quotedEnd(i, '"');
        if (e == kNone) return false;
        i = e;
      } else {
        ++i;
      }
    }
    if (i >= s_.size()) return false;
    push(NodeType::Array, i + 1);
    return true;
  }

  // The quoted sheet, its "!" and what follows form one node, e.g. "'My sheet'!A1" as a single
  // Reference.
  bool lexQuotedSheet() {
    std::size_t e = quotedEnd(pos_, '\'');
    if (e == kNone || e >= s_.size() || s_[e] != '!') return false;
    NodeType type{};
    std::size_t end = afterSheet(e + 1, &type);
    if (end == kNone) return false;
    push(type, end);
    return true;
  }

  // The exponent is taken only when a digit follows "e" (after an optional sign). "1.5e+3" is one
  // node. In "1e" only "1" is taken, and "e" is lexed next as a name.
  bool lexNumber() {
    std::size_t p = pos_;
    while (p < s_.size() && isDigit(s_[p])) ++p;
    if (p < s_.size() && s_[p] == '.') {
      ++p;
      while (p < s_.size() && isDigit(s_[p])) ++p;
    }
    if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
      std::size_t q = p + 1;
      if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
      if (q < s_.size() && isDigit(s_[q])) {
        while (q < s_.size() && isDigit(s_[q])) ++q;
        p = q;
      }
    }
    push(NodeType::Number, p);
    return true;
  }

  // `end` is where the name that starts at pos_ ends. The character after it decides the type: "!"
  // or "Name:Name!" gives a sheet prefix, "(" a function, "[" a table, otherwise TRUE/FALSE or a
  // defined name.
  bool lexName(std::size_t end) {
    // Sheet prefix: Name!…, or a 3-D prefix Name:Name!…
    std::size_t bang = kNone;
    if (end < s_.size() && s_[end] == '!') {
      bang = end;
    } else if (end < s_.size() && s_[end] == ':') {
      std::size_t e2 = nameEnd(end + 1);
      // 3-D prefix such as "Sheet1:Sheet3!A1". Without the "!" after the second name, the ":" is
      // left for the next step.
      if (e2 != kNone && e2 < s_.size() && s_[e2] == '!') bang = e2;
    }
    if (bang != kNone) {
      NodeType type{};
      std::size_t e = afterSheet(bang + 1, &type);
      if (e == kNone) return false;
      push(type, e);
      return true;
    }
    if (end < s_.size() && s_[end] == '(') {
      push(NodeType::Function, end);
      return true;
    }
    if (end < s_.size() && s_[end] == '[') {
      std::size_t e = bracketEnd(end);
      if (e == kNone) return false;
      push(NodeType::Table, e);
      return true;
    }
    std::string_view name = s_.substr(pos_, end - pos_);
    bool logical = equalsIgnoreCase(name, "TRUE") || equalsIgnoreCase(name, "FALSE");
    push(logical ? NodeType::Normal : NodeType::DefinedName, end);
    return true;
  }

  // Merging needs both the node before to end in white space and the current character to be white
  // space.
  void pushText(std::size_t end) {
    // Runs of white space stay one node; every other character is its own.
    if (!nodes_.empty() && nodes_.back().type == NodeType::Text && isSpace(s_[pos_]) &&
        isSpace(nodes_.back().text.back())) {
      nodes_.back().text.append(s_.substr(pos_, end - pos_));
      pos_ = end;
      return;
    }
    push(NodeType::Text, end);
  }

  // An unclosed string is not a failure: its node runs to the end of the text.
  bool step() {
    char c = s_[pos_];
    switch (c) {
      case '"': {
        std::size_t e = quotedEnd(pos_, '"');
        push(NodeType::String, e == kNone ? s_.size() : e);
        return true;
      }
      case '{':
        return lexArray();
      case '\'':
        return lexQuotedSheet();
      case '#': {
        std::size_t e = matchError(pos_);
        if (e != kNone) {
          push(NodeType::Normal, e);
        } else {
          pushText(pos_ + 1);
        }
        return true;
      }
      case '[': {
        std::size_t e = bracketEnd(pos_);
        if (e == kNone) return false;
        push(NodeType::Table, e);
        return true;
      }
      case '<':
        // "<=", "<>" and ">=" stay one text node each, so a rewrite sees the operator whole.
        pushText(pos_ + ((pos_ + 1 < s_.size() && (s_[pos_ + 1] == '=' || s_[pos_ + 1] == '>')) ? 2 : 1));
        return true;
      case '>':
        pushText(pos_ + ((pos_ + 1 < s_.size() && s_[pos_ + 1] == '=') ? 2 : 1));
        return true;
      default:
        break;
    }
    // The reference is tried before the number, so "1:3" and "$A$1" become references. A "$" that
    // starts no reference is plain text.
    if (isDigit(c) || c == '$') {
      std::size_t e = matchReferenceBody(pos_);
      if (e != kNone) {
        push(NodeType::Reference, e);
        return true;
      }
      if (c == '$') {
        pushText(pos_ + 1);
        return true;
      }
      return lexNumber();
    }
    if (c == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1])) return lexNumber();
    std::size_t next = 0;
    // The reference is tried before the name, so "A1" is not a defined name. "LOG10(" fails the
    // reference boundary and is lexed as a function.
    if (isNameStartAt(pos_, &next)) {
      std::size_t e = matchReferenceBody(pos_);
      if (e != kNone) {
        push(NodeType::Reference, e);
        return true;
      }
      return lexName(nameEnd(pos_));
    }
    // Anything else is one code point of plain text (a malformed byte alone).
    UChar32 cp = codePoint(pos_, &next);
    pushText(cp < 0 ? pos_ + 1 : next);
    return true;
  }

  // A view of the caller's text. The text must outlive the Lexer, which lex() ensures by running
  // it as a temporary.
  std::string_view s_;
  std::size_t pos_ = 0;
  std::vector<LexNode> nodes_;
};

}  // namespace

std::optional<std::vector<LexNode>> lex(std::string_view formula) { return Lexer(formula).run(); }

}  // namespace telvo::kit::formula
