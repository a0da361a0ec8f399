/*
 * Registers nothing: the text functions here add no entries to the table.
 */
#include "kit/formula/function.hpp"
namespace telvo::kit::formula {
void registerTextFunctions(FunctionTable&) {}
}
