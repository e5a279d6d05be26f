#!/usr/bin/env bash
# Under a virtual X display: the run command starts the game, a key press
# through the X server's test extension reaches the action bound to it
# (key E, the forward action), and SIGTERM ends the game in order.
# Usage: key_reaches_action.sh <log file the game writes> <run command...>
# Exits 77 (the test is skipped) when the virtual display or the X test
# extension is not there to be used.
set -uo pipefail
skip=77
log=$1
shift
if [ -z "${DISPLAY:-}" ]; then
  for tool in xvfb-run Xvfb python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit $skip; }
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$log" "$@"
fi
python3 -c 'import ctypes; ctypes.CDLL("libX11.so.6"); ctypes.CDLL("libXtst.so.6")' 2>/dev/null ||
  { echo "skipped: the X test extension library is not installed"; exit $skip; }
rm -f "$log"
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

wait_for "client: entering zone yard" || { echo "the game did not start"; tail -20 "$log"; exit 1; }
sleep 0.5
python3 - <<'PY' || { echo "no key could be sent"; exit 1; }
import ctypes, time
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
d = x11.XOpenDisplay(None)
if not d:
    raise SystemExit(1)
# The pointer over the middle of the screen, where the window is.
xtst.XTestFakeMotionEvent(d, -1, 512, 384, 0)
x11.XFlush(d)
time.sleep(0.2)
code = x11.XKeysymToKeycode(d, x11.XStringToKeysym(b"e"))
for _ in range(3):
    xtst.XTestFakeKeyEvent(d, code, 1, 0)
    x11.XFlush(d)
    time.sleep(0.3)
    xtst.XTestFakeKeyEvent(d, code, 0, 0)
    x11.XFlush(d)
    time.sleep(0.3)
PY
wait_for "input: key 18 pressed for action 0" || { echo "the key did not reach its action"; tail -20 "$log"; exit 1; }
kill -TERM $game
wait $game
rc=$?
trap - EXIT
[ $rc -eq 0 ] || { echo "the game ended with $rc"; exit 1; }
grep -q "app: shut down" "$log" || { echo "no orderly shut-down"; exit 1; }
echo "the key reached its action"
