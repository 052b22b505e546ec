#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh              the normal build, in build/
#   scripts/test.sh --sanitize   AddressSanitizer and UBSan, in build-asan/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
opts=()
build=$root/build
if [[ ${1:-} == --sanitize ]]; then
  build=$root/build-asan
  opts+=(-DPC98_SANITIZE=ON -DPC98_BENCH=OFF)
fi
if [[ ${CI:-} == true ]]; then opts+=(-DPC98_WERROR=ON); fi
"$root/scripts/build.sh" "$build" "${opts[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$(nproc)"
