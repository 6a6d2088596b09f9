#!/usr/bin/env bash
# Builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
# First, so the X server the hint below names is there on a fresh machine.
scripts/deps.sh gui
# The screens need a display; without one Qt would abort.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'HINT'
No display: set DISPLAY or WAYLAND_DISPLAY, or run
  xvfb-run -a scripts/run.sh
or, for a headless run without a window,
  QT_QPA_PLATFORM=offscreen scripts/run.sh
HINT
  exit 2
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DAV_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
exec build/release/GUI_2/Agrivue2 "$@"
