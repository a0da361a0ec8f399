#pragma once
// Turkish function names: the name table, the spellings under which each
// name is registered in the formula engine, the lookup used when formulas
// are written for Excel, and the registration itself.

#include "kit/formula/registry.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace telvo::locale {

struct FunctionName {
  std::string_view turkish;
  std::string_view canonical;
};

/// The 131 Turkish names with their canonical names, in a fixed order (the
/// order decides which row wins when two spellings collide).
std::span<const FunctionName> turkishFunctionNames();

/// Turkish Excel's names of further functions, each with a one-line Turkish
/// help; registered like the main table, after it.
struct MoreFunctionName {
  std::string_view turkish;
  std::string_view canonical;
  std::string_view abstract;
};
std::span<const MoreFunctionName> moreTurkishFunctionNames();

/// The spellings of a Turkish name, without duplicates: the name itself,
/// the name with every İ undotted (ŞİMDİ → ŞIMDI), and the name folded to
/// ASCII (ŞİMDİ → SIMDI).
std::vector<std::string> nameVariants(std::string_view turkish);

/// Every spelling of every Turkish name → its canonical name; when two rows
/// share a spelling, the earlier row keeps it.
const std::unordered_map<std::string, std::string>& functionAliasMap();

/// Replaces Turkish function names in formula text (without "=") by their
/// canonical names, for writing the formula into an Excel file. Only names
/// directly followed by "(" are replaced; string literals and quoted sheet
/// names are copied as they are; separators are left alone.
std::string canonicalizeFormula(std::string_view formula);

/// Called before the aliases are added (the engine's TEXT() adjustments go here).
using BeforeAliasesHook = std::function<void(kit::formula::FunctionRegistry&)>;

/// Registers the Turkish names as aliases of their canonical functions and
/// gives them Turkish help. Returns false, doing nothing, while the engine has
/// no `SUM` yet (the caller tries again once the engine is ready). Rows whose
/// canonical function is missing are skipped.
bool registerTurkishFunctionNames(kit::formula::FunctionRegistry& registry, const BeforeAliasesHook& beforeAliases = {});

}  // namespace telvo::locale
