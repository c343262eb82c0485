#!/usr/bin/env bash
# The showcase's frame at 1280 x 720 on two software-rasteriser threads, split into
# game logic, UI, terrain and effects (player/frame_profile.h).
#
#   bench/showcase_frame.sh [BUILD_DIR] [FRAMES]      defaults: build 60
#
# Installs the demo content into a scratch folder with the real player, lets the
# showcase run, then times FRAMES frames with everything on (the reference) and
# FRAMES with each of the terrain and the effects switched off, and prints what each
# part costs beside the full frame; the game logic and the UI are timed where they run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
frames=${2:-60}
for f in "$build/player/player" "$build/demo/cdn" "$build/terrain/demo.ktrn"; do
  [[ -e "$f" ]] || { echo "showcase bench: $f is missing; build player, demo and demo_terrain" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kl_showcase_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

LP_NUM_THREADS=2 "$build/player/player" --packaged "$build/demo/packaged" \
  --demo-cdn "$build/demo/cdn" --persistent "$work/persistent" \
  --device "$root/demo/devices/landscape_phone.json" --auto-ok 3 --unthrottled \
  --main-seconds 0 --seconds 600 --frame-profile "$frames" >"$work/out" 2>&1 ||
  { cat "$work/out" >&2; exit 1; }
echo "showcase frame, 1280 x 720, LP_NUM_THREADS=2, at least $frames frames a part"
grep '^\[profile\]' "$work/out"
