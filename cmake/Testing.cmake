include(GoogleTest)

# The environment of every test, so a bare `ctest` behaves like the README's command: the
# sanitizers' options, an offscreen toolkit, and no accessibility bus for the web engine's toolkit
# (there is no session bus to find it on, and each view would wait for it). An allocation beyond what the machine can give
# fails as it does without the sanitizer (null; `new` throws std::bad_alloc), so code that survives
# the toolkit's refusal of a forged size is tested as it runs. Strict string checks measure the
# whole string at each intercepted call; GTK's style parser calls strspn on the rest of its theme
# at every token, which made that about a second and a half of every process that starts the
# engine or a window. strspn and strcspn are left unchecked: no code of ours calls them.
# A program may add options of its own in tests/asan/<its name>.options: WebKit's network process
# runs no code of ours and has the runtime only because the engine preloads it into every child,
# yet its leak check at exit (WebKit's own leaks, each matched against the suppressions) was a
# seventh of the processor time of the tests that start a page. WebKit's two processes keep a small
# quarantine of freed memory: the runtime's default of 256 MiB grew a page's web process past the
# engine's bound on what a page may add after its load (and the network process past its own) within
# a few loads of the demo page, ending a page that had done nothing wrong.
# The paths are quoted: the sanitizers split their options at blanks and colons, which the folder of
# a clone may hold.
set(TARSEK_TEST_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_strspn=0:detect_stack_use_after_return=1:allocator_may_return_null=1:include_if_exists='${PROJECT_SOURCE_DIR}/tests/asan/%b.options'"
  "LSAN_OPTIONS=suppressions='${PROJECT_SOURCE_DIR}/tests/lsan.supp':print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions='${PROJECT_SOURCE_DIR}/tests/ubsan.supp'"
  "QT_QPA_PLATFORM=offscreen"
  "NO_AT_BRIDGE=1"
  # On the test command's virtual X server there is no GPU, and the web engine composited each page
  # through Mesa's software OpenGL: a fifth more of every client's and web process's time than
  # painting the page straight, which the tests see the same.
  "WEBKIT_DISABLE_COMPOSITING_MODE=1"
  # The file choosers of the dialog tests keep their settings in memory, not in the user's desktop.
  "GSETTINGS_BACKEND=memory"
  # Where the display fixture's virtual X server is, for a run without a display of its own.
  "TARSEK_TEST_DISPLAY_FOLDER=${PROJECT_BINARY_DIR}/test-display")

# The display of the tests that open windows or start the web engine: without DISPLAY and
# WAYLAND_DISPLAY, the fixture's setup starts a virtual X server as tools/test.sh's xvfb-run would,
# and the test runner (support/TestRunner.cpp) hands it to each test; its cleanup ends it. Every
# test program's tests require it, so that one label or one test runs alone with a bare `ctest`
# (ctest adds the fixture's two tests to any selection that requires them).
add_test(NAME tarsek_test_display.start
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/test-display.sh start ${PROJECT_BINARY_DIR}/test-display)
add_test(NAME tarsek_test_display.stop
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/test-display.sh stop ${PROJECT_BINARY_DIR}/test-display)
set_tests_properties(tarsek_test_display.start PROPERTIES FIXTURES_SETUP tarsek_display TIMEOUT 60)
set_tests_properties(tarsek_test_display.stop PROPERTIES FIXTURES_CLEANUP tarsek_display TIMEOUT 60)

# tarsek_add_test(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <seconds>])
# One GoogleTest executable; each of its tests is a ctest test carrying the folder's label, so
# `ctest -L Util` runs one area. Every test still runs in a process of its own, ended by ctest after
# TIMEOUT seconds (120 unless given).
function(tarsek_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  tarsek_warnings(${name})
  tarsek_sanitizer_options(${name})
  # Helpers shared between test folders are included from here ("support/...", "app/FakeBrowser.h").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  tarsek_unity_build(${name} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock tarsek_test_main Threads::Threads)
  # Each test runs in a process of its own, forked by the program's test server (support/TestServer.h).
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR $<TARGET_FILE:tarsek-test-run>)
  add_dependencies(${name} tarsek-test-run)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
  # The discovery flattens a list given in its PROPERTIES, so only the first variable would reach
  # the tests; a file ctest includes after the discovered tests sets the whole environment instead.
  set(environment "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${environment}" "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${TARSEK_TEST_ENVIRONMENT}]==]\n"
    "    FIXTURES_REQUIRED tarsek_display)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment}")
endfunction()

# tarsek_share_locks(<target> <regex> <lock> <count>): the tests of <target> whose names match
# <regex> take the resource locks <lock>-0 to <lock>-(<count> - 1) in turn, so that at most <count>
# of them run at once in a run of ctest, whatever its -j.
function(tarsek_share_locks target regex lock count)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_${lock}_locks.cmake")
  file(WRITE "${file}" "if(${target}_TESTS)\n"
    "  set(next 0)\n"
    "  foreach(test IN LISTS ${target}_TESTS)\n"
    "    if(test MATCHES [==[${regex}]==])\n"
    "      set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK ${lock}-\${next})\n"
    "      math(EXPR next \"(\${next} + 1) % ${count}\")\n"
    "    endif()\n"
    "  endforeach()\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# tarsek_sanitizer_options(<target>): the sanitizers' options a test program carries for a run
# without the test environment (support/SanitizerOptions.cpp). The suppressions are found from the
# program's folder, so that the program compiles alike in every clone of the repository.
function(tarsek_sanitizer_options target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/SanitizerOptions.cpp)
  target_compile_definitions(${target} PRIVATE
    TARSEK_SOURCE_ROOT_FROM_PROGRAM="$<PATH:RELATIVE_PATH,${PROJECT_SOURCE_DIR},$<TARGET_FILE_DIR:${target}>>")
endfunction()

# tarsek_tree_paths(<target> <PRIVATE|PUBLIC> <NAME> <path or program target> ...)
# Defines each NAME as a path in the build folder (a NAME ending in _IN_BUILD: a program target's
# file or a path there) or in the source folder (a NAME ending in _IN_SOURCE), relative to that
# folder; the code finds it with Vorlyn::Fixture::buildPath or sourcePath (support/BuildPaths.h).
# An absolute path would differ between clones of the repository, and every object of the target
# would miss the compiler cache in each of them.
function(tarsek_tree_paths target scope)
  set(pairs ${ARGN})
  set(definitions)
  while(pairs)
    list(POP_FRONT pairs name value)
    # Anything but an absolute path names a program target, which may be defined after this call.
    if(NOT IS_ABSOLUTE "${value}")
      set(value $<TARGET_FILE:${value}>)
    endif()
    if(name MATCHES "_IN_BUILD$")
      set(root ${PROJECT_BINARY_DIR})
    elseif(name MATCHES "_IN_SOURCE$")
      set(root ${PROJECT_SOURCE_DIR})
    else()
      message(FATAL_ERROR "tarsek_tree_paths: ${name} ends in neither _IN_BUILD nor _IN_SOURCE")
    endif()
    list(APPEND definitions "${name}=\"$<PATH:RELATIVE_PATH,${value},${root}>\"")
  endwhile()
  target_compile_definitions(${target} ${scope} ${definitions})
  target_link_libraries(${target} ${scope} tarsek_build_paths)
endfunction()
