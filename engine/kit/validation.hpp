#pragma once
// Data validation: which rule governs a cell, whether a value passes it, the
// choices of a list rule, and the commands that add, change and remove rules
// (each one undo step through the side-record mutation, so rule ranges follow
// row and column edits like every other side record).
//
// A rule's messages and flags live where the file keeps them: the "xlsx"
// record of the rule (allowBlank, showErrorMessage, errorStyle, errorTitle,
// error, showInputMessage, promptTitle, prompt as "1"/"0" or texts), with the
// same names at the rule's top level read first.

#include "kit/cond_format.hpp"
#include "kit/side_records.hpp"
#include "kit/types.hpp"

#include <boost/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit {

class Kit;
class Workbook;
class Worksheet;

/// How a failing entry is answered: refused, asked about, or only told.
enum class ValidationStyle { Stop, Warning, Information };

struct ValidationVerdict {
  bool ok = true;
  /// The rule asks for its error alert (an entry that fails is answered by `style`).
  bool enforced = true;
  ValidationStyle style = ValidationStyle::Stop;
  std::string title, message;  ///< the alert, Turkish defaults filled in
};

/// The validation rule covering a cell (the last one listed wins), or null.
/// Checkbox areas are not validations the user typed against.
const DataValidation* validationAt(const Workbook& book, std::string_view sheetId, std::int32_t row, std::int32_t col);

/// The choices of a list rule: its inline items, or the values (as shown
/// texts) of the range its formula names, on this or another sheet.
std::vector<std::string> validationChoices(const Kit& kit, const Workbook& book, const Worksheet& sheet, const DataValidation& rule);

/// Checks the cell record `value` ({v} or {f}, as the edit path made it)
/// against `rule` for the cell (row, col). Formulas and blanks pass; custom
/// rules are read through `formulas` over the sheet's current values.
ValidationVerdict checkValidation(const Kit& kit, const Workbook& book, const Worksheet& sheet, const DataValidation& rule,
                                  std::int32_t row, std::int32_t col, const boost::json::object& value, const CfFormulaHook& formulas);

/// Cells of a sheet whose current value fails its rule, in reading order, at most `limit`.
std::vector<CellAddress> invalidCells(const Kit& kit, const Workbook& book, const Worksheet& sheet, const CfFormulaHook& formulas,
                                      std::size_t limit);

/// The alert text and flags of a rule as the panel shows them.
boost::json::object validationView(const DataValidation& rule);

/// Registers sheet.command.add-data-validation {rule, ranges?} (the selection
/// when no ranges; the cells leave the rules that held them),
/// update-data-validation {uid, rule, ranges?}, remove-data-validation {uid},
/// clear-range-data-validation {ranges?} and remove-all-data-validation.
void registerValidationCommands(Kit& kit);

/// Registers remove-duplicates, text-to-columns and subtotal (data_tools.cpp).
/// Each writes what it did (counts) into its parameters' "result" record,
/// which command-executed listeners see.
void registerDataToolCommands(Kit& kit);

/// The parts of `r` outside `cut` (at most four blocks).
std::vector<CellRange> subtractRange(const CellRange& r, const CellRange& cut);

}  // namespace telvo::kit
