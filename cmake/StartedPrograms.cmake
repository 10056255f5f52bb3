# The programs the tests start again and again (the client, the program with its observer, the
# stand-in service) link our libraries statically even in the test build, where the libraries are
# shared. A shared client library holds tens of megabytes of the sanitizers' check data, which the
# loader relocates page by page at every start: half a second of processor time per process, and an
# end-to-end test starts four. A program linked statically without position independence relocates
# none of it.
# The archives hold the shared libraries' own objects; only the toolkit's generated files (a few
# seconds) compile again.

# tarsek_static_twin(<library>): in the test build, <library>_static archives <library>'s objects
# and carries its usage requirements, its own libraries' twins in place of the shared ones. Made at
# the end of the library's folder, where every library it links is known and visible.
function(tarsek_static_twin library)
  if(TARSEK_LIBRARY_TYPE STREQUAL "SHARED")
    # A deferred call reads its arguments when it runs, so the name is written into it now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tarsek_make_static_twin [[${library}]])")
  endif()
endfunction()

function(tarsek_make_static_twin library)
  # The library's objects include those of the toolkit's generated sources (meta-objects,
  # resources): the twin runs no generator of its own, which would run moc over every header again
  # in each new build folder and put a second copy of each meta-object into the archive.
  add_library(${library}_static STATIC $<TARGET_OBJECTS:${library}>)
  set_target_properties(${library}_static PROPERTIES AUTOMOC OFF AUTORCC OFF)
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
                   INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_LINK_OPTIONS)
    get_target_property(value ${library} ${property})
    if(value)
      set_target_properties(${library}_static PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  get_target_property(links ${library} LINK_LIBRARIES)
  if(NOT links)
    set(links)
  endif()
  get_property(twins GLOBAL PROPERTY TARSEK_STATIC_TWINS)
  set(twinned)
  foreach(link IN LISTS links)
    if(link IN_LIST twins)
      list(APPEND twinned ${link}_static)
    else()
      list(APPEND twinned ${link})
    endif()
  endforeach()
  target_link_libraries(${library}_static PUBLIC ${twinned})
  set_property(GLOBAL APPEND PROPERTY TARSEK_STATIC_TWINS ${library})
endfunction()

# tarsek_client_library(<variable>): the client library a started program links: its static twin
# where one exists.
function(tarsek_client_library variable)
  if(TARSEK_LIBRARY_TYPE STREQUAL "SHARED")
    set(${variable} tarsek_client_static PARENT_SCOPE)
  else()
    set(${variable} tarsek_client PARENT_SCOPE)
  endif()
endfunction()

# tarsek_link_client(<program>): links <program> to the client library, statically where a twin
# exists.
function(tarsek_link_client program)
  tarsek_client_library(client)
  target_link_libraries(${program} PRIVATE ${client})
endfunction()
