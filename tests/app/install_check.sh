#!/bin/sh
# `cmake --install` of a build puts the program and the shared resource library beside it, and
# the installed program runs from there.
set -u
build="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/out" 2>&1 || fail "install failed: $(cat "$tmp/out")"
[ -x "$tmp/prefix/bin/orvalis" ] || fail "no program in bin"
[ -s "$tmp/prefix/bin/common_res.dll" ] || fail "no resource library beside the program"
ORVALIS_HEADLESS=1 SDL_AUDIODRIVER=dummy ORVALIS_REGISTRY_DIR="$tmp/registry" timeout 20 "$tmp/prefix/bin/orvalis" /r \
  >"$tmp/out" 2>&1 || fail "the installed program did not run: $(cat "$tmp/out")"
echo "installed"
