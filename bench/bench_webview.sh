#!/usr/bin/env bash
# The page in WebKitGTK through the engine beside a bare WebKitGTK program (bare-webview: WebKitGTK's
# own API, with a web-process extension of its own), in two parts, each program started 5 times,
# the two in turn (after one start each that is not counted), in one throw-away profile.
#
# First paint of the demo page, what a user pays: the client (the build's tarsek-music, as shipped)
# and bare-webview each show the stand-in's demo page, https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp,
# served by one tarsek-standin for the whole run, and each is given the same two switches: every
# host mapped to the stand-in's loopback port, and the build's test authority trusted. Both reach
# the page the same way, through the engine's own loopback CONNECT proxy with TLS end to end and
# the stand-in's certificate verified against that authority: the client's engine does it, and the
# bare program calls the same two pieces (ConnectProxy, ExtraCaTrust) itself. Serving the page over
# plain loopback instead would have left the client's path (its start page, proxy and certificate
# check) out of the measure, or made it differ from the peer's. Both are started by paint-probe,
# which grabs the X screen every 10 ms and times from just before the program's start to the first
# grab where a quarter of the screen shows the page's background (the --page-colour of
# tools/standin/pages/webapp.css): the same outside measure for both, with nothing added to either
# program, that counts what the window shows and not what the engine could draw. The client's
# window and the bare program's are shown at once, of the same size (the client's window size is
# read at its first start and given to the bare program). The client is ended with a second start --killAll, the bare program by a
# signal to its process group.
#
# The synchronous native call and memory, engine against bare: webview_bench_app (an engine
# program; its renderer role runs in WebKit's web process) and bare-webview show the same page,
# bench/webview-page/index.html, as a data: URL in a window of the same size, and after each start
#   - its synchronous native call: the page calls echo() 10,000 times (Native.echo, which asks the
#     browser on the channel and path of a page's request question, or Bare.echo, a raw unix-socket
#     round trip answered on a thread of the UI process) and reports the median per call of its 20
#     batches, timed with the page's clock;
#   - its memory once the page has reported: the PSS of the program and every process below it
#     (WebKit's web and network processes), from /proc/<pid>/smaps_rollup.
# Prints each start's figures, then the medians: the ratios (ours / bare) against their goals and
# the two memory figures side by side. Runs under xvfb-run when there is no display.
# Run by bench/run.sh (bash bench/run.sh bench_webview), which names the Release build folder in
# BENCH_BUILD.
set -euo pipefail
build=${BENCH_BUILD:?"BENCH_BUILD names the Release build folder; run this through bench/run.sh"}
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env NO_AT_BRIDGE=1 bash "$0" "$@"
fi
export NO_AT_BRIDGE=1
declare -A programs=([engine]="$build/bench/webview_bench_app" [bare]="$build/bench/bare-webview")
runs=5
limit=120

source "$root/tools/client-profile.sh" webview
page="data:text/html;base64,$(base64 -w0 "$root/bench/webview-page/index.html")"
demo_page="https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp"
demo_colour=$(sed -n 's/.*--page-colour: *\(#[0-9a-fA-F]\{6\}\).*/\1/p' "$root/tools/standin/pages/webapp.css")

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

# One start of the program $1 (named $2 in messages) until its page has reported: sets `call` (its
# median call in µs) and `pss` (its tree's PSS in kB). The program is ended with its process group
# afterwards.
start_once() {
  local output="$profile/$2.out"
  : >"$output"
  # A process group of its own, so that WebKit's processes end with it.
  setsid "$1" "$page" >"$output" 2>>"$profile/$2.err" &
  client=$!
  wait_for "echo-" "$output" "$limit" || fail "$2: the page did not report within $limit s"
  grep -q "^echo-failed" "$output" && fail "$2: $(grep "^echo-failed" "$output")"
  pss=$(tree_pss "$client")
  end_group 10
  call=$(sed -n 's/^echo-median-us \([^ ]*\).*/\1/p' "$output")
}

# Ends the process group of $client (a signal, then a kill after $1 seconds), and waits (as long
# again at most) until no process of it is left: the leader ends first, and a window of the group
# leaves the screen only with the process that shows it.
end_group() {
  kill -TERM -- "-$client" 2>/dev/null || true
  wait_end "$client" "$1" || true
  # WebKit's processes end a moment after their UI process: none is left to the next start.
  kill -KILL -- "-$client" 2>/dev/null || true
  local deadline=$((SECONDS + $1))
  while kill -0 -- "-$client" 2>/dev/null && ((SECONDS < deadline)); do
    sleep 0.1
  done
  client=""
}

# One start of `client` or `bare` ($1) on the demo page under paint-probe, until the screen showed
# the page: sets `paint` (ms) and `window` (the size of the window that showed it). The bare program
# gets the size of the client's window at its first start.
paint_once() {
  local output="$profile/$1-paint.out" command
  if [[ $1 == client ]]; then
    command=("$build/tarsek-music" "${switches[@]}")
  else
    command=("$build/bench/bare-webview" "--window-size=$client_window" "${switches[@]}" "$demo_page")
  fi
  : >"$output"
  setsid "$build/bench/paint-probe" "$demo_colour" "${command[@]}" >"$output" 2>>"$profile/$1-paint.err" &
  client=$!
  # The probe gives up by itself (on a screen already showing the colour, its program's end, or
  # its own time limit): no need to wait longer than it runs.
  local deadline=$((SECONDS + limit))
  until grep -q "^first-paint-ms " "$output"; do
    if ! running "$client" && ! grep -q "^first-paint-ms " "$output" || ((SECONDS >= deadline)); then
      tail -n 3 "$profile/$1-paint.err" >&2
      fail "$1: the screen did not show the demo page"
    fi
    sleep 0.1
  done
  # The client as a user ends it; the probe ends with its program. A second start that found no
  # client would be one itself: it has a limit.
  if [[ $1 == client ]]; then
    timeout 30 "$build/tarsek-music" --killAll >/dev/null 2>&1 || true
    wait_end "$client" 10 || true
  fi
  end_group 10
  paint=$(sed -n 's/^first-paint-ms //p' "$output")
  window=$(sed -n 's/^window //p' "$output")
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

declare -A calls psses
for ((run = 1; run <= runs; run++)); do
  for name in engine bare; do
    start_once "${programs[$name]}" "$name"
    echo "run $run $name: call $call us, PSS $((pss / 1024)) MB"
    calls[$name]+=" $call"
    psses[$name]+=" $pss"
  done
done

for program in "$build/tarsek-music" "$build/tarsek-standin" "$build/bench/paint-probe"; do
  [[ -x "$program" ]] || fail "$program is not built"
done
[[ -n "$demo_colour" ]] || fail "the demo page names no --page-colour"
start_standin || fail "the stand-in did not start"
switches=("--host-resolver-rules=MAP * 127.0.0.1:$port" "--extra-ca-file=$build/certs/ca.pem")
# The client's first start chooses its locale and domain and makes the profile's store.
paint_once client
client_window=$window
[[ $client_window != 0x0 ]] || fail "client: no window showed the demo page"
paint_once bare
declare -A paints
for ((run = 1; run <= runs; run++)); do
  for name in client bare; do
    paint_once "$name"
    echo "run $run $name: first paint of the demo page $paint ms in a $window window"
    paints[$name]+=" $paint"
  done
done

client_paint=$(median ${paints[client]})
bare_paint=$(median ${paints[bare]})
engine_call=$(median ${calls[engine]})
bare_call=$(median ${calls[bare]})
engine_pss=$(median ${psses[engine]})
bare_pss=$(median ${psses[bare]})
echo "medians of $runs: first paint of the demo page client $client_paint ms, bare $bare_paint ms;" \
  "call engine $engine_call us, bare $bare_call us"
awk -v e="$engine_pss" -v b="$bare_pss" 'BEGIN { printf "memory client %.1f bare %.1f\n", e / 1024, b / 1024 }'
ratio_line demo-page-first-paint "$client_paint" "$bare_paint" "<=" 1.2
ratio_line webview-sync-native-call "$engine_call" "$bare_call" "<=" 2
ratio_line webview-pss "$engine_pss" "$bare_pss" "<=" 1.5
