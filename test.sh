#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, with a short crash and fault soak of
# the whole update path, a short power-cut soak and a clang reading of every source in
# between. Pass --quick to skip the sanitizer run.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/bootstrap.sh

jobs=$(nproc)
# Each stage's wall time, printed at the end (also when a stage fails).
stages=()
stage() {
  local name=$1 start=$SECONDS; shift
  "$@"
  stages+=("$(printf '%-16s %4d s' "$name" $((SECONDS - start)))")
}
print_stages() {
  [[ ${#stages[@]} -gt 0 ]] || return 0
  echo "test.sh stage times (${jobs} jobs):"
  printf '  %s\n' "${stages[@]}"
}
trap print_stages EXIT

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  stage "build $dir" cmake --build "$dir" -j "$jobs"
  stage "tests $dir" ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${CTEST_EXTRA:-}
}

run_suite build
# The fuzz targets build with clang: every source of the build is read once more by clang.
stage "clang check" python3 scripts/clang_check.py build --jobs "$jobs"
# The crash and fault soak, short: kills, faulty servers, nginx and a full disk against the real player.
stage "soak" bench/soak.sh --short --build build
# Power cuts, short: a few dozen crash states of both models, with and without syncfs.
stage "power-cut soak" bench/soak.sh --power --states 32 --jobs 2 --build build
if [[ "${1:-}" != "--quick" ]]; then
  # LeakSanitizer's exit-time scan crashes in its own thread-stopping code ("Tracer caught
  # signal 11") when the GL driver's shader-cache writer thread is still winding down, after
  # the test itself passed (every few runs on two cores): the sanitizer run goes without that
  # cache. A failed test is still run a second time; a test that really fails fails twice.
  CTEST_EXTRA="--repeat until-pass:2" MESA_SHADER_CACHE_DISABLE=true \
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DKL_SANITIZE=ON -DKL_BENCH=OFF
fi
