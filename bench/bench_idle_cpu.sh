#!/usr/bin/env bash
# The client's cost while nobody uses it: tarsek-music runs on the stand-in's demo page in a
# throw-away profile with the demo's tones, as tools/demo.sh runs it; once the page has logged
# "demo finished" the CPU time of the browser and the renderer process is sampled over 30 s (all
# their threads, from /proc) and printed as a share of one core, with the wake-ups per second of
# their threads (context switches).
# There is no peer: the figures are absolute.
# Run by bench/run.sh (bash bench/run.sh bench_idle_cpu), which names the Release build folder in
# BENCH_BUILD.
set -euo pipefail
build=${BENCH_BUILD:?"BENCH_BUILD names the Release build folder; run this through bench/run.sh"}
program="$build/tarsek-music"
certs="$build/certs"
window=30

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/client-profile.sh" idle
log="$logs/TarsekMusic-browser.log"

# CPU ticks (user and system, every thread that ever ran) of process $1.
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# Context switches of the live threads of process $1.
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}

start_standin

(cd "$profile" && exec "$program" --host-resolver-rules="MAP * 127.0.0.1:$port" --extra-ca-file="$certs/ca.pem") \
  >/dev/null 2>&1 &
client=$!
wait_for "demo finished" "$log" 90
renderer=$(pgrep -P "$client" -f -- "--type=renderer" | head -n 1)
[[ -n "$renderer" ]] || { echo "bench_idle_cpu: no renderer process" >&2; exit 1; }

hz=$(getconf CLK_TCK)
declare -A startTicks startSwitches
for pid in "$client" "$renderer"; do
  startTicks[$pid]=$(ticks "$pid")
  startSwitches[$pid]=$(switches "$pid")
done
sleep "$window"
lines=()
for role in browser renderer; do
  pid=$client
  [[ $role == renderer ]] && pid=$renderer
  used=$(( $(ticks "$pid") - startTicks[$pid] ))
  woke=$(( $(switches "$pid") - startSwitches[$pid] ))
  percent=$(awk -v t="$used" -v hz="$hz" -v s="$window" 'BEGIN { printf "%.3f", 100 * t / hz / s }')
  echo "$role (pid $pid): $percent% of a core over $window s, $(awk -v n="$woke" -v s="$window" 'BEGIN { printf "%.1f", n / s }') wake-ups/s"
  met=$(awk -v p="$percent" 'BEGIN { print (p < 0.1) ? "met" : "NOT MET" }')
  lines+=("ratio idle-cpu-$role-percent $percent goal <0.1 $met")
done

"$program" --killAll >/dev/null 2>&1 || true
wait "$client" 2>/dev/null || true
client=""
printf '%s\n' "${lines[@]}"
