#!/usr/bin/env bash
# Builds the program pointed at a local stand-in service (http://127.0.0.1:47601),
# starts that service and runs the program in a throw-away home. Without a DISPLAY it
# runs in a private X session, waits for the page, saves $BUILD_DIR/screenshot.png and
# stops.
#   scripts/run.sh            (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${BUILD_DIR:-build}
port=47601
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target stashwell-e2e
if [ -n "${DISPLAY:-}" ]; then
  exec python3 tests/e2e/run_once.py "$build/stashwell-e2e" "$port"
fi
exec bash scripts/xsession.sh python3 tests/e2e/run_once.py "$build/stashwell-e2e" "$port" \
  --screenshot "$build/screenshot.png"
