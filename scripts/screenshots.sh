#!/usr/bin/env bash
# Renders the windows and controls that exist into docs/screenshots/ (no
# display needed). Usage: scripts/screenshots.sh [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target ov3snapshots -j "$(nproc)"
"$build/bin/ov3snapshots" "$root/docs/screenshots"
