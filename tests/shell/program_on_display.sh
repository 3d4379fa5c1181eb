#!/bin/sh
# Runs the program on a display (run through tests/common/on_display.sh): test mode and full
# screen draw frames on their windows until a termination signal ends them (that the end is in
# order, with exit 0, is shell_program_modes' check: at idle priority on a busy machine one
# frame can outlast the layer's wait for the signal to be taken, which then ends the process
# with 143); when the
# device cannot be made (GL older than 3.3, or no GL driver at all) the error box shows, its text
# goes to standard error, and the program lives on (no X error ends it) until it is ended, then
# with a failure (1, or 143 as above).
set -u
prog="$1"
export SDL_AUDIODRIVER=dummy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ORVALIS_REGISTRY_DIR="$tmp/registry"
fail() {
  echo "FAIL: $*"
  exit 1
}

# Starts the program with the given switch in the background (with the environment settings
# that follow), waits until `ready` succeeds (at most 60 s), runs `end` and leaves the program's
# exit status in $rc.
run_until() {
  sw="$1"
  ready="$2"
  end="$3"
  shift 3
  env "$@" "$prog" "$sw" >"$tmp/out" 2>&1 &
  pid=$!
  i=0
  while [ $i -lt 600 ] && ! eval "$ready"; do
    sleep 0.1
    i=$((i + 1))
  done
  eval "$end"
  wait "$pid"
  rc=$?
}

for sw in /t /s; do
  frames="$tmp/frames${sw#/}"
  mkdir -p "$frames"
  run_until "$sw" 'ls "$frames"/frame_*.png >/dev/null 2>&1' 'kill -TERM "$pid"' ORVALIS_FRAME_DIR="$frames" \
    ORVALIS_FRAME_EVERY=1
  [ "$rc" -eq 0 ] || [ "$rc" -eq 143 ] || fail "$sw ended with $rc: $(cat "$tmp/out")"
  ls "$frames"/frame_*.png >/dev/null 2>&1 || fail "$sw presented no frame"
done

for broken in MESA_GL_VERSION_OVERRIDE=3.0 LIBGL_DRIVERS_PATH=/nonexistent; do
  run_until /t 'grep -q "Could not create the Direct3D device" "$tmp/out"' \
    'sleep 1; kill -0 "$pid" && alive=1 || alive=0; kill -TERM "$pid"' "$broken"
  grep -q "Could not create the Direct3D device" "$tmp/out" || fail "$broken: no error text: $(cat "$tmp/out")"
  [ "$alive" -eq 1 ] || fail "$broken: ended by itself: $(cat "$tmp/out")"
  [ "$rc" -eq 1 ] || [ "$rc" -eq 143 ] || fail "$broken: ended with $rc: $(cat "$tmp/out")"
done
echo "the program ran on the display"
