// Boost.JSON compiled with the fuzzers' instrumentation, so the parser's
// branches guide them too.
#include <boost/json/src.hpp>
