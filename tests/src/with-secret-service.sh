#!/bin/sh
# Runs a test inside a private session bus with a fresh, unlocked gnome-keyring
# of its own, so that the desktop's secret store answers without touching the user's.
set -eu
home=$(mktemp -d /tmp/trivane-keyring-XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
dbus-run-session -- sh -c '
  printf "trivane-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  TRIVANE_TEST_SESSION_BUS=1 "$@"' sh "$@" 2> "$home/bus.log" || { status=$?; grep -v "fd limit" "$home/bus.log" >&2 || true; exit $status; }
grep -v "fd limit" "$home/bus.log" >&2 || true
