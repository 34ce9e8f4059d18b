#!/bin/bash
# "gammu identify" through flcomm bridge against "gammu identify" on a
# simulated phone's port directly, in the same run: both phones simulated
# with the same profile, the runs alternated so that both see the same load.
# The bridge's phone sits in a private session with the connection manager
# and its comm server; the direct phone in a second private session, where
# no comm server holds its port.
#
# Usage: bench/bridge_gammu.sh [BIN_DIR] [RUNS]
#   BIN_DIR  folder of flcomm, ovConMan, ovCommX and flphonesim (default build/bin)
#   RUNS     runs of each (default 15)
# Prints each run's times, then the medians and the bridge's overhead; then
# the round trip of a single command both ways, to show how much of that
# overhead is the comm server's own pacing of every queued command (a
# request is served 10 ms after it reaches an idle queue, and an answer
# settles 5 ms before it is handed on), the same for every client.
set -euo pipefail

bin=${1:-build/bin}
runs=${2:-15}
command -v gammu >/dev/null || { echo "gammu is not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/fl-bridge-bench.XXXXXX)
mkdir -m 700 "$work/shared" "$work/direct"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  FERNLINK_HOME=$work/shared "$bin/flcomm" quit >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for a line matching $2 in file $1; prints it.
wait_line() {
  for _ in $(seq 600); do
    if grep -q "$2" "$1" 2>/dev/null; then
      grep -m1 "$2" "$1"
      return 0
    fi
    sleep 0.05
  done
  echo "no \"$2\" in $1: $(cat "$1")" >&2
  return 1
}

FERNLINK_HOME=$work/direct "$bin/flphonesim" --profile k800i-sms --com 5 >"$work/direct.out" 2>&1 &
pids+=($!)
FERNLINK_HOME=$work/shared "$bin/flphonesim" --profile k800i-sms --com 5 >"$work/shared.out" 2>&1 &
pids+=($!)
direct_pty=$(wait_line "$work/direct.out" READY | awk '{print $3}')
wait_line "$work/shared.out" READY >/dev/null
FERNLINK_HOME=$work/shared "$bin/flcomm" bridge --port 5 >"$work/bridge.out" 2>"$work/bridge.err" &
pids+=($!)
bridge_pty=$(wait_line "$work/bridge.out" /dev/)

printf '[gammu]\ndevice = %s\nconnection = at\n' "$direct_pty" >"$work/direct.rc"
printf '[gammu]\ndevice = %s\nconnection = at\n' "$bridge_pty" >"$work/bridge.rc"

run() {
  local start end
  start=$(date +%s.%N)
  if ! gammu -c "$1" identify >"$work/gammu.out" 2>&1; then
    echo "gammu identify on $1 failed: $(cat "$work/gammu.out")" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

direct=()
bridged=()
for i in $(seq "$runs"); do
  d=$(run "$work/direct.rc")
  b=$(run "$work/bridge.rc")
  direct+=("$d")
  bridged+=("$b")
  printf 'run %2d: direct %.3f s, bridge %.3f s\n' "$i" "$d" "$b"
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
md=$(median "${direct[@]}")
mb=$(median "${bridged[@]}")
awk -v d="$md" -v b="$mb" -v n="$runs" 'BEGIN {
  printf "gammu identify, %d runs each: median direct %.3f s, through the bridge %.3f s: %+.1f %%\n",
         n, d, b, (b - d) / d * 100
}'

# Median round trip of one short command written on a port, 50 times.
round_trip() {
  python3 - "$1" <<'PY'
import os, statistics, sys, termios, time, tty
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
attrs = termios.tcgetattr(fd)
attrs[4] = attrs[5] = termios.B115200
termios.tcsetattr(fd, termios.TCSANOW, attrs)
times = []
for _ in range(50):
    start = time.perf_counter()
    os.write(fd, b"AT+CGMI\r")
    got = b""
    while not got.endswith(b"OK\r\n"):
        got += os.read(fd, 4096)
    times.append((time.perf_counter() - start) * 1000)
print("%.2f" % statistics.median(times))
PY
}
rd=$(round_trip "$direct_pty")
rb=$(round_trip "$bridge_pty")
awk -v d="$rd" -v b="$rb" 'BEGIN {
  printf "one command (AT+CGMI), median of 50: direct %.2f ms, through the bridge %.2f ms;\n", d, b
  printf "beyond the comm server'"'"'s 15 ms pacing the bridge adds %.2f ms a command\n", b - d - 15
}'
