#!/usr/bin/env bash
# The phones window of ovConMan over sample phones, in English and German:
# phones page (normal and detail view), settings page, both menus and the
# message box, into docs/screenshots/phones-*.png (no display needed: Qt's
# offscreen platform).
# Usage: scripts/screenshot-phones-window.sh [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target phoneswindowshots -j 2
QT_QPA_PLATFORM=offscreen "$build/bin/phoneswindowshots" "$root/docs/screenshots"
