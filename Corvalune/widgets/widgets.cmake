# Build settings of the widget kit: the maker's web pages (https only, checked here).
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

if(TARGET corvalune_widgets)
  target_compile_definitions(corvalune_widgets PRIVATE
    CORVALUNE_LINK_SUPPORT="${CORVALUNE_LINK_SUPPORT}"
    CORVALUNE_LINK_PRIVACY="${CORVALUNE_LINK_PRIVACY}"
    CORVALUNE_LINK_CHROME_EXTENSION="${CORVALUNE_LINK_CHROME_EXTENSION}")
endif()
