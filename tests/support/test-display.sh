#!/usr/bin/env bash
# test-display.sh start|stop <folder>: the display of the tests that open windows or start the web
# engine, as a ctest fixture (the setup test runs "start", the cleanup test "stop"). Without DISPLAY
# and WAYLAND_DISPLAY, "start" runs a virtual X server of the test command's kind (1280x1024x24,
# never resetting: a reset each time the last test's connection closed cost the next test 0.13 s)
# and writes its name to <folder>/display and its cookie to <folder>/auth, which the test runner
# (TestRunner.cpp) hands to each test. Several ctest runs of one build folder share the server:
# each run that started or joined it is noted in <folder>/users by its ctest's process id, and
# "stop" ends the server when no run that noted itself is left (a run that was interrupted counts
# no longer once its ctest has gone). With a display set, both do nothing and the tests use it.
set -euo pipefail
action=${1:?"usage: test-display.sh start|stop <folder>"}
folder=${2:?"usage: test-display.sh start|stop <folder>"}
[[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] || exit 0
# The ctest run this fixture test belongs to.
run=$PPID

mkdir -p "$folder"
exec 9>"$folder/lock"
flock 9

# The server of the folder when it still runs: its process id, else nothing.
server() {
  local pid
  pid=$(cat "$folder/pid" 2>/dev/null) || return 0
  [[ $(cat "/proc/$pid/comm" 2>/dev/null) == Xvfb ]] && echo "$pid"
  return 0
}

# The runs noted in the folder whose ctest still runs, without `run` when $1 is "without".
live_users() {
  local user
  while read -r user; do
    [[ -n $user && -d /proc/$user ]] && { [[ $1 != without ]] || [[ $user != "$run" ]]; } && echo "$user"
  done < <(cat "$folder/users" 2>/dev/null || true)
  return 0
}

forget_server() {
  rm -f "$folder/display" "$folder/auth" "$folder/pid" "$folder/users"
}

start() {
  local pid
  pid=$(server)
  if [[ -n $pid ]]; then
    { live_users with; echo "$run"; } | sort -u >"$folder/users.new"
    mv "$folder/users.new" "$folder/users"
    return 0
  fi
  forget_server
  # The first free display from 99 up, as xvfb-run -a takes it; a server that lost the number to
  # another one starting at the same moment gives up, and the next number is tried.
  local number shown
  for ((number = 99; number < 199; number++)); do
    [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] && continue
    : >"$folder/auth"
    chmod 600 "$folder/auth"
    xauth -q -f "$folder/auth" add ":$number" . "$(mcookie)"
    # It writes its number into the pipe once it takes connections, and closes it when it fails.
    rm -f "$folder/ready"
    mkfifo "$folder/ready"
    # In a session of its own, holding none of this script's descriptors: ctest waits for the
    # fixture test's output to close, and the lock must not outlive this script.
    setsid Xvfb ":$number" -screen 0 1280x1024x24 -noreset -nolisten tcp -auth "$folder/auth" \
      -displayfd 8 8>"$folder/ready" 9>&- </dev/null >"$folder/xvfb.log" 2>&1 &
    pid=$!
    shown=""
    read -r -t 20 shown <"$folder/ready" || true
    rm -f "$folder/ready"
    if [[ $shown == "$number" ]]; then
      echo "$pid" >"$folder/pid"
      echo ":$number" >"$folder/display"
      echo "$run" >"$folder/users"
      echo "test display :$number (Xvfb $pid)"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
  done
  echo "test-display.sh: no virtual X server started; its last words:" >&2
  cat "$folder/xvfb.log" >&2
  forget_server
  return 1
}

stop() {
  local pid left
  pid=$(server)
  left=$(live_users without)
  if [[ -n $pid && -n $left ]]; then
    echo "$left" >"$folder/users"
    return 0
  fi
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    timeout 5 tail -s 0.1 --pid="$pid" -f /dev/null || kill -KILL "$pid" 2>/dev/null || true
  fi
  forget_server
}

case $action in
  start) start ;;
  stop) stop ;;
  *) echo "usage: test-display.sh start|stop <folder>" >&2; exit 2 ;;
esac
