#!/usr/bin/env bash
# The page in WebKitGTK through the engine beside a bare WebKitGTK program: webview_bench_app (an
# engine program; its renderer role runs in WebKit's web process) and bare-webview (WebKitGTK's own
# API, with a web-process extension of its own) show the same page, bench/webview-page/index.html,
# as a data: URL in a window of the same size. Each is started 5 times, the two in turn (after one
# start each that is not counted), in a throw-away profile, and after each start:
#   - its first paint: from the process's start (its start time in /proc/<pid>/stat) to the first
#     of the snapshots taken every 10 ms that shows the page's colour, as the program reports it;
#   - its synchronous native call: the page calls echo() 10,000 times (Native.echo, which asks the
#     browser on the channel and path of a page's request question, or Bare.echo, a raw unix-socket
#     round trip answered on a thread of the UI process) and reports the median per call of its 20
#     batches, timed with the page's clock;
#   - its memory once the page has reported: the PSS of the program and every process below it
#     (WebKit's web and network processes), from /proc/<pid>/smaps_rollup.
# Prints each start's figures, then the medians: the ratios (engine / bare) against their goals and
# the two memory figures side by side. Runs under xvfb-run when there is no display.
# Run by bench/run.sh (bash bench/run.sh bench_webview), which names the Release build folder in
# BENCH_BUILD.
set -euo pipefail
build=${BENCH_BUILD:?"BENCH_BUILD names the Release build folder; run this through bench/run.sh"}
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env NO_AT_BRIDGE=1 bash "$0" "$@"
fi
export NO_AT_BRIDGE=1
declare -A programs=([engine]="$build/bench/webview_bench_app" [bare]="$build/bench/bare-webview")
runs=5
limit=120

source "$root/tools/client-profile.sh" webview
page="data:text/html;base64,$(base64 -w0 "$root/bench/webview-page/index.html")"

fail() {
  echo "bench_webview: $1" >&2
  exit 1
}

# The process $1 and every process below it, one pid a line.
process_tree() {
  ps -e -o pid=,ppid= | awk -v top="$1" '{ below[$2] = below[$2] " " $1 }
    END { queue[0] = top; n = 1
          for (i = 0; i < n; i++) { print queue[i]; m = split(below[queue[i]], c, " "); for (j = 1; j <= m; j++) queue[n++] = c[j] } }'
}

# The PSS of the process tree of $1, in kB.
tree_pss() {
  local pid total=0 kb
  for pid in $(process_tree "$1"); do
    kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

# One start of the program $1 (named $2 in messages) until its page has reported: sets `paint` (its
# first paint in ms), `call` (its median call in µs) and `pss` (its tree's PSS in kB). The program
# is ended with its process group afterwards.
start_once() {
  local output="$profile/$2.out"
  : >"$output"
  # A process group of its own, so that WebKit's processes end with it.
  setsid "$1" "$page" >"$output" 2>>"$profile/$2.err" &
  client=$!
  wait_for "echo-" "$output" "$limit" || fail "$2: the page did not report within $limit s"
  grep -q "^echo-failed" "$output" && fail "$2: $(grep "^echo-failed" "$output")"
  wait_for "first-paint-ms " "$output" 10 || fail "$2: no snapshot showed the page's colour"
  pss=$(tree_pss "$client")
  kill -TERM -- "-$client" 2>/dev/null || true
  wait_end "$client" 10 || true
  # WebKit's processes end a moment after their UI process: none is left to the next start.
  kill -KILL -- "-$client" 2>/dev/null || true
  client=""
  paint=$(sed -n 's/^first-paint-ms //p' "$output")
  call=$(sed -n 's/^echo-median-us \([^ ]*\).*/\1/p' "$output")
}

# The middle of the numbers given (the upper one of an even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int(NR / 2) + 1] }'
}

# "ratio <measure> <ours / bare> goal <op><goal> met|NOT MET", as bench/run.sh gathers them.
ratio_line() {
  awk -v measure="$1" -v ours="$2" -v bare="$3" -v op="$4" -v goal="$5" 'BEGIN {
    r = (ours > 0 && bare > 0) ? ours / bare : 0
    met = r > 0 && ((op == "<=" && r <= goal) || (op == "<" && r < goal) || (op == ">=" && r >= goal) || (op == ">" && r > goal))
    shown = r > 0 ? sprintf("%.3g", r) : "nan"
    if (goal == int(goal)) goal = goal ".0"
    printf "ratio %s %s goal %s%s %s\n", measure, shown, op, goal, met ? "met" : "NOT MET" }'
}

for name in engine bare; do
  [[ -x "${programs[$name]}" ]] || fail "${programs[$name]} is not built"
  start_once "${programs[$name]}" "$name"
done

declare -A paints calls psses
for ((run = 1; run <= runs; run++)); do
  for name in engine bare; do
    start_once "${programs[$name]}" "$name"
    echo "run $run $name: first paint $paint ms, call $call us, PSS $((pss / 1024)) MB"
    paints[$name]+=" $paint"
    calls[$name]+=" $call"
    psses[$name]+=" $pss"
  done
done

engine_paint=$(median ${paints[engine]})
bare_paint=$(median ${paints[bare]})
engine_call=$(median ${calls[engine]})
bare_call=$(median ${calls[bare]})
engine_pss=$(median ${psses[engine]})
bare_pss=$(median ${psses[bare]})
echo "medians of $runs: first paint engine $engine_paint ms, bare $bare_paint ms;" \
  "call engine $engine_call us, bare $bare_call us"
awk -v e="$engine_pss" -v b="$bare_pss" 'BEGIN { printf "memory client %.1f bare %.1f\n", e / 1024, b / 1024 }'
ratio_line webview-first-paint "$engine_paint" "$bare_paint" "<=" 1.2
ratio_line webview-sync-native-call "$engine_call" "$bare_call" "<=" 2
ratio_line webview-pss "$engine_pss" "$bare_pss" "<=" 1.5
