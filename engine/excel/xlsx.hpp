#pragma once
// Excel workbooks (.xlsx, .xlsm): import into the kit and export from it.

#include "base/expected.hpp"
#include "base/progress.hpp"
#include "kit/workbook.hpp"

#include <boost/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::excel {

namespace json = boost::json;

/// Counters filled by the pivot restore at export.
struct PivotReport {
  int pivots = 0;
  int dropped = 0;
  int refreshOnLoad = 0;
};

/// The areas dynamic-array formulas spill into, by sheet id (the formula
/// engine's `spillAreas`, taken before the export starts).
using SpillAreas = std::map<std::string, std::vector<kit::CellRange>, std::less<>>;

struct ExportOptions {
  std::string creator;                ///< trimmed; used only when not empty
  PivotReport* pivotReport = nullptr;
  /// Hears how far the export is (cells written, then parts compressed);
  /// answering false stops it with the code "cancelled".
  Progress progress;
  /// The kind the file's name asks for: false (.xlsx) leaves a VBA project
  /// out, true (.xlsm) is macro-enabled even without one; unset follows the
  /// workbook.
  std::optional<bool> macroEnabled;
  /// Cells of these areas without content of their own hold a formula's
  /// spilled results: they are left out (a style alone is kept), so the file
  /// gains no constants. The anchor keeps its formula and cached value.
  SpillAreas spills;
};

struct ExportResult {
  std::string bytes;
  std::string mimeType;
};

inline constexpr std::string_view kXlsxMime = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr std::string_view kXlsmMime = "application/vnd.ms-excel.sheet.macroEnabled.12";

/// Reads a whole .xlsx/.xlsm file straight into a kit workbook (cells, styles,
/// sheet records and resources). Fails with a Turkish message when the
/// package cannot be read; everything else that cannot be mapped is dropped.
/// `progress`, when set, hears how far the sheets are read and may stop the
/// import (the error's code is then "cancelled").
Expected<std::unique_ptr<kit::Workbook>> importXlsxWorkbook(std::string_view bytes, const Progress& progress = {});


/// Writes a workbook as package bytes, with the macro-enabled MIME type when
/// a VBA project is kept. Fails only when a post-processor meets a package it
/// cannot open; unreadable resources are skipped.
Expected<ExportResult> exportXlsxWorkbook(const kit::Workbook& book, const ExportOptions& options = {});


/// True when the workbook's passthrough record keeps a VBA project.
bool hasVbaProject(const kit::Workbook& book);

}  // namespace telvo::excel
