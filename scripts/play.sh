#!/usr/bin/env bash
# Installs what is missing, builds the program and plays the embedded show.
# With a display it plays full screen (any key or mouse move ends it); extra arguments go to the
# program instead (/t a test window, /c the settings, /p <id> a preview).
# Without a display it plays headless for ORVALIS_PLAY_SECONDS (default 8) and writes every
# tenth frame as PNG into ORVALIS_FRAME_DIR (default build/frames).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target orvalis
program="$top/build/app/orvalis"
if [ $# -eq 0 ]; then set -- /s; fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${ORVALIS_HEADLESS:-0}" != 1 ]; then
  exec "$program" "$@"
fi

frames=${ORVALIS_FRAME_DIR:-$top/build/frames}
seconds=${ORVALIS_PLAY_SECONDS:-8}
mkdir -p "$frames"
rm -f "$frames"/frame_*.png
echo "No display: playing the show headless for $seconds s."
status=0
ORVALIS_HEADLESS=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} ORVALIS_FRAME_DIR="$frames" \
  ORVALIS_FRAME_EVERY=${ORVALIS_FRAME_EVERY:-10} \
  timeout -s TERM "$seconds" "$program" "$@" || status=$?
# 124: the show was still playing when the time ran out, which is the normal end here.
if [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; then
  echo "The program ended with status $status." >&2
  exit "$status"
fi
count=$(find "$frames" -maxdepth 1 -name 'frame_*.png' | wc -l)
echo "$count frames written to $frames"
