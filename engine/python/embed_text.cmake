# Writes INPUT as a C++ byte array (telvo::python::moduleText()) into OUTPUT.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Generated from telvo/__init__.py; do not edit.\n"
  "#include <string_view>\n"
  "namespace telvo::python {\n"
  "namespace { constexpr char kText[] = {${bytes} '\\0'}; }\n"
  "std::string_view moduleText() { return {kText, sizeof kText - 1}; }\n"
  "}\n")
