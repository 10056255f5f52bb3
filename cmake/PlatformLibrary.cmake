# The libraries of native/platform stand for what a Windows build gets from outside, so they never
# see client code: their include path holds native/platform alone, and `#include "Util/..."` or
# `"app/..."` from a platform folder does not compile.

# tarsek_platform_library(<name> <sources...>): the library of a platform folder, its sources
# compiled in groups (Unity.cmake).
function(tarsek_platform_library name)
  add_library(${name} ${TARSEK_LIBRARY_TYPE} ${ARGN})
  tarsek_warnings(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/native/platform)
  tarsek_unity_build(${name} ${PROJECT_SOURCE_DIR}/native/platform)
  tarsek_static_twin(${name})
endfunction()

# Fails the configuration when a target under native/platform can reach client headers: a folder
# of the project other than native/platform on its include path, or the client library linked.
function(tarsek_check_platform_isolation)
  get_property(folders DIRECTORY ${PROJECT_SOURCE_DIR}/native PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    string(FIND "${folder}" "${PROJECT_SOURCE_DIR}/native/platform/" at)
    if(NOT at EQUAL 0)
      continue()
    endif()
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(own ${target} INCLUDE_DIRECTORIES)
      get_target_property(exported ${target} INTERFACE_INCLUDE_DIRECTORIES)
      foreach(dir IN LISTS own exported)
        string(FIND "${dir}" "${PROJECT_SOURCE_DIR}" inProject)
        string(FIND "${dir}" "${PROJECT_BINARY_DIR}" inBuild)
        if(inProject EQUAL 0 AND NOT inBuild EQUAL 0 AND NOT dir STREQUAL "${PROJECT_SOURCE_DIR}/native/platform")
          message(FATAL_ERROR "${target} (${folder}) has ${dir} on its include path; a platform library "
                              "may only include from native/platform (use tarsek_platform_library)")
        endif()
      endforeach()
      get_target_property(links ${target} LINK_LIBRARIES)
      if(links AND "tarsek_client" IN_LIST links)
        message(FATAL_ERROR "${target} (${folder}) links the client library; platform code never uses client code")
      endif()
    endforeach()
  endforeach()
endfunction()
