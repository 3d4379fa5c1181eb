#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# ORVALIS_BUILD_DIR and ORVALIS_CMAKE_ARGS choose another build (the sanitizer run uses them).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/deps.sh"
build=${ORVALIS_BUILD_DIR:-$top/build}
# shellcheck disable=SC2086
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ORVALIS_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
export ORVALIS_HEADLESS=1 SDL_AUDIODRIVER=dummy
cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 600
