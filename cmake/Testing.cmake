include(GoogleTest)

# tarsek_add_test(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest executable; each of its tests is a ctest test carrying the folder's label, so
# `ctest -L Util` runs one area. The sanitizer options live here so a bare `ctest` behaves like
# the README's command.
function(tarsek_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tarsek_warnings(${name})
  # Helpers shared between test folders are included from here ("support/...", "app/FakeBrowser.h").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(env
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${env}" TIMEOUT 120)
endfunction()
