// Rule-based VBA to Python: statements line by line with a block stack,
// expressions through a small token translator.

#include "vba/convert.hpp"
#include "vba/texts.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace telvo::vba {

namespace {

// Lowers byte by byte. Keywords and names are compared through this, so callers of isWord pass
// lower-case text.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
// Strips only spaces and tabs. A line of nothing but blanks gives an empty string.
std::string trim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}
// Bytes of 0x80 and up count as word characters, so UTF-8 letters in identifiers stay inside one
// word token.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

/// Thrown by the translators for what has no counterpart; the statement becomes a note.
struct Untranslatable {};

// --- tokens ----------------------------------------------------------------------------------

enum class Tok { Word, Number, String, Op };
struct Token {
  Tok kind;
  std::string text;
};

// Walks the text once and drops whitespace. Each remaining character starts a string, number, hex
// literal, word or operator token.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '"') {
      // A doubled quote inside a string is one literal quote: "a""b" gives the text a"b. An
      // unterminated string runs to the end, and i = j + 1 then passes the end and stops the loop.
      std::size_t j = i + 1;
      std::string text;
      while (j < s.size()) {
        if (s[j] == '"' && j + 1 < s.size() && s[j + 1] == '"') {
          text.push_back('"');
          j += 2;
        } else if (s[j] == '"') {
          break;
        } else {
          text.push_back(s[j++]);
        }
      }
      out.push_back({Tok::String, text});
      i = j + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      std::size_t j = i;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      std::string number(s.substr(i, j - i));
      // An exponent is taken only when E is followed by a digit or a sign. k starts past that sign
      // or first digit, so "1E-5" gives "1E-5", while in "1Ex" the E is left to start a word.
      if (j < s.size() && (s[j] == 'E' || s[j] == 'e') && j + 1 < s.size() && (std::isdigit(static_cast<unsigned char>(s[j + 1])) || s[j + 1] == '-' || s[j + 1] == '+')) {
        std::size_t k = j + 2;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
        number += s.substr(j, k - j);
        j = k;
      }
      // The type suffix is consumed but not kept: "10#" becomes "10".
      if (j < s.size() && std::string_view("#!@%&").find(s[j]) != std::string_view::npos) ++j;  // type suffix
      out.push_back({Tok::Number, number});
      i = j;
    } else if (c == '&' && i + 1 < s.size() && (s[i + 1] == 'H' || s[i + 1] == 'h')) {
      std::size_t j = i + 2;
      while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({Tok::Number, "0x" + std::string(s.substr(i + 2, j - i - 2))});
      i = j;
    } else if (isWordChar(c)) {
      std::size_t j = i;
      while (j < s.size() && isWordChar(s[j])) ++j;
      std::string word(s.substr(i, j - i));
      // The suffix is skipped and dropped from the word, so "Left$" calls the same translation as
      // "Left".
      if (j < s.size() && std::string_view("$%").find(s[j]) != std::string_view::npos) ++j;  // Left$, i%
      out.push_back({Tok::Word, word});
      i = j;
    } else {
      // Two-character operators are matched first, so "<>" is not split into "<" and ">".
      for (const std::string_view op : {"<>", "<=", ">=", ":="}) {
        if (s.substr(i, 2) == op) {
          out.push_back({Tok::Op, std::string(op)});
          i += 2;
          goto next;
        }
      }
      // Any other character, including ".", ",", "(" and ":", is a one-character operator.
      out.push_back({Tok::Op, std::string(1, c)});
      ++i;
    next:;
    }
  }
  return out;
}

bool isWord(const Token& t, std::string_view w) { return t.kind == Tok::Word && lower(t.text) == w; }
bool isOp(const Token& t, std::string_view op) { return t.kind == Tok::Op && t.text == op; }

using Span = std::vector<Token>;

/// Splits at top-level commas (outside parentheses).
std::vector<Span> splitArgs(const Span& tokens) {
  // Parentheses raise and lower the depth, so "f(a, b), c" gives two spans, and "a,,b" gives an
  // empty middle span.
  std::vector<Span> out(1);
  int depth = 0;
  for (const auto& t : tokens) {
    if (isOp(t, "(")) ++depth;
    if (isOp(t, ")")) --depth;
    if (depth == 0 && isOp(t, ",")) {
      out.emplace_back();
      continue;
    }
    out.back().push_back(t);
  }
  // Empty input gives no spans rather than one empty span, so "()" counts as zero arguments.
  if (out.size() == 1 && out[0].empty()) out.clear();
  return out;
}

// Only backslash and double quote are escaped; every other byte is copied as is.
std::string pyString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// --- the module's context --------------------------------------------------------------------

struct Context {
  std::set<std::string> arrays;     ///< lower-case names declared with bounds: indexed with []
  std::set<std::string> sheetVars;  ///< lower-case names set to a worksheet
  std::set<std::string> procedures; ///< lower-case names of the module's Subs and Functions
  std::string function;             ///< lower-case name of the Function being translated
  // Read by assemble to decide on the import of math, the sheet setup and the _adres helper.
  // translateStatement restores them when a statement fails.
  bool usesGrid = false, usesAddress = false, usesMath = false;
  int depth = 0;  ///< nesting of expressions and one-line statements, bounded
};

/// Counts one level of nesting; too deep a line has no translation (and no deep recursion).
class Nesting {
 public:
  // The constructor undoes its own increment before throwing, because a destructor does not run
  // for a constructor that throws.
  explicit Nesting(Context& ctx) : ctx_(ctx) {
    if (++ctx_.depth > 64) {
      --ctx_.depth;
      throw Untranslatable{};
    }
  }
  ~Nesting() { --ctx_.depth; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  Context& ctx_;
};

// Translates a token span to Python text. The full mode splits at comparisons and logical words;
// the simple mode walks pieces left to right. t_ is a reference, so the span must outlive the
// object.
class Expr {
 public:
  Expr(const Span& t, Context& ctx, bool simple = false) : t_(t), ctx_(ctx), simple_(simple) {}

  /// The expression as Python; comparisons use "==" for "=", and "&" joins texts.
  std::string translate() {
    const Nesting level(ctx_);
    // The simple mode is used for parts that are already split, and for single splitting tokens,
    // which then go through op or word alone.
    if (simple_) {
      std::string out;
      while (i_ < t_.size()) out += piece();
      return out;
    }
    // Comparisons and logical words split the expression; "&" binds tighter than they do.
    std::string out;
    Span part;
    int depth = 0;
    auto flush = [&] {
      out += concat(part);
      part.clear();
    };
    // Example: a & b = "x" gives the part "a & b", which concat turns into str(a) + str(b); then
    // "=" becomes " == ", and the final part gives "x". The result is str(a) + str(b) == "x".
    for (const auto& k : t_) {
      if (isOp(k, "(")) ++depth;
      if (isOp(k, ")")) --depth;
      const bool splits = depth == 0 && ((k.kind == Tok::Op && (k.text == "=" || k.text == "<>" || k.text == "<" || k.text == ">" ||
                                                                 k.text == "<=" || k.text == ">=")) ||
                                         isWord(k, "and") || isWord(k, "or") || isWord(k, "not") || isWord(k, "xor"));
      if (!splits) {
        part.push_back(k);
        continue;
      }
      flush();
      Span one{k};
      out += Expr(one, ctx_, true).translate();
    }
    flush();
    return out;
  }

  /// Parts joined by "&" become text joined by "+"; only literal texts stay unwrapped.
  std::string concat(const Span& part) {
    // Splits at "&" outside parentheses only, so "&" inside a call argument is handled by that
    // argument's own translation.
    std::vector<Span> pieces(1);
    int depth = 0;
    for (const auto& k : part) {
      if (isOp(k, "(")) ++depth;
      if (isOp(k, ")")) --depth;
      if (depth == 0 && isOp(k, "&")) {
        pieces.emplace_back();
        continue;
      }
      pieces.back().push_back(k);
    }
    // With no top-level "&" the part is translated unchanged, and values are not wrapped in str().
    if (pieces.size() == 1) return Expr(part, ctx_, true).translate();
    std::string out;
    for (std::size_t n = 0; n < pieces.size(); ++n) {
      // A missing operand, as in a leading or doubled "&", has no translation.
      if (pieces[n].empty()) throw Untranslatable{};
      const auto text = Expr(pieces[n], ctx_, true).translate();
      // "Total: " & n becomes "Total: " + str(n). The literal text stays bare and the other piece
      // is wrapped.
      out += (n ? " + " : "") + (pieces[n].size() == 1 && pieces[n][0].kind == Tok::String ? text : "str(" + text + ")");
    }
    return out;
  }

  /// A grid reference at the start, as {sheet object, address}; nothing when the tokens are not one.
  static std::optional<std::pair<std::string, std::string>> gridTarget(const Span& t, std::size_t& i, Context& ctx);

 private:
  // op and word advance i_ themselves and may consume several tokens, such as a whole call or grid
  // reference.
  std::string piece() {
    const auto& tok = t_[i_];
    switch (tok.kind) {
      case Tok::String: ++i_; return pyString(tok.text);
      case Tok::Number: ++i_; return tok.text;
      case Tok::Op: return op();
      case Tok::Word: return word();
    }
    return {};
  }

  std::string op() {
    const auto& t = t_[i_++].text;
    if (t == "=") return " == ";
    if (t == "<>") return " != ";
    if (t == "&") return " + ";
    // The VBA integer division "\" maps to Python's floor division.
    if (t == "\\") return " // ";
    if (t == "^") return " ** ";
    // depth-- == 0 ends the group at the ")" that matches the opening one, which was already
    // consumed. The inner tokens get a full-mode translation.
    if (t == "(") {
      // A group: translated on its own, so that "&" and comparisons inside it are handled there.
      int depth = 0;
      Span inner;
      for (; i_ < t_.size(); ++i_) {
        if (isOp(t_[i_], "(")) ++depth;
        if (isOp(t_[i_], ")") && depth-- == 0) break;
        inner.push_back(t_[i_]);
      }
      // An unbalanced "(" has no translation.
      if (i_ >= t_.size()) throw Untranslatable{};
      ++i_;
      return "(" + Expr(inner, ctx_).translate() + ")";
    }
    if (t == ")") throw Untranslatable{};
    if (t == ",") return ", ";
    if (t == "<" || t == ">" || t == "<=" || t == ">=" || t == "+" || t == "*" || t == "/") return " " + t + " ";
    if (t == "-") {
      // Unary minus after an operator or at the start.
      const bool unary = i_ == 1 || (t_[i_ - 2].kind == Tok::Op && t_[i_ - 2].text != ")");
      return unary ? "-" : " - ";
    }
    throw Untranslatable{};
  }

  /// The arguments of a call that starts at i_ ("(" … ")"), translated each.
  std::vector<std::string> callArgs() {
    // With no "(" at i_ the call has no arguments. Each argument is translated in the full mode,
    // so comparisons and "&" work inside it.
    if (i_ >= t_.size() || !isOp(t_[i_], "(")) return {};
    int depth = 0;
    Span inner;
    for (++i_; i_ < t_.size(); ++i_) {
      if (isOp(t_[i_], "(")) ++depth;
      if (isOp(t_[i_], ")") && depth-- == 0) break;
      inner.push_back(t_[i_]);
    }
    if (i_ >= t_.size()) throw Untranslatable{};
    ++i_;
    std::vector<std::string> args;
    for (const auto& a : splitArgs(inner)) args.push_back(Expr(a, ctx_).translate());
    return args;
  }

  std::string word() {
    const std::string w = lower(t_[i_].text);
    // Xor maps to "!=", which is exclusive or for boolean operands. Every VBA line-break constant,
    // including vbCr, becomes "\n".
    static const std::map<std::string, std::string> kWords = {
        {"and", " and "}, {"or", " or "}, {"not", "not "}, {"mod", " % "}, {"xor", " != "},
        {"true", "True"}, {"false", "False"}, {"nothing", "None"}, {"empty", "None"}, {"null", "None"},
        {"vbcrlf", "\"\\n\""}, {"vblf", "\"\\n\""}, {"vbcr", "\"\\n\""}, {"vbnewline", "\"\\n\""}, {"vbtab", "\"\\t\""}};
    if (auto it = kWords.find(w); it != kWords.end()) {
      ++i_;
      return it->second;
    }
    // Grid references are tried before plain names, so Range("A1") reads as sayfa.oku("A1").
    if (auto target = gridTarget(t_, i_, ctx_)) {
      return target->first + ".oku(" + target->second + ")";
    }
    const std::string name = t_[i_].text;
    ++i_;
    // Any other name followed by "." is an object member, and these have no translation.
    if (i_ < t_.size() && isOp(t_[i_], ".")) throw Untranslatable{};  // members of objects without a counterpart
    // Inside a Function, the Function's own name reads the result variable, which assign also
    // writes.
    if (w == ctx_.function) return "_sonuc";
    if (i_ < t_.size() && isOp(t_[i_], "(")) {
      auto args = callArgs();
      // Declared arrays are indexed, not called: a(i, j) becomes a[i][j].
      if (ctx_.arrays.contains(w)) {
        std::string out = name;
        for (const auto& a : args) out += "[" + a + "]";
        return out;
      }
      return call(w, name, args);
    }
    // These names, standing alone, refer to the clock or to the application's objects, and no
    // counterpart is produced for them.
    if (w == "now" || w == "date" || w == "time" || w == "selection" || w == "activecell" || w == "application") throw Untranslatable{};
    return name;
  }

  std::string call(const std::string& w, const std::string& name, const std::vector<std::string>& a) {
    auto arg = [&](std::size_t n) {
      if (n >= a.size()) throw Untranslatable{};
      return a[n];
    };
    static const std::map<std::string, std::string> kSame = {{"len", "len"},     {"cstr", "str"},  {"cdbl", "float"}, {"csng", "float"},
                                                              {"abs", "abs"},     {"fix", "int"},   {"str", "str"},    {"cbool", "bool"},
                                                              {"val", "float"},   {"chr", "chr"},   {"asc", "ord"}};
    // These map one to one only with exactly one argument. Other counts fall through to the later
    // rules and may end untranslatable.
    if (auto it = kSame.find(w); it != kSame.end() && a.size() == 1) return it->second + "(" + a[0] + ")";
    // CInt(x) becomes int(round(x)).
    if (w == "cint" || w == "clng") return "int(round(" + arg(0) + "))";
    if (w == "round") return "round(" + arg(0) + (a.size() > 1 ? ", " + a[1] : "") + ")";
    if (w == "int") {
      ctx_.usesMath = true;
      return "math.floor(" + arg(0) + ")";
    }
    if (w == "sqr") {
      ctx_.usesMath = true;
      return "math.sqrt(" + arg(0) + ")";
    }
    if (w == "ucase") return "str(" + arg(0) + ").upper()";
    if (w == "lcase") return "str(" + arg(0) + ").lower()";
    if (w == "trim") return "str(" + arg(0) + ").strip()";
    if (w == "ltrim") return "str(" + arg(0) + ").lstrip()";
    if (w == "rtrim") return "str(" + arg(0) + ").rstrip()";
    if (w == "left") return "str(" + arg(0) + ")[:" + arg(1) + "]";
    // The first argument's text appears twice: Right(s, 3) becomes str(s)[len(str(s)) - (3):].
    if (w == "right") return "str(" + arg(0) + ")[len(str(" + arg(0) + ")) - (" + arg(1) + "):]";
    if (w == "mid") {
      // The 1-based VBA start becomes a 0-based slice: Mid(s, 2, 3) becomes str(s)[(2) - 1:(2) - 1
      // + (3)].
      return a.size() > 2 ? "str(" + arg(0) + ")[(" + arg(1) + ") - 1:(" + arg(1) + ") - 1 + (" + arg(2) + ")]"
                          : "str(" + arg(0) + ")[(" + arg(1) + ") - 1:]";
    }
    // find gives -1 when the text is absent, so the + 1 yields 0 for not found and 1-based
    // positions otherwise. Only the two-argument form is handled.
    if (w == "instr" && a.size() == 2) return "(str(" + arg(0) + ").find(str(" + arg(1) + ")) + 1)";
    if (w == "replace" && a.size() == 3) return "str(" + arg(0) + ").replace(str(" + arg(1) + "), str(" + arg(2) + "))";
    if (w == "isempty") return "(" + arg(0) + " is None)";
    // Tests the Python type of the value, so a numeric text gives False.
    if (w == "isnumeric") return "isinstance(" + arg(0) + ", (int, float))";
    // The module's own procedures keep the name as written in the call.
    if (ctx_.procedures.contains(w)) {
      std::string out = name + "(";
      for (std::size_t n = 0; n < a.size(); ++n) out += (n ? ", " : "") + a[n];
      return out + ")";
    }
    // Library functions of VBA and Excel without a counterpart here.
    throw Untranslatable{};
  }

  const Span& t_;
  Context& ctx_;
  bool simple_ = false;
  std::size_t i_ = 0;
};

// Accepts an optional ThisWorkbook., then Worksheets(x) or Sheets(x), ActiveSheet., or a known
// sheet variable with a dot, then Range(...) or Cells(r, c), then an optional .Value or .Value2.
// Without a sheet part, the default object sayfa is used. i moves only when a target is returned.
std::optional<std::pair<std::string, std::string>> Expr::gridTarget(const Span& t, std::size_t& i, Context& ctx) {
  std::size_t j = i;
  std::string sheet = "sayfa";
  // Throws rather than returning nothing, so "Worksheets" without parentheses fails the statement.
  auto argsAt = [&](std::size_t& k) -> Span {
    if (k >= t.size() || !isOp(t[k], "(")) throw Untranslatable{};
    int depth = 0;
    Span inner;
    for (++k; k < t.size(); ++k) {
      if (isOp(t[k], "(")) ++depth;
      if (isOp(t[k], ")") && depth-- == 0) break;
      inner.push_back(t[k]);
    }
    if (k >= t.size()) throw Untranslatable{};
    ++k;
    return inner;
  };
  auto dot = [&](std::size_t k) { return k < t.size() && isOp(t[k], "."); };
  // ThisWorkbook is skipped only when a dot follows it.
  if (j < t.size() && isWord(t[j], "thisworkbook") && dot(j + 1)) j += 2;
  if (j < t.size() && (isWord(t[j], "worksheets") || isWord(t[j], "sheets"))) {
    ++j;
    const auto name = argsAt(j);
    sheet = "tablo.sayfa(" + Expr(name, ctx).translate() + ")";
    // Worksheets("Data") alone gives {tablo.sayfa("Data"), ""}. The empty address is how Set
    // recognises a sheet object.
    if (!dot(j)) {
      i = j;  // the sheet itself, as an object
      ctx.usesGrid = true;
      return std::make_pair(sheet, std::string());
    }
    ++j;
  } else if (j < t.size() && isWord(t[j], "activesheet")) {
    ++j;
    // A bare ActiveSheet is not a target; setStatement handles it separately.
    if (!dot(j)) return std::nullopt;
    ++j;
  } else if (j < t.size() && t[j].kind == Tok::Word && ctx.sheetVars.contains(lower(t[j].text)) && dot(j + 1)) {
    sheet = t[j].text;
    j += 2;
  }
  if (j >= t.size()) return std::nullopt;
  std::string address;
  if (isWord(t[j], "range")) {
    ++j;
    const auto args = splitArgs(argsAt(j));
    // Range(Cells(1, 1), Cells(2, 2)): the corners' addresses, not their values.
    auto corner = [&](const Span& a) {
      std::size_t k = 0;
      Context inner = ctx;
      // A corner counts only when the whole argument is one cell reference with an address.
      if (auto target = gridTarget(a, k, inner); target && k == a.size() && !target->second.empty()) {
        ctx.usesAddress = ctx.usesAddress || inner.usesAddress;
        return target->second;
      }
      return Expr(a, ctx).translate();
    };
    if (args.size() == 1) {
      address = Expr(args[0], ctx).translate();
    } else if (args.size() == 2) {
      address = corner(args[0]) + " + \":\" + " + corner(args[1]);
    } else {
      throw Untranslatable{};
    }
  } else if (isWord(t[j], "cells")) {
    ++j;
    const auto args = splitArgs(argsAt(j));
    if (args.size() != 2) throw Untranslatable{};
    // The row and column expressions are passed to the _adres helper that assemble adds.
    address = "_adres(" + Expr(args[0], ctx).translate() + ", " + Expr(args[1], ctx).translate() + ")";
    ctx.usesAddress = true;
  } else {
    return std::nullopt;
  }
  // .Value and .Value2 are skipped, because oku and yaz already read and write the cell's value.
  if (dot(j) && j + 1 < t.size() && (isWord(t[j + 1], "value") || isWord(t[j + 1], "value2"))) j += 2;
  if (dot(j)) throw Untranslatable{};  // .Font, .Interior, .Formula …
  i = j;
  ctx.usesGrid = true;
  return std::make_pair(sheet, address);
}

}  // namespace

namespace {

// Turns a 1-based column number into letters. For 27, divmod(26, 26) gives (1, 0), which is "A",
// and then divmod(0, 26) gives (0, 0), which is another "A", so the column is "AA" and the address
// is "AA" plus the row.
const char* const kAddressHelper =
    "def _adres(satir, sutun):\n"
    "    \"\"\"Satır ve sütun numarasından (1'den başlar) A1 adresi.\"\"\"\n"
    "    harfler = \"\"\n"
    "    n = int(sutun)\n"
    "    while n > 0:\n"
    "        n, kalan = divmod(n - 1, 26)\n"
    "        harfler = chr(65 + kalan) + harfler\n"
    "    return harfler + str(int(satir))\n";

/// Splits a logical line into its code and its comment (from an apostrophe outside strings, or a leading Rem).
std::pair<std::string, std::optional<std::string>> splitComment(const std::string& line) {
  // Each quote toggles the in-string flag, so a doubled quote toggles twice and the apostrophe in
  // x = "it's" is not a comment.
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') inString = !inString;
    if (!inString && line[i] == '\'') return {line.substr(0, i), line.substr(i + 1)};
  }
  const auto t = trim(line);
  // Rem counts only as the line's first word, followed by a blank or nothing, so "Remove x" stays
  // code.
  if (lower(t.substr(0, 3)) == "rem" && (t.size() == 3 || t[3] == ' ' || t[3] == '\t')) return {"", t.substr(std::min<std::size_t>(4, t.size()))};
  return {line, std::nullopt};
}

/// Statements of a line separated by ":" outside strings (":=" stays).
std::vector<std::string> splitStatements(const std::string& code) {
  // A colon outside strings ends a statement, but ":=" for named arguments does not.
  std::vector<std::string> out(1);
  bool inString = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') inString = !inString;
    if (!inString && c == ':' && (i + 1 >= code.size() || code[i + 1] != '=')) {
      out.emplace_back();
      continue;
    }
    out.back().push_back(c);
  }
  return out;
}

// Numeric types start at 0, String at "", and Boolean at False. Any other type, or no type, gives
// None.
std::string defaultFor(const std::string& type) {
  const auto t = lower(type);
  if (t == "integer" || t == "long" || t == "longlong" || t == "byte" || t == "currency" || t == "double" || t == "single" || t == "decimal") return "0";
  if (t == "string") return "\"\"";
  if (t == "boolean") return "False";
  return "None";
}

// Only word tokens count, so these names inside string literals do not make a procedure count as
// touching the grid.
bool touchesGridText(const std::string& body) {
  const auto t = tokenize(body);
  return std::any_of(t.begin(), t.end(), [](const Token& k) {
    for (const char* w : {"range", "cells", "worksheets", "sheets", "activesheet", "selection", "activecell", "activeworkbook", "thisworkbook"}) {
      if (isWord(k, w)) return true;
    }
    return false;
  });
}

// Prescans the module, then for each logical line emits its comment and translates each statement,
// and finally assembles the file. top_ collects module-level lines, proc_ the open procedure,
// pending_ comments waiting for a place, and blocks_ and indent_ the nesting of control blocks.
class Converter {
 public:
  explicit Converter(const Module& m) : module_(m) {}

  std::string run() {
    prescan();
    for (const auto& line : logicalLines()) {
      auto [code, comment] = splitComment(line);
      // Blank lines are kept only inside procedures.
      if (trim(line).empty() && inProcedure_) target().emplace_back();
      // A trailing comment is emitted before the code of its line, so it lands above the
      // translated statement.
      if (comment) emitComment(trim(*comment).empty() ? "#" : "# " + trim(*comment));
      for (const auto& statement : splitStatements(code)) {
        const auto s = trim(statement);
        if (!s.empty()) translateStatement(s);
      }
    }
    while (inProcedure_) endProcedure();
    // Comments after the last procedure are moved into the module-level lines.
    flushComments();
    return assemble();
  }

 private:
  // body records whether any line was emitted inside the block, so closing it can add "pass".
  // selectVar and inCase are used only by Select blocks.
  struct Block {
    enum Kind { If, For, Do, While, Select, Case } kind = If;
    bool body = false;
    std::string selectVar = {};
    bool inCase = false;
  };
  // cellFunction adds the @telvo.fonksiyon decorator. A parameterless Sub in a standard module can
  // become the entry call. assigned lists the names written, which are checked against module
  // variables for a global line.
  struct Procedure {
    std::string header;        ///< "def Name(a, b):"
    bool cellFunction = false;
    bool function = false;
    bool noArgs = false;
    bool sub = false;
    std::string name;
    std::vector<std::string> body;
    std::set<std::string> assigned;
  };

  // Splits on "\n" and strips "\r". A line ending in " _" is joined with the next line, and only
  // the underscore is dropped: "a = 1 + _" followed by "2" gives "a = 1 + 2".
  std::vector<std::string> logicalLines() const {
    std::vector<std::string> out;
    std::string pending;
    std::size_t start = 0;
    const auto& code = module_.code;
    // The <= lets text that ends in "\n" give a final empty line. The break stops after the last
    // line.
    while (start <= code.size()) {
      auto end = code.find('\n', start);
      if (end == std::string::npos) end = code.size();
      std::string line = code.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A trailing " _" continues the statement on the next line.
      if (line.size() >= 2 && line.ends_with(" _")) {
        pending += line.substr(0, line.size() - 1);
        continue;
      }
      out.push_back(pending + line);
      pending.clear();
      if (end == code.size()) break;
    }
    // A continuation on the file's last line is still kept.
    if (!pending.empty()) out.push_back(pending);
    return out;
  }

  // Must run before translation. A call may name a procedure defined further down, and
  // beginProcedure needs gridProcedures_ to decide cellFunction.
  void prescan() {
    // Procedure names, and which Functions read or write the grid.
    std::string body, current;
    for (const auto& line : logicalLines()) {
      auto t = tokenize(splitComment(line).first);
      std::size_t i = 0;
      while (i < t.size() && (isWord(t[i], "public") || isWord(t[i], "private") || isWord(t[i], "friend") || isWord(t[i], "static"))) ++i;
      // "Sub" or "Function" followed by a name starts collecting that procedure's body text.
      if (i + 1 < t.size() && (isWord(t[i], "sub") || isWord(t[i], "function"))) {
        current = lower(t[i + 1].text);
        ctx_.procedures.insert(current);
        body.clear();
      } else if (!current.empty() && i + 1 < t.size() && isWord(t[i], "end") && (isWord(t[i + 1], "sub") || isWord(t[i + 1], "function"))) {
        if (touchesGridText(body)) gridProcedures_.insert(current);
        current.clear();
      } else {
        // Lines outside procedures are appended too, but body is cleared at each header, so only
        // the procedure's own lines are tested.
        body += splitComment(line).first + "\n";
      }
    }
  }

  // --- output ---------------------------------------------------------------------------------

  std::vector<std::string>& target() { return inProcedure_ ? proc_.body : top_; }
  // Pending comments go out first so they stay above the statement. The innermost block, or else
  // the procedure, is marked as having a body.
  void emit(const std::string& text) {
    flushComments();
    target().push_back(std::string(4 * static_cast<std::size_t>(indent_), ' ') + text);
    if (!blocks_.empty()) blocks_.back().body = true;
    else if (inProcedure_) procBody_ = true;
  }
  // Inside a procedure comments are written in place. Outside, pending_ holds them until the next
  // emit or endProcedure decides where they go.
  void emitComment(const std::string& text) {
    // Comments between procedures wait: they belong to the next procedure, or to the module's statements.
    if (!inProcedure_) return pending_.push_back(text);
    target().push_back(std::string(4 * static_cast<std::size_t>(indent_), ' ') + text);
  }
  // Inside a procedure nothing is flushed; endProcedure places such comments above the def line.
  void flushComments() {
    if (inProcedure_) return;
    top_.insert(top_.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  // A note goes through emitComment, which sets no body flag, so a block holding only notes still
  // gets "pass".
  void note(const std::string& original) { emitComment(std::string(texts::kNotTranslated) + original); }
  // The header is emitted at the outer indent before the block is pushed and the indent raised.
  void open(Block::Kind kind, const std::string& header) {
    emit(header);
    blocks_.push_back({kind});
    ++indent_;
  }
  // Does not pop the block: Else and ElseIf reuse it for the next branch.
  void closeBody() {
    if (!blocks_.back().body) emit("pass");
    --indent_;
  }
  // Returns false for an empty stack or a different innermost block, and the caller decides
  // whether that fails.
  bool close(Block::Kind kind) {
    if (blocks_.empty() || blocks_.back().kind != kind) return false;
    closeBody();
    blocks_.pop_back();
    return true;
  }

  std::string expr(const Span& t) {
    Expr e(t, ctx_);
    return e.translate();
  }
  // Both ends are clamped to the size, so npos as the end means up to the end.
  Span slice(const Span& t, std::size_t a, std::size_t b = std::string::npos) {
    return Span(t.begin() + static_cast<std::ptrdiff_t>(std::min(a, t.size())), t.begin() + static_cast<std::ptrdiff_t>(std::min(b, t.size())));
  }
  // Looks only outside parentheses; words inside calls are ignored. Gives npos when the word is
  // absent.
  std::size_t findWord(const Span& t, std::string_view w, std::size_t from = 0) {
    int depth = 0;
    for (std::size_t i = from; i < t.size(); ++i) {
      if (isOp(t[i], "(")) ++depth;
      if (isOp(t[i], ")")) --depth;
      if (depth == 0 && isWord(t[i], w)) return i;
    }
    return std::string::npos;
  }
  std::size_t findOp(const Span& t, std::string_view op) {
    int depth = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (isOp(t[i], "(")) ++depth;
      if (isOp(t[i], ")")) --depth;
      if (depth == 0 && isOp(t[i], op)) return i;
    }
    return std::string::npos;
  }

  // --- statements ----------------------------------------------------------------------------

  void translateStatement(const std::string& s) {
    // Everything a statement can change is saved first. When any part throws, its output lines and
    // state changes are undone, and the whole source statement becomes one note. For example, a
    // one-line If with an unknown call loses its half-emitted if line as well.
    const auto t = tokenize(s);
    const auto mark = target().size();
    const auto indent = indent_;
    const auto blocks = blocks_;
    const auto selects = selectDepth_;
    // What a statement may change in the context, put back when it has no translation.
    const auto arrays = ctx_.arrays;
    const auto sheetVars = ctx_.sheetVars;
    const bool grid = ctx_.usesGrid, address = ctx_.usesAddress, math = ctx_.usesMath;
    try {
      statement(t, s);
    } catch (const Untranslatable&) {
      target().resize(mark);
      indent_ = indent;
      blocks_ = blocks;
      selectDepth_ = selects;
      ctx_.arrays = arrays;
      ctx_.sheetVars = sheetVars;
      ctx_.usesGrid = grid;
      ctx_.usesAddress = address;
      ctx_.usesMath = math;
      ctx_.depth = 0;
      note(s);
    }
  }

  // Dispatches on the first word after any scope words. Procedure headers are checked before plain
  // scoped declarations, so "Public Sub" opens a procedure.
  void statement(const Span& t, const std::string& original) {
    if (t.empty()) return;
    const Nesting level(ctx_);
    std::size_t i = 0;
    bool scoped = false;
    while (i < t.size() && (isWord(t[i], "public") || isWord(t[i], "private") || isWord(t[i], "friend") || isWord(t[i], "global"))) {
      ++i;
      scoped = true;
    }
    if (i >= t.size()) return;
    const std::string w = lower(t[i].text);
    // A statement that starts with an operator or literal has no translation.
    if (t[i].kind != Tok::Word) throw Untranslatable{};
    if (w == "option" || w == "attribute") return;
    if (w == "sub" || w == "function") return beginProcedure(slice(t, i), w == "function");
    if (w == "static" && i + 1 < t.size() && (isWord(t[i + 1], "sub") || isWord(t[i + 1], "function"))) {
      return beginProcedure(slice(t, i + 1), isWord(t[i + 1], "function"));
    }
    if (w == "dim" || w == "static" || w == "const" || w == "redim") return declare(slice(t, i + 1), w == "const");
    // A scope word alone declares, as in "Private x As Integer".
    if (scoped) return declare(slice(t, i), false);
    if (w == "end") return end(t, original);
    if (w == "exit") {
      if (i + 1 >= t.size()) throw Untranslatable{};
      const auto what = lower(t[i + 1].text);
      // Exit Function returns the result variable, as the normal end of the Function does.
      if (what == "sub") return emit("return");
      if (what == "function") return emit("return _sonuc");
      // Exit For and Exit Do leave only the innermost Python loop.
      if (what == "for" || what == "do") return emit("break");
      throw Untranslatable{};
    }
    if (w == "if") return ifStatement(t, original);
    // ElseIf and Else reuse the If block: the current branch is closed, with "pass" added if it is
    // empty, and the new header goes at the outer indent.
    if (w == "elseif" || w == "else") {
      if (blocks_.empty() || blocks_.back().kind != Block::If) throw Untranslatable{};
      closeBody();
      blocks_.back().body = false;
      if (w == "else") {
        emit("else:");
      } else {
        // Without Then, the slice runs to the end and the whole rest is the condition.
        const auto then = findWord(t, "then");
        emit("elif " + expr(slice(t, 1, then)) + ":");
      }
      // emit just marked the block as having a body because of the header line itself. The reset
      // lets an empty branch still get "pass".
      blocks_.back().body = false;
      ++indent_;
      return;
    }
    if (w == "for") return forStatement(t);
    if (w == "next") {
      if (!close(Block::For)) throw Untranslatable{};
      return;
    }
    if (w == "do") {
      // Do While c becomes while c:, and Do Until c becomes while not (c):.
      if (t.size() > 1 && isWord(t[1], "while")) return open(Block::Do, "while " + expr(slice(t, 2)) + ":");
      if (t.size() > 1 && isWord(t[1], "until")) return open(Block::Do, "while not (" + expr(slice(t, 2)) + "):");
      // A plain Do loops forever; any test comes from the Loop line.
      if (t.size() == 1) return open(Block::Do, "while True:");
      throw Untranslatable{};
    }
    if (w == "loop") {
      if (blocks_.empty() || blocks_.back().kind != Block::Do) throw Untranslatable{};
      // Loop While c adds if not (c): with a break one level deeper at the end of the body. Loop
      // Until c adds if c: instead.
      if (t.size() > 1 && isWord(t[1], "while")) emit("if not (" + expr(slice(t, 2)) + "):"), emitBreak();
      else if (t.size() > 1 && isWord(t[1], "until")) emit("if " + expr(slice(t, 2)) + ":"), emitBreak();
      close(Block::Do);
      return;
    }
    if (w == "while") return open(Block::While, "while " + expr(slice(t, 1)) + ":");
    if (w == "wend") {
      if (!close(Block::While)) throw Untranslatable{};
      return;
    }
    // Each nesting level gets its own variable: _secim, then _secim2, _secim3, and so on.
    if (w == "select" && t.size() > 1 && isWord(t[1], "case")) {
      const std::string var = "_secim" + (selectDepth_ ? std::to_string(selectDepth_ + 1) : std::string());
      ++selectDepth_;
      emit(var + " = " + expr(slice(t, 2)));
      // The body flag starts true because the assignment is already emitted. A Select adds no
      // indent; its Case blocks emit if or elif at this level.
      blocks_.push_back({Block::Select, true, var});
      return;
    }
    if (w == "case") return caseStatement(t);
    if (w == "set") return setStatement(slice(t, 1));
    // "Let x = 1" is translated as "x = 1".
    if (w == "let") return statement(slice(t, 1), original);
    if (w == "call") return emit(expr(slice(t, 1)));
    if (w == "msgbox") return messageBox(slice(t, 1));
    if (w == "debug" && t.size() > 2 && isOp(t[1], ".") && isWord(t[2], "print")) return debugPrint(slice(t, 3));
    // Checked before assignment because ".ClearContents" has no "=".
    if (clearContents(t)) return;
    // The first top-level "=" splits target and value.
    if (findOp(t, "=") != std::string::npos) return assignment(t);
    if (ctx_.procedures.contains(w)) {
      // A Sub called without parentheses: Name a, b
      if (t.size() > 1 && isOp(t[1], "(") && findOp(slice(t, 1), ",") == std::string::npos) return emit(expr(t));
      std::string call = t[0].text + "(";
      const auto args = splitArgs(slice(t, 1));
      for (std::size_t n = 0; n < args.size(); ++n) call += (n ? ", " : "") + expr(args[n]);
      return emit(call + ")");
    }
    throw Untranslatable{};
  }

  // The break sits one level deeper than the if line emitted just before it.
  void emitBreak() {
    ++indent_;
    emit("break");
    --indent_;
  }

  // A header inside an open procedure fails. A Function that the prescan found not touching the
  // grid becomes a cell function.
  void beginProcedure(const Span& t, bool function) {
    if (inProcedure_ || t.size() < 2 || t[1].kind != Tok::Word) throw Untranslatable{};
    proc_ = Procedure{};
    proc_.name = t[1].text;
    proc_.function = function;
    proc_.sub = !function;
    const auto lname = lower(proc_.name);
    proc_.cellFunction = function && !gridProcedures_.contains(lname);
    std::vector<std::string> params;
    std::size_t open = 2;
    if (open < t.size() && isOp(t[open], "(")) {
      int depth = 0;
      std::size_t close = open;
      for (; close < t.size(); ++close) {
        if (isOp(t[close], "(")) ++depth;
        // depth counts the opening "(" itself, because the scan starts on it, so the match is
        // where it returns to 0. Without a match, close ends at the size and the slice is clamped.
        if (isOp(t[close], ")") && --depth == 0) break;
      }
      for (const auto& p : splitArgs(slice(t, open + 1, close))) params.push_back(parameter(p));
    }
    proc_.noArgs = params.empty();
    std::string header = "def " + proc_.name + "(";
    for (std::size_t n = 0; n < params.size(); ++n) header += (n ? ", " : "") + params[n];
    proc_.header = header + "):";
    // Reads and writes of the Function's own name map to _sonuc while it is open.
    ctx_.function = function ? lname : std::string();
    inProcedure_ = true;
    procBody_ = false;
    indent_ = 1;
    // Starting at None means the final return _sonuc always has a value.
    if (function) emit("_sonuc = None");
  }

  // "ByVal x As Long" gives x, "Optional y" gives y=None, and "z = 5" gives z=5. ParamArray is
  // dropped, leaving the name.
  std::string parameter(const Span& p) {
    std::size_t i = 0;
    bool optional = false;
    while (i < p.size() && (isWord(p[i], "optional") || isWord(p[i], "byval") || isWord(p[i], "byref") || isWord(p[i], "paramarray"))) {
      optional = optional || isWord(p[i], "optional");
      ++i;
    }
    if (i >= p.size() || p[i].kind != Tok::Word) throw Untranslatable{};
    std::string name = p[i].text;
    const auto eq = findOp(p, "=");
    if (eq != std::string::npos) return name + "=" + expr(slice(p, eq + 1));
    return optional ? name + "=None" : name;
  }

  // Blocks still open are closed, with "pass" where empty, before the final return.
  void endProcedure() {
    while (!blocks_.empty()) {
      closeBody();
      blocks_.pop_back();
    }
    indent_ = 1;
    if (proc_.function) emit("return _sonuc");
    else if (!procBody_) emit("pass");
    // pending_ holds the comments collected before the header, and they go above the decorator and
    // the def line.
    std::vector<std::string> lines = std::move(pending_);
    pending_.clear();
    if (proc_.cellFunction) lines.push_back("@telvo.fonksiyon");
    lines.push_back(proc_.header);
    std::vector<std::string> globals;
    // assigned is a sorted set, so the global list is in sorted order, spelled as at the
    // assignment.
    for (const auto& name : proc_.assigned) {
      if (moduleVars_.contains(lower(name))) globals.push_back(name);
    }
    if (!globals.empty()) {
      std::string g = "    global ";
      for (std::size_t n = 0; n < globals.size(); ++n) g += (n ? ", " : "") + globals[n];
      lines.push_back(g);
    }
    lines.insert(lines.end(), proc_.body.begin(), proc_.body.end());
    procedures_.push_back(proc_);
    procedures_.back().body = std::move(lines);
    inProcedure_ = false;
    ctx_.function.clear();
    indent_ = 0;
  }

  // End If closes the If block. End Select first closes an open Case, then pops the Select without
  // closeBody, because the Select added no indent.
  void end(const Span& t, const std::string& original) {
    if (t.size() < 2) throw Untranslatable{};
    const auto what = lower(t[1].text);
    if (what == "sub" || what == "function") {
      if (!inProcedure_) throw Untranslatable{};
      return endProcedure();
    }
    if (what == "if" && close(Block::If)) return;
    if (what == "select" && !blocks_.empty()) {
      if (blocks_.back().kind == Block::Case) close(Block::Case);
      if (!blocks_.empty() && blocks_.back().kind == Block::Select) {
        blocks_.pop_back();
        --selectDepth_;
        return;
      }
    }
    (void)original;
    throw Untranslatable{};
  }

  // Each comma-separated part declares one name: "Dim a As Long, s As String" gives a = 0 and s =
  // "". A Const needs "=" and takes its value. Module-level names are recorded for global lines.
  void declare(const Span& t, bool constant) {
    for (const auto& part : splitArgs(t)) {
      if (part.empty() || part[0].kind != Tok::Word) throw Untranslatable{};
      std::string name = part[0].text;
      // ReDim Preserve has no translation.
      if (isWord(part[0], "preserve")) throw Untranslatable{};
      std::string type;
      const auto as = findWord(part, "as");
      if (as != std::string::npos) {
        std::size_t k = as + 1;
        // "As New" object creation has no translation.
        if (k < part.size() && isWord(part[k], "new")) throw Untranslatable{};
        if (k < part.size()) type = part[k].text;
      }
      const auto eq = findOp(part, "=");
      std::string value;
      if (constant) {
        if (eq == std::string::npos) throw Untranslatable{};
        value = expr(slice(part, eq + 1));
      } else if (part.size() > 1 && isOp(part[1], "(")) {
        // An array: its upper bound (or "a To b") sizes a list indexed by the bound itself.
        std::size_t close = 1;
        int depth = 0;
        for (; close < part.size(); ++close) {
          if (isOp(part[close], "(")) ++depth;
          if (isOp(part[close], ")") && --depth == 0) break;
        }
        // "Dim v(10) As Double" gives v = [0] * (10 + 1). With "1 To 5" only the upper bound is
        // used, so the VBA index can be used directly. "Dim v()" gives an empty list.
        const auto bounds = slice(part, 2, close);
        ctx_.arrays.insert(lower(name));
        if (bounds.empty()) {
          value = "[]";
        } else {
          // Bounds with a comma, for more than one dimension, fail.
          if (findOp(bounds, ",") != std::string::npos) throw Untranslatable{};
          const auto to = findWord(bounds, "to");
          const auto upper = to == std::string::npos ? bounds : slice(bounds, to + 1);
          value = "[" + defaultFor(type) + "] * (" + expr(upper) + " + 1)";
        }
      } else {
        value = defaultFor(type);
      }
      if (!inProcedure_) moduleVars_.insert(lower(name));
      emit(name + " = " + value);
    }
  }

  // Then at the end of the line opens a block If, which End If closes. Otherwise the If opens and
  // closes within this statement. The parts after Then and after Else are translated through
  // statement, one level deeper.
  void ifStatement(const Span& t, const std::string& original) {
    const auto then = findWord(t, "then");
    if (then == std::string::npos) throw Untranslatable{};
    const auto cond = expr(slice(t, 1, then));
    if (then + 1 == t.size()) return open(Block::If, "if " + cond + ":");
    // One line: If c Then a [Else b]
    const auto rest = slice(t, then + 1);
    // If x > 0 Then y = 1 Else y = 2 gives an if x > 0: branch with y = 1 and an else: branch with
    // y = 2.
    const auto elsePos = findWord(rest, "else");
    auto statements = [&](const Span& part) {
      Span one;
      for (const auto& k : part) {
        if (isOp(k, ":")) {
          statement(one, original);
          one.clear();
        } else {
          one.push_back(k);
        }
      }
      statement(one, original);
    };
    open(Block::If, "if " + cond + ":");
    statements(slice(rest, 0, elsePos));
    if (elsePos != std::string::npos) {
      closeBody();
      emit("else:");
      blocks_.back().body = false;
      ++indent_;
      statements(slice(rest, elsePos + 1));
    }
    close(Block::If);
  }

  // For Each v In c becomes for v in c:. A counted For includes its upper bound: For i = 1 To 5
  // becomes range(1, 5 + 1).
  void forStatement(const Span& t) {
    if (t.size() > 3 && isWord(t[1], "each")) {
      const auto in = findWord(t, "in");
      if (in == std::string::npos) throw Untranslatable{};
      Span coll = slice(t, in + 1);
      std::size_t k = 0;
      // The probe works on a copy so that a rejected check sets no flags. Collections of cells
      // fail.
      Context probe = ctx_;
      if (Expr::gridTarget(coll, k, probe)) throw Untranslatable{};  // cells as objects have no counterpart
      return open(Block::For, "for " + t[2].text + " in " + expr(coll) + ":");
    }
    const auto eq = findOp(t, "=");
    const auto to = findWord(t, "to");
    // Requires the "For name =" shape, with "=" as the third token.
    if (t.size() < 2 || eq != 2 || to == std::string::npos) throw Untranslatable{};
    const auto step = findWord(t, "step", to);
    const auto from = expr(slice(t, 3, to));
    const auto upto = expr(slice(t, to + 1, step));
    std::string header = "for " + t[1].text + " in range(" + from + ", ";
    if (step == std::string::npos) {
      header += upto + " + 1):";
    } else {
      const auto by = slice(t, step + 1);
      // Direction is decided only by a leading minus token: Step -1 from 10 To 1 gives range(10, 1
      // - 1, -1).
      const bool down = !by.empty() && isOp(by[0], "-");
      header += upto + (down ? " - 1, " : " + 1, ") + expr(by) + "):";
    }
    open(Block::For, header);
  }

  // Closes the previous Case first. The first Case emits if, later ones elif, and Case Else else.
  // Case 1, 3 To 5, Is > 10 gives _secim == 1 or 1 <= _secim <= 5 or _secim > 10.
  void caseStatement(const Span& t) {
    if (blocks_.empty()) throw Untranslatable{};
    if (blocks_.back().kind == Block::Case) close(Block::Case);
    if (blocks_.empty() || blocks_.back().kind != Block::Select) throw Untranslatable{};
    auto& select = blocks_.back();
    const std::string var = select.selectVar;
    const bool first = !select.inCase;
    select.inCase = true;
    if (t.size() > 1 && isWord(t[1], "else")) return open(Block::Case, "else:");
    std::string cond;
    for (const auto& part : splitArgs(slice(t, 1))) {
      std::string c;
      const auto to = findWord(part, "to");
      if (!part.empty() && isWord(part[0], "is") && part.size() > 2) {
        c = var + " " + (part[1].text == "=" ? "==" : part[1].text == "<>" ? "!=" : part[1].text) + " " + expr(slice(part, 2));
      } else if (to != std::string::npos) {
        c = expr(slice(part, 0, to)) + " <= " + var + " <= " + expr(slice(part, to + 1));
      } else {
        c = var + " == " + expr(part);
      }
      cond += (cond.empty() ? "" : " or ") + c;
    }
    open(Block::Case, (first ? "if " : "elif ") + cond + ":");
  }

  // Set ws = Worksheets("Data") gives ws = tablo.sayfa("Data") and registers ws, so that
  // ws.Range(...) later reads that sheet. ActiveSheet gives sayfa, and Nothing gives None. Any
  // other object fails.
  void setStatement(const Span& t) {
    const auto eq = findOp(t, "=");
    // Requires exactly "Set name = …".
    if (eq != 1 || t[0].kind != Tok::Word) throw Untranslatable{};
    const auto rhs = slice(t, 2);
    std::size_t k = 0;
    if (auto target = Expr::gridTarget(rhs, k, ctx_); target && k == rhs.size() && target->second.empty()) {
      ctx_.sheetVars.insert(lower(t[0].text));
      return assign(t[0].text, target->first);
    }
    if (rhs.size() == 1 && isWord(rhs[0], "activesheet")) {
      ctx_.sheetVars.insert(lower(t[0].text));
      ctx_.usesGrid = true;
      return assign(t[0].text, "sayfa");
    }
    if (rhs.size() == 1 && isWord(rhs[0], "nothing")) return assign(t[0].text, "None");
    throw Untranslatable{};
  }

  // Assigning the Function's own name sets the result. Other names are recorded so that
  // endProcedure can declare module variables global.
  void assign(const std::string& name, const std::string& value) {
    if (lower(name) == ctx_.function) return emit("_sonuc = " + value);
    proc_.assigned.insert(name);
    emit(name + " = " + value);
  }

  // Range("A1").Value = x + 1 becomes sayfa.yaz("A1", x + 1). An array element a(i) = 5 goes
  // through expr to a[i] = 5; it is not recorded as assigned, since item assignment needs no
  // global in Python.
  void assignment(const Span& t) {
    const auto eq = findOp(t, "=");
    const auto lhs = slice(t, 0, eq);
    const auto rhs = expr(slice(t, eq + 1));
    std::size_t k = 0;
    if (auto target = Expr::gridTarget(lhs, k, ctx_); target && k == lhs.size() && !target->second.empty()) {
      return emit(target->first + ".yaz(" + target->second + ", " + rhs + ")");
    }
    if (lhs.size() == 1 && lhs[0].kind == Tok::Word) return assign(lhs[0].text, rhs);
    if (lhs.size() > 1 && lhs[0].kind == Tok::Word && ctx_.arrays.contains(lower(lhs[0].text)) && isOp(lhs[1], "(")) {
      return emit(expr(lhs) + " = " + rhs);
    }
    throw Untranslatable{};
  }

  // Returns false when the statement does not end in ".ClearContents" or ".Clear", so statement
  // goes on. Throws when it does but the part before is not a cell range.
  bool clearContents(const Span& t) {
    if (t.size() < 3 || !isOp(t[t.size() - 2], ".") || !(isWord(t.back(), "clearcontents") || isWord(t.back(), "clear"))) return false;
    const auto range = slice(t, 0, t.size() - 2);
    std::size_t k = 0;
    auto target = Expr::gridTarget(range, k, ctx_);
    if (!target || k != range.size() || target->second.empty()) throw Untranslatable{};
    emit(target->first + ".temizle(" + target->second + ")");
    return true;
  }

  // Only the first argument, the prompt, is printed; the buttons and title are dropped. Outer
  // parentheses around the arguments are removed first.
  void messageBox(const Span& t) {
    Span args = t;
    if (!args.empty() && isOp(args[0], "(") && isOp(args.back(), ")") && findOp(slice(args, 1, args.size() - 1), ",") == std::string::npos) {
      args = slice(args, 1, args.size() - 1);
    } else if (!args.empty() && isOp(args[0], "(") && isOp(args.back(), ")")) {
      args = slice(args, 1, args.size() - 1);
    }
    const auto parts = splitArgs(args);
    if (parts.empty()) throw Untranslatable{};
    emit("print(" + expr(parts[0]) + ")");
  }

  // Each item separated by ";" or "," becomes one print argument. Empty items, as from a trailing
  // ";", are skipped.
  void debugPrint(const Span& t) {
    std::vector<Span> parts(1);
    for (const auto& k : t) {
      if (isOp(k, ";") || isOp(k, ",")) {
        parts.emplace_back();
        continue;
      }
      parts.back().push_back(k);
    }
    std::string out = "print(";
    bool firstPart = true;
    for (const auto& p : parts) {
      if (p.empty()) continue;
      out += (firstPart ? "" : ", ") + expr(p);
      firstPart = false;
    }
    emit(out + ")");
  }

  // Output order: a header naming the module, the imports, the sheet objects, the address helper,
  // module-level lines, the procedures, and a final call to the entry procedure.
  std::string assemble() {
    std::string out = "# \"" + module_.name + "\"" + std::string(texts::kRuleHeader) + "\n" + std::string(texts::kHeaderReview) + "\n\n";
    if (ctx_.usesMath) out += "import math\n";
    out += "import telvo\n";
    if (ctx_.usesGrid) out += "\ntablo = telvo.tablo()\nsayfa = tablo.sayfa()\n";
    if (ctx_.usesAddress) out += "\n\n" + std::string(kAddressHelper);
    if (!top_.empty()) {
      out += "\n";
      for (const auto& l : top_) out += l + "\n";
    }
    const Procedure* entry = nullptr;
    for (const auto& p : procedures_) {
      out += "\n\n";
      for (const auto& l : p.body) out += l + "\n";
      // The entry is the first parameterless Sub, and only in a standard module.
      if (!entry && p.sub && p.noArgs && module_.kind == ModuleKind::Standard) entry = &p;
    }
    if (entry) out += "\n\n" + entry->name + "()\n";
    return out;
  }

  const Module& module_;
  Context ctx_;
  std::set<std::string> gridProcedures_, moduleVars_;
  std::vector<std::string> top_, pending_;
  std::vector<Procedure> procedures_;
  Procedure proc_;
  std::vector<Block> blocks_;
  bool inProcedure_ = false, procBody_ = false;
  int indent_ = 0, selectDepth_ = 0;
};

}  // namespace

// A fresh Converter per module keeps no state from one module to the next.
std::string convertVbaModule(const Module& module) { return Converter(module).run(); }

}  // namespace telvo::vba
