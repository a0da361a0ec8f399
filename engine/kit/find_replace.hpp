#pragma once
// Find and replace over a workbook's cells. Matching folds case by Turkish
// rules ("i" finds "İ", "ı" finds "I"); replacing works on the text the cell
// editor shows (the formula, else the value) and goes through the kit's edit
// path, all sheets of one replace in one undo step.

#include "kit/kit.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit {

struct FindOptions {
  std::string query;
  bool matchCase = false;
  bool wholeCell = false;
  bool inFormulas = false;  ///< search the editor text (formulas) instead of the shown values
  bool allSheets = false;   ///< the whole workbook, else only `sheetId`
  std::string sheetId;      ///< the sheet searched alone (empty: the active one)
};

/// Reads options from a command's or a bridge call's parameters:
/// query, matchCase, wholeCell, lookIn ("values" | "formulas"), scope ("sheet" | "workbook"), subUnitId.
FindOptions findOptionsFromJson(const json::object& params);

struct FindHit {
  std::string sheetId, sheetName;
  std::int32_t row = 0, col = 0;
  std::string text;  ///< the searched text of the cell
};

/// Byte ranges [first, second) of `text` where `query` occurs (no overlaps,
/// left to right); with `wholeCell`, the whole text or nothing.
std::vector<std::pair<std::size_t, std::size_t>> findMatches(std::string_view text, std::string_view query, bool matchCase,
                                                             bool wholeCell);

/// `text` with every match of `query` replaced (the same as `text` without a match).
std::string replaceMatches(std::string_view text, std::string_view query, std::string_view replacement, bool matchCase,
                           bool wholeCell);

/// Every matching cell, sheet by sheet in tab order, row by row; at most `limit`.
std::vector<FindHit> findAll(const Kit& kit, const Workbook& book, const FindOptions& options, std::size_t limit = 10000);

json::object toJson(const FindHit& hit);

/// Registers sheet.command.replace-all: {query, replacement, matchCase,
/// wholeCell, scope, subUnitId, cells?: [{sheetId, row, col}]} — with
/// `cells`, only those cells are replaced (the Replace button).
void registerFindCommands(Kit& kit);

}  // namespace telvo::kit
