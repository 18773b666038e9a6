#!/bin/sh
# with_window_manager.sh WIDTHxHEIGHT PROGRAM [ARG...]
# Runs the program on a display of its own (Xvfb, one screen of that size) managed by openbox,
# once the window manager has taken the screen; exits with the program's status.
set -u
size=$1
shift
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
export DISPLAY=":$display"
openbox >/dev/null 2>&1 &
wm=$!
stop() { kill "$wm" "$xvfb" 2>/dev/null; wait "$wm" "$xvfb" 2>/dev/null; }
# The window manager owns the screen once the root window names its check window.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "with_window_manager.sh: openbox did not take the display" >&2
    stop
    exit 1
  fi
  sleep 0.1
done
"$@"
status=$?
stop
exit "$status"
