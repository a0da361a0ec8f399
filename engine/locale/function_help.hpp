#pragma once
// Turkish help of the functions that have Turkish names: what autocomplete,
// the function dialog and the argument hints show.

#include "kit/formula/registry.hpp"

#include <vector>

namespace telvo::locale {

/// Help of the 131 canonical functions with Turkish names, in the order of
/// the name table; `name` is the canonical name.
const std::vector<kit::formula::FunctionHelp>& turkishFunctionHelp();

/// `turkish` adjusted to the engine's own description of the same function
/// (may be null): the engine's category when it has one, and for each
/// parameter the engine's key and flags, matched by key, else by position
/// when both list the same number of parameters. The texts stay Turkish.
kit::formula::FunctionHelp withEngineDetails(const kit::formula::FunctionHelp& turkish,
                                             const kit::formula::FunctionHelp* engine);

}  // namespace telvo::locale
