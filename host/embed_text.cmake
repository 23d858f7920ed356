# Writes a C++ source that defines `const std::string_view vexlorin::<NAME>`
# holding the text of INPUT, so that a script can live in a file of its own
# and still be compiled in. MARK, when given, must occur in the text.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<identifier> [-DMARK=<text>] -P embed_text.cmake
file(READ "${INPUT}" text)
set(delimiter "vexlorin_text")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )${delimiter}\"")
endif()
if(DEFINED MARK)
  string(FIND "${text}" "${MARK}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${INPUT} lacks the mark ${MARK}")
  endif()
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace vexlorin {\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n} // namespace vexlorin\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
