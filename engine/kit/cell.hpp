#pragma once
// The stored cell: 24 bytes, trivially copyable, ids into the workbook pools.

#include "kit/pools.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace telvo::kit {

/// What the `v` field holds. Logical values stored as JSON true/false keep
/// that form (`Bool`); logical values stored as 1/0 with `t` 3 are numbers.
/// `Error` is a calculated error value (written to `v` as its text, "#N/A").
enum class ValueKind : std::uint8_t { None, Number, Text, Bool, Error };

/// Spreadsheet error values; the numbering is Excel's ERROR.TYPE.
/// `GettingData` marks a cell whose asynchronous function has not answered yet.
enum class ErrorValue : std::uint8_t { Null = 1, Div0, Value, Ref, Name, Num, NA, GettingData, Spill = 9, Calc = 14 };

/// "#DIV/0!" for Div0 and so on.
constexpr std::string_view errorText(ErrorValue e) {
  switch (e) {
    case ErrorValue::Null: return "#NULL!";
    case ErrorValue::Div0: return "#DIV/0!";
    case ErrorValue::Value: return "#VALUE!";
    case ErrorValue::Ref: return "#REF!";
    case ErrorValue::Name: return "#NAME?";
    case ErrorValue::Num: return "#NUM!";
    case ErrorValue::NA: return "#N/A";
    case ErrorValue::GettingData: return "#GETTING_DATA";
    case ErrorValue::Spill: return "#SPILL!";
    case ErrorValue::Calc: return "#CALC!";
  }
  return "#VALUE!";
}

/// The error value spelled exactly (upper case) by `text`, if any.
constexpr std::optional<ErrorValue> parseErrorText(std::string_view text) {
  for (auto e : {ErrorValue::Null, ErrorValue::Div0, ErrorValue::Value, ErrorValue::Ref, ErrorValue::Name, ErrorValue::Num,
                 ErrorValue::NA, ErrorValue::GettingData, ErrorValue::Spill, ErrorValue::Calc}) {
    if (errorText(e) == text) return e;
  }
  return std::nullopt;
}

/// Turkish Excel's spelling of an error value ("#YOK" for #N/A), where it has its own.
constexpr std::string_view turkishErrorText(ErrorValue e) {
  switch (e) {
    case ErrorValue::Null: return "#BOŞ!";
    case ErrorValue::Div0: return "#SAYI/0!";
    case ErrorValue::Value: return "#DEĞER!";
    case ErrorValue::Ref: return "#BAŞV!";
    case ErrorValue::Name: return "#AD?";
    case ErrorValue::Num: return "#SAYI!";
    case ErrorValue::NA: return "#YOK";
    case ErrorValue::Spill: return "#TAŞMA!";
    case ErrorValue::Calc: return "#HESAPLA!";
    default: return errorText(e);
  }
}

/// The error value a whole typed or imported text names, in Excel's own or in
/// Turkish Excel's spelling ("#N/A", "#YOK", "#DEĞER!"); upper case as shown.
constexpr std::optional<ErrorValue> parseErrorName(std::string_view text) {
  if (auto e = parseErrorText(text)) return e;
  for (auto e : {ErrorValue::Null, ErrorValue::Div0, ErrorValue::Value, ErrorValue::Ref, ErrorValue::Name, ErrorValue::Num,
                 ErrorValue::NA, ErrorValue::Spill, ErrorValue::Calc}) {
    if (turkishErrorText(e) == text) return e;
  }
  return std::nullopt;
}

/// Value types of the `t` field. `Error` marks a stored error value that is
/// not a formula's result (an error cell read from a file), so that the
/// snapshot's text "#N/A" reads back as the error and not as a text.
enum class CellType : std::uint8_t { None = 0, Text = 1, Number = 2, Logical = 3, ForcedText = 4, Error = 5 };

struct Cell {
  union {
    double number;
    StrId text;
    bool boolean;
    ErrorValue error;
  } v{0.0};
  std::uint32_t col = 0;
  StyleId style = 0;
  ContentId content = 0;
  ValueKind kind = ValueKind::None;
  std::uint8_t type = 0;  ///< the `t` field as stored (0 = absent)

  /// No value, formula, shared id or rich text (a style alone is not content).
  bool hasContent() const { return kind != ValueKind::None || content != 0; }
  /// Nothing at all is stored: the cell can be dropped.
  bool isVoid() const { return !hasContent() && style == 0 && type == 0; }

  static Cell number(std::uint32_t col, double x) {
    Cell c;
    c.col = col;
    c.kind = ValueKind::Number;
    c.v.number = x;
    return c;
  }
};

static_assert(sizeof(Cell) == 24, "cells are kept small: millions of them live in memory");
static_assert(std::is_trivially_copyable_v<Cell>);

/// Same content, type and style (the column is ignored).
bool sameCell(const Cell& a, const Cell& b);

}  // namespace telvo::kit
