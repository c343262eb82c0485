#!/usr/bin/env bash
# Builds the fuzz targets of bench/fuzz with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, and runs each on a scratch copy of its seed
# corpus. Exits non-zero when any target finds a crash, a leak, a time-out or a memory
# blow-up, naming the target and the file that reproduces it.
#
#   bench/fuzz.sh [--seconds N] [--jobs J] [target...]   (default: 60 s each, 4 at a time, all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
jobs=4
targets=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz: clang and clang++ are needed (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi
if ! ls "$(clang -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  echo "fuzz: clang's libFuzzer runtime is missing (Debian: apt-get install libclang-rt-14-dev)" >&2
  exit 2
fi

all=()
for f in bench/fuzz/*_fuzz.cpp; do
  n=$(basename "$f" _fuzz.cpp)
  all+=("$n")
done
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=("${all[@]}")
else
  for t in "${targets[@]}"; do
    [[ -f bench/fuzz/${t}_fuzz.cpp ]] || { echo "fuzz: no target $t (have: ${all[*]})" >&2; exit 2; }
  done
fi

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKL_FUZZ=ON -DKL_BENCH=OFF >/dev/null
cores=$(nproc)
cmake --build "$build" -j "$((cores < 8 ? cores : 8))" --target "${targets[@]/#/fuzz_}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings="$build/findings"
mkdir -p "$findings"

run_one() {
  local t=$1 dir="$scratch/$1" max_len=65536
  # Small documents: these targets ask every path of every element, check every element
  # against each path asked, or round-trip the whole text.
  [[ $t == tbxml || $t == tbxml_query || $t == tbxml_text ]] && max_len=4096
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -r "bench/fuzz/corpus/$t/." "$dir/corpus/"
  # Leaks are findings too; a single input may take at most 10 s and 2 GB.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/bench/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=$max_len -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" \
    >"$dir/log" 2>&1 || true
}

active=0
for t in "${targets[@]}"; do
  run_one "$t" &
  active=$((active + 1))
  if [[ $active -ge $jobs ]]; then
    wait -n || true
    active=$((active - 1))
  fi
done
wait

failed=0
for t in "${targets[@]}"; do
  dir="$scratch/$t"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  found=$(find "$dir/artifacts" -type f | sort)
  if [[ -n "$found" ]]; then
    failed=1
    for f in $found; do
      cp "$f" "$findings/$t-$(basename "$f")"
      echo "fuzz: $t FOUND $(basename "$f") -> $findings/$t-$(basename "$f")"
    done
    grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$dir/log" | sed "s/^/fuzz: $t: /" || true
  elif [[ -z "$execs" ]]; then
    failed=1
    echo "fuzz: $t did not run to the end; its log:"
    tail -20 "$dir/log"
  else
    echo "fuzz: $t clean, $execs executions in ${seconds} s"
  fi
done
exit $failed
