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
# Benches that compare with a command neither the build nor the tests need install it when missing:
# install_peer <bench> <command> <Debian package>.
install_peer() {
  [[ " ${benches[*]} " == *" $1 "* ]] && ! command -v "$2" >/dev/null || return 0
  local sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "bench: installing $3" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$3" >/dev/null
}
install_peer bench_bass_decode ffmpeg ffmpeg
install_peer bench_fingerprint fpcalc libchromaprint-tools
for b in "${benches[@]}"; do
  echo "== $b"
  "$build/bench/$b"
done
