#!/usr/bin/env bash
# Builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh gui
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DAV_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
if [ -x build/release/GUI_2/Agrivue2 ]; then
  exec build/release/GUI_2/Agrivue2 "$@"
fi
echo "The screens are not built yet: the guidance and device layers (API/) are built and tested, but there is no program to run."
