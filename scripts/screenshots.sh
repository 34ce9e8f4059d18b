#!/usr/bin/env bash
# Renders the windows and controls that exist into docs/screenshots/ (no
# display needed). Usage: scripts/screenshots.sh [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target ov3snapshots ov3gallery -j "$(nproc)"
mkdir -p "$out"
"$build/bin/ov3snapshots" "$out"
"$build/bin/ov3gallery" --screenshot "$out/ov3-gallery.png"
# Every window with a script of its own (status window, ...).
for script in "$root"/scripts/screenshot-*.sh; do
  "$script" "$build"
done
