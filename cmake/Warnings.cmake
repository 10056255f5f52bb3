# Our own code builds clean with -Wall -Wextra; third-party headers are included as system headers.
function(tarsek_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
