#pragma once
// A kit with one workbook and the formula engine attached, with helpers to
// write cells by A1 address and read calculated values back.

#include "kit/formula/engine.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace telvo::kit::formula::test {

namespace json = boost::json;

inline json::object bookSnapshot(const std::string& id = "book") {
  json::object sheets;
  sheets["s1"] = json::object{{"id", "s1"}, {"name", "Sheet1"}};
  sheets["s2"] = json::object{{"id", "s2"}, {"name", "Ali's data"}};
  return json::object{{"id", id}, {"name", "Kitap"}, {"sheetOrder", json::array{"s1", "s2"}}, {"sheets", sheets}};
}

/// Kit, engine and a workbook of two sheets: "Sheet1" (s1) and "Ali's data" (s2).
class Sheet {
 public:
  explicit Sheet(EngineOptions options = {}) : engine(kit, options) {
    book = kit.createWorkbook(bookSnapshot()).value();
  }

  Kit kit;
  Engine engine;
  Workbook* book = nullptr;

  static CellAddress at(std::string_view a1) {
    auto ref = parseA1(a1);
    EXPECT_TRUE(ref.has_value()) << a1;
    return ref ? CellAddress{ref->range.startRow, ref->range.startColumn} : CellAddress{};
  }

  /// Writes one cell: texts beginning with "=" are formulas; null clears.
  bool set(std::string_view a1, const json::value& v, std::string_view sheetId = "s1") {
    const auto a = at(a1);
    json::object record;
    if (v.is_string() && v.get_string().starts_with("=")) {
      record["f"] = v;
    } else if (!v.is_null()) {
      record["v"] = v;
    }
    json::value cell = v.is_null() ? json::value(nullptr) : json::value(record);
    json::object p{{"unitId", book->id()}, {"subUnitId", sheetId}, {"range", rangeToJson(CellRange::cell(a.row, a.col))},
                   {"value", json::array{json::array{cell}}}};
    return kit.executeCommand("sheet.command.set-range-values", std::move(p)).ok;
  }

  /// Writes a block of cells from the top-left address, row by row.
  bool setRows(std::string_view a1, const std::vector<std::vector<json::value>>& rows, std::string_view sheetId = "s1") {
    const auto a = at(a1);
    json::array matrix;
    for (const auto& row : rows) {
      json::array out;
      for (const auto& v : row) {
        json::object record;
        if (v.is_string() && v.get_string().starts_with("=")) {
          record["f"] = v;
        } else if (!v.is_null()) {
          record["v"] = v;
        }
        out.push_back(v.is_null() ? json::value(nullptr) : json::value(record));
      }
      matrix.push_back(std::move(out));
    }
    json::object p{{"unitId", book->id()}, {"subUnitId", sheetId}, {"range", rangeToJson(CellRange::cell(a.row, a.col))},
                   {"value", std::move(matrix)}};
    return kit.executeCommand("sheet.command.set-range-values", std::move(p)).ok;
  }

  Value get(std::string_view a1, std::string_view sheetId = "s1") {
    const auto a = at(a1);
    const Cell* c = book->sheetById(sheetId)->cell(a.row, a.col);
    return c ? cellValue(*book, *c).owned() : Value();
  }

  /// The stored formula text of a cell.
  std::string formula(std::string_view a1, std::string_view sheetId = "s1") {
    const auto a = at(a1);
    return engine.formulaAt(book->id(), sheetId, a.row, a.col);
  }

  /// Evaluates a formula in a scratch cell (Z1000 unless given) and returns its value.
  Value eval(std::string_view formula, std::string_view where = "Z1000") {
    set(where, json::value(std::string(formula)));
    Value v = get(where);
    set(where, nullptr);
    return v;
  }
};

inline std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Number: return "number " + numberToText(v.num());
    case Kind::Text: return "text \"" + std::string(v.text()) + "\"";
    case Kind::Bool: return v.boolean() ? "TRUE" : "FALSE";
    case Kind::Error: return std::string(errorText(v.error()));
    case Kind::Empty: return "empty";
    default: return "other";
  }
}

/// Equal values; numbers within a relative 1e-9.
inline ::testing::AssertionResult sameValue(const Value& actual, const Value& expected) {
  bool ok = actual.kind() == expected.kind();
  if (ok) {
    switch (expected.kind()) {
      case Kind::Number:
        ok = std::fabs(actual.num() - expected.num()) <= 1e-9 * std::max(1.0, std::fabs(expected.num()));
        break;
      case Kind::Text: ok = actual.text() == expected.text(); break;
      case Kind::Bool: ok = actual.boolean() == expected.boolean(); break;
      case Kind::Error: ok = actual.error() == expected.error(); break;
      default: break;
    }
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << describe(actual) << ", expected " << describe(expected);
}

}  // namespace telvo::kit::formula::test
