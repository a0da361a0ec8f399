/*
 * Converts formula text between the form spreadsheet files store and the form the engine keeps.
 * stripFunctionPrefixes scans characters and removes the _xlfn./_xlws./_xlpm. prefixes, turning
 * _xlfn.SINGLE( into "@(". addFunctionPrefixes splits the text into tokens, collects LET and
 * LAMBDA parameter names, then writes the prefixes back and wraps each "@" operand in a SINGLE
 * call. fileFormula chains unmarking of implicit intersections (plain formulas only), locale
 * canonicalization and prefixing. fileStructuredRefs rewrites table references from the kit
 * lexer's nodes, while the two character scanners copy quoted literals and sheet names whole by
 * way of closingQuote.
 */
#include "excel/formula_text.hpp"

#include "kit/formula/legacy.hpp"
#include "kit/formula/lexer.hpp"
#include "kit/formula/parser.hpp"
#include "locale/function_names.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>
#include <vector>

namespace telvo::excel {

namespace {

// '.' and every byte from 0x80 up count as name characters, so dotted names such as BETA.DIST and
// UTF-8 names each form one run.
bool nameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c >= 0x80; }

// Byte-wise upper-casing, used for case-insensitive matching of function names, parameters and
// prefixes.
std::string upper(std::string_view s) {
  std::string u(s);
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Functions that Excel 2010 and later store with a prefix.
const std::unordered_set<std::string>& prefixedFunctions() {
  // A function-local static, built on the first call. Its keys are upper case, so lookups pass
  // upper(text).
  static const std::unordered_set<std::string> k = {
      "ACOT", "ACOTH", "AGGREGATE", "ARABIC", "BASE", "BETA.DIST", "BETA.INV", "BINOM.DIST", "BINOM.DIST.RANGE",
      "BINOM.INV", "BITAND", "BITLSHIFT", "BITOR", "BITRSHIFT", "BITXOR", "CEILING.MATH", "CEILING.PRECISE",
      "CHISQ.DIST", "CHISQ.DIST.RT", "CHISQ.INV", "CHISQ.INV.RT", "CHISQ.TEST", "COMBINA", "CONCAT",
      "CONFIDENCE.NORM", "CONFIDENCE.T", "COT", "COTH", "COVARIANCE.P", "COVARIANCE.S", "CSC", "CSCH", "DAYS",
      "DECIMAL", "ERF.PRECISE", "ERFC.PRECISE", "EXPON.DIST", "F.DIST", "F.DIST.RT", "F.INV", "F.INV.RT", "F.TEST",
      "FLOOR.MATH", "FLOOR.PRECISE", "FORECAST.LINEAR", "FORMULATEXT", "GAMMA", "GAMMA.DIST", "GAMMA.INV",
      "GAMMALN.PRECISE", "GAUSS", "HYPGEOM.DIST", "IFNA", "IFS", "ISFORMULA", "ISOWEEKNUM", "LOGNORM.DIST",
      "LOGNORM.INV", "MAXIFS", "MINIFS", "MODE.MULT", "MODE.SNGL", "MUNIT", "NEGBINOM.DIST", "NETWORKDAYS.INTL",
      "NORM.DIST", "NORM.INV", "NORM.S.DIST", "NORM.S.INV", "NUMBERVALUE", "PDURATION", "PERCENTILE.EXC",
      "PERCENTILE.INC", "PERCENTRANK.EXC", "PERCENTRANK.INC", "PERMUTATIONA", "PHI", "POISSON.DIST",
      "QUARTILE.EXC", "QUARTILE.INC", "RANK.AVG", "RANK.EQ", "RRI", "SEC", "SECH", "SHEET", "SHEETS", "SKEW.P",
      "STDEV.P", "STDEV.S", "SWITCH", "T.DIST", "T.DIST.2T", "T.DIST.RT", "T.INV", "T.INV.2T", "T.TEST",
      "TEXTJOIN", "UNICHAR", "UNICODE", "VAR.P", "VAR.S", "WEIBULL.DIST", "WORKDAY.INTL", "XOR", "Z.TEST",
      "XLOOKUP", "XMATCH", "UNIQUE", "SORTBY", "SEQUENCE", "RANDARRAY", "LET", "LAMBDA", "TEXTBEFORE",
      "TEXTAFTER", "TEXTSPLIT", "VSTACK", "HSTACK", "TOCOL", "TOROW", "WRAPROWS", "WRAPCOLS", "TAKE", "DROP",
      "CHOOSEROWS", "CHOOSECOLS", "EXPAND", "MAP", "REDUCE", "SCAN", "MAKEARRAY", "BYROW", "BYCOL", "ISOMITTED",
      "ARRAYTOTEXT", "VALUETOTEXT", "IMAGE"};
  return k;
}

// FILTER and SORT take the double prefix _xlfn._xlws. and are checked before the single-prefix
// set.
bool worksheetFunction(const std::string& name) { return name == "FILTER" || name == "SORT"; }

}  // namespace

/// Where the literal or quoted name opened by the quote at `i` closes (a
/// doubled quote inside stands for one); the end of the text when it never does.
static std::size_t closingQuote(std::string_view f, std::size_t i) {
  // q is whichever quote opened the run. For the text "a""b" starting at 0, j skips the doubled
  // pair at 2 and 3 and stops at 5.
  const char q = f[i];
  auto j = i + 1;
  while (j < f.size()) {
    if (f[j] == q) {
      if (j + 1 < f.size() && f[j + 1] == q) {
        j += 2;
        continue;
      }
      break;
    }
    ++j;
  }
  // An unterminated run returns f.size(), so callers that use j + 1 land one past the end. substr
  // clamps its count there, and formulaTokens clamps with min.
  return j;
}

std::string stripFunctionPrefixes(std::string_view f) {
  std::string out;
  out.reserve(f.size());
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"' || c == '\'') {  // literal or quoted sheet name, copied whole
      const auto j = closingQuote(f, i);
      out.append(f.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    // Prefixes are cut only where a name run starts, never from the middle of a longer identifier.
    const bool boundary = i == 0 || !nameChar(static_cast<unsigned char>(f[i - 1]));
    // Files write the "@" operator as a call of SINGLE.
    static constexpr std::string_view kSingle = "_XLFN.SINGLE(";
    // The size check comes first so the upper-cased slice is never short, and a lower-case
    // _xlfn.single( matches too.
    if (boundary && c == '_' && f.size() - i >= kSingle.size() && upper(f.substr(i, kSingle.size())) == kSingle) {
      out += "@(";
      // Only the name and its opening parenthesis are replaced. The operand and the closing
      // parenthesis are copied as they come, giving @(operand).
      i += kSingle.size();
      continue;
    }
    if (boundary && c == '_') {
      bool cut = false;
      // _xlfn._xlws. is tried before _xlfn. because, once _xlfn. is cut, the character before
      // _xlws. is '.', a name character, so that prefix would no longer sit at a boundary and
      // would stay.
      for (std::string_view p : {"_xlfn._xlws.", "_xlfn.", "_xlws.", "_xlpm."}) {
        if (f.size() - i >= p.size() && upper(f.substr(i, p.size())) == upper(p)) {
          i += p.size();
          cut = true;
          break;
        }
      }
      if (cut) continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

namespace {

// A literal, a run of name characters or one other character of a formula.
struct FormulaTok {
  // [b, e) is a half-open byte range in the formula. name is set only for runs of name characters,
  // and those include numbers such as "1".
  std::size_t b, e;
  bool name;
};

// Tokens of `f`: literals and quoted sheet names whole, name runs, single characters.
std::vector<FormulaTok> formulaTokens(std::string_view f) {
  std::vector<FormulaTok> toks;
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"' || c == '\'') {
      const auto j = closingQuote(f, i);
      // Clamped because an unterminated literal makes closingQuote return f.size().
      toks.push_back({i, std::min(j + 1, f.size()), false});
      i = j + 1;
      continue;
    }
    if (nameChar(static_cast<unsigned char>(c))) {
      auto j = i;
      while (j < f.size() && nameChar(static_cast<unsigned char>(f[j]))) ++j;
      toks.push_back({i, j, true});
      i = j;
      continue;
    }
    // Every other character, spaces and operators included, is its own token, so "<=" becomes two
    // tokens.
    toks.push_back({i, i + 1, false});
    ++i;
  }
  return toks;
}

// The arguments of the call whose name is token `k`: (index, upper-cased name when the argument is a lone name).
std::vector<std::pair<int, std::string>> callArguments(std::string_view f, const std::vector<FormulaTok>& toks, std::size_t k) {
  // depth counts "(" and "{" from the call's own parenthesis, and arguments split only at depth 1,
  // so commas in nested calls or array constants are skipped. parts counts the argument's
  // non-space tokens, and lone holds its name only while it has exactly one.
  int depth = 0, arg = 0;
  std::vector<std::pair<int, std::string>> args;
  std::string lone;
  int parts = 0;
  for (std::size_t m = k + 1; m < toks.size(); ++m) {
    const char ch = f[toks[m].b];
    if (!toks[m].name && (ch == '(' || ch == '{')) ++depth;
    else if (!toks[m].name && (ch == ')' || ch == '}')) {
      if (--depth == 0) {
        // The last argument is recorded when the matching close brings depth back to 0. For a call
        // that never closes, the final argument is not recorded.
        args.emplace_back(arg, parts == 1 ? lone : std::string());
        break;
      }
    } else if (depth == 1 && !toks[m].name && ch == ',') {
      args.emplace_back(arg++, parts == 1 ? lone : std::string());
      parts = 0;
      lone.clear();
    } else if (depth == 1 && !(toks[m].name == false && (ch == ' '))) {
      ++parts;
      if (toks[m].name) lone = upper(f.substr(toks[m].b, toks[m].e - toks[m].b));
      else lone.clear();
    }
  }
  return args;
}

// LET and LAMBDA parameter names: LET's odd arguments but the last, LAMBDA's all but the last.
std::set<std::string> letLambdaParams(std::string_view f, const std::vector<FormulaTok>& toks) {
  std::set<std::string> params;
  for (std::size_t k = 0; k + 1 < toks.size(); ++k) {
    // A call is a name token directly followed by "(". Here and in the followedByParen check, a
    // space in between means it is not a call.
    if (!toks[k].name || f[toks[k + 1].b] != '(') continue;
    const auto fn = upper(f.substr(toks[k].b, toks[k].e - toks[k].b));
    if (fn != "LET" && fn != "LAMBDA") continue;
    const auto args = callArguments(f, toks, k);
    const int last = args.empty() ? -1 : args.back().first;
    for (const auto& [idx, nm] : args) {
      if (idx == last || nm.empty()) continue;
      // For LET(x, 1, y, x*2, x+y), indexes 0 and 2 (X, Y) are kept and 4, the last, is skipped.
      // For LAMBDA(a, b, a+b), indexes 0 and 1 are kept.
      if (fn == "LET" && idx % 2 != 0) continue;
      // One set serves the whole formula, so a matching bare name anywhere outside a call receives
      // _xlpm.
      params.insert(nm);
    }
  }
  return params;
}

}  // namespace

std::string addFunctionPrefixes(std::string_view f) {
  const auto toks = formulaTokens(f);
  auto followedByParen = [&](std::size_t k) { return k + 1 < toks.size() && f[toks[k + 1].b] == '('; };
  // A name right after "!" or "[" is a sheet-qualified reference or a table column, and is never
  // prefixed.
  auto precededByBang = [&](std::size_t k) { return toks[k].b > 0 && (f[toks[k].b - 1] == '!' || f[toks[k].b - 1] == '['); };
  const auto params = letLambdaParams(f, toks);
  std::string out;
  out.reserve(f.size() + 16);
  // "@" has no place in a file's formula: it is written as SINGLE(operand).
  std::vector<std::size_t> closeAfter;  // token indexes after which a SINGLE call closes
  // Returns the index of the operand's last token, the place where SINGLE's ")" is written.
  auto operandEnd = [&](std::size_t k) {
    // The reference expression after "@": names, quoted sheets, "$", "!", ":", "#" and a call's parentheses.
    std::size_t m = k;
    while (m < toks.size()) {
      const char ch = f[toks[m].b];
      const bool part = toks[m].name || ch == '\'' || ch == '$' || ch == '!' || ch == ':' || ch == '#';
      // A "(" at the operand's start or right after a name opens a group or a call, and the scan
      // jumps to its matching ")".
      if (ch == '(' && (m == k || toks[m - 1].name)) {
        int depth = 0;
        for (; m < toks.size(); ++m) {
          const char x = f[toks[m].b];
          if (x == '(') ++depth;
          if (x == ')' && --depth == 0) break;
        }
        // With no matching ")", the call closes after the formula's last token.
        if (m >= toks.size()) return toks.size() - 1;
        ++m;
        // A ":" after the call keeps a range such as INDEX(...):B5 inside SINGLE.
        if (m < toks.size() && f[toks[m].b] == ':') continue;
        return m - 1;
      }
      if (!part) break;
      ++m;
    }
    // When the first token is not part of a reference, SINGLE closes right after that token.
    return m == k ? k : m - 1;
  };
  for (std::size_t k = 0; k < toks.size(); ++k) {
    const auto text = f.substr(toks[k].b, toks[k].e - toks[k].b);
    if (!toks[k].name && text == "@") {
      // A trailing "@" with nothing after it is dropped.
      if (k + 1 < toks.size()) {
        out += "_xlfn.SINGLE(";
        // closeAfter works as a stack. For "@A1:B2", operandEnd(1) walks A1, ":" and B2 and
        // returns 3, giving _xlfn.SINGLE(A1:B2).
        closeAfter.push_back(operandEnd(k + 1));
      }
      continue;
    }
    if (toks[k].name && !precededByBang(k)) {
      const auto u = upper(text);
      if (followedByParen(k)) {
        // The lookup uses the upper-cased name, while the name is written as it stood.
        if (worksheetFunction(u)) out += "_xlfn._xlws.";
        else if (prefixedFunctions().count(u)) out += "_xlfn.";
      } else if (params.count(u)) {
        out += "_xlpm.";
      }
    }
    out.append(text);
    // Every pending SINGLE that ends at token k is closed here, one ")" each.
    while (!closeAfter.empty() && closeAfter.back() == k) {
      out.push_back(')');
      closeAfter.pop_back();
    }
  }
  return out;
}

std::string fileStructuredRefs(std::string_view formula, std::string_view ownTable) {
  // Without "[" there is no structured reference, so the formula is returned without lexing.
  if (formula.find('[') == std::string_view::npos) return std::string(formula);
  auto nodes = kit::formula::lex(formula);
  // When lexing fails, the text is returned unchanged.
  if (!nodes) return std::string(formula);
  std::string out;
  for (const auto& n : *nodes) {
    if (n.type != kit::formula::NodeType::Table) {
      out += n.text;
      continue;
    }
    std::string text = kit::formula::englishStructuredRef(n.text);
    // body is the text between the first "[" and the final character. For Sales[@Qty], open is 5
    // and the body is "@Qty", which becomes Sales[[#This Row],[Qty]].
    const auto open = text.find('[');
    std::string name = text.substr(0, open);
    std::string body = text.substr(open + 1, text.size() - open - 2);
    // A bare [@] in table T becomes T[#This Row], and [@[Unit Price]] becomes T[[#This Row],[Unit
    // Price]].
    if (name.empty()) name = std::string(ownTable);
    // Files spell "this row" out: [@Col] is [[#This Row],[Col]].
    if (body == "@") {
      body = "#This Row";
    } else if (body.starts_with("@[")) {
      body = "[#This Row]," + body.substr(1);
    } else if (body.starts_with("@")) {
      body = "[#This Row],[" + body.substr(1) + "]";
    }
    out += name + "[" + body + "]";
  }
  return out;
}

std::string fileFormula(std::string_view formula, bool arrayFormula) {
  // A plain formula in a file reads ranges in one-value places as one cell:
  // the "@" the reader would put back are left out.
  if (!arrayFormula && formula.find('@') != std::string_view::npos) {
    // Only plain formulas that contain "@" are unmarked first. In an array formula the "@" stays,
    // and addFunctionPrefixes writes it as SINGLE.
    return addFunctionPrefixes(locale::canonicalizeFormula(kit::formula::unmarkImplicitIntersections(formula)));
  }
  return addFunctionPrefixes(locale::canonicalizeFormula(formula));
}

}  // namespace telvo::excel
