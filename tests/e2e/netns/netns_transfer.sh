#!/usr/bin/env bash
# One transfer between two trivane-cli processes that each live in a network
# namespace of their own, joined by veth pairs to a third namespace that holds
# the service and routes between them. The service always tells the sender to
# connect to the receiver's local server.
#   direct          the router forwards: the files go from device to device.
#   relayed         the router has no route between the clients and answers
#                   "unreachable": the sender retries, gives up on the receiver
#                   and the next pass goes through the service's relay.
#   relayed-silent  the router drops what it may not forward without a word, as
#                   most firewalls do; the sender's kernel gives up connecting
#                   after one resend instead of six so the case stays short.
# Nothing here touches the machine's own interfaces: every address lives on a
# veth inside these namespaces.
#
# Usage: netns_transfer.sh direct|relayed|relayed-silent TRIVANE_CLI TRIVANE_SERVICE
# Exit status 77 (skipped) only when not run as root. As root (CI) a machine that
# cannot make namespaces or veth pairs fails the test: a skip there would hide that
# these cases never ran.
set -euo pipefail

case=$1 cli=$2 service=$3
# The tests' one API key, which is also the key the CLI sends when its settings name none.
api_key=$(sed -nE 's/.*apiKey = "([0-9a-f]+)".*/\1/p' "$(dirname "$0")/../../support/api_key.h")
: "${api_key:?tests/support/api_key.h names no API key}"
prefix=trivane-e2e
router=$prefix-$$-router sender=$prefix-$$-sender receiver=$prefix-$$-receiver
service_ip=10.213.1.1 sender_ip=10.213.1.2 router_b_ip=10.213.2.1 receiver_ip=10.213.2.2

case $case in
direct) sender_mode=active receiver_mode=passive ;;
relayed | relayed-silent) sender_mode=relay receiver_mode=relay ;;
*) echo "unknown case '$case'" >&2 && exit 2 ;;
esac

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "creating network namespaces needs root"
command -v ip >/dev/null || fail "ip (iproute2) is not installed (scripts/install-deps)"
command -v jq >/dev/null || fail "jq is not installed (scripts/install-deps)"

remove_namespace() {
  local pid
  for pid in $(ip netns pids "$1" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
  ip netns del "$1" 2>/dev/null || true
}

# A run killed outright (ctest's timeout) never reaches its trap: sweep what it
# left, known by the process id in each name.
owner_gone() {
  local owner=${1#"$2"-} && owner=${owner%%-*}
  ! kill -0 "$owner" 2>/dev/null
}
for ns in $(ip netns list | awk '{print $1}' | grep "^$prefix-[0-9]*-" || true); do
  owner_gone "$ns" $prefix && remove_namespace "$ns"
done
for folder in /tmp/trivane-netns-[0-9]*-*; do
  [ -d "$folder" ] && owner_gone "${folder##*/}" trivane-netns && rm -rf "$folder"
done

work=$(mktemp -d /tmp/trivane-netns-$$-XXXXXX)
cleanup() {
  local status=$?
  if [ $status -ne 0 ] && [ $status -ne 77 ]; then
    for log in "$work"/*.out "$work"/*.err; do
      [ -s "$log" ] && echo "--- ${log##*/}" >&2 && tail -n 20 "$log" >&2
    done
  fi
  for ns in "$sender" "$receiver" "$router"; do remove_namespace "$ns"; done
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

in_ns() {
  local ns=$1 && shift
  ip netns exec "$ns" "$@"
}

for ns in "$router" "$sender" "$receiver"; do
  ip netns add "$ns" || fail "network namespaces cannot be made here"
  ip -n "$ns" link set lo up
done
ip -n "$sender" link add to-router type veth peer name to-sender netns "$router" ||
  fail "veth pairs cannot be made here"
ip -n "$receiver" link add to-router type veth peer name to-receiver netns "$router"

ip -n "$router" addr add $service_ip/24 dev to-sender
ip -n "$router" addr add $router_b_ip/24 dev to-receiver
ip -n "$sender" addr add $sender_ip/24 dev to-router
ip -n "$receiver" addr add $receiver_ip/24 dev to-router
for ns in "$router" "$sender" "$receiver"; do
  for link in $(ip -n "$ns" -o link show type veth | awk -F'[:@]' '{print $2}'); do
    ip -n "$ns" link set "$link" up
  done
done
# Each client knows only the other client's network, through the router; the
# service's own address is on the router too, so both reach it without forwarding.
ip -n "$sender" route add 10.213.2.0/24 via $service_ip
ip -n "$receiver" route add 10.213.1.0/24 via $router_b_ip
in_ns "$router" sysctl -qw net.ipv4.ip_forward=1
case $case in
relayed)
  # Only traffic between the clients is cut; the service's own replies (from
  # $service_ip to the receiver) are not forwarded and keep flowing.
  ip -n "$router" rule add iif to-sender to $receiver_ip unreachable
  ip -n "$router" rule add iif to-receiver to $sender_ip unreachable
  ;;
relayed-silent)
  in_ns "$router" sysctl -qw net.ipv4.ip_forward=0
  in_ns "$sender" sysctl -qw net.ipv4.tcp_syn_retries=1
  ;;
esac

# Waits up to $1 seconds for the command that follows to print something; echoes its first line.
wait_for() {
  local seconds=$1 found i && shift
  for ((i = 0; i < seconds * 10; i++)); do
    found=$("$@" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && echo "$found" && return 0
    sleep 0.1
  done
  return 1
}

# Started without the shell function so that $! is the service itself.
ip netns exec "$router" "$service" --listen $service_ip:0 --data "$work/service" --api-key $api_key \
  --use-request-address --mode receiver-passive >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
address=$(wait_for 30 sed -n 's/^listening: //p' "$work/service.out") || fail "the service did not start"
ca_file=$(sed -n 's/^ca-file: //p' "$work/service.out")

for side in sender receiver; do
  mkdir -p "$work/$side/trivane"
  printf 'server = %s\nca-file = %s\napi-key = %s\nlocal-ports = 0\n' "$address" "$ca_file" $api_key \
    >"$work/$side/trivane/cli.conf"
done

source_dir=$work/source/parcel
mkdir -p "$source_dir/inner"
head -c $((3 << 20)) /dev/urandom >"$source_dir/large.bin"
echo "a small file in a sub-folder" >"$source_dir/inner/note.txt"

XDG_CONFIG_HOME=$work/sender timeout 90 ip netns exec "$sender" "$cli" send --json "$source_dir" \
  >"$work/send.out" 2>"$work/send.err" &
sending=$!
key=$(wait_for 30 jq -r 'select(.event == "key") | .key' "$work/send.out") || fail "the sender printed no key"

# In the background too: bash runs the INT/TERM trap only once a foreground child ends.
XDG_CONFIG_HOME=$work/receiver timeout 90 ip netns exec "$receiver" "$cli" receive "$key" \
  --to "$work/in" --json >"$work/receive.out" 2>"$work/receive.err" &
received=0 sent=0
wait $! || received=$?
wait $sending || sent=$?

[ $received -eq 0 ] || fail "the receiver ended with status $received"
[ $sent -eq 0 ] || fail "the sender ended with status $sent"
diff -r "$source_dir" "$work/in/parcel" >&2 || fail "the received folder differs from the sent one"
for side in send:$sender_mode receive:$receiver_mode; do
  mode=$(jq -r 'select(.event == "progress") | .mode' "$work/${side%:*}.out" | tail -n 1)
  [ "$mode" = "${side#*:}" ] || fail "the ${side%:*} side moved the files in mode '$mode', not '${side#*:}'"
done
# The service ends on SIGTERM with status 0 and without a sanitizer report.
kill -TERM $service_pid
for ((i = 0; i < 300; i++)); do
  kill -0 $service_pid 2>/dev/null || break
  sleep 0.1
done
kill -0 $service_pid 2>/dev/null && fail "the service did not end within 30 s of SIGTERM"
stopped=0
wait $service_pid || stopped=$?
[ $stopped -eq 0 ] || fail "the service ended with status $stopped"
grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/service.err" &&
  fail "the service's sanitizer reported a fault"
echo "$case transfer between namespaces: byte-identical, modes $sender_mode/$receiver_mode"
