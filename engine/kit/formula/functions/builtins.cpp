// The built-in function set: every family file declares its functions.

#include "kit/formula/function.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace telvo::kit::formula {

FunctionTable builtinFunctions() {
  FunctionTable t;
  registerMathFunctions(t);
  registerStatisticalFunctions(t);
  registerLogicalFunctions(t);
  registerTextFunctions(t);
  registerDateFunctions(t);
  registerLookupFunctions(t);
  registerInformationFunctions(t);
  registerFinancialFunctions(t);
  registerArrayFunctions(t);
  registerCriteriaFunctions(t);
  // Functions that read every cell of their references also read unions of them.
  static constexpr std::string_view kUnions[] = {
      "SUM",    "SUMSQ", "PRODUCT", "COUNT",  "COUNTA", "AVERAGE", "AVERAGEA", "MAX",   "MAXA",  "MIN",
      "MINA",   "MEDIAN", "MODE",   "MODE.SNGL", "STDEV", "STDEV.S", "STDEVP", "STDEV.P", "VAR", "VAR.S",
      "VARP",   "VAR.P", "GEOMEAN", "HARMEAN", "AVEDEV", "DEVSQ", "INDEX", "AREAS", "ISREF"};
  for (auto& spec : t.specs()) {
    if (std::find(std::begin(kUnions), std::end(kUnions), spec.name) != std::end(kUnions)) spec.unions = true;
  }
  return t;
}

}  // namespace telvo::kit::formula
