/*
 * Maps SpreadsheetML built-in number format ids to their format text and back, gives Turkish date
 * and time patterns for some of those ids, and tells whether a format string shows a date or a
 * time. Each lookup is a linear scan of a constexpr table and returns nothing when the id or text
 * is absent.
 */
#pragma once
// Built-in number formats of SpreadsheetML and the Turkish patterns that
// replace the built-in date and time formats.

#include <cctype>
#include <optional>
#include <string_view>

namespace telvo::excel::detail {

struct BuiltinFormat {
  int id;
  std::string_view text;
};

inline constexpr BuiltinFormat kBuiltinFormats[] = {
    {0, "General"}, {1, "0"}, {2, "0.00"}, {3, "#,##0"}, {4, "#,##0.00"}, {9, "0%"}, {10, "0.00%"},
    {11, "0.00E+00"}, {12, "# ?/?"}, {13, "# ?\?/?\?"}, {14, "mm-dd-yy"}, {15, "d-mmm-yy"}, {16, "d-mmm"},
    {17, "mmm-yy"}, {18, "h:mm AM/PM"}, {19, "h:mm:ss AM/PM"}, {20, "h:mm"}, {21, "h:mm:ss"},
    {22, "m/d/yy \"h\":mm"}, {37, "#,##0 ;(#,##0)"}, {38, "#,##0 ;[Red](#,##0)"}, {39, "#,##0.00 ;(#,##0.00)"},
    {40, "#,##0.00 ;[Red](#,##0.00)"}, {45, "mm:ss"}, {46, "[h]:mm:ss"}, {47, "mmss.0"}, {48, "##0.0E+0"}, {49, "@"},
};

struct TurkishDateFormat {
  int id;
  std::string_view pattern;
};

inline constexpr TurkishDateFormat kTurkishDateFormats[] = {
    {14, "dd.mm.yyyy"}, {15, "d.mmm.yy"}, {16, "d.mmm"}, {17, "mmm.yy"},
    {20, "hh:mm"},      {21, "hh:mm:ss"}, {22, "dd.mm.yyyy hh:mm"},
};

inline std::optional<std::string_view> builtinText(int id) {
  for (const auto& b : kBuiltinFormats) {
    if (b.id == id) return b.text;
  }
  return std::nullopt;
}

// Exact, case-sensitive match: "general" finds no id.
inline std::optional<int> builtinId(std::string_view text) {
  for (const auto& b : kBuiltinFormats) {
    if (b.text == text) return b.id;
  }
  return std::nullopt;
}

// Only ids 14–17 and 20–22 have a pattern; 18, 19 and 45–47 give nothing.
inline std::optional<std::string_view> turkishPattern(int id) {
  for (const auto& t : kTurkishDateFormats) {
    if (t.id == id) return t.pattern;
  }
  return std::nullopt;
}

/// Does the format show a date or a time? Quoted text, escapes and bracketed
/// colours or conditions are ignored; elapsed-time brackets count.
inline bool isDateFormat(std::string_view f) {
  // Only the first section decides (numbers with a date first section are dates).
  bool inQuote = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (inQuote) {
      if (c == '"') inQuote = false;
      continue;
    }
    if (c == '"') {
      inQuote = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The byte after an escape, padding or fill marker is a literal, so "\d" or "_m" does not
      // make a date.
      ++i;
    } else if (c == '[') {
      const auto close = f.find(']', i);
      if (close == std::string_view::npos) return false;
      const auto inner = f.substr(i + 1, close - i - 1);
      // Elapsed-time brackets such as [h] or [mm] make a date; [Red] or [>100] fall through and
      // are stepped over.
      if (!inner.empty() && (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' || inner[0] == 'M' ||
                             inner[0] == 's' || inner[0] == 'S') &&
          inner.find_first_not_of("hHmMsS") == std::string_view::npos) {
        return true;
      }
      i = close;
    } else if (c == ';') {
      return false;
    } else {
      const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
      // Moves past all seven letters of the keyword in one step; "General;d" still ends false at
      // the ';'.
      if (l == 'g' && f.substr(i).size() >= 7) {
        std::string_view rest = f.substr(i, 7);
        if (rest == "General" || rest == "GENERAL" || rest == "general") i += 6;
      }
      if (l == 'e') continue;  // scientific exponent
    }
  }
  return false;
}

}  // namespace telvo::excel::detail
