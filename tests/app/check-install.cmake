# cmake -DBUILD=<build dir> -DPREFIX=<empty folder> -P check-install.cmake
# Installs the build into a prefix with a space in its name and checks what the desktop needs: the desktop
# entry naming the installed program and the icon, the icon in the hicolor theme, the artwork the tray and
# the window show.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}/my prefix"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${result}")
endif()
set(root "${PREFIX}/my prefix")
set(entry "${root}/share/applications/com.velmor.corvalune.Terminal.desktop")
foreach(file "${entry}" "${root}/bin/corvalune-terminal" "${root}/libexec/corvalune-terminal/corvalune-terminal"
    "${root}/libexec/corvalune-terminal/corvalune-hotkey"
    "${root}/share/icons/hicolor/256x256/apps/com.velmor.corvalune.Terminal.png"
    "${root}/share/icons/hicolor/scalable/apps/com.velmor.corvalune.Terminal.svg"
    "${root}/share/icons/hicolor/symbolic/apps/com.velmor.corvalune.Terminal-symbolic.svg"
    "${root}/share/corvalune-terminal/AppIcon.png")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(STRINGS "${entry}" lines)
foreach(expected "[Desktop Entry]" "Type=Application" "Name=Corvalune Terminal"
    "Exec=\"${root}/bin/corvalune-terminal\"" "Icon=com.velmor.corvalune.Terminal" "Categories=System;Utility;"
    "StartupWMClass=corvalune-terminal" "Actions=toggle;settings;about;quit;"
    "Exec=\"${root}/bin/corvalune-terminal\" --toggle" "Exec=\"${root}/bin/corvalune-terminal\" --settings"
    "Exec=\"${root}/bin/corvalune-terminal\" --about" "Exec=\"${root}/bin/corvalune-terminal\" --quit")
  list(FIND lines "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks '${expected}':\n${lines}")
  endif()
endforeach()
# Launchers that open "the terminal" with -e must not pick this app.
foreach(line IN LISTS lines)
  if(line MATCHES "TerminalEmulator")
    message(FATAL_ERROR "the desktop entry claims to be a terminal emulator: ${line}")
  endif()
endforeach()
find_program(validate desktop-file-validate)
if(validate)
  execute_process(COMMAND "${validate}" "${entry}" RESULT_VARIABLE valid OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT valid EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed desktop entry and icons checked")
