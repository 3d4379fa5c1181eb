#!/bin/sh
# Runs the program headless in its modes: the ones that end by themselves must end at once with
# exit 0; test mode and full screen must draw frames until a termination signal ends them in order.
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

for args in "/p" "/p 999999" "/a 99" "/r" "/n" "/c"; do
  # shellcheck disable=SC2086
  timeout 20 "$prog" $args >"$tmp/out" 2>&1 || fail "'$args' did not end with 0: $(cat "$tmp/out")"
done

for sw in /t /s; do
  frames="$tmp/frames${sw#/}"
  mkdir -p "$frames"
  ORVALIS_FRAME_DIR="$frames" ORVALIS_FRAME_EVERY=1 "$prog" "$sw" >"$tmp/out" 2>&1 &
  pid=$!
  i=0
  while [ $i -lt 600 ] && ! ls "$frames"/frame_*.png >/dev/null 2>&1; do
    sleep 0.1
    i=$((i + 1))
  done
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$sw ended with $rc: $(cat "$tmp/out")"
  ls "$frames"/frame_*.png >/dev/null 2>&1 || fail "$sw presented no frame"
done
echo "all modes ran"
