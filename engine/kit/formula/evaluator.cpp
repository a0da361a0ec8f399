// The evaluator: runs a compiled program over a value stack, applies Excel's
// operator rules (with arrays broadcast element by element), coerces and
// lifts function arguments as each function's declaration says, and reads
// cells through a check that stops at formulas not calculated yet.

#include "kit/formula/book.hpp"
#include "kit/formula/limits.hpp"
#include "kit/formula/parser.hpp"

#include "kit/workbook.hpp"

#include <chrono>
#include <limits>
#include <cmath>
#include <ctime>

namespace telvo::kit::formula {

namespace detail {

namespace {
// Thrown when a formula passes the stack, depth or step limits; the formula is #CALC!.
struct TooComplex {};

// Wraps an error code as a Value, so operator and call paths can return an error in one short
// expression.
Value err(ErrorValue e) { return Value(e); }

}  // namespace

// Arguments of a call stay on the stack while the call runs (and may run
// names through INDIRECT): reserving the whole limit keeps them in place.
Evaluator::Evaluator(Engine& engine) : engine_(engine), rng_(std::random_device{}()) { stack_.reserve(limits::kMaxStackValues); }

// Evaluates graph node `id` of `book`. It loads the node's position and program, clears the stack
// and locals, and snapshots the creation counters so the budget counts only this formula. It then
// runs the whole program and turns a final reference into a value. A single-cell reference reads
// that cell, a larger range becomes an array, and a union of areas is #VALUE!. Passing the stack,
// depth, step or time limit gives #CALC!, and a created array that is too large gives #NUM!. A
// NeedNode thrown while reading a dirty cell is not caught here, so it leaves to the caller.
Value Evaluator::evaluate(Book& book, std::uint32_t id) {
  const Node& n = book.nodes[id];
  book_ = &book;
  node_ = id;
  // row_/col_ are where relative references resolve, and they change while a defined name runs.
  // cellRow_/cellCol_ stay on the formula's own cell, for implicit intersection and R1C1 text.
  sheetNo_ = n.sheet;
  row_ = cellRow_ = n.row;
  col_ = cellCol_ = n.col;
  program_ = n.program.get();
  stack_.clear();
  lazyFrames_.clear();
  depth_ = 0;
  runDepth_ = 0;
  steps_ = 0;
  // The limits are checked against the growth of these process-wide counters since this point, so
  // arrays and texts made by earlier formulas do not count.
  elementsBase_ = detail::createdArrayElements;
  textBase_ = detail::createdTextBytes;
  ticks_ = 0;
  deadline_ = {};
  locals_.assign(program_->locals, Value());
  // However the evaluation ends, exceptions included, this destructor drops the book pointer and
  // empties the stack and locals. Afterwards caller() reports nothing, and no values of this
  // formula stay alive.
  struct Reset {
    Evaluator& e;
    ~Reset() {
      e.book_ = nullptr;
      e.stack_.clear();
      e.locals_.clear();
    }
  } reset{*this};
  Value v;
  try {
    v = run(*program_, 0, static_cast<std::uint32_t>(program_->code.size()));
    if (v.isRef()) {
      const Ref r = v.ref();
      v = r.isCell() ? readCell(r.sheet, r.range.startRow, r.range.startColumn) : toArray(r);
    } else if (v.isAreas()) {
      v = err(ErrorValue::Value);
    }
  } catch (const TooComplex&) {
    v = err(ErrorValue::Calc);
  } catch (const ArrayTooLarge&) {
    v = err(ErrorValue::Num);
  }
  return v;
}

// Evaluates a program that belongs to no node, at a given sheet index and cell. node_ set to the
// maximum uint32 marks this case, and async() refuses it with #GETTING_DATA. Unlike evaluate(),
// reading a formula cell that is still dirty makes the result nothing (NeedNode is caught) rather
// than propagating. A final union is returned as it is, not turned into #VALUE!.
std::optional<Value> Evaluator::evaluateDetached(Book& book, std::uint32_t sheet, std::int32_t row, std::int32_t col,
                                                 const Program& program) {
  book_ = &book;
  node_ = std::numeric_limits<std::uint32_t>::max();
  sheetNo_ = sheet;
  row_ = row;
  col_ = col;
  program_ = &program;
  stack_.clear();
  lazyFrames_.clear();
  depth_ = 0;
  runDepth_ = 0;
  steps_ = 0;
  elementsBase_ = detail::createdArrayElements;
  textBase_ = detail::createdTextBytes;
  ticks_ = 0;
  deadline_ = {};
  locals_.assign(program.locals, Value());
  struct Reset {
    Evaluator& e;
    ~Reset() {
      e.book_ = nullptr;
      e.program_ = nullptr;
      e.stack_.clear();
      e.locals_.clear();
    }
  } reset{*this};
  try {
    Value v = run(program, 0, static_cast<std::uint32_t>(program.code.size()));
    if (v.isRef()) {
      const Ref r = v.ref();
      v = r.isCell() ? readCell(r.sheet, r.range.startRow, r.range.startColumn) : toArray(r);
    }
    // Str instructions push text borrowed from the program's string table, so the result is asked
    // for in owned form before it leaves the evaluation.
    return v.owned();
  } catch (const NeedNode&) {
    return std::nullopt;
  } catch (const TooComplex&) {
    return Value(ErrorValue::Calc);
  } catch (const ArrayTooLarge&) {
    return Value(ErrorValue::Num);
  }
}

// Throws ArrayTooLarge once this evaluation has created more array elements or text bytes than
// allowed. The clock is read only when ticks_ is a multiple of 1024. The first reading sets the
// deadline, and a later reading past it throws TooComplex, so a slow formula stops even while it
// stays under the step limit.
void Evaluator::checkBudgetSlowly() {
  if (detail::createdArrayElements - elementsBase_ > limits::kMaxCreatedArrayElements ||
      detail::createdTextBytes - textBase_ > limits::kMaxCreatedTextBytes) {
    throw ArrayTooLarge();
  }
  if ((ticks_ & 1023) != 0) return;
  // Most formulas never get here: the clock starts at the first reading,
  // 1024 short steps after the formula did.
  const auto now = std::chrono::steady_clock::now();
  // A default time point means no deadline has been set yet; both evaluation entry points reset it
  // for every formula.
  if (deadline_ == std::chrono::steady_clock::time_point{}) {
    deadline_ = now + limits::kMaxEvaluationTime;
  } else if (now > deadline_) {
    throw TooComplex{};
  }
}

// Describes where the running formula sits, for functions that ask. It uses row_/col_, so inside a
// defined name (which sets them to 0) the reported cell is row 0, column 0 of the calling sheet.
// With no book loaded it returns a default Caller.
Caller Evaluator::caller() const {
  Caller c;
  if (!book_) return c;
  c.unitId = book_->workbook.id();
  c.sheetId = book_->sheets[sheetNo_].id;
  c.row = row_;
  c.col = col_;
  return c;
}

// Gives NOW() as a serial day plus the fraction of the day: 18:00:00 adds 64800/86400 = 0.75 to
// the date's serial. The value is cached in now_ once it is not negative, so every use reads the
// same instant. A date that serialFromDate rejects counts as day 0.
double Evaluator::now() {
  if (now_ < 0) {
    const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&t, &local);
    const auto date = serialFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).value_or(0);
    now_ = date + (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
  }
  return now_;
}

// Uniform in [0, 1), drawn from the generator seeded once from std::random_device in the
// constructor.
double Evaluator::random() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

// --- cells ------------------------------------------------------------------------

void Evaluator::check(std::uint32_t sheet, std::int32_t row, std::int32_t col, const Cell& cell) {
  // Throws NeedNode when a read reaches a value that has not been calculated yet. Cells outside
  // the sheet's dirty box return at once. A formula cell blocks only while its own node is dirty.
  // Any other cell blocks only when it lies in the spill area of a dirty anchor.
  const SheetState& ss = book_->sheets[sheet];
  if (!ss.dirtyBox.contains(row, col)) return;
  if (book_->isFormulaCell(cell)) {
    const std::int64_t id = book_->nodeAt(sheet, row, col);
    if (id >= 0 && (book_->nodes[static_cast<std::size_t>(id)].flags & kDirty)) throw NeedNode{static_cast<std::uint32_t>(id)};
    return;
  }
  // While the sheet counts no dirty anchors, the spill-owner lookup is skipped entirely.
  if (ss.dirtyAnchors > 0) {
    if (const auto* owner = book_->spillOwner.find(cellKey(sheet, row, col))) {
      // spillOwner holds node ids plus one, so subtracting one gives the anchor's node id.
      const std::uint32_t anchor = *owner - 1;
      // A spilling formula reading its own spill area does not wait on itself.
      if (anchor != node_ && (book_->nodes[anchor].flags & kDirty)) throw NeedNode{anchor};
    }
  }
}

// Reads a cell for the formula. An unknown sheet index is #REF!, and a cell the sheet does not
// hold is an empty value. The dirty check runs only while the sheet has dirty formulas, so reads
// from sheets at rest skip it.
Value Evaluator::readCell(std::uint32_t sheet, std::int32_t row, std::int32_t col) {
  if (sheet >= book_->sheets.size()) return err(ErrorValue::Ref);
  const Cell* c = book_->sheets[sheet].sheet->cell(row, col);
  if (!c) return Value();
  if (book_->sheets[sheet].dirtyCount > 0) check(sheet, row, col, *c);
  return cellValue(book_->workbook, *c);
}

// True only for an existing cell on a known sheet that the book treats as a formula cell.
bool Evaluator::isFormula(std::uint32_t sheet, std::int32_t row, std::int32_t col) const {
  if (sheet >= book_->sheets.size()) return false;
  const Cell* c = book_->sheets[sheet].sheet->cell(row, col);
  return c && book_->isFormulaCell(*c);
}

// Cuts ranges with more than 65536 rows, or more than 1024 columns, down to the sheet's row or
// column span. The end is never moved above the start. Example: A:A (rows 0 to kMaxRows-1) on a
// sheet spanning 120 rows becomes rows 0 to 119. A range starting at row 200 on that sheet keeps
// only row 200. Smaller ranges pass unchanged.
CellRange Evaluator::usedPart(const Ref& ref) const {
  CellRange r = ref.range;
  if (ref.sheet >= book_->sheets.size()) return r;
  // Cut at the cells the sheet holds, not at its displayed size: a cell
  // written far to the right still counts.
  const Worksheet& ws = *book_->sheets[ref.sheet].sheet;
  if (r.rowCount() > 65536) r.endRow = std::max(r.startRow, std::min(r.endRow, ws.rowSpan() - 1));
  if (r.columnCount() > 1024) r.endColumn = std::max(r.startColumn, std::min(r.endColumn, ws.columnSpan() - 1));
  return r;
}

// Copies a multi-cell range into an array sized by its used part, placing each visited cell at its
// offset from the corner. Positions the visitor skips keep the array's initial element. A size
// that cannot fit an array is #NUM!.
Value Evaluator::toArray(const Ref& ref) {
  const CellRange r = usedPart(ref);
  if (!fitsArray(r.rowCount(), r.columnCount())) return err(ErrorValue::Num);
  Array* a = nullptr;
  Value out = makeArray(r.rowCount(), r.columnCount(), &a);
  Ref clipped{ref.sheet, r};
  forEachStored(clipped, [&](std::int32_t row, std::int32_t col, Value v) { a->at(row - r.startRow, col - r.startColumn) = std::move(v); });
  return out;
}

// Turns an operand into a value. A single cell is read, a range becomes an array, a union of areas
// is #VALUE!, and anything that is not a reference passes through.
Value Evaluator::deref(const Value& v) {
  if (v.isAreas()) return err(ErrorValue::Value);
  if (!v.isRef()) return v;
  const Ref r = v.ref();
  if (r.isCell()) return readCell(r.sheet, r.range.startRow, r.range.startColumn);
  return toArray(r);
}

// Finds the range in its sheet's range index. It returns nullptr for an unknown sheet or a range
// the index does not hold.
RangeEntry* Evaluator::rangeEntry(const Ref& ref) {
  if (ref.sheet >= book_->sheets.size()) return nullptr;
  auto& idx = book_->sheets[ref.sheet].ranges;
  const std::int64_t id = idx.find(ref.range);
  return id < 0 ? nullptr : &idx.entry(static_cast<std::uint32_t>(id));
}

namespace {

// One R1C1 part: "R", "R5", "R[-2]" (and C the same); false when malformed.
// `index` is 0-based; relative parts count from `base`.
bool r1c1Part(std::string_view s, std::size_t& i, char letter, std::int32_t base, std::int32_t limit, std::int32_t& index) {
  // The letter is accepted in either case; letter + ('a' - 'A') is its lower-case form.
  if (i >= s.size() || (s[i] != letter && s[i] != letter + ('a' - 'A'))) return false;
  ++i;
  auto digits = [&](std::int64_t& out) {
    const std::size_t start = i;
    out = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 8) out = out * 10 + (s[i++] - '0');
    return i > start;
  };
  std::int64_t v = 0;
  if (i < s.size() && s[i] == '[') {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (!digits(v) || i >= s.size() || s[i] != ']') return false;
    ++i;
    // A bracketed part is an offset from base. With base 9 (row 10), "R[-2]" gives index 7, which
    // is row 8.
    v = base + (negative ? -v : v);
  } else if (digits(v)) {
    // Plain numbers are 1-based, so "R5" is index 4 and "R0" is malformed.
    if (v < 1) return false;
    v -= 1;
  } else {
    v = base;  // "R" alone: the formula's own row
  }
  // Results off the sheet are refused, such as "R[-1]" on the first row or "C[1]" in the last
  // column.
  if (v < 0 || v >= limit) return false;
  index = static_cast<std::int32_t>(v);
  return true;
}

// An R1C1 reference without its sheet: "R2C3", "R[1]C", "R2C3:R4C5", "R2", "C[-1]:C".
std::optional<CellRange> parseR1C1(std::string_view s, std::int32_t row, std::int32_t col) {
  // Each corner reads an optional R part, then an optional C part. i is rewound after a failed
  // part, so the other part can try the same text. A row-only corner spans every column, and a
  // column-only corner spans every row.
  auto corner = [&](std::size_t& i, CellRange& out, int& shape /* 0 cell, 1 rows, 2 columns */) {
    std::int32_t r = 0, c = 0;
    const std::size_t at = i;
    const bool hasRow = r1c1Part(s, i, 'R', row, kMaxRows, r);
    if (!hasRow) i = at;
    const std::size_t atCol = i;
    const bool hasCol = r1c1Part(s, i, 'C', col, kMaxColumns, c);
    if (!hasCol) i = atCol;
    if (!hasRow && !hasCol) return false;
    shape = hasRow && hasCol ? 0 : hasRow ? 1 : 2;
    out = CellRange{hasRow ? r : 0, hasCol ? c : 0, hasRow ? r : kMaxRows - 1, hasCol ? c : kMaxColumns - 1};
    return true;
  };
  std::size_t i = 0;
  CellRange a, b;
  int sa = 0, sb = 0;
  // Both corners must have the same shape: "R2:R4" means rows 2 to 4, while "R2C3:R4" is refused.
  if (!corner(i, a, sa)) return std::nullopt;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!corner(i, b, sb) || sa != sb) return std::nullopt;
  } else {
    b = a;
  }
  // Any text left after the corners makes the whole reference invalid.
  if (i != s.size()) return std::nullopt;
  // The corners are ordered, so "R4C5:R2C3" gives the same range as "R2C3:R4C5".
  return CellRange{std::min(a.startRow, b.startRow), std::min(a.startColumn, b.startColumn), std::max(a.endRow, b.endRow),
                   std::max(a.endColumn, b.endColumn)};
}

}  // namespace

// Parses reference text into a reference value, on the formula's sheet unless the text names
// another sheet; every failure is #REF!. With a1 false the text is R1C1, with relative parts
// counted from the formula's cell. Otherwise it is scanned as A1 text, which may also be a defined
// name that evaluates to a reference.
Value Evaluator::parseReference(std::string_view text, bool a1) {
  if (!a1) {
    // R1C1 text, relative parts counted from the formula's cell: "R[-1]C", "'Sheet 2'!R1C1:R3C2".
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::uint32_t sheet = sheetNo_;
    // rfind takes the last "!", so a quoted sheet name that contains "!" stays whole.
    if (const auto bang = text.rfind('!'); bang != std::string_view::npos) {
      std::string name(text.substr(0, bang));
      if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
        std::string unquoted;
        // Removes the surrounding quotes and turns each doubled quote into one: "'It''s'" names
        // the sheet It's.
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
          unquoted.push_back(name[i]);
          if (name[i] == '\'' && name[i + 1] == '\'') ++i;
        }
        name = std::move(unquoted);
      }
      const std::int64_t s = book_->sheetNamed(name);
      if (s < 0) return err(ErrorValue::Ref);
      sheet = static_cast<std::uint32_t>(s);
      text.remove_prefix(bang + 1);
    }
    // Counting from cellRow_/cellCol_ keeps R1C1 text relative to the formula's cell even inside a
    // defined name, where row_/col_ are 0.
    const auto range = parseR1C1(text, cellRow_, cellCol_);
    if (!range) return err(ErrorValue::Ref);
    return Value::ref(sheet, *range);
  }
  Scanner sc(text);
  Token t = sc.next();
  while (t.kind == Tok::Space) t = sc.next();
  // A name must evaluate to a reference. A name holding a plain value, or an unknown name, gives
  // #REF!.
  if (t.kind == Tok::Name) {
    // A defined name that refers to a range.
    const std::string upper = upperPlain(t.text);
    if (auto it = book_->names.find(upper); it != book_->names.end()) {
      Value v = runName(*it->second);
      return v.isRef() ? v : err(ErrorValue::Ref);
    }
    return err(ErrorValue::Ref);
  }
  if (t.kind != Tok::Ref) return err(ErrorValue::Ref);
  Token rest = sc.next();
  while (rest.kind == Tok::Space) rest = sc.next();
  // Anything other than spaces after the reference, such as "A1 B2" or "A1+1", is refused.
  if (rest.kind != Tok::End) return err(ErrorValue::Ref);
  std::uint32_t sheet = sheetNo_;
  if (t.ref.hasSheet) {
    const std::int64_t s = book_->sheetNamed(t.ref.sheet());
    if (s < 0) return err(ErrorValue::Ref);
    sheet = static_cast<std::uint32_t>(s);
  }
  CellRange r{t.ref.a.row, t.ref.a.col, t.ref.b.row, t.ref.b.col};
  // Whole-column "A:C" and whole-row "2:4" shapes are widened to the sheet limits before the
  // corners are ordered.
  if (t.ref.shape == RefShape::Columns) r.startRow = 0, r.endRow = kMaxRows - 1;
  if (t.ref.shape == RefShape::Rows) r.startColumn = 0, r.endColumn = kMaxColumns - 1;
  r = CellRange{std::min(r.startRow, r.endRow), std::min(r.startColumn, r.endColumn), std::max(r.startRow, r.endRow),
                std::max(r.startColumn, r.endColumn)};
  return Value::ref(sheet, r);
}

// --- the machine -------------------------------------------------------------------

Value Evaluator::name(const Program& p, std::uint32_t index) {
  // A defined name missing from the workbook is #NAME!; a known one runs its compiled program.
  auto it = book_->names.find(p.names[index]);
  if (it == book_->names.end()) return err(ErrorValue::Name);
  return runName(*it->second);
}

// Runs a defined name's program in its own frame. depth_ bounds how far names nest; reaching
// kMaxNameDepth gives #REF!. Relative references resolve from row 0, column 0, because names are
// compiled at A1. The caller's locals are swapped out, so the name's local slots start empty and
// do not overwrite the formula's.
Value Evaluator::runName(const Program& program) {
  if (depth_ >= limits::kMaxNameDepth) return err(ErrorValue::Ref);
  ++depth_;
  // Names are compiled at A1 and read from the calling cell's sheet.
  const std::int32_t row = row_, col = col_;
  std::vector<Value> saved;
  saved.swap(locals_);
  locals_.assign(program.locals, Value());
  row_ = col_ = 0;
  // The destructor restores the position, the locals and the depth even when TooComplex or
  // NeedNode leaves through the name.
  struct Restore {
    Evaluator& e;
    std::int32_t row, col;
    std::vector<Value>& saved;
    ~Restore() {
      e.row_ = row, e.col_ = col;
      e.locals_.swap(saved);
      --e.depth_;
    }
  } restore{*this, row, col, saved};
  return run(program, 0, static_cast<std::uint32_t>(program.code.size()));
}

// Executes instructions begin to end-1 and returns the single value they leave. All runs share
// stack_. base marks where this run starts, so nested runs for lazy arguments and names stack
// above their caller's values. A run that does not leave exactly one value is cut back to base and
// gives #VALUE!.
Value Evaluator::run(const Program& p, std::uint32_t begin, std::uint32_t end) {
  // Lazy arguments and names run here again from inside a call: bounded
  // depth keeps the machine stack small, bounded steps keep names that use
  // names many times each from multiplying without end.
  if (runDepth_ >= limits::kMaxEvaluationDepth) throw TooComplex{};
  struct Level {
    int& depth;
    explicit Level(int& d) : depth(d) { ++depth; }
    ~Level() { --depth; }
  } level{runDepth_};
  const std::size_t base = stack_.size();
  auto push = [&](Value v) {
    if (stack_.size() >= limits::kMaxStackValues) throw TooComplex{};
    stack_.push_back(std::move(v));
  };
  // Sheet number 0 means the formula's current sheet. Other numbers are 1-based indexes into the
  // program's sheet names, looked up on every run. A name not found gives a negative index, and
  // the operand becomes #REF!.
  auto sheetOf = [&](std::uint16_t s) -> std::int64_t { return s == 0 ? sheetNo_ : book_->sheetNamed(p.sheets[s - 1]); };
  for (std::uint32_t pc = begin; pc < end; ++pc) {
    if (++steps_ > limits::kMaxEvaluationSteps) throw TooComplex{};
    checkBudget();
    const Instr& in = p.code[pc];
    switch (in.op) {
      case Op::Num: push(Value(p.numbers[in.a])); break;
      // Texts are pushed as borrowed views into the program's string table, not copied.
      case Op::Str: push(Value::borrowedText(p.strings[in.a])); break;
      case Op::Bool: push(Value(in.a != 0)); break;
      case Op::Err: push(Value(static_cast<ErrorValue>(in.a))); break;
      case Op::Missing: push(Value::missing()); break;
      case Op::ArrayConst: push(p.arrays[in.a]); break;
      case Op::Cell: {
        const CellSpec& c = p.cells[in.a];
        const std::int64_t sheet = sheetOf(c.sheet);
        std::int32_t r, cc;
        // Relative parts resolve against row_/col_; a position that falls off the sheet is #REF!.
        if (sheet < 0 || !resolvePoint(c.at, row_, col_, r, cc)) {
          push(err(ErrorValue::Ref));
        } else {
          push(Value::ref(static_cast<std::uint32_t>(sheet), CellRange::cell(r, cc)));
        }
        break;
      }
      case Op::Area: {
        const AreaSpec& a = p.areas[in.a];
        const std::int64_t sheet = sheetOf(a.sheet);
        CellRange r;
        if (sheet < 0 || !resolveArea(a, row_, col_, r)) {
          push(err(ErrorValue::Ref));
        } else {
          push(Value::ref(static_cast<std::uint32_t>(sheet), r));
        }
        break;
      }
      case Op::Name: push(name(p, in.a)); break;
      // A local slot index past the current locals reads as #NAME!.
      case Op::Local: push(in.a < locals_.size() ? locals_[in.a] : err(ErrorValue::Name)); break;
      // Pops the top value into its slot, growing locals_ when the slot lies past its end.
      case Op::SetLocal:
        if (in.a >= locals_.size()) locals_.resize(in.a + 1);
        locals_[in.a] = std::move(stack_.back());
        stack_.pop_back();
        break;
      // Plain numbers change in place. Other values go through unary(), which reads references and
      // maps arrays.
      case Op::Neg:
      case Op::Percent: {
        Value& top = stack_.back();
        if (top.isNumber()) {
          top = Value(in.op == Op::Neg ? -top.num() : top.num() / 100.0);
        } else {
          top = unary(in.op, top);
        }
        break;
      }
      case Op::Range:
      case Op::Isect:
      case Op::Union: {
        // b is the right operand, and the result replaces the left operand in its stack slot.
        Value b = std::move(stack_.back());
        stack_.pop_back();
        Value& a = stack_.back();
        a = in.op == Op::Range ? rangeOp(a, b) : in.op == Op::Isect ? intersect(a, b) : unite(a, b);
        break;
      }
      case Op::Implicit: stack_.back() = implicitIntersection(stack_.back()); break;
      // The arguments are the top in.n stack values, passed in place. The function may change
      // them, and they are cut off before the result is pushed. A slot with no function behind it
      // gives #NAME!.
      case Op::Call: {
        const FunctionSlot* slot = p.slots[in.a];
        const std::size_t first = stack_.size() - in.n;
        Value result = slot->kind ? callFunction(*slot->kind, stack_.data() + first, in.n) : err(ErrorValue::Name);
        stack_.resize(first);
        push(std::move(result));
        break;
      }
      // The lazy call runs its argument code itself through Call::eval. pc then jumps so the
      // loop's ++pc lands on lc.end, and the argument code is not run a second time.
      case Op::Lazy: {
        const LazyCall& lc = p.lazy[in.a];
        push(callLazy(p, lc, in.n));
        pc = lc.end - 1;
        break;
      }
      default: {  // binary operators
        // Two numbers are handled inline. Texts, errors, references and arrays go through
        // binary().
        Value b = std::move(stack_.back());
        stack_.pop_back();
        Value& a = stack_.back();
        if (a.isNumber() && b.isNumber()) {
          const double x = a.num(), y = b.num();
          switch (in.op) {
            case Op::Add:
            case Op::Sub: {
              // Example of the padding rule: 0.30000000000000004 - 0.3 is about 5.55e-17, which is
              // below 0.30000000000000004 × 1e-15 ≈ 3e-16, so the result is 0.
              double r = in.op == Op::Add ? x + y : x - y;
              // Excel's last addition or subtraction drops a result that is only
              // rounding noise of its operands (=0.1+0.2-0.3 is 0).
              if (in.pad && r != 0 && std::fabs(r) <= std::max(std::fabs(x), std::fabs(y)) * 1e-15) r = 0;
              a = std::isfinite(r) ? Value(r) : err(ErrorValue::Num);
              // continue moves on to the next instruction, because the result already replaced the
              // left operand.
              continue;
            }
            case Op::Mul: {
              const double r = x * y;
              a = std::isfinite(r) ? Value(r) : err(ErrorValue::Num);
              continue;
            }
            case Op::Div:
              // Dividing by zero is #DIV/0!, and an overflowing quotient such as 1e300/1e-300 is
              // #NUM!.
              a = y == 0 ? err(ErrorValue::Div0) : std::isfinite(x / y) ? Value(x / y) : err(ErrorValue::Num);
              continue;
            case Op::Eq: a = Value(compareNumbers(x, y) == 0); continue;
            case Op::Ne: a = Value(compareNumbers(x, y) != 0); continue;
            case Op::Lt: a = Value(compareNumbers(x, y) < 0); continue;
            case Op::Le: a = Value(compareNumbers(x, y) <= 0); continue;
            case Op::Gt: a = Value(compareNumbers(x, y) > 0); continue;
            case Op::Ge: a = Value(compareNumbers(x, y) >= 0); continue;
            default: break;
          }
        }
        // finalOp_ carries the padding flag into scalarBinary, so the same noise rule applies to
        // operands that are not plain numbers. It is cleared right after the call.
        finalOp_ = in.pad != 0;
        a = binary(in.op, a, b);
        finalOp_ = false;
        break;
      }
    }
  }
  if (stack_.size() != base + 1) {
    stack_.resize(base);
    return err(ErrorValue::Value);
  }
  Value result = std::move(stack_.back());
  stack_.pop_back();
  return result;
}

// --- operators -------------------------------------------------------------------

namespace {

// Computes one result under Excel's error rules. 0^0 is #NUM!, and 0 to a negative power is
// #DIV/0!. A negative base to a fractional power is #NUM!, unless the exponent is the reciprocal
// of an odd integer. Example: (-8)^(1/3) gives inv = 3, which is odd, so r = -(8^(1/3)) = -2.
// (-8)^0.5 gives inv = 2, which is even, so #NUM!. Infinite or NaN results become #NUM!.
Value arithmetic(Op op, double x, double y) {
  double r = 0;
  switch (op) {
    case Op::Add: r = x + y; break;
    case Op::Sub: r = x - y; break;
    case Op::Mul: r = x * y; break;
    case Op::Div:
      if (y == 0) return Value(ErrorValue::Div0);
      r = x / y;
      break;
    case Op::Pow:
      if (x == 0 && y == 0) return Value(ErrorValue::Num);
      if (x == 0 && y < 0) return Value(ErrorValue::Div0);
      if (x < 0 && y != std::floor(y)) {
        // Odd roots of negative numbers are real: (-8)^(1/3) = -2.
        const double inv = 1.0 / y;
        if (std::fabs(inv - std::round(inv)) < 1e-12 && static_cast<std::int64_t>(std::round(inv)) % 2 != 0) {
          r = -std::pow(-x, y);
          break;
        }
        return Value(ErrorValue::Num);
      }
      r = std::pow(x, y);
      break;
    default: return Value(ErrorValue::Value);
  }
  if (!std::isfinite(r)) return Value(ErrorValue::Num);
  return Value(r);
}

}  // namespace

// Applies an operator to two single values. The left operand's error wins over the right's.
// Arithmetic converts both sides to numbers first, & joins both texts under the text size limit,
// and the comparisons use compareScalars.
Value Evaluator::scalarBinary(Op op, const Value& a, const Value& b) {
  if (a.isError()) return a;
  if (b.isError()) return b;
  switch (op) {
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Pow: {
      const Num x = toNumber(a);
      if (!x.ok()) return err(*x.err);
      const Num y = toNumber(b);
      if (!y.ok()) return err(*y.err);
      Value r = arithmetic(op, x.v, y.v);
      // The same noise rule as the inline path, for operands that became numbers only here, such
      // as texts or array elements.
      if (finalOp_ && (op == Op::Add || op == Op::Sub) && r.isNumber() && r.num() != 0 &&
          std::fabs(r.num()) <= std::max(std::fabs(x.v), std::fabs(y.v)) * 1e-15) {
        r = Value(0.0);
      }
      return r;
    }
    case Op::Concat: {
      std::string s = toText(a);
      s += toText(b);
      // A joined text over the size limit is #VALUE!.
      if (!fitsText(s)) return err(ErrorValue::Value);
      return Value(std::move(s));
    }
    default: {
      const int c = compareScalars(a, b);
      switch (op) {
        case Op::Eq: return Value(c == 0);
        case Op::Ne: return Value(c != 0);
        case Op::Lt: return Value(c < 0);
        case Op::Le: return Value(c <= 0);
        case Op::Gt: return Value(c > 0);
        case Op::Ge: return Value(c >= 0);
        default: return err(ErrorValue::Value);
      }
    }
  }
}

namespace {
// Broadcast dimensions of two operands (1 × n and n × 1 stretch; otherwise the larger).
std::pair<std::int32_t, std::int32_t> broadcast(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2) {
  // Example: a 1×3 row with a 3×1 column gives 3×3. A 2×3 array with a 3×2 array also gives 3×3,
  // and pick fills the positions past either operand with #N/A.
  return {std::max(r1, r2), std::max(c1, c2)};
}
// Picks element (r, c) of an operand. A scalar stands for every position, and a single row or
// column repeats along its length-one side. Positions outside the array return `na`.
const Value& pick(const Value& v, std::int32_t r, std::int32_t c, const Value& na) {
  if (!v.isArray()) return v;
  const Array& a = v.array();
  const std::int32_t rr = a.rows == 1 ? 0 : r;
  const std::int32_t cc = a.cols == 1 ? 0 : c;
  if (rr >= a.rows || cc >= a.cols) return na;
  return a.at(rr, cc);
}
}  // namespace

// Applies a binary operator with broadcasting. Reference operands are read first, and two scalars
// go straight to scalarBinary. Otherwise each output element combines the picked elements, so
// {1,2}+10 gives {11,12}. The budget is checked per element, so a huge result stops at the limits.
Value Evaluator::binary(Op op, const Value& a0, const Value& b0) {
  const Value a = a0.isRef() || a0.isAreas() ? deref(a0) : a0;
  const Value b = b0.isRef() || b0.isAreas() ? deref(b0) : b0;
  if (!a.isArray() && !b.isArray()) return scalarBinary(op, a, b);
  const std::int32_t ar = a.isArray() ? a.array().rows : 1, ac = a.isArray() ? a.array().cols : 1;
  const std::int32_t br = b.isArray() ? b.array().rows : 1, bc = b.isArray() ? b.array().cols : 1;
  const auto [rows, cols] = broadcast(ar, ac, br, bc);
  if (!fitsArray(rows, cols)) return err(ErrorValue::Num);
  Array* out = nullptr;
  Value result = makeArray(rows, cols, &out);
  const Value na(ErrorValue::NA);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      checkBudget();
      out->at(r, c) = scalarBinary(op, pick(a, r, c, na), pick(b, r, c, na));
    }
  }
  return result;
}

// Negates or divides by 100 after reading references. Errors stay as they are, and arrays are
// mapped element by element into a new array of the same shape.
Value Evaluator::unary(Op op, const Value& a0) {
  const Value a = a0.isRef() || a0.isAreas() ? deref(a0) : a0;
  auto one = [&](const Value& v) -> Value {
    if (v.isError()) return v;
    const Num x = toNumber(v);
    if (!x.ok()) return err(*x.err);
    return Value(op == Op::Neg ? -x.v : x.v / 100.0);
  };
  if (!a.isArray()) return one(a);
  const Array& in = a.array();
  Array* out = nullptr;
  Value result = makeArray(in.rows, in.cols, &out);
  for (std::size_t i = 0; i < in.cells.size(); ++i) out->cells[i] = one(in.cells[i]);
  return result;
}

namespace {
// The areas of a reference operand (one for a plain reference); false for anything else.
bool areasOf(const Value& v, std::vector<Ref>& out) {
  // A single reference is appended, while a union's list replaces `out`; the callers pass empty
  // vectors.
  if (v.isRef()) {
    out.push_back(v.ref());
    return true;
  }
  if (v.isAreas()) {
    out = v.areas();
    return true;
  }
  return false;
}
}  // namespace

// Both operands must be references or unions, and all their areas must sit on one sheet, else
// #VALUE!. Example: (A1,C3):B5 covers rows 0 to 4 and columns 0 to 2, which is A1:C5.
Value Evaluator::rangeOp(const Value& a, const Value& b) {
  if (a.isError()) return a;
  if (b.isError()) return b;
  // The smallest rectangle holding both operands (every area of a union).
  std::vector<Ref> all;
  std::vector<Ref> more;
  if (!areasOf(a, all) || !areasOf(b, more)) return err(ErrorValue::Value);
  all.insert(all.end(), more.begin(), more.end());
  CellRange box = all[0].range;
  for (const Ref& r : all) {
    if (r.sheet != all[0].sheet) return err(ErrorValue::Value);
    box = CellRange{std::min(box.startRow, r.range.startRow), std::min(box.startColumn, r.range.startColumn),
                    std::max(box.endRow, r.range.endRow), std::max(box.endColumn, r.range.endColumn)};
  }
  return Value::ref(all[0].sheet, box);
}

// Intersects every pair of areas on the same sheet; areas on different sheets never meet. No
// overlap is #NULL!, a single overlap becomes a plain reference, and several stay a union. More
// than kMaxUnionAreas overlaps is #VALUE!. Example: A1:C3 B2:D4 gives B2:C3.
Value Evaluator::intersect(const Value& a, const Value& b) {
  if (a.isError()) return a;
  if (b.isError()) return b;
  std::vector<Ref> xs, ys;
  if (!areasOf(a, xs) || !areasOf(b, ys)) return err(ErrorValue::Value);
  auto* list = new RefList;
  Value out = Value::areas(list);  // owns the list while it fills
  for (const Ref& x : xs) {
    for (const Ref& y : ys) {
      if (x.sheet != y.sheet) continue;
      const CellRange r{std::max(x.range.startRow, y.range.startRow), std::max(x.range.startColumn, y.range.startColumn),
                        std::min(x.range.endRow, y.range.endRow), std::min(x.range.endColumn, y.range.endColumn)};
      if (r.startRow <= r.endRow && r.startColumn <= r.endColumn) list->areas.push_back(Ref{x.sheet, r});
    }
    if (list->areas.size() > limits::kMaxUnionAreas) return err(ErrorValue::Value);
  }
  if (list->areas.empty()) return err(ErrorValue::Null);
  if (list->areas.size() == 1) return Value::ref(list->areas[0].sheet, list->areas[0].range);
  return out;
}

// Joins the areas of both operands into one union, keeping their order. More than kMaxUnionAreas
// areas, or any area on another sheet than the first, gives #VALUE!.
Value Evaluator::unite(const Value& a, const Value& b) {
  if (a.isError()) return a;
  if (b.isError()) return b;
  std::vector<Ref> xs, ys;
  if (!areasOf(a, xs) || !areasOf(b, ys)) return err(ErrorValue::Value);
  if (xs.size() + ys.size() > limits::kMaxUnionAreas) return err(ErrorValue::Value);
  auto* list = new RefList;
  list->areas = std::move(xs);
  for (const Ref& y : ys) {
    if (y.sheet != list->areas[0].sheet) {
      delete list;
      return err(ErrorValue::Value);
    }
    list->areas.push_back(y);
  }
  return Value::areas(list);
}

// Reduces a value to one cell. An array gives its first element. A multi-row range takes the
// formula's row, and a multi-column range takes the formula's column; #VALUE! results when the
// formula's cell lies outside that span. Example: B1:B10 in a formula at C4 becomes B4, and at C12
// it is #VALUE!.
Value Evaluator::implicitIntersection(const Value& v) {
  if (v.isArray()) {
    const Array& a = v.array();
    return a.cells.empty() ? err(ErrorValue::Value) : Value(a.cells[0]);
  }
  if (v.isAreas()) return err(ErrorValue::Value);
  if (!v.isRef() || v.ref().isCell()) return v;
  const Ref r = v.ref();
  std::int32_t row = r.range.startRow, col = r.range.startColumn;
  if (r.range.rowCount() > 1) {
    if (cellRow_ < r.range.startRow || cellRow_ > r.range.endRow) return err(ErrorValue::Value);
    row = cellRow_;
  }
  if (r.range.columnCount() > 1) {
    if (cellCol_ < r.range.startColumn || cellCol_ > r.range.endColumn) return err(ErrorValue::Value);
    col = cellCol_;
  }
  return Value::ref(r.sheet, CellRange::cell(row, col));
}

// --- calls ------------------------------------------------------------------------

bool Evaluator::coerce(const Param& param, Value& v, ErrorValue& e) {
  // Converts an argument to its parameter type, writing the value back into v or the error into e.
  // A missing argument becomes 0 for numbers and FALSE for logicals. Text accepts anything except
  // errors. Any only refuses errors. Other types pass unchanged.
  switch (param.type) {
    case ParamType::Number: {
      if (v.isNumber()) return true;
      if (v.isMissing()) {
        v = Value(0.0);
        return true;
      }
      const Num n = toNumber(v);
      if (!n.ok()) {
        e = *n.err;
        return false;
      }
      v = Value(n.v);
      return true;
    }
    case ParamType::Text: {
      if (v.isText()) return true;
      if (v.isError()) {
        e = v.error();
        return false;
      }
      v = Value(toText(v));
      return true;
    }
    case ParamType::Logical: {
      if (v.isBool()) return true;
      if (v.isMissing()) {
        v = Value(false);
        return true;
      }
      if (v.isText()) {
        // Texts other than TRUE and FALSE cannot be logical values.
        const Bool b = toBool(v);
        if (b.err) {
          e = *b.err;
          return false;
        }
        v = Value(b.v);
        return true;
      }
      const Bool b = toBool(v);
      if (b.err) {
        e = *b.err;
        return false;
      }
      v = Value(b.v);
      return true;
    }
    case ParamType::Any:
      if (v.isError()) {
        e = v.error();
        return false;
      }
      return true;
    default: return true;
  }
}

Value Evaluator::callFunction(const FunctionKind& kind, Value* args, std::size_t n) {
  // Calls a function whose arguments are already evaluated, working on them in place. An argument
  // count outside the kind's bounds is #VALUE!. The first pass prepares each argument by its
  // parameter type. Larger arrays passed to a function without array support turn on lifting,
  // which runs the function once per element.
  if (static_cast<int>(n) < kind.minArgs || static_cast<int>(n) > kind.maxArgs) return err(ErrorValue::Value);
  const FunctionSpec& spec = kind.spec;
  bool lift = false;
  bool spread = false;
  std::int32_t rows = 1, cols = 1;
  for (std::size_t i = 0; i < n; ++i) {
    const Param& p = kind.param(i);
    Value& v = args[i];
    if (v.isAreas()) {
      // A union is allowed only for a Range parameter of a function that declares unions. It is
      // spread into separate arguments only when the function has repeating parameters.
      if (!spec.unions || p.type != ParamType::Range) return err(ErrorValue::Value);
      spread = spread || kind.firstRepeating >= 0;
      continue;
    }
    if (p.type == ParamType::Range) continue;
    if (p.type == ParamType::Ref) {
      // A Ref parameter passes an error through as it is, and refuses any other value that is not
      // a reference with #VALUE!.
      if (!v.isRef() && !v.isMissing()) return v.isError() ? v : err(ErrorValue::Value);
      continue;
    }
    if (v.isRef()) {
      const Ref r = v.ref();
      if (r.isCell()) {
        v = readCell(r.sheet, r.range.startRow, r.range.startColumn);
      } else if (!spec.arrays) {
        v = toArray(r);
      }
    }
    if (v.isArray()) {
      const Array& a = v.array();
      if (a.rows == 1 && a.cols == 1) {
        Value single = a.cells[0];
        v = std::move(single);
      } else if (!spec.arrays) {
        lift = true;
        rows = std::max(rows, a.rows);
        cols = std::max(cols, a.cols);
      }
    }
  }
  if (spread) {
    // SUM((A1:A2,C1:C2),5) is SUM(A1:A2,C1:C2,5): each area an argument of its own.
    std::vector<Value> spreadArgs;
    for (std::size_t i = 0; i < n; ++i) {
      if (args[i].isAreas()) {
        for (const Ref& r : args[i].areas()) spreadArgs.push_back(Value::ref(r.sheet, r.range));
      } else {
        spreadArgs.push_back(std::move(args[i]));
      }
    }
    // The count is checked again because one union can stand for several arguments. The recursive
    // call receives no unions, so spreading happens once.
    if (static_cast<int>(spreadArgs.size()) > kind.maxArgs) return err(ErrorValue::Value);
    return callFunction(kind, spreadArgs.data(), spreadArgs.size());
  }
  if (!lift) {
    for (std::size_t i = 0; i < n; ++i) {
      const Param& p = kind.param(i);
      ErrorValue e;
      // An omitted optional argument stays missing for the function to fill in. Number, logical
      // and text parameters are the exception: coerce() converts those.
      if (args[i].isMissing() && p.isOptional && p.type != ParamType::Number && p.type != ParamType::Logical &&
          p.type != ParamType::Text) {
        continue;
      }
      // Arrays handed to an array-capable function skip coercion.
      if (args[i].isArray() && spec.arrays) continue;
      if (!coerce(p, args[i], e)) return err(e);
    }
    Call call(*this, kind, args, n);
    return spec.impl(call);
  }
  // Element by element over the array arguments (ABS(A1:A3) gives three values).
  if (!fitsArray(rows, cols)) return err(ErrorValue::Num);
  // Each output element gets its own argument set. Range and Ref parameters receive the whole
  // argument, and the others receive the picked element, converted one at a time. The first
  // conversion failure makes that element an error without calling the function. A reference
  // result is read, and an array result keeps only its first element.
  Array* out = nullptr;
  Value result = makeArray(rows, cols, &out);
  std::vector<Value> element(n);
  const Value na(ErrorValue::NA);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      checkBudget();
      bool failed = false;
      ErrorValue e = ErrorValue::Value;
      for (std::size_t i = 0; i < n; ++i) {
        const Param& p = kind.param(i);
        if (p.type == ParamType::Range || p.type == ParamType::Ref) {
          element[i] = args[i];
          continue;
        }
        element[i] = pick(args[i], r, c, na);
        if (!failed && !(element[i].isMissing() && p.isOptional) && !coerce(p, element[i], e)) failed = true;
      }
      if (failed) {
        out->at(r, c) = err(e);
        continue;
      }
      Call call(*this, kind, element.data(), n);
      Value v = spec.impl(call);
      if (v.isRef()) v = deref(v);
      if (v.isArray()) v = v.array().cells.empty() ? Value() : Value(v.array().cells[0]);
      out->at(r, c) = std::move(v);
    }
  }
  return result;
}

// Calls a function whose arguments are evaluated on demand. An argument count outside the bounds
// is #VALUE!, and a missing function is #NAME!. The pushed lazy frame lets Call::eval find each
// argument's code, and Pop removes it on every exit.
Value Evaluator::callLazy(const Program& p, const LazyCall& lc, std::uint16_t argc) {
  const FunctionSlot* slot = p.slots[lc.slot];
  if (!slot->kind) return err(ErrorValue::Name);
  const FunctionKind& kind = *slot->kind;
  if (static_cast<int>(argc) < kind.minArgs || static_cast<int>(argc) > kind.maxArgs) return err(ErrorValue::Value);
  lazyFrames_.push_back(LazyFrame{&p, &lc});
  struct Pop {
    std::vector<LazyFrame>& f;
    ~Pop() { f.pop_back(); }
  } pop{lazyFrames_};
  Call call(*this, kind, nullptr, argc);
  call.lazyIndex_ = static_cast<std::uint32_t>(lazyFrames_.size() - 1);
  // A first parameter that takes one value (IF's test, CHOOSE's index,
  // IFERROR's value) is evaluated here: given a range or an array, the call
  // runs once per element and the results form an array.
  const ParamType firstType = kind.param(0).type;
  // With no arguments, with array support, or with a range or reference as first parameter, the
  // function evaluates all of its arguments itself.
  if (argc == 0 || kind.spec.arrays || firstType == ParamType::Range || firstType == ParamType::Ref) return kind.spec.impl(call);
  Value first = call.eval(0);
  // A single cell or a one-element array is not "many". It is handed over as the already evaluated
  // first argument through given_, so eval(0) does not run it again.
  const bool many = (first.isRef() && !first.ref().isCell()) || (first.isArray() && first.array().cells.size() > 1);
  if (many) return liftLazy(p, lc, kind, argc, std::move(first));
  call.given_ = &first;
  call.givenCount_ = 1;
  return kind.spec.impl(call);
}

// Evaluates every argument of a lazy call and lifts the call over arrays. References become
// values, and a union is #VALUE!. The output takes the largest rows and columns among the
// arguments. Each element calls the function with picked elements given directly, so
// IF({TRUE,FALSE},1,2) gives {1,2}.
Value Evaluator::liftLazy(const Program& p, const LazyCall& lc, const FunctionKind& kind, std::uint16_t argc, Value first) {
  (void)p;
  (void)lc;
  // Every argument is needed now: the branches of IF, the alternatives of CHOOSE.
  std::vector<Value> args(argc);
  args[0] = first.isRef() ? toArray(first.ref()) : std::move(first);
  Call outer(*this, kind, nullptr, argc);
  outer.lazyIndex_ = static_cast<std::uint32_t>(lazyFrames_.size() - 1);
  std::int32_t rows = 1, cols = 1;
  for (std::size_t i = 0; i < argc; ++i) {
    if (i > 0) args[i] = outer.eval(i);
    Value& v = args[i];
    if (v.isAreas()) return err(ErrorValue::Value);
    if (v.isRef()) v = v.ref().isCell() ? readCell(v.ref().sheet, v.ref().range.startRow, v.ref().range.startColumn) : toArray(v.ref());
    if (v.isArray()) {
      rows = std::max(rows, v.array().rows);
      cols = std::max(cols, v.array().cols);
    }
  }
  if (!fitsArray(rows, cols)) return err(ErrorValue::Num);
  Array* out = nullptr;
  Value result = makeArray(rows, cols, &out);
  std::vector<Value> element(argc);
  const Value na(ErrorValue::NA);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      checkBudget();
      for (std::size_t i = 0; i < argc; ++i) element[i] = pick(args[i], r, c, na);
      Call call(*this, kind, nullptr, argc);
      call.lazyIndex_ = outer.lazyIndex_;
      call.given_ = element.data();
      call.givenCount_ = argc;
      Value v = kind.spec.impl(call);
      if (v.isRef() || v.isAreas()) v = deref(v);
      if (v.isArray()) v = v.array().cells.empty() ? Value() : Value(v.array().cells[0]);
      out->at(r, c) = std::move(v);
    }
  }
  return result;
}

// Starts, or reuses, an asynchronous request under `key` for the current node. A known key is
// marked used and returns its result once done, else #GETTING_DATA. A new key gets a fresh engine
// token, flags the node as async and raises the book's pending count. The callback passes unit,
// node, generation, key and token to completeAsync only while the engine's alive flag still
// exists.
Value Evaluator::async(std::string key, AsyncStart start) {
  // A formula evaluated outside the graph has no node to complete later.
  if (node_ == std::numeric_limits<std::uint32_t>::max()) return err(ErrorValue::GettingData);
  Book& book = *book_;
  const std::uint32_t id = node_;
  auto& entries = book.async[id];
  if (auto it = entries.find(key); it != entries.end()) {
    it->second.used = true;
    return it->second.done ? it->second.result : err(ErrorValue::GettingData);
  }
  AsyncEntry& entry = entries[key];
  entry.used = true;
  entry.token = ++engine_.asyncToken_;
  book.nodes[id].flags |= kAsync;
  ++book.pendingAsync;
  const std::uint64_t token = entry.token;
  std::weak_ptr<bool> alive = engine_.alive_;
  Engine* engine = &engine_;
  std::string unit = book.workbook.id();
  const std::uint32_t gen = book.nodes[id].gen;
  start([alive, engine, unit, id, gen, key, token](Value v) {
    if (alive.lock()) engine->completeAsync(unit, id, gen, key, token, std::move(v));
  });
  auto it = book.async[id].find(key);
  // If `start` answered before returning and the entry is already done, its result is used at
  // once; otherwise the cell shows #GETTING_DATA for now.
  if (it != book.async[id].end() && it->second.done) return it->second.result;
  return err(ErrorValue::GettingData);
}

}  // namespace detail

// --- Call --------------------------------------------------------------------------

Value Call::eval(std::size_t i) {
  // Argument i comes from given_ when it was already evaluated, and is missing when i is past n_.
  // Otherwise its code runs from the lazy frame, from its start up to the next argument's start,
  // or up to the call's end for the last argument.
  if (i < givenCount_) return given_[i];
  if (i >= n_) return Value::missing();
  const auto& frame = ev_.lazyFrames_[lazyIndex_];
  const LazyCall& lc = *frame.call;
  const std::uint32_t begin = lc.argStart[i];
  const std::uint32_t end = i + 1 < lc.argStart.size() ? lc.argStart[i + 1] : lc.end;
  return ev_.run(*frame.program, begin, end);
}

// Gives the parameter count when argument i is the call's lambda argument, and -1 when it is not
// or no lazy frame exists.
int Call::lambdaArity(std::size_t i) const {
  if (lazyIndex_ >= ev_.lazyFrames_.size()) return -1;
  const LazyCall& lc = *ev_.lazyFrames_[lazyIndex_].call;
  return lc.lambdaArg == static_cast<std::int32_t>(i) ? static_cast<int>(lc.lambda.size()) : -1;
}

// Runs lambda argument i with `params` bound to its parameter slots in order; a count that differs
// from its arity is #VALUE!. The slots' earlier values are saved before binding and restored after
// the run. A reference result is read into a value.
Value Call::apply(std::size_t i, std::initializer_list<Value> params) {
  if (lambdaArity(i) != static_cast<int>(params.size())) return Value(ErrorValue::Value);
  const LazyCall& lc = *ev_.lazyFrames_[lazyIndex_].call;
  auto& locals = ev_.locals_;
  // Bound for this run only: a LAMBDA inside another sees its own values afterwards.
  std::vector<Value> saved;
  saved.reserve(params.size());
  std::size_t k = 0;
  for (const Value& v : params) {
    const std::uint16_t slot = lc.lambda[k++];
    if (slot >= locals.size()) locals.resize(slot + 1u);
    saved.push_back(std::move(locals[slot]));
    locals[slot] = v;
  }
  Value out = eval(i);
  if (out.isRef()) out = ev_.deref(out);
  for (k = 0; k < saved.size(); ++k) locals[lc.lambda[k]] = std::move(saved[k]);
  return out;
}

// Evaluates argument i and reads a reference result, giving a cell value or an array.
Value Call::evalValue(std::size_t i) {
  Value v = eval(i);
  if (v.isRef()) v = ev_.deref(v);
  return v;
}

Value Call::deref(const Value& v) { return ev_.deref(v); }

Value Call::cell(std::uint32_t sheet, std::int32_t row, std::int32_t col) { return ev_.readCell(sheet, row, col); }

// Visits the elements of a value with their offsets from the top-left corner, until f returns
// false. A union is visited area by area, with offsets relative to each area. A reference goes
// through forEachStored, an array row by row, and a scalar once at (0, 0).
void Call::forEach(const Value& v, const std::function<bool(const Value&, std::int32_t, std::int32_t)>& f) {
  if (v.isAreas()) {
    bool more = true;
    for (const Ref& r : v.areas()) {
      if (!more) break;
      forEach(Value::ref(r.sheet, r.range), [&](const Value& x, std::int32_t row, std::int32_t col) { return more = f(x, row, col); });
    }
    return;
  }
  if (v.isRef()) {
    const Ref r = v.ref();
    struct Stop {};  // leaves the sheet's iteration early; rare, so an exception is fine
    try {
      ev_.forEachStored(r, [&](std::int32_t row, std::int32_t col, const Value& x) {
        if (!f(x, row - r.range.startRow, col - r.range.startColumn)) throw Stop{};
      });
    } catch (const Stop&) {
    }
    return;
  }
  if (v.isArray()) {
    const Array& a = v.array();
    for (std::int32_t r = 0; r < a.rows; ++r) {
      for (std::int32_t c = 0; c < a.cols; ++c) {
        if (!f(a.at(r, c), r, c)) return;
      }
    }
    return;
  }
  f(v, 0, 0);
}

// A reference's size is its full range, not the part the sheet stores; a scalar counts as 1×1.
std::pair<std::int32_t, std::int32_t> Call::dims(const Value& v) const {
  if (v.isRef()) return {v.ref().range.rowCount(), v.ref().range.columnCount()};
  if (v.isArray()) return {v.array().rows, v.array().cols};
  return {1, 1};
}

// Reads element (r, c) of a reference, array or scalar. Positions outside it give an empty value
// rather than an error, and a scalar exists only at (0, 0).
Value Call::element(const Value& v, std::int32_t r, std::int32_t c) {
  if (v.isRef()) {
    const Ref ref = v.ref();
    if (r < 0 || c < 0 || r >= ref.range.rowCount() || c >= ref.range.columnCount()) return Value();
    return ev_.readCell(ref.sheet, ref.range.startRow + r, ref.range.startColumn + c);
  }
  if (v.isArray()) {
    const Array& a = v.array();
    if (r < 0 || c < 0 || r >= a.rows || c >= a.cols) return Value();
    return a.at(r, c);
  }
  return r == 0 && c == 0 ? v : Value();
}

Caller Call::caller() const { return ev_.caller(); }
double Call::now() const { return ev_.now(); }
double Call::random() { return ev_.random(); }
Value Call::async(std::string key, AsyncStart start) { return ev_.async(std::move(key), std::move(start)); }

// --- function helpers ------------------------------------------------------------------

std::string_view categoryName(Category c) {
  switch (c) {
    case Category::Math: return "math";
    case Category::Statistical: return "statistical";
    case Category::Logical: return "logical";
    case Category::Text: return "text";
    case Category::Date: return "date";
    case Category::Lookup: return "lookup";
    case Category::Financial: return "financial";
    case Category::Information: return "information";
    case Category::User: return "user";
  }
  // Reached only for a value outside the listed categories.
  return "user";
}

bool FunctionKind::hasMarker(std::string_view m) const {
  for (const auto& x : markers) {
    if (x == m) return true;
  }
  return false;
}

// Maps an argument index to its declaration. Example: with params (a, b, c) and firstRepeating 1,
// index 3 maps to 1 + (3-3)%2, which is b; index 4 gives c and index 5 gives b. Without repeating
// parameters, every extra argument uses the last declaration. With no declarations, every argument
// uses a default scalar parameter.
const Param& FunctionKind::param(std::size_t index) const {
  static const Param kAny = Param::scalar();
  const auto& ps = spec.params;
  if (ps.empty()) return kAny;
  if (index < ps.size()) return ps[index];
  if (firstRepeating < 0) return ps.back();
  const std::size_t group = ps.size() - static_cast<std::size_t>(firstRepeating);
  return ps[static_cast<std::size_t>(firstRepeating) + (index - ps.size()) % group];
}

// Feeds to f the numbers of arguments `first` onward, stopping at the first error, which is
// returned. Direct arguments count as follows: numbers as they are, booleans as 1 or 0, text as
// its parsed number, and unparsable text as #VALUE!. Inside references, unions and arrays, only
// numbers count, unless countAll, where booleans count as 1 or 0 and texts as 0. An error element
// stops the walk.
std::optional<ErrorValue> forEachNumber(Call& call, std::size_t first, const std::function<void(double)>& f, bool countAll) {
  std::optional<ErrorValue> error;
  for (std::size_t i = first; i < call.size() && !error; ++i) {
    const Value& v = call.arg(i);
    switch (v.kind()) {
      case Kind::Number: f(v.num()); break;
      case Kind::Bool: f(v.boolean() ? 1 : 0); break;
      case Kind::Text: {
        if (auto n = parseNumber(v.text())) {
          f(*n);
        } else {
          error = ErrorValue::Value;
        }
        break;
      }
      case Kind::Error: error = v.error(); break;
      case Kind::Ref:
      case Kind::Areas:
      case Kind::Array:
        call.forEach(v, [&](const Value& x, std::int32_t, std::int32_t) {
          if (x.isNumber()) {
            f(x.num());
          } else if (x.isError()) {
            error = x.error();
            return false;
          } else if (countAll && x.isBool()) {
            f(x.boolean() ? 1 : 0);
          } else if (countAll && x.isText()) {
            f(0);
          }
          return true;
        });
        break;
      default: break;
    }
  }
  return error;
}

// Collects every number forEachNumber reports, together with the first error it met; the values
// gathered before that error are kept.
Numbers collectNumbers(Call& call, std::size_t first) {
  Numbers out;
  out.err = forEachNumber(call, first, [&](double x) { out.values.push_back(x); });
  return out;
}

}  // namespace telvo::kit::formula
