#pragma once
// Compiled formulas: flat postfix code with references kept relative to the
// formula's cell, so that every copy of one formula shape (B1 = A1*1.18,
// B2 = A2*1.18, …) shares one program.

#include "kit/formula/value.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace telvo::kit::formula {

struct FunctionKind;

/// A function name as programs refer to it. Slots live as long as the engine;
/// registering or removing a function fills or empties its slot.
struct FunctionSlot {
  std::string name;             ///< upper case
  FunctionKind* kind = nullptr;  ///< nullptr: unknown name (#NAME?)
};

enum class Op : std::uint8_t {
  Num,         ///< push numbers[a]
  Str,         ///< push strings[a]
  Bool,        ///< push a != 0
  Err,         ///< push error a
  Missing,     ///< an omitted argument
  ArrayConst,  ///< push arrays[a]
  Cell,        ///< push the reference cells[a]
  Area,        ///< push the reference areas[a]
  Name,        ///< push the defined name names[a]
  Local,       ///< push LET local a
  SetLocal,    ///< pop into LET local a
  Neg,
  Percent,
  Add,
  Sub,
  Mul,
  Div,
  Pow,
  Concat,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Range,  ///< the ":" operator between two computed references
  Isect,     ///< the intersection operator (a space between two references)
  Union,     ///< the union operator ("," inside parentheses)
  Implicit,  ///< "@": the one cell of a range in the formula's row or column
  Call,   ///< call slots[a] with the top n values
  Lazy,   ///< call slots[lazy[a].slot] with unevaluated arguments, then jump to lazy[a].end
};

struct Instr {
  Op op;
  std::uint8_t pad = 0;
  std::uint16_t n = 0;
  std::uint32_t a = 0;
};
static_assert(sizeof(Instr) == 8);

/// One corner of a reference: relative parts hold an offset from the
/// formula's cell, absolute parts the index itself.
struct RefPoint {
  std::int32_t row = 0;
  std::int32_t col = 0;
  bool rowAbs = false;
  bool colAbs = false;
  friend bool operator==(const RefPoint&, const RefPoint&) = default;
};

struct CellSpec {
  RefPoint at;
  std::uint16_t sheet = 0;  ///< 0: the formula's own sheet; k: sheets[k-1]
  friend bool operator==(const CellSpec&, const CellSpec&) = default;
};

struct AreaSpec {
  RefPoint from, to;
  bool wholeColumns = false;  ///< A:C (rows ignored)
  bool wholeRows = false;     ///< 2:5 (columns ignored)
  std::uint16_t sheet = 0;
  friend bool operator==(const AreaSpec&, const AreaSpec&) = default;
};

struct LazyCall {
  std::uint32_t slot = 0;
  std::vector<std::uint32_t> argStart;  ///< code index where each argument starts
  std::uint32_t end = 0;                ///< code index after the last argument
  /// The argument written as an inline LAMBDA (MAP, REDUCE …), or -1, and
  /// the local slots its parameters bind, in order.
  std::int32_t lambdaArg = -1;
  std::vector<std::uint16_t> lambda;
};

struct Program {
  std::vector<Instr> code;
  std::vector<double> numbers;
  std::vector<std::string> strings;
  std::vector<Value> arrays;  ///< owned array constants
  std::vector<CellSpec> cells;
  std::vector<AreaSpec> areas;
  std::vector<std::string> sheets;  ///< sheet names as written (unquoted)
  std::vector<std::string> names;   ///< defined names, upper case
  std::vector<FunctionSlot*> slots;
  std::vector<LazyCall> lazy;
  std::uint16_t locals = 0;
  bool relative = false;  ///< some reference part is relative
  /// Holds structured references: what it covers depends on where it is
  /// compiled (the table around it), so it is not moved to other cells.
  bool structured = false;
  /// Whether any slot's function is volatile or depends on the calling cell's position.
  bool callsVolatile() const;
  bool callsPositional() const;
  /// Byte string identifying the program, for sharing equal programs.
  std::string key() const;
  void keyInto(std::string& out) const;
  /// Empties the program, keeping its storage.
  void clear();
};

/// A reference point resolved at (row, col); false when it leaves the sheet.
bool resolvePoint(const RefPoint& p, std::int32_t row, std::int32_t col, std::int32_t& outRow, std::int32_t& outCol);
/// The rectangle of an area at (row, col); false when it leaves the sheet.
bool resolveArea(const AreaSpec& a, std::int32_t row, std::int32_t col, CellRange& out);

/// A copy of `p` for a cell `dRow`, `dCol` away from the cell `p` was compiled
/// for, the text being the same (relative parts change, absolute ones stay).
std::shared_ptr<Program> rebase(const Program& p, std::int32_t dRow, std::int32_t dCol);

}  // namespace telvo::kit::formula
