#pragma once
// How functions are declared and called. A function is one entry of data —
// name, parameters, category, volatility, implementation — and that entry
// drives arity checks, argument coercion, lifting over arrays, the function
// list and its help.

#include "kit/formula/value.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit::formula {

class Call;
namespace detail {
class Evaluator;
}
using detail::Evaluator;

enum class Category : std::uint8_t { Math, Statistical, Logical, Text, Date, Lookup, Financial, Information, User };
std::string_view categoryName(Category c);

enum class ParamType : std::uint8_t {
  Any,      ///< any scalar (single-cell references read, arrays lifted)
  Number,   ///< coerced to a number; errors returned before the call
  Text,     ///< coerced to text
  Logical,  ///< coerced to a logical value
  Scalar,   ///< any scalar, errors passed to the function (ISERROR, IFERROR …)
  Range,    ///< reference or array kept as it is (SUM's arguments, lookup tables)
  Ref,      ///< must be a reference (ROW, OFFSET, ISREF accept anything)
};

struct Param {
  ParamType type = ParamType::Any;
  bool isOptional = false;
  bool isRepeating = false;
  static constexpr Param any() { return {ParamType::Any}; }
  static constexpr Param number() { return {ParamType::Number}; }
  static constexpr Param text() { return {ParamType::Text}; }
  static constexpr Param logical() { return {ParamType::Logical}; }
  static constexpr Param scalar() { return {ParamType::Scalar}; }
  static constexpr Param range() { return {ParamType::Range}; }
  static constexpr Param ref() { return {ParamType::Ref}; }
  constexpr Param optional() const {
    Param p = *this;
    p.isOptional = true;
    return p;
  }
  /// This parameter and the ones after it repeat as a group.
  constexpr Param repeating() const {
    Param p = *this;
    p.isRepeating = true;
    p.isOptional = true;
    return p;
  }
};

using Impl = std::function<Value(Call&)>;

/// A function as declared by its family file or registered by another subsystem.
struct FunctionSpec {
  std::string name;  ///< upper case, canonical
  Category category = Category::Math;
  std::vector<Param> params;
  Impl impl;
  std::string args;      ///< parameter names for help: "number1, [number2], ..."
  std::string abstract;  ///< one line of help (English; the locale layer overlays Turkish)
  bool isVolatile = false;   ///< recalculated on every calculation (RAND, NOW, OFFSET …)
  bool lazy = false;         ///< receives unevaluated arguments (IF, CHOOSE, IFERROR …)
  bool positional = false;   ///< result depends on the calling cell's position (ROW(), COLUMN())
  bool arrays = false;       ///< handles array arguments itself: never lifted element by element
  bool arrayResult = false;  ///< may return an array that spills (SORT, FILTER, SEQUENCE …)
  /// Takes multi-area references such as (A1:B2,D4) in its Range parameters
  /// (SUM, COUNT, INDEX, AREAS …); any other function answers #VALUE! to one.
  /// Functions whose parameters repeat get each area as an argument of its own.
  bool unions = false;
  /// Formulas from spreadsheets without dynamic arrays evaluate the
  /// expressions given to its arguments as arrays, not one cell at a time
  /// (SUMPRODUCT((A1:A9>0)*B1:B9), LOOKUP, MMULT …).
  bool legacyArrays = false;
};

/// The shared executor kind behind a name and its aliases. Replacing `impl`
/// changes every alias at once (the Turkish TEXT() patch does this).
struct FunctionKind {
  FunctionSpec spec;
  std::vector<std::string> markers;  ///< free-form flags set by patches
  int minArgs = 0;
  int maxArgs = 0;
  std::int32_t firstRepeating = -1;
  bool hasMarker(std::string_view m) const;
  const Param& param(std::size_t index) const;
};

/// Collects declarations; each family file adds its functions.
class FunctionTable {
 public:
  void add(FunctionSpec spec) { specs_.push_back(std::move(spec)); }
  const std::vector<FunctionSpec>& specs() const { return specs_; }
  std::vector<FunctionSpec>& specs() { return specs_; }

 private:
  std::vector<FunctionSpec> specs_;
};

/// The calling cell during a call.
struct Caller {
  std::string_view unitId;
  std::string_view sheetId;
  std::int32_t row = 0;
  std::int32_t col = 0;
};

/// Completes an asynchronous call with its value (call at most once, on the loop).
using AsyncDone = std::function<void(Value)>;
/// Starts asynchronous work; `done` may be called later (or at once).
using AsyncStart = std::function<void(AsyncDone done)>;

/// The arguments and context of one call.
class Call {
 public:
  Call(Evaluator& ev, const FunctionKind& kind, Value* args, std::size_t n) : ev_(ev), kind_(kind), args_(args), n_(n) {}
  std::size_t size() const { return n_; }
  /// True when argument `i` was given (not omitted, not beyond the end).
  bool has(std::size_t i) const { return i < n_ && !args_[i].isMissing(); }
  Value& operator[](std::size_t i) { return args_[i]; }
  const Value& arg(std::size_t i) const { return args_[i]; }
  double num(std::size_t i) const { return args_[i].num(); }
  double num(std::size_t i, double fallback) const { return has(i) ? args_[i].num() : fallback; }
  std::string_view str(std::size_t i) const { return args_[i].text(); }
  bool flag(std::size_t i, bool fallback = false) const { return has(i) ? args_[i].boolean() : fallback; }
  const FunctionKind& kind() const { return kind_; }

  /// Evaluates argument `i` of a lazy function (references stay references).
  Value eval(std::size_t i);
  /// Evaluates argument `i` of a lazy function to a scalar or array.
  Value evalValue(std::size_t i);
  /// Parameters of argument `i` when it is an inline LAMBDA, else -1.
  int lambdaArity(std::size_t i) const;
  /// Runs the inline LAMBDA of argument `i` with its parameters bound to
  /// `params` (a scalar or array); #VALUE! when the counts differ.
  Value apply(std::size_t i, std::initializer_list<Value> params);

  /// A reference read: single cells give their value, larger rectangles an array.
  Value deref(const Value& v);
  /// The value of one cell.
  Value cell(std::uint32_t sheet, std::int32_t row, std::int32_t col);
  /// Calls f(value, row offset, col offset) for every non-empty cell of a
  /// reference (or every element of an array, or a scalar once); stops when f
  /// returns false.
  void forEach(const Value& v, const std::function<bool(const Value&, std::int32_t, std::int32_t)>& f);
  /// Rows and columns of a reference, array or scalar (1 × 1).
  std::pair<std::int32_t, std::int32_t> dims(const Value& v) const;
  /// Element (r, c) of a reference, array or scalar; empty outside.
  Value element(const Value& v, std::int32_t r, std::int32_t c);

  Caller caller() const;
  Evaluator& evaluator() { return ev_; }
  /// The current date and time as a serial (fixed for one calculation).
  double now() const;
  /// A random number in [0, 1).
  double random();
  /// Starts (or joins) the asynchronous work identified by `key` for the
  /// calling cell. Returns #GETTING_DATA until `done` is called; the cell and
  /// its dependents are then recalculated and this call returns that value.
  Value async(std::string key, AsyncStart start);

 private:
  friend class detail::Evaluator;
  Evaluator& ev_;
  const FunctionKind& kind_;
  Value* args_;
  std::size_t n_;
  std::uint32_t lazyIndex_ = 0;  // set for lazy calls
  // Arguments of a lazy call evaluated before it (the first one, or all of
  // them when the call is lifted over an array): eval(i) answers them.
  const Value* given_ = nullptr;
  std::size_t givenCount_ = 0;
};

// --- helpers shared by function families -------------------------------------------

/// Calls f(number) for the numbers of SUM-like arguments: numbers, logical
/// values and numeric texts given directly count; in references and arrays
/// only numbers count. The first error met is returned.
std::optional<ErrorValue> forEachNumber(Call& call, std::size_t first, const std::function<void(double)>& f,
                                        bool countAll = false);
/// The numbers of the arguments from `first`, as forEachNumber reads them.
struct Numbers {
  std::vector<double> values;
  std::optional<ErrorValue> err;
};
Numbers collectNumbers(Call& call, std::size_t first = 0);

// Family registration (one file each under functions/).
void registerMathFunctions(FunctionTable& t);
void registerStatisticalFunctions(FunctionTable& t);
void registerLogicalFunctions(FunctionTable& t);
void registerTextFunctions(FunctionTable& t);
void registerDateFunctions(FunctionTable& t);
void registerLookupFunctions(FunctionTable& t);
void registerInformationFunctions(FunctionTable& t);
void registerFinancialFunctions(FunctionTable& t);
void registerArrayFunctions(FunctionTable& t);
void registerCriteriaFunctions(FunctionTable& t);
void registerLambdaFunctions(FunctionTable& t);
/// Every built-in function.
FunctionTable builtinFunctions();

}  // namespace telvo::kit::formula
