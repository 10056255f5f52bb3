# Sourced by the scripts that run the client as a user would (tools/demo.sh, bench/bench_idle_cpu.sh
# and bench/bench_soak.sh), with `build` naming the build folder and the profile's name as the
# argument: a throw-away profile (its own home, settings, data and runtime folders) holding the
# demo's three tones in its music folder, removed at exit together with the client ($client, started
# in a process group of its own so that its renderer ends with it) and the stand-in ($service) when
# they still run; the waits `wait_for`, `running` and `wait_end`; `start_standin`, which starts the
# stand-in service on a free loopback port; and `client_processes`, which finds the client's three
# processes.

profile=$(mktemp -d "${TMPDIR:-/tmp}/tarsek-$1-XXXXXX")
client=""
service=""
cleanup() {
  [[ -n "$client" ]] && kill -KILL -- "-$client" 2>/dev/null || true
  [[ -n "$service" ]] && kill "$service" 2>/dev/null || true
  rm -rf "$profile"
}
trap cleanup EXIT
mkdir -m 700 "$profile/run"
export HOME="$profile" XDG_DATA_HOME="$profile/.local/share" XDG_CONFIG_HOME="$profile/.config"
export XDG_RUNTIME_DIR="$profile/run" TMPDIR="$profile/run"
logs="$XDG_DATA_HOME/Tarsek Music/Logs"

# Three tagged tones of different lengths in the profile's music folder, made by the build's
# tarsek-tone, for the page's library scan; their titles sort otherwise than their files' names.
tones="$HOME/Music/Tarsek Music/Demo Tones"
mkdir -p "$tones"
titles=("" "The Short One" "A Middle Tone" "Longest of Three")
for seconds in 1 2 3; do
  "$build/tarsek-tone" "$tones/Tone of $seconds s.mp3" "$seconds" \
    "title=${titles[$seconds]}:artist=Tarsek Stand-in Trio:album=Demo Tones"
done

# Waits up to $3 seconds for the text $1 in the file $2; false if it did not come.
wait_for() {
  local deadline=$((SECONDS + $3))
  while ((SECONDS < deadline)); do
    grep -qF "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# True while the process $1 runs.
running() { kill -0 "$1" 2>/dev/null; }
# Waits up to $2 seconds for the process $1 to end; its exit status in `ended`, false if it did not end.
wait_end() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)) && running "$1"; do
    sleep 0.1
  done
  running "$1" && return 1
  ended=0
  wait "$1" || ended=$?
  return 0
}

# Starts the stand-in service: `service` is its process and `port` the port it listens on. False,
# with what it printed on standard error, when it did not start within 10 s.
start_standin() {
  "$build/tarsek-standin" "$@" >"$profile/standin.out" 2>&1 &
  service=$!
  if ! wait_for "port " "$profile/standin.out" 10; then
    cat "$profile/standin.out" >&2
    return 1
  fi
  port=$(sed -n 's/^port //p' "$profile/standin.out")
}

# The client's processes by role in `pids`, an associative array the caller declared: the browser
# ($client) and its children, WebKit's web process (where the renderer role runs) and its network
# process (through which the page's loads go). False, with the one not found in `missing`, when a
# child is not there.
client_processes() {
  pids=([browser]=$client)
  pids[renderer]=$(pgrep -P "$client" -x WebKitWebProces | head -n 1)
  pids[network]=$(pgrep -P "$client" -x WebKitNetworkPr | head -n 1)
  missing=""
  [[ -n "${pids[renderer]}" ]] || missing="web process"
  [[ -n "${pids[network]}" ]] || missing=${missing:-network process}
  [[ -z "$missing" ]]
}
