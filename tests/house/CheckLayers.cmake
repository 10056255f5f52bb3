# Holds the folders of a library to their layer order: run as
#   cmake -DROOT=<folder> [-DPREFIX=<include prefix>] -P CheckLayers.cmake
# where <folder> holds README.md and the library's folders: the client's (native/), or a platform
# layer's rooms (native/platform/win32, whose files include each other as "win32/<room>/X.h":
# PREFIX=win32/). The README's line "layers: A B C ..." lists the folders from the bottom up; a
# file of a folder may include the headers of the folders below its own and of no other. The rows
# of the README's exceptions table, | `file` | `included header` | why |, are the includes allowed
# the other way. Fails on an include against the order that the table does not list, on a file in
# a folder the order does not name, and on a row of the table that no longer matches an include,
# so the table stays the truth.
# Without PREFIX an include names its folder first and one of another library is not judged; the
# files at ROOT itself are not checked. With PREFIX only the includes that start with it are
# judged, and a file at ROOT itself stands above every folder: it may include any of them, and
# none of them may include it.
# platform/ is the world the client runs in and is checked on its own (PlatformLibrary.cmake).

if(NOT ROOT OR NOT EXISTS "${ROOT}/README.md")
  message(FATAL_ERROR "CheckLayers: ROOT must be a folder holding README.md (got '${ROOT}')")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

file(STRINGS "${ROOT}/README.md" layerLines REGEX "^layers: ")
list(LENGTH layerLines layerLineCount)
if(NOT layerLineCount EQUAL 1)
  message(FATAL_ERROR "CheckLayers: ${ROOT}/README.md needs exactly one line \"layers: ...\"")
endif()
string(REGEX REPLACE "^layers: +" "" layers "${layerLines}")
string(REGEX REPLACE " +" ";" layers "${layers}")

set(exceptionRow "^\\| `([^`]+\\.(h|cpp))` \\| `([^`]+\\.h)` \\|")
file(STRINGS "${ROOT}/README.md" rows REGEX "${exceptionRow}")
set(exceptions "")
foreach(row IN LISTS rows)
  if(row MATCHES "${exceptionRow}")
    list(APPEND exceptions "${CMAKE_MATCH_1} -> ${CMAKE_MATCH_3}")
  endif()
endforeach()

list(LENGTH layers top)
if(PREFIX)
  set(includeLine "^[ \t]*#[ \t]*include[ \t]*\"${PREFIX}[^\"]*\"")
else()
  set(includeLine "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/[^\"]*\"")
endif()
string(LENGTH "${PREFIX}" prefixLength)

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
  list(FIND layers "${folder}" own)
  if(own EQUAL -1)
    list(APPEND faults "${file}: its folder ${folder} is not in the README's layers")
    continue()
  endif()
  file(STRINGS "${ROOT}/${file}" includes REGEX "${includeLine}")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${include}")
    string(SUBSTRING "${header}" ${prefixLength} -1 header)
    if(header MATCHES "/")
      string(REGEX REPLACE "/.*" "" target "${header}")
      list(FIND layers "${target}" theirs)
    else()
      set(target "the top, above every folder,")
      set(theirs ${top})
    endif()
    if(theirs LESS_EQUAL own)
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
