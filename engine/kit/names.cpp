/*
 * Validates defined names and implements the define, remove and create-from-selection name
 * commands. Each command copies the workbook's defined-name list, edits the copy and applies the
 * whole list through definedNamesMutation, so one undo step restores the previous list at once.
 * Names are matched case-insensitively by comparing their root-locale uppercase forms. A name's
 * scope is a sheet id, or kWorkbookScope when the stored sheet id is empty. A name must start with
 * a letter, "_" or "\" and must not read as an A1 or R1C1 reference.
 */
#include "kit/names.hpp"

#include "kit/extensions.hpp"
#include "kit/formula/parser.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/structure_follow.hpp"
#include "kit/texts.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace telvo::kit {

namespace {

// Decodes UTF-8 with U8_NEXT. A malformed sequence becomes U+FFFD, which is neither a letter nor a
// digit, so it fails both character tests below.
std::u32string codePoints(std::string_view text) {
  std::u32string out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// Uppercases with the root locale, so the comparison gives the same result whatever the user's
// locale is.
std::string upperPlain(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// A name may start with a letter, "_" or "\"; later characters may also be ".", "?" or a digit.
bool firstChar(char32_t c) { return c == U'_' || c == U'\\' || u_isalpha(static_cast<UChar32>(c)); }
bool laterChar(char32_t c) { return firstChar(c) || c == U'.' || c == U'?' || u_isdigit(static_cast<UChar32>(c)); }

bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); }

/// "A1", "xfd1048576" (columns up to XFD, rows up to 1048576).
bool looksLikeA1(std::string_view s) {
  // Takes one to three letters followed only by digits, then lets parseA1 check the limits.
  // "ABCD1" fails the letter count, and a bare "A" fails because allDigits is false on an empty
  // tail.
  std::size_t i = 0;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  if (i == 0 || i > 3 || !allDigits(s.substr(i))) return false;
  return parseA1(s).has_value();
}

/// "R1C1", "R2", "C3", "RC", "R[1]C" …: R and C with optional numbers or bracketed offsets.
bool looksLikeR1C1(std::string_view s) {
  // Accepts the letter in either case (letter + 32 is its ASCII lowercase). A bracketed offset is
  // skipped up to "]" without checking what is inside it.
  auto part = [&](std::size_t& i, char letter) {
    if (i >= s.size() || (s[i] != letter && s[i] != letter + 32)) return false;
    ++i;
    if (i < s.size() && s[i] == '[') {
      const auto close = s.find(']', i);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      return true;
    }
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return true;
  };
  std::size_t i = 0;
  // R and C are each optional, but at least one must match and the whole string must be used.
  // "RC", "R1C" and "R[1]" match; "R2_" stops after "R2" and does not.
  const bool r = part(i, 'R');
  std::size_t j = i;
  const bool c = part(j, 'C');
  if (c) i = j;
  return (r || c) && i == s.size();
}

Error refused(CommandContext& ctx, std::string_view key) { return makeError("refused", ctx.text(key)); }

// A missing or empty scope means the whole workbook.
std::string scopeOf(const json::object& p) {
  auto s = stringField(p, "scope").value_or("");
  return s.empty() ? std::string(kWorkbookScope) : std::string(s);
}

bool sameScope(const DefinedName& n, std::string_view scope) {
  const std::string_view mine = n.localSheetId.empty() ? kWorkbookScope : std::string_view(n.localSheetId);
  return mine == (scope.empty() ? kWorkbookScope : scope);
}

// Starts at the list size + 1 and counts up until the id is free. With dn1 and dn3 present (size
// 2), dn3 is taken, so the result is dn4.
std::string newNameId(const std::vector<DefinedName>& names) {
  for (std::size_t n = names.size() + 1;; ++n) {
    std::string id = "dn" + std::to_string(n);
    if (std::none_of(names.begin(), names.end(), [&](const DefinedName& d) { return d.id == id; })) return id;
  }
}

// Strips leading spaces and "=" and trailing spaces, so " =Sheet1!$A$1 " becomes "Sheet1!$A$1".
std::string trimmedReference(std::string_view ref) {
  while (!ref.empty() && (ref.front() == ' ' || ref.front() == '=')) ref.remove_prefix(1);
  while (!ref.empty() && ref.back() == ' ') ref.remove_suffix(1);
  return std::string(ref);
}

// Creates a name, or updates the one named by "id". The duplicate check skips that entry itself,
// so a name can be renamed to a different letter case of its own name.
Status defineName(CommandContext& ctx, json::object& params) {
  Workbook& book = ctx.workbook();
  const std::string name(stringField(params, "name").value_or(""));
  if (!validDefinedName(name)) return refused(ctx, texts::kNameInvalid);
  std::string ref = trimmedReference(stringField(params, "ref").value_or(""));
  if (ref.empty()) return refused(ctx, texts::kNameReference);
  const std::string scope = scopeOf(params);
  if (scope != kWorkbookScope && !book.sheetById(scope)) return makeError("invalid-params", "", "define-name: scope");
  auto names = book.sideRecords().definedNames;
  const auto id = stringField(params, "id");
  auto self = id ? std::find_if(names.begin(), names.end(), [&](const DefinedName& d) { return d.id == *id; }) : names.end();
  // An id that matches no entry is an error rather than a new name.
  if (id && self == names.end()) return makeError("invalid-params", "", "define-name: id");
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (it != self && sameScope(*it, scope) && sameName(it->name, name)) return refused(ctx, texts::kNameExists);
  }
  if (self == names.end()) {
    names.push_back(DefinedName{newNameId(names), name, ref, scope, {}});
  } else {
    self->name = name;
    self->formulaOrRefString = ref;
    self->localSheetId = scope;
  }
  return ctx.apply(definedNamesMutation(book.id(), std::move(names)));
}

// Takes "id" and/or the strings in "ids". Unknown ids are ignored as long as at least one entry is
// removed; if none is removed, it fails.
Status removeDefinedName(CommandContext& ctx, json::object& params) {
  Workbook& book = ctx.workbook();
  auto names = book.sideRecords().definedNames;
  std::vector<std::string> ids;
  if (auto id = stringField(params, "id")) ids.emplace_back(*id);
  if (const auto* list = params.if_contains("ids"); list && list->is_array()) {
    for (const auto& v : list->get_array()) {
      if (v.is_string()) ids.emplace_back(v.get_string());
    }
  }
  const auto before = names.size();
  std::erase_if(names, [&](const DefinedName& d) { return std::find(ids.begin(), ids.end(), d.id) != ids.end(); });
  if (names.size() == before) return makeError("invalid-params", "", "remove-defined-name: id");
  return ctx.apply(definedNamesMutation(book.id(), std::move(names)));
}

/// Names from the labels of the selection's top row and/or left column;
/// each names the rest of its column or row. A label naming an existing
/// workbook-wide name takes it over, as Excel does once the user agrees.
Status createNamesFromSelection(CommandContext& ctx, json::object& params) {
  // Defaults to the top row only: "top" is on unless it is given and false, while "left" is off
  // unless given.
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("invalid-params", "", "create-names-from-selection: subUnitId");
  CellRange range = rangeFromJson(params.if_contains("range")).value_or(sheet->selection().activeRange());
  const bool top = params.contains("top") ? truthy(params.if_contains("top")) : true;
  const bool left = truthy(params.if_contains("left"));
  if (!range.valid() || (!top && !left)) return makeError("invalid-params", "", "create-names-from-selection: range");
  // Whole rows or columns end at the last used cell.
  if (const auto used = sheet->lastUsed()) {
    // Clamps the end to the last used cell, but never below the start. A whole column with its
    // last used row at 9 ends at row 9.
    range.endRow = std::max(range.startRow, std::min(range.endRow, used->row));
    range.endColumn = std::max(range.startColumn, std::min(range.endColumn, used->col));
  }
  Workbook& book = ctx.workbook();
  const Extensions& ext = ctx.kit().extensions();
  // The label is the cell's displayed text turned into a name; empty cells give "", which add
  // skips.
  auto label = [&](std::int32_t row, std::int32_t col) -> std::string {
    const Cell* c = sheet->cell(row, col);
    return c && c->hasContent() ? nameFromLabel(ext.cellView({book, *sheet, row, col, *c}).text) : std::string();
  };
  auto names = book.sideRecords().definedNames;
  std::size_t made = 0;
  auto add = [&](const std::string& name, const CellRange& target) {
    if (name.empty() || !validDefinedName(name) || !target.valid()) return;
    const std::string ref = absoluteReference(sheet->name(), target);
    // Matches against the list being built. A label repeated in the selection therefore updates
    // the earlier entry (the later target wins), yet counts twice in made.
    auto it = std::find_if(names.begin(), names.end(), [&](const DefinedName& d) { return sameScope(d, kWorkbookScope) && sameName(d.name, name); });
    if (it != names.end()) {
      it->formulaOrRefString = ref;
    } else {
      names.push_back(DefinedName{newNameId(names), name, ref, std::string(kWorkbookScope), {}});
    }
    ++made;
  };
  // Targets skip the label row and column. With top and left both on for A1:C4, B1 names B2:B4 and
  // A2 names B2:C2; A1, the corner cell, labels nothing.
  const std::int32_t firstRow = range.startRow + (top ? 1 : 0);
  const std::int32_t firstCol = range.startColumn + (left ? 1 : 0);
  if (top) {
    for (std::int32_t col = firstCol; col <= range.endColumn; ++col) {
      add(label(range.startRow, col), CellRange{firstRow, col, range.endRow, col});
    }
  }
  if (left) {
    for (std::int32_t row = firstRow; row <= range.endRow; ++row) {
      add(label(row, range.startColumn), CellRange{row, firstCol, row, range.endColumn});
    }
  }
  // Nothing usable was found, so the command is refused with the invalid-name text.
  if (made == 0) return refused(ctx, texts::kNameInvalid);
  return ctx.apply(definedNamesMutation(book.id(), std::move(names)));
}

}  // namespace

// Caps the length at 1020 bytes and 255 code points. A lone R or C is refused, and so is anything
// that reads as an A1 or R1C1 reference.
bool validDefinedName(std::string_view name) {
  if (name.empty() || name.size() > 1020) return false;
  const auto cps = codePoints(name);
  if (cps.empty() || cps.size() > 255 || !firstChar(cps.front())) return false;
  if (!std::all_of(cps.begin() + 1, cps.end(), laterChar)) return false;
  if (cps.size() == 1 && (cps[0] == U'R' || cps[0] == U'r' || cps[0] == U'C' || cps[0] == U'c')) return false;
  return !looksLikeA1(name) && !looksLikeR1C1(name);
}

// Turns each character that is not allowed into "_", trims trailing "_" and prefixes "_" when the
// first character cannot start a name. "Net Sales" becomes "Net_Sales" and "2024" becomes "_2024".
std::string nameFromLabel(std::string_view label) {
  std::u32string out;
  for (char32_t c : codePoints(label)) out.push_back(laterChar(c) ? c : U'_');
  while (!out.empty() && out.back() == U'_') out.pop_back();
  if (out.empty()) return {};
  if (!firstChar(out.front())) out.insert(out.begin(), U'_');
  std::string text;
  for (char32_t c : out) {
    char buf[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
    text.append(buf, static_cast<std::size_t>(n));
  }
  // A label like "A1" or "R2" is a reference; Excel puts "_" after it.
  if (!validDefinedName(text)) text += '_';
  // A label that still fails, such as one over 255 code points, yields an empty string, and no
  // name is made from it.
  return validDefinedName(text) ? text : std::string();
}

bool sameName(std::string_view a, std::string_view b) { return upperPlain(a) == upperPlain(b); }

// Returns the first match in list order, or nullptr.
const DefinedName* findDefinedName(const Workbook& book, std::string_view name, std::string_view scope) {
  for (const auto& d : book.sideRecords().definedNames) {
    if (sameScope(d, scope) && sameName(d.name, name)) return &d;
  }
  return nullptr;
}

// Builds an absolute reference, for example "Sheet1!$B$2:$B$4". A single cell gets no ":" part,
// and rows are written one-based.
std::string absoluteReference(std::string_view sheetName, const CellRange& range) {
  auto cell = [](std::int32_t row, std::int32_t col) { return "$" + columnLetters(col) + "$" + std::to_string(row + 1); };
  std::string out = formula::quoteSheetName(sheetName) + "!" + cell(range.startRow, range.startColumn);
  if (!range.isSingleCell()) out += ":" + cell(range.endRow, range.endColumn);
  return out;
}

void registerNameCommands(Kit& kit) {
  kit.registerCommand("sheet.command.define-name", defineName);
  kit.registerCommand("sheet.command.remove-defined-name", removeDefinedName);
  kit.registerCommand("sheet.command.create-names-from-selection", createNamesFromSelection);
}

}  // namespace telvo::kit
