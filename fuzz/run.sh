#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time under AddressSanitizer
# and UndefinedBehaviorSanitizer: first over the kept regression inputs (fuzz/regress/<target>),
# then from seeds written by the document writer and by windres.
# ORVALIS_FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORVALIS_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${ORVALIS_FUZZ_SECONDS:-30}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DORVALIS_FUZZ=ON -DORVALIS_TESTS=OFF -DORVALIS_BENCH=OFF -DORVALIS_LENIENT=ON >/dev/null
targets="document resources picture x_mesh effect_container show_document"
cmake --build "$build" --target $(printf 'fuzz_%s ' $targets) fuzz_seeds fuzz_show_seeds fuzz_seed_files

seeds=$build/fuzz/seeds
mkdir -p "$seeds/document"
"$build/fuzz/fuzz_seeds" "$seeds/document"
# Pictures, meshes and effects of our own as seeds of their readers.
mkdir -p "$seeds/picture" "$seeds/x_mesh" "$seeds/effect_container"
cp "$top"/tests/render/fixtures/*.png "$seeds/picture/" 2>/dev/null || true
cp "$top"/tests/d3dx/data/*.x "$top"/tests/render/fixtures/*.x "$seeds/x_mesh/" 2>/dev/null || true
cp "$top"/res/common_res/effects/*.glfx "$seeds/effect_container/" 2>/dev/null || true
# Small shows carrying a picture of each format, and the demo show of the test build, when
# there is one, cut to the length the fuzzer mutates.
mkdir -p "$seeds/show_document"
"$build/fuzz/fuzz_show_seeds" "$seeds/show_document" "$seeds/picture"
demo=${ORVALIS_BUILD_DIR:-$top/build}/res/generated/demo_show.dds
if [ -f "$demo" ]; then head -c 65536 "$demo" > "$seeds/show_document/demo_head.dds"; fi
# Small shows of the effect classes whose records lie beyond that head.
cp "$top"/fuzz/regress/show_document/*.dds "$seeds/show_document/" 2>/dev/null || true

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$top/tests/sanitizer/lsan.supp:print_suppressions=0"
status=0
for target in $targets; do
  exe=$build/fuzz/fuzz_$target
  regress=$top/fuzz/regress/$target
  corpus=$build/fuzz/corpus/$target
  mkdir -p "$corpus"
  if [ -d "$regress" ] && [ -n "$(ls -A "$regress")" ]; then
    echo "== fuzz_$target: regression inputs =="
    "$exe" -runs=0 "$regress" || status=1
  fi
  echo "== fuzz_$target: ${seconds} s =="
  "$exe" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -artifact_prefix="$build/fuzz/$target-" "$corpus" "$seeds/$target" || status=1
done
exit $status
