#!/usr/bin/env bash
# Builds the Debian packages from the build tree, installs them, asks each installed program for
# its version, starts the program from its installed path under a virtual display and the service
# with its installed settings, removes them, and checks that nothing they installed is left behind
# (the service's settings stay until the package is purged). Needs root; skipped (77) without it or
# when the packages are already installed. Usage: deb_install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
for tool in dpkg dpkg-deb cpack xvfb-run xwininfo python3; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
for package in trivane trivane-service; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    skip "$package is installed on this machine already; not touching it"
  fi
done

work=$(mktemp -d)
installed=()
cleanup() {
  for package in "${installed[@]}"; do dpkg_locked -P "$package" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Other jobs may be installing packages at the same moment: wait for dpkg's lock.
dpkg_locked() {
  local tries=0
  while true; do
    if out=$(dpkg "$@" 2>&1); then
      printf '%s\n' "$out"
      return 0
    fi
    if grep -q 'lock' <<<"$out" && [ $tries -lt 120 ]; then
      tries=$((tries + 1))
      sleep 1
      continue
    fi
    printf '%s\n' "$out" >&2
    return 1
  done
}

echo "== building the packages"
cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
program_deb=$(ls "$work"/packages/trivane_*.deb)
service_deb=$(ls "$work"/packages/trivane-service_*.deb)
dpkg-deb --info "$program_deb"
dpkg-deb --contents "$program_deb"
dpkg-deb --contents "$service_deb"
for deb in "$program_deb" "$service_deb"; do
  packaged=$(dpkg-deb -f "$deb" Version)
  [ "$packaged" = "$version" ] || { echo "$deb has version $packaged, not $version" >&2; exit 1; }
done

if command -v lintian >/dev/null; then
  echo "== lintian"
  # Errors fail the test; warnings are shown.
  lintian --fail-on error "$program_deb" "$service_deb" || { echo "lintian reports errors" >&2; exit 1; }
fi

echo "== installing"
installed=(trivane trivane-service)
dpkg_locked -i "$program_deb" "$service_deb"
dpkg-query -L trivane trivane-service | sort >"$work/files"
for program in /usr/bin/trivane /usr/bin/trivane-cli /usr/bin/trivane-share /usr/bin/trivane-service; do
  [ -x "$program" ] || { echo "$program is not installed" >&2; exit 1; }
done
/usr/bin/trivane-cli --help >/dev/null
/usr/bin/trivane-service --help >/dev/null

echo "== versions"
# No display, no session bus and an empty home: --version needs none of them and writes nothing.
mkdir -p "$work/bare-home"
for program in trivane trivane-cli trivane-service trivane-share; do
  said=$(env -i PATH=/usr/bin:/bin HOME="$work/bare-home" "/usr/bin/$program" --version)
  echo "$said"
  [ "$said" = "$program $version" ] || { echo "/usr/bin/$program --version: expected \"$program $version\"" >&2; exit 1; }
done
[ -z "$(ls -A "$work/bare-home")" ] || { echo "--version wrote into the home folder:" >&2; ls -AR "$work/bare-home" >&2; exit 1; }

echo "== the service with its installed settings"
conf=/etc/trivane-service/trivane-service.conf
unit=/usr/lib/systemd/system/trivane-service.service
[ "$(stat -c '%a %U' "$conf")" = "640 root" ] || { echo "$conf should be readable by root only" >&2; exit 1; }
grep -qx '/etc/trivane-service/trivane-service.conf' /var/lib/dpkg/info/trivane-service.conffiles ||
  { echo "$conf is not a conffile" >&2; exit 1; }
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$unit"
fi
# The shipped settings with a key added; the command line's listen address and data folder come
# first, so that the test stays on loopback and in its own folder.
cp "$conf" "$work/service.conf"
echo "api-key = 0123456789abcdef0123456789abcdef" >>"$work/service.conf"
/usr/bin/trivane-service --config "$work/service.conf" --listen 127.0.0.1:0 --data "$work/service-data" \
  >"$work/service.out" 2>"$work/service.err" &
service=$!
for i in $(seq 100); do
  grep -q '^listening: ' "$work/service.out" && break
  kill -0 $service 2>/dev/null || break
  sleep 0.1
done
grep -q '^listening: 127.0.0.1:' "$work/service.out" ||
  { echo "the service did not start with its installed settings" >&2; cat "$work/service.out" "$work/service.err" >&2; exit 1; }
kill $service
wait $service || true
# Without a key the service refuses to start, saying why.
if /usr/bin/trivane-service --config "$conf" --listen 127.0.0.1:0 --data "$work/service-data" 2>"$work/nokey.err"; then
  echo "the service started without an API key" >&2
  exit 1
fi
grep -q 'api-key' "$work/nokey.err" || { cat "$work/nokey.err" >&2; exit 1; }

echo "== starting /usr/bin/trivane"
mkdir -p "$work/home/config" "$work/home/runtime"
chmod 700 "$work/home/runtime"
# The automation endpoint belongs to the test build alone: the installed program ignores the
# variable that would open it.
HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home/runtime" \
  TRIVANE_AUTOMATION_SOCKET="$work/home/automation" \
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    /usr/bin/trivane & program=$!
    for i in $(seq 600); do
      if xwininfo -root -tree | grep -q "\"Trivane Desktop\""; then break; fi
      kill -0 $program 2>/dev/null || { echo "the program ended before it showed its window" >&2; exit 1; }
      sleep 0.1
    done
    xwininfo -root -tree | grep -q "\"Trivane Desktop\"" || { echo "no window titled Trivane Desktop" >&2; exit 1; }
    # The endpoint would listen from the first turn of the event loop, long before the window shows.
    [ ! -e "$TRIVANE_AUTOMATION_SOCKET" ] || { echo "the installed program opened an automation socket" >&2; exit 1; }
    # The quit message, as any process of the user may send it to the window.
    python3 -c "import os, socket, struct, sys
s = socket.socket(socket.AF_UNIX)
s.connect(os.path.join(os.environ[\"XDG_RUNTIME_DIR\"], \"Trivane Desktop.window\"))
s.sendall(struct.pack(\"<IQq\", 0x12, 0, 0))
s.close()"
    for i in $(seq 300); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
    if kill -0 $program 2>/dev/null; then echo "the program did not quit" >&2; kill $program; exit 1; fi
    wait $program'

# Files of the list that are still there (folders such as /usr/bin are shared with other packages).
left_behind() {
  while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then echo "$path"; fi
  done <"$work/files"
}

echo "== removing"
dpkg_locked -r trivane trivane-service
for package in trivane trivane-service; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    echo "$package is still installed" >&2
    exit 1
  fi
done
# Removing keeps only the service's settings, as Debian keeps a package's configuration files.
left=$(left_behind)
[ "$left" = "$conf" ] || { printf 'left behind after removing:\n%s\n' "$left" >&2; exit 1; }

echo "== purging"
dpkg_locked -P trivane trivane-service
installed=()
left=$(left_behind)
[ -z "$left" ] || { printf 'left behind after purging:\n%s\n' "$left" >&2; exit 1; }
[ ! -e /etc/trivane-service ] || { echo "/etc/trivane-service is left behind" >&2; exit 1; }
echo "== done"
