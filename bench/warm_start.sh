#!/usr/bin/env bash
# Warm start: from process start to "GameMain"."Init", against the CDN on
# loopback (build/tools/cdnserver), with nothing to download.
#
#   bench/warm_start.sh [BUILD_DIR] [RUNS]      defaults: build 10
#
# Installs the demo game three times into a scratch persistent folder (for
# comparison), then starts the player RUNS times on the installed folder,
# unthrottled, and three times more at the target frame rate.
# For each run it takes the wall time from the moment the process is started to
# the moment the player reports that "GameMain" has started, and the player's
# own figures: the frame the game started in and the seconds since the engine
# started. The fixed waits of the flow are printed beside them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-10}
player=$build/player/player
cdnserver=$build/tools/cdnserver
for f in "$player" "$cdnserver" "$build/demo/cdn" "$build/demo/packaged"; do
  [[ -e "$f" ]] || { echo "warm_start: $f is missing; build the targets player, cdnserver and demo" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kl_warm_start.XXXXXX")
server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The server reads its folder on every request, so it can start before the
# content that has to name its address is written.
mkdir -p "$work/cdn"
"$cdnserver" --root "$work/cdn" --port-file "$work/port" --quiet >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
[[ -s "$work/port" ]] || { echo "warm_start: the CDN server did not start" >&2; exit 1; }
address="http://127.0.0.1:$(cat "$work/port")/"
cp -r "$build/demo/cdn/." "$work/cdn/"
cp -r "$build/demo/packaged" "$work/packaged"
find "$work/cdn" "$work/packaged" \( -name '*.json' -o -name '*.dis' \) -exec sed -i "s#@CDN@#$address#g" {} +

common=(--packaged "$work/packaged" --persistent "$work/persistent" --seconds 60 --main-seconds 0.01)
now_ns() { date +%s%N; }

# One start: prints "wall_ms frame engine_s".
measure() {
  local start line="" at=0
  start=$(now_ns)
  while IFS= read -r l; do
    if [[ -z "$line" && "$l" == "[player] GameMain started in frame "* ]]; then
      at=$(now_ns)
      line=$l
    fi
  done < <("$player" "${common[@]}" "$@" 2>/dev/null)
  [[ -n "$line" ]] || { echo "warm_start: GameMain did not start" >&2; exit 1; }
  # "[player] GameMain started in frame F after S s"
  local frame seconds
  frame=$(awk '{print $6}' <<<"$line")
  seconds=$(awk '{print $8}' <<<"$line")
  echo "$(( (at - start) / 1000 )) $frame $seconds" | awk '{printf "%.1f %d %.3f\n", $1 / 1000, $2, $3}'
}

summary() {
  sort -n | awk '
    { wall[NR] = $1; frames[NR] = $2; engine[NR] = $3; sw += $1; sf += $2; se += $3 }
    END {
      n = NR; mid = int((n + 1) / 2)
      printf "  wall to GameMain.Init: median %.1f ms, min %.1f ms, max %.1f ms, mean %.1f ms (%d runs)\n",
             wall[mid], wall[1], wall[n], sw / n, n
      printf "  engine time at Init:   mean %.3f s;  frames at Init: mean %.0f\n", se / n, sf / n
    }'
}

# Fresh installs first (each into an emptied persistent folder); the last one
# stays for the warm starts.
echo "fresh install, unthrottled, 3 runs:"
for _ in 1 2 3; do rm -rf "$work/persistent"; measure --unthrottled; done >"$work/fresh.txt"
summary <"$work/fresh.txt"
echo "warm start, unthrottled, ${runs} runs (CDN on $address):"
for _ in $(seq "$runs"); do measure --unthrottled; done >"$work/unthrottled.txt"
summary <"$work/unthrottled.txt"
echo "warm start at the target frame rate (30 fps), 3 runs:"
for _ in 1 2 3; do measure; done >"$work/throttled.txt"
summary <"$work/throttled.txt"
cat <<'EOF'
fixed waits on the warm path:
  0.100 s before the one configuration attempt (no failure, so no retry)
  frame waits: the frames counted at 30 fps above (one frame end before the configuration
  attempt, one in the app check, one in the hand-over to "Main", those of the launch sequence
  and of the two version checks, and the frames spent waiting on the SDK and the server);
  unthrottled a frame takes microseconds, so frame waits cost next to nothing
a fresh install adds 0.5 s before each pack is released (two packs: 1.0 s)
EOF
