# Reuse compiled objects across clean builds when ccache is on the machine.
find_program(TARSEK_CCACHE ccache)
if(TARSEK_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${TARSEK_CCACHE}")
endif()
