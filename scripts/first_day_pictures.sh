#!/usr/bin/env bash
# Regenerates the README's "First day" pictures (docs/images/first_day_*.png)
# from the screens the end-to-end test writes at each step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh gui
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAV_SANITIZE=address >/dev/null
cmake --build build/asan --target EndToEnd_threads_tests
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$PWD/tests/Support/lsan_qt.supp" \
  AV_E2E_PICTURES="$pictures" build/asan/tests/EndToEnd_threads_tests
mkdir -p docs/images
cp "$pictures/15_job_selection.png" docs/images/first_day_job_selection.png
cp "$pictures/07_machine_setup.png" docs/images/first_day_machine_setup.png
cp "$pictures/12_run_screen_with_coverage.png" docs/images/first_day_run_screen.png
echo "docs/images/first_day_{job_selection,machine_setup,run_screen}.png written"
