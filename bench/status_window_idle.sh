#!/bin/bash
# Idle cost of ovCommX with its status windows drawn on a real X server: a
# private Xvfb (on a display number it picks itself), a simulated phone on
# an open port, and the process's CPU time over a stretch of wall time, read
# from /proc/PID/stat by the driver (bench/status_window_idle.cpp). Target:
# below 1 % of one core.
#
# Usage: bench/status_window_idle.sh [BIN_DIR] [SECONDS]
#   BIN_DIR  folder of status_window_idle, ovCommX and flphonesim (default build/bin)
#   SECONDS  length of the measurement (default 30)
set -euo pipefail

bin=${1:-build/bin}
seconds=${2:-30}

tmp=$(mktemp -d /tmp/fl-idle-bench.XXXXXX)
xvfb_pid=
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

# Xvfb picks a free display and writes its number to descriptor 3.
mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/displayfd" 2>/dev/null &
xvfb_pid=$!
read -r -t 30 number <"$tmp/displayfd" || { echo "Xvfb did not start" >&2; exit 1; }

DISPLAY=:$number FL_BIN_DIR=$bin "$bin/status_window_idle" "$seconds"
