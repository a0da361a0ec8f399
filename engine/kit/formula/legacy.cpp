/*
 * Places and removes "@" markers before references that sit where a single value is taken.
 * implicitMarks tokenises a formula, tracks calls and parentheses on a stack of frames, and uses
 * the built-in parameter declarations to spare Range and Ref arguments and array-evaluated
 * arguments. markImplicitIntersections caches the offsets per formula shape.
 * unmarkImplicitIntersections removes markers only when marking its result again gives back the
 * input.
 */
#include "kit/formula/legacy.hpp"

#include "kit/formula/function.hpp"
#include "kit/formula/parser.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

namespace telvo::kit::formula {

namespace {

struct Declared {
  std::vector<Param> params;
  std::int32_t firstRepeating = -1;
  bool legacyArrays = false;
  // Past the list, arguments cycle through the group that starts at firstRepeating. With three
  // params and firstRepeating 1, index 3 takes params[1], index 4 params[2] and index 5 params[1].
  // With no repeating param the last type repeats, and with no params every argument is Scalar.
  ParamType param(std::size_t i) const {
    if (params.empty()) return ParamType::Scalar;
    if (i < params.size()) return params[i].type;
    if (firstRepeating < 0) return params.back().type;
    const std::size_t group = params.size() - static_cast<std::size_t>(firstRepeating);
    return params[static_cast<std::size_t>(firstRepeating) + (i - params.size()) % group].type;
  }
};

// The built-in declarations by canonical name (files hold canonical names).
const std::unordered_map<std::string, Declared>& declarations() {
  static const auto table = [] {
    std::unordered_map<std::string, Declared> out;
    const FunctionTable builtins = builtinFunctions();
    for (const auto& spec : builtins.specs()) {
      Declared d;
      d.params = spec.params;
      for (std::size_t i = 0; i < spec.params.size(); ++i) {
        // firstRepeating becomes the first parameter flagged as repeating. If two specs share a
        // name, emplace keeps the first one.
        if (spec.params[i].isRepeating && d.firstRepeating < 0) d.firstRepeating = static_cast<std::int32_t>(i);
      }
      d.legacyArrays = spec.legacyArrays;
      out.emplace(spec.name, std::move(d));
    }
    return out;
  }();
  return table;
}

// One open call or parenthesis: arg counts its top-level commas, and arrays is set when the
// enclosing frame is array-evaluated or the function is declared legacyArrays.
struct Frame {
  const Declared* fn = nullptr;  // nullptr: parentheses, or an unknown function
  bool call = false;
  std::size_t arg = 0;
  bool arrays = false;  // this argument is evaluated as an array
  bool parentArrays = false;
};

// Where "@" goes in `formula` (byte offsets, ascending).
std::vector<std::size_t> implicitMarks(std::string_view formula) {
  // Files hold many formulas: the token list keeps its storage between them.
  thread_local std::vector<Token> toks;
  // The token and frame buffers are reused per thread. A single Invalid token means no marks at
  // all.
  toks.clear();
  Scanner sc(formula);
  for (Token t = sc.next(); t.kind != Tok::End; t = sc.next()) {
    if (t.kind == Tok::Invalid) return {};
    toks.push_back(t);
  }
  // Significant neighbours (white space skipped).
  auto prevOf = [&](std::size_t k) -> const Token* {
    while (k-- > 0) {
      if (toks[k].kind != Tok::Space) return &toks[k];
    }
    return nullptr;
  };
  auto nextOf = [&](std::size_t k) -> const Token* {
    for (++k; k < toks.size(); ++k) {
      if (toks[k].kind != Tok::Space) return &toks[k];
    }
    return nullptr;
  };
  auto spaced = [&](std::size_t k, int dir) {
    // For k = 0 and dir = −1 the index wraps to SIZE_MAX and fails the bound check.
    const std::size_t j = static_cast<std::size_t>(static_cast<std::int64_t>(k) + dir);
    return j < toks.size() && toks[j].kind == Tok::Space;
  };
  const auto& table = declarations();
  thread_local std::vector<Frame> frames;
  frames.clear();
  std::vector<std::size_t> marks;  // byte offsets that get "@"
  auto argArrays = [](const Frame& f) {
    return f.parentArrays || (f.fn && f.fn->legacyArrays);
  };
  // Inside an array constant, commas do not advance arguments and references are never marked.
  int braces = 0;
  for (std::size_t k = 0; k < toks.size(); ++k) {
    const Token& t = toks[k];
    switch (t.kind) {
      case Tok::LBrace: ++braces; continue;
      case Tok::RBrace: --braces; continue;
      case Tok::Function: {
        Frame f;
        f.call = true;
        if (auto it = table.find(std::string(t.text)); it != table.end()) {
          f.fn = &it->second;
        } else if (auto folded = table.find(upperPlain(t.text)); folded != table.end()) {
          f.fn = &folded->second;
        }
        f.parentArrays = !frames.empty() && frames.back().arrays;
        f.arrays = argArrays(f);
        frames.push_back(f);
        // Skipping the token after the name stops its "(" from pushing a second, plain frame. The
        // matching ")" then pops this call frame.
        ++k;  // its "("
        continue;
      }
      case Tok::LParen: {
        Frame f;
        // Plain parentheses inherit array evaluation but are not calls, so their commas advance no
        // argument.
        f.parentArrays = f.arrays = !frames.empty() && frames.back().arrays;
        frames.push_back(f);
        continue;
      }
      case Tok::RParen:
        if (!frames.empty()) frames.pop_back();
        continue;
      case Tok::Comma:
        if (braces == 0 && !frames.empty() && frames.back().call) {
          Frame& f = frames.back();
          ++f.arg;
          f.arrays = argArrays(f);
        }
        continue;
      case Tok::Ref: break;
      case Tok::Table: break;
      default: continue;
    }
    if (braces > 0) continue;
    if (t.kind == Tok::Table) {
      // A this-row reference is one cell already.
      if (t.text.find('@') != std::string_view::npos || upperPlain(t.text).find("#THIS ROW") != std::string::npos) continue;
    } else if (t.ref.shape == RefShape::Cell) {
      continue;
    }
    if (!frames.empty() && frames.back().arrays) continue;
    const Token* before = prevOf(k);
    const Token* after = nextOf(k);
    auto isOp = [](const Token* x, std::string_view op) { return x && x->kind == Tok::Op && x->text == op; };
    // An "@" already before the reference, or a ":" operator beside it, leaves the reference
    // unmarked.
    if (isOp(before, "@") || isOp(before, ":") || isOp(after, ":")) continue;
    // A space next to a reference may be the intersection operator: left as it is.
    auto operand = [](const Token* x) { return x && (x->kind == Tok::Ref || x->kind == Tok::Name || x->kind == Tok::Table || x->kind == Tok::Function || x->kind == Tok::LParen || x->kind == Tok::RParen); };
    if ((spaced(k, -1) && operand(before)) || (spaced(k, 1) && operand(after))) continue;
    // A reference is whole when it alone fills an argument or the formula: nothing, "(" or ","
    // before it, and nothing, ")" or "," after it.
    const bool opensArgument = !before || before->kind == Tok::LParen || before->kind == Tok::Comma;
    const bool closesArgument = !after || after->kind == Tok::RParen || after->kind == Tok::Comma;
    const bool whole = opensArgument && closesArgument;
    if (whole) {
      if (frames.empty()) {
        marks.push_back(t.begin);  // =A1:A9 alone
        continue;
      }
      const Frame& f = frames.back();
      if (!f.call || !f.fn) continue;  // (A1:A9,B1:B9) unions, unknown functions
      const ParamType p = f.fn->param(f.arg);
      // A Range or Ref parameter takes the reference as it is, while any other declared type takes
      // one value.
      if (p == ParamType::Range || p == ParamType::Ref) continue;
      marks.push_back(t.begin);
      continue;
    }
    // An operand of an operator, in a place evaluated one value at a time.
    if (!frames.empty() && frames.back().call && !frames.back().fn) continue;
    // Operands at top level or inside plain parentheses are marked, for example a range added to a
    // number.
    marks.push_back(t.begin);
  }
  return marks;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string markImplicitIntersections(std::string_view formula) {
  // No ranges written: no A1 areas, no structured references.
  if (formula.find(':') == std::string_view::npos && formula.find('[') == std::string_view::npos) return std::string(formula);
  // Files hold the same formula row after row with other row numbers: the
  // text without the row numbers of its references (digits after a letter or
  // "$") has the same tokens, so the "@" go to the same places.
  struct Known {
    std::string skeleton;
    std::vector<std::uint32_t> marks;  // skeleton offsets
  };
  thread_local std::array<Known, 16> known;  // a row's formulas, by a hash of their skeleton
  thread_local std::string skeleton;
  thread_local std::vector<std::uint32_t> origin;  // skeleton offset → offset in `formula`
  skeleton.clear();
  origin.clear();
  for (std::size_t i = 0; i < formula.size();) {
    const char c = formula[i];
    // Digits after an ASCII letter or "$" collapse to one "#" unless followed by "(", ".", "_" or
    // a letter. So "A12:A15*2" becomes "A#:A#*2", with origin 0,1,3,4,5,7,8.
    if (isDigit(c) && i > 0 && (isLetter(formula[i - 1]) || formula[i - 1] == '$')) {
      std::size_t j = i;
      while (j < formula.size() && isDigit(formula[j])) ++j;
      const char next = j < formula.size() ? formula[j] : ' ';
      if (next != '(' && next != '.' && next != '_' && !isLetter(next)) {
        skeleton.push_back('#');
        origin.push_back(static_cast<std::uint32_t>(i));
        i = j;
        continue;
      }
    }
    skeleton.push_back(c);
    origin.push_back(static_cast<std::uint32_t>(i));
    ++i;
  }
  std::vector<std::size_t> marks;
  // One of 16 per-thread slots is chosen by hash. A hit needs the exact skeleton, and a different
  // skeleton overwrites the slot.
  Known& slot = known[std::hash<std::string>{}(skeleton) % known.size()];
  if (!slot.skeleton.empty() && slot.skeleton == skeleton) {
    // The stored skeleton offsets map through this formula's origin, so each "@" lands before the
    // same token even when the row numbers have other lengths.
    for (std::uint32_t m : slot.marks) marks.push_back(origin[m]);
  } else {
    marks = implicitMarks(formula);
    slot.skeleton = skeleton;
    slot.marks.clear();
    for (std::size_t m : marks) {
      // origin is ascending, so a binary search gives the skeleton index of each byte offset.
      const auto at = std::lower_bound(origin.begin(), origin.end(), static_cast<std::uint32_t>(m));
      slot.marks.push_back(static_cast<std::uint32_t>(at - origin.begin()));
    }
  }
  if (marks.empty()) return std::string(formula);
  std::string out;
  out.reserve(formula.size() + marks.size());
  std::size_t from = 0;
  // Marks come in ascending order. Marks 0 and 6 in "A1:A2+B1:B2" give "@A1:A2+@B1:B2".
  for (std::size_t at : marks) {
    out.append(formula.substr(from, at - from));
    out.push_back('@');
    from = at;
  }
  out.append(formula.substr(from));
  return out;
}

std::string unmarkImplicitIntersections(std::string_view formula) {
  if (formula.find('@') == std::string_view::npos) return std::string(formula);
  std::string out;
  out.reserve(formula.size());
  Scanner sc(formula);
  std::size_t from = 0;
  Token prev;
  for (Token t = sc.next(); t.kind != Tok::End; t = sc.next()) {
    // Only an "@" operator that touches the reference after it is dropped. Text is copied up to
    // the "@", and copying resumes at the reference.
    if (t.kind == Tok::Ref && prev.kind == Tok::Op && prev.text == "@" && prev.end == t.begin) {
      out.append(formula.substr(from, prev.begin - from));
      from = t.begin;
    }
    prev = t;
  }
  out.append(formula.substr(from));
  // All or nothing: if nothing was dropped, or re-marking does not reproduce `formula` exactly,
  // the input is returned unchanged.
  if (out.size() == formula.size() || markImplicitIntersections(out) != formula) return std::string(formula);
  return out;
}

}  // namespace telvo::kit::formula
