#!/usr/bin/env bash
# Builds the start-up probe and the bare web view (release, build-bench/) and compares
# their start-up in a private X session.
#   bench/startup/run_startup_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target stashwell-startup bare_webview
exec bash scripts/xsession.sh python3 bench/startup/startup_bench.py \
  build-bench/bench/startup/stashwell-startup build-bench/bench/startup/bare_webview 47602 "${1:-10}"
