# Build settings of the settings window: the maker's web pages (https only, checked here) and the style
# sheet, compiled into the library from window.css.
set(CORVALUNE_LINK_SUPPORT "https://velmor.com/corvalune/terminal/support" CACHE STRING
  "Web page of the app's help and support")
set(CORVALUNE_LINK_PRIVACY "https://velmor.com/corvalune/terminal/privacy" CACHE STRING
  "Web page of the app's privacy policy")
set(CORVALUNE_LINK_CHROME_EXTENSION "https://chromewebstore.google.com/search/Corvalune%20Bridge" CACHE STRING
  "Store page of the browser extension")
foreach(link SUPPORT PRIVACY CHROME_EXTENSION)
  if(NOT CORVALUNE_LINK_${link} MATCHES "^https://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$")
    message(FATAL_ERROR "CORVALUNE_LINK_${link} must be an https address: '${CORVALUNE_LINK_${link}}'")
  endif()
endforeach()

if(TARGET corvalune_window)
  target_compile_definitions(corvalune_window PRIVATE
    CORVALUNE_LINK_SUPPORT="${CORVALUNE_LINK_SUPPORT}"
    CORVALUNE_LINK_PRIVACY="${CORVALUNE_LINK_PRIVACY}"
    CORVALUNE_LINK_CHROME_EXTENSION="${CORVALUNE_LINK_CHROME_EXTENSION}")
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
