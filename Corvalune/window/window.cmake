# The settings window's style sheet, compiled into the library from window.css.
if(TARGET corvalune_window)
  set(window_css_source "${CMAKE_CURRENT_LIST_DIR}/window.css")
  set(window_css_output "${CMAKE_CURRENT_BINARY_DIR}/window/WindowCss.cpp")
  add_custom_command(OUTPUT "${window_css_output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${window_css_source} -DOUTPUT=${window_css_output}
            -P "${CMAKE_CURRENT_LIST_DIR}/embed-css.cmake"
    DEPENDS "${window_css_source}" "${CMAKE_CURRENT_LIST_DIR}/embed-css.cmake"
    COMMENT "Embedding window.css"
    VERBATIM)
  target_sources(corvalune_window PRIVATE "${window_css_output}")
endif()
