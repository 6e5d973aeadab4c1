# Checks the #include lines of the app's folders against the layer table (CorvaluneLayers.cmake), and the
# daemon's: inside termd/ only the Daemon*.cpp files and main.cpp include the daemon's top (Daemon.hpp; the
# others see it through the narrow interfaces it implements), only main.cpp and termd/remote/ itself include
# phone access, and nothing includes the app.
#   cmake -DROOT=<source dir> [-DFOLDER=<folder>|termd] [-DSTAMP=<file>] -P CheckLayers.cmake
# Without FOLDER every folder under ROOT/Corvalune is checked, at any depth ("music/media" is a folder of the
# table), and a folder or file outside the table fails; termd/ is checked too.
# A project header is included by its path from the source root ("Corvalune/shell/X.hpp"); a quoted
# include by another path with a folder in it (a relative "../terminal/X.hpp") fails too, since the
# compiler would find it next to the includer and the table could not judge it. A bare quoted name
# ("X.inc") can only be the includer's own folder or a generated file.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CorvaluneLayers.cmake")

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT is not set")
endif()

set(problems)

# The #include lines of a source file, as entries "<line number>|<quote>|<path>" in `includes`; nothing for
# a file that is not C++.
function(read_includes file)
  set(found)
  if(file MATCHES "\\.(cpp|hpp|h|cc|hh|inc)$")
    # One list entry per line: characters that would split or join list entries go first (an include
    # line never has them).
    file(READ "${file}" content)
    string(REGEX REPLACE "[][;\\]" "" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
        list(APPEND found "${number}|${CMAKE_MATCH_1}|${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endif()
  set(includes ${found} PARENT_SCOPE)
endfunction()

# Splits an entry of read_includes into `number`, `quote` and `path`.
macro(split_include entry)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 number)
  list(GET parts 1 quote)
  list(GET parts 2 path)
endmacro()

function(check_folder folder)
  set(allowed ${folder} ${CORVALUNE_LAYER_${folder}})
  file(GLOB files LIST_DIRECTORIES false "${ROOT}/Corvalune/${folder}/*")
  foreach(file ${files})
    file(RELATIVE_PATH shown "${ROOT}" "${file}")
    read_includes("${file}")
    foreach(entry IN LISTS includes)
      split_include("${entry}")
      if(path MATCHES "^Corvalune/(.+)/[^/]+$")
        set(target "${CMAKE_MATCH_1}")
        if(NOT target IN_LIST allowed)
          if(CORVALUNE_LAYER_${folder})
            string(REPLACE ";" ", " may "${CORVALUNE_LAYER_${folder}}")
          else()
            set(may "no other app folder")
          endif()
          list(APPEND problems "${shown}:${number}: includes ${path} (Corvalune/${folder} may include ${may})")
        endif()
      elseif(path MATCHES "^([^/]+)/" AND CMAKE_MATCH_1 IN_LIST CORVALUNE_LAYER_SHARED_ROOTS)
        # protocol/ and platform/ are open to every folder.
      elseif(path MATCHES "^([^/]+)/" AND NOT CMAKE_MATCH_1 MATCHES "^\\.\\.?$" AND IS_DIRECTORY "${ROOT}/${CMAKE_MATCH_1}")
        list(APPEND problems "${shown}:${number}: includes ${path} (the app includes only Corvalune/, protocol/ and platform/)")
      elseif(quote STREQUAL "\"" AND path MATCHES "/")
        list(APPEND problems "${shown}:${number}: includes \"${path}\" (write the path from the source root)")
      endif()
    endforeach()
  endforeach()
  set(problems ${problems} PARENT_SCOPE)
endfunction()

# The daemon: every source file under termd/, its subfolders included.
function(check_daemon)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${ROOT}" "${ROOT}/termd/*")
  foreach(shown ${files})
    read_includes("${ROOT}/${shown}")
    foreach(entry IN LISTS includes)
      split_include("${entry}")
      if(path STREQUAL "termd/Daemon.hpp" AND NOT shown MATCHES "^termd/(Daemon[A-Za-z]*\\.cpp|main\\.cpp)$")
        list(APPEND problems "${shown}:${number}: includes ${path} (only Daemon*.cpp and main.cpp include the daemon's top)")
      elseif(path MATCHES "^termd/remote/" AND NOT shown MATCHES "^termd/(remote/|main\\.cpp$)")
        list(APPEND problems "${shown}:${number}: includes ${path} (phone access is wired in by main.cpp only)")
      elseif(path MATCHES "^Corvalune/")
        list(APPEND problems "${shown}:${number}: includes ${path} (the daemon includes no app code)")
      endif()
    endforeach()
  endforeach()
  set(problems ${problems} PARENT_SCOPE)
endfunction()

if(FOLDER STREQUAL "termd")
  check_daemon()
elseif(FOLDER)
  if(NOT FOLDER IN_LIST CORVALUNE_LAYERS)
    list(APPEND problems "Corvalune/${FOLDER}: not a folder of the layer table")
  else()
    check_folder(${FOLDER})
  endif()
else()
  # Every folder, at any depth, is one of the table; a folder that only holds folders of the table (music/
  # when only its subfolders were listed) groups them. A file belongs in a folder of the table.
  # The folders that group folders of the table; "" is Corvalune/ itself.
  set(groups "")
  foreach(layer ${CORVALUNE_LAYERS})
    get_filename_component(parent "${layer}" DIRECTORY)
    while(parent AND NOT parent IN_LIST CORVALUNE_LAYERS)
      list(APPEND groups "${parent}")
      get_filename_component(parent "${parent}" DIRECTORY)
    endwhile()
  endforeach()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${ROOT}/Corvalune" "${ROOT}/Corvalune/*")
  list(SORT entries)
  foreach(entry ${entries})
    get_filename_component(folder "${entry}" DIRECTORY)
    if(IS_DIRECTORY "${ROOT}/Corvalune/${entry}")
      if(entry IN_LIST CORVALUNE_LAYERS)
        check_folder(${entry})
      elseif(NOT entry IN_LIST groups AND (folder STREQUAL "" OR folder IN_LIST CORVALUNE_LAYERS OR folder IN_LIST groups))
        list(APPEND problems "Corvalune/${entry}: not a folder of the layer table")
      endif()
    elseif(entry MATCHES "\\.(cpp|hpp|h)$" AND (folder STREQUAL "" OR folder IN_LIST groups))
      list(APPEND problems "Corvalune/${entry}: app code lives in a folder of the layer table")
    endif()
  endforeach()
  check_daemon()
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
