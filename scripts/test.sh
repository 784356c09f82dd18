#!/usr/bin/env bash
# Builds everything and runs every test: the native build (unit, conformance and
# end-to-end tests under a private X session), the same tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency tests under
# ThreadSanitizer, the Windows build under Wine, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

started=$SECONDS
step() { printf '\n== %s  (%ds so far)\n' "$*" $((SECONDS - started)); }

step "native build (build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
step "native tests"
# Tests that show windows share one X session and run one at a time, so none of them
# finds another's window; the rest run in parallel.
bash scripts/xsession.sh ctest --test-dir build -j "$jobs" --timeout 300 -LE e2e
bash scripts/xsession.sh ctest --test-dir build --timeout 300 -L e2e

step "AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSTASHWELL_SANITIZE=ON -DSTASHWELL_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/xsession.sh ctest --test-dir build-asan -j "$jobs" --timeout 300 -L unit
# The real program under a flood of page requests, with the sanitizers watching.
bash scripts/xsession.sh ctest --test-dir build-asan --timeout 600 -L flood

step "ThreadSanitizer build (build-tsan/)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTASHWELL_TSAN=ON -DSTASHWELL_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j "$jobs" --timeout 300 -L tsan --no-tests=ignore

step "Windows build under Wine (build-mingw/)"
bash scripts/wine-tests.sh

step "fuzz targets, a short bounded run each (build-fuzz/)"
bash scripts/fuzz.sh 10
step "all passed"
