#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/ and runs each on a scratch copy of its seed corpus.
#
#   bench/fuzz.sh [--seconds N] [TARGET...]     (default: 60 seconds, every target)
#
# Exits non-zero on any finding, naming the target and the file that reproduces it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
targets=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "fuzz.sh: clang is missing; install the Debian packages clang and libclang-rt-14-dev" >&2
  exit 2
fi
if ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; then
  echo "fuzz.sh: libFuzzer is missing; install the Debian package libclang-rt-14-dev" >&2
  exit 2
fi

if [[ ${#targets[@]} -eq 0 ]]; then
  for f in bench/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKL_FUZZ=ON -DKL_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" \
  --target "${targets[@]/#/fuzz_}"

status=0
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  cp -r "bench/fuzz/corpus/$t" "$work/corpus"
  mkdir -p "$work/findings"
  echo "== $t: $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build-fuzz/bench/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=4096 \
      -artifact_prefix="$work/findings/" -print_final_stats=1 "$work/corpus" \
      2>"$work/log"; then
    tail -n 40 "$work/log" >&2
    for f in "$work"/findings/*; do
      [[ -e "$f" ]] && echo "fuzz.sh: $t found a fault: $f" >&2
    done
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/log" | sed "s/^/$t: /"
    rm -rf "$work"
  fi
done
exit $status
