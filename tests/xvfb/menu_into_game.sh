#!/usr/bin/env bash
# Under a virtual X display, driven by xdotool: the run command starts the
# game at its menu; the game's screenshot key takes a picture of it; 'g' 's'
# 'n' 'y' start a game in the first sample zone (another picture, with the
# status panel at the bottom, the room on both sides of the view; holding 'e'
# walks the avatar and the view moves with it, the mouse turns it); Esc opens the menu over the game, Esc goes
# back; 'q' 'y' quit, and the game ends with exit code 0 after an orderly
# shut-down. The pictures are converted and measured with ImageMagick.
# Exits 77 (skipped) when xvfb-run, xdotool or ImageMagick is missing.
# Usage: menu_into_game.sh <sample directory the game runs in> <run command...>
set -uo pipefail
for tool in xvfb-run Xvfb xdotool convert identify compare; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done
sample=$1
shift
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$sample" "$@"
fi
log=$sample/game.log
rm -f "$log" "$sample"/shot*.bmp
"$@" >/dev/null 2>&1 &
game=$!
trap 'kill -TERM $game 2>/dev/null; wait $game 2>/dev/null' EXIT

wait_for() {
  for _ in $(seq 1 600); do
    grep -q "$1" "$log" 2>/dev/null && return 0
    kill -0 $game 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
fail() {
  echo "$1"
  tail -20 "$log"
  exit 1
}
# The picture the game writes for its screenshot key, as PNG.
shot() {
  local before after
  before=$(ls "$sample"/shot*.bmp 2>/dev/null | wc -l)
  xdotool key --window "$win" Print
  for _ in $(seq 1 50); do
    after=$(ls "$sample"/shot*.bmp 2>/dev/null | wc -l)
    [ "$after" -gt "$before" ] && break
    sleep 0.1
  done
  local f
  f=$(ls -t "$sample"/shot*.bmp 2>/dev/null | head -1)
  [ -n "$f" ] || fail "no screenshot for $1"
  sleep 0.3
  convert "$f" "$sample/$1.png" || fail "the screenshot for $1 is not a picture"
  [ "$(identify -format '%wx%h' "$sample/$1.png")" = "640x480" ] || fail "the screenshot for $1 is not 640x480"
}
# The mean brightness (0..1) of a region of a picture.
mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }

wait_for "start-up stage: frame loop" || fail "the game did not start"
win=""
for _ in $(seq 1 100); do
  win=$(xdotool search --onlyvisible --pid $game 2>/dev/null | head -1)
  [ -n "$win" ] && break
  win=$(xdotool search --onlyvisible --name . 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no game window"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
sleep 1
shot menu
for k in g s n; do
  xdotool key --window "$win" "$k"
  sleep 0.3
done
shot question
xdotool key --window "$win" y
wait_for "client: entering zone yard" || fail "the menu did not lead into the game"
sleep 1
shot game
# The menu's page and the game's panel differ; the panel fills the bottom.
[ "$(mean "$sample/menu.png" 640x100+0+380)" != "$(mean "$sample/game.png" 640x100+0+380)" ] ||
  fail "the game's frame shows no status panel"
[ "$(mean "$sample/menu.png" 300x100+150+320)" != "$(mean "$sample/question.png" 300x100+150+320)" ] ||
  fail "the new-game question did not show"
# The view above the panel shows the room on both sides: the camera stands
# at the avatar inside the yard, not outside its walls.
for half in 300x300+10+40 300x300+330+40; do
  awk -v m="$(mean "$sample/game.png" "$half")" 'BEGIN { exit !(m > 0.05) }' ||
    fail "part of the view ($half) is black"
done
# Walking forward for a second moves the camera with the avatar.
xdotool keydown --window "$win" e
sleep 1
xdotool keyup --window "$win" e
sleep 0.5
shot walked
[ "$(compare -metric AE "$sample/game.png" "$sample/walked.png" null: 2>&1 | cut -d' ' -f1)" != "0" ] ||
  fail "the view did not change while the avatar walked"
# Moving the mouse sideways turns the avatar, and the view with it.
for _ in $(seq 1 10); do
  xdotool mousemove_relative -- 40 0
  sleep 0.03
done
sleep 0.5
shot turned
[ "$(compare -metric AE "$sample/walked.png" "$sample/turned.png" null: 2>&1 | cut -d' ' -f1)" != "0" ] ||
  fail "the view did not turn with the mouse"
xdotool key --window "$win" Escape
sleep 0.5
xdotool key --window "$win" Escape
sleep 0.5
xdotool key --window "$win" Escape
sleep 0.5
xdotool key --window "$win" q
sleep 0.3
xdotool key --window "$win" y
for _ in $(seq 1 100); do
  kill -0 $game 2>/dev/null || break
  sleep 0.1
done
wait $game
rc=$?
trap - EXIT
[ $rc -eq 0 ] || fail "the game ended with $rc"
grep -q "app: shut down" "$log" || fail "no orderly shut-down"
# The game's own screenshots go; the PNGs stay beside the log to look at.
rm -f "$sample"/shot*.bmp
echo "the menu led into the game and out"
