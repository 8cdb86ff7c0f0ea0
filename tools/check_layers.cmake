# Checks that includes point one way:
#   interface <- platform <- core <- params <- ui <- lifecycle
#   core, params <- toolkits (algorithms only) <- plugins
# and that the host knows only the interface.
#
#   cmake -DROOT=<source folder> -P tools/check_layers.cmake
set(allowed_interface "interface")
set(allowed_platform "interface;framework/platform")
set(allowed_core "${allowed_platform};framework/core")
set(allowed_params "${allowed_core};framework/params")
set(allowed_ui "${allowed_params};framework/ui")
set(allowed_lifecycle "${allowed_ui};framework/lifecycle")
set(allowed_toolkits "${allowed_params};toolkits")
set(allowed_plugins "${allowed_lifecycle};toolkits;plugins")
set(allowed_host "interface;host")

set(layers
  "interface:interface"
  "framework/platform:platform"
  "framework/core:core"
  "framework/params:params"
  "framework/ui:ui"
  "framework/lifecycle:lifecycle"
  "toolkits:toolkits"
  "plugins:plugins"
  "host:host")

set(failures 0)
foreach(layer ${layers})
  string(REPLACE ":" ";" pair ${layer})
  list(GET pair 0 folder)
  list(GET pair 1 rule)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^#include \"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" target "${line}")
      set(ok FALSE)
      foreach(prefix ${allowed_${rule}})
        string(FIND "${target}" "${prefix}/" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
      # A plug-in includes only its own folder among the plug-ins.
      if(ok AND rule STREQUAL "plugins" AND target MATCHES "^plugins/")
        file(RELATIVE_PATH own ${ROOT}/plugins ${source})
        string(REGEX REPLACE "/.*" "" own "${own}")
        if(NOT target MATCHES "^plugins/${own}/")
          set(ok FALSE)
        endif()
      endif()
      if(NOT ok)
        file(RELATIVE_PATH shown ${ROOT} ${source})
        message(SEND_ERROR "${shown} (${rule}) includes ${target}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) point the wrong way")
endif()
message(STATUS "Every include points one way")
