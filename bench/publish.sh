#!/usr/bin/env bash
# Publishing a large release: `publish build` against `tar -cf` of the same tree.
#
#   bench/publish.sh [BUILD_DIR] [FILES] [MEGABYTES]      defaults: build 20000 1200
#
# Generates a game whose base version has FILES files (MEGABYTES in all, sizes
# spread from a few hundred bytes to a few megabytes) and a second version with
# 1% of the files rewritten, then, with both trees in the page cache:
#   1. tar -cf of the second version's tree (the reference),
#   2. a full publish of versions 1 and 2 (base pack + incremental pack),
#   3. the same publish again with nothing changed.
# Prints each wall time and the two ratios beside their goals (full build at most
# 1.5 x tar; an unchanged re-publish at most 0.2 x the full build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
files=${2:-20000}
megabytes=${3:-1200}
publish=$build/tools/publish
codesign=$build/tools/codesign
for f in "$publish" "$codesign"; do
  [[ -x "$f" ]] || { echo "publish bench: $f is missing; build the targets publish and codesign" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kl_publish_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "generating $files files, $megabytes MB, in $work"
python3 - "$work" "$files" "$megabytes" <<'EOF'
import os, random, sys, json
work, files, megabytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
# Log-uniform sizes, scaled so that they add up to the total.
raw = [2 ** rng.uniform(8, 22) for _ in range(files)]
scale = megabytes * 1048576 / sum(raw)
sizes = [max(1, int(s * scale)) for s in raw]
block = os.urandom(8 << 20)
def content(i, size, salt):
    start = (i * 7919 + salt) % (len(block) - 1)
    out = bytearray()
    while len(out) < size:
        out += block[start:start + size - len(out)]
        start = 0
    return bytes(out)
names = ["res/d%02d/e%02d/f%05d.bin" % (i % 50, (i // 50) % 40, i) for i in range(files)]
for i, (name, size) in enumerate(zip(names, sizes)):
    path = os.path.join(work, "v1", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content(i, size, 0))
# Version 2: the same tree (hard links keep the disk use down; the tool reads every
# path of both versions either way) with 1% of the files rewritten.
for i, name in enumerate(names):
    src, dst = os.path.join(work, "v1", name), os.path.join(work, "v2", name)
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    if i % 100 == 37:
        with open(dst, "wb") as f:
            f.write(content(i, sizes[i], 1))
    else:
        os.link(src, dst)
modules = ["GameProtocols", "GameUtils", "GameTable", "DataModels", "GameLogic"]
meta = {n: n for n in ["kestrel.launcher", "lua.core", "engine.assetpackage", "engine.core",
                       "lua.base", "json", "kestrel.scene", "kestrel.render", "kestrel.ui",
                       "kestrel.terrain", "kestrel.data", "kestrel.quality",
                       "kestrel.platform"]}
for v in ("v1", "v2"):
    os.makedirs(os.path.join(work, v, "code"), exist_ok=True)
    for m in modules:
        with open(os.path.join(work, v, "code", m + ".lua"), "w") as f:
            f.write("%s = { release = %r }\n" % (m, v))
    with open(os.path.join(work, v, "code", "metadata.json"), "w") as f:
        json.dump(meta, f)
desc = {
  "app_versions": ["1.0.0"], "cdn": ["https://cdn.example.com/game/"],
  "release_roots": ["https://cdn.example.com/game/"],
  "versions": [{"version": 1, "folder": "v1"}, {"version": 2, "folder": "v2"}],
  "config": {"log": True, "log_error": True, "low_device_quit": False, "fps": False,
             "sdk": True, "gm": False, "game_frame_rate": 30},
  "quality": {"HighScreenHeight": 1920},
}
with open(os.path.join(work, "release.json"), "w") as f:
    json.dump(desc, f)
EOF
"$codesign" keygen --private "$work/key.pem" --public "$work/key.pub" >/dev/null

# Both trees into the page cache, so that every run reads from memory alike.
find "$work/v1" "$work/v2" -type f -exec cat {} + >/dev/null
sync

seconds() { date +%s.%N; }
t0=$(seconds)
tar -cf "$work/reference.tar" -C "$work" v2
t1=$(seconds)
rm -f "$work/reference.tar"
sync
t2=$(seconds)
"$publish" build "$work/release.json" --out "$work/cdn" --packaged "$work/pkg" --key "$work/key.pem" >"$work/full.log" 2>&1
t3=$(seconds)
sync
t4=$(seconds)
"$publish" build "$work/release.json" --out "$work/cdn" --packaged "$work/pkg" --key "$work/key.pem" >"$work/again.log" 2>&1
t5=$(seconds)
"$publish" verify "$work/cdn" --packaged "$work/pkg" >"$work/verify.log" || { cat "$work/verify.log"; exit 1; }

python3 - "$t0" "$t1" "$t2" "$t3" "$t4" "$t5" <<'EOF'
import sys
t = [float(x) for x in sys.argv[1:]]
tar, full, again = t[1] - t[0], t[3] - t[2], t[5] - t[4]
print("tar -cf (reference)         %7.2f s" % tar)
print("publish build, full         %7.2f s   %.2f x tar      (goal <= 1.5)" % (full, full / tar))
print("publish build, unchanged    %7.2f s   %.2f x full     (goal <= 0.2)" % (again, again / full))
EOF
tail -1 "$work/full.log"
tail -1 "$work/again.log"
