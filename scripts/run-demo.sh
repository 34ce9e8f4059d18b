#!/usr/bin/env bash
# The main job. Until more of the system exists it shows the registry tool
# working on a demo key in a private session.
set -euo pipefail
bin=${1:?usage: run-demo.sh BIN_DIR}
export FERNLINK_HOME=${FERNLINK_HOME:-$(mktemp -d /tmp/fernlink-demo-XXXXXX)}
echo "Session state in $FERNLINK_HOME"
"$bin/flreg" add 'HKCU\Software\Orvale\CommServer' Demo 'hello from Fernlink'
"$bin/flreg" query 'HKCU\Software\Orvale\CommServer'
