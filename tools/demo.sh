#!/usr/bin/env bash
# Installs what is missing, builds the client and the stand-in service, and runs the client once as
# a user would: in a throw-away profile, against the stand-in on a free loopback port (every
# service host is mapped there, and the stand-in's certificate is verified against the build's
# test authority). It waits for the demo page's "demo finished". With a display (DISPLAY or
# WAYLAND_DISPLAY) the window then stays on it until the person closes it, or with
# --until-finished the script ends the client with a second start --killAll at once. Without a
# display the client runs on a virtual X server of its own, the script takes a picture of the
# window when the page finished (demo.png) and ends the client. It keeps the logs (and the
# picture) in demo-logs of the build folder and prints what the stand-in served and, last, what
# the page did.
#
# Every wait but the person's is bounded. The script exits 0 only when the page finished and the
# client ended in order; otherwise it says why on standard error, ends what it started and exits 1.
# TARSEK_DEMO_BUILD names a build folder to use as it is (nothing is installed or built).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
until_finished=0
for argument in "$@"; do
  case $argument in
    --until-finished) until_finished=1 ;;
    *) echo "usage: bash tools/demo.sh [--until-finished]" >&2; exit 2 ;;
  esac
done
if [[ -n "${TARSEK_DEMO_BUILD:-}" ]]; then
  build=$TARSEK_DEMO_BUILD
else
  bash "$root/tools/setup.sh"
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSEK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target tarsek-music tarsek-standin tarsek-tone
fi
# The page is painted into a real window: without a display, the client gets a virtual X server of
# its own, and the script runs again inside it with the build just made; nobody looks at that
# window, so the script takes its picture and ends the client.
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec env TARSEK_DEMO_BUILD="$build" TARSEK_DEMO_PICTURE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    bash "$0" --until-finished
fi
picture=""
[[ -n "${TARSEK_DEMO_PICTURE:-}" ]] && picture=demo.png
program="$build/tarsek-music"
certs="$build/certs"
kept="$build/demo-logs"

failure=""
fail() {
  failure=${failure:-$1}
  echo "demo: $1" >&2
}
source "$root/tools/client-profile.sh" demo
# A pop-up menu waits for a person to close it; a run that ends by itself shows none.
standin_options=()
((until_finished)) && standin_options=(--unattended)
if ! start_standin "${standin_options[@]}"; then
  fail "the stand-in service did not start within 10 s"
  exit 1
fi
echo "== the stand-in service listens on 127.0.0.1:$port"

# In the profile: the page's downloads land in the working folder.
(cd "$profile" && exec setsid "$program" --host-resolver-rules="MAP * 127.0.0.1:$port" \
  --extra-ca-file="$certs/ca.pem" >"$profile/client.out" 2>&1) &
client=$!
echo "== tarsek-music runs against it (process $client, profile $profile)"
deadline=$((SECONDS + 90))
finished=0
until wait_for "demo finished" "$logs/TarsekMusic-browser.log" 1; do
  if ! running "$client"; then
    fail "tarsek-music ended before the page finished"
    break
  fi
  if ((SECONDS >= deadline)); then
    fail "the page did not finish within 90 s"
    break
  fi
done
grep -qF "demo finished" "$logs/TarsekMusic-browser.log" 2>/dev/null && finished=1

# The picture of the window as the page finished: the client's own window, else the screen.
if [[ -n "$picture" ]] && ((finished)) && running "$client"; then
  if ! timeout 20 import -silent -window "Tarsek Music" -strip "$profile/$picture" 2>/dev/null &&
     ! timeout 20 import -silent -window root -trim +repage -strip "$profile/$picture"; then
    fail "no picture of the window could be taken"
  fi
fi

if ((finished)) && ((!until_finished)) && running "$client"; then
  echo "== the page finished; the window stays until you close it"
  wait "$client" && ended=0 || ended=$?
  client=""
  echo "   tarsek-music exited with $ended"
  ((ended == 0)) || fail "tarsek-music exited with $ended"
fi

if [[ -n "$client" ]] && running "$client"; then
  echo "== a second start with --killAll ends it"
  killer=0
  timeout 15 "$program" --killAll || killer=$?
  echo "   the second start exited with $killer"
  ((killer == 0)) || fail "the second start with --killAll exited with $killer"
  if wait_end "$client" 10; then
    client=""
    echo "   tarsek-music exited with $ended"
    ((ended == 0)) || fail "tarsek-music exited with $ended"
  else
    fail "tarsek-music did not end within 10 s of --killAll; ending it"
  fi
else
  wait "$client" 2>/dev/null || true
  client=""
fi
[[ -n "$client" ]] && { kill -KILL -- "-$client" 2>/dev/null || true; client=""; }
kill "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true
service=""

# The raw logs stay after the throw-away profile is gone.
rm -rf "$kept"
mkdir -p "$kept"
cp "$logs"/*.log "$profile/standin.out" "$profile/client.out" "$kept"/ 2>/dev/null || true
[[ -n "$picture" && -f "$profile/$picture" ]] && cp "$profile/$picture" "$kept/"
echo
echo "== the logs are kept in $kept:"
for file in "$kept"/*.log "$kept"/*.out; do
  echo "   $(basename "$file") ($(wc -l <"$file") lines)"
done
echo
echo "== what the stand-in served"
grep '^request ' "$kept/standin.out" | sed 's/^request /   /' || true
echo
echo "== what the page did: its console lines and script errors, as the client logged them"
# Each script logs under its own name: demo.js as "demo", a module's demo-<topic>.js as "demo-<topic>".
cat "$kept"/TarsekMusic-browser*.log 2>/dev/null | grep -E ' : [IE] demo(-[a-z-]+)? : ' |
  sed 's/.* : \([IE]\) demo\(-[a-z-]*\)\{0,1\} : \([A-Za-z]*\) : .*Comment In Log: *\(.*\)/   \1 \3: \4/' || true
# Each exception record with its indented continuation lines, and nothing after it.
cat "$kept"/TarsekMusic-renderer*.log 2>/dev/null |
  awk '/ : JSException : /{p=1; print; next} p && /^[[:space:]]/{print; next} {p=0}' | sed 's/^/   /' || true

if [[ -n "$failure" ]]; then
  echo "demo: failed: $failure" >&2
  exit 1
fi
echo
echo "== the demo ran to its end"
if [[ -n "$picture" && -f "$kept/$picture" ]]; then
  echo "== the window as the page finished: $kept/$picture"
fi
