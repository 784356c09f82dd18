#!/usr/bin/env bash
# Builds the benchmarks (Google Benchmark, release build in build-bench/) and runs each.
#   scripts/bench.sh [FILTER]   runs only benchmarks whose names match FILTER
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$(nproc)"
shopt -s nullglob
for b in build-bench/bench/bench_*; do
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="${1:-.}"
done
