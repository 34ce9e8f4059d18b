#!/usr/bin/env bash
# Renders FLKeytap's window (idle, connecting, connected, failed), a balloon
# and the about box, in English and German, into docs/screenshots/ (no
# display, no phone needed). Usage: scripts/screenshot-keytap.sh [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target FLKeytap -j 2
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
shot() {  # language suffix, file name, arguments...
  local lang=$1 name=$2
  shift 2
  rm -rf "${home:?}"/*
  FERNLINK_HOME=$home XDG_CONFIG_HOME=$home/config LC_ALL= LC_MESSAGES= LANG=$lang \
    "$build/bin/FLKeytap" --screenshot "$out/$name" "$@" 2>/dev/null
}
for pair in "en_GB.UTF-8:" "de_DE.UTF-8:-de"; do
  lang=${pair%%:*}
  suffix=${pair#*:}
  shot "$lang" "keytap-window$suffix.png" --state idle
  shot "$lang" "keytap-connecting$suffix.png" --state connecting
  shot "$lang" "keytap-connected$suffix.png" --state connected
  shot "$lang" "keytap-failed$suffix.png" --state failed
  shot "$lang" "keytap-balloon$suffix.png" --state failed --balloon 2
  shot "$lang" "keytap-balloon-ready$suffix.png" --state connected --balloon 3
  shot "$lang" "keytap-about$suffix.png" --about
done
