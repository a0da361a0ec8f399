#pragma once
// The scanner and parser of the stored formula form: "," between arguments,
// "." as the decimal point, function names in any registered language.

#include "kit/formula/program.hpp"
#include "kit/tables.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace telvo::kit::formula {

enum class Tok : std::uint8_t {
  End,
  Number,
  String,    ///< text holds the raw literal with its quotes
  Bool,
  Error,     ///< error literal, also "Sheet1!#REF!"
  Ref,       ///< A1, $A$1:B2, A:C, 2:5, with an optional sheet prefix
  Name,      ///< a defined name (or a LET local)
  Table,     ///< a structured reference: Table1[Col], [@Col], Table1[[#Headers],[A]:[B]]
  Function,  ///< a name directly followed by "("; text is the name
  Op,        ///< + - * / ^ & = <> < <= > >= % :
  LParen,
  RParen,
  Comma,
  Semicolon,
  LBrace,
  RBrace,
  Space,
  Invalid,
};

enum class RefShape : std::uint8_t { Cell, Area, Columns, Rows };

/// A reference as written: indexes are absolute (0-based), `$` marks kept.
struct RefToken {
  std::string_view sheetRaw;  ///< as written, without "!" (quotes included when quoted)
  bool hasSheet = false;
  RefShape shape = RefShape::Cell;
  RefPoint a, b;  ///< b == a for a single cell
  /// The sheet name without quotes.
  std::string sheet() const;
};

struct Token {
  Tok kind = Tok::End;
  std::size_t begin = 0, end = 0;  ///< span in the text
  std::string_view text;
  double number = 0;
  bool boolean = false;
  ErrorValue error = ErrorValue::Value;
  RefToken ref;
};

/// Splits formula text into tokens; spans cover the text without gaps.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}
  Token next();
  std::size_t position() const { return i_; }

 private:
  bool scanRefPart(std::size_t from, RefToken& ref, std::size_t& end) const;
  std::string_view s_;
  std::size_t i_ = 0;
};

/// Resolves upper-case function names to slots while compiling.
class SlotResolver {
 public:
  virtual ~SlotResolver() = default;
  virtual FunctionSlot* slot(std::string_view upperName) = 0;
  /// True when the slot's function takes unevaluated arguments (IF, CHOOSE …).
  virtual bool lazy(const FunctionSlot* slot) const = 0;
  /// The table a structured reference names (`name` empty: the table holding
  /// the formula's cell), or nullptr. `otherSheet` receives the table's sheet
  /// name when it is not the formula's own sheet.
  virtual const Table* table(std::string_view name, std::int32_t row, std::int32_t col, std::string* otherSheet) {
    (void)name, (void)row, (void)col, (void)otherSheet;
    return nullptr;
  }
};

/// A structured reference read: which rows (item specifiers, English or
/// Turkish) and which columns. False when the text is not one.
struct StructuredRef {
  std::string table;  ///< empty: the formula's own table
  bool all = false, data = false, headers = false, totals = false, thisRow = false;
  std::string firstColumn, lastColumn;  ///< empty: every column
};
bool parseStructuredRef(std::string_view text, StructuredRef& out);
/// The rectangle a structured reference covers in `table` for a formula at
/// `row`; nothing when it names no cells (#REF!). `thisRow` parts use `row`.
std::optional<CellRange> structuredRange(const StructuredRef& ref, const Table& table, std::int32_t row);
/// A structured reference in the file form: English specifiers and "," between items.
std::string englishStructuredRef(std::string_view text);

/// A formula text cut into literal pieces and the relative row and column
/// parts of its references, as the scanner read it. A text that matches the
/// template with every slot moved by the same (rows, columns) is that formula
/// moved relatively, and so compiles to the same relative program.
struct TextTemplate {
  enum Kind : std::uint8_t { Literal, Row, Column };
  struct Piece {
    Kind kind;
    std::uint32_t offset = 0, length = 0;  // literal bytes in `text`
    std::int32_t base = 0;                 // row or column index in the original text
  };
  std::string text;
  std::vector<Piece> pieces;
  /// Whether `other` is this text moved by dRow rows and dCol columns.
  bool matches(std::string_view other, std::int32_t dRow, std::int32_t dCol) const;
};

/// Compiles `text` (with or without its leading "=") as the formula of the
/// cell (row, col). Text that does not parse compiles to a program giving
/// #NAME?; text beyond the length or nesting limits of limits.hpp to one
/// giving #CALC!. `error`, when given, then receives a description.
std::shared_ptr<Program> compile(std::string_view text, std::int32_t row, std::int32_t col, SlotResolver& slots,
                                 std::string* error = nullptr);
/// Compiles into `out` (emptied first, storage reused); false on a syntax error.
bool compileInto(Program& out, std::string_view text, std::int32_t row, std::int32_t col, SlotResolver& slots,
                 std::string* error = nullptr, TextTemplate* templ = nullptr);

/// Writes a reference back as A1 text, keeping its `$` marks and sheet prefix.
std::string formatRef(const RefToken& ref);
/// Quotes a sheet name for use in a formula when it needs quotes.
std::string quoteSheetName(std::string_view name);

}  // namespace telvo::kit::formula
