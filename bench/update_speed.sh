#!/usr/bin/env bash
# Speed of the update path beside the plain tools, in one run: pack downloads against
# `curl -s -o`, releases against `tar -xf`, and the update's work per frame at 30 fps.
# usage: bench/update_speed.sh [--build DIR] [--runs N] [--files N] [--release-mib N]
#                              [--download-mib N] [--base-mib N] [--paced-mib N] [--keep]
# Sides are run alternately (A B A B ...) --runs times; set-up and `sync` stay outside the
# timing; ratios are of medians. Needs nginx, curl and tar. Prints one row per figure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(dirname "$here")/build
runs=5 files=20000 release_mib=1200 download_mib=1024 base_mib=1229 paced_mib=256 keep=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift ;;
    --runs) runs=$2; shift ;;
    --files) files=$2; shift ;;
    --release-mib) release_mib=$2; shift ;;
    --download-mib) download_mib=$2; shift ;;
    --base-mib) base_mib=$2; shift ;;
    --paced-mib) paced_mib=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n 2,7p "$0"; exit 0 ;;
    *) echo "update_speed: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
drv=$build/bench/bench_update_speed
packtool=$build/tools/packtool
for t in "$drv" "$packtool" /usr/sbin/nginx "$(command -v curl)" "$(command -v tar)"; do
  [[ -x $t ]] || { echo "update_speed: missing $t (build the bench_update_speed and packtool targets)" >&2; exit 2; }
done
# On the file system of the build (not a tmpfs), where the phone's storage is modelled.
work=$(mktemp -d "$build/update_speed.XXXXXX")
nginx_pid=""
cleanup() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [[ $keep == 1 ]] || rm -rf "$work"
}
trap cleanup EXIT
echo "update_speed: work folder $work, $runs runs per side" >&2

# ---- set-up -------------------------------------------------------------------
python3 - "$work/src" "$files" "$release_mib" <<'EOF'
import os, random, sys
root, count, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(42)
mean = mib * 1048576 // count
block = os.urandom(1 << 20)
for i in range(count):
    d = os.path.join(root, "d%d" % (i % 50), "e%d" % (i % 7))
    os.makedirs(d, exist_ok=True)
    n = rng.randint(1, 2 * mean)
    off = rng.randrange(0, len(block) - min(n, len(block)) + 1)
    with open(os.path.join(d, "f%d.bin" % i), "wb") as f:
        while n > 0:
            k = min(n, len(block) - off)
            f.write(block[off:off + k]); n -= k; off = 0
EOF
"$packtool" build "$work/src" "$work/release.zab" --version 7 >/dev/null
"$packtool" build "$work/src/d0" "$work/base_small.zab" --version 7 >/dev/null   # a few hundred records
"$packtool" build "$work/src/d1" "$work/inc_small.zab" --version 7 >/dev/null
small_records=$(find "$work/src/d0" -type f | wc -l)
inc_small_records=$(find "$work/src/d1" -type f | wc -l)
tar -cf "$work/release.tar" -C "$work/src" .
rm -rf "$work/src"  # the pack and the archive hold it; scratch space is shared
mkdir -p "$work/www" "$work/nginx/logs" "$work/nginx/tmp"
head -c $((download_mib << 20)) /dev/urandom >"$work/www/zip7.zab"
head -c $((base_mib << 20)) /dev/urandom >"$work/www/firstzip7.zab"
head -c $((paced_mib << 20)) /dev/urandom >"$work/www/paced7.zab"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx/nginx.conf" <<EOF
daemon off; master_process off; worker_processes 1;
error_log $work/nginx/logs/error.log; pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http { access_log off; client_body_temp_path $work/nginx/tmp; proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp; uwsgi_temp_path $work/nginx/tmp; scgi_temp_path $work/nginx/tmp;
  server { listen 127.0.0.1:$port; root $work/www; location / { } } }
EOF
/usr/sbin/nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/paced7.zab" -r 0-0 && break; sleep 0.1; done
url=http://127.0.0.1:$port

# ---- timed runs: every line goes to results as "<row> <side> key=value ..." ------------
results=$work/results
: >"$results"
aside=0
# Moves a side's output out of the way (deleting it would slow the next run's file
# creations) and syncs, outside the timing.
clear_out() {
  for p in "$@"; do [[ -e $p ]] && mv "$p" "$work/aside.$((aside++))"; done
  sync
}
drop_aside() { rm -rf "$work"/aside.*; sync; }
place() {  # release|baserelease, persistent folder, pack: the download as held, synced
  "$drv" place "$@"
  sync
}
ours() {  # row, then the driver's arguments
  local row=$1; shift
  local line; line=$("$drv" "$@") || { echo "update_speed: $row failed" >&2; exit 1; }
  echo "$row ours $line" >>"$results"
}
tool() {  # row, then the command
  local row=$1; shift
  local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N)
  echo "$row tool seconds=$(echo "$t1 - $t0" | bc)" >>"$results"
}

pair() {  # round, row, then "ours ARGS..." and "tool CMD..." as two functions run in turn
  local i=$1; shift
  if (( i % 2 )); then "$1"; "$2"; else "$2"; "$1"; fi
  drop_aside
}
dl_ours() { clear_out "$work/p_inc"; ours inc_download download "$work/p_inc" "$url/zip7.zab"; }
dl_tool() { clear_out "$work/curl.out"; tool inc_download curl -s -o "$work/curl.out" "$url/zip7.zab"; }
base_ours() { clear_out "$work/p_base"; ours base_download basedownload "$work/p_base" "$url/firstzip7.zab"; }
base_tool() { clear_out "$work/curl.out"; tool base_download curl -s -o "$work/curl.out" "$url/firstzip7.zab"; }
rel_ours() {
  clear_out "$work/p_rel" "$work/p_rel.cdn"
  place release "$work/p_rel" "$work/release.zab"
  ours release release "$work/p_rel" "$work/release.zab" "$files"
}
rel_tool() {
  clear_out "$work/untar"
  mkdir -p "$work/untar"
  tool release tar -xf "$work/release.tar" -C "$work/untar"
}
# Alternate which side goes first, so that neither always follows the clean-up.
for i in $(seq "$runs"); do
  echo "update_speed: round $i of $runs" >&2
  pair "$i" dl_ours dl_tool
  pair "$i" base_ours base_tool
  pair "$i" rel_ours rel_tool
done
# The paced rows: one run each is enough for the frame figures, the budgeted release is
# compared with the unthrottled one.
clear_out "$work/p_rel" "$work/p_rel.cdn"
place release "$work/p_rel" "$work/release.zab"
ours release_budget release "$work/p_rel" "$work/release.zab" "$files" paced 4
clear_out "$work/p_inc_small" "$work/p_inc_small.cdn"
place release "$work/p_inc_small" "$work/inc_small.zab"
ours inc_release_paced release "$work/p_inc_small" "$work/inc_small.zab" "$inc_small_records" paced 0
clear_out "$work/p_base_small" "$work/p_base_small.cdn"
place baserelease "$work/p_base_small" "$work/base_small.zab"
ours base_release_paced baserelease "$work/p_base_small" "$work/base_small.zab" "$small_records" paced 0
clear_out "$work/p_paced"
ours inc_download_paced download "$work/p_paced" "$url/paced7.zab" paced
drop_aside

# ---- the table ----------------------------------------------------------------
python3 - "$results" "$files" "$release_mib" "$download_mib" "$base_mib" <<'EOF'
import statistics, sys
path, files, rel_mib, dl_mib, base_mib = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
rows = {}
for line in open(path):
    parts = line.split()
    if len(parts) < 3: continue
    kv = dict(p.split("=", 1) for p in parts[2:])
    rows.setdefault((parts[0], parts[1]), []).append({k: float(v) for k, v in kv.items()})
def med(row, side, key="seconds"):
    v = [r[key] for r in rows.get((row, side), []) if key in r]
    return statistics.median(v) if v else float("nan")
def worst(row, key):
    return max((r[key] for r in rows.get((row, "ours"), [])), default=float("nan"))
print("| figure | ours | reference | ratio | goal |")
print("|---|---|---|---|---|")
def ratio(row, label, goal):
    a, b = med(row, "ours"), med(row, "tool")
    print(f"| {label} | {a:.2f} s | {b:.2f} s | {a / b:.2f}x | {goal} |")
ratio("inc_download", f"incremental pack download, {dl_mib} MiB, unthrottled, vs curl -s -o", "<= 1.05x")
ratio("base_download", f"base pack download, {base_mib} MiB in 1 GiB chunks, vs curl", "<= 1.0x")
ratio("release", f"release of {files} files / {rel_mib} MiB, unthrottled, vs tar -xf", "<= 1.3x")
def frames(row, label, goal):
    r = rows.get((row, "ours"), [{}])[0]
    print(f"| {label} | p50 {r.get('p50_ms', 0):.2f} / p99 {r.get('p99_ms', 0):.2f} / worst "
          f"{r.get('worst_ms', 0):.2f} ms, last {r.get('last_ms', 0):.2f} ms | | | {goal} |")
frames("inc_release_paced", "update work per frame at 30 fps: incremental release (one record per frame)", "p99 <= 3 ms, worst <= 16 ms")
frames("base_release_paced", "base release (two records per frame)", "p99 <= 3 ms, worst <= 16 ms")
frames("inc_download_paced", "incremental download", "p99 <= 3 ms, worst <= 16 ms")
r = rows.get(("inc_download_paced", "ours"), [{}])[0]
rate = r.get("read_bytes", 0) / 2048000
print(f"| paced download: mean bytes per read at 30 fps | {r.get('read_bytes', 0):.0f} | 2048000 | {rate:.2f} | >= 0.95 |")
b = rows.get(("release_budget", "ours"), [{}])[0]
un = med("release", "ours")
print(f"| release of {files} files at 30 fps with mReleaseBudgetMs 4 | {b.get('seconds', 0):.2f} s, p99 "
      f"{b.get('p99_ms', 0):.2f} ms | {un:.2f} s unthrottled | {b.get('seconds', 0) / un:.2f}x | <= 1.5x, p99 <= 5 ms |")
peak = max((r.get("peak_rss_kb", 0) for k, v in rows.items() if k[1] == "ours" for r in v), default=0)
print(f"| peak resident size of a run | {peak / 1024:.0f} MiB | | | |")
EOF
