#!/usr/bin/env bash
# `make cluster`: the backend past one machine, all on loopback: a private PostgreSQL cluster
# in var/cluster/ (initdb/pg_ctl, reached through a Unix socket there), several
# verseduel-server processes on it and HAProxy in front as the one HTTP address. Prints where
# each listens and stops them all on Ctrl-C.
#
# Environment: VD_BUILD_DIR (default build), VD_CLUSTER_BACKENDS (default 2), VD_HTTP_PORT /
# VD_QUIZ_PORT / VD_FLY_PORT for HAProxy (defaults 18080 / 18090 / 18091); backend i listens
# on VD_CLUSTER_BASE_PORT + 3i (HTTP) and the two after it (matches), base default HTTP + 100.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VD_BUILD_DIR:-build}
backends=${VD_CLUSTER_BACKENDS:-2}
http_port=${VD_HTTP_PORT:-18080}
quiz_port=${VD_QUIZ_PORT:-18090}
fly_port=${VD_FLY_PORT:-18091}
base_port=${VD_CLUSTER_BASE_PORT:-$((http_port + 100))}
server_bin="$build/bin/verseduel-server"
[ -x "$server_bin" ] || { echo "cluster: $server_bin is missing; build first (make build)" >&2; exit 1; }
haproxy_bin=$(command -v haproxy || echo /usr/sbin/haproxy)
[ -x "$haproxy_bin" ] || { echo "cluster: haproxy is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
[ -n "$pg_bin" ] && [ -x "$pg_bin/initdb" ] || { echo "cluster: PostgreSQL is not installed" >&2; exit 1; }

top=$(pwd)/var/cluster
mkdir -p "$top"
# initdb and the server refuse root: then they run as the postgres user.
as_pg=()
if [ "$(id -u)" = 0 ]; then
  chown postgres "$top"
  as_pg=(runuser -u postgres --)
fi
if [ ! -d "$top/pg" ]; then
  "${as_pg[@]}" "$pg_bin/initdb" -D "$top/pg" -U verseduel -A trust -E UTF8 --locale=C >"$top/initdb.log"
fi
"${as_pg[@]}" "$pg_bin/pg_ctl" -D "$top/pg" -l "$top/postgres.log" -w \
  -o "-k $top -c listen_addresses=''" start >/dev/null
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$top/pg" -m fast -w stop >/dev/null || true
}
trap stop_all EXIT
trap 'exit 0' INT TERM
"$pg_bin/psql" -h "$top" -U verseduel -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'verseduel'" |
  grep -q 1 || "$pg_bin/createdb" -h "$top" -U verseduel verseduel
url="postgresql:///verseduel?host=$top&user=verseduel"

servers=""
for i in $(seq 1 "$backends"); do
  port=$((base_port + 3 * i))
  log="$top/backend$i.log"
  mkdir -p "$top/backend$i"
  "$server_bin" --database "$url" --data-dir "$top/backend$i" --http-port "$port" \
    --quiz-port $((port + 1)) --fly-port $((port + 2)) >"$log" 2>&1 &
  pids+=($!)
  # One at a time: the first start builds the question bank (minutes on PostgreSQL), the
  # others find it there.
  for _ in $(seq 1 9000); do
    grep -q "verseduel-server ready" "$log" && break
    kill -0 "${pids[-1]}" 2>/dev/null || { echo "cluster: backend $i stopped:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.2
  done
  grep -q "verseduel-server ready" "$log" || { echo "cluster: backend $i did not get ready" >&2; exit 1; }
  echo "cluster: backend $i: http 127.0.0.1:$port (log $log)"
  servers+="  server b$i 127.0.0.1:$port check"$'\n'
done

# Matches do not pair across processes yet: both match ports lead to the first backend.
cat >"$top/haproxy.cfg" <<CFG
global
  maxconn 4000
defaults
  timeout connect 5s
  timeout client 60s
  timeout server 60s
frontend http
  mode http
  bind 127.0.0.1:$http_port
  default_backend backends
backend backends
  mode http
  balance roundrobin
$servers
listen quiz
  mode tcp
  bind 127.0.0.1:$quiz_port
  server b1 127.0.0.1:$((base_port + 4))
listen fly
  mode tcp
  bind 127.0.0.1:$fly_port
  server b1 127.0.0.1:$((base_port + 5))
CFG
"$haproxy_bin" -db -f "$top/haproxy.cfg" >"$top/haproxy.log" 2>&1 &
pids+=($!)
sleep 0.5
kill -0 "${pids[-1]}" 2>/dev/null || { echo "cluster: HAProxy stopped:" >&2; cat "$top/haproxy.log" >&2; exit 1; }
echo "cluster: PostgreSQL: $url"
echo "cluster: HAProxy: http 127.0.0.1:$http_port, quiz 127.0.0.1:$quiz_port, fly 127.0.0.1:$fly_port"
echo "cluster: running; Ctrl-C stops everything"
wait "${pids[-1]}"
