# Holds a tree's folders to the layer order its README writes: run as
#   cmake -DROOT=<folder> [-DPREFIX=<include prefix>] -P CheckLayers.cmake
# where <folder> holds README.md and the folders: the client's (native/), the engine's
# (native/platform/cef/engine) or a platform layer's rooms (native/platform/win32); PREFIX is what an
# include of them starts with before the folder ("" for the client's "Util/...", "cef/engine/" for
# the engine's, "win32/" for the windows layer's). The README's line "layers: A B C ..." lists the
# folders from the bottom up; a file of a folder may include the headers of the folders below its
# own and of no other. Folders joined by commas ("A B,C D") share a floor: each may include A,
# neither the other. The rows of the README's exceptions table, | `file` | `included header` | why |,
# are the includes allowed against the order. Fails on an include against the order that the table
# does not list, on a file in a folder the order does not name, and on a row of the table that no
# longer matches an include, so the table stays the truth. Includes of anything else (other
# libraries, the public headers) are not this check's. With PREFIX, a file at ROOT itself stands
# above every folder: it may include any of them, and none of them may include it; without it the
# files at ROOT are not checked.
# In native/, platform/ is the world the client runs in: its libraries are kept apart from the
# client by the build (PlatformLibrary.cmake), and the engine's folders and the windows layer's
# rooms hold orders of their own.

if(NOT ROOT OR NOT EXISTS "${ROOT}/README.md")
  message(FATAL_ERROR "CheckLayers: ROOT must be a folder holding README.md (got '${ROOT}')")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(NOT DEFINED PREFIX)
  set(PREFIX "")
endif()
string(REGEX REPLACE "([][.*+?^$()|\\\\])" "\\\\\\1" prefixPattern "${PREFIX}")

file(STRINGS "${ROOT}/README.md" layerLines REGEX "^layers: ")
list(LENGTH layerLines layerLineCount)
if(NOT layerLineCount EQUAL 1)
  message(FATAL_ERROR "CheckLayers: ${ROOT}/README.md needs exactly one line \"layers: ...\"")
endif()
string(REGEX REPLACE "^layers: +" "" floors "${layerLines}")
string(REGEX REPLACE " +" ";" floors "${floors}")
set(floor 0)
foreach(names IN LISTS floors)
  string(REPLACE "," ";" names "${names}")
  foreach(name IN LISTS names)
    set(floorOf_${name} ${floor})
  endforeach()
  math(EXPR floor "${floor} + 1")
endforeach()

set(exceptionRow "^\\| `([^`]+\\.(h|cpp))` \\| `([^`]+\\.h)` \\|")
file(STRINGS "${ROOT}/README.md" rows REGEX "${exceptionRow}")
set(exceptions "")
foreach(row IN LISTS rows)
  if(row MATCHES "${exceptionRow}")
    list(APPEND exceptions "${CMAKE_MATCH_1} -> ${CMAKE_MATCH_3}")
  endif()
endforeach()

string(LENGTH "${PREFIX}" prefixLength)
# With a prefix, an include of a file at ROOT itself names no folder: it is the top's.
if(PREFIX)
  set(includeLine "^[ \t]*#[ \t]*include[ \t]*\"${prefixPattern}[^\"]*\"")
else()
  set(includeLine "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/[^\"]*\"")
endif()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.cpp")
list(SORT files)
set(faults "")
set(used "")
set(upward 0)
foreach(file IN LISTS files)
  if(file MATCHES "^platform/" OR NOT file MATCHES "/")
    continue()
  endif()
  string(REGEX REPLACE "/.*" "" folder "${file}")
  if(NOT DEFINED floorOf_${folder})
    list(APPEND faults "${file}: its folder ${folder} is not in the README's layers")
    continue()
  endif()
  file(STRINGS "${ROOT}/${file}" includes REGEX "${includeLine}")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${include}")
    string(SUBSTRING "${header}" ${prefixLength} -1 inner)
    if(inner MATCHES "/")
      string(REGEX REPLACE "/.*" "" target "${inner}")
      if(target STREQUAL folder OR NOT DEFINED floorOf_${target})
        continue()
      endif()
      set(theirs ${floorOf_${target}})
    else()
      set(target "the top, above every folder,")
      set(theirs ${floor})
    endif()
    if(theirs LESS floorOf_${folder})
      continue()
    endif()
    math(EXPR upward "${upward} + 1")
    list(FIND exceptions "${file} -> ${header}" listed)
    if(listed EQUAL -1)
      list(APPEND faults "${file} includes ${header}: ${target} is not below ${folder}")
    else()
      list(APPEND used "${file} -> ${header}")
    endif()
  endforeach()
endforeach()

foreach(exception IN LISTS exceptions)
  list(FIND used "${exception}" found)
  if(found EQUAL -1)
    list(APPEND faults "the exception ${exception} matches no include (take it out of the README)")
  endif()
endforeach()

list(LENGTH exceptions exceptionCount)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layer order of ${ROOT}/README.md:\n  ${text}")
endif()
message(STATUS "Layers hold: ${upward} includes against the order, all ${exceptionCount} listed as exceptions")
