#!/usr/bin/env bash
# The client's cost while nobody uses it: tarsek-music runs on the stand-in's demo page in a
# throw-away profile, as tools/demo.sh runs it; once the page has logged "demo finished" the CPU time
# of the browser and the renderer process is sampled over 30 s (all their threads, from /proc) and
# printed as a share of one core, with the wake-ups per second of their threads (context switches).
# There is no peer: the figures are absolute.
# Run by bench/run.sh (bash bench/run.sh bench_idle_cpu), which names the Release build folder in
# BENCH_BUILD.
set -euo pipefail
build=${BENCH_BUILD:?"BENCH_BUILD names the Release build folder; run this through bench/run.sh"}
program="$build/tarsek-music"
standin="$build/tarsek-standin"
certs="$build/certs"
window=30

profile=$(mktemp -d "${TMPDIR:-/tmp}/tarsek-idle-XXXXXX")
client=""
service=""
cleanup() {
  [[ -n "$client" ]] && kill "$client" 2>/dev/null || true
  [[ -n "$service" ]] && kill "$service" 2>/dev/null || true
  rm -rf "$profile"
}
trap cleanup EXIT
mkdir -m 700 "$profile/run"
export HOME="$profile" XDG_DATA_HOME="$profile/.local/share" XDG_CONFIG_HOME="$profile/.config"
export XDG_RUNTIME_DIR="$profile/run" TMPDIR="$profile/run"
log="$XDG_DATA_HOME/Tarsek Music/Logs/TarsekMusic-browser.log"

# Waits up to $3 seconds for the text $1 in the file $2.
wait_for() {
  for _ in $(seq $(( $3 * 10 ))); do
    grep -qF "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "bench_idle_cpu: \"$1\" did not appear in $(basename "$2") within $3 s" >&2
  return 1
}

# CPU ticks (user and system, every thread that ever ran) of process $1.
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# Context switches of the live threads of process $1.
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}

"$standin" >"$profile/standin.out" 2>&1 &
service=$!
wait_for "port " "$profile/standin.out" 10
port=$(sed -n 's/^port //p' "$profile/standin.out")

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
