#!/bin/bash
# Throughput of one phone shared by many clients, as users see it: CLIENTS
# programs at once keep running "flcomm send COMn" with BATCH tagged commands
# each (AT+TAG=c<client>-<n>, answered "+TAG: c<client>-<n>" by the tagger
# profile) for SECONDS. Every answer is checked: no run refused, no answer
# given to another client or out of order. Runs in a private FERNLINK_HOME.
#
# Usage: bench/shared_port_throughput.sh [BIN_DIR] [CLIENTS] [SECONDS] [BATCH]
#   BIN_DIR  folder of flcomm, ovCommX and flphonesim (default build/bin)
#   CLIENTS  programs at once (default 8)
#   SECONDS  how long each keeps starting runs (default 60)
#   BATCH    commands per flcomm run (default 25)
# Prints the commands answered, per second in all and per client, and the
# number of flcomm runs; exits 1 at the first wrong answer or failed run.
set -euo pipefail

bin=${1:-build/bin}
clients=${2:-8}
seconds=${3:-60}
batch=${4:-25}

home=$(mktemp -d /tmp/fl-shared-bench.XXXXXX)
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

"$bin/flphonesim" --profile tagger >"$home/sim.out" 2>&1 &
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

# One client: runs flcomm send until the time is up; checks each run's
# output line by line against what its own commands must get.
client() {
  local c=$1 end=$2 n=0 runs=0
  while (($(date +%s) < end)); do
    local cmds=() expected=""
    for ((i = 0; i < batch; i++, n++)); do
      cmds+=("AT+TAG=c$c-$n")
      expected+="AT+TAG=c$c-$n"$'\n'"+TAG: c$c-$n"$'\n'"OK"$'\n'
    done
    local out
    if ! out=$("$bin/flcomm" send "$port" "${cmds[@]}" 2>"$home/err.$c"); then
      echo "client $c: flcomm send failed: $(cat "$home/err.$c")" >&2
      return 1
    fi
    if [[ "$out"$'\n' != "$expected" ]]; then
      echo "client $c: wrong answers in run $runs" >&2
      diff <(printf '%s' "$expected") <(printf '%s\n' "$out") | head -20 >&2
      return 1
    fi
    runs=$((runs + 1))
  done
  echo "$n $runs" >"$home/count.$c"
}

start=$(date +%s.%N)
end=$(($(date +%s) + seconds))
pids=()
for c in $(seq "$clients"); do
  client "$c" "$end" &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
stop=$(date +%s.%N)
if ((failed)); then exit 1; fi

total=0 runs=0
for c in $(seq "$clients"); do
  read -r n r <"$home/count.$c"
  total=$((total + n))
  runs=$((runs + r))
done
echo "$total $runs $start $stop" | awk -v clients="$clients" '{
  t = $4 - $3
  printf "%d clients on one port for %.1f s: %d commands answered in %d flcomm runs, none refused or misrouted\n",
         clients, t, $1, $2
  printf "throughput: %.1f commands/s in all, %.1f per client\n", $1 / t, $1 / t / clients
}'
