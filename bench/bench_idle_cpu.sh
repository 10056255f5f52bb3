#!/usr/bin/env bash
# The client's cost while nobody uses it: tarsek-music runs on the stand-in's demo page in a
# throw-away profile with the demo's tones, as tools/demo.sh runs it; once the page has logged
# "demo finished" and then settled (30 s), the time on a processor of the browser, the renderer
# (WebKit's web process) and WebKit's network process is sampled over 30 s (every thread's, from
# /proc) and printed as a share of one core, with the wake-ups per second of their threads
# (context switches).
# With IDLE_CPU_NETWORK_RESTART=1 WebKit's network process is killed once the page has finished, as
# a crash ends it, and the client is sampled once another runs and the client has settled again.
# There is no peer: the figures are absolute.
# Run by bench/run.sh (bash bench/run.sh bench_idle_cpu), which names the Release build folder in
# BENCH_BUILD.
set -euo pipefail
build=${BENCH_BUILD:?"BENCH_BUILD names the Release build folder; run this through bench/run.sh"}
program="$build/tarsek-music"
certs="$build/certs"
window=30
settle=30

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/client-profile.sh" idle
log="$logs/TarsekMusic-browser.log"

# Per thread of process $1, one line each: its id, its time on a processor in nanoseconds and its
# context switches so far.
threads() {
  local task
  for task in /proc/"$1"/task/*; do
    echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null || echo 0)" \
      "$(awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }' "$task/status" 2>/dev/null)"
  done
}

# What the threads of $2 (lines of `threads` now) added to those of $1 (lines of `threads` before):
# processor nanoseconds and context switches; a thread that started meanwhile counts whole, one
# that ended meanwhile is not seen.
added() {
  awk 'NR == FNR { time[$1] = $2; switches[$1] = $3; next }
       { t += $2 - time[$1]; s += $3 - switches[$1] } END { print t + 0, s + 0 }' <(echo "$1") <(echo "$2")
}

fail() {
  echo "bench_idle_cpu: $1" >&2
  exit 1
}
# Nobody is at the window: the page shows no pop-up menu, which would wait for a person.
start_standin --unattended || fail "the stand-in service did not start within 10 s"
(cd "$profile" && exec setsid "$program" --host-resolver-rules="MAP * 127.0.0.1:$port" \
  --extra-ca-file="$certs/ca.pem" >/dev/null 2>&1) &
client=$!
wait_for "demo finished" "$log" 90 || fail "the page did not finish within 90 s"
declare -A pids
client_processes || fail "no $missing"

# The demo page still follows its upload queue for up to 30 s after the queue last changed (the
# object-id lookup runs on after the demo): the client is idle once the page is.
sleep "$settle"
suffix=""
if [[ ${IDLE_CPU_NETWORK_RESTART:-} == 1 ]]; then
  suffix="-after-network-restart"
  killed=${pids[network]}
  kill -KILL "$killed"
  for ((waited = 0; waited < 300; waited++)); do
    client_processes && [[ ${pids[network]} != "$killed" ]] && break
    sleep 0.1
  done
  [[ ${pids[network]:-} != "$killed" ]] || fail "no network process came after the end of $killed within 30 s"
  sleep "$settle"
fi
declare -A before
for role in browser renderer network; do
  before[$role]=$(threads "${pids[$role]}")
done
sleep "$window"
lines=()
for role in browser renderer network; do
  pid=${pids[$role]}
  read -r nanoseconds woke < <(added "${before[$role]}" "$(threads "$pid")")
  percent=$(awk -v t="$nanoseconds" -v s="$window" 'BEGIN { printf "%.3f", 100 * t / 1e9 / s }')
  echo "$role (pid $pid): $percent% of a core over $window s, $(awk -v n="$woke" -v s="$window" 'BEGIN { printf "%.1f", n / s }') wake-ups/s"
  met=$(awk -v p="$percent" 'BEGIN { print (p < 0.1) ? "met" : "NOT MET" }')
  lines+=("ratio idle-cpu-$role$suffix-percent $percent goal <0.1 $met")
done

timeout 15 "$program" --killAll >/dev/null 2>&1 || true
wait_end "$client" 10 && client=""
printf '%s\n' "${lines[@]}"
