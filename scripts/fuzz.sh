#!/usr/bin/env bash
# Fuzzes the parsers that take page, file or network input, with libFuzzer (clang), for as
# long as asked: every target (or TARGET) for SECONDS each (60 unless told). Each target starts
# from its seed corpus in tests/fuzz/<target>/corpus/ and keeps what it finds in
# build-fuzz/corpus/<target>/; a crash leaves its input in build-fuzz/crashes/<target>/
# (add it to the seed corpus once fixed, so that the tests replay it).
# Usage: scripts/fuzz.sh [TARGET] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIVOR_FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=(url call_body js_literal chunk_decoder shared_record args)
[ -n "${1:-}" ] && targets=("$1")
seconds=${2:-60}

"$root/scripts/deps.sh" fuzz
CC=clang-19 CXX=clang++-19 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVOR_FUZZ=ON -DKIVOR_BUILD_TESTS=OFF -DKIVOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target" crashes="$build/crashes/$target"
  mkdir -p "$corpus" "$crashes"
  echo "== $target, ${seconds}s"
  if ! "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$corpus" "$root/tests/fuzz/$target/corpus"; then
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "crashed: ${failed[*]} (inputs in $build/crashes/)" >&2
  exit 1
fi
