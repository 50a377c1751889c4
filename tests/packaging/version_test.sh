#!/usr/bin/env bash
# Each program given answers --version with "NAME VERSION" and exit status 0, and the desktop
# program answers --help, in an environment with no display, no session bus, no runtime folder and
# an empty home, writing nothing there. Usage: version_test.sh VERSION PROGRAM...
set -euo pipefail
version=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
bare() { env -i PATH=/usr/bin:/bin HOME="$work/home" "$@"; }

failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}
for program in "$@"; do
  name=$(basename "$program")
  if ! said=$(bare "$program" --version 2>"$work/err"); then
    fail "$name --version ended with a failure: $(cat "$work/err")"
  elif [ "$said" != "$name $version" ]; then
    fail "$name --version said \"$said\", not \"$name $version\""
  fi
  if [ "$name" = trivane ]; then
    for word in --help -h '-?'; do
      if ! said=$(bare "$program" "$word" 2>"$work/err"); then
        fail "$name $word ended with a failure: $(cat "$work/err")"
      elif ! grep -q '^usage: trivane ' <<<"$said" || ! grep -q -- '--tray' <<<"$said"; then
        fail "$name $word said: $said"
      fi
    done
    said=$(bare "$program" -v 2>&1) || fail "$name -v: $said"
    [ "$said" = "$name $version" ] || fail "$name -v said \"$said\""
  fi
done
if [ -n "$(ls -A "$work/home")" ]; then
  fail "something was written into the home folder:"
  ls -AR "$work/home" >&2
fi
[ $failed -eq 0 ] && echo "$# programs report version $version"
exit $failed
