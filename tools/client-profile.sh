# Sourced by the scripts that run the client as a user would (tools/demo.sh and
# bench/bench_idle_cpu.sh), with `build` naming the build folder and the profile's name as the
# argument: a throw-away profile (its own home, settings, data and runtime folders) holding the
# demo's three tones in its music folder, removed at exit together with the client ($client) and
# the stand-in ($service) when they still run; `wait_for`; and `start_standin`, which starts the
# stand-in service on a free loopback port.

profile=$(mktemp -d "${TMPDIR:-/tmp}/tarsek-$1-XXXXXX")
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
logs="$XDG_DATA_HOME/Tarsek Music/Logs"

# Three tones of different lengths in the profile's music folder, for the page's library scan.
tones="$HOME/Music/Tarsek Music/Demo Tones"
mkdir -p "$tones"
for seconds in 1 2 3; do
  "$build/tarsek-tone" "$tones/Tone of $seconds s.mp3" "$seconds"
done

# Waits up to $3 seconds for the text $1 in the file $2.
wait_for() {
  for _ in $(seq $(( $3 * 10 ))); do
    grep -qF "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$(basename "$0"): \"$1\" did not appear in $(basename "$2") within $3 s" >&2
  return 1
}

# Sets `service` to the stand-in's process and `port` to the port it listens on.
start_standin() {
  "$build/tarsek-standin" >"$profile/standin.out" 2>&1 &
  service=$!
  wait_for "port " "$profile/standin.out" 10
  port=$(sed -n 's/^port //p' "$profile/standin.out")
}
