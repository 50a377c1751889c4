#!/usr/bin/env bash
# Starts the program under Xvfb inside a private session bus with its own accessibility bus, then
# reads its accessibility tree over AT-SPI (accessibility_tree.py). Skipped (77) without the tools.
# Usage: program_accessibility_test.sh PROGRAM
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is missing"; exit 77; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/runtime XDG_CONFIG_DIRS=$home/etc
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_DIRS" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0

exec xvfb-run -a dbus-run-session -- bash -c '
  set -u
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  sleep 1
  "$0" &
  program=$!
  status=0
  /usr/bin/python3 "$1/accessibility_tree.py" "$(basename "$0")" || status=$?
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  kill "$launcher" 2>/dev/null
  exit $status
' "$program" "$here"
