#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one.
#   scripts/fuzz.sh --short [MODULE...]    every target for 20 seconds (what CI runs)
#   scripts/fuzz.sh [SECONDS] [MODULE...]  every target for SECONDS (default 300)
# With MODULE names (folders of tests/fuzz/), only their targets.
# A target is any executable fuzz_* under build-fuzz/tests/fuzz/. Its seeds
# are copied from tests/fuzz/<module>/corpus/<target>/ into
# build-fuzz/corpus/<target>/, where the inputs it finds are kept too; a
# dictionary tests/fuzz/<module>/<target>.dict is used when there is one.
# A crash leaves its input in build-fuzz/artifacts/ and fails the script.
# fuzz_vm_program runs every input in one session, so a failure may need the
# inputs before its own: with PC98_FUZZ_INPUTS=DIR it writes each input it
# runs to DIR in order (DIR/00000000, ...), and the target run on those
# files (fuzz_vm_program DIR/*) runs them again in that order.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=300
case ${1:-} in
  --short) seconds=20; shift ;;
  ''|*[!0-9]*) ;;
  *) seconds=$1; shift ;;
esac
modules=("$@")

"$root/scripts/deps.sh"
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPC98_FUZZ=ON -DPC98_BENCH=OFF -DPC98_SANITIZE=OFF \
  "-DCMAKE_C_FLAGS=$instrument" "-DCMAKE_CXX_FLAGS=$instrument" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
if ((${#modules[@]} == 0)); then
  cmake --build "$build" --target fuzzers -j"$(nproc)"
  mapfile -t targets < <(find "$build/tests/fuzz" -type f -executable -name 'fuzz_*' | sort)
else
  targets=()
  for m in "${modules[@]}"; do
    mapfile -t names < <(grep -ho 'pc98_add_fuzzer(fuzz_[A-Za-z0-9_]*' "$root/tests/fuzz/$m/CMakeLists.txt" | sed 's/.*(//')
    for n in "${names[@]}"; do
      cmake --build "$build" --target "$n" -j"$(nproc)"
      targets+=("$build/tests/fuzz/$m/$n")
    done
  done
fi

if ((${#targets[@]} == 0)); then
  echo "fuzz: no fuzz targets found" >&2
  exit 1
fi

mkdir -p "$build/artifacts"
failed=0
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  module_dir=$root/tests/fuzz/$(basename "$(dirname "$exe")")
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  if [[ -d $module_dir/corpus/$name ]]; then
    cp -n "$module_dir/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  fi
  opts=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-")
  if [[ -f $module_dir/$name.dict ]]; then
    opts+=(-dict="$module_dir/$name.dict")
  fi
  echo "fuzz: $name for ${seconds}s"
  if ! "$exe" "${opts[@]}" "$corpus" >"$build/$name.log" 2>&1; then
    echo "fuzz: $name FAILED; input in $build/artifacts/, log in $build/$name.log" >&2
    tail -n 40 "$build/$name.log" >&2
    failed=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/$name.log" | sed "s/^/fuzz: $name: /" || true
  fi
done
exit $failed
