# How a plug-in is built. A plug-in's folder registers it with one line:
#
#   velantra_plugin(<Name> SOURCES <file>... [LINK <library>...]
#                   [DEFINES <definition>...] [OUTPUT_DIR <dir>] [TARGET <name>])
#
# Its code is compiled once, into the object library <name> (the folder's
# name unless TARGET says otherwise), which the module, the plug-in's tests
# and its benchmark all link. The module <name>_plugin is the library a host
# loads: <Name>.so natively, <Name>.8bf on Windows, exporting only ENTRYPOINT,
# in bin/plugins (or OUTPUT_DIR). The file resources.cpp among the sources is
# the plug-in's description (a source named resources.cpp, or ending in it),
# which the resource generator embeds.

function(velantra_plugin display)
  cmake_parse_arguments(P "" "OUTPUT_DIR;TARGET" "SOURCES;LINK;DEFINES" ${ARGN})
  if(P_TARGET)
    set(name ${P_TARGET})
  else()
    get_filename_component(name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${VELANTRA_PLUGIN_DIR})
  endif()

  add_library(${name} OBJECT ${P_SOURCES})
  target_link_libraries(${name} PUBLIC ${P_LINK} velantra_framework PRIVATE velantra_plugin_flags)
  target_compile_definitions(${name} PUBLIC ${P_DEFINES})

  set(module ${name}_plugin)
  add_library(${module} MODULE $<TARGET_OBJECTS:velantra_entry>)
  target_link_libraries(${module} PRIVATE ${name} velantra_plugin_flags)
  set_target_properties(${module} PROPERTIES
    PREFIX "" OUTPUT_NAME ${display}
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
  if(WIN32)
    set_target_properties(${module} PROPERTIES SUFFIX ".8bf")
  else()
    set_target_properties(${module} PROPERTIES SUFFIX ".so")
    target_link_options(${module} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/framework/lifecycle/exports.map -Wl,--no-undefined)
  endif()
  # The description: the source whose name ends in resources.cpp.
  set(description "")
  foreach(source ${P_SOURCES})
    if(source MATCHES "resources\\.cpp$" AND NOT description)
      set(description ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
  endforeach()
  if(NOT description)
    message(FATAL_ERROR "velantra_plugin(${display}): no resources.cpp among the sources")
  endif()
  velantra_embed_resources(${module} ${name} ${description} "${P_DEFINES}")
endfunction()

# The property list travels in the library: a resource on Windows, a
# section of its own natively, generated from the plug-in's description by a
# generator built for the machine that builds.
function(velantra_embed_resources module name resources defines)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${module}_resources)
  if(NOT CMAKE_CROSSCOMPILING)
    add_executable(${name}_rcgen ${PROJECT_SOURCE_DIR}/tools/rcgen/rcgen.cpp ${resources})
    target_link_libraries(${name}_rcgen PRIVATE velantra_resdesc)
    target_compile_definitions(${name}_rcgen PRIVATE ${defines})
    set_target_properties(${name}_rcgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${gen})
    add_custom_command(OUTPUT ${gen}/section.cpp
      COMMAND ${name}_rcgen --section ${gen}/section.cpp
      DEPENDS ${name}_rcgen
      COMMENT "Embedding the property list of ${module}")
    target_sources(${module} PRIVATE ${gen}/section.cpp)
  else()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(arch x86_64)
    else()
      set(arch i686)
    endif()
    # The cross build's generators are built by the native tools, one per
    # plug-in, named after its library.
    set(rcgen ${VELANTRA_NATIVE_TOOLS}/rcgen_${name})
    add_custom_command(OUTPUT ${gen}/resources.rc ${gen}/pipl.bin
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
      COMMAND ${rcgen} --rc ${gen}/resources.rc --pipl ${gen}/pipl.bin --arch ${arch} --assets ${VELANTRA_ART}
      DEPENDS velantra_native_tools ${rcgen} velantra_art ${VELANTRA_ART_FILES}
      COMMENT "Writing the Windows resources of ${module}")
    target_sources(${module} PRIVATE ${gen}/resources.rc)
    set_source_files_properties(${gen}/resources.rc PROPERTIES OBJECT_DEPENDS "${gen}/pipl.bin;${VELANTRA_ART_FILES}")
  endif()
endfunction()
