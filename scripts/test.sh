#!/usr/bin/env bash
# Builds and runs every test:
#  1. the whole tree under AddressSanitizer + UndefinedBehaviorSanitizer, all
#     tests (benchmarks and tools are built there too, so they always compile);
#  2. the tests labelled "threads" and the first-day test ("e2e") again under
#     ThreadSanitizer.
# Both trees build the layers as shared libraries (AV_SHARED_LIBS): with one
# static copy per test program the ASan tree alone took about 35 GB of disk.
# Both treat warnings as errors (AV_WERROR): a new warning fails the run.
# Set AV_SKIP_TSAN=1 to run only the first. AV_RERUN_FAILED=1 (landing on a
# loaded machine) runs the failed tests of a stage once more before failing;
# what passed only then is listed in build/flaky_tests.log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh gui
jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

run_stage() {
  local dir=$1; shift
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "$@" && return 0
  [ "${AV_RERUN_FAILED:-0}" = "1" ] || return 1
  echo "== Rerunning the failed tests of $dir once"
  cp "$dir/Testing/Temporary/LastTestsFailed.log" build/last_failed.log 2>/dev/null || true
  ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 600 || return 1
  { date; cat build/last_failed.log 2>/dev/null; } >> build/flaky_tests.log
}

echo "== ASan+UBSan build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAV_SANITIZE=address -DAV_SHARED_LIBS=ON -DAV_WERROR=ON >/dev/null
cmake --build build/asan -j "$jobs"
echo "== ASan+UBSan tests"
run_stage build/asan
echo "== Screen tour (PNGs in build/tour)"
QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$PWD/tests/Support/lsan_qt.supp" \
  build/asan/GUI_2/Tour/screen_tour build/tour

if [ "${AV_SKIP_TSAN:-0}" != "1" ]; then
  echo "== TSan build (threading tests)"
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAV_SANITIZE=thread \
        -DAV_THREADS_TESTS_ONLY=ON -DAV_SHARED_LIBS=ON -DAV_WERROR=ON >/dev/null
  cmake --build build/tsan -j "$jobs"
  echo "== TSan tests (threads, e2e)"
  run_stage build/tsan -L 'threads|e2e'
fi
