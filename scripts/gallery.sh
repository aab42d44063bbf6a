#!/usr/bin/env bash
# `make gallery`: every screen and pop-up of the game, played by verseduel-sim against the
# reference server on loopback, one scenario a player. Each `snapshot` writes a picture to
# out/gallery/ and the layout check's findings beside it; out/gallery/index.html shows them
# all with their names and findings.
#
# Environment: VD_BUILD_DIR (default build), VD_HTTP_PORT / VD_QUIZ_PORT / VD_FLY_PORT
# (defaults 18180 / 18190 / 18191), VD_GALLERY_JOBS (scenarios at once, default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VD_BUILD_DIR:-build}
http_port=${VD_HTTP_PORT:-18180}
quiz_port=${VD_QUIZ_PORT:-18190}
fly_port=${VD_FLY_PORT:-18191}
jobs=${VD_GALLERY_JOBS:-3}
sim_bin="$build/bin/verseduel-sim"
for bin in "$build/bin/verseduel-server" "$sim_bin"; do
  [ -x "$bin" ] || { echo "gallery: $bin is missing; build first (make build)" >&2; exit 1; }
done

out=out/gallery
work=var/gallery
rm -rf "$out" "$work" var/gallery-server
mkdir -p "$out" "$work"
. scripts/reference-server.sh
start_reference_server var/gallery-server "$work/server.log" || { echo "gallery: no server" >&2; exit 1; }
overrides=$work/overrides.json
write_client_overrides "$overrides"

# One fresh player per scenario, so that each starts from a new account.
run_one() {
  local scenario=$1 name
  name=$(basename "$scenario" .txt)
  mkdir -p "$work/$name"
  echo "gallery-$name" >"$work/$name/device_id"
  if "$sim_bin" --timeout 30 --data-dir "$work/$name" --content-overrides "$overrides" --shots "$out" \
      "$scenario" >"$work/$name.log" 2>&1; then
    echo "gallery: $name passed"
  else
    echo "gallery: $name FAILED (see $work/$name.log):" >&2
    tail -n 3 "$work/$name.log" >&2
    return 1
  fi
}

# run_all FILE...: the scenarios, a few at a time.
status=0
run_all() {
  local pids=()
  for scenario in "$@"; do
    run_one "$scenario" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
      wait "${pids[0]}" || status=1
      pids=("${pids[@]:1}")
    fi
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
}
run_all tools/verseduel-sim/gallery/*.txt
# These need what the first ones left on the server (a question to review).
run_all tools/verseduel-sim/gallery/later/*.txt

# The index page: every snapshot by name, its layout findings under it.
shots=("$out"/*.png)
findings=$(cat "$out"/*.txt 2>/dev/null | wc -l)
{
  echo '<!doctype html><html lang="zh"><head><meta charset="utf-8"><title>Verse Duel screens</title>'
  echo '<style>body{font-family:sans-serif;background:#eee}figure{display:inline-block;vertical-align:top;'
  echo 'margin:8px;width:330px}img{width:320px;border:1px solid #999}figcaption{font-weight:bold}'
  echo 'ul{font-size:12px;color:#a00;padding-left:16px}</style></head><body>'
  echo "<h1>Verse Duel: ${#shots[@]} screens, $findings layout findings</h1>"
  for shot in "${shots[@]}"; do
    name=$(basename "$shot" .png)
    echo "<figure id=\"$name\"><a href=\"$name.png\"><img src=\"$name.png\" alt=\"$name\"></a>"
    echo "<figcaption>$name</figcaption><ul>"
    if [ -f "$out/$name.txt" ]; then
      sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/^[^:]*: /<li>/' "$out/$name.txt"
    fi
    echo "</ul></figure>"
  done
  echo '</body></html>'
} >"$out/index.html"
echo "gallery: ${#shots[@]} snapshots, $findings layout findings; see $out/index.html"
exit $status
