#!/usr/bin/env bash
# Crash and fault soak of the whole update path, against the real player.
# usage: bench/soak.sh [--short | --long] [--build DIR] [--seed N] [--keep] [--verbose]
#                      [--scenarios kill,fault,nginx,disk] [--files N] [--jobs N]
#                      [--kill-installs N] [--fault-installs N] [--nginx-installs N]
#        bench/soak.sh --power [--states N] [--models ordered,weak] [--syncfs on,off]
#                      [--build DIR] [--seed N] [--jobs N] [--files N] [--keep] [--verbose]
#                      [--strace-check]
# See docs/soak.md. Exit code 0 when every scenario found 0 mismatches and 0 stalls
# (--power: when every crash state converged).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build=$src/build
mode=short
keep=0
files=3000
driver_args=()
seed=$(date +%s)
kill_installs="" fault_installs="" nginx_installs=""
jobs=1
scenarios=kill,fault,nginx,disk
power=0 strace_check=0 states=40 models=ordered,weak syncfs=on,off files_given=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --short) mode=short ;;
    --long) mode=long ;;
    --build) build=$(cd "$2" 2>/dev/null && pwd) || { echo "soak: no build folder $2" >&2; exit 2; }; shift ;;
    --seed) seed=$2; shift ;;
    --keep) keep=1 ;;
    --verbose) driver_args+=(--verbose) ;;
    --scenarios) scenarios=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --files) files=$2; files_given=1; shift ;;
    --power) power=1 ;;
    --strace-check) strace_check=1 ;;
    --states) states=$2; shift ;;
    --models) models=$2; shift ;;
    --syncfs) syncfs=$2; shift ;;
    --kill-installs) kill_installs=$2; shift ;;
    --fault-installs) fault_installs=$2; shift ;;
    --nginx-installs) nginx_installs=$2; shift ;;
    -h|--help) sed -n 2,9p "$0"; exit 0 ;;
    *) echo "soak: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

# Each kill install starts the player about 4 to 8 times with up to 3 kills per
# version; each fault install about 3 to 6 times, each start with 1 to 3 faults.
if [[ $mode == short ]]; then
  : "${kill_installs:=2}" "${fault_installs:=2}" "${nginx_installs:=1}"
else
  : "${kill_installs:=80}" "${fault_installs:=110}" "${nginx_installs:=8}"
fi

for tool in player/player tools/packtool tools/assetpack tools/codesign tools/cdnserver; do
  if [[ ! -x $build/$tool ]]; then
    echo "soak: $build/$tool is missing; build first (cmake --build $build)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kl-soak.XXXXXX")
cleanup() {
  # A tmpfs of the disk-full scenario may still be mounted after an interruption.
  if command -v findmnt >/dev/null; then
    findmnt -rn -o TARGET | grep -F "$work/" | sort -r | xargs -r -n1 umount -l 2>/dev/null || true
  fi
  if [[ $keep == 1 ]]; then echo "soak: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

if [[ $power == 1 ]]; then
  # The recorder is built here and preloaded into the player only: nothing links it.
  cc -O2 -Wall -shared -fPIC -fvisibility=hidden -o "$work/power_rec.so" "$here/power_rec.c" -ldl -lpthread
  # Fewer, smaller files than the kill soak: every state is written out and
  # installed again, and a small pack still gives thousands of cut points.
  [[ -z $files_given ]] && files=1000
  python3 "$here/soak_gen.py" "$build/tools" "$src/demo/packaged" "$work/content" --files "$files" --seed "$seed"
  if [[ $strace_check == 1 ]]; then
    # The recorder against strace on one install, with syncfs and with it failing.
    mkdir -p "$work/strace"
    for flag in "" --no-syncfs; do
      python3 "$here/power_strace_check.py" --build "$build" --content "$work/content" \
        --work "$work/strace" --recorder "$work/power_rec.so" $flag || exit 1
    done
    exit 0
  fi
  keep_arg=()
  [[ $keep == 1 ]] && keep_arg=(--keep)
  exec_rc=0
  python3 "$here/power_driver.py" --build "$build" --content "$work/content" --work "$work/run" \
    --recorder "$work/power_rec.so" --seed "$seed" --states "$states" --models "$models" \
    --syncfs "$syncfs" --jobs "$jobs" "${keep_arg[@]}" "${driver_args[@]}" || exec_rc=$?
  exit $exec_rc
fi

if [[ $jobs -le 1 ]]; then
  python3 "$here/soak_gen.py" "$build/tools" "$src/demo/packaged" "$work/content" --files "$files" --seed "$seed"
  exec_rc=0
  python3 "$here/soak_driver.py" --build "$build" --content "$work/content" --work "$work/run" \
    --seed "$seed" --scenarios "$scenarios" --kill-installs "$kill_installs" \
    --fault-installs "$fault_installs" --nginx-installs "$nginx_installs" "${driver_args[@]}" || exec_rc=$?
  exit $exec_rc
fi

# Parallel shards, each with its own content, servers and seed; the installs are
# shared out, the full-disk scenario runs in the first shard only.
share() { echo $(( ($1 + jobs - 1) / jobs )); }
pids=()
for ((j = 0; j < jobs; j++)); do
  sc=$scenarios
  [[ $j -gt 0 ]] && sc=$(echo "$sc" | tr , '\n' | grep -vx disk | paste -sd, -)
  [[ -z $sc ]] && continue
  (
    python3 "$here/soak_gen.py" "$build/tools" "$src/demo/packaged" "$work/content$j" --files "$files" \
      --seed $((seed + j)) >/dev/null
    python3 "$here/soak_driver.py" --build "$build" --content "$work/content$j" --work "$work/run$j" \
      --seed $((seed + j)) --scenarios "$sc" --kill-installs "$(share "$kill_installs")" \
      --fault-installs "$(share "$fault_installs")" --nginx-installs "$(share "$nginx_installs")" \
      "${driver_args[@]}"
  ) >"$work/shard$j.txt" 2>&1 &
  pids+=($!)
done
rc=0
for pid in "${pids[@]}"; do wait "$pid" || rc=1; done
for ((j = 0; j < jobs; j++)); do
  [[ -f $work/shard$j.txt ]] || continue
  echo "--- shard $j"
  grep -v '^soak [a-z]*: runs=' "$work/shard$j.txt" || true
done
cat "$work"/shard*.txt | python3 "$here/soak_driver.py" --sum || rc=1
exit $rc
