#!/usr/bin/env bash
# The main job: find the machine's serial ports, probe each one for a phone
# through the comm server, and talk to the first phone found. When no real
# phone answers, a simulated Sony Ericsson K800i on a pseudo-terminal stands
# in for it.
set -euo pipefail
bin=${1:?usage: run-demo.sh BIN_DIR}
export FERNLINK_HOME=${FERNLINK_HOME:-$(mktemp -d /tmp/fernlink-demo-XXXXXX)}
echo "Session state in $FERNLINK_HOME"

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; true; }
trap cleanup EXIT

echo "== Serial ports on this machine"
ports=$("$bin/flcomm" ports || true)
echo "${ports:-(none)}"

phone=""
for port in $(printf '%s\n' "$ports" | awk -F'\t' '$2 != "serial" {print $1}'); do
  echo "== Probing $port"
  if line=$("$bin/flcomm" probe "$port" --timeout 20); then
    phone=$port; echo "$line"; break
  fi
done

if [ -z "$phone" ]; then
  echo "== No real phone answered; starting a simulated K800i"
  simlog="$FERNLINK_HOME/flphonesim.out"
  "$bin/flphonesim" --profile k800i >"$simlog" &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^READY' "$simlog" && break; sleep 0.1; done
  read -r ready phone _ <"$simlog" || true
  [ "${ready:-}" = READY ] || { echo "The phone simulator did not start; see $simlog" >&2; exit 1; }
  echo "== Probing $phone"
  "$bin/flcomm" probe "$phone" --timeout 20
fi

echo "== Asking $phone who it is"
"$bin/flcomm" send "$phone" 'AT+CGMI' 'AT+CGMM' 'AT+CGSN'
