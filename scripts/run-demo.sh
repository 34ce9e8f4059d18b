#!/usr/bin/env bash
# The main job: start the connection manager, which finds the phones on the
# machine's serial, USB, infrared and Bluetooth ports, and print the phone
# table as it fills and changes until Ctrl+C. When no real phone answers at
# the first probe, a simulated Sony Ericsson K800i on a USB-kind port stands
# in. Ctrl+C ends everything this script started and leaves no process,
# socket or shared-memory object behind.
set -uo pipefail
bin=${1:?usage: run-demo.sh BIN_DIR}
own_home=""
if [ -z "${FERNLINK_HOME:-}" ]; then
  own_home=$(mktemp -d /tmp/fernlink-demo-XXXXXX)
  export FERNLINK_HOME=$own_home
fi
echo "Session state in $FERNLINK_HOME"

manager_pid="" watch_pid="" sim_pid=""
session_pids() {  # our session's programs, by the FERNLINK_HOME in their environment
  for p in $(pgrep -x 'ovConMan|ovCommX' 2>/dev/null); do
    tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qx "FERNLINK_HOME=$FERNLINK_HOME" && echo "$p"
  done
}
cleanup() {
  trap - INT TERM EXIT
  echo
  echo "== Ending"
  [ -n "$watch_pid" ] && kill -INT "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null
  "$bin/flcomm" quit >/dev/null 2>&1
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  # The manager ends at once; its comm servers follow within a few seconds.
  for _ in $(seq 100); do [ -z "$(session_pids)" ] && break; sleep 0.1; done
  left=$(session_pids)
  if [ -n "$left" ]; then
    echo "Still running after 10 s, ended by force: $left" >&2
    kill $left 2>/dev/null
  fi
  [ -n "$manager_pid" ] && wait "$manager_pid" 2>/dev/null
  shm_left=$(ls /dev/shm 2>/dev/null | grep -c "^fl-$(cat "$FERNLINK_HOME/run/session" 2>/dev/null)-" || true)
  [ "$shm_left" != 0 ] && echo "$shm_left shared-memory objects were left behind" >&2
  [ -n "$own_home" ] && rm -rf "$own_home"
  echo "Done."
  exit 0
}
trap cleanup INT TERM EXIT

echo "== Starting the connection manager"
"$bin/ovConMan" &
manager_pid=$!

echo "== Phone table (every change as it happens; Ctrl+C ends)"
"$bin/flcomm" watch &
watch_pid=$!

# The first probe of every port: give the manager's comm servers their time
# to try each baud rate, then stand in a simulated phone if none answered.
found=""
for _ in $(seq 10); do
  sleep 1
  found=$("$bin/flcomm" list 2>/dev/null | awk -F'|' '$2 != ""' | head -1)
  [ -n "$found" ] && break
done
if [ -z "$found" ]; then
  echo "== No real phone answered; starting a simulated K800i on a USB-kind port"
  simlog="$FERNLINK_HOME/flphonesim.out"
  "$bin/flphonesim" --profile k800i --kind usb >"$simlog" 2>&1 &
  sim_pid=$!
fi
wait "$watch_pid"
