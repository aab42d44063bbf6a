#!/usr/bin/env bash
# `make cluster`: the servers past one machine, all on loopback: a private PostgreSQL cluster
# in var/cluster/ (initdb/pg_ctl, reached through a Unix socket there), a private Redis,
# backends (`--role backend`) and match nodes (`--role match`) on them, and HAProxy in front
# of the HTTP port and both match ports. Prints where each listens and stops everything it
# started on Ctrl-C.
#
#   scripts/cluster.sh           start it and stay in the foreground
#   scripts/cluster.sh restart   while it runs: restart every backend and match node in turn
#                                without dropping players (`make cluster-restart`)
#
# Environment (read at start; `restart` uses what the running cluster was started with):
#   VD_BUILD_DIR              where bin/verseduel-server is (default build)
#   VD_CLUSTER_DIR            state, logs and sockets (default var/cluster)
#   VD_CLUSTER_DATABASE       a PostgreSQL URL to use instead of starting a private server
#   VD_CLUSTER_BACKENDS       backends (default 2)
#   VD_CLUSTER_MATCH_NODES    match nodes (default 3)
#   VD_CLUSTER_DRAIN_SECONDS  how long a node's running matches may take to end on restart
#                             (default 30)
#   VD_HTTP_PORT / VD_QUIZ_PORT / VD_FLY_PORT   HAProxy's fronts (18080 / 18090 / 18091)
#   VD_CLUSTER_BASE_PORT      Redis on base + 1; node k (backends first, from 1) on base + 4k
#                             (HTTP), + 1 (quiz), + 2 (fly), + 3 (metrics); default HTTP + 100
# The servers also read their usual VERSEDUEL_* variables (poetry, texts, settings).
set -euo pipefail
cd "$(dirname "$0")/.."

die() {
  echo "cluster: $*" >&2
  exit 1
}

# Alive and not a zombie: nodes a restart started are not our children, and whoever reaps
# them may take its time.
alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

node_names() {
  local i
  for i in $(seq 1 "$backends"); do echo "b$i"; done
  for i in $(seq 1 "$match_nodes"); do echo "m$i"; done
}

# The first of node NAME's four ports.
node_port() {
  local name=$1 k=${1:1}
  [ "${name:0:1}" = m ] && k=$((k + backends))
  echo $((base_port + 4 * k))
}

# The HAProxy sections that send players or requests to node NAME.
node_sections() {
  case $1 in
    b*) echo backends ;;
    m*) echo quiz fly ;;
  esac
}

# Starts node NAME in the background (its pid in NAME.pid) and waits for its ready line.
start_node() {
  local name=$1 port log pid
  port=$(node_port "$name")
  log="$top/$name.log"
  mkdir -p "$top/$name"
  [ -f "$log" ] && mv "$log" "$log.1"
  local args=(--database "$url" --data-dir "$top/$name" --drain-seconds "$drain_seconds"
    --http-port "$port" --quiz-port $((port + 1)) --fly-port $((port + 2)) --metrics-port $((port + 3)))
  case $name in
    b*) args+=(--role backend) ;;
    m*) args+=(--role match --redis "redis://127.0.0.1:$redis_port" --node-id "$name") ;;
  esac
  # A session of its own: a node outlives the restart command that started it, and a Ctrl-C
  # in that terminal does not reach it (the cluster stops its nodes by pid). The restart's
  # lock stays with the restart.
  setsid "$server_bin" "${args[@]}" </dev/null >"$log" 2>&1 9>&- &
  pid=$!
  echo "$pid" >"$top/$name.pid"
  # The first start builds the question bank (minutes on PostgreSQL); the others find it.
  for _ in $(seq 1 9000); do
    grep -q "verseduel-server ready" "$log" && return 0
    alive "$pid" || { cat "$log" >&2; die "$name stopped"; }
    sleep 0.2
  done
  die "$name did not get ready (log $log)"
}

describe_node() {
  local name=$1 port
  port=$(node_port "$name")
  case $name in
    b*) echo "cluster: backend $name: http 127.0.0.1:$port, metrics 127.0.0.1:$((port + 3)) (log $top/$name.log)" ;;
    m*) echo "cluster: match node $name: quiz 127.0.0.1:$((port + 1)), fly 127.0.0.1:$((port + 2))," \
      "metrics 127.0.0.1:$((port + 3)) (log $top/$name.log)" ;;
  esac
}

# One command to HAProxy's runtime API; its answer on stdout.
haproxy_cmd() {
  socat -t 5 - "UNIX-CONNECT:$top/haproxy.sock" <<<"$1"
}

# Sets node NAME's state (ready, drain, maint) in every section that serves it.
set_state() {
  local section reply
  for section in $(node_sections "$1"); do
    reply=$(haproxy_cmd "set server $section/$1 state $2")
    [ -z "${reply//[[:space:]]/}" ] || die "HAProxy refused to set $section/$1 $2: $reply"
  done
}

# "SESSIONS STATUS" of node NAME summed over its sections (STATUS of the last one that is not UP).
server_stat() {
  local sections
  sections=$(node_sections "$1")
  haproxy_cmd "show stat" | awk -F, -v sv="$1" -v px="$sections" '
    BEGIN { n = split(px, want, " "); for (i = 1; i <= n; ++i) in_px[want[i]] = 1; st = "UP" }
    $2 == sv && ($1 in in_px) { s += $5; if ($18 != "UP") st = $18 }
    END { print s + 0, st }'
}

# Takes node NAME out of HAProxy, lets it drain and exit, starts it again and puts it back
# once it is ready and HAProxy sees it up.
restart_node() {
  local name=$1 pid sessions status began=$SECONDS
  pid=$(cat "$top/$name.pid")
  set_state "$name" maint
  # A backend gets no new requests now; let those HAProxy already passed on finish before
  # the signal. A match node's sessions are its running matches: its own drain waits for
  # them, bounded.
  if [ "${name:0:1}" = b ]; then
    for _ in $(seq 1 100); do
      read -r sessions status < <(server_stat "$name")
      [ "$sessions" = 0 ] && break
      sleep 0.1
    done
  fi
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 $(((drain_seconds + 15) * 10))); do
    alive "$pid" || break
    sleep 0.1
  done
  if alive "$pid"; then
    kill -KILL "$pid" 2>/dev/null || true
    echo "cluster: $name did not stop in time; killed" >&2
  fi
  start_node "$name"
  set_state "$name" ready
  for _ in $(seq 1 300); do
    read -r sessions status < <(server_stat "$name")
    [ "$status" = UP ] && break
    sleep 0.1
  done
  [ "$status" = UP ] || die "HAProxy does not see $name up again (status $status)"
  echo "cluster: $name restarted (pid $(cat "$top/$name.pid"), $((SECONDS - began)) s)"
}

top=${VD_CLUSTER_DIR:-var/cluster}
mkdir -p "$top"
top=$(cd "$top" && pwd)

if [ "${1:-}" = restart ]; then
  [ -f "$top/cluster.env" ] && [ -f "$top/cluster.pid" ] && alive "$(cat "$top/cluster.pid")" ||
    die "no cluster is running in $top (start it with make cluster)"
  # shellcheck source=/dev/null
  source "$top/cluster.env"
  exec 9>"$top/restart.lock"
  flock -n 9 || die "a restart is already running"
  for name in $(node_names); do restart_node "$name"; done
  echo "cluster: every node restarted"
  exit 0
fi
[ $# -eq 0 ] || die "usage: scripts/cluster.sh [restart]"

build=${VD_BUILD_DIR:-build}
backends=${VD_CLUSTER_BACKENDS:-2}
match_nodes=${VD_CLUSTER_MATCH_NODES:-3}
drain_seconds=${VD_CLUSTER_DRAIN_SECONDS:-30}
http_port=${VD_HTTP_PORT:-18080}
quiz_port=${VD_QUIZ_PORT:-18090}
fly_port=${VD_FLY_PORT:-18091}
base_port=${VD_CLUSTER_BASE_PORT:-$((http_port + 100))}
redis_port=$((base_port + 1))
server_bin=$(cd "$(dirname "$build/bin/verseduel-server")" 2>/dev/null && pwd)/verseduel-server
[ -x "$server_bin" ] || die "$build/bin/verseduel-server is missing; build first (make build)"
[ "$backends" -ge 1 ] && [ "$match_nodes" -ge 1 ] || die "it takes at least one backend and one match node"
haproxy_bin=$(command -v haproxy || echo /usr/sbin/haproxy)
[ -x "$haproxy_bin" ] || die "haproxy is not installed (scripts/setup.sh installs it)"
redis_bin=$(command -v redis-server || echo /usr/bin/redis-server)
[ -x "$redis_bin" ] || die "redis-server is not installed (scripts/setup.sh installs it)"
command -v socat >/dev/null || die "socat is not installed (scripts/setup.sh installs it)"
if [ -f "$top/cluster.pid" ] && alive "$(cat "$top/cluster.pid")"; then
  die "a cluster already runs in $top (pid $(cat "$top/cluster.pid"))"
fi

children=()
pg_started=""
stop_all() {
  local name pid
  # Stopping means now: SIGINT ends a node without its drain.
  for name in $(node_names); do
    [ -f "$top/$name.pid" ] && kill -INT "$(cat "$top/$name.pid")" 2>/dev/null || true
  done
  for name in $(node_names); do
    [ -f "$top/$name.pid" ] || continue
    pid=$(cat "$top/$name.pid")
    for _ in $(seq 1 100); do
      alive "$pid" || break
      sleep 0.1
    done
    alive "$pid" && kill -KILL "$pid" 2>/dev/null
    rm -f "$top/$name.pid"
  done
  for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "$pg_started" ] || "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$top/pg" -m fast -w stop >/dev/null || true
  rm -f "$top/cluster.pid"
}
trap stop_all EXIT
trap 'exit 0' INT TERM
echo $$ >"$top/cluster.pid"

url=${VD_CLUSTER_DATABASE:-}
if [ -z "$url" ]; then
  pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
  [ -n "$pg_bin" ] && [ -x "$pg_bin/initdb" ] || die "PostgreSQL is not installed"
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
  pg_started=1
  "$pg_bin/psql" -h "$top" -U verseduel -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'verseduel'" |
    grep -q 1 || "$pg_bin/createdb" -h "$top" -U verseduel verseduel
  url="postgresql:///verseduel?host=$top&user=verseduel"
fi

# Redis only carries the match nodes' queues, rooms and messages: nothing to keep on disk.
"$redis_bin" --bind 127.0.0.1 --port "$redis_port" --save '' --appendonly no --dir "$top" \
  >"$top/redis.log" 2>&1 &
children+=($!)
for _ in $(seq 1 50); do
  grep -q "Ready to accept connections" "$top/redis.log" && break
  alive "${children[-1]}" || { cat "$top/redis.log" >&2; die "Redis stopped"; }
  sleep 0.1
done

declare -p build backends match_nodes drain_seconds base_port redis_port server_bin url >"$top/cluster.env"

# One at a time: the first backend imports the question bank, the rest find it there.
http_servers="" quiz_servers="" fly_servers=""
for name in $(node_names); do
  start_node "$name"
  describe_node "$name"
  port=$(node_port "$name")
  case $name in
    b*) http_servers+="  server $name 127.0.0.1:$port"$'\n' ;;
    m*)
      quiz_servers+="  server $name 127.0.0.1:$((port + 1))"$'\n'
      fly_servers+="  server $name 127.0.0.1:$((port + 2))"$'\n'
      ;;
  esac
done

# The runtime API (the admin socket) is how a restart takes a node out and puts it back.
# Matches are long sessions: each new one goes to the node holding the fewest.
cat >"$top/haproxy.cfg" <<CFG
global
  maxconn 4000
  stats socket $top/haproxy.sock mode 600 level admin
defaults
  timeout connect 5s
  timeout client 60s
  timeout server 60s
  retries 3
  option redispatch
  default-server check inter 1s fall 2 rise 1
frontend http
  mode http
  bind 127.0.0.1:$http_port
  default_backend backends
backend backends
  mode http
  balance roundrobin
  option httpchk GET /
  http-check expect status 200
$http_servers
listen quiz
  mode tcp
  bind 127.0.0.1:$quiz_port
  balance leastconn
$quiz_servers
listen fly
  mode tcp
  bind 127.0.0.1:$fly_port
  balance leastconn
$fly_servers
CFG
"$haproxy_bin" -db -f "$top/haproxy.cfg" >"$top/haproxy.log" 2>&1 &
children+=($!)
haproxy_pid=$!
for _ in $(seq 1 50); do
  [ -S "$top/haproxy.sock" ] && break
  alive "$haproxy_pid" || { cat "$top/haproxy.log" >&2; die "HAProxy stopped"; }
  sleep 0.1
done
echo "cluster: PostgreSQL: $url"
echo "cluster: Redis: redis://127.0.0.1:$redis_port"
echo "cluster: HAProxy: http 127.0.0.1:$http_port, quiz 127.0.0.1:$quiz_port, fly 127.0.0.1:$fly_port" \
  "(admin socket $top/haproxy.sock)"
echo "cluster: running; scripts/cluster.sh restart restarts the nodes in turn; Ctrl-C stops everything"
wait "$haproxy_pid"
