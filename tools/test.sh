#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer + UndefinedBehaviorSanitizer,
# and runs every test; then runs the logging tests once more in a build without sanitizers, whose
# allocator shows faults at exit (a thread still logging while statics go) that ASan's hides.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
# The web engine paints into real windows: without a display, each ctest run below starts a virtual
# X server of its own for the tests, as a fixture of theirs (tests/support/test-display.sh).
build="$root/build/test"
# Clang's sanitizers keep their check data out of AddressSanitizer's reach: GCC's gave each record
# red zones and a registration, four times its size, which every test process relocated at its
# start and read through at its leak check (the client library's writable data, 38 MB against 4).
# A folder another compiler configured starts afresh: CMake's own reset on a changed compiler drops
# the options given with it, and would have built without the sanitizers.
if [[ -f "$build/CMakeCache.txt" ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# The benchmarks are built here too, never run (bench/run.sh runs them, in Release): one that no
# longer builds fails the tests' build instead of going unseen. With a warm compile cache they add
# seconds to the build.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DTARSEK_SANITIZE=ON \
  -DTARSEK_BUILD_TESTS=ON -DTARSEK_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
plain="$root/build/plain"
# Line tables are enough for the backtrace of a fault at exit, and cost a third less to compile.
cmake -S "$root" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTARSEK_SANITIZE=OFF \
  -DTARSEK_BUILD_TESTS=ON >/dev/null
cmake --build "$plain" --target log_tests
ctest --test-dir "$plain" --output-on-failure -j "$(nproc)" -R '^Log'
