#!/usr/bin/env bash
# `make play`: the game against the reference server on this machine. Starts the server on
# loopback (its data under var/), then opens the game window when there is a display; without
# one it plays a scripted tour as a visitor and leaves a snapshot of every screen it passed
# in out/tour/. The server is stopped when the game ends.
#
# Environment: VD_BUILD_DIR (default build), VD_HTTP_PORT / VD_QUIZ_PORT / VD_FLY_PORT
# (defaults 18080 / 18090 / 18091), VD_PLAY_HEADLESS=1 to take the tour even with a display.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VD_BUILD_DIR:-build}
http_port=${VD_HTTP_PORT:-18080}
quiz_port=${VD_QUIZ_PORT:-18090}
fly_port=${VD_FLY_PORT:-18091}
server_bin="$build/bin/verseduel-server"
game_bin="$build/bin/verseduel"
sim_bin="$build/bin/verseduel-sim"
for bin in "$server_bin" "$game_bin" "$sim_bin"; do
  [ -x "$bin" ] || { echo "play: $bin is missing; build first (make build)" >&2; exit 1; }
done

mkdir -p var/server var/client out/tour
server_log=var/server.log
. scripts/reference-server.sh
start_reference_server var/server "$server_log" || { echo "play: no server" >&2; exit 1; }
echo "play: $(grep -m1 'verseduel-server ready' "$server_log")"

# The client reaches the server wherever it was started.
overrides=var/play-overrides.json
write_client_overrides "$overrides"

if [ -n "${DISPLAY:-}" ] && [ "${VD_PLAY_HEADLESS:-0}" != "1" ]; then
  echo "play: opening the game window (close it to stop)"
  "$game_bin" --window --data-dir var/client --content-overrides "$overrides"
  exit 0
fi

tour=var/tour.scenario
# Lines for the fly-flower match: a few famous ones for every key word the server sets.
fly_lines="花落知多少 感时花溅泪 人面桃花相映红 落花时节又逢君 床前明月光 举头望明月 海上生明月 明月松间照 春眠不觉晓 城春草木深 春风又绿江南岸 春色满园关不住 夜来风雨声 随风潜入夜 风急天高猿啸哀 春风不度玉门关 白日依山尽 国破山河在 空山新雨后 青山遮不住 桃花潭水深千尺 抽刀断水水更流 绿水绕东城 春江水暖鸭先知 窗含西岭千秋雪 独钓寒江雪 燕山雪花大如席 梅须逊雪三分白 劝君更尽一杯酒 花间一壶酒 葡萄美酒夜光杯 借问酒家何处有 白云千载空悠悠 白云生处有人家 云想衣裳花想容 朝辞白帝彩云间 自古逢秋悲寂寥 万里悲秋常作客 天气晚来秋 我言秋日胜春朝"
shots="$root/out/tour"
rm -f "$shots"/*.png
cat >"$tour" <<TOUR
# A visitor signs in, plays one match against the server's bot, giving the right answer to
# every question, comes back to the menu, then plays a fly-flower match against the bot
# with well-known lines.
wait-for btnVisitorLogin
wait 0.5
snapshot $shots/01-login.png
tap btnVisitorLogin
wait-for btnMatch 20
wait 1
snapshot $shots/02-menu.png
tap btnMatch
wait-for spGameMatchFinding 20
wait 0.5
snapshot $shots/03-matching.png
wait-for TextScoreSelf 60
wait 1.5
snapshot $shots/04-question-1.png
answer
wait 0.5
snapshot $shots/05-answer-1.png
answer
wait 0.5
snapshot $shots/06-answer-2.png
answer-until TextUserScoreSelf
wait 1.5
snapshot $shots/07-result.png
tap btnConfirm
wait-for btnMatch 30
wait 1
snapshot $shots/08-menu-again.png
tap btnPoetry
wait-for TextFlyWord 60
wait 0.5
snapshot $shots/09-fly-flower.png
fly-until TextFlyLine3,btnConfirm 60 $fly_lines
wait 0.5
snapshot $shots/10-fly-lines.png
fly-until btnConfirm 180 $fly_lines
wait 1
snapshot $shots/11-fly-result.png
tap btnConfirm
wait-for btnMatch 30
TOUR
echo "play: no display; taking the scripted tour (a quiz match and a fly-flower match, about two minutes)"
status=0
"$sim_bin" --timeout 30 --data-dir var/client --content-overrides "$overrides" "$tour" || status=$?
echo "play: snapshots of the screens passed:"
ls -1 "$shots"/*.png 2>/dev/null | sed 's/^/  /' || echo "  (none)"
echo "play: to play in a window, run 'make play' on a machine with a display (or set DISPLAY)."
exit $status
