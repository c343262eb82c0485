#!/usr/bin/env bash
# The main job: builds the player and the demo content, then runs a fresh
# install of the demo game through its whole start-up path, against the demo
# CDN served by the player on a free loopback port, throttled to 256 KiB/s so
# that the download's progress can be watched.
#   ./run.sh            fresh install (the persistent folder out/persistent is emptied first)
#                       of the showcase game on a 1280 x 720 phone on mobile data, so that each
#                       pack's download is asked for; out/screens/ gets a picture of each
#                       dialog, of the scene "Main" once its world is drawn and of the game at the end
#   ./run.sh --warm     start again on the installed folder: nothing to download
#   ./run.sh --window   the same, drawn in a desktop window (needs a display; clicks are taps)
#   ./run.sh --render-demo out/render-demo.png   the render demo scene, written as PNG
#   ./run.sh --batch-demo out/batch-demo.png     10,000 batched cubes (--batch-mode raw|constant)
#   ./run.sh --terrain-demo out/terrain.png      the baked demo terrain with grass (--terrain-cache FILE)
#   ./run.sh --ui-demo, --callbacks-demo, --widget-demo   the player's scripted demos
# Other arguments go to the player (./run.sh --help lists them). Only a fresh install empties
# out/persistent and out/screens: --help and the demo modes leave an installed game installed.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/bootstrap.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target player MosselSDKProtocol demo demo_terrain >/dev/null

warm=0
# Help and the demo modes install nothing: they leave the installed game and its pictures alone.
other_mode=0
args=()
for a in "$@"; do
  if [[ "$a" == "--warm" ]]; then warm=1; else args+=("$a"); fi
  case "$a" in
    --help | -h | --render-demo | --batch-demo | --terrain-demo | --widget-png | --ui-demo | \
      --callbacks-demo | --widget-demo) other_mode=1 ;;
  esac
done
persistent=out/persistent
if [[ $warm -eq 0 && $other_mode -eq 0 ]]; then rm -rf "$persistent" "$persistent.run"; fi
mkdir -p "$persistent"
# The showcase's own screen and its pictures; the demo modes bring their own.
showcase=()
if [[ $other_mode -eq 0 ]]; then
  rm -rf out/screens
  showcase=(--device demo/devices/landscape_phone.json --screenshot out/screens)
fi

set +e
build/player/player --packaged build/demo/packaged --demo-cdn build/demo/cdn \
  --persistent "$persistent" --auto-ok 3 --seconds 120 --main-seconds 4 \
  --cdn-fault "prefix=/pack,throttle=262144" "${showcase[@]}" "${args[@]}"
code=$?
set -e
echo
if [[ $code -eq 0 && $warm -eq 0 && $other_mode -eq 0 ]]; then
  echo "Installed into $persistent. Run './run.sh --warm' to start again with nothing to download."
  echo "Pictures of the run in out/screens/."
fi
exit $code
