# Reuse compiled objects across clean builds, and across clones in other folders, when ccache is on
# the machine. CI builds a fresh clone beside the developers' checkouts: paths under the source
# root are hashed relative to it, the working folder is left out of the hash, and debug
# information names files relative to the source root (a debugger needs `directory <root>`), so an
# object compiled in one clone is a hit in every other. A miss runs the compiler once: the cache learns the headers from
# the compiler's dependency file rather than from a preprocessor run of its own, which would add a
# tenth or more to a build from an empty cache.
find_program(TARSEK_CCACHE ccache)
if(TARSEK_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true CCACHE_DEPEND=true
      CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime ${TARSEK_CCACHE})
endif()
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
