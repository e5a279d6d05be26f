#!/usr/bin/env bash
# Under a virtual X display, driven by xdotool: a new game in the yard; the
# avatar strafes east along the yard through the portal in its east wall into
# the works and on through the works' east portal into the arena; there the
# mouse turns it round in steps, and no view on the way shows black (the
# rooms are sealed, and the room beyond each portal is drawn through its
# opening). Pictures by the game's screenshot key, measured with ImageMagick.
# Exits 77 (skipped) when xvfb-run, xdotool or ImageMagick is missing.
# Usage: walk_into_works.sh <sample directory, in the build directory beside the game program>
set -uo pipefail
for tool in xvfb-run Xvfb xdotool convert identify compare; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done
sample=$1
shift
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$sample" "$@"
fi
# The walk plays a copy of the sample without the guards' and the last
# fight's tables, with the game program built next to the sample: the avatar
# only strafes, and the works' guards or the arena's heavy creatures would
# kill it on the way.
gamebin=$(cd "$sample/.." && pwd)/game
[ -x "$gamebin" ] || { echo "no game program next to $sample"; exit 1; }
work=$(mktemp -d)
cp -r "$sample"/. "$work"/
rm -f "$work"/game.log "$work"/shot*.bmp "$work"/misc/WORLD/GUARDS/SPAWNTAB.zx \
  "$work"/misc/WORLD/FINALIST/SPAWNTAB.zx
sample=$work
log=$sample/game.log
(cd "$sample" && exec "$gamebin" -log) >/dev/null 2>&1 &
game=$!
trap 'kill -TERM $game 2>/dev/null; wait $game 2>/dev/null; rm -rf "$work"' EXIT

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
# portal: strafing right takes it east along the room and through.
xdotool keydown --window "$win" f
wait_for "client: entering zone works"
entered=$?
[ $entered -eq 0 ] || { xdotool keyup --window "$win" f; fail "the avatar did not pass the portal into the works"; }
# On along the works, through the portal in its east wall into the arena.
wait_for "client: entering zone arena"
entered=$?
xdotool keyup --window "$win" f
[ $entered -eq 0 ] || fail "the avatar did not pass the portal from the works into the arena"
sleep 0.5
for step in $(seq 1 8); do
  for _ in $(seq 1 10); do
    xdotool mousemove_relative -- 60 0
    sleep 0.02
  done
  sleep 0.4
  shot "arena_turn$step"
  # Just past the portal, the works must show through its opening: the
  # rooms are sealed, so hardly a pixel may stay black.
  awk -v b="$(black "$sample/arena_turn$step.png")" 'BEGIN { exit !(b < 0.01) }' ||
    fail "turning step $step shows black ($(black "$sample/arena_turn$step.png") of the view): is the works not drawn through the portal?"
done
kill -TERM $game 2>/dev/null
wait $game
grep -q "app: shut down" "$log" || fail "no orderly shut-down"
echo "the avatar walked through the works into the arena and turned round there, seeing the works through the portal"
