#!/usr/bin/env bash
# Installs what is missing, builds the client and the stand-in service, and runs the client once as
# a user would: in a throw-away profile, against the stand-in on a free loopback port (every
# service host is mapped there, and the stand-in's certificate is verified against the build's
# test authority). It waits for the demo page's "demo finished" (at most 60 s), ends the client
# with a second start --killAll, and prints the page's and the client's log lines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tarsek-music tarsek-standin tarsek-tone
program="$build/tarsek-music"
certs="$build/certs"

source "$root/tools/client-profile.sh" demo
start_standin
echo "== the stand-in service listens on 127.0.0.1:$port"

echo "== starting tarsek-music against it (profile $profile)"
# In the profile: the page's downloads land in the working folder.
(cd "$profile" && exec "$program" --host-resolver-rules="MAP * 127.0.0.1:$port" --extra-ca-file="$certs/ca.pem") &
client=$!
wait_for "demo finished" "$logs/TarsekMusic-browser.log" 60 || true

echo "== a second start with --killAll ends it"
"$program" --killAll
echo "   the second start exited with $?"
status=0
wait "$client" || status=$?
client=""
echo "   tarsek-music exited with $status"
kill "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true
service=""

echo
echo "== what the stand-in served"
grep '^request ' "$profile/standin.out" || true
echo
echo "== the page's console and script errors, as the client logged them"
# Each script logs under its own name: demo.js as "demo", a module's demo-<topic>.js as "demo-<topic>".
cat "$logs"/TarsekMusic-browser*.log | grep -E ' : [IE] demo(-[a-z]+)? : ' | sed 's/.* : \([IE]\) demo\(-[a-z]*\)\{0,1\} : \([A-Za-z]*\) : .*Comment In Log: *\(.*\)/   \1 \3: \4/' || true
# Each exception record with its indented continuation lines, and nothing after it.
cat "$logs"/TarsekMusic-renderer*.log |
  awk '/ : JSException : /{p=1; print; next} p && /^[[:space:]]/{print; next} {p=0}' | sed 's/^/   /' || true

for file in "$logs"/TarsekMusic-browser*.log "$logs"/TarsekMusic-renderer*.log; do
  echo
  echo "== $(basename "$file")"
  cat "$file"
done
