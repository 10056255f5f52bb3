#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all (or those named: bash bench/run.sh bench_logging).
# A benchmark is a program bench_* of the build or a script bench/bench_*.sh (run with BENCH_BUILD
# naming the build folder). Each prints one line per measure it compares with a goal,
#   ratio <measure> <ratio> goal <op><number> met      (or NOT MET)
# and the run ends with those lines of every benchmark run, as one table for the eye and for
# scripts. A benchmark that fails is named on the standard error and makes the run fail, after the
# others have run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
# The web engine's benches paint into real windows: without a display, everything from here on
# runs on a virtual X server of its own.
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" "$@"
fi
export NO_AT_BRIDGE=1
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARSEK_BUILD_TESTS=OFF -DTARSEK_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
benches=("$@")
if [[ ${#benches[@]} -eq 0 ]]; then
  # Programs only: an engine program's module folder (bench_*.webext) is not one. The long
  # session (bench_soak) takes many minutes: it runs only when named.
  benches=($(find "$build/bench" -maxdepth 1 -name 'bench_*' -type f -perm -u+x -printf '%f\n' | sort)
    $(cd "$root/bench" && ls bench_*.sh 2>/dev/null | sed 's/\.sh$//' | grep -vx bench_soak))
fi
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
install_peer bench_fingerprint fpcalc libchromaprint-tools
table=$(mktemp)
output=$(mktemp)
trap 'rm -f "$table" "$output"' EXIT
failed=()
# The longest a benchmark may run: the slowest, bench_webview, took 8 minutes on a loaded machine.
# The long session runs for the minutes it is given, and a quarter of an hour more to start and sum up.
for b in "${benches[@]}"; do
  echo "== $b"
  limit=1800
  [[ $b == bench_soak && ${SOAK_MINUTES:-} =~ ^[0-9]+$ ]] && limit=$((SOAK_MINUTES * 60 + 900))
  if [[ -f "$root/bench/$b.sh" ]]; then
    command=(env BENCH_BUILD="$build" bash "$root/bench/$b.sh")
  else
    command=("$build/bench/$b")
  fi
  # A failing benchmark keeps the ratio lines it printed. Each bounds its own waits; a benchmark
  # that still hangs is ended here, so that the run finishes.
  status=0
  timeout --kill-after=30 "$limit" "${command[@]}" | tee "$output" || status=${PIPESTATUS[0]}
  if [[ $status -eq 124 || $status -eq 137 ]]; then
    echo "bench: $b did not finish within $limit s" >&2
  fi
  [[ $status -eq 0 ]] || failed+=("$b")
  grep '^ratio ' "$output" >>"$table" || true
done
echo
echo "== ratios"
cat "$table"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "bench: failed: ${failed[*]}" >&2
  exit 1
fi
