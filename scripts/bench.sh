#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them all (or those given).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh gui
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DAV_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
benches=("$@")
if [ ${#benches[@]} -eq 0 ]; then
  for b in build/release/bench/*_bench; do benches+=("$(basename "$b")"); done
fi
for b in "${benches[@]}"; do
  echo "== $b"
  "build/release/bench/$b"
done
