#!/usr/bin/env bash
# Under a virtual X display, driven by xdotool: a new game in the yard; the
# avatar strafes east along the yard, through the works and the arena, on
# into the tunnel that leaves the arena's east wall, whose floors carry it up
# to the portal of the final room. On the way up and in the final room no
# view shows black (the tunnel is sealed, and the room beyond the portal is
# drawn through it). Pictures by the game's screenshot key, measured with
# ImageMagick. Exits 77 (skipped) when xvfb-run, xdotool or ImageMagick is
# missing.
# Usage: walk_to_final.sh <sample directory the game runs in> <run command...>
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

# The share (0..1) of black pixels in the view above the status panel.
black() { convert "$1" -crop 640x370+0+0 +repage -colorspace Gray -threshold 2% -negate -format '%[fx:mean]' info:; }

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
for k in g s n y; do
  xdotool key --window "$win" "$k"
  sleep 0.3
done
wait_for "client: entering zone yard" || fail "the menu did not lead into the game"
sleep 1
# The avatar starts facing north in the yard's west half, level with the
# portals and the tunnel's mouth: strafing right takes it east through the
# works and the arena into the tunnel.
xdotool keydown --window "$win" f
for zone in works arena; do
  wait_for "client: entering zone $zone" || { xdotool keyup --window "$win" f; fail "the avatar did not reach the $zone"; }
done
# Up the tunnel: about half a minute on its floors.
for step in 1 2 3; do
  sleep 6
  shot "tunnel$step"
  awk -v b="$(black "$sample/tunnel$step.png")" 'BEGIN { exit !(b < 0.02) }' ||
    { xdotool keyup --window "$win" f; fail "tunnel view $step shows black ($(black "$sample/tunnel$step.png") of the view)"; }
done
wait_for "client: entering zone finale"
entered=$?
xdotool keyup --window "$win" f
[ $entered -eq 0 ] || fail "the avatar did not come up through the portal into the final room"
sleep 1
shot final_room
awk -v b="$(black "$sample/final_room.png")" 'BEGIN { exit !(b < 0.02) }' ||
  fail "the final room shows black ($(black "$sample/final_room.png") of the view)"
kill -TERM $game 2>/dev/null
wait $game
trap - EXIT
grep -q "app: shut down" "$log" || fail "no orderly shut-down"
rm -f "$sample"/shot*.bmp
echo "the avatar walked from the yard through the arena and up the tunnel into the final room"
