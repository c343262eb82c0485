#!/usr/bin/env bash
# The main job: builds the player and runs it against the bundled demo content.
# Extra arguments go to the player (see README.md for its options).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/bootstrap.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target player
exec build/player/player --frames 120 "$@"
