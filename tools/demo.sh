#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it once as a user would: in a throw-away
# profile, with every service host mapped to a loopback port where nothing answers. A second start
# hands the first one an argument, a third start with --killAll ends it, and the logs are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tarsek-music
program="$build/tarsek-music"

profile=$(mktemp -d "${TMPDIR:-/tmp}/tarsek-demo-XXXXXX")
first=""
cleanup() {
  [[ -n "$first" ]] && kill "$first" 2>/dev/null || true
  rm -rf "$profile"
}
trap cleanup EXIT
mkdir -m 700 "$profile/run"
export HOME="$profile" XDG_DATA_HOME="$profile/.local/share" XDG_CONFIG_HOME="$profile/.config"
export XDG_RUNTIME_DIR="$profile/run" TMPDIR="$profile/run"
logs="$XDG_DATA_HOME/Tarsek Music/Logs"

# Waits up to $2 seconds for the text $1 in the browser's log.
wait_for_log() {
  for _ in $(seq $(( $2 * 10 ))); do
    grep -qF "$1" "$logs/TarsekMusic-browser.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "demo: \"$1\" did not appear in the log within $2 s" >&2
  return 1
}

echo "== starting tarsek-music (profile $profile)"
"$program" --host-resolver-rules="MAP * 127.0.0.1:9" &
first=$!
wait_for_log " : CreateBrowser : " 30

echo "== a second start hands over its argument and leaves"
"$program" "hello from a second start"
echo "   second start exited with $?"
wait_for_log "Sending argument to another instance: hello from a second start" 10

echo "== a third start with --killAll ends the first"
"$program" --killAll
echo "   third start exited with $?"
status=0
wait "$first" || status=$?
first=""
echo "   first instance exited with $status"

for file in "$logs"/TarsekMusic-browser*.log "$logs"/TarsekMusic-renderer*.log; do
  echo
  echo "== $(basename "$file")"
  cat "$file"
done
