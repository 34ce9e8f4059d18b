#!/usr/bin/env bash
# The status window of ovCommX during a real probe of a simulated phone and
# after it, into docs/screenshots/status-window-probing.png and
# status-window-idle.png (no display needed: Qt's offscreen platform).
# Usage: scripts/screenshot-status-window.sh [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target status_window_shots flphonesim -j 2
QT_QPA_PLATFORM=offscreen "$build/bin/status_window_shots" "$root/docs/screenshots"
