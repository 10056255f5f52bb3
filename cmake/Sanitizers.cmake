# AddressSanitizer + UndefinedBehaviorSanitizer for the test build. Every target of the tree gets
# them, so the runtime sees all of our code; a report stops the process and fails its test.
# A double converted to an integer it does not fit is undefined too, but GCC checks it only when
# asked by name (clang's "undefined" has it already); numbers from the other process and from
# files take that path.
if(TARSEK_SANITIZE)
  set(_tarsek_san -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                  -fno-sanitize-recover=undefined,float-cast-overflow)
  add_compile_options(${_tarsek_san})
  add_link_options(${_tarsek_san})
  # The runtime is one shared library for every program and library of the tree, so that a program
  # that is not ours (WebKit's web process) can be given it before it loads our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(_tarsek_runtimes libclang_rt.asan-x86_64.so)
    add_link_options(-shared-libsan)
    # GCC's name for "built with AddressSanitizer", which our code and the libraries' headers test.
    add_compile_definitions(__SANITIZE_ADDRESS__)
    # Clang also checks that no offset is added to a null pointer, which rapidjson's parser stack
    # does at its first push. A check that stops the process cannot be suppressed, so this one
    # reports and goes on; the tests' UBSAN_OPTIONS (halt_on_error) still end the process on any
    # report the suppressions (tests/ubsan.supp) do not name.
    add_compile_options(-fsanitize-recover=pointer-overflow)
  else()
    set(_tarsek_runtimes libasan.so libubsan.so)
  endif()
  set(TARSEK_SANITIZER_RUNTIMES)
  foreach(runtime ${_tarsek_runtimes})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND TARSEK_SANITIZER_RUNTIMES ${path})
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    get_filename_component(folder ${TARSEK_SANITIZER_RUNTIMES} DIRECTORY)
    add_link_options(LINKER:-rpath,${folder})
  endif()
  # A report needs functions and lines, which line tables give; full debug information made each of
  # the fifty test programs some 100 MB larger, a test build 12 GB, and every link slower.
  add_compile_options(-g1)
  # Optimisation for debugging: each unit keeps fewer copies of inline functions, so the check data
  # and the code shrink (by two fifths with GCC: the client library's from 67 to 39 MB), which every
  # test process pays for when it starts and when its leak check scans it. Line tables still name
  # every line.
  add_compile_options(-Og)
  # The sanitizers keep static data for every check they compile in: with GCC some 70 MB and 2.7
  # million relocations in a test program. A position-independent program relocates all of it at every
  # start; a position-dependent one relocates nothing of its own. (The test build's own libraries
  # are shared and relocate theirs; a test program's server (TestServer.h) pays that once for all
  # its tests.) The shipped program (no sanitizers) stays position-independent.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# tarsek_unsanitized(<target>): builds <target> without the sanitizers, for a tool of the test
# harness that runs beside every test and checks no code of the client.
function(tarsek_unsanitized target)
  if(TARSEK_SANITIZE)
    foreach(property COMPILE_OPTIONS LINK_OPTIONS)
      get_target_property(options ${target} ${property})
      list(REMOVE_ITEM options ${_tarsek_san})
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endforeach()
  endif()
endfunction()
