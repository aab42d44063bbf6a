# Sourced by play.sh and gallery.sh: starts the reference server on loopback and writes the
# client's overrides that point at it. Needs: build, http_port, quiz_port, fly_port.

# start_reference_server DATA_DIR LOG: starts it, waits until it is ready, stops it on exit.
start_reference_server() {
  local data_dir=$1 log=$2
  mkdir -p "$data_dir"
  "$build/bin/verseduel-server" --data-dir "$data_dir" --http-port "$http_port" --quiz-port "$quiz_port" \
    --fly-port "$fly_port" >"$log" 2>&1 &
  server_pid=$!
  trap stop_reference_server EXIT
  # The first start imports the question bank, which takes a while.
  for _ in $(seq 1 600); do
    grep -q "verseduel-server ready" "$log" && break
    kill -0 "$server_pid" 2>/dev/null || { echo "the server stopped:" >&2; cat "$log" >&2; return 1; }
    sleep 0.2
  done
  grep -q "verseduel-server ready" "$log" || { echo "the server did not get ready" >&2; return 1; }
}

stop_reference_server() {
  if [ -n "${server_pid:-}" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}

# write_client_overrides FILE: the client's addresses of the server started above.
write_client_overrides() {
  cat >"$1" <<JSON
{"SERVER_URL_LOGIN": "http://127.0.0.1:$http_port/login", "SERVER_URL_TASK": "http://127.0.0.1:$http_port/task",
 "SERVER_URL_SUB": "http://127.0.0.1:$http_port/sub", "SERVER_URL_BUY": "http://127.0.0.1:$http_port/buy",
 "SERVER_URL": "127.0.0.1", "SERVER_PORT_SC": "$quiz_port", "SERVER_PORT_FHL": "$fly_port"}
JSON
}
