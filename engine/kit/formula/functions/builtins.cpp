// The built-in function set: every family file declares its functions.

#include "kit/formula/function.hpp"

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
  return t;
}

}  // namespace telvo::kit::formula
