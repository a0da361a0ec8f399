/*
 * Checks cleanTraceback with the default hidden prefixes against a table of raw and expected
 * texts. Line endings become \n and surrounding space is trimmed. Frames of the <exec> script
 * become "betik, satır N", keeping ", in f" except for <module>. Frames under hidden paths such as
 * /telvo/ and /lib/python3.14/ are dropped with their source and caret lines, while frames from
 * other files stay, quoted. In a chained traceback each part is cleaned on its own, so a part may
 * keep no frames.
 */
#include "python/traceback.hpp"

#include <gtest/gtest.h>

namespace telvo::python {
namespace {

struct Case {
  const char* name;
  const char* input;
  const char* expected;
};

// Each case name becomes the test name suffix.
const Case kCases[] = {
    {"not_a_traceback", "  KeyError: 'x'  \r\n", "KeyError: 'x'"},
    {"script_frame",
     "Traceback (most recent call last):\r\n  File \"<exec>\", line 3, in <module>\r\n    f()\r\nValueError: x\n",
     "Traceback (most recent call last):\n  betik, satır 3\n    f()\nValueError: x"},
    {"library_and_module_frames_dropped",
     "Traceback (most recent call last):\n  File \"<exec>\", line 2, in <module>\n    s.oku('A1')\n"
     "  File \"/telvo/telvo/__init__.py\", line 80, in oku\n    yanit = _cagir()\n"
     "  File \"/lib/python3.14/json/__init__.py\", line 9, in loads\n    return x\n    ^^^^^^^^\n"
     "telvo.TelvoHatasi: a: b",
     "Traceback (most recent call last):\n  betik, satır 2\n    s.oku('A1')\ntelvo.TelvoHatasi: a: b"},
    {"other_file_quoted_function_kept",
     "Traceback (most recent call last):\n  File \"<exec>\", line 5, in f\n    1/0\n  File \"yardim.py\", line 7, in <module>\n    g()\nZeroDivisionError: division by zero",
     "Traceback (most recent call last):\n  betik, satır 5, in f\n    1/0\n  \"yardim.py\", satır 7\n    g()\nZeroDivisionError: division by zero"},
    {"chained",
     "Traceback (most recent call last):\n  File \"/telvo/_baslat.py\", line 1, in _calistir\n    exec(x)\n"
     "KeyError: 1\n\nDuring handling of the above exception, another exception occurred:\n\n"
     "Traceback (most recent call last):\n  File \"<exec>\", line 4, in <module>\n    raise ValueError\nValueError",
     "Traceback (most recent call last):\nKeyError: 1\n\nDuring handling of the above exception, another exception occurred:\n\n"
     "Traceback (most recent call last):\n  betik, satır 4\n    raise ValueError\nValueError"},
};

class TracebackTest : public ::testing::TestWithParam<Case> {};

// Using the default prefixes means these cases also fix what those prefixes hide.
TEST_P(TracebackTest, Cleans) { EXPECT_EQ(cleanTraceback(GetParam().input, defaultHiddenPrefixes()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Traceback, TracebackTest, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvo::python
