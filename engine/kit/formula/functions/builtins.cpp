// The built-in function set: every family file declares its functions.

#include "kit/formula/function.hpp"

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
  registerDistributionFunctions(t);
  registerOrderStatisticFunctions(t);
  registerMoreTextFunctions(t);
  registerMoreFinancialFunctions(t);
  registerMoreMathFunctions(t);
  registerEngineeringFunctions(t);
  registerArrayShapeFunctions(t);
  return t;
}

}  // namespace telvo::kit::formula
