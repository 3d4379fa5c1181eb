#!/bin/sh
# Runs the program headless in its modes: the ones that end by themselves must end at once with
# exit 0, and the settings dialog, which cannot be shown without a display, with 1 and its
# message; test mode and full screen must draw frames until a termination signal ends them in
# order; a start that fails prints the error box's text, draws the box into the frames and ends
# with 1.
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

# Runs the program with the switch $1, its frames into the folder $2, until the frame file $3 is
# written; then ends it with a termination signal, after which it must end with $4.
run_until_frame() {
  mkdir -p "$2"
  ORVALIS_FRAME_DIR="$2" ORVALIS_FRAME_EVERY=1 "$prog" "$1" >"$tmp/out" 2>&1 &
  pid=$!
  wait_for "$2/$3"
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  [ "$rc" -eq "$4" ] || fail "$1 ended with $rc: $(cat "$tmp/out")"
  [ -f "$2/$3" ] || fail "$1 presented no $3: $(cat "$tmp/out")"
}

# The splash is frame 1 and the show loads before frame 2 is presented: frame 3 is a slide.
for sw in /t /s; do
  run_until_frame "$sw" "$tmp/frames${sw#/}" frame_000003.png 0
done

# "Disable Hardware" on the first screen: the device cannot be made, the box says so, and the
# saver that could not start ends with 1.
mkdir -p "$ORVALIS_REGISTRY_DIR"
cat >"$ORVALIS_REGISTRY_DIR/registry" <<'REG'
ORVALIS-REGISTRY 1
K HKEY_CURRENT_USER\Software\Quellwood\Tessivane\Screensaver\Screen%201
V Disable%20Hardware 4 01000000
E
REG
run_until_frame /t "$tmp/frames_error" frame_000002.png 1
grep -q "Could not create the Direct3D device." "$tmp/out" || fail "the failed start said: $(cat "$tmp/out")"
echo "all modes ran"
