/*
 * Decides whether a formula's result should be shown as a date or time, and sets that number
 * format on an edited cell through a cell-edit interceptor. resultPattern scans the text by hand:
 * blanks, "=", a function name, "(" and a matching ")" that ends the text. The name goes through
 * functionAliasMap so that Turkish spellings reach the canonical keys of the pattern table.
 * installResultFormat adds the pattern under the edit's "s.n" only when neither the edit nor the
 * cell's stored style already has a number format.
 */
#include "locale/result_format.hpp"

#include "kit/json_util.hpp"
#include "locale/function_names.hpp"
#include "locale/text_case.hpp"

#include <unordered_map>

namespace telvo::locale {

namespace {

// Keys are canonical upper-case names, so a lookup is only meaningful after the alias map has been
// applied.
const std::unordered_map<std::string, std::string>& patterns() {
  static const std::unordered_map<std::string, std::string> table{
      {"TODAY", "dd.mm.yyyy"},    {"DATE", "dd.mm.yyyy"},    {"EDATE", "dd.mm.yyyy"},       {"EOMONTH", "dd.mm.yyyy"},
      {"WORKDAY", "dd.mm.yyyy"},  {"DATEVALUE", "dd.mm.yyyy"}, {"NOW", "dd.mm.yyyy hh:mm"}, {"TIME", "hh:mm"},
      {"TIMEVALUE", "hh:mm"},
  };
  return table;
}

// Bytes at or above 0x80 count as name characters, so the UTF-8 bytes of Ğ, Ü or İ stay inside the
// name.
bool nameChar(unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_' || c == '.'; }

}  // namespace

std::optional<std::string> resultPattern(std::string_view f) {
  std::size_t i = 0;
  auto skip = [&] {
    while (i < f.size() && (f[i] == ' ' || f[i] == '\t')) ++i;
  };
  skip();
  if (i >= f.size() || f[i] != '=') return std::nullopt;
  ++i;
  skip();
  const std::size_t start = i;
  while (i < f.size() && nameChar(static_cast<unsigned char>(f[i]))) ++i;
  if (i == start) return std::nullopt;
  // A name that is not in the alias map, such as NOW, is left as it stands and is looked up
  // directly.
  std::string name = plainUpper(f.substr(start, i - start));
  skip();
  if (i >= f.size() || f[i] != '(') return std::nullopt;
  // The call must be the whole formula: its parenthesis closes at the end.
  int depth = 0;
  bool quoted = false;
  std::size_t close = std::string_view::npos;
  // Toggling on '"' keeps parentheses inside string literals from being counted. For =TODAY()+1
  // the loop stops at the first ')', and the loop below then rejects the trailing "+1".
  for (std::size_t k = i; k < f.size(); ++k) {
    if (f[k] == '"') quoted = !quoted;
    if (quoted) continue;
    if (f[k] == '(') ++depth;
    if (f[k] == ')' && --depth == 0) {
      close = k;
      break;
    }
  }
  if (close == std::string_view::npos) return std::nullopt;
  for (std::size_t k = close + 1; k < f.size(); ++k) {
    if (f[k] != ' ' && f[k] != '\t') return std::nullopt;
  }
  const auto& aliases = functionAliasMap();
  // Only names that are in the alias map are replaced. Canonical names pass through unchanged.
  if (auto it = aliases.find(name); it != aliases.end()) name = it->second;
  auto p = patterns().find(name);
  if (p == patterns().end()) return std::nullopt;
  return p->second;
}

kit::Subscription installResultFormat(kit::Kit& kit) {
  return kit.addCellEditInterceptor(kResultFormatPriority, [](const kit::CellEditContext& ctx, boost::json::object& value) {
    const auto formula = kit::stringField(value, "f");
    if (!formula) return;
    const auto pattern = resultPattern(*formula);
    if (!pattern) return;
    // The cell's own format, given now or stored, wins.
    if (const auto* s = value.if_contains("s"); s && s->is_object() && s->get_object().contains("n")) return;
    if (const kit::Cell* cell = ctx.sheet.cell(ctx.row, ctx.col); cell && cell->style) {
      const auto& record = ctx.workbook.styles().record(cell->style);
      // A stored "n" counts only when its pattern is a non-empty string.
      if (const auto* n = record.if_contains("n"); n && n->is_object() && kit::stringField(n->get_object(), "pattern").value_or("") != "") return;
    }
    auto& s = value["s"];
    // A non-object "s" is replaced by an empty object so that "n" can be set. Other members of an
    // existing "s" object are kept.
    if (!s.is_object()) s = boost::json::object{};
    s.as_object()["n"] = boost::json::object{{"pattern", *pattern}};
  });
}

}  // namespace telvo::locale
