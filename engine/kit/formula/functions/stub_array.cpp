/*
 * Registers nothing: the array functions add no entries to the table.
 */
#include "kit/formula/function.hpp"
namespace telvo::kit::formula {
void registerArrayFunctions(FunctionTable&) {}
}
