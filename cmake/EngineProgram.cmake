# A program that runs the engine has two halves: the executable (the browser process) and the
# module WebKit loads into each web process it starts for the program's pages, where the renderer
# role runs. WebKit loads every module of the folder it is given, so each program has its own:
# <bindir>/<program file>.webext/lib<program>-renderer.so, which the engine finds as /proc/self/exe
# followed by ".webext".

# tarsek_engine_program(<target> SOURCES <files...> [MAIN <files...>] [MODULE <files...>]
#                       [LIBS <targets...>])
# SOURCES go into both halves (compiled once), MAIN only into the executable (its main()), MODULE
# only into the module (its CEF_WEB_EXTENSION_MAIN). Both halves link LIBS; in the test build the
# module links the shared library of each static twin named there, so that a web process maps the
# libraries the test programs share instead of relocating a copy of them.
function(tarsek_engine_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;MAIN;MODULE;LIBS")
  set(shared)
  if(arg_SOURCES)
    add_library(${target}_objects OBJECT ${arg_SOURCES})
    tarsek_warnings(${target}_objects)
    target_link_libraries(${target}_objects PRIVATE ${arg_LIBS})
    set(shared $<TARGET_OBJECTS:${target}_objects>)
  endif()

  add_executable(${target} ${shared} ${arg_MAIN})
  tarsek_warnings(${target})
  target_link_libraries(${target} PRIVATE ${arg_LIBS})

  set(module_libs)
  foreach(lib IN LISTS arg_LIBS)
    # The match is read in an if of its own: a condition's arguments are expanded before it runs.
    set(twin_of "")
    if(TARSEK_LIBRARY_TYPE STREQUAL "SHARED" AND lib MATCHES "^(.+)_static$")
      set(twin_of ${CMAKE_MATCH_1})
    endif()
    if(twin_of AND TARGET ${twin_of})
      list(APPEND module_libs ${twin_of})
    else()
      list(APPEND module_libs ${lib})
    endif()
  endforeach()
  add_library(${target}-renderer MODULE ${shared} ${arg_MODULE})
  tarsek_warnings(${target}-renderer)
  target_link_libraries(${target}-renderer PRIVATE ${module_libs} tarsek_cef PkgConfig::WEBEXT)
  # A symbol missing from the module would only show when WebKit fails to load it, quietly.
  target_link_options(${target}-renderer PRIVATE LINKER:--no-undefined)
  # Read when the build is generated, so that an output folder or name set after this call counts.
  set_target_properties(${target}-renderer PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${target}>.webext)
  add_dependencies(${target} ${target}-renderer)
endfunction()
