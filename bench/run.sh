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
# The audio decode bench compares with the ffmpeg command, which neither the build nor the tests need.
if [[ " ${benches[*]} " == *" bench_bass_decode "* ]] && ! command -v ffmpeg >/dev/null; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "bench: installing ffmpeg" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends ffmpeg >/dev/null
fi
for b in "${benches[@]}"; do
  echo "== $b"
  "$build/bench/$b"
done
