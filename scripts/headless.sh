#!/usr/bin/env bash
# Builds the program without screens and runs a recorded GPS file through it:
#   scripts/headless.sh [--data-root DIR] [--job NAME | --new-job] [--rig NAME]
#                       [--pace real|fast] [--application on|off] [-s] FILE
# Arguments go to agrivue2-headless unchanged (paths are taken from the
# folder it is called in).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
"$repo/scripts/deps.sh" gui
cmake -S "$repo" -B "$repo/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAV_BUILD_TESTS=OFF >/dev/null
cmake --build "$repo/build/release" -j "$(nproc)" --target agrivue2-headless
exec "$repo/build/release/Headless/agrivue2-headless" "$@"
