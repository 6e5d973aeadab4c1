# The app's icon and desktop entry. The icon goes into the staged tree (the tray and the window find the
# artwork beside the program, in <prefix>/share/corvalune-terminal) and, through it, into the install;
# the desktop entry is written at install time, when the prefix its Exec line names is known.
set(CORVALUNE_APP_ID "com.velmor.corvalune.Terminal")
set(data_dir "${CMAKE_CURRENT_LIST_DIR}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${data_dir}/AppIcon.png" "${data_dir}/${CORVALUNE_APP_ID}.svg" "${data_dir}/${CORVALUNE_APP_ID}-symbolic.svg")
file(COPY "${data_dir}/AppIcon.png" DESTINATION "${CORVALUNE_STAGE_DIR}/share/corvalune-terminal")
file(MAKE_DIRECTORY "${CORVALUNE_STAGE_DIR}/share/icons/hicolor/256x256/apps"
  "${CORVALUNE_STAGE_DIR}/share/icons/hicolor/scalable/apps" "${CORVALUNE_STAGE_DIR}/share/icons/hicolor/symbolic/apps")
file(COPY_FILE "${data_dir}/AppIcon.png"
  "${CORVALUNE_STAGE_DIR}/share/icons/hicolor/256x256/apps/${CORVALUNE_APP_ID}.png" ONLY_IF_DIFFERENT)
file(COPY_FILE "${data_dir}/${CORVALUNE_APP_ID}.svg"
  "${CORVALUNE_STAGE_DIR}/share/icons/hicolor/scalable/apps/${CORVALUNE_APP_ID}.svg" ONLY_IF_DIFFERENT)
# The tray's mark of the artwork as a symbolic icon, which panels paint in their own colour.
file(COPY_FILE "${data_dir}/${CORVALUNE_APP_ID}-symbolic.svg"
  "${CORVALUNE_STAGE_DIR}/share/icons/hicolor/symbolic/apps/${CORVALUNE_APP_ID}-symbolic.svg" ONLY_IF_DIFFERENT)

install(CODE "
  set(entry_template \"${data_dir}/${CORVALUNE_APP_ID}.desktop.in\")
  set(program \"\${CMAKE_INSTALL_PREFIX}/bin/corvalune-terminal\")
  if(program MATCHES \"[\\\"`$\\\\\\\\%]\" OR program MATCHES \"[\\n\\r\\t]\")
    message(FATAL_ERROR \"The install prefix cannot be written into a desktop entry: \${CMAKE_INSTALL_PREFIX}\")
  endif()
  file(READ \"\${entry_template}\" entry)
  string(REPLACE \"@EXEC@\" \"\\\"\${program}\\\"\" entry \"\${entry}\")
  set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${CORVALUNE_APP_ID}.desktop\")
  message(STATUS \"Installing: \${target}\")
  file(WRITE \"\${target}\" \"\${entry}\")
")
