/*
 * Builds the codec table the workbook session uses: CSV reading with a field recognizer, XLSX
 * import and export, and queries over a workbook's carried side records. The CSV reader calls the
 * options getter on every read, so each file is read with the conversion options in force at that
 * moment, and it passes the current local year to the recognizer.
 */
#include "codecs.hpp"

#include "excel/carried_follow.hpp"
#include "excel/passthrough.hpp"
#include "excel/xlsx.hpp"

#include <ctime>

namespace telvo::desktop {

namespace {
int currentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's own tm rather than a shared static one; tm_year counts years
  // since 1900, hence the offset below.
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

}  // namespace

documents::CsvRecognizer csvRecognizer(const locale::ConversionOptions& options, int year) {
  // The recognizer tries the configured classification first: a field classed as Text becomes a
  // text cell with value zero, and any other class keeps its value and pattern. Only when that
  // declines does the Turkish value parser get a turn; nullopt means neither recognised the field.
  return [options, year](std::string_view field) -> std::optional<documents::CsvCell> {
    if (auto c = locale::classifyEntry(field, options, year)) {
      if (c->kind == locale::EntryClass::Kind::Text) return documents::CsvCell{true, 0, {}};
      return documents::CsvCell{false, c->value, c->pattern};
    }
    if (auto r = locale::parseTurkishValue(field)) return documents::CsvCell{false, r->value, r->pattern};
    return std::nullopt;
  };
}

shell::Codecs makeCodecs(std::function<locale::ConversionOptions()> options) {
  shell::Codecs c;
  c.readCsv = [options](std::string_view text, std::string_view name, std::string* notice,
                        const Progress& progress) -> Expected<std::unique_ptr<kit::Workbook>> {
    // With no getter, default-constructed conversion options are used.
    return documents::readCsv(text, name, csvRecognizer(options ? options() : locale::ConversionOptions{}, currentYear()), notice,
                              progress);
  };
  c.importXlsx = [](std::string_view bytes, const Progress& progress) { return excel::importXlsxWorkbook(bytes, progress); };
  c.exportXlsx = [](const kit::Workbook& book, const std::string& creator, const kit::formula::SpillAreas& spills,
                     const Progress& progress) -> Expected<std::string> {
    excel::ExportOptions options;
    options.creator = creator;
    options.spills = spills;
    options.progress = progress;
    auto r = excel::exportXlsxWorkbook(book, options);
    // An export error is passed through unchanged; on success only the bytes leave, and the rest
    // of the result is dropped.
    if (!r) return r.error();
    return std::move(r->bytes);
  };
  c.excelSaveChanges = [](const kit::Workbook& book) { return excel::carriedLossList(book.sideRecords()); };
  // Pivot tables over external connections are carried like the others, so
  // none is dropped on load; ones whose place an edit removed are named
  // before saving instead.
  c.pivotCounts = [](const kit::Workbook& book) {
    const auto s = excel::pivotSummary(book.sideRecords());
    // The third count is always zero here.
    return shell::SessionState::PivotNotice{static_cast<int>(s.pivots), static_cast<int>(s.slicers), 0};
  };
  return c;
}

}  // namespace telvo::desktop
