// The kit's own series rules for the fill handle: dates, formulas, numbers,
// text ending in a number, and copying as the last resort.

#include "kit/extensions.hpp"
#include "kit/formula/shift.hpp"
#include "kit/value_input.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>

namespace telvo::kit::detail {

namespace {

// A Logical cell may hold a number, so this type check keeps such cells out of the numeric rules.
bool isLogical(const Cell& c) { return c.type == static_cast<std::uint8_t>(CellType::Logical); }

// A cell has a formula when its interned content carries a formula string id.
bool hasFormula(const Workbook& book, const Cell& c) { return c.content && book.contents().get(c.content).formula; }

bool isRich(const Workbook& book, const Cell& c) { return c.content && book.contents().get(c.content).rich; }

/// Index into the run of the source behind the k-th produced cell, counted
/// away from the sources.
std::size_t sourceFor(std::size_t k, std::size_t length, FillDirection d) {
  // Forward fills cycle through the run from its start, and backward fills cycle from its end. For
  // example, with a run of 3 filled up, k = 0, 1, 2, 3 use sources 2, 1, 0, 2.
  return fillsBackwards(d) ? length - 1 - k % length : k % length;
}

/// Cells produced away from the sources, put into sheet order.
std::vector<Cell> inSheetOrder(std::vector<Cell> away, FillDirection d) {
  // Rules build cells moving away from the sources. For Up and Left that runs against sheet order,
  // so the list is reversed to match what FillRule::apply must return.
  if (fillsBackwards(d)) std::reverse(away.begin(), away.end());
  return away;
}

/// Drops the noise of binary arithmetic: 0.1 + 0.2 continues as 0.3.
double round15(double x) {
  // Prints the value with 15 significant digits and parses it back, so 0.30000000000000004 becomes
  // 0.3. Non-finite values and zero pass through unchanged, and a failed conversion keeps x.
  if (!std::isfinite(x) || x == 0) return x;
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  double out = x;
  if (ec == std::errc()) std::from_chars(buf, end, out);
  return out;
}

/// Least-squares line through (i, ys[i]); the value at position x.
struct Line {
  double slope = 0, intercept = 0;
  explicit Line(const std::vector<double>& ys) {
    // Ordinary least squares on x = 0 … n−1. For example, ys 1, 3, 4 give slope 1.5 and intercept
    // about 1.167, so at(3) is about 5.667. With a single point den is 0, so the slope is 0 and
    // the line stays flat at that value.
    const double n = static_cast<double>(ys.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
      const double x = static_cast<double>(i);
      sx += x, sy += ys[i], sxx += x * x, sxy += x * ys[i];
    }
    const double den = n * sxx - sx * sx;
    slope = den == 0 ? 0 : (n * sxy - sx * sy) / den;
    intercept = (sy - slope * sx) / n;
  }
  double at(double x) const { return intercept + slope * x; }
};

/// Position of the k-th produced value on the run's own axis (0 … L−1 are the sources).
double positionOf(std::size_t k, std::size_t length, FillDirection d) {
  // Forward values sit after the last source, at L, L+1 and so on; backward values sit before the
  // first, at −1, −2 and so on. With L = 3, k = 0 is at 3 going down and at −1 going up.
  return fillsBackwards(d) ? -static_cast<double>(k + 1) : static_cast<double>(length + k);
}

std::vector<double> numbers(std::span<const Cell> cells) {
  std::vector<double> out;
  // Reads v.number without checking kind. Only the date and number rules call this, and both match
  // plain numbers only.
  for (const auto& c : cells) out.push_back(c.v.number);
  return out;
}

/// Equal steps between neighbours, if they are.
std::optional<double> commonStep(const std::vector<double>& ys) {
  // Fewer than two values give no step. Each difference may differ from the first by 1e-9 times
  // the step's size (at least 1e-9 absolute), so 0.1, 0.2, 0.3 still count as step 0.1.
  if (ys.size() < 2) return std::nullopt;
  const double step = ys[1] - ys[0];
  for (std::size_t i = 2; i < ys.size(); ++i) {
    if (std::abs((ys[i] - ys[i - 1]) - step) > 1e-9 * std::max(1.0, std::abs(step))) return std::nullopt;
  }
  return step;
}

std::vector<Cell> copyCells(const FillRun& run) {
  std::vector<Cell> away;
  // Repeats whole source cells cyclically, including their style and content.
  for (std::size_t k = 0; k < run.count; ++k) away.push_back(run.sources[sourceFor(k, run.sources.size(), run.direction)]);
  return inSheetOrder(std::move(away), run.direction);
}

std::vector<Cell> withNumbers(const FillRun& run, const std::function<double(std::size_t)>& valueAt) {
  std::vector<Cell> away;
  for (std::size_t k = 0; k < run.count; ++k) {
    // Each produced cell copies its cycled source, keeping style and type, and only the number is
    // replaced.
    Cell c = run.sources[sourceFor(k, run.sources.size(), run.direction)];
    c.v.number = valueAt(k);
    away.push_back(c);
  }
  return inSheetOrder(std::move(away), run.direction);
}

// --- dates --------------------------------------------------------------------------

std::chrono::year_month_day dateOf(double serial) {
  // The fraction of the serial is floored away, and the offset makes serial 25569 the sys_days
  // epoch, 1970-01-01.
  const auto days = static_cast<std::int64_t>(std::floor(serial)) - 25569;
  return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{days}}};
}

std::vector<Cell> fillDates(Workbook&, const FillRun& run) {
  const auto ys = numbers(run.sources);
  const std::size_t n = ys.size();
  const bool back = fillsBackwards(run.direction);
  // A single date steps one whole day per cell: 45000 filled down gives 45001, 45002, and filled
  // up gives 44999, 44998.
  if (n == 1) {
    return withNumbers(run, [&](std::size_t k) { return ys[0] + (back ? -1.0 : 1.0) * static_cast<double>(k + 1); });
  }
  // Whole dates on the same day of the month continue by months (31.01 → 28.02 → 31.03).
  bool monthly = true;
  std::vector<int> months;
  const auto first = dateOf(ys[0]);
  for (double y : ys) {
    const auto d = dateOf(y);
    // Month mode needs every source to be a whole serial on the same day of the month as the
    // first. Months are counted as year × 12 + month − 1, so steps that cross a year boundary
    // still subtract cleanly.
    monthly = monthly && y == std::floor(y) && d.day() == first.day();
    months.push_back(static_cast<int>(d.year()) * 12 + static_cast<int>(static_cast<unsigned>(d.month())) - 1);
  }
  std::vector<double> monthValues(months.begin(), months.end());
  const auto monthStep = monthly ? commonStep(monthValues) : std::nullopt;
  // A month step of zero, such as the same date repeated, falls through to the day-based paths
  // below.
  if (monthStep && *monthStep != 0) {
    return withNumbers(run, [&](std::size_t k) {
      // The month index is extrapolated from the first source, and the day is then clamped to that
      // month's length. For example, 31 Jul and 31 Aug continue as 30 Sep and then 31 Oct, because
      // the clamp does not carry over to later months.
      const int index = static_cast<int>(positionOf(k, n, run.direction));
      const int m = months[0] + static_cast<int>(*monthStep) * index;
      const std::chrono::year_month ym{std::chrono::year{m / 12}, std::chrono::month{static_cast<unsigned>(m % 12 + 1)}};
      const auto last = std::chrono::year_month_day_last{ym.year(), std::chrono::month_day_last{ym.month()}}.day();
      const auto day = std::min(first.day(), last);
      // Converts back to a serial by adding the same 25569 offset used in dateOf.
      return static_cast<double>(std::chrono::sys_days{ym / day}.time_since_epoch().count()) + 25569.0;
    });
  }
  const Line line(ys);
  // An exact common step extends linearly from the first value, while uneven sources follow the
  // least-squares line. Both results go through round15.
  const auto step = commonStep(ys);
  return withNumbers(run, [&](std::size_t k) {
    const double x = positionOf(k, n, run.direction);
    return step ? round15(ys[0] + *step * x) : round15(line.at(x));
  });
}

// --- numbers ----------------------------------------------------------------------------

std::vector<Cell> fillNumbers(Workbook&, const FillRun& run) {
  if (run.sources.size() == 1) return copyCells(run);  // one number is copied, as spreadsheets do
  const Line line(numbers(run.sources));
  // Two or more numbers extend the least-squares line; for example, 1, 3, 4 filled down continue
  // at about 5.667, 7.167 and so on.
  return withNumbers(run, [&](std::size_t k) { return round15(line.at(positionOf(k, run.sources.size(), run.direction))); });
}

// --- text ending in a number ---------------------------------------------------------------

struct TextNumber {
  std::string_view prefix;
  std::string_view digits;
};

std::optional<TextNumber> splitTextNumber(const Workbook& book, const Cell& c) {
  // Only plain text with no rich content and no formula qualifies. The number is the trailing run
  // of ASCII digits, at most 15 of them: "Item 007" splits into "Item " and "007", while "Item" or
  // a 16-digit tail give nothing.
  if (c.kind != ValueKind::Text || isRich(book, c) || hasFormula(book, c)) return std::nullopt;
  const auto text = book.text(c.v.text);
  std::size_t i = text.size();
  while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') --i;
  if (i == text.size() || text.size() - i > 15) return std::nullopt;
  return TextNumber{text.substr(0, i), text.substr(i)};
}

std::vector<Cell> fillTextNumbers(Workbook& book, const FillRun& run) {
  std::vector<double> ys;
  std::string prefix;
  std::size_t width = 0;
  for (const auto& c : run.sources) {
    const auto parts = splitTextNumber(book, c);
    if (!parts) return copyCells(run);
    if (ys.empty()) {
      prefix = parts->prefix;
      // Zero padding is taken from the first source only. A leading 0 in a multi-digit number
      // fixes the width, so "007" pads results to three digits, while "7" or "0" set no width.
      if (parts->digits.size() > 1 && parts->digits.front() == '0') width = parts->digits.size();
    }
    double v = 0;
    std::from_chars(parts->digits.data(), parts->digits.data() + parts->digits.size(), v);
    ys.push_back(v);
  }
  // Numbers that are unequally spaced, or a single number, step by 1. For example, A1, A3 continue
  // as A5, A7, and a lone B9 continues as B10, B11.
  const double step = commonStep(ys).value_or(1);
  const bool back = fillsBackwards(run.direction);
  std::vector<Cell> away;
  for (std::size_t k = 0; k < run.count; ++k) {
    // Forward fills continue from the last number and backward fills from the first. The written
    // digits are those of |x| rounded to a whole number.
    const double x = back ? ys.front() - step * static_cast<double>(k + 1) : ys.back() + step * static_cast<double>(k + 1);
    std::string digits = std::to_string(static_cast<long long>(std::llround(std::abs(x))));
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    Cell c = run.sources[sourceFor(k, run.sources.size(), run.direction)];
    // The new text is interned into the workbook's string pool, which is why apply receives a
    // non-const Workbook.
    c.v.text = book.strings().intern(prefix + digits);
    away.push_back(c);
  }
  return inSheetOrder(std::move(away), run.direction);
}

// --- formulas ----------------------------------------------------------------------------------

std::vector<Cell> fillFormulas(Workbook& book, const FillRun& run) {
  std::vector<Cell> away;
  const std::size_t length = run.sources.size();
  for (std::size_t k = 0; k < run.count; ++k) {
    Cell c = run.sources[sourceFor(k, length, run.direction)];
    // Each full cycle through the run adds another period to the offset. With a 2-cell run and a
    // period of 2, k = 0 and 1 shift by 2, and k = 2 and 3 shift by 4.
    const auto distance = static_cast<std::int32_t>(run.period * (k / length + 1));
    std::int32_t dRow = 0, dCol = 0;
    switch (run.direction) {
      case FillDirection::Down: dRow = distance; break;
      case FillDirection::Up: dRow = -distance; break;
      case FillDirection::Right: dCol = distance; break;
      case FillDirection::Left: dCol = -distance; break;
    }
    // A fresh content with only the shifted formula set replaces the source's content.
    CellContent content;
    content.formula = book.strings().intern(formula::shiftReferences(book.text(book.contents().get(c.content).formula), dRow, dCol));
    c.content = book.contents().intern(content);
    c.kind = ValueKind::None;  // calculated again
    // The cell type is reset along with the value, so neither carries over from the source.
    c.type = 0;
    away.push_back(c);
  }
  return inSheetOrder(std::move(away), run.direction);
}

bool plainNumber(const Workbook& book, const Cell& c) {
  // Requires a numeric value that is neither logical nor from a formula, so formula cells are left
  // to the formula rule.
  return c.kind == ValueKind::Number && !isLogical(c) && !hasFormula(book, c);
}

}  // namespace

// The rules are returned unsorted, each paired with its priority. The catch-all "other" rule
// matches at priority 0, so any cell that no other rule takes is copied.
std::vector<std::pair<double, FillRule>> kitFillRules() {
  std::vector<std::pair<double, FillRule>> rules;
  rules.push_back({kFillDatePriority, FillRule{"date",
                                               [](const Workbook& b, const Cell& c) {
                                                 // The date and number rules split plain numbers by
                                                 // whether the cell's pattern is a date-time pattern.
                                                 return plainNumber(b, c) && isDateTimePattern(cellPattern(b, c));
                                               },
                                               nullptr, fillDates}});
  rules.push_back({kFillFormulaPriority, FillRule{"formula", hasFormula, nullptr, fillFormulas}});
  rules.push_back({kFillNumberPriority, FillRule{"number",
                                                 [](const Workbook& b, const Cell& c) {
                                                   return plainNumber(b, c) && !isDateTimePattern(cellPattern(b, c));
                                                 },
                                                 nullptr, fillNumbers}});
  rules.push_back({kFillTextNumberPriority,
                   FillRule{"extendNumber", [](const Workbook& b, const Cell& c) { return splitTextNumber(b, c).has_value(); },
                            [](const Workbook& b, const Cell& prev, const Cell& next) {
                              // A text-number run goes on only while the prefix stays the same, so
                              // A1, A2, B3 form two runs.
                              const auto p = splitTextNumber(b, prev), n = splitTextNumber(b, next);
                              return p && n && p->prefix == n->prefix;
                            },
                            fillTextNumbers}});
  rules.push_back({kFillCopyPriority, FillRule{"other", [](const Workbook&, const Cell&) { return true; }, nullptr,
                                               [](Workbook&, const FillRun& run) { return copyCells(run); }}});
  return rules;
}

}  // namespace telvo::kit::detail

namespace telvo::kit {

std::string shiftFormulaText(std::string_view formula, std::int32_t dRow, std::int32_t dCol) {
  // Exposes the formula shifter outside the detail namespace without changing its behaviour.
  return formula::shiftReferences(formula, dRow, dCol);
}

}  // namespace telvo::kit
