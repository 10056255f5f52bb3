#!/usr/bin/env bash
# tools/demo.sh cannot hang: when its client dies in the middle of the page, the script notices,
# ends what it started and exits 1 with the reason on standard error, well within its bounds.
# Arguments: the build folder whose programs the demo runs, the source root.
set -uo pipefail
build=$1
root=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tarsek-demo-check-XXXXXX")
trap 'rm -rf "$work"' EXIT

TARSEK_DEMO_BUILD="$build" timeout 60 bash "$root/tools/demo.sh" >"$work/out" 2>"$work/err" &
demo=$!
client=""
for _ in $(seq 300); do
  client=$(sed -n 's/^== tarsek-music runs against it (process \([0-9]*\),.*/\1/p' "$work/out")
  [[ -n "$client" ]] && break
  sleep 0.1
done
[[ -n "$client" ]] || { echo "the demo never started its client"; cat "$work/out" "$work/err"; exit 1; }

started=$SECONDS
kill -KILL "$client"
wait "$demo"
status=$?
took=$((SECONDS - started))
cat "$work/out" "$work/err"
failed=0
[[ $status -eq 1 ]] || { echo "CHECK: the demo exited with $status, not 1 (124: it hung until the bound)"; failed=1; }
grep -q "^demo: tarsek-music ended before the page finished" "$work/err" ||
  { echo "CHECK: standard error does not say the client ended early"; failed=1; }
((took <= 20)) || { echo "CHECK: the demo took $took s to end after its client died"; failed=1; }
# The browser hands the host rules to its renderers: whatever still names the port is left over.
port=$(sed -n 's/^== the stand-in service listens on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/out")
if [[ -z "$port" ]] || pgrep -f -- "127.0.0.1:$port" >/dev/null; then
  echo "CHECK: processes of the demo are still running"; pgrep -af -- "127.0.0.1:$port"; failed=1
fi
exit $failed
