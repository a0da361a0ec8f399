#pragma once
// Small helpers for reading parameter records and writing cell records.

#include "kit/cell.hpp"
#include "kit/types.hpp"

#include <boost/json.hpp>

#include <optional>
#include <string_view>

namespace telvo::kit {

class Workbook;
struct CellEdit;
namespace json = boost::json;

/// A JSON number (integer or floating) as double; nothing otherwise.
std::optional<double> asNumber(const json::value* v);
std::optional<double> numberField(const json::object& o, std::string_view key);
std::optional<std::string_view> stringField(const json::object& o, std::string_view key);
/// JavaScript-like truthiness of a JSON value (null/false/0/"" are false).
bool truthy(const json::value* v);

/// Writes a number the way the snapshot expects: integral values as integers.
json::value numberValue(double x);

/// { startRow, startColumn, endRow, endColumn }.
json::object rangeToJson(const CellRange& r);
/// Reads a range record; missing ends default to the starts.
std::optional<CellRange> rangeFromJson(const json::value* v);
/// A list of range records (or one record) from `v`.
std::vector<CellRange> rangesFromJson(const json::value* v);

/// The snapshot cell record of a cell (empty object for an empty cell).
json::object cellToJson(const Workbook& book, const Cell& cell);

/// The range of an array formula written `text` ("C1:C5", `$` marks allowed)
/// for its anchor at (`row`, `col`): nothing unless the text is a plain range
/// (no sheet part) whose top-left cell is the anchor.
std::optional<CellRange> arrayRangeAt(std::string_view text, std::int32_t row, std::int32_t col);

/// Builds an edit from a cell record of a set-range-values value. Giving any of
/// `v`, `f`, `si`, `p` replaces the whole content (fields not given are
/// cleared); `ar` with `f` keeps an array formula's range when the cell is its
/// top-left cell; `t` alone changes the type; `s` as an id sets a named style, as a
/// record merges into the cell's style, as null removes it; a null record
/// removes the cell. Fails on a value that is not a number, text or logical,
/// or on a non-finite number.
std::optional<CellEdit> editFromJson(Workbook& book, const json::value& record, std::int32_t row, std::uint32_t col,
                                     std::string* error = nullptr);

/// An exact cell from a snapshot cell record (style records interned inline).
Cell cellFromJson(Workbook& book, const json::object& record, std::uint32_t col);

namespace detail {
/// The `t` field of a cell record: a number in 0..255 (truncated), else 0.
std::uint8_t cellTypeFrom(std::optional<double> t);
/// A formula cell whose cached value is an error text, or a cell typed as an
/// error value, holds that error value (the writer gives errors as their text).
void adoptErrorValue(const Workbook& book, Cell& cell, const CellContent& content);
}  // namespace detail

}  // namespace telvo::kit
