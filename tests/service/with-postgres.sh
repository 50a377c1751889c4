#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL server: a new cluster in a temporary folder that
# listens on a unix socket only, removed again afterwards. As root the server runs as `nobody`
# (PostgreSQL refuses root). The command sees TRIVANE_TEST_PG_HOST (the socket folder),
# TRIVANE_TEST_PG_USER and TRIVANE_TEST_PG_CREATEDB; the service test support then gives every
# service it starts a database of its own.
#   with-postgres.sh COMMAND [ARG...]
#   with-postgres.sh --service-tests BUILD_DIR   every service test program of a build, in turn
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "with-postgres.sh: PostgreSQL's server programs are missing (scripts/install-deps installs them)" >&2
  exit 2
fi

dir=$(mktemp -d /tmp/trivane-pg.XXXXXX)
as_owner=()
if [ "$(id -u)" = 0 ]; then
  chown nobody "$dir"
  as_owner=(runuser -u nobody --)
fi
stop() {
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT

"${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U trivane --auth=trust -E UTF8 --no-sync >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
# A throw-away server: no durability wait, room for many services' pools. The settings go to its
# own file, so that a test can stop it and start it again alike (pg_ctl -D DIR/data start).
cat >>"$dir/data/postgresql.conf" <<EOF
unix_socket_directories = '$dir'
listen_addresses = ''
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 400
EOF
"${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -s start ||
  { cat "$dir/server.log" >&2; exit 1; }

export TRIVANE_TEST_PG_HOST=$dir TRIVANE_TEST_PG_USER=trivane TRIVANE_TEST_PG_CREATEDB=$bin/createdb
export TRIVANE_TEST_PG_BIN=$bin

if [ "${1:-}" = "--service-tests" ]; then
  build=$2
  status=0
  for t in "$build"/tests/service/service_*_test; do
    echo "== $(basename "$t")"
    "$t" --gtest_brief=1 || status=1
  done
  exit $status
fi
# A stop asked of this script reaches the command, which then ends first (scripts/cluster stops
# its nodes), and the server goes last.
"$@" <&0 &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true' TERM INT
while :; do
  status=0
  wait "$child" || status=$?
  kill -0 "$child" 2>/dev/null || break
done
exit $status
