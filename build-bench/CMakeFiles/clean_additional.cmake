# Additional clean files
cmake_minimum_required(VERSION 3.16)

if("${CONFIG}" STREQUAL "" OR "${CONFIG}" STREQUAL "Release")
  file(REMOVE_RECURSE
  "native/CMakeFiles/tarsek-music_autogen.dir/AutogenUsed.txt"
  "native/CMakeFiles/tarsek-music_autogen.dir/ParseCache.txt"
  "native/CMakeFiles/tarsek_client_autogen.dir/AutogenUsed.txt"
  "native/CMakeFiles/tarsek_client_autogen.dir/ParseCache.txt"
  "native/platform/cef/CMakeFiles/tarsek_cef_autogen.dir/AutogenUsed.txt"
  "native/platform/cef/CMakeFiles/tarsek_cef_autogen.dir/ParseCache.txt"
  "native/platform/cef/tarsek_cef_autogen"
  "native/tarsek-music_autogen"
  "native/tarsek_client_autogen"
  )
endif()
