# cmake -DINPUT=<css> -DOUTPUT=<cpp> -P embed-css.cmake: the style sheet as a C++ string constant.
file(READ "${INPUT}" css)
if(css MATCHES "\\)cvcss\"")
  message(FATAL_ERROR "window.css may not contain the text )cvcss\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from window.css at build time.\n"
  "namespace corvalune::app {\n"
  "extern const char* const windowCss;\n"
  "const char* const windowCss = R\"cvcss(${css})cvcss\";\n"
  "} // namespace corvalune::app\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
