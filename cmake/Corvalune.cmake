# Helpers shared by every program of the project.

# corvalune_stage(<target> BIN|HELPER IDENTIFIER <id>)
# Copies the linked executable into the staged tree and embeds its signing record there.
function(corvalune_stage target where)
  cmake_parse_arguments(ARG "" "IDENTIFIER;NAME" "" ${ARGN})
  if(NOT ARG_NAME)
    get_target_property(ARG_NAME ${target} OUTPUT_NAME)
    if(NOT ARG_NAME)
      set(ARG_NAME ${target})
    endif()
  endif()
  if(where STREQUAL "BIN")
    set(dest "${CORVALUNE_STAGE_BIN}/${ARG_NAME}")
  else()
    set(dest "${CORVALUNE_STAGE_HELPERS}/${ARG_NAME}")
  endif()
  set(sign_args --identifier "${ARG_IDENTIFIER}")
  if(CORVALUNE_TEAM_KEY)
    list(APPEND sign_args --team-key "${CORVALUNE_TEAM_KEY}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:corvalune-sign> ${sign_args} --output "${dest}" "$<TARGET_FILE:${target}>"
    COMMENT "Signing ${ARG_NAME} as ${ARG_IDENTIFIER}"
    VERBATIM)
  add_dependencies(${target} corvalune-sign)
endfunction()

# Adds every *.cpp below the given folders (non-recursive) to a target, so parallel work never edits a list.
function(corvalune_glob_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
