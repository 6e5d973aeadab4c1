# Runs the layer check on small trees, one case each: the files it holds, whether the check passes, and a
# text its report must hold when it fails (with the line the include stands on).
cmake_minimum_required(VERSION 3.25)

set(failures 0)

# expect(<name> PASS|FAIL <report text or "">  <path> <content> [<path> <content>...])
function(expect name outcome report)
  set(tree "${WORK}/${name}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}/Corvalune" "${tree}/termd")
  file(WRITE "${tree}/termd/CMakeLists.txt" "")
  set(files ${ARGN})
  list(LENGTH files count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET files ${i} path)
    list(GET files ${j} content)
    # "|" stands for a line break, "@" for a semicolon and "%" for a bracket, which a list would not keep.
    string(REPLACE "|" "\n" content "${content}")
    string(REPLACE "@" ";" content "${content}")
    string(REPLACE "%" "[" content "${content}")
    file(WRITE "${tree}/${path}" "${content}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  if(outcome STREQUAL "PASS" AND NOT result EQUAL 0)
    message(SEND_ERROR "${name}: expected to pass, the check said:\n${text}")
  elseif(outcome STREQUAL "FAIL")
    if(result EQUAL 0)
      message(SEND_ERROR "${name}: expected to fail, the check passed")
    else()
      string(FIND "${text}" "${report}" at)
      if(at EQUAL -1)
        message(SEND_ERROR "${name}: the report lacks \"${report}\":\n${text}")
      endif()
    endif()
  endif()
endfunction()

expect(downward PASS ""
  Corvalune/base/A.hpp "#include <string>|#include \"protocol/Records.hpp\"|#include \"platform/Log.hpp\""
  Corvalune/shell/B.cpp "#include \"Corvalune/shell/B.hpp\"|#include \"Corvalune/base/A.hpp\"|#include <gtkmm/window.h>"
  Corvalune/widgets/W.hpp "#include \"Corvalune/shell/B.hpp\""
  Corvalune/window/C.hpp "#include \"Corvalune/widgets/W.hpp\""
  Corvalune/music/media/E.hpp "#include \"Corvalune/base/A.hpp\""
  Corvalune/music/lyrics/D.hpp "#include \"Corvalune/widgets/W.hpp\"|#include \"Corvalune/music/media/E.hpp\""
  Corvalune/music/extras/F.hpp "#include \"Corvalune/music/lyrics/D.hpp\"|#include \"Corvalune/shell/B.hpp\""
  Corvalune/music/M.hpp "#include \"Corvalune/music/extras/F.hpp\"|#include \"Corvalune/window/C.hpp\""
  Corvalune/app/main.cpp "#include \"Corvalune/music/M.hpp\"|#include \"Corvalune/phones/G.hpp\"")
expect(sideways FAIL "Corvalune/shell/B.cpp:4: includes Corvalune/terminal/T.hpp (Corvalune/shell may include drawing, base)"
  Corvalune/shell/B.cpp "#include \"Corvalune/shell/B.hpp\"|int table%2] = {1, 2}@ // % and @ do not shift lines||#include \"Corvalune/terminal/T.hpp\"")
expect(base_upward FAIL "Corvalune/base/A.hpp:1: includes Corvalune/shell/B.hpp (Corvalune/base may include drawing)"
  Corvalune/base/A.hpp "#include \"Corvalune/shell/B.hpp\"")
expect(drawing_upward FAIL "Corvalune/drawing/K.hpp:1: includes Corvalune/base/A.hpp (Corvalune/drawing may include no other app folder)"
  Corvalune/drawing/K.hpp "#include \"Corvalune/base/A.hpp\"")
expect(pages_below_the_window FAIL "Corvalune/music/lyrics/D.hpp:1: includes Corvalune/window/C.hpp"
  Corvalune/music/lyrics/D.hpp "#include \"Corvalune/window/C.hpp\"")
expect(angle_brackets FAIL "Corvalune/music/extras/F.hpp:1: includes Corvalune/app/X.hpp"
  Corvalune/music/extras/F.hpp "#  include <Corvalune/app/X.hpp>")
expect(skips_a_layer FAIL "Corvalune/music/lyrics/D.hpp:1: includes Corvalune/shell/B.hpp"
  Corvalune/music/lyrics/D.hpp "#include \"Corvalune/shell/B.hpp\"")
# The music wing is idle: what runs never includes it, and inside it the engine stays below what draws it.
expect(running_into_the_wing FAIL "Corvalune/shell/B.hpp:1: includes Corvalune/music/media/E.hpp (Corvalune/shell may include drawing, base)"
  Corvalune/shell/B.hpp "#include \"Corvalune/music/media/E.hpp\"")
expect(window_into_the_wing FAIL "Corvalune/window/C.hpp:1: includes Corvalune/music/M.hpp"
  Corvalune/window/C.hpp "#include \"Corvalune/music/M.hpp\"")
expect(upward_inside_the_wing FAIL "Corvalune/music/media/E.hpp:1: includes Corvalune/music/lyrics/D.hpp (Corvalune/music/media may include base)"
  Corvalune/music/media/E.hpp "#include \"Corvalune/music/lyrics/D.hpp\"")
expect(wing_switch_below FAIL "Corvalune/music/extras/F.hpp:1: includes Corvalune/music/M.hpp"
  Corvalune/music/extras/F.hpp "#include \"Corvalune/music/M.hpp\"")
expect(relative FAIL "Corvalune/shell/B.hpp:1: includes \"../terminal/T.hpp\""
  Corvalune/shell/B.hpp "#include \"../terminal/T.hpp\"")
expect(bare_name PASS ""
  Corvalune/shell/B.hpp "#include \"T.inc\"")
expect(folder_without_root FAIL "Corvalune/shell/B.hpp:1: includes \"terminal/T.hpp\""
  Corvalune/shell/B.hpp "#include \"terminal/T.hpp\"")
expect(daemon FAIL "Corvalune/terminal/T.hpp:1: includes termd/Session.hpp"
  Corvalune/terminal/T.hpp "#include \"termd/Session.hpp\"")
expect(unknown_folder FAIL "Corvalune/misc: not a folder of the layer table"
  Corvalune/misc/M.hpp "#pragma once")
expect(unknown_subfolder FAIL "Corvalune/music/misc: not a folder of the layer table"
  Corvalune/music/misc/M.hpp "#pragma once")
expect(loose_file FAIL "Corvalune/main.cpp: app code lives in a folder of the layer table"
  Corvalune/main.cpp "int main() { return 0@ }")

# The daemon: its top is included by Daemon*.cpp (its methods, cut by job) and main.cpp only, phone access by
# main.cpp and itself only.
expect(daemon_wiring PASS ""
  termd/Daemon.cpp "#include \"termd/Daemon.hpp\"|#include \"termd/Session.hpp\""
  termd/DaemonDispatch.cpp "#include \"termd/Daemon.hpp\"|#include \"termd/Session.hpp\""
  termd/main.cpp "#include \"termd/Daemon.hpp\"|#include \"termd/remote/Remote.hpp\""
  termd/Session.cpp "#include \"termd/SessionHost.hpp\""
  termd/remote/Remote.cpp "#include \"termd/remote/Remote.hpp\"|#include \"termd/PhoneAccess.hpp\"")
expect(daemon_back_arrow FAIL "termd/Session.cpp:3: includes termd/Daemon.hpp (only Daemon*.cpp and main.cpp"
  termd/Session.cpp "#include \"termd/Session.hpp\"||#  include <termd/Daemon.hpp>")
expect(daemon_back_arrow_from_remote FAIL "termd/remote/Remote.cpp:1: includes termd/Daemon.hpp"
  termd/remote/Remote.cpp "#include \"termd/Daemon.hpp\"")
expect(daemon_core_to_remote FAIL "termd/Daemon.cpp:1: includes termd/remote/Remote.hpp"
  termd/Daemon.cpp "#include \"termd/remote/Remote.hpp\"")
expect(daemon_to_app FAIL "termd/remote/R.cpp:1: includes Corvalune/base/A.hpp"
  termd/remote/R.cpp "#include \"Corvalune/base/A.hpp\"")
