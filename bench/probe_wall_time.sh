#!/bin/bash
# Wall time of a whole "flcomm probe COMn" against a simulated phone, as a
# user sees it: from the start of flcomm until it returned (the port given
# back and the comm server gone). Runs in a private FERNLINK_HOME.
#
# Usage: bench/probe_wall_time.sh [BIN_DIR] [RUNS] [PROFILE] [DELAY_MS]
#   BIN_DIR   folder of flcomm, ovCommX and flphonesim (default build/bin)
#   RUNS      number of probes (default 20)
#   PROFILE   flphonesim profile (default k800i)
#   DELAY_MS  the phone's delay before each answer (default 5)
# Prints each run's time, then the minimum, median and maximum in seconds.
set -euo pipefail

bin=${1:-build/bin}
runs=${2:-20}
profile=${3:-k800i}
delay=${4:-5}

home=$(mktemp -d /tmp/fl-probe-bench.XXXXXX)
sim_pid=
cleanup() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT
export FERNLINK_HOME=$home

"$bin/flphonesim" --profile "$profile" --delay "$delay" >"$home/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q READY "$home/sim.out" 2>/dev/null && break
  sleep 0.05
done
port=$(awk '/READY/ {print $2}' "$home/sim.out")
if [[ -z "$port" ]]; then
  echo "flphonesim did not start: $(cat "$home/sim.out")" >&2
  exit 1
fi

times=()
for i in $(seq "$runs"); do
  start=$(date +%s.%N)
  if ! out=$("$bin/flcomm" probe "$port"); then
    echo "run $i: flcomm probe failed" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  times+=("$t")
  printf 'run %2d: %.3f s  %s\n' "$i" "$t" "$out"
done

printf '%s\n' "${times[@]}" | sort -n | awk -v profile="$profile" -v delay="$delay" '
  { v[NR] = $1 }
  END {
    median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "flcomm probe on %s (%d ms answers), %d runs: min %.3f s, median %.3f s, max %.3f s\n",
           profile, delay, NR, v[1], median, v[NR]
  }'
