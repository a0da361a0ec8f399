/*
 * Answers questions about a compiled Program, builds a byte key that identifies it, empties it,
 * and resolves or re-bases its references. Volatility checks scan the function slots and skip
 * empty ones. The key writes every table of the program, each preceded by its element count.
 * resolvePoint and resolveArea turn stored reference corners into sheet indices for one formula
 * cell. rebase copies a program for a cell where the same text stands elsewhere.
 */
#include "kit/formula/program.hpp"

#include "kit/formula/function.hpp"

#include <cstring>

namespace telvo::kit::formula {

bool Program::callsVolatile() const {
  for (const auto* s : slots) {
    if (s->kind && s->kind->spec.isVolatile) return true;
  }
  return false;
}

bool Program::callsPositional() const {
  for (const auto* s : slots) {
    // Any volatile function also counts as positional here.
    if (s->kind && (s->kind->spec.positional || s->kind->spec.isVolatile)) return true;
  }
  return false;
}

namespace {
template <typename T>
void put(std::string& out, const T& v) {
  // The value's in-memory bytes go in unchanged, so the key is only comparable within one build
  // and platform.
  const auto* p = reinterpret_cast<const char*>(&v);
  out.append(p, sizeof(T));
}
void putPoint(std::string& out, const RefPoint& p) {
  put(out, p.row);
  put(out, p.col);
  // Flags byte: rowAbs gives 1 and colAbs gives 2, so a $A$1-style point stores 3.
  out.push_back(static_cast<char>((p.rowAbs ? 1 : 0) | (p.colAbs ? 2 : 0)));
}
void putString(std::string& out, std::string_view s) {
  put(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}
void putValue(std::string& out, const Value& v) {
  // The kind byte comes first. Kinds outside the switch add nothing after it.
  out.push_back(static_cast<char>(v.kind()));
  switch (v.kind()) {
    case Kind::Number: put(out, v.num()); break;
    case Kind::Text: putString(out, v.text()); break;
    case Kind::Bool: out.push_back(v.boolean() ? 1 : 0); break;
    case Kind::Error: out.push_back(static_cast<char>(v.error())); break;
    case Kind::Array: {
      const Array& a = v.array();
      put(out, a.rows);
      put(out, a.cols);
      for (const auto& c : a.cells) putValue(out, c);
      break;
    }
    default: break;
  }
}
}  // namespace

std::string Program::key() const {
  std::string out;
  keyInto(out);
  return out;
}

void Program::clear() {
  code.clear();
  numbers.clear();
  strings.clear();
  arrays.clear();
  cells.clear();
  areas.clear();
  sheets.clear();
  names.clear();
  slots.clear();
  lazy.clear();
  locals = 0;
  relative = false;
  structured = false;
}

void Program::keyInto(std::string& out) const {
  out.clear();
  // The reservation is only a size estimate. The string grows past it if needed.
  out.reserve(code.size() * 8 + cells.size() * 12 + areas.size() * 24 + 32);
  // Every table is preceded by its uint32 count, so items from one table cannot be read as the
  // start of the next.
  put(out, static_cast<std::uint32_t>(code.size()));
  // Each Instr is appended as its 8 raw bytes, including pad.
  out.append(reinterpret_cast<const char*>(code.data()), code.size() * sizeof(Instr));
  put(out, static_cast<std::uint32_t>(numbers.size()));
  for (double d : numbers) put(out, d);
  put(out, static_cast<std::uint32_t>(strings.size()));
  for (const auto& s : strings) putString(out, s);
  put(out, static_cast<std::uint32_t>(cells.size()));
  for (const auto& c : cells) {
    putPoint(out, c.at);
    put(out, c.sheet);
  }
  put(out, static_cast<std::uint32_t>(areas.size()));
  for (const auto& a : areas) {
    putPoint(out, a.from);
    putPoint(out, a.to);
    out.push_back(static_cast<char>((a.wholeColumns ? 1 : 0) | (a.wholeRows ? 2 : 0)));
    put(out, a.sheet);
  }
  put(out, static_cast<std::uint32_t>(sheets.size()));
  for (const auto& s : sheets) putString(out, s);
  put(out, static_cast<std::uint32_t>(names.size()));
  for (const auto& s : names) putString(out, s);
  put(out, static_cast<std::uint32_t>(slots.size()));
  // Slot addresses are written, not names, so two keys match only when both programs use the same
  // slot objects.
  for (const auto* s : slots) put(out, s);
  put(out, static_cast<std::uint32_t>(lazy.size()));
  for (const auto& l : lazy) {
    put(out, l.slot);
    put(out, l.end);
    put(out, static_cast<std::uint32_t>(l.argStart.size()));
    for (auto a : l.argStart) put(out, a);
    put(out, l.lambdaArg);
    put(out, static_cast<std::uint32_t>(l.lambda.size()));
    for (auto a : l.lambda) put(out, a);
  }
  put(out, static_cast<std::uint32_t>(arrays.size()));
  for (const auto& a : arrays) putValue(out, a);
  put(out, locals);
}

bool resolvePoint(const RefPoint& p, std::int32_t row, std::int32_t col, std::int32_t& outRow, std::int32_t& outCol) {
  // The sum is done in 64 bits so that a large offset cannot overflow int32. For example, row 0
  // with a relative offset of -1 gives -1, which fails the bounds check below.
  const std::int64_t r = p.rowAbs ? p.row : static_cast<std::int64_t>(row) + p.row;
  const std::int64_t c = p.colAbs ? p.col : static_cast<std::int64_t>(col) + p.col;
  if (r < 0 || r >= kMaxRows || c < 0 || c >= kMaxColumns) return false;
  outRow = static_cast<std::int32_t>(r);
  outCol = static_cast<std::int32_t>(c);
  return true;
}

bool resolveArea(const AreaSpec& a, std::int32_t row, std::int32_t col, CellRange& out) {
  std::int32_t r0, c0, r1, c1;
  if (!resolvePoint(a.from, row, col, r0, c0) || !resolvePoint(a.to, row, col, r1, c1)) return false;
  // Corners are put in order, so from (5,2) to (1,0) becomes rows 1–5 and columns 0–2.
  out = CellRange{std::min(r0, r1), std::min(c0, c1), std::max(r0, r1), std::max(c0, c1)};
  return true;
}

std::shared_ptr<Program> rebase(const Program& p, std::int32_t dRow, std::int32_t dCol) {
  auto out = std::make_shared<Program>(p);
  auto shift = [&](RefPoint& pt) {
    // The same text one row lower points one row higher relative to its cell. A relative offset of
    // 0 with dRow 1 becomes -1.
    if (!pt.rowAbs) pt.row -= dRow;
    if (!pt.colAbs) pt.col -= dCol;
  };
  for (auto& c : out->cells) shift(c.at);
  for (auto& a : out->areas) {
    shift(a.from);
    shift(a.to);
  }
  return out;
}

}  // namespace telvo::kit::formula
