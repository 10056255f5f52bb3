#!/usr/bin/env bash
# A long session: tarsek-music runs on the stand-in's demo page in a throw-away profile, as
# tools/demo.sh runs it, and the page loads itself again 3 s after each "demo finished"
# (the stand-in's --reload-after-ms), round after round, for SOAK_MINUTES (10) or SOAK_ROUNDS
# (60) rounds, whichever ends first. SOAK_STEPS names the demo's steps to run (comma-separated
# topics, as the stand-in's --demo-steps takes them; every step by default). The resident memory of
# the browser, the renderer (WebKit's web process) and WebKit's network process is sampled twice a
# second, and so is the size of the local store's folder ("Local Storage"); a round's low point is
# a process's (the folder's) least sample while the round's page ran (a round begins with the
# stand-in's answer of the start page).
#
# The script engine's heap is collected in full only every few rounds, so one round's low point
# says little: past the first SOAK_WARMUP (10) rounds, the rounds are cut into two halves, and the
# growth per round is the rise from the least low point of the first half to that of the second,
# divided by the rounds between the halves' middles. Goals: the renderer under 0.1 MB a round, the
# browser and the network process under 0.05 MB; the local store under 5 KB a round (the store
# compacts itself once a mebibyte was written, some fifteen rounds of every step, so its low points
# fall back to what it holds); and the log folder within its bound (each role's archives at most
# ten, and the folder at most 140 MiB: for each of the two roles that log, 50 MiB of older archives,
# the newest archive and the live log at 10 MiB each).
# Not run by default by bench/run.sh (it takes minutes): bash bench/run.sh bench_soak. It exits
# non-zero with one line on the standard error when it cannot run.
set -euo pipefail
build=${BENCH_BUILD:?"BENCH_BUILD names the Release build folder; run this through bench/run.sh"}
program="$build/tarsek-music"
certs="$build/certs"
minutes=${SOAK_MINUTES:-10}
max_rounds=${SOAK_ROUNDS:-60}
warmup=${SOAK_WARMUP:-10}
steps=${SOAK_STEPS:-}
reload_ms=3000

fail() {
  echo "bench_soak: $1" >&2
  exit 1
}
[[ -x "$program" && -x "$build/tarsek-standin" ]] || fail "no tarsek-music or tarsek-standin in $build"
[[ "$minutes" =~ ^[0-9]+$ && "$max_rounds" =~ ^[0-9]+$ && "$warmup" =~ ^[0-9]+$ ]] ||
  fail "SOAK_MINUTES, SOAK_ROUNDS and SOAK_WARMUP take whole numbers"
((max_rounds >= warmup + 4)) || fail "SOAK_ROUNDS must leave at least 4 rounds after the $warmup of warm-up"

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/client-profile.sh" soak

# Resident memory of process $1 in KiB, or nothing when it is gone.
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
# The bytes of the local store's files in KiB (0 before it is made).
store="$XDG_DATA_HOME/Tarsek Music/Data/Local Storage"
store_kib() { find "$store" -type f -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print int(s / 1024) }'; }
# The rounds begun so far: the stand-in's answers of the start page.
rounds() { grep -c '^request GET /gp/tonvik/cloud/mp3/webapp 200' "$profile/standin.out" 2>/dev/null || true; }

standin_options=(--unattended --reload-after-ms "$reload_ms")
[[ -n "$steps" ]] && standin_options+=(--demo-steps "$steps")
start_standin "${standin_options[@]}" || fail "the stand-in service did not start within 10 s"
(cd "$profile" && exec setsid "$program" --host-resolver-rules="MAP * 127.0.0.1:$port" \
  --extra-ca-file="$certs/ca.pem" >/dev/null 2>&1) &
client=$!
log="$logs/TarsekMusic-browser.log"
wait_for "demo finished" "$log" 120 || fail "the page did not finish its first round within 120 s"
declare -A pids
client_processes || fail "no $missing"

# samples: one line per sample, "<round> <browser KiB> <renderer KiB> <network KiB> <store KiB>".
samples="$profile/samples"
: >"$samples"
deadline=$((SECONDS + minutes * 60))
last_round_seen=$SECONDS
seen=0
while :; do
  round=$(rounds)
  ((round > max_rounds)) && break
  ((SECONDS >= deadline)) && break
  line="$round"
  for role in browser renderer network; do
    kib=$(rss "${pids[$role]}")
    [[ -n "$kib" ]] || fail "the $role process (pid ${pids[$role]}) ended in round $round"
    line+=" $kib"
  done
  echo "$line $(store_kib)" >>"$samples"
  if ((round != seen)); then
    seen=$round
    last_round_seen=$SECONDS
  fi
  # A round of every step takes under a minute; one that takes three has stalled.
  ((SECONDS - last_round_seen < 180)) || fail "round $round did not end within 180 s"
  sleep 0.5
done

timeout 15 "$program" --killAll >/dev/null 2>&1 || true
wait_end "$client" 10 && client=""

# Only whole rounds count: the last one begun may have been cut short.
complete=$(($(rounds) - 1))
((complete > max_rounds)) && complete=$max_rounds
((complete >= warmup + 4)) ||
  fail "only $complete rounds ran within $minutes minutes; at least $((warmup + 4)) are needed (SOAK_MINUTES)"

lines=()
echo "rounds: $complete ($warmup of warm-up), $(awk -v s="$SECONDS" 'BEGIN { printf "%.1f", s / 60 }') min"
column=2
# The processes in MB, the local store's folder in KB (its samples are KiB, as the processes' are).
for role in browser renderer network store; do
  unit=MB divisor=1024 goal=0.05
  [[ $role == renderer ]] && goal=0.1
  [[ $role == store ]] && unit=KB divisor=1 goal=5
  # Each round's low point, then the two halves' least low points past the warm-up.
  read -r first second perround perhour lows < <(
    awk -v c="$column" -v d="$divisor" -v w="$warmup" -v n="$complete" -v minutes="$(awk -v s="$SECONDS" 'BEGIN { print s / 60 }')" '
      $1 >= 1 && $1 <= n { if (!($1 in low) || $c < low[$1]) low[$1] = $c }
      END {
        half = int((n - w) / 2)
        a = 1e18; b = 1e18
        for (r = w + 1; r <= w + half; ++r) if ((r in low) && low[r] < a) a = low[r]
        for (r = n - half + 1; r <= n; ++r) if ((r in low) && low[r] < b) b = low[r]
        growth = (b - a) / d / (n - w - half)
        list = ""
        for (r = 1; r <= n; ++r) list = list sprintf("%s%.1f", r > 1 ? "," : "", low[r] / d)
        printf "%.1f %.1f %.3f %.1f %s\n", a / d, b / d, growth, growth * n / minutes * 60, list
      }' "$samples")
  name=$role
  [[ $role == store ]] && name="local store"
  echo "$name: low points ${first} $unit (rounds $((warmup + 1))..) -> ${second} $unit (..$complete): $perround $unit a round, $perhour $unit an hour"
  echo "  each round's low point, $unit: $lows"
  met=$(awk -v g="$perround" -v goal="$goal" 'BEGIN { print (g < goal) ? "met" : "NOT MET" }')
  lines+=("ratio soak-$role-$unit-per-round $perround goal <$goal $met")
  column=$((column + 1))
done

# The log folder against its bound.
folder_kib=$(du -sk "$logs" | cut -f1)
folder_mb=$(awk -v k="$folder_kib" 'BEGIN { printf "%.1f", k / 1024 }')
files=$(find "$logs" -type f | wc -l)
most_archives=0
for role in browser renderer; do
  count=$(find "$logs" -type f -name "TarsekMusic-$role-v*.log" | wc -l)
  ((count > most_archives)) && most_archives=$count
done
echo "log folder: $folder_mb MB in $files files, at most $most_archives archives of a role (bound: 140 MiB, 10 archives a role)"
met=$( ((folder_kib <= 140 * 1024 && most_archives <= 10)) && echo met || echo "NOT MET")
lines+=("ratio soak-log-folder-MB $folder_mb goal <=140 $met")
printf '%s\n' "${lines[@]}"
