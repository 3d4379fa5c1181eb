#!/bin/sh
# Runs the program headless in its modes: the ones that end by themselves must end at once with
# exit 0, and the settings dialog, which cannot be shown without a display, with 1 and its
# message; test mode and full screen must draw frames until a termination signal ends them in
# order; a start that fails prints the error box's text and draws the box into the frames.
set -u
prog="$1"
export ORVALIS_HEADLESS=1 SDL_AUDIODRIVER=dummy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ORVALIS_REGISTRY_DIR="$tmp/registry"
fail() {
  echo "FAIL: $*"
  exit 1
}

for args in "/p" "/p 999999" "/a 99" "/r" "/n"; do
  # shellcheck disable=SC2086
  timeout 20 "$prog" $args >"$tmp/out" 2>&1 || fail "'$args' did not end with 0: $(cat "$tmp/out")"
done
timeout 20 "$prog" /c >"$tmp/out" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "/c ended with $rc: $(cat "$tmp/out")"
grep -q "cannot be shown without a display" "$tmp/out" || fail "/c did not say why: $(cat "$tmp/out")"

# Waits (up to two minutes) for the file $1 to appear.
wait_for() {
  i=0
  while [ $i -lt 1200 ] && [ ! -f "$1" ]; do
    sleep 0.1
    i=$((i + 1))
  done
}

for sw in /t /s; do
  frames="$tmp/frames${sw#/}"
  mkdir -p "$frames"
  ORVALIS_FRAME_DIR="$frames" ORVALIS_FRAME_EVERY=1 "$prog" "$sw" >"$tmp/out" 2>&1 &
  pid=$!
  # The splash is frame 1 and the show loads before frame 2 is presented: frame 3 is a slide.
  wait_for "$frames/frame_000003.png"
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$sw ended with $rc: $(cat "$tmp/out")"
  [ -f "$frames/frame_000003.png" ] || fail "$sw presented no slide frame: $(cat "$tmp/out")"
done

# "Disable Hardware" on the first screen: the device cannot be made, the box says so.
mkdir -p "$ORVALIS_REGISTRY_DIR"
cat >"$ORVALIS_REGISTRY_DIR/registry" <<'REG'
ORVALIS-REGISTRY 1
K HKEY_CURRENT_USER\Software\Quellwood\Tessivane\Screensaver\Screen%201
V Disable%20Hardware 4 01000000
E
REG
frames="$tmp/frames_error"
mkdir -p "$frames"
ORVALIS_FRAME_DIR="$frames" ORVALIS_FRAME_EVERY=1 "$prog" /t >"$tmp/out" 2>&1 &
pid=$!
wait_for "$frames/frame_000002.png"
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "the failed start ended with $rc: $(cat "$tmp/out")"
grep -q "Could not create the Direct3D device." "$tmp/out" || fail "the failed start said: $(cat "$tmp/out")"
[ -f "$frames/frame_000002.png" ] || fail "the failed start drew no frame with its box"
echo "all modes ran"
