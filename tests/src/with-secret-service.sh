#!/bin/sh
# Runs a test inside a private session bus with a fresh, unlocked gnome-keyring
# of its own, so that the desktop's secret store answers without touching the user's.
# The bus and the keyring get no display: an unlock prompt fails at once, as when no one
# can answer it, instead of waiting on the test's display. The test keeps its display.
set -eu
home=$(mktemp -d /tmp/trivane-keyring-XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export TRIVANE_TEST_DISPLAY="${DISPLAY:-}"
env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- sh -c '
  printf "trivane-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  if [ -n "$TRIVANE_TEST_DISPLAY" ]; then export DISPLAY="$TRIVANE_TEST_DISPLAY"; fi
  TRIVANE_TEST_SESSION_BUS=1 "$@"' sh "$@" 2> "$home/bus.log" || { status=$?; grep -v "fd limit" "$home/bus.log" >&2 || true; exit $status; }
grep -v "fd limit" "$home/bus.log" >&2 || true
