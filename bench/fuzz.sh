#!/usr/bin/env bash
# Fuzzes the fuzz targets of bench/fuzz with clang's libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer.
# usage: bench/fuzz.sh [--seconds N] [target...]   (default: 60 seconds, every target)
# Each target runs on a scratch copy of its seed corpus (bench/fuzz/corpus/<name>);
# the exit code is non-zero when any target found something, and the target and
# its crash file are named.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
seconds=60
targets=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --seconds) seconds=$2; shift ;;
    -h|--help) sed -n 2,7p "$0"; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz: clang is missing (apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz: clang's libFuzzer runtime is missing (apt-get install libclang-rt-14-dev)" >&2
  exit 2
fi

if [[ ${#targets[@]} -eq 0 ]]; then
  for f in "$here"/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi

build=$src/build-fuzz
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKL_FUZZ=ON -DKL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" \
  --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d "${TMPDIR:-/tmp}/kl-fuzz.XXXXXX")
failed=()
for t in "${targets[@]}"; do
  corpus=$work/$t/corpus
  findings=$work/$t/findings
  mkdir -p "$corpus" "$findings"
  cp -r "$here/fuzz/corpus/$t/." "$corpus/" 2>/dev/null || true
  echo "fuzz: $t for $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/bench/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$findings/" \
      -print_final_stats=1 "$corpus" >"$work/$t/log" 2>&1; then
    crash=$(ls "$findings" 2>/dev/null | head -1)
    echo "fuzz: FINDING in $t: ${crash:+$findings/$crash} (log $work/$t/log)" >&2
    tail -40 "$work/$t/log" >&2
    failed+=("$t")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: findings in ${failed[*]}; kept $work" >&2
  exit 1
fi
rm -rf "$work"
echo "fuzz: no findings in ${targets[*]}"
