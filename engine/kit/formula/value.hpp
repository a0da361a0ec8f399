#pragma once
// Values of the formula engine: number, text, logical, error, empty, array
// and reference, with Excel's coercion and comparison rules.

#include "kit/cell.hpp"
#include "kit/types.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telvo::kit {
class Workbook;
}

namespace telvo::kit::formula {

using kit::ErrorValue;

enum class Kind : std::uint8_t {
  Empty,    ///< an empty cell or an empty result
  Missing,  ///< an omitted argument: f(1,,2)
  Number,
  Text,
  Bool,
  Error,
  Array,
  Ref,      ///< a rectangle of cells on one sheet
  Areas,    ///< several rectangles on one sheet: a union such as (A1:B2,D4)
};

class Value;

namespace detail {
/// What formulas on this thread have built so far; it only grows. The
/// evaluator compares it with the count when a formula started.
inline thread_local std::uint64_t createdTextBytes = 0;
inline thread_local std::uint64_t createdArrayElements = 0;

/// Reference-counted heap part of a value (single-threaded: the engine runs on one loop).
struct Heap {
  std::uint32_t refs = 1;
  virtual ~Heap() = default;
};
struct TextHeap final : Heap {
  std::string text;
  explicit TextHeap(std::string t) : text(std::move(t)) { createdTextBytes += text.size(); }
};
}  // namespace detail

/// A rows × cols block of scalar values (never arrays or references inside).
struct Array final : detail::Heap {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::vector<Value> cells;
  Array(std::int32_t r, std::int32_t c);
  ~Array() override;  // out of line: Value is incomplete here
  const Value& at(std::int32_t r, std::int32_t c) const;
  Value& at(std::int32_t r, std::int32_t c);
};

/// A reference: `sheet` is the engine's number of the sheet in its workbook.
struct Ref {
  std::uint32_t sheet = 0;
  CellRange range;
  bool isCell() const { return range.isSingleCell(); }
};

/// The rectangles of a multi-area reference, in the order written.
struct RefList final : detail::Heap {
  std::vector<Ref> areas;
};

class Value {
 public:
  Value() : num_(0) {}
  Value(const Value& o) : kind_(o.kind_), err_(o.err_), b_(o.b_), n_(o.n_), range_(o.range_), heap_(o.heap_) {
    if (heap_) ++heap_->refs;
  }
  Value(Value&& o) noexcept : kind_(o.kind_), err_(o.err_), b_(o.b_), n_(o.n_), range_(o.range_), heap_(o.heap_) {
    o.heap_ = nullptr;
    o.kind_ = Kind::Empty;
  }
  Value& operator=(const Value& o) {
    if (this != &o) {
      Value copy(o);
      swap(copy);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      release();
      kind_ = o.kind_, err_ = o.err_, b_ = o.b_, n_ = o.n_, range_ = o.range_, heap_ = o.heap_;
      o.heap_ = nullptr;
      o.kind_ = Kind::Empty;
    }
    return *this;
  }
  ~Value() { release(); }

  // Implicit from the scalar kinds, for tables of expected values in tests and function code.
  Value(double x) : kind_(Kind::Number), num_(x) {}  // NOLINT
  Value(int x) : kind_(Kind::Number), num_(x) {}     // NOLINT
  Value(bool b) : kind_(Kind::Bool), b_(b), num_(0) {}  // NOLINT
  Value(ErrorValue e) : kind_(Kind::Error), err_(e), num_(0) {}  // NOLINT
  /// Owned copy of `text`.
  Value(std::string text);  // NOLINT
  Value(const char* text) : Value(std::string(text)) {}  // NOLINT

  static Value number(double x) { return Value(x); }
  static Value boolean(bool b) { return Value(b); }
  static Value error(ErrorValue e) { return Value(e); }
  static Value missing() {
    Value v;
    v.kind_ = Kind::Missing;
    return v;
  }
  /// A text that points at storage outliving every use of the value
  /// (workbook strings, program constants while the program runs).
  static Value borrowedText(std::string_view text) {
    Value v;
    v.kind_ = Kind::Text;
    v.str_ = text.data();
    v.n_ = static_cast<std::uint32_t>(text.size());
    return v;
  }
  static Value text(std::string text) { return Value(std::move(text)); }
  static Value array(Array* a) {  // takes the reference
    Value v;
    v.kind_ = Kind::Array;
    v.heap_ = a;
    return v;
  }
  static Value ref(std::uint32_t sheet, CellRange r) {
    Value v;
    v.kind_ = Kind::Ref;
    v.n_ = sheet;
    v.range_ = r;
    return v;
  }

  /// A multi-area reference (takes the reference); a list of one area is a plain reference.
  static Value areas(RefList* list) {
    if (list->areas.size() == 1) {
      const Ref r = list->areas[0];
      delete list;
      return ref(r.sheet, r.range);
    }
    Value v;
    v.kind_ = Kind::Areas;
    v.heap_ = list;
    return v;
  }

  Kind kind() const { return kind_; }
  bool isEmpty() const { return kind_ == Kind::Empty; }
  bool isMissing() const { return kind_ == Kind::Missing; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isText() const { return kind_ == Kind::Text; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isError() const { return kind_ == Kind::Error; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isRef() const { return kind_ == Kind::Ref; }
  bool isAreas() const { return kind_ == Kind::Areas; }

  double num() const { return num_; }
  bool boolean() const { return b_; }
  ErrorValue error() const { return err_; }
  std::string_view text() const {
    if (heap_) return static_cast<const detail::TextHeap*>(heap_)->text;
    return {str_, n_};
  }
  const Array& array() const { return *static_cast<const Array*>(heap_); }
  Ref ref() const { return Ref{n_, range_}; }
  const std::vector<Ref>& areas() const { return static_cast<const RefList*>(heap_)->areas; }

  /// A copy whose text does not borrow storage (for values kept after a calculation).
  Value owned() const;
  void swap(Value& o) noexcept {
    std::swap(kind_, o.kind_), std::swap(err_, o.err_), std::swap(b_, o.b_), std::swap(n_, o.n_);
    std::swap(range_, o.range_), std::swap(heap_, o.heap_);
  }

 private:
  void release() {
    if (heap_ && --heap_->refs == 0) delete heap_;
    heap_ = nullptr;
  }
  Kind kind_ = Kind::Empty;
  ErrorValue err_ = ErrorValue::Value;
  bool b_ = false;
  std::uint32_t n_ = 0;  // text length or reference sheet
  union {
    double num_;
    const char* str_;
    CellRange range_;
  };
  detail::Heap* heap_ = nullptr;
};

/// Thrown by makeArray for an array beyond limits::kMaxArrayElements, and by
/// the evaluator when a formula built more arrays or texts than its limits;
/// the evaluator turns it into #NUM! for the whole formula. Callers that can
/// answer with an error value check the size first.
struct ArrayTooLarge : std::length_error {
  ArrayTooLarge() : std::length_error("formula values too large") {}
};

/// A new array filled with empty values (throws ArrayTooLarge beyond the limit).
Value makeArray(std::int32_t rows, std::int32_t cols, Array** out);
/// Whether a rows × cols array is within limits::kMaxArrayElements.
bool fitsArray(std::int64_t rows, std::int64_t cols);
/// Whether a text is within limits::kMaxTextLength characters.
bool fitsText(std::string_view text);

// --- conversions ------------------------------------------------------------------

/// Number or error: the result of coercing a value to a number.
struct Num {
  double v = 0;
  std::optional<ErrorValue> err;
  bool ok() const { return !err; }
};

/// Excel's text form of a number in General format as used by "&" and
/// TEXT-less conversions: up to 15 significant digits, scientific from 1E+15
/// and below 1E-9.
std::string numberToText(double x);
/// Parses a text the way arithmetic reads it: "12", " -1.5e3 ", "50%",
/// "(12)", "1,234.5", dates ("2024-01-15", "15.01.2024", "1/15/2024") and
/// times ("13:45", "1:45 PM"). Nothing for anything else.
std::optional<double> parseNumber(std::string_view text);

/// Coerces a scalar for arithmetic: empty → 0, logical → 1/0, numeric text →
/// its number, other text → #VALUE!, errors stay.
Num toNumber(const Value& v);
/// Text form: numbers in General, logical DOĞRU/YANLIŞ (Turkish Excel's words), empty "".
/// Errors are not converted (callers check first).
std::string toText(const Value& v);
/// Logical coercion: numbers ≠ 0, "TRUE"/"FALSE" and "DOĞRU"/"YANLIŞ" texts; other text → #VALUE!.
struct Bool {
  bool v = false;
  std::optional<ErrorValue> err;
};
Bool toBool(const Value& v);

/// Excel ordering of scalars for comparison operators: numbers < texts <
/// logicals; texts compare case-insensitively; empty takes the other side's
/// kind (0, "" or FALSE). Returns −1, 0 or 1.
int compareScalars(const Value& a, const Value& b);

/// Number comparison as Excel's operators do it: values that agree to 15
/// significant digits are equal (0.1+0.2 = 0.3). Returns −1, 0 or 1.
inline int compareNumbers(double a, double b) {
  if (a == b) return 0;
  const double scale = std::max(std::fabs(a), std::fabs(b));
  if (std::fabs(a - b) <= scale * 1e-15) return 0;
  return a < b ? -1 : 1;
}

/// Case-folded text for case-insensitive comparison and lookup keys.
std::string foldCase(std::string_view text);
/// Case-insensitive equality (fast path for ASCII).
bool equalsFolded(std::string_view a, std::string_view b);
/// Upper case by the plain, locale-independent rule ("i" and "ı" → "I").
std::string upperPlain(std::string_view text);
/// Lower case by the plain rule.
std::string lowerPlain(std::string_view text);
/// Number of characters (code points) of UTF-8 text.
std::size_t utf8Length(std::string_view text);
/// Byte offset of the code point with index `chars` (clamped to the end).
std::size_t utf8Offset(std::string_view text, std::size_t chars);

/// The value of a stored cell (cached formula results included).
Value cellValue(const Workbook& book, const Cell& cell);

// --- dates: the 1900 system with its fictitious 29 February 1900 ----------------------

struct Ymd {
  int year = 1900, month = 1, day = 0;
};
/// Serial of a calendar date; months and days out of range roll over
/// (DATE's rules). Nothing below 0 or beyond 9999-12-31.
std::optional<double> serialFromDate(int year, int month, int day);
/// Calendar date of the whole part of a serial (0 is 1900-01-00, 60 is 1900-02-29).
Ymd dateFromSerial(double serial);
/// Weekday of a serial, 1 = Sunday … 7 = Saturday (serial 1 is a Sunday, as in Excel).
int weekdaySunday(double serial);
inline constexpr double kMaxSerial = 2958465.0;  // 9999-12-31

}  // namespace telvo::kit::formula
