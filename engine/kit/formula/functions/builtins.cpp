// The built-in function set: every family file declares its functions.

#include "kit/formula/function.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace telvo::kit::formula {

// Families kept in files of their own.
void registerDistributionFunctions(FunctionTable& t);
void registerOrderStatisticFunctions(FunctionTable& t);
void registerMoreTextFunctions(FunctionTable& t);
void registerMoreFinancialFunctions(FunctionTable& t);
void registerMoreMathFunctions(FunctionTable& t);
void registerEngineeringFunctions(FunctionTable& t);
void registerArrayShapeFunctions(FunctionTable& t);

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
  registerLambdaFunctions(t);
  registerDistributionFunctions(t);
  registerOrderStatisticFunctions(t);
  registerMoreTextFunctions(t);
  registerMoreFinancialFunctions(t);
  registerMoreMathFunctions(t);
  registerEngineeringFunctions(t);
  registerArrayShapeFunctions(t);
  // Functions that read every cell of their references also read unions of them.
  static constexpr std::string_view kUnions[] = {
      "SUM",    "SUMSQ", "PRODUCT", "COUNT",  "COUNTA", "AVERAGE", "AVERAGEA", "MAX",   "MAXA",  "MIN",
      "MINA",   "MEDIAN", "MODE",   "MODE.SNGL", "STDEV", "STDEV.S", "STDEVP", "STDEV.P", "VAR", "VAR.S",
      "VARP",   "VAR.P", "GEOMEAN", "HARMEAN", "AVEDEV", "DEVSQ", "INDEX", "AREAS", "ISREF"};
  // Functions whose arguments spreadsheets before dynamic arrays already read as arrays.
  static constexpr std::string_view kLegacyArrays[] = {
      "SUMPRODUCT", "MMULT", "MDETERM", "MINVERSE", "TRANSPOSE", "FREQUENCY", "LOOKUP", "INDEX", "SUMX2MY2",
      "SUMX2PY2", "SUMXMY2", "TREND", "GROWTH", "LINEST", "LOGEST", "LARGE", "SMALL", "PERCENTILE", "QUARTILE",
      "PERCENTILE.INC", "PERCENTILE.EXC", "QUARTILE.INC", "QUARTILE.EXC", "CORREL", "PEARSON", "COVAR", "RSQ",
      "SLOPE", "INTERCEPT", "STEYX", "FORECAST", "NPV", "IRR", "MIRR", "PROB", "RANK", "RANK.EQ", "RANK.AVG",
      // Dynamic-array functions met in such files evaluate their arguments as arrays too.
      "FILTER", "SORT", "SORTBY", "UNIQUE", "XLOOKUP", "XMATCH", "SEQUENCE", "TOCOL", "TOROW", "VSTACK", "HSTACK",
      "TAKE", "DROP", "CHOOSEROWS", "CHOOSECOLS"};
  auto listed = [](const auto& list, const std::string& name) { return std::find(std::begin(list), std::end(list), name) != std::end(list); };
  for (auto& spec : t.specs()) {
    spec.unions = listed(kUnions, spec.name);
    spec.legacyArrays = listed(kLegacyArrays, spec.name);
  }
  return t;
}

}  // namespace telvo::kit::formula
