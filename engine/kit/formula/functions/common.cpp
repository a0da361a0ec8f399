/*
 * Gives the function families shared helpers: shaping any argument into a row-major grid, parsing
 * *IF criteria into an operator and a typed value and testing cells against them, collecting the
 * numbers of aggregate arguments, and encoding one code point as UTF-8. parseCriterion folds
 * criterion text and compiles any wildcard pattern once, so Criterion::matches can be called cell
 * by cell. Callers whose cell texts are already case-folded pass folded = true to skip folding
 * again. aggregate stops at the first error it meets and reports that error beside the numbers
 * gathered so far.
 */
#include "kit/formula/functions/common.hpp"

#include "kit/formula/book.hpp"

namespace telvo::kit::formula::fn {

// A reference is first turned into an array by the evaluator. A scalar, or a reference that yields
// one, becomes a 1×1 grid because rows and cols default to 1.
Grid grid(Call& call, const Value& v) {
  Grid g;
  Value a = v.isRef() ? call.evaluator().toArray(v.ref()) : v;
  if (a.isArray()) {
    const Array& arr = a.array();
    g.rows = arr.rows;
    g.cols = arr.cols;
    g.cells = arr.cells;
  } else {
    g.cells.push_back(a);
  }
  return g;
}

// Escapes count as wildcards too, so the text goes through the pattern matcher, which unescapes
// it. "a~*b" returns true, while "a~b" returns false because a tilde before any other character is
// plain.
bool hasWildcards(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '~' && i + 1 < text.size() && (text[i + 1] == '*' || text[i + 1] == '?' || text[i + 1] == '~')) {
      return true;  // an escape: the text is a pattern to unescape
    }
    if (text[i] == '*' || text[i] == '?') return true;
  }
  return false;
}

Criterion parseCriterion(const Value& v) {
  Criterion c;
  // Non-text criteria are used as they stand with Eq. An empty or missing criterion reads as 0.
  // Any other kind, such as an array, becomes #VALUE!, which then matches only cells holding that
  // error.
  switch (v.kind()) {
    case Kind::Number:
    case Kind::Bool:
    case Kind::Error: c.value = v; return c;
    case Kind::Empty:
    case Kind::Missing: c.value = Value(0.0); return c;
    case Kind::Text: break;
    default: c.value = Value(ErrorValue::Value); return c;
  }
  std::string_view s = v.text();
  using Op = Criterion::Op;
  // Two-character operators are tried first, so "<=5" is not read as "<" followed by the text
  // "=5".
  if (s.starts_with("<=")) c.op = Op::Le, s.remove_prefix(2);
  else if (s.starts_with(">=")) c.op = Op::Ge, s.remove_prefix(2);
  else if (s.starts_with("<>")) c.op = Op::Ne, s.remove_prefix(2);
  else if (s.starts_with("<")) c.op = Op::Lt, s.remove_prefix(1);
  else if (s.starts_with(">")) c.op = Op::Gt, s.remove_prefix(1);
  else if (s.starts_with("=")) c.op = Op::Eq, s.remove_prefix(1);
  // True whenever any operator prefix was stripped, even if nothing follows it.
  const bool hadOp = s.size() != v.text().size();
  if (s.empty()) {
    // "" and "=" match blank cells; "<>" matches cells that are not blank.
    c.value = Value();
    // Only a bare "" sets this marker, so empty texts match as well as blanks. A lone "=" leaves
    // pattern empty and matches only truly blank cells.
    if (!hadOp) c.pattern = "blank-or-empty-text";
    return c;
  }
  // ">=10" ends here as Ge with the number 10. A numeric criterion also matches text cells that
  // parse to it (see matches).
  if (auto n = parseNumber(s)) {
    c.value = Value(*n);
    return c;
  }
  if (equalsFolded(s, "TRUE") || equalsFolded(s, "FALSE")) {
    c.value = Value(equalsFolded(s, "TRUE"));
    return c;
  }
  if (auto e = parseErrorName(upperPlain(s))) {
    c.value = Value(*e);
    return c;
  }
  // Anything else becomes folded text. Wildcards are honoured only for = and <>, so "<a*" compares
  // against the literal text "a*".
  c.value = Value(foldCase(s));
  if ((c.op == Op::Eq || c.op == Op::Ne) && hasWildcards(s)) {
    c.wildcard = true;
    c.pattern = foldCase(s);
    c.compiled = std::make_shared<const Wildcard>(c.pattern);
  }
  return c;
}

bool Criterion::matches(const Value& cell, bool folded) const {
  using K = Kind;
  // Holds the = meaning; Ne negates it and the ordering operators below do not use it.
  auto equal = [&]() -> bool {
    switch (value.kind()) {
      case K::Empty:
        if (pattern.empty()) return cell.isEmpty();
        return cell.isEmpty() || (cell.isText() && cell.text().empty());
      case K::Number:
        if (cell.isNumber()) return cell.num() == value.num();
        // Text that parses as the number counts as equal: the text "5" matches the criterion 5.
        if (cell.isText()) {
          auto n = parseNumber(cell.text());
          return n && *n == value.num();
        }
        return false;
      case K::Bool: return cell.isBool() && cell.boolean() == value.boolean();
      case K::Error: return cell.isError() && cell.error() == value.error();
      case K::Text:
        if (!cell.isText()) return false;
        // With folded, both sides are already folded, so a plain comparison is enough.
        if (folded) return wildcard ? compiled->matches(cell.text()) : cell.text() == value.text();
        if (wildcard) return compiled->matches(std::string_view(foldCase(cell.text())));
        return equalsFolded(cell.text(), value.text());
      default: return false;
    }
  };
  switch (op) {
    case Op::Eq: return equal();
    case Op::Ne:
      // A bare "<>" matches every non-blank cell, empty texts included.
      if (value.isEmpty()) return !cell.isEmpty();
      return !equal();
    default: break;
  }
  // Ordering: only cells of the criterion's kind take part.
  int cmp = 0;
  // Ordering compares only like kinds, so the text "7" never satisfies ">5".
  if (value.isNumber()) {
    if (!cell.isNumber()) return false;
    cmp = cell.num() < value.num() ? -1 : cell.num() > value.num() ? 1 : 0;
  } else if (value.isText()) {
    if (!cell.isText()) return false;
    cmp = folded ? cell.text().compare(value.text()) : foldCase(cell.text()).compare(value.text());
    cmp = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
  } else if (value.isBool()) {
    if (!cell.isBool()) return false;
    cmp = compareScalars(cell, value);
  } else {
    return false;
  }
  switch (op) {
    case Op::Lt: return cmp < 0;
    case Op::Le: return cmp <= 0;
    case Op::Gt: return cmp > 0;
    case Op::Ge: return cmp >= 0;
    default: return false;
  }
}

// Reads arguments from `first` on and stops at the first error. Direct scalars follow stricter
// rules than the cells of references and arrays.
Aggregate aggregate(Call& call, std::size_t first, bool textAndLogical) {
  Aggregate out;
  for (std::size_t i = first; i < call.size() && !out.err; ++i) {
    const Value& v = call.arg(i);
    switch (v.kind()) {
      case Kind::Number: out.values.push_back(v.num()); break;
      // A direct logical counts as 1 or 0, and direct text must parse as a number or the result is
      // #VALUE!.
      case Kind::Bool: out.values.push_back(v.boolean() ? 1 : 0); break;
      case Kind::Text:
        if (auto n = parseNumber(v.text())) {
          out.values.push_back(*n);
        } else {
          out.err = ErrorValue::Value;
        }
        break;
      case Kind::Error: out.err = v.error(); break;
      case Kind::Ref:
      case Kind::Array:
        // Inside ranges an error ends the walk. Logicals and text count only in the "A" mode, text
        // as 0. Empty cells are skipped in both modes.
        call.forEach(v, [&](const Value& x, std::int32_t, std::int32_t) {
          if (x.isNumber()) {
            out.values.push_back(x.num());
          } else if (x.isError()) {
            out.err = x.error();
            return false;
          } else if (textAndLogical && x.isBool()) {
            out.values.push_back(x.boolean() ? 1 : 0);
          } else if (textAndLogical && x.isText()) {
            out.values.push_back(0);
          }
          return true;
        });
        break;
      default: break;
    }
  }
  return out;
}

// Uses the shortest form: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise
// four. For example, U+00E9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace telvo::kit::formula::fn
