/*
 * Sets up, before each test, a kit with a formula engine and one workbook whose sheets s1 and s2
 * are named Sayfa1 and Sayfa2, each with 100 rows and 20 columns, plus a GridCalls object bound to
 * that kit. Tests send grid calls through call or callJson and check the workbook through value,
 * style and undoSteps. The engine is built first because GridCalls takes
 * waitForFormulaEngine(*engine_).
 */
#pragma once
// A kit with a formula engine and one workbook of two sheets, and grid calls on it.

#include "kit/formula/engine.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "python/grid_call.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace telvo::python::test {

namespace json = boost::json;

class GridFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<kit::formula::Engine>(kit_);
    json::object snap{{"id", "book"},
                      {"name", "Kitap"},
                      {"sheetOrder", json::array{"s1", "s2"}},
                      {"sheets", json::object{{"s1", json::object{{"id", "s1"}, {"name", "Sayfa1"}, {"rowCount", 100}, {"columnCount", 20}}},
                                              {"s2", json::object{{"id", "s2"}, {"name", "Sayfa2"}, {"rowCount", 100}, {"columnCount", 20}}}}}};
    book_ = kit_.createWorkbook(snap).value();
    grid_ = std::make_unique<GridCalls>(kit_, waitForFormulaEngine(*engine_));
  }

  /// Executes a grid call that answers at once.
  GridResult call(std::string_view method, std::string_view payload) {
    std::optional<GridResult> out;
    // out is filled only if execute runs the callback before it returns, so a deferred answer
    // leaves it empty.
    grid_->execute({}, method, json::parse(payload), [&](GridResult r) { out = std::move(r); });
    EXPECT_TRUE(out.has_value()) << method << " did not answer at once";
    // Returns an error result so the test can go on after the failed expectation.
    return out ? std::move(*out) : GridResult(makeError("none", ""));
  }

  std::string callJson(std::string_view method, std::string_view payload) {
    std::string out;
    // Gives an empty string if the callback has not run by the time executeJson returns.
    grid_->executeJson({}, method, payload, [&](std::string r) { out = std::move(r); });
    return out;
  }

  // The name must be one of the workbook's sheets, because the result is dereferenced without a
  // check.
  kit::Worksheet& sheet(std::string_view name = "Sayfa1") { return *book_->sheetByName(name); }
  json::value value(std::int32_t row, std::int32_t col, std::string_view name = "Sayfa1") {
    const kit::Cell* c = sheet(name).cell(row, col);
    // Missing or empty cells read as JSON null.
    if (!c || !c->hasContent()) return nullptr;
    switch (c->kind) {
      case kit::ValueKind::Number: return kit::numberValue(c->v.number);
      case kit::ValueKind::Text: return json::string(book_->text(c->v.text));
      case kit::ValueKind::Bool: return c->v.boolean;
      // Any kind other than number, text or bool reads as the string "other".
      default: return "other";
    }
  }
  json::object style(std::int32_t row, std::int32_t col, std::string_view name = "Sayfa1") {
    const kit::Cell* c = sheet(name).cell(row, col);
    // A cell with no style, or no cell at all, gives an empty object.
    return c && c->style ? book_->styles().record(c->style) : json::object{};
  }
  std::size_t undoSteps() { return book_->history().undoSize(); }

  kit::Kit kit_;
  std::unique_ptr<kit::formula::Engine> engine_;
  kit::Workbook* book_ = nullptr;
  std::unique_ptr<GridCalls> grid_;
};

}  // namespace telvo::python::test
