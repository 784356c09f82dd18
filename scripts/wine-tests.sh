#!/usr/bin/env bash
# Cross-builds the Windows pieces with MinGW-w64 and runs their tests under Wine:
# the portable libraries' unit tests and the Windows services' own tests (label wine).
#   scripts/wine-tests.sh [build-dir]     (default build-mingw)
# STASHWELL_ONLY in the environment limits the configure as in the native build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-mingw}
jobs=$(nproc)

# A Wine prefix of our own inside the build folder; the first run creates it (~10 s).
mkdir -p "$dir"
export WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export CTEST_OUTPUT_ON_FAILURE=1

cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTASHWELL_BENCH=OFF \
  "-DSTASHWELL_ONLY=${STASHWELL_ONLY:-}" >/dev/null
cmake --build "$dir" -j "$jobs"

# One wine server for the whole run spares every test program its start-up.
wineboot -i >/dev/null 2>&1 </dev/null || true
wineserver -p 30 >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k || true' EXIT
ctest --test-dir "$dir" -j "$jobs" --timeout 120 -L 'unit|wine'
