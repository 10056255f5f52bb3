#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all (or those named: bash bench/run.sh bench_logging).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARSEK_BUILD_TESTS=OFF -DTARSEK_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
benches=("$@")
[[ ${#benches[@]} -gt 0 ]] || benches=($(cd "$build/bench" && ls bench_* 2>/dev/null))
for b in "${benches[@]}"; do
  echo "== $b"
  "$build/bench/$b"
done
