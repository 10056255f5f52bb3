#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARSEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tarsek-music
exec "$build/tarsek-music" "$@"
