# Our own code builds clean with -Wall -Wextra; third-party headers are included as system headers.
# A clang build also checks the thread-safety annotations (GUARDED_BY, REQUIRES) of the engine.
function(tarsek_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>)
endfunction()
