#!/usr/bin/env bash
# Installs what is missing, builds the program and plays the embedded show.
# Extra arguments go to the program (default: /s, full-screen; /w plays in a window).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --target orvalis
if [ $# -eq 0 ]; then set -- /s; fi
exec "$top/build/orvalis" "$@"
