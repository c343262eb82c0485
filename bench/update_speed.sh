#!/usr/bin/env bash
# Speed of the update path beside the plain tools, in one run: pack downloads against
# `curl -s -o`, releases against `tar -xf`, and the update's work per frame at 30 fps.
# usage: bench/update_speed.sh [--build DIR] [--runs N] [--files N] [--release-mib N]
#                              [--download-mib N] [--base-mib N] [--paced-mib N] [--keep]
#                              [--work DIR] [--no-journal]
# Sides are run alternately (A B A B ...) --runs times; set-up and `sync` stay outside the
# timing; ratios are of medians. Needs nginx, curl and tar. Prints one row per figure.
# --work: where the runs write (default: a folder in the build tree). The release pair is
# also run on a journaled ext4 file system, a loop-mounted image in /tmp (needs root;
# --no-journal skips it), twice: with the loop device doing direct I/O, so that what is
# written goes on to the disk as it would on a phone's storage, and, for information, with
# the image in the host's page cache, which keeps gigabytes that only the final sync sends
# on (there the sync pass measures the host's cache, not the journal).
# Free space is checked first (about 8.5 GiB at the defaults, and 7 GiB in /tmp for the
# journaled image); everything written is removed on every exit unless --keep.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(dirname "$here")/build
runs=5 files=20000 release_mib=1200 download_mib=1024 base_mib=1229 paced_mib=256 keep=0
work_parent="" journal=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift ;;
    --work) work_parent=$(cd "$2" && pwd); shift ;;
    --no-journal) journal=0 ;;
    --runs) runs=$2; shift ;;
    --files) files=$2; shift ;;
    --release-mib) release_mib=$2; shift ;;
    --download-mib) download_mib=$2; shift ;;
    --base-mib) base_mib=$2; shift ;;
    --paced-mib) paced_mib=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n 2,11p "$0"; exit 0 ;;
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
# At the most the work folder holds the pack and the archive of the release, the served
# packs, and a release's outputs of both sides with the held pack: five releases and the
# downloads, with a tenth to spare. Checked before anything is written.
need_mib=$(( (release_mib * 5 + download_mib + base_mib + paced_mib) * 11 / 10 ))
free_mib() { df -Pm "$1" | awk 'NR == 2 { print $4 }'; }
have_mib=$(free_mib "${work_parent:-$build}")
if (( have_mib < need_mib )); then
  echo "update_speed: needs $need_mib MiB free in ${work_parent:-$build}, has $have_mib MiB" \
       "(choose --work DIR elsewhere, or smaller --release-mib/--download-mib/--base-mib)" >&2
  exit 2
fi
work=$(mktemp -d "${work_parent:-$build}/update_speed.XXXXXX")
nginx_pid="" jmount="" jimage=""
cleanup() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  if [[ -n $jmount ]]; then umount "$jmount" 2>/dev/null || true; rmdir "$jmount" 2>/dev/null || true; fi
  [[ -n $jimage ]] && rm -f "$jimage"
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
aside_dir=$work  # on the file system of the outputs, so that moving them costs nothing
clear_out() {
  for p in "$@"; do [[ -e $p ]] && mv "$p" "$aside_dir/aside.$((aside++))"; done
  sync
}
drop_aside() { rm -rf "$aside_dir"/aside.*; sync; }
# Puts every run in the same memory: with the page cache left full by the runs before, each
# page a run writes is first reclaimed from the cache on its own thread, which made the same
# run take from 1.4 to 6 s. After a sync the bench's own files leave the cache (the rest of
# the machine's cache stays: it is not ours to drop), then the run's input is read back in
# (a phone reads a pack it has just downloaded from its cache too).
evict() {  # folders whose files leave the page cache
  python3 - "$@" <<'PY'
import os, sys
for top in sys.argv[1:]:
    for folder, _, names in os.walk(top):
        for n in names:
            try:
                fd = os.open(os.path.join(folder, n), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
            except OSError:
                continue
            try:
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)
PY
}
settle() {  # the inputs of the run that follows
  sync
  evict "$work" ${jwork:+"$jwork"}
  local f; for f in "$@"; do [[ -f $f ]] && cat "$f" >/dev/null; done
  tar --version >/dev/null; curl --version >/dev/null  # the tools' own files too
  return 0
}
place() {  # release|baserelease, persistent folder, pack: the download as held, settled
  "$drv" place "$@"
  settle "$2"/Res*/Temp*/*
}
ours() {  # row, then the driver's arguments
  local row=$1; shift
  local line; line=$("$drv" "$@") || { echo "update_speed: $row failed" >&2; exit 1; }
  echo "$row ours $line" >>"$results"
}
tool() {  # row, then the command: its wall time and its whole-process peak resident size
  local row=$1; shift
  local line; line=$(python3 - "$@" <<'PY'
import resource, subprocess, sys, time
t0 = time.perf_counter()
code = subprocess.run(sys.argv[1:]).returncode
seconds = time.perf_counter() - t0
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"seconds={seconds:.6f} peak_rss_kb={peak}")
sys.exit(code)
PY
) || { echo "update_speed: $row: $1 failed" >&2; exit 1; }
  echo "$row tool $line" >>"$results"
}

pair() {  # round, row, then "ours ARGS..." and "tool CMD..." as two functions run in turn
  local i=$1; shift
  if (( i % 2 )); then "$1"; "$2"; else "$2"; "$1"; fi
  drop_aside
}
dl_ours() { clear_out "$work/p_inc"; settle "$work/www/zip7.zab"; ours inc_download download "$work/p_inc" "$url/zip7.zab"; }
dl_tool() { clear_out "$work/curl.out"; settle "$work/www/zip7.zab"; tool inc_download curl -s -o "$work/curl.out" "$url/zip7.zab"; }
base_ours() { clear_out "$work/p_base"; settle "$work/www/firstzip7.zab"; ours base_download basedownload "$work/p_base" "$url/firstzip7.zab"; }
base_tool() { clear_out "$work/curl.out"; settle "$work/www/firstzip7.zab"; tool base_download curl -s -o "$work/curl.out" "$url/firstzip7.zab"; }
rel_ours() {
  clear_out "$work/p_rel" "$work/p_rel.cdn"
  place release "$work/p_rel" "$work/release.zab"
  ours release release "$work/p_rel" "$work/release.zab" "$files"
}
rel_tool() {
  clear_out "$work/untar"
  mkdir -p "$work/untar"
  settle "$work/release.tar"
  tool release tar -xf "$work/release.tar" -C "$work/untar"
}
# The same pair on a journaled ext4 file system (rows release_j, release_jb), in $jwork.
jrow=release_j
jrel_ours() {
  clear_out "$jwork/p_rel" "$jwork/p_rel.cdn"
  place release "$jwork/p_rel" "$jwork/release.zab"
  ours "$jrow" release "$jwork/p_rel" "$jwork/release.zab" "$files"
}
jrel_tool() {
  clear_out "$jwork/untar"
  mkdir -p "$jwork/untar"
  settle "$jwork/release.tar"
  tool "$jrow" tar -xf "$jwork/release.tar" -C "$jwork/untar"
}
# The chunks of a base download are the pack, chunk 0 closed by the block that reached 1 GiB.
check_base() {
  local c0 c1 size
  c0=$(echo "$work"/p_base/Res*/TempFirstZabFile/QelTempFirstZipAB7_0)
  c1=${c0%_0}_1
  size=$(stat -c %s "$c0")
  if (( size < 1073741824 || size >= 1073741824 + 2048000 )); then
    echo "update_speed: base download: chunk 0 holds $size bytes" >&2; exit 1
  fi
  cat "$c0" "$c1" | cmp -s - "$work/www/firstzip7.zab" ||
    { echo "update_speed: base download: the chunks differ from the pack" >&2; exit 1; }
  echo "base_check ours chunk0_over=$((size - 1073741824))" >>"$results"
}
# Alternate which side goes first, so that neither always follows the clean-up.
for i in $(seq "$runs"); do
  echo "update_speed: round $i of $runs" >&2
  pair "$i" dl_ours dl_tool
  if (( i == 1 )) && (( base_mib * 1048576 > 1073741824 )); then
    base_ours; check_base; base_tool; drop_aside
  else
    pair "$i" base_ours base_tool
  fi
  pair "$i" rel_ours rel_tool
done
# Journaled ext4: an image in /tmp, mounted through a loop device.
journal_note="not measured (--no-journal)"
if [[ $journal == 1 ]]; then
  journal_note="not measured: mounting a loop image needs root"
  if [[ $(id -u) == 0 ]]; then
    jimage=$(mktemp /tmp/kl_bench_ext4.XXXXXX)
    jmount=$(mktemp -d /tmp/kl_bench_mnt.XXXXXX)
    # Room for the pack, the archive, and two outputs and a held pack per side (the one
    # moved aside is dropped only after the pair).
    truncate -s $(( (release_mib * 10 + 2048) << 20 )) "$jimage"
    if mkfs.ext4 -q -F "$jimage" && mount -o loop "$jimage" "$jmount" 2>"$work/mount.err"; then
      journal_note=""
      jwork=$jmount
      jfree=$(free_mib "$jwork")
      if (( jfree < release_mib * 6 )); then
        echo "update_speed: the journaled image has $jfree MiB free, needs $((release_mib * 6))" >&2
        exit 2
      fi
      cp "$work/release.zab" "$work/release.tar" "$jwork/"
      sync
      aside_dir=$jwork
      jdev=$(findmnt -n -o SOURCE "$jmount")
      for mode in on off; do
        jrow=release_j; [[ $mode == off ]] && jrow=release_jb
        losetup --direct-io=$mode "$jdev" 2>>"$work/mount.err" || continue
        for i in $(seq "$runs"); do
          echo "update_speed: journaled ext4, direct I/O $mode, round $i of $runs" >&2
          pair "$i" jrel_ours jrel_tool
        done
      done
      aside_dir=$work
      rm -f "$jwork/release.zab" "$jwork/release.tar"
    else
      journal_note="not measured: $(head -c 200 "$work/mount.err" | tr '\n' ' ')"
      rmdir "$jmount"; jmount=""
    fi
  fi
fi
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
settle "$work/www/paced7.zab"
ours inc_download_paced download "$work/p_paced" "$url/paced7.zab" paced
drop_aside

# ---- the table ----------------------------------------------------------------
fs_note=$(df -T "$work" | awk 'NR == 2 { print $2 }')
if [[ $fs_note == ext4 ]]; then  # a journaled ext4 has a journal thread listed by device
  dev=$(basename "$(df "$work" | awk 'NR == 2 { print $1 }')")
  compgen -G "/proc/fs/jbd2/$dev-*" >/dev/null && fs_note="journaled ext4" || fs_note="ext4 without journal"
fi
python3 - "$results" "$files" "$release_mib" "$download_mib" "$base_mib" "$fs_note" "$journal_note" <<'EOF'
import statistics, sys
path, files, rel_mib, dl_mib, base_mib, fs_note, journal_note = sys.argv[1:8]
rows = {}
for line in open(path):
    parts = line.split()
    if len(parts) < 3: continue
    kv = dict(p.split("=", 1) for p in parts[2:])
    rows.setdefault((parts[0], parts[1]), []).append({k: float(v) for k, v in kv.items()})
def med(row, side, key="seconds"):
    v = [r[key] for r in rows.get((row, side), []) if key in r]
    return statistics.median(v) if v else float("nan")
def one(row):
    return rows.get((row, "ours"), [{}])[0]
print("| figure | ours | reference | ratio | goal |")
print("|---|---|---|---|---|")
def ratio(row, label, goal):
    a, b = med(row, "ours"), med(row, "tool")
    print(f"| {label} | {a:.2f} s | {b:.2f} s | {a / b:.2f}x | {goal} |")
ratio("inc_download", f"incremental pack download, {dl_mib} MiB, unthrottled, vs curl -s -o", "<= 1.05x")
ratio("base_download", f"base pack download, {base_mib} MiB in 1 GiB chunks, vs curl", "<= 1.0x")
if ("base_check", "ours") in rows:
    print(f"| base download: chunks joined equal the pack; chunk 0 closed "
          f"{one('base_check')['chunk0_over']:.0f} bytes past 1 GiB | ok | | | < 2048000 bytes past |")
ratio("release", f"release of {files} files / {rel_mib} MiB, unthrottled, vs tar -xf ({fs_note})", "<= 1.3x")
print(f"| of which after the last record: sync pass, pack set aside, version file "
      f"| {med('release', 'ours', 'tail_s'):.2f} s | | | |")
if ("release_j", "ours") in rows:
    ratio("release_j", "same on journaled ext4 (loop image in /tmp, direct I/O)", "<= 1.3x")
    print(f"| of which after the last record | {med('release_j', 'ours', 'tail_s'):.2f} s | | | |")
else:
    print(f"| same on journaled ext4 | {journal_note or 'not measured: the loop device refused direct I/O'} | | | <= 1.3x |")
if ("release_jb", "ours") in rows:
    ratio("release_jb", "information: the same image in the host's page cache", "")
    print(f"| of which after the last record (the host's cache sent on) "
          f"| {med('release_jb', 'ours', 'tail_s'):.2f} s | | | |")
print(f"| longest frame, unthrottled (median of runs): incremental download / base download / release "
      f"| {med('inc_download', 'ours', 'worst_ms'):.1f} / {med('base_download', 'ours', 'worst_ms'):.1f} / "
      f"{med('release', 'ours', 'worst_ms'):.1f} ms | | | |")
def frames(row, label, goal):
    r = one(row)
    print(f"| {label} | p50 {r.get('p50_ms', 0):.2f} / p99 {r.get('p99_ms', 0):.2f} / worst "
          f"{r.get('worst_ms', 0):.2f} ms, last {r.get('last_ms', 0):.2f} ms; {r.get('preempted', 0):.0f} "
          f"of {r.get('frames', 0):.0f} frames preempted, p99 of the others {r.get('own_p99_ms', 0):.2f} ms "
          f"| | | {goal} |")
frames("inc_release_paced", "update work per frame at 30 fps: incremental release (one record per frame)",
       "p99 <= 3 ms, worst <= 16 ms")
frames("base_release_paced", "base release (two records per frame)", "p99 <= 3 ms, worst <= 16 ms")
frames("inc_download_paced", "incremental download", "p99 <= 3 ms, worst <= 16 ms")
r = one("inc_download_paced")
rate = r.get("read_bytes", 0) / 2048000
print(f"| paced download: mean bytes per read at 30 fps | {r.get('read_bytes', 0):.0f} | 2048000 | "
      f"{rate:.2f} | >= 0.95 |")
# With a budget of B ms in a frame of 1000/30 ms, at most B / (1000/30) of the wall time goes
# to the release: at the unthrottled cost per record it takes the unthrottled time divided by
# that share (records spread over idle frames cost less, so it comes out somewhat below).
budget_ms, frame_ms = 4.0, 1000.0 / 30
b = one("release_budget")
un = med("release", "ours")
share = budget_ms / frame_ms
allowed = un / share
work_ms = b.get("work_s", 0) * 1000 / max(b.get("frames", 1), 1)
frames("release_budget", f"release of {files} files at 30 fps with mReleaseBudgetMs 4", "p99 <= 5 ms")
print(f"| budgeted release: wall time | {b.get('seconds', 0):.2f} s | {un:.2f} s unthrottled | "
      f"{b.get('seconds', 0) / un:.2f}x | <= 1.5x as first set; {budget_ms:.0f} ms of a {frame_ms:.1f} ms "
      f"frame is {share:.1%}, so about {1 / share:.1f}x is what the budget allows |")
print(f"| budgeted release against what the budget allows (unthrottled / {share:.1%}) | {b.get('seconds', 0):.2f} s | "
      f"{allowed:.2f} s | {b.get('seconds', 0) / allowed:.2f}x | <= 1.0x |")
print(f"| budgeted release: mean work per frame against the budget | {work_ms:.2f} ms | "
      f"{budget_ms:.0f} ms | {work_ms / budget_ms:.2f} | |")
def peak(row, side):
    return max((r.get("peak_rss_kb", 0) for r in rows.get((row, side), [])), default=0) / 1024
for row, label in [("inc_download", "incremental download"), ("base_download", "base download"),
                   ("release", "release"), ("release_j", "release, journaled ext4")]:
    if (row, "ours") in rows:
        print(f"| peak resident size of the whole process, {label}: ours / reference | "
              f"{peak(row, 'ours'):.0f} MiB | {peak(row, 'tool'):.0f} MiB | | |")
EOF
