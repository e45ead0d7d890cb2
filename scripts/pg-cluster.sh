#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: a temporary directory, a
# loopback port, trust authentication for the local test user. Sourced by
# test-all.sh:
#   qv_pg_start   starts it and exports QV_PG_HOST, QV_PG_PORT, QV_PG_USER, QV_PG_DB
#   qv_pg_stop    stops it and removes the directory
# initdb refuses to run as root, so as root the cluster runs as "postgres".

qv_pg_bin() {
  ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1
}

qv_pg_as() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

qv_pg_free_port() {
  local p
  for p in $(seq 55432 55532); do
    if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

qv_pg_start() {
  local bin
  bin="$(qv_pg_bin)"
  if [ -z "$bin" ]; then
    echo "PostgreSQL server binaries not found" >&2
    return 1
  fi
  QV_PG_DIR="$(mktemp -d /tmp/qv-pg.XXXXXX)"
  chmod 755 "$QV_PG_DIR"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$QV_PG_DIR"; fi
  QV_PG_PORT="$(qv_pg_free_port)"
  qv_pg_as "$bin/initdb" -D "$QV_PG_DIR/data" -A trust -U qvtest -E UTF8 >"$QV_PG_DIR/initdb.log" 2>&1 || {
    cat "$QV_PG_DIR/initdb.log" >&2; return 1; }
  qv_pg_as "$bin/pg_ctl" -D "$QV_PG_DIR/data" -l "$QV_PG_DIR/server.log" -w \
    -o "-p $QV_PG_PORT -k $QV_PG_DIR -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null || {
    cat "$QV_PG_DIR/server.log" >&2; return 1; }
  export QV_PG_DIR
  qv_pg_as "$bin/createdb" -h 127.0.0.1 -p "$QV_PG_PORT" -U qvtest qvtest || {
    echo "createdb failed on the test cluster (port $QV_PG_PORT)" >&2; return 1; }
  # The cluster answers a query before anything is told it is there.
  qv_pg_as "$bin/psql" -h 127.0.0.1 -p "$QV_PG_PORT" -U qvtest -d qvtest -Atqc "SELECT 1" >/dev/null || {
    echo "the test cluster does not answer on port $QV_PG_PORT" >&2; return 1; }
  export QV_PG_PORT
  export QV_PG_HOST=127.0.0.1 QV_PG_USER=qvtest QV_PG_DB=qvtest
}

qv_pg_stop() {
  [ -n "${QV_PG_DIR:-}" ] || return 0
  qv_pg_as "$(qv_pg_bin)/pg_ctl" -D "$QV_PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$QV_PG_DIR"
  unset QV_PG_DIR
}
